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

void CButtonUI::Activate() {
    if (!IsVisible() || !IsEnabled()) return;
    Notify(L"click");
}

void CButtonUI::DoEvent(TEventUI& event) {
    if (!IsMouseEnabled() && IsMouseEvent(event.Type)) {
        if (m_pParent) m_pParent->DoEvent(event);
        else CLabelUI::DoEvent(event);
        return;
    }
    switch (event.Type) {
    case UiEventType::ButtonDown:
        if (m_rcItem.Contains(event.ptMouse) && IsEnabled()) {
            m_uButtonState |= UISTATE_PUSHED | UISTATE_CAPTURED;
            Invalidate();
        }
        return;
    case UiEventType::MouseMove:
        if (m_uButtonState & UISTATE_CAPTURED) {
            if (m_rcItem.Contains(event.ptMouse)) m_uButtonState |= UISTATE_PUSHED;
            else m_uButtonState &= ~UISTATE_PUSHED;
            Invalidate();
        }
        return;
    case UiEventType::ButtonUp:
        if (m_uButtonState & UISTATE_CAPTURED) {
            bool inside = m_rcItem.Contains(event.ptMouse);
            m_uButtonState &= ~(UISTATE_PUSHED | UISTATE_CAPTURED);
            Invalidate();
            if (inside) Activate();
        }
        return;
    case UiEventType::DblClick:
        return;  // the second press of a double click already arrived as a press
    case UiEventType::MouseEnter:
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

UiColor CButtonUI::CurrentTextColor() const {
    if (IsEnabled()) {
        if ((m_uButtonState & UISTATE_PUSHED) && m_dwPushedTextColor) return m_dwPushedTextColor;
        if ((m_uButtonState & UISTATE_HOT) && m_dwHotTextColor) return m_dwHotTextColor;
        if (IsFocused() && m_dwFocusedTextColor) return m_dwFocusedTextColor;
    }
    return CLabelUI::CurrentTextColor();
}

void CButtonUI::PaintBkColor(cairo_t* cr) {
    if ((m_uButtonState & UISTATE_HOT) && IsEnabled() && (m_dwHotBkColor >> 24)) {
        uikit::FillRect(cr, m_rcItem, m_dwHotBkColor);
        return;
    }
    CLabelUI::PaintBkColor(cr);
}

void CButtonUI::PaintStatusImage(cairo_t* cr, const UiRect& paintRect) {
    const std::wstring* image = &m_sNormalImage;
    if (!IsEnabled()) {
        if (!m_sDisabledImage.empty()) image = &m_sDisabledImage;
    } else if (m_uButtonState & UISTATE_PUSHED) {
        if (!m_sPushedImage.empty()) image = &m_sPushedImage;
        else if (!m_sHotImage.empty()) image = &m_sHotImage;
    } else if (m_uButtonState & UISTATE_HOT) {
        if (!m_sHotImage.empty()) image = &m_sHotImage;
    } else if (IsFocused() && !m_sFocusedImage.empty()) {
        image = &m_sFocusedImage;
    }
    if (!image->empty()) DrawImage(cr, paintRect, *image);
    const std::wstring& fore = (m_uButtonState & UISTATE_HOT) && !m_sHotForeImage.empty() ? m_sHotForeImage : m_sForeImage;
    if (!fore.empty()) DrawImage(cr, paintRect, fore);
}

// ---------------------------------------------------------------------------

COptionUI::~COptionUI() = default;

std::wstring COptionUI::GetClass() const { return L"Option"; }

void* COptionUI::GetInterface(const std::wstring& name) {
    if (name == L"Option") return this;
    return CButtonUI::GetInterface(name);
}

void COptionUI::Selected(bool selected, bool notify) {
    if (m_bSelected == selected) return;
    m_bSelected = selected;
    if (selected) m_uButtonState |= UISTATE_SELECTED;
    else m_uButtonState &= ~UISTATE_SELECTED;
    if (selected && !m_sGroupName.empty() && m_pManager && m_pManager->GetRoot()) {
        // The others of the group are cleared quietly: only the option whose
        // state the call changed reports it.
        const std::wstring group = m_sGroupName;
        m_pManager->GetRoot()->FindControl(
            [this, &group](CControlUI* c) {
                if (c == this) return false;
                auto* opt = static_cast<COptionUI*>(c->GetInterface(L"Option"));
                if (opt && opt->m_bSelected && opt->m_sGroupName == group) {
                    opt->m_bSelected = false;
                    opt->m_uButtonState &= ~UISTATE_SELECTED;
                    opt->Invalidate();
                }
                return false;
            },
            nullptr, 0);
    }
    Invalidate();
    if (notify) Notify(L"selectchanged");
}

void COptionUI::Activate() {
    if (!IsVisible() || !IsEnabled()) return;
    CButtonUI::Activate();
    if (!m_sGroupName.empty()) Selected(true);
    else Selected(!m_bSelected);
}

void COptionUI::SetEnabled(bool enabled) {
    CButtonUI::SetEnabled(enabled);
    if (!enabled) m_uButtonState &= ~UISTATE_PUSHED;
}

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
    if (m_bSelected && IsEnabled() && m_dwSelectedTextColor) return m_dwSelectedTextColor;
    return CButtonUI::CurrentTextColor();
}

void COptionUI::PaintBkColor(cairo_t* cr) {
    if (m_bSelected && (m_dwSelectedBkColor >> 24)) {
        uikit::FillRect(cr, m_rcItem, m_dwSelectedBkColor);
        return;
    }
    CButtonUI::PaintBkColor(cr);
}

void COptionUI::PaintStatusImage(cairo_t* cr, const UiRect& paintRect) {
    if (m_bSelected && !m_sSelectedImage.empty()) {
        const std::wstring& img = (m_uButtonState & UISTATE_HOT) && !m_sSelectedHotImage.empty() ? m_sSelectedHotImage : m_sSelectedImage;
        DrawImage(cr, paintRect, img);
        if (!m_sSelectedForeImage.empty()) DrawImage(cr, paintRect, m_sSelectedForeImage);
        else if (!m_sForeImage.empty()) DrawImage(cr, paintRect, m_sForeImage);
        return;
    }
    CButtonUI::PaintStatusImage(cr, paintRect);
}
