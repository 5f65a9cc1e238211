// The pop-up web window in real windows under Xvfb, on pages of the stand-in
// service: the login token only for the service's own origin, the page's
// "close" and the close request from outside, the purchase page of the one
// game whose servers are sold; and its layout without a display.
#include <webkit2/webkit2.h>

#include "AccountDialogTest.h"
#include "core/ServiceConfig.h"
#include "ui/MainWnd.h"
#include "ui/PopupWebWnd.h"
#include "webview/WebUI.h"

namespace uitest {
namespace {

// Pages come from other processes; generous for sanitizer builds, only
// reached on failure.
constexpr int kPageMs = 60000;

// Runs fn on the main loop after ms, unless the guard goes first.
class Timed {
public:
    Timed(int ms, std::function<void()> fn) : m_fn(std::move(fn)) {
        m_source = g_timeout_add(static_cast<guint>(ms), [](gpointer self) -> gboolean {
            auto* t = static_cast<Timed*>(self);
            t->m_source = 0;
            t->m_fn();
            return G_SOURCE_REMOVE;
        }, this);
    }
    ~Timed() {
        if (m_source) g_source_remove(m_source);
    }
    Timed(const Timed&) = delete;
    Timed& operator=(const Timed&) = delete;

private:
    std::function<void()> m_fn;
    guint m_source = 0;
};

class PopupWebWndTest : public AccountDialogTest {
protected:
    void SetUp() override {
        if (!uikit::HasDisplay()) GTEST_SKIP() << "no display";
        AccountDialogTest::SetUp();
        g_Data.SetToken("tok-0123456789abcdef");
    }

    // The page's title once it starts with prefix ("" when it never did).
    static std::string TitleOf(CPopupWebWnd* popup, const std::string& prefix) {
        std::string title;
        bool ok = PumpUntil(
            [&] {
                CWebUI* web = popup->GetWebUI();
                title = web ? platform::ToUtf8(web->GetTitle()) : std::string();
                return title.rfind(prefix, 0) == 0;
            },
            kPageMs);
        return ok ? title : std::string();
    }

    // Opens a pop-up on url; once it is on screen, act(pop-up). Returns the
    // close code (-1 when it was still open after the test's own time).
    int Run(const std::string& url, std::function<void(CPopupWebWnd*)> act) {
        int code = 0;
        bool acted = false;
        {
            CPopupWebWnd popup(platform::FromUtf8(url), 0);
            popup.Create(nullptr, L"幻兽帕鲁服务");
            Timed step(50, [&] {
                acted = true;
                act(&popup);
            });
            // A failed step must not leave the loop running.
            Timed limit(2 * kPageMs, [&] { popup.Close(-1); });
            code = popup.ShowModal();
            EXPECT_EQ(CPopupWebWnd::Current(), &popup);
        }
        EXPECT_TRUE(acted);
        EXPECT_EQ(CPopupWebWnd::Current(), nullptr) << "cleared when the window goes";
        return code;
    }
};

TEST_F(PopupWebWndTest, TokenOnlyForTheServicesOwnOrigin) {
    // The service's page gets it, also asked with a parameter; the command
    // in other letters is no command.
    EXPECT_EQ(Run(standin().Url("/pages/jscall-token.html"),
                  [](CPopupWebWnd* popup) {
                      EXPECT_EQ(TitleOf(popup, "token:"), "token:tok-0123456789abcdef:tok-0123456789abcdef:undefined");
                      popup->PostClose();
                  }),
              0);

    // The same page from another server (same host, another port) gets nothing.
    testsupport::Standin other;
    EXPECT_EQ(Run(other.Url("/pages/jscall-token.html"),
                  [](CPopupWebWnd* popup) {
                      EXPECT_EQ(TitleOf(popup, "token:"), "token:::undefined");
                      popup->PostClose();
                  }),
              0);
}

TEST_F(PopupWebWndTest, PageThatAsksToCloseEndsTheWindowWithZero) {
    bool closedByPage = false;
    int code = Run(standin().Url("/pages/jscall-close.html"), [&](CPopupWebWnd* popup) {
        // The page calls "Close" (no command), then "close|now".
        closedByPage = PumpUntil([&] { return popup->IsClosed(); }, kPageMs);
    });
    EXPECT_TRUE(closedByPage);
    EXPECT_EQ(code, 0);
}

TEST_F(PopupWebWndTest, PurchasePageOpensOnlyForThatGameExactly) {
    CMainWnd main;
    for (const wchar_t* name : {L"幻兽帕鲁2", L"我的幻兽帕鲁", L"幻兽", L""}) {
        CategoryInfo other;
        other.name = name;
        EXPECT_FALSE(main.TryOpenServerBuyPage(other)) << platform::ToUtf8(name);
        EXPECT_EQ(CPopupWebWnd::Current(), nullptr);
    }

    CategoryInfo game;
    game.name = L"幻兽帕鲁";
    bool shown = false;
    Timed step(50, [&] {
        CPopupWebWnd* popup = CPopupWebWnd::Current();
        ASSERT_NE(popup, nullptr);
        EXPECT_EQ(popup->GetPageUrl(), platform::FromUtf8(service::ApiBase() + "/buy.html"));
        EXPECT_EQ(TitleOf(popup, "buy:"), "buy:tok-0123456789abcdef");
        shown = true;
        EXPECT_TRUE(PumpUntilDrawn(popup->GetHWND()));
        SaveWindowShot(popup->GetHWND(), "popup-buy-page");
        // The page's own close button.
        webkit_web_view_evaluate_javascript(popup->GetWebUI()->GetWebView(), "document.getElementById('close').click()",
                                            -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    });
    Timed limit(2 * kPageMs, [] {
        if (CPopupWebWnd* popup = CPopupWebWnd::Current()) popup->Close(-1);
    });
    EXPECT_TRUE(main.TryOpenServerBuyPage(game));
    EXPECT_TRUE(shown);
    EXPECT_EQ(standin().RequestsTo("/buy.html").size(), 1u);
}

TEST_F(PopupWebWndTest, APageThatFailsOrDoesNotComeSaysSoInsideTheWindow) {
    // Nothing listens there: the load fails at once.
    int code = Run("https://127.0.0.1:2/none.html", [](CPopupWebWnd* popup) {
        CControlUI* message = popup->GetPaintManager()->FindControl(L"page_msg_lab");
        EXPECT_TRUE(PumpUntil([&] { return message->IsVisible(); }, kPageMs));
        EXPECT_EQ(message->GetText().rfind(L"页面加载失败，请检查网络后重试", 0), 0u);
        EXPECT_FALSE(popup->GetPaintManager()->FindControl(L"WebVerUI")->IsVisible());
        EXPECT_TRUE(PumpUntilDrawn(popup->GetHWND()));
        SaveWindowShot(popup->GetHWND(), "popup-page-failed");
        SendKey(popup->GetHWND(), GDK_KEY_Escape);
    });
    EXPECT_EQ(code, 0);

    // A page still loading when the time is up is stopped and replaced.
    struct Slow : CPopupWebWnd {
        using CPopupWebWnd::CPopupWebWnd;
        using CPopupWebWnd::OnTimer;
    };
    UseRealSkin();
    Slow popup(L"https://127.0.0.1:1/none.html", 0);
    ASSERT_TRUE(popup.BuildLayout());
    popup.PaintManager().SendWindowInit();
    popup.OnTimer(CPopupWebWnd::kLoadTimerId);
    EXPECT_EQ(popup.PaintManager().FindControl(L"page_msg_lab")->GetText(), L"页面加载超时，请检查网络后重试");
    EXPECT_TRUE(popup.PaintManager().FindControl(L"page_msg_lab")->IsVisible());
}

TEST(PopupWebLayoutTest, WebControlFillsTheWindowBelowItsTitleBarAndOnlyItsElementNameMakesOne) {
    UseRealSkin();
    Opened<CPopupWebWnd> popup(L"https://localhost/none.html", 0);
    popup.Open();  // no display needed: the control simply has no view then
    CWebUI* web = popup.GetWebUI();
    ASSERT_NE(web, nullptr);
    EXPECT_EQ(web->GetName(), L"WebDisplayUI");
    EXPECT_EQ(web->GetParent(), popup.Find(L"WebVerUI"));
    EXPECT_EQ(web->GetPos(), (UiRect{0, 36, 947, 633}));
    // The title bar drags the window, but for its close button.
    EXPECT_EQ(popup.OnNcHitTest(UiPoint{400, 5}), HTCAPTION);
    EXPECT_EQ(popup.OnNcHitTest(Center(popup.Find(L"close_btn"))), HTCLIENT);
    EXPECT_EQ(popup.OnNcHitTest(UiPoint{400, 36}), HTCLIENT);
    EXPECT_TRUE(popup.OnSysCommand(SC_CLOSE));
    EXPECT_EQ(popup.GetCloseCode(), 0);

    std::unique_ptr<CControlUI> made(popup.CreateControl(L"WkeWebkit"));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetClass(), L"WebUI");
    EXPECT_EQ(popup.CreateControl(L"wkewebkit"), nullptr);
    EXPECT_EQ(popup.CreateControl(L"WebUI"), nullptr);
}

} // namespace
} // namespace uitest
