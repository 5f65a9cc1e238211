// The payment window in a real window against the stand-in's stateful
// orders: the QR picture read back by a barcode reader, the countdown, the
// polls through every trade state, a new order by the other method, and a
// failed order.
#include <algorithm>
#include <cwchar>
#include <filesystem>

#include "AccountDialogTest.h"
#include "core/MsgBoxWnd.h"
#include "ui/MainWnd.h"
#include "ui/PayWnd.h"
#include "uikit/Button.h"

namespace uitest {
namespace {

// The window with its system command reachable.
struct TestPayWnd : CPayWnd {
    using CPayWnd::CPayWnd;
    using CPayWnd::OnSysCommand;
};

class PayWndTest : public AccountDialogTest {
protected:
    void SetUp() override {
        AccountDialogTest::SetUp();
        SignInForPayment();
    }

    // Orders answer these states one query after another.
    void Script(const Json::Value& states, const char* payTimes = "300") {
        Json::Value data;
        data["order_states"] = states;
        data["pay_times"] = payTimes;
        standin().SetData(data);
    }

    struct Window {
        explicit Window(int* bought) : wnd(L"1", L"501", bought) {
            wnd.Create(nullptr, L"Quelora", CMainWnd::kDialogStyle);
            wnd.ShowWindow(true);
        }
        CControlUI* Find(const wchar_t* name) { return wnd.PaintManager().FindControl(name); }
        std::wstring Message() { return Find(L"msg_pay")->GetText(); }
        // The seconds the countdown shows, or -1 when the message is not the
        // countdown's. The window's own timer runs too, so a test never
        // knows which second it has reached.
        int SecondsLeft() {
            int seconds = -1;
            wchar_t rest[16] = {};
            const std::wstring text = Message();
            if (std::swscanf(text.c_str(), L"请在%d%15ls", &seconds, rest) != 2 || std::wstring(rest) != L"秒内完成支付")
                return -1;
            return seconds;
        }
        bool Shows(const wchar_t* name) { return Find(name)->IsVisible(); }
        void Tick(unsigned id) { wnd.PaintManager().SendNotify(Find(L"msg_pay"), L"timer", id, 0); }
        void Click(const wchar_t* name) {
            wnd.PaintManager().UpdateLayout();
            wnd.PaintManager().Click(Center(Find(name)));
        }
        bool HasTimer(unsigned id) { return wnd.PaintManager().HasTimer(Find(L"msg_pay"), id); }
        TestPayWnd wnd;
    };

    // Waits until the order's code is on screen.
    static void WaitForCode(Window& w) {
        ASSERT_TRUE(PumpUntil([&] { return w.Shows(L"paycode_ctl"); }, 60000));
    }
    // One poll, and its answer handled: until done says so (the countdown
    // goes on meanwhile, so the message alone tells nothing).
    static void Poll(Window& w, const std::function<bool()>& done) {
        w.Tick(CPayWnd::kPollTimer);
        ASSERT_TRUE(PumpUntil(done, 60000));
    }
    static Json::Value States(std::initializer_list<Json::Value> states) {
        Json::Value list(Json::arrayValue);
        for (const Json::Value& s : states) list.append(s);
        return list;
    }

};

TEST_F(PayWndTest, ThePaidOrderClosesTheWindowWithTheBoughtCount) {
    Script(States({"NOTPAY", "USERPAYING", "SUCCESS"}));
    int bought = -1;
    Window w(&bought);
    WaitForCode(w);
    EXPECT_FALSE(w.Shows(L"wait_gif"));
    EXPECT_EQ(w.Find(L"price_lab")->GetText(), L"¥9.90");
    const int shown = w.SecondsLeft();
    EXPECT_TRUE(shown > 0 && shown <= 300) << platform::ToUtf8(w.Message());
    const std::wstring number = w.Find(L"msg_pay")->GetUserData();
    EXPECT_EQ(number.substr(0, 2), L"QO");

    // The picture on screen is the order's code.
    EXPECT_TRUE(PumpUntilDrawn(w.wnd.GetHWND()));
    SaveWindowShot(w.wnd.GetHWND(), "pay-window");
    const std::string shot = ScreenshotPath("pay-window");
    EXPECT_EQ(testsupport::RunOutput("zbarimg --raw -q '" + shot + "'"),
              "https://pay.quelora.invalid/qr/" + platform::ToUtf8(number) + "\n");
    Json::Value order = standin().RequestsTo("/Box/Order/pay")[0];
    EXPECT_NE(order["body"].asString().find("pay_type=1&"), std::string::npos);

    const int before = w.SecondsLeft();
    w.Tick(CPayWnd::kCountdownTimer);
    EXPECT_GE(w.SecondsLeft(), 0);
    EXPECT_LT(w.SecondsLeft(), before);

    Poll(w, [&] { return w.HasTimer(CPayWnd::kPollTimer); });  // NOTPAY: polled again
    Poll(w, [&] { return w.Message() == L"支付中请稍候..."; });  // USERPAYING
    EXPECT_FALSE(w.HasTimer(CPayWnd::kCountdownTimer));
    EXPECT_TRUE(w.HasTimer(CPayWnd::kPollTimer));
    Poll(w, [&] { return w.Message() == L"支付成功，页面将于2秒后自动退出。"; });
    EXPECT_EQ(bought, 3);
    EXPECT_TRUE(w.Shows(L"wait_gif"));
    EXPECT_FALSE(w.Shows(L"paycode_ctl"));
    SaveWindowShot(w.wnd.GetHWND(), "pay-window-paid");
    ASSERT_TRUE(PumpUntil([&] { return w.wnd.IsClosed(); }));
    EXPECT_EQ(w.wnd.GetCloseCode(), 1);
}

TEST_F(PayWndTest, SettledOrdersThatWereNotPaid) {
    struct Case {
        Json::Value state;
        std::wstring message;
        bool refresh;  // the refresh button takes the code's place
    } cases[] = {
        {"CLOSED", L"支付已关闭", true},
        {"REVOKED", L"支付已撤销", true},
        {"REFUND", L"转入退款", false},
    };
    Json::Value error(Json::objectValue);
    error["trade_state"] = "PAYERROR";
    error["return_msg"] = "余额不足";
    for (Case c : {cases[0], cases[1], cases[2], Case{error, L"支付失败，余额不足", true}}) {
        SCOPED_TRACE(platform::ToUtf8(c.message));
        Script(States({c.state}));
        int bought = -1;
        Window w(&bought);
        WaitForCode(w);
        Poll(w, [&] { return w.Message() == c.message; });
        EXPECT_EQ(w.Shows(L"wait_flush"), c.refresh);
        EXPECT_FALSE(w.HasTimer(CPayWnd::kPollTimer));
        EXPECT_FALSE(w.HasTimer(CPayWnd::kCountdownTimer));
        if (c.refresh) SaveWindowShot(w.wnd.GetHWND(), "pay-window-settled");
        w.Click(L"close_btn");
        EXPECT_EQ(w.wnd.GetCloseCode(), 0);
        EXPECT_EQ(bought, -1);
    }
}

TEST_F(PayWndTest, CountdownExpiresAndTheOtherMethodAsksForANewOrder) {
    Script(States({"NOTPAY"}), "2");
    int bought = -1;
    Window w(&bought);
    WaitForCode(w);
    w.Tick(CPayWnd::kCountdownTimer);
    w.Tick(CPayWnd::kCountdownTimer);
    EXPECT_EQ(w.Message(), L"");
    EXPECT_TRUE(w.Shows(L"wait_flush"));
    EXPECT_FALSE(w.HasTimer(CPayWnd::kCountdownTimer));
    EXPECT_TRUE(w.HasTimer(CPayWnd::kPollTimer)) << "a late payment still counts";
    // No seconds left: NOTPAY ends the polling.
    const size_t asked = standin().RequestsTo("/Box/Order/query").size();
    Poll(w, [&] { return standin().RequestsTo("/Box/Order/query").size() > asked; });
    EXPECT_TRUE(PumpUntil([&] { return !w.HasTimer(CPayWnd::kPollTimer); }, 60000));

    const std::wstring first = w.Find(L"msg_pay")->GetUserData();
    Script(States({"NOTPAY"}), "300");
    w.Click(L"wechatpay_btn");
    EXPECT_TRUE(w.Shows(L"wait_gif"));
    ASSERT_TRUE(PumpUntil([&] { return w.Find(L"msg_pay")->GetUserData() != first; }, 60000));
    EXPECT_TRUE(w.Shows(L"paycode_ctl"));
    EXPECT_TRUE(static_cast<COptionUI*>(w.Find(L"wechatpay_btn")->GetInterface(L"Option"))->IsSelected());
    Json::Value orders = standin().RequestsTo("/Box/Order/pay");
    ASSERT_EQ(orders.size(), 2u);
    EXPECT_NE(orders[1]["body"].asString().find("pay_type=2&"), std::string::npos);

    // An answer about the old order is not about what is on screen.
    WideText old{first};
    w.wnd.OnOrderQueried(std::unique_ptr<OrderQueryResult>(new OrderQueryResult{L"SUCCESS", L"", 9}),
                         std::make_unique<WideText>(old));
    EXPECT_EQ(bought, -1);
    EXPECT_GT(w.SecondsLeft(), 0) << platform::ToUtf8(w.Message());
}

TEST_F(PayWndTest, AFailedOrderShowsWhyAndOffersARefresh) {
    g_Data.SetToken("expired");
    int bought = -1;
    std::string boxText;
    Watchdog dog(20000);
    // The box comes over the window; read it and close it as a person would.
    std::function<void()> closeBox = [&] {
        GtkWidget* box = nullptr;
        GList* all = gtk_window_list_toplevels();
        for (GList* l = all; l; l = l->next)
            if (gtk_widget_get_visible(GTK_WIDGET(l->data)) &&
                gtk_window_get_transient_for(GTK_WINDOW(l->data)) != nullptr)
                box = GTK_WIDGET(l->data);
        g_list_free(all);
        if (!box) return Later(50, closeBox);
        boxText = "shown";
        gtk_window_close(GTK_WINDOW(box));
    };
    Later(50, closeBox);
    Window w(&bought);
    ASSERT_TRUE(PumpUntil([&] { return w.Shows(L"wait_flush"); }, 60000));
    ASSERT_TRUE(PumpUntil([&] { return !boxText.empty(); }));
    EXPECT_EQ(w.Message(), L"支付订单获取失败");
    EXPECT_FALSE(w.Shows(L"paycode_ctl"));
    EXPECT_FALSE(w.Shows(L"wait_gif"));

    // The refresh asks again with the selected method.
    g_Data.SetToken(standin().CreateSession("20001"));
    w.Click(L"wait_flush");
    WaitForCode(w);
    EXPECT_EQ(standin().RequestsTo("/Box/Order/pay").size(), 2u);
    EXPECT_TRUE(w.wnd.OnSysCommand(SC_CLOSE));
    EXPECT_EQ(w.wnd.GetCloseCode(), 0);
}

// The client's message box as it draws itself, without a window.
struct DrawnBox : CMsgBoxWnd {
    using CMsgBoxWnd::CMsgBoxWnd;
    CPaintManagerUI& Open() {
        EXPECT_TRUE(BuildLayout());
        GetPaintManager()->SendWindowInit();
        GetPaintManager()->UpdateLayout();
        return *GetPaintManager();
    }
};

// Pixels of the window's rectangle rc that differ from what pm paints there.
int DifferingPixels(GtkWidget* window, CPaintManagerUI& pm, const UiRect& rc) {
    GdkPixbuf* screen =
        gdk_pixbuf_get_from_window(gtk_widget_get_window(window), rc.left, rc.top, rc.Width(), rc.Height());
    if (!screen) return -1;
    cairo_surface_t* drawn = pm.RenderToSurface();
    cairo_surface_flush(drawn);
    const int stride = gdk_pixbuf_get_rowstride(screen), channels = gdk_pixbuf_get_n_channels(screen);
    const guchar* px = gdk_pixbuf_read_pixels(screen);
    const unsigned char* own = cairo_image_surface_get_data(drawn);
    const int ownStride = cairo_image_surface_get_stride(drawn);
    int differing = 0;
    for (int y = 0; y < rc.Height(); ++y)
        for (int x = 0; x < rc.Width(); ++x) {
            const guchar* p = px + y * stride + x * channels;
            const uint32_t k = *reinterpret_cast<const uint32_t*>(own + (rc.top + y) * ownStride + (rc.left + x) * 4);
            const int d = std::max({std::abs(int(p[0]) - int((k >> 16) & 0xFF)), std::abs(int(p[1]) - int((k >> 8) & 0xFF)),
                                    std::abs(int(p[2]) - int(k & 0xFF))});
            differing += d > 48;
        }
    cairo_surface_destroy(drawn);
    g_object_unref(screen);
    return differing;
}

TEST_F(PayWndTest, ACodeThatCannotBeDrawnSaysSoAndStartsNoCountdown) {
    // The picture of the code cannot be written where it goes.
    std::filesystem::create_directories(tmp / "app/cache/PayCode.png");
    int bought = -1;
    Watchdog dog(20000);
    Window w(&bought);
    int differing = -1, differingFromAnother = -1;
    std::function<void()> look = [&] {
        GtkWidget* box = FindShownWindow(w.wnd.GetHWND(), "Quelora");
        if (!box) return Later(50, look);
        EXPECT_TRUE(PumpUntilDrawn(box));
        SaveWindowShot(box, "pay-window-code-failed");
        // The box on screen is the one with these texts, not another.
        DrawnBox expected(L"解码失败", L"支付二维码解码失败", 1, L"我知道了", L"取消");
        DrawnBox another(L"支付订单获取失败", L"支付二维码解码失败", 1, L"我知道了", L"取消");
        CPaintManagerUI& pm = expected.Open();
        UiRect rc = pm.FindControl(L"msgbox_title")->GetPos();
        for (const wchar_t* part : {L"msgbox_text", L"msgbox_ok"}) {
            const UiRect r = pm.FindControl(part)->GetPos();
            rc = UiRect{std::min(rc.left, r.left), std::min(rc.top, r.top), std::max(rc.right, r.right),
                        std::max(rc.bottom, r.bottom)};
        }
        differing = DifferingPixels(box, pm, rc);
        differingFromAnother = DifferingPixels(box, another.Open(), rc);
        gtk_window_close(GTK_WINDOW(box));
    };
    Later(50, look);
    ASSERT_TRUE(PumpUntil([&] { return differing >= 0; }, 60000));
    EXPECT_EQ(differing, 0) << "pixels of the box that are not the failure's texts";
    EXPECT_GT(differingFromAnother, 20) << "the comparison tells texts apart";

    // No countdown, no polling; the square keeps no code.
    Pump(50);
    EXPECT_FALSE(w.HasTimer(CPayWnd::kCountdownTimer));
    EXPECT_FALSE(w.HasTimer(CPayWnd::kPollTimer));
    EXPECT_EQ(w.Message(), L"");
    EXPECT_EQ(w.Find(L"paycode_ctl")->GetBkImage().find(L"PayCode.png"), std::wstring::npos);
    EXPECT_TRUE(w.wnd.OnSysCommand(SC_CLOSE));
}

} // namespace
} // namespace uitest
