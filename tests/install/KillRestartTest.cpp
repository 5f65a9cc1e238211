// Tasks killed with SIGKILL at moments spread over them (each task runs in a
// child process: this program started again with one test selected):
// - a plugin of the catalogue, in its transfer, its digest check and its
//   unpacking: after every kill it counts as installed only with all its
//   files in place, and the next task resumes or starts over and ends
//   installed;
// - an update of a local add-on and the add-on part of a one-click pack:
//   after every kill and the recovery of the next start, each add-on folder
//   is wholly the old one or wholly the new one.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <vector>

#include "LocalPluginTestSupport.h"
#include "PipelineTestSupport.h"
#include "install/LocalPluginInstall.h"
#include "install/OneKeyInstall.h"
#include "install/StagedUnpackRecovery.h"
#include "support/FolderTree.h"

namespace installtest {
namespace {

namespace fs = std::filesystem;
using testsupport::TreeOf;

const char* const kChildFlag = "QUELORA_KILL_CHILD";
const wchar_t* const kId = L"701";

// The child's window: the install handler records the install, as the
// plugin row's handler does.
class KillWnd : public testsupport::WorkerWindow<KillWnd> {
public:
    void OnPluginWaitVerify(std::wstring) {}
    void OnPluginWaitUnzip(std::unique_ptr<PluginInfo>) {}
    void OnPluginInstalled(std::unique_ptr<PluginInfo> record) {
        install::SetItemInstalled(install::RecordKind::Plugin, record->plugins_id, true);
    }
    void OnPluginInstallUndone(std::unique_ptr<PluginInfo>) {}
    void AnswerWorker(std::unique_ptr<install::CWorkerQuestion> question) { question->Give(1); }
    void OnPluginDownloadFailed(std::unique_ptr<PluginInfo>, std::wstring) {}
    void OnPluginDownloadRefused(std::unique_ptr<PluginInfo>, std::wstring) {}
    void OnPluginVerifyFailed(std::unique_ptr<PluginInfo>, std::wstring) {}
    void OnPluginUnzipFailed(std::unique_ptr<PluginInfo>, std::wstring) {}
};

// The child: one task of the plugin the parent described, to its end or
// until it is killed. Skipped when this program runs as the test suite.
TEST(KillRestartChild, RunsOnePluginTask) {
    if (!std::getenv(kChildFlag)) GTEST_SKIP() << "run by KillRestart as its child";
    CHttpClient::GlobalInit();
    g_Data.SetToken(std::getenv("KILL_TOKEN"));
    PluginInfo info;
    info.plugins_id = kId;
    info.install_folder = L"QueloraBar";
    info.size = platform::FromUtf8(std::getenv("KILL_SIZE"));
    info.file_url = std::getenv("KILL_URL");
    info.file_md5 = std::getenv("KILL_MD5");
    info.file_url_type = 1;
    info.install_type = L"1";
    KillWnd wnd;
    wnd.threads.StartThread(&ThreadDownloadPlugin<KillWnd>, std::make_unique<PluginInfo>(info));
    while (wnd.threads.RunningCount() > 0) {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        g_usleep(2000);
    }
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    CHttpClient::GlobalCleanup();
}

// Starts this program as the child running test `child` with `extra` in its
// environment.
pid_t StartKillChild(const std::string& child, const std::vector<std::string>& extra) {
    // Everything the child needs is made before the fork: after it, a copy
    // of a threaded program may only exec.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.push_back(*e);
    env.push_back(std::string(kChildFlag) + "=1");
    env.push_back("KILL_TOKEN=" + g_Data.GetToken());
    env.insert(env.end(), extra.begin(), extra.end());
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    char self[] = "/proc/self/exe";
    std::string filter = "--gtest_filter=KillRestartChild." + child;
    char* argv[] = {self, filter.data(), nullptr};
    pid_t pid = fork();
    if (pid == 0) {
        execve(self, argv, envp.data());
        _exit(127);
    }
    return pid;
}

// True when the child ran to its end.
bool WaitKillChild(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// With killAfterMs >= 0 kills the child then (if it still runs).
bool RunKillChild(const std::string& child, const std::vector<std::string>& extra, int killAfterMs) {
    const pid_t pid = StartKillChild(child, extra);
    if (killAfterMs >= 0) {
        g_usleep(gulong(killAfterMs) * 1000);
        kill(pid, SIGKILL);
    }
    return WaitKillChild(pid);
}

class KillRestart : public PipelineTest {
protected:
    bool RunChild(int killAfterMs) {
        const Json::Value& p = index["large.zip"];
        return RunKillChild("RunsOnePluginTask",
                            {"KILL_SIZE=" + std::to_string(p["size"].asInt64()),
                             "KILL_URL=" + standin().Url(p["path"].asString()), "KILL_MD5=" + p["md5"].asString()},
                            killAfterMs);
    }

    // The plugin counts as installed only with every file whole in place.
    void ExpectNoFalseInstall() {
        if (!install::IsItemInstalled(install::RecordKind::Plugin, kId)) return;
        for (const Json::Value& entry : index["large.zip"]["entries"]) {
            const std::string file = addons + "/" + entry.asString();
            ASSERT_TRUE(fs::exists(file)) << file;
            EXPECT_EQ(fs::file_size(file), 64u * 1024) << file;
        }
    }
};

TEST_F(KillRestart, KilledAnyMomentTheNextTaskEndsInstalled) {
    install::WriteItemFolders(install::RecordKind::Plugin, kId, W(addons), W(addons));
    std::mt19937 random(std::random_device{}());
    int killed = 0;
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        // Half of the rounds transfer slowly, so that kills land in the
        // transfer; the others are quick, so that they land in the digest
        // check and the unpacking.
        const bool slow = round % 2 == 0;
        if (slow) {
            Json::Value rate;
            rate["rate"] = 1 << 20;
            FaultOnTransfer("large.zip", "slow", rate);
        }
        const int killAt = std::uniform_int_distribution<int>(0, slow ? 3000 : 1500)(random);
        if (!RunChild(killAt)) ++killed;
        ExpectNoFalseInstall();
    }
    EXPECT_GT(killed, 0);

    ASSERT_TRUE(RunChild(-1));
    EXPECT_TRUE(install::IsItemInstalled(install::RecordKind::Plugin, kId));
    ExpectNoFalseInstall();
    EXPECT_FALSE(fs::exists(addons + "/large.zip.part"));
    for (const auto& e : fs::directory_iterator(game + "/Interface"))
        EXPECT_EQ(e.path().filename().string().find(".quelora"), std::string::npos) << e.path();
}

// ---- local add-on updates and one-click packs ---------------------------------

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The child: one update of the local add-on the parent described, into the
// AddOns folder of the game it names.
TEST(KillRestartChild, RunsOneLocalAddOnUpdate) {
    if (!std::getenv(kChildFlag)) GTEST_SKIP() << "run by KillRestartAddOns as its child";
    CHttpClient::GlobalInit();
    g_Data.SetToken(Env("KILL_TOKEN"));
    PluginEntry entry;
    entry.plugin.plugins_id = platform::FromUtf8(Env("KILL_ID"));
    entry.plugin.name = platform::FromUtf8(Env("KILL_NAME"));
    entry.plugin.version = platform::FromUtf8(Env("KILL_VERSION"));
    entry.plugin.install_folder = platform::FromUtf8(Env("KILL_NAME"));
    entry.plugin.category_id = L"2";
    entry.plugin.size = platform::FromUtf8(Env("KILL_SIZE"));
    entry.plugin.file_url = Env("KILL_URL");
    entry.plugin.file_md5 = Env("KILL_MD5");
    entry.plugin.file_url_type = 1;
    entry.game_path = platform::FromUtf8(Env("KILL_GAME"));
    install::LocalPluginPosts posts;
    // Asked to, the child stops itself once the whole update is unpacked in
    // its staging folder and before it moves in, for its parent to kill it
    // there: that moment is too short to be met by watching from outside.
    if (std::getenv("KILL_STOP_WHEN_STAGED"))
        posts.progress.unzip = [](void*, const uint64_t* done, uint32_t low, uint32_t high) {
            if (*done == (uint64_t(high) << 32 | low)) raise(SIGSTOP);
            return true;
        };
    install::InstallPlugin(entry, posts);
    CHttpClient::GlobalCleanup();
}

// The child: the add-on part of the large pack, into the game recorded for it.
TEST(KillRestartChild, RunsOnePackInstall) {
    if (!std::getenv(kChildFlag)) GTEST_SKIP() << "run by KillRestartAddOns as its child";
    CHttpClient::GlobalInit();
    g_Data.SetToken(Env("KILL_TOKEN"));
    OneKeyTask task;
    task.install_plugin = true;
    task.plugin.plugins_id = L"101";
    task.plugin.file_url = Env("KILL_URL");
    ASSERT_TRUE(install::FetchPackManifest(task.plugin, task.pack));
    // Asked to, the child also takes the textures and stops itself once they
    // are downloaded: by then the add-ons are unpacked whole in their staging
    // folder, and no part has gone into place.
    const bool stopWhenStaged = std::getenv("KILL_STOP_WHEN_STAGED");
    task.install_material = stopWhenStaged;
    using Part = install::COneKeyInstall::Part;
    using State = install::COneKeyInstall::State;
    install::COneKeyInstall(task, [stopWhenStaged](Part part, State state) {
        if (stopWhenStaged && part == Part::Material && state == State::Downloaded) raise(SIGSTOP);
    }).Run();
    CHttpClient::GlobalCleanup();
}

// Each test's kills are shared out among parts (the parameter) that run as
// tests of their own, each kept short on a busy machine; a part takes every
// kParts-th moment, so that each spreads its kills over the whole task.
class KillRestartAddOns : public LocalPluginTest, public testing::WithParamInterface<int> {
public:
    static constexpr int kParts = 4;

protected:
    // The next start's recovery, from the folders the records name.
    static void Restart() { install::CStagedUnpackRecovery recovery; }

    // Runs the task to its end and keeps how long it took: the kills to come
    // are spread over that length.
    void Measure(const std::string& child, const std::vector<std::string>& extra) {
        const auto begun = std::chrono::steady_clock::now();
        ASSERT_TRUE(RunKillChild(child, extra, -1));
        lengthMs = int(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begun)
                           .count());
    }

    // Kill i of n into a task: killed at (i + 1) / (n + 1) of the length.
    // True when it was killed. A task that ended before its kill makes the
    // length shorter, as the machine is quicker now than when measured, and
    // asks for that kill again (a few times at most) through `again`.
    bool KillInto(const std::string& child, const std::vector<std::string>& extra, int i, int n, bool& again) {
        const bool killed = !RunKillChild(child, extra, lengthMs * (i + 1) / (n + 1));
        again = !killed && ++late <= 10;
        if (!killed) lengthMs = lengthMs * 9 / 10;
        return killed;
    }

    // Whether anything of a task is staged in the AddOns folder or beside it.
    bool SomethingStaged() const {
        const fs::path interface = fs::path(addOns).parent_path();
        for (const fs::path& folder : {fs::path(addOns), interface, interface.parent_path()}) {
            std::error_code ec;
            for (const auto& e : fs::directory_iterator(folder, ec))
                if (e.path().filename().string().rfind(".quelora-", 0) == 0) return true;
        }
        return false;
    }

    // Kills an add-on update or a pack once it is unpacked whole in its
    // staging folder and not yet moved in, where the child stops itself (a
    // moment too short to be met by watching from outside). True when it was
    // killed there.
    bool KillStoppedWhenStaged(const std::string& child, std::vector<std::string> extra) const {
        extra.push_back("KILL_STOP_WHEN_STAGED=1");
        const pid_t pid = StartKillChild(child, extra);
        int status = 0;
        if (waitpid(pid, &status, WUNTRACED) != pid || !WIFSTOPPED(status)) return false;
        const bool staged = SomethingStaged();
        kill(pid, SIGKILL);
        return !WaitKillChild(pid) && staged;
    }

    int lengthMs = 0;
    int late = 0;
};

TEST_P(KillRestartAddOns, AnAddOnUpdateLeavesTheOldFolderOrTheNewOne) {
    ASSERT_TRUE(install::RememberLocalPluginGame(L"2", retail));
    const std::string folder = addOns + "/QueloraBar";
    // QueloraBar of 1500 files more, installed whole at "7.0.0"; the rounds
    // then update it between "7.0.0" and "7.0.1".
    const auto entryAt = [&](const std::string& version) {
        Json::Value data;
        data["localplugins"]["versions"]["201"] = version;
        data["localplugins"]["files"]["201"] = 1500;
        standin().SetData(data);
        g_Data.SetCachedResponse(L"", L"", "");
        ListRetail();
        return wnd->Entry(L"201");
    };
    install::InstallPlugin(entryAt("7.0.0"), install::LocalPluginPosts());
    const auto oldTree = TreeOf(folder);
    ASSERT_GT(oldTree.size(), 1500u);
    // The new tree is the old one with the other version in every file.
    auto newTree = oldTree;
    for (auto& [path, content] : newTree)
        for (size_t at; (at = content.find("7.0.0")) != std::string::npos;) content.replace(at, 5, "7.0.1");
    ASSERT_NE(oldTree, newTree);

    // One task into the version the folder does not hold.
    std::string version = "7.0.0";
    const auto nextUpdate = [&] {
        const std::string next = version == "7.0.0" ? "7.0.1" : "7.0.0";
        const PluginEntry entry = entryAt(next);
        return std::vector<std::string>{"KILL_ID=201",
                                        "KILL_NAME=QueloraBar",
                                        "KILL_VERSION=" + next,
                                        "KILL_SIZE=" + platform::ToUtf8(entry.plugin.size),
                                        "KILL_URL=" + entry.plugin.file_url,
                                        "KILL_MD5=" + entry.plugin.file_md5,
                                        "KILL_GAME=" + platform::ToUtf8(retail)};
    };
    int olds = 0, news = 0;
    const auto expectOneVersion = [&] {
        Restart();
        const auto now = TreeOf(folder);
        const bool isOld = now == oldTree, isNew = now == newTree;
        ASSERT_TRUE(isOld || isNew) << "QueloraBar holds " << now.size() << " entries of mixed versions";
        olds += isOld;
        news += isNew;
        version = isOld ? "7.0.0" : "7.0.1";
    };
    const std::string child = "RunsOneLocalAddOnUpdate";
    Measure(child, nextUpdate());
    expectOneVersion();

    constexpr int kKills = 16;
    int killed = 0, tried = 0;
    for (int i = GetParam(); i < kKills; i += kParts) {
        SCOPED_TRACE(i);
        bool again = false;
        killed += KillInto(child, nextUpdate(), i, kKills, again);
        tried += !again;
        if (again) i -= kParts;
        expectOneVersion();
    }
    EXPECT_GE(killed, tried / 2);
    EXPECT_TRUE(KillStoppedWhenStaged(child, nextUpdate())) << "the run was not killed while its update was staged";
    expectOneVersion();
    RecordProperty("kills", killed);
    RecordProperty("left_old_new", std::to_string(olds) + "/" + std::to_string(news));
    for (const auto& e : fs::recursive_directory_iterator(wow->RetailGame()))
        EXPECT_EQ(e.path().filename().string().find(".quelora"), std::string::npos) << e.path();
}

TEST_P(KillRestartAddOns, APackInstallLeavesEachAddOnOldOrNew) {
    RecordPackGame(wow->Retail(), addOns);
    const std::string manifest = standin().Url("/files/packs/pack-large.json");
    // The add-ons as the pack has them, and as the game has them before.
    const std::string reference = tmp / "reference";
    const std::string archive = tmp / "addons-large.zip";
    ASSERT_EQ(testsupport::Run("curl -sf --cacert '" + testsupport::Standin::CaFile() + "' -o '" + archive + "' '" +
                               standin().Url("/files/packs/parts/addons-large.zip") + "'"),
              0);
    ASSERT_EQ(testsupport::Run("unzip -q '" + archive + "' -d '" + reference + "'"), 0);
    const std::string pristine = tmp / "pristine";
    fs::copy(addOns, pristine, fs::copy_options::recursive);
    const std::map<std::string, std::string> onDisk = {{"QueloraBar", "QueloraBar"}, {"DamageMeter", "damagemeter"}};

    // Each task starts from the add-ons as the game had them; after it each
    // is wholly as it was or as the pack has it.
    const auto fromPristine = [&] {
        fs::remove_all(addOns);
        fs::copy(pristine, addOns, fs::copy_options::recursive);
    };
    const auto expectEachOldOrNew = [&] {
        Restart();
        for (const auto& [name, folder] : onDisk) {
            const auto now = TreeOf(addOns + "/" + folder);
            EXPECT_TRUE(now == TreeOf(pristine + "/" + folder) || now == TreeOf(reference + "/" + name))
                << name << " holds " << now.size() << " entries, of both";
        }
        EXPECT_EQ(TreeOf(addOns + "/Unlisted"), TreeOf(pristine + "/Unlisted"));
    };
    const std::string child = "RunsOnePackInstall";
    const std::vector<std::string> extra = {"KILL_URL=" + manifest};
    fromPristine();
    Measure(child, extra);
    expectEachOldOrNew();

    constexpr int kKills = 12;
    int killed = 0, tried = 0;
    for (int i = GetParam(); i < kKills; i += kParts) {
        SCOPED_TRACE(i);
        fromPristine();
        bool again = false;
        killed += KillInto(child, extra, i, kKills, again);
        tried += !again;
        if (again) i -= kParts;
        expectEachOldOrNew();
    }
    fromPristine();
    EXPECT_GE(killed, tried / 2);
    EXPECT_TRUE(KillStoppedWhenStaged(child, extra)) << "the run was not killed while the pack was staged";
    expectEachOldOrNew();
    for (const auto& e : fs::recursive_directory_iterator(wow->RetailGame()))
        EXPECT_EQ(e.path().filename().string().find(".quelora"), std::string::npos) << e.path();
}

INSTANTIATE_TEST_SUITE_P(Parts, KillRestartAddOns, testing::Range(0, KillRestartAddOns::kParts));

} // namespace
} // namespace installtest
