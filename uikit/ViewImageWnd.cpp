/*
 * Shows one picture in a window sized to fit it. InitWindow looks up the picture's size, lets
 * Place work out the window and picture rectangles, then moves the window and sets up the
 * "imgview" control. It also hooks RecentreImage to the size event of that control's parent, so
 * the picture is centred again on later resizes.
 */
#include "uikit/ViewImageWnd.h"

#include <algorithm>

#include <gtk/gtk.h>

#include "uikit/ImageButtonUI.h"
#include "uikit/Container.h"

namespace {

// The size of the primary screen (its whole area, as the placement expects).
UiRect PrimaryScreen() {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
    // GDK may report no primary monitor, on Wayland for instance; the first monitor then stands
    // in, and a fixed size if there is none.
    if (!monitor && display) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return UiRect{0, 0, 1920, 1080};
    GdkRectangle r;
    gdk_monitor_get_geometry(monitor, &r);
    return UiRect{r.x, r.y, r.x + r.width, r.y + r.height};
}

} // namespace

CViewImageWnd::CViewImageWnd(const std::wstring& imagePath)
    : CDialogFrame(L"viewimg.xml", HitTest::SizeBoxThenInputFlags), imagePath(imagePath) {}

CControlUI* CViewImageWnd::CreateControl(const std::wstring& elementName) {
    if (elementName == L"ImageButton") return new CImageButtonUI;
    return nullptr;
}

// Pure arithmetic: the window rectangle is relative to the screen's corner, the picture's to the
// window's. The minimum size is applied last, so it wins even over a smaller screen. The picture
// is never scaled: one 1000 wide in a window 800 wide gets left = -100 and is cropped equally on
// both sides.
CViewImageWnd::Placement CViewImageWnd::Place(UiSize picture, UiSize screen) {
    int sw = screen.cx;
    int sh = screen.cy - 40;
    int w = std::max(std::min(picture.cx, sw), kMinSize.cx);
    int h = std::max(std::min(picture.cy + kTitleHeight, sh), kMinSize.cy);
    Placement p;
    p.window.left = (sw - w) / 2;
    p.window.top = (sh - h) / 2;
    p.window.right = p.window.left + w;
    p.window.bottom = p.window.top + h;
    p.picture.left = (w - picture.cx) / 2;
    p.picture.top = (h - picture.cy) / 2;
    p.picture.right = p.picture.left + picture.cx;
    p.picture.bottom = p.picture.top + picture.cy;
    return p;
}

std::wstring CViewImageWnd::ImageOfFile(const std::wstring& path) {
    // A name with "=" would read as attributes: quote it as the file's value.
    if (path.find(L'=') == std::wstring::npos) return path;
    // "a=b.png" becomes file='a=b.png'; a path that also holds a single quote is wrapped in double
    // quotes instead.
    if (path.find(L'\'') == std::wstring::npos) return L"file='" + path + L"'";
    return L"file=\"" + path + L"\"";
}

void CViewImageWnd::InitWindow() {
    UiSize picture = kMissingPicture;
    // The lookup takes the plain path, while SetBkImage below takes an image description and so
    // needs ImageOfFile.
    if (const TImageInfo* image = m_pm.GetImageEx(imagePath)) picture = UiSize{image->width, image->height};

    UiRect screen = PrimaryScreen();
    Placement place = Place(picture, UiSize{screen.Width(), screen.Height()});
    // Place knows only the screen's size, so its origin is added here; it need not be 0, 0 with
    // several monitors.
    SetWindowPos(screen.left + place.window.left, screen.top + place.window.top, place.window.Width(),
                 place.window.Height());

    CControlUI* found = m_pm.FindControl(L"imgview");
    // Asking for the interface first guards the cast: a control of that name but another type
    // gives null, and the window stays sized but without a picture.
    imageView = found ? static_cast<CImageButtonUI*>(found->GetInterface(L"ImageButton")) : nullptr;
    if (!imageView) return;
    imageView->SetBkImage(ImageOfFile(imagePath));
    imageView->PlaceAt(place.picture);
    imageView->SetImageSize(picture.cx, picture.cy);
    if (CControlUI* container = imageView->GetParent()) container->OnSize += &CViewImageWnd::RecentreImage;
}

// Centres the container's first item without resizing it. An item 300 wide in a container 500 wide
// gets left = 100; a larger one gets a negative left and overhangs evenly.
bool CViewImageWnd::RecentreImage(CControlUI* container) {
    auto* box = static_cast<CContainerUI*>(container->GetInterface(L"Container"));
    CControlUI* item = box ? box->GetItemAt(0) : nullptr;
    if (!item) return true;
    // The item's own size: its rectangle may not be placed yet.
    int w = item->IsFloat() && item->GetFixedWidth() > 0 ? item->GetFixedWidth() : item->GetPos().Width();
    int h = item->IsFloat() && item->GetFixedHeight() > 0 ? item->GetFixedHeight() : item->GetPos().Height();
    const UiRect& c = container->GetPos();
    int left = (c.Width() - w) / 2;
    int top = (c.Height() - h) / 2;
    // Relative to the container's corner, which is why c.left and c.top are not added.
    UiRect rc{left, top, left + w, top + h};
    if (auto* picture = static_cast<CImageButtonUI*>(item->GetInterface(L"ImageButton"))) picture->PlaceAt(rc);
    else item->SetFloatPos(rc);
    return true;
}

void CViewImageWnd::OnClick(const std::wstring& name, TNotifyUI&) {
    if (name == L"close_btn") Close(0);
}

// Closes with the same code as the close button; the point is ignored.
bool CViewImageWnd::OnLButtonDblClk(UiPoint) {
    Close(0);
    return true;
}
