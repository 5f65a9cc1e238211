// The whole prefix search over a home whose game managers' files hold any
// bytes: a fixed home of prefixes, links and folders, and the input cut into
// the contents of every file the search reads (Lutris's game file, default
// runner and database, Steam's library list, manifest and shortcuts,
// Bottles' bottle, Heroic's game, library and settings, PlayOnLinux's
// settings). Nothing raises; each prefix found is a prefix (system.reg,
// user.reg, drive_c), is neither the home nor the root, and is found once;
// its games are looked for and named.
#include <sys/stat.h>
#include <unistd.h>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include <glib.h>

#include "FuzzSupport.h"
#include "install/WinePrefixes.h"

namespace {

void Write(const std::string& path, const std::string& bytes) {
    g_mkdir_with_parents(path.substr(0, path.rfind('/')).c_str(), 0755);
    FILE* f = std::fopen(path.c_str(), "wb");
    FUZZ_CHECK(f != nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

void Prefix(const std::string& folder) {
    Write(folder + "/system.reg", "WINE REGISTRY Version 2\n");
    Write(folder + "/user.reg", "WINE REGISTRY Version 2\n");
    Write(folder + "/drive_c/Program Files (x86)/World of Warcraft/_retail_/Wow.exe", "MZ");
}

bool IsRegular(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

struct Home {
    std::string home = fuzzsupport::ScratchFolder() + "/home";
    std::string realHome;
    // The files the input fills, in the order it fills them.
    std::vector<std::string> files;

    Home() {
        const std::string share = home + "/.local/share", config = home + "/.config";
        for (const std::string& prefix :
             {home + "/Games/g", share + "/Steam/steamapps/compatdata/10/pfx", share + "/bottles/bottles/b",
              home + "/.PlayOnLinux/wineprefix/p", home + "/Games/Heroic/Prefixes/default/t/pfx", home + "/pfx"})
            Prefix(prefix);
        // The home a prefix too, links that loop or lead up, a runner.
        Prefix(home);
        ::symlink("loop", (home + "/loop").c_str());
        ::symlink("..", (home + "/up").c_str());
        ::symlink(home.c_str(), (home + "/self").c_str());
        Write(share + "/lutris/runners/wine/r/bin/wine", "#!/bin/sh\n");
        ::chmod((share + "/lutris/runners/wine/r/bin/wine").c_str(), 0755);
        files = {config + "/lutris/games/a-1.yml",
                 config + "/lutris/runners/wine.yml",
                 share + "/lutris/pga.db",
                 share + "/Steam/steamapps/libraryfolders.vdf",
                 share + "/Steam/steamapps/appmanifest_10.acf",
                 share + "/Steam/userdata/1/config/shortcuts.vdf",
                 share + "/bottles/bottles/b/bottle.yml",
                 config + "/heroic/GamesConfig/h.json",
                 config + "/heroic/sideload_apps/library.json",
                 config + "/heroic/config.json",
                 home + "/.PlayOnLinux/wineprefix/p/playonlinux.cfg"};
        char* real = ::realpath(home.c_str(), nullptr);
        FUZZ_CHECK(real != nullptr);
        realHome = real;
        std::free(real);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const Home home;
    FuzzedDataProvider input(data, size);
    for (size_t i = 0; i < home.files.size(); ++i)
        Write(home.files[i], i + 1 < home.files.size() ? input.ConsumeRandomLengthString() : input.ConsumeRemainingBytesAsString());

    const install::PrefixPlaces places{home.home, home.home + "/.config", home.home + "/.local/share",
                                       home.home + "/.wine"};
    const install::PrefixSearch search = install::FindWinePrefixes(places);
    std::set<std::string> folders;
    for (const install::WinePrefix& prefix : search.prefixes) {
        FUZZ_CHECK(folders.insert(prefix.folder).second);
        FUZZ_CHECK(prefix.folder != "/" && prefix.folder != home.realHome);
        FUZZ_CHECK(IsRegular(prefix.folder + "/system.reg") && IsRegular(prefix.folder + "/user.reg"));
        FUZZ_CHECK(!install::PrefixLabel(prefix).empty());
    }
    for (const install::FoundGame& game : install::FindWowGames(search.prefixes))
        FUZZ_CHECK(folders.count(game.prefix) == 1 && !game.label.empty());
    return 0;
}
