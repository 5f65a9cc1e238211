/*
 * Turns a scroll position into a thumb rectangle and mouse input back into a position. With an
 * owner set, presses and drags only ask the owner to scroll; the bar's own position changes in
 * SetScrollPos and SetScrollRange, which keep it within 0..m_nRange. GetThumbRect works the thumb
 * out afresh from the item rectangle, range and position, so hit testing, dragging and painting
 * agree. A drag runs from ButtonDown, which records m_dragOffset, through MouseMove to ButtonUp.
 */
#include "uikit/ScrollBar.h"

#include <algorithm>

#include "uikit/Container.h"
#include "uikit/PaintManager.h"
#include "uikit/Render.h"

// Starts upright, with the thickness in cx, and hidden until SetShown, since the "visible"
// attribute is ignored.
CScrollBarUI::CScrollBarUI() {
    m_cxyFixed = UiSize{10, 0};
    m_bVisible = false;
}

std::wstring CScrollBarUI::GetClass() const { return L"ScrollBar"; }

void* CScrollBarUI::GetInterface(const std::wstring& name) {
    if (name == L"ScrollBar") return this;
    return CControlUI::GetInterface(name);
}

// The thickness moves to the other axis: {10, 0} becomes {0, 10}. Without the early return, a
// repeated call would read the zero side and lose the thickness.
void CScrollBarUI::SetHorizontal(bool horizontal) {
    if (m_bHorizontal == horizontal) return;
    m_bHorizontal = horizontal;
    m_cxyFixed = horizontal ? UiSize{0, m_cxyFixed.cx} : UiSize{m_cxyFixed.cy, 0};
}

void CScrollBarUI::SetScrollRange(int range) {
    m_nRange = std::max(0, range);
    m_nScrollPos = std::min(m_nScrollPos, m_nRange);
}

// Set the range first: while it is still 0, any position is clamped to 0. Accessibility hears of
// it only when the clamped value differs.
void CScrollBarUI::SetScrollPos(int pos) {
    const int before = m_nScrollPos;
    m_nScrollPos = std::max(0, std::min(pos, m_nRange));
    Invalidate();
    if (m_nScrollPos != before) AccessibleChanged(UiAccessChange::Value);
}

void CScrollBarUI::SetShown(bool shown) {
    if (m_bVisible == shown) return;
    m_bVisible = shown;
    AccessibleChanged(UiAccessChange::Shown);
}

UiRect CScrollBarUI::GetThumbRect() const {
    UiRect rc = m_rcItem;
    int length = m_bHorizontal ? rc.Width() : rc.Height();
    if (length <= 0) return UiRect{};
    // The thumb is as long as the visible share of the content, at least 20.
    int thumb = std::max(std::min(20, length), length * length / (length + std::max(0, m_nRange)));
    // A rail of 200 with a range of 600 gives a thumb of 200 * 200 / 800 = 50 and a travel of 150;
    // position 300 then lies at offset 75. At range 0 the thumb fills the rail.
    int travel = length - thumb;
    int offset = m_nRange > 0 ? static_cast<int>(static_cast<long long>(travel) * m_nScrollPos / m_nRange) : 0;
    if (m_bHorizontal) {
        rc.left += offset;
        rc.right = rc.left + thumb;
    } else {
        rc.top += offset;
        rc.bottom = rc.top + thumb;
    }
    return rc;
}

// Changes this bar's axis only and hands the owner's other coordinate back as it was.
void CScrollBarUI::ScrollOwnerTo(int pos) {
    if (!m_pOwner) {
        SetScrollPos(pos);
        return;
    }
    UiSize p = m_pOwner->GetScrollPos();
    if (m_bHorizontal) p.cx = pos;
    else p.cy = pos;
    m_pOwner->SetScrollPos(p);
}

void CScrollBarUI::DoEvent(TEventUI& event) {
    switch (event.Type) {
    case UiEventType::ButtonDown: {
        UiRect thumb = GetThumbRect();
        if (thumb.Contains(event.ptMouse)) {
            m_bDragging = true;
            // Where the thumb was gripped, so its leading edge does not jump to the pointer on the
            // first move.
            m_dragOffset = m_bHorizontal ? event.ptMouse.x - thumb.left : event.ptMouse.y - thumb.top;
            m_uButtonState |= UISTATE_CAPTURED;
        } else {
            // A press on the rail moves one page towards the point.
            int page = m_bHorizontal ? m_rcItem.Width() : m_rcItem.Height();
            bool before = m_bHorizontal ? event.ptMouse.x < thumb.left : event.ptMouse.y < thumb.top;
            ScrollOwnerTo(m_nScrollPos + (before ? -page : page));
        }
        return;
    }
    case UiEventType::MouseMove:
        if (m_bDragging) {
            int length = m_bHorizontal ? m_rcItem.Width() : m_rcItem.Height();
            UiRect thumb = GetThumbRect();
            int thumbLen = m_bHorizontal ? thumb.Width() : thumb.Height();
            int travel = length - thumbLen;
            int at = (m_bHorizontal ? event.ptMouse.x - m_rcItem.left : event.ptMouse.y - m_rcItem.top) - m_dragOffset;
            // The inverse of the offset in GetThumbRect: 75 of a travel of 150 over a range of 600
            // gives 300. At range 0 the travel is 0 and the division is skipped.
            if (travel > 0) ScrollOwnerTo(static_cast<int>(static_cast<long long>(at) * m_nRange / travel));
        }
        return;
    case UiEventType::ButtonUp:
        m_bDragging = false;
        m_uButtonState &= ~UISTATE_CAPTURED;
        return;
    case UiEventType::ScrollWheel:
        if (m_pOwner) m_pOwner->DoEvent(event);
        return;
    default:
        CControlUI::DoEvent(event);
    }
}

void CScrollBarUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
    using namespace uikit;
    if (name == L"linesize") SetLineSize(ParseInt(value));
    else if (name == L"range") SetScrollRange(ParseInt(value));
    else if (name == L"value") SetScrollPos(ParseInt(value));
    else if (name == L"thumbcolor") SetThumbColor(ParseColor(value));
    else if (name == L"thumbnormalimage" || name == L"thumbimage") SetThumbImage(value);
    else if (name == L"thumbhotimage") m_sThumbHotImage = value;
    else if (name == L"hor") SetHorizontal(ParseBool(value));
    else if (name == L"visible") return;  // follows the owner's content
    else CControlUI::SetAttribute(name, value);
}

void CScrollBarUI::DoPaint(cairo_t* cr, const UiRect& paintRect) {
    if (m_rcItem.Intersect(paintRect).IsEmpty()) return;
    PaintBkColor(cr);
    PaintBkImage(cr, paintRect);
    UiRect thumb = GetThumbRect();
    if (thumb.IsEmpty()) return;
    const std::wstring& image = (m_uButtonState & UISTATE_HOT) && !m_sThumbHotImage.empty() ? m_sThumbHotImage : m_sThumbImage;
    // The plain rounded thumb below is the fallback for no image, no manager or a failed draw.
    if (!image.empty() && m_pManager &&
        uikit::DrawImage(cr, m_pManager, thumb, paintRect, image))
        return;
    int r = std::min(thumb.Width(), thumb.Height()) / 2;
    uikit::FillRoundRect(cr, thumb, UiSize{r * 2, r * 2}, m_dwThumbColor);
}
