#include "core/QrEncoder.h"

#include <algorithm>
#include <cairo.h>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/Bytes.h"
#include "platform/Text.h"

namespace {

// ---- Symbol tables ----------------------------------------------------------

// Error-correction codewords per block and number of blocks, by level (L, M,
// Q, H) and version.
constexpr int8_t kEcPerBlock[4][41] = {
    {-1, 7,  10, 15, 20, 26, 18, 20, 24, 30, 18, 20, 24, 26, 30, 22, 24, 28, 30, 28, 28,
     28, 28, 30, 30, 26, 28, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30},
    {-1, 10, 16, 26, 18, 24, 16, 18, 22, 22, 26, 30, 22, 22, 24, 24, 28, 28, 26, 26, 26,
     26, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28},
    {-1, 13, 22, 18, 26, 18, 24, 18, 22, 20, 24, 28, 26, 24, 20, 30, 24, 28, 28, 26, 30,
     28, 30, 30, 30, 30, 28, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30},
    {-1, 17, 28, 22, 16, 22, 28, 26, 26, 24, 28, 24, 28, 22, 24, 24, 30, 28, 28, 26, 28,
     30, 24, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30},
};
constexpr int8_t kBlocks[4][41] = {
    {-1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 4, 4, 4, 4, 4, 6, 6, 6, 6, 7, 8,
     8, 9, 9, 10, 12, 12, 12, 13, 14, 15, 16, 17, 18, 19, 19, 20, 21, 22, 24, 25},
    {-1, 1, 1, 1, 2, 2, 4, 4, 4, 5, 5, 5, 8, 9, 9, 10, 10, 11, 13, 14, 16,
     17, 17, 18, 20, 21, 23, 25, 26, 28, 29, 31, 33, 35, 37, 38, 40, 43, 45, 47, 49},
    {-1, 1, 1, 2, 2, 4, 4, 6, 6, 8, 8, 8, 10, 12, 16, 12, 17, 16, 18, 21, 20,
     23, 23, 25, 27, 29, 34, 34, 35, 38, 40, 43, 45, 48, 51, 53, 56, 59, 62, 65, 68},
    {-1, 1, 1, 2, 4, 4, 4, 5, 6, 8, 8, 11, 11, 16, 16, 18, 16, 19, 21, 25, 25,
     25, 34, 30, 32, 35, 37, 40, 42, 45, 48, 51, 54, 57, 60, 63, 66, 70, 74, 77, 81},
};

// Modules left for codewords once the function patterns are drawn.
constexpr int DataModules(int v) {
    int n = (16 * v + 128) * v + 64;
    if (v >= 2) {
        int align = v / 7 + 2;
        n -= (25 * align - 10) * align - 55;
        if (v >= 7) n -= 36;
    }
    return n;
}

constexpr int TotalCodewords(int v) { return DataModules(v) / 8; }
constexpr int DataCodewords(int v, int level) {
    return TotalCodewords(v) - kEcPerBlock[level][v] * kBlocks[level][v];
}

struct AlignmentTable {
    uint8_t count[41] = {};
    uint8_t pos[41][7] = {};
    constexpr AlignmentTable() {
        for (int v = 2; v <= 40; ++v) {
            int n = v / 7 + 2;
            int size = 4 * v + 17;
            int step = v == 32 ? 26 : (v * 4 + n * 2 + 1) / (n * 2 - 2) * 2;
            count[v] = uint8_t(n);
            pos[v][0] = 6;
            for (int i = n - 1, p = size - 7; i >= 1; --i, p -= step) pos[v][i] = uint8_t(p);
        }
    }
};
constexpr AlignmentTable kAlignment;

constexpr bool TablesAreConsistent() {
    for (int v = 1; v <= 40; ++v)
        for (int l = 0; l < 4; ++l) {
            int blocks = kBlocks[l][v];
            int longest = DataCodewords(v, l) / blocks + (DataCodewords(v, l) % blocks ? 1 : 0);
            if (DataCodewords(v, l) <= 0 || longest + kEcPerBlock[l][v] > 153) return false;
        }
    return TotalCodewords(40) == 3706 && DataCodewords(40, 0) == 2956 && DataCodewords(1, 3) == 9 &&
           DataCodewords(10, 3) == 122;
}
static_assert(TablesAreConsistent());

// ---- GF(256) with x^8 + x^4 + x^3 + x^2 + 1 ----------------------------------

struct Gf {
    uint8_t exp[512] = {};
    uint8_t log[256] = {};
    constexpr Gf() {
        int x = 1;
        for (int i = 0; i < 255; ++i) {
            exp[i] = uint8_t(x);
            log[x] = uint8_t(i);
            x <<= 1;
            if (x & 0x100) x ^= 0x11D;
        }
        for (int i = 255; i < 512; ++i) exp[i] = exp[i - 255];
    }
    constexpr uint8_t Mul(uint8_t a, uint8_t b) const { return a && b ? exp[log[a] + log[b]] : 0; }
};
constexpr Gf kGf;

// Generator polynomial of `degree` error-correction codewords, highest power
// first with its leading 1 left out.
void Generator(int degree, uint8_t* g) {
    std::memset(g, 0, size_t(degree));
    g[degree - 1] = 1; // the polynomial 1, stored at its constant term
    uint8_t root = 1;
    for (int i = 0; i < degree; ++i) {
        // Multiply by (x + root): shift up one power and add root times itself.
        for (int j = 0; j < degree; ++j) {
            g[j] = kGf.Mul(g[j], root);
            if (j + 1 < degree) g[j] ^= g[j + 1];
        }
        root = kGf.Mul(root, 2);
    }
}

// ---- Text modes --------------------------------------------------------------

constexpr int kCountWidth[4][3] = {{10, 12, 14}, {9, 11, 13}, {8, 16, 16}, {8, 10, 12}};
constexpr int kGroupFirst[3] = {1, 10, 27};
constexpr int kGroupLast[3] = {9, 26, 40};
constexpr int kMaxStreamBits = 2956 * 8;
// No text longer than this fits any symbol: even digits take 10 bits per 3.
constexpr int kMaxTextBytes = 7089;

int AlphanumericValue(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    switch (c) {
    case ' ': return 36;
    case '$': return 37;
    case '%': return 38;
    case '*': return 39;
    case '+': return 40;
    case '-': return 41;
    case '.': return 42;
    case '/': return 43;
    case ':': return 44;
    default: return -1;
    }
}

bool IsKanjiPair(unsigned char a, unsigned char b) {
    if (!((a >= 0x81 && a <= 0x9F) || (a >= 0xE0 && a <= 0xEB)) || b < 0x40) return false;
    if (a == 0x9F && b > 0xFC) return false;
    if (a == 0xEB && b >= 0xC0) return false;
    return true;
}

// Strict UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool IsUtf8(const unsigned char* s, int n) {
    for (int i = 0; i < n;) {
        unsigned char c = s[i];
        int extra;
        uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            extra = 1, cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2, cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3, cp = c & 0x07;
        } else {
            return false;
        }
        if (i + extra >= n) return false;
        for (int k = 1; k <= extra; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) return false;
            cp = cp << 6 | (s[i + k] & 0x3F);
        }
        if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

long long SegmentBits(CQrEncoder::Mode mode, long long bytes, int group) {
    long long bits = 4 + kCountWidth[mode][group];
    switch (mode) {
    case CQrEncoder::kNumeric: bits += 10 * (bytes / 3) + (bytes % 3 == 1 ? 4 : bytes % 3 == 2 ? 7 : 0); break;
    case CQrEncoder::kAlphanumeric: bits += 11 * (bytes / 2) + 6 * (bytes % 2); break;
    case CQrEncoder::kByte: bits += 8 * bytes; break;
    case CQrEncoder::kKanji: bits += 13 * (bytes / 2); break;
    }
    return bits;
}

// Segments of single-mode characters, then the two merge passes.
void CutSegments(const unsigned char* text, int length, int group, std::vector<CQrEncoder::Segment>& segs) {
    using S = CQrEncoder;
    segs.clear();
    // Text that is valid UTF-8 goes in as bytes as it stands: its lead and
    // continuation bytes often look like Shift JIS pairs, and Kanji mode would
    // make every reader show other characters.
    const bool kanjiAllowed = !IsUtf8(text, length);
    for (int i = 0; i < length;) {
        S::Mode mode;
        int step = 1;
        if (kanjiAllowed && i + 1 < length && IsKanjiPair(text[i], text[i + 1])) {
            mode = S::kKanji;
            step = 2;
        } else if (text[i] >= '0' && text[i] <= '9') {
            mode = S::kNumeric;
        } else if (AlphanumericValue(text[i]) >= 0) {
            mode = S::kAlphanumeric;
        } else {
            mode = S::kByte;
        }
        if (!segs.empty() && segs.back().mode == mode)
            segs.back().length += step;
        else
            segs.push_back({mode, step});
        i += step;
    }

    auto bits = [group](const S::Segment& s) { return SegmentBits(s.mode, s.length, group); };
    auto as = [group](S::Mode mode, long long bytes) { return SegmentBits(mode, bytes, group); };
    auto erase = [&segs](size_t at) { segs.erase(segs.begin() + long(at)); };
    auto isMode = [&segs](size_t at, S::Mode mode) { return at < segs.size() && segs[at].mode == mode; };

    // First pass: a numeric and an alphanumeric neighbour cheaper as one
    // alphanumeric segment, unless one of them is better taken into a byte
    // segment next to them.
    for (size_t s = 0; s + 1 < segs.size();) {
        const S::Mode a = segs[s].mode, b = segs[s + 1].mode;
        const bool pair = (a == S::kNumeric && b == S::kAlphanumeric) || (a == S::kAlphanumeric && b == S::kNumeric);
        const long long merged = as(S::kAlphanumeric, segs[s].length + segs[s + 1].length);
        if (!pair || merged >= bits(segs[s]) + bits(segs[s + 1])) {
            ++s;
            continue;
        }
        long long front = 0, back = 0;
        bool useFront = false, useBack = false;
        if (s >= 1 && isMode(s - 1, S::kByte)) {
            front = as(S::kByte, segs[s - 1].length + segs[s].length) + bits(segs[s + 1]);
            useFront = front <= merged + bits(segs[s - 1]);
        }
        if (isMode(s + 2, S::kByte)) {
            back = bits(segs[s]) + as(S::kByte, segs[s + 1].length + segs[s + 2].length);
            useBack = back <= merged + bits(segs[s + 2]);
        }
        if (useFront && useBack) {
            if (front < back)
                useBack = false;
            else
                useFront = false;
        }
        if (useFront) {
            segs[s - 1].length += segs[s].length;
            erase(s);
        } else if (useBack) {
            segs[s + 1].mode = S::kByte;
            segs[s + 1].length += segs[s + 2].length;
            erase(s + 2);
        } else {
            if (isMode(s + 2, S::kAlphanumeric)) {
                segs[s + 1].length += segs[s + 2].length;
                erase(s + 2);
            }
            segs[s].mode = S::kAlphanumeric;
            segs[s].length += segs[s + 1].length;
            erase(s + 1);
            if (s >= 1 && isMode(s - 1, S::kAlphanumeric)) {
                segs[s - 1].length += segs[s].length;
                erase(s);
            }
        }
    }

    // Second pass: neighbours cheaper as one byte segment, counting the
    // header saved for each byte segment on either side that joins them.
    const long long byteHeader = 4 + kCountWidth[S::kByte][group];
    for (size_t s = 0; s + 1 < segs.size();) {
        const long long apart = bits(segs[s]) + bits(segs[s + 1]);
        long long together = as(S::kByte, segs[s].length + segs[s + 1].length);
        if (s >= 1 && isMode(s - 1, S::kByte)) together -= byteHeader;
        if (isMode(s + 2, S::kByte)) together -= byteHeader;
        if (together >= apart) {
            ++s;
            continue;
        }
        int length = segs[s].length + segs[s + 1].length;
        if (isMode(s + 2, S::kByte)) {
            length += segs[s + 2].length;
            erase(s + 2);
        }
        erase(s + 1);
        if (s >= 1 && isMode(s - 1, S::kByte)) {
            segs[s - 1].length += length;
            erase(s);
            --s;
        } else {
            segs[s] = {S::kByte, length};
        }
        if (s > 0) --s;
    }
}

// ---- Format and version information -----------------------------------------

int FormatBits(int level, int mask) {
    static constexpr int kLevelBits[4] = {1, 0, 3, 2}; // L, M, Q, H
    int data = kLevelBits[level] << 3 | mask;
    int rem = data;
    for (int i = 0; i < 10; ++i) rem = (rem << 1) ^ ((rem >> 9) * 0x537);
    return (data << 10 | rem) ^ 0x5412;
}

long VersionBits(int version) {
    long rem = version;
    for (int i = 0; i < 12; ++i) rem = (rem << 1) ^ ((rem >> 11) * 0x1F25);
    return long(version) << 12 | rem;
}

constexpr unsigned char kDark = 1;
constexpr unsigned char kFunction = 2;

} // namespace

// ---- Encoding ----------------------------------------------------------------

void CQrEncoder::PutBits(unsigned value, int count) {
    if (dataBits < 0) return;
    if (dataBits + count > kMaxStreamBits) {
        dataBits = -1;
        return;
    }
    for (int i = count - 1; i >= 0; --i, ++dataBits)
        if ((value >> i) & 1) dataCodewords[dataBits >> 3] |= uint8_t(0x80 >> (dataBits & 7));
}

bool CQrEncoder::EncodeStream(const unsigned char* text, int length, int group) {
    CutSegments(text, length, group, segments);
    std::memset(dataCodewords, 0, sizeof dataCodewords);
    dataBits = 0;
    static constexpr unsigned kIndicator[4] = {1, 2, 4, 8};
    int at = 0;
    for (const Segment& seg : segments) {
        const unsigned char* p = text + at;
        const int n = seg.length;
        const int width = kCountWidth[seg.mode][group];
        const unsigned count = unsigned(seg.mode == kKanji ? n / 2 : n);
        if (count >= (1u << width)) {
            // More characters than this group's count field can state.
            dataBits = -1;
            return false;
        }
        PutBits(kIndicator[seg.mode], 4);
        PutBits(count, width);
        switch (seg.mode) {
        case kNumeric:
            for (int i = 0; i < n; i += 3) {
                int digits = n - i < 3 ? n - i : 3;
                unsigned v = 0;
                for (int k = 0; k < digits; ++k) v = v * 10 + unsigned(p[i + k] - '0');
                PutBits(v, digits == 3 ? 10 : digits == 2 ? 7 : 4);
            }
            break;
        case kAlphanumeric:
            for (int i = 0; i < n; i += 2) {
                if (i + 1 < n)
                    PutBits(unsigned(AlphanumericValue(p[i]) * 45 + AlphanumericValue(p[i + 1])), 11);
                else
                    PutBits(unsigned(AlphanumericValue(p[i])), 6);
            }
            break;
        case kByte:
            for (int i = 0; i < n; ++i) PutBits(p[i], 8);
            break;
        case kKanji:
            for (int i = 0; i + 1 < n; i += 2) {
                unsigned code = unsigned(p[i]) << 8 | p[i + 1];
                code -= code <= 0x9FFC ? 0x8140 : 0xC140;
                PutBits((code >> 8) * 0xC0 + (code & 0xFF), 13);
            }
            break;
        }
        if (dataBits < 0) return false;
        at += n;
    }
    return true;
}

void CQrEncoder::BuildCodewords() {
    const int capacity = DataCodewords(version, level);
    const int capacityBits = capacity * 8;
    int used = dataBits + (capacityBits - dataBits < 4 ? capacityBits - dataBits : 4); // terminator
    for (int i = (used + 7) / 8, k = 0; i < capacity; ++i, ++k) dataCodewords[i] = k % 2 ? 0x11 : 0xEC;

    const int blocks = kBlocks[level][version];
    const int ecLength = kEcPerBlock[level][version];
    const int shortLength = capacity / blocks;
    const int longBlocks = capacity % blocks; // the last blocks carry one more
    auto blockStart = [&](int b) { return b * shortLength + (b > blocks - longBlocks ? b - (blocks - longBlocks) : 0); };
    auto blockLength = [&](int b) { return shortLength + (b >= blocks - longBlocks ? 1 : 0); };

    int out = 0;
    for (int i = 0; i <= shortLength; ++i)
        for (int b = 0; b < blocks; ++b)
            if (i < blockLength(b)) allCodewords[out++] = dataCodewords[blockStart(b) + i];

    uint8_t generator[30];
    Generator(ecLength, generator);
    for (int b = 0; b < blocks; ++b) {
        // Remainder of the block's polynomial divided by the generator.
        uint8_t* rem = ecWork;
        std::memset(rem, 0, size_t(ecLength));
        const unsigned char* data = dataCodewords + blockStart(b);
        for (int i = 0; i < blockLength(b); ++i) {
            uint8_t factor = data[i] ^ rem[0];
            std::memmove(rem, rem + 1, size_t(ecLength - 1));
            rem[ecLength - 1] = 0;
            for (int j = 0; j < ecLength; ++j) rem[j] ^= kGf.Mul(generator[j], factor);
        }
        for (int i = 0; i < ecLength; ++i) allCodewords[capacity + i * blocks + b] = rem[i];
    }
}

void CQrEncoder::SetFunction(int x, int y, bool dark) {
    modules[x][y] = uint8_t(kFunction | (dark ? kDark : 0));
}

void CQrEncoder::DrawFunctionPatterns() {
    const int size = symbolSize;
    for (int i = 0; i < size; ++i) {
        SetFunction(6, i, i % 2 == 0);
        SetFunction(i, 6, i % 2 == 0);
    }
    // Finder patterns with their light separators.
    const int corners[3][2] = {{3, 3}, {size - 4, 3}, {3, size - 4}};
    for (const auto& c : corners)
        for (int dy = -4; dy <= 4; ++dy)
            for (int dx = -4; dx <= 4; ++dx) {
                int x = c[0] + dx, y = c[1] + dy;
                if (x < 0 || y < 0 || x >= size || y >= size) continue;
                int d = std::max(std::abs(dx), std::abs(dy));
                SetFunction(x, y, d != 2 && d != 4);
            }
    const int n = kAlignment.count[version];
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            if ((i == 0 && j == 0) || (i == 0 && j == n - 1) || (i == n - 1 && j == 0)) continue;
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx)
                    SetFunction(kAlignment.pos[version][i] + dx, kAlignment.pos[version][j] + dy,
                                std::max(std::abs(dx), std::abs(dy)) != 1);
        }
    DrawFormat(0); // reserves the format areas and the dark module
    if (version >= 7) {
        const long bits = VersionBits(version);
        for (int i = 0; i < 18; ++i) {
            bool dark = (bits >> i) & 1;
            int a = size - 11 + i % 3, b = i / 3;
            SetFunction(a, b, dark);
            SetFunction(b, a, dark);
        }
    }
}

void CQrEncoder::DrawFormat(int m) {
    const int bits = FormatBits(level, m);
    const int size = symbolSize;
    auto bit = [bits](int i) { return ((bits >> i) & 1) != 0; };
    for (int i = 0; i <= 5; ++i) SetFunction(8, i, bit(i));
    SetFunction(8, 7, bit(6));
    SetFunction(8, 8, bit(7));
    SetFunction(7, 8, bit(8));
    for (int i = 9; i < 15; ++i) SetFunction(14 - i, 8, bit(i));
    for (int i = 0; i < 8; ++i) SetFunction(size - 1 - i, 8, bit(i));
    for (int i = 8; i < 15; ++i) SetFunction(8, size - 15 + i, bit(i));
    SetFunction(8, size - 8, true);
}

void CQrEncoder::PlaceCodewords() {
    const int size = symbolSize;
    const int total = TotalCodewords(version) * 8;
    int i = 0;
    for (int right = size - 1; right >= 1; right -= 2) {
        if (right == 6) right = 5; // the vertical timing pattern
        const bool upward = ((right + 1) & 2) == 0;
        for (int step = 0; step < size; ++step) {
            const int y = upward ? size - 1 - step : step;
            for (int j = 0; j < 2; ++j) {
                const int x = right - j;
                if (modules[x][y] & kFunction) continue;
                // Modules past the last codeword (remainder bits) stay light.
                if (i < total && ((allCodewords[i >> 3] >> (7 - (i & 7))) & 1)) modules[x][y] |= kDark;
                ++i;
            }
        }
    }
}

void CQrEncoder::ApplyMask(int m) {
    for (int y = 0; y < symbolSize; ++y)
        for (int x = 0; x < symbolSize; ++x) {
            if (modules[x][y] & kFunction) continue;
            bool flip;
            switch (m) {
            case 0: flip = (x + y) % 2 == 0; break;
            case 1: flip = y % 2 == 0; break;
            case 2: flip = x % 3 == 0; break;
            case 3: flip = (x + y) % 3 == 0; break;
            case 4: flip = (x / 3 + y / 2) % 2 == 0; break;
            case 5: flip = x * y % 2 + x * y % 3 == 0; break;
            case 6: flip = (x * y % 2 + x * y % 3) % 2 == 0; break;
            default: flip = ((x + y) % 2 + x * y % 3) % 2 == 0; break;
            }
            if (flip) modules[x][y] ^= kDark;
        }
}

int CQrEncoder::Penalty() const {
    const int size = symbolSize;
    auto dark = [this, size](int x, int y) {
        // Beyond the edge counts as light.
        return x >= 0 && y >= 0 && x < size && y < size && (modules[x][y] & kDark);
    };
    int penalty = 0;
    int darkCount = 0;
    // Rows (horizontal == true) and columns alike.
    for (int pass = 0; pass < 2; ++pass) {
        const bool horizontal = pass == 0;
        auto at = [&](int line, int i) { return horizontal ? dark(i, line) : dark(line, i); };
        for (int line = 0; line < size; ++line) {
            int run = 0;
            for (int i = 0; i <= size; ++i) {
                if (i < size && i > 0 && at(line, i) == at(line, i - 1)) {
                    ++run;
                    continue;
                }
                if (run >= 5) penalty += run - 2;
                run = 1;
            }
            for (int i = 0; i + 7 <= size; ++i) {
                if (!(at(line, i) && !at(line, i + 1) && at(line, i + 2) && at(line, i + 3) && at(line, i + 4) &&
                      !at(line, i + 5) && at(line, i + 6)))
                    continue;
                if (at(line, i - 1) || at(line, i + 7)) continue;
                const bool lightBefore = !at(line, i - 2) && !at(line, i - 3) && !at(line, i - 4);
                const bool lightAfter = !at(line, i + 8) && !at(line, i + 9) && !at(line, i + 10);
                if (lightBefore || lightAfter) penalty += 40;
            }
        }
    }
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            if (dark(x, y)) ++darkCount;
            if (x + 1 < size && y + 1 < size) {
                bool c = dark(x, y);
                if (dark(x + 1, y) == c && dark(x, y + 1) == c && dark(x + 1, y + 1) == c) penalty += 3;
            }
        }
    if (size > 0) {
        const int k = 50 - (100 * darkCount / (size * size));
        penalty += std::abs(k) / 5 * 10;
    }
    return penalty;
}

bool CQrEncoder::EncodeData(int level_, int version_, bool autoExtend, int mask_, const char* text, int length,
                            const std::wstring& path) {
    level = level_;
    mask = mask_;
    if (!text || level < 0 || level > 3 || version_ < 0 || version_ > 40 || mask < -1 || mask > 7) return false;
    if (length <= 0) length = int(strnlen(text, kMaxTextBytes + 1));
    if (length == 0 || length > kMaxTextBytes) return false;
    const auto* bytes = platform::AsBytes(text);

    // Version groups differ in their count widths; start with the requested
    // version's group and move on while the text does not fit.
    int found = 0;
    for (int group = version_ >= 27 ? 2 : version_ >= 10 ? 1 : 0; group < 3 && found == 0; ++group) {
        if (!EncodeStream(bytes, length, group)) continue;
        const int need = (dataBits + 7) / 8;
        for (int v = kGroupFirst[group]; v <= kGroupLast[group]; ++v)
            if (DataCodewords(v, level) >= need) {
                found = v;
                break;
            }
    }
    if (found == 0) return false;
    if (version_ != 0 && version_ < found && !autoExtend) return false;
    version = version_ >= found ? version_ : found;

    BuildCodewords();
    symbolSize = 4 * version + 17;
    std::memset(modules, 0, sizeof modules);
    DrawFunctionPatterns();
    PlaceCodewords();

    if (mask < 0) {
        int best = 0, bestPenalty = 0;
        for (int m = 0; m < 8; ++m) {
            ApplyMask(m);
            DrawFormat(m);
            const int p = Penalty();
            if (m == 0 || p < bestPenalty) best = m, bestPenalty = p;
            ApplyMask(m); // undo
        }
        mask = best;
    }
    ApplyMask(mask);
    DrawFormat(mask);
    for (int x = 0; x < symbolSize; ++x)
        for (int y = 0; y < symbolSize; ++y) modules[x][y] &= kDark;

    if (!path.empty()) return SaveImage(path);
    return true;
}

bool CQrEncoder::SaveImage(const std::wstring& path) const {
    if (symbolSize <= 0 || path.empty()) return false;
    const int side = symbolSize + 8;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, side, side);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return false;
    }
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < side; ++y) {
        // Cairo's pixel rows are bytes of 32-bit pixels.
        auto* row = reinterpret_cast<uint32_t*>(data + y * stride);
        for (int x = 0; x < side; ++x) {
            const int mx = x - 4, my = y - 4;
            const bool dark = mx >= 0 && my >= 0 && mx < symbolSize && my < symbolSize && modules[mx][my];
            row[x] = dark ? 0x000000 : 0xFFFFFF;
        }
    }
    cairo_surface_mark_dirty(surface);
    const std::string name = platform::FileName(path);
    const bool ok = cairo_surface_write_to_png(surface, name.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return ok;
}
