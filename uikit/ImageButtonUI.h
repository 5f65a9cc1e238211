#pragma once
// A picture the user drags with the mouse and zooms with the wheel inside
// its container; at least 50 pixels of it stay inside on every side.
#include "uikit/Button.h"

class CImageButtonUI : public CButtonUI {
public:
    static constexpr int kKeepInside = 50;
    static constexpr int kScaleStep = 5;

    std::wstring GetClass() const override { return L"ImageButton"; }
    void* GetInterface(const std::wstring& name) override;
    // Takes no tab stop and sets no cursor: the caption test lets it be.
    unsigned GetControlFlags() const override { return 0; }
    void DoEvent(TEventUI& event) override;

    // The picture's own size; the zoom goes back to 100 %.
    void SetImageSize(int width, int height);
    int GetScale() const { return scale; }

    // Places the picture relative to its container without laying the whole
    // window out again (which would centre it again).
    void PlaceAt(const UiRect& relative);

private:
    void Drag(const TEventUI& event);
    void Zoom(bool backward);

    int lastMouseX = 0;
    int lastMouseY = 0;
    int scale = 100;
    int imageWidth = 0;
    int imageHeight = 0;
};
