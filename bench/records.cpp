// The install records of a user with many add-ons and games: "config.ini"
// with N add-on records and N/5 game records (half of their folders filled),
// and the two readers that go over all of them:
//   list_ms     the installed test of a 2,000-row list, as the game and
//               add-on list handlers make it (one read, then every row);
//   recover_ms  the folders the start-up recovery looks into.
//
//   bench_records [N...]      default: 100 500 2000
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "install/InstallRecords.h"
#include "install/StagedUnpackRecovery.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

void WriteRecords(const std::string& dir, int n) {
    std::ofstream ini(dir + "/queloraplay/config.ini");
    for (int i = 0; i < n; ++i) {
        const std::string folder = dir + "/p" + std::to_string(i) + "/";
        if (i % 2 == 0) std::filesystem::create_directories(folder + "Interface");
        ini << "[plugin_" << 1000 + i << "]\npath=" << folder << "\ninstall_path=" << folder
            << "\nexe_path=/games/wow/Wow.exe\ninstalled=1\n\n";
        if (i % 5 == 0)
            ini << "[game_" << i << "]\npath=" << folder << "\ninstall_path=" << folder << "\ninstalled=1\n\n";
    }
}

} // namespace

int main(int argc, char** argv) {
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i) counts.push_back(std::atoi(argv[i]));
    if (counts.empty()) counts = {100, 500, 2000};
    char tmpl[] = "/tmp/bench-records-XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    // The records' file lives in the data folder the client reads, whose
    // path the process reads once.
    setenv("XDG_DATA_HOME", dir.c_str(), 1);
    for (int n : counts) {
        for (const auto& entry : std::filesystem::directory_iterator(dir)) std::filesystem::remove_all(entry);
        std::filesystem::create_directories(dir + "/queloraplay");
        WriteRecords(dir, n);
        const auto t0 = Clock::now();
        const auto marks = install::ReadInstalledMarks();
        int installed = 0;
        for (int i = 0; i < 2000; ++i)
            installed += install::IsItemInstalled(install::RecordKind::Plugin, std::to_wstring(1000 + i), marks);
        const auto t1 = Clock::now();
        const size_t folders =
            install::CStagedUnpackRecovery::FoldersToRecover(dir + "/queloraplay/config.ini").size();
        const auto t2 = Clock::now();
        std::printf("records=%d list_ms=%.1f recover_ms=%.1f installed=%d folders=%zu\n", n, Ms(t0, t1), Ms(t1, t2),
                    installed, folders);
    }
    std::filesystem::remove_all(dir);
    return 0;
}
