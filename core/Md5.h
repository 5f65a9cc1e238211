#pragma once
// MD5 digests (RFC 1321) as 32 lower-case hexadecimal digits. The object holds
// no state: every call keeps its own context, so one object serves any number
// of calls on any threads.
#include <cstddef>
#include <cstdint>
#include <string>

class CMd5A {
public:
    // Called after every kProgressStep bytes of a file (and after its last,
    // shorter piece) with the bytes read so far and the file's size split into
    // its low and high 32 bits; false stops the reading (the result is then the
    // digest of what was read up to there).
    using ProgressFunc = bool (*)(void* context, const uint64_t* bytesRead, uint32_t sizeLow, uint32_t sizeHigh);

    static constexpr size_t kProgressStep = 512;
    // Files are read from the disk this many bytes at a time (a multiple of
    // kProgressStep, so the steps the callback sees never depend on it).
    static constexpr size_t kReadBlock = 256 * 1024;
    static_assert(kReadBlock % kProgressStep == 0);

    struct Context {
        uint32_t state[4];
        uint32_t count[2]; // bit count, low word first
        unsigned char buffer[64];
    };

    CMd5A() = default;
    virtual ~CMd5A();

    // Digest of every byte of the string, zero bytes included.
    std::string HashString(const std::string& text);

    // Digest of a file; empty when the file cannot be opened or read.
    std::string HashFile(const std::wstring& path, ProgressFunc progress, void* context);

    static void Init(Context& ctx);
    static void Update(Context& ctx, const void* data, size_t length);
    // Writes the 16 digest bytes and wipes the context.
    static void Final(unsigned char digest[16], Context& ctx);
    // Runs the compression function over `blocks` consecutive 64-byte blocks.
    static void Transform(uint32_t state[4], const unsigned char* data, size_t blocks);

    static std::string ToHex(const unsigned char digest[16]);
};
