#pragma once
// Tests that are the steps of one road, in order, on one client: the road
// is made once for the suite where the machine has what it needs, and once
// a step failed the steps after it do not run.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "e2e/ClientHarness.h"
#include "platform/Process.h"

namespace e2e {

template <class Road>
class RoadSteps : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!Missing()) road = new Road;
    }
    static void TearDownTestSuite() {
        delete road;
        road = nullptr;
    }
    void SetUp() override {
        if (auto missing = Missing()) GTEST_SKIP() << *missing;
        ASSERT_TRUE(road);
        ASSERT_FALSE(stopped) << "an earlier step of the road failed";
    }
    void TearDown() override { stopped = stopped || HasFailure(); }

    // What the machine lacks for the road (the harness's tools, wine).
    static std::optional<std::string> Missing() {
        if (auto missing = ClientHarness::MissingTool()) return missing;
        if (platform::Process::FindWine().empty()) return "no wine";
        return std::nullopt;
    }

    static inline Road* road = nullptr;
    static inline bool stopped = false;
};

} // namespace e2e
