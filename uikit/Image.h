#pragma once
// Image decoding shared by the paint manager and the animation controls.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <cairo.h>

namespace uikit {

// Reads an image file: from the skin first, else from disk as the path says.
bool ReadImageBytes(const std::wstring& path, std::string& bytes);
// Decodes PNG, JPEG, GIF (first frame), ... into a premultiplied ARGB32
// surface; nullptr when the bytes are not an image.
cairo_surface_t* DecodeImage(const std::string& bytes, int* width, int* height);

// Pictures decoded ahead. A worker that has fetched a large picture the
// window is about to show decodes it there (DecodeAhead), and the first paint
// manager that loads the same file takes the decoded picture instead of
// decoding it on the window's thread. The taker has read the file again and
// gets the picture only when the bytes are those decoded, so a file replaced
// in between is decoded anew. A picture nobody takes goes after a few seconds
// (a timer of the default main context), and the oldest go first once the
// waiting pictures hold more than a few full-screen pictures' worth of pixels.
void DecodeAhead(const std::wstring& path);
// The decoded picture of path when it was decoded from `bytes`, taken out of
// the waiting ones; nullptr otherwise (a picture of other bytes is dropped).
cairo_surface_t* TakeDecodedAhead(const std::wstring& path, const std::string& bytes, int* width, int* height);
// How many decoded pictures wait to be taken.
size_t PicturesDecodedAhead();
// Drops the waiting pictures decoded before `monotonicUs` (g_get_monotonic_time).
void DropPicturesDecodedBefore(int64_t monotonicUs);

// The frames of an animation, each the whole picture as it is shown.
struct AnimFrame {
    cairo_surface_t* surface = nullptr;
    int delayMs = 100;
};

class AnimFrames {
public:
    AnimFrames() = default;
    ~AnimFrames() { Clear(); }
    AnimFrames(const AnimFrames&) = delete;
    AnimFrames& operator=(const AnimFrames&) = delete;
    AnimFrames(AnimFrames&& o) noexcept { *this = std::move(o); }
    AnimFrames& operator=(AnimFrames&& o) noexcept;
    void Clear();

    std::vector<AnimFrame> frames;
    int width = 0;
    int height = 0;
    int plays = 0;  // 0: forever
};

// An animated PNG: false when the bytes hold no animation (a plain PNG) or
// are damaged; then the caller shows the image as a still picture.
bool DecodeApng(const std::string& bytes, AnimFrames& out, std::string* error = nullptr);
// An animated GIF (any format gdk-pixbuf animates); false for a still image.
bool DecodeGif(const std::string& bytes, AnimFrames& out);

} // namespace uikit
