/*
 * Runs CWriteLogFile against real files in temporary folders and compares what lands on disk.
 * Expected lines are built as wide text and turned into UTF-16 bytes, or the file is decoded back
 * when a test searches or splits its text. Since a line carries the time of writing, exact
 * comparisons take the clock before and after the calls and try the seconds between. The order of
 * SetLogFile and the creation of the file matters, because both SetLogFile and a later write check
 * the size.
 */
#include "core/WriteLogFile.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <regex>
#include <thread>
#include <vector>

#include "core/Globals.h"
#include "platform/Text.h"
#include "support/TempDir.h"

namespace {

// The byte order mark U+FEFF with its low byte first, which marks the text after it as
// little-endian UTF-16.
const std::string kBom = "\xFF\xFE";

// Writes the low byte of each unit first: 'A' (0x0041) becomes 41 00. No byte order mark is added;
// callers put kBom in front where they expect one.
std::string Utf16Bytes(const std::wstring& text) {
    std::string bytes;
    for (char16_t unit : platform::ToUtf16(text)) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

// Does not strip a byte order mark, so callers skip two bytes or search past it. An odd last byte
// is ignored.
std::wstring DecodeUtf16(const std::string& bytes) {
    std::wstring out;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        char32_t unit = static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < bytes.size()) {
            char32_t low = static_cast<unsigned char>(bytes[i + 2]) | (static_cast<unsigned char>(bytes[i + 3]) << 8);
            // Joins a surrogate pair into one character. For D83D DE00: 0x3D shifted by 10 is
            // 0xF400, plus 0x200 is 0xF600, plus 0x10000 gives U+1F600. This needs a wchar_t of 32
            // bits, as on Linux.
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        }
        out += static_cast<wchar_t>(unit);
    }
    return out;
}

// Uses local time, as the log lines do. tm_year counts from 1900 and tm_mon from 0, hence the two
// additions.
std::wstring Stamp(std::time_t t) {
    std::tm tm {};
    localtime_r(&t, &tm);
    wchar_t buf[64];
    std::swprintf(buf, 64, L"[%04d-%02d-%02d %02d:%02d:%02d]", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                  tm.tm_min, tm.tm_sec);
    return buf;
}

// The lines written between two moments, one candidate per second in between.
void ExpectLinesAround(const std::string& bytes, std::time_t before, std::time_t after,
                       const std::vector<std::wstring>& rests, bool withBom) {
    bool matched = false;
    for (std::time_t t = before; t <= after && !matched; ++t) {
        std::wstring expected;
        for (const auto& rest : rests) expected += Stamp(t) + rest;
        // The whole content is compared, so an extra line, a missing line end or an unexpected
        // byte order mark fails as well.
        matched = bytes == (withBom ? kBom : std::string()) + Utf16Bytes(expected);
    }
    EXPECT_TRUE(matched) << platform::ToUtf8(DecodeUtf16(bytes));
}

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

} // namespace

TEST(WriteLogFile, NewFileStartsWithBomThenExactLines) {
    testsupport::TempDir dir;
    const std::string path = dir / "log.txt";
    CWriteLogFile log;
    log.SetLogFile(platform::FromUtf8(path), 1024);

    std::time_t before = std::time(nullptr);
    log.WriteLog(L".\\Main", 57, L"当前版本：222");
    // Wide and narrow (UTF-8) arguments, and percent signs that come in
    // through an argument stay as they are.
    std::wstring url = L"https://x/一.png?a=%d";
    log.WriteLogFormat(L".\\stdafx", 54, L"%ls下载失败%s,%ld", url.c_str(), "/缓存/一.png", 404L);
    // Text after a zero character is not part of the message.
    log.WriteLog(L".\\Data", 775, std::wstring(L"cut\0here", 8));
    // A narrow argument that is not UTF-8 ends the message, not the line.
    log.WriteLogFormat(L".\\Data", 921, L"bad %s end", "\xFF\xFE");
    std::time_t after = std::time(nullptr);

    // The third line stops at the zero character although the string passed in has 8 characters,
    // and the fourth keeps "bad " but loses " end" along with the argument that couldn't be
    // converted.
    ExpectLinesAround(testsupport::ReadFile(path), before, after,
                      {L"[.\\Main 57]当前版本：222\r\n",
                       L"[.\\stdafx 54]https://x/一.png?a=%d下载失败/缓存/一.png,404\r\n",
                       L"[.\\Data 775]cut\r\n", L"[.\\Data 921]bad \r\n"},
                      true);
}

// The limit is given in units of 1024 bytes, so 1024 means 1048576 bytes. A file of exactly that
// size is still appended to; one byte more and it is started afresh.
TEST(WriteLogFile, SizeLimitIsCheckedBeforeEachWrite) {
    struct Case {
        size_t size;
        bool kept;
    } cases[] = {{1024 * 1024, true}, {1024 * 1024 + 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        testsupport::TempDir dir;
        const std::string path = dir / "log.txt";
        CWriteLogFile log;
        // The path is set while no file exists, so the old content written below is first seen by
        // the size check inside WriteLog.
        log.SetLogFile(platform::FromUtf8(path), 1024);
        // The mark takes 2 bytes, so size - 2 letters bring the file to exactly c.size.
        const std::string old = kBom + std::string(c.size - 2, 'a');
        testsupport::WriteFile(path, old);

        std::time_t before = std::time(nullptr);
        log.WriteLog(L".\\Main", 1, L"x");
        std::time_t after = std::time(nullptr);

        std::string bytes = testsupport::ReadFile(path);
        if (c.kept) {
            // The old content must survive in front, with no second byte order mark before the new
            // line. The file may pass the limit this way: the line has 34 units, so 1048576 bytes
            // grow to 1048644.
            ASSERT_EQ(bytes.substr(0, old.size()), old);
            ExpectLinesAround(bytes.substr(old.size()), before, after, {L"[.\\Main 1]x\r\n"}, false);
        } else {
            ExpectLinesAround(bytes, before, after, {L"[.\\Main 1]x\r\n"}, true);
        }
    }
}

// Here the file exists before SetLogFile, which makes its own check without any write. With a
// limit of 1, 1024 bytes stay and 1025 are deleted.
TEST(WriteLogFile, SetLogFileDeletesEmptyOrOversizedFile) {
    struct Case {
        size_t size;
        bool kept;
    } cases[] = {{0, false}, {10, true}, {1024, true}, {1025, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        testsupport::TempDir dir;
        const std::string path = dir / "log.txt";
        testsupport::WriteFile(path, std::string(c.size, 'a'));
        CWriteLogFile log;
        log.SetLogFile(platform::FromUtf8(path), 1);
        EXPECT_EQ(Exists(path), c.kept);
    }

    // After an empty file was deleted, the next line begins a new file.
    testsupport::TempDir dir;
    const std::string path = dir / "log.txt";
    testsupport::WriteFile(path, "");
    CWriteLogFile log;
    log.SetLogFile(platform::FromUtf8(path), 1024);
    log.WriteLog(L".\\Main", 57, L"v");
    EXPECT_EQ(testsupport::ReadFile(path).substr(0, 2), kBom);
}

// The limit counts UTF-16 units, not characters. After 10238 letters a pair would need unit 10240,
// so it is dropped whole; after 10237 letters it ends exactly at 10239 and stays.
TEST(WriteLogFile, FormattedMessageIsCutAt10239Utf16Units) {
    struct Case {
        std::wstring message;
        std::wstring kept;
    } cases[] = {
        {std::wstring(20000, L'x'), std::wstring(10239, L'x')},
        // A character outside the BMP takes two units and is never split.
        {std::wstring(10238, L'x') + L"\U0001F600yz", std::wstring(10238, L'x')},
        {std::wstring(10237, L'x') + L"\U0001F600yz", std::wstring(10237, L'x') + L"\U0001F600"},
    };
    for (const auto& c : cases) {
        testsupport::TempDir dir;
        const std::string path = dir / "log.txt";
        CWriteLogFile log;
        log.SetLogFile(platform::FromUtf8(path), 1024);
        log.WriteLogFormat(L".\\Main", 1, L"%ls", c.message.c_str());
        std::wstring text = DecodeUtf16(testsupport::ReadFile(path));
        const std::wstring origin = L"[.\\Main 1]";
        // Searching for the origin skips the byte order mark and the time stamp, whose value isn't
        // known here.
        size_t at = text.find(origin);
        ASSERT_NE(at, std::wstring::npos);
        std::wstring message = text.substr(at + origin.size());
        // The 2 is for the line end, which comes on top of the limit. Sizes are in decoded
        // characters, so the kept pair counts as one on both sides.
        EXPECT_EQ(message.size(), c.kept.size() + 2);
        EXPECT_TRUE(message == c.kept + L"\r\n");
    }
}

// Two threads share one writer, and each line must come out unbroken. The order between the
// threads is left open.
TEST(WriteLogFile, ConcurrentWritersGiveWholeLines) {
    testsupport::TempDir dir;
    const std::string path = dir / "log.txt";
    CWriteLogFile log;
    log.SetLogFile(platform::FromUtf8(path), 1024);
    const std::wstring body(150, L'z');
    auto writer = [&](int id) {
        for (int i = 0; i < 200; ++i) log.WriteLogFormat(L".\\Worker", id, L"%d:%ls", i, body.c_str());
    };
    std::thread a(writer, 1), b(writer, 2);
    // Both threads must have ended before the file is read, or lines could still be missing.
    a.join();
    b.join();

    std::string bytes = testsupport::ReadFile(path);
    ASSERT_EQ(bytes.substr(0, 2), kBom);
    std::wstring text = DecodeUtf16(bytes.substr(2));
    // Matches one complete line without its ending. Text mixed in from the other thread, a lost
    // letter or a second byte order mark in mid-file breaks the match.
    std::wregex line(L"\\[\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\]\\[\\.\\\\Worker [12]\\]\\d+:z{150}");
    ASSERT_GE(text.size(), 2u);
    // The loop below looks just at pieces that end in a line break, so an unfinished tail has to
    // be ruled out first.
    ASSERT_EQ(text.substr(text.size() - 2), L"\r\n");
    size_t lines = 0;
    for (size_t start = 0, end; (end = text.find(L"\r\n", start)) != std::wstring::npos; start = end + 2, ++lines)
        EXPECT_TRUE(std::regex_match(text.substr(start, end - start), line)) << platform::ToUtf8(text.substr(start, end - start));
    EXPECT_EQ(lines, 400u);
}

TEST(WriteLogFile, UnwritablePathsLeaveTheWriterSilent) {
    testsupport::TempDir dir;
    const std::string folder = dir / "log.txt";
    // A folder at the log's path makes opening it as a file fail, whatever rights the test runs
    // with.
    std::filesystem::create_directory(folder);

    CWriteLogFile unset;
    unset.WriteLog(L".\\Main", 1, L"nowhere to go");

    CWriteLogFile log;
    log.SetLogFile(platform::FromUtf8(folder), 1024);
    log.WriteLog(L".\\Main", 1, L"lost");
    log.WriteLogFormat(L".\\Main", 2, L"%ls", L"lost");
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_EQ(log.GetFileSize(platform::FromUtf8(folder)), 0u);

    // The writer stays usable once the path can be written.
    std::filesystem::remove(folder);
    log.WriteLog(L".\\Main", 3, L"back");
    EXPECT_TRUE(std::filesystem::is_regular_file(folder));
}

// SourceName drops the folders, with either kind of slash, and the extension, then puts ".\" in
// front. A name with neither is kept whole.
TEST(WriteLogFile, QlogNamesTheCallingFileAndLine) {
    EXPECT_EQ(CWriteLogFile::SourceName("/src/core/Main.cpp"), L".\\Main");
    EXPECT_EQ(CWriteLogFile::SourceName("api\\ThreadFunc.cpp"), L".\\ThreadFunc");
    EXPECT_EQ(CWriteLogFile::SourceName("Data"), L".\\Data");

    testsupport::TempDir dir;
    const std::string path = dir / "log.txt";
    g_Log.SetLogFile(platform::FromUtf8(path), 1024);
    // The first QLOG must stay on the very next line, since its line number is worked out from
    // here.
    const int line = __LINE__ + 1;
    QLOG(L"当前版本：%s", "222");
    QLOG(L"no arguments");
    // g_Log is global and outlives this test, so it is pointed away from the temporary folder
    // before that folder goes.
    g_Log.SetLogFile(L"", 1024);

    std::wstring text = DecodeUtf16(testsupport::ReadFile(path).substr(2));
    EXPECT_NE(text.find(L"[.\\WriteLogFileTest " + std::to_wstring(line) + L"]当前版本：222\r\n"), std::wstring::npos)
        << platform::ToUtf8(text);
    // The bracket in the pattern shows that the message follows the origin directly, even when the
    // macro gets no arguments.
    EXPECT_NE(text.find(L"]no arguments\r\n"), std::wstring::npos);
}
