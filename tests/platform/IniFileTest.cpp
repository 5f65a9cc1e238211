#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/IniFile.h"
#include "platform/Text.h"
#include "support/TempDir.h"

using namespace platform;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

const char kConfig[] =
    "; written by hand\n"
    "orphan=before any section\n"
    "\n"
    "[game_1]\n"
    "path = C:\\a b  \n"
    "PATH=second\n"
    "install_path=\"/q u/\"\n"
    "single='x'\n"
    "mismatch=\"x'\n"
    "empty=\n"
    "semi=a;b=c\n"
    "noequals\n"
    "\n"
    "[GAME_1]\n"
    "path=duplicate section\n"
    "later=only here\n"
    "  [ Other ]  \n"
    " Key With Space =\t v \n"
    "[\xe6\xb8\xb8\xe6\x88\x8f]\n"
    "\xe5\x90\x8d=\xe5\x80\xbc\n";

} // namespace

TEST(IniFileTest, ReadsTheWayWindowsProfileFilesRead) {
    TempDir tmp;
    WriteFile(tmp / "config.ini", kConfig);
    IniFile ini(tmp / "config.ini");
    const IniSnapshot snapshot(ini);
    struct Case {
        const wchar_t* section;
        const wchar_t* key;
        const wchar_t* expected;  // nullptr: not found
    } cases[] = {
        {L"game_1", L"path", L"C:\\a b"},
        {L"Game_1", L"PATH", L"C:\\a b"},  // names without regard to case, first match wins
        {L"game_1", L"install_path", L"/q u/"},
        {L"game_1", L"single", L"x"},
        {L"game_1", L"mismatch", L"\"x'"},
        {L"game_1", L"empty", L""},
        {L"game_1", L"semi", L"a;b=c"},
        {L"game_1", L"noequals", nullptr},
        {L"game_1", L"later", nullptr},  // only the first section of a name counts
        {L" game_1 ", L" path ", L"C:\\a b"},
        {L"other", L"key with space", L"v"},
        {L"\u6e38\u620f", L"\u540d", L"\u503c"},
        {L"game_1", L"missing", nullptr},
        {L"missing", L"path", nullptr},
        {L"", L"orphan", nullptr},
    };
    // The file read at each lookup and a snapshot of it answer alike.
    auto check = [&](const auto& reader, const char* which) {
        SCOPED_TRACE(which);
        for (const auto& c : cases) {
            auto v = reader.Find(c.section, c.key);
            if (c.expected)
                EXPECT_EQ(v, std::optional<std::wstring>(c.expected)) << ToUtf8(c.section) << "/" << ToUtf8(c.key);
            else
                EXPECT_FALSE(v) << ToUtf8(c.section) << "/" << ToUtf8(c.key) << " = " << ToUtf8(v.value_or(L""));
        }
        EXPECT_EQ(reader.GetString(L"game_1", L"missing", L"dflt"), L"dflt");
    };
    check(ini, "file");
    check(snapshot, "snapshot");
    EXPECT_EQ(snapshot.SectionNames(), (std::vector<std::wstring>{L"game_1", L"Other", L"\u6e38\u620f"}));
    EXPECT_EQ(snapshot.KeyNames(L" GAME_1"), (std::vector<std::wstring>{L"path", L"install_path", L"single",
                                                                        L"mismatch", L"empty", L"semi"}));
    EXPECT_TRUE(snapshot.KeyNames(L"missing").empty());
    EXPECT_EQ(IniFile(tmp / "none.ini").GetString(L"a", L"b", L"dflt"), L"dflt");
    EXPECT_EQ(IniSnapshot(IniFile(tmp / "none.ini")).GetString(L"a", L"b", L"dflt"), L"dflt");
    // A snapshot keeps what its read found.
    ASSERT_TRUE(ini.WriteString(L"game_1", L"path", L"changed"));
    EXPECT_EQ(snapshot.GetString(L"game_1", L"path"), L"C:\\a b");
    EXPECT_EQ(IniSnapshot(ini).GetString(L"game_1", L"path"), L"changed");
}

TEST(IniFileTest, WritesInPlaceAtSectionEndOrAsNewSection) {
    TempDir tmp;
    WriteFile(tmp / "a.ini", "[game_1]\r\nPath=old\r\nx=1\r\n\r\n[other]\r\ny=2\r\n");
    IniFile ini(tmp / "a.ini");
    EXPECT_TRUE(ini.WriteString(L"GAME_1", L"path", L"new"));
    EXPECT_TRUE(ini.WriteString(L"game_1", L"installed", L"1"));
    EXPECT_TRUE(ini.WriteString(L"plugin_7", L"exe_path", L"/games/x y/run.exe"));
    EXPECT_EQ(ReadFile(tmp / "a.ini"),
              "[game_1]\r\nPath=new\r\nx=1\r\ninstalled=1\r\n\r\n[other]\r\ny=2\r\n\r\n[plugin_7]\r\n"
              "exe_path=/games/x y/run.exe\r\n");

    IniFile fresh(tmp / "new.ini");
    EXPECT_TRUE(fresh.WriteString(L"s", L"k", L"v"));
    EXPECT_EQ(ReadFile(tmp / "new.ini"), "[s]\nk=v\n");

    // A section followed at once by the next header, as a hand edit leaves
    // it: the key goes before that header, and the next section is still
    // found where it now stands, by the reads and writes that follow.
    WriteFile(tmp / "tight.ini", "[a]\nk=1\n[b]\nk=2\n");
    IniFile tight(tmp / "tight.ini");
    ASSERT_EQ(tight.GetString(L"b", L"k"), L"2");
    EXPECT_TRUE(tight.WriteString(L"a", L"new", L"x"));
    EXPECT_EQ(tight.GetString(L"b", L"k"), L"2");
    EXPECT_TRUE(tight.WriteString(L"b", L"j", L"3"));
    EXPECT_EQ(ReadFile(tmp / "tight.ini"), "[a]\nk=1\nnew=x\n[b]\nk=2\nj=3\n");
}

// Lines that end in more than one carriage return, in a file of "\n" line
// ends: a write of another key once took one off each such value.
TEST(IniFileTest, AWriteLeavesEveryOtherValueAsItRead) {
    TempDir tmp;
    WriteFile(tmp / "a.ini", "[s]\nk=v\r\r\n");
    IniFile ini(tmp / "a.ini");
    EXPECT_EQ(ini.GetString(L"s", L"k"), L"v");
    ASSERT_TRUE(ini.WriteString(L"s", L"other", L"1"));
    EXPECT_EQ(ini.GetString(L"s", L"k"), L"v");
}

TEST(IniFileTest, KeepsLongAndUnusualValuesWhole) {
    TempDir tmp;
    IniFile ini(tmp / "a.ini");
    std::wstring longPath = L"/games/" + std::wstring(70000, L'\u6e38') + L"/wow.exe";
    ASSERT_TRUE(ini.WriteString(L"game_1", L"install_path", longPath));
    ASSERT_TRUE(ini.WriteString(L"game_1", L"url", L"http://x/?a=1;b=2"));
    EXPECT_EQ(ini.GetString(L"game_1", L"install_path"), longPath);
    EXPECT_EQ(ini.GetString(L"game_1", L"url"), L"http://x/?a=1;b=2");
}

TEST(IniFileTest, RefusesWhatAnIniLineCannotHold) {
    TempDir tmp;
    IniFile ini(tmp / "a.ini");
    ASSERT_TRUE(ini.WriteString(L"s", L"k", L"v"));
    EXPECT_FALSE(ini.WriteString(L"s", L"k", L"two\nlines"));
    EXPECT_FALSE(ini.WriteString(L"s", L"a=b", L"v"));
    EXPECT_FALSE(ini.WriteString(L"s", L"  ", L"v"));
    EXPECT_FALSE(ini.WriteString(L"s]x", L"k", L"v"));
    EXPECT_FALSE(ini.WriteString(L"s\r", L"k", L"v"));
    EXPECT_EQ(ReadFile(tmp / "a.ini"), "[s]\nk=v\n");
    // Several values in one change: the ones a line cannot hold are left out.
    EXPECT_FALSE(ini.WriteStrings({{L"s", L"k", L"w"}, {L"s", L"bad", L"x\ny"}, {L"t", L"n", L"1"}}));
    EXPECT_EQ(ReadFile(tmp / "a.ini"), "[s]\nk=w\n\n[t]\nn=1\n");
    EXPECT_TRUE(ini.WriteStrings({{L"t", L"m", L"2"}, {L"S", L"k", L"v"}}));
    EXPECT_EQ(ReadFile(tmp / "a.ini"), "[s]\nk=v\n\n[t]\nn=1\nm=2\n");

    // A file that exists but cannot be read is never replaced.
    std::filesystem::create_directory(tmp / "dir.ini");
    EXPECT_FALSE(IniFile(tmp / "dir.ini").WriteString(L"s", L"k", L"v"));
}

// A name written twice is gone after one delete: the second is not read in
// place of the first.
TEST(IniFileTest, DeletesKeysAndSections) {
    TempDir tmp;
    WriteFile(tmp / "a.ini", "[a]\nk=1\nK2=2\nK=dup\n[b]\nk=3\n[B]\nk=4\n");
    IniFile ini(tmp / "a.ini");
    EXPECT_TRUE(ini.DeleteKey(L"A", L"k"));
    EXPECT_FALSE(ini.Find(L"a", L"k"));
    EXPECT_TRUE(ini.DeleteKey(L"a", L"missing"));
    EXPECT_TRUE(ini.DeleteSection(L"B"));
    EXPECT_FALSE(ini.Find(L"b", L"k"));
    EXPECT_TRUE(ini.DeleteSection(L"missing"));
    EXPECT_EQ(ReadFile(tmp / "a.ini"), "[a]\nK2=2\n");
}

// The process keeps the file as last read or written: every change made
// since by anyone else must still be seen, at once.
TEST(IniFileTest, SeesChangesOfOtherWritersAtOnce) {
    TempDir dir;
    const std::string path = dir / "config.ini";
    const std::string moved = dir / "moved.ini";
    const struct {
        const char* name;
        bool ownWriteFirst;  // the last access before the change wrote the file
        std::function<void()> change;
        const wchar_t* expected;
    } cases[] = {
        {"in place, same size", false, [&] { WriteFile(path, "[s]\nk=2\n"); }, L"2"},
        {"in place after our write", true, [&] { WriteFile(path, "[s]\nk=22\n"); }, L"22"},
        {"replaced, same size", true,
         [&] {
             WriteFile(moved, "[s]\nk=3\n");
             std::filesystem::rename(moved, path);
         },
         L"3"},
        {"another process", true,
         [&] {
             const pid_t child = ::fork();
             if (child == 0) _exit(IniFile(path).WriteString(L"s", L"k", L"4") ? 0 : 1);
             int status = 0;
             ASSERT_EQ(::waitpid(child, &status, 0), child);
             ASSERT_EQ(status, 0);
         },
         L"4"},
        {"removed", true, [&] { std::filesystem::remove(path); }, L"none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        IniFile ini(path);
        if (c.ownWriteFirst) ASSERT_TRUE(ini.WriteString(L"s", L"k", L"1"));
        else WriteFile(path, "[s]\nk=1\n");
        ASSERT_EQ(ini.GetString(L"s", L"k"), L"1");
        const IniSnapshot before(ini);
        c.change();
        EXPECT_EQ(ini.GetString(L"s", L"k", L"none"), c.expected);
        EXPECT_EQ(IniSnapshot(ini).GetString(L"s", L"k", L"none"), c.expected);
        EXPECT_EQ(before.GetString(L"s", L"k"), L"1");
    }
}

// A snapshot keeps the file as it read it while this process writes; every
// written value reads back from the file, a new snapshot and a write after it.
TEST(IniFileTest, WrittenValuesReadBackBesideAnOlderSnapshot) {
    TempDir dir;
    IniFile ini(dir / "config.ini");
    ASSERT_TRUE(ini.WriteStrings({{L"a", L"k", L"1"}, {L"b", L"k", L"1"}}));
    const IniSnapshot before(ini);
    ASSERT_TRUE(ini.WriteStrings({{L"a", L"new", L"2"}, {L"c", L"k", L"3"}, {L"B", L"K", L"4"}}));
    ASSERT_TRUE(ini.DeleteKey(L"a", L"k"));
    const IniSnapshot after(ini);
    for (const IniSnapshot& s : {after, IniSnapshot(IniFile(ini.Path()))}) {
        EXPECT_EQ(s.Find(L"a", L"k"), std::nullopt);
        EXPECT_EQ(s.GetString(L"a", L"new"), L"2");
        EXPECT_EQ(s.GetString(L"b", L"k"), L"4");
        EXPECT_EQ(s.GetString(L"c", L"k"), L"3");
        EXPECT_EQ(s.SectionNames(), (std::vector<std::wstring>{L"a", L"b", L"c"}));
    }
    EXPECT_EQ(ini.GetString(L"b", L"k"), L"4");
    EXPECT_EQ(before.GetString(L"a", L"k"), L"1");
    EXPECT_EQ(before.Find(L"a", L"new"), std::nullopt);
    EXPECT_EQ(before.SectionNames(), (std::vector<std::wstring>{L"a", L"b"}));
    EXPECT_EQ(ReadFile(ini.Path()), "[a]\nnew=2\n\n[b]\nk=4\n\n[c]\nk=3\n");
}

TEST(IniFileTest, WritersOnManyThreadsLoseNothing) {
    TempDir tmp;
    IniFile ini(tmp / "a.ini");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 8; ++i)
                ini.WriteString(L"game_" + std::to_wstring(i), L"k" + std::to_wstring(t), std::to_wstring(t * 100 + i));
        });
    for (auto& th : threads) th.join();
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(ini.GetString(L"game_" + std::to_wstring(i), L"k" + std::to_wstring(t)),
                      std::to_wstring(t * 100 + i));
}

// A writer that dies in the middle of writing (here: killed for passing its
// file-size limit) must leave the old file as it was.
TEST(IniFileTest, AWriteCutShortLeavesTheOldFileWhole) {
    TempDir tmp;
    const std::string old = "[game_1]\npath=/games/old\n";
    WriteFile(tmp / "config.ini", old);

    for (bool crash : {true, false}) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            rlimit none{0, 0};
            ::setrlimit(RLIMIT_CORE, &none);
            rlimit small{64, 64};
            ::setrlimit(RLIMIT_FSIZE, &small);
            if (!crash) ::signal(SIGXFSZ, SIG_IGN);  // the write fails instead
            IniFile ini(tmp / "config.ini");
            bool ok = ini.WriteString(L"game_1", L"path", std::wstring(4096, L'n'));
            // What this process reads next is what the file holds.
            ::_exit(ok ? 0 : ini.GetString(L"game_1", L"path") == L"/games/old" ? 3 : 4);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        if (crash) {
            ASSERT_TRUE(WIFSIGNALED(status));
            EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
        } else {
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 3) << "a failed write is reported";
        }
        EXPECT_EQ(ReadFile(tmp / "config.ini"), old);
        EXPECT_EQ(IniFile(tmp / "config.ini").GetString(L"game_1", L"path"), L"/games/old");
    }
}

// Clients and their helpers run as separate processes; each one's update of
// config.ini must survive the others' at the same moment.
TEST(IniFileTest, WritersInManyProcessesLoseNothing) {
    TempDir tmp;
    const std::string file = tmp / "config.ini";
    constexpr int kProcesses = 4, kKeys = 25;
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(gate[1]);
            char c;
            (void)!::read(gate[0], &c, 1);  // all start together once the gate closes
            bool ok = true;
            for (int i = 0; i < kKeys; ++i)
                ok = IniFile(file).WriteString(L"game_" + std::to_wstring(i % 3), L"p" + std::to_wstring(p) + L"_" +
                                               std::to_wstring(i), std::to_wstring(i)) && ok;
            ::_exit(ok ? 0 : 3);
        }
        children.push_back(child);
    }
    ::close(gate[0]);
    ::close(gate[1]);
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    IniFile ini(file);
    int missing = 0;
    for (int p = 0; p < kProcesses; ++p)
        for (int i = 0; i < kKeys; ++i)
            if (ini.GetString(L"game_" + std::to_wstring(i % 3), L"p" + std::to_wstring(p) + L"_" + std::to_wstring(i)) !=
                std::to_wstring(i))
                ++missing;
    EXPECT_EQ(missing, 0) << "updates lost";
}

// A writer killed between creating its temporary file and renaming it leaves
// that file behind; the next writer, which holds the file's lock and so knows
// that nobody else is writing, removes it and nothing else.
TEST(IniFileTest, TheNextWriterRemovesTemporaryFilesOfAKilledOne) {
    TempDir tmp;
    WriteFile(tmp / "config.ini", "[game_1]\npath=/old\n");
    const char* left[] = {"config.ini.tmp-Ab12Cd", "config.ini.tmp-000000"};
    const char* kept[] = {"config.ini.tmp-notours", "config.ini.bak", "other.ini.tmp-Ab12Cd", "config.ini.tmp-Ab.2Cd"};
    for (const char* name : left) WriteFile(tmp / name, "[game_1]\npath=/half");
    for (const char* name : kept) WriteFile(tmp / name, "keep");

    IniFile ini(tmp / "config.ini");
    EXPECT_EQ(ini.GetString(L"game_1", L"path"), L"/old");
    EXPECT_TRUE(std::filesystem::exists(tmp / left[0])) << "a reader cannot know whether a writer is at work";
    ASSERT_TRUE(ini.WriteString(L"game_1", L"path", L"/new"));
    for (const char* name : left) EXPECT_FALSE(std::filesystem::exists(tmp / name)) << name;
    for (const char* name : kept) EXPECT_EQ(ReadFile(tmp / name), "keep") << name;
    EXPECT_EQ(ini.GetString(L"game_1", L"path"), L"/new");
}
