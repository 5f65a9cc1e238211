#pragma once
// Pressable controls: a button that reports "click", and an option (check
// box or, with a group name, one of a set of exclusive choices).
#include "uikit/ImageSet.h"
#include "uikit/Label.h"

class CButtonUI : public CLabelUI {
public:
    CButtonUI();
    std::wstring GetClass() const override;  // "Button"
    void* GetInterface(const std::wstring& name) override;
    unsigned GetControlFlags() const override;

    void Activate() override;  // sends "click" when enabled
    void DoEvent(TEventUI& event) override;

    const std::wstring& GetNormalImage() const { return Image(UiImageState::Normal); }
    void SetNormalImage(const std::wstring& image) { SetImage(UiImageState::Normal, image); }
    const std::wstring& GetHotImage() const { return Image(UiImageState::Hot); }
    void SetHotImage(const std::wstring& image) { SetImage(UiImageState::Hot, image); }
    const std::wstring& GetPushedImage() const { return Image(UiImageState::Pushed); }
    void SetPushedImage(const std::wstring& image) { SetImage(UiImageState::Pushed, image); }
    void SetFocusedImage(const std::wstring& image) { SetImage(UiImageState::Focused, image); }
    const std::wstring& GetDisabledImage() const { return Image(UiImageState::Disabled); }
    void SetDisabledImage(const std::wstring& image) { SetImage(UiImageState::Disabled, image); }
    const std::wstring& GetForeImage() const { return Image(UiImageState::Fore); }
    void SetForeImage(const std::wstring& image) { SetImage(UiImageState::Fore, image); }
    void SetHotForeImage(const std::wstring& image) { SetImage(UiImageState::HotFore, image); }
    // The set of images of every state, shared with the buttons that have
    // the same ones.
    const UiImageSet& GetImageSet() const { return m_images; }
    void SetHotBkColor(UiColor color) { SetStateColor(&StateColors::hotBk, color); }
    UiColor GetHotBkColor() const { return StateColor(&StateColors::hotBk); }
    void SetHotTextColor(UiColor color) { SetStateColor(&StateColors::hotText, color); }
    UiColor GetHotTextColor() const { return StateColor(&StateColors::hotText); }
    void SetPushedTextColor(UiColor color) { SetStateColor(&StateColors::pushedText, color); }
    void SetFocusedTextColor(UiColor color) { SetStateColor(&StateColors::focusedText, color); }

    void SetAttribute(const std::wstring& name, const std::wstring& value) override;
    void PaintBkColor(cairo_t* cr) override;
    void PaintStatusImage(cairo_t* cr, const UiRect& paintRect) override;

protected:
    UiColor CurrentTextColor() const override;

    // The colours of the states other than normal, which few buttons have:
    // made when the first is set.
    struct StateColors {
        UiColor hotBk = 0;
        UiColor hotText = 0;
        UiColor pushedText = 0;
        UiColor focusedText = 0;
        UiColor selectedText = 0;
        UiColor selectedBk = 0;
    };
    UiColor StateColor(UiColor StateColors::*which) const { return m_pColors ? (*m_pColors).*which : 0; }
    void SetStateColor(UiColor StateColors::*which, UiColor color);
    const std::wstring& Image(UiImageState state) const { return m_images.Get(state); }
    void SetImage(UiImageState state, const std::wstring& image);

    UiImageSet m_images;
    std::unique_ptr<StateColors> m_pColors;
};

class COptionUI : public CButtonUI {
public:
    ~COptionUI() override;
    std::wstring GetClass() const override;  // "Option"
    void* GetInterface(const std::wstring& name) override;

    const std::wstring& GetGroup() const { return m_group.Str(); }
    void SetGroup(const std::wstring& group) { m_group = UiAtom(group); }
    bool IsSelected() const { return m_bSelected; }
    // Changes the selection; a change sends "selectchanged" when notify is
    // set. Selecting an option of a group clears the others of that group.
    virtual void Selected(bool selected, bool notify = true);

    // A click notifies first, then selects (a group option) or toggles.
    void Activate() override;
    void SetEnabled(bool enabled = true) override;

    void SetSelectedImage(const std::wstring& image) { SetImage(UiImageState::Selected, image); }
    const std::wstring& GetSelectedImage() const { return Image(UiImageState::Selected); }
    void SetSelectedHotImage(const std::wstring& image) { SetImage(UiImageState::SelectedHot, image); }
    void SetSelectedTextColor(UiColor color) { SetStateColor(&StateColors::selectedText, color); }
    UiColor GetSelectedTextColor() const { return StateColor(&StateColors::selectedText); }
    void SetSelectedBkColor(UiColor color) { SetStateColor(&StateColors::selectedBk, color); }
    void SetSelectedForeImage(const std::wstring& image) { SetImage(UiImageState::SelectedFore, image); }

    void SetAttribute(const std::wstring& name, const std::wstring& value) override;
    void PaintBkColor(cairo_t* cr) override;
    void PaintStatusImage(cairo_t* cr, const UiRect& paintRect) override;

protected:
    UiColor CurrentTextColor() const override;

    bool m_bSelected = false;
    UiAtom m_group;
};
