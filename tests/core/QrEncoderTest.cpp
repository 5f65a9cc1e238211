#include <gtest/gtest.h>

#include <cairo.h>
#include <sstream>
#include <string>
#include <vector>

#include "core/QrEncoder.h"
#include "platform/Text.h"
#include "support/TempDir.h"

namespace {

using testsupport::TempDir;
using Seg = CQrEncoder::Segment;
constexpr auto N = CQrEncoder::kNumeric;
constexpr auto A = CQrEncoder::kAlphanumeric;
constexpr auto B = CQrEncoder::kByte;
constexpr auto K = CQrEncoder::kKanji;

std::wstring Wide(const std::string& path) { return platform::FromUtf8(path); }

struct Picture {
    int side = 0;
    std::vector<bool> dark; // row by row
    bool at(int x, int y) const { return dark[size_t(y * side + x)]; }
};

// Loads a square PNG written by the encoder; side 0 when it cannot.
Picture LoadPng(const std::string& path) {
    Picture pic;
    cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
    if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS && cairo_image_surface_get_width(s) == cairo_image_surface_get_height(s)) {
        pic.side = cairo_image_surface_get_width(s);
        const unsigned char* data = cairo_image_surface_get_data(s);
        const int stride = cairo_image_surface_get_stride(s);
        for (int y = 0; y < pic.side; ++y)
            for (int x = 0; x < pic.side; ++x)
                pic.dark.push_back((reinterpret_cast<const uint32_t*>(data + y * stride)[x] & 0xFFFFFF) == 0);
    }
    cairo_surface_destroy(s);
    return pic;
}

// The reader needs more than one pixel per module: writes a copy of the
// picture scaled by 4 (nearest neighbour) and returns its path.
std::string ScaledCopy(const std::string& path) {
    cairo_surface_t* in = cairo_image_surface_create_from_png(path.c_str());
    const int side = cairo_image_surface_get_width(in);
    cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_RGB24, side * 4, side * 4);
    cairo_t* cr = cairo_create(out);
    cairo_scale(cr, 4, 4);
    cairo_set_source_surface(cr, in, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_paint(cr);
    cairo_destroy(cr);
    const std::string scaled = path + ".x4.png";
    cairo_surface_write_to_png(out, scaled.c_str());
    cairo_surface_destroy(out);
    cairo_surface_destroy(in);
    return scaled;
}

// What the reader finds in the pictures, one line per picture in order.
std::vector<std::string> ReadSymbols(const std::vector<std::string>& paths) {
    std::string command = "zbarimg --raw -q";
    for (const auto& p : paths) command += " '" + ScaledCopy(p) + "'";
    std::istringstream out(testsupport::RunOutput(command + " 2>/dev/null"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(out, line);) lines.push_back(line);
    return lines;
}

std::string ReadSymbol(const std::string& path) {
    auto lines = ReadSymbols({path});
    return lines.size() == 1 ? lines[0] : "<" + std::to_string(lines.size()) + " lines>";
}

bool Encode(CQrEncoder& qr, int level, int version, const std::string& text, bool autoExtend = false, int mask = -1) {
    return qr.EncodeData(level, version, autoExtend, mask, text.data(), int(text.size()));
}

TEST(QrEncoder, PicturesReadBackAsTheText) {
    struct Case {
        int level, version;
        std::string text;
        int expectVersion;
    };
    const Case cases[] = {
        {3, 10, "https://pay.example.com/order/pay?trade_no=202406180001&amount=30.00&sign=9e107d9d372bb6826bd81d3542a419d6", 10},
        {3, 10, "weixin://wxpay/bizpayurl?pr=AbC9xYz", 10},
        {3, 0, "01234567890123456789", 2},
        {2, 0, "HELLO WORLD $%*+-./: 0123", 2},
        {1, 0, "mixed CASE text 123456789012 and MORE", 3},
        {0, 0, "支付宝扫码付款：订单 20240618 金额 ¥30.00", 3},
        {3, 0, "a", 1},
    };
    TempDir dir;
    std::vector<std::string> paths;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        CQrEncoder qr;
        const std::string path = dir / ("c" + std::to_string(i) + ".png");
        ASSERT_TRUE(qr.EncodeData(c.level, c.version, true, -1, c.text.c_str(), 0, Wide(path))) << c.text;
        EXPECT_EQ(qr.version, c.expectVersion) << c.text;
        EXPECT_EQ(qr.symbolSize, 17 + 4 * qr.version);
        EXPECT_EQ(LoadPng(path).side, qr.symbolSize + 8);
        paths.push_back(path);
    }
    const auto read = ReadSymbols(paths);
    ASSERT_EQ(read.size(), std::size(cases));
    for (size_t i = 0; i < read.size(); ++i) EXPECT_EQ(read[i], cases[i].text);
}

TEST(QrEncoder, EveryVersionAndLevelReadsBack) {
    // Block structure, alignment patterns and version information differ for
    // each version and level; pad codewords fill every block.
    TempDir dir;
    std::vector<std::string> paths, texts;
    for (int level = 0; level < 4; ++level)
        for (int version = 1; version <= 40; ++version) {
            // Short enough for version 1 at level H.
            const std::string text = "V" + std::to_string(version) + "-L" + std::to_string(level) + " QR";
            CQrEncoder qr;
            const std::string path = dir / (std::to_string(level) + "-" + std::to_string(version) + ".png");
            ASSERT_TRUE(Encode(qr, level, version, text));
            ASSERT_EQ(qr.version, version);
            ASSERT_TRUE(qr.SaveImage(Wide(path)));
            paths.push_back(path);
            texts.push_back(text);
        }
    EXPECT_EQ(ReadSymbols(paths), texts);
}

TEST(QrEncoder, SegmentsAfterMerging) {
    struct Case {
        int version; // picks the group of count widths
        std::string text;
        std::vector<Seg> expect;
    };
    const Case cases[] = {
        {10, "12345678901234567890", {{N, 20}}},
        {1, "abcdefghij", {{B, 10}}},
        {1, "HELLO WORLD", {{A, 11}}},
        {1, "A1", {{A, 2}}},                    // cheaper as one alphanumeric segment
        {1, "ABC12345", {{A, 8}}},
        {1, "ABC123456789", {{A, 3}, {N, 9}}},  // long digit run stays numeric
        {1, "abC123", {{B, 3}, {N, 3}}},        // the letter joins the byte segment before it
        {1, "123Cab", {{N, 3}, {B, 3}}},        // the letter joins the byte segment after it
        {1, "ab1Cde", {{B, 6}}},                // merged alphanumeric, then taken into the bytes
        {1, "ab123", {{B, 2}, {N, 3}}},         // 8-bit byte counts: apart is no longer
        {10, "ab123", {{B, 5}}},                // 16-bit byte counts: one byte segment is shorter
        {1, "\x93\xfa\x96\x7b", {{K, 4}}},      // Shift JIS text
        {1, "\x93\xfa\x96\x7b" "ABCDEFGHIJKLMN", {{K, 4}, {A, 14}}},
        {1, "中文", {{B, 6}}},                  // valid UTF-8 stays bytes
    };
    for (const Case& c : cases) {
        CQrEncoder qr;
        ASSERT_TRUE(Encode(qr, 3, c.version, c.text, true)) << c.text;
        EXPECT_EQ(qr.segments, c.expect) << c.text;
    }
}

TEST(QrEncoder, KanjiAndUtf8ReadBack) {
    TempDir dir;
    CQrEncoder qr;
    const std::string sjis = "\x93\xfa\x96\x7b\x8c\xea"; // 日本語 in Shift JIS
    ASSERT_TRUE(qr.EncodeData(1, 0, true, -1, sjis.c_str(), 0, Wide(dir / "k.png")));
    ASSERT_TRUE(qr.EncodeData(1, 0, true, -1, "日本語", 0, Wide(dir / "u.png")));
    EXPECT_EQ(ReadSymbols({dir / "k.png", dir / "u.png"}), (std::vector<std::string>{"日本語", "日本語"}));
}

TEST(QrEncoder, VersionChoice) {
    CQrEncoder qr;
    // The search starts with the requested version's group.
    ASSERT_TRUE(Encode(qr, 3, 10, "12345678901234567890"));
    EXPECT_EQ(qr.version, 10);
    ASSERT_TRUE(Encode(qr, 3, 0, "12345678901234567890"));
    EXPECT_EQ(qr.version, 2);
    ASSERT_TRUE(Encode(qr, 3, 15, "12345678901234567890"));
    EXPECT_EQ(qr.version, 15);

    // 10-H holds 119 bytes; one more needs 11-H.
    const std::string fits(119, 'x'), over(120, 'x');
    ASSERT_TRUE(Encode(qr, 3, 10, fits));
    EXPECT_EQ(qr.version, 10);
    ASSERT_TRUE(Encode(qr, 3, 10, over, true));
    EXPECT_EQ(qr.version, 11);
    EXPECT_FALSE(Encode(qr, 3, 10, over, false));

    // Capacities at the ends of the groups and of version 40.
    struct Limit {
        int level;
        char fill;
        int fits, version;
    };
    const Limit limits[] = {
        {3, 'x', 98, 9},    // 9-H bytes with an 8-bit count
        {0, 'x', 2953, 40}, // 40-L bytes
        {3, 'x', 1273, 40}, // 40-H bytes
        {0, '7', 7089, 40}, // 40-L digits
        {0, 'Q', 4296, 40}, // 40-L alphanumeric
    };
    for (const Limit& l : limits) {
        ASSERT_TRUE(Encode(qr, l.level, 0, std::string(size_t(l.fits), l.fill))) << l.fits;
        EXPECT_EQ(qr.version, l.version) << l.fits;
        const bool grows = Encode(qr, l.level, 0, std::string(size_t(l.fits) + 1, l.fill));
        if (l.version == 40)
            EXPECT_FALSE(grows) << l.fits;
        else
            EXPECT_EQ(qr.version, l.version + 1) << l.fits;
    }
}

TEST(QrEncoder, GroupBoundariesReadBack) {
    // The first text lengths that leave versions 9 and 26 at level H.
    TempDir dir;
    std::vector<std::string> paths, texts;
    for (int last : {9, 26}) {
        int lo = 1, hi = 2000; // lo fits in `last` or below, hi does not
        CQrEncoder qr;
        while (hi - lo > 1) {
            const int mid = (lo + hi) / 2;
            ASSERT_TRUE(Encode(qr, 3, 0, std::string(size_t(mid), 'q')));
            (qr.version <= last ? lo : hi) = mid;
        }
        for (int n : {lo, hi}) {
            const std::string text = "https://q.example/" + std::string(size_t(n) - 18, 'q');
            const std::string path = dir / (std::to_string(n) + ".png");
            ASSERT_TRUE(qr.EncodeData(3, 0, true, -1, text.c_str(), 0, Wide(path)));
            EXPECT_EQ(qr.version, n == lo ? last : last + 1) << n;
            paths.push_back(path);
            texts.push_back(text);
        }
    }
    EXPECT_EQ(ReadSymbols(paths), texts);
}

TEST(QrEncoder, MaskChoiceTakesLowestPenaltyFirstMaskOnTies) {
    TempDir dir;
    for (const std::string text : {"https://pay.example.com/o?id=1", "12345", "HELLO", "mask tie check 0000000000"}) {
        int penalty[8];
        CQrEncoder qr;
        for (int m = 0; m < 8; ++m) {
            ASSERT_TRUE(Encode(qr, 3, 0, text, false, m));
            EXPECT_EQ(qr.mask, m);
            penalty[m] = qr.Penalty();
        }
        ASSERT_TRUE(Encode(qr, 3, 0, text));
        const int best = int(std::min_element(penalty, penalty + 8) - penalty);
        EXPECT_EQ(qr.mask, best) << text;
    }
    // A given mask is used and still reads back.
    CQrEncoder qr;
    ASSERT_TRUE(qr.EncodeData(1, 2, false, 6, "MASK SIX", 0, Wide(dir / "m.png")));
    EXPECT_EQ(qr.mask, 6);
    EXPECT_EQ(ReadSymbol(dir / "m.png"), "MASK SIX");
}

TEST(QrEncoder, PenaltyRules) {
    CQrEncoder qr;
    auto fill = [&qr](int size, bool dark) {
        qr.symbolSize = size;
        for (int x = 0; x < size; ++x)
            for (int y = 0; y < size; ++y) qr.modules[x][y] = dark;
    };
    // 5 x 5 of one colour: runs of 5 (3 each, 10 lines), 16 squares of 2 x 2
    // (3 each), and 0% or 100% dark (100).
    fill(5, false);
    EXPECT_EQ(qr.Penalty(), 30 + 48 + 100);
    fill(6, true);
    EXPECT_EQ(qr.Penalty(), 12 * 4 + 25 * 3 + 100);

    // An 11 x 11 checkerboard has no penalty; row 5 then holds the pattern.
    const std::pair<std::string, int> rows[] = {
        {"01010101010", 0},
        {"00001011101", 40}, // four light before, the edge after
        {"10001011101", 40}, // only the edge side is light enough
        {"10101110101", 0},  // one light module on either side only
    };
    for (const auto& [row, expect] : rows) {
        qr.symbolSize = 11;
        for (int x = 0; x < 11; ++x)
            for (int y = 0; y < 11; ++y) qr.modules[x][y] = (x + y) % 2 == 0;
        for (int x = 0; x < 11; ++x) qr.modules[x][5] = row[size_t(x)] == '1';
        EXPECT_EQ(qr.Penalty(), expect) << row;
    }
}

TEST(QrEncoder, PictureHasQuietZoneAndOnePixelPerModule) {
    TempDir dir;
    CQrEncoder qr;
    const std::string path = dir / "PayCode.png";
    ASSERT_TRUE(qr.EncodeData(3, 10, true, -1, "https://pay.example.com/o?id=42", 0, Wide(path)));
    ASSERT_EQ(qr.symbolSize, 57);
    const Picture pic = LoadPng(path);
    ASSERT_EQ(pic.side, 65);
    for (int y = 0; y < 65; ++y)
        for (int x = 0; x < 65; ++x) {
            const bool inside = x >= 4 && y >= 4 && x < 61 && y < 61;
            ASSERT_EQ(pic.at(x, y), inside && qr.modules[x - 4][y - 4] == 1) << x << "," << y;
        }
    // The finder pattern's corner is dark right after the margin.
    EXPECT_TRUE(pic.at(4, 4));
}

TEST(QrEncoder, FormatInformationSecondCopyIsRight) {
    // Clear the copy next to the top-left finder (all light is no valid
    // format word, nor within correction distance of one); the reader then
    // has only the copy beside the other two finders to go by. Clearing that
    // one as well shows the reader really needs it.
    TempDir dir;
    for (bool clearSecond : {false, true}) {
        CQrEncoder qr;
        ASSERT_TRUE(Encode(qr, 2, 3, "SECOND COPY"));
        const int n = qr.symbolSize;
        for (int i : {0, 1, 2, 3, 4, 5, 7, 8}) qr.modules[8][i] = qr.modules[i][8] = 0;
        if (clearSecond) {
            for (int i = 0; i < 8; ++i) qr.modules[n - 1 - i][8] = 0;
            for (int i = 0; i < 7; ++i) qr.modules[8][n - 7 + i] = 0;
        }
        const std::string path = dir / (clearSecond ? "both.png" : "first.png");
        ASSERT_TRUE(qr.SaveImage(Wide(path)));
        EXPECT_EQ(ReadSymbol(path), clearSecond ? "<0 lines>" : "SECOND COPY");
    }
}

TEST(QrEncoder, AnyBytesEncodeAndSegmentsCoverTheText) {
    // Mixed runs of every mode, so that both merge passes see many shapes.
    const std::string pieces[] = {"0", "12", "345", "A", "BC", "DE:", "a", "bc", "\x93\xfa", "\xe4\xb8\xad", "\x01", " "};
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
    CQrEncoder qr;
    for (int round = 0; round < 300; ++round) {
        std::string text;
        const int count = 1 + int(next() % 60);
        for (int i = 0; i < count; ++i) text += pieces[next() % std::size(pieces)];
        const int level = int(next() % 4);
        ASSERT_TRUE(Encode(qr, level, 0, text)) << round;
        int covered = 0;
        for (size_t i = 0; i < qr.segments.size(); ++i) {
            covered += qr.segments[i].length;
            if (i > 0) {
                EXPECT_NE(qr.segments[i].mode, qr.segments[i - 1].mode) << round;
            }
        }
        EXPECT_EQ(covered, int(text.size())) << round;
        EXPECT_EQ(qr.symbolSize, 17 + 4 * qr.version);
    }
}

TEST(QrEncoder, Failures) {
    TempDir dir;
    CQrEncoder qr;
    const std::string path = dir / "none.png";
    EXPECT_FALSE(qr.EncodeData(3, 10, true, -1, "", 0, Wide(path)));
    EXPECT_FALSE(qr.EncodeData(3, 10, true, -1, nullptr, 0, Wide(path)));
    EXPECT_FALSE(qr.EncodeData(4, 10, true, -1, "x", 0, Wide(path)));
    EXPECT_FALSE(qr.EncodeData(3, 41, true, -1, "x", 0, Wide(path)));
    EXPECT_FALSE(qr.EncodeData(3, 10, true, 8, "x", 0, Wide(path)));
    const std::string huge(100000, '1');
    EXPECT_FALSE(qr.EncodeData(0, 0, true, -1, huge.c_str(), 0, Wide(path)));
    EXPECT_FALSE(testsupport::Run("test -e '" + path + "'") == 0);

    // Length 0 reads up to the zero byte; an explicit length counts every byte.
    ASSERT_TRUE(qr.EncodeData(3, 0, false, -1, "AB\0CD", 0));
    EXPECT_EQ(qr.segments, (std::vector<Seg>{{A, 2}}));
    ASSERT_TRUE(qr.EncodeData(3, 0, false, -1, "AB\0CD", 5));
    EXPECT_EQ(qr.segments, (std::vector<Seg>{{B, 5}}));

    // A picture that cannot be written: false, the symbol is complete anyway.
    EXPECT_FALSE(qr.EncodeData(3, 10, true, -1, "ORDER", 0, Wide(dir / "no/such/folder/PayCode.png")));
    EXPECT_EQ(qr.version, 10);
    EXPECT_TRUE(qr.SaveImage(Wide(dir / "later.png")));
    EXPECT_EQ(ReadSymbol(dir / "later.png"), "ORDER");
}

} // namespace
