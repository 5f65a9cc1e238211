#pragma once
// Text controls: a label (one line by default) and a text block that wraps.
#include "uikit/Control.h"

class CLabelUI : public CControlUI {
public:
    CLabelUI();
    std::wstring GetClass() const override;  // "Label"
    void* GetInterface(const std::wstring& name) override;

    void SetTextStyle(unsigned style);  // UiTextStyle bits
    unsigned GetTextStyle() const { return m_uTextStyle; }
    void SetTextColor(UiColor color);
    UiColor GetTextColor() const { return m_dwTextColor; }
    void SetDisabledTextColor(UiColor color);
    UiColor GetDisabledTextColor() const { return m_dwDisabledTextColor; }
    void SetFont(int index);
    int GetFont() const { return m_iFont; }
    UiRect GetTextPadding() const { return m_rcTextPadding; }
    void SetTextPadding(const UiRect& padding);
    // Size the text needs within a width (0: on one line), in this label's
    // font and style, text padding included.
    UiSize CalcTextSize(int width) const;
    // True when the text does not fit its place: cut with an ellipsis, or
    // wrapped past the bottom. Such a label shows its whole text as its
    // tooltip when it has none of its own.
    bool IsTextCut() const;

    void SetAttribute(const std::wstring& name, const std::wstring& value) override;
    void PaintText(cairo_t* cr) override;

protected:
    // The control's rectangle less the text padding.
    UiRect TextRect() const;
    // The colour the text is drawn in for the current state.
    virtual UiColor CurrentTextColor() const;

    unsigned m_uTextStyle;
    UiColor m_dwTextColor = 0;
    UiColor m_dwDisabledTextColor = 0;
    int m_iFont = -1;
    UiRect m_rcTextPadding;
};

class CTextUI : public CLabelUI {
public:
    CTextUI();
    std::wstring GetClass() const override;  // "Text"
    void* GetInterface(const std::wstring& name) override;
};
