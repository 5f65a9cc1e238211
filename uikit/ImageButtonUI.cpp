/*
 * Turns mouse input into a new rectangle for a floating picture. A press records the mouse
 * position, each captured move shifts the picture by the distance since the last one, and the
 * wheel resizes it around its centre; both ways end in PlaceAt.
 */
#include "uikit/ImageButtonUI.h"

#include "uikit/PaintManager.h"

void* CImageButtonUI::GetInterface(const std::wstring& name) {
    if (name == L"ImageButton") return this;
    return CButtonUI::GetInterface(name);
}

void CImageButtonUI::SetImageSize(int width, int height) {
    imageWidth = width;
    imageHeight = height;
    scale = 100;
}

// Keeps the relative place for later layouts and sets the window rectangle at once: a left of 20
// in a container at 100 becomes 120.
void CImageButtonUI::PlaceAt(const UiRect& relative) {
    m_bFloat = true;
    m_cXY = UiSize{relative.left, relative.top};
    m_cxyFixed = UiSize{std::max(0, relative.Width()), std::max(0, relative.Height())};
    UiRect rc = relative;
    if (m_pParent) rc.Offset(m_pParent->GetPos().left, m_pParent->GetPos().top);
    SetPos(rc);
}

void CImageButtonUI::DoEvent(TEventUI& event) {
    if (!IsMouseEnabled() && IsMouseEvent(event.Type)) {
        if (m_pParent) m_pParent->DoEvent(event);
        else CButtonUI::DoEvent(event);
        return;
    }
    switch (event.Type) {
    case UiEventType::ButtonDown:
        if (m_rcItem.Contains(event.ptMouse) && IsEnabled()) {
            m_uButtonState |= UISTATE_PUSHED | UISTATE_CAPTURED;
            Invalidate();
            UiPoint p = m_pManager ? m_pManager->GetMousePos() : event.ptMouse;
            lastMouseX = p.x;
            lastMouseY = p.y;
        }
        return;
    case UiEventType::MouseMove:
        if (m_uButtonState & UISTATE_CAPTURED) Drag(event);
        return;  // no hover look
    case UiEventType::ScrollWheel:
        if (IsEnabled()) {
            Zoom(event.wParam == SB_LINEDOWN);
            return;
        }
        break;
    default:
        break;
    }
    CButtonUI::DoEvent(event);
}

void CImageButtonUI::Drag(const TEventUI& event) {
    if (m_rcItem.Contains(event.ptMouse)) m_uButtonState |= UISTATE_PUSHED;
    else m_uButtonState &= ~UISTATE_PUSHED;
    UiPoint p = m_pManager ? m_pManager->GetMousePos() : event.ptMouse;
    int dx = p.x - lastMouseX;
    int dy = p.y - lastMouseY;
    // Updated before the limits are checked, so movement refused at an edge is not made up later.
    lastMouseX = p.x;
    lastMouseY = p.y;
    if (!m_pParent) return;
    const UiRect& parent = m_pParent->GetPos();
    UiRect moved = GetRelativePos();
    moved.Offset(dx, dy);
    // In a container 400 wide, a picture 200 wide may have its left edge from -150 to 350.
    if (moved.right < kKeepInside || moved.left + kKeepInside > parent.Width() ||
        moved.top + kKeepInside > parent.Height() || moved.bottom < kKeepInside)
        return;
    PlaceAt(moved);
}

void CImageButtonUI::Zoom(bool backward) {
    if (backward) {
        // The test comes before the step, so the scale ends at 15 and at 305.
        if (scale < 20) return;
        scale -= kScaleStep;
    } else {
        if (scale > 300) return;
        scale += kScaleStep;
    }
    // Counted from the original size, so rounding does not add up over many steps.
    int width = imageWidth * scale / 100;
    int height = imageHeight * scale / 100;
    UiRect now = GetRelativePos();
    int left = now.left + (now.Width() - width) / 2;
    int top = now.top + (now.Height() - height) / 2;
    PlaceAt(UiRect{left, top, left + width, top + height});
}
