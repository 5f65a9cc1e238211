/*
 * Parses hand-written layout attributes into numbers, rectangles, sizes and colours, and brings
 * skin paths into one form. ParseInt, ParseRect and ParseSize all rest on ReadNumber, the latter
 * two through ReadList, while ParseColor scans its own digits. Bad input yields a default rather
 * than an error.
 */
#include "uikit/UiTypes.h"

#include <cwctype>

#include "platform/Text.h"

namespace uikit {

namespace {

// Reads an optionally signed decimal integer starting at pos; moves pos past it.
bool ReadNumber(std::wstring_view s, size_t& pos, int& out) {
    while (pos < s.size() && (s[pos] == L' ' || s[pos] == L'\t')) ++pos;
    bool neg = false;
    if (pos < s.size() && (s[pos] == L'-' || s[pos] == L'+')) {
        neg = s[pos] == L'-';
        ++pos;
    }
    size_t start = pos;
    long long v = 0;
    while (pos < s.size() && s[pos] >= L'0' && s[pos] <= L'9') {
        if (v < 1000000000LL) v = v * 10 + (s[pos] - L'0');
        ++pos;
    }
    // Without a digit out is left untouched, though pos may already have passed blanks and a sign.
    if (pos == start) return false;
    out = static_cast<int>(neg ? -v : v);
    return true;
}

// Up to n comma-separated integers.
std::vector<int> ReadList(std::wstring_view s, size_t n) {
    std::vector<int> values;
    size_t pos = 0;
    while (values.size() < n && pos <= s.size()) {
        int v = 0;
        if (!ReadNumber(s, pos, v)) v = 0;
        values.push_back(v);
        size_t comma = s.find(L',', pos);
        if (comma == std::wstring_view::npos) break;
        pos = comma + 1;
    }
    values.resize(n, 0);
    return values;
}

} // namespace

int ParseInt(std::wstring_view text) {
    size_t pos = 0;
    int v = 0;
    return ReadNumber(text, pos, v) ? v : 0;
}

bool ParseBool(std::wstring_view text) {
    return text == L"true" || text == L"TRUE" || text == L"True" || text == L"1";
}

UiRect ParseRect(std::wstring_view text) {
    auto v = ReadList(text, 4);
    return UiRect{v[0], v[1], v[2], v[3]};
}

UiSize ParseSize(std::wstring_view text) {
    auto v = ReadList(text, 2);
    return UiSize{v[0], v[1]};
}

UiColor ParseColor(std::wstring_view text) {
    while (!text.empty() && text.front() == L' ') text.remove_prefix(1);
    bool hex = false;
    if (!text.empty() && text.front() == L'#') {
        text.remove_prefix(1);
        hex = true;
    } else if (text.size() > 2 && text[0] == L'0' && (text[1] == L'x' || text[1] == L'X')) {
        text.remove_prefix(2);
        hex = true;
    }
    uint64_t v = 0;
    size_t digits = 0;
    for (wchar_t c : text) {
        int d;
        if (c >= L'0' && c <= L'9') d = c - L'0';
        else if (hex && c >= L'a' && c <= L'f') d = c - L'a' + 10;
        else if (hex && c >= L'A' && c <= L'F') d = c - L'A' + 10;
        else break;
        v = v * (hex ? 16 : 10) + d;
        // Capping at each step keeps v small enough that the next multiplication cannot overflow
        // 64 bits, however long the text.
        if (v > 0xFFFFFFFFull) v = 0xFFFFFFFFull;
        ++digits;
    }
    // "#FF8000" becomes 0xFFFF8000, while the eight digits of "#80FF8000" keep their own alpha.
    // Short forms are not expanded: "#F00" is 0xFF000F00. Decimal values get no alpha added.
    if (hex && digits <= 6 && digits > 0) v |= 0xFF000000u;  // "#RRGGBB" is opaque
    return static_cast<UiColor>(v);
}

// "\\img//a.png" and "./img/a.png" both become "img/a.png". A trailing "/" stays, and the skin
// store relies on it to recognise directories; ".." is kept as well.
std::string NormalizeSkinPath(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    for (char c : path) {
        if (c == '\\') c = '/';
        if (c == '/' && (out.empty() || out.back() == '/')) continue;
        out.push_back(c);
    }
    while (out.size() >= 2 && out[0] == '.' && out[1] == '/') out.erase(0, 2);
    return out;
}

std::string Utf8(std::wstring_view text) { return platform::ToUtf8(text); }
std::wstring Wide(std::string_view utf8) { return platform::FromUtf8(utf8); }

} // namespace uikit
