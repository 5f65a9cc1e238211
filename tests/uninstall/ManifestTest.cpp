// The manifest's names delete only what lies strictly inside the install
// folder; an install folder that is unknown or not one deletes nothing.
#include <unistd.h>

#include "uninstall/UninstallSteps.h"
#include "UninstallFixture.h"

namespace uninstalltest {
namespace {

using uninstaller::DeleteManifestFiles;

class ManifestTest : public UninstallFixture {
protected:
    std::string Manifest() const { return tmp / "private/uninstall.dat"; }
    void WriteManifest(const std::string& json) { WriteFile(Manifest(), json); }
    std::wstring Folder() const { return platform::FromUtf8(Install()); }
};

TEST_F(ManifestTest, OnlyNamesStrictlyInsideTheFolderAreDeleted) {
    const std::string in = Install(), out = tmp / "outside/";
    for (const char* f : {"queloraplay", "cache/img/a.png", "sub/gone.txt", "sub/gone2.txt", "sub/keep.txt",
                          "tree/file", "after-empty.txt", "bad\nname"})
        WriteFile(in + f, "x");
    for (const char* f : {"secret.txt", "abs.txt", "linked/victim.txt", "tree-target/kept.txt"}) WriteFile(out + f, "x");
    // A folder on the way replaced by a link to elsewhere, and a link inside
    // a tree that is deleted whole.
    fs::create_directory_symlink(out + "linked", in + "linkdir");
    fs::create_directory_symlink(out + "tree-target", in + "tree/link");

    WriteManifest(R"([
        {"name": "queloraplay"},
        {"name": "../outside/secret.txt"},
        {"name": ")" + out + R"(abs.txt"},
        {"name": "sub/gone.txt", "size": 12},
        {"name": "sub\\gone2.txt"},
        {"name": "linkdir/victim.txt"},
        {"name": "linkdir"},
        {"name": "cache"},
        {"name": "tree"},
        {"name": "."}, {"name": "./"}, {"name": "sub/.."}, {"name": "C:\\x"},
        {"name": "bad\nname"},
        {"name": ""},
        {"name": "after-empty.txt"}
    ])");
    EXPECT_TRUE(DeleteManifestFiles(Folder(), Manifest()));

    for (const char* gone : {"queloraplay", "sub/gone.txt", "sub/gone2.txt", "cache", "tree", "linkdir"})
        EXPECT_FALSE(Exists(in + gone)) << gone;
    // A link named by the manifest goes as a link; what it pointed at stays.
    for (const char* kept : {"secret.txt", "abs.txt", "linked/victim.txt", "tree-target/kept.txt"})
        EXPECT_TRUE(Exists(out + kept)) << kept;
    // The folder itself, a name with a control character, and everything
    // after the first empty name stay.
    for (const char* kept : {"sub/keep.txt", "bad\nname", "after-empty.txt"}) EXPECT_TRUE(Exists(in + kept)) << kept;
}

TEST_F(ManifestTest, ManifestsThatCannotBeReadDeleteNothingAndStopAtTheFirstUnreadableEntry) {
    struct Case {
        const char* what;
        std::string json;
        bool firstGone;
    } cases[] = {
        {"not JSON", R"([{"name": "first"},)", false},
        {"an object, not an array", R"({"name": "first"})", false},
        {"nested too deep", std::string(100000, '[') + std::string(100000, ']'), false},
        {"an element that is no object", R"([{"name": "first"}, "second", {"name": "third"}])", true},
        {"a name that is no string", R"([{"name": "first"}, {"name": 2}, {"name": "third"}])", true},
        {"no name", R"([{"name": "first"}, {"file": "second"}, {"name": "third"}])", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* f : {"first", "second", "third"}) WriteFile(Install() + f, "x");
        WriteManifest(c.json);
        EXPECT_TRUE(DeleteManifestFiles(Folder(), Manifest()));
        EXPECT_EQ(Exists(Install() + "first"), !c.firstGone);
        EXPECT_TRUE(Exists(Install() + "second"));
        EXPECT_TRUE(Exists(Install() + "third"));
    }
    fs::remove(Manifest());
    EXPECT_TRUE(DeleteManifestFiles(Folder(), Manifest())) << "a missing manifest";
    EXPECT_TRUE(Exists(Install() + "third"));
}

TEST_F(ManifestTest, AnUnknownOrUnusableInstallFolderDeletesNothing) {
    // The names would all be found relative to the working folder, the home
    // folder or the root if they were joined to an empty or wrong folder.
    const std::string work = tmp / "work/";
    for (const std::string& f : {work + "queloraplay", tmp / "home/queloraplay"}) WriteFile(f, "x");
    WriteManifest(R"([{"name": "queloraplay"}, {"name": "home/queloraplay"}])");
    const std::string before = fs::current_path();
    fs::current_path(work);

    struct Case {
        const char* what;
        std::optional<std::string> uninstallString;
    } cases[] = {
        {"no uninstall entry", std::nullopt},
        {"a bare program name", "queloraplay-uninstall"},
        {"a relative path", "lib/quelora/queloraplay-uninstall"},
        {"the home folder", tmp / "home/queloraplay-uninstall"},
        {"a folder above home", tmp / "queloraplay-uninstall"},
        {"the root", "/queloraplay-uninstall"},
        {"a path with ..", Install() + "../../../../queloraplay-uninstall"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(tmp / "config/quelorahub");
        if (c.uninstallString) WriteEntry(*c.uninstallString, Shortcut());
        EXPECT_TRUE(DeleteManifestFiles(uninstaller::ReadInstallFolder(), Manifest()));
        EXPECT_TRUE(Exists(work + "queloraplay"));
        EXPECT_TRUE(Exists(tmp / "home/queloraplay"));
    }
    fs::current_path(before);
}

TEST_F(ManifestTest, TheFolderGoesOnceEverythingInItIs) {
    for (const char* f : {"queloraplay", "cache/a.png"}) WriteFile(Install() + f, "x");
    WriteManifest(R"([{"name": "queloraplay"}, {"name": "cache"}, {"name": "log.txt"}])");
    DeleteManifestFiles(Folder(), Manifest());
    EXPECT_FALSE(Exists(Install()));
    EXPECT_TRUE(Exists(tmp / "home/.local/lib")) << "only the install folder itself";
}

using DisplayShortcutTest = ManifestTest;

TEST_F(DisplayShortcutTest, TheEntryNamesOneFileAndNeverAFolder) {
    const std::string desktop = tmp / "home/Desktop/";
    fs::create_directories(desktop + "folder/inside");
    fs::create_directory_symlink(desktop + "folder", desktop + "link");
    WriteFile(desktop + "Quelora.desktop", "x");
    struct Case {
        std::string shortcut;
        bool gone;
    } cases[] = {
        {desktop + "Quelora.desktop", true},
        {desktop + "link", true},  // the link, not the folder it points at
        {desktop + "folder", false},
        {"Desktop/Quelora.desktop", false},
    };
    // A relative name would be taken from the working folder.
    const std::string before = fs::current_path();
    fs::current_path(tmp / "home");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shortcut);
        WriteFile(tmp / "home/Desktop/Quelora.desktop", "x");
        WriteEntry(Install() + "queloraplay-uninstall", c.shortcut);
        EXPECT_TRUE(uninstaller::DeleteDisplayShortcut());
        EXPECT_EQ(Exists(c.shortcut), !c.gone);
        EXPECT_TRUE(Exists(desktop + "folder/inside"));
    }
    fs::current_path(before);
}

} // namespace
} // namespace uninstalltest
