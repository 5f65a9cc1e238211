// Animated PNG: the frames are rebuilt as plain PNG files in memory (the
// frame's size in IHDR, the shared chunks, its data as IDAT) and decoded by
// gdk-pixbuf; then composed onto the canvas with their blend and dispose
// operations.
#include <cstring>

#include <zlib.h>

#include "platform/Bytes.h"
#include "uikit/Image.h"

namespace uikit {

// Frees the surfaces held so far, then takes over those of the other list. The other list is
// emptied without destroying anything, since its surfaces now belong here.
AnimFrames& AnimFrames::operator=(AnimFrames&& o) noexcept {
    if (this != &o) {
        Clear();
        frames = std::move(o.frames);
        width = o.width;
        height = o.height;
        plays = o.plays;
        o.frames.clear();
    }
    return *this;
}

// The list owns one reference to each surface. Width, height and plays keep their old values.
void AnimFrames::Clear() {
    for (auto& f : frames)
        if (f.surface) cairo_surface_destroy(f.surface);
    frames.clear();
}

namespace {

constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// Limits the canvas, which takes 4 bytes a pixel: 4096 x 4096 is just allowed and needs 64 MiB.
// Each decoded frame holds a surface of that full size.
constexpr uint32_t kMaxPixels = 16u * 1024u * 1024u;
constexpr size_t kMaxFrames = 2048;

// PNG numbers are big-endian: 00 00 01 02 reads as 258. The casts come before the shifts so that a
// high top byte does not shift into the sign of an int.
uint32_t Be32(const unsigned char* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
uint16_t Be16(const unsigned char* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

void PutBe32(std::string& out, uint32_t v) {
    out.push_back(static_cast<char>(v >> 24));
    out.push_back(static_cast<char>(v >> 16));
    out.push_back(static_cast<char>(v >> 8));
    out.push_back(static_cast<char>(v));
}

// Writes length, type, data and checksum. The checksum covers type and data but not the length,
// hence the start mark taken after the length was written.
void AppendChunk(std::string& out, const char type[4], const unsigned char* data, size_t len) {
    PutBe32(out, static_cast<uint32_t>(len));
    size_t start = out.size();
    out.append(type, 4);
    if (len) out.append(platform::AsText(data), len);
    uLong crc = crc32(0L, platform::AsBytes(out.data() + start), static_cast<uInt>(len + 4));
    PutBe32(out, static_cast<uint32_t>(crc));
}

// The data pointer refers into the caller's file bytes, so a Chunk is valid only as long as those
// are.
struct Chunk {
    std::string type;
    const unsigned char* data;
    uint32_t len;
};

struct FrameControl {
    uint32_t width = 0, height = 0, x = 0, y = 0;
    uint16_t delayNum = 0, delayDen = 0;
    uint8_t dispose = 0, blend = 0;
    std::string data;  // concatenated image data (IDAT or fdAT without sequence numbers)
};

// Disposal 0 leaves the canvas as the frame drew it: nothing to undo.
constexpr uint8_t kDisposeBackground = 1, kDisposePrevious = 2;
constexpr uint8_t kBlendSource = 0, kBlendOver = 1;

// Returns false so that a caller can report and leave in one statement.
bool Fail(std::string* error, const char* why) {
    if (error) *error = why;
    return false;
}

// The save and restore pair keeps the CLEAR operator from staying on the canvas context, where the
// next frame would erase instead of draw.
void ClearRect(cairo_t* cr, const FrameControl& fc) {
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_rectangle(cr, fc.x, fc.y, fc.width, fc.height);
    cairo_fill(cr);
    cairo_restore(cr);
}

} // namespace

// Works in three passes: split the file into chunks, gather the frames with their data, then
// decode and compose them in order. Whenever it returns false, out holds no frames. A single frame
// is enough for success here, unlike with DecodeGif.
bool DecodeApng(const std::string& bytes, AnimFrames& out, std::string* error) {
    out.Clear();
    const auto* p = platform::AsBytes(bytes.data());
    const size_t n = bytes.size();
    if (n < 8 || std::memcmp(p, kSignature, 8) != 0) return Fail(error, "not a PNG file");

    std::vector<Chunk> chunks;
    // Besides its data a chunk has 12 bytes: length, type and checksum. The checksum is skipped,
    // not compared.
    for (size_t pos = 8; pos + 12 <= n;) {
        uint32_t len = Be32(p + pos);
        // The loop condition keeps n - pos - 12 from wrapping, and comparing len with the rest
        // avoids a sum that could overflow. With n = 100 and pos = 33, len may be at most 55.
        if (len > n - pos - 12) return Fail(error, "chunk runs past the end of the file");
        chunks.push_back(Chunk{std::string(platform::AsText(p + pos + 4), 4), p + pos + 8, len});
        pos += 12 + len;
        if (chunks.back().type == "IEND") break;
    }
    // The length test makes the fixed-offset reads and the 13-byte copy of this header stay within
    // the chunk.
    if (chunks.empty() || chunks[0].type != "IHDR" || chunks[0].len != 13) return Fail(error, "no image header");

    const Chunk& ihdr = chunks[0];
    uint32_t width = Be32(ihdr.data), height = Be32(ihdr.data + 4);
    if (width == 0 || height == 0 || uint64_t(width) * height > kMaxPixels) return Fail(error, "image size out of range");

    bool animated = false;
    uint32_t numPlays = 0;
    std::vector<Chunk> shared;  // chunks every frame file needs (palette, transparency, colour)
    std::vector<FrameControl> frames;
    bool seenIdat = false;
    for (size_t i = 1; i < chunks.size(); ++i) {
        const Chunk& c = chunks[i];
        if (c.type == "acTL") {
            if (c.len != 8) return Fail(error, "bad animation control");
            animated = true;
            // The frame count in the first four bytes is not used; the frames are those that have
            // an fcTL.
            numPlays = Be32(c.data + 4);
        } else if (c.type == "fcTL") {
            if (c.len != 26) return Fail(error, "bad frame control");
            if (frames.size() >= kMaxFrames) return Fail(error, "too many frames");
            FrameControl fc;
            // The first four bytes are the sequence number, which is passed over.
            fc.width = Be32(c.data + 4);
            fc.height = Be32(c.data + 8);
            fc.x = Be32(c.data + 12);
            fc.y = Be32(c.data + 16);
            fc.delayNum = Be16(c.data + 20);
            fc.delayDen = Be16(c.data + 22);
            fc.dispose = c.data[24];
            fc.blend = c.data[25];
            // Each offset is tested before it is subtracted, so the differences cannot wrap. On a
            // canvas 100 wide, a frame at x = 90 may be 10 wide but not 20.
            if (fc.width == 0 || fc.height == 0 || fc.x > width || fc.y > height || fc.width > width - fc.x ||
                fc.height > height - fc.y)
                return Fail(error, "frame outside the canvas");
            if (fc.dispose > kDisposePrevious || fc.blend > kBlendOver) return Fail(error, "unknown frame operation");
            frames.push_back(std::move(fc));
        } else if (c.type == "IDAT") {
            seenIdat = true;
            // The default image is the first frame only when an fcTL came before it.
            if (!frames.empty() && frames.size() == 1) frames.back().data.append(platform::AsText(c.data), c.len);
        } else if (c.type == "fdAT") {
            if (c.len < 4) return Fail(error, "bad frame data");
            if (frames.empty()) return Fail(error, "frame data before its frame control");
            // An fdAT is image data behind a four-byte sequence number; without that number the
            // pieces join into one IDAT stream.
            frames.back().data.append(platform::AsText(c.data + 4), c.len - 4);
        } else if (c.type != "IEND" && !seenIdat) {
            // Kept in file order, so that a palette still comes before the transparency that
            // refers to it.
            shared.push_back(c);
        }
    }
    if (!animated) return Fail(error, "no animation");
    if (frames.empty()) return Fail(error, "animation without frames");

    // A new image surface is fully transparent, which is the state the first frame is composed on.
    cairo_surface_t* canvas = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width), static_cast<int>(height));
    cairo_t* cr = cairo_create(canvas);
    bool ok = true;
    for (size_t i = 0; i < frames.size() && ok; ++i) {
        FrameControl& fc = frames[i];
        if (fc.data.empty()) {
            ok = Fail(error, "frame without data");
            break;
        }
        std::string png(platform::AsText(kSignature), 8);
        unsigned char hdr[13];
        // Only the size in the first 8 bytes is replaced. Bit depth, colour type and the rest must
        // stay as in the file, since the frame data was encoded with them.
        std::memcpy(hdr, ihdr.data, 13);
        hdr[0] = static_cast<unsigned char>(fc.width >> 24); hdr[1] = static_cast<unsigned char>(fc.width >> 16);
        hdr[2] = static_cast<unsigned char>(fc.width >> 8);  hdr[3] = static_cast<unsigned char>(fc.width);
        hdr[4] = static_cast<unsigned char>(fc.height >> 24); hdr[5] = static_cast<unsigned char>(fc.height >> 16);
        hdr[6] = static_cast<unsigned char>(fc.height >> 8);  hdr[7] = static_cast<unsigned char>(fc.height);
        AppendChunk(png, "IHDR", hdr, 13);
        for (const Chunk& c : shared) AppendChunk(png, c.type.c_str(), c.data, c.len);
        AppendChunk(png, "IDAT", platform::AsBytes(fc.data.data()), fc.data.size());
        AppendChunk(png, "IEND", nullptr, 0);
        int fw = 0, fh = 0;
        cairo_surface_t* frame = DecodeImage(png, &fw, &fh);
        if (!frame) {
            ok = Fail(error, "frame does not decode");
            break;
        }
        // A first frame that restores "the previous" content clears instead.
        uint8_t dispose = (i == 0 && fc.dispose == kDisposePrevious) ? kDisposeBackground : fc.dispose;
        cairo_surface_t* saved = nullptr;
        // The copy has to be made before the frame touches the canvas, as it is what gets put back
        // afterwards.
        if (dispose == kDisposePrevious) {
            saved = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width), static_cast<int>(height));
            cairo_t* sc = cairo_create(saved);
            cairo_set_source_surface(sc, canvas, 0, 0);
            cairo_set_operator(sc, CAIRO_OPERATOR_SOURCE);
            cairo_paint(sc);
            cairo_destroy(sc);
        }
        // The frame is drawn with cairo's default OVER operator. On a cleared rectangle this
        // leaves just the frame's own pixels, alpha included, which is what source blending asks
        // for; otherwise it mixes with what is there.
        if (fc.blend == kBlendSource) ClearRect(cr, fc);
        cairo_set_source_surface(cr, frame, fc.x, fc.y);
        cairo_rectangle(cr, fc.x, fc.y, fc.width, fc.height);
        cairo_fill(cr);
        cairo_surface_destroy(frame);

        // The frame as shown is a copy of the canvas now.
        cairo_surface_t* shown = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width), static_cast<int>(height));
        cairo_t* shc = cairo_create(shown);
        cairo_set_source_surface(shc, canvas, 0, 0);
        cairo_set_operator(shc, CAIRO_OPERATOR_SOURCE);
        cairo_paint(shc);
        cairo_destroy(shc);
        // A denominator of 0 counts as 100: 5/0 gives 50 ms, and 1/30 gives 33 ms. Anything below
        // 10 ms is raised to 10, so a delay of 0 does not become a zero timer.
        int den = fc.delayDen == 0 ? 100 : fc.delayDen;
        int delay = static_cast<int>(static_cast<long>(fc.delayNum) * 1000 / den);
        out.frames.push_back(AnimFrame{shown, std::max(10, delay)});

        // Disposal prepares the canvas for the next frame and so must follow the copy that is
        // shown.
        if (dispose == kDisposeBackground) {
            ClearRect(cr, fc);
        } else if (dispose == kDisposePrevious && saved) {
            cairo_save(cr);
            cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
            // SOURCE also puts back transparent pixels, which OVER would leave covered by the
            // frame.
            cairo_set_source_surface(cr, saved, 0, 0);
            cairo_rectangle(cr, fc.x, fc.y, fc.width, fc.height);
            cairo_fill(cr);
            cairo_restore(cr);
        }
        if (saved) cairo_surface_destroy(saved);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(canvas);
    // Frames finished before the failure are freed here, so the caller never gets a partial
    // animation.
    if (!ok) {
        out.Clear();
        return false;
    }
    out.width = static_cast<int>(width);
    out.height = static_cast<int>(height);
    // CImageAnimator::Step takes 0 as endless play.
    out.plays = static_cast<int>(numPlays);
    return true;
}

} // namespace uikit
