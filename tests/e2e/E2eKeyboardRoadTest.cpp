// The road of a user who works by keyboard alone, end to end on the real
// client: no click and no pointer, only keys. Where the keys go is read off
// the screen as such a user reads it: Tab is pressed until the focus ring is
// around what they want. Signing in by a text-message code, a search on the
// home page, the game page it finds, a plugin installed from its list row and
// uninstalled, a one-click pack, a local add-on updated and deleted from its
// row menu, and an accelerator installed and uninstalled under Wine. The
// steps follow one another on one client; once one failed, the rest do not
// run. Screenshots: e2e-keys-*.png, among them the ring inside a list row.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <thread>

#include "e2e/ClientHarness.h"
#include "e2e/E2ePluginSteps.h"
#include "e2e/RoadSteps.h"
#include "e2e/SignedInClient.h"
#include "support/WinePrefix.h"

using namespace e2e;
using namespace std::chrono_literals;

namespace {

// Places of the main window (main.xml, laid out at 1200 x 800; see
// E2eSteps.h for how they follow from it).
constexpr Rect kHomeSearchBox{90, 26, 390, 60};
inline Rect TileRect(int i) { return {90 + i * 178, 140, 90 + i * 178 + 139, 339}; }
constexpr Rect kPluginTabRect{170, 162, 250, 198};
constexpr Rect kLocalTabRect{250, 162, 346, 198};
constexpr Rect kPluginSearchBox{682, 165, 902, 195};
// The plugin list beside its label column, and the first row's download
// button (the cancel and view buttons share its place).
constexpr Rect kPluginList{190, 240, 940, 790};
constexpr Rect kFirstRowButtonRect{190 + 644, 240 + 19, 190 + 726, 240 + 45};
constexpr Rect kChooseGameRect{528, 207, 618, 237};
constexpr Rect kLocalList{90, 274, 940, 790};
// "全部应用" of the narrow navigation bar.
constexpr Rect kNarrowApps{15, 146, 55, 186};
// The first accelerator row's download (then uninstall) button.
constexpr Rect kAppRowButtonRect{90 + 944, 140 + 19, 90 + 1026, 140 + 45};
// The message box's buttons (msgbox.xml; see E2eSteps.h).
constexpr Rect kBoxCancelRect{474, 452, 574, 484};
// The pack window's "安装" below its details.
constexpr Rect kPackInstallRect{273, 638, 433, 678};

class KeyboardRoad {
public:
    KeyboardRoad() {
        m_game = MakeRoadWorld(client(), m_prefix.path(), QUELORA_WINDOWS_PROGRAMS);
        m_addOns = m_game + "/Interface/AddOns";
    }
    ~KeyboardRoad() { client().Stop(); }

    ClientHarness& client() { return m_run.client; }
    std::string Exe() const { return m_game + "/WowClassic.exe"; }
    std::string Trash() { return client().DataHome() + "/Trash"; }
    std::string Installed(const char* pluginId) { return PluginRecord(client(), pluginId, L"installed"); }
    void Shot(const std::string& name) { client().Screenshot("keys-" + name); }

    // The window that came over `over` (the newest one), given the keyboard
    // as a window manager would.
    std::optional<std::string> NewWindowOver(const std::string& over) {
        std::string top;
        if (!Until([&] {
                const auto windows = client().Windows();
                if (windows.empty() || windows.back() == over) return false;
                top = windows.back();
                return true;
            }))
            return std::nullopt;
        std::this_thread::sleep_for(300ms);  // drawn before the keys come
        client().Focus(top);
        return top;
    }
    bool Gone(const std::string& window) {
        return Until([&] {
            const auto windows = client().Windows();
            return std::find(windows.begin(), windows.end(), window) == windows.end();
        });
    }
    // A box over `over` answered by keyboard: Enter for its default ("确定"),
    // or Tab to "撤销" (its cancel button) and Enter.
    bool AnswerBoxByKeys(const std::string& over, bool undo, const std::string& shot) {
        const auto box = NewWindowOver(over);
        EXPECT_TRUE(box) << "the box " << shot;
        if (!box) return false;
        if (undo && !client().TabTo(*box, kBoxCancelRect)) {
            ADD_FAILURE() << "Tab reached no \"撤销\" in the box " << shot;
            return false;
        }
        Shot(shot);
        client().Key("Return");
        const bool gone = Gone(*box);
        client().Focus(over);
        return gone;
    }
    // The folder window of a download: the executable's path typed into its
    // field and Enter, its default button.
    bool ConfirmFoldersByKeys() {
        const auto folders = NewWindowOver(m_main);
        EXPECT_TRUE(folders) << "the folder window";
        if (!folders) return false;
        if (!client().TabTo(*folders, ControlRect("selpluginpath.xml", "download_path_edit"))) return false;
        client().Key("ctrl+a");
        client().Type(Exe());
        client().Key("Return");
        const bool taken = Gone(*folders);
        EXPECT_TRUE(taken) << "the folder window took the game's path";
        client().Focus(m_main);
        return taken;
    }
    // Only the plugins whose name holds the text, typed into the plugin
    // search box and Enter; the first row is then `first`, opened with its
    // details.
    bool SearchPluginsByKeys(const std::u32string& text, const std::string& first) {
        const size_t details = Calls("/Box/Game/getGamesPluginsDetails");
        if (!client().TabTo(m_main, kPluginSearchBox)) return false;
        client().Key("ctrl+a");
        client().Key("BackSpace");
        client().TypeUnicode(text);
        client().Key("Return");
        const bool found = Until([&] {
            const Json::Value asked = ClientHarness::Service().RequestsTo("/Box/Game/getGamesPluginsDetails");
            return asked.size() > details && FieldsOf(asked[asked.size() - 1])["plugins_id"] == first;
        });
        std::this_thread::sleep_for(1s);  // the row's pictures
        return found;
    }
    // The first row of the plugin list: Tab to the list, Down to the row,
    // Enter on its main button ("安装", or "查看" once installed).
    void PressFirstRow() {
        ASSERT_TRUE(client().TabTo(m_main, kPluginList)) << "Tab reached the plugin list";
        client().Key("Home");
        client().Key("Return");
    }
    // Uninstalled from the first row's "查看": its path view's "我要卸载", the
    // question and its "确定"; then the box that says where the files went.
    void UninstallFirstRow(const char* pluginId, const std::vector<std::string>& folders, const std::string& name,
                           bool undo) {
        ASSERT_TRUE(client().TabTo(m_main, kPluginList));
        client().Key("Home");
        client().Key("Return");
        const auto view = NewWindowOver(m_main);
        ASSERT_TRUE(view) << "the path view";
        ASSERT_TRUE(client().TabTo(*view, ControlRect("viewpath.xml", "unstall_btn")));
        client().Key("Return");
        const auto question = NewWindowOver(*view);
        ASSERT_TRUE(question) << "the question about the listed folders";
        Shot(std::string("uninstall-question-") + pluginId);
        client().Key("Return");
        ASSERT_TRUE(Until([&] { return AllThere(m_addOns, folders, false); })) << "the listed folders deleted";
        ASSERT_TRUE(Until([&] { return m_run.Balloons("卸载成功！", name) == 1; }));
        EXPECT_EQ(Installed(pluginId), "0");
        client().Focus(m_main);
        ASSERT_TRUE(AnswerBoxByKeys(m_main, undo, std::string("uninstall-trashed-") + pluginId));
        if (!undo) return;
        ASSERT_TRUE(Until([&] { return AllThere(m_addOns, folders, true); })) << "back with the undo";
        // (the record follows the folders)
        EXPECT_TRUE(Until([&] { return Installed(pluginId) == "1"; })) << Installed(pluginId);
    }

    void SignIn();
    void SearchAndGamePage();
    void PluginInstalledAndRemoved();
    void PackInstalledAndRemoved();
    void LocalAddOnUpdatedAndDeleted();
    void AcceleratorInstalledAndRemoved();

private:
    testsupport::WinePrefix m_prefix;
    SignedInClient m_run;
    std::string m_main;
    std::string m_game, m_addOns;
};

void KeyboardRoad::SignIn() {
    ASSERT_TRUE(client().Start());
    const auto login = client().WaitForWindows(2, 90s);
    ASSERT_TRUE(login) << "the login window over the main window";
    m_main = client().Windows().front();
    client().Focus(*login);
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(client().TabTo(*login, ControlRect("login.xml", "go_verify_btn")));
    client().Key("Return");
    ASSERT_TRUE(client().TabTo(*login, ControlRect("login.xml", "mobile_code_1")));
    client().Key("ctrl+a");
    client().Type("13800000000");
    ASSERT_TRUE(client().TabTo(*login, ControlRect("login.xml", "verify_code")));
    client().Type("123456");
    Shot("sign-in");
    client().Key("Return");  // the dialog's default button, "登录"
    ASSERT_TRUE(client().WaitForWindows(1)) << "signed in";
    client().Focus(m_main);
}

void KeyboardRoad::SearchAndGamePage() {
    ASSERT_TRUE(WaitForHomePage(client(), m_main, 0));
    ASSERT_TRUE(client().TabTo(m_main, kHomeSearchBox)) << "Tab reached the search box";
    client().TypeUnicode(U"怀旧");
    client().Key("Return");
    ASSERT_TRUE(Until([] { return Calls("/Box/Game/searchGamesCategory") == 1; })) << "the search asked";
    std::this_thread::sleep_for(1s);  // the tiles it found
    Shot("search");
    const size_t lists = Calls("/Box/Game/getGamesPluginsList");
    ASSERT_TRUE(client().TabTo(m_main, TileRect(0))) << "Tab reached the tile found";
    client().Key("Return");
    ASSERT_TRUE(Until([&] { return Calls("/Box/Game/getGamesPluginsList") > lists; })) << "its game page";
    ASSERT_TRUE(client().TabTo(m_main, kPluginTabRect)) << "Tab reached the plugin tab";
    client().Key("space");
    ASSERT_TRUE(Until([&] { return client().Shows(m_main, kTabMark, kTabMarkColour); })) << "the plugin tab open";
    Shot("game-page");
}

void KeyboardRoad::PluginInstalledAndRemoved() {
    ASSERT_TRUE(SearchPluginsByKeys(U"框架", "102"));
    ASSERT_TRUE(client().TabTo(m_main, kPluginList));
    client().Key("Down");
    // Into the row: the ring around its "安装".
    client().Key("Right");
    ASSERT_TRUE(client().RingAround(m_main, kFirstRowButtonRect)) << "the ring on the row's button";
    Shot("ring-in-list-row");
    client().Key("Return");
    ASSERT_TRUE(ConfirmFoldersByKeys());
    ASSERT_TRUE(Until([&] { return Reported("102", "3", "1"); }, 90s)) << "installed and reported";
    EXPECT_TRUE(Until([&] { return Installed("102") == "1"; }));
    ASSERT_TRUE(Exists(m_addOns + "/QueloraBar/QueloraBar.toc"));
    ASSERT_TRUE(Until([&] { return m_run.Balloons("安装成功！", "团队框架增强") == 1; }));
    Shot("plugin-installed");
    ASSERT_NO_FATAL_FAILURE(UninstallFirstRow("102", {"QueloraBar"}, "团队框架增强", true));
    EXPECT_TRUE(Exists(m_addOns + "/MyAddon/MyAddon.toc"));
}

void KeyboardRoad::PackInstalledAndRemoved() {
    ASSERT_TRUE(SearchPluginsByKeys(U"整合包", "101"));
    const size_t manifests = Calls("/files/packs/pack101.json");
    ASSERT_NO_FATAL_FAILURE(PressFirstRow());
    ASSERT_TRUE(ConfirmFoldersByKeys());
    const auto pack = NewWindowOver(m_main);
    ASSERT_TRUE(pack) << "the pack window";
    ASSERT_TRUE(Until([&] { return Calls("/files/packs/pack101.json") > manifests; })) << "the pack's manifest";
    std::this_thread::sleep_for(800ms);
    ASSERT_TRUE(client().TabTo(*pack, kPackInstallRect));
    client().Key("Return");
    // Its add-ons alone: the material and font parts unticked with Space.
    for (const char* option : {"installwnd_namematerial_option", "installwnd_namefont_option"}) {
        ASSERT_TRUE(client().TabTo(*pack, ControlRect("onekeyplugin.xml", option))) << option;
        client().Key("space");
    }
    Shot("pack-window");
    ASSERT_TRUE(client().TabTo(*pack, ControlRect("onekeyplugin.xml", "installwnd_install_btn")));
    client().Key("Return");
    ASSERT_TRUE(Until([&] { return Installed("101") == "1"; }, 90s)) << "the pack installed";
    EXPECT_TRUE(Exists(m_addOns + "/QueloraBar/QueloraBar.toc"));
    EXPECT_TRUE(Exists(m_addOns + "/DamageMeter"));
    // "安装前清空本地" cleared the add-ons into the Trash; "撤销" brings them back.
    ASSERT_TRUE(AnswerBoxByKeys(*pack, true, "pack-cleared-to-trash"));
    ASSERT_TRUE(Until([&] { return Exists(m_addOns + "/MyAddon/MyAddon.toc"); })) << "back with the undo";
    ASSERT_TRUE(AnswerBoxByKeys(*pack, false, "pack-undo-kept-both"));
    client().Key("Escape");
    ASSERT_TRUE(Gone(*pack)) << "Escape closed the pack window";
    client().Focus(m_main);
    ASSERT_NO_FATAL_FAILURE(UninstallFirstRow("101", {"QueloraBar", "DamageMeter"}, "一键插件整合包", false));
}

void KeyboardRoad::LocalAddOnUpdatedAndDeleted() {
    ASSERT_TRUE(client().TabTo(m_main, kLocalTabRect));
    client().Key("space");
    ASSERT_TRUE(Until([&] { return !client().Shows(m_main, kTabMark, kTabMarkColour); })) << "the local tab open";
    ASSERT_TRUE(client().TabTo(m_main, kChooseGameRect));
    client().Key("Return");
    const auto chooser = client().WaitForWindowNamed("^请选择魔兽世界的可执行程序$");
    ASSERT_TRUE(chooser) << "the file chooser";
    client().Focus(*chooser);
    for (int attempt = 0; attempt < 3 && Calls("/Box/Game/getGamesLocalPlugins") == 0; ++attempt) {
        client().Key("ctrl+l");
        client().Key("ctrl+a");
        client().Type(Exe());
        client().Key("Return");
        Until([&] { return Calls("/Box/Game/getGamesLocalPlugins") == 1; }, 15s);
    }
    ASSERT_EQ(Calls("/Box/Game/getGamesLocalPlugins"), 1u);
    client().Focus(m_main);
    std::this_thread::sleep_for(800ms);
    // The list, its first row (ClassicBar): Enter presses "检查更新", then
    // "更新插件" in its place.
    ASSERT_TRUE(client().TabTo(m_main, kLocalList));
    client().Key("Home");
    client().Key("Return");
    const std::string package = "/files/localplugins/111-1.15.3.zip";
    ASSERT_TRUE(Until([&] {
        if (ClientHarness::Service().RequestsTo(package).size() > 0) return true;
        client().Key("Return");
        std::this_thread::sleep_for(1s);
        return false;
    })) << "\"更新插件\" pressed by Enter";
    ASSERT_TRUE(Until([&] {
        return testsupport::ReadFile(m_addOns + "/ClassicBar/ClassicBar.toc").find("1.15.3") != std::string::npos;
    })) << "updated in place";
    // The old folder went to the Trash: the box that offers it back is kept.
    ASSERT_TRUE(AnswerBoxByKeys(m_main, false, "local-update-kept"));
    Shot("local-updated");
    // The row's menu by the menu key: its second entry, "删除插件".
    client().Key("Menu");
    std::this_thread::sleep_for(300ms);
    Shot("local-row-menu");
    client().Key("Down");
    client().Key("Return");
    ASSERT_TRUE(Until([&] { return !Exists(m_addOns + "/ClassicBar"); })) << "deleted from its row menu";
    EXPECT_TRUE(Exists(Trash() + "/files/ClassicBar/ClassicBar.toc"));
    ASSERT_TRUE(AnswerBoxByKeys(m_main, true, "local-trashed"));
    ASSERT_TRUE(Until([&] { return Exists(m_addOns + "/ClassicBar/ClassicBar.toc"); })) << "back with the undo";
}

void KeyboardRoad::AcceleratorInstalledAndRemoved() {
    auto hive = [&] { return testsupport::ReadFile(m_prefix.path() + "/system.reg"); };
    ASSERT_TRUE(client().TabTo(m_main, kNarrowApps)) << "Tab reached the navigation's applications";
    client().Key("Return");
    ASSERT_TRUE(Until([&] { return client().Shows(m_main, AppRowButton(0), kDownloadGreen); })) << "the apps page";
    ASSERT_TRUE(client().TabTo(m_main, kAppRowButtonRect));
    client().Key("Return");
    ASSERT_TRUE(Until([&] { return m_run.Balloons("安装成功！", "Ravo加速器") == 1; }, 120s))
        << "the install detected in the prefix's registry";
    EXPECT_TRUE(Until([&] { return hive().find(kRavoUninstallKey) != std::string::npos; }, 60s));
    Shot("accelerator-installed");
    // "卸载" where the download button was.
    ASSERT_TRUE(client().TabTo(m_main, kAppRowButtonRect));
    client().Key("Return");
    ASSERT_TRUE(Until([&] { return m_run.Balloons("卸载成功！", "Ravo加速器") == 1; }, 120s));
    EXPECT_TRUE(Until([&] { return hive().find(kRavoUninstallKey) == std::string::npos; }, 60s));
}

class E2eKeyboardRoad : public RoadSteps<KeyboardRoad> {};

} // namespace

ROAD_STEP(E2eKeyboardRoad, SignIn)
ROAD_STEP(E2eKeyboardRoad, SearchAndGamePage)
ROAD_STEP(E2eKeyboardRoad, PluginInstalledAndRemoved)
ROAD_STEP(E2eKeyboardRoad, PackInstalledAndRemoved)
ROAD_STEP(E2eKeyboardRoad, LocalAddOnUpdatedAndDeleted)
ROAD_STEP(E2eKeyboardRoad, AcceleratorInstalledAndRemoved)
