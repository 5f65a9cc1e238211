// The digest taken while a download arrives: it must be the digest of the
// file as it ends up, and it must vouch for nothing else: not for pieces fed
// out of order, nor for a file that ended another size than what was fed, nor
// after it was told the file may have been rewritten.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "core/Md5.h"
#include "support/TempDir.h"
#include "update/FollowingDigest.h"

namespace {

std::wstring Wide(const std::string& path) { return std::wstring(path.begin(), path.end()); }

// Pieces of random sizes (TLS records and more), fed and appended to the file
// as the transfer does; the last few blocks' worth makes the feeder wait for
// the digest's thread now and then.
std::string FeedAndWrite(CFollowingDigest& follower, const std::string& path, std::mt19937& random, size_t total) {
    std::string all;
    FILE* f = std::fopen(path.c_str(), "ab");
    if (!f) return all;
    std::string piece;
    while (all.size() < total) {
        piece.resize(std::min<size_t>(random() % 70000, total - all.size()));
        for (char& c : piece) c = static_cast<char>(random());
        follower.OnFileData(static_cast<int64_t>(all.size()), piece.data(), piece.size());
        std::fwrite(piece.data(), 1, piece.size(), f);
        all += piece;
    }
    std::fclose(f);
    return all;
}

TEST(FollowingDigestTest, DigestOfAFileFedInPiecesIsTheFilesDigest) {
    testsupport::TempDir tmp;
    std::mt19937 random(7);
    const size_t sizes[] = {0, 1, CFollowingDigest::kBlockSize, CFollowingDigest::kBlockSize + 1,
                            (CFollowingDigest::kBlocks + 3) * CFollowingDigest::kBlockSize + 12345};
    for (size_t size : sizes) {
        SCOPED_TRACE(size);
        const std::string path = tmp / ("file" + std::to_string(size));
        CFollowingDigest follower(Wide(path));
        FeedAndWrite(follower, path, random, size);
        const std::string expected = CMd5A().HashFile(Wide(path), nullptr, nullptr);
        ASSERT_EQ(expected.size(), 32u);
        EXPECT_EQ(follower.Finish(), expected);
    }
}

TEST(FollowingDigestTest, VouchesForNothingItCannotHaveSeenWhole) {
    testsupport::TempDir tmp;
    std::mt19937 random(9);
    {
        CFollowingDigest follower(Wide(tmp / "never-made"));
        EXPECT_EQ(follower.Finish(), "");
    }
    {
        // Told the file may have been rewritten.
        const std::string path = tmp / "rewritten";
        CFollowingDigest follower(Wide(path));
        FeedAndWrite(follower, path, random, 3 * CFollowingDigest::kBlockSize);
        follower.Invalidate();
        EXPECT_EQ(follower.Finish(), "");
    }
    {
        // A piece for another place than right after the last: a transfer
        // that started the file again, or resumed bytes it did not see.
        const std::string path = tmp / "restarted";
        CFollowingDigest follower(Wide(path));
        const std::string first = FeedAndWrite(follower, path, random, 100000);
        std::remove(path.c_str());
        follower.OnFileData(0, first.data(), first.size());
        testsupport::WriteFile(path, first);
        EXPECT_EQ(follower.Finish(), "");
    }
    {
        // The file ended shorter than what was fed (a write that failed).
        const std::string path = tmp / "short";
        CFollowingDigest follower(Wide(path));
        const std::string all = FeedAndWrite(follower, path, random, 2 * CFollowingDigest::kBlockSize + 10);
        testsupport::WriteFile(path, all.substr(0, all.size() - 1));
        EXPECT_EQ(follower.Finish(), "");
    }
    // Nothing fed: the destructor alone ends the thread, also with pieces
    // waiting.
    CFollowingDigest untouched(Wide(tmp / "idle"));
    CFollowingDigest abandoned(Wide(tmp / "abandoned"));
    std::string block(CFollowingDigest::kBlockSize * 4, 'x');
    abandoned.OnFileData(0, block.data(), block.size());
}

} // namespace
