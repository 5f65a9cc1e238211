/*
 * Makes the images and skins the kit's tests load, records the notifications they cause, and reads
 * back the pixels they draw. PNGs are drawn with cairo into strings, which can go as extra files
 * into a copy of the fixture skin that is zipped and handed to the paint manager. A layout is
 * built either without a window, with a recorder attached, or inside a real window, whose pending
 * events are then pumped until a condition holds.
 */
#include "KitTestSupport.h"

#include <filesystem>
#include <stdexcept>

#include <cairo.h>
#include <gtest/gtest.h>

#include "support/TempDir.h"
#include "uikit/DialogBuilder.h"

namespace kittest {

namespace {

// Cairo hands over the PNG in pieces, so each call appends to the string behind the closure.
cairo_status_t AppendBytes(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

std::string ToPng(cairo_surface_t* s) {
    std::string out;
    cairo_surface_write_to_png_stream(s, AppendBytes, &out);
    return out;
}

void Fill(cairo_t* cr, double x, double y, double w, double h, UiColor c) {
    // SOURCE replaces the pixel, alpha included, so a translucent colour is stored as given
    // instead of being blended with what is there.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0, (c >> 24) / 255.0);
    cairo_rectangle(cr, x, y, w, h);
    cairo_fill(cr);
}

} // namespace

std::string SolidPng(int w, int h, UiColor color) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(s);
    Fill(cr, 0, 0, w, h, color);
    cairo_destroy(cr);
    std::string png = ToPng(s);
    cairo_surface_destroy(s);
    return png;
}

std::string QuadPng(int w, int h, UiColor tl, UiColor tr, UiColor bl, UiColor br) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(s);
    Fill(cr, 0, 0, w / 2.0, h / 2.0, tl);
    Fill(cr, w / 2.0, 0, w / 2.0, h / 2.0, tr);
    Fill(cr, 0, h / 2.0, w / 2.0, h / 2.0, bl);
    Fill(cr, w / 2.0, h / 2.0, w / 2.0, h / 2.0, br);
    cairo_destroy(cr);
    std::string png = ToPng(s);
    cairo_surface_destroy(s);
    return png;
}

std::string MakeSkinZip(const std::map<std::string, std::string>& extraFiles) {
    testsupport::TempDir dir;
    std::string skin = dir / "skin";
    std::filesystem::copy(QUELORA_SOURCE_DIR "/tests/fixtures/uikit/skin", skin, std::filesystem::copy_options::recursive);
    for (const auto& [name, bytes] : extraFiles) testsupport::WriteFile(skin + "/" + name, bytes);
    // Zipping from inside the folder keeps entry names relative to the skin's root; the archive
    // lands one level up, outside the tree being packed.
    if (testsupport::Run("cd '" + skin + "' && zip -qrX ../skin.zip .") != 0) throw std::runtime_error("zip failed");
    return testsupport::ReadFile(dir / "skin.zip");
}

void UseFixtureSkin(const std::map<std::string, std::string>& extraFiles) {
    std::string zip = MakeSkinZip(extraFiles);
    if (!CPaintManagerUI::SetResourceZip(zip.data(), zip.size())) throw std::runtime_error("skin zip refused");
}

void Recorder::Notify(TNotifyUI& msg) {
    heard.push_back(Heard{msg.sType, msg.pSender ? msg.pSender->GetName() : L"", msg.wParam, msg.lParam});
}

TextTree::TextTree(const char* layout) {
    CDialogBuilder builder;
    CControlUI* root = builder.CreateFromText(layout, nullptr, &pm);
    EXPECT_NE(root, nullptr) << builder.GetLastError();
    pm.AttachDialog(root);
    // Added after the attach, so the recorder hears nothing sent before this point.
    pm.AddNotifier(&rec);
    pm.UpdateLayout();
}

std::vector<std::wstring> Recorder::Types() const {
    std::vector<std::wstring> t;
    for (const auto& h : heard) t.push_back(h.type);
    return t;
}

std::vector<std::wstring> Recorder::Of(const std::wstring& type) const {
    std::vector<std::wstring> s;
    for (const auto& h : heard)
        if (h.type == type) s.push_back(h.sender);
    return s;
}

UiColor PixelAt(cairo_surface_t* surface, int x, int y) {
    // Pending drawing must reach the memory before it is read directly.
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    uint32_t p = *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4);
    uint32_t a = p >> 24;
    if (a == 0) return 0;
    // Cairo stores colours multiplied by alpha, so this divides it out: 0x80400000 gives red 64 *
    // 255 / 128 = 127, hence 0x807F0000. The division rounds down, one reason to compare with a
    // tolerance.
    uint32_t r = ((p >> 16) & 0xFF) * 255 / a, g = ((p >> 8) & 0xFF) * 255 / a, b = (p & 0xFF) * 255 / a;
    return (a << 24) | (r << 16) | (g << 8) | b;
}

bool Near(UiColor a, UiColor b, int tol) {
    for (int shift = 0; shift < 32; shift += 8) {
        int ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF;
        if (std::abs(ca - cb) > tol) return false;
    }
    return true;
}

bool PumpUntil(GMainContext* ctx, const std::function<bool()>& pred, int timeoutMs) {
    gint64 end = g_get_monotonic_time() + gint64(timeoutMs) * 1000;
    while (!pred()) {
        if (g_get_monotonic_time() > end) return false;
        // Does not block when no event is pending, so the deadline is still checked; the 1 ms
        // sleep keeps the loop from spinning.
        g_main_context_iteration(ctx, FALSE);
        g_usleep(1000);
    }
    return true;
}

void LayoutWnd::OnCreate() {
    m_pm.Init(this);
    CDialogBuilder builder;
    CControlUI* root = builder.CreateFromText(m_layout, nullptr, &m_pm);
    if (!root) ADD_FAILURE() << "the layout does not build: " << builder.GetLastError();
    else m_pm.AttachDialog(root);
}

} // namespace kittest
