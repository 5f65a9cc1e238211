// Finding the Wine prefixes of a home that holds 50 of them, made by every
// game manager, and 5 Steam libraries (4 listed by libraryfolders.vdf), side
// by side with `find <home> -name system.reg`, the search a player would run
// by hand. Each prefix holds a small Windows folder and a game (some 400
// files), far fewer than a real one, which favours find.
//   build/bench/bench/bench_prefixes [runs]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include <unistd.h>

#include "install/WinePrefixes.h"

namespace {

namespace fs = std::filesystem;

// Creates the missing parent folders first, since ofstream makes none, and replaces a file that
// already exists. A folder that cannot be made throws.
void Write(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << text;
}

// Writes exactly one system.reg for each prefix, so the number of files find reports can be
// compared with the number of prefixes. With the two registry files, the 300 libraries and the 100
// data files it comes to 402 files.
void MakePrefix(const std::string& folder) {
    Write(folder + "/system.reg", "WINE REGISTRY Version 2\n\n#arch=win64\n");
    Write(folder + "/user.reg", "WINE REGISTRY Version 2\n\n#arch=win64\n");
    for (int i = 0; i < 300; ++i) Write(folder + "/drive_c/windows/system32/lib" + std::to_string(i) + ".dll", "MZ");
    for (int i = 0; i < 100; ++i)
        Write(folder + "/drive_c/Program Files (x86)/Game/Data/file" + std::to_string(i) + ".dat", "");
}

// 10 of each tool but Steam, whose 10 are spread over its 5 libraries.
void MakeHome(const std::string& home) {
    // Four prefixes a pass, 40 in all. Three of them get a settings file of their manager beside
    // or pointing to them; the PlayOnLinux one has only its place under the home.
    for (int i = 0; i < 10; ++i) {
        const std::string n = std::to_string(i);
        MakePrefix(home + "/Games/game" + n);
        Write(home + "/.config/lutris/games/game" + n + "-1700000000.yml",
              "name: Game " + n + "\ngame:\n  prefix: " + home + "/Games/game" + n + "\nwine:\n  version: lutris-8\n");
        MakePrefix(home + "/.local/share/bottles/bottles/b" + n);
        Write(home + "/.local/share/bottles/bottles/b" + n + "/bottle.yml", "Name: B" + n + "\nRunner: caffe-7\n");
        MakePrefix(home + "/Games/Heroic/Prefixes/h" + n);
        Write(home + "/.config/heroic/GamesConfig/h" + n + ".json",
              "{\"h" + n + "\": {\"winePrefix\": \"" + home + "/Games/Heroic/Prefixes/h" + n + "\"}}");
        MakePrefix(home + "/.PlayOnLinux/wineprefix/p" + n);
    }
    std::string list = "\"libraryfolders\"\n{\n";
    // Library 0 lies in the data folder, the others directly under the home, where the list file
    // gives their paths. Two apps in each make the remaining 10 prefixes. The ids do not repeat
    // across libraries: the second app of library 3 is 1000 + 30 + 1 = 1031.
    for (int l = 0; l < 5; ++l) {
        const std::string library = l == 0 ? home + "/.local/share/Steam" : home + "/Library" + std::to_string(l);
        list += "\t\"" + std::to_string(l) + "\" { \"path\" \"" + library + "\" }\n";
        for (int a = 0; a < 2; ++a) {
            const std::string app = std::to_string(1000 + l * 10 + a);
            MakePrefix(library + "/steamapps/compatdata/" + app + "/pfx");
            Write(library + "/steamapps/appmanifest_" + app + ".acf", "\"AppState\" { \"name\" \"App " + app + "\" }");
        }
    }
    // Written after the loop, when each library has its entry; the closing brace is added here.
    Write(home + "/.local/share/Steam/steamapps/libraryfolders.vdf", list + "}\n");
}

double Seconds(const std::chrono::steady_clock::time_point& since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

} // namespace

int main(int argc, char** argv) {
    // An argument that is not a number counts as 0: nothing is searched, found stays 0 and the
    // exit status is 1.
    const int runs = argc > 1 ? std::atoi(argv[1]) : 10;
    char templ[] = "/tmp/bench-prefixes-XXXXXX";
    // mkdtemp replaces the X characters in place, so the template has to be a writable array.
    const std::string home = ::mkdtemp(templ);
    MakeHome(home);
    // Everything points into the made home, so the user's own prefixes do not enter the count.
    // MakeHome creates no .wine folder, so that place adds nothing to the 50.
    const install::PrefixPlaces places{home, home + "/.config", home + "/.local/share", home + "/.wine"};

    size_t found = 0;
    // Start values far above a real time, so the first run replaces them. Keeping the minimum
    // leaves out runs slowed by a cold cache or other load.
    double ours = 1e9, find = 1e9;
    // The quotes keep the path one word for the shell, and wc reduces the listing to a single
    // number to read back.
    const std::string command = "find '" + home + "' -name system.reg | wc -l";
    size_t foundByFind = 0;
    for (int i = 0; i < runs; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        found = install::FindWinePrefixes(places).prefixes.size();
        ours = std::min(ours, Seconds(t0));

        t0 = std::chrono::steady_clock::now();
        FILE* pipe = ::popen(command.c_str(), "r");
        if (pipe && std::fscanf(pipe, "%zu", &foundByFind) != 1) foundByFind = 0;
        // pclose waits for the shell to end, so find's time covers starting and finishing the
        // whole pipeline.
        if (pipe) ::pclose(pipe);
        find = std::min(find, Seconds(t0));
    }
    std::printf("prefixes found: ours %zu, find %zu\n", found, foundByFind);
    // A ratio above 1 means our search was faster: 20 ms for find against 4 ms for ours prints
    // 5.0.
    std::printf("best of %d: ours %.2f ms, find -name system.reg %.2f ms, find / ours %.1f\n", runs, ours * 1e3,
                find * 1e3, find / ours);
    fs::remove_all(home);
    // 40 prefixes from the managers and 10 from Steam. Only our count decides the status; find's
    // is just printed.
    return found == 50 ? 0 : 1;
}
