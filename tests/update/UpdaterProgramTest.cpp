// The updater program as a user meets it: copied into the "update" folder of
// an install, started with the update description, on an X display, against
// the stand-in service over TLS. Its windows are found and driven through
// the X server; the window manager's close is sent as a window manager sends it.
// "Clients" are copies of a harmless program named queloraplay, started here.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <json/json.h>

#include "support/ChildProcess.h"
#include "support/Standin.h"
#include "support/TempDir.h"
#include "support/XWindows.h"
#include "update/PackageSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::ChildProcess;
using testsupport::Standin;

constexpr auto kStep = 60s;  // one step of a program under the sanitizers on a busy machine

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = kStep) {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

std::string DisplayName() {
    const char* d = std::getenv("DISPLAY");
    return d ? d : "";
}

// What a window manager sends for Alt+F4 or its close button.
void SendCloseRequest(const std::string& window) {
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = std::stoul(window);
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, event.xclient.window, False, NoEventMask, &event);
    XFlush(display);
    XCloseDisplay(display);
}

class UpdaterProgramTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Standin::Shared(); }

    void SetUp() override {
        if (DisplayName().empty()) GTEST_SKIP() << "needs an X display";
        Service().Reset();
        for (const char* dir : {"prog/update", "other", "home", "config", "data", "run"})
            fs::create_directories(m_tmp / dir);
        fs::permissions(m_tmp / "run", fs::perms::owner_all);
        fs::copy_file(QUELORA_UPDATER, Updater());
    }

    static Standin& Service() { return Standin::Shared(); }
    std::string Updater() const { return m_tmp / "prog/update/queloraplay-update"; }
    std::string Record() const { return m_tmp / "installer-ran"; }

    Json::Value Announce(Json::Value settings) { return updatetest::Announce(Service(), settings, Record()); }
    static std::string Text(const Json::Value& description) { return updatetest::Text(description); }

    // Starts the updater at program (default: this install's copy) with the
    // description as its one argument.
    ChildProcess StartUpdater(const std::string& description, std::string program = {}) {
        if (program.empty()) program = Updater();
        ChildProcess::Options options;
        options.workFolder = m_tmp / "home";
        options.environment = {
            {"HOME", m_tmp / "home"},
            {"XDG_CONFIG_HOME", m_tmp / "config"},
            {"XDG_DATA_HOME", m_tmp / "data"},
            {"XDG_RUNTIME_DIR", m_tmp / "run"},
            {"TMPDIR", m_tmp / "run"},
            {"DBUS_SESSION_BUS_ADDRESS", ""},
            {"NO_AT_BRIDGE", "1"},
            {"QUELORA_CA_FILE", Standin::CaFile()},
            {"LSAN_OPTIONS", std::string("suppressions=") + QUELORA_SOURCE_DIR + "/tests/lsan.supp:print_suppressions=0"},
        };
        std::string error;
        ChildProcess updater({program, description}, options, &error);
        EXPECT_TRUE(updater.Started()) << error;
        return updater;
    }

    // A stand-in for a running client: a copy of sleep named queloraplay.
    static ChildProcess StartClient(const std::string& folder) {
        const std::string program = folder + "/queloraplay";
        fs::copy_file(testsupport::RunOutput("command -v sleep | tr -d '\\n'"), program,
                      fs::copy_options::overwrite_existing);
        ChildProcess::Options options;
        options.quiet = true;
        ChildProcess client({program, "600"}, options);
        EXPECT_TRUE(client.Started());
        return client;
    }

    // Windows of the process titled "QueloraUpdate": the window and its boxes.
    static std::vector<std::string> Windows(pid_t pid) { return testsupport::WindowsTitled(pid, "^QueloraUpdate$"); }

    static void Click(const std::string& window, int x, int y) {
        if (testsupport::MovePointer(window, x, y)) testsupport::ClickButton();
    }

    static void PressReturn(const std::string& window) {
        if (testsupport::FocusWindow(window)) testsupport::PressKey("Return");
    }

    // A picture of the screen for a person to look at.
    static void Screenshot(const std::string& name) {
        const std::string dir = std::string(QUELORA_BINARY_DIR) + "/screenshots";
        fs::create_directories(dir);
        testsupport::SaveScreen(dir + "/update-" + name + ".png");
    }

    testsupport::TempDir m_tmp;
};

TEST_F(UpdaterProgramTest, EndsOnlyThisInstallsClientAndRunsTheInstallerAlsoWhenHidden) {
    Json::Value settings;
    settings["size"] = 320 * 1024;
    settings["rate"] = 64 * 1024;
    Json::Value description = Announce(settings);
    const std::string name = description["file_url"].asString().substr(description["file_url"].asString().rfind('/') + 1);
    ChildProcess here = StartClient(m_tmp / "prog");
    ChildProcess other = StartClient(m_tmp / "other");

    ChildProcess updater = StartUpdater(Text(description));
    std::vector<std::string> windows;
    ASSERT_TRUE(WaitFor([&] { return (windows = Windows(updater.Pid())).size() == 1; }));
    // The window class that the client's menu entries name
    // (StartupWMClass=queloraplay): a dock shows it under Quelora's icon.
    EXPECT_EQ(testsupport::WindowClass(windows[0]), "queloraplay-update/queloraplay");
    EXPECT_TRUE(here.Wait(10s)) << "this install's client still runs";
    EXPECT_TRUE(other.Running()) << "another install's client was ended";

    const std::string partial = m_tmp / ("prog/update/downfile/" + name + ".part");
    ASSERT_TRUE(WaitFor([&] {
        std::error_code ec;
        return fs::file_size(partial, ec) >= 64 * 1024 && !ec;
    }));
    Screenshot("downloading");

    // The window manager's close hides the window; the update goes on.
    SendCloseRequest(windows[0]);
    ASSERT_TRUE(WaitFor([&] { return Windows(updater.Pid()).empty(); }));
    EXPECT_TRUE(updater.Running());
    EXPECT_EQ(updater.Wait(kStep), 0);
    ASSERT_TRUE(WaitFor([&] { return fs::exists(Record()); }));
    EXPECT_EQ(testsupport::ReadFile(Record()), "2\nupdate-install\n" + m_tmp / "prog/" + "\n");
    EXPECT_TRUE(other.Running());
}

TEST_F(UpdaterProgramTest, SecondUpdaterRaisesTheFirst) {
    Json::Value settings;
    settings["size"] = 256 * 1024;
    settings["stall"] = 32 * 1024;
    const std::string description = Text(Announce(settings));
    ChildProcess first = StartUpdater(description);
    std::vector<std::string> windows;
    ASSERT_TRUE(WaitFor([&] { return (windows = Windows(first.Pid())).size() == 1; }));
    SendCloseRequest(windows[0]);
    ASSERT_TRUE(WaitFor([&] { return Windows(first.Pid()).empty(); }));

    ChildProcess second = StartUpdater(description);
    EXPECT_EQ(second.Wait(kStep), 0);
    ASSERT_TRUE(WaitFor([&] { return Windows(first.Pid()).size() == 1; })) << "the first window did not come back";
    EXPECT_TRUE(first.Running());

    // Its close button asks first; "确定" ends it without an installer.
    Click(windows[0], 375, 19);
    std::vector<std::string> now;
    ASSERT_TRUE(WaitFor([&] { return (now = Windows(first.Pid())).size() == 2; }));
    const std::string box = now[0] == windows[0] ? now[1] : now[0];
    PressReturn(box);
    EXPECT_EQ(first.Wait(kStep), 0);
    EXPECT_FALSE(fs::exists(Record()));
}

TEST_F(UpdaterProgramTest, WrongDigestTwiceShowsTheFailureBox) {
    Json::Value settings;
    settings["wrong_digest"] = true;
    ChildProcess updater = StartUpdater(Text(Announce(settings)));
    std::vector<std::string> windows;
    ASSERT_TRUE(WaitFor([&] { return (windows = Windows(updater.Pid())).size() == 1; }));
    const std::string main = windows[0];
    std::vector<std::string> now;
    ASSERT_TRUE(WaitFor([&] { return (now = Windows(updater.Pid())).size() == 2; }));
    const std::string box = now[0] == main ? now[1] : now[0];
    // The box drawn before the picture.
    testsupport::WaitSettled(box);
    Screenshot("failed");
    PressReturn(box);
    EXPECT_EQ(updater.Wait(kStep), 0);
    EXPECT_FALSE(fs::exists(Record()));
}

TEST_F(UpdaterProgramTest, FailedInstallerShowsItsMessageAndTheOldClientStartsAgain) {
    // This install's client writes a line each time it starts.
    const std::string starts = m_tmp / "client-starts";
    testsupport::WriteFile(m_tmp / "prog/queloraplay", "#!/bin/sh\necho started >> " + testsupport::Quote(starts) + "\n");
    fs::permissions(m_tmp / "prog/queloraplay", fs::perms::owner_all);
    Json::Value settings;
    settings["package"] = updatetest::MakeselfInstaller(
        m_tmp / "out/queloraplay-setup.run", "echo '无法写入 /home/user/.local/lib/quelora：磁盘已满' >&2\nexit 3\n");
    ChildProcess updater = StartUpdater(Text(Announce(settings)));
    std::vector<std::string> windows;
    ASSERT_TRUE(WaitFor([&] { return (windows = Windows(updater.Pid())).size() == 1; }));
    const std::string main = windows[0];
    ASSERT_TRUE(WaitFor([&] { return (windows = Windows(updater.Pid())).size() == 2; })) << "no box";
    const std::string box = windows[0] == main ? windows[1] : windows[0];
    testsupport::WaitSettled(box);
    Screenshot("installer-failed");
    EXPECT_FALSE(fs::exists(starts)) << "the client started before the box was answered";
    PressReturn(box);
    EXPECT_EQ(updater.Wait(kStep), 0);
    ASSERT_TRUE(WaitFor([&] { return fs::exists(starts); })) << "the old client did not start again";
}

TEST_F(UpdaterProgramTest, EachInstallsUpdaterUpdatesItsOwnInstall) {
    // Two installs of version 1 made by its package (through
    // scripts/install.sh), one in a folder with a Chinese name; the uninstall
    // entry and the menu name the second.
    const std::string started = m_tmp / "client-started";
    const updatetest::Environment env = updatetest::UserEnvironment(m_tmp.path());
    updatetest::WriteVersion(m_tmp / "v1", "v1", started);
    ASSERT_TRUE(updatetest::MakePackage(m_tmp / "v1", m_tmp / "v1.run"));
    const std::string first = m_tmp / "安装 目录/lib/quelora", second = m_tmp / "second/lib/quelora";
    for (const std::string& prefix : {m_tmp / "安装 目录", m_tmp / "second"})
        ASSERT_EQ(updatetest::RunPackage(m_tmp / "v1.run", testsupport::Quote(prefix), env), 0);

    // Version 2 is announced.
    updatetest::WriteVersion(m_tmp / "v2", "v2", started);
    ASSERT_TRUE(updatetest::MakePackage(m_tmp / "v2", m_tmp / "out/queloraplay-setup.run"));
    Json::Value settings;
    settings["package"] = m_tmp / "out/queloraplay-setup.run";
    const std::string description = Text(Announce(settings));

    struct Row {
        const char* which;
        std::string folder;  // whose client starts the updater
        std::string other;
        const char* otherVersion;
    } rows[] = {{"the first install", first, second, "v1"}, {"the second install", second, first, "v2"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.which);
        fs::remove(started);
        ChildProcess old = StartClient(row.folder);
        ChildProcess other = StartClient(row.other);
        // The client copied the updater into "update/" of its folder.
        fs::create_directories(row.folder + "/update");
        fs::copy_file(Updater(), row.folder + "/update/queloraplay-update", fs::copy_options::overwrite_existing);
        ChildProcess updater = StartUpdater(description, row.folder + "/update/queloraplay-update");

        EXPECT_TRUE(old.Wait(kStep)) << "the old client still runs";
        EXPECT_EQ(updater.Wait(kStep), 0);
        ASSERT_TRUE(WaitFor([&] { return fs::exists(started); })) << "the new client did not start";
        EXPECT_EQ(testsupport::ReadFile(started), "v2 " + row.folder + "\n");
        EXPECT_EQ(testsupport::ReadFile(row.folder + "/queloraplay-update"), "v2 updater\n");
        EXPECT_EQ(testsupport::ReadFile(row.folder + "/queloraplay-uninstall"), "v2 uninstaller\n");
        EXPECT_TRUE(fs::is_regular_file(row.folder + "/update/downfile/queloraplay-setup.run"));
        // The other install and its client are as they were.
        EXPECT_TRUE(other.Running());
        EXPECT_EQ(testsupport::ReadFile(row.other + "/queloraplay-update"), std::string(row.otherVersion) + " updater\n");
    }
}

} // namespace
