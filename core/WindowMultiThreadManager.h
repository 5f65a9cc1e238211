#pragma once
// Worker threads of one window. Each thread runs one function with one
// pointer-sized argument, which the function owns. Threads are never killed:
// the owner's destructor calls TerminateAll, which asks every worker to stop
// through the manager's stop token (transfers, sleeps and waits observe it)
// and joins them all.
#include <cstdint>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "platform/CritSec.h"
#include "platform/StopToken.h"

class CWindowMultiThreadManager {
public:
    using ThreadFunc = void (*)(intptr_t param);

    CWindowMultiThreadManager() = default;
    virtual ~CWindowMultiThreadManager();
    CWindowMultiThreadManager(const CWindowMultiThreadManager&) = delete;
    CWindowMultiThreadManager& operator=(const CWindowMultiThreadManager&) = delete;

    // Starts func(param) on a new thread and returns its id (never 0, never
    // reused in the process). Returns 0 when no thread could be started or the
    // manager is already stopping; the argument is then not run.
    uint32_t StartThread(ThreadFunc func, intptr_t param);

    // The same with an owned argument, freed when the thread cannot start.
    template <class A>
    uint32_t StartThread(ThreadFunc func, std::unique_ptr<A> param) {
        // The thread function's one argument is untyped.
        uint32_t id = StartThread(func, reinterpret_cast<intptr_t>(param.get()));
        if (id != 0) param.release();
        return id;
    }

    // Asks every running thread to stop and waits until all have ended.
    // No new thread starts afterwards.
    void TerminateAll();

    // Forgets a thread; with terminate set the caller also waits for it to end
    // (after asking the whole manager to stop, the only safe way to end it).
    void RemoveThread(uint32_t id, bool terminate);

    ThreadFunc GetThreadFunc(uint32_t id);
    intptr_t GetThreadParam(uint32_t id);

    // Number of threads that run now.
    size_t RunningCount();

    // The id of the manager thread running the caller; 0 on other threads.
    static uint32_t CurrentThreadId();

private:
    static void ThreadProc(CWindowMultiThreadManager* manager, uint32_t id);
    void JoinFinished();

    CCritSec handleLock;
    std::map<uint32_t, std::thread> handles;
    CCritSec funcLock;
    std::map<uint32_t, ThreadFunc> funcs;
    CCritSec paramLock;
    std::map<uint32_t, intptr_t> params;

    // Threads whose function has returned, joined at the next start or stop.
    std::vector<std::thread> finished;
    platform::StopToken stop;
    bool stopping = false;
};
