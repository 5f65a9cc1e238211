// The path view: its texts and buttons from the real skin, close codes, and
// folders opened through the file manager's D-Bus interface, or directly
// when no file manager answers, on the tests' private desktop.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <mutex>
#include <memory>

#include <gio/gio.h>

#include "DesktopTestSupport.h"
#include "UiTestSupport.h"
#include "platform/Text.h"
#include "support/TempDir.h"
#include "ui/ViewPathWnd.h"

namespace {

using uitest::FakeFileManager;
using uitest::PrivateDesktop;

class Path : public CViewPathWnd {
public:
    using CViewPathWnd::CViewPathWnd;
    // Builds the layout and sends the init event without a real window. As the assertion returns
    // only from here, a test goes on after a failure.
    void Open() {
        ASSERT_TRUE(BuildLayout());
        m_pm.SendWindowInit();
    }
    CControlUI* Find(const wchar_t* name) { return m_pm.FindControl(name); }
    // Clicks the middle of the named control through the paint manager. The name must exist in the
    // layout, because the result of Find is used unchecked.
    void ClickOn(const wchar_t* name) { m_pm.Click(uitest::Center(Find(name))); }
};

std::string Uri(const std::string& path) { return uitest::FileUri(path); }
// The text left by the program that the private desktop starts for a folder; empty when nothing
// was opened since the record was removed.
std::string ReadOpened() { return PrivateDesktop::Opened(); }

class ViewPathWnd : public ::testing::Test {
protected:
    void SetUp() override {
        uitest::UseRealSkin();
        // The record is shared by all tests, so what an earlier one opened must go first. Removing
        // a file that is not there is no error.
        std::filesystem::remove(PrivateDesktop::s_opened);
    }
};

class OpenInFileManager : public ViewPathWnd {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so no test here has to check for
        // the bus itself.
        if (PrivateDesktop::s_address.empty()) GTEST_SKIP() << "no dbus-daemon to run a session bus";
        ViewPathWnd::SetUp();
        // A real file below a folder with a Chinese name: the tests need both a folder and a file
        // that exist, and the name has to survive the conversions between wide text, UTF-8 and
        // URI.
        testsupport::WriteFile(m_files / "games/魔兽世界/Wow.exe", "MZ");
    }
    testsupport::TempDir m_files;
};

} // namespace

TEST_F(ViewPathWnd, ShowsItsPathsAndOffersAlreadyUninstalledOnlyWhenAsked) {
    for (bool offered : {false, true}) {
        Path wnd(L"/home/u/下载/魔兽世界.zip", L"/home/u/游戏/魔兽世界", offered);
        wnd.Open();
        EXPECT_EQ(wnd.Find(L"download_path_edit")->GetText(), L"/home/u/下载/魔兽世界.zip");
        EXPECT_EQ(wnd.Find(L"install_path_edit")->GetText(), L"/home/u/游戏/魔兽世界");
        EXPECT_EQ(wnd.Find(L"unstalled_btn")->IsVisible(), offered);
        // The other two buttons keep their places either way.
        EXPECT_EQ(wnd.Find(L"close2_btn")->GetPos().left - wnd.Find(L"unstall_btn")->GetPos().left, 195);
        if (offered) {
            EXPECT_TRUE(wnd.GetPaintManager()->SaveToPng(uitest::ScreenshotPath("viewpath")));
        }
    }
}

TEST_F(ViewPathWnd, ButtonsCloseWithTheirCodes) {
    struct Case {
        const wchar_t* button;
        int code;
    } cases[] = {{L"close_btn", CViewPathWnd::kClosed},
                 {L"unstall_btn", CViewPathWnd::kUninstall},
                 {L"close2_btn", CViewPathWnd::kClose},
                 {L"unstalled_btn", CViewPathWnd::kAlreadyUninstalled}};
    for (const Case& c : cases) {
        // A new window for each button, since the first click ends it. It is built with the third
        // argument true, so that unstalled_btn is shown and can be clicked.
        Path wnd(L"/a", L"/b", true);
        wnd.Open();
        wnd.ClickOn(c.button);
        EXPECT_TRUE(wnd.IsClosed()) << uikit::Utf8(c.button);
        EXPECT_EQ(wnd.GetCloseCode(), c.code) << uikit::Utf8(c.button);
    }
}

TEST_F(OpenInFileManager, FoldersAreShownAndFilesSelectedInTheirFolder) {
    FakeFileManager fm;
    ASSERT_TRUE(fm.Ready());
    std::string folder = m_files / "games/魔兽世界";
    // Only an existing folder gives ShowFolders; a file, or a path where nothing exists, gives
    // ShowItems with the full path. A trailing separator is dropped and backslashes become slashes
    // before the URI is made, so three of the spellings lead to the same call.
    struct Case {
        const char* what;
        std::wstring path;
        std::string call;
    } cases[] = {
        {"a folder", platform::FromUtf8(folder), "ShowFolders " + Uri(folder)},
        {"a folder with a trailing separator", platform::FromUtf8(folder + "/"), "ShowFolders " + Uri(folder)},
        {"a file", platform::FromUtf8(folder + "/Wow.exe"), "ShowItems " + Uri(folder + "/Wow.exe")},
        {"something not there", platform::FromUtf8(folder + "/gone.txt"), "ShowItems " + Uri(folder + "/gone.txt")},
        {"a path joined with backslashes", platform::FromUtf8(m_files.path()) + L"\\games\\魔兽世界",
         "ShowFolders " + Uri(folder)},
    };
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        CViewPathWnd::OpenInExplorer(c.path);
        expected.push_back(c.call);
        // Calls arrive asynchronously. Waiting for each one before sending the next keeps the
        // order fixed, which the comparison of the whole list relies on.
        ASSERT_TRUE(uitest::PumpUntil([&] { return fm.Calls().size() == expected.size(); })) << c.what;
    }
    EXPECT_EQ(fm.Calls(), expected);
    // Gives a late direct opening time to leave its record; without the wait the check could pass
    // too early.
    uitest::Pump(50);
    EXPECT_EQ(ReadOpened(), "") << "the file manager answered: nothing else is opened";
}

TEST_F(OpenInFileManager, TheOpenButtonsUseTheGivenPathsNotTheEditedTexts) {
    FakeFileManager fm;
    ASSERT_TRUE(fm.Ready());
    std::string download = m_files / "games/魔兽世界/Wow.exe";
    std::string install = m_files / "games";
    Path wnd(platform::FromUtf8(download), platform::FromUtf8(install), false);
    wnd.Open();
    // Both texts now name other folders that exist, so a button that read its edit box would
    // produce a visibly different call.
    wnd.Find(L"download_path_edit")->SetText(L"/etc");
    wnd.Find(L"install_path_edit")->SetText(L"/");
    // Each call goes out on its own: the second could overtake the first.
    wnd.ClickOn(L"open_download_btn");
    ASSERT_TRUE(uitest::PumpUntil([&] { return fm.Calls().size() == 1; }));
    wnd.ClickOn(L"open_install_btn");
    ASSERT_TRUE(uitest::PumpUntil([&] { return fm.Calls().size() == 2; }));
    EXPECT_EQ(fm.Calls(), (std::vector<std::string>{"ShowItems " + Uri(download), "ShowFolders " + Uri(install)}));
    EXPECT_FALSE(wnd.IsClosed()) << "opening a folder does not end the dialog";
}

TEST_F(OpenInFileManager, WithoutAFileManagerTheFolderIsOpenedDirectly) {
    // No FakeFileManager is made in this test, so nothing answers on the bus and the folder goes
    // to the desktop's program instead.
    std::string folder = m_files / "games/魔兽世界";
    CViewPathWnd::OpenInExplorer(platform::FromUtf8(folder));
    ASSERT_TRUE(uitest::PumpUntil([] { return ReadOpened().size() > 0; }));
    EXPECT_EQ(ReadOpened(), folder + "\n");  // a local folder reaches the program as its path

    // A file: its folder opens.
    std::filesystem::remove(PrivateDesktop::s_opened);
    CViewPathWnd::OpenInExplorer(platform::FromUtf8(folder + "/Wow.exe"));
    ASSERT_TRUE(uitest::PumpUntil([] { return ReadOpened().size() > 0; }));
    EXPECT_EQ(ReadOpened(), folder + "\n");

    CViewPathWnd::OpenInExplorer(L"");  // nothing to open
    uitest::Pump(50);
}

TEST_F(ViewPathWnd, RealWindowEndsWithTheChosenButton) {
    if (!uikit::HasDisplay()) GTEST_SKIP() << "no display";
    uitest::Watchdog watchdog;
    CViewPathWnd wnd(L"/home/u/下载/魔兽世界.zip", L"/home/u/游戏/魔兽世界", true);
    ASSERT_NE(wnd.Create(nullptr, L"Quelora", 0x16C00000), nullptr);
    // Queued before ShowModal, whose loop runs it. The click on unstall_btn ends that loop, and
    // its code comes back as the return value of ShowModal.
    uitest::Later(80, [&] {
        // Drawn first: shown 80 ms ago is not yet painted on a busy machine.
        EXPECT_TRUE(uitest::PumpUntilDrawn(wnd.GetHWND()));
        uitest::SaveWindowShot(wnd.GetHWND(), "viewpath-window");
        uitest::Click(wnd.GetHWND(), uitest::Center(wnd.GetPaintManager()->FindControl(L"unstall_btn")));
    });
    EXPECT_EQ(wnd.ShowModal(), CViewPathWnd::kUninstall);
}
