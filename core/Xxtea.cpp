/*
 * Turns bytes into an enciphered frame and back, with a Base64 layer on top for text. Encrypting
 * packs the data and its length into 32-bit words, mixes them in place under a four-word key and
 * unpacks the result; decrypting runs the same steps backwards and accepts the result only if the
 * recovered length fits the frame. The Base64 coder and decoder share one alphabet, from which the
 * decode table is built. The two string functions at the end chain both layers and turn a refused
 * frame or a failed allocation into an empty string.
 */
#include "core/Xxtea.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "platform/Bytes.h"

namespace {

constexpr uint32_t kDelta = 0x9E3779B9;

using Key = std::array<uint32_t, 4>;

Key FixKey(const void* key, size_t keyLength) {
    unsigned char bytes[16] = {};
    if (key) std::memcpy(bytes, key, keyLength < 16 ? keyLength : 16);
    Key k;
    for (int i = 0; i < 4; ++i)
        k[i] = uint32_t(bytes[4 * i]) | uint32_t(bytes[4 * i + 1]) << 8 | uint32_t(bytes[4 * i + 2]) << 16 |
               uint32_t(bytes[4 * i + 3]) << 24;
    return k;
}

// Bytes into little-endian words, the last padded with zero bytes; `extra`
// more zero words follow.
std::vector<uint32_t> ToWords(const unsigned char* bytes, size_t length, size_t extra) {
    std::vector<uint32_t> words((length + 3) / 4 + extra, 0);
    for (size_t i = 0; i < length; ++i) words[i / 4] |= uint32_t(bytes[i]) << (8 * (i % 4));
    return words;
}

// Inverse of ToWords. The caller keeps length within 4 * words.size(), as nothing is checked here;
// the additional byte holds a terminating zero that length does not count.
std::unique_ptr<unsigned char[]> ToBytes(const std::vector<uint32_t>& words, size_t length) {
    std::unique_ptr<unsigned char[]> out(new unsigned char[length + 1]);
    for (size_t i = 0; i < length; ++i) out[i] = uint8_t(words[i / 4] >> (8 * (i % 4)));
    out[length] = 0;
    return out;
}

// Mixes a word's two neighbours, y after it and z before it, with the round's sum and one key
// word. Both p & 3 and e lie in 0..3, so their XOR stays a valid key index.
inline uint32_t Mx(uint32_t sum, uint32_t y, uint32_t z, size_t p, uint32_t e, const Key& k) {
    return ((z >> 5 ^ y << 2) + (y >> 3 ^ z << 4)) ^ ((sum ^ y) + (k[(p & 3) ^ e] ^ z));
}

void Encipher(std::vector<uint32_t>& v, const Key& k) {
    const size_t n = v.size();
    // A single word has no neighbour to mix with and passes unchanged, so the frame of empty data
    // is just its length word, 0. This also keeps zero out of the division below.
    if (n < 2) return;
    // Short frames get more rounds: 2 words give 32, 3 give 23, and anything above 52 gives 6.
    // Decipher must compute the same number.
    uint32_t rounds = uint32_t(6 + 52 / n);
    uint32_t sum = 0, z = v[n - 1], y;
    do {
        sum += kDelta;
        uint32_t e = (sum >> 2) & 3;
        size_t p;
        for (p = 0; p < n - 1; ++p) {
            y = v[p + 1];
            z = v[p] += Mx(sum, y, z, p, e, k);
        }
        // The last word's next neighbour wraps round to v[0], already changed in this round; p has
        // left the loop as n - 1, which Mx needs.
        y = v[0];
        z = v[n - 1] += Mx(sum, y, z, p, e, k);
    } while (--rounds);
}

void Decipher(std::vector<uint32_t>& v, const Key& k) {
    const size_t n = v.size();
    if (n < 2) return;
    uint32_t rounds = uint32_t(6 + 52 / n);
    // Starts from the sum that Encipher ended with; the product wraps modulo 2^32 just as the
    // repeated additions did.
    uint32_t sum = rounds * kDelta, y = v[0], z;
    do {
        uint32_t e = (sum >> 2) & 3;
        size_t p;
        // Runs from the last word down, so that each word sees the neighbours it was enciphered
        // with: the one before it still enciphered, the one after it already restored, except that
        // the last word uses the still enciphered v[0].
        for (p = n - 1; p > 0; --p) {
            z = v[p - 1];
            y = v[p] -= Mx(sum, y, z, p, e, k);
        }
        z = v[n - 1];
        y = v[0] -= Mx(sum, y, z, p, e, k);
        sum -= kDelta;
    } while (--rounds);
}

struct DecodeTable {
    signed char value[256];
    constexpr DecodeTable() : value() {
        for (auto& v : value) v = -1;
        // The cast to uint8_t keeps the index in 0..255 even where char is signed; Base64Decode
        // indexes the same way.
        for (size_t i = 0; i < g_Base64Chars.size(); ++i) value[uint8_t(g_Base64Chars[i])] = char(i);
    }
};
constexpr DecodeTable kDecode;

} // namespace

std::unique_ptr<unsigned char[]> XxteaEncrypt(const void* data, size_t length, const void* key, size_t keyLength,
                                              size_t& outLength) {
    outLength = 0;
    if (length > UINT32_MAX) return nullptr;
    std::vector<uint32_t> v = ToWords(static_cast<const unsigned char*>(data), length, 1);
    // Fills the additional word that ToWords left at zero.
    v.back() = uint32_t(length);
    Encipher(v, FixKey(key, keyLength));
    outLength = 4 * v.size();
    return ToBytes(v, outLength);
}

std::unique_ptr<unsigned char[]> XxteaDecrypt(const void* data, size_t length, const void* key, size_t keyLength,
                                              size_t& outLength) {
    outLength = 0;
    if (length == 0 || length > UINT32_MAX) return nullptr;
    std::vector<uint32_t> v = ToWords(static_cast<const unsigned char*>(data), length, 0);
    Decipher(v, FixKey(key, keyLength));
    // For a one-word frame the lower bound is negative: the only valid length
    // is then 0, which an unsigned test would get wrong.
    const int64_t n = int64_t(v.size());
    const int64_t m = v.back();
    // The length must need exactly n - 1 data words. With n = 3 that means 5 to 8 bytes: 4 would
    // have fitted in one word, 9 would have needed three.
    if (m < 4 * n - 7 || m > 4 * n - 4) return nullptr;
    outLength = size_t(m);
    return ToBytes(v, outLength);
}

std::string Base64EncodeBytes(const unsigned char* bytes, size_t length) {
    std::string out;
    out.reserve((length + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= length; i += 3) {
        uint32_t g = uint32_t(bytes[i]) << 16 | uint32_t(bytes[i + 1]) << 8 | bytes[i + 2];
        out += g_Base64Chars[g >> 18];
        out += g_Base64Chars[(g >> 12) & 63];
        out += g_Base64Chars[(g >> 6) & 63];
        out += g_Base64Chars[g & 63];
    }
    // One byte left gives 8 bits for two characters, the low 4 bits being zero: 0x4D gives indices
    // 19 and 16, so "TQ==".
    if (length - i == 1) {
        uint32_t g = uint32_t(bytes[i]) << 16;
        out += g_Base64Chars[g >> 18];
        out += g_Base64Chars[(g >> 12) & 63];
        out += "==";
    } else if (length - i == 2) {
        uint32_t g = uint32_t(bytes[i]) << 16 | uint32_t(bytes[i + 1]) << 8;
        out += g_Base64Chars[g >> 18];
        out += g_Base64Chars[(g >> 12) & 63];
        out += g_Base64Chars[(g >> 6) & 63];
        out += '=';
    }
    return out;
}

std::string Base64Decode(std::string_view text) {
    std::string out;
    out.reserve(text.size() / 4 * 3 + 2);
    uint32_t group = 0;
    int count = 0;
    for (char c : text) {
        int value = kDecode.value[uint8_t(c)];
        if (value < 0) break; // "=", a line break, anything outside the alphabet
        group = group << 6 | uint32_t(value);
        if (++count == 4) {
            out += char(group >> 16);
            out += char(group >> 8);
            out += char(group);
            group = 0;
            count = 0;
        }
    }
    // Two characters carry 12 bits, of which the low 4 are filler: "TQ" gives 1232, and 1232 >> 4
    // is 0x4D again. Three carry 18 bits, with 2 to drop.
    if (count == 2) {
        out += char(group >> 4);
    } else if (count == 3) {
        out += char(group >> 10);
        out += char(group >> 2);
    }
    return out;
}

std::string EncryptToBase64(const std::string& data, const std::string& key) {
    try {
        size_t length = 0;
        auto frame = XxteaEncrypt(data.data(), data.size(), key.data(), key.size(), length);
        if (!frame) return {};
        return Base64EncodeBytes(frame.get(), length);
    } catch (const std::bad_alloc&) {
        return {};
    }
}

std::string DecryptFromBase64(const std::string& text, const std::string& key) {
    if (text.empty()) return {};
    try {
        std::string bytes = Base64Decode(text);
        if (bytes.empty()) return {};
        size_t length = 0;
        auto plain = XxteaDecrypt(bytes.data(), bytes.size(), key.data(), key.size(), length);
        if (!plain) return {};
        // The search for a zero byte is bounded by length, so plaintext without one is returned
        // whole.
        return std::string(platform::AsText(plain.get()), strnlen(platform::AsText(plain.get()), length));
    } catch (const std::bad_alloc&) {
        return {};
    }
}
