/*
 * Holds the state and default behaviour of a single control: its properties, placement, events,
 * search and painting. Setters generally store a value and then ask for a repaint, a new layout or
 * an accessibility report. These requests go through the window manager, whose pointer may be null
 * until SetManager is called, so they test it first. Less common properties sit in a separately
 * allocated Extra, and the getters here fall back on shared defaults without it. Layout writes the
 * final rectangle through SetPos, which painting and hit tests then read.
 */
#include "uikit/Control.h"

#include "uikit/PaintManager.h"
#include "uikit/Render.h"

CControlUI::CControlUI() = default;

CControlUI::~CControlUI() {
    if (m_pManager) m_pManager->ReapObjects(this);
}

std::wstring CControlUI::GetClass() const { return L"Control"; }

// Null for an unknown name. The pointer is a CControlUI* turned into void*, so cast it back to
// exactly that type.
void* CControlUI::GetInterface(const std::wstring& name) {
    if (name == L"Control") return this;
    return nullptr;
}

unsigned CControlUI::GetControlFlags() const { return m_bHandCursor ? UIFLAG_SETCURSOR : 0; }

void CControlUI::SetName(const std::wstring& name) {
    if (name == m_name.Str()) return;
    // UnregisterName gets only the control, so it must run while m_name still holds the old name;
    // registering waits until the new one is stored.
    if (m_pManager) m_pManager->UnregisterName(this);
    m_name = UiAtom(name);
    if (m_pManager) m_pManager->RegisterName(this);
}

// Called on writes only. Setters return before reaching it where the new value equals the default,
// so plain controls never allocate an Extra.
CControlUI::Extra& CControlUI::MakeExtra() {
    if (!m_pExtra) m_pExtra = std::make_unique<Extra>();
    return *m_pExtra;
}

namespace {
// The getters return references, so the fallback values must outlive the call; controls without an
// Extra share these.
const std::wstring kNoText;
const UiRect kNoPadding;
} // namespace

const std::wstring& CControlUI::GetToolTip() const { return m_pExtra ? m_pExtra->toolTip : kNoText; }

void CControlUI::SetToolTip(const std::wstring& tip) {
    if (!m_pExtra && tip.empty()) return;
    MakeExtra().toolTip = tip;
    AccessibleChanged(UiAccessChange::Name);
}

const std::wstring& CControlUI::GetAccessibleName() const { return m_pExtra ? m_pExtra->accessibleName : kNoText; }
void CControlUI::SetAccessibleName(const std::wstring& name) {
    if (!m_pExtra && name.empty()) return;
    MakeExtra().accessibleName = name;
    AccessibleChanged(UiAccessChange::Name);
}

const std::wstring& CControlUI::GetAccessibleRole() const { return m_pExtra ? m_pExtra->accessibleRole : kNoText; }

const std::wstring& CControlUI::GetUserData() const { return m_pExtra ? m_pExtra->userData : kNoText; }

void CControlUI::SetUserData(const std::wstring& data) {
    if (!m_pExtra && data.empty()) return;
    MakeExtra().userData = data;
}

const UiRect& CControlUI::GetPadding() const { return m_pExtra ? m_pExtra->padding : kNoPadding; }

void CControlUI::SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init) {
    // Both pointers are stored before InitControls runs, so that it meets a control already
    // attached to its manager and parent.
    m_pManager = manager;
    m_pParent = parent;
    if (init && manager) manager->InitControls(this, parent);
}

void CControlUI::SetText(const std::wstring& text) {
    if (m_sText == text) return;
    m_sText = text;
    // A repaint is enough: the base EstimateSize does not depend on the text.
    Invalidate();
    AccessibleChanged(UiAccessChange::Name);
}

void CControlUI::SetBkColor(UiColor color) {
    if (m_dwBkColor == color) return;
    m_dwBkColor = color;
    Invalidate();
}

void CControlUI::SetBkImage(const std::wstring& image) {
    if (m_bkImage.Str() == image) return;
    m_bkImage = UiAtom(image);
    Invalidate();
}

void CControlUI::SetBorderColor(UiColor color) {
    if (GetBorderColor() == color) return;
    MakeExtra().borderColor = color;
    Invalidate();
}
void CControlUI::SetBorderSize(int size) {
    if (GetBorderSize() == size) return;
    MakeExtra().borderSize = size;
    Invalidate();
}
void CControlUI::SetBorderRound(UiSize round) {
    if (GetBorderRound() == round) return;
    MakeExtra().borderRound = round;
    Invalidate();
}

// Called by layout with window coordinates. A reversed rectangle collapses to zero size: left 50
// and right 30 become 50 and 50. OnSize runs even when the rectangle is unchanged.
void CControlUI::SetPos(const UiRect& rc, bool needInvalidate) {
    UiRect r = rc;
    if (r.right < r.left) r.right = r.left;
    if (r.bottom < r.top) r.bottom = r.top;
    bool changed = !(r == m_rcItem);
    // Invalidate uses m_rcItem, so it is called once for the area being left and again, after the
    // assignment, for the area taken.
    if (needInvalidate && changed) Invalidate();
    m_rcItem = r;
    if (needInvalidate && changed) Invalidate();
    if (!OnSize.Empty()) OnSize(this);
}

// Stores a wish for the next layout and leaves m_rcItem alone: a rectangle of 10, 20, 110, 50
// gives the offset 10, 20 and the size 100 by 30.
void CControlUI::SetFloatPos(const UiRect& relative) {
    UiSize xy{relative.left, relative.top};
    UiSize size{std::max(0, relative.Width()), std::max(0, relative.Height())};
    // Since SetPos raises OnSize on every call, a handler that sets the same place again would
    // otherwise request a layout after each layout.
    if (m_bFloat && m_cXY == xy && m_cxyFixed == size) return;  // a size handler may repeat itself
    m_bFloat = true;
    m_cXY = xy;
    m_cxyFixed = size;
    NeedParentUpdate();
    ProgressChanged();
}

// A left edge of 130 in a parent starting at 100 gives 30. Without a parent the window rectangle
// is returned as it is.
UiRect CControlUI::GetRelativePos() const {
    UiRect r = m_rcItem;
    if (m_pParent) r.Offset(-m_pParent->GetPos().left, -m_pParent->GetPos().top);
    return r;
}

void CControlUI::SetPadding(const UiRect& padding) {
    if (GetPadding() == padding) return;
    MakeExtra().padding = padding;
    NeedParentUpdate();
}
void CControlUI::SetFixedXY(UiSize xy) {
    if (m_cXY == xy) return;
    m_cXY = xy;
    NeedParentUpdate();
}
void CControlUI::SetFixedWidth(int cx) {
    // Clamped before the comparison, so a negative width on a control whose width is 0 changes
    // nothing.
    cx = std::max(0, cx);
    if (m_cxyFixed.cx == cx) return;
    m_cxyFixed.cx = cx;
    NeedParentUpdate();
    ProgressChanged();
}

// A progress bar's value is the width of the part filled: the bar's first
// control, or the bar itself where it has none.
void CControlUI::ProgressChanged() {
    // The report names the control that has the role: this one, else its parent, so resizing the
    // filled part reports the bar.
    if (GetAccessibleRole() == L"progressbar") AccessibleChanged(UiAccessChange::Value);
    else if (m_pParent && m_pParent->GetAccessibleRole() == L"progressbar")
        m_pParent->AccessibleChanged(UiAccessChange::Value);
}
void CControlUI::SetFixedHeight(int cy) {
    cy = std::max(0, cy);
    if (m_cxyFixed.cy == cy) return;
    m_cxyFixed.cy = cy;
    NeedParentUpdate();
}
// These four do not compare with the old value: each call makes the Extra and requests a layout.
// Negative bounds become 0.
void CControlUI::SetMinWidth(int cx) { MakeExtra().minSize.cx = std::max(0, cx); NeedParentUpdate(); }
void CControlUI::SetMaxWidth(int cx) { MakeExtra().maxSize.cx = std::max(0, cx); NeedParentUpdate(); }
void CControlUI::SetMinHeight(int cy) { MakeExtra().minSize.cy = std::max(0, cy); NeedParentUpdate(); }
void CControlUI::SetMaxHeight(int cy) { MakeExtra().maxSize.cy = std::max(0, cy); NeedParentUpdate(); }
void CControlUI::SetFloat(bool isFloat) { m_bFloat = isFloat; NeedParentUpdate(); }

// Ignores the available room. A 0 means no fixed size on that axis; stacking layouts then give the
// control a share of the room left over.
UiSize CControlUI::EstimateSize(UiSize) { return m_cxyFixed; }

void CControlUI::SetVisible(bool visible) {
    if (m_bVisible == visible) return;
    // Read before the flag changes. The flag can change without IsVisible changing; then no window
    // layout is requested, but the parent is still told.
    bool wasShown = IsVisible();
    m_bVisible = visible;
    if (m_bFocused && !visible && m_pManager) m_pManager->DropFocus(this);
    if (wasShown != IsVisible()) NeedParentUpdate();
    else if (m_pParent) m_pParent->ChildPlacementChanged(this);
    AccessibleChanged(UiAccessChange::Shown);
}

// Changes the flag and gives up the focus, nothing more: no layout, repaint or accessibility
// report follows from here.
void CControlUI::SetInternVisible(bool visible) {
    m_bInternVisible = visible;
    if (!visible && m_bFocused && m_pManager) m_pManager->DropFocus(this);
}

void CControlUI::SetEnabled(bool enabled) {
    if (m_bEnabled == enabled) return;
    m_bEnabled = enabled;
    // Enabling does not bring these states back; the hot state returns with the next MouseEnter.
    if (!enabled) m_uButtonState &= ~(UISTATE_HOT | UISTATE_PUSHED | UISTATE_CAPTURED);
    Invalidate();
    AccessibleChanged(UiAccessChange::Enabled);
}

// m_bFocused is not set here but in DoEvent, when the SetFocus event arrives.
void CControlUI::SetFocus() {
    if (m_pManager) m_pManager->SetFocus(this);
}

// A hidden ancestor hides the control whatever its own flags say. The rectangle only has to be
// non-empty; it is not compared with the window or an ancestor's area.
bool CControlUI::IsShownInWindow() const {
    if (!m_pManager || !IsVisible()) return false;
    for (const CControlUI* c = this; c; c = c->m_pParent)
        if (!c->m_bVisible) return false;
    return !m_rcItem.IsEmpty();
}

// Tests this control alone. The flags filter before match is called, and a hit test without a
// point finds nothing.
CControlUI* CControlUI::FindControl(const FindProc& match, const UiPoint* pt, unsigned flags) {
    if ((flags & UIFIND_VISIBLE) && !IsVisible()) return nullptr;
    if ((flags & UIFIND_HITTEST) && (!pt || !m_bMouseEnabled || !m_rcItem.Contains(*pt))) return nullptr;
    return match(this) ? this : nullptr;
}

CControlUI* CControlUI::FindControlByName(const std::wstring& name) {
    // Flags of 0 let hidden and mouse-disabled controls be found too.
    return FindControl([&name](CControlUI* c) { return c->GetName() == name; }, nullptr, 0);
}

void CControlUI::Event(TEventUI& event) {
    // A handler that returns false uses up the event, and DoEvent is not run.
    if (!OnEvent.Empty() && !OnEvent(this)) return;
    DoEvent(event);
}

// Unhandled events climb through the parent's DoEvent rather than its Event, so the parent's
// OnEvent handler does not see them.
void CControlUI::DoEvent(TEventUI& event) {
    switch (event.Type) {
    case UiEventType::SetFocus:
        m_bFocused = true;
        Invalidate();
        return;
    case UiEventType::KillFocus:
        m_bFocused = false;
        Invalidate();
        return;
    case UiEventType::MouseEnter:
        m_uButtonState |= UISTATE_HOT;
        Invalidate();
        return;
    case UiEventType::MouseLeave:
        m_uButtonState &= ~UISTATE_HOT;
        Invalidate();
        return;
    case UiEventType::MouseMove:
    case UiEventType::SetCursor:
        // These end here and do not climb to the parent.
        return;
    default:
        // Presses, wheel turns and keys a control does not use go to its
        // container (a row reacts to a press on one of its labels).
        if (m_pParent) m_pParent->DoEvent(event);
        return;
    }
}

void CControlUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
    using namespace uikit;
    // Sets offset and size but not the floating flag, which "float" controls; the two can come in
    // either order.
    if (name == L"pos") {
        UiRect rc = ParseRect(value);
        m_cXY = UiSize{rc.left, rc.top};
        m_cxyFixed = UiSize{std::max(0, rc.Width()), std::max(0, rc.Height())};
        NeedParentUpdate();
    } else if (name == L"float") {
        SetFloat(ParseBool(value));
    } else if (name == L"padding") {
        SetPadding(ParseRect(value));
    } else if (name == L"width") {
        SetFixedWidth(ParseInt(value));
    } else if (name == L"height") {
        SetFixedHeight(ParseInt(value));
    } else if (name == L"minwidth") {
        SetMinWidth(ParseInt(value));
    } else if (name == L"minheight") {
        SetMinHeight(ParseInt(value));
    } else if (name == L"maxwidth") {
        SetMaxWidth(ParseInt(value));
    } else if (name == L"maxheight") {
        SetMaxHeight(ParseInt(value));
    } else if (name == L"name") {
        SetName(value);
    } else if (name == L"text") {
        SetText(value);
    } else if (name == L"tooltip") {
        SetToolTip(value);
    } else if (name == L"accessible-name") {
        SetAccessibleName(value);
    } else if (name == L"accessible-role") {
        // Stored without an accessibility report. ProgressChanged reads it at later width changes.
        MakeExtra().accessibleRole = value;
    } else if (name == L"userdata") {
        SetUserData(value);
    } else if (name == L"bkcolor" || name == L"bkcolor1") {
        SetBkColor(ParseColor(value));
    } else if (name == L"bkimage") {
        SetBkImage(value);
    } else if (name == L"bordercolor") {
        SetBorderColor(ParseColor(value));
    } else if (name == L"bordersize") {
        SetBorderSize(ParseInt(value));
    } else if (name == L"borderround") {
        SetBorderRound(ParseSize(value));
    } else if (name == L"visible") {
        SetVisible(ParseBool(value));
    } else if (name == L"enabled") {
        SetEnabled(ParseBool(value));
    } else if (name == L"mouse") {
        SetMouseEnabled(ParseBool(value));
    } else if (name == L"cursor") {
        // Exact match: any other value turns the hand cursor off.
        m_bHandCursor = value == L"hand";
    } else if (name == L"menu") {
        SetOpensMenu(ParseBool(value));
    }
    // Other attributes (and ones of other classes) are ignored.
}

// Applies pairs from left to right, so width="40" text='a b' makes two SetAttribute calls. Parsing
// stops at the first malformed pair, and what was applied before it stays. There is no escape
// character: a value can hold the other kind of quote but not its own.
void CControlUI::ApplyAttributeList(const std::wstring& list) {
    // name="value" pairs; values may be quoted with " or '.
    size_t i = 0;
    const size_t n = list.size();
    while (i < n) {
        while (i < n && (list[i] == L' ' || list[i] == L'\t' || list[i] == L'\n' || list[i] == L'\r')) ++i;
        size_t nameStart = i;
        while (i < n && list[i] != L'=' && list[i] != L' ') ++i;
        std::wstring key = list.substr(nameStart, i - nameStart);
        while (i < n && list[i] == L' ') ++i;
        // Trailing blanks also end here, with an empty key and nothing left to read.
        if (i >= n || list[i] != L'=') break;
        ++i;
        while (i < n && list[i] == L' ') ++i;
        if (i >= n) break;
        wchar_t quote = list[i];
        if (quote != L'"' && quote != L'\'') break;
        ++i;
        size_t valueStart = i;
        while (i < n && list[i] != quote) ++i;
        std::wstring value = list.substr(valueStart, i - valueStart);
        // Steps over the closing quote. If it is missing, the value runs to the end of the list
        // and is still applied.
        if (i < n) ++i;
        if (!key.empty()) SetAttribute(key, value);
    }
}

// Paints from back to front: colour, image, status image, text, border.
void CControlUI::DoPaint(cairo_t* cr, const UiRect& paintRect) {
    if (m_rcItem.Intersect(paintRect).IsEmpty()) return;
    cairo_save(cr);
    const UiSize round = GetBorderRound();
    if (round.cx > 0 || round.cy > 0) {
        uikit::RoundRectPath(cr, m_rcItem, round.cx, round.cy);
        // The rounded clip lasts until cairo_restore; the border is drawn after that, so the clip
        // does not cut into its stroke.
        cairo_clip(cr);
    }
    PaintBkColor(cr);
    PaintBkImage(cr, paintRect);
    PaintStatusImage(cr, paintRect);
    PaintText(cr);
    cairo_restore(cr);
    PaintBorder(cr);
}

void CControlUI::PaintBkColor(cairo_t* cr) {
    // The top byte is alpha: 0x00FFFFFF paints nothing, 0x80FFFFFF does.
    if (m_dwBkColor >> 24) uikit::FillRect(cr, m_rcItem, m_dwBkColor);
}

void CControlUI::PaintBkImage(cairo_t* cr, const UiRect& paintRect) {
    if (!m_bkImage.Empty()) DrawImage(cr, paintRect, m_bkImage.Str());
}

void CControlUI::PaintStatusImage(cairo_t*, const UiRect&) {}
void CControlUI::PaintText(cairo_t*) {}

void CControlUI::PaintBorder(cairo_t* cr) {
    // Needs an Extra, a positive size and a colour with non-zero alpha.
    if (m_pExtra && m_pExtra->borderSize > 0 && (m_pExtra->borderColor >> 24))
        uikit::DrawBorder(cr, m_rcItem, m_pExtra->borderSize, m_pExtra->borderColor, m_pExtra->borderRound);
}

bool CControlUI::DrawImage(cairo_t* cr, const UiRect& paintRect, const std::wstring& image, const std::wstring& modify) {
    if (!m_pManager || image.empty()) return false;
    // The modifier is appended after a space, so "a" with "b" is drawn from the string "a b".
    return uikit::DrawImage(cr, m_pManager, m_rcItem, paintRect, modify.empty() ? image : image + L" " + modify);
}

// Does nothing once the control is hidden, which is why SetVisible goes through NeedParentUpdate
// instead.
void CControlUI::Invalidate() {
    if (m_pManager && IsVisible()) m_pManager->Invalidate(m_rcItem);
}

void CControlUI::NeedUpdate() {
    if (m_pManager) m_pManager->NeedUpdate();
}

// The parent hears which child changed before the window is asked for a layout, and it hears this
// even without a manager.
void CControlUI::NeedParentUpdate() {
    if (m_pParent) m_pParent->ChildPlacementChanged(this);
    if (m_pManager) m_pManager->NeedUpdate();
}

void CControlUI::Notify(const std::wstring& type, intptr_t wParam, intptr_t lParam) {
    if (m_pManager) m_pManager->SendNotify(this, type, wParam, lParam);
}

// Dropped without a manager, so setters can run on a control not yet attached to a window.
void CControlUI::AccessibleChanged(UiAccessChange change) {
    if (m_pManager) m_pManager->AccessibleChanged(this, change);
}
