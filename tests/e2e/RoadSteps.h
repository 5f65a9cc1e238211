#pragma once
// Tests that are the steps of one road, in order, on one client: the road
// is made once for the suite where the machine has what it needs, and once
// a step failed the steps after it do not run.
#include <gtest/gtest.h>

#include "e2e/ClientHarness.h"

namespace e2e {

template <class Road>
class RoadSteps : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!ClientHarness::MissingToolOrWine()) road = new Road;
    }
    static void TearDownTestSuite() {
        delete road;
        road = nullptr;
    }
    void SetUp() override {
        if (auto missing = ClientHarness::MissingToolOrWine()) GTEST_SKIP() << *missing;
        ASSERT_TRUE(road);
        ASSERT_FALSE(stopped) << "an earlier step of the road failed";
    }
    void TearDown() override { stopped = stopped || HasFailure(); }

    static inline Road* road = nullptr;
    static inline bool stopped = false;
};

} // namespace e2e
