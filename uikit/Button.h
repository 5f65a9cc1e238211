#pragma once
// Pressable controls: a button that reports "click", and an option (check
// box or, with a group name, one of a set of exclusive choices).
#include "uikit/Label.h"

class CButtonUI : public CLabelUI {
public:
    CButtonUI();
    std::wstring GetClass() const override;  // "Button"
    void* GetInterface(const std::wstring& name) override;
    unsigned GetControlFlags() const override;

    void Activate() override;  // sends "click" when enabled
    void DoEvent(TEventUI& event) override;

    const std::wstring& GetNormalImage() const { return m_sNormalImage; }
    void SetNormalImage(const std::wstring& image) { m_sNormalImage = image; Invalidate(); }
    const std::wstring& GetHotImage() const { return m_sHotImage; }
    void SetHotImage(const std::wstring& image) { m_sHotImage = image; Invalidate(); }
    const std::wstring& GetPushedImage() const { return m_sPushedImage; }
    void SetPushedImage(const std::wstring& image) { m_sPushedImage = image; Invalidate(); }
    void SetFocusedImage(const std::wstring& image) { m_sFocusedImage = image; Invalidate(); }
    const std::wstring& GetDisabledImage() const { return m_sDisabledImage; }
    void SetDisabledImage(const std::wstring& image) { m_sDisabledImage = image; Invalidate(); }
    const std::wstring& GetForeImage() const { return m_sForeImage; }
    void SetForeImage(const std::wstring& image) { m_sForeImage = image; Invalidate(); }
    void SetHotForeImage(const std::wstring& image) { m_sHotForeImage = image; Invalidate(); }
    void SetHotBkColor(UiColor color) { m_dwHotBkColor = color; Invalidate(); }
    UiColor GetHotBkColor() const { return m_dwHotBkColor; }
    void SetHotTextColor(UiColor color) { m_dwHotTextColor = color; Invalidate(); }
    UiColor GetHotTextColor() const { return m_dwHotTextColor; }
    void SetPushedTextColor(UiColor color) { m_dwPushedTextColor = color; Invalidate(); }
    void SetFocusedTextColor(UiColor color) { m_dwFocusedTextColor = color; Invalidate(); }

    void SetAttribute(const std::wstring& name, const std::wstring& value) override;
    void PaintBkColor(cairo_t* cr) override;
    void PaintStatusImage(cairo_t* cr, const UiRect& paintRect) override;

protected:
    UiColor CurrentTextColor() const override;

    std::wstring m_sNormalImage;
    std::wstring m_sHotImage;
    std::wstring m_sPushedImage;
    std::wstring m_sFocusedImage;
    std::wstring m_sDisabledImage;
    std::wstring m_sForeImage;
    std::wstring m_sHotForeImage;
    UiColor m_dwHotBkColor = 0;
    UiColor m_dwHotTextColor = 0;
    UiColor m_dwPushedTextColor = 0;
    UiColor m_dwFocusedTextColor = 0;
};

class COptionUI : public CButtonUI {
public:
    ~COptionUI() override;
    std::wstring GetClass() const override;  // "Option"
    void* GetInterface(const std::wstring& name) override;

    const std::wstring& GetGroup() const { return m_sGroupName; }
    void SetGroup(const std::wstring& group) { m_sGroupName = group; }
    bool IsSelected() const { return m_bSelected; }
    // Changes the selection; a change sends "selectchanged" when notify is
    // set. Selecting an option of a group clears the others of that group.
    virtual void Selected(bool selected, bool notify = true);

    // A click notifies first, then selects (a group option) or toggles.
    void Activate() override;
    void SetEnabled(bool enabled = true) override;

    void SetSelectedImage(const std::wstring& image) { m_sSelectedImage = image; Invalidate(); }
    const std::wstring& GetSelectedImage() const { return m_sSelectedImage; }
    void SetSelectedHotImage(const std::wstring& image) { m_sSelectedHotImage = image; Invalidate(); }
    void SetSelectedTextColor(UiColor color) { m_dwSelectedTextColor = color; Invalidate(); }
    UiColor GetSelectedTextColor() const { return m_dwSelectedTextColor; }
    void SetSelectedBkColor(UiColor color) { m_dwSelectedBkColor = color; Invalidate(); }
    void SetSelectedForeImage(const std::wstring& image) { m_sSelectedForeImage = image; Invalidate(); }

    void SetAttribute(const std::wstring& name, const std::wstring& value) override;
    void PaintBkColor(cairo_t* cr) override;
    void PaintStatusImage(cairo_t* cr, const UiRect& paintRect) override;

protected:
    UiColor CurrentTextColor() const override;

    bool m_bSelected = false;
    std::wstring m_sGroupName;
    std::wstring m_sSelectedImage;
    std::wstring m_sSelectedHotImage;
    std::wstring m_sSelectedForeImage;
    UiColor m_dwSelectedTextColor = 0;
    UiColor m_dwSelectedBkColor = 0;
};
