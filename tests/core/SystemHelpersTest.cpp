/*
 * Checks the text, path and file helpers, mostly with tables of inputs and expected results that
 * one loop walks through. The text helpers come first: splitting, replacing, trimming, case and
 * conversion between UTF-8, wide text and CP936. The file helpers then work in a temporary folder
 * per test, with W turning its UTF-8 paths into the wide ones they take. Failures are reported by
 * return value throughout, so the tests look at both the result and what is left on disk.
 */
#include "core/SystemHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "platform/Text.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

std::wstring W(const std::string& utf8) { return platform::FromUtf8(utf8); }

// The order of directory_iterator is unspecified, so a caller comparing against a list has to sort
// first.
std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    return names;
}

} // namespace

// Folder and name part at the last slash or backslash, whichever comes later. The extension is
// what follows the last dot of the whole path, in lower case: "mixed/a\b.Tar.GZ" gives "mixed/a",
// "b.Tar.GZ" and "gz". Without a separator, folder and name are both the full text.
TEST(SystemHelpers, PathParts) {
    struct Case {
        std::wstring path, folder, name, extension;
    } cases[] = {
        {L"C:\\games\\wow\\Wow.exe", L"C:\\games\\wow", L"Wow.exe", L"exe"},
        {L"/home/u/cache/ab12.PNG", L"/home/u/cache", L"ab12.PNG", L"png"},
        {L"mixed/a\\b.Tar.GZ", L"mixed/a", L"b.Tar.GZ", L"gz"},
        {L"readme", L"readme", L"readme", L""},
        // A dot in a folder name counts when the file name has none.
        {L"C:\\my.games\\readme", L"C:\\my.games", L"readme", L"games\\readme"},
        // URLs split the same way; the query stays with the last segment.
        {L"https://cdn.x.com/img/9f.png?v=2", L"https://cdn.x.com/img", L"9f.png?v=2", L"png?v=2"},
        {L"/tmp/", L"/tmp", L"", L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::ToUtf8(c.path));
        EXPECT_EQ(GetFolderPart(c.path), c.folder);
        EXPECT_EQ(GetFileNamePart(c.path), c.name);
        EXPECT_EQ(GetFileExtension(c.path), c.extension);
    }
}

TEST(SystemHelpers, UrlEncode) {
    // Letters, digits, minus, underscore and dot pass unchanged; the tilde further down does not,
    // unlike in many other encoders.
    EXPECT_EQ(UrlEncode("aZ09-_."), "aZ09-_.");
    // A space becomes a plus, and other bytes are encoded one by one: the two UTF-8 bytes of one
    // letter give two escapes.
    EXPECT_EQ(UrlEncode(" /\xC3\xA4"), "+%2F%C3%A4");
    // Bytes from 80 up are negative where char is signed, so FF also shows that they are read as
    // unsigned before being turned into digits.
    EXPECT_EQ(UrlEncode("~*=&\x7F\xFF"), "%7E%2A%3D%26%7F%FF");
    EXPECT_EQ(UrlEncode(""), "");
    const char digits[] = "0123456789ABCDEF";
    for (unsigned v = 0; v < 16; ++v) EXPECT_EQ(HexDigitUpper(v), digits[v]);
}

TEST(SystemHelpers, SplitW) {
    struct Case {
        std::wstring text, separator;
        std::vector<std::wstring> expected;
    } cases[] = {
        {L"a,,b,", L",", {L"a", L"", L"b"}},
        {L",a", L",", {L"", L"a"}},
        {L"", L",", {}},
        {L"one", L",", {L"one"}},
        {L"a::b:c", L"::", {L"a", L"b:c"}},
        {L"abc", L"", {L"abc"}},
        {L"", L"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::ToUtf8(c.text + L" / " + c.separator));
        // Starts filled to show that the result replaces the old contents. Empty pieces are kept
        // at the front and in the middle but not at the end: "a,,b," gives a, an empty piece and
        // b. An empty separator leaves the text in one piece.
        std::vector<std::wstring> out{L"left over"};
        SplitW(c.text, out, c.separator);
        EXPECT_EQ(out, c.expected);
    }
}

TEST(SystemHelpers, ReplaceAllW) {
    struct Case {
        std::wstring text, from, to, result;
    } cases[] = {
        // The inserted text is never searched again.
        {L"banana", L"a", L"aa", L"baanaanaa"},
        {L"aaa", L"aa", L"b", L"ba"},
        {L"C:\\a\\b", L"\\", L"/", L"C:/a/b"},
        {L"abc", L"b", L"b", L"abc"},
        {L"abc", L"", L"x", L"abc"},
        {L"abc", L"x", L"y", L"abc"},
        {L"路径\\路径", L"路径", L"", L"\\"},
    };
    // Matches are taken from left to right without overlap: in "aaa" the first "aa" becomes "b"
    // and the single "a" left over stays. An empty search text would match at every position, so
    // it has to return the input unchanged.
    for (const auto& c : cases) EXPECT_EQ(ReplaceAllW(c.text, c.from, c.to), c.result);
}

TEST(SystemHelpers, TrimAndCase) {
    struct Case {
        std::wstring text, set, result;
    } trims[] = {
        {L" \t x y \t", L" \t", L"x y"},
        {L"   ", L" ", L""},
        {L"", L" ", L""},
        {L"abc", L"", L"abc"},
        {L"\"quoted\"", L"\"", L"quoted"},
    };
    // Each row is copied because TrimW edits its argument in place. The second argument is a set
    // of characters, not a string to match, and only the ends are touched.
    for (auto c : trims) {
        TrimW(c.text, c.set);
        EXPECT_EQ(c.text, c.result);
    }

    // Only ASCII letters change in narrow text, so escapes and UTF-8 bytes survive.
    EXPECT_EQ(ChangeCaseA(false, "A%7EZ\xC3\x84"), "a%7ez\xC3\x84");
    EXPECT_EQ(ChangeCaseA(true, "a%7ez"), "A%7EZ");
    // Wide text follows Unicode, whatever the process locale.
    EXPECT_EQ(ChangeCaseW(false, L"ÄÖÜ AddOns 中文"), L"äöü addons 中文");
    EXPECT_EQ(ChangeCaseW(true, L"äbc"), L"ÄBC");
    EXPECT_EQ(ChangeCaseW(true, L""), L"");
}

TEST(SystemHelpers, TextConversions) {
    const std::string gbk = "\xD6\xD0\xCE\xC4";  // "中文" in CP936
    EXPECT_EQ(Utf8ToWide("中文 ok"), L"中文 ok");
    EXPECT_EQ(WideToUtf8(L"中文 ok"), "中文 ok");
    EXPECT_EQ(AnsiToWide(gbk), L"中文");
    EXPECT_EQ(WideToAnsi(L"中文"), gbk);
    EXPECT_EQ(Utf8ToAnsi("中文"), gbk);
    // A character that CP936 lacks becomes a single question mark.
    EXPECT_EQ(WideToAnsi(L"a\U0001F600"), "a?");

    // Input ends at its first zero; malformed bytes never throw.
    EXPECT_EQ(Utf8ToWide(std::string("ab\0cd", 5)), L"ab");
    EXPECT_EQ(WideToUtf8(std::wstring(L"ab\0cd", 5)), "ab");
    EXPECT_EQ(AnsiToWide(std::string("ab\0cd", 5)), L"ab");
    // FF cannot occur in UTF-8 and becomes one replacement character. The literal is split because
    // "\xFFb" would be read as one longer hex escape.
    EXPECT_EQ(Utf8ToWide("a\xFF" "b"), L"a\uFFFDb");
    // Two stray continuation bytes give one replacement each, and the cut three-byte sequence at
    // the end gives one in total: five bytes, four characters.
    EXPECT_EQ(Utf8ToWide("\x80\x80" "a\xE4\xB8"), L"\uFFFD\uFFFDa\uFFFD");  // more characters than starts
    // Chinese text, three bytes a character, keeps no room for three times its length.
    const std::wstring description = Utf8ToWide("一段很长的中文说明文字，写在游戏的详情里面");
    // 21 characters are 63 bytes of UTF-8. A buffer reserved by byte count would keep room for 63,
    // while the limit below allows less than 42.
    EXPECT_EQ(description.size(), 21u);
    EXPECT_LT(description.capacity(), 2 * description.size());
    EXPECT_EQ(WideToUtf8(L""), "");
}

TEST(SystemHelpers, FileExists) {
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "f", "x");
    EXPECT_TRUE(FileExists(W(dir / "f")));
    EXPECT_TRUE(FileExists(W(dir.path())));
    EXPECT_FALSE(FileExists(W(dir / "missing")));
    EXPECT_FALSE(FileExists(L""));
}

TEST(SystemHelpers, CreateDirectories) {
    testsupport::TempDir dir;
    EXPECT_TRUE(CreateDirectories(W(dir / "a/b/中文/d")));
    EXPECT_TRUE(fs::is_directory(dir / "a/b/中文/d"));
    EXPECT_TRUE(CreateDirectories(W(dir / "a/b")));
    EXPECT_TRUE(CreateDirectories(W(dir / "a/x/")));
    EXPECT_TRUE(fs::is_directory(dir / "a/x"));
    // Without any separator the call fails; it does not make a folder in the working directory.
    EXPECT_FALSE(CreateDirectories(L"no-separator-here"));

    // A file in the way is not a folder, at the end or in the middle.
    testsupport::WriteFile(dir / "file", "x");
    EXPECT_FALSE(CreateDirectories(W(dir / "file")));
    EXPECT_FALSE(CreateDirectories(W(dir / "file/sub")));
    EXPECT_TRUE(fs::is_regular_file(dir / "file"));

    // Threads racing to make the same folders all succeed.
    std::vector<std::thread> threads;
    // One char per thread, sized before they start: separate bytes may be written at the same
    // time, while the packed bits of vector<bool> may not.
    std::vector<char> results(8, 0);
    for (size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&, i] { results[i] = CreateDirectories(W(dir / "race/p/q/r")); });
    for (auto& t : threads) t.join();
    for (char r : results) EXPECT_TRUE(r);
}

TEST(SystemHelpers, WriteStringToFile) {
    testsupport::TempDir dir;
    const std::string target = dir / "launcher.cfg";
    // The three results: -1 for empty data or an empty path, with nothing touched, 0 for a failed
    // write and 1 for success.
    EXPECT_EQ(WriteStringToFile("", W(target)), -1);
    EXPECT_EQ(WriteStringToFile("x", L""), -1);
    EXPECT_FALSE(fs::exists(target));

    // The length comes from the string, so all eight bytes are written, including the zero in the
    // middle.
    EXPECT_EQ(WriteStringToFile(std::string("new\0data", 8), W(target)), 1);
    EXPECT_EQ(testsupport::ReadFile(target), std::string("new\0data", 8));

    // Replacing keeps the old file's permissions.
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    EXPECT_EQ(WriteStringToFile("second", W(target)), 1);
    EXPECT_EQ(testsupport::ReadFile(target), "second");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // Failures leave neither a cut file nor a temporary one behind.
    EXPECT_EQ(WriteStringToFile("x", W(dir / "missing/f")), 0);
    fs::create_directory(dir / "folder");
    EXPECT_EQ(WriteStringToFile("x", W(dir / "folder")), 0);
    EXPECT_TRUE(fs::is_directory(dir / "folder"));
    auto names = Entries(dir.path());
    std::sort(names.begin(), names.end());
    // Comparing the full listing is what would reveal a temporary file: it would be a third name.
    EXPECT_EQ(names, (std::vector<std::string>{"folder", "launcher.cfg"}));
}

TEST(SystemHelpers, ReadFileToString) {
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "f", std::string("key=1\r\n\0rest", 12));
    // Twelve bytes are on disk, but the text ends at the first zero. The line ending stays as it
    // was, with no conversion.
    EXPECT_EQ(ReadFileToString(W(dir / "f")), "key=1\r\n");
    testsupport::WriteFile(dir / "big", std::string(200000, 'b'));
    EXPECT_EQ(ReadFileToString(W(dir / "big")).size(), 200000u);
    testsupport::WriteFile(dir / "empty", "");
    EXPECT_EQ(ReadFileToString(W(dir / "empty")), "");
    // Missing file, folder and empty file all read as empty text, so callers cannot tell them
    // apart by the result.
    EXPECT_EQ(ReadFileToString(W(dir / "missing")), "");
    EXPECT_EQ(ReadFileToString(W(dir.path())), "");
}
