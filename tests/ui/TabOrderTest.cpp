// Every window and dialog of the three programs' skins, each page of their
// tab layouts and the panels they open: Tab visits each control a mouse can
// press there once, shows its ring around it, and goes in the order the
// window is read: bands from the top, columns from the left, then line by
// line.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/Text.h"
#include "skins/SkinZip.h"
#include "support/kit/SkinLayout.h"
#include "ui/ContainerExUI.h"
#include "ui/UiTestSupport.h"
#include "uikit/Container.h"
#include "uikit/DialogBuilder.h"
#include "uikit/PaintManager.h"

namespace {

struct Shown {
    const wchar_t* name;  // a tab layout's page to select, or a hidden panel to show
    int page;             // the page; -1: show the control
};

struct WindowCase {
    const char* what;
    std::string_view (*zip)();
    const wchar_t* layout;
    std::vector<Shown> shown;
};

void PrintTo(const WindowCase& c, std::ostream* os) { *os << c.what; }

// The program's own element of the main window.
struct Elements : IDialogBuilderCallback {
    CControlUI* CreateControl(const std::wstring& name) override {
        return name == L"ContainerEx" ? new CContainerExUI : nullptr;
    }
};

bool IsInside(const CControlUI* c, const CControlUI* ancestor) {
    for (; c; c = c->GetParent())
        if (c == ancestor) return true;
    return false;
}

// What a person presses: buttons (and what is drawn as one), options, combo
// boxes, edits and lists.
bool IsPressable(CControlUI* c) {
    static const std::wstring kinds[] = {L"Button", L"Option", L"GifAnim", L"Combo", L"Edit", L"RichEdit", L"List"};
    return std::find(std::begin(kinds), std::end(kinds), c->GetClass()) != std::end(kinds);
}

// Whether the mouse can press the control where the window shows it now:
// a point of it (its middle or a corner) hits it.
bool MouseReaches(CPaintManagerUI& pm, CControlUI* c) {
    if (!c->IsVisible() || !c->IsEnabled() || !c->IsMouseEnabled()) return false;
    UiRect rc = c->GetPos();
    for (CControlUI* p = c->GetParent(); p; p = p->GetParent()) {
        if (!p->IsOwnVisible()) return false;
        rc = rc.Intersect(p->GetPos());
    }
    if (rc.IsEmpty()) return false;
    const UiPoint points[] = {{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2},
                              {rc.left + 1, rc.top + 1},
                              {rc.right - 2, rc.top + 1},
                              {rc.left + 1, rc.bottom - 2},
                              {rc.right - 2, rc.bottom - 2}};
    for (const UiPoint& pt : points)
        if (IsInside(pm.FindControl(pt), c)) return true;
    return false;
}

struct Placed {
    size_t index;
    UiRect rc;
};

// Splits into runs that do not overlap along one axis (across: bands from
// the top; else columns from the left).
std::vector<std::vector<Placed>> Cut(std::vector<Placed> items, bool across) {
    const auto lo = [across](const Placed& p) { return across ? p.rc.top : p.rc.left; };
    const auto hi = [across](const Placed& p) { return across ? p.rc.bottom : p.rc.right; };
    std::stable_sort(items.begin(), items.end(), [&](const Placed& a, const Placed& b) { return lo(a) < lo(b); });
    std::vector<std::vector<Placed>> runs;
    int end = 0;
    for (const Placed& p : items) {
        if (runs.empty() || lo(p) >= end) {
            runs.emplace_back();
            end = hi(p);
        }
        end = std::max(end, hi(p));
        runs.back().push_back(p);
    }
    return runs;
}

// The order rectangles are read in: bands from the top, in a band columns
// from the left, and so on; what overlaps both ways, by top then left.
void CutOrder(std::vector<Placed> items, std::vector<size_t>& out) {
    if (items.size() > 1) {
        for (bool across : {true, false}) {
            auto runs = Cut(items, across);
            if (runs.size() < 2) continue;
            for (auto& run : runs) CutOrder(std::move(run), out);
            return;
        }
        std::stable_sort(items.begin(), items.end(), [](const Placed& a, const Placed& b) {
            return a.rc.top != b.rc.top ? a.rc.top < b.rc.top : a.rc.left < b.rc.left;
        });
    }
    for (const Placed& p : items) out.push_back(p.index);
}

// The reading order of the controls below node: a region (a container) is
// read whole before the next, the regions in the order of the rectangles
// around what each holds; a control before what lies inside it.
void ReadingOrder(CControlUI* node, std::vector<CControlUI*> controls, std::vector<std::wstring>& out) {
    if (std::erase(controls, node)) out.push_back(node->GetName());
    struct Region {
        CControlUI* child;
        std::vector<CControlUI*> controls;
        UiRect box;
    };
    std::vector<Region> regions;
    for (CControlUI* c : controls) {
        CControlUI* child = c;
        while (child->GetParent() != node) child = child->GetParent();
        auto it = std::find_if(regions.begin(), regions.end(), [child](const Region& r) { return r.child == child; });
        if (it == regions.end()) {
            regions.push_back({child, {}, c->GetPos()});
            it = regions.end() - 1;
        }
        it->controls.push_back(c);
        const UiRect& rc = c->GetPos();
        it->box = UiRect{std::min(it->box.left, rc.left), std::min(it->box.top, rc.top),
                         std::max(it->box.right, rc.right), std::max(it->box.bottom, rc.bottom)};
    }
    std::vector<Placed> placed;
    for (size_t i = 0; i < regions.size(); ++i) placed.push_back({i, regions[i].box});
    std::vector<size_t> order;
    CutOrder(placed, order);
    for (size_t i : order) ReadingOrder(regions[i].child, regions[i].controls, out);
}

std::string Names(const std::vector<std::wstring>& names) {
    std::string out;
    for (const std::wstring& n : names) out += (out.empty() ? "" : " ") + platform::ToUtf8(n.empty() ? L"(unnamed)" : n);
    return out;
}

class TabOrder : public ::testing::TestWithParam<WindowCase> {
protected:
    void TearDown() override { uitest::UseRealSkin(); }
};

TEST_P(TabOrder, VisitsEveryPressableControlOnceInReadingOrder) {
    const WindowCase& c = GetParam();
    CPaintManagerUI pm;
    Elements elements;
    CControlUI* root = kittest::AttachSkinLayout(c.zip(), c.layout, &elements, pm);
    ASSERT_NE(root, nullptr);
    for (const Shown& s : c.shown) {
        CControlUI* control = pm.FindControl(s.name);
        ASSERT_NE(control, nullptr) << platform::ToUtf8(s.name);
        if (s.page < 0) control->SetVisible(true);
        else static_cast<CTabLayoutUI*>(control->GetInterface(L"TabLayout"))->SelectItem(s.page);
    }
    pm.UpdateLayout();

    std::vector<CControlUI*> pressable;
    root->FindControl(
        [&](CControlUI* control) {
            if (IsPressable(control) && MouseReaches(pm, control)) pressable.push_back(control);
            return false;
        },
        nullptr, CControlUI::UIFIND_VISIBLE);
    std::vector<std::wstring> expected;
    ReadingOrder(root, pressable, expected);

    std::vector<CControlUI*> visited;
    while (visited.size() <= pressable.size() && pm.FocusNext(true)) {
        CControlUI* focus = pm.GetFocus();
        ASSERT_NE(focus, nullptr);
        if (!visited.empty() && focus == visited.front()) break;
        EXPECT_FALSE(pm.FocusRingRect().IsEmpty()) << "no ring on " << platform::ToUtf8(focus->GetName());
        visited.push_back(focus);
    }
    std::vector<std::wstring> names;
    for (CControlUI* c : visited) names.push_back(c->GetName());
    EXPECT_EQ(Names(names), Names(expected));
}

INSTANTIATE_TEST_SUITE_P(
    Skins, TabOrder,
    ::testing::Values(
        WindowCase{"main window, game library", skins::QueloraplaySkinZip, L"main.xml", {}},
        WindowCase{"main window, applications", skins::QueloraplaySkinZip, L"main.xml", {{L"maintable", 2}}},
        WindowCase{"main window, game page, games",
                   skins::QueloraplaySkinZip,
                   L"main.xml",
                   {{L"maintable", 0}}},
        WindowCase{"main window, game page, add-ons",
                   skins::QueloraplaySkinZip,
                   L"main.xml",
                   {{L"maintable", 0}, {L"game_child_page_tab", 1}}},
        WindowCase{"main window, game page, local add-ons",
                   skins::QueloraplaySkinZip,
                   L"main.xml",
                   {{L"maintable", 0}, {L"game_child_page_tab", 2}}},
        WindowCase{"sign-in by password", skins::QueloraplaySkinZip, L"login.xml", {}},
        WindowCase{"sign-in by code", skins::QueloraplaySkinZip, L"login.xml", {{L"child_page", 1}}},
        WindowCase{"sign-in, setting a password", skins::QueloraplaySkinZip, L"login.xml", {{L"child_page", 2}}},
        WindowCase{"sign-out", skins::QueloraplaySkinZip, L"logout.xml", {}},
        WindowCase{"password", skins::QueloraplaySkinZip, L"setpsd.xml", {}},
        WindowCase{"message box", skins::QueloraplaySkinZip, L"msgbox.xml", {}},
        WindowCase{"game folders", skins::QueloraplaySkinZip, L"selpath.xml", {}},
        WindowCase{"plugin folders", skins::QueloraplaySkinZip, L"selpluginpath.xml", {}},
        WindowCase{"path view", skins::QueloraplaySkinZip, L"viewpath.xml", {}},
        WindowCase{"payment", skins::QueloraplaySkinZip, L"pay.xml", {}},
        WindowCase{"picture", skins::QueloraplaySkinZip, L"viewimg.xml", {}},
        WindowCase{"web pop-up", skins::QueloraplaySkinZip, L"PopupWebWnd.xml", {}},
        WindowCase{"wait", skins::QueloraplaySkinZip, L"wait.xml", {}},
        WindowCase{"pack", skins::QueloraplaySkinZip, L"onekeyplugin.xml", {}},
        WindowCase{"pack, its install panel", skins::QueloraplaySkinZip, L"onekeyplugin.xml", {{L"installwnd_layout", -1}}},
        WindowCase{"updater", skins::UpdateSkinZip, L"MainWnd.xml", {}},
        WindowCase{"uninstaller, asking", skins::UninstallSkinZip, L"main.xml", {}},
        WindowCase{"uninstaller, removing", skins::UninstallSkinZip, L"main.xml", {{L"tabpage", 1}}},
        WindowCase{"uninstaller, done", skins::UninstallSkinZip, L"main.xml", {{L"tabpage", 2}}}),
    [](const ::testing::TestParamInfo<WindowCase>& info) { return "case" + std::to_string(info.index); });

} // namespace
