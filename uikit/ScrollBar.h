#pragma once
// The scroll bar of a scrolling container: a rail and a thumb that the
// user drags; the owner container moves its children by the bar's position.
#include "uikit/Control.h"

class CContainerUI;

class CScrollBarUI : public CControlUI {
public:
    CScrollBarUI();
    std::wstring GetClass() const override;  // "ScrollBar"
    void* GetInterface(const std::wstring& name) override;

    CContainerUI* GetOwner() const { return m_pOwner; }
    void SetOwner(CContainerUI* owner) { m_pOwner = owner; }
    bool IsHorizontal() const { return m_bHorizontal; }
    void SetHorizontal(bool horizontal);
    int GetScrollRange() const { return m_nRange; }
    void SetScrollRange(int range);
    int GetScrollPos() const { return m_nScrollPos; }
    void SetScrollPos(int pos);
    int GetLineSize() const { return m_nLineSize; }
    void SetLineSize(int size) { m_nLineSize = size > 0 ? size : 1; }
    UiColor GetThumbColor() const { return m_dwThumbColor; }
    void SetThumbColor(UiColor color) { m_dwThumbColor = color; Invalidate(); }
    void SetThumbImage(const std::wstring& image) { m_sThumbImage = image; Invalidate(); }
    // Shown or hidden by the owner's layout (no relayout request).
    void SetShown(bool shown);
    // The thumb's rectangle in window coordinates for the current position.
    UiRect GetThumbRect() const;

    void DoEvent(TEventUI& event) override;
    void SetAttribute(const std::wstring& name, const std::wstring& value) override;
    void DoPaint(cairo_t* cr, const UiRect& paintRect) override;

private:
    void ScrollOwnerTo(int pos);

    CContainerUI* m_pOwner = nullptr;
    bool m_bHorizontal = false;
    int m_nRange = 0;
    int m_nScrollPos = 0;
    int m_nLineSize = 20;
    UiColor m_dwThumbColor = 0xFFB0B0B0;
    std::wstring m_sThumbImage;
    std::wstring m_sThumbHotImage;
    bool m_bDragging = false;
    int m_dragOffset = 0;
};
