/*
 * Plays animated pictures as the background of two controls, one a button fed with GIF data, the
 * other a plain control fed with animated PNG data. SetBkImage hands the image description to the
 * animator, which reads the file, decodes it into a list of finished frames and keeps them. Start
 * then arms a timer for the current frame, and each Step moves on and arms it again. A picture
 * that yields no animation leaves the frame list empty, and that empty list sends painting back to
 * the base class. The timer callback holds a pointer to the animator, so it must be stopped before
 * the animator goes away.
 */
#include "uikit/Anim.h"

#include <cstring>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "platform/Bytes.h"
#include "uikit/PaintManager.h"
#include "uikit/Render.h"

namespace uikit {

cairo_surface_t* SurfaceFromPixbufCopy(GdkPixbuf* pixbuf);

namespace {

// Counts the images of a GIF file by walking its blocks (the animation
// iterator loops forever and does not say how many frames it has).
int CountGifImages(const std::string& bytes) {
    // The file header takes 13 bytes. Byte 10 tells whether a global colour table follows and how
    // long it is: low bits of 7 give 3 * 256 = 768 bytes, so the first block is at 781.
    const auto* p = platform::AsBytes(bytes.data());
    const size_t n = bytes.size();
    if (n < 13 || std::memcmp(p, "GIF", 3) != 0) return 0;
    size_t pos = 13;
    if (p[10] & 0x80) pos += 3u * (1u << ((p[10] & 0x07) + 1));
    // Skips length-prefixed pieces up to the zero length that ends them. A length may carry pos
    // past the end; the loop test then fails and the result is false, which ends the count.
    auto skipSubBlocks = [&]() -> bool {
        while (pos < n) {
            unsigned len = p[pos++];
            if (len == 0) return true;
            pos += len;
        }
        return false;
    };
    int images = 0;
    while (pos < n) {
        unsigned char block = p[pos++];
        if (block == 0x3B) break;  // trailer
        if (block == 0x21) {
            if (pos >= n) break;
            ++pos;  // extension label
            if (!skipSubBlocks()) break;
        } else if (block == 0x2C) {
            if (pos + 9 > n) break;
            unsigned char flags = p[pos + 8];
            pos += 9;
            if (flags & 0x80) pos += 3u * (1u << ((flags & 0x07) + 1));
            ++pos;  // LZW minimum code size
            if (!skipSubBlocks()) break;
            // Counted only after its data was walked to the end, so a truncated last image is left
            // out.
            ++images;
        } else {
            break;
        }
    }
    return images;
}

} // namespace

bool DecodeGif(const std::string& bytes, AnimFrames& out) {
    out.Clear();
    int count = CountGifImages(bytes);
    // One image is no animation, and stopping here spares the decoding.
    if (count < 2) return false;
    // The stream reads straight from the string's buffer and, with no destroy function, does not
    // own it, so bytes has to outlive the stream.
    GInputStream* in = g_memory_input_stream_new_from_data(bytes.data(), static_cast<gssize>(bytes.size()), nullptr);
    GError* err = nullptr;
    GdkPixbufAnimation* anim = gdk_pixbuf_animation_new_from_stream(in, nullptr, &err);
    g_object_unref(in);
    if (err) g_error_free(err);
    if (!anim) return false;
    if (gdk_pixbuf_animation_is_static_image(anim)) {
        g_object_unref(anim);
        return false;
    }
    // Walk the animation on its own clock from time 0, one frame per step.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GTimeVal t{0, 0};
    GdkPixbufAnimationIter* it = gdk_pixbuf_animation_get_iter(anim, &t);
    long elapsedMs = 0;
    // The iterator starts over after the last image, so the counted images bound the walk, with
    // 2048 as the upper limit.
    for (int i = 0; i < count && i < 2048; ++i) {
        int delay = gdk_pixbuf_animation_iter_get_delay_time(it);
        GdkPixbuf* frame = gdk_pixbuf_animation_iter_get_pixbuf(it);
        if (!frame) break;
        // The pixbuf belongs to the iterator and may be reused when it advances, so the surface is
        // made first. Stored delays are at least 20 ms: 10 becomes 20, while 70 stays.
        out.frames.push_back(AnimFrame{SurfaceFromPixbufCopy(frame), delay < 0 ? 100 : std::max(20, delay)});
        if (delay < 0) break;  // the last frame stays
        elapsedMs += delay;
        // The iterator wants seconds and microseconds: 1250 ms becomes 1 s and 250000 us.
        t.tv_sec = elapsedMs / 1000;
        t.tv_usec = (elapsedMs % 1000) * 1000;
        gdk_pixbuf_animation_iter_advance(it, &t);
    }
    G_GNUC_END_IGNORE_DEPRECATIONS
    g_object_unref(it);
    out.width = gdk_pixbuf_animation_get_width(anim);
    out.height = gdk_pixbuf_animation_get_height(anim);
    g_object_unref(anim);
    // When the first delay is negative, one frame is in the list although the result is false;
    // Load clears it.
    return out.frames.size() > 1;
}

} // namespace uikit

// ---------------------------------------------------------------------------

namespace {
constexpr unsigned kAnimTimerId = 0x7FFF0001;
}

CImageAnimator::~CImageAnimator() { Stop(); }

// The timer is stopped before the frames go, because Step and Paint index them with m_current.
// Resetting m_current keeps that index valid for a shorter picture. Loading does not start
// playback; the caller does that.
bool CImageAnimator::Load(const std::wstring& description, bool apng) {
    Stop();
    m_frames.Clear();
    m_current = 0;
    m_played = 0;
    if (description.empty()) return false;
    uikit::ImageAttributes a = uikit::ParseImageAttributes(description);
    m_dest = a.dest;
    std::string bytes;
    if (!uikit::ReadImageBytes(a.file, bytes)) return false;
    bool animated = apng ? uikit::DecodeApng(bytes, m_frames) : uikit::DecodeGif(bytes, m_frames);
    // IsAnimated tests only for frames, so leftovers of a failed decode would be taken for an
    // animation.
    if (!animated) m_frames.Clear();
    return animated;
}

// Uses the delay of the current frame, so Step calls it again after each move. Without a manager
// nothing is started and m_playing stays as it was.
void CImageAnimator::Start() {
    CPaintManagerUI* pm = m_owner->GetManager();
    if (!pm || m_frames.frames.empty()) return;
    m_playing = true;
    pm->SetTimer(m_owner, kAnimTimerId, static_cast<unsigned>(m_frames.frames[m_current].delayMs), [this] { Step(); });
}

void CImageAnimator::Stop() {
    m_playing = false;
    if (CPaintManagerUI* pm = m_owner->GetManager()) pm->KillTimer(m_owner, kAnimTimerId);
}

// A play is counted when the last frame's time is over. With 3 frames and plays = 2, the second
// wrap raises m_played to 2 and playback ends on frame 2. Plays of 0 loop endlessly. Only Load
// resets m_played, so a later Start stops again at its first step.
void CImageAnimator::Step() {
    if (m_frames.frames.empty()) return;
    int next = m_current + 1;
    if (next >= static_cast<int>(m_frames.frames.size())) {
        ++m_played;
        if (m_frames.plays > 0 && m_played >= m_frames.plays) {
            Stop();  // the last frame stays
            return;
        }
        next = 0;
    }
    m_current = next;
    m_owner->Invalidate();
    // Stepping by hand while stopped shows the next frame without starting the timer.
    if (m_playing) Start();
}

void CImageAnimator::Paint(cairo_t* cr, const UiRect& paintRect) {
    if (m_frames.frames.empty()) return;
    const UiRect& rc = m_owner->GetPos();
    UiRect dest = rc;
    // The dest of the description is relative to the control: with the control at (100, 50), a
    // dest of 10,10,42,42 is drawn at 110,60,142,92.
    if (!m_dest.IsNull()) dest = UiRect{rc.left + m_dest.left, rc.top + m_dest.top, rc.left + m_dest.right, rc.top + m_dest.bottom};
    if (dest.Intersect(paintRect).IsEmpty()) return;
    uikit::DrawSurface(cr, m_frames.frames[m_current].surface, m_frames.width, m_frames.height, dest, UiRect{}, UiRect{}, 255,
                       false, false, false);
}

CGifAnimUI::CGifAnimUI() : m_anim(this) {}
CGifAnimUI::~CGifAnimUI() { m_anim.Stop(); }

std::wstring CGifAnimUI::GetClass() const { return L"GifAnim"; }

void* CGifAnimUI::GetInterface(const std::wstring& name) {
    if (name == L"GifAnim") return this;
    return CButtonUI::GetInterface(name);
}

// The base class keeps the description too, so a still picture is drawn by the ordinary background
// code.
void CGifAnimUI::SetBkImage(const std::wstring& image) {
    CButtonUI::SetBkImage(image);
    if (m_anim.Load(image, false) && IsVisible()) m_anim.Start();
}

// Start does nothing while there is no manager, so a picture loaded before the control was
// attached begins to play here.
void CGifAnimUI::DoInit() {
    if (m_anim.IsAnimated() && IsVisible()) m_anim.Start();
}

// Hiding keeps the frames and m_current, so showing the control again goes on from the same frame.
void CGifAnimUI::SetVisible(bool visible) {
    CButtonUI::SetVisible(visible);
    if (visible && m_anim.IsAnimated()) m_anim.Start();
    else m_anim.Stop();
}

void CGifAnimUI::PaintBkImage(cairo_t* cr, const UiRect& paintRect) {
    if (m_anim.IsAnimated()) m_anim.Paint(cr, paintRect);
    else CButtonUI::PaintBkImage(cr, paintRect);
}

CApngAnimUI::CApngAnimUI() : m_anim(this) {}
CApngAnimUI::~CApngAnimUI() { m_anim.Stop(); }

std::wstring CApngAnimUI::GetClass() const { return L"ApngAnim"; }

void* CApngAnimUI::GetInterface(const std::wstring& name) {
    if (name == L"ApngAnim") return this;
    return CControlUI::GetInterface(name);
}

void CApngAnimUI::SetBkImage(const std::wstring& image) {
    CControlUI::SetBkImage(image);
    if (m_anim.Load(image, true) && IsVisible()) m_anim.Start();
}

void CApngAnimUI::DoInit() {
    if (m_anim.IsAnimated() && IsVisible()) m_anim.Start();
}

void CApngAnimUI::SetVisible(bool visible) {
    CControlUI::SetVisible(visible);
    if (visible && m_anim.IsAnimated()) m_anim.Start();
    else m_anim.Stop();
}

void CApngAnimUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
    if (name == L"apngimage" || name == L"image") SetBkImage(value);
    else CControlUI::SetAttribute(name, value);
}

void CApngAnimUI::PaintBkImage(cairo_t* cr, const UiRect& paintRect) {
    if (m_anim.IsAnimated()) m_anim.Paint(cr, paintRect);
    else CControlUI::PaintBkImage(cr, paintRect);
}
