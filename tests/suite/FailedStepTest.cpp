// A failed step ends its test and only its test: a fatal assertion inside a
// helper stops the test there, and an exception out of a test body fails that
// test while the program goes on with the next.
#include <gtest/gtest.h>

#include <stdexcept>

#include "SelfRun.h"

namespace {

void FailingHelper() { ASSERT_TRUE(false) << "the helper's step failed"; }

} // namespace

// Run only in a program of their own, by the test below.
TEST(FailedStepCase, DISABLED_HelperFails) {
    FailingHelper();
    ADD_FAILURE() << "ran on after the helper";
}
TEST(FailedStepCase, DISABLED_BodyThrows) { throw std::invalid_argument("thrown by the body"); }
TEST(FailedStepCase, DISABLED_NextTestRuns) { SUCCEED(); }

TEST(FailedStep, EndsItsTestAndTheProgramGoesOn) {
    suitetest::Captured run = suitetest::RunSelf("FailedStepCase.*");
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find("the helper's step failed"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("ran on after the helper"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("thrown by the body"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("[  FAILED  ] FailedStepCase.DISABLED_BodyThrows"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("[       OK ] FailedStepCase.DISABLED_NextTestRuns"), std::string::npos) << run.output;
}
