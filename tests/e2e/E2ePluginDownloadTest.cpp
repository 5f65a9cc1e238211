// Plugin downloads as a person meets them, in one signed-in client: the
// World of Warcraft executable chosen in the folder window through the file
// chooser, a free plugin from the click to its files in "Interface/AddOns"
// with the record, the reports and the balloon; a cancel and a cut transfer
// that both resume, each install over an earlier plugin's QueloraBar asked
// about; a wrong digest and an escaping archive that install nothing; a
// sign-out that stops every transfer; a paid plugin bought through the
// payment window's QR code, and an order that closes; a plugin over the
// player's own same-named add-on folder, asked about first and undone
// after. The tests follow one another on the same client and game page.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>

#include "e2e/ClientHarness.h"
#include "e2e/E2ePluginSteps.h"
#include "e2e/SignedInClient.h"

using namespace e2e;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// The file chooser's title, by its Latin part.
constexpr const char* kChooserTitle = "winterspringlauncher";

class E2ePluginDownloads : public SignedInSuite<E2ePluginDownloads, GameFolder> {
public:
    static bool Prepare() {
        s->game = MakeGameInPrefix(s->client);
        // An add-on of the player's own.
        testsupport::WriteFile(s->game + "/Interface/AddOns/MyAddon/MyAddon.toc", "## Title: MyAddon\n");
        return s->StartAndSignIn() && OpenPluginTab(s->client, s->main);
    }

protected:
    static bool Until(const std::function<bool()>& done, std::chrono::milliseconds t = 30s) {
        return ClientHarness::Until(done, t);
    }

    std::string AddOns() { return s->game + "/Interface/AddOns"; }
    std::string ConfigIni() {
        const std::string path = ConfigIniPath(client());
        return fs::exists(path) ? testsupport::ReadFile(path) : std::string();
    }
    std::string Installed(const std::string& pluginId) { return PluginRecord(client(), pluginId, L"installed"); }
    void Search(const std::u32string& text, const std::string& first) {
        ASSERT_TRUE(SearchPlugins(client(), main(), text, first));
    }
    // The add-on folder holds the player's own add-on and others, none of
    // which the plugin would replace: no question.
    void ConfirmFolders() { ASSERT_TRUE(ConfirmPluginFolders(client(), s->game + "/WowClassic.exe", Occupied::No)); }
    // A failure box: its screenshot, then its one button.
    void CloseBox(const std::string& shot) {
        auto box = client().WaitForWindows(2);
        ASSERT_TRUE(box) << "a message box";
        client().Screenshot(shot);
        client().Click(*box, kBoxOnlyButton);
        ASSERT_TRUE(client().WaitForWindows(1));
    }

    // The entries of the client's Trash that came from a place named name
    // ("name.trashinfo", "name.2.trashinfo", ...).
    // The entries below an add-on folder, relative to it, sorted.
    std::vector<std::string> Listing(const std::string& addOn) {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& e : fs::recursive_directory_iterator(AddOns() + "/" + addOn, ec))
            names.push_back(fs::relative(e.path(), AddOns()).string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // The entry of the client's Trash that holds a file of that name ("" when none).
    std::string TrashedWith(const std::string& file) {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(client().DataHome() + "/Trash/files", ec))
            if (fs::exists(e.path() / file)) return e.path();
        return "";
    }
    size_t Trashed(const std::string& name) {
        size_t n = 0;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(client().DataHome() + "/Trash/info", ec)) {
            const std::string file = e.path().filename();
            n += file == name + ".trashinfo" ||
                 (file.rfind(name + ".", 0) == 0 && std::isdigit(static_cast<unsigned char>(file[name.size() + 1])));
        }
        return n;
    }
    // The box after an install that replaced QueloraBar, answered "确定"
    // (the install stays); the old QueloraBar is one more in the Trash.
    void KeepReplaced(const std::string& shot, size_t trashedBefore) {
        ASSERT_TRUE(AnswerBox(client(), main(), kBoxOk, shot));
        EXPECT_EQ(Trashed("QueloraBar"), trashedBefore + 1);
        EXPECT_TRUE(fs::exists(AddOns() + "/QueloraBar/QueloraBar.toc"));
    }
};

} // namespace

TEST_F(E2ePluginDownloads, AFreePluginFromTheClickToItsFilesRecordReportsAndBalloon) {
    Search(U"背包", "104");
    // 4 MiB at 1 MiB/s: time to see the transfer (the size query counts as a call).
    Json::Value slow;
    slow["rate"] = 1 << 20;
    slow["count"] = 2;
    ClientHarness::Service().InjectFault("/files/packages/large.zip", "slow", slow);

    client().Click(main(), kFirstRowButton);
    auto folders = client().WaitForWindows(2);
    ASSERT_TRUE(folders) << "the folder window";
    client().Screenshot("plugin-folder-window");
    client().Click(*folders, ControlCentre("selpluginpath.xml", "choose_download_btn"));
    auto chooser = client().WaitForWindowNamed(kChooserTitle);
    ASSERT_TRUE(chooser) << "the file chooser";
    client().Screenshot("plugin-file-chooser");
    // A Return that came after the chooser closed would press the folder
    // window's browse button, which keeps the focus, and open it again.
    ASSERT_TRUE(ChooseExecutable(client(), kChooserTitle, s->game + "/WowClassic.exe", "plugin-file-chooser-typed"));
    client().Screenshot("plugin-folder-window-chosen");
    client().Click(*folders, ControlCentre("selpluginpath.xml", "ok_btn"));
    // The add-on folder holds the player's own add-on, which this plugin
    // does not replace: no question.
    ASSERT_TRUE(client().WaitForWindows(1));
    client().Screenshot("plugin-row-waiting");
    ASSERT_TRUE(Until([] { return Sent("large.zip") >= 2 << 20; })) << "half of it sent";
    client().Settled(main());
    client().Screenshot("plugin-row-downloading");

    ASSERT_TRUE(Until([] { return Reported("104", "3", "1"); }, 60s)) << "installed and reported";
    client().Settled(main());
    client().Screenshot("plugin-row-installed");
    EXPECT_TRUE(fs::exists(AddOns() + "/Large/part00.bin"));
    EXPECT_TRUE(fs::exists(AddOns() + "/Large/part63.bin"));
    EXPECT_TRUE(fs::exists(AddOns() + "/MyAddon/MyAddon.toc")) << "the player's own add-on stays";
    // The worker reports; the window writes the record once it hears of it.
    EXPECT_TRUE(Until([&] { return Installed("104") == "1"; })) << "recorded as installed";
    const std::string ini = ConfigIni();
    EXPECT_NE(ini.find("[plugin_104]"), std::string::npos) << ini;
    EXPECT_NE(ini.find("exe_path=" + s->game + "/WowClassic.exe"), std::string::npos) << ini;
    EXPECT_NE(ini.find("install_path=" + AddOns() + "/"), std::string::npos) << ini;

    // One report per phase, with the transfer's bytes.
    const std::vector<Fields> reports = Reports("104");
    ASSERT_EQ(reports.size(), 3u);
    const std::string size = std::to_string(fs::file_size(AddOns() + "/large.zip"));
    EXPECT_EQ(reports[0], (Fields{{"object_id", "104"}, {"report_type", "2"}, {"op_type", "1"}, {"op_status", "1"},
                                  {"code", "0"}, {"down_flows", size}, {"token", reports[0].at("token")},
                                  {"ts", reports[0].at("ts")}}));
    EXPECT_EQ(reports[1].at("op_type") + reports[1].at("op_status") + reports[1].at("code") + "|" +
                  reports[1].at("down_flows"),
              "210|");
    EXPECT_EQ(reports[2].at("op_type") + reports[2].at("op_status") + reports[2].at("code") + "|" +
                  reports[2].at("down_flows"),
              "310|");

    // The balloon as the desktop's notification service got it.
    ASSERT_TRUE(Until([] { return !s->notifications->Calls().empty(); }, 60s)) << "the balloon";
    const auto balloon = s->notifications->Calls().back();
    EXPECT_EQ(balloon.summary, "安装成功！");
    EXPECT_EQ(balloon.body, "背包整合");
    EXPECT_EQ(balloon.timeout, 8000);
}

TEST_F(E2ePluginDownloads, ACancelledAndACutTransferBothResumeWhereTheyStopped) {
    Search(U"框架", "102");  // 102, addon.zip
    const std::string package = AddOns() + "/addon.zip";
    // It waits at 80 bytes until released: the cancel comes while it runs.
    Json::Value slow;
    slow["rate"] = 40;
    slow["hold_at"] = 80;
    slow["count"] = 2;
    ClientHarness::Service().InjectFault("/files/packages/addon.zip", "slow", slow);
    client().Click(main(), kFirstRowButton);
    ConfirmFolders();
    // The partial file is there from the start; its bytes reach the disk
    // when the transfer ends.
    ASSERT_TRUE(Until([&] { return fs::exists(package + ".part"); }));
    ASSERT_TRUE(Until([] { return Sent("addon.zip") >= 80; })) << "two seconds of it sent";
    client().Settled(main());
    client().Screenshot("plugin-row-before-cancel");
    client().Click(main(), kFirstRowButton);  // the cancel button
    ASSERT_TRUE(Until([] { return Reported("102", "1", "2"); })) << "the cancel is reported";
    ClientHarness::Service().Release("/files/packages/addon.zip");
    client().Settled(main());
    client().Screenshot("plugin-row-cancelled");
    const uintmax_t kept = fs::file_size(package + ".part");
    EXPECT_GT(kept, 0u) << "the partial file stays for the resume";
    EXPECT_FALSE(fs::exists(package));

    // Again: the transfer asks for the rest only, and the plugin installs.
    client().Click(main(), kFirstRowButton);
    ConfirmFolders();
    ASSERT_TRUE(Until([] { return Reported("102", "3", "1"); })) << "installed";
    const std::vector<Json::Value> gets = Transfers("addon.zip");
    ASSERT_GE(gets.size(), 2u);
    EXPECT_EQ(gets.back()["range"].asString().rfind("bytes=" + std::to_string(kept) + "-", 0), 0u)
        << gets.back()["range"].asString();
    EXPECT_TRUE(fs::exists(AddOns() + "/QueloraBar/QueloraBar.toc"));

    // A transfer the service cuts fails with its box; the next click resumes it.
    Search(U"追踪", "103");  // 103, addon-secret.zip, with its password
    Json::Value cut;
    cut["bytes"] = 700;
    cut["count"] = 2;
    ClientHarness::Service().InjectFault("/files/packages/addon-secret.zip", "cut", cut);
    client().Click(main(), kFirstRowButton);
    ConfirmFolders();
    CloseBox("plugin-download-failed-box");
    client().Settled(main());
    client().Screenshot("plugin-row-download-failed");
    EXPECT_TRUE(Reported("103", "1", "2"));
    const size_t trashed = Trashed("QueloraBar");
    client().Click(main(), kFirstRowButton);
    // 103 brings QueloraBar too, which 102's record lists, not its own: the
    // client asks before it replaces it, and the old one goes to the Trash.
    ASSERT_TRUE(ConfirmPluginFolders(client(), s->game + "/WowClassic.exe", Occupied::Yes));
    ASSERT_TRUE(Until([] { return Reported("103", "3", "1"); })) << "installed after the resume";
    EXPECT_EQ(Transfers("addon-secret.zip").back()["range"].asString(), "bytes=700-");
    KeepReplaced("plugin-replaced-kept", trashed);
}

TEST_F(E2ePluginDownloads, AWrongDigestAndAnEscapingArchiveInstallNothing) {
    Search(U"伤害", "105");  // 105: announced with a wrong digest
    client().Click(main(), kFirstRowButton);
    ConfirmFolders();
    CloseBox("plugin-verify-failed-box");
    client().Settled(main());
    client().Screenshot("plugin-row-verify-failed");
    EXPECT_TRUE(Reported("105", "2", "2"));
    EXPECT_FALSE(Reported("105", "3", "1"));
    EXPECT_EQ(Installed("105"), "");
    EXPECT_FALSE(fs::exists(AddOns() + "/addon.zip")) << "the package that failed its check is gone";

    Search(U"冷却", "106");  // 106: its second entry leaves the add-on folder
    client().Click(main(), kFirstRowButton);
    ConfirmFolders();
    CloseBox("plugin-unzip-failed-box");
    client().Settled(main());
    client().Screenshot("plugin-row-unzip-failed");
    EXPECT_TRUE(Reported("106", "3", "2"));
    EXPECT_FALSE(fs::exists(s->game + "/Interface/escaped.txt"));
    EXPECT_FALSE(fs::exists(AddOns() + "/Good")) << "not even the good entry";
    std::vector<std::string> interface;
    for (const auto& e : fs::directory_iterator(s->game + "/Interface")) interface.push_back(e.path().filename());
    EXPECT_EQ(interface, std::vector<std::string>{"AddOns"}) << "no staging folder or entry left beside it";
    EXPECT_EQ(Installed("106"), "");
}

TEST_F(E2ePluginDownloads, SigningOutStopsEveryTransfer) {
    Search(U"增强", "102");  // 102 (installed already), then 109 in the second row
    // Some forty seconds for its two kilobytes: the sign-out comes while it runs.
    Json::Value slow;
    slow["rate"] = 50;
    slow["count"] = -1;
    ClientHarness::Service().InjectFault("/files/packages/corrupt.zip", "slow", slow);
    client().Click(main(), kSecondRowButton);
    ConfirmFolders();
    ASSERT_TRUE(Until([] { return Sent("corrupt.zip") >= 50; })) << "a second of it sent";
    client().Settled(main());
    client().Screenshot("plugin-row-before-sign-out");

    client().Click(main(), kUserButton);
    client().Click(main(), kMenuLogout);
    auto confirm = client().WaitForWindows(2);
    ASSERT_TRUE(confirm);
    client().Click(*confirm, ControlCentre("logout.xml", "ok_logout"));
    ASSERT_TRUE(client().WaitGone(*confirm));
    auto running = client().WaitForWindows(2);
    ASSERT_TRUE(running) << "the question about the running tasks";
    client().Screenshot("plugin-sign-out-question");
    client().Click(*running, kBoxOk);
    ASSERT_TRUE(client().WaitGone(*running));
    ASSERT_TRUE(Until([] { return Reported("109", "1", "2"); })) << "the transfer stopped and reported";
    const size_t gets = Transfers("corrupt.zip").size();
    const size_t homePages = Calls("/Box/Game/getSoftwaresList");
    s->main = SignInByCode(client(), "13800000000");
    ASSERT_FALSE(s->main.empty());
    client().Settled(main());
    client().Screenshot("plugin-row-after-sign-out");
    EXPECT_EQ(Transfers("corrupt.zip").size(), gets) << "nothing goes on after the sign-out";
    EXPECT_FALSE(Reported("109", "2", "1"));

    // Back to the game page for the next tests.
    ClientHarness::Service().InjectFault("/files/packages/corrupt.zip", "slow", Json::Value(Json::objectValue));
    ASSERT_TRUE(OpenPluginTab(client(), main(), homePages));
}

TEST_F(E2ePluginDownloads, APaidPluginIsBoughtThroughItsQrCodeThenDownloadsAndACountIsDeducted) {
    Search(U"拍卖", "108");  // 108, paid, none left
    // An order that closes says so, and closing the window starts nothing.
    Json::Value states;
    states["order_states"] = Json::Value(Json::arrayValue);
    states["order_states"].append("CLOSED");
    ClientHarness::Service().SetData(states);
    client().Click(main(), kFirstRowButton);
    auto pay = client().WaitForWindows(2);
    ASSERT_TRUE(pay) << "the payment window";
    ASSERT_TRUE(Until([] { return Calls("/Box/Order/query") >= 1; }, 60s));
    client().Settled(*pay);
    client().Screenshot("pay-window-closed-order");
    client().Click(*pay, ControlCentre("pay.xml", "close_btn"));
    ASSERT_TRUE(client().WaitForWindows(1));
    // A folder window would open as the payment window closes.
    client().Settled(main());
    EXPECT_EQ(client().Windows().size(), 1u) << "no folder window after an unpaid order";

    // Paid at the first poll.
    states["order_states"][0] = "SUCCESS";
    ClientHarness::Service().SetData(states);
    client().Click(main(), kFirstRowButton);
    pay = client().WaitForWindows(2);
    ASSERT_TRUE(pay) << "the payment window";
    ASSERT_TRUE(Until([] { return Calls("/Box/Order/pay") == 2; }));
    const std::string picture = client().ProgramFolder() + "/cache/PayCode.png";
    // The picture has a point per module and no margin: read as a camera
    // would see it on screen, larger and on white.
    // The first order's picture may still be there until this order's takes its place.
    const auto asked = [] {
        const Json::Value queries = ClientHarness::Service().RequestsTo("/Box/Order/query");
        return queries.size() < 2 ? std::string()
                                  : "https://pay.quelora.invalid/qr/" +
                                        FieldsOf(queries[queries.size() - 1])["trade_order_no"];
    };
    std::string decoded;
    ASSERT_TRUE(Until([&] {
        decoded = testsupport::RunOutput("convert '" + picture + "' -scale 800% -bordercolor white -border 40 png:- " +
                                         "2>/dev/null | zbarimg --raw -q - 2>/dev/null");
        while (!decoded.empty() && std::isspace(static_cast<unsigned char>(decoded.back()))) decoded.pop_back();
        return !decoded.empty() && decoded == asked();
    })) << "the order's QR picture: " << decoded;
    client().Screenshot("pay-window");
    const Json::Value order = ClientHarness::Service().RequestsTo("/Box/Order/pay")[1];
    EXPECT_EQ(FieldsOf(order)["parallelism_id"], "108");
    EXPECT_EQ(FieldsOf(order)["type"], "1");
    // The window closes by itself after the payment and the folders come next.
    ASSERT_TRUE(Until([&] {
        const auto windows = client().Windows();
        return windows.size() == 2 && windows.back() != *pay;
    })) << "the folder window after the payment";
    // The code is the order the window asked about.
    const Json::Value queries = ClientHarness::Service().RequestsTo("/Box/Order/query");
    ASSERT_GE(queries.size(), 2u);
    EXPECT_EQ(decoded, "https://pay.quelora.invalid/qr/" + FieldsOf(queries[queries.size() - 1])["trade_order_no"]);
    // Its QueloraBar takes the place of 103's.
    const size_t trashed = Trashed("QueloraBar");
    ASSERT_TRUE(ConfirmPluginFolders(client(), s->game + "/WowClassic.exe", Occupied::Yes));
    ASSERT_TRUE(Until([] { return Reported("108", "3", "1"); }, 60s)) << "installed";
    KeepReplaced("plugin-paid-replaced-kept", trashed);
    ASSERT_TRUE(Until([] { return Calls("/Box/Game/deductingDownloads") == 1; })) << "one download counted off";
    const Fields deduction = FieldsOf(ClientHarness::Service().RequestsTo("/Box/Game/deductingDownloads")[0]);
    EXPECT_EQ(deduction.at("parallelism_id"), "108");
    EXPECT_EQ(deduction.at("type"), "1");
    client().Settled(main());
    client().Screenshot("plugin-row-paid-installed");
}

TEST_F(E2ePluginDownloads, APluginOverThePlayersOwnSameNamedFolderAsksAndItsUndoBringsItBack) {
    // The player put a QueloraBar of their own, with a file of theirs, in the
    // place of the one the plugins brought; 110 brings a QueloraBar too.
    fs::remove_all(AddOns() + "/QueloraBar");
    testsupport::WriteFile(AddOns() + "/QueloraBar/QueloraBar.toc", "## Title: QueloraBar\n## Version: mine\n");
    testsupport::WriteFile(AddOns() + "/QueloraBar/PlayerTweaks.lua", "-- the player's tweaks\n");
    const std::vector<std::string> before = Listing("QueloraBar");
    Search(U"姓名板", "110");
    client().Click(main(), kFirstRowButton);
    // The question names the folder; "继续" installs.
    ASSERT_TRUE(ConfirmPluginFolders(client(), s->game + "/WowClassic.exe", Occupied::Yes));
    ASSERT_TRUE(Until([] { return Reported("110", "3", "1"); })) << "installed";
    const std::vector<std::string> installed = Listing("QueloraBar");
    EXPECT_NE(installed, before);
    EXPECT_FALSE(fs::exists(AddOns() + "/QueloraBar/PlayerTweaks.lua"));
    const std::string trashed = TrashedWith("PlayerTweaks.lua");
    ASSERT_FALSE(trashed.empty()) << "the player's folder, whole, in the Trash";
    EXPECT_EQ(testsupport::ReadFile(trashed + "/PlayerTweaks.lua"), "-- the player's tweaks\n");
    EXPECT_TRUE(fs::exists(client().DataHome() + "/Trash/info/" + fs::path(trashed).filename().string() + ".trashinfo"));

    // "撤销" on the box after the install: the player's folder is back as it
    // was, the plugin's gone, and the row and the record say it is not
    // installed.
    ASSERT_TRUE(AnswerBox(client(), main(), kBoxCancel, "plugin-replaced-undo"));
    ASSERT_TRUE(Until([&] { return Listing("QueloraBar") == before; })) << "the player's folder back";
    EXPECT_EQ(testsupport::ReadFile(AddOns() + "/QueloraBar/PlayerTweaks.lua"), "-- the player's tweaks\n");
    EXPECT_FALSE(fs::exists(trashed));
    EXPECT_TRUE(Until([&] { return Installed("110") == "0" || Installed("110").empty(); }));
    EXPECT_TRUE(fs::exists(AddOns() + "/MyAddon/MyAddon.toc"));
    client().Settled(main());
    client().Screenshot("plugin-row-install-undone");
}
