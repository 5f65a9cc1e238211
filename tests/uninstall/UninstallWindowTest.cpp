// The uninstaller's window under a real X server: the three pages, the bar
// that waits for the worker, ending this install's client only, what goes
// and what stays, and the ways the window ends.
#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <optional>

#include <gtk/gtk.h>

#include "platform/FileLock.h"
#include "platform/Process.h"
#include "skins/SkinZip.h"
#include "support/ChildProcess.h"
#include "support/Fifo.h"
#include "uikit/Container.h"
#include "uninstall/MainWnd.h"
#include "UninstallFixture.h"

namespace uninstalltest {
namespace {

// The window with a record of each tick of its bar.
class TestWnd : public uninstaller::CMainWnd {
public:
    using CMainWnd::CMainWnd;
    using CMainWnd::OnSysCommand;

    struct Tick {
        int widthBefore;
        std::wstring label;
    };
    std::vector<Tick> ticks;

protected:
    void OnTimer(unsigned id) override {
        CControlUI* bar = PaintManager().FindControl(L"pro_unins_lab");
        int before = bar ? bar->GetFixedWidth() : -1;
        CMainWnd::OnTimer(id);
        if (id == kProgressTimer) ticks.push_back({before, Text(L"unins_percent_lab")});
    }

public:
    std::wstring Text(const wchar_t* name) {
        CControlUI* c = PaintManager().FindControl(name);
        return c ? c->GetText() : L"?";
    }
};

// Runs the main loop, one dispatch at a time, until done.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 60000) {
    gint64 end = g_get_monotonic_time() + gint64(timeoutMs) * 1000;
    while (!done()) {
        if (g_get_monotonic_time() > end) return false;
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
    }
    return true;
}

// Runs the main loop while a timer of the bar's period ticks n times: what
// the bar's own timer would have done meanwhile, however busy the machine.
void PumpPeriods(int n) {
    int ticks = 0;
    guint source = g_timeout_add(10, [](gpointer count) -> gboolean {
        ++*static_cast<int*>(count);
        return G_SOURCE_CONTINUE;
    }, &ticks);
    PumpUntil([&] { return ticks >= n; });
    g_source_remove(source);
}

class UninstallWindowTest : public UninstallFixture {
protected:
    std::unique_ptr<TestWnd> wnd;

    void SetUp() override {
        if (!uikit::HasDisplay()) GTEST_SKIP() << "no display";
        UninstallFixture::SetUp();
        std::string_view zip = skins::UninstallSkinZip();
        ASSERT_TRUE(CPaintManagerUI::SetResourceZip(zip.data(), zip.size()));
        fs::create_directories(PrivateFolder());
    }
    void TearDown() override {
        ReleaseManifestFifo();
        wnd.reset();
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
    }

    // Where the program runs from, with the copy of the manifest.
    std::string PrivateFolder() const { return tmp / "private/"; }
    std::string Manifest() const { return PrivateFolder() + "uninstall.dat"; }

    // A harmless program in the client's place: a copy of sleep.
    testsupport::ChildProcess StartClient(const std::string& program) {
        fs::create_directories(fs::path(program).parent_path());
        fs::copy_file("/bin/sleep", program, fs::copy_options::overwrite_existing);
        testsupport::ChildProcess::Options options;
        testsupport::ChildProcess client({program, "600"}, options);
        EXPECT_TRUE(client.Started());
        // Until it runs that program (not the test's, as between fork and exec).
        EXPECT_TRUE(PumpUntil([&] {
            auto pids = platform::Process::FindByExecutable(program);
            return std::find(pids.begin(), pids.end(), client.Pid()) != pids.end();
        }));
        return client;
    }

    void Open() {
        OpenFor(Install());
    }
    void OpenFor(const std::string& installFolder) {
        wnd = std::make_unique<TestWnd>(platform::FromUtf8(PrivateFolder()), platform::FromUtf8(installFolder));
        wnd->Create(nullptr, uninstaller::kWindowTitle, 0x16000000);
        wnd->CenterWindow();
        wnd->ShowWindow();
        ASSERT_TRUE(PumpUntil([&] { return wnd->PaintManager().IsWindowInitSent(); }));
    }
    void ClickOn(const wchar_t* name) {
        wnd->PaintManager().UpdateLayout();
        CControlUI* c = wnd->PaintManager().FindControl(name);
        ASSERT_TRUE(c && c->IsVisible()) << platform::ToUtf8(name);
        const UiRect& r = c->GetPos();
        wnd->PaintManager().Click(UiPoint{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    }
    int Page() {
        auto* tab = static_cast<CTabLayoutUI*>(wnd->PaintManager().FindControl(L"tabpage")->GetInterface(L"TabLayout"));
        return tab->GetCurSel();
    }
    // What the X server shows of the window, for a person to look at.
    void Shot(const std::string& name) {
        PumpPeriods(5);
        GdkWindow* gw = gtk_widget_get_window(wnd->GetHWND());
        ASSERT_TRUE(gw);
        GdkPixbuf* pb = gdk_pixbuf_get_from_window(gw, 0, 0, gdk_window_get_width(gw), gdk_window_get_height(gw));
        ASSERT_TRUE(pb);
        std::string dir = std::string(QUELORA_BINARY_DIR) + "/screenshots";
        fs::create_directories(dir);
        gdk_pixbuf_save(pb, (dir + "/uninstall-" + name + ".png").c_str(), "png", nullptr, nullptr);
        g_object_unref(pb);
    }

    // A worker still waiting on the manifest FIFO gets its end of file.
    void ReleaseManifestFifo() {
        int fd = ::open(Manifest().c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
    }
    // Writes the manifest into the FIFO once the worker reads it.
    void FeedManifestFifo(const std::string& json) {
        int fd = -1;
        ASSERT_TRUE(PumpUntil([&] { return (fd = ::open(Manifest().c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0; }));
        ASSERT_EQ(::write(fd, json.data(), json.size()), static_cast<ssize_t>(json.size()));
        ::close(fd);
    }
};

TEST_F(UninstallWindowTest, TheUninstallEndsThisInstallsClientOnlyAndRemovesTheProduct) {
    for (const char* f : {"cache/a.png", "log.txt", "uninstall.dat"}) WriteFile(Install() + f, "x");
    WriteFile(Manifest(), R"([{"name": "queloraplay"}, {"name": "cache"}, {"name": "log.txt"},
                             {"name": "uninstall.dat"}, {"name": "queloraplay-uninstall"}])");
    WriteProductEntries();
    testsupport::ChildProcess mine = StartClient(Install() + "queloraplay");
    testsupport::ChildProcess other = StartClient(tmp / "other-install/queloraplay");

    Open();
    EXPECT_EQ(Page(), 0);
    ClickOn(L"immediate_uninstall_btn");
    EXPECT_EQ(Page(), 1);
    ASSERT_TRUE(PumpUntil([&] { return Page() == 2; }));
    EXPECT_TRUE(wnd->AllDone());
    Shot("page2-done");

    EXPECT_EQ(mine.Wait(std::chrono::seconds(10)), 128 + SIGTERM) << "this install's client is ended";
    EXPECT_TRUE(other.Running()) << "another install's client goes on";
    EXPECT_FALSE(Exists(Install())) << "every listed file, then the empty folder";
    EXPECT_TRUE(Exists(tmp / "other-install/queloraplay"));
    ExpectEntriesGone();

    ClickOn(L"immediate_ubinstallfinish_btn");
    EXPECT_TRUE(wnd->IsClosed());
}

TEST_F(UninstallWindowTest, OfTwoInstallsOnlyTheOneItWasStartedFromGoesWithTheEntriesThatNameIt) {
    const std::string manifest = R"([{"name": "queloraplay"}, {"name": "cache"}, {"name": "queloraplay-uninstall"},
                                     {"name": "uninstall.dat"}])";
    // The client's key holds the login both clients use: it goes with the
    // last install only.
    struct Case {
        const char* what;
        bool entriesNameThis;
        bool otherThere;
    } cases[] = {
        {"the entries name the other install", false, true},
        {"the entries name this install, handed to the other", true, true},
        {"the other install was deleted by hand", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string& folder : {Install(), OtherInstall()}) {
            for (const char* f : {"cache/a.png", "queloraplay-uninstall"}) WriteFile(folder + f, "x");
            WriteFile(folder + "uninstall.dat", manifest);
            WriteProductEntries(folder);
        }
        WriteFile(Manifest(), manifest);
        WriteProductEntries(c.entriesNameThis ? Install() : OtherInstall());
        testsupport::ChildProcess mine = StartClient(Install() + "queloraplay");
        std::optional<testsupport::ChildProcess> other;
        if (c.otherThere) other.emplace(StartClient(OtherInstall() + "queloraplay"));
        else fs::remove_all(OtherInstall());

        Open();
        ClickOn(L"immediate_uninstall_btn");
        ASSERT_TRUE(PumpUntil([&] { return Page() == 2; }));
        EXPECT_EQ(mine.Wait(std::chrono::seconds(10)), 128 + SIGTERM);
        EXPECT_FALSE(Exists(Install()));
        if (c.otherThere) {
            EXPECT_TRUE(other->Running());
            for (const char* f : {"queloraplay", "cache/a.png", "queloraplay-uninstall", "uninstall.dat"})
                EXPECT_TRUE(Exists(OtherInstall() + f)) << f;
        }
        if (c.otherThere) {
            // The entries name the install that remains, so that the player
            // still finds it and can remove it; the client's key stays, or
            // its client would ask for the login again.
            ExpectEntriesKept(OtherInstall());
            for (const std::string& entry : {uninstaller::StartMenuLaunchEntry(), Shortcut()}) {
                EXPECT_EQ(uninstaller::EntryHidesWithItsProgram(entry), c.entriesNameThis) << "written anew: " << entry;
            }
        } else {
            ExpectEntriesGone();
        }
        wnd.reset();
    }
}

TEST_F(UninstallWindowTest, AnUninstallThatRemovedNothingSaysWhatFailed) {
    struct Case {
        const char* what;
        std::string installFolder;
        std::optional<std::string> manifest;
        const wchar_t* text;
    } cases[] = {
        {"a manifest that is no JSON", Install(), R"([{"name": "queloraplay"},)",
         L"卸载失败：无法读取uninstall.dat，没有删除任何文件"},
        {"no manifest", Install(), std::nullopt, L"卸载失败：无法读取uninstall.dat，没有删除任何文件"},
        {"no install folder", "", R"([{"name": "queloraplay"}])", L"卸载失败：安装目录无法使用，没有删除任何文件"},
        {"the home folder", tmp / "home/", R"([{"name": "queloraplay"}])",
         L"卸载失败：安装目录无法使用，没有删除任何文件"},
    };
    WriteFile(Install() + "queloraplay", "x");
    WriteFile(tmp / "home/queloraplay", "x");
    WriteProductEntries();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(Manifest());
        if (c.manifest) WriteFile(Manifest(), *c.manifest);
        OpenFor(c.installFolder);
        ClickOn(L"immediate_uninstall_btn");
        ASSERT_TRUE(PumpUntil([&] { return wnd->AllDone(); }));
        PumpPeriods(30);
        EXPECT_EQ(Page(), 1) << "never the goodbye page";
        EXPECT_EQ(wnd->FailureText(), c.text);
        EXPECT_EQ(wnd->Text(L"unins_percent_lab"), c.text);
        if (c.installFolder.empty()) Shot("page1-failed");
        EXPECT_TRUE(Exists(Install() + "queloraplay"));
        EXPECT_TRUE(Exists(tmp / "home/queloraplay"));
        ExpectEntriesKept();
        ClickOn(L"close_btn");
        EXPECT_TRUE(wnd->IsClosed());
        wnd.reset();
    }
}

TEST_F(UninstallWindowTest, AFileThatCannotBeDeletedIsNamedAndTheUninstallCanBeRunAgain) {
    const std::string manifest = R"([{"name": "queloraplay"}, {"name": "cache"}, {"name": "log.txt"},
                                     {"name": "queloraplay-uninstall"}, {"name": "uninstall.dat"}])";
    for (const char* f : {"queloraplay", "cache/a.png", "cache/stuck.png", "log.txt", "queloraplay-uninstall"})
        WriteFile(Install() + f, "x");
    WriteFile(Install() + "uninstall.dat", manifest);
    WriteProductEntries();
    // A file nobody may delete: immutable for root, in a read-only folder
    // for anyone else.
    struct Stuck {
        std::string file, folder;
        bool root = ::geteuid() == 0;
        bool held = root ? testsupport::Run("chattr +i " + testsupport::Quote(file) + " 2>/dev/null") == 0
                         : ::chmod(folder.c_str(), 0555) == 0;
        void Release() {
            if (held && root) testsupport::Run("chattr -i " + testsupport::Quote(file));
            else if (held) ::chmod(folder.c_str(), 0755);
            held = false;
        }
        ~Stuck() { Release(); }
    } stuck{Install() + "cache/stuck.png", Install() + "cache"};
    if (!stuck.held) GTEST_SKIP() << "no file here can be made undeletable";

    WriteFile(Manifest(), manifest);
    Open();
    ClickOn(L"immediate_uninstall_btn");
    ASSERT_TRUE(PumpUntil([&] { return wnd->AllDone(); }));
    PumpPeriods(10);
    stuck.Release();
    EXPECT_EQ(Page(), 1);
    EXPECT_EQ(wnd->Text(L"unins_percent_lab"), L"卸载未完成：无法删除cache，请检查后再次卸载");
    Shot("page1-files-left");
    for (const char* kept : {"queloraplay", "queloraplay-uninstall", "uninstall.dat", "cache/stuck.png"})
        EXPECT_TRUE(Exists(Install() + kept)) << kept;
    EXPECT_FALSE(Exists(Install() + "log.txt"));
    ExpectEntriesKept();
    ClickOn(L"close_btn");
    wnd.reset();

    // Run again once the file may go: it finishes.
    WriteFile(Manifest(), manifest);
    Open();
    ClickOn(L"immediate_uninstall_btn");
    ASSERT_TRUE(PumpUntil([&] { return Page() == 2; }));
    EXPECT_FALSE(Exists(Install()));
    ExpectEntriesGone();
}

// The uninstall takes what the install's manifest lists when it begins, not
// the copy the window took when it opened: an update meanwhile wrote its new
// version folder there. The copy serves where that one cannot be read. What
// no manifest lists keeps the program folder, and the window names it.
TEST_F(UninstallWindowTest, TheManifestIsReadWhenTheUninstallBeginsAndWhatKeepsTheFolderIsNamed) {
    const std::string tail = R"(, {"name": "bin"}, {"name": "queloraplay"}, {"name": "queloraplay-uninstall"},
                                {"name": "uninstall.dat"}])";
    const std::string copy = R"([{"name": "bin-1"})" + tail, updated = R"([{"name": "bin-2"})" + tail;
    struct Case {
        const char* what;
        std::string manifest;  // the install's own, now
        const char* version;
        const char* left;  // what keeps the folder
    } cases[] = {
        {"an update while the window waited", updated, "bin-2", nullptr},
        {"the install's manifest cut", R"([{"name": "bin-1"}, {"na)", "bin-1", nullptr},
        {"a file no manifest lists", updated, "bin-2", "notes.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* program : {"queloraplay", "queloraplay-uninstall"}) {
            WriteFile(Install() + c.version + "/" + program, "x");
            fs::create_symlink(std::string("bin/") + program, Install() + program);
        }
        fs::create_symlink(c.version, Install() + "bin");
        WriteFile(Install() + "uninstall.dat", c.manifest);
        if (c.left) WriteFile(Install() + c.left, "mine");
        WriteFile(Manifest(), copy);
        WriteProductEntries();

        Open();
        ClickOn(L"immediate_uninstall_btn");
        ASSERT_TRUE(PumpUntil([&] { return Page() == 2 || (wnd->AllDone() && !wnd->FailureText().empty()); }));
        ExpectEntriesGone();
        if (c.left) {
            EXPECT_EQ(Page(), 1) << "never the goodbye page";
            EXPECT_EQ(wnd->FailureText(), L"卸载未完成：安装目录中还有notes.txt，请手动删除");
            Shot("page1-folder-left");
            EXPECT_EQ(wnd->Text(L"unins_percent_lab"), wnd->FailureText());
            EXPECT_EQ(ReadFile(Install() + c.left), "mine");
            EXPECT_EQ(std::distance(fs::directory_iterator(Install()), fs::directory_iterator()), 1);
        } else {
            EXPECT_FALSE(Exists(Install()));
        }
        fs::remove_all(Install());
        wnd.reset();
    }
}

TEST_F(UninstallWindowTest, TheBarWaitsJustAbove80ForTheEntriesAndTheMinimiseButtonKeepsTheWindow) {
    WriteFile(Install() + "queloraplay", "x");
    WriteFile(Manifest(), R"([{"name": "queloraplay"}])");
    WriteProductEntries();
    Open();
    ClickOn(L"min_btn");
    PumpPeriods(5);
    EXPECT_FALSE(wnd->IsClosed());
    EXPECT_TRUE(wnd->IsVisible());
    wnd->Restore();

    // Another writer of the hive holds it: the registry step waits.
    auto hive = std::make_unique<platform::FileLock>(uninstaller::ProductRegistry().OwnHivePath(
        platform::RegistryRoot::LocalMachine));
    ASSERT_TRUE(hive->Held());
    ClickOn(L"immediate_uninstall_btn");
    ASSERT_TRUE(PumpUntil([&] { return wnd->Text(L"unins_percent_lab") == L"81%"; }));
    PumpPeriods(30);
    EXPECT_EQ(wnd->Text(L"unins_percent_lab"), L"81%");
    EXPECT_TRUE(wnd->FilesDone());
    EXPECT_FALSE(wnd->ShortcutDone());
    EXPECT_TRUE(Exists(Shortcut())) << "the entries wait for the keys";

    hive.reset();
    ASSERT_TRUE(PumpUntil([&] { return Page() == 2; }));
    EXPECT_FALSE(Exists(Install()));
    ExpectEntriesGone();
}

TEST_F(UninstallWindowTest, KeepingTheProductDeletesNothing) {
    struct Case {
        const char* what;
        std::function<void(TestWnd&)> act;
    } cases[] = {
        {"继续使用", [this](TestWnd&) { ClickOn(L"immediate_stilluse_btn"); }},
        {"close_btn", [this](TestWnd&) { ClickOn(L"close_btn"); }},
        {"the window manager's close", [](TestWnd& w) { EXPECT_TRUE(w.OnSysCommand(SC_CLOSE)); }},
    };
    WriteFile(Install() + "queloraplay", "x");
    WriteFile(Manifest(), R"([{"name": "queloraplay"}])");
    WriteProductEntries();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Open();
        c.act(*wnd);
        EXPECT_TRUE(wnd->IsClosed());
        PumpPeriods(20);
        EXPECT_TRUE(wnd->ticks.empty());
        EXPECT_TRUE(Exists(Install() + "queloraplay"));
        ExpectEntriesKept();
        wnd.reset();
    }
}

TEST_F(UninstallWindowTest, TheBarWaitsForASlowManifestAndAHiddenWindowEndsWhenTheUninstallHasFinished) {
    WriteFile(Install() + "queloraplay", "x");
    WriteProductEntries();
    // The worker waits on this until the test writes the manifest into it.
    testsupport::MakeFifo(Manifest());

    Open();
    Shot("page0-ask");
    ClickOn(L"immediate_uninstall_btn");
    ASSERT_TRUE(PumpUntil([&] { return wnd->Text(L"unins_percent_lab") == L"51%"; }));
    Shot("page1-progress");
    // Thirty periods later the bar has not moved: it waits for the manifest.
    PumpPeriods(30);
    EXPECT_EQ(wnd->Text(L"unins_percent_lab"), L"51%");
    EXPECT_EQ(wnd->PaintManager().FindControl(L"pro_unins_lab")->GetFixedWidth(), 210);
    EXPECT_FALSE(wnd->FilesDone());

    // The first tick shows 30 of 411 pixels; each one then adds 5 pixels
    // until the bar stops just above half.
    ASSERT_GE(wnd->ticks.size(), 2u);
    EXPECT_EQ(wnd->ticks.front().widthBefore, 30);
    EXPECT_EQ(wnd->ticks.front().label, L"7%");
    for (size_t i = 1; i < wnd->ticks.size(); ++i)
        EXPECT_EQ(wnd->ticks[i].widthBefore, std::min(wnd->ticks[i - 1].widthBefore + 5, 210)) << i;
    EXPECT_EQ(wnd->ticks.back().widthBefore, 210);

    // Closed by the window manager meanwhile: hidden, and still uninstalling.
    EXPECT_TRUE(wnd->OnSysCommand(SC_CLOSE));
    EXPECT_FALSE(wnd->IsVisible());
    EXPECT_FALSE(wnd->IsClosed());

    FeedManifestFifo(R"([{"name": "queloraplay"}])");
    ASSERT_TRUE(PumpUntil([&] { return wnd->IsClosed(); }));
    EXPECT_TRUE(wnd->AllDone());
    EXPECT_EQ(Page(), 2);
    EXPECT_EQ(wnd->ticks.back().label, L"100%");
    EXPECT_FALSE(Exists(Install() + "queloraplay"));
    ExpectEntriesGone();
}

} // namespace
} // namespace uninstalltest
