#pragma once
// XXTEA (the corrected Block TEA) with this program's framing of keys, data
// and lengths, the Base64 coder of RFC 4648, and the two combined entry points
// that the web service's answers and the game tool's argument use.
//
// Framing: the key is fixed to 16 bytes (cut, or padded with zero bytes) and
// read as four little-endian words; data bytes go little-endian into words,
// the last one padded with zero bytes, followed by one word holding the data's
// length in bytes; all those words are enciphered together.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

// The 64 characters of the Base64 alphabet, in order.
inline constexpr std::string_view g_Base64Chars =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Enciphers `length` bytes; the result holds outLength = 4 × (ceil(length / 4)
// + 1) bytes followed by one zero byte. Null (outLength 0) only for data too
// long for the 32-bit length word.
std::unique_ptr<unsigned char[]> XxteaEncrypt(const void* data, size_t length, const void* key, size_t keyLength,
                                              size_t& outLength);

// Deciphers a frame (a length that is not a multiple of 4 is padded with zero
// bytes) and gives the plaintext followed by one zero byte. Null (outLength 0)
// when the input is empty or the frame's length word is out of range.
std::unique_ptr<unsigned char[]> XxteaDecrypt(const void* data, size_t length, const void* key, size_t keyLength,
                                              size_t& outLength);

// Base64 with "=" filling the last group.
std::string Base64EncodeBytes(const unsigned char* bytes, size_t length);

// Decodes up to the first "=", the first character outside the alphabet, or
// the end of the text; a last lone character gives nothing.
std::string Base64Decode(std::string_view text);

// Base64 of the XXTEA frame of every byte of data; empty on failure.
std::string EncryptToBase64(const std::string& data, const std::string& key);

// The plaintext up to its first zero byte; empty when the text is empty, not
// Base64, enciphered with another key, or damaged.
std::string DecryptFromBase64(const std::string& text, const std::string& key);
