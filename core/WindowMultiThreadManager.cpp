/*
 * Runs functions on their own threads and keeps each thread's handle until someone can join it.
 * StartThread records function, argument and handle under one id, and ThreadProc looks them up,
 * runs the function and hands its own handle to the finished list. The next start or TerminateAll
 * joins that list. Where locks nest, the order is handleLock, funcLock, paramLock.
 */
#include "core/WindowMultiThreadManager.h"

#include <atomic>
#include <exception>
#include <system_error>

#include "core/MsgDispatch.h"

namespace {
// Shared by all managers, so two windows' workers do not draw the same id from one count.
std::atomic<uint32_t> g_nextThreadId{1};
thread_local uint32_t t_currentId = 0;
} // namespace

CWindowMultiThreadManager::~CWindowMultiThreadManager() { TerminateAll(); }

uint32_t CWindowMultiThreadManager::CurrentThreadId() { return t_currentId; }

uint32_t CWindowMultiThreadManager::StartThread(ThreadFunc func, intptr_t param) {
    JoinFinished();
    CScopedLock h(&handleLock);
    if (stopping) return 0;
    uint32_t id = g_nextThreadId.fetch_add(1);
    // After 4294967295 the counter wraps and the draw gives 0, so a second draw is taken.
    if (id == 0) id = g_nextThreadId.fetch_add(1);  // 0 means "no thread"
    {
        CScopedLock f(&funcLock);
        CScopedLock p(&paramLock);
        funcs[id] = func;
        params[id] = param;
    }
    try {
        // The new thread reads its function under funcLock, so it can only
        // begin once its entries exist; handleLock stays held until its
        // handle is stored, so its RemoveThread finds the handle.
        handles.emplace(id, std::thread(&CWindowMultiThreadManager::ThreadProc, this, id));
    } catch (const std::system_error&) {
        CScopedLock f(&funcLock);
        CScopedLock p(&paramLock);
        funcs.erase(id);
        params.erase(id);
        return 0;
    }
    return id;
}

void CWindowMultiThreadManager::ThreadProc(CWindowMultiThreadManager* manager, uint32_t id) {
    t_currentId = id;
    platform::SetCurrentStopToken(&manager->stop);
    ThreadFunc func = manager->GetThreadFunc(id);
    intptr_t param = manager->GetThreadParam(id);
    if (func) {
        // An exception that left the thread's function would end the whole process.
        try {
            func(param);
        } catch (const std::exception& e) {
            dispatch_detail::ReportHandlerException(e.what());
        } catch (...) {
            dispatch_detail::ReportHandlerException("unknown exception in a worker");
        }
    }
    manager->RemoveThread(id, false);
    platform::SetCurrentStopToken(nullptr);
    t_currentId = 0;
}

void CWindowMultiThreadManager::RemoveThread(uint32_t id, bool terminate) {
    std::thread self;
    {
        CScopedLock h(&handleLock);
        auto it = handles.find(id);
        if (it != handles.end()) {
            self = std::move(it->second);
            handles.erase(it);
        }
        CScopedLock f(&funcLock);
        funcs.erase(id);
        CScopedLock p(&paramLock);
        params.erase(id);
        // A thread cannot join itself, and destroying a joinable std::thread ends the process, so
        // the handle is parked for JoinFinished.
        if (self.joinable() && !terminate) {
            finished.push_back(std::move(self));
            return;
        }
    }
    if (self.joinable()) {
        if (self.get_id() == std::this_thread::get_id()) {
            self.detach();
            return;
        }
        stop.RequestStop();
        self.join();
    }
}

void CWindowMultiThreadManager::TerminateAll() {
    std::map<uint32_t, std::thread> running;
    {
        CScopedLock h(&handleLock);
        // Set under the same lock as the swap: a concurrent StartThread has either stored its
        // handle, which is joined below, or returns 0.
        stopping = true;
        running.swap(handles);
    }
    stop.RequestStop();
    // Joined without handleLock, because each ending worker needs it in RemoveThread; there it
    // finds no handle and just erases its entries.
    for (auto& [id, t] : running) {
        if (t.joinable()) t.join();
    }
    JoinFinished();
}

void CWindowMultiThreadManager::JoinFinished() {
    std::vector<std::thread> done;
    {
        CScopedLock h(&handleLock);
        done.swap(finished);
    }
    for (auto& t : done) {
        // True when a worker whose handle is already parked starts another thread; joining itself
        // would fail.
        if (t.get_id() == std::this_thread::get_id()) t.detach();
        else if (t.joinable()) t.join();
    }
}

CWindowMultiThreadManager::ThreadFunc CWindowMultiThreadManager::GetThreadFunc(uint32_t id) {
    CScopedLock f(&funcLock);
    auto it = funcs.find(id);
    return it == funcs.end() ? nullptr : it->second;
}

intptr_t CWindowMultiThreadManager::GetThreadParam(uint32_t id) {
    CScopedLock p(&paramLock);
    auto it = params.find(id);
    return it == params.end() ? 0 : it->second;
}

size_t CWindowMultiThreadManager::RunningCount() {
    CScopedLock h(&handleLock);
    // Counts stored handles, so it drops to 0 once TerminateAll has swapped them out, even while
    // workers are still ending.
    return handles.size();
}
