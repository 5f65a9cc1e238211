#pragma once
// Cooperative stop for worker threads. A thread cannot be killed safely, so a
// window's worker manager owns one StopToken and every blocking step a worker
// takes (transfers, sleeps, waits on child processes) looks at the token of the
// thread it runs on. Threads that no manager started have no token and never
// stop early.
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace platform {

class StopToken {
public:
    void RequestStop() {
        {
            std::lock_guard<std::mutex> g(m_mutex);
            m_stop = true;
        }
        m_cv.notify_all();
    }
    bool StopRequested() const {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_stop;
    }
    // Sleeps for the given time; false when a stop cut the sleep short.
    bool SleepFor(std::chrono::milliseconds d) {
        std::unique_lock<std::mutex> g(m_mutex);
        return !m_cv.wait_for(g, d, [this] { return m_stop; });
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_stop = false;
};

// The token of the worker running on this thread (null on other threads).
StopToken* CurrentStopToken();
void SetCurrentStopToken(StopToken* token);

// True when this thread is a worker whose manager asked it to stop.
bool StopRequestedOnThisThread();

// Sleeps on this thread's token (a plain sleep where there is none); false when
// the worker was asked to stop meanwhile.
bool SleepOnThisThread(std::chrono::milliseconds d);

} // namespace platform
