// The local add-on page's work on a large game: an AddOns folder of 500
// add-ons scanned (each folder's .toc file found and read up to its version
// line) and matched with a catalogue of 5,000 add-ons, with the add-ons'
// files in the page cache (warm) and dropped from it (cold); the catalogue
// answer parsed; and a check of all 500 through the check queue.
//   build/bench/bench/bench_localplugins FOLDER [ROUNDS]
// makes FOLDER/AddOns (kept for bench/localplugins.sh, which times grep on
// it) and prints the best of ROUNDS (default 20) for each, in milliseconds.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>

#include <json/writer.h>

#include "core/Globals.h"
#include "install/LocalPluginQueues.h"
#include "install/LocalPluginScan.h"
#include "platform/Text.h"

namespace {

namespace fs = std::filesystem;

constexpr int kAddOns = 500;
constexpr int kCatalogue = 5000;

std::string AddOnName(int i) { return "Addon" + std::to_string(i * 7); }

// A .toc file as add-ons have them: a dozen tags, the version among them.
void MakeAddOns(const std::string& addOns) {
    if (fs::exists(addOns)) return;
    for (int i = 0; i < kAddOns; ++i) {
        const std::string name = AddOnName(i);
        // Folder names differ in case from the catalogue now and then.
        const std::string folder = addOns + "/" + (i % 5 ? name : "addon" + std::to_string(i * 7));
        fs::create_directories(folder + "/Locales");
        std::ofstream toc(folder + "/" + name + ".toc");
        toc << "## Interface: 100200\r\n## Title: |cff00ff00" << name << "|r\r\n## Notes: "
            << std::string(200, 'n') << "\r\n## Notes-zhCN: 插件说明\r\n## Author: Quelora\r\n"
            << "## SavedVariables: " << name << "DB\r\n## OptionalDeps: Ace3, LibSharedMedia-3.0\r\n"
            << "## X-Category: Interface Enhancements\r\n## Version: 1." << i % 10 << "." << i % 7 << "\r\n"
            << "## X-Website: https://example.invalid/" << name << "\r\n\r\n" << name << ".lua\r\n";
        std::ofstream(folder + "/" + name + ".lua") << "-- " << name << "\n";
        std::ofstream(folder + "/Locales/zhCN.lua") << "-- 中文\n";
    }
}

std::string CatalogueText() {
    Json::Value list(Json::arrayValue);
    for (int i = 0; i < kCatalogue; ++i) {
        Json::Value p(Json::objectValue);
        const std::string id = std::to_string(1000 + i);
        p["plugins_id"] = id;
        p["server"] = "正式服";
        p["version"] = "1." + std::to_string(i % 10) + "." + std::to_string(i % 5);
        p["icon"] = "https://localhost:4443/files/pictures/0123456789abcdef0123456789abcdef.png";
        p["name"] = AddOnName(i);
        p["install_folder"] = AddOnName(i);
        p["detail"] = "更清晰的团队血条与减益提示，支持自定义布局、颜色与字体，适配全部职业";
        p["size"] = std::to_string(150000 + i * 7919);
        p["file_url"] = "https://localhost:4443/files/localplugins/" + id + ".zip";
        p["file_md5"] = "0123456789abcdef0123456789abcdef";
        p["zip_pwd"] = "";
        p["help_url"] = "";
        p["file_url_type"] = "1";
        p["cdn_url_type"] = "0";
        p["labels"] = "";
        p["help_title"] = "";
        p["del_file_url"] = "";
        p["install_type"] = "0";
        list.append(p);
    }
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    return Json::writeString(writer, list);
}

// Drops the add-ons' files from the page cache (the names stay cached).
void DropFromPageCache(const std::string& addOns) {
    sync();
    for (const auto& e : fs::recursive_directory_iterator(addOns)) {
        int fd = open(e.path().c_str(), O_RDONLY);
        if (fd < 0) continue;
        posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        close(fd);
    }
}

double Best(int rounds, const std::function<void()>& before, const std::function<void()>& run) {
    double best = 1e9;
    for (int r = 0; r < rounds; ++r) {
        if (before) before();
        auto start = std::chrono::steady_clock::now();
        run();
        best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FOLDER [ROUNDS]\n", argv[0]);
        return 2;
    }
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 20;
    const std::string game = std::string(argv[1]) + "/World of Warcraft/_retail_";
    MakeAddOns(game + "/Interface/AddOns");
    std::ofstream(game + "/Wow.exe") << "MZ";
    const std::string text = CatalogueText();

    PluginEntry request;
    request.plugin.category_id = L"2";
    request.game_version = L"10.2.0.52607";
    request.game_path = platform::FromUtf8(game + "/Wow.exe");
    size_t found = 0;
    auto scan = [&] {
        found = install::ScanLocalPlugins(
                    request, g_Data.ParsePluginText(text, L"2", L"10.2.0.52607", request.game_path))
                    .size();
    };

    const double parse = Best(rounds, [&] { g_Data.ParsePluginText("", L"", L"", L""); },
                              [&] { g_Data.ParsePluginText(text, L"2", L"10.2.0.52607", request.game_path); });
    scan();
    const double handed = Best(rounds, nullptr, [&] {
        found = g_Data.ParsePluginText(text, L"2", L"10.2.0.52607", request.game_path).size();
    });
    const double warm = Best(rounds, nullptr, scan);
    const double cold = Best(rounds, [&] { DropFromPageCache(game + "/Interface/AddOns"); }, scan);
    if (found != kAddOns) {
        std::fprintf(stderr, "found %zu add-ons, not %d\n", found, kAddOns);
        return 1;
    }

    // All 500 through the check queue, the catalogue answer in the cache.
    g_Data.SetCachedResponse(L"2", L"10.2.0.52607", text);
    const auto local = install::ScanLocalPlugins(request, g_Data.ParsePluginText(text, L"2", L"10.2.0.52607",
                                                                                 request.game_path));
    std::mutex lock;
    std::condition_variable done;
    size_t latest = 0;
    install::LocalPluginPosts posts;
    posts.latest = [&](const PluginEntry&, const std::wstring&) {
        std::lock_guard<std::mutex> g(lock);
        if (++latest == local.size()) done.notify_one();
    };
    install::CLocalPluginQueues queues(posts);
    queues.Start();
    const double check = Best(rounds, [&] { latest = 0; }, [&] {
        queues.EnqueueCheckTasks(local);
        std::unique_lock<std::mutex> g(lock);
        done.wait(g, [&] { return latest == local.size(); });
    });
    queues.Stop();

    std::printf("catalogue of %d parsed: %.2f ms\n", kCatalogue, parse);
    std::printf("kept catalogue handed out: %.2f ms\n", handed);
    std::printf("scan of %d add-ons and match, warm: %.2f ms\n", kAddOns, warm);
    std::printf("scan of %d add-ons and match, cold: %.2f ms\n", kAddOns, cold);
    std::printf("check of %d add-ons: %.2f ms\n", kAddOns, check);
    return 0;
}
