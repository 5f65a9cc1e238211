/*
 * Checks MD5 hashing of text, of data fed in pieces and of files against known digests and against
 * the md5sum command. File tests write generated bytes to a temporary folder, hash them through
 * HashFile and compare the result with md5sum or with HashString over the same bytes. PatternBytes
 * gives the same bytes for the same size, so a failure can be repeated. ProgressLog is passed as
 * the callback context and records the reported counts, and it can also end a read early.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Md5.h"
#include "platform/Text.h"
#include "support/TempDir.h"

namespace {

using testsupport::TempDir;

// The digest is the first 32 characters of the command's output, before the file name. The quotes
// keep a path with spaces in one piece, but the path itself must hold no single quote.
std::string Md5sum(const std::string& path) {
    return testsupport::RunOutput("md5sum '" + path + "'").substr(0, 32);
}

// Bytes that differ at every position, so a misplaced block shows up.
std::string PatternBytes(size_t size) {
    std::string s(size, '\0');
    // The start value must not be zero, since shifts and XOR would then give zero for ever.
    uint32_t x = 2463534242u;
    for (size_t i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        s[i] = char(x);
    }
    return s;
}

std::wstring Wide(const std::string& path) { return platform::FromUtf8(path); }

TEST(Md5, Rfc1321Suite) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    CMd5A md5;
    // One object hashes all the texts, so state left over from one would spoil the digest of the
    // next.
    for (const auto& [text, digest] : cases) EXPECT_EQ(md5.HashString(text), digest) << '"' << text << '"';
}

TEST(Md5, StringCountsZeroBytes) {
    CMd5A md5;
    // md5 of the three bytes 'a', 0, 'b'
    EXPECT_EQ(md5.HashString(std::string("a\0b", 3)), "70350f6027bce3713f6b76473084309b");
    EXPECT_NE(md5.HashString(std::string("a\0b", 3)), md5.HashString("a"));
}

TEST(Md5, UpdateInPiecesMatchesOneCall) {
    // Pieces that straddle the 64-byte block and the 56-byte padding edge.
    const std::string data = PatternBytes(1000);
    CMd5A md5;
    const std::string whole = md5.HashString(data);
    // 1000 bytes in pieces of 64 make 15 full blocks and a rest of 40; in pieces of 127 they make
    // 7 and a rest of 111.
    for (size_t piece : {1u, 3u, 55u, 56u, 63u, 64u, 65u, 127u}) {
        CMd5A::Context ctx;
        // A context serves one digest: Init, then the Updates in order, then Final.
        CMd5A::Init(ctx);
        for (size_t at = 0; at < data.size(); at += piece)
            CMd5A::Update(ctx, data.data() + at, std::min(piece, data.size() - at));
        unsigned char digest[16];
        CMd5A::Final(digest, ctx);
        EXPECT_EQ(CMd5A::ToHex(digest), whole) << "piece " << piece;
    }
}

TEST(Md5, FilesMatchMd5sum) {
    TempDir dir;
    CMd5A md5;
    // Empty, around the 56/64-byte padding edges, not a multiple of 64, around
    // the read block, and a few MB.
    const size_t sizes[] = {0, 55, 56, 64, 1000, CMd5A::kReadBlock, CMd5A::kReadBlock + 1, 3 * 1024 * 1024 + 37};
    for (size_t size : sizes) {
        const std::string path = dir / ("f" + std::to_string(size));
        testsupport::WriteFile(path, PatternBytes(size));
        EXPECT_EQ(md5.HashFile(Wide(path), nullptr, nullptr), Md5sum(path)) << size << " bytes";
    }
}

TEST(Md5, FileNameWithChineseText) {
    TempDir dir;
    const std::string path = dir / "下载 包.zip";
    testsupport::WriteFile(path, "abc");
    EXPECT_EQ(CMd5A().HashFile(Wide(path), nullptr, nullptr), "900150983cd24fb0d6963f7d28e17f72");
}

struct ProgressLog {
    std::vector<uint64_t> counts;
    uint64_t size = 0;
    size_t stopAfter = SIZE_MAX;
    // The count is stored before the limit is tested, so stopAfter = 1 records one call and
    // returns false from it. The default limit is never reached.
    static bool Step(void* context, const uint64_t* bytesRead, uint32_t low, uint32_t high) {
        auto* log = static_cast<ProgressLog*>(context);
        log->counts.push_back(*bytesRead);
        log->size = uint64_t(high) << 32 | low;
        return log->counts.size() < log->stopAfter;
    }
};

TEST(Md5, ProgressReportsEvery512BytesAndTheSize) {
    TempDir dir;
    CMd5A md5;
    // A short file, and one whose steps run across the disk reads.
    for (size_t size : {size_t(2 * 512 + 100), CMd5A::kReadBlock + 700}) {
        SCOPED_TRACE(size);
        const std::string path = dir / ("f" + std::to_string(size));
        testsupport::WriteFile(path, PatternBytes(size));

        ProgressLog log;
        EXPECT_EQ(md5.HashFile(Wide(path), &ProgressLog::Step, &log), Md5sum(path));
        std::vector<uint64_t> expected;
        // For 1124 bytes this gives 512 and 1024, then 1124 is added below. The strict comparison
        // keeps a size that is a multiple of 512 from being listed twice.
        for (uint64_t done = 512; done < size; done += 512) expected.push_back(done);
        expected.push_back(size);
        EXPECT_EQ(log.counts, expected);
        EXPECT_EQ(log.size, size);
    }

    const std::string empty = dir / "empty";
    testsupport::WriteFile(empty, "");
    ProgressLog none;
    EXPECT_EQ(md5.HashFile(Wide(empty), &ProgressLog::Step, &none), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_TRUE(none.counts.empty());
}

TEST(Md5, ProgressStopGivesDigestOfWhatWasRead) {
    TempDir dir;
    const std::string data = PatternBytes(3 * CMd5A::kReadBlock);
    const std::string path = dir / "f";
    testsupport::WriteFile(path, data);

    // On the first call: the first 512 bytes; later, inside the second disk read.
    for (size_t stopAfter : {size_t(1), CMd5A::kReadBlock / 512 + 3}) {
        ProgressLog log;
        log.stopAfter = stopAfter;
        // The step whose callback returns false still counts, so n calls give the digest of n *
        // 512 bytes.
        EXPECT_EQ(CMd5A().HashFile(Wide(path), &ProgressLog::Step, &log),
                  CMd5A().HashString(data.substr(0, 512 * stopAfter)))
            << stopAfter;
        EXPECT_EQ(log.counts.size(), stopAfter);
    }
}

TEST(Md5, UnreadableFilesGiveEmpty) {
    TempDir dir;
    CMd5A md5;
    EXPECT_EQ(md5.HashFile(Wide(dir / "missing"), nullptr, nullptr), "");
    // A folder opens on Linux but cannot be read.
    ProgressLog log;
    // An empty string means failure here; a readable file of no bytes gives the digest of empty
    // data instead.
    EXPECT_EQ(md5.HashFile(Wide(dir.path()), &ProgressLog::Step, &log), "");
    EXPECT_TRUE(log.counts.empty());
}

} // namespace
