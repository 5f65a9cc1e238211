#pragma once
// Helpers for the kit's tests: a skin zip made from the fixture folder,
// small generated pictures, and a notifier that records what it hears.
#include <map>
#include <string>
#include <vector>

#include "uikit/PaintManager.h"
#include "uikit/Window.h"
#include "uikit/UiTypes.h"

namespace kittest {

// A PNG of w x h filled with one ARGB colour.
std::string SolidPng(int w, int h, UiColor color);
// A PNG whose four quadrants have their own colours (tl, tr, bl, br).
std::string QuadPng(int w, int h, UiColor tl, UiColor tr, UiColor bl, UiColor br);

// The fixture skin folder plus the given extra files, zipped; the bytes.
std::string MakeSkinZip(const std::map<std::string, std::string>& extraFiles = {});
// Hands that zip to the kit as the program's skin.
void UseFixtureSkin(const std::map<std::string, std::string>& extraFiles = {});

struct Heard {
    std::wstring type;
    std::wstring sender;
    intptr_t wParam = 0;
    intptr_t lParam = 0;
};

class Recorder : public INotifyUI {
public:
    void Notify(TNotifyUI& msg) override;
    std::vector<Heard> heard;
    // Types only, in order, without "windowinit"-like noise filter.
    std::vector<std::wstring> Types() const;
    std::vector<std::wstring> Of(const std::wstring& type) const;  // sender names
    void Clear() { heard.clear(); }
};

// A window-less tree built from layout text and laid out, with a recorder
// of what it notifies.
struct TextTree {
    explicit TextTree(const char* layout);
    CPaintManagerUI pm;
    Recorder rec;
};

// A window whose controls come from layout text.
class LayoutWnd : public CWindowWnd {
public:
    explicit LayoutWnd(const char* layout) : m_layout(layout) {}
    CPaintManagerUI m_pm;

protected:
    void OnCreate() override;

private:
    const char* m_layout;
};

// ARGB of the pixel at x,y of an image surface (un-premultiplied).
UiColor PixelAt(cairo_surface_t* surface, int x, int y);
// Near in each channel within tolerance.
bool Near(UiColor a, UiColor b, int tolerance = 8);

// Runs the context until pred is true or timeoutMs passed.
bool PumpUntil(GMainContext* ctx, const std::function<bool()>& pred, int timeoutMs = 2000);

} // namespace kittest
