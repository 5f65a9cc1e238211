/*
 * Checks the state CData keeps in memory: the user id, the table of running downloads, the
 * one-entry answer cache, and the keys and addresses it builds. A download is registered as an id
 * with a pointer to an atomic flag; clearing the flag asks the transfer to stop. Only the last
 * test uses the shared g_Data.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "core/Data.h"

namespace {

TEST(DataTest, UserIdReadsZeroWhileNobodyIsSignedIn) {
    CData data;
    EXPECT_EQ(data.GetUserId(), "0");
    data.SetUserId("42");
    EXPECT_EQ(data.GetUserId(), "42");
    data.SetUserId("");
    EXPECT_EQ(data.GetUserId(), "0");
    EXPECT_EQ(data.GetChannel(), L"0");
}

TEST(DataTest, DownloadTable) {
    CData data;
    std::atomic<bool> a{true}, b{true}, c{true};
    EXPECT_EQ(data.StopFirstDownload(false), 0u);

    // A second registration of one id keeps only the second flag.
    data.RegisterDownload(700, &a);
    data.RegisterDownload(700, &b);
    EXPECT_EQ(data.GetDownloadCount(), 1u);
    // Clearing a flag does not remove the entry: the count is still 1 further down.
    data.SetDownloadFlag(700, false);
    EXPECT_TRUE(a);
    EXPECT_FALSE(b);

    // Unknown ids change nothing.
    data.SetDownloadFlag(1, false);
    data.UnregisterDownload(1);
    EXPECT_EQ(data.GetDownloadCount(), 1u);

    // The smallest id is stopped first, whatever the order of registration.
    b = true;
    data.RegisterDownload(500, &c);
    // Stopping returns the id, sets its flag to the value passed and drops the entry, so the next
    // call finds 700 and the one after that returns 0 for an empty table.
    EXPECT_EQ(data.StopFirstDownload(false), 500u);
    EXPECT_FALSE(c);
    EXPECT_TRUE(b);
    EXPECT_EQ(data.StopFirstDownload(false), 700u);
    EXPECT_FALSE(b);
    EXPECT_EQ(data.GetDownloadCount(), 0u);
    EXPECT_EQ(data.StopFirstDownload(false), 0u);
}

TEST(DataTest, CancelReachesATransferOnAnotherThread) {
    CData data;
    std::atomic<bool> keepGoing{true};
    // Registered before the thread starts, so the cancel below cannot come too early and be
    // ignored as an unknown id.
    data.RegisterDownload(9, &keepGoing);
    std::thread transfer([&] {
        while (keepGoing) std::this_thread::yield();
        data.UnregisterDownload(9);
    });
    data.SetDownloadFlag(9, false);
    // The transfer removes its own entry, so the count is settled only after the join. The thread
    // also uses the local flag and must end before it goes.
    transfer.join();
    EXPECT_EQ(data.GetDownloadCount(), 0u);
}

TEST(DataTest, CacheHoldsOneEntryForSixtySeconds) {
    CData data;
    const uint32_t t0 = 0xFFFFF000u; // the tick wraps within the minute
    data.SetCachedResponse(L"7", L"10.2", "text", t0);
    EXPECT_EQ(data.GetCachedResponse(L"7", L"10.2", t0), "text");
    // t0 is 4096 ticks before the wrap, so this reading is 55904, smaller than t0. Unsigned
    // subtraction still gives an age of 60000, which is the last one accepted.
    EXPECT_EQ(data.GetCachedResponse(L"7", L"10.2", t0 + 60000), "text");
    EXPECT_EQ(data.GetCachedResponse(L"7", L"10.2", t0 + 60001), "");
    // A tick before the store is a huge unsigned age.
    EXPECT_EQ(data.GetCachedResponse(L"7", L"10.2", t0 - 1), "");
    // Keys match exactly, case included.
    EXPECT_EQ(data.GetCachedResponse(L"7", L"10.3", t0), "");
    EXPECT_EQ(data.GetCachedResponse(L"07", L"10.2", t0), "");
    data.SetCachedResponse(L"a", L"B", "x", t0);
    EXPECT_EQ(data.GetCachedResponse(L"a", L"b", t0), "");
    // Storing (a, B) replaced this entry, although its minute was not over.
    EXPECT_EQ(data.GetCachedResponse(L"7", L"10.2", t0), "");

    // Stored and read at the real clock.
    data.SetCachedResponse(L"k", L"v", "now");
    EXPECT_EQ(data.GetCachedResponse(L"k", L"v"), "now");
}

TEST(DataTest, ItemKeyFoldsAsciiCaseOnly) {
    EXPECT_EQ(CData::MakeItemKey(L"Foo", L"BAR", L"x"), L"foo|bar|x");
    EXPECT_EQ(CData::MakeItemKey(L"/Games/WoW.exe", L"7", L"12"), CData::MakeItemKey(L"/games/wow.EXE", L"7", L"12"));
    // Letters outside ASCII keep their case, and empty parts keep their separators.
    EXPECT_EQ(CData::MakeItemKey(L"ÄÉ", L"", L""), L"ÄÉ||");
}

TEST(DataTest, ForumAddressesGetTheTokenAndKeepTheirCase) {
    CData data;
    // The token is given as UTF-8 bytes and appears in the wide address as the one character 中,
    // not percent-encoded.
    data.SetBbsToken("tok\xe4\xb8\xad");
    struct Case {
        const wchar_t* forum;
        const wchar_t* url;
        const wchar_t* opened;
    } cases[] = {
        {L"", L"https://Help.Example/Page", L"https://Help.Example/Page"},
        {L"https://BBS.example", L"https://bbs.example/Thread/A", L"https://bbs.example/Thread/A?token=tok中"},
        {L"https://bbs.example/?f=1", L"https://bbs.example/?f=1&Id=X", L"https://bbs.example/?f=1&Id=X&token=tok中"},
        {L"https://bbs.example", L"https://other.example/", L"https://other.example/"},
    };
    // An empty forum address matches nothing, the forum is compared without regard to case, and
    // the token is joined with & when the address already has a query.
    for (const Case& c : cases) {
        data.SetBbsUrl(c.forum);
        EXPECT_EQ(data.BuildUrlWithToken(c.url), c.opened) << c.url;
    }
}

TEST(DataTest, DefaultPictures) {
    EXPECT_EQ(g_Data.GetAcceleratorIcon("1"), L"/img/korva.png");
    EXPECT_EQ(g_Data.GetAcceleratorIcon("2"), L"/img/ravo.png");
    // The id is compared as text, not as a number: " 1" and "01" get the fallback picture.
    for (const char* other : {"3", "4", "", " 1", "01"})
        EXPECT_EQ(g_Data.GetAcceleratorIcon(other), L"/img/pellin.png");
}

} // namespace
