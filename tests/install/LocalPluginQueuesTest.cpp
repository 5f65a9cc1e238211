// The local add-on page's workers against the stand-in over TLS, in a
// retail and a classic game inside a Wine-style prefix: the list, the check
// queue, the update queue installing one add-on after another, reinstalls,
// deletes, the same add-on never installed twice at once, and the stop of
// every worker in the middle of an install.
#include <filesystem>
#include <set>

#include "LocalPluginTestSupport.h"

namespace installtest {
namespace {

namespace fs = std::filesystem;
using Ids = std::vector<std::wstring>;

Ids IdsOf(const std::vector<LocalPost>& posts) {
    Ids ids;
    for (const LocalPost& p : posts) ids.push_back(p.entry.plugin.plugins_id);
    return ids;
}

TEST_F(LocalPluginTest, TheListAndTheCheckMarkTheOutdatedAddOns) {
    ListRetail();
    ASSERT_EQ(wnd->localPlugins.size(), 6u);
    EXPECT_EQ(wnd->Entry(L"202").local_version, L"1.9");

    EXPECT_EQ(queues->EnqueueCheckTasks(wnd->localPlugins), 6u);
    queues->Start();
    PumpUntil([&] { return Count("Latest") == 6; });

    std::set<std::wstring> outdated;
    for (const LocalPost& p : wnd->Of("Latest")) {
        const PluginEntry& scanned = wnd->localPlugins.at(p.key);
        EXPECT_EQ(p.entry.plugin.plugins_id, scanned.plugin.plugins_id);
        EXPECT_EQ(p.entry.game_path, retail);
        if (install::IsServerVersionNewer(scanned.local_version, p.entry.plugin.version))
            outdated.insert(p.entry.plugin.plugins_id);
    }
    // 1.9.9 < 2.0.1, 1.9 < 1.10, 1.2 < 1.2.1, no version < 1.0; 3.0 and 4.2 are current.
    EXPECT_EQ(outdated, (std::set<std::wstring>{L"201", L"202", L"203", L"205"}));
    // The list's answer, asked for the executable's own version, served the
    // checks too: one request in all.
    const Json::Value asked = standin().RequestsTo("/Box/Game/getGamesLocalPlugins");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0]["fields"][1][1].asString(), "10.2.0.52607");
    EXPECT_TRUE(wnd->Of("Installed").empty());
}

TEST_F(LocalPluginTest, AGamePageRemembersOnlyAGameExecutable) {
    const std::wstring notAGame = platform::FromUtf8(tmp / "prefix/drive_c/Tools/Tool.exe");
    testsupport::WriteFile(platform::ToUtf8(notAGame), "MZ");
    EXPECT_FALSE(install::RememberLocalPluginGame(L"2", notAGame));
    EXPECT_EQ(g_Data.GetLocalPluginGamePath(L"2"), L"") << "nothing written";
    EXPECT_TRUE(install::RememberLocalPluginGame(L"2", retail));
    EXPECT_TRUE(install::RememberLocalPluginGame(L"1", platform::FromUtf8(wow->Classic())));
    EXPECT_EQ(install::RememberedLocalPluginGame(L"2"), retail);
    EXPECT_EQ(install::RememberedLocalPluginGame(L"7"), L"");
    // An executable of another name counts by the Interface folder beside it:
    // once that is gone, the page no longer offers it.
    testsupport::WriteFile(tmp / "prefix/drive_c/Tools/Interface/AddOns/.keep", "");
    EXPECT_TRUE(install::RememberLocalPluginGame(L"5", notAGame));
    std::filesystem::remove_all(tmp / "prefix/drive_c/Tools/Interface");
    EXPECT_EQ(install::RememberedLocalPluginGame(L"5"), L"");
    EXPECT_NE(install::RememberedLocalPluginGame(L"1"), L"");
}

TEST_F(LocalPluginTest, TheListsFailures) {
    List(retail, L"77");
    EXPECT_EQ(wnd->listFailure, L"本地插件列表为空！");
    Json::Value both;
    both["count"] = 2;
    standin().InjectFault("/Box/Game/getGamesLocalPlugins", "status", both);
    List(retail, L"2");
    EXPECT_EQ(wnd->listFailure, L"网络错误，获取数据失败！");
    EXPECT_TRUE(wnd->localPlugins.empty());
}

TEST_F(LocalPluginTest, UpdateAllInstallsTheOutdatedOnesOneAfterAnother) {
    Json::Value newer;
    newer["localplugins"]["versions"]["204"] = "3.1";
    standin().SetData(newer);
    ListRetail();
    queues->Start();
    queues->EnqueueUpdateTasks(wnd->localPlugins);
    PumpUntil([&] { return Ended() == 5 && queues->PendingUpdates() == 0; });

    // In key order, each install whole before the next begins.
    std::vector<std::string> stages;
    for (const LocalPost& p : wnd->posts)
        if (p.handler.find("Progress") == std::string::npos)
            stages.push_back(platform::ToUtf8(p.entry.plugin.plugins_id) + ":" + p.handler);
    std::vector<std::string> expected;
    for (const char* id : {"201", "202", "203", "204", "205"})
        for (const char* stage : {"WaitVerify", "WaitUnzip", "Installed"}) expected.push_back(std::string(id) + ":" + stage);
    EXPECT_EQ(stages, expected);

    // The versions on disk changed, in the add-on folders as the disk spells
    // them, each now holding the package's files alone (the old .toc of
    // another spelling is gone with the old folder); the packages are gone;
    // the current add-on is untouched.
    EXPECT_EQ(DiskVersion("QueloraBar", "QueloraBar.toc"), L"2.0.1");
    EXPECT_EQ(DiskVersion("damagemeter", "DamageMeter.toc"), L"1.10");
    EXPECT_EQ(DiskVersion("GRIDFRAMES", "GridFrames.toc"), L"1.2.1");
    EXPECT_EQ(DiskVersion("MapCoords", "MapCoords.toc"), L"3.1");
    EXPECT_EQ(DiskVersion("bagsorter", "BagSorter.toc"), L"1.0");
    EXPECT_TRUE(fs::exists(addOns + "/GRIDFRAMES/Locales/zhCN.lua"));
    EXPECT_FALSE(fs::exists(addOns + "/GRIDFRAMES/GridFrames.TOC"));
    EXPECT_FALSE(fs::exists(addOns + "/bagsorter/bagsorter.toc"));
    EXPECT_EQ(testsupport::ReadFile(addOns + "/RaidTools/RaidTools.toc"), "## Version: 4.2\n");
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(addOns)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"GRIDFRAMES", "MapCoords", "QueloraBar", "QuestHelper", "RaidTools",
                                               "Unlisted", "bagsorter", "damagemeter"}));
    for (const auto& e : fs::directory_iterator(wow->RetailGame() + "/Interface"))
        EXPECT_EQ(e.path().filename().string().find(".quelora"), std::string::npos) << e.path();

    // A new scan finds every add-on current.
    ListRetail();
    for (const auto& [key, entry] : wnd->localPlugins)
        EXPECT_FALSE(install::IsServerVersionNewer(entry.local_version, entry.plugin.version))
            << platform::ToUtf8(entry.plugin.name);
}

TEST_F(LocalPluginTest, EachTaskInstallsIntoItsOwnGame) {
    const std::wstring classic = platform::FromUtf8(wow->Classic());
    ListRetail();
    const PluginEntry bar = wnd->Entry(L"201");
    List(classic, L"1");
    const PluginEntry classicBar = wnd->Entry(L"111");

    // One pass with tasks of two games: each its own catalogue and folder.
    queues->EnqueueUpdateTask(bar);
    queues->EnqueueUpdateTask(classicBar);
    queues->Start();
    PumpUntil([&] { return Ended() == 2; });
    EXPECT_EQ(IdsOf(wnd->Of("Installed")), (Ids{L"201", L"111"}));
    EXPECT_EQ(DiskVersion("QueloraBar", "QueloraBar.toc"), L"2.0.1");
    const std::string classicAddOns = wow->Prefix() + "/drive_c/WS/game-client/_classic_era_/Interface/AddOns";
    EXPECT_EQ(install::ReadTocVersion(platform::FromUtf8(classicAddOns + "/ClassicBar/ClassicBar.toc")), L"1.15.3");
    EXPECT_FALSE(fs::exists(addOns + "/ClassicBar"));
    EXPECT_FALSE(fs::exists(classicAddOns + "/QueloraBar"));
}

TEST_F(LocalPluginTest, AnAddOnQueuedTwiceIsInstalledOnce) {
    ListRetail();
    const PluginEntry bar = wnd->Entry(L"201");
    EXPECT_TRUE(queues->EnqueueUpdateTask(bar));
    EXPECT_FALSE(queues->EnqueueUpdateTask(bar)) << "it waits already";
    queues->Start();
    PumpUntil([&] { return Ended() == 1 && queues->PendingUpdates() == 0; });
    EXPECT_EQ(Gets(PathOf(bar)).size(), 1u);

    // A reinstall runs; neither a second reinstall nor an update of the same
    // add-on starts meanwhile.
    Json::Value slow;
    slow["rate"] = 400;
    slow["count"] = 2;
    standin().InjectFault(PathOf(bar), "slow", slow);
    wnd->posts.clear();
    // The first install has ended once its last post came, and lets go of
    // the add-on just after it.
    PumpUntil([&] { return queues->Reinstall(bar); });
    EXPECT_FALSE(queues->Reinstall(bar));
    EXPECT_TRUE(queues->EnqueueUpdateTask(bar));
    PumpUntil([&] { return Ended() == 1 && queues->PendingUpdates() == 0; });
    // The update worker took its task meanwhile and dropped it: still one.
    EXPECT_EQ(IdsOf(wnd->Of("Installed")), (Ids{L"201"}));
    for (const LocalPost& p : wnd->Of("DownloadProgress")) EXPECT_EQ(p.key, install::ItemKeyOf(bar));
    EXPECT_EQ(Gets(PathOf(bar)).size(), 2u);
    // Once its install ended (just after its last post), the add-on can be
    // installed again.
    PumpUntil([&] { return queues->Reinstall(bar); });
    PumpUntil([&] { return Ended() == 2; });
}

TEST_F(LocalPluginTest, ReinstallWhateverTheVersionAndDelete) {
    ListRetail();
    // Current versions: installed again all the same; "interface" puts the
    // package's AddOns folder below Interface.
    ASSERT_TRUE(queues->Reinstall(wnd->Entry(L"204")));
    ASSERT_TRUE(queues->Reinstall(wnd->Entry(L"207")));
    PumpUntil([&] { return Ended() == 2; });
    EXPECT_EQ(Count("Installed"), 2u);
    EXPECT_EQ(testsupport::ReadFile(addOns + "/MapCoords/MapCoords.lua"), "-- MapCoords 3.0\n");
    EXPECT_EQ(testsupport::ReadFile(addOns + "/RaidTools/RaidTools.lua"), "-- RaidTools 4.2\n");
    EXPECT_FALSE(fs::exists(wow->RetailGame() + "/Interface/RaidTools"));

    // A delete finds the folder as the disk spells it, on the real path, and
    // moves it to the Trash.
    install::CFolderGate trashed;
    EXPECT_TRUE(install::DeleteLocalPluginFolder(wnd->Entry(L"205"), trashed));
    EXPECT_FALSE(fs::exists(addOns + "/bagsorter"));
    ASSERT_EQ(trashed.Outcome().moved.size(), 1u);
    EXPECT_TRUE(fs::is_directory(trashed.Outcome().moved[0].trashed));
    EXPECT_TRUE(fs::exists(addOns + "/MapCoords/MapCoords.toc"));
    EXPECT_TRUE(install::DeleteLocalPluginFolder(wnd->Entry(L"205"), trashed)) << "nothing left to delete";

    // Names from the service never reach beyond one folder of AddOns; an
    // add-on linked in from elsewhere leaves the game, its files stay.
    PluginEntry hostile = wnd->Entry(L"204");
    for (const wchar_t* name : {L"..", L"", L".", L"../AddOns", L"MapCoords/../.."}) {
        hostile.plugin.name = name;
        EXPECT_FALSE(install::DeleteLocalPluginFolder(hostile, trashed)) << platform::ToUtf8(name);
    }
    EXPECT_TRUE(fs::exists(addOns + "/MapCoords/MapCoords.toc"));
    testsupport::WriteFile(tmp / "elsewhere/Linked/Linked.toc", "## Version: 1\n");
    fs::create_directory_symlink(tmp / "elsewhere/Linked", addOns + "/Linked");
    hostile.plugin.name = L"linked";
    EXPECT_TRUE(install::DeleteLocalPluginFolder(hostile, trashed));
    EXPECT_FALSE(fs::exists(addOns + "/Linked"));
    EXPECT_TRUE(fs::exists(tmp / "elsewhere/Linked/Linked.toc"));
}

TEST_F(LocalPluginTest, AFailedUpdateLeavesTheOldAddOn) {
    ListRetail();
    const PluginEntry bar = wnd->Entry(L"201");
    standin().InjectFault(PathOf(bar), "wrong_digest", [] {
        Json::Value v;
        v["count"] = 2;
        return v;
    }());
    queues->EnqueueUpdateTask(bar);
    queues->Start();
    PumpUntil([&] { return Ended() == 1; });
    ASSERT_EQ(Count("VerifyFailed"), 1u);
    EXPECT_EQ(wnd->Of("VerifyFailed")[0].message, L"校验失败！");
    EXPECT_EQ(wnd->Of("VerifyFailed")[0].key, install::ItemKeyOf(bar));
    EXPECT_EQ(DiskVersion("QueloraBar", "QueloraBar.toc"), L"1.9.9");
    std::vector<std::string> packages;
    for (const auto& e : fs::directory_iterator(addOns))
        if (e.is_regular_file()) packages.push_back(e.path().filename());
    EXPECT_TRUE(packages.empty()) << packages.front();
}

TEST_F(LocalPluginTest, StopEndsEveryWorkerInTheMiddleOfAnInstall) {
    ListRetail();
    const PluginEntry bar = wnd->Entry(L"201");
    const PluginEntry meter = wnd->Entry(L"202");
    Json::Value crawl;
    crawl["rate"] = 20;  // a minute for the package
    crawl["count"] = -1;
    standin().InjectFault(PathOf(bar), "slow", crawl);
    standin().InjectFault(PathOf(meter), "slow", crawl);
    queues->Start();
    queues->EnqueueUpdateTask(bar);
    ASSERT_TRUE(queues->Reinstall(meter));
    // Well inside both transfers: some bytes of each on their way.
    PumpUntil([&] {
        const std::vector<Json::Value> bars = Gets(PathOf(bar)), meters = Gets(PathOf(meter));
        return bars.size() == 1 && meters.size() == 1 && bars[0]["bytes_sent"].asInt64() >= 5 &&
               meters[0]["bytes_sent"].asInt64() >= 5;
    });

    const gint64 begin = g_get_monotonic_time();
    queues.reset();
    EXPECT_LT(g_get_monotonic_time() - begin, 5 * G_USEC_PER_SEC) << "the stop waited for the transfers";
    Drain();
    EXPECT_EQ(Ended(), 0u);
    EXPECT_EQ(DiskVersion("QueloraBar", "QueloraBar.toc"), L"1.9.9");
    EXPECT_EQ(DiskVersion("damagemeter", "DamageMeter.toc"), L"1.9");
}

} // namespace
} // namespace installtest
