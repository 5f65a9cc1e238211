/*
 * Paints the visual parts of controls onto a cairo context: flat and rounded fills, borders,
 * images and pango text. An image goes from its description string through parsing and a lookup in
 * the paint manager to a blit, either whole, tiled or in nine slices. Large plain images are first
 * scaled down into a small per-image cache, so repeated paints at the same size reuse the result.
 * Text is laid out by one shared routine for both measuring and drawing. The fills leave their
 * colour set as the source, while borders, blits and text restore the state they found.
 */
#include "uikit/Render.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <pango/pangocairo.h>

#include "uikit/PaintManager.h"

namespace uikit {

// The colour is packed with alpha in the top byte, then red, green and blue: 0x80FF0000 gives red
// 1.0 at alpha 128/255, about 0.5. A colour with a zero top byte therefore paints nothing visible.
void SetSourceColor(cairo_t* cr, UiColor c) {
    cairo_set_source_rgba(cr, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0,
                          ((c >> 24) & 0xFF) / 255.0);
}

// Only adds the outline to the current path; the caller fills or strokes it. Radii are capped at
// half the side, so a corner size of 10 on a rectangle 6 wide gives min(5, 3) = 3 and the arcs
// meet without crossing.
void RoundRectPath(cairo_t* cr, const UiRect& rc, int radiusX, int radiusY) {
    // The layout gives the corner's ellipse size; the radius is half of it.
    double rx = std::min(radiusX / 2.0, rc.Width() / 2.0);
    double ry = std::min(radiusY / 2.0, rc.Height() / 2.0);
    // A zero radius would make the scale in the corner step singular and put the context into an
    // error state, so square corners take this path.
    if (rx <= 0 || ry <= 0) {
        cairo_rectangle(cr, rc.left, rc.top, rc.Width(), rc.Height());
        return;
    }
    // Without a fresh sub-path, the first arc would be joined by a line to whatever point the
    // context was at.
    cairo_new_sub_path(cr);
    // Draws a unit arc under a scaled transform to get an ellipse. The path survives
    // cairo_restore, but the scale does not, so a later stroke keeps an even pen width.
    auto corner = [&](double cx, double cy, double a0, double a1) {
        cairo_save(cr);
        cairo_translate(cr, cx, cy);
        cairo_scale(cr, rx, ry);
        cairo_arc(cr, 0, 0, 1, a0, a1);
        cairo_restore(cr);
    };
    // The corners run clockwise from the top right. cairo_arc links each one to the previous end
    // with a straight line, and closing the path supplies the top edge.
    corner(rc.right - rx, rc.top + ry, -M_PI / 2, 0);
    corner(rc.right - rx, rc.bottom - ry, 0, M_PI / 2);
    corner(rc.left + rx, rc.bottom - ry, M_PI / 2, M_PI);
    corner(rc.left + rx, rc.top + ry, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

void FillRect(cairo_t* cr, const UiRect& rc, UiColor color) {
    if (rc.IsEmpty()) return;
    SetSourceColor(cr, color);
    cairo_rectangle(cr, rc.left, rc.top, rc.Width(), rc.Height());
    cairo_fill(cr);
}

void FillRoundRect(cairo_t* cr, const UiRect& rc, UiSize round, UiColor color) {
    if (rc.IsEmpty()) return;
    SetSourceColor(cr, color);
    RoundRectPath(cr, rc, round.cx, round.cy);
    cairo_fill(cr);
}

// cairo centres a stroke on its path, so the path is moved in by half the pen to keep the border
// inside rc. For 0..100 and size 2 the path runs 1..99 and the ink covers 0..2 and 98..100.
void DrawBorder(cairo_t* cr, const UiRect& rc, int size, UiColor color, UiSize round) {
    if (rc.IsEmpty() || size <= 0) return;
    cairo_save(cr);
    SetSourceColor(cr, color);
    cairo_set_line_width(cr, size);
    double half = size / 2.0;
    UiRect inner = rc;
    if (round.cx > 0 || round.cy > 0) {
        // UiRect goes to RoundRectPath as it is, so the half-pen shift is made by the transform
        // and the far sides shrink by the full size.
        cairo_translate(cr, half, half);
        inner.right -= size;
        inner.bottom -= size;
        RoundRectPath(cr, inner, round.cx, round.cy);
    } else {
        cairo_rectangle(cr, rc.left + half, rc.top + half, rc.Width() - size, rc.Height() - size);
    }
    cairo_stroke(cr);
    cairo_restore(cr);
}

// Reads key=value pairs from left to right and stops at the first malformed one, keeping what was
// read before it. Unknown keys are passed over with their values, and a repeated key takes its
// last value.
ImageAttributes ParseImageAttributes(const std::wstring& desc) {
    ImageAttributes a;
    if (desc.find(L'=') == std::wstring::npos) {
        a.file = desc;
        return a;
    }
    size_t i = 0;
    const size_t n = desc.size();
    while (i < n) {
        while (i < n && desc[i] == L' ') ++i;
        size_t ks = i;
        while (i < n && desc[i] != L'=' && desc[i] != L' ') ++i;
        std::wstring key = desc.substr(ks, i - ks);
        while (i < n && desc[i] == L' ') ++i;
        // Trailing spaces and a word without '=' both end the scan here. Going on requires passing
        // an '=', so each round moves forward.
        if (i >= n || desc[i] != L'=') break;
        ++i;
        while (i < n && desc[i] == L' ') ++i;
        if (i >= n) break;
        wchar_t q = desc[i];
        std::wstring value;
        // A quoted value may contain spaces and the other kind of quote. If the closing quote is
        // absent, the value runs to the end of the string.
        if (q == L'\'' || q == L'"') {
            ++i;
            size_t vs = i;
            while (i < n && desc[i] != q) ++i;
            value = desc.substr(vs, i - vs);
            if (i < n) ++i;
        } else {
            size_t vs = i;
            while (i < n && desc[i] != L' ') ++i;
            value = desc.substr(vs, i - vs);
        }
        if (key == L"file" || key == L"res") a.file = value;
        else if (key == L"dest") a.dest = ParseRect(value);
        else if (key == L"source") a.source = ParseRect(value);
        else if (key == L"corner") a.corner = ParseRect(value);
        else if (key == L"fade") a.fade = std::max(0, std::min(255, ParseInt(value)));
        else if (key == L"hole") a.hole = ParseBool(value);
        else if (key == L"xtiled") a.xtiled = ParseBool(value);
        else if (key == L"ytiled") a.ytiled = ParseBool(value);
    }
    return a;
}

namespace {

// Copies part of the image (sx,sy,sw,sh) into (dx,dy,dw,dh), scaled or tiled.
void Blit(cairo_t* cr, cairo_surface_t* s, double sx, double sy, double sw, double sh, double dx, double dy, double dw,
          double dh, double alpha, bool xtiled, bool ytiled) {
    // Empty slices are normal here: a nine-slice corner of width 0 gives a column of width 0.
    // Leaving early also keeps the scale divisions below away from zero.
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
    cairo_save(cr);
    cairo_rectangle(cr, dx, dy, dw, dh);
    // The paint calls below cover the whole clip, and repeated or padded sources have no edge of
    // their own, so this clip is what confines them to the target.
    cairo_clip(cr);
    if (xtiled || ytiled) {
        cairo_surface_t* part = cairo_surface_create_for_rectangle(s, sx, sy, sw, sh);
        cairo_pattern_t* p = cairo_pattern_create_for_surface(part);
        cairo_pattern_set_extend(p, CAIRO_EXTEND_REPEAT);
        cairo_matrix_t m;
        // A pattern matrix maps target to source, so the factors are the inverse of the drawing
        // scale: a part 10 wide stretched over 40 gives 10/40 = 0.25. A tiled axis keeps 1.0, its
        // natural size.
        double scx = xtiled ? 1.0 : sw / dw;
        double scy = ytiled ? 1.0 : sh / dh;
        cairo_matrix_init_scale(&m, scx, scy);
        // This translation applies before the scale, which puts the first tile's origin at the
        // target's top left corner.
        cairo_matrix_translate(&m, -dx, -dy);
        cairo_pattern_set_matrix(p, &m);
        cairo_set_source(cr, p);
        cairo_paint_with_alpha(cr, alpha);
        cairo_pattern_destroy(p);
        cairo_surface_destroy(part);
    } else {
        cairo_translate(cr, dx, dy);
        cairo_scale(cr, dw / sw, dh / sh);
        // A sub-surface, so that filtering at its edges never reaches pixels
        // of the image beyond the source part.
        cairo_surface_t* part = cairo_surface_create_for_rectangle(s, sx, sy, sw, sh);
        cairo_set_source_surface(cr, part, 0, 0);
        // Filter and extend belong to the source pattern, so they must be set after the source is.
        // Padding repeats the border pixels, which stops the filter from blending the edges with
        // transparency.
        cairo_pattern_set_filter(cairo_get_source(cr), (dw == sw && dh == sh) ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD);
        cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
        // The context's source pattern holds its own reference, so the part stays alive for the
        // paint that follows.
        cairo_surface_destroy(part);
        cairo_paint_with_alpha(cr, alpha);
    }
    cairo_restore(cr);
}

} // namespace

void DrawSurface(cairo_t* cr, cairo_surface_t* surface, int imgW, int imgH, const UiRect& dest, UiRect source,
                 const UiRect& corner, int fade, bool hole, bool xtiled, bool ytiled) {
    if (!surface || dest.IsEmpty()) return;
    if (source.IsEmpty()) source = UiRect{0, 0, imgW, imgH};
    // Clamping comes before the slices are computed, so corner widths count from the edges of the
    // clamped part. A source wholly outside the image draws nothing.
    source = source.Intersect(UiRect{0, 0, imgW, imgH});
    if (source.IsEmpty()) return;
    double alpha = fade / 255.0;
    const UiRect& c = corner;
    // The corner fields are four insets, not the edges of a rectangle. Without them the surface
    // goes out in one blit, and hole has no effect.
    if (c.IsNull()) {
        Blit(cr, surface, source.left, source.top, source.Width(), source.Height(), dest.left, dest.top, dest.Width(),
             dest.Height(), alpha, xtiled, ytiled);
        return;
    }
    // Nine slices: the corners keep their size, edges stretch one way, the
    // middle both ways (or stays empty for a hole).
    int sl = c.left, st = c.top, sr = c.right, sb = c.bottom;
    // In a small target the left corner gets at most half and the right one what remains: width 10
    // with corners 8 and 8 gives 5 and 5, with no middle.
    int dl = std::min(sl, dest.Width() / 2), dr = std::min(sr, dest.Width() - dl);
    int dt = std::min(st, dest.Height() / 2), db = std::min(sb, dest.Height() - dt);
    // If the corners overlap in the source, the middle extent turns negative and Blit skips it.
    double sx[4] = {double(source.left), double(source.left + sl), double(source.right - sr), double(source.right)};
    double sy[4] = {double(source.top), double(source.top + st), double(source.bottom - sb), double(source.bottom)};
    double dx[4] = {double(dest.left), double(dest.left + dl), double(dest.right - dr), double(dest.right)};
    double dy[4] = {double(dest.top), double(dest.top + dt), double(dest.bottom - db), double(dest.bottom)};
    // Drawn at a fractional scale, a boundary between slices would fall inside
    // a device pixel that both neighbours then cover only in part, and a
    // faint seam would show: the boundaries move to whole device pixels.
    for (int i = 0; i < 4; ++i) {
        // At scale 1.5 a boundary at 5 lands on 7.5, rounds to 8 and returns as 5.33. Neighbouring
        // slices read the same array entry, so they still meet exactly.
        double x = dx[i], y = dy[i];
        cairo_user_to_device(cr, &x, &y);
        x = std::round(x);
        y = std::round(y);
        cairo_device_to_user(cr, &x, &y);
        dx[i] = x;
        dy[i] = y;
    }
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            if (hole && row == 1 && col == 1) continue;
            // Tiling applies to the middle slice alone; the edges are stretched even when it is
            // asked for.
            Blit(cr, surface, sx[col], sy[row], sx[col + 1] - sx[col], sy[row + 1] - sy[row], dx[col], dy[row],
                 dx[col + 1] - dx[col], dy[row + 1] - dy[row], alpha, xtiled && row == 1 && col == 1,
                 ytiled && row == 1 && col == 1);
        }
    }
}

namespace {

// Returns a copy of the source part scaled to exactly width by height, or null when the caller
// should draw the image directly. The image's list owns the surface, so the caller must not
// destroy it, and a later call may evict it.
cairo_surface_t* ShrunkCopy(const TImageInfo& img, UiRect source, int width, int height) {
    if (source.IsEmpty()) source = UiRect{0, 0, img.width, img.height};
    source = source.Intersect(UiRect{0, 0, img.width, img.height});
    // Only a part at least four times the control's area is worth a copy;
    // one drawn near its own size costs little to draw as it is.
    if (source.IsEmpty() || width <= 0 || height <= 0 ||
        int64_t{source.Width()} * source.Height() < int64_t{4} * width * height)
        return nullptr;
    // The list is kept in order of use, latest at the back. The clamped source is part of the key,
    // so an empty source and the full image rectangle share one entry.
    auto& kept = img.shrunk;
    for (auto it = kept.begin(); it != kept.end(); ++it) {
        if (it->source == source && it->width == width && it->height == height) {
            // Moves the hit to the back without disturbing the others: a hit on A turns A, B, C
            // into B, C, A.
            std::rotate(it, it + 1, kept.end());
            return kept.back().surface;
        }
    }
    cairo_surface_t* small = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(small) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(small);
        return nullptr;
    }
    cairo_t* cr = cairo_create(small);
    // The copy is made at full opacity so that one entry serves any fade, which is applied when
    // the copy is drawn.
    DrawSurface(cr, img.surface, img.width, img.height, UiRect{0, 0, width, height}, source, UiRect{}, 255, false,
                false, false);
    cairo_destroy(cr);
    // The front entry is the least recently used; its surface is released before the entry goes.
    if (kept.size() == TImageInfo::kMaxShrunk) {
        cairo_surface_destroy(kept.front().surface);
        kept.erase(kept.begin());
    }
    kept.push_back(TImageInfo::Shrunk{source, width, height, small});
    return small;
}

} // namespace

// False means there was no image to draw: no manager, no file name or a failed lookup. An image
// lying outside the paint area still returns true.
bool DrawImage(cairo_t* cr, CPaintManagerUI* pm, const UiRect& rcControl, const UiRect& rcPaint,
               const std::wstring& description) {
    if (!pm || description.empty()) return false;
    ImageAttributes a = ParseImageAttributes(description);
    if (a.file.empty()) return false;
    const TImageInfo* img = pm->GetImageEx(a.file);
    if (!img) return false;
    UiRect dest = rcControl;
    if (!a.dest.IsNull()) {
        // The dest attribute is an offset from the control's top left: 10..30 in a control at 100
        // becomes 110..130.
        dest = UiRect{rcControl.left + a.dest.left, rcControl.top + a.dest.top, rcControl.left + a.dest.right,
                      rcControl.top + a.dest.bottom};
    }
    if (dest.Intersect(rcPaint).IsEmpty()) return true;
    // Corners must keep their size and tiles their natural scale, so a copy shrunk as a whole
    // suits neither.
    if (a.corner.IsNull() && !a.xtiled && !a.ytiled) {
        if (cairo_surface_t* small = ShrunkCopy(*img, a.source, dest.Width(), dest.Height())) {
            // The copy already holds just the source part at the target's size, so its whole area
            // is drawn with no further scaling here.
            DrawSurface(cr, small, dest.Width(), dest.Height(), dest, UiRect{}, UiRect{}, a.fade, false, false, false);
            return true;
        }
    }
    DrawSurface(cr, img->surface, img->width, img->height, dest, a.source, a.corner, a.fade, a.hole, a.xtiled, a.ytiled);
    return true;
}

namespace {

// The caller owns the returned layout and must release it with g_object_unref.
PangoLayout* MakeLayout(cairo_t* cr, const CPaintManagerUI* pm, const std::wstring& text, int font, int width,
                        unsigned style) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    const TFontInfo* f = nullptr;
    if (pm) f = pm->GetFont(font);
    if (f && f->desc) {
        pango_layout_set_font_description(layout, f->desc);
    } else {
        PangoFontDescription* d = pango_font_description_from_string("WenQuanYi Micro Hei");
        // An absolute size is in device units, not points, so the fallback font does not vary with
        // the resolution setting.
        pango_font_description_set_absolute_size(d, 12 * PANGO_SCALE);
        pango_layout_set_font_description(layout, d);
        pango_font_description_free(d);
    }
    std::string utf8 = Utf8(text);
    // The single-line bit overrides word breaking. DrawText repeats this test, and the two must
    // agree.
    const bool wrap = (style & UITEXT_WORDBREAK) && !(style & UITEXT_SINGLELINE);
    if (!wrap) {
        // One line: line breaks in the text show as spaces.
        for (char& ch : utf8)
            if (ch == '\n' || ch == '\r') ch = ' ';
    }
    pango_layout_set_text(layout, utf8.c_str(), static_cast<int>(utf8.size()));
    if (f && f->underline) {
        PangoAttrList* attrs = pango_attr_list_new();
        pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
        pango_layout_set_attributes(layout, attrs);
        pango_attr_list_unref(attrs);
    }
    // A width makes pango break lines: one line that is neither wrapped nor
    // ended in "…" gets none, and is cut at the rectangle instead.
    if (width > 0 && (wrap || (style & UITEXT_END_ELLIPSIS))) {
        pango_layout_set_width(layout, width * PANGO_SCALE);
        if (wrap) pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
        else pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
    }
    PangoAlignment align = PANGO_ALIGN_LEFT;
    if (style & UITEXT_CENTER) align = PANGO_ALIGN_CENTER;
    else if (style & UITEXT_RIGHT) align = PANGO_ALIGN_RIGHT;
    pango_layout_set_alignment(layout, align);
    return layout;
}

} // namespace

void DrawText(cairo_t* cr, const CPaintManagerUI* pm, const UiRect& rc, const std::wstring& text, UiColor color,
              int font, unsigned style) {
    if (text.empty() || rc.IsEmpty()) return;
    PangoLayout* layout = MakeLayout(cr, pm, text, font, rc.Width(), style);
    const bool wrap = (style & UITEXT_WORDBREAK) && !(style & UITEXT_SINGLELINE);
    // MakeLayout sets either wrapping or an ellipsis, so the combination is completed here, before
    // the size is read, to align by the shortened height.
    if (wrap && (style & UITEXT_END_ELLIPSIS)) {
        // Wrapped text cut at the last line that fits, ending in "…".
        pango_layout_set_height(layout, rc.Height() * PANGO_SCALE);
        pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
    }
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    double y = rc.top;
    if (style & UITEXT_VCENTER) y = rc.top + (rc.Height() - h) / 2.0;
    else if (style & UITEXT_BOTTOM) y = rc.bottom - h;
    // A layout without a width aligns its line within the line itself.
    double x = rc.left;
    // The width is -1 when none was set. With one set, pango has already aligned the lines inside
    // it, and shifting x as well would move the text twice.
    if (pango_layout_get_width(layout) < 0) {
        if (style & UITEXT_CENTER) x = rc.left + (rc.Width() - w) / 2.0;
        else if (style & UITEXT_RIGHT) x = rc.right - w;
    }
    cairo_save(cr);
    cairo_rectangle(cr, rc.left, rc.top, rc.Width(), rc.Height());
    cairo_clip(cr);
    SetSourceColor(cr, color);
    cairo_move_to(cr, std::floor(x), std::floor(y));
    pango_cairo_show_layout(cr, layout);
    cairo_restore(cr);
    g_object_unref(layout);
}

// Uses the same layout routine as DrawText, on a throwaway 1x1 surface, since a pango layout needs
// a context. The ellipsis bit is removed so the full text is measured; width then matters only for
// wrapped text.
UiSize MeasureText(const CPaintManagerUI* pm, const std::wstring& text, int font, int width, unsigned style) {
    if (text.empty()) return UiSize{};
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* cr = cairo_create(s);
    PangoLayout* layout = MakeLayout(cr, pm, text, font, width, style & ~UITEXT_END_ELLIPSIS);
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    g_object_unref(layout);
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    return UiSize{w, h};
}

} // namespace uikit
