// A plugin task killed with SIGKILL at random moments of its transfer, its
// digest check and its unpacking (the task runs in a child process: this
// program started again with one test selected). After every kill the
// plugin counts as installed only with all its files in place, and the next
// task resumes or starts over and ends installed.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <vector>

#include "PipelineTestSupport.h"

namespace installtest {
namespace {

namespace fs = std::filesystem;

const char* const kChildFlag = "QUELORA_KILL_CHILD";
const wchar_t* const kId = L"701";

// The child's window: the install handler records the install, as the
// plugin row's handler does.
class KillWnd : public testsupport::WorkerWindow<KillWnd> {
public:
    void OnPluginWaitVerify(intptr_t id, intptr_t) { delete reinterpret_cast<std::wstring*>(id); }
    void OnPluginWaitUnzip(intptr_t info, intptr_t) { delete reinterpret_cast<PluginInfo*>(info); }
    void OnPluginInstalled(intptr_t info, intptr_t) {
        std::unique_ptr<PluginInfo> record(reinterpret_cast<PluginInfo*>(info));
        install::SetItemInstalled(install::RecordKind::Plugin, record->plugins_id, true);
    }
    void OnPluginDownloadFailed(intptr_t info, intptr_t text) { Drop(info, text); }
    void OnPluginDownloadRefused(intptr_t info, intptr_t text) { Drop(info, text); }
    void OnPluginVerifyFailed(intptr_t info, intptr_t text) { Drop(info, text); }
    void OnPluginUnzipFailed(intptr_t info, intptr_t text) { Drop(info, text); }

private:
    static void Drop(intptr_t info, intptr_t text) {
        delete reinterpret_cast<PluginInfo*>(info);
        delete reinterpret_cast<std::wstring*>(text);
    }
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

class KillRestart : public PipelineTest {
protected:
    // Starts the child; with killAfterMs >= 0 kills it then (if it still runs).
    // True when the child ran to its end.
    bool RunChild(int killAfterMs) {
        // Everything the child needs is made before the fork: after it, a
        // copy of a threaded program may only exec.
        const Json::Value& p = index["large.zip"];
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) env.push_back(*e);
        env.push_back(std::string(kChildFlag) + "=1");
        env.push_back("KILL_TOKEN=" + g_Data.GetToken());
        env.push_back("KILL_SIZE=" + std::to_string(p["size"].asInt64()));
        env.push_back("KILL_URL=" + standin().Url(p["path"].asString()));
        env.push_back("KILL_MD5=" + p["md5"].asString());
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        char self[] = "/proc/self/exe";
        char filter[] = "--gtest_filter=KillRestartChild.*";
        char* argv[] = {self, filter, nullptr};
        pid_t pid = fork();
        if (pid == 0) {
            execve(self, argv, envp.data());
            _exit(127);
        }
        int status = 0;
        if (killAfterMs >= 0) {
            g_usleep(gulong(killAfterMs) * 1000);
            kill(pid, SIGKILL);
        }
        waitpid(pid, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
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

} // namespace
} // namespace installtest
