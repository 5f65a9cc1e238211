/*
 * Measures and draws a control's text inside its padding. Attributes and setters change the style
 * bits, colours, font and padding, and measuring, the test for cut text and painting all read
 * these same fields. The text block differs from the label only in its starting style and its
 * class names.
 */
#include "uikit/Label.h"

#include "uikit/PaintManager.h"
#include "uikit/Render.h"

CLabelUI::CLabelUI() : m_uTextStyle(UITEXT_VCENTER | UITEXT_SINGLELINE) {}

std::wstring CLabelUI::GetClass() const { return L"Label"; }

void* CLabelUI::GetInterface(const std::wstring& name) {
    if (name == L"Label") return this;
    return CControlUI::GetInterface(name);
}

void CLabelUI::SetTextStyle(unsigned style) { m_uTextStyle = style; Invalidate(); }
void CLabelUI::SetTextColor(UiColor color) { m_dwTextColor = color; Invalidate(); }
void CLabelUI::SetDisabledTextColor(UiColor color) { m_dwDisabledTextColor = color; Invalidate(); }
void CLabelUI::SetFont(int index) { m_iFont = index; Invalidate(); }
void CLabelUI::SetTextPadding(const UiRect& padding) { m_rcTextPadding = padding; Invalidate(); }

UiSize CLabelUI::CalcTextSize(int width) const {
    // Zero means no width limit, so a given width never shrinks below 1: 100 less paddings of 4
    // and 4 gives 92, while 5 gives 1 and not 0.
    int inner = width > 0 ? std::max(1, width - m_rcTextPadding.left - m_rcTextPadding.right) : 0;
    UiSize sz = uikit::MeasureText(m_pManager, m_sText, m_iFont, inner, m_uTextStyle);
    sz.cx += m_rcTextPadding.left + m_rcTextPadding.right;
    sz.cy += m_rcTextPadding.top + m_rcTextPadding.bottom;
    return sz;
}

void CLabelUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
    using namespace uikit;
    if (name == L"align") {
        // Left is the state with neither bit. The value is searched for words, so "right bottom"
        // sets both directions, and a value that names no vertical place leaves that part alone.
        m_uTextStyle &= ~(UITEXT_CENTER | UITEXT_RIGHT);
        if (value.find(L"center") != std::wstring::npos) m_uTextStyle |= UITEXT_CENTER;
        else if (value.find(L"right") != std::wstring::npos) m_uTextStyle |= UITEXT_RIGHT;
        if (value.find(L"top") != std::wstring::npos) m_uTextStyle &= ~(UITEXT_VCENTER | UITEXT_BOTTOM);
        if (value.find(L"bottom") != std::wstring::npos) {
            m_uTextStyle &= ~UITEXT_VCENTER;
            m_uTextStyle |= UITEXT_BOTTOM;
        }
        Invalidate();
    } else if (name == L"valign") {
        // Top is the state with neither bit, which is also what an unknown value gives.
        m_uTextStyle &= ~(UITEXT_VCENTER | UITEXT_BOTTOM);
        if (value == L"center" || value == L"vcenter") m_uTextStyle |= UITEXT_VCENTER;
        else if (value == L"bottom") m_uTextStyle |= UITEXT_BOTTOM;
        Invalidate();
    } else if (name == L"endellipsis") {
        if (ParseBool(value)) m_uTextStyle |= UITEXT_END_ELLIPSIS;
        else m_uTextStyle &= ~UITEXT_END_ELLIPSIS;
    } else if (name == L"wordbreak" || name == L"multiline") {
        if (ParseBool(value)) {
            // Wrapping and single line are switched as a pair, because IsTextCut counts a text as
            // wrapped only when the first is set and the second is not.
            m_uTextStyle |= UITEXT_WORDBREAK;
            m_uTextStyle &= ~UITEXT_SINGLELINE;
        } else {
            m_uTextStyle &= ~UITEXT_WORDBREAK;
            m_uTextStyle |= UITEXT_SINGLELINE;
        }
    } else if (name == L"textcolor") {
        SetTextColor(ParseColor(value));
    } else if (name == L"disabledtextcolor") {
        SetDisabledTextColor(ParseColor(value));
    } else if (name == L"font") {
        SetFont(ParseInt(value));
    } else if (name == L"textpadding") {
        SetTextPadding(ParseRect(value));
    } else {
        CControlUI::SetAttribute(name, value);
    }
}

// A colour of 0 means not set and falls back to the manager's default, or to a fixed colour while
// the control has no manager.
UiColor CLabelUI::CurrentTextColor() const {
    if (!IsEnabled()) {
        if (m_dwDisabledTextColor) return m_dwDisabledTextColor;
        return m_pManager ? m_pManager->GetDefaultDisabledColor() : 0xFFA7A6AA;
    }
    if (m_dwTextColor) return m_dwTextColor;
    return m_pManager ? m_pManager->GetDefaultTextColor() : 0xFF000000;
}

// Padding larger than the control gives an empty rectangle, which IsTextCut and PaintText test
// for.
UiRect CLabelUI::TextRect() const {
    return UiRect{m_rcItem.left + m_rcTextPadding.left, m_rcItem.top + m_rcTextPadding.top,
                  m_rcItem.right - m_rcTextPadding.right, m_rcItem.bottom - m_rcTextPadding.bottom};
}

bool CLabelUI::IsTextCut() const {
    const UiRect rc = TextRect();
    if (m_sText.empty() || !m_pManager || rc.IsEmpty()) return false;
    const bool wrap = (m_uTextStyle & UITEXT_WORDBREAK) && !(m_uTextStyle & UITEXT_SINGLELINE);
    // Wrapped text is measured at the width it has and can only be too tall; one line is measured
    // without a limit and can only be too wide, as 120 in a place of 100.
    if (wrap) return m_pManager->MeasureText(m_sText, m_iFont, rc.Width(), m_uTextStyle).cy > rc.Height();
    return m_pManager->MeasureText(m_sText, m_iFont, 0, m_uTextStyle).cx > rc.Width();
}

void CLabelUI::PaintText(cairo_t* cr) {
    if (m_sText.empty()) return;
    const UiRect rc = TextRect();
    if (rc.IsEmpty()) return;
    uikit::DrawText(cr, m_pManager, rc, m_sText, CurrentTextColor(), m_iFont, m_uTextStyle);
}

// Replaces the label's whole style, so the text is neither centred vertically nor kept on one
// line.
CTextUI::CTextUI() { m_uTextStyle = UITEXT_WORDBREAK; }

std::wstring CTextUI::GetClass() const { return L"Text"; }

void* CTextUI::GetInterface(const std::wstring& name) {
    if (name == L"Text") return this;
    return CLabelUI::GetInterface(name);
}
