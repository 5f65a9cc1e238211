// The digest taken while a file is written: it must be the digest of the
// file as it ends up, however the writes and the looks interleave, and it
// must not vouch for a file it was told may have been rewritten.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <thread>

#include "core/Md5.h"
#include "support/TempDir.h"
#include "update/FollowingDigest.h"

namespace {

std::wstring Wide(const std::string& path) { return std::wstring(path.begin(), path.end()); }

TEST(FollowingDigestTest, DigestOfAFileWrittenInPiecesIsTheFilesDigest) {
    testsupport::TempDir tmp;
    std::mt19937 random(7);
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        const std::string path = tmp / ("file" + std::to_string(round));
        CFollowingDigest follower(Wide(path));
        std::thread writer([&] {
            FILE* f = std::fopen(path.c_str(), "ab");
            ASSERT_NE(f, nullptr);
            std::string block;
            for (int i = 0; i < 300; ++i) {
                block.resize(random() % 20000);
                for (char& c : block) c = static_cast<char>(random());
                std::fwrite(block.data(), 1, block.size(), f);
                if (i % 3 == 0) std::fflush(f);
                if (i % 2 == 0) follower.Poke();
                if (i % 50 == 0) std::this_thread::yield();
            }
            std::fclose(f);
        });
        writer.join();
        const std::string expected = CMd5A().HashFile(Wide(path), nullptr, nullptr);
        ASSERT_EQ(expected.size(), 32u);
        EXPECT_EQ(follower.Finish(), expected);
    }
}

TEST(FollowingDigestTest, VouchesForNothingItCannotHaveSeenWhole) {
    testsupport::TempDir tmp;
    {
        CFollowingDigest follower(Wide(tmp / "never-made"));
        EXPECT_EQ(follower.Finish(), "");
    }
    const std::string path = tmp / "rewritten";
    testsupport::WriteFile(path, std::string(100000, 'a'));
    CFollowingDigest follower(Wide(path));
    follower.Poke();
    follower.Invalidate();
    testsupport::WriteFile(path, std::string(100000, 'b'));
    EXPECT_EQ(follower.Finish(), "");
    // Nothing written: the destructor alone ends the thread.
    CFollowingDigest untouched(Wide(tmp / "idle"));
}

} // namespace
