#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/IniFile.h"
#include "platform/Registry.h"
#include "support/TempDir.h"

using namespace platform;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

bool SameStamp(const struct stat& a, const struct stat& b) {
    return a.st_ino == b.st_ino && a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
           a.st_mtim.tv_nsec == b.st_mtim.tv_nsec && a.st_ctim.tv_sec == b.st_ctim.tv_sec &&
           a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// A cached file under test: the text of a version holding value, and how the
// cache reads the value back.
struct Cached {
    const char* name;
    const char* file;
    std::function<std::string(char value)> text;
    std::function<std::wstring(const std::string& dir)> read;
};

// Another writer changes the file in place, keeping its size, within the step
// of the clock that stamped the version the cache read: size, inode and times
// all stay as they were. Tries until a change really falls within one step
// (the stat before and after match). What was read wrong ("" when nothing);
// nullopt when no change fell within one step.
std::optional<std::string> ChangeWithinOneStep(const Cached& cached, const std::string& dir) {
    const std::string path = dir + "/" + cached.file;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const char value = static_cast<char>('0' + attempt % 10);
        WriteFile(path, cached.text(value));
        struct stat read {}, changed {};
        if (::stat(path.c_str(), &read) != 0 || cached.read(dir) != std::wstring(1, value))
            return "the first version was not read";
        WriteFile(path, cached.text('x'));
        if (::stat(path.c_str(), &changed) != 0) return "the file went";
        if (!SameStamp(read, changed)) continue;
        return cached.read(dir) == L"x" ? "" : "the change went unseen";
    }
    return std::nullopt;
}

// Runs body in a child process where dir is a ramfs of the child's own mount
// namespace, body's answer in wrong. The child's status: 0 when body found a
// change within one step, 11 when it found none, 10 where no such namespace
// can be made.
int OnRamfs(const std::string& dir, const std::function<std::optional<std::string>()>& body, std::string& wrong) {
    int out[2];
    if (::pipe(out) != 0) return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(out[0]);
        if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("ramfs", dir.c_str(), "ramfs", 0, "mode=0755") != 0)
            _exit(10);
        const std::optional<std::string> found = body();
        if (!found) _exit(11);
        _exit(::write(out[1], found->data(), found->size()) == static_cast<ssize_t>(found->size()) ? 0 : 12);
    }
    ::close(out[1]);
    char buffer[256];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) wrong.append(buffer, n);
    ::close(out[0]);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

} // namespace

// The caches of parsed files (settings and records, a prefix's registry
// hives) see every change of another writer, even one in place that keeps the
// size within one step of the clock. Most file systems of a current kernel
// stamp a change that follows a stat finer than the clock's step, so the case
// is made on a ramfs, whose stamps keep the step, in a mount namespace of the
// test's own; where none can be made, on the test's folder (an older kernel
// shows it there).
TEST(FileVersionTest, ACacheSeesAChangeInPlaceWithinOneStepOfTheClock) {
    const Cached caches[] = {
        {"settings", "config.ini", [](char value) { return std::string("[s]\nk=") + value + "\n"; },
         [](const std::string& dir) { return IniFile(dir + "/config.ini").GetString(L"s", L"k"); }},
        {"registry hive", "user.reg",
         [](char value) {
             return std::string("WINE REGISTRY Version 2\n\n[Software\\\\App] 1700000000\n\"k\"=\"") + value + "\"\n";
         },
         [](const std::string& dir) {
             const auto v = Registry(dir + "/own", dir).GetValue(RegistryRoot::CurrentUser, L"Software\\App", L"k",
                                                                 RegistryView::Default);
             return v ? v->Text() : std::wstring(L"none");
         }},
    };
    for (const Cached& cached : caches) {
        SCOPED_TRACE(cached.name);
        TempDir dir;
        std::string wrong;
        const int status = OnRamfs(dir.path(), [&] { return ChangeWithinOneStep(cached, dir.path()); }, wrong);
        std::optional<std::string> found = wrong;
        if (status == 10) found = ChangeWithinOneStep(cached, dir.path());
        else if (status == 11) found = std::nullopt;
        else ASSERT_EQ(status, 0) << wrong;
        if (!found) GTEST_SKIP() << "no change fell within one step of the file system's clock in 1000 attempts";
        EXPECT_EQ(*found, "");
    }
}
