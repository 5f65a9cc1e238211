// The offsets of a list's rows: after every change, where each row starts
// and which row holds each offset are what adding up the extents one by one
// gives, for rows of one extent (counted), a few others among them, and
// many extents (a table), hidden rows (extent 0) included.
#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <vector>

#include "uikit/RowOffsets.h"

namespace {

// Checks every answer against the extents added up by hand.
void ExpectSame(const UiRowOffsets& offsets, const std::vector<int>& extents) {
    const int n = static_cast<int>(extents.size());
    ASSERT_EQ(offsets.Count(), n);
    int sum = 0;
    for (int i = 0; i < n; ++i) {
        ASSERT_EQ(offsets.Before(i), sum) << i;
        ASSERT_EQ(offsets.Extent(i), extents[i]) << i;
        // The first and last offset of a row's slot are that row's.
        if (extents[i] > 0) {
            ASSERT_EQ(offsets.IndexAt(sum), i) << i;
            ASSERT_EQ(offsets.IndexAt(sum + extents[i] - 1), i) << i;
        }
        sum += extents[i];
    }
    ASSERT_EQ(offsets.Total(), sum);
    EXPECT_EQ(offsets.IndexAt(-1), 0);
    EXPECT_EQ(offsets.IndexAt(sum), n) << "past the last row";
}

TEST(RowOffsetsTest, AnswersAsTheExtentsAddedUpAfterEveryChange) {
    // Mostly one extent, some others, some hidden rows: the changes go from
    // counted rows to a table and on.
    std::mt19937 random(34);
    const int kinds[] = {64, 64, 64, 64, 0, 1, 120, 64};
    auto extent = [&] { return kinds[random() % std::size(kinds)]; };
    UiRowOffsets offsets;
    std::vector<int> extents;
    for (int step = 0; step < 1500; ++step) {
        const unsigned what = random() % 10;
        if (what < 5 || extents.empty()) {
            // Rows of one extent stay counted until another comes.
            const int e = step < 200 ? 64 : extent();
            offsets.Append(e);
            extents.push_back(e);
        } else if (what < 7) {
            offsets.RemoveLast();
            extents.pop_back();
        } else if (what < 9) {
            const int i = static_cast<int>(random() % extents.size());
            const int e = extent();
            offsets.Set(i, e);
            extents[i] = e;
        } else if (step % 100 == 9) {
            extents.assign(extents.size() / 2, 64);
            offsets.Assign(extents);
        }
        ASSERT_NO_FATAL_FAILURE(ExpectSame(offsets, extents)) << "after step " << step;
    }
    offsets.Clear();
    ASSERT_NO_FATAL_FAILURE(ExpectSame(offsets, {}));
}

TEST(RowOffsetsTest, RowsOfOneExtentAndEdges) {
    struct Case {
        const char* what;
        std::vector<int> extents;
    };
    const Case cases[] = {
        {"no rows", {}},
        {"one row", {40}},
        {"rows of one extent", std::vector<int>(1000, 40)},
        {"every row hidden", std::vector<int>(7, 0)},
        {"hidden rows first and last", {0, 3, 5, 3, 7, 0}},
        {"a power of two of rows", {3, 1, 4, 1, 5, 9, 2, 6}},
        {"as many odd rows as are counted in, and one more", [] {
             std::vector<int> v(300, 30);
             for (int i = 0; i <= UiRowOffsets::kMaxOdd; ++i) v[i * 9] = i % 3 ? 45 : 0;
             return v;
         }()},
        {"rows of no extent but a few", {0, 0, 5, 0, 0, 0, 7, 0}},
        {"one row taller at the top", [] {
             std::vector<int> v(100000, 64);
             v[0] = 300;
             return v;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UiRowOffsets assigned;
        assigned.Assign(c.extents);
        ExpectSame(assigned, c.extents);
        UiRowOffsets appended;
        for (int e : c.extents) appended.Append(e);
        ExpectSame(appended, c.extents);
    }
    // Far past the last row and before the first.
    UiRowOffsets rows;
    rows.Assign(std::vector<int>(100000, 64));
    EXPECT_EQ(rows.IndexAt(100000 * 64 - 1), 99999);
    EXPECT_EQ(rows.IndexAt(2'000'000'000), 100000);
    EXPECT_EQ(rows.IndexAt(-5000), 0);
}

} // namespace
