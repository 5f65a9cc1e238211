// Finding the Wine prefixes of the game managers, and the games in them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>


#include "core/Globals.h"
#include "install/FolderHelpers.h"
#include "install/ToolRecords.h"
#include "install/WinePrefixes.h"
#include "platform/Text.h"
#include "support/Fifo.h"
#include "support/PrefixHomes.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace {

using install::PrefixTool;
using testsupport::PrefixLayout;

// Builds home folders holding the records that game managers leave, then checks which Wine
// prefixes and games a search finds in them. FindWinePrefixes returns both the prefixes and a line
// for each record it skipped; the prefixes are then handed to FindWowGames for labelled games or
// to PrefixHolding to match a path. Most tests name the places to search through a helper, so the
// environment plays no part. The last two set the environment variables instead and go through the
// calls that read them. Found folders are compared as real paths, with links resolved.
install::PrefixPlaces PlacesOf(const std::string& home) {
    return {home, home + "/.config", home + "/.local/share", home + "/.wine"};
}

// A skipped line reads "path: reason". The colon and space after the path keep a record from
// matching another whose name merely starts the same, and the reason may come later in the line,
// as in "root-1.yml: prefix /: the root folder".
bool SkippedWith(const install::PrefixSearch& search, const std::string& path, const std::string& reason) {
    for (const std::string& line : search.skipped)
        if (line.starts_with(path + ": ") && line.find(reason) != std::string::npos) return true;
    return false;
}

TEST(WinePrefixes, EachLayoutIsFoundAsTheToolWroteItWithItsWineNameAndGames) {
    for (PrefixLayout layout : testsupport::AllPrefixLayouts()) {
        SCOPED_TRACE(testsupport::LayoutName(layout));
        // A fresh home for every layout, so the single prefix expected below can only come from
        // this one.
        testsupport::TempDir tmp;
        const testsupport::PrefixHome home = testsupport::MakePrefixHome(layout, tmp.path());
        const install::PrefixSearch search = install::FindWinePrefixes(PlacesOf(home.home));
        // The message is evaluated only when the check fails, so front() is not called on an empty
        // list.
        EXPECT_TRUE(search.skipped.empty()) << search.skipped.front();
        ASSERT_EQ(search.prefixes.size(), 1u);
        const install::WinePrefix& prefix = search.prefixes.front();
        EXPECT_EQ(prefix.folder, testsupport::RealPath(home.prefix));
        // The label is the tool and the game's name, such as "Lutris: 魔兽世界".
        const std::wstring label = platform::FromUtf8(home.tool + ": " + home.game);
        EXPECT_EQ(install::PrefixLabel(prefix), label);
        EXPECT_EQ(prefix.wine, home.runner);
        EXPECT_EQ(prefix.proton, home.proton);

        const auto games = install::FindWowGames(search.prefixes);
        // Both flavours lie in the same prefix, so each label needs its flavour to tell them
        // apart; retail comes first.
        ASSERT_EQ(games.size(), 2u);
        EXPECT_EQ(games[0].label, label + L" (_retail_)");
        EXPECT_EQ(platform::FileName(games[0].exe), testsupport::RealPath(home.Retail()) + "/Wow.exe");
        EXPECT_EQ(games[1].label, label + L" (_classic_era_)");
        // A game refers to its prefix by folder, the same resolved path that the search reported.
        EXPECT_EQ(games[1].prefix, prefix.folder);
    }
}

TEST(WinePrefixes, AGameInTwoPrefixesIsOfferedTwiceByToolAndName) {
    testsupport::TempDir tmp;
    // Both tools share one home, so a single search has to find them side by side.
    const auto lutris = testsupport::MakePrefixHome(PrefixLayout::Lutris, tmp.path());
    const auto steam = testsupport::MakePrefixHome(PrefixLayout::Steam, tmp.path());
    // The default prefix holds a retail game only: no flavour in its name.
    testsupport::MakeBarePrefix(tmp / ".wine");
    testsupport::WriteFile(tmp / ".wine/drive_c/Program Files/World of Warcraft/_retail_/Wow.exe", "MZ");

    const install::PrefixSearch search = install::FindWinePrefixes(PlacesOf(tmp.path()));
    ASSERT_EQ(search.prefixes.size(), 3u);
    // The default prefix comes first, ahead of those the tools recorded.
    EXPECT_EQ(search.prefixes[0].tool, PrefixTool::Wine);
    EXPECT_TRUE(search.prefixes[0].systemWine);
    std::vector<std::wstring> labels;
    for (const auto& game : install::FindWowGames(search.prefixes)) labels.push_back(game.label);
    // Five games from three prefixes: one in the default prefix and two in each of the others.
    // They follow the order of the prefixes, and retail precedes classic within each.
    EXPECT_EQ(labels, (std::vector<std::wstring>{L"Wine", L"Lutris: 魔兽世界 (_retail_)",
                                                 L"Lutris: 魔兽世界 (_classic_era_)",
                                                 L"Steam: World of Warcraft (_retail_)",
                                                 L"Steam: World of Warcraft (_classic_era_)"}));
}

TEST(WinePrefixes, APathRunsInThePrefixThatHoldsIt) {
    testsupport::TempDir tmp;
    const auto lutris = testsupport::MakePrefixHome(PrefixLayout::Lutris, tmp.path());
    testsupport::MakeBarePrefix(tmp / ".wine");
    // Lutris records a game executable outside its prefix: that folder is the prefix's too.
    testsupport::WriteFile(tmp / ".config/lutris/games/other-1.yml",
                           "game:\n  exe: " + tmp.path() + "/Games/Other/Game.exe\n  prefix: " + lutris.prefix + "\n");
    const auto search = install::FindWinePrefixes(PlacesOf(tmp.path()));
    // Two and not three: the second Lutris record names a prefix that is already known, so it adds
    // its game folder to that prefix instead of a new entry.
    ASSERT_EQ(search.prefixes.size(), 2u);
    const std::string game = testsupport::RealPath(lutris.Retail()) + "/Wow.exe";
    // The result points into search.prefixes, so the search has to outlive it.
    const install::WinePrefix* found = install::PrefixHolding(search.prefixes, game);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->tool, PrefixTool::Lutris);
    EXPECT_EQ(install::PrefixHolding(search.prefixes, "/somewhere/else"), nullptr);
    // Compares pointers: the game outside the prefix has to lead to the very same entry, not to an
    // equal copy.
    EXPECT_EQ(install::PrefixHolding(search.prefixes, tmp / "Games/Other/Game.exe"), found);
    // Adding an "x" gives a neighbour whose path starts with the same text. Only whole folder
    // names may match, so it belongs to no prefix.
    const std::string beside = testsupport::RealPath(lutris.prefix) + "x/a.exe";
    EXPECT_EQ(install::PrefixHolding(search.prefixes, beside), nullptr);
}

TEST(WinePrefixes, APathInPrefixesInsideEachOtherIsTheDeepestOnes) {
    // These folders need not exist on disk: the match works on the paths as they are given.
    install::WinePrefix outer, inner;
    outer.folder = "/g/outer";
    inner.folder = "/g/outer/drive_c/inner";
    outer.gameFolders = {"/games"};
    inner.gameFolders = {"/games/wow"};
    // Tried in both orders, so taking the first match in the list would fail one of them.
    for (const auto& prefixes : {std::vector{outer, inner}, std::vector{inner, outer}}) {
        EXPECT_EQ(install::PrefixHolding(prefixes, "/g/outer/drive_c/inner/a.exe")->folder, inner.folder);
        EXPECT_EQ(install::PrefixHolding(prefixes, "/g/outer/drive_c/a.exe")->folder, outer.folder);
        // Both "/games" and "/games/wow" hold this path. The deeper one wins, by the same rule as
        // for the prefix folders above.
        EXPECT_EQ(install::PrefixHolding(prefixes, "/games/wow/Wow.exe")->folder, inner.folder);
        EXPECT_EQ(install::PrefixHolding(prefixes, "/games/other/x.exe")->folder, outer.folder);
    }
}

TEST(WinePrefixes, HostileRecordsAreSkippedWithTheirReasonAndTheSearchGoesOn) {
    testsupport::TempDir tmp;
    // One healthy record among the bad ones shows that the search goes on past them.
    const auto good = testsupport::MakePrefixHome(PrefixLayout::Bottles, tmp.path());
    const std::string games = tmp / ".config/lutris/games";
    // 100 MB of YAML (a sparse file: the size is what counts).
    testsupport::WriteFile(games + "/huge-1.yml", "game:\n  prefix: /\n");
    // Grows the file to 104857600 bytes without filling it. Its start is valid YAML naming the
    // root folder, so the reason "larger than" shows that the size was checked before the content.
    ASSERT_EQ(::truncate((games + "/huge-1.yml").c_str(), 100LL << 20), 0);
    // The brackets are also never closed, but the reason has to be the depth: the parser must stop
    // at its limit before it reaches the end.
    testsupport::WriteFile(games + "/deep-1.yml", "game: " + std::string(5000, '[') + "\n");
    ::symlink("loop-b", (tmp / "loop-a").c_str());
    ::symlink("loop-a", (tmp / "loop-b").c_str());
    // The two links point at each other, so resolving this prefix never arrives at a folder.
    testsupport::WriteFile(games + "/loop-1.yml", "game:\n  prefix: " + tmp.path() + "/loop-a\n");
    testsupport::WriteFile(games + "/root-1.yml", "game:\n  prefix: /\n");
    testsupport::WriteFile(games + "/nokey-1.yml", "game:\n  exe: /x.exe\n");
    testsupport::WriteFile(games + "/broken-1.yml", "game: [unclosed\n");
    // Opening a pipe for reading normally waits for a writer, and none ever comes here.
    testsupport::MakeFifo(games + "/fifo-1.yml");
    // The brackets are balanced, so it is the depth that is refused, though for JSON the reason
    // says only that it is not JSON.
    testsupport::WriteFile(tmp / ".config/heroic/GamesConfig/deep.json",
                           std::string(5000, '[') + std::string(5000, ']'));
    testsupport::WriteFile(tmp / ".config/heroic/GamesConfig/noprefix.json", "{\"noprefix\": {\"wineVersion\": {}}}");
    // Steam's files as a crash of Steam in the middle of a write leaves them.
    const std::string steamapps = tmp / ".local/share/Steam/steamapps";
    // Breaks off inside a quoted string, so the end of the file comes where a closing quote is
    // due.
    testsupport::WriteFile(steamapps + "/libraryfolders.vdf", "\"libraryfolders\" { \"0\" { \"path\" \"x");
    // Has to be found although the library list and the manifest for 77 are both broken; those
    // only cost the prefix its further details.
    testsupport::MakeBarePrefix(steamapps + "/compatdata/77/pfx");
    // The last byte is a backslash, so the reader must not step past the end looking for the
    // escaped character.
    testsupport::WriteFile(steamapps + "/appmanifest_77.acf", "\"AppState\" { \"name\" \"a\\");

    install::PrefixSearch search;
    // The search runs inside this check, so one that hangs on the pipe fails the test instead of
    // blocking the whole run.
    ASSERT_TRUE(testsupport::ReturnsWithoutWaitingOn(
        games + "/fifo-1.yml", [&] { search = install::FindWinePrefixes(PlacesOf(tmp.path())); }));
    // A set, because the order of the two does not matter here.
    std::set<std::string> found;
    for (const install::WinePrefix& prefix : search.prefixes) found.insert(prefix.folder);
    EXPECT_EQ(found, (std::set<std::string>{testsupport::RealPath(good.prefix),
                                            testsupport::RealPath(steamapps + "/compatdata/77/pfx")}));
    const struct {
        std::string file;
        const char* reason;
    } cases[] = {
        {games + "/huge-1.yml", "larger than"},
        {games + "/deep-1.yml", "nested deeper"},
        {games + "/loop-1.yml", "a loop of links"},
        {games + "/root-1.yml", "the root folder"},
        {games + "/nokey-1.yml", "no game: prefix"},
        {games + "/broken-1.yml", "not YAML"},
        {games + "/fifo-1.yml", "not a regular file"},
        {tmp / ".config/heroic/GamesConfig/deep.json", "not JSON"},
        {tmp / ".config/heroic/GamesConfig/noprefix.json", "no winePrefix"},
        {steamapps + "/libraryfolders.vdf", "never closes"},
        {steamapps + "/appmanifest_77.acf", "never closes"},
    };
    for (const auto& c : cases) EXPECT_TRUE(SkippedWith(search, c.file, c.reason)) << c.file;
    // Together with the loop above this means exactly these eleven lines: nothing is reported
    // twice and nothing is reported about the healthy prefix.
    EXPECT_EQ(search.skipped.size(), std::size(cases));
}

// Records that name the home folder, the root, a folder that is no prefix,
// or a prefix found already by another way, as a player's tools may.
TEST(WinePrefixes, OnlyPrefixesCountEachOnceHoweverTheyAreWritten) {
    testsupport::TempDir tmp;
    const std::string real = tmp / "real-home";
    const auto bottles = testsupport::MakePrefixHome(PrefixLayout::Bottles, real);
    // The home reached through a link (a /home moved elsewhere), and a prefix
    // in it: only its own folders, never the home itself, count.
    ASSERT_EQ(::symlink(real.c_str(), (tmp / "home").c_str()), 0);
    const std::string home = tmp / "home";
    // Makes the home look like a prefix itself, so it has to be turned down for being the home and
    // not for lacking files.
    testsupport::MakeBarePrefix(real);
    testsupport::MakeBarePrefix(real + "/rel");
    // Loses its user.reg on the next line. The reason expected for it still begins with
    // system.reg, the same text as for a folder that has neither file.
    testsupport::MakeBarePrefix(real + "/no-user");
    ::unlink((real + "/no-user/user.reg").c_str());
    ::symlink((real + "/.local/share/bottles/bottles/WoW").c_str(), (real + "/to-bottle").c_str());
    const std::string games = home + "/.config/lutris/games";
    // Home is written four ways: as "~", as "~/", through the link and by its real path. All four
    // must be recognised. "/.." after the real home leads to the temporary folder, which holds no
    // registry files.
    const struct {
        const char* file;
        std::string prefix;
        const char* reason;  // nullptr: found
    } cases[] = {
        {"tilde-1.yml", "~", "the home folder"},
        {"tilde-slash-1.yml", "~/", "the home folder"},
        {"linked-1.yml", home, "the home folder"},
        {"real-1.yml", real, "the home folder"},
        {"root-1.yml", "/", "the root folder"},
        {"up-1.yml", real + "/..", "lacks system.reg"},
        {"no-user-1.yml", "~/no-user", "lacks system.reg"},
        {"relative-1.yml", "rel", nullptr},
        {"link-1.yml", "~/to-bottle", nullptr},
    };
    for (const auto& c : cases) testsupport::WriteFile(games + "/" + c.file, "game:\n  prefix: " + c.prefix + "\n");
    // The same relative path that the Lutris record may use, where it is taken from the home
    // folder, is refused in a Heroic record.
    testsupport::WriteFile(home + "/.config/heroic/GamesConfig/rel.json", "{\"rel\": {\"winePrefix\": \"rel\"}}");

    // The search is given the home by its link, so recognising the real path as the home takes
    // resolved paths on both sides.
    const install::PrefixSearch search = install::FindWinePrefixes(PlacesOf(home));
    // Cases without a reason pass here; the list of found folders below accounts for them.
    for (const auto& c : cases)
        EXPECT_TRUE(!c.reason || SkippedWith(search, games + "/" + c.file, c.reason)) << c.file;
    EXPECT_TRUE(SkippedWith(search, home + "/.config/heroic/GamesConfig/rel.json", "a relative path"));
    std::vector<std::string> found;
    for (const install::WinePrefix& prefix : search.prefixes) found.push_back(prefix.folder);
    // The bottle once, found first through the link to it; the relative one against the home.
    EXPECT_EQ(found, (std::vector<std::string>{testsupport::RealPath(bottles.prefix),
                                               testsupport::RealPath(real + "/rel")}));
}

TEST(WinePrefixes, ARunnerIsLookedForOnlyInsideItsToolsRunnersFolder) {
    testsupport::TempDir tmp;
    const auto lutris = testsupport::MakePrefixHome(PrefixLayout::LutrisFlatpak, tmp.path());
    const std::string data = tmp / ".var/app/net.lutris.Lutris/data/lutris";
    // The same file is rewritten for each case, so only one version is in force at a time.
    const std::string record = tmp / ".var/app/net.lutris.Lutris/config/lutris/games/world-of-warcraft-1700000000.yml";
    // Wine builds outside runners/wine that a version could lead to.
    testsupport::MakeRunner(data + "/runners/bin/wine", tmp / "calls.log");
    // Reached by both "../../evil" and "lutris-8.0/../../../evil". The second starts with a valid
    // runner name, so checking only the beginning of the version would let it through.
    testsupport::MakeRunner(data + "/evil/bin/wine", tmp / "calls.log");
    const struct {
        const char* version;
        std::string wine;
    } cases[] = {
        {"lutris-8.0", lutris.runner}, {"..", ""}, {"../../evil", ""}, {"lutris-8.0/../../../evil", ""},
        {"/", ""}, {"missing", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        testsupport::WriteFile(record, "game:\n  prefix: " + lutris.prefix + "\nwine:\n  version: " + c.version + "\n");
        const install::PrefixSearch search = install::FindWinePrefixes(PlacesOf(tmp.path()));
        // A bad version costs the prefix only its runner: the prefix itself is still found.
        ASSERT_EQ(search.prefixes.size(), 1u);
        EXPECT_EQ(search.prefixes.front().wine, c.wine);
    }
}

TEST(WinePrefixes, TheListFollowsTheUsersFolders) {
    testsupport::TempDir tmp;
    // Unset, so the config and data folders follow from HOME; values from the machine running the
    // test would hide the change of home.
    testsupport::ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
    testsupport::ScopedEnv data("XDG_DATA_HOME", std::nullopt);
    const auto bottles = testsupport::MakePrefixHome(PrefixLayout::Bottles, tmp / "a");
    const auto lutris = testsupport::MakePrefixHome(PrefixLayout::Lutris, tmp / "b");
    testsupport::MakeBarePrefix(tmp / "default");
    // Asks anew on every call, so a list kept from an earlier home would show as a wrong result.
    auto folders = [] {
        std::vector<std::string> found;
        for (const install::WinePrefix& prefix : install::KnownWinePrefixes()) found.push_back(prefix.folder);
        return found;
    };
    // Names a folder that does not exist, so the default prefix adds nothing to the first two
    // lists.
    testsupport::ScopedEnv prefix("WINEPREFIX", tmp / "none");
    {
        // The braces matter: the old HOME comes back at the end of the block, before the next one
        // is set.
        testsupport::ScopedEnv home("HOME", tmp / "a");
        EXPECT_EQ(folders(), std::vector<std::string>{testsupport::RealPath(bottles.prefix)});
    }
    {
        testsupport::ScopedEnv home("HOME", tmp / "b");
        EXPECT_EQ(folders(), std::vector<std::string>{testsupport::RealPath(lutris.prefix)});
        // Hides the outer value until the end of the block. Only now does the default prefix
        // exist, and it goes ahead of the Lutris one.
        testsupport::ScopedEnv other("WINEPREFIX", tmp / "default");
        EXPECT_EQ(folders(), (std::vector<std::string>{testsupport::RealPath(tmp / "default"),
                                                       testsupport::RealPath(lutris.prefix)}));
    }
}

} // namespace

namespace {

// The log is UTF-16LE: a line of ASCII text is looked for as such.
bool LogHas(const std::string& log, const std::string& ascii) {
    std::string wide;
    // Braces make a string of these two characters, the low byte and then a zero; parentheses
    // would read the first as a length. "ab" becomes the bytes 61 00 62 00. This holds for ASCII
    // only.
    for (char c : ascii) wide += std::string{c, '\0'};
    return log.find(wide) != std::string::npos;
}

TEST(WinePrefixes, ARefreshLogsEachSkippedRecordAndItsPrefixesCountAsFixedDrives) {
    testsupport::TempDir tmp;
    testsupport::ScopedEnv home("HOME", tmp.path());
    testsupport::ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
    testsupport::ScopedEnv data("XDG_DATA_HOME", std::nullopt);
    // Set explicitly, so a WINEPREFIX from the machine running the test cannot add its own prefix.
    testsupport::ScopedEnv prefix("WINEPREFIX", tmp / ".wine");
    const auto good = testsupport::MakePrefixHome(PrefixLayout::PlayOnLinux, tmp.path());
    testsupport::WriteFile(tmp / ".config/lutris/games/root-1.yml", "game:\n  prefix: /\n");
    testsupport::MakeFifo(tmp / ".config/lutris/games/fifo-1.yml");
    // The log file is set only around the refresh, so the lines found in it come from that call.
    g_Log.SetLogFile(platform::FromUtf8(tmp / "log.txt"), 1024);
    install::RefreshWinePrefixes();
    // Points the log away from the file before it is read back.
    g_Log.SetLogFile(L"", 1024);
    const std::string log = testsupport::ReadFile(tmp / "log.txt");
    // The reason is joined to the path, so both must stand together in one log line and not merely
    // somewhere in the file.
    EXPECT_TRUE(LogHas(log, tmp / ".config/lutris/games/fifo-1.yml: not a regular file"));
    EXPECT_TRUE(LogHas(log, tmp / ".config/lutris/games/root-1.yml: prefix /: the root folder"));

    std::vector<std::string> roots;
    // Only success is required of the list; the next check asks about this one prefix, whose
    // drive_c has to count as a fixed drive although it is just a folder.
    ASSERT_TRUE(install::ListDrivesOfType(roots, install::kDriveFixed));
    EXPECT_EQ(install::QueryDriveType(testsupport::RealPath(good.prefix) + "/drive_c/"), install::kDriveFixed);
}

} // namespace
