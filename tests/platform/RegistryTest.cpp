/*
 * Checks the registry kept in Wine's text format. A Registry joins two folders: the program's own
 * hive, which takes all writes and is read first, and a Wine prefix, which is only read. The
 * fixture writes a 64-bit prefix into a temporary folder, and Make opens a new Registry over the
 * same folders, so a test that calls it twice sees what really reached the disk. The RegHive tests
 * work on the text alone, with Parse and Serialize, to check that damaged or unknown lines survive
 * a change.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>

#include "platform/RegHive.h"
#include "platform/Registry.h"
#include "platform/Text.h"
#include "support/TempDir.h"

using namespace platform;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// A 64-bit prefix's system.reg as Wine writes it.
const char kSystemReg[] = R"(WINE REGISTRY Version 2
;; All keys relative to \\Machine

#arch=win64

[Software\\Vendor\\App] 1700000000
#time=1d9f0b3c1a2b3c4
"InstallLocation"="C:\\Games\\App64"
"Only64"="yes"

[Software\\Wow6432Node\\Vendor\\App] 1700000000
"InstallLocation"="C:\\Games\\App32"

[Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Accel] 1700000000
@="default text"
"Escapes"="tab\there\nline \"q\" back\\slash \x4e2d\x6587 caf\x00e9a \xe9!"
"Count"=dword:ffffffd6
"Bin"=hex:01,02,03,04,05,\
  06,07
"Exp"=str(2):"%ProgramFiles%\\Accel"
"ExpHex"=hex(2):25,00,41,00,25,00,00,00
"Multi"=hex(7):61,00,00,00,62,00,00,00,00,00
"Broken"=hex:zz
"Odd\]Name"="x"

[Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Other] 1700000000
"DisplayName"="Other"
)";

// Keys here have no Wow6432Node twin, since these tests use the two views only for the machine's
// hive.
const char kUserReg[] = R"(WINE REGISTRY Version 2
;; All keys relative to \\User\\S-1-5-21-0-0-0-1000

[Software\\Nexon Launcher] 1700000000
"Install Directory"="C:\\Nexon"
)";

// Low byte first, as registry data holds text: U+4E2D becomes 2D 4E. No terminator is added, so a
// caller writes the NULs it wants.
std::vector<uint8_t> Utf16(std::u16string_view s) {
    std::vector<uint8_t> out;
    for (char16_t c : s) {
        out.push_back(static_cast<uint8_t>(c & 0xFF));
        out.push_back(static_cast<uint8_t>(c >> 8));
    }
    return out;
}

class RegistryTest : public ::testing::Test {
protected:
    // The "own" folder is not created here, so the first write of a test has to make it.
    void SetUp() override {
        WriteFile(tmp / "prefix/system.reg", kSystemReg);
        WriteFile(tmp / "prefix/user.reg", kUserReg);
    }
    Registry Make() const { return Registry(tmp / "own", tmp / "prefix"); }

    TempDir tmp;
    const std::wstring kUninstall = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
};

} // namespace

TEST_F(RegistryTest, ReadsWineValueFormats) {
    Registry reg = Make();
    // A missing value is reported by name and replaced by an empty one, so the remaining checks
    // still run.
    auto get = [&](const wchar_t* name) {
        auto v = reg.GetValue(RegistryRoot::LocalMachine, kUninstall + L"\\Accel", name, RegistryView::Native64);
        EXPECT_TRUE(v.has_value()) << ToUtf8(name);
        return v.value_or(RegistryValue{});
    };

    // The empty name reads the key's default value, written as @ in the file.
    EXPECT_EQ(get(L"").Text(), L"default text");
    // The escape \x takes up to four hexadecimal digits: \x00e9a is é followed by the letter a,
    // while \xe9! ends early at the exclamation mark.
    EXPECT_EQ(get(L"Escapes").Text(), L"tab\there\nline \"q\" back\\slash \u4e2d\u6587 caf\u00e9a \u00e9!");
    EXPECT_EQ(get(L"Count"), RegistryValue::FromDword(0xffffffd6));
    // The backslash at the end of the line joins the next one, so 06 and 07 belong to the same
    // value.
    EXPECT_EQ(get(L"Bin"), (RegistryValue{kRegBinaryData, {1, 2, 3, 4, 5, 6, 7}}));
    EXPECT_EQ(get(L"Exp"), RegistryValue::FromText(L"%ProgramFiles%\\Accel", kRegExpandString));
    // The bytes 25 00 41 00 25 00 are "%A%" and the last two its terminator, so the hex form
    // equals the value made from text.
    EXPECT_EQ(get(L"ExpHex"), RegistryValue::FromText(L"%A%", kRegExpandString));
    // The length 5 keeps the NULs inside the literal: a, NUL, b, NUL, NUL, ten bytes in all.
    EXPECT_EQ(get(L"Multi"), (RegistryValue{kRegMultiString, Utf16(std::u16string(u"a\0b\0\0", 5))}));
    EXPECT_EQ(get(L"Odd]Name").Text(), L"x");
    // Data that cannot be decoded counts as no value, not as an empty one.
    EXPECT_FALSE(reg.GetValue(RegistryRoot::LocalMachine, kUninstall + L"\\Accel", L"Broken", RegistryView::Native64));
}

TEST_F(RegistryTest, NamesMatchWithoutRegardToCase) {
    Registry reg = Make();
    // Key and value name differ from the file in case, and the path ends in a backslash that must
    // not count.
    auto v = reg.GetValue(RegistryRoot::CurrentUser, L"SOFTWARE\\nexon launcher\\", L"install DIRECTORY",
                          RegistryView::Default);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->Text(), L"C:\\Nexon");
    // No section is written for this key; it exists because deeper keys such as the Uninstall ones
    // lie below it.
    EXPECT_TRUE(reg.KeyExists(RegistryRoot::LocalMachine, L"software\\MICROSOFT\\windows", RegistryView::Native64));
}

TEST_F(RegistryTest, DefaultViewOfA64BitPrefixReadsWow6432Node) {
    Registry reg = Make();
    auto read = [&](const wchar_t* name, RegistryView view) {
        auto v = reg.GetValue(RegistryRoot::LocalMachine, L"Software\\Vendor\\App", name, view);
        return v ? v->Text() : L"<none>";
    };
    // The default view is that of a 32-bit program, so Software leads to Software\Wow6432Node.
    EXPECT_EQ(read(L"InstallLocation", RegistryView::Default), L"C:\\Games\\App32");
    EXPECT_EQ(read(L"InstallLocation", RegistryView::Native64), L"C:\\Games\\App64");
    // The 32-bit key exists but lacks this value, and the 64-bit key is not asked in its place.
    EXPECT_EQ(read(L"Only64", RegistryView::Default), L"<none>");
    EXPECT_EQ(read(L"Only64", RegistryView::Native64), L"yes");
    // The uninstall keys exist only in the 64-bit view here.
    EXPECT_FALSE(reg.KeyExists(RegistryRoot::LocalMachine, kUninstall + L"\\Accel", RegistryView::Default));
    EXPECT_TRUE(reg.KeyExists(RegistryRoot::LocalMachine, kUninstall + L"\\Accel", RegistryView::Native64));
}

TEST_F(RegistryTest, A32BitPrefixHasOneView) {
    std::string text = kSystemReg;
    // The arch line is 11 characters long. Without it the prefix counts as 32-bit.
    text.erase(text.find("#arch=win64"), 11);
    WriteFile(tmp / "prefix/system.reg", text);
    auto v = Make().GetValue(RegistryRoot::LocalMachine, L"Software\\Vendor\\App", L"InstallLocation",
                             RegistryView::Default);
    ASSERT_TRUE(v);
    // Wow6432Node is still in the file but no longer used: the default view now reads the plain
    // key, hence App64.
    EXPECT_EQ(v->Text(), L"C:\\Games\\App64");
}

TEST_F(RegistryTest, NoPrefixMeansNoKeys) {
    // Neither folder exists, and reading treats that as empty hives, not as an error.
    Registry reg(tmp / "own", tmp / "missing");
    EXPECT_FALSE(reg.GetValue(RegistryRoot::CurrentUser, L"Software\\Nexon Launcher", L"Install Directory",
                              RegistryView::Default));
    EXPECT_FALSE(reg.KeyExists(RegistryRoot::LocalMachine, L"Software", RegistryView::Default));
    EXPECT_TRUE(reg.SubkeyNames(RegistryRoot::LocalMachine, kUninstall, RegistryView::Native64).empty());
}

TEST_F(RegistryTest, WritesGoToOwnHiveWhichIsReadFirst) {
    Registry reg = Make();
    ASSERT_TRUE(reg.SetValue(RegistryRoot::CurrentUser, L"Software\\Nexon Launcher", L"Install Directory",
                             RegistryValue::FromText(L"D:\\Mine")));
    // The prefix still holds C:\Nexon under this name; the own hive's value hides it.
    EXPECT_EQ(reg.GetValue(RegistryRoot::CurrentUser, L"software\\nexon launcher", L"Install Directory",
                           RegistryView::Default)->Text(),
              L"D:\\Mine");
    // The prefix is never written.
    EXPECT_EQ(ReadFile(tmp / "prefix/user.reg"), kUserReg);
}

TEST_F(RegistryTest, OwnHiveIsPrivateAndReplacedAtomically) {
    Registry reg = Make();
    ASSERT_TRUE(reg.SetValue(RegistryRoot::CurrentUser, L"Software\\quelorahub", L"token", RegistryValue::FromText(L"1")));
    std::string file = reg.OwnHivePath(RegistryRoot::CurrentUser);
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    // Only the owner may read or write the file, whatever the umask would allow.
    EXPECT_EQ(before.st_mode & 0777, 0600u);
    std::string oldText = ReadFile(file);
    // Held open across the next write. This also keeps the old inode in use, so its number cannot
    // be given to the new file and the comparison below means something.
    FILE* oldHandle = std::fopen(file.c_str(), "rb");
    ASSERT_NE(oldHandle, nullptr);
    // Named as the hive's temporary files are, so the next write has to clear it away.
    WriteFile(file + ".tmp-x1Y2z3", "what a writer killed halfway left");

    ASSERT_TRUE(reg.SetValue(RegistryRoot::CurrentUser, L"Software\\quelorahub", L"username",
                             RegistryValue::FromText(L"张三")));
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino) << "the hive must be replaced, not rewritten in place";
    EXPECT_EQ(after.st_mode & 0777, 0600u);
    // A reader that had the old file open still sees it whole.
    std::string seen(oldText.size() + 16, '\0');
    // The buffer has room for 16 bytes more than the old text, so a file that had grown in place
    // would show up as longer.
    seen.resize(std::fread(seen.data(), 1, seen.size(), oldHandle));
    std::fclose(oldHandle);
    EXPECT_EQ(seen, oldText);
    // No temporary file is left beside it, neither this write's nor one that
    // a killed writer left.
    for (const auto& e : std::filesystem::directory_iterator(tmp / "own"))
        EXPECT_TRUE(e.path().filename() == "user.reg" || e.path().filename() == "user.reg.lock") << e.path();
    EXPECT_NE(ReadFile(file).find("WINE REGISTRY Version 2"), std::string::npos);
}

TEST_F(RegistryTest, ValuesSurviveAWriteAndReadWhole) {
    // Quotes, control characters, an é before a letter that is also a hexadecimal digit, a
    // character beyond 16 bits and a final backslash: each could break the escaping or the closing
    // quote.
    std::wstring tricky = L"C:\\Path \"quoted\"\n\t\x1f \u00e9a \U0001F600 end\\";
    std::wstring longText(100000, L'x');
    std::vector<uint8_t> bytes(300);
    // The cast wraps at 256, so all byte values occur and the last one, for 299, is 43.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
    {
        Registry reg = Make();
        ASSERT_TRUE(reg.SetValue(RegistryRoot::LocalMachine, kUninstall + L"\\quelorahub", L"Tricky",
                                 RegistryValue::FromText(tricky)));
        ASSERT_TRUE(reg.SetValue(RegistryRoot::LocalMachine, kUninstall + L"\\quelorahub", L"Long",
                                 RegistryValue::FromText(longText)));
        ASSERT_TRUE(reg.SetValue(RegistryRoot::LocalMachine, kUninstall + L"\\quelorahub", L"Bytes",
                                 RegistryValue{kRegBinaryData, bytes}));
        ASSERT_TRUE(reg.SetValue(RegistryRoot::LocalMachine, kUninstall + L"\\quelorahub", L"N",
                                 RegistryValue::FromDword(7)));
    }
    // The first Registry is gone by now, so these values come from the file.
    Registry again = Make();
    auto get = [&](const wchar_t* name) {
        return again.GetValue(RegistryRoot::LocalMachine, kUninstall + L"\\quelorahub", name, RegistryView::Default)
            .value_or(RegistryValue{});
    };
    EXPECT_EQ(get(L"Tricky").Text(), tricky);
    EXPECT_EQ(get(L"Long").Text(), longText);
    EXPECT_EQ(get(L"Bytes").data, bytes);
    EXPECT_EQ(get(L"N"), RegistryValue::FromDword(7));
}

TEST_F(RegistryTest, AHiveThatCannotBeReadIsNeverReplaced) {
    std::filesystem::create_directories(tmp / "own");
    // A FIFO stands for a hive that exists but cannot be read; opening it in the plain way would
    // wait for a writer.
    ASSERT_EQ(::mkfifo((tmp / "own/user.reg").c_str(), 0600), 0);
    Registry reg = Make();
    EXPECT_FALSE(reg.GetValue(RegistryRoot::CurrentUser, L"Software\\quelorahub", L"token", RegistryView::Default));
    // A write has to read the hive first. If it went ahead with nothing read, it would replace the
    // existing keys with this one value, so it fails and leaves the file as it is.
    EXPECT_FALSE(reg.SetValue(RegistryRoot::CurrentUser, L"Software\\quelorahub", L"token", RegistryValue::FromText(L"1")));
    EXPECT_TRUE(std::filesystem::is_fifo(tmp / "own/user.reg"));
}

TEST_F(RegistryTest, DeletesOnlyFromOwnHive) {
    Registry reg = Make();
    const std::wstring own = kUninstall + L"\\quelorahub";
    ASSERT_TRUE(reg.SetValue(RegistryRoot::LocalMachine, own, L"UninstallString", RegistryValue::FromText(L"x")));
    ASSERT_TRUE(reg.SetValue(RegistryRoot::LocalMachine, own + L"\\Sub", L"v", RegistryValue::FromText(L"y")));

    // Deleting matches names without regard to case too, so the second call finds nothing left and
    // returns false.
    EXPECT_TRUE(reg.DeleteValue(RegistryRoot::LocalMachine, own, L"uninstallstring"));
    EXPECT_FALSE(reg.DeleteValue(RegistryRoot::LocalMachine, own, L"UninstallString"));
    // Another program's value cannot be deleted: the prefix is read-only.
    EXPECT_FALSE(reg.DeleteValue(RegistryRoot::LocalMachine, kUninstall + L"\\Other", L"DisplayName"));

    // Takes the key and everything below it, here Sub with its value.
    EXPECT_TRUE(reg.DeleteKeyTree(RegistryRoot::LocalMachine, own));
    EXPECT_FALSE(reg.KeyExists(RegistryRoot::LocalMachine, own, RegistryView::Default));
    EXPECT_FALSE(reg.KeyExists(RegistryRoot::LocalMachine, own + L"\\Sub", RegistryView::Default));
    // Nothing is left to delete, which is reported as false.
    EXPECT_FALSE(reg.DeleteKeyTree(RegistryRoot::LocalMachine, own));
    // An empty path would mean the whole root, so it is refused.
    EXPECT_FALSE(reg.DeleteKeyTree(RegistryRoot::LocalMachine, L""));
    EXPECT_TRUE(reg.KeyExists(RegistryRoot::LocalMachine, kUninstall + L"\\Other", RegistryView::Native64));
}

TEST_F(RegistryTest, SubkeysComeFromBothHivesOnce) {
    Registry reg = Make();
    ASSERT_TRUE(reg.SetValue(RegistryRoot::LocalMachine, kUninstall + L"\\quelorahub", L"a", RegistryValue::FromText(L"1")));
    // Only Deep gets a value, so OTHER exists in the own hive just as its parent. It is the same
    // key as the prefix's Other.
    ASSERT_TRUE(reg.SetValue(RegistryRoot::LocalMachine, kUninstall + L"\\OTHER\\Deep", L"a", RegistryValue::FromText(L"1")));
    auto names = reg.SubkeyNames(RegistryRoot::LocalMachine, kUninstall, RegistryView::Native64);
    std::sort(names.begin(), names.end());
    // Listed once, in the spelling of the own hive, which is read first. Sorting makes the order
    // certain for the comparison.
    EXPECT_EQ(names, (std::vector<std::wstring>{L"Accel", L"OTHER", L"quelorahub"}));
    // The default view lists Software\Wow6432Node\Vendor here, which also has one App.
    EXPECT_EQ(reg.SubkeyNames(RegistryRoot::LocalMachine, L"Software\\Vendor", RegistryView::Default),
              std::vector<std::wstring>{L"App"});
}

TEST(RegHiveTest, ChangingAKeyKeepsEverythingElse) {
    RegHive hive = RegHive::Parse(kSystemReg);
    // ONLY64 must change the existing Only64, not add a second value beside it.
    hive.SetValue(L"Software\\Vendor\\App", L"ONLY64", RegistryValue::FromText(L"changed"));
    std::string text = hive.Serialize();
    EXPECT_NE(text.find("#arch=win64"), std::string::npos);
    EXPECT_NE(text.find("#time=1d9f0b3c1a2b3c4"), std::string::npos);
    EXPECT_NE(text.find("\"Broken\"=hex:zz"), std::string::npos) << "unreadable lines are kept";

    RegHive again = RegHive::Parse(text);
    EXPECT_TRUE(again.Is64Bit());
    EXPECT_EQ(again.GetValue(L"Software\\Vendor\\App", L"Only64")->Text(), L"changed");
    const std::wstring accel = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Accel";
    RegHive original = RegHive::Parse(kSystemReg);
    // Compared with a fresh parse of the same text, so each value of the untouched key must come
    // out equal after the round trip.
    for (const wchar_t* name : {L"", L"Escapes", L"Count", L"Bin", L"Exp", L"ExpHex", L"Multi", L"Odd]Name"})
        EXPECT_EQ(again.GetValue(accel, name), original.GetValue(accel, name)) << name;
}

// Every text a caller may store comes back as it went in, as a value's data,
// as its name and as a key's name, and the keys written after it stay whole.
TEST_F(RegistryTest, AwkwardTextsReadBackAsWritten) {
    // Many of these look like hive syntax: a key's brackets, the @ of a default value, a hex line
    // that seems to go on. The last one is split because the 0 would otherwise join the escape
    // \x7f.
    const std::wstring texts[] = {
        L"C:\\Games\\",   L"\\",           L"\\\\",         L"say \"hi\"",       L"\"",
        L"a]b[c",         L"line\nnext\r", L"tab\tend ",    L"\u6e38\u620f \U0001F600", L"",
        L"01,02,\\",      L"hex:01,\\",    L"@=\"x\"",      L"\x01\x1b\x7f" L"0",
    };
    const std::wstring key = L"Software\\quelorahub";
    auto keyName = [](size_t i, const std::wstring& text) {
        // The number keeps names apart and never empty once separators are removed: the texts of
        // one and of two backslashes become k1 and k2.
        std::wstring name = L"k" + std::to_wstring(i) + text;
        std::erase(name, L'\\');  // a key name cannot hold a separator
        return name;
    };
    {
        Registry reg = Make();
        for (size_t i = 0; i < std::size(texts); ++i) {
            const std::wstring& t = texts[i];
            ASSERT_TRUE(reg.SetValue(RegistryRoot::CurrentUser, key, L"v" + std::to_wstring(i), RegistryValue::FromText(t)));
            // An empty name would mean the key's default value, so the empty text is tried only as
            // data and in a key's name.
            if (!t.empty()) {
                ASSERT_TRUE(reg.SetValue(RegistryRoot::CurrentUser, key, t, RegistryValue::FromText(L"named")));
            }
            // Written after the awkward value, so a badly closed line before it would damage this
            // key or its value.
            ASSERT_TRUE(reg.SetValue(RegistryRoot::CurrentUser, key + L"\\" + keyName(i, t), L"after",
                                     RegistryValue::FromText(L"whole")));
        }
    }
    Registry again = Make();
    auto get = [&](const std::wstring& path, const std::wstring& name) {
        auto v = again.GetValue(RegistryRoot::CurrentUser, path, name, RegistryView::Default);
        // An absent value gives a marker, because the empty text is itself one of the cases.
        return v ? v->Text() : L"<missing>";
    };
    for (size_t i = 0; i < std::size(texts); ++i) {
        const std::wstring& t = texts[i];
        SCOPED_TRACE(ToUtf8(t));
        EXPECT_EQ(get(key, L"v" + std::to_wstring(i)), t);
        if (!t.empty()) {
            EXPECT_EQ(get(key, t), L"named");
        }
        EXPECT_EQ(get(key + L"\\" + keyName(i, t), L"after"), L"whole");
    }
}

// A hex value cut off after its "\" (a hive edited by hand, a disk that lost
// the next line) must not take the key line or the value after it along.
TEST(RegHiveTest, ADamagedLineLosesNothingAfterIt) {
    const char text[] = "WINE REGISTRY Version 2\n\n"
                        "[Software\\\\A] 1\n"
                        "\"Cut\"=hex:01,02,\\\n"
                        "[Software\\\\B] 1\n"
                        "\"Next\"=\"kept\"\n"
                        "\"AlsoCut\"=hex(7):61,00,\\\n"
                        "\"Value\"=\"kept too\"\n"
                        "\"Whole\"=hex:01,\\\n"
                        "  02,03,\\\n"
                        "    04\n";
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round ? "written and read again" : "as read");
        RegHive hive = RegHive::Parse(text);
        // The second round shows that writing a damaged hive does not spread the damage: the cut
        // lines are still cut and their neighbours still whole.
        if (round) hive = RegHive::Parse(hive.Serialize());
        // A cut value is dropped as a whole; the bytes 01 and 02 before the cut are not offered as
        // if they were complete.
        EXPECT_FALSE(hive.GetValue(L"Software\\A", L"Cut"));
        EXPECT_FALSE(hive.GetValue(L"Software\\B", L"AlsoCut"));
        // The key line follows a backslash. Were it taken as more hex data, B would vanish and its
        // values would land in A.
        ASSERT_TRUE(hive.HasKey(L"Software\\B"));
        EXPECT_EQ(hive.GetValue(L"Software\\B", L"Next").value_or(RegistryValue{}).Text(), L"kept");
        EXPECT_EQ(hive.GetValue(L"Software\\B", L"Value").value_or(RegistryValue{}).Text(), L"kept too");
        // A continuation that is real is still joined, over three lines and past the indentation:
        // 01, then 02 and 03, then 04.
        EXPECT_EQ(hive.GetValue(L"Software\\B", L"Whole"), (RegistryValue{kRegBinaryData, {1, 2, 3, 4}}));
    }
}
