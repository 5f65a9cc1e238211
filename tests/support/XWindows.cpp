#include "support/XWindows.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

#include "support/TempDir.h"

namespace testsupport {

std::vector<std::string> WindowsTitled(pid_t pid, const std::string& pattern, const std::string& display) {
    // xprop writes UTF-8 titles as they are only in a UTF-8 locale.
    const std::string prefix = "LC_ALL=C.UTF-8 " + (display.empty() ? std::string() : "DISPLAY=" + display + " ");
    const std::regex title(pattern);
    std::vector<std::string> found;
    std::stringstream ids(RunOutput(prefix + "xdotool search --all --onlyvisible --pid " + std::to_string(pid) +
                                    " 2>/dev/null"));
    for (std::string window; std::getline(ids, window);) {
        if (window.empty()) continue;
        const std::string shown = RunOutput(prefix + "xprop -id " + window + " -notype _NET_WM_NAME 2>/dev/null");
        const size_t open = shown.find(" = \""), close = shown.rfind('"');
        if (open == std::string::npos || close < open + 4) continue;
        if (std::regex_search(shown.substr(open + 4, close - open - 4), title)) found.push_back(window);
    }
    return found;
}

std::string WindowClass(const std::string& window, const std::string& display) {
    const std::string prefix = display.empty() ? std::string() : "DISPLAY=" + display + " ";
    const std::string shown = RunOutput(prefix + "xprop -id " + window + " WM_CLASS 2>/dev/null");
    static const std::regex hint(R"re(= "([^"]*)", "([^"]*)")re");
    std::smatch m;
    return std::regex_search(shown, m, hint) ? m[1].str() + "/" + m[2].str() : std::string();
}

std::optional<std::pair<int, int>> WindowSize(const std::string& window, const std::string& display) {
    const std::string prefix = display.empty() ? std::string() : "DISPLAY=" + display + " ";
    const std::string shown = RunOutput(prefix + "xdotool getwindowgeometry --shell " + window + " 2>/dev/null");
    static const std::regex width(R"(WIDTH=(\d+))"), height(R"(HEIGHT=(\d+))");
    std::smatch w, h;
    if (!std::regex_search(shown, w, width) || !std::regex_search(shown, h, height)) return std::nullopt;
    return std::make_pair(std::stoi(w[1].str()), std::stoi(h[1].str()));
}

namespace {

// A picture as 8-bit red, green, blue and premultiplied alpha per pixel.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
};

uint32_t BigEndian(const std::string& bytes, size_t field) {
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data()) + field * 4;
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// A window's dump as xwd writes it, for the four-byte TrueColor pixels X
// servers use for 24- and 32-bit depths. A 24-bit window is opaque; a
// 32-bit one carries its (premultiplied) alpha, which ImageMagick's reader
// drops.
std::optional<Picture> ReadXwd(const std::string& bytes) {
    constexpr size_t kHeaderFields = 25;
    if (bytes.size() < kHeaderFields * 4) return std::nullopt;
    const uint32_t headerSize = BigEndian(bytes, 0), depth = BigEndian(bytes, 3);
    Picture picture;
    picture.width = static_cast<int>(BigEndian(bytes, 4));
    picture.height = static_cast<int>(BigEndian(bytes, 5));
    const bool lsbFirst = BigEndian(bytes, 7) == 0;
    const uint32_t bytesPerLine = BigEndian(bytes, 12), colours = BigEndian(bytes, 19);
    const size_t data = size_t(headerSize) + size_t(colours) * 12;
    // Four bytes a pixel; three where xwd packed them, as it does for a
    // window that windows of another depth overlap.
    const uint32_t step = BigEndian(bytes, 11) == 24 ? 3 : 4;
    if (!lsbFirst || picture.width <= 0 || picture.height <= 0 || bytesPerLine < uint32_t(picture.width) * step ||
        bytes.size() < data + size_t(bytesPerLine) * size_t(picture.height))
        return std::nullopt;
    picture.rgba.resize(size_t(picture.width) * size_t(picture.height) * 4);
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            const auto* in =
                reinterpret_cast<const uint8_t*>(bytes.data()) + data + size_t(y) * bytesPerLine + size_t(x) * step;
            uint8_t* out = &picture.rgba[(size_t(y) * size_t(picture.width) + size_t(x)) * 4];
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
            out[3] = depth == 32 && step == 4 ? in[3] : 255;
        }
    return picture;
}

// Draws layer over base with its top-left corner at (left, top).
void DrawOver(Picture& base, const Picture& layer, int left, int top) {
    for (int y = std::max(0, -top); y < layer.height && top + y < base.height; ++y)
        for (int x = std::max(0, -left); x < layer.width && left + x < base.width; ++x) {
            const uint8_t* src = &layer.rgba[(size_t(y) * size_t(layer.width) + size_t(x)) * 4];
            uint8_t* dst = &base.rgba[(size_t(top + y) * size_t(base.width) + size_t(left + x)) * 4];
            for (int c = 0; c < 3; ++c) dst[c] = static_cast<uint8_t>(src[c] + dst[c] * (255 - src[3]) / 255);
        }
}

} // namespace

std::string WindowPicture(const std::string& window, const std::string& display) {
    const std::string prefix = display.empty() ? std::string() : "DISPLAY=" + display + " ";
    return RunOutput(prefix + "xwd -silent -id " + window + " 2>/dev/null");
}

bool Painted(const std::string& picture) {
    const std::optional<Picture> read = ReadXwd(picture);
    if (!read) return false;
    for (size_t i = 0; i < read->rgba.size(); i += 4)
        if (read->rgba[i] || read->rgba[i + 1] || read->rgba[i + 2]) return true;
    return false;
}

bool WaitSettled(const std::string& window, const std::string& display, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    std::string before;
    for (;;) {
        std::string now = WindowPicture(window, display);
        if (now == before && Painted(now)) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        before = std::move(now);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

bool SaveScreen(const std::string& path, const std::string& display) {
    const std::string prefix = "LC_ALL=C.UTF-8 " + (display.empty() ? std::string() : "DISPLAY=" + display + " ");
    // xwd reads the screen without grabbing the pointer (a grab would make
    // the client hear the pointer leave its window).
    auto dump = [&](const std::string& window) { return ReadXwd(RunOutput(prefix + "xwd -silent " + window)); };
    // The root's own picture is only a black screen's size: where windows
    // of 32-bit depth lie, it holds their bytes read as the wrong format.
    std::optional<Picture> screen = dump("-root");
    if (!screen) return false;
    std::fill(screen->rgba.begin(), screen->rgba.end(), 0);
    const std::string rootInfo = RunOutput(prefix + "xwininfo -root");
    const size_t idAt = rootInfo.find("Window id: ");
    const unsigned long rootId = idAt == std::string::npos ? 0 : std::strtoul(rootInfo.c_str() + idAt + 11, nullptr, 16);
    // xdotool lists the windows in the server's stacking order, bottom-most
    // first (and the root itself).
    std::stringstream ids(RunOutput(prefix + "xdotool search --onlyvisible --maxdepth 1 --name '' 2>/dev/null"));
    for (std::string window; std::getline(ids, window);) {
        if (window.empty() || std::strtoul(window.c_str(), nullptr, 10) == rootId) continue;
        std::stringstream where(RunOutput(prefix + "xdotool getwindowgeometry --shell " + window + " 2>/dev/null"));
        int x = 0, y = 0;
        for (std::string line; std::getline(where, line);) {
            if (line.rfind("X=", 0) == 0) x = std::atoi(line.c_str() + 2);
            if (line.rfind("Y=", 0) == 0) y = std::atoi(line.c_str() + 2);
        }
        if (std::optional<Picture> layer = dump("-id " + window)) DrawOver(*screen, *layer, x, y);
    }
    std::string ppm = "P6\n" + std::to_string(screen->width) + " " + std::to_string(screen->height) + "\n255\n";
    for (size_t i = 0; i < screen->rgba.size(); i += 4) ppm.append(reinterpret_cast<const char*>(&screen->rgba[i]), 3);
    TempDir work;
    WriteFile(work / "screen.ppm", ppm);
    return Run("convert " + Quote(work / "screen.ppm") + " " + Quote("png:" + path) + " >/dev/null 2>&1") == 0;
}

} // namespace testsupport
