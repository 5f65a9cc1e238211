// The browser engine starts with the first web control and not before: in a
// fresh process no engine process runs until a web control is made, and a
// page loads in that control afterwards.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>

#include <glib.h>

#include "support/ChildProcesses.h"
#include "uikit/Container.h"
#include "uikit/PaintManager.h"
#include "uikit/Window.h"
#include "webview/WebUI.h"

namespace {

size_t EngineProcessCount() { return testsupport::EngineProcesses(getpid()).size(); }

class PageWnd : public CWindowWnd {
public:
    CPaintManagerUI pm;
    CWebUI* web = nullptr;

protected:
    void OnCreate() override {
        pm.Init(this);
        auto* root = new CVerticalLayoutUI;
        web = new CWebUI;
        root->Add(web);
        pm.AttachDialog(root);
        pm.SetInitSize(320, 200);
    }
};

// Exit codes of the fresh process, one per step that can go wrong.
enum Outcome { Started = 0, EngineBeforeTheControl, NoView, PageNotLoaded, NoEngineAfterThePage };

Outcome LoadAPage(CWebUI* web) {
    if (!web || !web->GetWebView()) return NoView;
    bool finished = false;
    web->onLoadingFinish = [&](CWebUI*, const std::wstring&, WebLoadResult result, const std::wstring&) {
        finished = result == WebLoadResult::Succeeded;
    };
    web->LoadUrl(L"data:text/html,<title>loaded</title>engine");
    // Generous for sanitizer builds; only reached when the page never loads.
    gint64 end = g_get_monotonic_time() + 60 * G_USEC_PER_SEC;
    while (!(finished && web->GetTitle() == L"loaded") && g_get_monotonic_time() < end)
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
    if (!finished || web->GetTitle() != L"loaded") return PageNotLoaded;
    return EngineProcessCount() > 0 ? Started : NoEngineAfterThePage;
}

Outcome FirstControlStartsTheEngine() {
    if (EngineProcessCount() != 0) return EngineBeforeTheControl;
    PageWnd wnd;
    wnd.Create(nullptr, L"engine");
    wnd.ShowWindow(true);
    Outcome outcome = LoadAPage(wnd.web);
    wnd.Close(0);
    return outcome;
}

TEST(EngineStartTest, NoEngineProcessBeforeTheFirstWebControlAndItsPageLoadsAfter) {
    if (!uikit::HasDisplay()) GTEST_SKIP() << "no display";
    // A process of its own: earlier tests of this program have started the
    // engine already. It ends through exit(), so the folders the tests'
    // environment made go with it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(FirstControlStartsTheEngine()), ::testing::ExitedWithCode(Started), "")
        << "exit codes: 1 engine before the control, 2 no view, 3 page not loaded, 4 no engine after the page";
}

} // namespace
