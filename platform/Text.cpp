#include "platform/Text.h"

#include <glib.h>

namespace platform {

namespace {

constexpr char32_t kReplacement = 0xFFFD;
// A byte b of a file name that is not UTF-8 is held as kEscapedByte + b.
constexpr wchar_t kEscapedByte = 0xDC00;

bool IsScalar(char32_t c) { return c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF); }

void AppendUtf8(std::string& out, char32_t c) {
    if (!IsScalar(c)) c = kReplacement;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// UTF-8 to wide text; a byte that is no part of UTF-8 becomes U+FFFD, or
// with escape its own code point kEscapedByte + byte.
std::wstring Decode(std::string_view bytes, bool escape) {
    // Room for one character per byte that starts one: reserved by bytes, a
    // Chinese text (three bytes a character) would keep twice its length
    // unused for as long as the string lives.
    size_t starts = 0;
    for (char ch : bytes) starts += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
    std::wstring out;
    out.reserve(starts);
    size_t i = 0;
    const size_t n = bytes.size();
    while (i < n) {
        unsigned char b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            out += static_cast<wchar_t>(b);
            ++i;
            continue;
        }
        int len = 0;
        char32_t c = 0;
        char32_t min = 0;
        if ((b & 0xE0) == 0xC0) { len = 2; c = b & 0x1F; min = 0x80; }
        else if ((b & 0xF0) == 0xE0) { len = 3; c = b & 0x0F; min = 0x800; }
        else if ((b & 0xF8) == 0xF0) { len = 4; c = b & 0x07; min = 0x10000; }
        int k = 1;
        for (; len && k < len && i + k < n; ++k) {
            unsigned char cb = static_cast<unsigned char>(bytes[i + k]);
            if ((cb & 0xC0) != 0x80) break;
            c = (c << 6) | (cb & 0x3F);
        }
        if (len == 0 || k != len || c < min || !IsScalar(c)) {
            if (escape) {
                // Each byte on its own: one after a bad lead may start text again.
                out += static_cast<wchar_t>(kEscapedByte + b);
                ++i;
                continue;
            }
            out += static_cast<wchar_t>(kReplacement);
            i += (len == 0) ? 1 : k;  // skip the bad lead and the continuations read
            continue;
        }
        out += static_cast<wchar_t>(c);
        i += len;
    }
    return out;
}

} // namespace

std::string ToUtf8(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    for (wchar_t w : text) AppendUtf8(out, static_cast<char32_t>(w));
    return out;
}

std::wstring FromUtf8(std::string_view bytes) { return Decode(bytes, false); }

std::wstring FromFileName(std::string_view bytes) { return Decode(bytes, true); }

std::string FileName(std::wstring_view path) {
    std::string out;
    out.reserve(path.size());
    for (wchar_t w : path) {
        if (w >= kEscapedByte + 0x80 && w <= kEscapedByte + 0xFF) out += static_cast<char>(w - kEscapedByte);
        else AppendUtf8(out, static_cast<char32_t>(w));
    }
    return out;
}

std::u16string ToUtf16(std::wstring_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (wchar_t w : text) {
        char32_t c = static_cast<char32_t>(w);
        if (!IsScalar(c)) c = kReplacement;
        if (c >= 0x10000) {
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

std::string ToCp936(std::wstring_view text) {
    std::string utf8 = ToUtf8(text);
    gsize written = 0;
    gchar* out = g_convert_with_fallback(utf8.data(), static_cast<gssize>(utf8.size()), "GBK", "UTF-8",
                                         "?", nullptr, &written, nullptr);
    if (!out) return std::string();
    std::string result(out, written);
    g_free(out);
    return result;
}

std::wstring FromCp936(std::string_view bytes) {
    gsize written = 0;
    gchar* out = g_convert_with_fallback(bytes.data(), static_cast<gssize>(bytes.size()), "UTF-8", "GBK",
                                         "\xEF\xBF\xBD", nullptr, &written, nullptr);
    if (!out) {
        // g_convert's fallback only covers unconvertible characters; invalid
        // sequences fail the whole call, so keep the ASCII and mark the rest.
        std::wstring result;
        for (char ch : bytes) {
            unsigned char b = static_cast<unsigned char>(ch);
            result += b < 0x80 ? static_cast<wchar_t>(b) : static_cast<wchar_t>(kReplacement);
        }
        return result;
    }
    std::wstring result = FromUtf8(std::string_view(out, written));
    g_free(out);
    return result;
}

std::wstring FoldCase(std::wstring_view text) {
    std::wstring out;
    out.reserve(text.size());
    for (wchar_t w : text) {
        char32_t c = static_cast<char32_t>(w);
        // Registry paths are mostly ASCII, and hives hold tens of thousands of them.
        if (c < 0x80) out += (c >= U'A' && c <= U'Z') ? static_cast<wchar_t>(c + 32) : w;
        else out += IsScalar(c) ? static_cast<wchar_t>(g_unichar_tolower(static_cast<gunichar>(c))) : w;
    }
    return out;
}

bool EqualsNoCase(std::wstring_view a, std::wstring_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] == b[i]) continue;
        char32_t x = static_cast<char32_t>(a[i]), y = static_cast<char32_t>(b[i]);
        if (!IsScalar(x) || !IsScalar(y) || g_unichar_tolower(x) != g_unichar_tolower(y)) return false;
    }
    return true;
}

} // namespace platform
