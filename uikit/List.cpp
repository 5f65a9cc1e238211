/*
 * Implements list rows, a scrolling list and a drop-down box. Rows ask their owner for the
 * selection and the shared colours, and send clicks back to it through SelectItem. The list keeps
 * the running offsets of its rows, so a layout can place just those near the view; when a row has
 * no usable extent, or there is a horizontal scroll bar, it stacks them all. Adding, removing and
 * moving rows must keep the selection, the offsets and the range of near rows in step. The box
 * shares the row and attribute code but shows its items in a GTK menu.
 */
#include "uikit/List.h"

#include <algorithm>

#include <gtk/gtk.h>

#include "uikit/Button.h"
#include "uikit/FocusOrder.h"
#include "uikit/PaintManager.h"
#include "uikit/Render.h"
#include "uikit/ScrollBar.h"
#include "uikit/Window.h"

// ---------------------------------------------------------------------------
// Rows

std::wstring CListContainerElementUI::GetClass() const { return L"ListContainerElement"; }

void* CListContainerElementUI::GetInterface(const std::wstring& name) {
    // Callers cast the void* back to CListContainerElementUI, and rows of derived classes answer
    // to "ListItem" through this method too.
    if (name == L"ListContainerElement" || name == L"ListItem") return this;
    return CContainerUI::GetInterface(name);
}

// The index is looked up in the owner and not stored, so adding or removing other rows cannot make
// it stale.
int CListContainerElementUI::GetIndex() const {
    return m_pOwner ? m_pOwner->GetItemIndex(const_cast<CListContainerElementUI*>(this)) : -1;
}

bool CListContainerElementUI::IsSelected() const {
    // Without the test for >= 0, a row its owner does not find (-1) would match an empty selection
    // (-1).
    return m_pOwner && m_pOwner->GetCurSel() >= 0 && m_pOwner->GetCurSel() == GetIndex();
}

bool CListContainerElementUI::Select(bool notify) {
    if (!m_pOwner) return false;
    return m_pOwner->SelectItem(GetIndex(), notify);
}

// Presses the first fitting control of the row in reading order. Enter looks for a button that is
// no option and opens no menu, Space for an option without a group, and the menu key or Shift+F10
// for a control that opens a menu. Returns false when the key did nothing.
bool CListContainerElementUI::PressForKey(int key, unsigned keyState) {
    const bool menuKey = key == VK_APPS || (key == VK_F10 && (keyState & UIKEY_SHIFT));
    if (key != VK_RETURN && key != VK_SPACE && !menuKey) return false;
    std::vector<CControlUI*> candidates;
    // The matcher collects the candidates and returns false each time, so that no control ends the
    // search early.
    FindControl(
        [&](CControlUI* c) {
            // The row itself must be ruled out first: the loop below climbs from the parent until
            // it meets the row, and would not meet it when starting above it.
            if (c == this || !c->IsVisible() || !c->IsEnabled() || !c->IsMouseEnabled()) return false;
            for (CControlUI* p = c->GetParent(); p != this; p = p->GetParent())
                if (!p->IsOwnVisible()) return false;
            auto* option = static_cast<COptionUI*>(c->GetInterface(L"Option"));
            const bool button = c->GetInterface(L"Button") && !option && !c->OpensMenu();
            const bool checkBox = option && option->GetGroup().empty();
            if (menuKey ? c->OpensMenu() : key == VK_SPACE ? checkBox : button) candidates.push_back(c);
            return false;
        },
        nullptr, UIFIND_VISIBLE);
    uikit::SortReadingOrder(candidates);
    if (!candidates.empty()) {
        candidates.front()->Activate();
        return true;
    }
    // Only Space falls back to the row itself; the other keys are left to the caller when no
    // control fits.
    if (key != VK_SPACE || !IsEnabled()) return false;
    Notify(L"itemclick");  // as a press on the row
    return true;
}

void CListContainerElementUI::DoEvent(TEventUI& event) {
    if (!IsMouseEnabled() && IsMouseEvent(event.Type)) {
        if (m_pParent) m_pParent->DoEvent(event);
        else CContainerUI::DoEvent(event);
        return;
    }
    switch (event.Type) {
    case UiEventType::ButtonDown:
    case UiEventType::RButtonDown:
        if (IsEnabled()) {
            // Sent before Select, so the click is announced ahead of the change of selection. The
            // right button selects as well.
            Notify(L"itemclick");
            Select();
            Invalidate();
        }
        return;
    case UiEventType::DblClick:
        if (IsEnabled()) Notify(L"itemactivate");
        return;
    case UiEventType::ButtonUp:
        return;
    case UiEventType::MouseEnter:
        if (IsEnabled()) {
            m_uButtonState |= UISTATE_HOT;
            Invalidate();
        }
        return;
    case UiEventType::MouseLeave:
        // Cleared even when the row is disabled, or a row disabled under the mouse would keep its
        // hot look.
        m_uButtonState &= ~UISTATE_HOT;
        Invalidate();
        return;
    default:
        CContainerUI::DoEvent(event);
    }
}

void CListContainerElementUI::PaintBkColor(cairo_t* cr) {
    if (m_pOwner) {
        const TListInfoUI* info = m_pOwner->GetListInfo();
        // Selected goes before hot, and hot before plain. A colour of 0 counts as not set, so a
        // selected row under the mouse takes the hot colour when the list has no selected one.
        UiColor c = info->dwBkColor;
        if (IsSelected() && info->dwSelectedBkColor) c = info->dwSelectedBkColor;
        else if ((m_uButtonState & UISTATE_HOT) && info->dwHotBkColor) c = info->dwHotBkColor;
        // The top byte is alpha: 0xFFFF0000 is painted, 0x00FF0000 is not. The row's own
        // background comes afterwards, on top of the list's.
        if (c >> 24) uikit::FillRect(cr, m_rcItem, c);
    }
    CContainerUI::PaintBkColor(cr);
}

std::wstring CListLabelElementUI::GetClass() const { return L"ListLabelElement"; }

void* CListLabelElementUI::GetInterface(const std::wstring& name) {
    if (name == L"ListLabelElement") return this;
    return CListContainerElementUI::GetInterface(name);
}

void CListLabelElementUI::DoPaint(cairo_t* cr, const UiRect& paintRect) {
    // The background and the children are painted first so that the text lies above them.
    CListContainerElementUI::DoPaint(cr, paintRect);
    if (m_sText.empty()) return;
    // Stands in for the owner's settings while the row belongs to no list.
    TListInfoUI defaults;
    const TListInfoUI* info = m_pOwner ? m_pOwner->GetListInfo() : &defaults;
    UiColor color = info->dwTextColor;
    if (IsSelected() && info->dwSelectedTextColor) color = info->dwSelectedTextColor;
    else if ((m_uButtonState & UISTATE_HOT) && info->dwHotTextColor) color = info->dwHotTextColor;
    if (!color) color = m_pManager ? m_pManager->GetDefaultTextColor() : 0xFF000000;
    UiRect rc = m_rcItem;
    rc.left += info->rcTextPadding.left;
    rc.top += info->rcTextPadding.top;
    rc.right -= info->rcTextPadding.right;
    rc.bottom -= info->rcTextPadding.bottom;
    uikit::DrawText(cr, m_pManager, rc, m_sText, color, info->nFont, info->uTextStyle);
}

// ---------------------------------------------------------------------------
// List

namespace {

// Handles the item attributes that the list and the combo have in common. With used left false,
// the caller goes on to its own attributes or its base class; names accepted without effect still
// count as used.
void ApplyListInfoAttribute(TListInfoUI& info, const std::wstring& name, const std::wstring& value, bool& used) {
    using namespace uikit;
    used = true;
    if (name == L"itemfont") info.nFont = ParseInt(value);
    else if (name == L"itemtextpadding") info.rcTextPadding = ParseRect(value);
    else if (name == L"itemtextcolor") info.dwTextColor = ParseColor(value);
    else if (name == L"itembkcolor") info.dwBkColor = ParseColor(value);
    else if (name == L"itemhottextcolor") info.dwHotTextColor = ParseColor(value);
    else if (name == L"itemhotbkcolor") info.dwHotBkColor = ParseColor(value);
    else if (name == L"itemselectedtextcolor") info.dwSelectedTextColor = ParseColor(value);
    else if (name == L"itemselectedbkcolor") info.dwSelectedBkColor = ParseColor(value);
    else if (name == L"itemdisabledtextcolor") info.dwDisabledTextColor = ParseColor(value);
    else if (name == L"itemalign") {
        info.uTextStyle &= ~(UITEXT_CENTER | UITEXT_RIGHT);
        if (value == L"center") info.uTextStyle |= UITEXT_CENTER;
        else if (value == L"right") info.uTextStyle |= UITEXT_RIGHT;
    } else if (name == L"itemendellipsis") {
        if (ParseBool(value)) info.uTextStyle |= UITEXT_END_ELLIPSIS;
        else info.uTextStyle &= ~UITEXT_END_ELLIPSIS;
    } else if (name == L"header" || name == L"itemshowhtml" || name == L"multiexpanding" || name == L"itemlinecolor") {
        // no header row and no item markup in our lists
    } else {
        used = false;
    }
}

} // namespace

CListUI::CListUI() = default;

std::wstring CListUI::GetClass() const { return L"List"; }

void* CListUI::GetInterface(const std::wstring& name) {
    if (name == L"List") return this;
    // The cast comes before the change to void*, because the IListOwnerUI part may lie at another
    // address than the object and callers cast back to exactly that type.
    if (name == L"IList" || name == L"IListOwner") return static_cast<IListOwnerUI*>(this);
    return CVerticalLayoutUI::GetInterface(name);
}

bool CListUI::AddAt(CControlUI* control, int index) {
    if (!CVerticalLayoutUI::AddAt(control, index)) return false;
    if (auto* row = static_cast<CListContainerElementUI*>(control->GetInterface(L"ListItem"))) row->SetOwner(this);
    // The same row stays selected: with row 3 selected, one put in at 1 makes it 4.
    if (m_iCurSel >= index) ++m_iCurSel;
    ShiftRowsNear(index, 1);
    // A row at the end joins the offsets; one elsewhere has them counted again.
    int extent = 0;
    // m_rows still has the count from before the insertion, so an index equal to it means the end.
    if (m_offsetsKnown && index == m_rows.Count() && RowExtent(control, extent)) m_rows.Append(extent);
    else m_offsetsKnown = false;
    return true;
}

bool CListUI::Remove(CControlUI* control) {
    int index = GetItemIndex(control);
    return index >= 0 && RemoveAt(index);
}

bool CListUI::RemoveAt(int index) {
    if (!CVerticalLayoutUI::RemoveAt(index)) return false;
    // Removing the selected row leaves nothing selected and sends no "itemselect"; a selection
    // further down moves up by one.
    if (index == m_iCurSel) m_iCurSel = -1;
    else if (index < m_iCurSel) --m_iCurSel;
    ShiftRowsNear(index, -1);
    // The removed row is still counted in m_rows here, hence the - 1.
    if (m_offsetsKnown && index == m_rows.Count() - 1) m_rows.RemoveLast();
    else m_offsetsKnown = false;
    return true;
}

void CListUI::RemoveAll() {
    m_iCurSel = -1;
    m_rows.Clear();
    m_offsetsKnown = false;
    m_placedAll = false;
    m_nearFirst = m_nearEnd = 0;
    CVerticalLayoutUI::RemoveAll();
}

bool CListUI::SetItemIndex(CControlUI* control, int newIndex) {
    // Remembered as a pointer, since a move can shift the selected row's index even when another
    // row is the one moved.
    CControlUI* selected = m_iCurSel >= 0 && m_iCurSel < static_cast<int>(m_items.size()) ? m_items[m_iCurSel] : nullptr;
    const int old = GetItemIndex(control);
    if (!CVerticalLayoutUI::SetItemIndex(control, newIndex)) return false;
    if (selected) m_iCurSel = GetItemIndex(selected);
    // A move counts as a removal at the old index followed by an insertion at the new one, in that
    // order.
    ShiftRowsNear(old, -1);
    ShiftRowsNear(newIndex, 1);
    m_offsetsKnown = false;
    return true;
}

// Keeps the half-open range from m_nearFirst to m_nearEnd on the same rows, so that the next
// layout can find those it has to drop. For a range 10 to 20, an insertion at 10 gives 11 to 21
// and one at 15 gives 10 to 21; removing row 15 gives 10 to 19.
void CListUI::ShiftRowsNear(int index, int delta) {
    if (index < m_nearFirst || (delta > 0 && index == m_nearFirst)) m_nearFirst += delta;
    if (index < m_nearEnd) m_nearEnd += delta;
    // An insertion at 10 into the empty range 10 to 10 moves only the start, which would leave 11
    // to 10.
    m_nearEnd = std::max(m_nearEnd, m_nearFirst);
}

void CListUI::ChildPlacementChanged(CControlUI* child) {
    if (!m_offsetsKnown || child == m_pVerticalScrollBar || child == m_pHorizontalScrollBar) return;
    // With unequal counts an index in m_items need not match one in m_rows, so the offsets are
    // counted again instead.
    const int index = m_rows.Count() == static_cast<int>(m_items.size()) ? GetItemIndex(child) : -1;
    int extent = 0;
    if (index >= 0 && RowExtent(child, extent)) m_rows.Set(index, extent);
    else m_offsetsKnown = false;
}

// Gives the length of a row's slot, with its padding and the gap after it: 2 + 30 + 2 and a gap of
// 1 make 35. A hidden row takes 0. False means that offsets cannot describe the row, as with a
// floating one or one without a height of its own, and the list then has to stack its rows.
bool CListUI::RowExtent(CControlUI* row, int& extent) const {
    extent = 0;
    if (!row->IsOwnVisible()) return true;
    const UiSize sz = row->EstimateSize(m_avail);
    if (row->IsFloat() || sz.cy == 0) return false;
    const UiRect& pad = row->GetPadding();
    extent = pad.top + StackedLength(row, sz, true) + pad.bottom + m_iChildPadding;
    // Offsets only grow down the list.
    return extent > 0;
}

bool CListUI::CountRows(UiSize avail) {
    // Set before the loop, because RowExtent estimates with m_avail. LayoutChildren compares both
    // values later to see whether the offsets still hold.
    m_avail = avail;
    m_padding = m_iChildPadding;
    std::vector<int> extents(m_items.size());
    for (size_t i = 0; i < m_items.size(); ++i)
        if (!RowExtent(m_items[i], extents[i])) {
            m_rows.Clear();
            return false;
        }
    m_rows.Assign(std::move(extents));
    return true;
}

// Turns the start of a slot into the row's rectangle: at 100, with a top padding of 2 and a length
// of 30, the row runs from 102 to 132. It must use the same lengths as RowExtent, or rows would
// drift from their offsets.
UiRect CListUI::RowRect(CControlUI* row, int at, const UiRect& content) const {
    const UiSize avail{content.Width(), content.Height()};
    const UiSize sz = row->EstimateSize(avail);
    const UiRect& pad = row->GetPadding();
    const int x = content.left + pad.left - GetScrollPos().cx;
    const int w = StackedBreadth(row, sz, avail, true);
    return UiRect{x, at + pad.top, x + std::max(0, w), at + pad.top + StackedLength(row, sz, true)};
}

UiSize CListUI::LayoutChildren(const UiRect& content) {
    // A view's height on either side stays built, so that scrolling back and
    // forth a little builds nothing again.
    UiRect near = content;
    // With a view from 0 to 400, rows between -400 and 800 count as near.
    near.top -= content.Height();
    near.bottom += content.Height();
    const UiSize avail{content.Width(), content.Height()};
    // Offsets hold for one size of the view, one gap and one number of rows; a change in any of
    // these has them counted again.
    if (!m_offsetsKnown || !(avail == m_avail) || m_iChildPadding != m_padding ||
        m_rows.Count() != static_cast<int>(m_items.size()))
        m_offsetsKnown = CountRows(avail);

    // The rows placed before: all of them, or those that were near.
    const int count = static_cast<int>(m_items.size());
    // The old state is read here because the placing below overwrites m_placedAll and the range.
    const bool wereAll = m_placedAll;
    const int before = wereAll ? 0 : m_nearFirst;
    const int beforeEnd = wereAll ? count : std::min(m_nearEnd, count);
    m_placedAll = !m_offsetsKnown || m_pHorizontalScrollBar;
    UiSize required;
    if (m_placedAll) {
        required = StackChildren(content, true);
        FindRowsNear(near);
    } else {
        required = PlaceRowsNear(content, near);
    }
    // Rows no longer near drop what they were built with and, unless every
    // row was just stacked, their place: the one they had would show them,
    // and let them be hit, where they no longer are.
    for (int i = before; i < beforeEnd; ++i) {
        // If rows 10 to 19 were near and now 15 to 24 are, only 10 to 14 are dropped.
        if (i >= m_nearFirst && i < m_nearEnd) continue;
        CControlUI* row = m_items[i];
        if (auto* c = static_cast<CContainerUI*>(row->GetInterface(L"Container"))) c->DropBuiltChildren();
        if (!m_placedAll) row->SetPosOutOfView(UiRect{});
    }
    return required;
}

// Places the rows whose slots reach into near and returns the size of the whole content. With rows
// of 30, a view from 0 to 400 and a scroll position of 1000, top is -1000; row 20 starts at -400
// and row 60 at 800, so rows 20 to 59 are placed.
UiSize CListUI::PlaceRowsNear(const UiRect& content, const UiRect& near) {
    // Where the first row's slot starts.
    const int top = content.top - GetScrollPos().cy;
    int i = m_rows.IndexAt(near.top - top);
    m_nearFirst = i;
    for (; i < m_rows.Count(); ++i) {
        const int at = top + m_rows.Before(i);
        if (at >= near.bottom) break;
        CControlUI* row = m_items[i];
        // Hidden rows stay inside the range, which must be one unbroken run, but get no place.
        if (row->IsOwnVisible()) PlaceChild(row, RowRect(row, at, content), content);
    }
    m_nearEnd = i;
    // Each extent includes the gap after its row, so the last gap is taken off the total.
    const int total = m_rows.Total();
    // No horizontal scroll bar asks for the rows' width.
    return UiSize{0, total > 0 ? total - m_iChildPadding : 0};
}

// Finds the range from the positions StackChildren has just set, so it must run after it. When no
// row is near, the range is 0 to 0.
void CListUI::FindRowsNear(const UiRect& near) {
    m_nearFirst = m_nearEnd = 0;
    bool found = false;
    // Rows are stacked in order: those near the view are one run.
    for (int i = 0; i < static_cast<int>(m_items.size()); ++i) {
        const CControlUI* c = m_items[i];
        if (!c->IsOwnVisible() || c->IsFloat()) continue;
        const UiRect& pos = c->GetPos();
        if (pos.top >= near.bottom) break;
        if (pos.bottom <= near.top) continue;
        if (!found) m_nearFirst = i;
        found = true;
        m_nearEnd = i + 1;
    }
}

// Hands out only the rows that have a place. The range is cut to the number of items, so 10 to 20
// in a list of 15 gives 10 to 15.
std::span<CControlUI* const> CListUI::ItemsShown() const {
    if (m_placedAll) return m_items;
    const size_t end = std::min<size_t>(m_nearEnd, m_items.size());
    const size_t first = std::min<size_t>(m_nearFirst, end);
    return std::span<CControlUI* const>(m_items).subspan(first, end - first);
}

// An index of -1 clears the selection. Choosing the selected row again succeeds without scrolling
// or notifying; false means the index is out of range.
bool CListUI::SelectItem(int index, bool notify) {
    if (index < -1 || index >= GetCount()) return false;
    if (index == m_iCurSel) return true;
    int old = m_iCurSel;
    if (CControlUI* prev = GetItemAt(old)) prev->Invalidate();
    m_iCurSel = index;
    if (CControlUI* cur = GetItemAt(index)) {
        cur->Invalidate();
        EnsureVisible(index);
    }
    AccessibleChanged(UiAccessChange::Selection);
    if (notify) Notify(L"itemselect", index, old);
    return true;
}

void CListUI::DoEvent(TEventUI& event) {
    if (event.Type == UiEventType::KeyDown && OnKey(event)) return;
    CVerticalLayoutUI::DoEvent(event);
}

// Returns false for keys the list does not use, which then go on to the base class. Up, Down, Home
// and End move the selection, Left and Right the focus, and other keys are offered to a row.
bool CListUI::OnKey(const TEventUI& event) {
    if (GetCount() == 0 || !m_pManager) return false;
    const int last = GetCount() - 1;
    int to = -1;
    switch (event.chKey) {
    // With nothing selected (-1), Up and Down both lead to row 0.
    case VK_UP: to = std::max(0, m_iCurSel - 1); break;
    case VK_DOWN: to = std::min(last, m_iCurSel + 1); break;
    case VK_HOME: to = 0; break;
    case VK_END: to = last; break;
    case VK_RIGHT: case VK_LEFT: return m_pManager->FocusNextWithin(this, event.chKey == VK_RIGHT);
    default: break;
    }
    if (to >= 0) {
        SelectItem(to);
        if (m_pManager->GetFocus() != this) m_pManager->SetKeyboardFocus(this);
        return true;
    }
    // The row of the control the key came from, else the selected one.
    int index = m_iCurSel;
    // Climbs from the sender to the list; the ancestor whose parent is the list itself is the row.
    for (CControlUI* c = event.pSender; c && c != this; c = c->GetParent())
        if (c->GetParent() == this) index = GetItemIndex(c);
    CControlUI* item = GetItemAt(index);
    auto* row = item ? static_cast<CListContainerElementUI*>(item->GetInterface(L"ListItem")) : nullptr;
    if (!row) return false;
    // A row scrolled away comes back into view before anything in it is pressed.
    EnsureVisible(index);
    // EnsureVisible may have scrolled, so the layout runs again before the row looks for a control
    // to press.
    m_pManager->UpdateLayout();
    return row->PressForKey(event.chKey, event.wKeyState);
}

void CListUI::EnsureVisible(int index) {
    CControlUI* c = GetItemAt(index);
    if (!c) return;
    // Asks for a layout, so that the next line counts the offsets before they are used.
    if (!m_offsetsKnown) NeedUpdate();
    if (m_pManager) m_pManager->UpdateLayout();
    // A row away from the view has no place: its offset tells where it lies.
    const UiRect view = ContentRect();
    const bool byOffset = !m_placedAll && m_offsetsKnown;
    // Uses the same sum as PlaceRowsNear: for an offset of 1500, a scroll position of 1000 and a
    // view starting at 0, the slot starts at 500.
    ScrollToShow(byOffset ? RowRect(c, view.top - GetScrollPos().cy + m_rows.Before(index), view) : c->GetPos());
}

void CListUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
    bool used = false;
    ApplyListInfoAttribute(m_listInfo, name, value, used);
    if (!used) CVerticalLayoutUI::SetAttribute(name, value);
}

// ---------------------------------------------------------------------------
// Combo

CComboUI::CComboUI() { m_rcTextPadding = UiRect{4, 0, 4, 0}; }

std::wstring CComboUI::GetClass() const { return L"Combo"; }

void* CComboUI::GetInterface(const std::wstring& name) {
    if (name == L"Combo") return this;
    if (name == L"IListOwner") return static_cast<IListOwnerUI*>(this);
    return CContainerUI::GetInterface(name);
}

// A disabled box keeps its tab stop but no longer sets the cursor.
unsigned CComboUI::GetControlFlags() const { return UIFLAG_TABSTOP | (IsEnabled() ? UIFLAG_SETCURSOR : 0); }

bool CComboUI::AddAt(CControlUI* control, int index) {
    if (!CContainerUI::AddAt(control, index)) return false;
    if (auto* row = static_cast<CListContainerElementUI*>(control->GetInterface(L"ListItem"))) row->SetOwner(this);
    if (m_iCurSel >= index) ++m_iCurSel;
    // The initial selection takes effect when the item with that index is added, so "selectedid"
    // must be set before the items. It sends no "itemselect".
    if (m_iCurSel < 0 && m_iInitSel == index) m_iCurSel = index;
    return true;
}

bool CComboUI::RemoveAt(int index) {
    if (!CContainerUI::RemoveAt(index)) return false;
    if (index == m_iCurSel) m_iCurSel = -1;
    else if (index < m_iCurSel) --m_iCurSel;
    return true;
}

// m_iInitSel stays, so filling the box again selects that item again.
void CComboUI::RemoveAll() {
    m_iCurSel = -1;
    CContainerUI::RemoveAll();
}

bool CComboUI::SelectItem(int index, bool notify) {
    if (index < -1 || index >= GetCount()) return false;
    if (index == m_iCurSel) return true;
    int old = m_iCurSel;
    m_iCurSel = index;
    Invalidate();
    AccessibleChanged(UiAccessChange::Selection);
    if (notify) Notify(L"itemselect", index, old);
    return true;
}

// The selected item's text stands for the box; its own text appears only while nothing is
// selected.
std::wstring CComboUI::GetText() const {
    CControlUI* item = GetItemAt(m_iCurSel);
    return item ? item->GetText() : m_sText;
}

namespace {

// What a menu item needs to report its choice. The signal connection owns it and deletes it.
struct ComboPick {
    CComboUI* combo;
    int index;
};

void OnComboItem(GtkMenuItem*, gpointer data) {
    auto* pick = static_cast<ComboPick*>(data);
    pick->combo->SelectItem(pick->index);
}

} // namespace

// Builds a new menu from the current items on each call, so the indexes in the picks are those of
// this moment. Does nothing while the window has no native layer to attach to.
void CComboUI::Activate() {
    if (!IsEnabled() || !m_pManager || !m_pManager->GetNativeLayer()) return;
    GtkWidget* layer = m_pManager->GetNativeLayer();
    GtkWidget* menu = gtk_menu_new();
    for (int i = 0; i < GetCount(); ++i) {
        GtkWidget* item = gtk_menu_item_new_with_label(uikit::Utf8(GetItemAt(i)->GetText()).c_str());
        auto* pick = new ComboPick{this, i};
        // The destroy function runs when the handler goes away, which includes the end of the menu
        // item, so each pick is freed whether or not it was chosen.
        g_signal_connect_data(item, "activate", G_CALLBACK(OnComboItem), pick,
                              [](gpointer p, GClosure*) { delete static_cast<ComboPick*>(p); }, GConnectFlags(0));
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    }
    gtk_widget_show_all(menu);
    gtk_menu_attach_to_widget(GTK_MENU(menu), layer, nullptr);
    // The menu goes away with its items (and their picks) once it closes.
    g_signal_connect(menu, "deactivate", G_CALLBACK(+[](GtkWidget* m, gpointer) {
                         // Destroying waits for an idle moment, because the chosen item's
                         // "activate" can follow "deactivate" and still needs its pick.
                         g_idle_add([](gpointer w) { gtk_widget_destroy(GTK_WIDGET(w)); return G_SOURCE_REMOVE; }, m);
                     }), nullptr);
    // Below the box as the window shows it (perhaps scaled).
    CWindowWnd* wnd = m_pManager->GetPaintWindow();
    const UiRect shown = wnd ? wnd->ToScreen(m_rcItem) : m_rcItem;
    GdkRectangle anchor{shown.left, shown.top, shown.Width(), shown.Height()};
    GdkWindow* win = gtk_widget_get_window(layer);
    // A GtkLayout keeps its content in the bin window, and the anchor is measured from the window
    // passed along with it.
    if (GTK_IS_LAYOUT(layer)) win = gtk_layout_get_bin_window(GTK_LAYOUT(layer));
    // Puts the menu's top left corner on the box's bottom left one.
    gtk_menu_popup_at_rect(GTK_MENU(menu), win, &anchor, GDK_GRAVITY_SOUTH_WEST, GDK_GRAVITY_NORTH_WEST, nullptr);
}

void CComboUI::SetPos(const UiRect& rc, bool needInvalidate) {
    // The items are not laid out in the box; they only appear in the drop-down.
    CControlUI::SetPos(rc, needInvalidate);
}

void CComboUI::DoEvent(TEventUI& event) {
    switch (event.Type) {
    case UiEventType::ButtonDown:
        if (IsEnabled() && m_rcItem.Contains(event.ptMouse)) {
            m_uButtonState |= UISTATE_PUSHED;
            Invalidate();
        }
        return;
    case UiEventType::ButtonUp:
        // The box opens only when press and release both fall inside it; a release elsewhere just
        // ends the pushed look.
        if (m_uButtonState & UISTATE_PUSHED) {
            m_uButtonState &= ~UISTATE_PUSHED;
            Invalidate();
            if (m_rcItem.Contains(event.ptMouse)) Activate();
        }
        return;
    case UiEventType::KeyDown:
        // Space and Enter open the focused box, as a click does.
        if (event.chKey == VK_SPACE || event.chKey == VK_RETURN) Activate();
        return;
    case UiEventType::ScrollWheel:
        if (IsEnabled()) {
            // Stops at both ends without wrapping. With nothing selected, a step down picks item 0
            // and a step up gives -2, which is ignored.
            int next = m_iCurSel + (event.wParam == SB_LINEDOWN ? 1 : -1);
            if (next >= 0 && next < GetCount()) SelectItem(next);
        }
        return;
    default:
        CControlUI::DoEvent(event);
    }
}

void CComboUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
    using namespace uikit;
    bool used = false;
    ApplyListInfoAttribute(m_listInfo, name, value, used);
    if (used) return;
    if (name == L"normalimage") m_images.Set(UiImageState::Normal, value);
    else if (name == L"hotimage") m_images.Set(UiImageState::Hot, value);
    else if (name == L"pushedimage") m_images.Set(UiImageState::Pushed, value);
    else if (name == L"disabledimage") m_images.Set(UiImageState::Disabled, value);
    else if (name == L"textpadding") m_rcTextPadding = ParseRect(value);
    else if (name == L"selectedid") m_iInitSel = ParseInt(value);
    else if (name == L"dropboxsize" || name == L"dropbox") return;
    else CContainerUI::SetAttribute(name, value);
}

CControlUI* CComboUI::FindControl(const FindProc& match, const UiPoint* pt, unsigned flags) {
    // Items have no place in the box, so a search by position treats it as a single control, while
    // other searches still go through the items.
    if (flags & UIFIND_HITTEST) return CControlUI::FindControl(match, pt, flags);
    return CContainerUI::FindControl(match, pt, flags);
}

void CComboUI::DoPaint(cairo_t* cr, const UiRect& paintRect) {
    if (m_rcItem.Intersect(paintRect).IsEmpty()) return;
    PaintBkColor(cr);
    PaintBkImage(cr, paintRect);
    using S = UiImageState;
    const std::wstring* image = &m_images.Get(S::Normal);
    // A state without an image falls through to the next test: a pushed box under the mouse with
    // no pushed image shows the hot one, and in the end the normal one.
    if (!IsEnabled() && !m_images.Get(S::Disabled).empty()) image = &m_images.Get(S::Disabled);
    else if ((m_uButtonState & UISTATE_PUSHED) && !m_images.Get(S::Pushed).empty()) image = &m_images.Get(S::Pushed);
    else if ((m_uButtonState & UISTATE_HOT) && !m_images.Get(S::Hot).empty()) image = &m_images.Get(S::Hot);
    if (!image->empty()) DrawImage(cr, paintRect, *image);
    std::wstring text = GetText();
    if (!text.empty()) {
        UiRect rc = m_rcItem;
        rc.left += m_rcTextPadding.left;
        rc.right -= m_rcTextPadding.right;
        rc.top += m_rcTextPadding.top;
        rc.bottom -= m_rcTextPadding.bottom;
        UiColor color = m_listInfo.dwTextColor ? m_listInfo.dwTextColor
                                               : (m_pManager ? m_pManager->GetDefaultTextColor() : 0xFF000000);
        uikit::DrawText(cr, m_pManager, rc, text, color, m_listInfo.nFont, UITEXT_VCENTER | UITEXT_SINGLELINE | UITEXT_END_ELLIPSIS);
    }
    // Drawn last so that the image and the text do not cover it.
    PaintBorder(cr);
}
