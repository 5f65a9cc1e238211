// The main of every test program: GoogleTest's own, with a deadline per test,
// and a failed assertion that ends its test also from inside a helper.
#include <gtest/gtest.h>

#include <glib.h>

#include <exception>
#include <thread>

#include "support/TestDeadline.h"

namespace {

// ASSERT_* returns only from the function it is in: a helper's failed step
// would let its test run on into waits that can only time out. A fatal
// failure on the test's own thread ends the test where it happened. Not
// inside a GLib callback, which must not be unwound through (the kit's
// modal-loop guard ends those loops), and never while an exception is
// already on its way or being handled: GoogleTest reports an exception out
// of a test body from inside its handler, and one thrown there would end
// the whole program.
class EndTestOnFatalFailure : public ::testing::EmptyTestEventListener {
public:
    void OnTestPartResult(const ::testing::TestPartResult& result) override {
        if (!result.fatally_failed() || std::this_thread::get_id() != m_mainThread) return;
        if (g_main_depth() > 0 || std::uncaught_exceptions() > 0 || std::current_exception()) return;
        throw ::testing::AssertionException(result);
    }

private:
    const std::thread::id m_mainThread = std::this_thread::get_id();
};

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    auto& listeners = ::testing::UnitTest::GetInstance()->listeners();
    // Far above the slowest test (an end-to-end run under the sanitizers on
    // two cores); a test gets there only when it hangs.
    listeners.Append(new testsupport::TestDeadline(std::chrono::minutes(5)));
    // Last: every other listener has heard of the failure before it ends the test.
    listeners.Append(new EndTestOnFatalFailure);
    return RUN_ALL_TESTS();
}
