// The desktop Trash through GIO: what goes in is listed with its old place,
// comes back with an undo, and a kill at any moment loses nothing. The Trash
// is the real one of the test's own home (the runner's), emptied before each
// test.
#include <gtest/gtest.h>

#include <glib.h>
#include <sched.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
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

// Runs body in a child process with a mount namespace of its own, in which
// "/mnt" is a tmpfs and "/mnt/disk" a ramfs on it: two file systems other
// than the home folder's. GIO uses a Trash at the top of the ramfs; it
// refuses one on a tmpfs, and at "/mnt" itself, as a system mount. What
// body found wrong ("" when nothing); nullopt where no such namespace can be
// made (not root, no user namespaces).
std::optional<std::string> OnOtherDisks(const std::function<std::string()>& body) {
    int out[2];
    if (::pipe(out) != 0 || !fs::is_directory("/mnt")) return std::nullopt;
    const pid_t child = fork();
    if (child == 0) {
        ::close(out[0]);
        if (unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", "/mnt", "tmpfs", 0, "mode=0755") != 0 || ::mkdir("/mnt/disk", 0755) != 0 ||
            ::mount("ramfs", "/mnt/disk", "ramfs", 0, "mode=0755") != 0)
            _exit(10);
        const std::string wrong = body();
        if (::write(out[1], wrong.data(), wrong.size()) != static_cast<ssize_t>(wrong.size())) _exit(11);
        _exit(0);
    }
    ::close(out[1]);
    std::string wrong;
    char buffer[512];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) wrong.append(buffer, n);
    ::close(out[0]);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return "the child did not end";
    if (WEXITSTATUS(status) == 10) return std::nullopt;
    return WEXITSTATUS(status) == 0 ? wrong : "the child failed";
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

TEST_F(TrashTest, GiosNamesForTheSameNameAreFoundWithoutListingTheTrash) {
    // GIO numbers the second of a name before its first dot; a name freed in
    // the Trash is taken again; and an empty info file with its temporary
    // beside it, as a kill inside GIO's move leaves them, holds its name.
    fs::create_directories(trash + "/info");
    WriteFile(trash + "/info/Stale.toc.trashinfo", "");
    WriteFile(trash + "/info/Stale.toc.trashinfo.Ab12Cd", "");
    struct Case {
        std::string name;
        bool folder;
        std::vector<std::string> inTrash;  // of three moves of that name
    } cases[] = {
        {"a.tar.gz", false, {"a.tar.gz", "a.2.tar.gz", "a.3.tar.gz"}},
        {".hidden", false, {".hidden", ".2.hidden", ".3.hidden"}},
        {"MyOwnAddon", true, {"MyOwnAddon", "MyOwnAddon.2", "MyOwnAddon.3"}},
        {"插件 说明.txt", false, {"插件 说明.txt", "插件 说明.2.txt", "插件 说明.3.txt"}},
        {"Stale.toc", false, {"Stale.2.toc", "Stale.3.toc", "Stale.4.toc"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = tmp / ("AddOns/" + c.name);
        std::vector<platform::TrashedEntry> entries;
        for (size_t i = 0; i < c.inTrash.size(); ++i) {
            const std::string text = "copy " + std::to_string(i);
            WriteFile(c.folder ? path + "/file" : path, text);
            platform::TrashedEntry entry;
            ASSERT_EQ(platform::MoveToTrash(path, entry), platform::TrashMove::Moved);
            EXPECT_EQ(entry.trashed, trash + "/files/" + c.inTrash[i]);
            EXPECT_EQ(entry.info, trash + "/info/" + c.inTrash[i] + ".trashinfo");
            EXPECT_EQ(ReadFile(c.folder ? entry.trashed + "/file" : entry.trashed), text);
            entries.push_back(entry);
        }
        // The first back; the next move of the name takes its place again.
        ASSERT_EQ(platform::RestoreFromTrash({entries.front()}).restored.size(), 1u);
        platform::TrashedEntry again;
        ASSERT_EQ(platform::MoveToTrash(path, again), platform::TrashMove::Moved);
        EXPECT_EQ(again.trashed, entries.front().trashed);
        EXPECT_EQ(ReadFile(c.folder ? again.trashed + "/file" : again.trashed), "copy 0");
    }
}

// A thread makes a file at the old place while the undo runs, at moments
// spread over the undo's own time: the new file is never replaced.
TEST_F(TrashTest, AnUndoNeverReplacesAFileThatCameAMomentBefore) {
    using Clock = std::chrono::steady_clock;
    const std::string place = tmp / "AddOns/Foo.lua";
    auto trashOld = [&] {
        WriteFile(place, "old");
        platform::TrashedEntry entry;
        EXPECT_EQ(platform::MoveToTrash(place, entry), platform::TrashMove::Moved);
        return entry;
    };
    // How long an undo takes here, at best.
    Clock::duration undo = Clock::duration::max();
    for (int i = 0; i < 20; ++i) {
        const platform::TrashedEntry entry = trashOld();
        const auto begun = Clock::now();
        platform::RestoreFromTrash({entry});
        undo = std::min(undo, Clock::now() - begun);
    }
    // The writer starts that much after the undo (before it where it is
    // negative), moved a step later each time it came first and a step
    // earlier each time it came second: it keeps to the moments where the
    // two meet.
    auto spinUntil = [](Clock::time_point at) {
        while (Clock::now() < at) {
        }
    };
    Clock::duration offset{};
    int first = 0, second = 0;
    for (int i = 0; i < 300 && !HasFailure(); ++i) {
        fs::remove(place);
        const platform::TrashedEntry entry = trashOld();
        std::atomic<bool> go{false};
        std::atomic<Clock::time_point> start{};
        bool made = false;
        std::thread writer([&] {
            while (!go) {
            }
            spinUntil(start.load() + std::max(offset, Clock::duration::zero()));
            const int fd = ::open(place.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            if (fd < 0) return;
            made = ::write(fd, "new", 3) == 3;
            ::close(fd);
        });
        start = Clock::now() + undo;
        go = true;
        spinUntil(start.load() - std::min(offset, Clock::duration::zero()));
        const platform::RestoreResult back = platform::RestoreFromTrash({entry});
        writer.join();
        offset += made ? undo / 20 : -undo / 20;
        if (made) {
            ++first;
            EXPECT_EQ(ReadFile(place), "new") << "replaced by the undo at " << i;
            EXPECT_EQ(back.occupied, (std::vector<std::string>{place}));
            EXPECT_EQ(ReadFile(entry.trashed), "old");
        } else {
            ++second;
            EXPECT_EQ(ReadFile(place), "old");
            EXPECT_EQ(back.restored.size(), 1u);
        }
    }
    EXPECT_GT(first, 0) << "the new file never came first";
    EXPECT_GT(second, 0) << "the undo never came first";
}

// A second disk: its Trash is the ".Trash-$UID" at its top, whose info
// files name the old place relative to that top; reached through a link
// from elsewhere too. An undo there brings the entries back.
TEST_F(TrashTest, OnASecondDiskEntriesGoToItsOwnTrashAndComeBack) {
    const std::string link = tmp / "Games";
    const std::optional<std::string> wrong = OnOtherDisks([&]() -> std::string {
        const std::string addOns = "/mnt/disk/Games/WoW/Interface/AddOns";
        const std::string top = "/mnt/disk/.Trash-" + std::to_string(::getuid());
        WriteFile(addOns + "/Foo/Foo.toc", "foo");
        WriteFile(addOns + "/Bar/Bar.toc", "bar");
        fs::create_directory_symlink("/mnt/disk/Games", link);
        platform::TrashedEntry foo, bar, foo2;
        std::string found;
        if (platform::MoveToTrash(addOns + "/Foo", foo) != platform::TrashMove::Moved ||
            platform::MoveToTrash(link + "/WoW/Interface/AddOns/Bar", bar) != platform::TrashMove::Moved)
            return "not moved";
        WriteFile(addOns + "/Foo/Foo.toc", "foo again");
        if (platform::MoveToTrash(addOns + "/Foo", foo2) != platform::TrashMove::Moved) return "not moved again";
        if (foo.trashed != top + "/files/Foo" || foo2.trashed != top + "/files/Foo.2" ||
            bar.trashed != top + "/files/Bar" || bar.original != link + "/WoW/Interface/AddOns/Bar")
            return "in the Trash as " + foo.trashed + ", " + foo2.trashed + ", " + bar.trashed;
        if (ReadFile(foo.info).find("\nPath=Games/WoW/Interface/AddOns/Foo\n") == std::string::npos)
            return "info: " + ReadFile(foo.info);
        const platform::RestoreResult back = platform::RestoreFromTrash({foo, bar});
        if (back.restored.size() != 2 || ReadFile(addOns + "/Foo/Foo.toc") != "foo" ||
            ReadFile(addOns + "/Bar/Bar.toc") != "bar" || fs::exists(foo.info) || !fs::exists(foo2.trashed))
            return "not back";
        return {};
    });
    fs::remove(link);
    if (!wrong) GTEST_SKIP() << "no private mount namespace to mount a second disk in";
    EXPECT_EQ(*wrong, "");
}

// What the Trash did not take stays in place, and says why: a mount
// without a usable Trash (a tmpfs; only a delete for good takes it) is not
// a failure to move (no permission: deleting it for good would fail too).
TEST_F(TrashTest, WhatStaysInPlaceSaysWhetherTheMountHasNoTrash) {
    const std::optional<std::string> wrong = OnOtherDisks([]() -> std::string {
        WriteFile("/mnt/game/AddOns/Foo/Foo.toc", "x");
        platform::TrashedEntry entry;
        if (platform::MoveToTrash("/mnt/game/AddOns/Foo", entry) != platform::TrashMove::NoTrash)
            return "a tmpfs: not NoTrash";
        if (!fs::exists("/mnt/game/AddOns/Foo")) return "a tmpfs: gone";
        if (!platform::RemoveTree("/mnt/game/AddOns/Foo") || fs::exists("/mnt/game/AddOns/Foo"))
            return "a tmpfs: not deleted for good";

        // A user who may not change the folder, on a disk whose Trash is his.
        constexpr uid_t kNobody = 65534;
        const std::string theirs = "/mnt/disk/.Trash-" + std::to_string(kNobody);
        WriteFile("/mnt/disk/game/AddOns/Foo/Foo.toc", "x");
        if (::mkdir(theirs.c_str(), 0700) != 0 || chown(theirs.c_str(), kNobody, kNobody) != 0 ||
            setgid(kNobody) != 0 || setuid(kNobody) != 0)
            return "no user nobody";
        const platform::TrashMove move = platform::MoveToTrash("/mnt/disk/game/AddOns/Foo", entry);
        if (move != platform::TrashMove::Failed)
            return "no permission: " + std::to_string(static_cast<int>(move)) + " rather than Failed";
        if (!fs::exists("/mnt/disk/game/AddOns/Foo/Foo.toc")) return "no permission: gone";
        return {};
    });
    if (!wrong) GTEST_SKIP() << "no private mount namespace to mount a tmpfs and a ramfs in";
    EXPECT_EQ(*wrong, "");
}

// kill -9 while entries go to the Trash: each entry is whole in its place
// or whole in the Trash with its info file, never both, never lost. The
// last kill comes while GIO writes an info file, which leaves it empty with
// its temporary beside it. Whatever a kill left, the moves after it find
// their entries and an undo brings them back.
TEST_F(TrashTest, AKillAtAnyMomentLosesNothing) {
    constexpr int kEntries = 40;
    constexpr int kFiles = 6;
    int pairsLeft = 0;
    for (int kill = 0; kill < 4 || (kill < 14 && pairsLeft == 0); ++kill) {
        SCOPED_TRACE(kill);
        platform::RemoveTree(trash);
        // From the fifth kill on: the moment GIO makes the tenth info file,
        // which it fills only afterwards; again until one stays unfilled.
        const int watch = kill < 4 ? -1 : ::inotify_init1(IN_CLOEXEC);
        if (kill >= 4) {
            fs::create_directories(trash + "/info");
            ASSERT_GE(::inotify_add_watch(watch, (trash + "/info").c_str(), IN_CREATE), 0);
        }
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
        while (watch < 0 && std::chrono::steady_clock::now() < until) {
            std::error_code ec;
            size_t infos = 0;
            for (auto it = fs::directory_iterator(trash + "/info", ec); !ec && it != fs::directory_iterator(); ++it)
                ++infos;
            if (infos >= wanted) break;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        alignas(inotify_event) char events[4096];
        for (int made = 0; watch >= 0 && made < 10;) {
            const ssize_t n = ::read(watch, events, sizeof events);
            if (n <= 0) break;
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(events + at);
                made += event->len && std::string(event->name).ends_with(".trashinfo");
                at += sizeof(inotify_event) + event->len;
            }
        }
        ::kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        if (watch >= 0) ::close(watch);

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
        for (auto it = fs::directory_iterator(trash + "/info", ec); !ec && it != fs::directory_iterator(); ++it)
            pairsLeft += fs::file_size(it->path()) == 0;

        std::vector<platform::TrashedEntry> after;
        for (int i = 0; i < kEntries; ++i) {
            const std::string original = addOns + "/A" + std::to_string(i);
            if (!fs::exists(original)) continue;
            platform::TrashedEntry entry;
            ASSERT_EQ(platform::MoveToTrash(original, entry), platform::TrashMove::Moved) << original;
            EXPECT_EQ(platform::CountEntries(entry.trashed), size_t(kFiles + 1)) << original;
            after.push_back(entry);
        }
        EXPECT_EQ(platform::RestoreFromTrash(after).restored.size(), after.size());
        for (const platform::TrashedEntry& entry : after)
            EXPECT_EQ(platform::CountEntries(entry.original), size_t(kFiles + 1)) << entry.original;
    }
    EXPECT_GT(pairsLeft, 0) << "no kill came while GIO wrote an info file";
}

} // namespace
