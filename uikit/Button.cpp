/*
 * Turns mouse and key events into button states and clicks, and picks colours and images from
 * those states. DoEvent sets the hot, pushed and captured bits in m_uButtonState, and the paint
 * methods read them at the next repaint. A release inside the button and the Space or Enter key
 * both end in the virtual Activate, which raises the click. The option builds on this by adding a
 * selected state there, either toggled or exclusive within a named group. In both classes a look
 * that is not set falls back to a more general one.
 */
#include "uikit/Button.h"

#include "uikit/PaintManager.h"
#include "uikit/Render.h"

CButtonUI::CButtonUI() { m_uTextStyle = UITEXT_SINGLELINE | UITEXT_VCENTER | UITEXT_CENTER; }

std::wstring CButtonUI::GetClass() const { return L"Button"; }

void* CButtonUI::GetInterface(const std::wstring& name) {
    if (name == L"Button") return this;
    return CLabelUI::GetInterface(name);
}

unsigned CButtonUI::GetControlFlags() const {
    return UIFLAG_TABSTOP | (IsEnabled() ? UIFLAG_SETCURSOR : 0);
}

// Checks the state itself, since the keyboard path in DoEvent does not.
void CButtonUI::Activate() {
    if (!IsVisible() || !IsEnabled()) return;
    Notify(L"click");
}

void CButtonUI::DoEvent(TEventUI& event) {
    // A button that ignores the mouse passes the event to its parent, so what lies behind it can
    // react.
    if (!IsMouseEnabled() && IsMouseEvent(event.Type)) {
        if (m_pParent) m_pParent->DoEvent(event);
        else CLabelUI::DoEvent(event);
        return;
    }
    switch (event.Type) {
    case UiEventType::ButtonDown:
        if (m_rcItem.Contains(event.ptMouse) && IsEnabled()) {
            // Captured records that the press began here; pushed says whether the button looks
            // pressed right now. The two part when the pointer is dragged outside.
            m_uButtonState |= UISTATE_PUSHED | UISTATE_CAPTURED;
            Invalidate();
        }
        return;
    case UiEventType::MouseMove:
        // Dragging out lifts the button and dragging back presses it again; without a press that
        // began here, moves change nothing.
        if (m_uButtonState & UISTATE_CAPTURED) {
            if (m_rcItem.Contains(event.ptMouse)) m_uButtonState |= UISTATE_PUSHED;
            else m_uButtonState &= ~UISTATE_PUSHED;
            Invalidate();
        }
        return;
    case UiEventType::ButtonUp:
        if (m_uButtonState & UISTATE_CAPTURED) {
            bool inside = m_rcItem.Contains(event.ptMouse);
            // Both bits are cleared before Activate, so a click handler meets a button that is
            // already released. A release outside cancels the click.
            m_uButtonState &= ~(UISTATE_PUSHED | UISTATE_CAPTURED);
            Invalidate();
            if (inside) Activate();
        }
        return;
    case UiEventType::DblClick:
        return;  // the second press of a double click already arrived as a press
    case UiEventType::KeyDown:
        // Space and Enter press the focused button, as a click does.
        if (event.chKey == VK_SPACE || event.chKey == VK_RETURN) Activate();
        else CLabelUI::DoEvent(event);
        return;
    case UiEventType::MouseEnter:
        // A disabled button does not become hot, but leaving clears the bit in any case, so it
        // cannot stick when the button is disabled under the pointer.
        if (IsEnabled()) {
            m_uButtonState |= UISTATE_HOT;
            Invalidate();
        }
        return;
    case UiEventType::MouseLeave:
        m_uButtonState &= ~UISTATE_HOT;
        Invalidate();
        return;
    default:
        CLabelUI::DoEvent(event);
    }
}

void CButtonUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
    using namespace uikit;
    if (name == L"normalimage") SetNormalImage(value);
    else if (name == L"hotimage") SetHotImage(value);
    else if (name == L"pushedimage") SetPushedImage(value);
    else if (name == L"focusedimage") SetFocusedImage(value);
    else if (name == L"disabledimage") SetDisabledImage(value);
    else if (name == L"foreimage") SetForeImage(value);
    else if (name == L"hotforeimage") SetHotForeImage(value);
    else if (name == L"hotbkcolor") SetHotBkColor(ParseColor(value));
    else if (name == L"hottextcolor") SetHotTextColor(ParseColor(value));
    else if (name == L"pushedtextcolor") SetPushedTextColor(ParseColor(value));
    else if (name == L"focusedtextcolor") SetFocusedTextColor(ParseColor(value));
    else CLabelUI::SetAttribute(name, value);
}

void CButtonUI::SetImage(UiImageState state, const std::wstring& image) {
    m_images.Set(state, image);
    Invalidate();
}

// The colour block is allocated with the first non-zero colour, so buttons without state colours
// hold just a null pointer. Once it exists, 0 is stored as well and unsets a colour.
void CButtonUI::SetStateColor(UiColor StateColors::*which, UiColor color) {
    if (!m_pColors) {
        if (!color) return;
        m_pColors = std::make_unique<StateColors>();
    }
    (*m_pColors).*which = color;
    Invalidate();
}

// Pushed comes before hot and hot before focused, each only if its colour is set. With only a hot
// colour, a pushed button under the pointer still shows the hot one. Disabled buttons use the
// label's choice.
UiColor CButtonUI::CurrentTextColor() const {
    if (IsEnabled() && m_pColors) {
        if ((m_uButtonState & UISTATE_PUSHED) && m_pColors->pushedText) return m_pColors->pushedText;
        if ((m_uButtonState & UISTATE_HOT) && m_pColors->hotText) return m_pColors->hotText;
        if (IsFocused() && m_pColors->focusedText) return m_pColors->focusedText;
    }
    return CLabelUI::CurrentTextColor();
}

void CButtonUI::PaintBkColor(cairo_t* cr) {
    const UiColor hot = GetHotBkColor();
    // The top byte is the alpha: 0x00FF0000 counts as not set and falls through to the label's
    // background, while 0x80FF0000 is painted.
    if ((m_uButtonState & UISTATE_HOT) && IsEnabled() && (hot >> 24)) {
        uikit::FillRect(cr, m_rcItem, hot);
        return;
    }
    CLabelUI::PaintBkColor(cr);
}

// Chooses one state image, starting from the normal one. Pushed falls back to hot and then to
// normal; the other states fall straight back to normal. The foreground image is drawn afterwards,
// so that it lies on top.
void CButtonUI::PaintStatusImage(cairo_t* cr, const UiRect& paintRect) {
    if (m_images.Empty()) return;
    using S = UiImageState;
    const std::wstring* image = &Image(S::Normal);
    if (!IsEnabled()) {
        if (!Image(S::Disabled).empty()) image = &Image(S::Disabled);
    } else if (m_uButtonState & UISTATE_PUSHED) {
        if (!Image(S::Pushed).empty()) image = &Image(S::Pushed);
        else if (!Image(S::Hot).empty()) image = &Image(S::Hot);
    } else if (m_uButtonState & UISTATE_HOT) {
        if (!Image(S::Hot).empty()) image = &Image(S::Hot);
    } else if (IsFocused() && !Image(S::Focused).empty()) {
        image = &Image(S::Focused);
    }
    if (!image->empty()) DrawImage(cr, paintRect, *image);
    const std::wstring& fore =
        (m_uButtonState & UISTATE_HOT) && !Image(S::HotFore).empty() ? Image(S::HotFore) : Image(S::Fore);
    if (!fore.empty()) DrawImage(cr, paintRect, fore);
}

// ---------------------------------------------------------------------------

COptionUI::~COptionUI() = default;

std::wstring COptionUI::GetClass() const { return L"Option"; }

void* COptionUI::GetInterface(const std::wstring& name) {
    if (name == L"Option") return this;
    return CButtonUI::GetInterface(name);
}

// Keeps m_bSelected and the UISTATE_SELECTED bit in step. Setting the state it already has does
// nothing, so no second notice goes out. Without a manager or a root, the others of the group are
// left as they are.
void COptionUI::Selected(bool selected, bool notify) {
    if (m_bSelected == selected) return;
    m_bSelected = selected;
    if (selected) m_uButtonState |= UISTATE_SELECTED;
    else m_uButtonState &= ~UISTATE_SELECTED;
    if (selected && !m_group.Empty() && m_pManager && m_pManager->GetRoot()) {
        // The others of the group are cleared quietly: only the option whose
        // state the call changed reports it.
        const UiAtom group = m_group;
        // The search serves as a walk over the controls: the callback returns false even for a
        // match, so that it goes on to the next control.
        m_pManager->GetRoot()->FindControl(
            [this, &group](CControlUI* c) {
                if (c == this) return false;
                auto* opt = static_cast<COptionUI*>(c->GetInterface(L"Option"));
                if (opt && opt->m_bSelected && opt->m_group == group) {
                    // Written directly instead of through Selected(false), which would also be
                    // able to notify. Accessibility is still told of the change.
                    opt->m_bSelected = false;
                    opt->m_uButtonState &= ~UISTATE_SELECTED;
                    opt->Invalidate();
                    opt->AccessibleChanged(UiAccessChange::Checked);
                }
                return false;
            },
            nullptr, 0);
    }
    Invalidate();
    AccessibleChanged(UiAccessChange::Checked);
    if (notify) Notify(L"selectchanged");
}

void COptionUI::Activate() {
    // The base Activate makes the same test but returns nothing, so without this one a disabled
    // option would still change its selection.
    if (!IsVisible() || !IsEnabled()) return;
    CButtonUI::Activate();
    // In a group a click can only select, so clicking the selected option leaves it selected.
    // Without a group each click toggles.
    if (!m_group.Empty()) Selected(true);
    else Selected(!m_bSelected);
}

void COptionUI::SetEnabled(bool enabled) {
    CButtonUI::SetEnabled(enabled);
    // Otherwise the pushed look could come back if the option were enabled again during the same
    // press.
    if (!enabled) m_uButtonState &= ~UISTATE_PUSHED;
}

// The selected attribute passes false for notify, so a layout can preselect an option without
// raising selectchanged.
void COptionUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
    using namespace uikit;
    if (name == L"group") SetGroup(value);
    else if (name == L"selected") Selected(ParseBool(value), false);
    else if (name == L"selectedimage") SetSelectedImage(value);
    else if (name == L"selectedhotimage") SetSelectedHotImage(value);
    else if (name == L"selectedtextcolor") SetSelectedTextColor(ParseColor(value));
    else if (name == L"selectedbkcolor") SetSelectedBkColor(ParseColor(value));
    else if (name == L"selectedforeimage") SetSelectedForeImage(value);
    else CButtonUI::SetAttribute(name, value);
}

UiColor COptionUI::CurrentTextColor() const {
    const UiColor selected = GetSelectedTextColor();
    // While selected, this colour wins over the pushed, hot and focused ones. A disabled option
    // does not use it.
    if (m_bSelected && IsEnabled() && selected) return selected;
    return CButtonUI::CurrentTextColor();
}

void COptionUI::PaintBkColor(cairo_t* cr) {
    const UiColor selected = StateColor(&StateColors::selectedBk);
    // Unlike the text colour, the selected background also applies while disabled, and it hides
    // the hot background.
    if (m_bSelected && (selected >> 24)) {
        uikit::FillRect(cr, m_rcItem, selected);
        return;
    }
    CButtonUI::PaintBkColor(cr);
}

void COptionUI::PaintStatusImage(cairo_t* cr, const UiRect& paintRect) {
    using S = UiImageState;
    // With a selected image set, the pushed, focused and disabled images are not used. Without
    // one, a selected option is drawn like a plain button, and the selected hot and foreground
    // images have no effect.
    if (m_bSelected && !Image(S::Selected).empty()) {
        const std::wstring& img =
            (m_uButtonState & UISTATE_HOT) && !Image(S::SelectedHot).empty() ? Image(S::SelectedHot) : Image(S::Selected);
        DrawImage(cr, paintRect, img);
        if (!Image(S::SelectedFore).empty()) DrawImage(cr, paintRect, Image(S::SelectedFore));
        else if (!Image(S::Fore).empty()) DrawImage(cr, paintRect, Image(S::Fore));
        return;
    }
    CButtonUI::PaintStatusImage(cr, paintRect);
}
