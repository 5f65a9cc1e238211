#pragma once
// The client killed (SIGKILL) at random moments of its work, as a crash or a
// power cut would: the kills are shared out among parts that run as tests of
// their own (the parameter), each kept short on a busy machine.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <thread>

#include "e2e/ClientHarness.h"

namespace e2e {

class KillTest : public ::testing::Test, public ::testing::WithParamInterface<int> {
public:
    static constexpr int kParts = 2;

protected:
    // A fresh service, and the install reported by an earlier run. A test
    // that derives from this goes on only when !IsSkipped().
    void SetUp() override {
        if (auto missing = ClientHarness::MissingTool()) GTEST_SKIP() << *missing;
        ClientHarness::Service().Reset();
        client.WriteSetupIni("[install]\nreported=1\nchannel=1001\nhomepage_style=1\n");
    }

    ClientHarness client;
};

// The random moments of the kills, from a seed that the test's record and
// each of its failures name.
class KillMoments {
public:
    KillMoments()
        : m_seed(std::random_device()()), m_random(m_seed), m_trace(__FILE__, __LINE__, "seed " + std::to_string(m_seed)) {
        ::testing::Test::RecordProperty("seed", std::to_string(m_seed));
    }
    // Waits for a moment between from and to.
    void Wait(std::chrono::milliseconds from, std::chrono::milliseconds to) {
        std::uniform_int_distribution<int64_t> moment(from.count(), to.count());
        std::this_thread::sleep_for(std::chrono::milliseconds(moment(m_random)));
    }
    // Kills the client at a moment of the span from now.
    void KillWithin(ClientHarness& client, std::chrono::milliseconds span) {
        Wait(std::chrono::milliseconds(0), span);
        client.Kill();
    }
    // The time from start to now, to take as a span.
    static std::chrono::milliseconds Since(std::chrono::steady_clock::time_point start) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    }

private:
    unsigned m_seed;
    std::mt19937 m_random;
    ::testing::ScopedTrace m_trace;
};

} // namespace e2e
