// The desktop Trash through GIO: what goes in is listed with its old place,
// comes back with an undo, and a kill at any moment loses nothing. The Trash
// is the real one of the test's own home (the runner's), emptied before each
// test.
#include <gtest/gtest.h>

#include <glib.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "platform/SafePaths.h"
#include "platform/Trash.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

void WriteFile(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << text;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class TrashTest : public ::testing::Test {
protected:
    void SetUp() override {
        trash = std::string(g_get_user_data_dir()) + "/Trash";
        platform::RemoveTree(trash);
    }
    // The "Path=" and "DeletionDate=" lines of an info file.
    static std::string InfoValue(const std::string& info, const std::string& key) {
        const std::string text = ReadFile(info);
        const size_t at = text.find("\n" + key + "=");
        if (at == std::string::npos) return {};
        const size_t from = at + key.size() + 2;
        return text.substr(from, text.find('\n', from) - from);
    }

    testsupport::TempDir tmp;
    std::string trash;
};

TEST_F(TrashTest, EntriesGoToTheTrashWithTheirPlaceAndComeBack) {
    const std::string addOns = tmp / "WoW/Interface/AddOns";
    WriteFile(addOns + "/MyOwnAddon/MyOwnAddon.toc", "mine");
    WriteFile(addOns + "/插件 说明.txt", "readme");

    platform::TrashedEntry folder, file;
    ASSERT_EQ(platform::MoveToTrash(addOns + "/MyOwnAddon", folder), platform::TrashMove::Moved);
    ASSERT_EQ(platform::MoveToTrash(addOns + "/插件 说明.txt", file), platform::TrashMove::Moved);
    EXPECT_FALSE(fs::exists(addOns + "/MyOwnAddon"));
    EXPECT_EQ(folder.trashed, trash + "/files/MyOwnAddon");
    EXPECT_EQ(ReadFile(folder.trashed + "/MyOwnAddon.toc"), "mine");
    EXPECT_EQ(folder.info, trash + "/info/MyOwnAddon.trashinfo");
    EXPECT_EQ(InfoValue(folder.info, "Path"), addOns + "/MyOwnAddon");
    // The Chinese name and the blank are percent-escaped, as file managers read them.
    gchar* escaped = g_uri_escape_string((addOns + "/插件 说明.txt").c_str(), "/", FALSE);
    EXPECT_EQ(InfoValue(file.info, "Path"), escaped);
    g_free(escaped);
    const std::string date = InfoValue(folder.info, "DeletionDate");
    EXPECT_EQ(date.size(), 19u) << date;  // YYYY-MM-DDThh:mm:ss
    EXPECT_EQ(date[10], 'T');

    // Nothing there: nothing to do.
    platform::TrashedEntry none;
    EXPECT_EQ(platform::MoveToTrash(addOns + "/Missing", none), platform::TrashMove::Missing);

    // The same name again: both stay in the Trash, each with its own info.
    WriteFile(addOns + "/MyOwnAddon/MyOwnAddon.toc", "second");
    platform::TrashedEntry again;
    ASSERT_EQ(platform::MoveToTrash(addOns + "/MyOwnAddon", again), platform::TrashMove::Moved);
    EXPECT_NE(again.trashed, folder.trashed);
    EXPECT_EQ(ReadFile(again.trashed + "/MyOwnAddon.toc"), "second");

    const platform::RestoreResult back = platform::RestoreFromTrash({again, file});
    EXPECT_EQ(back.restored.size(), 2u);
    EXPECT_EQ(ReadFile(addOns + "/MyOwnAddon/MyOwnAddon.toc"), "second");
    EXPECT_EQ(ReadFile(addOns + "/插件 说明.txt"), "readme");
    EXPECT_FALSE(fs::exists(again.info));
    EXPECT_FALSE(fs::exists(file.info));
    EXPECT_TRUE(fs::exists(folder.trashed)) << "the older one stays in the Trash";
}

TEST_F(TrashTest, AnUndoKeepsWhatTookThePlaceMeanwhile) {
    const std::string game = tmp / "Game";
    WriteFile(game + "/bin/game.exe", "old");
    platform::TrashedEntry entry;
    ASSERT_EQ(platform::MoveToTrash(game, entry), platform::TrashMove::Moved);
    WriteFile(game + "/bin/game.exe", "new");

    const platform::RestoreResult back = platform::RestoreFromTrash({entry});
    EXPECT_TRUE(back.restored.empty());
    EXPECT_EQ(back.occupied, (std::vector<std::string>{game}));
    EXPECT_EQ(ReadFile(game + "/bin/game.exe"), "new");
    EXPECT_EQ(ReadFile(entry.trashed + "/bin/game.exe"), "old");
    EXPECT_TRUE(fs::exists(entry.info));

    // Its folder gone too: made again for it.
    platform::RemoveTree(game);
    WriteFile(tmp / "Deep/a/b/file.txt", "x");
    platform::TrashedEntry deep;
    ASSERT_EQ(platform::MoveToTrash(tmp / "Deep/a/b/file.txt", deep), platform::TrashMove::Moved);
    platform::RemoveTree(tmp / "Deep");
    EXPECT_EQ(platform::RestoreFromTrash({deep}).restored.size(), 1u);
    EXPECT_EQ(ReadFile(tmp / "Deep/a/b/file.txt"), "x");
}

TEST_F(TrashTest, ALinkGoesAsALink) {
    WriteFile(tmp / "elsewhere/keep.txt", "keep");
    fs::create_directories(tmp / "AddOns");
    fs::create_directory_symlink(tmp / "elsewhere", tmp / "AddOns/Linked");
    platform::TrashedEntry entry;
    ASSERT_EQ(platform::MoveToTrash(tmp / "AddOns/Linked", entry), platform::TrashMove::Moved);
    EXPECT_TRUE(fs::is_symlink(entry.trashed));
    EXPECT_EQ(ReadFile(tmp / "elsewhere/keep.txt"), "keep");
    EXPECT_EQ(platform::CountEntries(tmp / "elsewhere"), 2u);
}

// A mount whose Trash GIO refuses (a tmpfs, whose top folder is not the
// user's either): the entry stays in place, and only a delete for good takes
// it. The tmpfs goes over "/mnt" in a mount namespace of the test's own, where
// a user other than root reaches it.
TEST_F(TrashTest, AMountWithoutAUsableTrashKeepsTheEntry) {
    const std::string point = "/mnt";
    if (!fs::is_directory(point)) GTEST_SKIP() << "no /mnt to mount a tmpfs over";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // 10: no namespace here (not root, no user namespaces): skipped.
        if (unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", point.c_str(), "tmpfs", 0, "mode=0755") != 0)
            _exit(10);
        const std::string game = point + "/game";
        ::mkdir(game.c_str(), 0755);
        WriteFile(game + "/AddOns/Foo/Foo.toc", "x");
        if (chown(game.c_str(), 65534, 65534) != 0 || chown((game + "/AddOns").c_str(), 65534, 65534) != 0 ||
            chown((game + "/AddOns/Foo").c_str(), 65534, 65534) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
            _exit(11);
        platform::TrashedEntry entry;
        const platform::TrashMove move = platform::MoveToTrash(game + "/AddOns/Foo", entry);
        if (move != platform::TrashMove::NoTrash) _exit(20 + static_cast<int>(move));
        if (!fs::exists(game + "/AddOns/Foo")) _exit(13);
        if (!platform::RemoveTree(game + "/AddOns/Foo") || fs::exists(game + "/AddOns/Foo")) _exit(14);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 10) GTEST_SKIP() << "no private mount namespace to mount a tmpfs in";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// kill -9 while entries go to the Trash: each entry is whole in its place
// or whole in the Trash with its info file, never both, never lost.
TEST_F(TrashTest, AKillAtAnyMomentLosesNothing) {
    constexpr int kEntries = 40;
    constexpr int kFiles = 6;
    for (int kill = 0; kill < 4; ++kill) {
        SCOPED_TRACE(kill);
        platform::RemoveTree(trash);
        const std::string addOns = tmp / ("AddOns" + std::to_string(kill));
        for (int i = 0; i < kEntries; ++i)
            for (int f = 0; f < kFiles; ++f)
                WriteFile(addOns + "/A" + std::to_string(i) + "/f" + std::to_string(f), std::string(4096, 'x'));
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int i = 0; i < kEntries; ++i) {
                platform::TrashedEntry entry;
                platform::MoveToTrash(addOns + "/A" + std::to_string(i), entry);
            }
            _exit(0);
        }
        // Killed after a few entries went, at a moment of its own.
        const size_t wanted = 3 + kill * 9;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < until) {
            std::error_code ec;
            size_t infos = 0;
            for (auto it = fs::directory_iterator(trash + "/info", ec); !ec && it != fs::directory_iterator(); ++it)
                ++infos;
            if (infos >= wanted) break;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        ::kill(child, SIGKILL);
        waitpid(child, nullptr, 0);

        // Which entry each info file names.
        std::map<std::string, std::string> trashed;  // original -> in the Trash
        std::error_code ec;
        for (auto it = fs::directory_iterator(trash + "/info", ec); !ec && it != fs::directory_iterator(); ++it) {
            const std::string info = it->path().string();
            gchar* path = g_uri_unescape_string(InfoValue(info, "Path").c_str(), nullptr);
            const std::string name = it->path().filename().string();
            const std::string file = trash + "/files/" + name.substr(0, name.size() - 10);
            if (fs::exists(file)) trashed[path] = file;
            g_free(path);
        }
        size_t inTrash = 0;
        for (int i = 0; i < kEntries; ++i) {
            const std::string original = addOns + "/A" + std::to_string(i);
            const bool inPlace = fs::exists(original);
            const auto found = trashed.find(original);
            EXPECT_NE(inPlace, found != trashed.end()) << original;
            const std::string whole = inPlace ? original : found != trashed.end() ? found->second : std::string();
            if (!whole.empty()) {
                EXPECT_EQ(platform::CountEntries(whole), size_t(kFiles + 1)) << whole;
            }
            inTrash += !inPlace;
        }
        // Every file in the Trash is one of the entries, with its info.
        size_t files = 0;
        for (auto it = fs::directory_iterator(trash + "/files", ec); !ec && it != fs::directory_iterator(); ++it)
            ++files;
        EXPECT_EQ(files, inTrash);
    }
}

} // namespace
