// The accelerator rows and the plugin uninstall in the real main window: the
// download start's windows and checks, the worker's posts as it sends them,
// the install results read from a prefix's hives written here, the
// uninstall's results after a list rebuild, a start without wine, and the
// plugin rows an uninstall marks. The real installers under Wine are the
// end-to-end tests' part; the windows answered here have tests of their own.
#include <filesystem>

#include "core/Records.h"
#include "install/InstallRecords.h"
#include "install/InstallerWait.h"
#include "platform/IniFile.h"
#include "ui/CatalogueTestSupport.h"
#include "ui/ListRows.h"
#include "ui/DownloadRows.h"
#include "ui/ViewPathWnd.h"

using namespace cataloguetest;
namespace fs = std::filesystem;

namespace {

constexpr int kState = 3, kSize = 4, kStatus = 5, kDownload = 6, kBar = 7, kCancel = 8, kView = 9;

const char* const kUninstall = "Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\";
const char* const kRavoKey = "[Software\\\\Wow6432Node\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\"
                             "{5C3ABA3A-F5D6-48CE-AF14-A6C48E918899}_is1] 0\n";

class AccelWnd : public mainwndtest::TestMainWnd {
public:
    std::vector<std::wstring> pays;  // item type and id of each payment window
    int payResult = 0;
    int pathWindows = 0, pathResult = 1;
    std::wstring chosenDownload, chosenInstall;
    std::deque<int> viewResults;  // what the folder views answer, in turn
    std::vector<std::pair<std::wstring, std::wstring>> views;

protected:
    int RunPayWindow(const std::wstring& type, const std::wstring& id, int&) override {
        pays.push_back(type + L":" + id);
        return payResult;
    }
    int RunAcceleratorPathWindow(const AcceleratorInfo&, std::wstring& download, std::wstring& install) override {
        ++pathWindows;
        if (pathResult == 1) {
            download = chosenDownload;
            install = chosenInstall;
        }
        return pathResult;
    }
    int RunViewPathWindow(const std::wstring& download, const std::wstring& install, bool) override {
        views.emplace_back(download, install);
        const int result = viewResults.empty() ? CViewPathWnd::kClosed : viewResults.front();
        if (!viewResults.empty()) viewResults.pop_front();
        return result;
    }
};

class AcceleratorRows : public CatalogueTest {
protected:
    void SetUp() override {
        if (!HasDisplay()) GTEST_SKIP() << "no display";
        MainWndTest::SetUp();
        wnd = std::make_unique<AccelWnd>();
        fs::create_directories(fs::path(ConfigPath()).parent_path());
        fs::remove(ConfigPath());
        ASSERT_NE(wnd->Create(nullptr, L"Quelora", CMainWnd::kStyle), nullptr);
        prefix = tmp / "prefix";
        winePrefix.emplace("WINEPREFIX", prefix);
        fs::create_directories(prefix + "/dosdevices");
        fs::create_directories(prefix + "/drive_c");
        fs::create_symlink("../drive_c", prefix + "/dosdevices/c:");
        // Ravo (type 2) installed, its UninstallString quoted as its kind writes it.
        testsupport::WriteFile(prefix + "/drive_c/Ravo/unins000.exe", "MZ");
        Hive(std::string(kRavoKey) + "\"UninstallString\"=\"\\\"C:\\\\Ravo\\\\unins000.exe\\\"\"\n\n");
    }

    AccelWnd& Aw() { return static_cast<AccelWnd&>(*wnd); }
    void Hive(const std::string& keys) {
        testsupport::WriteFile(prefix + "/system.reg", "WINE REGISTRY Version 2\n\n#arch=win64\n\n" + keys);
    }
    static std::string BoostKey() {
        return std::string("[") + kUninstall + "Boost] 0\n\"UninstallString\"=\"C:\\\\Boost\\\\unins000.exe\"\n\n";
    }

    static Json::Value Item(const char* id, const char* type, const char* key = "") {
        Json::Value v;
        v["software_id"] = id;
        v["name"] = std::string("加速器") + id;
        v["install_folder"] = std::string("Boost") + id;
        v["size"] = "1048576";
        v["file_url"] = standin().Url(std::string("/files/installers/booster") + id + ".exe");
        v["type"] = type;
        v["file_url_type"] = "0";
        v["regeditUninstall"] = key;
        v["charge_type"] = "0";
        return v;
    }
    // Ravo (type 2, installed) and Boost (type 4) unless told otherwise.
    void Load(Json::Value items = Json::Value()) {
        if (items.isNull()) {
            items.append(Item("2", "2"));
            items.append(Item("41", "4", "Boost"));
        }
        ASSERT_TRUE(uitest::PumpUntil([&] { return !IsTrackerBusy(wnd->acceleratorPages); }, 60000));
        wnd->OnAcceleratorListLoaded(Text(items), 0);
        ASSERT_EQ(List(L"jiasuqi_list")->GetCount(), static_cast<int>(items.size()));
    }
    CContainerUI* AccRow(int i) { return Row(L"jiasuqi_list", i); }
    CControlUI* Child(int row, int i) { return AccRow(row)->GetItemAt(i); }
    AcceleratorInfo Record(int row) { return *reinterpret_cast<const AcceleratorInfo*>(AccRow(row)->GetTag()); }
    static std::unique_ptr<AcceleratorInfo> Copy(const AcceleratorInfo& item) { return Own(item); }
    static std::string ConfigPath() { return platform::ToUtf8(g_Data.GetConfigIniPath()); }
    static std::string Config(const wchar_t* section, const wchar_t* key) {
        return platform::ToUtf8(platform::IniFile(ConfigPath()).GetString(section, key));
    }
    static std::unique_ptr<DownloadProgress> Progress(const wchar_t* key, int64_t now, int64_t total,
                                                      bool keepGoing = true) {
        auto p = std::make_unique<DownloadProgress>();
        p->kind = 3;
        p->key = key;
        p->now = now;
        p->total = total;
        p->thread_id = 9;
        p->keep_going = keepGoing;
        return p;
    }

    std::string prefix;
};

} // namespace

TEST_F(AcceleratorRows, RowsFollowTheWorkerToTheInstallResultReadFromThePrefix) {
    Load();
    // The quoted UninstallString of an Inno-kind install still counts.
    EXPECT_EQ(Child(0, kStatus)->GetText(), L"已安装");
    EXPECT_EQ(Child(0, kView)->GetName(), L"jiasuqi_unintall_btn");
    EXPECT_TRUE(Child(0, kView)->IsOwnVisible());
    EXPECT_TRUE(Child(1, kDownload)->IsOwnVisible());

    wnd->OnAcceleratorDownloadProgress(Progress(L"41", 256, 1024), 3000);
    EXPECT_EQ(Child(1, kState)->GetText(), L"2.93 M/S");
    EXPECT_EQ(Child(1, kStatus)->GetText(), L"已下载25.0%");
    EXPECT_EQ(Child(1, kBar)->GetFixedWidth(), 260);
    EXPECT_EQ(Child(1, kCancel)->GetTag(), 9);
    wnd->OnAcceleratorVerifyProgress(Progress(L"41", 512, 1024), 10);
    EXPECT_EQ(Child(1, kStatus)->GetText(), L"校验中50.0%");
    EXPECT_EQ(Child(1, kSize)->GetText(), L"512B/1KB");
    wnd->OnAcceleratorWaitInstall(std::wstring(L"41"));
    EXPECT_EQ(Child(1, kStatus)->GetText(), L"等待安装");
    EXPECT_EQ(Child(1, kSize)->GetText(), rows::SizeText(Record(1).size)) << "the package, not the check's count";
    EXPECT_EQ(AccRow(1)->GetBkColor(), rows::kRunningRow);

    // The installer left no key: not detected, downloadable again.
    wnd->OnAcceleratorInstalled(Copy(Record(1)));
    ASSERT_EQ(wnd->boxes.size(), 1u);
    EXPECT_EQ(wnd->boxes[0].text, L"未检测到安装成功");
    EXPECT_TRUE(Child(1, kDownload)->IsOwnVisible());
    EXPECT_FALSE(Child(1, kCancel)->IsOwnVisible());
    EXPECT_EQ(Config(L"jsq_other_app_41", L"installed"), "");

    // Now it did: the row shows "查看" alone, the record says installed.
    Hive(BoostKey());
    wnd->OnAcceleratorInstalled(Copy(Record(1)));
    EXPECT_EQ(wnd->boxes.size(), 1u);
    EXPECT_EQ(Child(1, kStatus)->GetText(), L"已安装");
    EXPECT_EQ(Child(1, kView)->GetName(), L"jiasuqi_look_btn");
    EXPECT_TRUE(Child(1, kView)->IsOwnVisible());
    EXPECT_FALSE(Child(1, kView + 1)->IsOwnVisible()) << "no uninstall button over the view of type 4";
    EXPECT_EQ(Config(L"jsq_other_app_41", L"installed"), "1");
    EXPECT_EQ(wnd->tray.BalloonTitle(), L"安装成功！");

    // A type-4 row built as installed never offers the uninstall of the fixed keys.
    testsupport::WriteFile(prefix + "/drive_c/Boost/unins000.exe", "MZ");
    Load();
    EXPECT_TRUE(Child(1, kView)->IsOwnVisible());
    EXPECT_FALSE(Child(1, kView + 1)->IsOwnVisible());
}

TEST_F(AcceleratorRows, FailuresShowTheirRowAndTheBoxTheRegionAsksFor) {
    Load();
    struct Case {
        const char* region;
        const wchar_t* box;  // nullptr: none
    } cases[] = {{"0", L"文件大小获取失败！"}, {"1", L"下载失败，请从网盘下载"}, {"", nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.region);
        g_Data.SetIsOverseas(c.region);
        wnd->boxes.clear();
        wnd->OnAcceleratorWaitVerify(std::wstring(L"2"));
        wnd->OnAcceleratorDownloadFailed(Copy(Record(0)), std::wstring(L"文件大小获取失败！"));
        EXPECT_EQ(Child(0, kStatus)->GetText(), L"下载失败");
        EXPECT_TRUE(Child(0, kDownload)->IsOwnVisible());
        EXPECT_FALSE(Child(0, kBar)->IsOwnVisible());
        ASSERT_EQ(wnd->boxes.size(), c.box ? 1u : 0u);
        if (c.box) {
            EXPECT_EQ(wnd->boxes[0].text, c.box);
        }
    }
    // A wrong digest deletes the installer, so the next try starts afresh.
    const std::string installer = platform::ToUtf8(g_AppPath) + "cache/booster2.exe";
    testsupport::WriteFile(installer, "MZ bad");
    wnd->boxes.clear();
    wnd->OnAcceleratorVerifyFailed(Copy(Record(0)), std::wstring(L"校验失败！"));
    EXPECT_EQ(Child(0, kStatus)->GetText(), L"校验失败");
    EXPECT_FALSE(fs::exists(installer));
    ASSERT_EQ(wnd->boxes.size(), 1u);
    EXPECT_EQ(wnd->boxes[0].text, L"校验失败！");
}

TEST_F(AcceleratorRows, TheStartPaysRecordsTypeFourFoldersAndStartsTheWorker) {
    Json::Value items(Json::arrayValue);
    items.append(Item("41", "4", "Boost"));
    items.append(Item("3", "3"));
    items[1]["charge_type"] = "1";
    items[1]["residue_time"] = "0";
    items.append(Item("5", "1"));
    items[2]["file_url_type"] = "2";
    items[2]["file_url"] = "url.dll,FileProtocolHandler";  // names no web address: nothing opens
    Load(items);

    // Unpaid: nothing more; a link opens no worker and writes nothing.
    wnd->StartAcceleratorDownload(Child(1, kDownload));
    EXPECT_EQ(Aw().pays, (std::vector<std::wstring>{L"3:3"}));
    wnd->StartAcceleratorDownload(Child(2, kDownload));
    EXPECT_EQ(Aw().pathWindows, 0);
    EXPECT_TRUE(Child(1, kDownload)->IsOwnVisible());
    EXPECT_TRUE(Child(2, kDownload)->IsOwnVisible());

    // Type 4: an empty folder stops; chosen folders are recorded with a "/".
    Aw().chosenDownload = L"";
    Aw().chosenInstall = L"";
    wnd->StartAcceleratorDownload(Child(0, kDownload));
    ASSERT_EQ(wnd->boxes.size(), 1u);
    EXPECT_EQ(wnd->boxes[0].title, L"无法下载到此目录");
    EXPECT_EQ(Config(L"jsq_other_app_41", L"path"), "");
    const std::string folder = tmp / "boost";
    Aw().chosenDownload = platform::FromUtf8(folder);
    Aw().chosenInstall = platform::FromUtf8(folder + "/app");
    wnd->StartAcceleratorDownload(Child(0, kDownload));
    EXPECT_EQ(Config(L"jsq_other_app_41", L"path"), folder + "/");
    EXPECT_EQ(Config(L"jsq_other_app_41", L"install_path"), folder + "/app/");
    EXPECT_EQ(Child(0, kStatus)->GetText(), L"等待开始");
    EXPECT_FALSE(Child(0, kDownload)->IsOwnVisible());
    EXPECT_NE(Child(0, kCancel)->GetTag(), 0);
    // The stand-in has no such installer: the worker's failure reaches the row.
    ASSERT_TRUE(uitest::PumpUntil([&] { return Child(0, kStatus)->GetText() == L"下载失败"; }, 60000));
}

// A list built anew while an accelerator downloads offers its button again;
// a click on it shows the running task instead of starting a second worker
// on the same installer file.
TEST_F(AcceleratorRows, ASecondClickWhileTheInstallerDownloadsStartsNoSecondWorker) {
    const std::string path = "/gen/104857600/slow-booster.exe";
    Json::Value slow;
    slow["rate"] = 4096;
    slow["count"] = -1;
    standin().InjectFault(path, "slow", slow);
    Json::Value items(Json::arrayValue);
    items.append(Item("41", "4", "Boost"));
    items[0]["file_url"] = standin().Url(path);
    Load(items);
    Aw().chosenDownload = platform::FromUtf8(tmp / "boost");
    Aw().chosenInstall = Aw().chosenDownload;
    wnd->StartAcceleratorDownload(Child(0, kDownload));
    const intptr_t worker = Child(0, kCancel)->GetTag();
    ASSERT_NE(worker, 0);
    // Transferring: from here on a cancel reaches it.
    ASSERT_TRUE(uitest::PumpUntil([] { return g_Data.GetDownloadCount() == 1; }, 60000));

    Load(items);
    ASSERT_TRUE(Child(0, kDownload)->IsOwnVisible());
    wnd->StartAcceleratorDownload(Child(0, kDownload));
    EXPECT_EQ(Aw().pathWindows, 1) << "no folder window, no second worker";
    EXPECT_EQ(Child(0, kStatus)->GetText(), L"等待开始");
    EXPECT_FALSE(Child(0, kDownload)->IsOwnVisible());
    EXPECT_EQ(Child(0, kCancel)->GetTag(), worker);

    // The transfer's last post after a cancel leaves the row reset.
    wnd->CancelAcceleratorDownload(Child(0, kCancel));
    wnd->OnAcceleratorDownloadProgress(Progress(L"41", 256, 1024, false), 3000);
    EXPECT_TRUE(Child(0, kDownload)->IsOwnVisible());
    // Once the task has ended, a click starts the next one.
    ASSERT_TRUE(uitest::PumpUntil([&] { return !wnd->threads.GetThreadFunc(static_cast<uint32_t>(worker)); }, 60000));
    wnd->StartAcceleratorDownload(Child(0, kDownload));
    EXPECT_EQ(Aw().pathWindows, 2);
    EXPECT_NE(Child(0, kCancel)->GetTag(), worker);
}

TEST_F(AcceleratorRows, WithoutWineTheStartsSayWhyAndARebuiltListStillHearsTheUninstall) {
    testsupport::ScopedEnv path("PATH", (tmp / "empty-bin").c_str());
    Load();
    // The verified installer of a type 1 to 3 accelerator cannot run.
    testsupport::WriteFile(platform::ToUtf8(g_AppPath) + "cache/booster2.exe", "MZ");
    wnd->OnAcceleratorDownloaded(Copy(Record(0)));
    ASSERT_EQ(wnd->boxes.size(), 1u);
    EXPECT_EQ(wnd->boxes[0].text, L"未找到wine，无法运行Windows程序！");
    EXPECT_TRUE(Child(0, kDownload)->IsOwnVisible());

    // Nor can its uninstaller: the row stays installed.
    Load();
    wnd->UninstallAccelerator(Child(0, kView));
    ASSERT_EQ(wnd->boxes.size(), 2u);
    EXPECT_EQ(wnd->boxes[1].text, L"未找到wine，无法运行Windows程序！");
    EXPECT_EQ(Child(0, kStatus)->GetText(), L"已安装");

    // An uninstaller's end heard after the list was rebuilt: the row is the
    // new one of the same id, the old record is never read.
    auto wait = std::make_unique<InstallerWait>();
    wait->item = Record(0);
    wait->item.charge_type = L"1";
    Load();
    fs::remove_all(prefix + "/drive_c/Ravo");
    wnd->OnAcceleratorUninstallerExited(std::move(wait));
    EXPECT_EQ(Child(0, kStatus)->GetText(), L"已卸载");
    EXPECT_TRUE(Child(0, kDownload)->IsOwnVisible());
    EXPECT_FALSE(Child(0, kView)->IsOwnVisible());
    EXPECT_EQ(wnd->tray.BalloonTitle(), L"卸载成功！");
    // A paid one counts the download as used.
    ASSERT_TRUE(uitest::PumpUntil([] { return standin().RequestsTo("/Box/Game/deductingDownloads").size() == 1; },
                                  60000));

    // Type 4: the folder view's uninstall cannot start the program its key
    // names either; the record stays.
    Hive(BoostKey());
    testsupport::WriteFile(prefix + "/drive_c/Boost/unins000.exe", "MZ");
    ASSERT_TRUE(install::SetItemInstalled(install::RecordKind::Accelerator, L"41", true));
    Aw().viewResults = {CViewPathWnd::kUninstall};
    wnd->boxes.clear();
    wnd->ShowAcceleratorPaths(Child(1, kView));
    ASSERT_EQ(wnd->boxes.size(), 1u);
    EXPECT_EQ(wnd->boxes[0].title, L"打开卸载程序");
    EXPECT_EQ(wnd->boxes[0].text, L"未找到wine，无法运行Windows程序！");
    EXPECT_EQ(Config(L"jsq_other_app_41", L"installed"), "1");
    // Once a worker heard its uninstaller end, the record and the row say so.
    auto byKey = std::make_unique<InstallerWait>();
    byKey->item = Record(1);
    wnd->OnAcceleratorKeyUninstallerExited(std::move(byKey));
    EXPECT_EQ(Config(L"jsq_other_app_41", L"installed"), "0");
    EXPECT_EQ(Child(1, kStatus)->GetText(), L"已卸载");
    EXPECT_TRUE(Child(1, kDownload)->IsOwnVisible());
}

TEST_F(AcceleratorRows, APluginUninstallMarksTheRowsOfItsFolder) {
    const std::string folder = tmp / "wow/Interface/AddOns/";
    const std::string other = tmp / "other/";
    for (const char* file : {"A/A.toc", "B/B.toc", "addon.zip"}) testsupport::WriteFile(folder + file, "x");
    testsupport::WriteFile(other + "C/C.toc", "x");
    std::string config;
    const std::pair<const char*, std::string> records[] = {{"201", folder}, {"202", folder}, {"203", other}};
    for (const auto& [id, where] : records)
        config += std::string("[plugin_") + id + "]\npath=" + where + "\ninstall_path=" + where + "\ninstalled=1\n";
    testsupport::WriteFile(ConfigPath(), config);
    Json::Value plugins(Json::arrayValue);
    for (const char* id : {"201", "202", "203"}) {
        Json::Value p;
        p["plugins_id"] = id;
        p["name"] = std::string("插件") + id;
        p["size"] = "100";
        p["file_url"] = "https://localhost/addon.zip";
        p["install_type"] = "0";
        p["file_url_type"] = "0";
        p["install_folder"] = "Addon";
        p["charge_type"] = "0";
        p["residue_time"] = "0";
        p["del_file_url"] = standin().Url("/files/deletion/good.json");
        plugins.append(p);
    }
    // The page's own list request is answered first, so that it replaces nothing.
    OpenPage(L"11");
    ASSERT_TRUE(uitest::PumpUntil([] {
        return standin().RequestsTo("/Box/Game/getGamesPluginsList").size() == 1 &&
               standin().RequestsTo("/Box/Game/getGamesCategoryDetails").size() == 1;
    }, 60000));
    uitest::Pump(300);
    wnd->OnPluginListLoaded(Heap(PluginListQuery{0, L"11", L"", L"", L""}), PluginAnswer(plugins, L"11"));
    CContainerUI* list = List(L"plugin_list");
    ASSERT_EQ(list->GetCount(), 3);
    auto plugin = [&](int i) { return dynamic_cast<CContainerUI*>(list->GetItemAt(i)); };
    auto status = [&](int i) { return plugin(i)->GetItemAt(5)->GetText(); };
    auto installed = [&](const char* id) {
        return Config(platform::FromUtf8(std::string("plugin_") + id).c_str(), L"installed");
    };

    // "我已卸载", confirmed: only that plugin's record, no file.
    Aw().viewResults = {CViewPathWnd::kAlreadyUninstalled};
    wnd->answers = {1};
    wnd->UninstallPlugin(plugin(0)->GetItemAt(10));
    ASSERT_TRUE(uitest::PumpUntil([&] { return installed("201") == "0"; }));
    EXPECT_EQ(status(0), L"已卸载");
    EXPECT_TRUE(plugin(0)->GetItemAt(8)->IsOwnVisible());
    EXPECT_EQ(installed("202"), "1");
    EXPECT_TRUE(fs::exists(folder + "A/A.toc"));
    EXPECT_EQ(Aw().views[0].second, platform::FromUtf8(folder));

    // The whole folder, confirmed: everything but the package goes to the
    // Trash, and every plugin installed there is marked; one installed
    // elsewhere is not. Then the offer to undo, not taken.
    auto dir = std::make_unique<PluginUninstallDir>();
    dir->plugins_id = L"202";
    dir->name = L"插件202";
    dir->install_dir = platform::FromUtf8(folder);
    dir->package_path = platform::FromUtf8(folder + "addon.zip");
    wnd->answers = {1};
    wnd->ConfirmDeletePluginFolder(std::move(dir), 0);
    ASSERT_TRUE(uitest::PumpUntil([&] { return installed("202") == "0"; }));
    ASSERT_GE(wnd->boxes.size(), 2u);
    EXPECT_EQ(wnd->boxes[wnd->boxes.size() - 2].text,
              L"将把【" + platform::FromUtf8(folder) + L"】文件夹下的所有插件文件（共5个文件和文件夹）移到回收站，确定卸载吗？");
    EXPECT_EQ(wnd->boxes.back().text, L"已将2项移到回收站");
    EXPECT_EQ(wnd->boxes.back().cancel, L"撤销");
    EXPECT_FALSE(fs::exists(folder + "A"));
    EXPECT_TRUE(fs::exists(folder + "addon.zip"));
    EXPECT_EQ(status(1), L"已卸载");
    EXPECT_EQ(installed("203"), "1");
    EXPECT_TRUE(fs::exists(other + "C/C.toc"));

    // A deletion list that broke off on the way, and no record: the user
    // reads why nothing goes; no folder is offered, nothing deleted, the
    // record stays.
    Json::Value cut;
    cut["count"] = -1;
    cut["bytes"] = 5;
    standin().InjectFault("/files/deletion/good.json", "cut", cut);
    Aw().viewResults = {CViewPathWnd::kUninstall};
    const size_t shown = wnd->boxes.size();
    wnd->UninstallPlugin(plugin(2)->GetItemAt(10));
    ASSERT_TRUE(uitest::PumpUntil([&] { return wnd->boxes.size() > shown; }, 60000));
    EXPECT_EQ(wnd->boxes.back().title, L"插件203");
    EXPECT_EQ(wnd->boxes.back().text, std::wstring(install::kListFailedNoRecord) + L"\n【" + platform::FromUtf8(other) + L"】");
    EXPECT_EQ(wnd->boxes.back().ok, L"打开文件夹");
    EXPECT_EQ(wnd->boxes.size(), shown + 1);
    EXPECT_TRUE(fs::exists(other + "C/C.toc"));
    EXPECT_EQ(installed("203"), "1");

    // Listed files in a folder that may not be touched (the home folder):
    // nothing goes, the box says so, and then the record and row change.
    const std::string home = tmp / "home";
    testsupport::WriteFile(home + "/C/C.toc", "the user's");
    testsupport::ScopedEnv homeEnv("HOME", home);
    auto files = std::make_unique<PluginUninstallFiles>();
    files->plugins_id = L"203";
    files->name = L"插件203";
    files->install_dir = platform::FromUtf8(home + "/");
    files->paths = {platform::FromUtf8(home + "/C")};
    wnd->answers = {1, 1};
    wnd->ConfirmDeletePluginFiles(std::move(files), 0);
    ASSERT_TRUE(uitest::PumpUntil([&] { return installed("203") == "0"; }));
    ASSERT_EQ(wnd->boxes.size(), shown + 3);
    EXPECT_EQ(wnd->boxes.back().title, L"卸载");
    EXPECT_EQ(wnd->boxes.back().text, L"【" + platform::FromUtf8(home) + L"/】里面有部分文件删除失败，请手动删除！");
    EXPECT_TRUE(fs::exists(home + "/C/C.toc"));
    EXPECT_EQ(status(2), L"已卸载");

    // Listed files, confirmed, then "撤销": the files and the record come
    // back, and the row shows the plugin installed at once.
    testsupport::WriteFile(folder + "B/B.toc", "x");
    install::SetItemInstalled(install::RecordKind::Plugin, L"202", true);
    auto undone = std::make_unique<PluginUninstallFiles>();
    undone->plugins_id = L"202";
    undone->name = L"插件202";
    undone->install_dir = platform::FromUtf8(folder);
    undone->paths = {platform::FromUtf8(folder + "B")};
    const size_t asked = wnd->boxes.size();
    wnd->answers = {1, 2};
    wnd->ConfirmDeletePluginFiles(std::move(undone), 0);
    ASSERT_TRUE(uitest::PumpUntil([&] { return wnd->boxes.size() == asked + 2; }));
    EXPECT_EQ(wnd->boxes.back().cancel, L"撤销");
    EXPECT_TRUE(fs::exists(folder + "B/B.toc"));
    EXPECT_EQ(installed("202"), "1");
    EXPECT_EQ(status(1), L"已安装");
    EXPECT_FALSE(plugin(1)->GetItemAt(8)->IsOwnVisible()) << "no install button";
    EXPECT_TRUE(plugin(1)->GetItemAt(10)->IsOwnVisible()) << "the view button";
}
