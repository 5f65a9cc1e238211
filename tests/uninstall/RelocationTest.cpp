// The move out of the install folder: into a new private folder each time,
// with the manifest beside the copy; and whether a program already runs
// from such a folder, told by its path.
#include <unistd.h>

#include "uninstall/Relocation.h"
#include "UninstallFixture.h"

namespace uninstalltest {
namespace {

using uninstaller::IsPrivateTempFolder;
using uninstaller::Relocation;
using uninstaller::RelocateToTemp;

// Runs RelocateToTemp on a one-line script standing in for the program, against real folders below
// the fixture's temporary folder. SetUp writes that script but no manifest, so a test that expects
// a copy must write uninstall.dat first. Tests steer where the copy goes through XDG_RUNTIME_DIR,
// XDG_CACHE_HOME and TMPDIR, then look at the outcome and at the folders on disk. Clean-up is
// driven the same way, on folders that earlier calls really made.
class RelocationTest : public UninstallFixture {
protected:
    // A stand-in for the program: any file is copied as it is.
    std::string Self() const { return Install() + "queloraplay-uninstall"; }
    // The base SetUp comes first: it makes the run, cache and tmp folders that the copies go into.
    void SetUp() override {
        UninstallFixture::SetUp();
        WriteFile(Self(), "#!/bin/sh\n");
    }
    // Matches on the name alone, so files and links with the prefix count too. The root must
    // exist, since this directory_iterator throws otherwise. The order of the result is
    // unspecified: compare its size, or a single element.
    std::vector<std::string> PrivateFolders(const std::string& root) const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(root))
            if (e.path().filename().string().starts_with(uninstaller::kPrivateFolderPrefix)) out.push_back(e.path());
        return out;
    }
};

TEST_F(RelocationTest, TheCopyAndTheManifestGoIntoANewFolderOnlyTheUserCanEnter) {
    WriteFile(Install() + "uninstall.dat", R"([{"name": "queloraplay"}])");
    Relocation first = RelocateToTemp(Self(), Install());
    Relocation second = RelocateToTemp(Self(), Install());
    ASSERT_EQ(first.outcome, Relocation::Copied);
    ASSERT_EQ(second.outcome, Relocation::Copied);
    ASSERT_EQ(PrivateFolders(tmp / "run").size(), 2u) << "each start makes a folder of its own";

    const fs::path folder = fs::path(first.copy).parent_path();
    EXPECT_EQ(folder.parent_path(), fs::path(tmp / "run")) << "the runtime folder comes first";
    // 18 is the length of "quelora-uninstall-", so the whole prefix is compared; a prefix of
    // another length needs another number here.
    EXPECT_EQ(folder.filename().string().substr(0, 18), uninstaller::kPrivateFolderPrefix);
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    // The mask drops the file type but keeps the setuid, setgid and sticky bits, so the mode must
    // be exactly 0700.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(fs::path(first.copy).filename(), "queloraplay-uninstall");
    EXPECT_EQ(ReadFile(first.copy), "#!/bin/sh\n");
    EXPECT_EQ(::access(first.copy.c_str(), X_OK), 0);
    EXPECT_EQ(ReadFile(folder / "uninstall.dat"), R"([{"name": "queloraplay"}])");

    // The copy, started from there, stays.
    Relocation again = RelocateToTemp(first.copy, folder);
    EXPECT_EQ(again.outcome, Relocation::AlreadyThere);
    // Still the folders of first and second; a third would mean that a copy had copied itself
    // again.
    EXPECT_EQ(PrivateFolders(tmp / "run").size(), 2u);
}

TEST_F(RelocationTest, WithoutAManifestNothingIsLeftBehind) {
    Relocation r = RelocateToTemp(Self(), Install());
    EXPECT_EQ(r.outcome, Relocation::NoManifest);
    EXPECT_EQ(r.error, L"uninstall.dat文件不存在，无法卸载");
    // Holds whether the manifest is checked before a folder is made or the folder is removed
    // afterwards.
    EXPECT_TRUE(PrivateFolders(tmp / "run").empty());
}

TEST_F(RelocationTest, TheNextFolderIsTakenWhenOneCannotBeUsedAndNoneFailsTheCopy) {
    // An empty list is enough: the copy needs the manifest to be there, not to name anything.
    WriteFile(Install() + "uninstall.dat", "[]");
    WriteFile(tmp / "a-file", "x");
    {
        // No runtime folder: the cache folder, made when missing.
        testsupport::ScopedEnv noRuntime("XDG_RUNTIME_DIR", std::nullopt);
        // Neither "new" nor "new/cache" exists yet, so both levels have to be made.
        testsupport::ScopedEnv newCache("XDG_CACHE_HOME", tmp / "new/cache");
        Relocation r = RelocateToTemp(Self(), Install());
        ASSERT_EQ(r.outcome, Relocation::Copied);
        // The first parent_path gives the private folder, the second the root it was made in.
        EXPECT_EQ(fs::path(r.copy).parent_path().parent_path(), fs::path(tmp / "new/cache"));
    }
    {
        // A runtime folder that is no folder, a cache folder that cannot be
        // made: the temporary folder.
        testsupport::ScopedEnv badRuntime("XDG_RUNTIME_DIR", tmp / "a-file");
        // Nothing can be made below a-file, because it is a regular file.
        testsupport::ScopedEnv badCache("XDG_CACHE_HOME", tmp / "a-file/cache");
        Relocation r = RelocateToTemp(Self(), Install());
        ASSERT_EQ(r.outcome, Relocation::Copied);
        EXPECT_EQ(fs::path(r.copy).parent_path().parent_path(), fs::path(tmp / "tmp"));

        // The two overrides above still hold in this block, so now all three places fail.
        testsupport::ScopedEnv badTemp("TMPDIR", tmp / "a-file");
        Relocation failed = RelocateToTemp(Self(), Install());
        EXPECT_EQ(failed.outcome, Relocation::CopyFailed);
        EXPECT_EQ(failed.error, L"uninstall.exe复制到缓存目录失败,err=20");  // ENOTDIR
    }
}

TEST_F(RelocationTest, TheCacheFolderMadeForTheCopyGoesWithItsFolder) {
    WriteFile(Install() + "uninstall.dat", "[]");
    testsupport::ScopedEnv noRuntime("XDG_RUNTIME_DIR", std::nullopt);
    // With both variables unset the cache folder falls back to .cache in HOME, which the fixture
    // does not make.
    testsupport::ScopedEnv noCache("XDG_CACHE_HOME", std::nullopt);
    const std::string cache = tmp / "home/.cache";
    Relocation made = RelocateToTemp(Self(), Install());
    ASSERT_EQ(made.outcome, Relocation::Copied);
    // By now .cache exists, so only the first call made it.
    Relocation found = RelocateToTemp(Self(), Install());
    ASSERT_EQ(found.outcome, Relocation::Copied);
    ASSERT_EQ(PrivateFolders(cache).size(), 2u);

    // The copy that merely found .cache goes first; the other's folder is still in it, so .cache
    // can go only with the second removal.
    uninstaller::RemovePrivateFolder(fs::path(found.copy).parent_path());
    // As the copy names its own folder: with a trailing "/".
    uninstaller::RemovePrivateFolder(fs::path(made.copy).parent_path().string() + "/");
    EXPECT_FALSE(Exists(cache)) << "made for the first copy, and empty now";

    // This time .cache is there before the copy and holds something of another program's.
    fs::create_directories(cache + "/fontconfig");
    Relocation kept = RelocateToTemp(Self(), Install());
    uninstaller::RemovePrivateFolder(fs::path(kept.copy).parent_path());
    EXPECT_TRUE(Exists(cache + "/fontconfig")) << "a cache folder that was there stays";
}

TEST_F(RelocationTest, FoldersOfCopiesThatWereKilledGoAtTheNextRun) {
    WriteFile(Install() + "uninstall.dat", "[]");
    // No process is started or killed here: a folder that nobody removed is all that a killed copy
    // leaves.
    Relocation killed = RelocateToTemp(Self(), Install());
    Relocation running = RelocateToTemp(Self(), Install());
    const std::string keep = fs::path(running.copy).parent_path();
    // Left in the other places copies are made in, and things that only
    // look like such folders.
    for (const std::string& stale : {tmp / "cache/quelora-uninstall-a1", tmp / "tmp/quelora-uninstall-b2"})
        WriteFile(stale + "/queloraplay-uninstall", "x");
    WriteFile(tmp / "tmp/quelora-uninstall-file", "x");
    WriteFile(tmp / "elsewhere/kept", "x");
    // The link has the prefix but leads to a folder outside; following it would delete
    // elsewhere/kept.
    fs::create_directory_symlink(tmp / "elsewhere", tmp / "tmp/quelora-uninstall-link");
    // Shares only "quelora-" with the prefix, so it must not be taken for a private folder.
    WriteFile(tmp / "run/quelora-other/kept", "x");

    uninstaller::RemoveStalePrivateFolders(keep);
    // Only one element is expected, so the order of the listing does not matter.
    EXPECT_EQ(PrivateFolders(tmp / "run"), std::vector<std::string>{keep});
    EXPECT_TRUE(PrivateFolders(tmp / "cache").empty());
    EXPECT_EQ(PrivateFolders(tmp / "tmp").size(), 2u) << "the file and the link stay";
    for (const char* kept : {"elsewhere/kept", "run/quelora-other/kept", "tmp/quelora-uninstall-file"})
        EXPECT_TRUE(Exists(tmp / kept)) << kept;
    EXPECT_FALSE(Exists(fs::path(killed.copy).parent_path()));
}

TEST_F(RelocationTest, APrivateFolderIsToldByItsPathNotByMatchingText) {
    const std::string root = tmp / "run";
    fs::create_directories(root + "/quelora-uninstall-abc123");
    fs::create_directory_symlink(root, tmp / "run-link");
    // Each row pairs a path with the expected answer for the same root. "sub" is never made, so
    // the ".." row must work without that folder on disk. For a root ending in "run", the "2" row
    // lies in "run2", which a plain comparison of leading text would accept. The "deeper" row
    // shows that only a direct child of the root counts.
    struct Case {
        std::string folder;
        bool isPrivate;
    } cases[] = {
        {root + "/quelora-uninstall-abc123", true},
        {root + "/quelora-uninstall-abc123/", true},
        {tmp / "run-link/quelora-uninstall-abc123", true},
        {root + "/sub/../quelora-uninstall-abc123", true},
        // The root's text is part of these paths, but none lies in the root.
        {root + "2/quelora-uninstall-abc123", false},
        {root + "/quelora-uninstall-abc123/deeper", false},
        {root + "/other", false},
        {root, false},
        {Install(), false},
        {"/", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsPrivateTempFolder(c.folder, root), c.isPrivate) << c.folder;
    // The same folder is private in the first row, so the empty root alone turns the answer to
    // false.
    EXPECT_FALSE(IsPrivateTempFolder(root + "/quelora-uninstall-abc123", "")) << "no root";
}

} // namespace
} // namespace uninstalltest
