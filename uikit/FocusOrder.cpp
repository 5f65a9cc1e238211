#include "uikit/FocusOrder.h"

#include <algorithm>

#include "uikit/Container.h"
#include "uikit/List.h"
#include "uikit/PaintManager.h"

namespace uikit {

namespace {

bool IsInside(const CControlUI* control, const CControlUI* ancestor) {
    for (const CControlUI* c = control; c; c = c->GetParent())
        if (c == ancestor) return true;
    return false;
}

// What of the control shows inside the containers that clip it.
UiRect ShownPart(const CControlUI* control) {
    UiRect rc = control->GetPos();
    for (const CControlUI* p = control->GetParent(); p && !rc.IsEmpty(); p = p->GetParent()) rc = rc.Intersect(p->GetPos());
    return rc;
}

// A floating panel or menu drawn over the whole of what shows of the
// control: the mouse cannot reach it there, nor should the keyboard. What
// is scrolled out of view counts as uncovered, to be brought into view.
bool IsCovered(CControlUI* control) {
    CPaintManagerUI* pm = control->GetManager();
    const UiRect rc = ShownPart(control);
    if (!pm || rc.IsEmpty()) return false;
    const UiPoint points[] = {{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2},
                              {rc.left, rc.top},
                              {rc.right - 1, rc.top},
                              {rc.left, rc.bottom - 1},
                              {rc.right - 1, rc.bottom - 1}};
    for (const UiPoint& pt : points) {
        CControlUI* hit = pm->FindControl(pt);
        if (!hit || IsInside(hit, control) || IsInside(control, hit)) return false;
    }
    return true;
}

// A control the keyboard may stop on, wherever it lies in a list, but for
// being covered.
bool TakesKeyboard(CControlUI* c) {
    if (!(c->GetControlFlags() & UIFLAG_TABSTOP) && !c->GetInterface(L"List")) return false;
    if (!c->GetManager() || !c->IsVisible() || !c->IsEnabled() || !c->IsMouseEnabled()) return false;
    // Shown: it and every container above it visible. A control that a
    // scrolling container holds out of view still counts (it is scrolled
    // into view when it gets the focus), even when not laid out yet.
    for (CControlUI* p = c->GetParent(); p; p = p->GetParent()) {
        if (!p->IsOwnVisible() || p->GetInterface(L"Combo")) return false;
        auto* box = static_cast<CContainerUI*>(p->GetInterface(L"Container"));
        if (box && !box->IsMouseChildEnabled()) return false;
    }
    return true;
}

} // namespace

CListUI* ListAround(CControlUI* control) {
    for (CControlUI* p = control ? control->GetParent() : nullptr; p; p = p->GetParent())
        if (auto* list = static_cast<CListUI*>(p->GetInterface(L"List"))) return list;
    return nullptr;
}

FocusOrder TabOrder(CControlUI* root, CControlUI* focus) {
    FocusOrder order;
    if (!root) return order;
    // The list the keys are in, and the row its controls are taken from.
    CListUI* active = focus && focus->GetInterface(L"List") ? static_cast<CListUI*>(focus->GetInterface(L"List"))
                                                            : ListAround(focus);
    auto* row = active ? static_cast<CContainerUI*>(active->GetItemAt(active->GetCurSel())) : nullptr;
    // A selected row scrolled far away has no controls: it comes into view,
    // where the list builds them and keeps them.
    if (row && row->HasPendingChildren()) active->EnsureVisible(active->GetCurSel());
    if (row && row->HasPendingChildren()) row->BuildChildren();
    struct Found {
        CControlUI* control;
        bool afterFocus;  // met after the focus in layout order
    };
    std::vector<Found> found;
    std::vector<CControlUI*> rowStops;
    bool focusSeen = false;
    root->FindControl(
        [&](CControlUI* c) {
            focusSeen = focusSeen || c == focus;
            CListUI* list = ListAround(c);
            if (list && (list != active || !row || !IsInside(c, row))) return false;
            if (!TakesKeyboard(c)) return false;
            if (list) rowStops.push_back(c);
            else found.push_back({c, focusSeen && c != focus});
            return false;
        },
        nullptr, CControlUI::UIFIND_VISIBLE);
    // Hit tests lay the window out: not while walking it.
    std::erase_if(found, [](const Found& f) { return IsCovered(f.control); });
    std::erase_if(rowStops, IsCovered);
    size_t before = 0;  // stops before the focus
    for (const Found& f : found) {
        order.stops.push_back(f.control);
        before += f.afterFocus ? 0 : 1;
    }
    // The row's controls float where its builder put them: they follow the
    // list as they are read.
    SortReadingOrder(rowStops);
    auto listAt = std::find(order.stops.begin(), order.stops.end(), static_cast<CControlUI*>(active));
    if (listAt != order.stops.end()) order.stops.insert(listAt + 1, rowStops.begin(), rowStops.end());

    auto focusAt = std::find(order.stops.begin(), order.stops.end(), focus);
    if (focus && focusAt == order.stops.end() && active && IsInside(focus, active))
        focusAt = std::find(order.stops.begin(), order.stops.end(), static_cast<CControlUI*>(active));
    if (focusAt != order.stops.end()) {
        order.at = static_cast<size_t>(focusAt - order.stops.begin());
        order.onStop = true;
    } else {
        order.at = focusSeen ? before : 0;
    }
    return order;
}

void SortReadingOrder(std::vector<CControlUI*>& controls) {
    std::stable_sort(controls.begin(), controls.end(),
                     [](CControlUI* a, CControlUI* b) { return a->GetPos().top < b->GetPos().top; });
    // Lines from the top: a control whose middle lies above the bottom of
    // the line's first control joins that line.
    for (size_t start = 0; start < controls.size();) {
        const UiRect& first = controls[start]->GetPos();
        size_t end = start + 1;
        while (end < controls.size()) {
            const UiRect& next = controls[end]->GetPos();
            if ((next.top + next.bottom) / 2 >= first.bottom) break;
            ++end;
        }
        std::stable_sort(controls.begin() + static_cast<ptrdiff_t>(start), controls.begin() + static_cast<ptrdiff_t>(end),
                         [](CControlUI* a, CControlUI* b) { return a->GetPos().left < b->GetPos().left; });
        start = end;
    }
}

void ScrollIntoView(CControlUI* control) {
    CPaintManagerUI* pm = control ? control->GetManager() : nullptr;
    if (!pm) return;
    struct Step {
        CContainerUI* box;
        CControlUI* child;  // the box's child on the way to the control
    };
    std::vector<Step> way;
    for (CControlUI* child = control; CControlUI* p = child->GetParent(); child = p)
        if (auto* box = static_cast<CContainerUI*>(p->GetInterface(L"Container"))) way.push_back({box, child});
    // From the outside in, each scrolling container shows the part that
    // holds the control, which lays that part out; then the control itself,
    // from the inside out.
    for (auto it = way.rbegin(); it != way.rend(); ++it) {
        pm->UpdateLayout();
        it->box->ScrollToShow(it->child->GetPos());
    }
    for (const Step& step : way) {
        pm->UpdateLayout();
        step.box->ScrollToShow(control->GetPos());
    }
}

} // namespace uikit
