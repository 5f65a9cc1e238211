// The local add-on scan: versions read from ".toc" files, folders matched
// with the catalogue without regard to letter case, item keys, and the
// comparison of dotted versions.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/Globals.h"
#include "install/FolderHelpers.h"
#include "install/LocalPluginScan.h"
#include "platform/Text.h"
#include "support/Fifo.h"
#include "support/TempDir.h"
#include "support/WowFolders.h"

namespace {

using testsupport::WriteFile;

// The fixtures build narrow UTF-8 paths while the install functions take wide strings, so paths
// pass through here on their way in and expected paths on their way back.
std::wstring W(const std::string& s) { return platform::FromUtf8(s); }

TEST(LocalPluginScanTest, TocVersions) {
    testsupport::TempDir tmp;
    // Only digits and dots after the key survive, and what is left is joined up: "version 2.0
    // build 15" keeps "2.0" and "15" and gives 2.015. The 5000 character line checks that a line
    // far longer than usual neither hides the version line after it nor cuts the reading short.
    struct Case {
        const char* what;
        std::string toc;
        const wchar_t* version;
    } cases[] = {
        {"plain", "## Title: A\n## Version: 1.2.3\n", L"1.2.3"},
        {"key in small letters, no blank", "## version:1.2.3\n", L"1.2.3"},
        {"key anywhere in the line", "x ## VerSion: 7\n", L"7"},
        {"letters and blanks dropped", "## Version: version 2.0 build 15\n", L"2.015"},
        {"no digits", "## Version: beta\n", L""},
        {"CR LF line ends", "## Title: A\r\n## Version: 1.0\r\n## Notes: x\r\n", L"1.0"},
        {"a long line before", "## Notes: " + std::string(5000, 'n') + "\n## Version: 3.1\n", L"3.1"},
        {"last line without a line end", "## Title: A\n## Version: 4", L"4"},
        {"the first version line counts", "## Version: 1.1\n## Version: 2.2\n", L"1.1"},
        {"no version line", "## Title: A\n## Author: B\n", L""},
        {"empty file", "", L""},
    };
    // Numbers the files, so each case reads its own text and nothing left by the case before.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = tmp / ("toc" + std::to_string(n++) + ".toc");
        WriteFile(path, c.toc);
        EXPECT_EQ(install::ReadTocVersion(W(path)), c.version);
    }
    // A missing file gives the same empty string as a file without a version, so a caller cannot
    // tell the two apart by the result.
    EXPECT_EQ(install::ReadTocVersion(W(tmp / "missing.toc")), L"");
}

TEST(LocalPluginScanTest, TheFirstTocFileOfAFolder) {
    testsupport::TempDir tmp;
    // Two decoys: a file with ".toc" in the middle of its name, and below it a folder whose name
    // ends in ".toc". The first walk must pass over both and leave found empty.
    WriteFile(tmp / "a/readme.toc.txt", "");
    std::filesystem::create_directories(tmp / "a/folder.toc");
    std::wstring found;
    install::WalkFolder(W(tmp / "a"), install::FindTocFile, false, &found, L"*.*");
    EXPECT_EQ(found, L"");
    // The ending in capitals must match too, and the path must come back with the letter case used
    // on disk.
    WriteFile(tmp / "a/Addon.TOC", "");
    install::WalkFolder(W(tmp / "a"), install::FindTocFile, false, &found, L"*.*");
    EXPECT_EQ(found, W(tmp / "a/Addon.TOC"));
}

// The catalogue as the service gives it, for category 2.
std::map<std::wstring, PluginEntry> Catalogue(const std::wstring& gamePath) {
    const char* text = R"([
        {"plugins_id":"201","name":"QueloraBar","version":"2.0.1","file_url_type":"1"},
        {"plugins_id":"202","name":"DamageMeter","version":"1.10","file_url_type":"1"},
        {"plugins_id":"203","name":"GridFrames","version":"1.2.1","file_url_type":"0"},
        {"plugins_id":"204","name":"MapCoords","version":"3.0","file_url_type":"1"},
        {"plugins_id":"205","name":"BagSorter","version":"1.0","file_url_type":"1"},
        {"plugins_id":"206","name":"QuestHelper","version":"5.0","file_url_type":"1"},
        {"plugins_id":"207","name":"RaidTools","version":"4.2","file_url_type":"1"},
        {"plugins_id":"10","name":"Missing","version":"1","file_url_type":"1"}])";
    // The game path given here has to be the one in the scan's request; the tests pass the same
    // string to both.
    return g_Data.ParsePluginText(text, L"2", L"10.2.0.52607", gamePath);
}

TEST(LocalPluginScanTest, AddOnsOnDiskThatTheCatalogueKnows) {
    testsupport::TempDir tmp;
    testsupport::WowFolders wow(tmp / "prefix");
    const std::wstring exe = W(wow.Retail());
    PluginEntry request;
    request.plugin.category_id = L"2";
    request.game_version = L"10.2.0.52607";
    request.game_path = exe;

    auto found = install::ScanLocalPlugins(request, Catalogue(exe));
    std::vector<std::pair<std::wstring, std::wstring>> got;
    // Keeps the id and the version read from disk, so one comparison checks which folders matched,
    // what their .toc files say and the order. Id 205 stays in the list although its version is
    // empty.
    for (const auto& [key, entry] : found) got.emplace_back(entry.plugin.plugins_id, entry.local_version);
    // In the order of their keys; folders whose names differ in case from the
    // catalogue count; no .toc file or no catalogue entry: left out.
    EXPECT_EQ(got, (std::vector<std::pair<std::wstring, std::wstring>>{{L"201", L"1.9.9"},
                                                                        {L"202", L"1.9"},
                                                                        {L"203", L"1.2"},
                                                                        {L"204", L"3.0"},
                                                                        {L"205", L""},
                                                                        {L"207", L"4.2"}}));
    const PluginEntry& bar = found.begin()->second;
    EXPECT_EQ(found.begin()->first, CData::MakeItemKey(exe, L"2", L"201"));
    EXPECT_EQ(bar.game_path, exe) << "the real path, never a lower-cased one";
    EXPECT_EQ(bar.game_version, L"10.2.0.52607");
    // The catalogue's version stays beside the local one: 2.0.1 here against 1.9.9 on disk.
    EXPECT_EQ(bar.plugin.version, L"2.0.1");

    // The classic game under its launcher; an executable that is no game.
    request.game_path = W(wow.Classic());
    request.plugin.category_id = L"1";
    // This catalogue entry has no version field, so the 1.15.2 expected below is not a catalogue
    // value.
    auto classic = install::ScanLocalPlugins(
        request, g_Data.ParsePluginText(R"([{"plugins_id":"111","name":"classicbar","file_url_type":"1"}])", L"1",
                                        L"1.15.2.55140", request.game_path));
    ASSERT_EQ(classic.size(), 1u);
    EXPECT_EQ(classic.begin()->second.local_version, L"1.15.2");
    request.game_path = W(tmp / "prefix/drive_c/other/Game.exe");
    // The catalogue is built for this same path, so a path mismatch cannot be what leaves the
    // result empty.
    EXPECT_TRUE(install::ScanLocalPlugins(request, Catalogue(request.game_path)).empty());
}

// A version file may be anything a user or another program left there: a
// FIFO under its name must not hang the scan, nor count as a version file.
TEST(LocalPluginScanTest, AVersionFileThatIsNoRegularFileIsNeverOpened) {
    testsupport::TempDir tmp;
    testsupport::WowFolders wow(tmp / "prefix");
    PluginEntry request;
    request.plugin.category_id = L"2";
    request.game_version = L"10.2.0.52607";
    request.game_path = W(wow.Retail());
    // QuestHelper is in the catalogue but was left out of the scan above for want of a .toc file,
    // so the FIFO is the one candidate in its folder.
    const std::string fifo = wow.RetailAddOns() + "/QuestHelper/QuestHelper.toc";
    testsupport::MakeFifo(fifo);

    std::map<std::wstring, PluginEntry> found;
    // Opening a FIFO for reading normally blocks until a writer turns up, so the scan has to look
    // at the kind of file before it opens it.
    EXPECT_TRUE(testsupport::ReturnsWithoutWaitingOn(
        fifo, [&] { found = install::ScanLocalPlugins(request, Catalogue(request.game_path)); }));
    // The same six add-ons as in the scan without the FIFO: it adds none and costs none of the
    // others.
    EXPECT_EQ(found.size(), 6u);
    for (const auto& [key, entry] : found) EXPECT_NE(entry.plugin.plugins_id, L"206");
    // Starts with text, so that the empty result below proves the call ran to its end and assigned
    // its answer.
    std::wstring version = L"earlier";
    EXPECT_TRUE(testsupport::ReturnsWithoutWaitingOn(fifo, [&] { version = install::ReadTocVersion(W(fifo)); }));
    EXPECT_EQ(version, L"");
}

TEST(LocalPluginScanTest, DottedVersions) {
    // Parts compare as numbers from the left: 1.9 is older than 1.10 because 9 < 10, though as
    // text it sorts after. A missing or empty part counts as 0, so 1.2.0 equals 1.2, and "1..2"
    // against 1.0.3 comes down to 2 < 3. Text without a leading digit counts as 0 as well, which
    // makes "v3" older than 2. "010" is decimal ten; read as octal it would be 8 and lose to 9.
    struct Case {
        const wchar_t* local;
        const wchar_t* server;
        bool newer;
    } cases[] = {
        {L"1.9.9", L"2.0", true},   {L"1.2", L"1.2.1", true},   {L"1.10", L"1.9", false},
        {L"1.9", L"1.10", true},    {L"1.2.0", L"1.2", false},  {L"1.2", L"1.2", false},
        {L"", L"0.1", true},        {L"未知版本", L"0.1", true}, {L"未知版本", L"0", false},
        {L"1..2", L"1.0.3", true},  {L"2.0", L"1.99.99", false}, {L"1.2.", L"1.2", false},
        {L"v3", L"2", true},        {L"010", L"9", false},
    };
    // The rows have no label, so the failure message names both versions to show which one failed.
    for (const Case& c : cases)
        EXPECT_EQ(install::IsServerVersionNewer(c.local, c.server), c.newer) << platform::ToUtf8(c.local) << " vs "
                                                                            << platform::ToUtf8(c.server);
}

} // namespace
