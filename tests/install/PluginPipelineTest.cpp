// The plugin download worker against the stand-in over TLS, into a World of
// Warcraft folder inside a Wine-style prefix: the whole road, resumes, the
// digest, unsafe and damaged archives, refusals, and the reports of each.
#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "PipelineTestSupport.h"
#include "support/ScopedEnv.h"

namespace installtest {
namespace {

namespace fs = std::filesystem;
using Stages = std::vector<std::string>;
using Texts = std::vector<std::string>;

// RunTask starts the worker and drains the window's queue until the task has ended, so everything
// below looks at finished work. The record is run twice: first with nothing on disk, then with the
// package the first run left behind.
TEST_F(PipelineTest, FreePluginGoesAllTheWayIntoTheAddOnsFolder) {
    PluginInfo info = Plugin("addon-secret.zip");
    RunTask(info);

    // Stages leaves the progress posts out, so their number, which depends on timing, cannot upset
    // this comparison.
    EXPECT_EQ(wnd->Stages(), (Stages{"WaitVerify", "WaitUnzip", "Installed"}));
    EXPECT_EQ(wnd->posts.front().id, L"501");
    EXPECT_EQ(testsupport::ReadFile(addons + "/QueloraBar/QueloraBar.toc"),
              testsupport::ReadFile(std::string(QUELORA_SOURCE_DIR) +
                                    "/tests/fixtures/service/packages/addon/QueloraBar/QueloraBar.toc"));
    EXPECT_TRUE(fs::exists(addons + "/QueloraBar/Locales/zhCN.lua"));
    EXPECT_TRUE(fs::exists(addons + "/OldAddon/OldAddon.toc"));
    // The verified package stays for the row's handler; nothing else is left.
    EXPECT_TRUE(fs::exists(addons + "/addon-secret.zip"));
    // A transfer grows under the name with ".part"; a leftover here would be taken by the next run
    // as something to resume.
    EXPECT_FALSE(fs::exists(addons + "/addon-secret.zip.part"));
    // Looks beside AddOns for leftovers of the unpacking, whose staging folder has a name such as
    // ".quelora-unpack-504".
    for (const auto& e : fs::directory_iterator(game + "/Interface"))
        EXPECT_EQ(e.path().filename().string().find(".quelora"), std::string::npos) << e.path();
    EXPECT_EQ(g_Data.GetDownloadCount(), 0u);

    // Read as id:op_type/op_status/code/down_flows. Types 1, 2 and 3 go with download, check and
    // unpacking, and status 1 is success, 2 failure. So "501:1/1/0/" plus the size is a download
    // that fetched the whole package; the other two steps give no byte count.
    EXPECT_EQ(Reports(), (Texts{"501:1/1/0/" + Size("addon-secret.zip"), "501:2/1/0/", "501:3/1/0/"}));
    // The fields are name and value pairs in the order sent, so index 2 checks the position of
    // report_type as well as its value.
    Json::Value link = standin().RequestsTo("/Box/Game/getEncryLink")[0];
    EXPECT_EQ(link["fields"][2][0].asString(), "report_type");
    EXPECT_EQ(link["fields"][2][1].asString(), "2");
    // PackageGets leaves out the HEAD size query, so one entry means one transfer. The ASSERT also
    // guards the [0] on the next line.
    ASSERT_EQ(PackageGets("addon-secret.zip").size(), 1u);
    EXPECT_NE(PackageGets("addon-secret.zip")[0]["query"].asString().find("sign="), std::string::npos);

    // Again: the package is there and checked, so nothing is transferred.
    standin().Reset();
    // The reset empties the request log that Reports and PackageGets read, so what follows counts
    // this second run alone. A new session goes with it.
    g_Data.SetToken(standin().CreateSession("20001"));
    wnd->posts.clear();
    RunTask(info);
    EXPECT_EQ(wnd->Stages(), (Stages{"WaitVerify", "WaitUnzip", "Installed"}));
    // The stages look the same as before; the missing type 1 report is what shows that no download
    // took place.
    EXPECT_EQ(Reports(), (Texts{"501:2/1/0/", "501:3/1/0/"}));
    EXPECT_TRUE(PackageGets("addon-secret.zip").empty());
}

// The player's own add-on folder named like the plugin's: the install names
// it and asks first; "取消" leaves it as it was, "继续" sends it to the Trash
// with an offer to undo, and "撤销" brings it back with the record as it was.
TEST_F(PipelineTest, APluginOverThePlayersSameNamedFolderAsksAndCanBeUndone) {
    // One record serves four runs, and the disk and the install record carry over from each to the
    // next, so the order of the blocks matters.
    const PluginInfo info = Plugin("addon-secret.zip");
    const std::string mine = addons + "/QueloraBar/PlayerTweaks.lua";
    testsupport::WriteFile(mine, "-- the player's");
    const std::wstring question = L"【" + W(addons) + L"/QueloraBar】将被替换，原来的会移到回收站。是否继续安装？";

    // Answers are button numbers, taken from the front; 1 is the first button and also what is
    // given when the list is empty.
    wnd->answers = {2};  // 取消
    RunTask(info);
    // The question comes after the download and the check, so declining ends as a failed unpacking
    // with a message of its own, not as a cancel without a post.
    EXPECT_EQ(wnd->Stages(), (Stages{"WaitVerify", "WaitUnzip", "UnzipFailed"}));
    EXPECT_EQ(wnd->Last("UnzipFailed")->message, CDownloadSteps::kReplaceDeclined);
    EXPECT_EQ(wnd->asked, (std::vector<std::wstring>{question}));
    EXPECT_EQ(testsupport::ReadFile(mine), "-- the player's");
    EXPECT_FALSE(fs::exists(addons + "/QueloraBar/QueloraBar.toc"));

    wnd->posts.clear();
    wnd->asked.clear();
    // Two boxes in one run: the first before the folder is replaced, the second after it went to
    // the Trash. Undoing therefore posts InstallUndone after Installed, not instead of it.
    wnd->answers = {1, 2};  // 继续, then 撤销
    RunTask(info);
    EXPECT_EQ(wnd->Stages(), (Stages{"WaitVerify", "WaitUnzip", "Installed", "InstallUndone"}));
    EXPECT_EQ(wnd->asked, (std::vector<std::wstring>{question, L"已将1项移到回收站"}));
    EXPECT_EQ(testsupport::ReadFile(mine), "-- the player's");
    EXPECT_FALSE(fs::exists(addons + "/QueloraBar/QueloraBar.toc"));
    // If the undone install stayed in the record, a later run would take the player's folder for
    // the plugin's own and replace it without asking.
    EXPECT_EQ(Ini(L"plugin_501", L"files"), L"") << "the player's folder is not recorded as the plugin's";

    wnd->posts.clear();
    wnd->asked.clear();
    wnd->answers = {1, 1};  // 继续, then 确定
    RunTask(info);
    EXPECT_EQ(wnd->Stages(), (Stages{"WaitVerify", "WaitUnzip", "Installed"}));
    EXPECT_TRUE(fs::exists(addons + "/QueloraBar/QueloraBar.toc"));
    EXPECT_FALSE(fs::exists(mine));
    // The Trash may store a folder under a changed name when its name is taken, so the search goes
    // by the player's file inside and not by "QueloraBar".
    bool inTrash = false;
    for (const auto& e : fs::directory_iterator(std::string(g_get_user_data_dir()) + "/Trash/files"))
        inTrash = inTrash || fs::exists(e.path() / "PlayerTweaks.lua");
    EXPECT_TRUE(inTrash) << "the player's folder is in the Trash";

    // Its own folder, recorded: replaced without a question, still with the
    // offer to undo.
    wnd->posts.clear();
    wnd->asked.clear();
    // One answer is enough, since the folder now belongs to the plugin by its record. A replace
    // question would show up as an extra entry in asked.
    wnd->answers = {1};
    RunTask(info);
    EXPECT_EQ(wnd->Stages(), (Stages{"WaitVerify", "WaitUnzip", "Installed"}));
    EXPECT_EQ(wnd->asked, (std::vector<std::wstring>{L"已将1项移到回收站"}));
}

// The archive carries its own Interface/AddOns path. Rule "wow" unpacks it from the game folder,
// two levels above the recorded one; unpacked in AddOns itself it would leave the nested Interface
// folder that is ruled out below.
TEST_F(PipelineTest, InstallFolderRulesPlaceTheFiles) {
    PluginInfo wow = Plugin("wowroot.zip", L"502");
    wow.install_folder = L"WOW";
    RunTask(wow);
    EXPECT_EQ(wnd->Stages(), (Stages{"WaitVerify", "WaitUnzip", "Installed"}));
    EXPECT_TRUE(fs::exists(addons + "/QueloraRoot/QueloraRoot.toc"));
    EXPECT_FALSE(fs::exists(addons + "/Interface"));
    EXPECT_EQ(wnd->lastInstallFolder, L"wow");  // the record is lower-cased

    // A program that the row starts is checked but not unpacked.
    wnd->posts.clear();
    PluginInfo program = Plugin("addon.zip", L"503");
    program.install_type = L"2";
    RunTask(program);
    // These are the same stages as for an unpacked plugin, so the absent folder below is what
    // proves that nothing was unpacked.
    EXPECT_EQ(wnd->Stages(), (Stages{"WaitVerify", "WaitUnzip", "Installed"}));
    EXPECT_FALSE(fs::exists(addons + "/QueloraBar"));
}

// Needs no service and no fixture. The "/g" paths are not created, as those rules work on the text
// of the path; the launcher rule looks on disk, so its folders are real.
TEST(InstallTargetTest, RulesFindTheFolder) {
    testsupport::TempDir tmp;
    // An empty file will do: it marks the folder to be found, four levels above the first recorded
    // path and two above the second.
    testsupport::WriteFile(tmp / "WS/WinterspringLauncher.exe", "");
    std::filesystem::create_directories(tmp / "WS/game-client/_classic_era_/Interface/AddOns");
    std::filesystem::create_directories(tmp / "Nowhere/Interface/AddOns");
    const std::string ws = tmp / "WS";
    // For example, "wow" cuts "/g/WoW/Interface/AddOns/" before Interface and gives "/g/WoW/",
    // while "interface" keeps that part. A rule with no special meaning, or a path without an
    // Interface part, returns the recorded folder unchanged. An empty result means no target.
    struct Case {
        const wchar_t* rule;
        std::string recorded;
        std::string expected;
    } cases[] = {
        {L"wow", "/g/WoW/Interface/AddOns/", "/g/WoW/"},
        {L"interface", "/g/WoW/interface/AddOns/", "/g/WoW/interface/"},
        {L"other", "/g/WoW/Interface/AddOns/", "/g/WoW/Interface/AddOns/"},
        {L"wow", "/g/WoW/AddOns/", "/g/WoW/AddOns/"},
        // "Interface" is a path part, not any text that holds it.
        {L"wow", "/g/InterfaceMods/WoW/Interface/AddOns/", "/g/InterfaceMods/WoW/"},
        {L"winterspringlauncher", ws + "/game-client/_classic_era_/Interface/AddOns/", ws},
        {L"winterspringlauncher", ws + "/game-client/_classic_era_/", ws},
        // No folder up the path holds the launcher: no place to unpack into.
        {L"winterspringlauncher", tmp / "Nowhere/Interface/AddOns/", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.recorded);
        EXPECT_EQ(CPluginDownloadTask::InstallTarget(c.rule, platform::FromUtf8(c.recorded)),
                  platform::FromUtf8(c.expected));
    }
}

TEST_F(PipelineTest, ACutTransferResumesWhereItStopped) {
    Json::Value cut;
    // The reply to the HEAD has no body to cut, so the size query passes and the GET stops after
    // 400 bytes.
    cut["bytes"] = 400;
    FaultOnTransfer("large.zip", "cut", cut);
    PluginInfo info = Plugin("large.zip");
    RunTask(info);
    ASSERT_EQ(wnd->Stages(), (Stages{"DownloadFailed"}));
    // The message shows the code in hex and the report in decimal: 0x12 here is the 18 in
    // "501:1/2/18/400".
    EXPECT_EQ(wnd->posts.back().message, L"下载出错！(0x12)");  // libcurl's partial file
    EXPECT_EQ(fs::file_size(addons + "/large.zip.part"), 400u);
    EXPECT_FALSE(fs::exists(addons + "/large.zip"));
    EXPECT_EQ(Reports(), (Texts{"501:1/2/18/400"}));

    wnd->posts.clear();
    // The fault covered two calls, the size query and the transfer, and both are spent, so the
    // same record now meets a healthy server.
    RunTask(info);
    EXPECT_EQ(wnd->Stages(), (Stages{"WaitVerify", "WaitUnzip", "Installed"}));
    std::vector<Json::Value> gets = PackageGets("large.zip");
    // The log was not reset, so it holds the GETs of both runs, and the second is the resume.
    ASSERT_EQ(gets.size(), 2u);
    // Offsets count from zero: with bytes 0 to 399 on disk, 400 is the first one missing.
    EXPECT_EQ(gets[1]["range"].asString(), "bytes=400-");
    EXPECT_EQ(Reports().back(), "501:3/1/0/");
    // down_flows counts what this attempt fetched, not the size of the finished file, hence the
    // size less 400.
    EXPECT_EQ(Reports()[1], "501:1/1/0/" + std::to_string(index["large.zip"]["size"].asInt64() - 400));
    EXPECT_EQ(fs::file_size(addons + "/Large/part63.bin"), 64u * 1024);
}

TEST_F(PipelineTest, AServerThatIgnoresTheRangeStartsTheFileAgain) {
    PluginInfo info = Plugin("addon.zip");
    // These bytes must be thrown away once the server sends the whole file. Kept in front of it,
    // they would make the digest check fail and the run would not reach Installed.
    testsupport::WriteFile(addons + "/addon.zip.part", "garbage that is not the start of the file");
    FaultOnTransfer("addon.zip", "ignore_range");
    RunTask(info);
    EXPECT_EQ(wnd->Stages(), (Stages{"WaitVerify", "WaitUnzip", "Installed"}));
    // The full size is reported, with nothing taken off for the bytes that were already in the
    // part file.
    EXPECT_EQ(Reports()[0], "501:1/1/0/" + Size("addon.zip"));
}

TEST_F(PipelineTest, AWrongDigestFailsAndInstallsNothing) {
    // The transfer itself succeeds and is reported so; the failure first appears in the check, as
    // the type 2 report with status 2.
    FaultOnTransfer("addon.zip", "wrong_digest");
    PluginInfo info = Plugin("addon.zip");
    RunTask(info);
    EXPECT_EQ(wnd->Stages(), (Stages{"WaitVerify", "VerifyFailed"}));
    EXPECT_EQ(wnd->posts.back().message, L"校验失败！");
    EXPECT_FALSE(fs::exists(addons + "/QueloraBar"));
    // The bad file is gone, so the next attempt starts over.
    EXPECT_FALSE(fs::exists(addons + "/addon.zip.part"));
    EXPECT_FALSE(fs::exists(addons + "/addon.zip"));
    EXPECT_EQ(Reports(), (Texts{"501:1/1/0/" + Size("addon.zip"), "501:2/2/0/"}));
    EXPECT_NE(testsupport::ReadFile(tmp / "log.txt").size(), 0u);

    wnd->posts.clear();
    RunTask(info);
    EXPECT_EQ(wnd->Stages(), (Stages{"WaitVerify", "WaitUnzip", "Installed"}));
    // A null range means the request had no Range header, so the whole file was asked for again.
    EXPECT_EQ(PackageGets("addon.zip").back()["range"], Json::Value());
}

TEST_F(PipelineTest, UnsafeOrDamagedArchivesLeaveTheFolderAsItWas) {
    for (const char* name : {"escape.zip", "corrupt.zip"}) {
        SCOPED_TRACE(name);
        standin().Reset();
        g_Data.SetToken(standin().CreateSession("20001"));
        wnd->posts.clear();
        RunTask(Plugin(name));
        // Both archives pass the digest check, because the index gives the digest of the package
        // as it is served. The refusal therefore comes from the unpacking.
        EXPECT_EQ(wnd->Stages(), (Stages{"WaitVerify", "WaitUnzip", "UnzipFailed"}));
        EXPECT_EQ(wnd->posts.back().message, L"解压出错！");
        EXPECT_EQ(Reports().back(), "501:3/2/0/");
    }
    // Nothing outside the target, and not even the good entries inside it.
    EXPECT_FALSE(fs::exists(game + "/Interface/escaped.txt"));
    EXPECT_FALSE(fs::exists(game + "/escaped.txt"));
    EXPECT_FALSE(fs::exists(addons + "/Good"));
    EXPECT_FALSE(fs::exists(addons + "/Broken"));
    std::vector<std::string> left;
    // AddOns being alone here also shows that the staging folder was removed after the failure.
    for (const auto& e : fs::directory_iterator(game + "/Interface")) left.push_back(e.path().filename());
    EXPECT_EQ(left, (std::vector<std::string>{"AddOns"}));
    EXPECT_EQ(Ini(L"plugin_501", L"installed"), L"");
}

TEST_F(PipelineTest, RefusalsBeforeTheTransfer) {
    PluginInfo info = Plugin("addon.zip");
    Json::Value usedUp;
    // The service compares addresses, so the entry has to be the very file_url of the record.
    usedUp["used_up"].append(info.file_url);
    standin().SetData(usedUp);
    RunTask(info);
    EXPECT_EQ(wnd->Stages(), (Stages{"DownloadRefused"}));
    EXPECT_EQ(wnd->posts.back().message, L"下载出错，用户下载次数用完！");
    // A refusal sends no download report, unlike the failures below, which each send one.
    EXPECT_TRUE(Reports().empty());

    // prepare runs after Plugin has filled the record and written its folders, and before the task
    // starts, so what it changes is what the worker sees.
    struct Case {
        const char* what;
        std::function<void(PluginInfo&)> prepare;
        std::wstring message;
        std::string report;
    } cases[] = {
        {"session gone", [](PluginInfo&) { g_Data.SetToken("expired"); }, L"下载失败，下载地址为空字符串！",
         "501:1/2/0/0"},
        // An error status completes the size query: code 0.
        {"no size", [this](PluginInfo&) { standin().InjectFault(index["addon.zip"]["path"].asString(), "status"); },
         L"文件大小获取失败！\n服务器返回 HTTP 500，请稍后重试", "501:1/2/0/0"},
        {"not a file name", [](PluginInfo& i) { i.file_url += "/.."; i.file_url_type = 0; },
         L"下载失败，下载地址为空字符串！", "501:1/2/0/0"},
        {"no download folder",
         [](PluginInfo&) { install::WriteItemFolders(install::RecordKind::Plugin, L"501", L"", L""); },
         L"路径不能为空！", "501:1/2/0/0"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(FailedDownloadMessage(c.prepare), c.message);
        // Each case ends as status 2 with code 0 and 0 bytes, since it stops before the transfer;
        // the message is what tells most of them apart.
        EXPECT_EQ(Reports(), (Texts{c.report}));
        // An early exit must still give back its place in the download count, or the count would
        // creep up with each failure.
        EXPECT_EQ(g_Data.GetDownloadCount(), 0u);
    }
}

// A failed download says below the row's text why it failed and what to do:
// the server, the network, or the folder it goes into.
TEST_F(PipelineTest, AFailedDownloadSaysWhy) {
    // The folders are file systems of their own in a mount namespace of
    // this process: a read-only one, and a full one.
    const std::string readOnly = tmp / "readonly", full = tmp / "full";
    fs::create_directories(readOnly);
    fs::create_directories(full);
    // The order matters. unshare gives a mount table of its own, MS_PRIVATE keeps later mounts
    // from spreading to the rest of the system, and only then are the two file systems mounted.
    // The chain stops at the first failure, so errno belongs to that call.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", readOnly.c_str(), "tmpfs", MS_RDONLY, "size=64k") != 0 ||
        mount("tmpfs", full.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "no mount namespace here (needs CAP_SYS_ADMIN): " << strerror(errno);
    {
        std::ofstream filler(full + "/filler", std::ios::binary);
        const std::string block(4096, 'x');
        // flush is part of the condition because the stream buffers: without it the full disk
        // would be noticed late. The file stays in place, so the space stays taken while the cases
        // run.
        while (filler.write(block.data(), block.size()) && filler.flush()) {
        }
    }

    // The first line of a message may carry a code in hex: 0x16 is 22, libcurl's error for an HTTP
    // error status, and 0x17 is 23, its write error. The reason follows after the line break.
    struct Case {
        const char* what;
        std::function<void(PluginInfo&)> prepare;
        std::wstring message;
    } cases[] = {
        {"the server does not have the file",
         [this](PluginInfo& i) { i.file_url = standin().Url("/files/no-such-addon.zip"), i.file_url_type = 0; },
         L"文件大小获取失败！\n服务器上没有该文件（HTTP 404），请稍后重试或联系客服"},
        {"the network is down",
         [](PluginInfo& i) { i.file_url = "https://127.0.0.1:1/files/addon.zip", i.file_url_type = 0; },
         L"文件大小获取失败！\n网络连接失败，请检查网络后重试"},
        {"the transfer answered 403",
         [this](PluginInfo&) {
             // The size query passes untouched; the transfer is refused.
             Json::Value sizeQuery, forbidden;
             // The two faults are used in the order they were set, one call each. With no bytes to
             // cut in a HEAD reply, the first just uses up the size query, and the 403 meets the
             // GET. Swapped, the size query would fail instead.
             sizeQuery["bytes"] = 0;
             forbidden["status"] = 403;
             standin().InjectFault(index["addon.zip"]["path"].asString(), "cut", sizeQuery);
             standin().InjectFault(index["addon.zip"]["path"].asString(), "status", forbidden);
         },
         L"下载出错！(0x16)\n服务器返回 HTTP 403，请稍后重试"},
        {"the download folder is read-only",
         [&](PluginInfo&) {
             // The download folder comes first, then the install folder. The latter stays the
             // usual one, so the failure can only come from where the package is written.
             install::WriteItemFolders(install::RecordKind::Plugin, L"501", W(readOnly), W(addons));
         },
         L"下载出错！(0xffffffff)\n没有写入权限，请换一个目录或修改目录的权限"},
        {"the download folder's disk is full",
         [&](PluginInfo&) { install::WriteItemFolders(install::RecordKind::Plugin, L"501", W(full), W(addons)); },
         L"下载出错！(0x17)\n磁盘空间不足，请清理磁盘或换一个目录"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(FailedDownloadMessage(c.prepare), c.message);
    }
    // The process remains in its own mount namespace for later tests, and a mounted folder cannot
    // be deleted with the temporary one. MNT_DETACH takes effect even if a file there is still
    // open.
    umount2(readOnly.c_str(), MNT_DETACH);
    umount2(full.c_str(), MNT_DETACH);
}

// A game folder that is a link to the root or to the home folder receives
// nothing: not the package, not the files, not a staging folder.
TEST_F(PipelineTest, AGameFolderLinkedToTheRootOrHomeGetsNothing) {
    // Makes a throwaway folder the home folder for this test, so the real one is never the target.
    testsupport::ScopedEnv home("HOME", tmp / "home");
    fs::create_directories(tmp / "home/Games");
    fs::create_symlink("/", tmp / "home/Games/RootLink");
    // The link leads up to a folder that holds it: HomeLink/Interface/AddOns is really
    // Interface/AddOns in the home folder.
    fs::create_symlink(tmp / "home", tmp / "home/Games/HomeLink");
    // An ordinary download folder lets the first two cases get through download and check, so that
    // the install folder is what is refused.
    const std::string dl = tmp / "dl";
    struct Case {
        const char* what;
        const char* package;
        const wchar_t* rule;
        std::string download, install;
        Stages stages;
    } cases[] = {
        {"the game folder is the root", "wowroot.zip", L"wow", dl, tmp / "home/Games/RootLink/Interface/AddOns",
         {"WaitVerify", "WaitUnzip", "UnzipFailed"}},
        {"the game folder is the home folder", "addon.zip", L"QueloraBar", dl,
         tmp / "home/Games/HomeLink/Interface/AddOns", {"WaitVerify", "WaitUnzip", "UnzipFailed"}},
        {"the download folder is the home folder", "addon.zip", L"QueloraBar", tmp / "home/Games/HomeLink",
         addons, {"DownloadFailed"}},
    };
    // In the second case the files would go into Interface/AddOns below the home folder, not into
    // the home folder itself, and are still refused: the game folder counts as well as the final
    // target.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        wnd->posts.clear();
        PluginInfo info = Plugin(c.package, L"504");
        info.install_folder = c.rule;
        // Has to follow Plugin, which writes the normal folders for the same id.
        install::WriteItemFolders(install::RecordKind::Plugin, L"504", W(c.download), W(c.install));
        RunTask(info);
        EXPECT_EQ(wnd->Stages(), c.stages);
        EXPECT_EQ(wnd->posts.back().message, L"无法安装到此目录！");
    }
    // RootLink leads to the machine's real root, so these two paths are outside the temporary
    // folder.
    EXPECT_FALSE(fs::exists("/QueloraRoot"));
    EXPECT_FALSE(fs::exists("/.quelora-unpack-504"));
    EXPECT_FALSE(fs::exists(tmp / "home/Interface"));
    EXPECT_FALSE(fs::exists(tmp / "home/addon.zip"));
    EXPECT_FALSE(fs::exists(tmp / "home/addon.zip.part"));
    EXPECT_FALSE(fs::exists(tmp / "home/.quelora-unpack-504"));
}

TEST_F(PipelineTest, CancelDuringTheTransferKeepsThePartForTheResume) {
    Json::Value slow;
    slow["rate"] = 200000;
    FaultOnTransfer("large.zip", "slow", slow);
    PluginInfo info = Plugin("large.zip");
    uint32_t id = Start(info);
    // Waiting for the first bytes ensures that the cancel leaves something to resume.
    PumpUntil([&] {
        const Posted* p = wnd->Last("DownloadProgress");
        return p && p->progress.now > 0;
    });
    // Last points into the posts vector, which may move as it grows, so the pointer is fetched
    // after the pumping and not used once WaitDone has run.
    const Posted* progress = wnd->Last("DownloadProgress");
    EXPECT_EQ(progress->id, L"501");
    EXPECT_EQ(progress->progress.kind, 2);
    EXPECT_EQ(progress->progress.thread_id, id);
    EXPECT_EQ(progress->progress.total, index["large.zip"]["size"].asInt64());
    // The id that StartThread returned is the key of the flag. The worker notices the cleared flag
    // during the transfer and breaks it off.
    g_Data.SetDownloadFlag(id, false);
    WaitDone();

    EXPECT_EQ(wnd->Stages(), Stages{});  // a cancel is never shown as a failure
    EXPECT_EQ(g_Data.GetDownloadCount(), 0u);
    const auto kept = fs::file_size(addons + "/large.zip.part");
    EXPECT_GT(kept, 0u);
    ASSERT_EQ(Reports().size(), 1u);
    // The code is decimal 42. The byte count equals the size of the part file because this attempt
    // began from nothing.
    EXPECT_EQ(Reports()[0], "501:1/2/42/" + std::to_string(kept));  // aborted by the callback

    wnd->posts.clear();
    RunTask(info);
    EXPECT_EQ(wnd->Stages(), (Stages{"WaitVerify", "WaitUnzip", "Installed"}));
    EXPECT_EQ(PackageGets("large.zip").back()["range"].asString(), "bytes=" + std::to_string(kept) + "-");
}

TEST_F(PipelineTest, StopAllEndsEveryTaskAndPostsAreThrottled) {
    Json::Value slow;
    slow["rate"] = 100000;
    // Giving a count keeps FaultOnTransfer from setting 2, which would run out: two tasks make two
    // size queries and two transfers.
    slow["count"] = -1;
    FaultOnTransfer("large.zip", "slow", slow);
    Start(Plugin("large.zip", L"601"));
    Start(Plugin("large.zip", L"602"));
    const gint64 begin = g_get_monotonic_time();
    PumpUntil([&] { return g_Data.GetDownloadCount() == 2 && wnd->posts.size() >= 3; });
    const double seconds = double(g_get_monotonic_time() - begin) / G_USEC_PER_SEC;
    EXPECT_TRUE(install::HasRunningTasks());
    // Waits for the workers to end, as the check right after it shows without the queue being run
    // in between.
    install::StopAllTasks();
    EXPECT_FALSE(install::HasRunningTasks());
    WaitDone();

    // One transfer post a second for both tasks together.
    size_t progressPosts = 0;
    for (const Posted& p : wnd->posts) progressPosts += p.handler == "DownloadProgress";
    // Three posts a second apart take a little over 2 seconds; that is cut to 2, so up to 4 are
    // allowed. The extra two cover the rounding and a post at either end.
    EXPECT_LE(progressPosts, size_t(seconds) + 2);
    EXPECT_EQ(wnd->Stages(), Stages{});
    Texts reports = Reports();
    ASSERT_EQ(reports.size(), 2u);
    // The byte count depends on when the stop arrived, so the comparison ends at code 42.
    for (const std::string& r : reports) EXPECT_NE(r.find(":1/2/42/"), std::string::npos) << r;
    install::StopAllTasks();  // nothing runs: returns at once
}

} // namespace
} // namespace installtest
