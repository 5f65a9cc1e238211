/*
 * Computes MD5 digests of memory and of files and writes them as hexadecimal text. Data runs
 * through a Context: Init sets it up, Update takes input in pieces of any size, and Final pads,
 * writes the digest and wipes the context, which needs Init before it is used again. Update hands
 * complete 64-byte blocks to Transform and keeps the remainder in the context's buffer for the
 * next call. HashString and HashFile run this sequence on a context local to the call.
 */
#include "core/Md5.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Text.h"

namespace {

// Copies through memcpy because p may have any alignment: Update passes the caller's memory
// straight to Transform. The bytes 01 02 03 04 give 0x04030201 on either byte order.
inline uint32_t LoadLe32(const unsigned char* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
    return v;
}

inline void StoreLe32(unsigned char* p, uint32_t v) {
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
    std::memcpy(p, &v, 4);
}

// The four rounds. Each step adds the message word and constant before the
// round function so that part of the sum does not wait for the previous step.
// G is written as two disjoint masks added separately: (c & ~d) is ready one
// step earlier than (b & d).
#define MD5_F(a, b, c, d, x, s, t)                 \
    a += (x) + (t) + ((d) ^ ((b) & ((c) ^ (d)))); \
    a = std::rotl(a, s) + (b)
// The two masks never share a set bit, so adding them produces no carry and equals OR-ing them.
#define MD5_G(a, b, c, d, x, s, t)      \
    a += (x) + (t) + ((c) & ~(d));     \
    a += (b) & (d);                    \
    a = std::rotl(a, s) + (b)
#define MD5_H(a, b, c, d, x, s, t)      \
    a += (x) + (t) + ((b) ^ (c) ^ (d)); \
    a = std::rotl(a, s) + (b)
#define MD5_I(a, b, c, d, x, s, t)         \
    a += (x) + (t) + ((c) ^ ((b) | ~(d))); \
    a = std::rotl(a, s) + (b)

const char kHexDigits[] = "0123456789abcdef";

// Closes the descriptor on each way out of HashFile, including the early returns; a negative one
// from a failed open is skipped.
struct FdCloser {
    int fd;
    ~FdCloser() {
        if (fd >= 0) ::close(fd);
    }
};

} // namespace

CMd5A::~CMd5A() = default;

// Reads exactly blocks * 64 bytes from data, at any alignment; with 0 blocks the state stays as it
// was. The state lives in locals across the blocks and is written back once at the end.
void CMd5A::Transform(uint32_t state[4], const unsigned char* data, size_t blocks) {
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (; blocks > 0; --blocks, data += 64) {
        const uint32_t x0 = LoadLe32(data + 0), x1 = LoadLe32(data + 4), x2 = LoadLe32(data + 8),
                       x3 = LoadLe32(data + 12), x4 = LoadLe32(data + 16), x5 = LoadLe32(data + 20),
                       x6 = LoadLe32(data + 24), x7 = LoadLe32(data + 28), x8 = LoadLe32(data + 32),
                       x9 = LoadLe32(data + 36), x10 = LoadLe32(data + 40), x11 = LoadLe32(data + 44),
                       x12 = LoadLe32(data + 48), x13 = LoadLe32(data + 52), x14 = LoadLe32(data + 56),
                       x15 = LoadLe32(data + 60);
        const uint32_t aa = a, bb = b, cc = c, dd = d;

        // The arguments rotate by one place per step instead of values moving between variables,
        // so four steps update each of a, b, c and d once. This round takes the message words in
        // order.
        MD5_F(a, b, c, d, x0, 7, 0xd76aa478);
        MD5_F(d, a, b, c, x1, 12, 0xe8c7b756);
        MD5_F(c, d, a, b, x2, 17, 0x242070db);
        MD5_F(b, c, d, a, x3, 22, 0xc1bdceee);
        MD5_F(a, b, c, d, x4, 7, 0xf57c0faf);
        MD5_F(d, a, b, c, x5, 12, 0x4787c62a);
        MD5_F(c, d, a, b, x6, 17, 0xa8304613);
        MD5_F(b, c, d, a, x7, 22, 0xfd469501);
        MD5_F(a, b, c, d, x8, 7, 0x698098d8);
        MD5_F(d, a, b, c, x9, 12, 0x8b44f7af);
        MD5_F(c, d, a, b, x10, 17, 0xffff5bb1);
        MD5_F(b, c, d, a, x11, 22, 0x895cd7be);
        MD5_F(a, b, c, d, x12, 7, 0x6b901122);
        MD5_F(d, a, b, c, x13, 12, 0xfd987193);
        MD5_F(c, d, a, b, x14, 17, 0xa679438e);
        MD5_F(b, c, d, a, x15, 22, 0x49b40821);

        // From here the word order changes by round: step i (from 0) takes word (5i + 1) mod 16,
        // so 1, 6, 11, 0.
        MD5_G(a, b, c, d, x1, 5, 0xf61e2562);
        MD5_G(d, a, b, c, x6, 9, 0xc040b340);
        MD5_G(c, d, a, b, x11, 14, 0x265e5a51);
        MD5_G(b, c, d, a, x0, 20, 0xe9b6c7aa);
        MD5_G(a, b, c, d, x5, 5, 0xd62f105d);
        MD5_G(d, a, b, c, x10, 9, 0x02441453);
        MD5_G(c, d, a, b, x15, 14, 0xd8a1e681);
        MD5_G(b, c, d, a, x4, 20, 0xe7d3fbc8);
        MD5_G(a, b, c, d, x9, 5, 0x21e1cde6);
        MD5_G(d, a, b, c, x14, 9, 0xc33707d6);
        MD5_G(c, d, a, b, x3, 14, 0xf4d50d87);
        MD5_G(b, c, d, a, x8, 20, 0x455a14ed);
        MD5_G(a, b, c, d, x13, 5, 0xa9e3e905);
        MD5_G(d, a, b, c, x2, 9, 0xfcefa3f8);
        MD5_G(c, d, a, b, x7, 14, 0x676f02d9);
        MD5_G(b, c, d, a, x12, 20, 0x8d2a4c8a);

        // Word (3i + 5) mod 16: 5, 8, 11, 14, 1.
        MD5_H(a, b, c, d, x5, 4, 0xfffa3942);
        MD5_H(d, a, b, c, x8, 11, 0x8771f681);
        MD5_H(c, d, a, b, x11, 16, 0x6d9d6122);
        MD5_H(b, c, d, a, x14, 23, 0xfde5380c);
        MD5_H(a, b, c, d, x1, 4, 0xa4beea44);
        MD5_H(d, a, b, c, x4, 11, 0x4bdecfa9);
        MD5_H(c, d, a, b, x7, 16, 0xf6bb4b60);
        MD5_H(b, c, d, a, x10, 23, 0xbebfbc70);
        MD5_H(a, b, c, d, x13, 4, 0x289b7ec6);
        MD5_H(d, a, b, c, x0, 11, 0xeaa127fa);
        MD5_H(c, d, a, b, x3, 16, 0xd4ef3085);
        MD5_H(b, c, d, a, x6, 23, 0x04881d05);
        MD5_H(a, b, c, d, x9, 4, 0xd9d4d039);
        MD5_H(d, a, b, c, x12, 11, 0xe6db99e5);
        MD5_H(c, d, a, b, x15, 16, 0x1fa27cf8);
        MD5_H(b, c, d, a, x2, 23, 0xc4ac5665);

        // Word 7i mod 16: 0, 7, 14, 5.
        MD5_I(a, b, c, d, x0, 6, 0xf4292244);
        MD5_I(d, a, b, c, x7, 10, 0x432aff97);
        MD5_I(c, d, a, b, x14, 15, 0xab9423a7);
        MD5_I(b, c, d, a, x5, 21, 0xfc93a039);
        MD5_I(a, b, c, d, x12, 6, 0x655b59c3);
        MD5_I(d, a, b, c, x3, 10, 0x8f0ccc92);
        MD5_I(c, d, a, b, x10, 15, 0xffeff47d);
        MD5_I(b, c, d, a, x1, 21, 0x85845dd1);
        MD5_I(a, b, c, d, x8, 6, 0x6fa87e4f);
        MD5_I(d, a, b, c, x15, 10, 0xfe2ce6e0);
        MD5_I(c, d, a, b, x6, 15, 0xa3014314);
        MD5_I(b, c, d, a, x13, 21, 0x4e0811a1);
        MD5_I(a, b, c, d, x4, 6, 0xf7537e82);
        MD5_I(d, a, b, c, x11, 10, 0xbd3af235);
        MD5_I(c, d, a, b, x2, 15, 0x2ad7d2bb);
        MD5_I(b, c, d, a, x9, 21, 0xeb86d391);

        // Adding the values from before the block chains the blocks together; without it, the
        // steps could be run backwards from the result.
        a += aa;
        b += bb;
        c += cc;
        d += dd;
    }
    state[0] = a;
    state[1] = b;
    state[2] = c;
    state[3] = d;
}

#undef MD5_F
#undef MD5_G
#undef MD5_H
#undef MD5_I

// The buffer needs no clearing: a count of zero marks all of it as unused.
void CMd5A::Init(Context& ctx) {
    ctx.state[0] = 0x67452301;
    ctx.state[1] = 0xefcdab89;
    ctx.state[2] = 0x98badcfe;
    ctx.state[3] = 0x10325476;
    ctx.count[0] = ctx.count[1] = 0;
}

void CMd5A::Update(Context& ctx, const void* data, size_t length) {
    const auto* in = static_cast<const unsigned char*>(data);
    // Bytes waiting in the buffer, derived from the bit count, so it must be read before the count
    // moves on. After 100 bytes the count is 800 bits, and 100 & 63 = 36 bytes wait.
    size_t used = (ctx.count[0] >> 3) & 63;

    // Added in 64 bits so that a carry out of the low word reaches the high one: 0xfffffff8 plus
    // one byte gives low 0, high 1.
    uint64_t bits = (uint64_t(ctx.count[1]) << 32 | ctx.count[0]) + (uint64_t(length) << 3);
    ctx.count[0] = uint32_t(bits);
    ctx.count[1] = uint32_t(bits >> 32);

    if (used != 0) {
        size_t take = 64 - used;
        // With 36 bytes waiting, take is 28: 10 more bytes are only stored, while 28 complete the
        // block and get it compressed.
        if (length < take) {
            std::memcpy(ctx.buffer + used, in, length);
            return;
        }
        std::memcpy(ctx.buffer + used, in, take);
        Transform(ctx.state, ctx.buffer, 1);
        in += take;
        length -= take;
    }
    // Whole blocks straight from the caller's memory, no copy.
    if (length >= 64) {
        // 150 bytes make two blocks here and leave 22 for the buffer.
        Transform(ctx.state, in, length / 64);
        in += length & ~size_t(63);
        length &= 63;
    }
    // No earlier bytes are pending at this point, so the tail starts at offset 0.
    if (length != 0) std::memcpy(ctx.buffer, in, length);
}

void CMd5A::Final(unsigned char digest[16], Context& ctx) {
    unsigned char lengthBytes[8];
    // Saved before padding, because Update counts the padding bytes as well.
    StoreLe32(lengthBytes, ctx.count[0]);
    StoreLe32(lengthBytes + 4, ctx.count[1]);

    static const unsigned char kPadding[64] = {0x80};
    size_t used = (ctx.count[0] >> 3) & 63;
    // Pads to 8 bytes short of a block end, always by 1 to 64 bytes. With 10 bytes used it adds 46
    // (10 + 46 + 8 = 64); with 60 used the length no longer fits, so it adds 60 and ends at 128.
    size_t padLength = used < 56 ? 56 - used : 120 - used;
    Update(ctx, kPadding, padLength);
    // These 8 bytes complete the last block, so the state is final afterwards.
    Update(ctx, lengthBytes, 8);

    for (int i = 0; i < 4; ++i) StoreLe32(digest + 4 * i, ctx.state[i]);
    // The context may have held secret input (signing keys); a wipe the
    // compiler may not drop as a dead store.
    explicit_bzero(&ctx, sizeof ctx);
}

std::string CMd5A::ToHex(const unsigned char digest[16]) {
    std::string out(32, '0');
    for (int i = 0; i < 16; ++i) {
        out[2 * i] = kHexDigits[digest[i] >> 4];
        out[2 * i + 1] = kHexDigits[digest[i] & 15];
    }
    return out;
}

std::string CMd5A::HashString(const std::string& text) {
    Context ctx;
    Init(ctx);
    Update(ctx, text.data(), text.size());
    unsigned char digest[16];
    Final(digest, ctx);
    return ToHex(digest);
}

// progress may be null. An empty file yields the digest of no bytes, not an empty string, and
// never reaches the callback.
std::string CMd5A::HashFile(const std::wstring& path, ProgressFunc progress, void* context) {
    const std::string name = platform::FileName(path);
    FdCloser file{::open(name.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) return {};

    struct stat st;
    // Only reported to the callback, as 0 when it is unknown or the path is no regular file. The
    // loop ends on what read returns, not on this size.
    uint64_t size = (::fstat(file.fd, &st) == 0 && S_ISREG(st.st_mode)) ? uint64_t(st.st_size) : 0;
    const uint32_t sizeLow = uint32_t(size), sizeHigh = uint32_t(size >> 32);
    ::posix_fadvise(file.fd, 0, 0, POSIX_FADV_SEQUENTIAL);

    std::unique_ptr<unsigned char[]> buffer(new unsigned char[kReadBlock]);
    Context ctx;
    Init(ctx);
    uint64_t bytesRead = 0;
    for (;;) {
        // Fill the whole block unless the file ends, so that the callback
        // sees the same steps whatever sizes the kernel hands back.
        size_t filled = 0;
        while (filled < kReadBlock) {
            ssize_t n = ::read(file.fd, buffer.get() + filled, kReadBlock - filled);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                // A read error (a folder, a failing disk) is no digest of the
                // file: report it like a file that cannot be opened.
                unsigned char discard[16];
                // Called for its wipe of the context; the digest is thrown away.
                Final(discard, ctx);
                return {};
            }
            if (n == 0) break;
            filled += size_t(n);
        }
        // Reached when the file is empty or its length is an exact multiple of kReadBlock.
        if (filled == 0) break;
        if (!progress) {
            Update(ctx, buffer.get(), filled);
            bytesRead += filled;
        } else {
            bool stopped = false;
            // 1300 bytes go in as 512, 512 and 276, with a callback after each piece.
            for (size_t at = 0; at < filled && !stopped; at += kProgressStep) {
                const size_t piece = std::min(kProgressStep, filled - at);
                Update(ctx, buffer.get() + at, piece);
                bytesRead += piece;
                stopped = !progress(context, &bytesRead, sizeLow, sizeHigh);
            }
            if (stopped) break;
        }
        // A short block means that read already reported the end of the file.
        if (filled < kReadBlock) break;
    }
    unsigned char digest[16];
    Final(digest, ctx);
    return ToHex(digest);
}
