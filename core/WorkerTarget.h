#pragma once
// How a worker thread reaches the window it works for: the one registered
// window of a class, the typed post to it, and the start value a thread
// function is handed.
//
// A window class Wnd derives from CMsgDispatch<Wnd>, registers itself in its
// constructor (WorkerTarget<Wnd>::Set(this)) and withdraws in its destructor
// once its workers have ended (WorkerTarget<Wnd>::Clear(this)). A worker
// posts with PostCall<Wnd>(&Wnd::Handler, args...): the arguments must fit
// the handler's parameters (checked when it compiles), and an owned object
// travels as a std::unique_ptr that the handler takes over.
#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>

#include "core/MsgDispatch.h"
#include "platform/StopToken.h"

// The window of class Wnd that workers post to: the one live window of that
// class. A post made while no window is registered is dropped and its
// arguments freed.
template <class Wnd>
class WorkerTarget {
public:
    static void Set(Wnd* window) { s_window.store(window); }
    // Withdraws the window only when it is still the registered one, so a
    // window that ends after a newer one of its class took over changes nothing.
    static void Clear(Wnd* window) { s_window.compare_exchange_strong(window, nullptr); }
    static Wnd* Get() { return s_window.load(); }

private:
    static inline std::atomic<Wnd*> s_window{nullptr};
};

// Queues handler(args...) on the registered window of class Wnd. Dropped,
// its arguments freed, when no window is registered or when the calling
// worker was asked to stop because its window is going away.
template <class Wnd, class H, class... A>
void PostCall(H handler, A&&... args) {
    if (platform::StopRequestedOnThisThread()) return;
    if (Wnd* window = WorkerTarget<Wnd>::Get())
        static_cast<CMsgDispatch<Wnd>&>(*window).PostMsg(handler, std::forward<A>(args)...);
}

// The start value of a thread function: the heap object its starter handed
// over (CWindowMultiThreadManager::StartThread), owned from here on.
template <class T>
std::unique_ptr<T> TakeOwned(intptr_t param) {
    // The thread function's one argument is untyped; the starter put a T there.
    return std::unique_ptr<T>(reinterpret_cast<T*>(param));
}

// A start value the starter keeps (the object that runs the thread), and
// the value it hands over for it.
template <class T>
T* StartValue(intptr_t param) {
    return reinterpret_cast<T*>(param);  // the thread function's one argument is untyped
}
inline intptr_t StartValueOf(void* object) {
    return reinterpret_cast<intptr_t>(object);  // the thread function's one argument is untyped
}

// The same as a record of the worker's own: a null value is an empty record.
template <class T>
T TakeCopy(intptr_t param) {
    std::unique_ptr<T> record = TakeOwned<T>(param);
    return record ? T(std::move(*record)) : T();
}
