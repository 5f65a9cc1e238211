// The one gate of a player's folders: removals and replacements into the
// Trash around the client's own package, each action's undo restoring its
// own, the question before deleting for good, and the folders that never go
// whole.
#include <gtest/gtest.h>

#include <glib.h>

#include <filesystem>

#include "InstallTestSupport.h"
#include "install/FolderGate.h"
#include "install/InstallRecords.h"
#include "install/TrashDelete.h"
#include "install/Uninstall.h"
#include "install/WinePrefixes.h"
#include "platform/SafePaths.h"
#include "support/PrefixHomes.h"

namespace installtest {
namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::WriteFile;

class FolderGateTest : public InstallTest {
protected:
    // A box that records what it was asked and gives the next answer.
    install::AskFunc Asker(std::vector<unsigned> answers) {
        return [this, answers](const std::wstring& text, int type, const std::wstring& first,
                               const std::wstring& second) mutable {
            asked.push_back(text + L"|" + std::to_wstring(type) + L"|" + first + L"|" + second);
            if (answers.empty()) return 0u;
            const unsigned answer = answers.front();
            answers.erase(answers.begin());
            return answer;
        };
    }
    std::vector<std::wstring> asked;
};

TEST_F(FolderGateTest, AFolderGoesAroundThePackageItHoldsAndComesBack) {
    const std::string game = tmp / "Games/Star";
    WriteFile(game + "/bin/start.exe", "MZ");
    WriteFile(game + "/save/slot1", "the player's");
    WriteFile(game + "/downloads/game.zip", "package");
    install::CFolderGate gate;
    gate.RemoveFolder(game, game + "/downloads/game.zip");
    const install::TrashOutcome out = gate.Take();
    EXPECT_FALSE(out.failed);
    EXPECT_EQ(out.moved.size(), 2u);
    EXPECT_TRUE(fs::exists(game + "/downloads/game.zip"));
    EXPECT_FALSE(fs::exists(game + "/bin"));

    // "撤销": back, and the box after it says nothing more. Two folders are
    // two items, not two files.
    EXPECT_EQ(install::OfferUndo(out, L"", Asker({2})), install::Undo::Undone);
    EXPECT_EQ(asked, (std::vector<std::wstring>{L"已将2项移到回收站|2|确定|撤销"}));
    EXPECT_EQ(ReadFile(game + "/save/slot1"), "the player's");

    // "确定": they stay in the Trash; an undo after something new took a
    // place keeps both and says so.
    install::CFolderGate again;
    again.RemoveFolder(game, "");
    ASSERT_EQ(again.Outcome().moved.size(), 1u);
    asked.clear();
    EXPECT_EQ(install::OfferUndo(again.Outcome(), L"", Asker({1})), install::Undo::Kept);
    WriteFile(game + "/new.txt", "new");
    asked.clear();
    EXPECT_EQ(install::OfferUndo(again.Outcome(), L"", Asker({2, 1})), install::Undo::Partly);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1], L"【" + platform::FromUtf8(game) + L"】等1处已有新的文件，原来的仍留在回收站中。|1|确定|");
    EXPECT_TRUE(fs::exists(again.Outcome().moved[0].trashed + "/bin/start.exe"));
}

// Two deletes whose boxes are open at once: each "撤销" brings back its own
// entries and nothing of the other's.
TEST_F(FolderGateTest, EachUndoRestoresItsOwnAction) {
    const std::string addOns = tmp / "AddOns";
    WriteFile(addOns + "/First/First.toc", "1");
    WriteFile(addOns + "/Second/Second.toc", "2");
    install::CFolderGate first, second;
    first.RemoveBelow(addOns, "First", "");
    second.RemoveBelow(addOns, "Second", "");
    ASSERT_EQ(first.Outcome().moved.size(), 1u);
    ASSERT_EQ(second.Outcome().moved.size(), 1u);

    EXPECT_EQ(install::OfferUndo(first.Outcome(), L"", Asker({2})), install::Undo::Undone);
    EXPECT_TRUE(fs::exists(addOns + "/First/First.toc"));
    EXPECT_FALSE(fs::exists(addOns + "/Second"));
    EXPECT_EQ(install::OfferUndo(second.Outcome(), L"", Asker({2})), install::Undo::Undone);
    EXPECT_TRUE(fs::exists(addOns + "/Second/Second.toc"));
}

// A replacement: what was there goes to the Trash, unless this action
// brought it; an undo takes the action's entry away and puts the old back.
TEST_F(FolderGateTest, AReplacedEntryGoesToTheTrashAndTheUndoPutsItBack) {
    const std::string wtf = tmp / "WTF/Account/A";
    WriteFile(wtf + "/config-cache.wtf", "the player's");
    install::CFolderGate gate;
    ASSERT_TRUE(gate.MakeWay(wtf + "/config-cache.wtf"));
    WriteFile(wtf + "/config-cache.wtf", "the pack's");
    gate.Brought(wtf + "/config-cache.wtf");
    // The same action replacing its own entry: outright, nothing more in the Trash.
    ASSERT_TRUE(gate.MakeWay(wtf + "/config-cache.wtf"));
    WriteFile(wtf + "/config-cache.wtf", "the pack's again");
    EXPECT_TRUE(gate.MakeWay(wtf + "/missing.lua"));
    ASSERT_EQ(gate.Outcome().moved.size(), 1u);
    EXPECT_EQ(ReadFile(gate.Outcome().moved[0].trashed), "the player's");

    const platform::RestoreResult back = install::CFolderGate::Undo(gate.Outcome());
    EXPECT_EQ(back.restored.size(), 1u);
    EXPECT_EQ(ReadFile(wtf + "/config-cache.wtf"), "the player's");
}

TEST_F(FolderGateTest, WhatTheTrashCannotTakeGoesForGoodOnlyAfterOneQuestion) {
    const std::string addOns = tmp / "AddOns";
    WriteFile(addOns + "/Foo/a.lua", "x");
    WriteFile(addOns + "/Foo/b.lua", "x");
    WriteFile(addOns + "/Bar.txt", "x");
    const std::vector<std::string> paths{addOns + "/Foo", addOns + "/Bar.txt"};
    EXPECT_EQ(install::ConfirmDeleteForGood(paths, Asker({2})), install::ForGood::Declined);
    EXPECT_TRUE(fs::exists(addOns + "/Foo/a.lua"));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], L"【" + platform::FromUtf8(addOns) +
                            L"/Foo】所在的磁盘没有可用的回收站，将永久删除它等4个文件和文件夹，删除后无法恢复。确定删除吗？"
                            L"|2|确定删除|取消");
    EXPECT_EQ(install::ConfirmDeleteForGood(paths, Asker({1})), install::ForGood::Deleted);
    EXPECT_FALSE(fs::exists(addOns + "/Foo"));
    EXPECT_FALSE(fs::exists(addOns + "/Bar.txt"));
    asked.clear();
    EXPECT_EQ(install::ConfirmDeleteForGood({}, Asker({})), install::ForGood::Deleted);
    EXPECT_TRUE(asked.empty()) << "nothing to ask about";
}

// "/", the home folder, every prefix a game manager made, its drive_c and
// its drives, and every folder holding one: never taken whole, never a
// game's own.
TEST_F(FolderGateTest, NoFolderThatHoldsTheHomeOrAPrefixGoesWhole) {
    const std::string home = tmp / "home";
    testsupport::ScopedEnv homeEnv("HOME", home);
    testsupport::ScopedEnv dataEnv("XDG_DATA_HOME", home + "/.local/share");
    testsupport::ScopedEnv configEnv("XDG_CONFIG_HOME", home + "/.config");
    const testsupport::PrefixHome lutris = testsupport::MakePrefixHome(testsupport::PrefixLayout::Lutris, home);
    WriteFile(lutris.prefix + "/drive_c/Games/Star/star.exe", "MZ");
    const std::string dDrive = tmp / "DDrive";
    WriteFile(dDrive + "/keep.txt", "keep");
    fs::create_directories(lutris.prefix + "/dosdevices");
    fs::create_directory_symlink(dDrive, lutris.prefix + "/dosdevices/d:");
    WriteFile(home + "/notes.txt", "the player's");
    for (const std::string& folder :
         {std::string("/"), home, lutris.prefix, lutris.prefix + "/drive_c", dDrive, fs::path(lutris.prefix).parent_path().string()}) {
        SCOPED_TRACE(folder);
        EXPECT_TRUE(install::IsPrefixGuarded(folder) || platform::IsProtectedFolder(folder));
        install::CFolderGate gate;
        gate.RemoveFolder(folder, "");
        EXPECT_TRUE(gate.Outcome().failed);
        EXPECT_TRUE(gate.Outcome().moved.empty());
        install::TrashOutcome out;
        EXPECT_EQ(install::DeleteInstallFolder(platform::FromUtf8(folder), L"", out), install::FolderDelete::Refused);
        install::WriteItemFolders(install::RecordKind::Game, L"9", platform::FromUtf8(folder), platform::FromUtf8(folder));
        EXPECT_FALSE(install::FolderBelongsToItemAlone(install::ReadInstalledMarks(), install::RecordKind::Game, L"9",
                                                       platform::FromUtf8(folder)));
    }
    EXPECT_FALSE(install::IsPrefixGuarded(lutris.prefix + "/drive_c/Games/Star"));

    // A home folder that holds no prefix: neither whole nor entry by entry
    // around something it holds.
    const std::string bare = tmp / "bare-home";
    WriteFile(bare + "/notes.txt", "the player's");
    WriteFile(bare + "/Games/save.dat", "the player's");
    testsupport::ScopedEnv bareEnv("HOME", bare);
    for (const std::string& keep : {std::string(), bare + "/notes.txt"}) {
        install::CFolderGate gate;
        gate.RemoveFolder(bare, keep);
        EXPECT_TRUE(gate.Outcome().failed);
        EXPECT_TRUE(gate.Outcome().moved.empty());
    }
    EXPECT_EQ(ReadFile(bare + "/Games/save.dat"), "the player's");
    EXPECT_EQ(ReadFile(home + "/notes.txt"), "the player's");
    EXPECT_EQ(ReadFile(dDrive + "/keep.txt"), "keep");
    EXPECT_TRUE(fs::exists(lutris.prefix + "/drive_c/Games/Star/star.exe"));
}

} // namespace
} // namespace installtest
