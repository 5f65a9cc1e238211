// The signs of a wait in the real main window: the spinner while the
// service holds a list's answer, gone once it came; the dots that move
// behind "等待卸载".
#include "ui/CatalogueTestSupport.h"
#include "ui/DownloadRows.h"

#include <set>

using namespace cataloguetest;

namespace {

class WaitSigns : public CatalogueTest {
protected:
    void SetUp() override {
        CatalogueTest::SetUp();
        // A skip in the base SetUp returns only from that function, so without this check the
        // steps below would run in a skipped test.
        if (IsSkipped()) return;
        // The report mark and the session go in before the window is shown, because showing it
        // sets off the start-up chain that WaitForLogins waits on.
        WriteSetupIni("[install]\nreported=1\n");
        SignIn();
        wnd->MoveWindow(200, 100);
        wnd->ShowWindow(true);
        ASSERT_TRUE(WaitForLogins(1));
        Settle();
    }
    bool SignShown() {
        CControlUI* sign = wnd->FindAs<CControlUI>(L"busy_sign");
        // A missing control counts as not shown.
        return sign && sign->IsVisible();
    }
};

TEST_F(WaitSigns, AHeldListShowsTheSpinnerUntilItsAnswerCame) {
    struct Case {
        const char* what;
        const char* shot;
        const char* held;
        std::function<void()> ask;
    } cases[] = {
        {"the home page after a sign-in", "wait-sign-home", "/Box/Game/getGamesCategory",
         [this] { wnd->PostMsg(&CMainWnd::LoadHomeLists, 0, 0); }},
        {"the accelerators asked again", "wait-sign-accelerators", "/Box/Game/getSoftwaresList", [this] {
             wnd->FindAs<CTabLayoutUI>(L"maintable")->SelectItem(2);
             wnd->FlushAccelerators();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(SignShown());
        // The hold comes before the request; otherwise the answer could arrive before the spinner
        // was ever seen.
        standin().InjectFault(c.held, "hold");
        c.ask();
        ASSERT_TRUE(uitest::PumpUntil([&] { return SignShown(); }));
        EXPECT_TRUE(uitest::PumpUntilDrawn(wnd->GetHWND()));
        uitest::SaveWindowShot(wnd->GetHWND(), c.shot);
        standin().Release(c.held);
        EXPECT_TRUE(uitest::PumpUntil([&] { return !SignShown(); }, 60000));
        // The next case begins by expecting no spinner, so what this answer set off has to finish
        // first.
        Settle();
    }
}

TEST_F(WaitSigns, WaitingForAnUninstallerMovesItsDots) {
    Json::Value item;
    item["software_id"] = "7";
    item["name"] = "加速器7";
    item["size"] = "1048576";
    item["type"] = "2";
    item["file_url_type"] = "0";
    item["charge_type"] = "0";
    Json::Value items;
    items.append(item);
    wnd->FindAs<CTabLayoutUI>(L"maintable")->SelectItem(2);
    wnd->OnAcceleratorListLoaded(Text(items), 0);
    CControlUI* status = Row(L"jiasuqi_list", 0)->GetItemAt(rows::kAcceleratorRowChildren.status);
    // No uninstaller runs here: the text alone, set by hand on the row, is what gets the dots
    // moving.
    status->SetText(L"等待卸载");
    status->SetVisible(true);
    std::set<std::wstring> seen;
    // Each check adds the current text, and the set drops repeats, so four entries mean four
    // different texts. A timeout is not tested here: the comparison below then fails and prints
    // the texts that were seen.
    uitest::PumpUntil([&] {
        seen.insert(status->GetText());
        return seen.size() == 4;
    });
    EXPECT_EQ(seen, (std::set<std::wstring>{L"等待卸载", L"等待卸载.", L"等待卸载..", L"等待卸载..."}));
    status->SetText(L"等待卸载...");
    EXPECT_TRUE(uitest::PumpUntilDrawn(wnd->GetHWND()));
    uitest::SaveWindowShot(wnd->GetHWND(), "wait-uninstall-dots");
}

} // namespace
