// Click to installed: one plugin task of the client's download worker (link,
// size query, transfer, digest check, unpacking into the add-on folder, the
// reports), run directly without the UI. bench/install.sh times it against
// curl, md5sum and unzip on the same package.
//   bench_install URL MD5 SIZE FOLDER
// FOLDER receives the package and the unpacked add-on; exit status 0 when
// the plugin was installed.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <glib.h>

#include "core/Globals.h"
#include "core/HttpClient.h"
#include "install/InstallRecords.h"
#include "install/ThreadDownloadPlugin.h"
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
    void OnPluginInstalled(std::unique_ptr<PluginInfo>) {
        Stage("installed");
        installed = true;
    }
    void OnPluginDownloadFailed(std::unique_ptr<PluginInfo>, std::wstring text) { Failed(text); }
    void OnPluginDownloadRefused(std::unique_ptr<PluginInfo>, std::wstring text) { Failed(text); }
    void OnPluginVerifyFailed(std::unique_ptr<PluginInfo>, std::wstring text) { Failed(text); }
    void OnPluginUnzipFailed(std::unique_ptr<PluginInfo>, std::wstring text) { Failed(text); }

    CWindowMultiThreadManager threads;
    bool installed = false;
    gint64 start = g_get_monotonic_time();

private:
    void Stage(const char* name) {
        std::fprintf(stderr, "%s %.3f\n", name, double(g_get_monotonic_time() - start) / G_USEC_PER_SEC);
    }
    void Failed(const std::wstring& message) { std::fprintf(stderr, "failed: %s\n", platform::ToUtf8(message).c_str()); }
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s URL MD5 SIZE FOLDER\n", argv[0]);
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
    const std::wstring addons = platform::FromUtf8(folder + "/AddOns");
    install::WriteItemFolders(install::RecordKind::Plugin, info.plugins_id, addons, addons);

    const gint64 start = g_get_monotonic_time();
    {
        BenchWnd wnd;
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
        // Seconds from the click to the installed row.
        std::printf("%.3f\n", double(installedAt - start) / G_USEC_PER_SEC);
        CHttpClient::GlobalCleanup();
        return wnd.installed ? 0 : 1;
    }
}
