#pragma once
// A critical section as an object, re-entrant for the thread that holds it,
// and a scoped holder that does nothing when given a null lock.
#include <mutex>

class CCritSec {
public:
    CCritSec() = default;
    CCritSec(const CCritSec&) = delete;
    CCritSec& operator=(const CCritSec&) = delete;

    void Lock() { m_mutex.lock(); }
    void Unlock() { m_mutex.unlock(); }

    // Lets std::lock_guard / std::unique_lock take a CCritSec as well.
    void lock() { Lock(); }
    void unlock() { Unlock(); }

private:
    std::recursive_mutex m_mutex;
};

class CScopedLock {
public:
    explicit CScopedLock(CCritSec* lock) : m_lock(lock) {
        if (m_lock) m_lock->Lock();
    }
    ~CScopedLock() {
        if (m_lock) m_lock->Unlock();
    }
    CScopedLock(const CScopedLock&) = delete;
    CScopedLock& operator=(const CScopedLock&) = delete;

private:
    CCritSec* m_lock;
};
