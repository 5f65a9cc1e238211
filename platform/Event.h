#pragma once
// A manual-reset event: Set() wakes every waiter and stays set until Reset().
// The state lives under the mutex, so a Set() between a waiter's check and its
// wait is never lost.
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace platform {

class Event {
public:
    explicit Event(bool initiallySet = false) : m_set(initiallySet) {}

    void Set() {
        {
            std::lock_guard<std::mutex> g(m_mutex);
            m_set = true;
        }
        m_cv.notify_all();
    }
    void Reset() {
        std::lock_guard<std::mutex> g(m_mutex);
        m_set = false;
    }
    bool IsSet() const {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_set;
    }
    void Wait() {
        std::unique_lock<std::mutex> g(m_mutex);
        m_cv.wait(g, [this] { return m_set; });
    }
    // True when the event was set within the time-out.
    bool WaitFor(std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> g(m_mutex);
        return m_cv.wait_for(g, timeout, [this] { return m_set; });
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_set;
};

} // namespace platform
