// Unpacking through a staging folder into a World of Warcraft folder: add-on
// folders swapped whole, the rest merged, files that meet folders refused,
// folders no install may go to refused, and what a kill leaves mended at the
// next start.
#include <minizip/zip.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <glib.h>

#include <filesystem>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "InstallTestSupport.h"
#include "install/FolderGate.h"
#include "install/InstallRecords.h"
#include "install/StagedUnpack.h"
#include "install/StagedUnpackRecovery.h"
#include "platform/SafePaths.h"
#include "support/FolderTree.h"

namespace installtest {
namespace {

namespace fs = std::filesystem;
using testsupport::Leftovers;
using testsupport::ReadFile;
using testsupport::WriteFile;
using Tree = std::map<std::string, std::string>;  // relative path -> content ("/" ends a folder)

// A zip of the entries in order; a name ending in "/" is a folder entry.
void WriteZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries) {
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(zip, nullptr);
    for (const auto& [name, content] : entries) {
        zip_fileinfo info{};
        ASSERT_EQ(zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                        Z_DEFAULT_COMPRESSION, 0),
                  ZIP_OK);
        if (!content.empty()) {
            ASSERT_EQ(zipWriteInFileInZip(zip, content.data(), static_cast<unsigned>(content.size())), ZIP_OK);
        }
        zipCloseFileInZip(zip);
    }
    zipClose(zip, nullptr);
}

// Everything below folder: files with their content, folders with "/".
Tree Read(const std::string& folder) {
    Tree tree;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        const std::string relative = fs::relative(e.path(), folder);
        tree[relative] = e.is_directory() && !e.is_symlink() ? "/" : e.is_symlink() ? "->" : ReadFile(e.path());
    }
    return tree;
}

class StagedUnpackTest : public InstallTest {
protected:
    void SetUp() override {
        InstallTest::SetUp();
        home.emplace("HOME", tmp / "home");
        game = tmp / "home/Games/World of Warcraft/_retail_";
        addOns = game + "/Interface/AddOns";
        WriteFile(game + "/Wow.exe", "MZ");
        WriteFile(addOns + "/DamageMeter/DamageMeter.toc", "## Version: 1.0\n");
        WriteFile(addOns + "/DamageMeter/old-only.lua", "-- gone after the update\n");
        WriteFile(addOns + "/QueloraBar/QueloraBar.toc", "## Version: 1.9.9\n");
        WriteFile(game + "/WTF/Account/A/config-cache.wtf", "SET accountName \"A\"\n");
        WriteFile(game + "/Fonts/old.ttf", "old font");
    }

    // Unpacks package into target as the install workers do; the result of
    // the extraction and whether everything moved into place.
    std::pair<int, bool> Unpack(const std::string& target, const std::string& package) {
        CStagedUnpack stage(platform::FromUtf8(target), L"7");
        const int extracted = stage.Extract(platform::FromUtf8(package), nullptr, nullptr, nullptr);
        const bool moved = extracted == CUnzipHelper::kOk && stage.MoveIntoPlace(gate);
        lastMoved = stage.MovedEntries();
        return {extracted, moved};
    }

    install::CFolderGate gate;
    std::vector<std::wstring> lastMoved;  // of the last Unpack

    std::optional<testsupport::ScopedEnv> home;
    std::string game, addOns;
};

TEST_F(StagedUnpackTest, AnAddOnFolderIsReplacedWholeAndTheRestMerges) {
    // From the game folder down, as the "wow" rule unpacks; the package
    // spells the add-on in lower case.
    const std::string package = tmp / "update.zip";
    WriteZip(package, {{"Interface/AddOns/damagemeter/DamageMeter.toc", "## Version: 2.0\n"},
                       {"Interface/AddOns/damagemeter/Locales/zhCN.lua", "-- 中文\n"},
                       {"Interface/AddOns/NewAddOn/NewAddOn.toc", "## Version: 1\n"},
                       {"Fonts/new.ttf", "new font"},
                       {"Fonts/old.ttf", "newer font"}});
    const Tree bar = Read(addOns + "/QueloraBar");
    const Tree oldMeter = Read(addOns + "/DamageMeter");
    {
        CStagedUnpack stage(platform::FromUtf8(game), L"7");
        ASSERT_EQ(stage.Extract(platform::FromUtf8(package), nullptr, nullptr, nullptr), CUnzipHelper::kOk);
        std::vector<std::wstring> replaced = stage.WouldReplace();
        std::sort(replaced.begin(), replaced.end());
        EXPECT_EQ(replaced, (std::vector<std::wstring>{L"Fonts/old.ttf", L"Interface/AddOns/DamageMeter"}));
    }
    EXPECT_EQ(Unpack(game, package), std::make_pair(CUnzipHelper::kOk, true));

    // What was replaced is in the Trash, the old add-on whole with the
    // player's file in it; nothing else went.
    std::map<std::string, std::string> trashed;
    for (const platform::TrashedEntry& entry : gate.Outcome().moved) trashed[entry.original] = entry.trashed;
    ASSERT_EQ(trashed.size(), 2u);
    EXPECT_EQ(Read(trashed[addOns + "/DamageMeter"]), oldMeter);
    EXPECT_EQ(ReadFile(trashed[game + "/Fonts/old.ttf"]), "old font");

    EXPECT_EQ(Read(addOns + "/DamageMeter"), (Tree{{"DamageMeter.toc", "## Version: 2.0\n"},
                                                  {"Locales", "/"},
                                                  {"Locales/zhCN.lua", "-- 中文\n"}}));
    EXPECT_FALSE(fs::exists(addOns + "/damagemeter")) << "the disk's spelling stays";
    EXPECT_EQ(ReadFile(addOns + "/NewAddOn/NewAddOn.toc"), "## Version: 1\n");
    EXPECT_EQ(Read(addOns + "/QueloraBar"), bar) << "an add-on the package does not bring stays";
    EXPECT_EQ(Read(game + "/Fonts"), (Tree{{"new.ttf", "new font"}, {"old.ttf", "newer font"}}));
    EXPECT_EQ(Leftovers(tmp / "home"), std::vector<std::string>{});

    // The undo: the old ones back in their places, what came new stays.
    const platform::RestoreResult back = install::CFolderGate::Undo(gate.Outcome());
    EXPECT_EQ(back.restored.size(), 2u);
    EXPECT_EQ(Read(addOns + "/DamageMeter"), oldMeter);
    EXPECT_EQ(Read(game + "/Fonts"), (Tree{{"new.ttf", "new font"}, {"old.ttf", "old font"}}));
    EXPECT_TRUE(fs::exists(addOns + "/NewAddOn/NewAddOn.toc"));
}

// Where the old add-on cannot go to the Trash, it stays as it was and the
// new one does not come in: the swap is undone, nothing is left behind. In
// a child process, since GIO keeps what it found of the Trash.
TEST_F(StagedUnpackTest, AnAddOnThatCannotGoToTheTrashStaysAndTheSwapIsUndone) {
    const std::string package = tmp / "update.zip";
    WriteZip(package, {{"Interface/AddOns/DamageMeter/DamageMeter.toc", "## Version: 2.0\n"}});
    const Tree oldMeter = Read(addOns + "/DamageMeter");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A file where the Trash would be: GIO cannot make it.
        const std::string trash = std::string(g_get_user_data_dir()) + "/Trash";
        platform::RemoveTree(trash);
        WriteFile(trash, "not a folder");
        const std::pair<int, bool> result = Unpack(game, package);
        _exit(result.first == CUnzipHelper::kOk && !result.second && gate.Outcome().moved.empty() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    platform::RemoveTree(std::string(g_get_user_data_dir()) + "/Trash");
    EXPECT_EQ(Read(addOns + "/DamageMeter"), oldMeter);
    EXPECT_EQ(Leftovers(tmp / "home"), std::vector<std::string>{});
}

// An AddOns folder linked to another disk (a tmpfs over /mnt, in a mount
// namespace of the test's own): a new add-on is copied across; one too
// large for the disk leaves nothing half-copied; an add-on there whose old
// folder that disk's Trash cannot take (GIO keeps none on a tmpfs) stays as
// it was.
TEST_F(StagedUnpackTest, AnAddOnsFolderOnAnotherDiskTakesACopyAndLosesNothing) {
    if (!fs::is_directory("/mnt")) GTEST_SKIP() << "no /mnt to mount a tmpfs over";
    const std::string fits = tmp / "fits.zip";
    WriteZip(fits, {{"Interface/AddOns/NewAddOn/NewAddOn.toc", "## Version: 1\n"}});
    const std::string large = tmp / "large.zip";
    WriteZip(large, {{"Interface/AddOns/BigAddOn/BigAddOn.toc", "## Version: 1\n"},
                     {"Interface/AddOns/BigAddOn/big.bin", std::string(512 * 1024, 'x')}});
    const std::string update = tmp / "update.zip";
    WriteZip(update, {{"Interface/AddOns/DamageMeter/DamageMeter.toc", "## Version: 2.0\n"}});
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", "/mnt", "tmpfs", 0, "mode=0755,size=256k") != 0)
            _exit(10);
        std::error_code error;
        fs::copy(addOns, "/mnt/AddOns", fs::copy_options::recursive, error);
        fs::remove_all(addOns, error);
        fs::create_directory_symlink("/mnt/AddOns", addOns, error);
        if (error) _exit(11);
        const Tree before = Read("/mnt/AddOns");
        if (Unpack(game, fits) != std::make_pair(CUnzipHelper::kOk, true)) _exit(12);
        if (ReadFile("/mnt/AddOns/NewAddOn/NewAddOn.toc") != "## Version: 1\n") _exit(13);
        fs::remove_all("/mnt/AddOns/NewAddOn");
        if (Unpack(game, large).second || Read("/mnt/AddOns") != before) _exit(14);
        // What did not come is not recorded as the package's.
        if (!lastMoved.empty()) _exit(18);
        if (Unpack(game, update).second || Read("/mnt/AddOns") != before) _exit(15);
        if (!Leftovers(tmp / "home").empty() || !gate.Outcome().moved.empty()) _exit(16);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 10) GTEST_SKIP() << "no private mount namespace to mount a tmpfs in";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// What a move brought, for the install's record: the add-on folders and files
// it put in place, never the shared folders it merged into or that came whole
// (a new "WTF" stands for what is in it).
TEST_F(StagedUnpackTest, TheMoveTellsWhatThePackageBrought) {
    const std::string package = tmp / "brought.zip";
    WriteZip(package, {{"Interface/AddOns/damagemeter/DamageMeter.toc", "## Version: 2.0\n"},
                       {"Interface/AddOns/NewAddOn/NewAddOn.toc", "## Version: 1\n"},
                       {"Fonts/new.ttf", "new font"},
                       {"readme.txt", "read me"},
                       {"Data/patch.mpq", "mpq"}});
    CStagedUnpack stage(platform::FromUtf8(game), L"7");
    ASSERT_EQ(stage.Extract(platform::FromUtf8(package), nullptr, nullptr, nullptr), CUnzipHelper::kOk);
    ASSERT_TRUE(stage.MoveIntoPlace(gate));
    std::vector<std::wstring> moved = stage.MovedEntries();
    std::sort(moved.begin(), moved.end());
    EXPECT_EQ(moved, (std::vector<std::wstring>{L"Data/patch.mpq", L"Fonts/new.ttf", L"Interface/AddOns/DamageMeter",
                                                L"Interface/AddOns/NewAddOn", L"readme.txt"}));
}

TEST_F(StagedUnpackTest, AFileNeverTakesThePlaceOfAFolder) {
    fs::create_symlink(game + "/WTF", game + "/Settings");
    struct Case {
        const char* what;
        std::string target;
        std::string clash;  // the file entry that meets a folder
    } cases[] = {
        {"the Interface folder, in another case", game, "interface"},
        {"the accounts' settings", game, "wtf"},
        {"a link to a folder", game, "Settings"},
        {"an add-on folder", addOns, "DAMAGEMETER"},
        {"a folder deeper down", game, "Interface/AddOns/QueloraBar"},
    };
    const Tree before = Read(game);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string package = tmp / "clash.zip";
        fs::remove(package);
        // Good entries first: nothing at all moves once one entry clashes.
        WriteZip(package, {{"Fonts/new.ttf", "new"}, {"NewAddOn/NewAddOn.toc", "x"}, {c.clash, "not a folder"}});
        EXPECT_EQ(Unpack(c.target, package), std::make_pair(CUnzipHelper::kOk, false));
        EXPECT_EQ(Read(game), before);
        EXPECT_EQ(Leftovers(tmp / "home"), std::vector<std::string>{});
    }

    // A folder the package brings may take the place of a file.
    WriteFile(game + "/Cache", "a file");
    const std::string package = tmp / "folder.zip";
    WriteZip(package, {{"Cache/", ""}, {"Cache/data.bin", "data"}});
    EXPECT_EQ(Unpack(game, package), std::make_pair(CUnzipHelper::kOk, true));
    EXPECT_EQ(ReadFile(game + "/Cache/data.bin"), "data");
}

TEST_F(StagedUnpackTest, NothingIsWrittenIntoTheRootOrTheHomeFolder) {
    const std::string package = tmp / "addon.zip";
    WriteZip(package, {{"Stray/Stray.toc", "x"}});
    fs::create_symlink("/", tmp / "home/Games/root-link");
    fs::create_symlink(tmp / "home", tmp / "home/Games/home-link");
    for (const std::string& target :
         {std::string("/"), tmp / "home", tmp / "home/", tmp / "home/Games/root-link", tmp / "home/Games/home-link"}) {
        SCOPED_TRACE(target);
        EXPECT_EQ(Unpack(target, package), std::make_pair(CUnzipHelper::kCannotOpen, false));
    }
    EXPECT_FALSE(fs::exists("/Stray"));
    EXPECT_FALSE(fs::exists(tmp / "home/Stray"));
    EXPECT_FALSE(fs::exists(tmp / ".quelora-unpack-7"));
    EXPECT_FALSE(fs::exists("/.quelora-unpack-7"));
}

// What a kill leaves at each step of an add-on's swap, mended as the client
// does at its start: from the folders its records name.
TEST_F(StagedUnpackTest, TheNextStartMendsWhatAKillLeft) {
    install::WritePluginExePath(L"5", L"2", platform::FromUtf8(game + "/Wow.exe"));
    const Tree oldMeter = Read(addOns + "/DamageMeter");
    const Tree oldBar = Read(addOns + "/QueloraBar");

    // DamageMeter: killed between the two renames, the old folder set aside
    // and nothing yet in its place; the new one still beside it.
    fs::rename(addOns + "/DamageMeter", addOns + "/.quelora-aside-DamageMeter");
    WriteFile(addOns + "/.quelora-unpack-new-DamageMeter/DamageMeter.toc", "## Version: 2.0\n");
    // QueloraBar: killed after the new one went in, while the old one was removed.
    fs::rename(addOns + "/QueloraBar", addOns + "/.quelora-aside-QueloraBar");
    WriteFile(addOns + "/QueloraBar/QueloraBar.toc", "## Version: 2.0.1\n");
    // Staging folders beside the install folders of the rules and of a pack's accounts.
    for (const std::string& stage : {game + "/Interface/.quelora-unpack-local-201", game + "/../.quelora-unpack-5",
                                     game + "/WTF/Account/.quelora-unpack-onekey-wtf"})
        WriteFile(stage + "/half/unpacked.lua", "x");
    // What is not the unpacking's own stays: a link with its name, a file
    // with its name, and other hidden folders.
    WriteFile(tmp / "elsewhere/keep.txt", "keep");
    fs::create_symlink(tmp / "elsewhere", addOns + "/.quelora-unpack-link");
    WriteFile(game + "/.quelora-unpack-file", "a file");
    WriteFile(addOns + "/.hidden/keep.lua", "keep");

    { install::CStagedUnpackRecovery recovery; }

    EXPECT_EQ(Read(addOns + "/DamageMeter"), oldMeter) << "the old add-on is back, whole";
    EXPECT_EQ(Read(addOns + "/QueloraBar"), (Tree{{"QueloraBar.toc", "## Version: 2.0.1\n"}}));
    EXPECT_NE(oldBar, Read(addOns + "/QueloraBar"));
    std::set<std::string> left;
    for (const std::string& path : Leftovers(tmp / "home")) left.insert(fs::path(path).lexically_relative(game));
    EXPECT_EQ(left, (std::set<std::string>{"Interface/AddOns/.quelora-unpack-link", ".quelora-unpack-file"}));
    EXPECT_EQ(ReadFile(tmp / "elsewhere/keep.txt"), "keep");
    EXPECT_EQ(ReadFile(addOns + "/.hidden/keep.lua"), "keep");
    EXPECT_EQ(ReadFile(game + "/WTF/Account/A/config-cache.wtf"), "SET accountName \"A\"\n");
}

TEST_F(StagedUnpackTest, TheRecoveryLooksWhereTheRecordsPoint) {
    install::WritePluginExePath(L"5", L"2", platform::FromUtf8(game + "/Wow.exe"));
    install::WriteItemFolders(install::RecordKind::Game, L"9", L"/games/dl", L"/games/x/y");
    install::WriteItemFolders(install::RecordKind::Plugin, L"6", L"relative/path", L"");
    const std::vector<std::string> folders =
        install::CStagedUnpackRecovery::FoldersToRecover(platform::FileName(g_Data.GetConfigIniPath()));
    const std::set<std::string> set(folders.begin(), folders.end());
    for (const std::string& expected :
         {addOns, game + "/Interface", game, tmp / "home/Games/World of Warcraft", game + "/WTF/Account",
          std::string("/games/dl"), std::string("/games/x/y"), std::string("/games/x"), std::string("/games")})
        EXPECT_EQ(set.count(expected), 1u) << expected;
    for (const std::string& folder : folders) EXPECT_EQ(folder[0], '/') << folder;
}

} // namespace
} // namespace installtest
