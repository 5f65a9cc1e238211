// The uninstall's steps one by one: the manifest's names delete only what
// lies strictly inside the install folder, an install folder that is
// unknown or not one deletes nothing, the programs the entries start go
// last, and an entry or a key goes only when it names this install.
#include <unistd.h>

#include <utility>

#include "support/Fifo.h"
#include "uninstall/UninstallSteps.h"
#include "UninstallFixture.h"

namespace uninstalltest {
namespace {

using uninstaller::DeleteManifestFiles;
using uninstaller::ReadManifest;

// Keeps the manifest in a private folder and reads it back through ReadManifest, so the deletion
// tests pass on names that went through the real parser.
class ManifestTest : public UninstallFixture {
protected:
    std::string Manifest() const { return tmp / "private/uninstall.dat"; }
    void WriteManifest(const std::string& json) { WriteFile(Manifest(), json); }
    std::vector<std::string> Names() const { return ReadManifest(Manifest()).names; }
};

// Mixes names that may be deleted with names that lead out of the folder, name the folder itself
// or cannot be used, all in one manifest. Since one run handles them together, it also shows that
// a refused name does not stop the ones after it.
TEST_F(ManifestTest, OnlyNamesStrictlyInsideTheFolderAreDeleted) {
    // Both paths end in a slash, so names are simply appended to them.
    const std::string in = Install(), out = tmp / "outside/";
    for (const char* f : {"queloraplay", "cache/img/a.png", "sub/gone.txt", "sub/gone2.txt", "sub/keep.txt",
                          "tree/file", "after-empty.txt", "bad\nname"})
        WriteFile(in + f, "x");
    for (const char* f : {"secret.txt", "abs.txt", "linked/victim.txt", "tree-target/kept.txt"}) WriteFile(out + f, "x");
    // A folder on the way replaced by a link to elsewhere, and a link inside
    // a tree that is deleted whole.
    fs::create_directory_symlink(out + "linked", in + "linkdir");
    // Deleting tree as a whole must remove this link without walking through it, or
    // tree-target/kept.txt outside the folder would be lost.
    fs::create_directory_symlink(out + "tree-target", in + "tree/link");

    // The raw string leaves the escapes to the JSON parser: sub\\gone2.txt becomes sub\gone2.txt,
    // and the backslash then counts as a folder separator, so sub/gone2.txt goes.
    // linkdir/victim.txt passes through a link and is refused, while linkdir itself is removed as
    // a link. sub/.. comes back to the install folder, so it deletes nothing.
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
    EXPECT_TRUE(DeleteManifestFiles(Install(), Names()).empty());

    for (const char* gone : {"queloraplay", "sub/gone.txt", "sub/gone2.txt", "cache", "tree", "linkdir"})
        EXPECT_FALSE(Exists(in + gone)) << gone;
    // A link named by the manifest goes as a link; what it pointed at stays.
    for (const char* kept : {"secret.txt", "abs.txt", "linked/victim.txt", "tree-target/kept.txt"})
        EXPECT_TRUE(Exists(out + kept)) << kept;
    // The folder itself, a name with a control character, and everything
    // after the first empty name stay.
    for (const char* kept : {"sub/keep.txt", "bad\nname", "after-empty.txt"}) EXPECT_TRUE(Exists(in + kept)) << kept;
}

// Separates two kinds of bad manifest. Text that is not a JSON array within the depth limit is
// unreadable and gives no names. An array with a bad element is readable but ends there, so the
// names before that element count and the ones after it do not.
TEST_F(ManifestTest, ManifestsThatCannotBeReadSayItAndReadingStopsAtTheFirstUnreadableEntry) {
    struct Case {
        const char* what;
        std::string json;
        bool readable;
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
        WriteManifest(c.json);
        uninstaller::Manifest manifest = ReadManifest(Manifest());
        EXPECT_EQ(manifest.readable, c.readable);
        // In the readable cases the list is first alone: the second element cannot be read, and
        // third is not reached though it is well formed. The deeply nested case has matching
        // brackets, so it is the depth that makes it unreadable.
        EXPECT_EQ(manifest.names, c.readable ? std::vector<std::string>{"first"} : std::vector<std::string>{});
    }
    fs::remove(Manifest());
    EXPECT_FALSE(ReadManifest(Manifest()).readable) << "a missing manifest";
    WriteManifest("[]");
    EXPECT_TRUE(ReadManifest(Manifest()).readable) << "an empty one lists nothing";
}

TEST_F(ManifestTest, AnUnusableInstallFolderDeletesNothing) {
    // The names would all be found relative to the working folder, the home
    // folder or the root if they were joined to an empty or wrong folder.
    const std::string work = tmp / "work/";
    // Each file sits where a wrong join would find it. An empty folder plus queloraplay is the one
    // in the working folder, home/ plus queloraplay is the one in home, and the temporary folder
    // plus home/queloraplay is that same file again.
    for (const std::string& f : {work + "queloraplay", tmp / "home/queloraplay"}) WriteFile(f, "x");
    const std::vector<std::string> names = {"queloraplay", "home/queloraplay"};
    const std::string before = fs::current_path();
    fs::current_path(work);
    // In turn: no folder, a relative path, the home folder, a folder above it, the root, and a
    // path that begins in the install folder but climbs out of it.
    for (const std::string& folder : {std::string(), std::string("lib/quelora/"), tmp / "home/", tmp.path() + "/",
                                      std::string("/"), Install() + "../../../../"}) {
        SCOPED_TRACE(folder);
        // With a folder that cannot be used the whole list comes back in its order, so the caller
        // can tell that nothing was deleted.
        EXPECT_EQ(DeleteManifestFiles(folder, names), names) << "nothing went";
        EXPECT_TRUE(Exists(work + "queloraplay"));
        EXPECT_TRUE(Exists(tmp / "home/queloraplay"));
    }
    // The working folder belongs to the whole process, so it is put back for the tests that
    // follow.
    fs::current_path(before);
}

TEST_F(ManifestTest, TheClientGoesAfterTheRestAndTheUninstallerWithTheManifestLast) {
    using Names = std::vector<std::string>;
    // The three groups are deleted in the order first, client, last. Names keep their listed order
    // within first, and the updater is treated like any other file. ./queloraplay-uninstall loses
    // its ./ and still counts as the uninstaller. The manifest is listed second but ends up at the
    // very end, so it is there until the rest has gone.
    uninstaller::DeletionOrder flat = uninstaller::OrderOfDeletion(
        Install(), {"cache", "uninstall.dat", "queloraplay", "./queloraplay-uninstall", "queloraplay-update", "log.txt"});
    EXPECT_EQ(flat.first, (Names{"cache", "queloraplay-update", "log.txt"}));
    EXPECT_EQ(flat.client, Names{"queloraplay"});
    EXPECT_EQ(flat.last, (Names{"queloraplay-uninstall", "uninstall.dat"}));

    // Programs in a version folder named by a link, reached through links of
    // their own: each goes with every name on its way, and what else the
    // version folder holds goes first.
    for (const char* f : {"bin-2/queloraplay", "bin-2/queloraplay-uninstall", "bin-2/queloraplay-update", "bin-1/x"})
        WriteFile(Install() + f, "x");
    // Relative targets are resolved from the folder of the link, so bin leads to bin-2 beside it.
    // The uninstaller's link below has an absolute target, so both kinds are followed.
    fs::create_directory_symlink("bin-2", Install() + "bin");
    fs::create_symlink("bin/queloraplay", Install() + "queloraplay");
    fs::create_symlink(Install() + "bin/queloraplay-uninstall", Install() + "queloraplay-uninstall");
    fs::create_symlink("bin/queloraplay-update", Install() + "queloraplay-update");
    uninstaller::DeletionOrder versions = uninstaller::OrderOfDeletion(
        Install(), {"bin-1", "bin-2", "bin", ".bin.new", "queloraplay", "queloraplay-update", "queloraplay-uninstall",
                    "uninstall.dat", "cache"});
    // bin-2 is listed as one name but holds the client and the uninstaller, so it cannot go whole
    // in the first group. It is split: its updater goes here, its client in the next group, and
    // the folder with what is left in it goes last. bin-1 holds no program and goes whole.
    EXPECT_EQ(versions.first, (Names{"bin-1", "bin-2/queloraplay-update", ".bin.new", "queloraplay-update", "cache"}));
    // The file goes before the link that leads to it.
    EXPECT_EQ(versions.client, (Names{"bin-2/queloraplay", "queloraplay"}));
    // The uninstaller is reached through queloraplay-uninstall, then bin, then bin-2, so all three
    // wait for the last group, and the manifest follows them.
    EXPECT_EQ(versions.last, (Names{"bin-2", "bin", "queloraplay-uninstall", "uninstall.dat"}));
}

TEST_F(ManifestTest, TheFoldersMadeForTheEntriesAreListedAndGoWhenEmpty) {
    // made holds nothing but an empty folder, while kept holds a file, so the first can be removed
    // completely and the second cannot.
    const std::string made = tmp / "home/made", kept = tmp / "home/kept";
    fs::create_directories(made + "/deeper");
    WriteFile(kept + "/file", "x");
    WriteManifest(R"([{"name": "queloraplay"}, {"created_folder": ")" + made + R"("},
                      {"created_folder": ")" + made + R"(/deeper"}, {"created_folder": ")" + kept + R"("},
                      {"created_folder": "relative"}])");
    const uninstaller::Manifest manifest = ReadManifest(Manifest());
    EXPECT_EQ(manifest.names, std::vector<std::string>{"queloraplay"});
    // An entry with created_folder has no name, yet it does not end the reading as an entry
    // without a name does elsewhere. The relative path is read too; it is the removal that passes
    // over it.
    ASSERT_EQ(manifest.createdFolders.size(), 4u);
    // With the working folder set to work, the listed name relative would lead to this empty
    // folder if relative paths were accepted.
    fs::create_directories(tmp / "work/relative");
    const std::string before = fs::current_path();
    fs::current_path(tmp / "work");
    // An empty home folder is never taken.
    fs::create_directories(tmp / "empty-home");
    // HOME points at the empty folder, so being empty is not enough to have it removed.
    testsupport::ScopedEnv home("HOME", tmp / "empty-home");
    uninstaller::RemoveCreatedFolders({tmp / "empty-home"});
    EXPECT_TRUE(Exists(tmp / "empty-home"));
    // made is listed before made/deeper and is not empty at that point, so going through the list
    // in its own order would leave it behind.
    uninstaller::RemoveCreatedFolders(manifest.createdFolders);
    fs::current_path(before);
    EXPECT_FALSE(Exists(made)) << "the deepest first, then the one above, whatever the order listed";
    EXPECT_TRUE(Exists(kept + "/file"));
    EXPECT_TRUE(Exists(tmp / "work/relative"));
}

TEST_F(ManifestTest, TheProgramADesktopEntryStartsIsReadAsTheFormatQuotesIt) {
    struct Case {
        const char* exec;
        const char* program;
    } cases[] = {
        {R"("/pre fix/lib/quelora/queloraplay")", "/pre fix/lib/quelora/queloraplay"},
        {R"("/a%%b/queloraplay" --flag)", "/a%b/queloraplay"},
        {R"("/a\\"b\\$c\\`d/queloraplay")", "/a\"b$c`d/queloraplay"},
        {R"(/plain/queloraplay %U)", "/plain/queloraplay"},
        {R"(env "/a%%b/queloraplay")", "/a%b/queloraplay"},
        {R"("unterminated)", ""},
    };
    // The text is undone in two layers: first the escapes of the entry file, then the quoting of
    // the command. In the third case two backslashes and a quote become one backslash and a quote,
    // and then a plain quote. %% stands for one percent sign, a leading env is skipped to reach
    // the real program, and a quote that is not closed gives an empty result.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exec);
        WriteFile(tmp / "e.desktop", std::string("[Desktop Entry]\nType=Application\nName=Q\nExec=") + c.exec + "\n");
        EXPECT_EQ(uninstaller::DesktopEntryProgram(tmp / "e.desktop"), c.program);
    }
    WriteFile(tmp / "e.desktop", "not a desktop entry");
    EXPECT_EQ(uninstaller::DesktopEntryProgram(tmp / "e.desktop"), "");
}

using EntriesTest = ManifestTest;

TEST_F(EntriesTest, AnEntryGoesOnlyWhereTheInstallerWritesItAndWhenItStartsThisInstall) {
    const std::string launch = uninstaller::StartMenuLaunchEntry(), remove = uninstaller::StartMenuUninstallEntry();
    // Entries as the installer writes them now, which menus hide once their
    // program is gone.
    auto hidingEntries = [&](const std::string& folder) {
        // Writes the launch, uninstall and display entries, each with a TryExec line naming the
        // same program as its Exec line. The launch and display entries both start the client.
        for (auto [entry, program] : {std::pair{launch, uninstaller::kClientProgram},
                                      std::pair{remove, uninstaller::kUninstallProgram},
                                      std::pair{Shortcut(), uninstaller::kClientProgram}})
            WriteFile(entry, EntryText(folder + program) + "TryExec=" + folder + program + "\n");
    };
    struct Case {
        const char* what;
        std::function<void()> write;
        // One expectation covers the three entries and the Start menu folder: they all go or all
        // stay.
        bool gone;
    } cases[] = {
        {"this install's", [&] { WriteProductEntries(Install()); }, true},
        {"another install's", [&] { WriteProductEntries(OtherInstall()); }, false},
        {"another install's, its programs there",
         [&] {
             for (const char* program : {uninstaller::kClientProgram, uninstaller::kUninstallProgram}) {
                 fs::create_directories(OtherInstall());
                 // Copying a real program puts an executable file where TryExec points, so the
                 // other install's entries are live and must stay.
                 fs::copy_file("/bin/true", OtherInstall() + program, fs::copy_options::overwrite_existing);
             }
             hidingEntries(OtherInstall());
         },
         false},
        {"another install's that menus hide, its programs gone",
         [&] {
             // Now TryExec names programs that do not exist. Such entries go although they name
             // another install, unlike those in the second case.
             fs::remove_all(OtherInstall());
             hidingEntries(OtherInstall());
         },
         true},
        {"this install's, through a link to its folder",
         [&] {
             fs::create_directories(Install());
             // The entries name the folder through tmp/link, so comparing path texts would miss
             // them; the folder it leads to is what counts.
             fs::create_directory_symlink(Install(), tmp / "link");
             WriteProductEntries(tmp / "link/");
         },
         true},
        {"folders in their places",
         [&] {
             // A folder with something in it, found where an entry belongs, is left alone with its
             // contents.
             for (const std::string& e : {launch, remove, Shortcut()}) fs::create_directories(e + "/x");
         },
         false},
        {"FIFOs in their places",
         [&] {
             fs::create_directories(uninstaller::StartMenuFolder());
             // Opening a FIFO to read waits until someone opens it to write, so code that simply
             // opened these entries would hang.
             for (const std::string& e : {launch, remove, Shortcut()}) testsupport::MakeFifo(e);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the case before left behind. remove_all takes a link as a link, so the
        // install folder behind tmp/link is not emptied.
        for (const std::string& e : {launch, remove, Shortcut(), tmp / "link"}) fs::remove_all(e);
        c.write();
        EXPECT_TRUE(testsupport::ReturnsWithoutWaitingOn(Shortcut(), [&] {
            // The result is true in the cases where the shortcut stays as well, so it does not
            // tell whether a file was deleted.
            EXPECT_TRUE(uninstaller::DeleteDisplayShortcut(Install()));
            uninstaller::DeleteStartMenuShortcuts(Install());
        }));
        for (const std::string& e : {launch, remove, Shortcut()}) EXPECT_EQ(Exists(e), !c.gone) << e;
        EXPECT_EQ(Exists(uninstaller::StartMenuFolder()), !c.gone) << "the folder goes once empty";
    }
}

TEST_F(EntriesTest, TheDisplayShortcutValueNamesNothingToDelete) {
    // The uninstall entry may name any file: only the place the installer
    // writes the desktop entry in is ever looked at.
    const std::string elsewhere = tmp / "home/notes.desktop";
    // The file does start this install's client, so its contents alone would qualify it for
    // deletion; the place it lies in is what spares it.
    WriteFile(elsewhere, EntryText(Install() + uninstaller::kClientProgram));
    WriteEntry(Install() + uninstaller::kUninstallProgram, elsewhere);
    EXPECT_TRUE(uninstaller::DeleteDisplayShortcut(Install()));
    EXPECT_TRUE(Exists(elsewhere));
}

// An uninstall entry that names this install goes, or names the install
// that remains; the client's key goes with the last install.
TEST_F(EntriesTest, TheUninstallEntryThatNamesThisInstallGoesOrNamesTheOneThatRemains) {
    // Both installs are recorded, as the installer records them, unless said.
    struct Case {
        const char* what;
        std::string entryNames;
        // The starting state: whether the other install's folder holds its manifest, and whether
        // the other install is on record.
        bool otherThere, otherRecorded;
        // The expected outcome: whether the uninstall entry is there and names the other install,
        // and whether the client's key is still there.
        bool entryNamesOther, keyKept;
    } cases[] = {
        {"the entry names the other install", OtherInstall(), true, true, true, true},
        {"the entry names this install, the other is there", Install(), true, true, true, true},
        {"the other install was deleted by hand", Install(), false, true, false, false},
        {"the other, installed before installs were recorded, is named by the entry", OtherInstall(), true, false,
         true, true},
        {"the other, installed before installs were recorded, is not named", Install(), true, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the registry files and the other install's folder, so that no record or manifest
        // from the previous case is carried over.
        fs::remove_all(tmp / "config/quelorahub");
        fs::remove_all(OtherInstall());
        for (const std::string& folder : {Install(), OtherInstall()}) WriteProductEntries(folder);
        // The entry names whichever install was written last, so this repeated call decides it
        // whatever the loop above wrote.
        WriteProductEntries(c.entryNames);
        // This install's own folder is there, as during its uninstall.
        WriteFile(Install() + uninstaller::kManifestName, "[]");
        if (c.otherThere) WriteFile(OtherInstall() + uninstaller::kManifestName, "[]");
        // With its record gone the other install can be found only through the entry. If the entry
        // names this install instead, nothing leads to the other one and the key goes, as in the
        // last case.
        if (!c.otherRecorded) uninstaller::ForgetInstall(OtherInstall());

        // True means that the entry named this install. That includes the second case, where the
        // entry is not removed but rewritten to name the other install.
        EXPECT_EQ(uninstaller::DeleteProductRegistryKeys(Install()), c.entryNames == Install());
        EXPECT_EQ(HasEntry(), c.entryNamesOther);
        EXPECT_EQ(HasClientKey(), c.keyKept);
        // Asked from the other install's side, so the install in question is this one. Its
        // manifest is still in place, which shows that losing the record is enough for it not to
        // count.
        EXPECT_FALSE(uninstaller::AnotherInstallRemains(OtherInstall())) << "this install's record went";
        if (c.entryNamesOther) {
            // In the second case these values started out naming this install, so here they show
            // the rewriting; in the first they show that the entry was left as it was.
            EXPECT_EQ(uninstaller::ReadUninstallValue(L"UninstallString"),
                      platform::FromUtf8(OtherInstall() + uninstaller::kUninstallProgram));
            EXPECT_EQ(uninstaller::ReadUninstallValue(L"DisplayShortcut"), platform::FromUtf8(Shortcut()));
        }
        if (!c.keyKept) {
            EXPECT_FALSE(Exists(tmp / "config/quelorahub")) << "every record went";
        }
    }
}

TEST_F(EntriesTest, HivesLeftWithoutKeysGoWithTheirLockFiles) {
    // A hive that holds other keys stays, and so does its lock file.
    WriteProductEntries(Install());
    // Gives the user hive a key that is not the product's. An ASSERT is used because without that
    // key the checks on user.reg below would prove nothing.
    ASSERT_TRUE(uninstaller::ProductRegistry().SetValue(platform::RegistryRoot::CurrentUser, L"Software\\Other",
                                                        L"v", platform::RegistryValue::FromText(L"1")));
    EXPECT_TRUE(uninstaller::DeleteProductRegistryKeys(Install()));
    EXPECT_FALSE(HasClientKey());
    EXPECT_TRUE(Exists(tmp / "config/quelorahub/user.reg"));
    EXPECT_TRUE(Exists(tmp / "config/quelorahub/user.reg.lock"));
    // Nothing else was written to the system hive, so it is left without keys and its file goes
    // together with the lock file.
    EXPECT_FALSE(Exists(tmp / "config/quelorahub/system.reg"));
    EXPECT_FALSE(Exists(tmp / "config/quelorahub/system.reg.lock"));
}

} // namespace
} // namespace uninstalltest
