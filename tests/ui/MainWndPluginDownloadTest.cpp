// The plugin rows' download side in the real main window: the start with its
// sign-in, payment, folder window and checks, a real task against the
// stand-in to the installed row, the progress and stage posts as the worker
// sends them, the cancel, the sign-out's reset and the paid-download count.
// The payment and folder windows are answered by the test (they have tests
// of their own); the end-to-end tests use the real ones.
#include <filesystem>

#include <json/reader.h>

#include "core/Records.h"
#include "install/InstallRecords.h"
#include "platform/IniFile.h"
#include "support/PeBuilder.h"
#include "ui/CatalogueTestSupport.h"
#include "ui/DownloadRows.h"

using namespace cataloguetest;

namespace {

constexpr int kState = 3, kSize = 4, kStatus = 5, kBar = 6, kInstall = 8, kCancel = 9, kView = 10;

class PluginWnd : public mainwndtest::TestMainWnd {
public:
    int pays = 0, payResult = 0, payTimes = 0;
    int folderWindows = 0, folderResult = 1;
    std::wstring chosenExe;  // what the user picks in the folder window
    std::vector<std::wstring> packsOpened;

protected:
    int RunPayWindow(const std::wstring&, const std::wstring&, int& times) override {
        ++pays;
        times = payTimes;
        return payResult;
    }
    int RunPluginPathWindow(const PluginInfo&, std::wstring& download, std::wstring& install,
                            std::wstring& exe) override {
        ++folderWindows;
        if (folderResult == 1 && !chosenExe.empty()) {
            exe = chosenExe;
            const std::filesystem::path folder =
                std::filesystem::path(platform::ToUtf8(chosenExe)).parent_path() / "Interface/AddOns";
            download = install = platform::FromUtf8(folder.string());
        }
        return folderResult;
    }
    void RunOneKeyPluginWindow(const PluginInfo& plugin) override { packsOpened.push_back(plugin.plugins_id); }
};

class PluginDownload : public CatalogueTest {
protected:
    static void SetUpTestSuite() {
        MainWndTest::SetUpTestSuite();
        CHttpClient http;
        http.Init();
        std::string body;
        http.Request(standin().Url("/files/packages/index.json"), CHttpClient::kMethodGet, body);
        Json::Reader().parse(body, index, false);
    }

    void SetUp() override {
        if (!HasDisplay()) GTEST_SKIP() << "no display";
        MainWndTest::SetUp();  // the window is of this test's own class
        wnd = std::make_unique<PluginWnd>();
        // The client finds "config.ini" once per program: in the first
        // test's folders, which later tests make again.
        std::filesystem::create_directories(std::filesystem::path(ConfigPath()).parent_path());
        std::filesystem::remove(ConfigPath());
        ASSERT_NE(wnd->Create(nullptr, L"Quelora", CMainWnd::kStyle), nullptr);
        game = tmp / "prefix/drive_c/Program Files/World of Warcraft/_classic_era_";
        testsupport::WriteFile(game + "/WowClassic.exe", testsupport::PeBuilder().Build());
        std::filesystem::create_directories(game + "/Interface/AddOns");
        Pw().chosenExe = platform::FromUtf8(game + "/WowClassic.exe");
    }

    PluginWnd& Pw() { return static_cast<PluginWnd&>(*wnd); }

    // A plugin of category 1 downloading a package of the stand-in.
    static Json::Value Plugin(const char* id, const char* package = "addon.zip") {
        const Json::Value& p = index[package];
        Json::Value v;
        v["plugins_id"] = id;
        v["name"] = std::string("插件") + id;
        v["detail"] = "说明";
        v["size"] = std::to_string(p["size"].asInt64());
        v["file_url"] = standin().Url(p["path"].asString());
        v["file_md5"] = p["md5"].asString();
        v["zip_pwd"] = p["zip_pwd"].asString();
        v["file_url_type"] = "0";
        v["install_type"] = "0";
        v["install_folder"] = "Addon";
        v["charge_type"] = "0";
        v["residue_time"] = "0";
        return v;
    }
    // The page's own requests (of a category the stand-in does not have) are
    // answered first, so that none of them replaces or boxes over the list.
    void Load(const Json::Value& plugins) {
        OpenPage(L"11");
        ASSERT_TRUE(uitest::PumpUntil([] {
            return standin().RequestsTo("/Box/Game/getGamesPluginsList").size() == 1 &&
                   standin().RequestsTo("/Box/Game/getGamesCategoryDetails").size() == 1;
        }, 60000));
        uitest::Pump(300);
        wnd->boxes.clear();
        wnd->OnPluginListLoaded(Heap(PluginListQuery{0, L"11", L"", L"", L""}), PluginAnswer(plugins, L"11"));
        ASSERT_EQ(List(L"plugin_list")->GetCount(), static_cast<int>(plugins.size()));
    }
    CContainerUI* PluginRow(int i) { return Row(L"plugin_list", i); }
    CControlUI* Child(int row, int i) { return PluginRow(row)->GetItemAt(i); }
    void Click(int row) { wnd->StartPluginDownload(Child(row, kInstall)); }
    static std::string ConfigPath() { return platform::ToUtf8(g_Data.GetConfigIniPath()); }
    static std::string Config() {
        return std::filesystem::exists(ConfigPath()) ? testsupport::ReadFile(ConfigPath()) : std::string();
    }
    static DownloadProgress Progress(const wchar_t* key, int64_t now, int64_t total, uint32_t thread = 7) {
        DownloadProgress p;
        p.kind = 2;
        p.key = key;
        p.now = now;
        p.total = total;
        p.thread_id = thread;
        p.keep_going = true;
        return p;
    }

    static inline Json::Value index;
    std::string game;
};

} // namespace

TEST(DownloadRowTexts, SpeedAndRatio) {
    EXPECT_EQ(rows::SpeedText(2048), L"2048 KB/S");
    EXPECT_EQ(rows::SpeedText(2049), L"2.00 M/S");
    EXPECT_EQ(rows::SpeedText(0), L"0 KB/S");
    struct Case {
        int64_t now, total;
        double ratio;
    } cases[] = {{5, 10, 0.5}, {5, 0, 0}, {5, -3, 0}, {15, 10, 1}, {-1, 10, 0}, {10, 10, 1}};
    for (const Case& c : cases) EXPECT_EQ(rows::ProgressRatio(c.now, c.total), c.ratio) << c.now << "/" << c.total;
}

TEST_F(PluginDownload, AFreePluginGoesFromTheClickThroughEveryStageToInstalled) {
    Json::Value plugins(Json::arrayValue);
    plugins.append(Plugin("102"));
    plugins.append(Plugin("103", "addon-secret.zip"));
    plugins[1]["install_type"] = "1";  // its package goes after the install
    Load(plugins);
    SignIn();

    Click(1);
    EXPECT_EQ(Pw().folderWindows, 1);
    // Recorded before the worker starts, with the folders ending in "/".
    const std::string addons = game + "/Interface/AddOns/";
    const platform::IniFile ini(ConfigPath());
    EXPECT_EQ(platform::ToUtf8(ini.GetString(L"plugin_103", L"path")), addons);
    EXPECT_EQ(platform::ToUtf8(ini.GetString(L"plugin_103", L"install_path")), addons);
    EXPECT_EQ(platform::ToUtf8(ini.GetString(L"plugin_103", L"exe_path")), game + "/WowClassic.exe");
    EXPECT_EQ(platform::ToUtf8(ini.GetString(L"plugin_category_11", L"exe_path")), game + "/WowClassic.exe");
    // Waiting, with the cancel button tagged with the worker.
    EXPECT_EQ(Child(1, kStatus)->GetText(), L"等待开始");
    EXPECT_FALSE(Child(1, kInstall)->IsOwnVisible());
    EXPECT_TRUE(Child(1, kCancel)->IsOwnVisible());
    EXPECT_NE(Child(1, kCancel)->GetTag(), 0);
    EXPECT_EQ(Child(1, kBar)->GetFixedWidth(), 5);
    EXPECT_EQ(PluginRow(1)->GetBkColor(), rows::kRunningRow);

    // A second click on the rebuilt row while the task runs starts no second task.
    const intptr_t worker = Child(1, kCancel)->GetTag();
    Click(1);
    EXPECT_EQ(Child(1, kCancel)->GetTag(), worker);

    ASSERT_TRUE(uitest::PumpUntil([&] { return Child(1, kStatus)->GetText() == L"已安装"; }, 60000));
    EXPECT_FALSE(Child(1, kCancel)->IsOwnVisible());
    EXPECT_TRUE(Child(1, kView)->IsOwnVisible());
    EXPECT_EQ(PluginRow(1)->GetBkColor(), 0u);
    EXPECT_TRUE(std::filesystem::exists(addons + "QueloraBar/QueloraBar.toc"));
    EXPECT_FALSE(std::filesystem::exists(addons + "addon-secret.zip")) << "install_type 1 deletes its package";
    EXPECT_EQ(platform::ToUtf8(platform::IniFile(ConfigPath()).GetString(L"plugin_103", L"installed")), "1");
    EXPECT_EQ(wnd->tray.BalloonTitle(), L"安装成功！");
    EXPECT_EQ(wnd->tray.BalloonText(), L"插件103");

    // The next download into the same folder asks first only where the
    // folder holds what that plugin would replace (here its record names
    // "QueloraBar"), and a "取消" stops it without a record.
    ASSERT_TRUE(install::RecordInstalledEntries(install::RecordKind::Plugin, L"102", platform::FromUtf8(addons),
                                                {L"QueloraBar"}));
    wnd->answers = {2};
    Click(0);
    ASSERT_EQ(wnd->boxes.size(), 1u);
    EXPECT_EQ(wnd->boxes[0].text, L"所选的下载目录不为空，可能会覆盖同名文件，是否继续？");
    EXPECT_EQ(platform::IniFile(ConfigPath()).GetString(L"plugin_102", L"path"), L"");
    EXPECT_TRUE(Child(0, kInstall)->IsOwnVisible());
    // Another plugin's add-on in the folder is not in the way: no question.
    ASSERT_TRUE(install::RecordInstalledEntries(install::RecordKind::Plugin, L"102", platform::FromUtf8(game), {}));
    Click(0);
    EXPECT_EQ(wnd->boxes.size(), 1u);
    EXPECT_EQ(platform::ToUtf8(platform::IniFile(ConfigPath()).GetString(L"plugin_102", L"path")), addons);
}

TEST_F(PluginDownload, StartsThatStopBeforeTheWorker) {
    Json::Value plugins(Json::arrayValue);
    plugins.append(Plugin("108"));
    plugins[0]["charge_type"] = "1";
    plugins.append(Plugin("101"));
    plugins[1]["install_type"] = "3";
    plugins.append(Plugin("104"));
    plugins[2]["file_url_type"] = "2";
    plugins[2]["file_url"] = "url.dll,FileProtocolHandler ftp://not.web/page";
    Load(plugins);

    Click(0);
    EXPECT_EQ(wnd->logins, 1) << "signed out: the login window, nothing else";
    EXPECT_EQ(Pw().pays + Pw().folderWindows, 0);
    SignIn();

    // Unpaid: the payment window closes with 0 and the row stays as it was.
    Click(0);
    EXPECT_EQ(Pw().pays, 1);
    EXPECT_EQ(Pw().folderWindows, 0);
    EXPECT_EQ(Child(0, kInstall)->GetText(), L"付费安装");
    // Paid: the row's count and text follow, then the folder window; closed, nothing is recorded.
    Pw().payResult = 1;
    Pw().payTimes = 3;
    Pw().folderResult = 0;
    Click(0);
    EXPECT_EQ(Child(0, kInstall)->GetText(), L"安装");
    EXPECT_EQ(reinterpret_cast<PluginInfo*>(PluginRow(0)->GetTag())->residue_time, 3);
    EXPECT_EQ(Pw().folderWindows, 1);
    EXPECT_EQ(Config().find("plugin_108"), std::string::npos);

    // Empty folders are refused by name.
    Pw().folderResult = 1;
    Pw().chosenExe.clear();
    Click(0);
    ASSERT_EQ(wnd->boxes.size(), 1u);
    EXPECT_EQ(wnd->boxes[0].title, L"无法下载到此目录");
    EXPECT_EQ(wnd->boxes[0].text, L"路径不能为空！");
    EXPECT_EQ(Pw().pays, 2) << "residue 3 asks for no payment";

    // A pack records its folders and opens the pack window instead of a worker.
    Pw().chosenExe = platform::FromUtf8(game + "/WowClassic.exe");
    wnd->boxes.clear();
    Click(1);
    ASSERT_TRUE(uitest::PumpUntil([&] { return !Pw().packsOpened.empty(); }));
    EXPECT_TRUE(wnd->boxes.empty());
    EXPECT_EQ(Pw().packsOpened, std::vector<std::wstring>{L"101"});
    EXPECT_NE(Config().find("[plugin_101]"), std::string::npos);
    EXPECT_TRUE(Child(1, kInstall)->IsOwnVisible());

    // A link plugin reports its opening (an address that is no web address is not opened).
    const int folderWindows = Pw().folderWindows;
    Click(2);
    EXPECT_EQ(Pw().folderWindows, folderWindows);
    Json::Value reports = standin().RequestsTo("/Box/Server/downReport");
    ASSERT_EQ(reports.size(), 1u);
    std::map<std::string, std::string> fields;
    for (const auto& f : reports[0]["fields"]) fields[f[0].asString()] = f[1].asString();
    EXPECT_EQ(fields["object_id"], "104");
    EXPECT_EQ(fields["op_status"], "1");
    EXPECT_EQ(fields["down_flows"], "0");
}

TEST_F(PluginDownload, PostsDrawTheRowAndACancelResetsIt) {
    Json::Value plugins(Json::arrayValue);
    plugins.append(Plugin("105"));
    plugins[0]["size"] = "10485760";
    Load(plugins);
    std::atomic<bool>* flag = RegisterDownload(7);

    wnd->OnPluginDownloadProgress(Own(Progress(L"105", 5 << 20, 10 << 20)), 3000);
    EXPECT_EQ(Child(0, kState)->GetText(), L"2.93 M/S");
    EXPECT_EQ(Child(0, kSize)->GetText(), L"5120KB/10240KB");
    EXPECT_EQ(Child(0, kStatus)->GetText(), L"已下载50.0%");
    EXPECT_EQ(Child(0, kBar)->GetFixedWidth(), 370);
    EXPECT_EQ(Child(0, kBar)->GetFixedHeight(), PluginRow(0)->GetFixedHeight());
    EXPECT_EQ(Child(0, kCancel)->GetTag(), 7);
    EXPECT_FALSE(Child(0, kInstall)->IsOwnVisible());
    // The row at each stage, as pictures to look at.
    wnd->FindAs<COptionUI>(L"plugin_opt")->Selected(true);
    const auto shot = [&](const char* name) {
        uitest::Pump(50);
        EXPECT_TRUE(wnd->GetPaintManager()->SaveToPng(uitest::ScreenshotPath(name)));
    };
    shot("plugin-row-download");
    wnd->OnPluginWaitVerify(std::wstring(L"105"));
    shot("plugin-row-wait-verify");
    wnd->OnPluginVerifyProgress(Own(Progress(L"105", 3 << 20, 10 << 20)), 80000);
    shot("plugin-row-verify");
    wnd->OnPluginUnzipProgress(Own(Progress(L"105", 7 << 20, 10 << 20)), 40000);
    shot("plugin-row-unzip");
    // A total of 0 and one past the end stay within the row.
    wnd->OnPluginVerifyProgress(Own(Progress(L"105", 5, 0)), 12);
    EXPECT_EQ(Child(0, kStatus)->GetText(), L"校验中0.0%");
    EXPECT_EQ(Child(0, kBar)->GetFixedWidth(), 0);
    wnd->OnPluginUnzipProgress(Own(Progress(L"105", 11, 10)), 12);
    EXPECT_EQ(Child(0, kStatus)->GetText(), L"解压中100.0%");
    EXPECT_EQ(Child(0, kBar)->GetFixedWidth(), 740);
    // A post for a plugin without a row changes nothing.
    wnd->OnPluginDownloadProgress(Own(Progress(L"999", 1, 2)), 1);
    EXPECT_EQ(Child(0, kStatus)->GetText(), L"解压中100.0%");

    wnd->CancelPluginDownload(Child(0, kCancel));
    EXPECT_FALSE(flag->load());
    EXPECT_FALSE(Child(0, kState)->IsOwnVisible());
    EXPECT_EQ(Child(0, kSize)->GetText(), L"10240KB");
    EXPECT_EQ(Child(0, kStatus)->GetText(), L"已取消");
    EXPECT_FALSE(Child(0, kStatus)->IsOwnVisible());
    EXPECT_TRUE(Child(0, kInstall)->IsOwnVisible());
    EXPECT_FALSE(Child(0, kCancel)->IsOwnVisible());
    EXPECT_EQ(PluginRow(0)->GetBkColor(), 0u);
    // The transfer's last post, sent with the cancel, does not bring it back.
    DownloadProgress last = Progress(L"105", 6 << 20, 10 << 20);
    last.keep_going = false;
    wnd->OnPluginDownloadProgress(Own(last), 3000);
    EXPECT_TRUE(Child(0, kInstall)->IsOwnVisible());

    // The stages: waiting, and each failure with its text and box by region.
    wnd->OnPluginWaitVerify(std::wstring(L"105"));
    EXPECT_EQ(Child(0, kStatus)->GetText(), L"等待校验");
    EXPECT_EQ(Child(0, kBar)->GetFixedWidth(), 5);
    struct Case {
        void (CMainWnd::*handler)(std::unique_ptr<PluginInfo>, std::wstring);
        const char* region;
        const wchar_t* message;
        const wchar_t* status;
        const wchar_t* box;  // null: none
    } cases[] = {
        {&CMainWnd::OnPluginDownloadFailed, "0", L"下载出错！(0x1c)", L"下载失败", L"下载出错！(0x1c)"},
        {&CMainWnd::OnPluginDownloadFailed, "1", L"下载出错！(0x1c)", L"下载失败", L"下载失败，请从网盘下载"},
        {&CMainWnd::OnPluginDownloadFailed, "1", L"", L"下载失败", nullptr},
        {&CMainWnd::OnPluginDownloadRefused, "2", L"下载出错，用户下载次数用完！", L"下载失败", nullptr},
        {&CMainWnd::OnPluginVerifyFailed, "2", L"校验失败！", L"校验失败", L"校验失败！"},
        {&CMainWnd::OnPluginUnzipFailed, "0", L"", L"解压失败", nullptr},
        {&CMainWnd::OnPluginUnzipFailed, "2", L"解压出错！", L"解压失败", L"解压出错！"},
    };
    PluginInfo info;
    info.plugins_id = L"105";
    info.name = L"插件105";
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::ToUtf8(c.status) + " " + c.region);
        g_Data.SetIsOverseas(c.region);
        wnd->OnPluginWaitUnzip(Own(info));
        wnd->boxes.clear();
        (wnd.get()->*c.handler)(Own(info), c.message);
        EXPECT_EQ(Child(0, kStatus)->GetText(), c.status);
        EXPECT_TRUE(Child(0, kInstall)->IsOwnVisible());
        EXPECT_FALSE(Child(0, kCancel)->IsOwnVisible());
        EXPECT_FALSE(Child(0, kBar)->IsOwnVisible());
        ASSERT_EQ(wnd->boxes.size(), c.box ? 1u : 0u);
        if (c.box) {
            EXPECT_EQ(wnd->boxes[0].text, c.box);
            EXPECT_EQ(wnd->boxes[0].title, L"插件105");
        }
    }
    g_Data.SetIsOverseas("");
}

TEST_F(PluginDownload, SigningOutResetsRunningRowsOnly) {
    Json::Value plugins(Json::arrayValue);
    plugins.append(Plugin("106"));
    plugins.append(Plugin("107"));
    Load(plugins);
    std::atomic<bool>* flag = RegisterDownload(8);
    wnd->OnPluginDownloadProgress(Own(Progress(L"106", 1, 4, 8)), 1);
    PluginInfo installed;
    installed.plugins_id = L"107";
    installed.size = L"2048";
    wnd->OnPluginInstalled(Own(installed));
    SignIn();
    wnd->answers = {1};  // "确定": stop the running task
    wnd->Logout();
    EXPECT_FALSE(flag->load());
    EXPECT_TRUE(Child(0, kInstall)->IsOwnVisible());
    EXPECT_FALSE(Child(0, kCancel)->IsOwnVisible());
    EXPECT_EQ(Child(1, kStatus)->GetText(), L"已安装") << "an installed row keeps its look";
    EXPECT_TRUE(Child(1, kView)->IsOwnVisible());
}

TEST_F(PluginDownload, PaidInstallsCountDownTheRowsPaidDownloads) {
    Json::Value plugins(Json::arrayValue);
    plugins.append(Plugin("113"));
    plugins[0]["charge_type"] = "1";
    plugins[0]["residue_time"] = "2";
    Load(plugins);
    SignIn();
    PluginInfo paid = *reinterpret_cast<PluginInfo*>(PluginRow(0)->GetTag());
    wnd->OnPluginInstalled(Own(paid));
    ASSERT_TRUE(uitest::PumpUntil([&] {
        return reinterpret_cast<PluginInfo*>(PluginRow(0)->GetTag())->residue_time == 1;
    }, 60000)) << "one deduction per install";
    EXPECT_EQ(standin().RequestsTo("/Box/Game/deductingDownloads").size(), 1u);

    DownloadDeduction d;
    d.type = L"1";
    d.parallelism_id = L"113";
    d.plugin.plugins_id = L"113";
    wnd->OnDownloadsDeducted(Heap(d), 0);
    EXPECT_EQ(reinterpret_cast<PluginInfo*>(PluginRow(0)->GetTag())->residue_time, 0);
    EXPECT_EQ(Child(0, kInstall)->GetText(), L"安装") << "1 to 0 keeps the text";
    wnd->OnDownloadsDeducted(Heap(d), 0);
    EXPECT_EQ(Child(0, kInstall)->GetText(), L"付费安装");
    EXPECT_EQ(reinterpret_cast<PluginInfo*>(PluginRow(0)->GetTag())->residue_time, 0);
    wnd->OnDeductDownloadsFailed(0, Heap(std::wstring(L"扣除下载次数失败！")));
    EXPECT_TRUE(wnd->boxes.empty());
}
