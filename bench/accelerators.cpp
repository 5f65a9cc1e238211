// Detection of the catalogue's accelerators against a Wine prefix whose
// registry is large: 50 accelerators (types 1 to 4, half of them installed)
// in a prefix whose system.reg holds 20,000 keys. "Cold" is the first
// detection after the registry file changed (it is read and parsed once);
// "Warm" the detections of a list rebuilt while it stays the same.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "install/AcceleratorDetection.h"

namespace {

namespace fs = std::filesystem;

constexpr int kKeys = 20000;
constexpr int kAccelerators = 50;

struct Prefix {
    std::string path;
    std::string hive;
    std::vector<AcceleratorInfo> items;

    Prefix() {
        char templ[] = "/tmp/bench-accelerators-XXXXXX";
        path = ::mkdtemp(templ);
        fs::create_directories(path + "/dosdevices");
        fs::create_directories(path + "/drive_c");
        fs::create_symlink("../drive_c", path + "/dosdevices/c:");
        std::ofstream out(path + "/system.reg");
        out << "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win64\n\n";
        for (int i = 0; i < kKeys; ++i) {
            const bool wow = i % 2;
            out << "[Software\\\\" << (wow ? "Wow6432Node\\\\" : "")
                << "Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\Program" << i << "] 1700000000\n"
                << "#time=1d9a0b0c0d0e0f0\n\"DisplayName\"=\"Program " << i << "\"\n"
                << "\"UninstallString\"=\"\\\"C:\\\\Program Files\\\\Program" << i << "\\\\unins000.exe\\\"\"\n\n";
        }
        for (int i = 0; i < kAccelerators; ++i) {
            AcceleratorInfo item;
            item.type = i < 3 ? i + 1 : 4;
            item.regeditUninstall = L"Program" + std::to_wstring(i * 400);
            items.push_back(item);
            if (i % 2 == 0) {
                const std::string folder = path + "/drive_c/Program Files/Program" + std::to_string(i * 400);
                fs::create_directories(folder);
                std::ofstream(folder + "/unins000.exe") << "MZ";
            }
        }
        hive = path + "/system.reg";
        ::setenv("WINEPREFIX", path.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (path + "/config").c_str(), 1);
    }
    ~Prefix() { fs::remove_all(path); }
};

Prefix& ThePrefix() {
    static Prefix prefix;
    return prefix;
}

int DetectAll() {
    int installed = 0;
    for (const AcceleratorInfo& item : ThePrefix().items) installed += install::IsAcceleratorInstalled(item);
    return installed;
}

void Cold(benchmark::State& state) {
    Prefix& prefix = ThePrefix();
    for (auto _ : state) {
        state.PauseTiming();
        // A new file in the old one's place, as wineserver writes it.
        fs::copy_file(prefix.hive, prefix.hive + ".new", fs::copy_options::overwrite_existing);
        fs::rename(prefix.hive + ".new", prefix.hive);
        state.ResumeTiming();
        benchmark::DoNotOptimize(DetectAll());
    }
}

void Warm(benchmark::State& state) {
    DetectAll();
    for (auto _ : state) benchmark::DoNotOptimize(DetectAll());
}

BENCHMARK(Cold)->Unit(benchmark::kMillisecond);
BENCHMARK(Warm)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
