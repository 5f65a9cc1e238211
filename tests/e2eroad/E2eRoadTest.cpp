// The whole road of a user, end to end, one step after another: the
// programs installed by scripts/install.sh into a prefix and HOME of the
// test's own; the first start with its install report; a sign-in by
// text-message code; the home page and a game page; a plugin, a one-click
// pack, a local add-on update and an accelerator (a real installer under
// Wine) installed and removed again; a newer version announced, whose
// updater fetches and checks the installer that scripts/package.sh made,
// which replaces the programs and starts the new client; and the
// uninstaller, started from its menu entry, which removes the install and
// leaves the user's data. Each step says what happened on standard output
// ("road: ..."); scripts/demo.sh shows these.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>

#include "e2e/ClientHarness.h"
#include "e2e/E2ePluginSteps.h"
#include "e2e/RoadSteps.h"
#include "support/FakeBus.h"
#include "support/FakeNotifications.h"
#include "support/TempDir.h"
#include "support/WinePrefix.h"
#include "support/XWindows.h"

using namespace e2e;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// The home page's switch between its label view (the first view) and its tiles.
constexpr Point kSwitchView{1120, 108};
// The pack window's "安装" below its details (the 80-high button row at the
// foot of the 706 x 698 window, the button 160 x 40 in its middle).
constexpr Point kPackInstall{353, 658};

void Say(const std::string& text) {
    std::printf("road: %s\n", text.c_str());
    std::fflush(stdout);
}

std::string ReadIfThere(const std::string& path) { return Exists(path) ? testsupport::ReadFile(path) : ""; }

// The processes whose executable is a program of that name inside folder.
std::vector<pid_t> ProgramsIn(const std::string& folder, const std::string& name) {
    std::vector<pid_t> out;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string pid = entry.path().filename();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string exe = fs::read_symlink(entry.path() / "exe", ec).string();
        // A program whose file is gone (the uninstaller's copy removes its
        // own folder before its last page) still counts.
        if (exe.ends_with(" (deleted)")) exe.resize(exe.size() - 10);
        if (ec || fs::path(exe).filename() != name || exe.rfind(folder + "/", 0) != 0) continue;
        const auto state = testsupport::ReadProcessState(std::stoi(pid));
        if (state && state->state != 'Z') out.push_back(std::stoi(pid));
    }
    return out;
}

// The road's state, from one step to the next.
// Every entry below a folder, one a line.
std::string Listing(const std::string& folder) {
    std::string out;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        out += fs::relative(it->path(), folder).string() + "\n";
    return out;
}

class Road {
public:
    Road() {
        ClientHarness::Service().Reset();
        Json::Value data;
        data["programs"] = QUELORA_WINDOWS_PROGRAMS;
        data["accelerators"].append(Accelerator("2", "Ravo加速器", "2",
                                                std::string(QUELORA_WINDOWS_PROGRAMS) + "/ravo-setup.exe", ""));
        // The plugin and the pack name deletion lists of what they bring.
        data["catalogue"]["deletion_lists"]["102"] = "addon.json";
        data["catalogue"]["deletion_lists"]["101"] = "pack.json";
        ClientHarness::Service().SetData(data);

        m_prefix.emplace();
        // The installer of the next version, made while the road goes on.
        testsupport::ChildProcess::Options quiet;
        quiet.quiet = true;
        m_packager = testsupport::ChildProcess({"bash", std::string(QUELORA_SOURCE_DIR) + "/scripts/package.sh",
                                                "--programs", ClientHarness::ProgramsDir(), Package()},
                                               quiet);

        client.emplace(ClientHarness::Program::Installed);
        m_notifications = std::make_unique<testsupport::FakeNotificationService>(m_bus.Address(), true);
        client->SetEnv("DBUS_SESSION_BUS_ADDRESS", m_bus.Address());
        // No settings service on that bus: the file chooser keeps its settings in memory.
        client->SetEnv("GSETTINGS_BACKEND", "memory");
        client->SetEnv("WINEPREFIX", m_prefix->path());
        client->SetEnv("WINEDEBUG", "-all");

        // World of Warcraft Classic in the prefix's C: drive, with an add-on
        // of the player's own and an older ClassicBar that the catalogue of
        // local add-ons knows.
        m_game = MakeRoadGame(m_prefix->path());
        m_addOns = m_game + "/Interface/AddOns";
        // Something of the user's beside the program folder.
        testsupport::WriteFile(client->Prefix() + "/lib/other/keep.txt", "not Quelora's\n");
    }

    ~Road() {
        if (!client) return;
        client->Stop();
        // An uninstaller that a failed step left open, the second install's client.
        for (pid_t pid : ProgramsIn(client->RuntimeFolder(), "queloraplay-uninstall")) ::kill(pid, SIGKILL);
        for (pid_t pid : ProgramsIn(SecondFolder(), "queloraplay")) ::kill(pid, SIGKILL);
    }

    std::string Package() const { return m_out / "queloraplay-setup.run"; }
    // The second install, in a prefix of its own, made after the first: the
    // menu entries, the desktop entry and the uninstall entry name it.
    std::string SecondFolder() const { return client->Prefix() + " 二/lib/quelora"; }
    // A command line that runs what in the clients' environment.
    std::string LaunchCommand(const std::string& what) const {
        std::string launch = "env";
        for (const auto& [name, value] : client->Environment()) launch += " " + name + "=" + testsupport::Quote(value);
        return launch + " " + what + " >/dev/null 2>&1";
    }
    // Starts an uninstaller through command; it copies itself into a private
    // folder and runs from there. That copy's window, drawn; empty when none
    // came.
    std::string StartUninstaller(const std::string& command) const {
        if (testsupport::Run(LaunchCommand(command)) != 0) return {};
        std::vector<pid_t> copies;
        std::vector<std::string> windows;
        if (!Until([&] { return (copies = ProgramsIn(client->RuntimeFolder(), "queloraplay-uninstall")).size() == 1; }) ||
            !Until([&] {
                return (windows = testsupport::WindowsTitled(copies[0], "^Quelora-卸载$", ClientHarness::Display()))
                           .size() == 1;
            }))
            return {};
        client->Settled(windows[0]);
        return windows[0];
    }
    // "卸载成功" ends the uninstaller of window; the client that ran from
    // the install it removed is gone by then.
    void EndUninstaller(const std::string& window, pid_t removedClient) const {
        ASSERT_TRUE(client->ClickUntil(window, ControlCentre("main.xml", "immediate_ubinstallfinish_btn", "uninstall"),
                                       [&] { return ProgramsIn(client->RuntimeFolder(), "queloraplay-uninstall").empty(); }))
            << "\"卸载成功\" ends it";
        EXPECT_TRUE(Until([&] {
            const auto state = testsupport::ReadProcessState(removedClient);
            return !state || state->state == 'Z';
        })) << "the removed install's client was ended";
    }
    std::string Exe() const { return m_game + "/WowClassic.exe"; }
    std::string MenuFolder() const { return client->DataHome() + "/applications/Quelora"; }
    std::string Shortcut() const { return client->Home() + "/Desktop/Quelora.desktop"; }
    std::string SystemHive() const { return client->ConfigHome() + "/quelorahub/system.reg"; }
    std::string UserHive() const { return client->ConfigHome() + "/quelorahub/user.reg"; }
    bool HasUninstallEntry() const {
        return ReadIfThere(SystemHive()).find("Uninstall\\\\quelorahub]") != std::string::npos;
    }
    // The second install's folder is the first's prefix with " 二" after it.
    bool EntryNamesTheSecondInstall() const {
        return ReadIfThere(SystemHive()).find(client->Prefix() + " ") != std::string::npos;
    }
    bool HasClientKey() const { return ReadIfThere(UserHive()).find("Software\\\\quelorahub]") != std::string::npos; }
    bool HasProductKeys() const { return HasUninstallEntry() || HasClientKey(); }
    size_t Balloons(const std::string& title, const std::string& text) {
        size_t n = 0;
        for (const auto& call : m_notifications->Calls()) n += call.summary == title && call.body == text;
        return n;
    }
    std::string Installed(const char* pluginId) const { return PluginRecord(*client, pluginId, L"installed"); }
    void Shot(const std::string& name) { Say("  screenshot " + client->Screenshot("road-" + name)); }

    // The steps, in the road's order.
    void InstalledByTheScript();
    void FirstStartAndSignIn();
    void HomeAndGamePage();
    void PluginInstalledAndRemoved();
    void PackInstalledAndRemoved();
    void LocalAddOnUpdatedAndRemoved();
    void AcceleratorInstalledAndRemoved();
    void NewerVersionInstalled();
    void SecondRemovedFromTheMenu();
    void FirstRemovedByItsOwnUninstaller();

    // The first row's plugin removed through its folder view and the
    // service's deletion list (or, where it has none, the install's record),
    // which names these folders of the AddOns folder; then undone or not.
    void UninstallFirstRow(const char* pluginId, const std::string& list, const std::vector<std::string>& folders,
                           const std::string& name, bool undo = false);
    // The client's Trash, in its own data folder.
    std::string Trash() const { return client->DataHome() + "/Trash"; }

private:
    testsupport::TempDir m_out;
    testsupport::ChildProcess m_packager;
    std::optional<testsupport::WinePrefix> m_prefix;
    testsupport::PrivateBus m_bus;
    std::unique_ptr<testsupport::FakeNotificationService> m_notifications;
    std::optional<ClientHarness> client;
    std::string m_main;
    std::string m_game, m_addOns;
    std::string m_config;
    std::string m_secondVersion;  // the version folder the second install's "bin" names
};

void Road::InstalledByTheScript() {
    const std::string folder = client->ProgramFolder();
    for (const char* file : {"queloraplay", "queloraplay-update", "queloraplay-uninstall", "uninstall.dat"})
        ASSERT_TRUE(Exists(folder + "/" + file)) << file;
    ASSERT_TRUE(Exists(MenuFolder() + "/启动Quelora.desktop"));
    ASSERT_TRUE(Exists(MenuFolder() + "/卸载Quelora.desktop"));
    ASSERT_TRUE(Exists(Shortcut()));
    ASSERT_TRUE(HasProductKeys()) << "the uninstall entry";
    Say("scripts/install.sh installed the programs into " + folder + ", the menu entries 启动Quelora and 卸载Quelora into " +
        MenuFolder() + ", " + Shortcut() + " and the uninstall entry in " + SystemHive());

    const std::string second = SecondFolder();
    ASSERT_EQ(testsupport::Run(LaunchCommand(testsupport::Quote(std::string(QUELORA_SOURCE_DIR) + "/scripts/install.sh") +
                                             " --programs " + testsupport::Quote(ClientHarness::ProgramsDir()) + " " +
                                             testsupport::Quote(client->Prefix() + " 二"))),
              0);
    m_secondVersion = fs::read_symlink(second + "/bin");
    EXPECT_NE(ReadIfThere(MenuFolder() + "/启动Quelora.desktop").find(second), std::string::npos);
    Say("a second install into " + second + " (its programs in " + m_secondVersion + "); the menu entries, the " +
        "desktop entry and the uninstall entry now name it, and the first install goes on as it was");
}

void Road::FirstStartAndSignIn() {
    ASSERT_TRUE(client->Start());
    const auto login = client->WaitForWindows(2, 90s);
    ASSERT_TRUE(login) << "the login window over the main window";
    // Its window class is the one the menu entry names, so that a dock
    // shows the client under that entry's icon.
    const std::string entry = testsupport::ReadFile(MenuFolder() + "/启动Quelora.desktop");
    ASSERT_NE(entry.find("\nStartupWMClass=queloraplay\n"), std::string::npos) << entry;
    EXPECT_EQ(testsupport::WindowClass(*login, ClientHarness::Display()), "queloraplay/queloraplay");
    ASSERT_TRUE(Until([&] { return client->SetupIni().find("reported=1") != std::string::npos; }));
    EXPECT_EQ(Calls("/Box/Server/installReport"), 1u);
    EXPECT_EQ(Calls("/Box/Version/checkVersion"), 1u);
    EXPECT_NE(client->SetupIni().find("channel=1001"), std::string::npos) << client->SetupIni();
    Shot("first-start");
    Say("first start: the install was reported (setup.ini: reported=1, channel 1001), the version checked, the "
        "login window is up");
    m_main = SignInByCode(*client, "13800000000", 90s);
    ASSERT_FALSE(m_main.empty());
    Say("signed in by text-message code as 13800000000");
}

void Road::HomeAndGamePage() {
    ASSERT_TRUE(WaitForHomePage(*client, m_main, 0));
    // The first start shows the home page's label view; the switch shows its tiles.
    ASSERT_TRUE(client->ClickUntil(m_main, kSwitchView,
                                   [&] { return client->SetupIni().find("homepage_style=1") != std::string::npos; }));
    client->Settled(m_main);
    Shot("home");
    Say("the home page with its game pages, the user's games and the accelerators, switched from its label "
        "view to its tiles");
    ASSERT_TRUE(OpenPluginTab(*client, m_main));
    client->Settled(m_main);
    Shot("game-page");
    Say("the game page of 魔兽世界 怀旧服 from its tile, on its plugin tab");
}

void Road::UninstallFirstRow(const char* pluginId, const std::string& list, const std::vector<std::string>& folders,
                             const std::string& name, bool undo) {
    client->Click(m_main, kFirstRowButton);
    auto view = client->WaitForWindows(2);
    ASSERT_TRUE(view) << "the folder view";
    client->Click(*view, ControlCentre("viewpath.xml", "unstall_btn"));
    ASSERT_TRUE(Until([&] { return Calls("/files/deletion/" + list) >= 1; })) << "the deletion list";
    std::string question;
    ASSERT_TRUE(Until([&] {
        const auto windows = client->Windows();
        if (windows.size() != 2 || windows.back() == *view) return false;
        question = windows.back();
        return true;
    })) << "the question about the listed folders";
    client->Settled(question);  // drawn before it is clicked
    Shot(std::string("uninstall-question-") + pluginId);
    client->Click(question, kBoxOk);
    ASSERT_TRUE(Until([&] { return AllThere(m_addOns, folders, false); })) << "the listed folders deleted";
    ASSERT_TRUE(Until([&] { return Balloons("卸载成功！", name) == 1; }));
    EXPECT_EQ(Installed(pluginId), "0");
    for (const std::string& f : folders) EXPECT_TRUE(Exists(Trash() + "/files/" + f)) << f << " in the Trash";
    EXPECT_TRUE(Exists(m_addOns + "/MyAddon/MyAddon.toc")) << "the player's own add-on stays";
    EXPECT_TRUE(Exists(m_addOns + "/ClassicBar/ClassicBar.toc"));
    ASSERT_TRUE(AnswerBox(*client, m_main, undo ? kBoxCancel : kBoxOk, std::string("uninstall-trashed-") + pluginId));
    if (!undo) return;
    // Exactly what went comes back, and the plugin counts as installed again.
    ASSERT_TRUE(Until([&] { return AllThere(m_addOns, folders, true); })) << "back with the undo";
    for (const std::string& f : folders) EXPECT_FALSE(Exists(Trash() + "/files/" + f)) << f;
    // (the record follows the folders)
    EXPECT_TRUE(Until([&] { return Installed(pluginId) == "1"; })) << Installed(pluginId);
}

void Road::PluginInstalledAndRemoved() {
    ASSERT_TRUE(SearchPlugins(*client, m_main, U"框架", "102"));
    client->Click(m_main, kFirstRowButton);
    ASSERT_TRUE(ConfirmPluginFolders(*client, Exe(), Occupied::No));
    ASSERT_TRUE(Until([&] { return Reported("102", "3", "1"); }, 90s)) << "installed and reported";
    // The worker reports; the window writes the record once it hears of it.
    EXPECT_TRUE(Until([&] { return Installed("102") == "1"; })) << "recorded as installed";
    ASSERT_TRUE(Exists(m_addOns + "/QueloraBar/QueloraBar.toc"));
    ASSERT_TRUE(Until([&] { return Balloons("安装成功！", "团队框架增强") == 1; }));
    client->Settled(m_main);
    Shot("plugin-installed");
    Say("plugin 团队框架增强 downloaded, checked and unpacked into " + m_addOns + "/QueloraBar; config.ini records it");
    // The service has no list for it this time: the install's own record
    // says what goes, never the whole AddOns folder.
    Json::Value missing;
    missing["count"] = 2;  // the fetch and its second try
    missing["status"] = 404;
    ClientHarness::Service().InjectFault("/files/deletion/addon.json", "status", missing);
    ASSERT_NO_FATAL_FAILURE(UninstallFirstRow("102", "addon.json", {"QueloraBar"}, "团队框架增强", true));
    client->Settled(m_main);
    Shot("plugin-removed");
    Say("plugin 团队框架增强 uninstalled through its folder view without a deletion list: its install record moved "
        "QueloraBar to the Trash, MyAddon and ClassicBar stayed; \"撤销\" brought QueloraBar back");
}

void Road::PackInstalledAndRemoved() {
    ASSERT_TRUE(SearchPlugins(*client, m_main, U"整合包", "101"));
    const size_t manifests = Calls("/files/packs/pack101.json");
    client->Click(m_main, kFirstRowButton);
    ASSERT_TRUE(ConfirmPluginFolders(*client, Exe(), Occupied::No));
    auto pack = client->WaitForWindows(2);
    ASSERT_TRUE(pack) << "the pack window";
    ASSERT_TRUE(Until([&] { return Calls("/files/packs/pack101.json") > manifests; })) << "the pack's manifest";
    client->Settled(*pack);
    client->Click(*pack, kPackInstall);
    client->Settled(*pack);
    // Its add-ons alone (the settings part comes unticked: the game has no
    // account), with "安装前清空本地" as it comes: the add-ons there go to
    // the Trash first.
    for (const char* option : {"installwnd_namematerial_option", "installwnd_namefont_option"})
        client->Click(*pack, ControlCentre("onekeyplugin.xml", option));
    Shot("pack-window");
    client->Click(*pack, ControlCentre("onekeyplugin.xml", "installwnd_install_btn"));
    ASSERT_TRUE(Until([&] { return Installed("101") == "1"; }, 90s)) << "the pack installed";
    EXPECT_TRUE(Exists(m_addOns + "/QueloraBar/QueloraBar.toc"));
    EXPECT_TRUE(Exists(m_addOns + "/DamageMeter"));
    EXPECT_FALSE(Exists(m_addOns + "/MyAddon")) << "cleared first";
    EXPECT_TRUE(Exists(Trash() + "/files/MyAddon/MyAddon.toc")) << "cleared into the Trash";
    // "撤销": the player's add-ons come back; QueloraBar, which the pack put
    // in its old place, stays the pack's, and the client says so.
    ASSERT_TRUE(AnswerBox(*client, *pack, kBoxCancel, "pack-cleared-to-trash"));
    ASSERT_TRUE(Until([&] { return Exists(m_addOns + "/MyAddon/MyAddon.toc"); })) << "back with the undo";
    EXPECT_TRUE(Exists(m_addOns + "/ClassicBar/ClassicBar.toc"));
    ASSERT_TRUE(AnswerBox(*client, *pack, kBoxOnlyButton, "pack-undo-kept-both"));
    EXPECT_TRUE(Exists(Trash() + "/files/QueloraBar")) << "the older QueloraBar stays in the Trash";
    EXPECT_TRUE(Exists(m_addOns + "/QueloraBar/QueloraBar.toc"));
    client->Settled(m_main);
    Shot("pack-installed");
    client->Click(*pack, ControlCentre("onekeyplugin.xml", "onekeywnd_close_btn"));
    ASSERT_TRUE(client->WaitForWindows(1));
    Say("one-click pack 一键插件整合包: its add-on part (QueloraBar, DamageMeter) installed after clearing AddOns "
        "into the Trash; \"撤销\" brought the player's add-ons back and kept the pack's QueloraBar");
    ASSERT_NO_FATAL_FAILURE(UninstallFirstRow("101", "pack.json", {"QueloraBar", "DamageMeter"}, "一键插件整合包"));
    client->Settled(m_main);
    Shot("pack-removed");
    Say("one-click pack uninstalled: QueloraBar and DamageMeter removed");
}

void Road::LocalAddOnUpdatedAndRemoved() {
    ASSERT_TRUE(client->ClickUntil(m_main, kLocalTab, [&] { return !client->Shows(m_main, kTabMark, kTabMarkColour); }));
    client->Settled(m_main);
    client->Click(m_main, kChooseGame);
    ASSERT_TRUE(client->WaitForWindowNamed("^请选择魔兽世界的可执行程序$")) << "the file chooser";
    ASSERT_TRUE(ChooseExecutable(*client, "^请选择魔兽世界的可执行程序$", Exe(), "road-local-chooser"));
    ASSERT_TRUE(Until([&] { return Calls("/Box/Game/getGamesLocalPlugins") == 1; }));
    client->Settled(m_main);
    Shot("local-listed");
    Say("local add-ons of " + Exe() + " listed: ClassicBar 1.15.2, the catalogue has 1.15.3");
    // "检查更新", then "更新插件" in its place.
    const std::string package = "/files/localplugins/111-1.15.3.zip";
    ASSERT_TRUE(client->ClickUntil(m_main, LocalRowUpdate(0), [&] { return Gets(package) >= 1; }, 5s));
    ASSERT_TRUE(Until([&] {
        return ReadIfThere(m_addOns + "/ClassicBar/ClassicBar.toc").find("1.15.3") != std::string::npos &&
               !Exists(m_addOns + "/111-1.15.3.zip");
    })) << "updated in place";
    // The old folder went to the Trash: the box that offers it back is kept.
    ASSERT_TRUE(AnswerBox(*client, m_main, kBoxOk, "local-update-kept"));
    client->Settled(m_main);
    Shot("local-updated");
    Say("local add-on ClassicBar updated to 1.15.3 in " + m_addOns +
        "/ClassicBar; the box that offered the old one back was answered \"确定\"");
    client->Click(m_main, LocalRowMenu(0));
    client->Settled(m_main);
    client->Click(m_main, LocalMenuDelete(0));
    ASSERT_TRUE(Until([&] { return !Exists(m_addOns + "/ClassicBar"); })) << "deleted from its row menu";
    EXPECT_TRUE(Exists(m_addOns + "/MyAddon/MyAddon.toc"));
    EXPECT_TRUE(Exists(Trash() + "/files/ClassicBar/ClassicBar.toc"));
    ASSERT_TRUE(AnswerBox(*client, m_main, kBoxCancel, "local-trashed"));
    ASSERT_TRUE(Until([&] { return Exists(m_addOns + "/ClassicBar/ClassicBar.toc"); })) << "back with the undo";
    EXPECT_NE(ReadIfThere(m_addOns + "/ClassicBar/ClassicBar.toc").find("1.15.3"), std::string::npos);
    client->Settled(m_main);
    Shot("local-removed");
    Say("local add-on ClassicBar deleted from its row menu into the Trash, and brought back by \"撤销\"");
}

void Road::AcceleratorInstalledAndRemoved() {
    // The first click may only open the wide bar under the mouse; the page
    // is open once its first row's download button shows.
    ASSERT_TRUE(client->ClickUntil(m_main, kAppsButton,
                                   [&] { return client->Shows(m_main, AppRowButton(0), kDownloadGreen); }));
    client->Click(m_main, kEmptyPage);
    auto hive = [&] { return ReadIfThere(m_prefix->path() + "/system.reg"); };
    client->Click(m_main, AppRowButton(0));
    client->Click(m_main, kEmptyPage);
    ASSERT_TRUE(Until([&] { return Balloons("安装成功！", "Ravo加速器") == 1; }, 120s))
        << "the install detected in the prefix's registry";
    const std::string folder = m_prefix->DriveC() + "/Program Files (x86)/Ravo";
    EXPECT_TRUE(Exists(folder + "/unins000.exe"));
    EXPECT_TRUE(Until([&] { return hive().find(kRavoUninstallKey) != std::string::npos; }));
    client->Settled(m_main);
    Shot("accelerator-installed");
    Say("accelerator Ravo加速器: its installer downloaded, checked and run through Wine into " + folder +
        "; its Uninstall key is in the prefix's registry");
    client->Click(m_main, AppRowButton(0));  // "卸载" where the download button was
    client->Click(m_main, kEmptyPage);
    ASSERT_TRUE(Until([&] { return Balloons("卸载成功！", "Ravo加速器") == 1; }, 120s));
    EXPECT_TRUE(Until([&] { return hive().find(kRavoUninstallKey) == std::string::npos; }));
    EXPECT_FALSE(Exists(folder + "/unins000.exe"));
    client->Settled(m_main);
    Shot("accelerator-removed");
    Say("accelerator Ravo加速器 uninstalled by its own uninstaller under Wine; its key is gone");
}

void Road::NewerVersionInstalled() {
    m_config = ReadIfThere(client->ConfigIniPath());
    // No tray on this desktop: the close button ends the client.
    ASSERT_TRUE(client->ClickUntil(m_main, kMainClose, [&] { return client->WaitExit(0ms, 0).has_value(); }));
    EXPECT_EQ(client->WaitExit(0ms, 0), 0);
    client->Stop();
    Say("the client closed from its close button");

    ASSERT_EQ(m_packager.Wait(300s), 0) << "scripts/package.sh";
    const std::string program = client->ProgramFolder() + "/queloraplay";
    struct stat before {};
    ASSERT_EQ(::stat(program.c_str(), &before), 0);
    Json::Value data;
    data["update"]["package"] = Package();
    data["update"]["announce"] = 1;
    ClientHarness::Service().SetData(data);
    const size_t categories = Calls("/Box/Game/getGamesCategory");

    ASSERT_TRUE(client->Start());
    auto offer = client->WaitForWindows(2, 90s);
    ASSERT_TRUE(offer) << "the update offer";
    Shot("update-offer");
    client->Click(*offer, kBoxOk);  // "立即更新"
    // It quits once the updater runs, and the updater ends it if it is still
    // there.
    const std::optional<int> ended = client->WaitExit(kStepTimeout);
    ASSERT_TRUE(ended) << "the old client still runs";
    EXPECT_TRUE(*ended == 0 || *ended == 128 + SIGTERM) << *ended;
    Say(std::string("started again, the client was offered version 2.3.0; \"立即更新\" started its updater, and ") +
        (*ended == 0 ? "the client quit" : "the updater ended the client"));

    // The updater's window, while it is there to be seen.
    const std::string updates = client->ProgramFolder() + "/update";
    std::vector<pid_t> updaters;
    if (Until([&] { return !(updaters = ProgramsIn(updates, "queloraplay-update")).empty(); }, 20s) && Until([&] {
            const auto shown = testsupport::WindowsTitled(updaters[0], "^QueloraUpdate$", ClientHarness::Display());
            return !shown.empty() && testsupport::WindowDrawn(shown.front(), ClientHarness::Display());
        }, 20s))
        Shot("updater");
    ASSERT_TRUE(client->AdoptRunning(180s)) << "the new client, started by the installer";
    struct stat after {};
    ASSERT_EQ(::stat(program.c_str(), &after), 0);
    EXPECT_NE(before.st_ino, after.st_ino) << "the program was replaced";
    const std::string downloaded = updates + "/downfile/" + fs::path(Package()).filename().string();
    EXPECT_TRUE(Exists(downloaded));
    EXPECT_EQ(Gets("/files/update/" + fs::path(Package()).filename().string()), 1u);
    EXPECT_FALSE(Exists(client->Home() + "/.local/lib/quelora")) << "the installer updated, it did not install anew";
    m_main = client->WaitForWindows(1, 90s).value_or("");
    ASSERT_FALSE(m_main.empty());
    ASSERT_TRUE(WaitForHomePage(*client, m_main, categories));
    client->Settled(m_main);
    Shot("updated-client");
    EXPECT_EQ(fs::read_symlink(SecondFolder() + "/bin").string(), m_secondVersion) << "the second install was updated";
    Say("the updater fetched the installer into " + downloaded + ", checked its MD5 and ran it with \"update-install\": " +
        "it replaced the programs in " + client->ProgramFolder() + " and started the new client (pid " +
        std::to_string(client->Pid()) + "), which signed in with the saved login; the second install kept its programs");
}

void Road::SecondRemovedFromTheMenu() {
    // One client runs at a time (another start shows the running one): the
    // first install's client ends, and the second install's starts from the
    // menu.
    client->Stop();
    ASSERT_EQ(testsupport::Run(LaunchCommand("gio launch " + testsupport::Quote(MenuFolder() + "/启动Quelora.desktop"))), 0);
    std::vector<pid_t> second;
    ASSERT_TRUE(Until([&] { return (second = ProgramsIn(SecondFolder(), "queloraplay")).size() == 1; }));
    // The window as it was found: looked up again, the client may have
    // replaced it in between.
    std::vector<std::string> mains;
    ASSERT_TRUE(Until([&] {
        return !(mains = testsupport::WindowsTitled(second[0], "^Quelora$", ClientHarness::Display())).empty();
    }, 90s));
    client->Settled(mains.back());
    Shot("second-install");
    Say("the first install's client closed; the menu entry 启动Quelora started the second install's client (pid " +
        std::to_string(second[0]) + "): its windows are up");

    const std::string window = StartUninstaller("gio launch " + testsupport::Quote(MenuFolder() + "/卸载Quelora.desktop"));
    ASSERT_FALSE(window.empty());
    Shot("uninstaller");
    Say("the menu entry 卸载Quelora started the second install's uninstaller; it runs from a private copy");
    ASSERT_TRUE(EntryNamesTheSecondInstall()) << ReadIfThere(SystemHive());
    // Clicked again while nothing happens: a window not yet drawn takes no click.
    ASSERT_TRUE(client->ClickUntil(window, ControlCentre("main.xml", "immediate_uninstall_btn", "uninstall"),
                                   [&] { return !EntryNamesTheSecondInstall(); }, 5s))
        << "\"狠心卸载\" removed the second install from the uninstall entry and the records";
    EXPECT_TRUE(HasUninstallEntry()) << "the uninstall entry names the first install, which remains";
    ASSERT_TRUE(Until([&] { return !Exists(SecondFolder()); }, 90s))
        << "the program folder still holds:\n" << Listing(SecondFolder());
    client->Settled(window);
    Shot("uninstalled");
    ASSERT_NO_FATAL_FAILURE(EndUninstaller(window, second[0]));
    // The entries are written again for the first install, which remains.
    for (const std::string& entry :
         {MenuFolder() + "/启动Quelora.desktop", MenuFolder() + "/卸载Quelora.desktop", Shortcut()})
        EXPECT_NE(ReadIfThere(entry).find(client->ProgramFolder() + "/"), std::string::npos) << entry;
    EXPECT_TRUE(HasClientKey()) << "the first install's client keeps its saved login";
    // The first install goes on: its client starts again.
    ASSERT_TRUE(client->Start());
    std::vector<std::string> windows;
    EXPECT_TRUE(Until([&] { return !(windows = client->Windows()).empty(); }, 90s)) << "the first install's client window";
    if (!windows.empty()) client->Settled(windows.back());
    Shot("first-install-again");
    Say("the second install uninstalled from the menu: " + SecondFolder() + " is gone; the menu entries, the " +
        "desktop entry and the uninstall entry, which named it, name the first install again; the client's key " +
        "with the saved login stays for the first install, whose client starts again");
}

void Road::FirstRemovedByItsOwnUninstaller() {
    const pid_t running = client->Pid();
    m_config = ReadIfThere(client->ConfigIniPath());
    // No entry names it: its own uninstaller, from its program folder.
    const std::string window = StartUninstaller(testsupport::Quote(client->ProgramFolder() + "/queloraplay-uninstall"));
    ASSERT_FALSE(window.empty());
    ASSERT_TRUE(client->ClickUntil(window, ControlCentre("main.xml", "immediate_uninstall_btn", "uninstall"),
                                   [&] { return !Exists(client->ProgramFolder() + "/setup.ini"); }, 5s))
        << "\"狠心卸载\" began";
    ASSERT_TRUE(Until([&] { return !Exists(client->ProgramFolder()); }, 90s))
        << "the program folder still holds:\n" << Listing(client->ProgramFolder());
    ASSERT_NO_FATAL_FAILURE(EndUninstaller(window, running));

    EXPECT_FALSE(Exists(client->DataHome() + "/applications")) << "install.sh made it for the entries; it is empty";
    EXPECT_FALSE(HasProductKeys());
    // What is not the program folder's stays.
    EXPECT_EQ(ReadIfThere(client->ConfigIniPath()), m_config);
    EXPECT_NE(m_config.find("[plugin_102]"), std::string::npos) << m_config;
    EXPECT_TRUE(Exists(client->Prefix() + "/lib/other/keep.txt"));
    EXPECT_TRUE(Exists(m_addOns + "/MyAddon/MyAddon.toc"));
    EXPECT_TRUE(Exists(Exe()));
    EXPECT_TRUE(Exists(m_prefix->path() + "/system.reg"));
    Say("the first install removed by its own uninstaller: its programs, " + client->ProgramFolder() +
        ", and the applications folder its install made are gone; config.ini, the games, the Wine prefix and the " +
        "rest of " + client->Prefix() + " stay");
}

// Each step a test of its own, following one another on the same install
// and client.
class E2eRoad : public RoadSteps<Road> {};

} // namespace

ROAD_STEP(E2eRoad, InstalledByTheScript)
ROAD_STEP(E2eRoad, FirstStartAndSignIn)
ROAD_STEP(E2eRoad, HomeAndGamePage)
ROAD_STEP(E2eRoad, PluginInstalledAndRemoved)
ROAD_STEP(E2eRoad, PackInstalledAndRemoved)
ROAD_STEP(E2eRoad, LocalAddOnUpdatedAndRemoved)
ROAD_STEP(E2eRoad, AcceleratorInstalledAndRemoved)
ROAD_STEP(E2eRoad, NewerVersionInstalled)
ROAD_STEP(E2eRoad, SecondRemovedFromTheMenu)
ROAD_STEP(E2eRoad, FirstRemovedByItsOwnUninstaller)
