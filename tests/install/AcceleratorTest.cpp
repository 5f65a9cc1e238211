// Accelerators: their installers and uninstallers run under real Wine and
// the client sees them come and go through the Uninstall keys of the
// prefix; detection read from hand-written hives for the cases Wine's own
// programs would not write.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include <glib.h>

#include "InstallerTestSupport.h"
#include "core/Globals.h"
#include "install/AcceleratorDetection.h"
#include "install/AcceleratorUninstall.h"
#include "install/ProgramStart.h"
#include "support/WinePrefix.h"

namespace installtest {
namespace {

// Runs the client's own worker functions and uninstall starters against a Wine prefix, then reads
// the prefix's registry hives to see whether an accelerator counts as installed. The tests with
// real programs keep one order: run the worker or start the program, wait for its end, flush the
// prefix, and only then ask for detection. The detection tests start no real installer; they write
// the hives and a few files by hand and compare the answers. Shared state is the global
// application path, which this fixture replaces for each test, and the prefix the environment
// names.
class AcceleratorTest : public InstallerTest {
protected:
    void SetUp() override {
        InstallerTest::SetUp();
        appPath = g_AppPath;
        // The installer cache is expected below this folder, as program/cache/ravo-setup.exe, so
        // downloads stay in the test's temporary tree.
        g_AppPath = W(tmp / "program/");
    }
    void TearDown() override {
        // The path is global to the process: left as it is, the next test would inherit a folder
        // that belonged to this one.
        g_AppPath = appPath;
        InstallerTest::TearDown();
    }
    static bool Exists(const std::string& path) { return g_file_test(path.c_str(), G_FILE_TEST_EXISTS); }

    std::wstring appPath;
};

// For type 2 the download worker ends once the installer is in the cache. Starting the installer
// and waiting for it are separate steps, unlike type 4, where one worker does it all.
TEST_F(AcceleratorTest, InnoKindInstallsFromTheCacheAndUninstallsThroughAPrivateCopy) {
    testsupport::WinePrefix prefix;
    AcceleratorInfo ravo = Accelerator("ravo-setup.exe", L"2", 2);
    // The starting point: with no key in the new prefix, a later true can come only from the
    // installer's run.
    EXPECT_FALSE(install::IsAcceleratorInstalled(ravo));

    RunWorker(&ThreadDownloadAccelerator<InstallWnd>, ravo);
    ASSERT_EQ(wnd->Stages(), (std::vector<std::string>{"AcceleratorWaitVerify", "AcceleratorDownloaded"}));
    EXPECT_TRUE(Exists(tmp / "program/cache/ravo-setup.exe"));

    // The window starts the installer; a worker waits for its end.
    wnd->threads.StartThread(&ThreadWaitInstallerA<InstallWnd>, install::StartAcceleratorInstaller(ravo));
    WaitDone();
    ASSERT_EQ(wnd->Stages().back(), "AcceleratorInstallerExited");
    // Wine's server holds the registry in memory and writes the hive files later, so reading them
    // without a flush could still show the state before the installer ran.
    prefix.Flush();
    // Its key holds the uninstaller quoted, as Inno setups write it.
    EXPECT_TRUE(install::IsAcceleratorInstalled(ravo));

    std::unique_ptr<InstallerWait> uninstall = install::StartAcceleratorUninstaller(ravo);
    // Two separate conditions: a null record means there was nothing to run, while a record whose
    // process is not started means the start was refused or failed.
    ASSERT_TRUE(uninstall);
    ASSERT_TRUE(uninstall->process.IsStarted());
    // Taken as a copy of the string because the record is moved into the worker below, and the
    // folder is checked again after that.
    const std::string copy = uninstall->tempFolder;
    struct stat st {};
    ASSERT_EQ(::stat(copy.c_str(), &st), 0);
    // The mask drops the file type bits, leaving the permissions: the owner has full access, group
    // and others none.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(Exists(copy + "/unins000.exe"));
    // An Inno uninstaller reads its log from the .dat file of the same base name beside it, so the
    // program copied alone could not uninstall.
    EXPECT_TRUE(Exists(copy + "/unins000.dat"));
    wnd->threads.StartThread(&ThreadWaitUninstaller<InstallWnd>, std::move(uninstall));
    WaitDone();
    ASSERT_EQ(wnd->Stages().back(), "AcceleratorUninstallerExited");
    prefix.Flush();
    EXPECT_FALSE(install::IsAcceleratorInstalled(ravo));
    EXPECT_FALSE(Exists(prefix.DriveC() + "/Program Files (x86)/Ravo/unins000.exe"));
    // The window has held the record since the worker finished; destroying it is what removes the
    // temporary folder, so the folder must not be checked for absence before this.
    wnd->wait.reset();
    EXPECT_FALSE(Exists(copy));  // the private copy goes with the record

    // Gone already: nothing to run.
    EXPECT_FALSE(install::StartAcceleratorUninstaller(ravo));
}

// One worker downloads, runs the installer and waits for it, so its stages go on to
// AcceleratorInstalled with no further thread.
TEST_F(AcceleratorTest, TypeFourRunsItsInstallerOnTheWorkerAndUninstallsByItsKey) {
    testsupport::WinePrefix prefix;
    AcceleratorInfo boost = Accelerator("boost-setup.exe", L"9", 4);
    ASSERT_TRUE(install::WriteItemFolders(install::RecordKind::Accelerator, L"9", W(tmp / "Boost"), W(tmp / "Boost")));

    RunWorker(&ThreadDownloadAccelerator<InstallWnd>, boost);
    ASSERT_EQ(wnd->Stages(),
              (std::vector<std::string>{"AcceleratorWaitVerify", "AcceleratorWaitInstall", "AcceleratorInstalled"}));
    prefix.Flush();
    // The two questions differ: detection after a run accepts the key alone, while the installed
    // state also needs the uninstaller file the key names. A real install must satisfy both.
    EXPECT_TRUE(install::IsAcceleratorInstallDetected(boost));
    EXPECT_TRUE(install::IsAcceleratorInstalled(boost));
    const std::vector<std::string> reports = Reports("3");
    // Asserted before the second report is indexed below.
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1], "9:2/1/0/");

    // The folder view's uninstall: the program its key names, which a
    // worker waits for.
    std::unique_ptr<InstallerWait> uninstall = install::StartUninstallerByKey(boost);
    ASSERT_TRUE(uninstall);
    ASSERT_TRUE(uninstall->process.IsStarted());
    wnd->threads.StartThread(&ThreadWaitKeyUninstaller<InstallWnd>, std::move(uninstall));
    WaitDone();
    ASSERT_EQ(wnd->Stages().back(), "AcceleratorKeyUninstallerExited");
    prefix.Flush();
    EXPECT_FALSE(install::IsAcceleratorInstalled(boost));
    EXPECT_FALSE(install::StartUninstallerByKey(boost));
}

TEST_F(AcceleratorTest, AnUninstallStringsArgumentsReachTheUninstaller) {
    testsupport::WinePrefix prefix;
    // The uninstaller is the game tool, which notes the command line it got
    // beside itself.
    const std::string folder = prefix.DriveC() + "/Program Files/Args Tool";
    g_mkdir_with_parents(folder.c_str(), 0755);
    std::error_code ec;
    ASSERT_TRUE(std::filesystem::copy_file(std::string(QUELORA_WINDOWS_PROGRAMS) + "/tool.exe", folder + "/unins000.exe",
                                           ec));
    // Escaped twice, for C++ and for the hive format: four backslashes here are two in the file
    // and one in the key's name.
    const std::string uninstall = "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\";
    // Rewrites the file with its old content first, so the keys Wine put in the hive are kept.
    const auto append = [](const std::string& file, const std::string& text) {
        testsupport::WriteFile(file, testsupport::ReadFile(file) + text);
    };
    append(prefix.path() + "/user.reg",
                            "\n" + uninstall + "ArgsTool] 0\n\"UninstallString\"=\"\\\"C:\\\\Program Files\\\\Args Tool"
                            "\\\\unins000.exe\\\" /SILENT /LOG=\\\"C:\\\\a b.txt\\\"\"\n");
    append(prefix.path() + "/system.reg",
                            "\n" + uninstall + "pellin] 0\n\"UninstallString\"=\"C:\\\\Program Files\\\\Args Tool"
                            "\\\\unins000.exe /VERYSILENT\"\n");

    // Type 4, quoted program: through its key.
    AcceleratorInfo boost = Accelerator("boost-setup.exe", L"9", 4);
    boost.regeditUninstall = L"ArgsTool";
    std::wstring why;
    std::unique_ptr<InstallerWait> byKey = install::StartUninstallerByKey(boost, &why);
    ASSERT_TRUE(byKey && byKey->process.IsStarted()) << platform::ToUtf8(why);
    // The argument file is written by the program itself, so it can be read only after the process
    // has ended.
    byKey->process.Wait();
    const std::string line = testsupport::ReadFile(folder + "/unins000.exe.args");
    EXPECT_NE(line.find("unins000.exe"), std::string::npos) << line;
    EXPECT_NE(line.find(" /SILENT "), std::string::npos) << line;
    // The value's /LOG="C:\a b.txt" is split into the single argument /LOG=C:\a b.txt. If it is
    // quoted again for the new process, the quotes go round the whole argument, so no quote stands
    // between the equals sign and the drive.
    EXPECT_NE(line.find("/LOG=C:\\a b.txt"), std::string::npos) << line;

    // Type 3, unquoted program with spaces in its folder: through the copy.
    AcceleratorInfo pellin = Accelerator("boost-setup.exe", L"3", 3);
    std::unique_ptr<InstallerWait> wait = install::StartAcceleratorUninstaller(pellin, &why);
    ASSERT_TRUE(wait);
    ASSERT_TRUE(wait->process.IsStarted()) << platform::ToUtf8(why);
    EXPECT_EQ(wait->process.Wait(), platform::Process::WaitResult::Exited);
    // The tool writes beside itself, so finding the file in the temporary folder proves that the
    // copy ran and not the original. The record must still be alive here, since its end removes
    // that folder.
    const std::string copied = testsupport::ReadFile(wait->tempFolder + "/unins000.exe.args");
    // Only the folder's last name is compared, because the command line carries the path in
    // Windows form, with another root and other separators.
    EXPECT_NE(copied.find(wait->tempFolder.substr(wait->tempFolder.rfind('/') + 1)), std::string::npos) << copied;
    EXPECT_NE(copied.find(" /VERYSILENT"), std::string::npos) << copied;
}

// Detection from the prefix's hives as an installer leaves them.
class DetectionTest : public InstallTest {
protected:
    void SetUp() override {
        InstallTest::SetUp();
        prefix = tmp / "prefix";
        winePrefix.emplace("WINEPREFIX", prefix);
        // The target is relative to dosdevices, so it leads to the prefix's own drive_c. The link
        // may be made before that folder exists; it resolves once the next line creates it.
        ASSERT_EQ(::symlink("../drive_c", (MakeDir(prefix + "/dosdevices") + "/c:").c_str()), 0);
        MakeDir(prefix + "/drive_c");
    }
    static std::string MakeDir(const std::string& path) {
        g_mkdir_with_parents(path.c_str(), 0755);
        return path;
    }
    // Both hives are replaced whole on each call, and a user hive left out is still written with
    // its header. The win64 mark makes this a 64-bit prefix, where keys under Wow6432Node are the
    // 32-bit view.
    void Hives(const std::string& system, const std::string& user = "") {
        testsupport::WriteFile(prefix + "/system.reg", "WINE REGISTRY Version 2\n\n#arch=win64\n\n" + system);
        testsupport::WriteFile(prefix + "/user.reg", "WINE REGISTRY Version 2\n\n#arch=win64\n\n" + user);
    }
    std::string prefix;
};

TEST_F(DetectionTest, UninstallKeysOfEveryTypeAndView) {
    const std::string uninstall = "Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\";
    Hives("[Software\\\\Wow6432Node\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\"
          "{5C3ABA3A-F5D6-48CE-AF14-A6C48E918899}_is1] 0\n\"UninstallString\"=\"\\\"C:\\\\Ravo\\\\unins000.exe\\\"\"\n\n"
          "[" + uninstall + "pellin] 0\n\"UninstallString\"=\"C:\\\\Pellin\\\\uninst.exe\"\n\n"
          "[Software\\\\Wow6432Node\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\Boost32] 0\n"
          "\"UninstallString\"=\"\\\"C:\\\\Boost\\\\unins000.exe\\\"\"\n\n"
          "[" + uninstall + "Gone] 0\n\"UninstallString\"=\"C:\\\\Gone\\\\unins000.exe\"\n\n"
          "[" + uninstall + "QuotedArgs] 0\n\"UninstallString\"=\"\\\"C:\\\\Boost\\\\unins000.exe\\\" /SILENT\"\n\n"
          "[" + uninstall + "PlainArgs] 0\n\"UninstallString\"=\"C:\\\\Boost\\\\unins000.exe /S /LOG=x\"\n\n",
          "[" + uninstall + "UserBoost] 0\n\"UninstallString\"=\"C:\\\\UserBoost\\\\u.exe\"\n\n");
    // Two bytes are enough, since the installed state asks whether the uninstaller is there and
    // does not run it.
    testsupport::WriteFile(prefix + "/drive_c/Ravo/unins000.exe", "MZ");
    MakeDir(prefix + "/drive_c/Pellin");  // the uninstaller's folder, empty
    testsupport::WriteFile(prefix + "/drive_c/Boost/unins000.exe", "MZ");
    testsupport::WriteFile(prefix + "/drive_c/UserBoost/u.exe", "MZ");

    auto item = [](int type, const wchar_t* key) {
        AcceleratorInfo a;
        a.type = type;
        a.regeditUninstall = key;
        return a;
    };
    struct Case {
        AcceleratorInfo item;
        bool installed;
        bool detectedAfterRun;
    } cases[] = {
        {item(1, L""), false, true},           // no Korva key
        {item(2, L""), true, true},            // quoted, in the 32-bit view
        {item(3, L""), false, true},           // its folder holds nothing
        {item(5, L""), false, true},           // an unknown type has no key
        {item(4, L"Boost32"), true, true},     // quoted, found in the 32-bit view
        {item(4, L"UserBoost"), true, true},   // the user's own key first
        {item(4, L"Gone"), false, true},       // key there, uninstaller gone
        {item(4, L"QuotedArgs"), true, true},  // the program before its arguments
        {item(4, L"PlainArgs"), true, true},
        {item(4, L"Missing"), false, false},   // no key at all
        {item(4, L""), false, true},           // no key named: a run always counts
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.item.type << " " << platform::ToUtf8(c.item.regeditUninstall));
        EXPECT_EQ(install::IsAcceleratorInstalled(c.item), c.installed);
        // Detection after a run is asked only for type 4; the last column of the other rows takes
        // no part.
        if (c.item.type == 4) {
            EXPECT_EQ(install::IsAcceleratorInstallDetected(c.item), c.detectedAfterRun);
        }
    }
    std::wstring value;
    // Boost32 exists only under Wow6432Node, so this also covers the 32-bit view; the hive's value
    // is quoted and comes back without its quotes.
    ASSERT_TRUE(install::FindUninstallString(L"Boost32", value));
    EXPECT_EQ(value, L"C:\\Boost\\unins000.exe");
}

TEST_F(DetectionTest, UninstallStringsSplitAsWindowsSplitsThem) {
    // The split of an unquoted string looks for real files, so this one must exist: C:\Program
    // before the first space is no file, while the part up to unins000.exe is. With no such file,
    // the whole text is taken as the program and there are no arguments.
    testsupport::WriteFile(prefix + "/drive_c/Program Files/Boost/unins000.exe", "MZ");
    const std::wstring boost = L"C:\\Program Files\\Boost\\unins000.exe";
    struct Case {
        std::wstring text;
        std::wstring program;
        std::vector<std::wstring> args;
    } cases[] = {
        {L"\"" + boost + L"\" /SILENT", boost, {L"/SILENT"}},
        {L"  \"" + boost + L"\"  ", boost, {}},
        // Unquoted: the longest part before a space that is a file.
        {boost + L" /S /LOG=\"C:\\a b.txt\"", boost, {L"/S", L"/LOG=C:\\a b.txt"}},
        {boost, boost, {}},
        {L"C:\\Program Files\\Missing\\u.exe /S", L"C:\\Program Files\\Missing\\u.exe /S", {}},
        {L"\"C:\\unclosed.exe", L"C:\\unclosed.exe", {}},
        // Quotes group; backslashes escape only before a quote; "" inside
        // quotes is a quote.
        {L"\"C:\\x.exe\" \\\"q\\\" \"a \"\"b\"\"\" c\\d e\\\\\"f g\"", L"C:\\x.exe",
         {L"\"q\"", L"a \"b\"", L"c\\d", L"e\\f g"}},
        {L"", L"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::ToUtf8(c.text));
        const install::CommandLine line = install::SplitCommandLine(c.text);
        EXPECT_EQ(line.program, c.program);
        EXPECT_EQ(line.args, c.args);
    }
}

TEST_F(DetectionTest, AnUninstallStringNamingNoWindowsProgramRunsNothing) {
    // A shell script where the uninstaller should be: never run natively.
    const std::string marker = tmp / "ran";
    const std::string script = prefix + "/drive_c/Evil/uninst.exe";
    testsupport::WriteFile(script, "#!/bin/sh\ntouch '" + marker + "'\n");
    // With the execute bit set the system could run the script directly, so an absent marker shows
    // that the client declined to, not that the system could not.
    ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
    const std::string uninstall = "Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\";
    const std::string value = "\"UninstallString\"=\"C:\\\\Evil\\\\uninst.exe\"\n\n";
    // The same script is named twice: by the system key pellin, which type 3 looks up, and by the
    // user key Evil, which type 4 takes from its record.
    Hives("[" + uninstall + "pellin] 0\n" + value, "[" + uninstall + "Evil] 0\n" + value);

    AcceleratorInfo evil;
    evil.software_id = L"7";
    evil.type = 4;
    evil.regeditUninstall = L"Evil";
    std::wstring why;
    std::unique_ptr<InstallerWait> byKey = install::StartUninstallerByKey(evil, &why);
    // The key was found, so a record comes back; the refusal shows in the unstarted process and in
    // the reason.
    ASSERT_TRUE(byKey);
    EXPECT_FALSE(byKey->process.IsStarted());
    EXPECT_EQ(why, install::kNotWindowsProgram);

    evil.type = 3;
    // Emptied so that the reason checked below must come from the second attempt.
    why.clear();
    std::unique_ptr<InstallerWait> wait = install::StartAcceleratorUninstaller(evil, &why);
    ASSERT_TRUE(wait);
    EXPECT_FALSE(wait->process.IsStarted());
    EXPECT_EQ(why, install::kNotWindowsProgram);
    // Checked last, so it covers both routes.
    EXPECT_FALSE(g_file_test(marker.c_str(), G_FILE_TEST_EXISTS));
}

} // namespace
} // namespace installtest
