// The path view: its texts and buttons from the real skin, close codes, and
// folders opened through the file manager's D-Bus interface, or directly
// when no file manager answers. The tests of this program share a private
// session bus and a desktop of their own (set before anything uses them).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <mutex>
#include <memory>

#include <gio/gio.h>

#include "UiTestSupport.h"
#include "platform/Text.h"
#include "support/FakeBus.h"
#include "support/TempDir.h"
#include "ui/ViewPathWnd.h"

namespace {

// A session bus of the tests' own, and a desktop whose program for folders
// writes what it was asked to open into a file. (The system's data folders
// stay: pictures are recognised through its MIME database.)
class PrivateDesktop : public ::testing::Environment {
public:
    void SetUp() override {
        m_bus = std::make_unique<testsupport::PrivateBus>();
        s_address = m_bus->Address();
        setenv("DBUS_SESSION_BUS_ADDRESS", s_address.empty() ? "disabled:" : s_address.c_str(), 1);

        s_opened = m_dir / "opened.txt";
        testsupport::WriteFile(m_dir / "bin/opener", "#!/bin/sh\necho \"$1\" >> '" + s_opened + "'\n");
        chmod((m_dir / "bin/opener").c_str(), 0755);
        testsupport::WriteFile(m_dir / "data/applications/opener.desktop",
                               "[Desktop Entry]\nType=Application\nName=Opener\nExec=" + (m_dir / "bin/opener") +
                                   " %u\nMimeType=inode/directory;\n");
        testsupport::WriteFile(m_dir / "config/mimeapps.list", "[Default Applications]\ninode/directory=opener.desktop\n");
        setenv("XDG_DATA_HOME", (m_dir / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (m_dir / "config").c_str(), 1);
        unsetenv("XDG_CURRENT_DESKTOP");
    }
    void TearDown() override {
        // The process's session connection would end it when the bus goes.
        if (GDBusConnection* c = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
            g_dbus_connection_set_exit_on_close(c, FALSE);
            g_object_unref(c);
        }
        m_bus.reset();
    }
    static inline std::string s_address;
    static inline std::string s_opened;

private:
    testsupport::TempDir m_dir;
    std::unique_ptr<testsupport::PrivateBus> m_bus;
};

[[maybe_unused]] const auto* const g_desktop = ::testing::AddGlobalTestEnvironment(new PrivateDesktop);

// A file manager on the bus that records what it is asked to show.
class FakeFileManager {
public:
    FakeFileManager()
        : m_service(PrivateDesktop::s_address, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                    "<interface name='org.freedesktop.FileManager1'>"
                    "<method name='ShowFolders'><arg type='as' direction='in'/><arg type='s' direction='in'/></method>"
                    "<method name='ShowItems'><arg type='as' direction='in'/><arg type='s' direction='in'/></method>"
                    "<method name='ShowItemProperties'><arg type='as' direction='in'/><arg type='s' direction='in'/>"
                    "</method></interface>",
                    [this](const std::string& method, GVariant* params, GDBusMethodInvocation* invocation) {
                        OnMethod(method, params, invocation);
                    }) {}
    bool Ready() { return m_service.Ready(); }
    std::vector<std::string> Calls() {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }

private:
    void OnMethod(const std::string& method, GVariant* params, GDBusMethodInvocation* invocation) {
        GVariantIter* uris = nullptr;
        const gchar* startup = nullptr;
        g_variant_get(params, "(as&s)", &uris, &startup);
        std::string call = method;
        const gchar* uri;
        while (g_variant_iter_loop(uris, "&s", &uri)) call += std::string(" ") + uri;
        g_variant_iter_free(uris);
        {
            std::lock_guard lock(m_mutex);
            m_calls.push_back(call);
        }
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    std::mutex m_mutex;
    std::vector<std::string> m_calls;
    // Last: the service's thread is gone before the records it writes.
    testsupport::BusService m_service;
};

class Path : public CViewPathWnd {
public:
    using CViewPathWnd::CViewPathWnd;
    void Open() {
        ASSERT_TRUE(BuildLayout());
        m_pm.SendWindowInit();
    }
    CControlUI* Find(const wchar_t* name) { return m_pm.FindControl(name); }
    void ClickOn(const wchar_t* name) { m_pm.Click(uitest::Center(Find(name))); }
};

std::string Uri(const std::string& path) {
    char* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    std::string out = uri;
    g_free(uri);
    return out;
}

std::string ReadOpened() {
    std::ifstream in(PrivateDesktop::s_opened);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return all;
}

class ViewPathWnd : public ::testing::Test {
protected:
    void SetUp() override {
        uitest::UseRealSkin();
        std::filesystem::remove(PrivateDesktop::s_opened);
    }
};

class OpenInFileManager : public ViewPathWnd {
protected:
    void SetUp() override {
        if (PrivateDesktop::s_address.empty()) GTEST_SKIP() << "no dbus-daemon to run a session bus";
        ViewPathWnd::SetUp();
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
        ASSERT_TRUE(uitest::PumpUntil([&] { return fm.Calls().size() == expected.size(); })) << c.what;
    }
    EXPECT_EQ(fm.Calls(), expected);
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
    uitest::Later(80, [&] {
        uitest::SaveWindowShot(wnd.GetHWND(), "viewpath-window");
        uitest::SendKey(wnd.GetHWND(), GDK_KEY_Return);  // no default button
        EXPECT_FALSE(wnd.IsClosed());
        uitest::Click(wnd.GetHWND(), uitest::Center(wnd.GetPaintManager()->FindControl(L"unstall_btn")));
    });
    EXPECT_EQ(wnd.ShowModal(), CViewPathWnd::kUninstall);
}
