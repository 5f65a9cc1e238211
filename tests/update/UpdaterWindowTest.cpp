// The updater's window and worker in this test program, against the stand-in
// service over TLS: every road from the description to the installer's start
// or to a failure box. The boxes are the real GTK dialogs, answered here as
// a person would answer them.
#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtk/gtk.h>
#include <json/json.h>

#include "core/HttpClient.h"
#include "core/SystemHelpers.h"
#include "skins/SkinZip.h"
#include "support/Standin.h"
#include "support/StandinSuite.h"
#include "support/TempDir.h"
#include "uikit/PaintManager.h"
#include "uikit/Window.h"
#include "update/MainWnd.h"
#include "update/PackageSupport.h"
#include "update/UpdaterState.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Standin;

// The text before the first ".": a status without its moving dots.
std::wstring WithoutDots(const std::wstring& text) { return text.substr(0, text.find(L'.')); }

bool WaitFor(const std::function<bool()>& done, std::chrono::seconds timeout = std::chrono::seconds(30)) {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// What the window showed while it ran.
struct Observed {
    struct Box {
        std::string title;
        std::string text;
        std::wstring status;  // the status line when the box came
    };
    std::vector<Box> boxes;
    std::vector<std::wstring> statuses;  // each new status line, dots left out
    std::wstring content;
    int maxFill = 0;
    int percent = 0;
};

// The window, with its watchdog's timer at the test's hand.
class TestWindow : public CMainWnd {
public:
    using CMainWnd::CMainWnd;
    void WatchdogTick() { OnTimer(kWatchdogTimer); }
};

class UpdaterWindowTest : public testsupport::StandinSuite<> {
protected:
    static void SetUpTestSuite() {
        StandinSuite::SetUpTestSuite();
        ASSERT_TRUE(uikit::InitKit());
        std::string_view zip = skins::UpdateSkinZip();
        ASSERT_TRUE(CPaintManagerUI::SetResourceZip(zip.data(), zip.size()));
    }

    void SetUp() override {
        Service().Reset();
        fs::create_directories(m_tmp / "prog/update");
        updater::SetBaseFolder(Utf8ToWide(m_tmp / "prog/update/"));
        updater::SetDownloadPath(L"");
        updater::g_keepDownloading = true;
    }

    static Standin& Service() { return Standin::Shared(); }
    std::string Record() const { return m_tmp / "installer-ran"; }
    // What the installer is told: update the install the updater belongs to.
    std::string Recorded() const { return "2\nupdate-install\n" + m_tmp / "prog/" + "\n"; }
    // This install's client, which writes a line into ClientStarts() each
    // time it starts.
    void PutClient() {
        testsupport::WriteFile(m_tmp / "prog/queloraplay",
                               "#!/bin/sh\necho started >> " + testsupport::Quote(ClientStarts()) + "\n");
        fs::permissions(m_tmp / "prog/queloraplay", fs::perms::owner_all);
    }
    std::string ClientStarts() const { return m_tmp / "client-starts"; }
    size_t ClientStartCount() const {
        if (!fs::exists(ClientStarts())) return 0;
        const std::string lines = testsupport::ReadFile(ClientStarts());
        return static_cast<size_t>(std::count(lines.begin(), lines.end(), '\n'));
    }
    std::string DownFile(const std::string& name) const { return m_tmp / ("prog/update/downfile/" + name); }

    // Switches the announcement on and returns the description it gives.
    Json::Value Announce(Json::Value settings) { return updatetest::Announce(Service(), settings, Record()); }
    static std::string Text(const Json::Value& description) { return updatetest::Text(description); }

    static std::string InstallerName(const Json::Value& description) {
        std::string url = description["file_url"].asString();
        return url.substr(url.rfind('/') + 1);
    }

    // GETs of the installer, oldest first.
    std::vector<Json::Value> InstallerGets() {
        std::vector<Json::Value> gets;
        for (const Json::Value& r : Service().Requests())
            if (r["method"].asString() == "GET" && r["path"].asString().rfind("/files/update/", 0) == 0)
                gets.push_back(r);
        return gets;
    }
    // The port of each.
    std::vector<std::string> InstallerFetches() {
        std::vector<std::string> ports;
        for (const Json::Value& r : InstallerGets()) ports.push_back(r["port"].asString());
        return ports;
    }

    // Runs the window on the description until it ends. answers: what each box
    // is answered with, in turn (then OK). act runs on the UI thread every
    // 20 ms with the window and the number of that tick.
    Observed Run(const std::string& description, int watchdogTicks = CMainWnd::kWatchdogTicks,
                 std::vector<GtkResponseType> answers = {},
                 std::function<void(TestWindow&, int)> act = nullptr) {
        Observed seen;
        TestWindow window(Utf8ToWide(description), watchdogTicks);
        window.Create(nullptr, L"QueloraUpdate");
        CPaintManagerUI* pm = window.GetPaintManager();
        auto status = [pm] {
            CControlUI* tip = pm ? pm->FindControl(L"tip_lab") : nullptr;
            return tip ? WithoutDots(tip->GetText()) : std::wstring();
        };
        struct Ticker {
            std::function<void()> fn;
            static gboolean Tick(gpointer self) {
                static_cast<Ticker*>(self)->fn();
                return G_SOURCE_CONTINUE;
            }
        };
        std::set<GtkWidget*> answered;
        std::vector<GSource*> actions;
        int tick = 0;
        Ticker ticker{[&] {
            if (!pm) return;
            std::wstring now = status();
            if (seen.statuses.empty() || seen.statuses.back() != now) seen.statuses.push_back(now);
            if (CControlUI* fill = pm->FindControl(L"pro_bk_lab")) seen.maxFill = std::max(seen.maxFill, fill->GetFixedWidth());
            if (CControlUI* edit = pm->FindControl(L"update_content_edit")) seen.content = edit->GetText();
            GList* all = gtk_window_list_toplevels();
            for (GList* l = all; l; l = l->next) {
                GtkWidget* w = GTK_WIDGET(l->data);
                if (!GTK_IS_MESSAGE_DIALOG(w) || !gtk_widget_get_visible(w) || answered.count(w)) continue;
                answered.insert(w);
                gchar* text = nullptr;
                g_object_get(w, "text", &text, nullptr);
                seen.boxes.push_back({gtk_window_get_title(GTK_WINDOW(w)), text ? text : "", status()});
                g_free(text);
                GtkResponseType answer = GTK_RESPONSE_OK;
                if (!answers.empty()) {
                    answer = answers.front();
                    answers.erase(answers.begin());
                }
                gtk_dialog_response(GTK_DIALOG(w), answer);
            }
            g_list_free(all);
            if (act) {
                // On a source of its own: what it does may open a box, which
                // this tick must stay free to answer.
                struct Call {
                    std::function<void(TestWindow&, int)>* act;
                    TestWindow* window;
                    int tick;
                };
                GSource* once = g_idle_source_new();
                g_source_set_callback(
                    once,
                    [](gpointer p) {
                        auto* c = static_cast<Call*>(p);
                        (*c->act)(*c->window, c->tick);
                        return G_SOURCE_REMOVE;
                    },
                    new Call{&act, &window, tick}, [](gpointer p) { delete static_cast<Call*>(p); });
                g_source_attach(once, nullptr);
                actions.push_back(once);
            }
            ++tick;
        }};
        guint source = g_timeout_add(20, &Ticker::Tick, &ticker);
        window.CenterWindow();
        window.ShowModal();
        g_source_remove(source);
        for (GSource* once : actions) {
            g_source_destroy(once);
            g_source_unref(once);
        }
        seen.percent = window.Percent();
        return seen;
    }

    // What the X server shows of the window, for a person to look at.
    static void Shot(TestWindow& window, const std::string& name) {
        GdkWindow* gw = gtk_widget_get_window(window.GetHWND());
        GdkPixbuf* pb = gw ? gdk_pixbuf_get_from_window(gw, 0, 0, gdk_window_get_width(gw), gdk_window_get_height(gw))
                           : nullptr;
        ASSERT_TRUE(pb);
        const std::string dir = std::string(QUELORA_BINARY_DIR) + "/screenshots";
        fs::create_directories(dir);
        gdk_pixbuf_save(pb, (dir + "/update-window-" + name + ".png").c_str(), "png", nullptr, nullptr);
        g_object_unref(pb);
    }

    testsupport::TempDir m_tmp;
};

TEST_F(UpdaterWindowTest, InstallerRunsOnceItsDigestMatched) {
    // A version text longer than the content line holds is cut to its 63
    // characters.
    Json::Value settings;
    settings["version_no"] = "2.3.0-" + std::string(70, 'x');
    Json::Value description = Announce(settings);
    Observed seen = Run(Text(description));
    EXPECT_TRUE(seen.boxes.empty());
    EXPECT_EQ(seen.content, L"最新版本：2.3.0-" + std::wstring(52, L'x'));
    EXPECT_EQ(seen.percent, 100);
    ASSERT_TRUE(WaitFor([&] { return fs::exists(Record()); }));
    EXPECT_EQ(testsupport::ReadFile(Record()), Recorded());
    EXPECT_EQ(InstallerFetches(), std::vector<std::string>{"primary"});
    // Only the checked file is left, under its own name.
    EXPECT_TRUE(fs::is_regular_file(DownFile(InstallerName(description))));
    EXPECT_FALSE(fs::exists(DownFile(InstallerName(description) + ".part")));
}

TEST_F(UpdaterWindowTest, FileAlreadyThereWithTheRightDigestStartsAtOnce) {
    Json::Value description = Announce(Json::Value(Json::objectValue));
    const std::string name = InstallerName(description);
    testsupport::WriteFile(DownFile(name), Service().Get("/files/update/" + name));
    Service().Reset();  // no request from here on, and the installer stays announced
    Announce(Json::Value(Json::objectValue));

    Observed seen = Run(Text(description));
    EXPECT_TRUE(seen.boxes.empty());
    EXPECT_TRUE(InstallerFetches().empty());
    EXPECT_EQ(seen.maxFill, 325);  // the bar jumps to its cap
    ASSERT_TRUE(WaitFor([&] { return fs::exists(Record()); }));
    EXPECT_EQ(testsupport::ReadFile(Record()), Recorded());
}

TEST_F(UpdaterWindowTest, DeadFirstAddressFallsBackToTheSpare) {
    Json::Value settings;
    settings["dead_first"] = true;
    Observed seen = Run(Text(Announce(settings)));
    EXPECT_TRUE(seen.boxes.empty());
    EXPECT_EQ(InstallerFetches(), std::vector<std::string>{"fallback"});
    ASSERT_TRUE(WaitFor([&] { return fs::exists(Record()); }));
}

TEST_F(UpdaterWindowTest, WrongDigestTwiceEndsInFailureAndStartsNothing) {
    PutClient();
    Json::Value settings;
    settings["wrong_digest"] = true;
    Json::Value description = Announce(settings);
    Observed seen = Run(Text(description));
    ASSERT_EQ(seen.boxes.size(), 1u);
    EXPECT_EQ(seen.boxes[0].title, "QueloraUpdate");
    EXPECT_EQ(seen.boxes[0].text, "更新失败！");
    EXPECT_EQ(seen.boxes[0].status, L"下载失败");
    // The second round came three seconds after the first, as the service
    // saw them: the window's loop may get to the statuses late.
    EXPECT_NE(std::find(seen.statuses.begin(), seen.statuses.end(), L"下载失败，正在准备进行第二次尝试"),
              seen.statuses.end());
    const std::vector<Json::Value> gets = InstallerGets();
    ASSERT_EQ(gets.size(), 2u);
    EXPECT_GE(gets[1]["at"].asDouble() - gets[0]["at"].asDouble(), 3.0);
    // Each round fetched the whole file once; neither left a file behind
    // that a later attempt would only resume.
    EXPECT_TRUE(gets[1]["range"].isNull()) << gets[1]["range"].asString();
    EXPECT_TRUE(fs::is_empty(m_tmp / "prog/update/downfile"));
    EXPECT_FALSE(fs::exists(Record()));
    EXPECT_TRUE(WaitFor([&] { return ClientStartCount() == 1; })) << "the old client was not started again";
}

TEST_F(UpdaterWindowTest, WholeFileWithAWrongDigestIsFetchedAnew) {
    // A whole installer of the right size but other bytes, left by an earlier
    // run: resuming it gives nothing new, so it must go before the next round.
    Json::Value description = Announce(Json::Value(Json::objectValue));
    const std::string name = InstallerName(description);
    std::string bytes = Service().Get("/files/update/" + name);
    bytes.back() ^= 0x55;
    testsupport::WriteFile(DownFile(name + ".part"), bytes);

    Observed seen = Run(Text(description));
    EXPECT_TRUE(seen.boxes.empty());
    ASSERT_TRUE(WaitFor([&] { return fs::exists(Record()); }));
    EXPECT_EQ(testsupport::ReadFile(Record()), Recorded());
}

TEST_F(UpdaterWindowTest, StalledTransferEndsThroughTheWatchdog) {
    Json::Value settings;
    settings["size"] = 64 * 1024;
    settings["stall"] = 16 * 1024;
    Json::Value description = Announce(settings);
    Observed seen = Run(Text(description), 2);
    ASSERT_EQ(seen.boxes.size(), 1u);
    EXPECT_EQ(seen.boxes[0].text, "下载超时,请到官网重新下载最新版！");
    EXPECT_EQ(seen.boxes[0].status, L"下载失败");
    EXPECT_FALSE(fs::exists(Record()));
    // What arrived stays, for the next run to resume.
    EXPECT_EQ(fs::file_size(DownFile(InstallerName(description) + ".part")), 16u * 1024);
}

TEST_F(UpdaterWindowTest, CloseButtonAsksFirstAndThenStopsWithoutInstaller) {
    Json::Value settings;
    settings["size"] = 400 * 1024;
    settings["rate"] = 40 * 1024;
    Json::Value description = Announce(settings);
    int clicks = 0;
    Observed seen = Run(Text(description), CMainWnd::kWatchdogTicks, {GTK_RESPONSE_CANCEL, GTK_RESPONSE_OK},
                        [&](TestWindow& w, int tick) {
                            // Two clicks on the close button a second apart, while it downloads.
                            if (tick % 50 != 25 || clicks == 2 || w.IsClosed()) return;
                            ++clicks;
                            CPaintManagerUI* pm = w.GetPaintManager();
                            pm->SendNotify(pm->FindControl(L"close_btn"), L"click");
                        });
    ASSERT_EQ(seen.boxes.size(), 2u);
    for (const Observed::Box& box : seen.boxes) EXPECT_EQ(box.text, "更新过程中关闭窗口可能会损坏文件！确定关闭吗？");
    EXPECT_EQ(clicks, 2);
    EXPECT_GT(seen.maxFill, 1) << "the bar did not follow the transfer";
    EXPECT_FALSE(fs::exists(Record()));
    EXPECT_FALSE(fs::exists(DownFile(InstallerName(description))));
}

TEST_F(UpdaterWindowTest, UnreadableDescriptionsEndWithTheirBox) {
    Json::Value description = Announce(Json::Value(Json::objectValue));
    const std::string url = description["file_url"].asString();
    const std::string folder = url.substr(0, url.rfind('/') + 1);
    auto with = [&](const char* member, const std::string& value) {
        Json::Value d = description;
        d[member] = value;
        return Text(d);
    };
    struct Case {
        std::string what;
        std::string description;
        std::string box;
    } cases[] = {
        {"not JSON", "{\"check_code\":", "更新信息错误，请到官网重新下载最新版"},
        {"no digest", with("file_md5", ""), "更新失败！md5 is empty"},
        {"no address", with("file_url", ""), "更新失败！"},
        {"name ..", with("file_url", folder + ".."), "更新失败！"},
        {"name .", with("file_url", folder + "."), "更新失败！"},
        {"name with \\", with("file_url", folder + "..\\..\\queloraplay"), "更新失败！"},
        {"empty last piece", with("file_url", folder + "/"), "更新失败！"},
        {"plain http", with("file_url", "http" + url.substr(5)), "更新失败！"},
    };
    PutClient();
    const std::string client = testsupport::ReadFile(m_tmp / "prog/queloraplay");
    size_t starts = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        updater::g_keepDownloading = true;
        Observed seen = Run(c.description);
        ASSERT_EQ(seen.boxes.size(), 1u);
        EXPECT_EQ(seen.boxes[0].text, c.box);
        EXPECT_NE(seen.boxes[0].status, L"下载失败") << "refused only after trying to download";
        // After the box the client that the update ended runs again.
        EXPECT_TRUE(WaitFor([&] { return ClientStartCount() == starts + 1; }));
        starts = ClientStartCount();
    }
    EXPECT_TRUE(InstallerFetches().empty());
    EXPECT_EQ(testsupport::ReadFile(m_tmp / "prog/queloraplay"), client);
    EXPECT_FALSE(fs::exists(Record()));
}

TEST_F(UpdaterWindowTest, FailedInstallerSaysWhyAndTheOldClientRunsAgain) {
    PutClient();
    // The installer of the next version, made by scripts/package.sh.
    updatetest::WriteVersion(m_tmp / "v2", "v2", m_tmp / "v2-started");
    ASSERT_TRUE(updatetest::MakePackage(m_tmp / "v2", m_tmp / "package/queloraplay-setup.run"));
    testsupport::WriteFile(m_tmp / "windows/queloraplay-setup.exe", "MZ\x90\0\x03 not a makeself archive");
    // status: the status line under the box; an installer that ran says so.
    struct Case {
        const char* what;
        std::string package;
        std::vector<std::string> says;
        std::wstring status;
    } cases[] = {
        // It takes a moment, as a real one does: long enough for a picture.
        {"exits 3", updatetest::MakeselfInstaller(m_tmp / "exit3/queloraplay-setup.run",
                                                   "sleep 1\necho '磁盘空间不足: /home' >&2\nexit 3\n"),
         {"更新失败！安装程序未能完成（退出码 3）。\n磁盘空间不足: /home"}, L"正在安装"},
        {"not an installer", m_tmp / "windows/queloraplay-setup.exe", {"更新失败！下载的文件不是安装程序。"},
         L"正在下载"},
        // The updater's install holds no install any more (moved away).
        {"install moved", m_tmp / "package/queloraplay-setup.run",
         {"更新失败！安装程序未能完成（退出码 1）。", "no install of Quelora in " + m_tmp / "prog"}, L"正在安装"},
    };
    size_t starts = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        updater::g_keepDownloading = true;
        Json::Value settings;
        settings["package"] = c.package;
        bool shot = false, watched = false;
        Observed seen = Run(Text(Announce(settings)), CMainWnd::kWatchdogTicks, {}, [&](TestWindow& window, int) {
            CControlUI* tip = window.GetPaintManager()->FindControl(L"tip_lab");
            if (!tip || WithoutDots(tip->GetText()) != L"正在安装") return;
            // The download's watchdog would end a slow installer as a
            // stalled transfer.
            watched = watched || window.HasTimer(CMainWnd::kWatchdogTimer);
            if (shot) return;
            shot = true;
            Shot(window, "installing");
        });
        EXPECT_FALSE(watched) << "the watchdog ran while the installer did";
        ASSERT_EQ(seen.boxes.size(), 1u);
        EXPECT_EQ(seen.boxes[0].title, "QueloraUpdate");
        EXPECT_EQ(seen.boxes[0].status, c.status);
        for (const std::string& part : c.says) EXPECT_NE(seen.boxes[0].text.find(part), std::string::npos) << seen.boxes[0].text;
        EXPECT_TRUE(WaitFor([&] { return ClientStartCount() == starts + 1; })) << "the old client did not start";
        starts = ClientStartCount();
    }
    EXPECT_FALSE(fs::exists(m_tmp / "v2-started"));
}

TEST_F(UpdaterWindowTest, PartialFileThatIsALinkIsNotFollowed) {
    Json::Value description = Announce(Json::Value(Json::objectValue));
    testsupport::WriteFile(m_tmp / "elsewhere", "someone else's file");
    fs::create_directories(m_tmp / "prog/update/downfile");
    fs::create_symlink(m_tmp / "elsewhere", DownFile(InstallerName(description) + ".part"));
    Observed seen = Run(Text(description));
    EXPECT_TRUE(seen.boxes.empty());
    ASSERT_TRUE(WaitFor([&] { return fs::exists(Record()); }));
    EXPECT_EQ(testsupport::ReadFile(m_tmp / "elsewhere"), "someone else's file");
}

TEST_F(UpdaterWindowTest, WatchdogGivesUpAfterSixtyTicksWithoutProgress) {
    Json::Value settings;
    settings["size"] = 64 * 1024;
    settings["stall"] = 16 * 1024;
    Json::Value description = Announce(settings);
    const std::string partial = DownFile(InstallerName(description) + ".part");
    int ticks = -1;
    Observed seen = Run(Text(description), CMainWnd::kWatchdogTicks, {}, [&](TestWindow& w, int) {
        std::error_code ec;
        if (ticks >= 0 || w.IsClosed() || fs::file_size(partial, ec) < 16 * 1024 || ec) return;
        // Ticks of its timer until the watchdog ends the window: the timer
        // itself may have ticked a few times since the transfer stalled, and
        // the first tick may still see the last progress.
        for (ticks = 0; ticks < 100 && !w.IsClosed(); ++ticks) w.WatchdogTick();
    });
    ASSERT_EQ(seen.boxes.size(), 1u);
    EXPECT_EQ(seen.boxes[0].text, "下载超时,请到官网重新下载最新版！");
    EXPECT_GE(ticks, 55);
    EXPECT_LE(ticks, 61);
}

} // namespace
