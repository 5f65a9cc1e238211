/*
 * A watcher thread sleeps until the running test's deadline and ends the process when that test
 * has not changed by then. The listener callbacks publish the test's name, start time and a change
 * count under one mutex, then wake the watcher.
 */
#include "support/TestDeadline.h"

#include <cstdio>
#include <cstdlib>

namespace testsupport {

// The watcher is the last member declared, so its thread starts once everything it reads is built.
TestDeadline::TestDeadline(std::chrono::seconds limit) : m_limit(limit), m_watcher([this] { Watch(); }) {}

TestDeadline::~TestDeadline() {
    {
        std::lock_guard lock(m_mutex);
        m_done = true;
    }
    m_changed.notify_all();
    m_watcher.join();
}

void TestDeadline::OnTestStart(const ::testing::TestInfo& test) {
    {
        std::lock_guard lock(m_mutex);
        m_test = std::string(test.test_suite_name()) + "." + test.name();
        m_started = std::chrono::steady_clock::now();
        ++m_changes;
    }
    m_changed.notify_all();
}

void TestDeadline::OnTestEnd(const ::testing::TestInfo&) {
    {
        std::lock_guard lock(m_mutex);
        m_test.clear();
        ++m_changes;
    }
    m_changed.notify_all();
}

void TestDeadline::Watch() {
    std::unique_lock lock(m_mutex);
    while (!m_done) {
        if (m_test.empty()) {
            m_changed.wait(lock);
            continue;
        }
        // The count tells a new test from the old one even when both start and end slip by before
        // this thread wakes.
        const unsigned seen = m_changes;
        if (m_changed.wait_until(lock, m_started + m_limit, [&] { return m_done || m_changes != seen; })) continue;
        std::fprintf(stderr, "[  HUNG    ] %s still ran after %lld s; the test program ends here\n", m_test.c_str(),
                     static_cast<long long>(m_limit.count()));
        std::fflush(stderr);
        // Runs no destructors or exit handlers, which could block on whatever the hung test holds.
        std::_Exit(1);
    }
}

} // namespace testsupport
