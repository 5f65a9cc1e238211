// Moving add-on folders to the desktop Trash through platform::MoveToTrash,
// as "删除选中" or an uninstall does, with an empty Trash or a full one.
//
//   bench_trash setup DIR ENTRIES ITEMS
//       a user of its own under DIR: DIR/home/.local/share/Trash holding
//       ITEMS entries already (files with their info files, as GIO writes
//       them), and DIR/AddOns holding ENTRIES add-on folders of a few files;
//   bench_trash move DIR
//       moves every folder of DIR/AddOns to the Trash, checks that each one
//       is there under the name it was given, and prints the milliseconds
//       the moves took.
// HOME and XDG_DATA_HOME must name DIR/home and DIR/home/.local/share.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/Trash.h"

namespace {

namespace fs = std::filesystem;

void Write(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out) {
        std::fprintf(stderr, "bench_trash: cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

int Setup(const std::string& dir, int entries, int items) {
    const std::string trash = dir + "/home/.local/share/Trash";
    fs::create_directories(trash + "/files");
    fs::create_directories(trash + "/info");
    for (int i = 0; i < items; ++i) {
        const std::string name = "old-file-" + std::to_string(i) + ".txt";
        Write(trash + "/files/" + name, "old");
        Write(trash + "/info/" + name + ".trashinfo",
              "[Trash Info]\nPath=" + dir + "/Documents/" + name + "\nDeletionDate=2024-01-01T00:00:00\n");
    }
    for (int i = 0; i < entries; ++i) {
        const std::string addon = dir + "/AddOns/Addon" + std::to_string(i);
        fs::create_directories(addon);
        Write(addon + "/Addon" + std::to_string(i) + ".toc", "## Interface: 100200\n## Version: 1.0\n");
        Write(addon + "/core.lua", "local addon = ...\n");
    }
    return 0;
}

int Move(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir + "/AddOns")) names.push_back(entry.path().filename());
    const auto begun = std::chrono::steady_clock::now();
    for (const std::string& name : names) {
        platform::TrashedEntry entry;
        if (platform::MoveToTrash(dir + "/AddOns/" + name, entry) != platform::TrashMove::Moved ||
            entry.trashed != dir + "/home/.local/share/Trash/files/" + name) {
            std::fprintf(stderr, "bench_trash: %s went to \"%s\"\n", name.c_str(), entry.trashed.c_str());
            return 1;
        }
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begun).count();
    std::printf("%.1f\n", ms);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "setup") == 0) return Setup(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
    if (argc == 3 && std::strcmp(argv[1], "move") == 0) return Move(argv[2]);
    std::fprintf(stderr, "usage: bench_trash setup DIR ENTRIES ITEMS | move DIR\n");
    return 2;
}
