// Deleting a player's files: into the Trash around the client's own package,
// the offer to undo, and the question before deleting for good.
#include <gtest/gtest.h>

#include <glib.h>

#include <filesystem>

#include "InstallTestSupport.h"
#include "install/TrashDelete.h"
#include "platform/SafePaths.h"

namespace installtest {
namespace {

namespace fs = std::filesystem;

class TrashDeleteTest : public InstallTest {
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

TEST_F(TrashDeleteTest, AFolderGoesAroundThePackageItHoldsAndComesBack) {
    const std::string game = tmp / "Games/Star";
    testsupport::WriteFile(game + "/bin/start.exe", "MZ");
    testsupport::WriteFile(game + "/save/slot1", "the player's");
    testsupport::WriteFile(game + "/downloads/game.zip", "package");
    install::TrashOutcome out;
    install::TrashFolder(game, game + "/downloads/game.zip", out);
    EXPECT_FALSE(out.failed);
    EXPECT_EQ(out.moved.size(), 2u);
    EXPECT_TRUE(fs::exists(game + "/downloads/game.zip"));
    EXPECT_FALSE(fs::exists(game + "/bin"));

    // "撤销": back, and the box after it says nothing more.
    EXPECT_TRUE(install::OfferUndo(out.moved, L"文件和文件夹", Asker({2})));
    EXPECT_EQ(asked, (std::vector<std::wstring>{L"已将2个文件和文件夹移到回收站|2|确定|撤销"}));
    EXPECT_EQ(testsupport::ReadFile(game + "/save/slot1"), "the player's");
    EXPECT_TRUE(install::TakeLastDelete().empty());

    // "确定": they stay in the Trash; an undo after something new took a
    // place keeps both and says so.
    install::TrashOutcome again;
    install::TrashFolder(game, "", again);
    ASSERT_EQ(again.moved.size(), 1u);
    asked.clear();
    EXPECT_FALSE(install::OfferUndo(again.moved, L"文件和文件夹", Asker({1})));
    testsupport::WriteFile(game + "/new.txt", "new");
    install::RememberLastDelete(again.moved);
    const std::wstring problem = install::RestoreProblemText(platform::RestoreFromTrash(install::TakeLastDelete()));
    EXPECT_EQ(problem, L"【" + platform::FromUtf8(game) + L"】等1处已有新的文件，原来的仍留在回收站中。");
    EXPECT_TRUE(fs::exists(again.moved[0].trashed + "/bin/start.exe"));
}

TEST_F(TrashDeleteTest, WhatTheTrashCannotTakeGoesForGoodOnlyAfterOneQuestion) {
    const std::string addOns = tmp / "AddOns";
    testsupport::WriteFile(addOns + "/Foo/a.lua", "x");
    testsupport::WriteFile(addOns + "/Foo/b.lua", "x");
    testsupport::WriteFile(addOns + "/Bar.txt", "x");
    const std::vector<std::string> paths{addOns + "/Foo", addOns + "/Bar.txt"};
    EXPECT_FALSE(install::ConfirmDeleteForGood(paths, Asker({2})));
    EXPECT_TRUE(fs::exists(addOns + "/Foo/a.lua"));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], L"【" + platform::FromUtf8(addOns) +
                            L"/Foo】所在的磁盘没有可用的回收站，将永久删除它等4个文件和文件夹，删除后无法恢复。确定删除吗？"
                            L"|2|确定删除|取消");
    EXPECT_TRUE(install::ConfirmDeleteForGood(paths, Asker({1})));
    EXPECT_FALSE(fs::exists(addOns + "/Foo"));
    EXPECT_FALSE(fs::exists(addOns + "/Bar.txt"));
    asked.clear();
    EXPECT_TRUE(install::ConfirmDeleteForGood({}, Asker({})));
    EXPECT_TRUE(asked.empty()) << "nothing to ask about";
}

} // namespace
} // namespace installtest
