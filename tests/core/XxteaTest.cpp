/*
 * Checks XXTEA encryption and Base64 coding against three kinds of evidence: frames computed by a
 * Python script, fixed vectors and round trips. The script goes to a temporary folder, its output
 * is read back word by word, and each line becomes a decryption check, for "enc" lines an
 * encryption check too. The tests share no state and can run in any order. Much of the rest is
 * about edges: which values the length word of a frame may hold, and where decoding stops.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "core/Xxtea.h"
#include "support/TempDir.h"

namespace {

// A separate XXTEA + Base64 written in Python from the published algorithm
// (Base64 from Python's own library). It prints one line per case:
// "enc data-hex key-hex base64-of-frame" for data lengths 0..40 with keys of
// 0, 5, 16 and 22 bytes and for UTF-8 text; "raw m key-hex base64" for
// hand-made three-word frames whose length word is m.
const char kReferenceScript[] = R"PY(
import base64, struct

DELTA = 0x9E3779B9
M = 0xFFFFFFFF

def fix_key(key):
    key = (key + b"\0" * 16)[:16]
    return list(struct.unpack("<4I", key))

def encipher(v, k):
    n = len(v)
    if n >= 2:
        total = 0
        z = v[n - 1]
        for _ in range(6 + 52 // n):
            total = (total + DELTA) & M
            e = (total >> 2) & 3
            for p in range(n):
                y = v[(p + 1) % n]
                mx = ((((z >> 5) ^ (y << 2)) & M) + (((y >> 3) ^ (z << 4)) & M)) & M
                mx ^= ((total ^ y) + (k[(p & 3) ^ e] ^ z)) & M
                v[p] = (v[p] + mx) & M
                z = v[p]
    return struct.pack("<%dI" % n, *v)

def encrypt(data, key):
    padded = data + b"\0" * (-len(data) % 4)
    v = list(struct.unpack("<%dI" % (len(padded) // 4), padded)) + [len(data)]
    return encipher(v, fix_key(key))

keys = [b"", b"k3Y9z", b"Qx7pL2mN8vR4tW6y", b"Qx7pL2mN8vR4tW6yEXTRA1"]
for length in range(41):
    data = bytes((i * 37 + length * 11 + 5) & 0xFF for i in range(length))
    for key in keys:
        print("enc", data.hex() or "-", key.hex() or "-", base64.b64encode(encrypt(data, key)).decode())
text = "{\"code\":10001,\"msg\":\"\u767b\u5f55\u6210\u529f\"}".encode("utf-8")
print("enc", text.hex(), keys[2].hex(), base64.b64encode(encrypt(text, keys[2])).decode())
# Three-word frames "abcd" "efgh" m around the valid range 5..8 of m.
for m in (4, 5, 8, 9, 0xFFFFFFFF):
    frame = encipher([0x64636261, 0x68676665, m], fix_key(keys[2]))
    print("raw", m, keys[2].hex(), base64.b64encode(frame).decode())
)PY";

// The script prints "-" for empty bytes because an empty field would vanish when the line is split
// at blanks. Otherwise two digits make one byte: "6162" becomes "ab".
std::string FromHex(const std::string& hex) {
    if (hex == "-") return {};
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// Turns a null result into "<null>", so that a refused frame differs from a valid frame of empty
// data, which gives "". The length is read only after XxteaDecrypt has set it.
std::string Decrypt(const std::string& frame, const std::string& key, size_t& length) {
    auto plain = XxteaDecrypt(frame.data(), frame.size(), key.data(), key.size(), length);
    return plain ? std::string(reinterpret_cast<const char*>(plain.get()), length) : std::string("<null>");
}

TEST(Xxtea, MatchesIndependentImplementation) {
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "ref.py", kReferenceScript);
    // The path is put in single quotes for the shell, so it must not hold one itself.
    std::istringstream lines(testsupport::RunOutput("python3 '" + (dir / "ref.py") + "'"));
    std::string kind;
    int encCases = 0, rawCases = 0;
    while (lines >> kind) {
        if (kind == "enc") {
            std::string dataHex, keyHex, expected;
            lines >> dataHex >> keyHex >> expected;
            const std::string data = FromHex(dataHex), key = FromHex(keyHex);
            SCOPED_TRACE("data " + dataHex + " key " + keyHex);
            EXPECT_EQ(EncryptToBase64(data, key), expected);
            // The frame deciphers back to every byte, zero bytes included.
            size_t length = 99;
            EXPECT_EQ(Decrypt(Base64Decode(expected), key, length), data);
            EXPECT_EQ(length, data.size());
            ++encCases;
        } else if (kind == "raw") {
            // Wide enough for the largest length word the script prints, 4294967295.
            uint64_t m;
            std::string keyHex, text;
            lines >> m >> keyHex >> text;
            size_t length = 99;
            const std::string plain = Decrypt(Base64Decode(text), FromHex(keyHex), length);
            // Three words are two of data and one of length. Padding adds at most three bytes, so
            // eight data bytes can only stand for a length of 5 to 8; with m = 5 the result is
            // "abcde".
            if (m >= 5 && m <= 8) {
                EXPECT_EQ(plain, std::string("abcdefgh", m)) << m;
            } else {
                EXPECT_EQ(plain, "<null>") << m;
                EXPECT_EQ(length, 0u);
            }
            ++rawCases;
        } else {
            // The fields are read by kind, so after an unknown kind the rest could not be matched
            // up; FAIL leaves the test here.
            FAIL() << "unexpected line " << kind;
        }
    }
    // Without output the loop would check nothing and pass. The counts prevent that: 41 lengths
    // with 4 keys and one text make 165 cases.
    EXPECT_EQ(encCases, 41 * 4 + 1);
    EXPECT_EQ(rawCases, 5);
}

TEST(Xxtea, KeyIsCutOrPaddedTo16Bytes) {
    const std::string data = "{\"token\":\"abc\"}";
    const std::string key16 = "Qx7pL2mN8vR4tW6y";
    EXPECT_EQ(EncryptToBase64(data, key16 + "EXTRA1"), EncryptToBase64(data, key16));
    EXPECT_EQ(EncryptToBase64(data, key16 + "OTHER2"), EncryptToBase64(data, key16));
    EXPECT_EQ(EncryptToBase64(data, "k3Y9z"), EncryptToBase64(data, std::string("k3Y9z") + std::string(11, '\0')));
    // The counterpart to the equalities above: a change within the first 16 bytes must change the
    // result, which it would not if the key were ignored.
    EXPECT_NE(EncryptToBase64(data, "k3Y9z"), EncryptToBase64(data, "k3Y9Z"));
}

TEST(Xxtea, FrameSizes) {
    const std::string key = "Qx7pL2mN8vR4tW6y";
    size_t length = 0;
    auto frame = XxteaEncrypt("abc", 3, key.data(), key.size(), length);
    ASSERT_TRUE(frame);
    // Three bytes are padded to one word of four, and the length word adds four more.
    EXPECT_EQ(length, 8u);
    // One byte past the reported length: the buffer carries a closing zero that is not part of the
    // frame.
    EXPECT_EQ(frame[8], 0);
    const std::string text = EncryptToBase64("abc", key);
    // Eight bytes are two full groups of three and two bytes over, so the last four characters are
    // three of data and a single "=".
    EXPECT_EQ(text.size(), 12u);
    EXPECT_EQ(text.back(), '=');
    EXPECT_NE(text[10], '=');

    // An empty input is the length word alone, left as it is.
    frame = XxteaEncrypt("", 0, key.data(), key.size(), length);
    ASSERT_TRUE(frame);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(frame.get()), length), std::string(4, '\0'));
    EXPECT_EQ(EncryptToBase64("", key), "AAAAAA==");
    EXPECT_EQ(Decrypt(std::string(4, '\0'), key, length), "");
    EXPECT_EQ(length, 0u);
}

// The data is letters only, since DecryptFromBase64 cuts its result at a zero byte. For n = 2 it
// is "CJ".
TEST(Xxtea, RoundTripsAllShortLengths) {
    const std::string key = "k3Y9z";
    for (size_t n = 0; n <= 40; ++n) {
        std::string data;
        for (size_t i = 0; i < n; ++i) data += char('A' + (i * 7 + n) % 26);
        EXPECT_EQ(DecryptFromBase64(EncryptToBase64(data, key), key), data) << n;
    }
}

TEST(Xxtea, OneWordFrameHoldsOnlyLengthZero) {
    // For n = 1 the lower bound 4n - 7 is negative: only 0 is in range.
    const std::string key = "Qx7pL2mN8vR4tW6y";
    // 0xFFFFFFFD is -3 in 32 bits, the value of 4n - 7 for n = 1. A bound compared without care
    // for the sign would let it or the values above it through.
    for (uint32_t m : {1u, 4u, 0xFFFFFFFDu, 0xFFFFFFFFu}) {
        unsigned char word[4];
        // The low byte comes first, as in the frames. A single word is not enciphered, so it can
        // be written as it is, without a key.
        for (int i = 0; i < 4; ++i) word[i] = uint8_t(m >> (8 * i));
        size_t length = 7;
        EXPECT_EQ(XxteaDecrypt(word, 4, key.data(), key.size(), length), nullptr) << m;
        EXPECT_EQ(length, 0u);
    }
    // No bytes means not even a length word, which is refused, unlike the four zero bytes that
    // stand for empty data.
    size_t length = 7;
    EXPECT_EQ(XxteaDecrypt("", 0, key.data(), key.size(), length), nullptr);
}

// The last pair is there for the two characters that are not letters or digits: its bits fall into
// the values 62, 63, 62, 63, which gives "+/+/".
TEST(Base64, EncodeAndDecodeRfc4648Vectors) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},          {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xfb\xff\xbf", "+/+/"},
    };
    for (const auto& [bytes, text] : cases) {
        auto p = reinterpret_cast<const unsigned char*>(bytes.data());
        EXPECT_EQ(Base64EncodeBytes(p, bytes.size()), text);
        EXPECT_EQ(Base64Decode(text), bytes);
    }
}

// Decoding reports no error; it returns the whole bytes gathered before the stop. Two characters
// left over hold 12 bits and give one byte, while one holds 6 bits and gives none.
TEST(Base64, DecodeStopsAtFirstNonAlphabetCharacter) {
    const std::pair<std::string, std::string> cases[] = {
        {"Zm9vYmFy", "foobar"},
        {"Zm9v\nYmFy", "foo"},    // a line break ends the text
        {"Zm9v YmFy", "foo"},
        {"Zm9=YmFy", "fo"},       // "=" ends it even in the middle
        {"Zm9vY", "foo"},         // a lone last character gives nothing
        {"Zm9vYm", "foob"},
        {"Zm9vYmE", "fooba"},
        {"-_-_", ""},             // the URL-safe alphabet is not ours
        {"", ""},
        {"====", ""},
        {std::string("Zm9v\0YmFy", 9), "foo"},
    };
    for (const auto& [text, bytes] : cases) EXPECT_EQ(Base64Decode(text), bytes) << text;
}

TEST(Xxtea, DecryptFromBase64FailsCleanly) {
    const std::string key = "Qx7pL2mN8vR4tW6y";
    const std::string good = EncryptToBase64("{\"code\":10001,\"data\":[1,2,3]}", key);
    // Failure and empty text both come back as "", so the undamaged text must decrypt first;
    // otherwise the checks below could pass for the wrong reason.
    ASSERT_EQ(DecryptFromBase64(good, key), "{\"code\":10001,\"data\":[1,2,3]}");

    const std::string broken[] = {
        "",
        "!!!!",
        "QQ",                                   // one byte: a one-word frame with length 0x41
        good.substr(0, 4) + "\n" + good.substr(4), // line break: a short frame
        good.substr(0, good.size() - 4),         // a word missing
        good.substr(0, good.size() - 3),         // a length that is not a multiple of 4
        std::string(400, 'A'),                   // zero words: length word 0 out of range
    };
    for (const auto& text : broken) EXPECT_EQ(DecryptFromBase64(text, key), "") << text;
    // The key differs only in the case of its last letter.
    EXPECT_EQ(DecryptFromBase64(good, "Qx7pL2mN8vR4tW6Y"), "");
}

TEST(Xxtea, DecryptFromBase64StopsAtZeroByte) {
    const std::string key = "Qx7pL2mN8vR4tW6y";
    // The explicit size keeps the bytes after the zero in the input; without it the string would
    // already end at "abc" and prove nothing.
    EXPECT_EQ(DecryptFromBase64(EncryptToBase64(std::string("abc\0def", 7), key), key), "abc");
    EXPECT_EQ(DecryptFromBase64(EncryptToBase64(std::string("\0x", 2), key), key), "");
}

} // namespace
