#pragma once
// The picture viewer: a window without owner, sized to the picture (within
// the screen), where the picture can be dragged and zoomed. A double click,
// Escape or the close button ends it (always with 0).
#include <string>

#include "uikit/DialogFrame.h"

class CImageButtonUI;

class CViewImageWnd : public CDialogFrame, public IDialogBuilderCallback {
public:
    static constexpr int kTitleHeight = 30;
    static constexpr UiSize kMinSize{700, 560};
    static constexpr UiSize kMissingPicture{700, 530};

    explicit CViewImageWnd(const std::wstring& imagePath);

    std::wstring GetWindowClassName() const override { return L"CViewImageWnd"; }
    CControlUI* CreateControl(const std::wstring& elementName) override;

    // Where the window goes for a picture of that size on a screen of that
    // size (less 40 pixels for the task bar): window in screen coordinates,
    // picture relative to its container.
    struct Placement {
        UiRect window;
        UiRect picture;
    };
    static Placement Place(UiSize picture, UiSize screen);

    // Centres the container's first item in it at the item's current size;
    // runs whenever the container gets a new place (the window was resized).
    static bool RecentreImage(CControlUI* container);

    // The image description that draws a file as it is named.
    static std::wstring ImageOfFile(const std::wstring& path);

protected:
    IDialogBuilderCallback* BuilderCallback() override { return this; }
    void InitWindow() override;
    void OnClick(const std::wstring& name, TNotifyUI& msg) override;
    bool OnLButtonDblClk(UiPoint pt) override;
    // A double click on the title bar maximises or restores the viewer.
    bool OnNcLButtonDblClk() override { return false; }

private:
    CImageButtonUI* imageView = nullptr;
    std::wstring imagePath;
};
