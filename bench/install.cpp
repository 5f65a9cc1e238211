// Click to installed: one plugin task of the client's download worker (link,
// size query, transfer, digest check, unpacking into the add-on folder, the
// reports), run directly without the UI. bench/install.sh times it against
// curl, md5sum and unzip on the same package.
//   bench_install URL MD5 SIZE FOLDER
// FOLDER receives the package and the unpacked add-on; exit status 0 when
// the plugin was installed.
//   bench_install URL MD5 SIZE FOLDER COUNT
// installs the package COUNT times in a row in one process, each as another
// plugin into a folder of its own, so that the install records pile up in
// "config.ini" as they do for a user; prints the mean time of the first 100
// installs and of the last 100.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <glib.h>

#include "core/Globals.h"
#include "core/HttpClient.h"
#include "install/InstallRecords.h"
#include "install/ThreadDownloadPlugin.h"
#include "install/WorkerQuestion.h"
#include "platform/Text.h"

namespace {

class BenchWnd : public CMsgDispatch<BenchWnd> {
public:
    BenchWnd() { WorkerTarget<BenchWnd>::Set(this); }
    ~BenchWnd() override {
        RevokePosts();
        threads.TerminateAll();
        WorkerTarget<BenchWnd>::Clear(this);
    }
    // Each stage's time on standard error, to see where it goes.
    void OnPluginWaitVerify(std::wstring) { Stage("transferred"); }
    void OnPluginWaitUnzip(std::unique_ptr<PluginInfo>) { Stage("checked"); }
    // As the plugin rows do: the record says installed once the worker is done.
    void OnPluginInstalled(std::unique_ptr<PluginInfo> info) {
        Stage("installed");
        install::SetItemInstalled(install::RecordKind::Plugin, info->plugins_id, true);
        installed = true;
    }
    // A question gets its first button: the install goes on, and is kept.
    void AnswerWorker(std::unique_ptr<install::CWorkerQuestion> question) { question->Give(1); }
    void OnPluginInstallUndone(std::unique_ptr<PluginInfo>) {}
    void OnPluginDownloadFailed(std::unique_ptr<PluginInfo>, std::wstring text) { Failed(text); }
    void OnPluginDownloadRefused(std::unique_ptr<PluginInfo>, std::wstring text) { Failed(text); }
    void OnPluginVerifyFailed(std::unique_ptr<PluginInfo>, std::wstring text) { Failed(text); }
    void OnPluginUnzipFailed(std::unique_ptr<PluginInfo>, std::wstring text) { Failed(text); }

    CWindowMultiThreadManager threads;
    bool installed = false;
    gint64 start = g_get_monotonic_time();

    bool quiet = false;

private:
    void Stage(const char* name) {
        if (quiet) return;
        std::fprintf(stderr, "%s %.3f\n", name, double(g_get_monotonic_time() - start) / G_USEC_PER_SEC);
    }
    void Failed(const std::wstring& message) { std::fprintf(stderr, "failed: %s\n", platform::ToUtf8(message).c_str()); }
};

// Seconds from the worker's start to the installed post; negative when the
// install failed.
double InstallOnce(PluginInfo info, const std::string& folder, bool quiet) {
    const std::wstring addons = platform::FromUtf8(folder + "/AddOns");
    install::WriteItemFolders(install::RecordKind::Plugin, info.plugins_id, addons, addons);
    const gint64 start = g_get_monotonic_time();
    BenchWnd wnd;
    wnd.quiet = quiet;
    wnd.threads.StartThread(&ThreadDownloadPlugin<BenchWnd>, std::make_unique<PluginInfo>(info));
    gint64 installedAt = 0;
    while (wnd.threads.RunningCount() > 0) {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        if (wnd.installed && !installedAt) installedAt = g_get_monotonic_time();
        g_usleep(500);
    }
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    if (wnd.installed && !installedAt) installedAt = g_get_monotonic_time();
    return wnd.installed ? double(installedAt - start) / G_USEC_PER_SEC : -1;
}

double MeanMs(const std::vector<double>& seconds, size_t from, size_t to) {
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += seconds[i];
    return sum * 1000 / double(to - from);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5 && argc != 6) {
        std::fprintf(stderr, "usage: %s URL MD5 SIZE FOLDER [COUNT]\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[4];
    setenv("XDG_DATA_HOME", (folder + "/data").c_str(), 1);
    CHttpClient::GlobalInit();

    PluginInfo info;
    info.plugins_id = L"9001";
    info.install_folder = L"bench";
    info.file_url = argv[1];
    info.file_md5 = argv[2];
    info.size = platform::FromUtf8(argv[3]);
    info.file_url_type = 0;

    int status = 0;
    if (argc == 5) {
        const double seconds = InstallOnce(info, folder, false);
        // Seconds from the click to the installed row.
        std::printf("%.3f\n", seconds < 0 ? 0 : seconds);
        status = seconds < 0 ? 1 : 0;
    } else {
        const size_t count = size_t(std::max(std::atoi(argv[5]), 1));
        std::vector<double> seconds;
        for (size_t i = 0; i < count && status == 0; ++i) {
            info.plugins_id = std::to_wstring(9001 + i);
            seconds.push_back(InstallOnce(info, folder + "/" + std::to_string(i), true));
            if (seconds.back() < 0) status = 1;
        }
        const size_t group = std::min<size_t>(100, seconds.size());
        struct stat st {};
        stat((folder + "/data/queloraplay/config.ini").c_str(), &st);
        if (status == 0)
            std::printf("installs=%zu first%zu_ms=%.2f last%zu_ms=%.2f last/first=%.3f config_kb=%.0f\n",
                        seconds.size(), group, MeanMs(seconds, 0, group), group,
                        MeanMs(seconds, seconds.size() - group, seconds.size()),
                        MeanMs(seconds, seconds.size() - group, seconds.size()) / MeanMs(seconds, 0, group),
                        double(st.st_size) / 1024);
    }
    CHttpClient::GlobalCleanup();
    return status;
}
