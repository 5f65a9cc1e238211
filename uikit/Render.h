#pragma once
// Drawing helpers on cairo and pango: colours, rounded rectangles, images
// with their description attributes, and text in the kit's fonts.
#include <string>

#include <cairo.h>

#include "uikit/UiTypes.h"

class CPaintManagerUI;
struct TFontInfo;

namespace uikit {

void SetSourceColor(cairo_t* cr, UiColor color);
void RoundRectPath(cairo_t* cr, const UiRect& rc, int radiusX, int radiusY);
void FillRect(cairo_t* cr, const UiRect& rc, UiColor color);
void FillRoundRect(cairo_t* cr, const UiRect& rc, UiSize round, UiColor color);
void DrawBorder(cairo_t* cr, const UiRect& rc, int size, UiColor color, UiSize round);

// The attributes of an image description: "file='a.png' corner='l,t,r,b'
// dest='l,t,r,b' source='l,t,r,b' fade='255' xtiled='true'", or a plain path.
struct ImageAttributes {
    std::wstring file;
    UiRect dest;      // relative to the control; empty: the whole control
    UiRect source;    // inside the image; empty: the whole image
    UiRect corner;    // nine-slice corners kept unscaled
    int fade = 255;
    bool hole = false;
    bool xtiled = false;
    bool ytiled = false;
};
ImageAttributes ParseImageAttributes(const std::wstring& description);

// Draws an image described by its attributes into the control rectangle.
bool DrawImage(cairo_t* cr, CPaintManagerUI* pm, const UiRect& rcControl, const UiRect& rcPaint,
               const std::wstring& description);
// Draws a surface: source part scaled into dest, with nine-slice corners.
void DrawSurface(cairo_t* cr, cairo_surface_t* surface, int imgW, int imgH, const UiRect& dest, UiRect source,
                 const UiRect& corner, int fade, bool hole, bool xtiled, bool ytiled);

// Text in a font of the manager, with UiTextStyle bits.
void DrawText(cairo_t* cr, const CPaintManagerUI* pm, const UiRect& rc, const std::wstring& text, UiColor color,
              int font, unsigned style);
UiSize MeasureText(const CPaintManagerUI* pm, const std::wstring& text, int font, int width, unsigned style);

} // namespace uikit
