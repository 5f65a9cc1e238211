#pragma once
// QR Code (model 2) encoder: cuts the text into mode segments, chooses the
// version and the mask, and writes the symbol as a PNG with one pixel per
// module and a quiet zone of four modules. All work happens in the object's
// own arrays, sized for version 40.
#include <string>
#include <vector>

class CQrEncoder {
public:
    enum Level { kLevelL = 0, kLevelM = 1, kLevelQ = 2, kLevelH = 3 };
    enum Mode { kNumeric, kAlphanumeric, kByte, kKanji };

    struct Segment {
        Mode mode;
        int length; // in bytes of the text (a Kanji character is two)
        bool operator==(const Segment&) const = default;
    };

    CQrEncoder() = default;
    ~CQrEncoder() = default;

    // Encodes `length` bytes of text (length <= 0: up to its zero byte) at
    // `level`; `version` 0 asks for the smallest that fits, otherwise at least
    // that version is used and a larger one only with autoExtend; `mask` -1
    // chooses the mask by penalty. With a non-empty path the picture is written
    // there and the result is that of SaveImage.
    bool EncodeData(int level, int version, bool autoExtend, int mask, const char* text, int length,
                    const std::wstring& path = {});

    // Writes the last encoded symbol as PNG: (symbolSize + 8) pixels a side.
    bool SaveImage(const std::wstring& path) const;

    // Penalty of the matrix as it stands (a module is dark when its low bit
    // is set), over symbolSize × symbolSize modules.
    int Penalty() const;

    int level = 0;
    int version = 0;
    int mask = -1;
    int symbolSize = 0;
    // Addressed [column][row]; after encoding 1 is dark and 0 light.
    unsigned char modules[177][177] = {};
    // Bits of the encoded data stream; -1 when it overflowed.
    int dataBits = 0;
    unsigned char dataCodewords[2956] = {};
    std::vector<Segment> segments;
    // Data and error-correction codewords in the order they are placed.
    unsigned char allCodewords[3706] = {};

private:
    bool EncodeStream(const unsigned char* text, int length, int group);
    void PutBits(unsigned value, int count);
    void BuildCodewords();
    void DrawFunctionPatterns();
    void PlaceCodewords();
    void ApplyMask(int m);
    void DrawFormat(int m);
    void SetFunction(int x, int y, bool dark);

    unsigned char ecWork[153] = {};
};
