#pragma once
// Ends a test program whose test runs far longer than any test should (a
// deadlock, a wait that never ends), naming the test, instead of leaving it
// to ctest's time-out for the whole program. The runner then ends whatever
// the program had started.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace testsupport {

class TestDeadline : public ::testing::EmptyTestEventListener {
public:
    explicit TestDeadline(std::chrono::seconds limit);
    ~TestDeadline() override;

    void OnTestStart(const ::testing::TestInfo& test) override;
    void OnTestEnd(const ::testing::TestInfo& test) override;

private:
    void Watch();

    const std::chrono::seconds m_limit;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_test;  // the running test, or empty
    std::chrono::steady_clock::time_point m_started;
    unsigned m_changes = 0;
    bool m_done = false;
    std::thread m_watcher;
};

} // namespace testsupport
