// The client as a player who cannot see the screen meets it: read and driven
// through the accessibility bus alone, as a screen reader does, by role and
// name (support/a11y.py, on pyatspi), never by a position on the screen nor
// by a key. The road: sign in by a text-message code, open a game's page
// from the home page, its plugin tab, search, install a plugin through its
// folder window and uninstall it again, a one-click pack installed and
// removed, a local add-on updated and deleted (the game chosen in the file
// chooser through its own tree), and an accelerator installed and removed
// under Wine. The steps follow one another on one client; once one failed,
// the rest do not run. The trees of the windows met are saved beside the
// screenshots (e2e-a11y-*.txt).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "e2e/ClientHarness.h"
#include "e2e/E2ePluginSteps.h"
#include "e2e/RoadSteps.h"
#include "e2e/SignedInClient.h"
#include "support/AccessibilityBus.h"
#include "support/TempDir.h"
#include "support/WinePrefix.h"

using namespace e2e;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

using Args = std::vector<std::string>;

class TreeRoad {
public:
    TreeRoad() : m_a11y(m_run.bus.Address()) {
        for (const auto& [name, value] : m_a11y.Environment()) client().SetEnv(name, value);
        m_game = MakeRoadWorld(client(), m_prefix.path(), QUELORA_WINDOWS_PROGRAMS);
        m_addOns = m_game + "/Interface/AddOns";
    }
    ~TreeRoad() { client().Stop(); }

    ClientHarness& client() { return m_run.client; }
    std::string Exe() const { return m_game + "/WowClassic.exe"; }
    std::string Installed(const char* pluginId) { return PluginRecord(client(), pluginId, L"installed"); }
    bool AllThere(const std::vector<std::string>& folders, bool there) {
        return Until([&] { return e2e::AllThere(m_addOns, folders, there); });
    }

    // One step through the tree; its output on failure, with the tree then.
    bool Step(const Args& arguments) {
        const testsupport::AccessibilityBus::Result r = m_a11y.Run(arguments);
        if (r.code == 0) return true;
        std::string words;
        for (const std::string& a : arguments) words += " " + a;
        ADD_FAILURE() << "a11y.py" << words << ": " << r.output << "\nthe tree:\n" << m_a11y.Run({"tree"}).output;
        return false;
    }
    // The tree as a screen reader reads it, into the screenshots' folder.
    void SaveTree(const std::string& name) {
        const std::string shot = client().Screenshot("a11y-" + name);
        std::ofstream(fs::path(shot).replace_extension(".txt")) << m_a11y.Run({"tree"}).output;
    }

    // Only the plugins whose name holds the text: typed into the plugin
    // search box and its button; the first row is then `first`, alone.
    bool Search(const std::string& text, const std::string& first) {
        return Step({"type", "text", "搜索插件", text}) && Step({"click", "push button", "搜索插件"}) &&
               Step({"wait", "list item", first}) &&
               Step({"wait", "list item", "~^(?!" + first + "$)", "--gone"});
    }
    // The folder window of a download, answered with the game's program:
    // "安装" once its field shows the path.
    bool ConfirmFolders() {
        const std::string window = "选择魔兽世界路径";
        if (!Step({"wait", "dialog", window}) || !Step({"type", "text", "魔兽世界路径：", Exe(), "--in", window}))
            return false;
        const std::string shown = m_a11y.Run({"text", "text", "魔兽世界路径：", "--in", window}).output;
        EXPECT_EQ(shown, Exe() + "\n") << "the field took the path";
        return shown == Exe() + "\n" && Step({"click", "push button", "安装", "--in", window}) &&
               Step({"wait", "dialog", window, "--gone"});
    }
    // The box that tells what went to the Trash, answered by one of its
    // buttons: "确定", or "撤销" to undo. It is the newest window, the last
    // the tree lists, and the only one with such a button.
    bool AnswerBox(const std::string& button, const std::string& shot) {
        if (!Step({"wait", "push button", button, "--nth", "-1", "--timeout", "90"})) return false;
        SaveTree(shot);
        return Step({"click", "push button", button, "--nth", "-1"}) && Step({"wait", "push button", button, "--gone"});
    }
    // Uninstalled from the row's "查看": its path view's "我要卸载", the
    // question about the listed folders (a dialog whose Enter button is
    // marked as its default), then the box that says where the files went,
    // answered by `answer`.
    void Uninstall(const std::string& row, const char* pluginId, const std::vector<std::string>& folders,
                   const std::string& answer) {
        ASSERT_TRUE(Step({"click", "push button", "查看", "--under", "list item:" + row}));
        ASSERT_TRUE(Step({"click", "push button", "我要卸载", "--in", "查看路径"}));
        ASSERT_TRUE(Step({"wait", "push button", "确定卸载"}));
        const std::string states = m_a11y.Run({"states", "push button", "确定卸载"}).output;
        EXPECT_NE(states.find("is default"), std::string::npos) << states;
        SaveTree(std::string("question-") + pluginId);
        ASSERT_TRUE(Step({"click", "push button", "确定卸载"})) << "the question about the listed folders";
        ASSERT_TRUE(AllThere(folders, false)) << "the listed folders deleted";
        ASSERT_TRUE(Until([&] { return m_run.Balloons("卸载成功！", row) == 1; }));
        EXPECT_EQ(Installed(pluginId), "0");
        ASSERT_TRUE(AnswerBox(answer, std::string("uninstalled-") + pluginId));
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
    testsupport::AccessibilityBus m_a11y;
    std::string m_game, m_addOns;
};

void TreeRoad::SignIn() {
    ASSERT_EQ(m_a11y.Error(), "");
    ASSERT_TRUE(client().Start());
    // The dialog, its page of the text-message code, the fields named by
    // their prompts, the button.
    ASSERT_TRUE(Step({"wait", "dialog", "登录", "--timeout", "120"}));
    SaveTree("login");
    ASSERT_TRUE(Step({"click", "push button", "切换到验证码注册/登录", "--in", "登录"}));
    ASSERT_TRUE(Step({"type", "text", "请输入手机号码", "13800000000", "--in", "登录"}));
    ASSERT_TRUE(Step({"type", "text", "请输入验证码", "123456", "--in", "登录"}));
    ASSERT_TRUE(Step({"click", "push button", "登录", "--in", "登录"}));
    ASSERT_TRUE(Step({"wait", "dialog", "登录", "--gone"}));
}

void TreeRoad::SearchAndGamePage() {
    // The first game of the home page, its plugin tab.
    ASSERT_TRUE(Step({"click", "push button", "~^魔兽世界-", "--timeout", "90"}));
    ASSERT_TRUE(Step({"click", "page tab", "插件"}));
    ASSERT_TRUE(Step({"wait", "text", "搜索插件"}));
}

void TreeRoad::PluginInstalledAndRemoved() {
    ASSERT_TRUE(Search("框架", "团队框架增强"));
    SaveTree("plugins");
    ASSERT_TRUE(Step({"click", "push button", "安装", "--under", "list item:团队框架增强"}));
    ASSERT_TRUE(Step({"wait", "dialog", "选择魔兽世界路径"}));
    SaveTree("folder-window");
    EXPECT_TRUE(Step({"audit", "--in", "选择魔兽世界路径"}));
    ASSERT_TRUE(ConfirmFolders());
    ASSERT_TRUE(Until([] { return Reported("102", "3", "1"); }, 90s)) << "installed and reported";
    EXPECT_TRUE(Exists(m_addOns + "/QueloraBar/QueloraBar.toc"));
    ASSERT_TRUE(Step({"wait", "push button", "查看", "--under", "list item:团队框架增强"})) << "the row shows it installed";
    ASSERT_NO_FATAL_FAILURE(Uninstall("团队框架增强", "102", {"QueloraBar"}, "撤销"));
    ASSERT_TRUE(AllThere({"QueloraBar"}, true)) << "back with the undo";
    EXPECT_TRUE(Until([&] { return Installed("102") == "1"; }));
    EXPECT_TRUE(Exists(m_addOns + "/MyAddon/MyAddon.toc"));
}

void TreeRoad::PackInstalledAndRemoved() {
    ASSERT_TRUE(Search("整合包", "一键插件整合包"));
    ASSERT_TRUE(Step({"click", "push button", "安装", "--under", "list item:一键插件整合包"}));
    ASSERT_TRUE(ConfirmFolders());
    // The pack's window: "安装" below its details opens the choice of its
    // parts, whose "安装" comes first in the tree; its add-ons alone.
    ASSERT_TRUE(Step({"click", "push button", "安装", "--in", "一键安装", "--timeout", "90"}));
    // Its update notes, named by their heading, read as text; its pictures as named rows.
    EXPECT_TRUE(Until([&] {
        return m_a11y.Run({"text", "text", "更新说明", "--in", "一键安装"}).output.starts_with("2024年6月更新：\n1. ");
    })) << m_a11y.Run({"text", "text", "更新说明", "--in", "一键安装"}).output;
    EXPECT_TRUE(Step({"wait", "list item", "图片1", "--under", "list:图片列表", "--in", "一键安装"}));
    for (const char* part : {"安装材质", "安装字体"}) ASSERT_TRUE(Step({"click", "check box", part, "--in", "一键安装"}));
    SaveTree("pack-window");
    ASSERT_TRUE(Step({"click", "push button", "安装", "--in", "一键安装"}));
    ASSERT_TRUE(Until([&] { return Installed("101") == "1"; }, 90s)) << "the pack installed";
    EXPECT_TRUE(Exists(m_addOns + "/QueloraBar/QueloraBar.toc"));
    EXPECT_TRUE(Exists(m_addOns + "/DamageMeter"));
    // "安装前清空本地" cleared the add-ons into the Trash; "撤销" brings them back.
    ASSERT_TRUE(AnswerBox("撤销", "pack-cleared-to-trash"));
    ASSERT_TRUE(AllThere({"MyAddon/MyAddon.toc"}, true)) << "back with the undo";
    ASSERT_TRUE(AnswerBox("确定", "pack-undo-kept-both"));
    // The window's own close button, the first of its two.
    ASSERT_TRUE(Step({"click", "push button", "关闭", "--in", "一键安装"}));
    ASSERT_TRUE(Step({"wait", "dialog", "一键安装", "--gone"}));
    ASSERT_NO_FATAL_FAILURE(Uninstall("一键插件整合包", "101", {"QueloraBar", "DamageMeter"}, "确定"));
}

void TreeRoad::LocalAddOnUpdatedAndDeleted() {
    ASSERT_TRUE(Step({"click", "page tab", "本地插件"}));
    ASSERT_TRUE(Step({"click", "push button", "选择游戏"}));
    // GTK's file chooser, at the folder of the game it found: the program
    // opened from its file list.
    const std::string chooser = "请选择魔兽世界的可执行程序";
    ASSERT_TRUE(Step({"wait", "file chooser", chooser}));
    SaveTree("file-chooser");
    ASSERT_TRUE(Step({"click", "table cell", "WowClassic.exe", "--in", chooser, "--action", "activate"}));
    ASSERT_TRUE(Until([] { return Calls("/Box/Game/getGamesLocalPlugins") == 1; })) << "the local add-ons asked for";
    // Its first row, ClassicBar: "检查更新", then "更新插件" in its place.
    ASSERT_TRUE(Step({"click", "push button", "检查更新", "--under", "list item:~ClassicBar"}));
    ASSERT_TRUE(Step({"click", "push button", "更新插件", "--under", "list item:~ClassicBar"}));
    ASSERT_TRUE(Until([&] {
        return testsupport::ReadFile(m_addOns + "/ClassicBar/ClassicBar.toc").find("1.15.3") != std::string::npos;
    })) << "updated in place";
    // The old folder went to the Trash: the box that offers it back is kept.
    ASSERT_TRUE(AnswerBox("确定", "local-update-kept"));
    // The row's menu, its "删除插件".
    ASSERT_TRUE(Step({"click", "push button", "更多操作", "--under", "list item:~ClassicBar"}));
    ASSERT_TRUE(Step({"wait", "menu", "本地插件菜单"}));
    SaveTree("local-row-menu");
    ASSERT_TRUE(Step({"click", "menu item", "删除插件", "--under", "menu:本地插件菜单"}));
    ASSERT_TRUE(Step({"wait", "menu", "本地插件菜单", "--gone"}));
    ASSERT_TRUE(AllThere({"ClassicBar"}, false)) << "deleted from its row menu";
    EXPECT_TRUE(Exists(client().DataHome() + "/Trash/files/ClassicBar/ClassicBar.toc"));
    ASSERT_TRUE(AnswerBox("撤销", "local-trashed"));
    ASSERT_TRUE(AllThere({"ClassicBar/ClassicBar.toc"}, true)) << "back with the undo";
}

void TreeRoad::AcceleratorInstalledAndRemoved() {
    auto hive = [&] { return testsupport::ReadFile(m_prefix.path() + "/system.reg"); };
    // The page of applications reads as a list of rows, each named by its
    // application, with its description, its size and its button.
    const std::string row = "list item:Ravo加速器";
    ASSERT_TRUE(Step({"click", "push button", "全部应用"}));
    ASSERT_TRUE(Step({"wait", "list item", "Ravo加速器", "--under", "list:应用列表"}));
    SaveTree("apps");
    ASSERT_TRUE(Step({"click", "push button", "下载", "--under", row}));
    ASSERT_TRUE(Until([&] { return m_run.Balloons("安装成功！", "Ravo加速器") == 1; }, 120s))
        << "the install detected in the prefix's registry";
    EXPECT_TRUE(Until([&] { return hive().find(kRavoUninstallKey) != std::string::npos; }, 60s));
    ASSERT_TRUE(Step({"click", "push button", "卸载", "--under", row})) << "in the place of its \"下载\"";
    ASSERT_TRUE(Until([&] { return m_run.Balloons("卸载成功！", "Ravo加速器") == 1; }, 120s));
    EXPECT_TRUE(Until([&] { return hive().find(kRavoUninstallKey) == std::string::npos; }, 60s));
}

class E2eA11y : public RoadSteps<TreeRoad> {};

} // namespace

ROAD_STEP(E2eA11y, SignIn)
ROAD_STEP(E2eA11y, SearchAndGamePage)
ROAD_STEP(E2eA11y, PluginInstalledAndRemoved)
ROAD_STEP(E2eA11y, PackInstalledAndRemoved)
ROAD_STEP(E2eA11y, LocalAddOnUpdatedAndDeleted)
ROAD_STEP(E2eA11y, AcceleratorInstalledAndRemoved)
