// The real programs, as a user meets them: scripts/install.sh installs into
// a prefix and HOME of the test's own, and the uninstaller, started from its
// menu entry, moves into a private folder and removes the install again.
// Windows are found and clicked through the X server.
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <sstream>
#include <thread>

#include <gio/gdesktopappinfo.h>
#include <json/reader.h>
#include <json/value.h>

#include "platform/Process.h"
#include "skins/SkinZip.h"
#include "support/ChildProcess.h"
#include "support/XWindows.h"
#include "uikit/Container.h"
#include "uikit/DialogBuilder.h"
#include "uikit/PaintManager.h"
#include "uninstall/Relocation.h"
#include "uninstall/UninstallSteps.h"
#include "UninstallFixture.h"

namespace uninstalltest {
namespace {

using namespace std::chrono_literals;
using testsupport::Quote;

bool Until(const std::function<bool()>& done, std::chrono::milliseconds timeout = 90s) {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

bool Alive(pid_t pid) { return ::kill(pid, 0) == 0 && testsupport::ReadProcessState(pid).value_or(testsupport::ProcessState{}).state != 'Z'; }

// The centre of a control of the uninstaller's layout on its page, in the
// window's coordinates, as the kit lays it out.
UiPoint ControlCentre(int page, const wchar_t* name) {
    std::string_view zip = skins::UninstallSkinZip();
    EXPECT_TRUE(CPaintManagerUI::SetResourceZip(zip.data(), zip.size()));
    CPaintManagerUI pm;
    pm.Init(nullptr);
    CDialogBuilder builder;
    CControlUI* root = builder.Create(L"main.xml", L"", nullptr, &pm);
    if (!root) return UiPoint{};
    pm.AttachDialog(root);
    static_cast<CTabLayoutUI*>(pm.FindControl(L"tabpage")->GetInterface(L"TabLayout"))->SelectItem(page);
    pm.UpdateLayout();
    const UiRect& r = pm.FindControl(name)->GetPos();
    return UiPoint{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// Whether menus show the entry, as GIO reads it for them: an entry whose
// TryExec names no program is hidden.
bool Shown(const std::string& entry) {
    GDesktopAppInfo* app = g_desktop_app_info_new_from_filename(entry.c_str());
    if (app) g_object_unref(app);
    return app != nullptr;
}

class UninstallProgramTest : public UninstallFixture {
protected:
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display) GTEST_SKIP() << "no display";
        UninstallFixture::SetUp();
    }
    void TearDown() override {
        // An uninstaller that a failed step left open.
        for (pid_t pid : Copies()) ::kill(pid, SIGKILL);
    }

    // The private folders in every place the copies make them.
    std::vector<std::string> PrivateFolders() const {
        std::vector<std::string> out;
        for (const char* root : {"run", "cache", "home/.cache", "tmp"}) {
            std::error_code ec;
            for (const auto& e : fs::directory_iterator(tmp / root, ec))
                if (e.path().filename().string().starts_with(uninstaller::kPrivateFolderPrefix))
                    out.push_back(e.path());
        }
        return out;
    }
    // The uninstallers running from a private folder.
    std::vector<pid_t> Copies() const {
        std::vector<pid_t> pids;
        for (const std::string& folder : PrivateFolders())
            for (pid_t pid : platform::Process::FindByExecutable(folder + "/queloraplay-uninstall"))
                pids.push_back(pid);
        return pids;
    }

    // A command line run with a session bus that is not there and the
    // sanitizers' suppressions.
    std::string WithSession(const std::string& command) const {
        return "NO_AT_BRIDGE=1 DBUS_SESSION_BUS_ADDRESS= LSAN_OPTIONS=suppressions=" +
               Quote(std::string(QUELORA_SOURCE_DIR) + "/tests/lsan.supp") + ":print_suppressions=0 " + command;
    }
    // The uninstaller started by the test itself, in the same session.
    testsupport::ChildProcess::Options ProgramOptions() const {
        testsupport::ChildProcess::Options options;
        options.environment = {
            {"NO_AT_BRIDGE", "1"},
            {"DBUS_SESSION_BUS_ADDRESS", ""},
            {"LSAN_OPTIONS", "suppressions=" + std::string(QUELORA_SOURCE_DIR) + "/tests/lsan.supp:print_suppressions=0"},
        };
        options.quiet = true;
        return options;
    }
    std::vector<std::string> Windows(pid_t pid) const { return testsupport::WindowsTitled(pid, "^Quelora-卸载$"); }
    void Click(const std::string& window, UiPoint p) const {
        if (testsupport::MovePointer(window, p.x, p.y)) testsupport::ClickButton();
    }
    void Screenshot(const std::string& name) const {
        std::string dir = std::string(QUELORA_BINARY_DIR) + "/screenshots";
        fs::create_directories(dir);
        testsupport::SaveScreen(dir + "/" + name + ".png");
    }

    // A harmless program in the client's place: a copy of sleep.
    testsupport::ChildProcess StartClient(const std::string& program) {
        if (!Exists(program)) {
            fs::create_directories(fs::path(program).parent_path());
            fs::copy_file("/bin/sleep", program);
        }
        testsupport::ChildProcess client({program, "600"}, testsupport::ChildProcess::Options{});
        EXPECT_TRUE(client.Started());
        EXPECT_TRUE(Until([&] {
            auto pids = platform::Process::FindByExecutable(program);
            return std::find(pids.begin(), pids.end(), client.Pid()) != pids.end();
        }));
        return client;
    }

    int InstallScript(const std::string& prefix) {
        return testsupport::Run(Quote(std::string(QUELORA_SOURCE_DIR) + "/scripts/install.sh") + " --programs " +
                                Quote(Programs()) + " " + Quote(prefix) + " >/dev/null");
    }
    // The programs as a build leaves them, with sleep in the client's place.
    std::string Programs() {
        const std::string programs = tmp / "programs/";
        if (Exists(programs)) return programs;
        fs::create_directories(programs);
        fs::copy_file("/bin/sleep", programs + "queloraplay");
        fs::copy_file(QUELORA_UNINSTALLER, programs + "queloraplay-uninstall");
        fs::copy_file(QUELORA_INSTALL_ENTRY, programs + "queloraplay-install-entry");
        fs::copy_file(std::string(QUELORA_SOURCE_DIR) + "/skins/common/img/icon.svg", programs + "queloraplay.svg");
        return programs;
    }

    // An uninstaller's copy that shows its window.
    struct Running {
        pid_t copy = -1;
        std::string window;
    };
    // Starts program as the menu does and waits for its copy's window.
    Running StartUninstaller(const std::string& program) {
        testsupport::ChildProcess first({program}, ProgramOptions());
        EXPECT_EQ(first.Wait(60s), 0);
        return CopysWindow();
    }
    // Starts the menu entry through GIO, as a menu does, and waits for the
    // copy's window.
    Running LaunchFromMenu(const std::string& entry) {
        EXPECT_EQ(testsupport::Run(WithSession("gio launch " + Quote(entry) + " >/dev/null 2>&1")), 0);
        return CopysWindow();
    }
    // The window of the one copy that runs, once it shows.
    Running CopysWindow() {
        Running running;
        std::vector<pid_t> copies;
        EXPECT_TRUE(Until([&] { return (copies = Copies()).size() == 1; }));
        if (copies.size() != 1) return running;
        std::vector<std::string> windows;
        EXPECT_TRUE(Until([&] { return (windows = Windows(copies.front())).size() == 1; }));
        if (windows.size() == 1) running = Running{copies.front(), windows.front()};
        return running;
    }
    // "狠心卸载", clicked until done() says the uninstall began: a window
    // that is not yet drawn takes no click. Where the button was, page 1
    // has nothing to click.
    void ClickUninstall(const Running& r, const std::function<bool()>& done) {
        static const UiPoint button = ControlCentre(0, L"immediate_uninstall_btn");
        ASSERT_TRUE(Until([&] {
            Click(r.window, button);
            return Until(done, 3s);
        }));
    }
    // "卸载成功" (shown once the bar is full) ends the program.
    void ClickFinish(const Running& r) {
        static const UiPoint button = ControlCentre(2, L"immediate_ubinstallfinish_btn");
        // Once the click took, the window goes at once and the program ends.
        ASSERT_TRUE(Until([&] {
            if (!Windows(r.copy).empty()) Click(r.window, button);
            return Until([&] { return !Alive(r.copy); }, 300ms);
        }));
    }
};

TEST_F(UninstallProgramTest, OfTwoInstallsFromTheScriptEachUninstallerRemovesItsOwn) {
    // A login without a runtime folder or a cache folder: what the programs
    // make in their place goes again.
    testsupport::ScopedEnv noRuntime("XDG_RUNTIME_DIR", std::nullopt);
    testsupport::ScopedEnv noCache("XDG_CACHE_HOME", std::nullopt);
    // The second install has a space in its prefix: the entries' Exec lines
    // must quote it. It is the one the entries name.
    const std::string first = tmp / "opt", second = tmp / "pre fix";
    const std::string firstDest = first + "/lib/quelora/", dest = second + "/lib/quelora/";
    ASSERT_EQ(InstallScript(first), 0);
    ASSERT_EQ(InstallScript(second), 0);
    // Again over the second install, as an update or a repair does.
    ASSERT_EQ(InstallScript(second), 0);

    for (const char* f : {"queloraplay", "queloraplay-uninstall", "queloraplay.svg", "uninstall.dat"})
        EXPECT_TRUE(Exists(dest + f)) << f;
    EXPECT_FALSE(Exists(dest + "queloraplay-install-entry")) << "the installer's helper is not installed";
    EXPECT_EQ(::access((dest + "queloraplay-uninstall").c_str(), X_OK), 0);
    // The manifest lists the programs and what they make beside themselves.
    Json::Value manifest;
    std::istringstream in(ReadFile(dest + "uninstall.dat"));
    ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &manifest, nullptr));
    std::vector<std::string> names;
    for (const Json::Value& e : manifest) names.push_back(e["name"].asString());
    for (const char* f : {"queloraplay", "queloraplay-uninstall", "queloraplay.svg", "uninstall.dat", "setup.ini",
                          "setup.ini.lock", "log.txt", "cache", "update", "downfile", "Tarnwick"})
        EXPECT_NE(std::find(names.begin(), names.end(), f), names.end()) << f;

    EXPECT_EQ(uninstaller::ReadUninstallValue(L"UninstallString"),
              platform::FromUtf8(dest + "queloraplay-uninstall"));
    EXPECT_EQ(uninstaller::ReadUninstallValue(L"DisplayShortcut"), platform::FromUtf8(Shortcut()));
    const std::string launch = uninstaller::StartMenuLaunchEntry(), remove = uninstaller::StartMenuUninstallEntry();
    for (const std::string& entry : {launch, remove, Shortcut()}) {
        SCOPED_TRACE(entry);
        ASSERT_TRUE(Exists(entry));
        EXPECT_EQ(testsupport::RunOutput("desktop-file-validate " + Quote(entry) + " 2>&1; echo rc=$?"), "rc=0\n");
    }
    EXPECT_NE(ReadFile(remove).find("Exec=\"" + dest + "queloraplay-uninstall\"\n"), std::string::npos);
    EXPECT_NE(ReadFile(launch).find("Exec=\"" + dest + "queloraplay\"\n"), std::string::npos);

    // Both clients have been used and run.
    ASSERT_TRUE(uninstaller::ProductRegistry().SetValue(platform::RegistryRoot::CurrentUser, uninstaller::kClientKey,
                                                        L"user_phone", platform::RegistryValue::FromText(L"1")));
    WriteFile(ConfigIni(), "[plugin_1]\npath=/games\n");
    for (const std::string& folder : {firstDest, dest})
        for (const char* f : {"log.txt", "cache/a.png", "update/queloraplay-update"}) WriteFile(folder + f, "x");
    testsupport::ChildProcess firstClient = StartClient(firstDest + "queloraplay");
    testsupport::ChildProcess client = StartClient(dest + "queloraplay");

    // The first install's uninstaller, from its folder: the first install
    // goes, the second and the entries that name it stay.
    Running r = StartUninstaller(firstDest + "queloraplay-uninstall");
    ASSERT_NE(r.copy, -1);
    const std::string folder = PrivateFolders().front();
    EXPECT_EQ(fs::path(folder).parent_path(), fs::path(tmp / "home/.cache")) << "no runtime folder";
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(ReadFile(folder + "/uninstall.dat"), ReadFile(firstDest + "uninstall.dat"));
    ClickUninstall(r, [&] { return firstClient.Wait(0s).has_value(); });
    ASSERT_TRUE(Until([&] { return !Exists(firstDest); }));
    ClickFinish(r);
    EXPECT_EQ(firstClient.Wait(0s), 128 + SIGTERM) << "the first install's client is ended";
    EXPECT_TRUE(client.Running()) << "the second's goes on";
    EXPECT_FALSE(Exists(first)) << "the folders the install made above its program folder";
    for (const char* f : {"queloraplay", "queloraplay-uninstall", "uninstall.dat", "cache/a.png", "log.txt"})
        EXPECT_TRUE(Exists(dest + f)) << f;
    ExpectEntriesKept(dest);

    // The second from the menu.
    r = LaunchFromMenu(remove);
    ASSERT_NE(r.copy, -1);
    // The class the menu entries name: a dock groups it under Quelora's icon.
    EXPECT_EQ(testsupport::WindowClass(r.window), "queloraplay-uninstall/queloraplay");
    EXPECT_TRUE(testsupport::WaitSettled(r.window)) << "the window drawn";
    Screenshot("uninstall-program-page0");

    // A second start raises the first window and leaves nothing behind.
    testsupport::ChildProcess again({dest + "queloraplay-uninstall"}, ProgramOptions());
    ASSERT_EQ(again.Wait(60s), 0);
    EXPECT_TRUE(Until([&] { return PrivateFolders().size() == 1; }));
    // A search of the window tree can miss while another client's windows
    // come and go: asked again, the window must be there.
    EXPECT_TRUE(Until([&] { return Windows(r.copy).size() == 1; }, 60s));

    ClickUninstall(r, [&] { return client.Wait(0s).has_value(); });
    ASSERT_TRUE(Until([&] { return !Exists(dest); }));
    ClickFinish(r);
    EXPECT_EQ(client.Wait(0s), 128 + SIGTERM);
    EXPECT_FALSE(Exists(second));
    ExpectEntriesGone();
    EXPECT_TRUE(PrivateFolders().empty()) << "the copy removes its folder when it ends";
    EXPECT_FALSE(Exists(tmp / "home/.cache")) << "the cache folder made for the copy";
    EXPECT_FALSE(Exists(tmp / ("tmp/quelora-" + std::to_string(::getuid())))) << "the lock file and its folder";
}
// The installer runs again over the install while its uninstaller's window
// waits (as an update does): "狠心卸载" then removes the new version too, and
// ends the client that still runs the version it replaced.
TEST_F(UninstallProgramTest, AnInstallRunAgainWhileTheWindowWaitsGoesWholeWithTheOlderVersionsClient) {
    const std::string prefix = tmp / "home/.local", dest = Install();
    fs::create_directories(tmp / "data/applications");  // the desktop's, not the install's
    ASSERT_EQ(InstallScript(prefix), 0);
    WriteFile(ConfigIni(), "[plugin_1]\npath=/games\n");
    const std::string before = fs::read_symlink(dest + "bin");
    testsupport::ChildProcess client = StartClient(dest + "queloraplay");
    Running r = StartUninstaller(uninstaller::DesktopEntryProgram(uninstaller::StartMenuUninstallEntry()));
    ASSERT_NE(r.copy, -1);

    ASSERT_EQ(InstallScript(prefix), 0);
    ASSERT_NE(fs::read_symlink(dest + "bin"), before);
    ASSERT_FALSE(Exists(dest + before)) << "the client's version folder went";
    ClickUninstall(r, [&] { return client.Wait(0s).has_value(); });
    ASSERT_TRUE(Until([&] { return !Exists(dest); }));
    ClickFinish(r);
    EXPECT_EQ(client.Wait(0s), 128 + SIGTERM);
    ExpectEntriesGone();
}

// Of two installs, the one the entries name goes: the entries then name the
// one that remains, and its uninstall entry in the menu removes it.
TEST_F(UninstallProgramTest, TheInstallThatRemainsKeepsItsEntries) {
    const std::string first = tmp / "opt", second = tmp / "home/.local";
    const std::string firstDest = first + "/lib/quelora/", dest = Install();
    fs::create_directories(tmp / "data/applications");  // the desktop's, not the install's
    ASSERT_EQ(InstallScript(first), 0);
    ASSERT_EQ(InstallScript(second), 0);
    const std::string remove = uninstaller::StartMenuUninstallEntry();
    ASSERT_EQ(uninstaller::DesktopEntryProgram(remove), dest + "queloraplay-uninstall");
    ASSERT_TRUE(uninstaller::ProductRegistry().SetValue(platform::RegistryRoot::CurrentUser, uninstaller::kClientKey,
                                                        L"user_phone", platform::RegistryValue::FromText(L"1")));
    WriteFile(ConfigIni(), "[plugin_1]\npath=/games\n");

    for (const std::string& folder : {dest, firstDest}) {
        SCOPED_TRACE(folder);
        const Running r = LaunchFromMenu(remove);
        ASSERT_NE(r.copy, -1);
        ClickUninstall(r, [&] { return !Exists(folder + "queloraplay"); });
        ASSERT_TRUE(Until([&] { return !Exists(folder); }));
        ClickFinish(r);
        if (folder == dest) {
            ExpectEntriesKept(firstDest);
            for (const std::string& entry : {uninstaller::StartMenuLaunchEntry(), remove, Shortcut()}) {
                EXPECT_TRUE(Shown(entry)) << entry;
                EXPECT_EQ(testsupport::RunOutput("desktop-file-validate " + Quote(entry) + " 2>&1; echo rc=$?"),
                          "rc=0\n");
                EXPECT_EQ(ReadFile(entry).find(dest), std::string::npos) << ReadFile(entry);
            }
        }
    }
    ExpectEntriesGone();
}

TEST_F(UninstallProgramTest, WithoutAManifestTheProgramSaysSoAndEnds) {
    WriteFile(Install() + "queloraplay", "x");
    fs::copy_file(QUELORA_UNINSTALLER, Install() + "queloraplay-uninstall");
    testsupport::ChildProcess program({Install() + "queloraplay-uninstall"}, ProgramOptions());
    ASSERT_TRUE(program.Started());
    std::vector<std::string> windows;
    ASSERT_TRUE(Until([&] { return (windows = Windows(program.Pid())).size() == 1; }));
    Screenshot("uninstall-program-no-manifest");
    // No window manager gives it the keyboard: the test does, then presses Return.
    ASSERT_TRUE(Until([&] {
        if (testsupport::FocusWindow(windows.front())) testsupport::PressKey("Return");
        return program.Wait(2s).has_value();
    }));
    EXPECT_EQ(program.Wait(0s), 0);
    EXPECT_TRUE(Exists(Install() + "queloraplay"));
    EXPECT_TRUE(PrivateFolders().empty());
}

// Every entry the menus show starts a program that is there, and so does
// the uninstall entry.
void ExpectNoEntryShowsAMissingProgram() {
    for (const std::string& entry : {uninstaller::StartMenuLaunchEntry(), uninstaller::StartMenuUninstallEntry(),
                                     uninstaller::DesktopEntry()}) {
        if (!Shown(entry)) continue;
        const std::string program = uninstaller::DesktopEntryProgram(entry);
        EXPECT_EQ(::access(program.c_str(), X_OK), 0) << entry << " shows " << program;
    }
    if (auto value = uninstaller::ReadUninstallValue(L"UninstallString")) {
        EXPECT_EQ(::access(platform::ToUtf8(*value).c_str(), X_OK), 0)
            << "the uninstall entry names " << platform::ToUtf8(*value);
    }
}

// What an uninstall cut after it deleted the uninstaller's program may leave
// in the program folder: the rest of the uninstaller's way and the manifest.
void ExpectOnlyTheUninstallersRestIn(const std::string& folder) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) {
        const std::string name = e.path().filename();
        EXPECT_TRUE(name == "uninstall.dat" || name == "bin" || name == "queloraplay-uninstall" ||
                    name.starts_with("bin-"))
            << name;
        if (name.starts_with("bin-")) {
            EXPECT_TRUE(fs::is_empty(e.path())) << name;
        }
    }
    EXPECT_NE(::access((folder + "queloraplay-uninstall").c_str(), X_OK), 0);
}

// The kills are shared out among parts that run as tests of their own, each
// kept short on a busy machine; a part takes every kParts-th moment, so that
// each spreads its kills over the whole uninstall.
class UninstallProgramKill : public UninstallProgramTest, public testing::WithParamInterface<int> {
public:
    static constexpr int kParts = 7;

protected:
    static inline std::optional<std::chrono::steady_clock::duration> s_took;
};

TEST_P(UninstallProgramKill, KilledAtAnyMomentTheMenusUninstallerFinishesTheUninstall) {
    // The folders for the entries are made by the install.
    fs::remove_all(tmp / "home/Desktop");
    const std::string prefix = tmp / "home/.local", dest = Install();
    const std::string cache = dest + "cache/";
    constexpr int kFiles = 3000;
    std::vector<std::string> created;
    auto install = [&] {
        ASSERT_EQ(InstallScript(prefix), 0);
        // One version, whatever an earlier cut run left.
        int versions = 0;
        for (const auto& e : fs::directory_iterator(dest)) versions += e.path().filename().string().starts_with("bin-");
        EXPECT_EQ(versions, 1);
        for (int i = 0; i < kFiles; ++i) WriteFile(cache + std::to_string(i % 40) + "/" + std::to_string(i), "x");
        created = uninstaller::ReadManifest(dest + "uninstall.dat").createdFolders;
    };
    auto cacheLeft = [&] {
        std::error_code ec;
        int n = 0;
        for (auto it = fs::recursive_directory_iterator(cache, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec))
            n += it->is_regular_file();
        return n;
    };
    auto expectAllGone = [&] {
        EXPECT_FALSE(Exists(dest));
        EXPECT_FALSE(HasEntry());
        EXPECT_FALSE(HasClientKey());
        EXPECT_FALSE(Exists(uninstaller::StartMenuFolder()));
        EXPECT_FALSE(Exists(Shortcut()));
        for (const std::string& folder : created) EXPECT_FALSE(Exists(folder)) << "made by the install: " << folder;
        EXPECT_TRUE(Until([&] { return PrivateFolders().empty(); }, 60s)) << "a killed copy's folder too";
    };
    // An uninstaller, started and clicked until "狠心卸载" took.
    auto startAndClick = [&](const std::string& program, const std::function<bool()>& began) {
        Running r = StartUninstaller(program);
        if (r.copy != -1) ClickUninstall(r, began);
        return r;
    };
    auto menus = [] { return uninstaller::DesktopEntryProgram(uninstaller::StartMenuUninstallEntry()); };

    // Once whole, to know how long the deletions take (by the first part
    // that runs; the others take its measure).
    if (!s_took) {
        install();
        testsupport::ChildProcess client = StartClient(dest + "queloraplay");
        Running r = startAndClick(menus(), [&] { return client.Wait(0s).has_value(); });
        ASSERT_NE(r.copy, -1);
        const auto began = std::chrono::steady_clock::now();
        ASSERT_TRUE(Until([&] { return !Exists(dest); }));
        s_took = std::chrono::steady_clock::now() - began;
        ClickFinish(r);
        expectAllGone();
    }
    const auto took = *s_took;

    // Then killed at moments spread over that time, and a little past it;
    // some by SIGTERM, as at a logout.
    constexpr int kKills = 20;
    int whole = 0, cut = 0, done = 0, lastMoment = 0;
    // Besides its share of the moments, the last part kills once the moment
    // the deletion of the cache is seen to have begun (kKills), whatever the
    // timed kills met.
    const bool last = GetParam() == kParts - 1;
    std::vector<int> moments;
    for (int i = GetParam(); i < kKills; i += kParts) moments.push_back(i);
    if (last) moments.push_back(kKills);
    for (const int i : moments) {
        SCOPED_TRACE("kill " + std::to_string(i));
        install();
        // The last kill comes at the first file of the cache deleted, as the
        // kernel tells it: a look at the folder now and then came too late
        // on a loaded machine, the deletion being over in moments.
        int deletions = -1;
        if (i == kKills) {
            deletions = inotify_init1(IN_CLOEXEC);
            for (int f = 0; f < 40; ++f) inotify_add_watch(deletions, (cache + std::to_string(f)).c_str(), IN_DELETE);
        }
        testsupport::ChildProcess running = StartClient(dest + "queloraplay");
        Running killed = startAndClick(menus(), [&] { return running.Wait(0s).has_value(); });
        ASSERT_NE(killed.copy, -1);
        if (i < kKills) {
            std::this_thread::sleep_for(took * 6 / 5 * i / kKills);
        } else {
            pollfd deleted{deletions, POLLIN, 0};
            const int seen = ::poll(&deleted, 1, 60000);
            ::close(deletions);
            ASSERT_EQ(seen, 1) << "no file of the cache was deleted";
        }
        ::kill(killed.copy, i % 5 == 4 ? SIGTERM : SIGKILL);
        ASSERT_TRUE(Until([&] { return !Alive(killed.copy); }, 60s));
        const int left = cacheLeft();
        (left == kFiles ? whole : left > 0 ? cut : done)++;

        ExpectNoEntryShowsAMissingProgram();
        std::string finisher;
        const bool anythingLeft = Exists(dest) || Exists(uninstaller::StartMenuFolder()) ||
                                  std::any_of(created.begin(), created.end(), Exists);
        if (Shown(uninstaller::StartMenuUninstallEntry())) {
            EXPECT_TRUE(Exists(dest + "uninstall.dat")) << "the menu's uninstaller has its manifest";
            finisher = menus();
        } else if (anythingLeft) {
            // Cut in the last step, once the uninstaller's program went:
            // nothing shows, and all that is left is hidden. The next run
            // of the installer takes it up, and its uninstall is whole.
            ++lastMoment;
            EXPECT_FALSE(HasEntry());
            EXPECT_FALSE(HasClientKey());
            EXPECT_FALSE(Exists(uninstaller::StartMenuLaunchEntry()));
            EXPECT_FALSE(Exists(Shortcut()));
            ExpectOnlyTheUninstallersRestIn(dest);
            install();
            finisher = menus();
        }
        if (!finisher.empty()) {
            Running again = startAndClick(finisher, [&] { return !Exists(dest); });
            ASSERT_NE(again.copy, -1);
            ClickFinish(again);
        }
        expectAllGone();
        if (HasFailure()) break;
    }
    std::printf("kills: %d before the cache was touched, %d while it was deleted, %d after, %d of them in the last "
                "step (a whole run: %.0f ms)\n",
                whole, cut, done, lastMoment, std::chrono::duration<double, std::milli>(took).count());
    if (last) {
        EXPECT_GT(cut, 0) << "no kill came while the cache was deleted";
    }
}

INSTANTIATE_TEST_SUITE_P(Parts, UninstallProgramKill, testing::Range(0, UninstallProgramKill::kParts));

TEST_F(UninstallProgramTest, CutOnceTheUninstallersProgramWentNothingShowsAndTheNextRunsTidyUp) {
    const std::string other = tmp / "opt", otherDest = other + "/lib/quelora/";
    const std::string prefix = tmp / "home/.local", dest = Install();
    ASSERT_EQ(InstallScript(other), 0);
    ASSERT_EQ(InstallScript(prefix), 0);
    const std::string remove = uninstaller::StartMenuUninstallEntry();
    for (const std::string& entry : {uninstaller::StartMenuLaunchEntry(), remove, Shortcut()}) {
        EXPECT_TRUE(Shown(entry)) << entry;
        EXPECT_EQ(testsupport::RunOutput("desktop-file-validate " + Quote(entry) + " 2>&1; echo rc=$?"), "rc=0\n");
    }

    // The uninstall of dest, its steps as the uninstaller takes them, cut
    // right after the first deletion of its last group: the uninstaller's
    // program.
    const uninstaller::Manifest manifest = uninstaller::ReadManifest(dest + "uninstall.dat");
    const uninstaller::DeletionOrder order = uninstaller::OrderOfDeletion(dest, manifest.names);
    EXPECT_TRUE(uninstaller::DeleteManifestFiles(dest, order.first).empty());
    uninstaller::DeleteProductRegistryKeys(dest);
    uninstaller::DeleteDisplayShortcut(dest);
    uninstaller::DeleteStartMenuLaunchEntry(dest);
    EXPECT_TRUE(uninstaller::DeleteManifestFiles(dest, order.client).empty());
    ASSERT_TRUE(uninstaller::EntryHidesWithItsProgram(remove));
    ASSERT_FALSE(order.last.empty());
    ASSERT_EQ(order.last.back(), "uninstall.dat");
    EXPECT_TRUE(uninstaller::DeleteManifestFiles(dest, {order.last.front()}).empty());

    // The menu's entry is still there, and GIO hides it: neither a menu nor
    // a launch finds it.
    ASSERT_TRUE(Exists(remove));
    EXPECT_FALSE(Shown(remove));
    EXPECT_NE(testsupport::Run(WithSession("gio launch " + Quote(remove) + " >/dev/null 2>&1")), 0);
    ExpectNoEntryShowsAMissingProgram();
    ExpectOnlyTheUninstallersRestIn(dest);
    EXPECT_TRUE(Exists(dest + "uninstall.dat"));

    // The other install's uninstaller takes the hidden entry with its own.
    testsupport::ChildProcess otherClient = StartClient(otherDest + "queloraplay");
    Running r = StartUninstaller(otherDest + "queloraplay-uninstall");
    ASSERT_NE(r.copy, -1);
    ClickUninstall(r, [&] { return otherClient.Wait(0s).has_value(); });
    ASSERT_TRUE(Until([&] { return !Exists(otherDest); }));
    ClickFinish(r);
    EXPECT_FALSE(Exists(remove));
    EXPECT_FALSE(Exists(uninstaller::StartMenuFolder()));

    // The installer, run again into dest, makes it whole; its uninstall then
    // leaves nothing.
    ASSERT_EQ(InstallScript(prefix), 0);
    int versions = 0;
    for (const auto& e : fs::directory_iterator(dest)) versions += e.path().filename().string().starts_with("bin-");
    EXPECT_EQ(versions, 1);
    EXPECT_TRUE(Shown(remove));
    testsupport::ChildProcess client = StartClient(dest + "queloraplay");
    r = StartUninstaller(uninstaller::DesktopEntryProgram(remove));
    ASSERT_NE(r.copy, -1);
    ClickUninstall(r, [&] { return client.Wait(0s).has_value(); });
    ASSERT_TRUE(Until([&] { return !Exists(dest); }));
    ClickFinish(r);
    EXPECT_FALSE(HasEntry());
    EXPECT_FALSE(HasClientKey());
    EXPECT_FALSE(Exists(tmp / "config/quelorahub")) << "the hives, with their lock files";
    EXPECT_FALSE(Exists(uninstaller::StartMenuFolder()));
    EXPECT_FALSE(Exists(Shortcut()));
}

} // namespace
} // namespace uninstalltest
