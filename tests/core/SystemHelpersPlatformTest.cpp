/*
 * Runs the registry, copy, version and machine helpers against real files in temporary folders.
 * The registry fixture points WINEPREFIX and XDG_CONFIG_HOME into such a folder, so LocalMachine
 * lookups read a hand-written system.reg while CurrentUser writes land in a user.reg of their own.
 * The copy test builds a small tree and checks it after several calls, where later calls rely on
 * folders that earlier ones made. The version test builds a Windows program in memory to have a
 * known resource to read.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "core/SystemHelpers.h"
#include "platform/Text.h"
#include "support/PeBuilder.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

using testsupport::ReadFile;
using testsupport::ScopedEnv;
using testsupport::TempDir;
using testsupport::WriteFile;
namespace fs = std::filesystem;

namespace {

class RegistryHelpersTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The file holds doubled backslashes in key names, as Wine writes them, so the C++
        // literals need four. "Both" exists twice, once under Wow6432Node for the 32-bit view and
        // once without it for the 64-bit view, with different values that show which view
        // answered.
        WriteFile(tmp / "prefix/system.reg",
                  "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win64\n\n"
                  "[Software\\\\d0673521-1e7c-5647-8f72-b2cae5719a78] 1\n"
                  "\"InstallLocation\"=\"C:\\\\Reflection\"\n\n"
                  "[Software\\\\Wow6432Node\\\\Both] 1\n\"Where\"=\"32\"\n\n"
                  "[Software\\\\Both] 1\n\"Where\"=\"64\"\n\"Only64\"=\"found\"\n"
                  "\"Number\"=dword:ffffffd6\n\"Short\"=hex:05,01\n"
                  "\"Multi\"=hex(7):61,00,00,00,62,00,00,00,00,00\n");
    }
    // Must be declared before the two variables: they are built from its path, and as members are
    // destroyed in reverse order they go before the folder does.
    TempDir tmp;
    ScopedEnv config{"XDG_CONFIG_HOME", tmp / "config"};
    ScopedEnv prefix{"WINEPREFIX", tmp / "prefix"};
};

} // namespace

TEST_F(RegistryHelpersTest, ThirtyTwoBitViewFirstThenSixtyFourBit) {
    std::wstring out = L"junk";
    // The key exists only in the 64-bit view: found by the second open.
    EXPECT_TRUE(GetRegValueW(RegRoot::LocalMachine, L"SOFTWARE\\d0673521-1e7c-5647-8f72-b2cae5719a78",
                             L"InstallLocation", kRegSz, out));
    EXPECT_EQ(out, L"C:\\Reflection");
    // Both views have the key: the 32-bit one wins ...
    EXPECT_TRUE(GetRegValueW(RegRoot::LocalMachine, L"Software\\Both", L"Where", kRegSz, out));
    EXPECT_EQ(out, L"32");
    // ... and a value it lacks is looked up once more in the 64-bit view.
    EXPECT_TRUE(GetRegValueW(RegRoot::LocalMachine, L"Software\\Both", L"Only64", kRegSz, out));
    EXPECT_EQ(out, L"found");

    // A failed lookup must also clear the output, so the junk has to be gone afterwards. This
    // holds for a value missing from an existing key and, below, for a key that does not exist at
    // all.
    out = L"junk";
    EXPECT_FALSE(GetRegValueW(RegRoot::LocalMachine, L"Software\\Both", L"Nowhere", kRegSz, out));
    EXPECT_EQ(out, L"");
    out = L"junk";
    EXPECT_FALSE(GetRegValueW(RegRoot::CurrentUser, L"Software\\Nexon Launcher", L"Install Directory", kRegSz, out));
    EXPECT_EQ(out, L"");
}

TEST_F(RegistryHelpersTest, FilledByTheTypeAskedFor) {
    // Each value is read from the same key with a type that may differ from the stored one; the
    // check inside demands success even then.
    auto read = [](const wchar_t* name, uint32_t type) {
        std::wstring out;
        EXPECT_TRUE(GetRegValueW(RegRoot::LocalMachine, L"Software\\Both", name, type, out)) << platform::ToUtf8(name);
        return out;
    };
    // A dword comes back as signed decimal: ffffffd6 is 2^32 - 42, hence -42.
    EXPECT_EQ(read(L"Number", kRegDword), L"-42");
    // Binary bytes are read as a little-endian number: 05,01 is 5 + 1 * 256 = 261.
    EXPECT_EQ(read(L"Short", kRegBinary), L"261");
    // The ten bytes are five UTF-16 units: a, 0, b, 0, 0. The expected string needs its explicit
    // length, since the literal alone would end at the first zero.
    EXPECT_EQ(read(L"Multi", kRegMultiSz), std::wstring(L"a\0b\0\0", 5));
    // Read as a plain string, the same data ends at its first zero.
    EXPECT_EQ(read(L"Multi", kRegSz), L"a");
    // A string asked for as type 11 counts as found but yields no text, so a true result does not
    // promise a filled output.
    EXPECT_EQ(read(L"Only64", 11), L"");
}

TEST_F(RegistryHelpersTest, SetAndDeleteTheProductsOwnValues) {
    EXPECT_TRUE(SetRegValueA(RegRoot::CurrentUser, "Software\\quelorahub", "username", kRegSz, "张三"));
    EXPECT_TRUE(SetRegValueW(RegRoot::CurrentUser, L"Software\\quelorahub", L"token", kRegSz, L"abc"));
    std::wstring out;
    // Written through the narrow call as UTF-8 and read through the wide one, with the key in
    // another case: key names match regardless of case.
    EXPECT_TRUE(GetRegValueW(RegRoot::CurrentUser, L"software\\QUELORAHUB", L"username", kRegSz, out));
    EXPECT_EQ(out, L"张三");
    EXPECT_TRUE(GetRegValueW(RegRoot::CurrentUser, L"Software\\quelorahub", L"token", kRegSz, out));
    EXPECT_EQ(out, L"abc");
    EXPECT_TRUE(fs::exists(tmp / "config/quelorahub/user.reg"));

    EXPECT_TRUE(DeleteRegValueA(RegRoot::CurrentUser, "Software\\quelorahub", "token"));
    // Deleting reports whether there was something to delete, so a second try fails, as does a key
    // that was never there.
    EXPECT_FALSE(DeleteRegValueA(RegRoot::CurrentUser, "Software\\quelorahub", "token"));
    EXPECT_FALSE(DeleteRegValueA(RegRoot::CurrentUser, "Software\\missing", "token"));
    EXPECT_FALSE(GetRegValueW(RegRoot::CurrentUser, L"Software\\quelorahub", L"token", kRegSz, out));
}

TEST(CopyPathSilentlyTest, CopiesLikeTheShell) {
    TempDir tmp;
    WriteFile(tmp / "WTF/Account/ABC/config.wtf", "new");
    WriteFile(tmp / "WTF/Account/ABC/SavedVariables/x.lua", "x");
    // A copy that followed this link would drag in the whole of /etc; the link itself has to
    // arrive instead.
    fs::create_symlink("/etc", tmp / "WTF/Account/ABC/link");
    // The target already holds a folder of the same name, so the first copy has to merge:
    // config.wtf is overwritten, kept.txt stays.
    WriteFile(tmp / "BoxBackup/ABC/config.wtf", "old");
    WriteFile(tmp / "BoxBackup/ABC/kept.txt", "kept");
    auto W = [](const std::string& s) { return platform::FromUtf8(s); };

    // A folder into a folder that exists lands below it under its own name.
    EXPECT_EQ(CopyPathSilently(W(tmp / "WTF/Account/ABC"), W(tmp / "BoxBackup")), 0);
    EXPECT_EQ(ReadFile(tmp / "BoxBackup/ABC/config.wtf"), "new");
    EXPECT_EQ(ReadFile(tmp / "BoxBackup/ABC/SavedVariables/x.lua"), "x");
    EXPECT_EQ(ReadFile(tmp / "BoxBackup/ABC/kept.txt"), "kept");
    EXPECT_TRUE(fs::is_symlink(tmp / "BoxBackup/ABC/link")) << "links are copied as links";

    // To a name that does not exist yet: the copy takes that name.
    EXPECT_EQ(CopyPathSilently(W(tmp / "WTF/Account/ABC/"), W(tmp / "new/place")), 0);
    EXPECT_EQ(ReadFile(tmp / "new/place/config.wtf"), "new");
    // Relies on the call above having made "new": a file copied to an existing folder lands inside
    // it under its own name.
    EXPECT_EQ(CopyPathSilently(W(tmp / "WTF/Account/ABC/config.wtf"), W(tmp / "new")), 0);
    EXPECT_EQ(ReadFile(tmp / "new/config.wtf"), "new");
    EXPECT_EQ(CopyPathSilently(W(tmp / "WTF/Account/ABC/config.wtf"), W(tmp / "files/renamed.wtf")), 0);
    EXPECT_EQ(ReadFile(tmp / "files/renamed.wtf"), "new");

    EXPECT_NE(CopyPathSilently(W(tmp / "missing"), W(tmp / "x")), 0);
    EXPECT_NE(CopyPathSilently(W(tmp / "WTF"), W(tmp / "WTF/Account")), 0) << "never into itself";
    EXPECT_NE(CopyPathSilently(L"", W(tmp / "x")), 0);
}

TEST(FileVersionTest, WindowsProgramsByResourceOurOwnByBuild) {
    TempDir tmp;
    testsupport::PeBuilder pe;
    pe.version = {3, 4, 5, 6};
    WriteFile(tmp / "Wow.exe", pe.Build());
    WriteFile(tmp / "readme.txt", "text");
    EXPECT_EQ(GetFileVersionString(platform::FromUtf8(tmp / "Wow.exe")), L"3.4.5.6");
    // A file without a version and a missing file both give empty text, so the result does not
    // tell them apart.
    EXPECT_EQ(GetFileVersionString(platform::FromUtf8(tmp / "readme.txt")), L"");
    EXPECT_EQ(GetFileVersionString(platform::FromUtf8(tmp / "missing.exe")), L"");

    std::wstring folder = GetModuleFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), L'/');
    // Bound to a file called test_core in the module's folder and to this version; when either
    // changes, this line has to follow.
    EXPECT_EQ(GetFileVersionString(folder + L"test_core"), L"2.2.2.0");
}

TEST(MachineHelpersTest, PresentAsAModernSystem) {
    int major = -1, minor = -1;
    GetWindowsVersion(major, minor);
    EXPECT_TRUE(major > 6 || (major == 6 && minor > 1));
    EXPECT_TRUE(IsWindows8OrLater());
    // regex_match has to cover the whole text, so exactly sixteen upper-case hex digits pass.
    EXPECT_TRUE(std::regex_match(GetCpuId(), std::regex("[0-9A-F]{16}")));
}
