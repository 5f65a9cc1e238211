// The main of every test program: GoogleTest's own, with a deadline per test.
#include <gtest/gtest.h>

#include "support/TestDeadline.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Far above the slowest test (an end-to-end run under the sanitizers on
    // two cores); a test gets there only when it hangs.
    ::testing::UnitTest::GetInstance()->listeners().Append(new testsupport::TestDeadline(std::chrono::minutes(5)));
    return RUN_ALL_TESTS();
}
