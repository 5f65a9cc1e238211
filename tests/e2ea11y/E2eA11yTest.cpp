// The client as a player who cannot see the screen meets it: read and driven
// through the accessibility bus alone, as a screen reader does, by role and
// name (support/a11y.py, on pyatspi), never by a position on the screen.
// The road: sign in by a text-message code, open a game's page from the
// home page, its plugin tab, search, install a plugin through its folder
// window, and uninstall it again. The trees of the sign-in window, the
// plugin page and the folder window are saved beside the screenshots.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "e2e/ClientHarness.h"
#include "e2e/E2ePluginSteps.h"
#include "support/AccessibilityBus.h"
#include "support/TempDir.h"

using namespace e2e;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

class E2eA11y : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto missing = ClientHarness::MissingTool()) GTEST_SKIP() << *missing;
        const char* session = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        ASSERT_TRUE(session) << "the runner's session bus";
        bus.emplace(session);
        ASSERT_EQ(bus->Error(), "");
        ClientHarness::Service().Reset();
        // The plugin's deletion list names what it brings.
        Json::Value data;
        data["catalogue"]["deletion_lists"]["102"] = "addon.json";
        ClientHarness::Service().SetData(data);
        for (const auto& [name, value] : bus->Environment()) client.SetEnv(name, value);
        client.SetEnv("GSETTINGS_BACKEND", "memory");
        client.WriteSetupIni("[install]\nreported=1\nchannel=1001\nhomepage_style=1\n");
    }

    // One step through the tree; its output on failure, with the tree then.
    bool Step(const std::vector<std::string>& arguments) {
        const testsupport::AccessibilityBus::Result r = bus->Run(arguments);
        if (r.code == 0) return true;
        std::string words;
        for (const std::string& a : arguments) words += " " + a;
        ADD_FAILURE() << "a11y.py" << words << ": " << r.output << "\nthe tree:\n" << bus->Run({"tree"}).output;
        return false;
    }
    // The tree as a screen reader reads it, into the screenshots' folder.
    void SaveTree(const std::string& name) {
        const std::string shot = client.Screenshot("a11y-" + name);
        const std::string path = fs::path(shot).replace_extension(".txt");
        std::ofstream(path) << bus->Run({"tree"}).output;
    }

    std::optional<testsupport::AccessibilityBus> bus;
    ClientHarness client;
};

} // namespace

TEST_F(E2eA11y, TheRoadWalkedThroughTheAccessibilityTreeAlone) {
    const std::string game = MakeGameInPrefix(client);
    const std::string addOns = game + "/Interface/AddOns";
    ASSERT_TRUE(client.Start());

    // Signing in: the dialog, its page of the text-message code, the fields
    // named by their prompts, the button.
    ASSERT_TRUE(Step({"wait", "dialog", "登录", "--timeout", "120"}));
    SaveTree("login");
    ASSERT_TRUE(Step({"click", "push button", "切换到验证码注册/登录", "--in", "登录"}));
    ASSERT_TRUE(Step({"type", "text", "请输入手机号码", "13800000000", "--in", "登录"}));
    ASSERT_TRUE(Step({"type", "text", "请输入验证码", "123456", "--in", "登录"}));
    ASSERT_TRUE(Step({"click", "push button", "登录", "--in", "登录"}));
    ASSERT_TRUE(Step({"wait", "dialog", "登录", "--gone"}));

    // The first game of the home page, its plugin tab, a search.
    ASSERT_TRUE(Step({"click", "push button", "~^魔兽世界-", "--timeout", "90"}));
    ASSERT_TRUE(Step({"click", "page tab", "插件"}));
    ASSERT_TRUE(Step({"wait", "text", "搜索插件"}));
    ASSERT_TRUE(Step({"type", "text", "搜索插件", "框架"}));
    ASSERT_TRUE(Step({"click", "push button", "搜索插件"}));
    ASSERT_TRUE(Step({"wait", "list item", "团队框架增强"}));
    ASSERT_TRUE(Step({"wait", "list item", "~^(?!团队框架增强$)", "--gone"})) << "the search left one row";
    SaveTree("plugins");

    // Its install button, the folder window answered with the game's program.
    ASSERT_TRUE(Step({"click", "push button", "安装", "--under", "list item:团队框架增强"}));
    ASSERT_TRUE(Step({"wait", "dialog", "选择魔兽世界路径"}));
    SaveTree("folder-window");
    EXPECT_TRUE(Step({"audit", "--in", "选择魔兽世界路径"}));
    ASSERT_TRUE(Step({"type", "text", "魔兽世界路径：", game + "/WowClassic.exe", "--in", "选择魔兽世界路径"}));
    ASSERT_TRUE(Step({"click", "push button", "安装", "--in", "选择魔兽世界路径"}));
    ASSERT_TRUE(ClientHarness::Until([] { return Reported("102", "3", "1"); }, 90s)) << "installed and reported";
    EXPECT_TRUE(fs::exists(addOns + "/QueloraBar/QueloraBar.toc"));
    ASSERT_TRUE(Step({"wait", "push button", "查看", "--under", "list item:团队框架增强"})) << "the row shows it installed";

    // Uninstalled from its folder view; the question and the note that
    // follows answered by their buttons.
    ASSERT_TRUE(Step({"click", "push button", "查看", "--under", "list item:团队框架增强"}));
    ASSERT_TRUE(Step({"click", "push button", "我要卸载", "--in", "查看路径"}));
    // The question is a dialog whose Enter button is marked as its default.
    ASSERT_TRUE(Step({"wait", "push button", "确定卸载"}));
    const std::string states = bus->Run({"states", "push button", "确定卸载"}).output;
    EXPECT_NE(states.find("is default"), std::string::npos) << states;
    SaveTree("question");
    ASSERT_TRUE(Step({"click", "push button", "确定卸载"})) << "the question about the listed folders";
    ASSERT_TRUE(ClientHarness::Until([&] { return !fs::exists(addOns + "/QueloraBar"); })) << "uninstalled";
    ASSERT_TRUE(Step({"click", "push button", "~^确定"})) << "the note that the files went to the Trash";
    EXPECT_TRUE(ClientHarness::Until([&] { return PluginRecord(client, "102", L"installed") == "0"; }));
    EXPECT_TRUE(Step({"wait", "push button", "安装", "--under", "list item:团队框架增强"}));
}
