// The tray icon: its texts are cut on character boundaries; without a
// desktop every call keeps the record and reports false without a sound; on
// a private session bus a stand-in notification service sees the balloons as
// a desktop would (application name, time-out, replacement, literal text);
// under a display the menu reports its entries and the icon's activation.
#include "core/TrayIcon.h"

#include <gtest/gtest.h>

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <libnotify/notify.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "support/FakeBus.h"
#include "support/FakeNotifications.h"
#include "support/FakeTrayWatcher.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace {

using testsupport::ScopedEnv;

// The limit counts code points. When it falls inside a character made of several, the cut moves
// back to where that character starts: "abc" plus an accented e is five code points, and a limit
// of 4 would part the e from its accent, so "abc" remains.
TEST(TrayIconText, IsCutOnCharacterBoundaries) {
    struct Case {
        const char* what;
        std::wstring text;
        size_t max;
        std::wstring expected;
    };
    // Two code points on purpose; the ready-made accented letter would be one and test nothing
    // here.
    const std::wstring eAcute = L"e\u0301";              // e + combining acute
    // Three code points shown as one picture. After an "x", a limit of 3 falls between the joiner
    // and the woman, so the whole sequence goes.
    const std::wstring family = L"\U0001F468\u200D\U0001F469";  // man, joiner, woman
    const Case cases[] = {
        {"shorter than the limit", L"Quelora", 127, L"Quelora"},
        {"exactly the limit", std::wstring(63, L'a'), 63, std::wstring(63, L'a')},
        {"Chinese counts characters, not bytes", std::wstring(300, L'装'), 255, std::wstring(255, L'装')},
        {"a character beyond the basic plane counts once", std::wstring(70, L'\U0001F600'), 63,
         std::wstring(63, L'\U0001F600')},
        {"a combining mark stays with its letter", L"abc" + eAcute, 4, L"abc"},
        {"a variation selector stays with its character", L"ab\u2764\uFE0F", 3, L"ab"},
        {"a joined sequence is not parted", L"x" + family, 3, L"x"},
        {"a skin tone stays with its emoji", L"ab\U0001F44D\U0001F3FD", 3, L"ab"},
        {"a run of marks longer than the limit is parted at the limit", L"a" + std::wstring(10, L'\u0301'), 4,
         L"a" + std::wstring(3, L'\u0301')},
        {"empty", L"", 5, L""},
    };
    // The row with ten marks is the exception to moving back: its only boundary is the very start,
    // so the text is cut at 4, the letter and three marks, and does not become empty.
    for (const Case& c : cases) EXPECT_EQ(CTrayIcon::CutText(c.text, c.max), c.expected) << c.what;
}

TEST(TrayIcon, WithoutADesktopKeepsItsRecordAndFailsQuietly) {
    testsupport::TempDir runtime;
    // No bus at all (unset, GLib would start one through dbus-launch).
    ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "");
    // An empty folder offers no bus socket to find, and any picture file written would show up in
    // it at the end.
    ScopedEnv dir("XDG_RUNTIME_DIR", runtime.path());

    // Library warnings go to stderr, so capturing it is how silence is checked. The inner scope
    // makes the destructor run before the captured text is read.
    testing::internal::CaptureStderr();
    {
        CTrayIcon tray;
        tray.Init("\x89PNG not really");
        int clicks = 0;
        EXPECT_FALSE(tray.AddIcon()) << "nothing to add before the icon was made";
        // The call reports failure, yet it stores the tip, cut to the limit, and marks the icon as
        // added. IsAdded therefore tells what was asked for, not what a desktop shows.
        EXPECT_FALSE(tray.Create(std::wstring(200, L'Q'), [&](unsigned, unsigned) { ++clicks; }));
        EXPECT_EQ(tray.Tip(), std::wstring(CTrayIcon::kTipLength, L'Q'));
        EXPECT_TRUE(tray.IsAdded());
        tray.SetMenu({{101, L"显示主窗口"}, {100, L"退出程序"}}, [&](int) { ++clicks; });
        // No menu widget exists in this state, so callers of Menu have to expect null.
        EXPECT_EQ(tray.Menu(), nullptr);

        // Both texts are over their limits, and the cut versions are recorded although no balloon
        // appears.
        EXPECT_FALSE(tray.ShowBalloon(std::wstring(80, L'标'), std::wstring(400, L'文'), 8000));
        EXPECT_EQ(tray.BalloonTitle(), std::wstring(CTrayIcon::kBalloonTitleLength, L'标'));
        EXPECT_EQ(tray.BalloonText(), std::wstring(CTrayIcon::kBalloonTextLength, L'文'));

        tray.RemoveIcon();
        EXPECT_FALSE(tray.IsAdded());
        // RemoveIcon keeps what Create was given, so AddIcon can put the record back without a
        // second Create.
        EXPECT_FALSE(tray.AddIcon());
        EXPECT_TRUE(tray.IsAdded()) << "the record is back even when no tray takes it";
        tray.DestroyIcons();
        EXPECT_FALSE(tray.IsAdded());
        // Neither failing nor removing may call the click or menu handler.
        EXPECT_EQ(clicks, 0);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(std::filesystem::is_empty(runtime.path())) << "no picture file is left behind";
}

using testsupport::FakeNotificationService;
using testsupport::PrivateBus;

// The tests of this suite share one private bus: the process connects to the
// session bus once and keeps that connection.
class TrayIconOnDesktop : public ::testing::Test {
protected:
    // The address has to be set before any test of the suite makes GLib connect, because later
    // changes would not move the existing connection. Without a running bus s_address stays null,
    // which the tear-down uses to skip its clean-up.
    static void SetUpTestSuite() {
        s_bus = new PrivateBus;
        if (!s_bus->Running()) return;
        s_address = new ScopedEnv("DBUS_SESSION_BUS_ADDRESS", s_bus->Address());
    }
    static void TearDownTestSuite() {
        if (s_address) {
            // The shared session connection would end the process when its
            // bus goes away.
            if (GDBusConnection* c = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
                g_dbus_connection_set_exit_on_close(c, FALSE);
                // g_bus_get_sync hands out a reference of its own; this releases that one, not the
                // connection GLib shares.
                g_object_unref(c);
            }
            // Done while the bus still runs, before the address and then the bus itself are taken
            // away.
            if (notify_is_initted()) notify_uninit();
        }
        delete s_address;
        s_address = nullptr;
        delete s_bus;
        s_bus = nullptr;
    }
    void SetUp() override {
        // s_bus is set even when the daemon failed to start, so it can be asked here without a
        // null check.
        if (!s_bus->Running()) GTEST_SKIP() << "no dbus-daemon to run a session bus";
        m_runtime = std::make_unique<testsupport::TempDir>();
        m_runtimeEnv = std::make_unique<ScopedEnv>("XDG_RUNTIME_DIR", m_runtime->path());
    }
    void TearDown() override {
        // libnotify keeps its link to the service; a fresh one per test finds
        // the service the test started.
        if (notify_is_initted()) notify_uninit();
        // The variable is reset before the folder it points to is removed.
        m_runtimeEnv.reset();
        m_runtime.reset();
    }

    // Pointers, so that the bus starts with the suite and not when the program loads.
    static inline PrivateBus* s_bus = nullptr;
    static inline ScopedEnv* s_address = nullptr;
    std::unique_ptr<testsupport::TempDir> m_runtime;
    std::unique_ptr<ScopedEnv> m_runtimeEnv;
};

TEST_F(TrayIconOnDesktop, BalloonWithoutANotificationServiceFailsQuietly) {
    testing::internal::CaptureStderr();
    {
        CTrayIcon tray;
        tray.Init("png");
        // A null click handler is accepted. The bus is there this time but nobody offers
        // notifications, and the balloon's title is still recorded.
        tray.Create(L"Quelora", nullptr);
        EXPECT_FALSE(tray.ShowBalloon(L"下载完成", L"魔兽插件", 8000));
        EXPECT_EQ(tray.BalloonTitle(), L"下载完成");
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(TrayIconOnDesktop, BalloonsReachTheServiceAndTheSecondReplacesTheFirst) {
    // With bodyMarkup the service says that it reads markup in the body, so the text has to arrive
    // escaped.
    FakeNotificationService service(s_bus->Address(), /*bodyMarkup=*/true);
    ASSERT_TRUE(service.Ready());
    // Declared outside the block so that the path can still be checked once the icon is destroyed.
    std::string iconFile;
    {
        CTrayIcon tray;
        tray.Init("\x89PNG icon bytes");
        tray.Create(L"Quelora", nullptr);
        ASSERT_TRUE(tray.ShowBalloon(L"下载完成", L"插件 <A&B> 已安装", 8000));
        ASSERT_TRUE(tray.ShowBalloon(std::wstring(70, L'题'), std::wstring(300, L'字'), 3000));
        tray.RemoveIcon();
        // After removal no balloon may go out; the service must have seen exactly the two before
        // it.
        EXPECT_FALSE(tray.ShowBalloon(L"不再显示", L"图标已移除", 8000));

        auto calls = service.Calls();
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[0].app, "Quelora");
        EXPECT_EQ(calls[0].summary, "下载完成");
        EXPECT_EQ(calls[0].body, "插件 &lt;A&amp;B&gt; 已安装") << "the text is shown as it is, not read as markup";
        EXPECT_EQ(calls[0].timeout, 8000);
        // Zero asks for a new notification. The second call passes the id that the service gave
        // the first.
        EXPECT_EQ(calls[0].replaces, 0u);
        EXPECT_EQ(calls[1].replaces, calls[0].id) << "the second balloon replaces the first";
        // Title and text were 70 and 300 characters long and arrive cut to 63 and 255, which makes
        // 189 and 765 bytes.
        EXPECT_EQ(calls[1].summary.size(), 63u * 3) << "63 characters of three UTF-8 bytes each";
        EXPECT_EQ(calls[1].body.size(), 255u * 3);
        EXPECT_EQ(calls[1].timeout, 3000);

        iconFile = calls[0].icon;
        // The picture is passed as a file path, and that file holds the bytes given to Init
        // unchanged, whether or not they form a real image.
        ASSERT_FALSE(iconFile.empty());
        EXPECT_EQ(testsupport::ReadFile(iconFile), "\x89PNG icon bytes");
        // rfind with start 0 can match only at the very beginning, so this tests for a prefix.
        EXPECT_EQ(iconFile.rfind(m_runtime->path(), 0), 0u) << "the picture lives in the user's runtime folder";
        struct stat st {};
        ASSERT_EQ(stat(std::filesystem::path(iconFile).parent_path().c_str(), &st), 0);
        // The picture's folder is open to its owner alone.
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(iconFile).parent_path()))
        << "destroying the icon removes its picture";
}

TEST_F(TrayIconOnDesktop, BodyStaysPlainForAServiceWithoutMarkup) {
    FakeNotificationService service(s_bus->Address(), /*bodyMarkup=*/false);
    ASSERT_TRUE(service.Ready());
    CTrayIcon tray;
    tray.Create(L"Quelora", nullptr);
    ASSERT_TRUE(tray.ShowBalloon(L"标题", L"a < b & c", 8000));
    auto calls = service.Calls();
    ASSERT_EQ(calls.size(), 1u);
    // Escaping here would put the entities on screen, so it has to depend on what the service says
    // it can do.
    EXPECT_EQ(calls[0].body, "a < b & c");
    EXPECT_EQ(calls[0].icon, "") << "no picture was given";
}

TEST_F(TrayIconOnDesktop, MenuReportsItsEntriesAndTheIconsActivation) {
    // Keeps GTK from connecting to the accessibility bus.
    ScopedEnv noAccessibilityBus("NO_AT_BRIDGE", "1");
    // gtk_init_check reports a missing display, where gtk_init would end the process.
    if (!getenv("DISPLAY") || !gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display";
    std::vector<int> commands;
    std::vector<std::pair<unsigned, unsigned>> clicks;
    CTrayIcon tray;
    tray.Init("\x89PNG");
    tray.SetMenu({{101, L"显示主窗口"}, {100, L"退出程序"}}, [&](int id) { commands.push_back(id); });
    ASSERT_TRUE(tray.Create(L"Quelora", [&](unsigned id, unsigned msg) { clicks.emplace_back(id, msg); }));
    ASSERT_NE(tray.Menu(), nullptr);

    std::vector<GtkWidget*> entries;
    // The caller owns the list but not the widgets in it, so only the list is freed.
    GList* children = gtk_container_get_children(GTK_CONTAINER(tray.Menu()));
    for (GList* l = children; l; l = l->next)
        if (!GTK_IS_SEPARATOR_MENU_ITEM(l->data)) entries.push_back(GTK_WIDGET(l->data));
    g_list_free(children);
    // Two entries were set; the third, at the top, carries the tip and stands for a click on the
    // icon. Separators are left out of the count.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(entries[0])), "Quelora");
    EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(entries[1])), "显示主窗口");
    EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(entries[2])), "退出程序");

    // Activated from the bottom up, so the ids must come back as 100, 101. The top entry must not
    // add a command; it goes to the click handler.
    gtk_menu_item_activate(GTK_MENU_ITEM(entries[2]));
    gtk_menu_item_activate(GTK_MENU_ITEM(entries[1]));
    gtk_menu_item_activate(GTK_MENU_ITEM(entries[0]));
    EXPECT_EQ(commands, (std::vector<int>{100, 101}));
    ASSERT_EQ(clicks.size(), 1u);
    // Choosing the top entry looks to the handler like a left click on the icon.
    EXPECT_EQ(clicks[0], std::make_pair(CTrayIcon::kIconId, CTrayIcon::kLeftButtonUp));

    // A handler that lets go of the icon from inside the menu is safe.
    tray.SetMenu({{100, L"退出程序"}}, [&](int) { tray.DestroyIcons(); });
    // Fetched again because the new SetMenu replaced the entries; the earlier pointers must not be
    // used any more.
    children = gtk_container_get_children(GTK_CONTAINER(tray.Menu()));
    GtkWidget* quit = GTK_WIDGET(g_list_last(children)->data);
    g_list_free(children);
    gtk_menu_item_activate(GTK_MENU_ITEM(quit));
    // The handler ran while its own menu was still sending the activation, and both menu and
    // record are gone once the call returns.
    EXPECT_EQ(tray.Menu(), nullptr);
    EXPECT_FALSE(tray.IsAdded());
}

// Whether a tray shows the icon: the desktop's watcher must know a host; no
// watcher (GNOME as it comes), or a watcher without a host, is no tray.
TEST_F(TrayIconOnDesktop, AHostIsPresentOnlyWhenTheWatcherHasOne) {
    ScopedEnv noAccessibilityBus("NO_AT_BRIDGE", "1");
    if (!getenv("DISPLAY") || !gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display";
    CTrayIcon tray;
    tray.Init("\x89PNG");
    EXPECT_FALSE(tray.HostPresent()) << "no icon yet";
    tray.Create(L"Quelora", nullptr);
    EXPECT_FALSE(tray.HostPresent()) << "no watcher on the bus";
    {
        testsupport::FakeTrayWatcher watcher(s_bus->Address(), /*hostRegistered=*/false);
        ASSERT_TRUE(watcher.Ready());
        EXPECT_FALSE(tray.HostPresent()) << "a watcher without a host";
        // The answer follows the watcher at once, with no call on the icon in between.
        watcher.SetHostRegistered(true);
        EXPECT_TRUE(tray.HostPresent());
        // Both conditions count: the host is still registered, but an icon that was taken out has
        // none.
        tray.RemoveIcon();
        EXPECT_FALSE(tray.HostPresent()) << "the icon is out of the tray";
        tray.AddIcon();
        EXPECT_TRUE(tray.HostPresent());
    }
    EXPECT_FALSE(tray.HostPresent()) << "the watcher went away";
}

} // namespace
