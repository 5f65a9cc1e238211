#pragma once
// The frame of a small window class that worker tests instantiate worker
// templates with: it registers itself as the workers' target, owns their
// thread manager, and on destruction drops what is still queued and ends
// its workers before it withdraws. Header only: for test programs that link
// the workers.
//
//     class MyWnd : public testsupport::WorkerWindow<MyWnd> {
//     public:
//         void OnSomething(intptr_t first, intptr_t second);
//     };
#include "api/ThreadFuncFrame.h"
#include "core/WindowMultiThreadManager.h"

namespace testsupport {

template <class Wnd>
class WorkerWindow : public CMsgDispatch<Wnd> {
public:
    // While this base is built or destroyed the object is no Wnd yet (or
    // any more), so its address is only named, never used as a Wnd: Wnd
    // derives from this class alone, at the same address.
    WorkerWindow() { WorkerTarget<Wnd>::Set(reinterpret_cast<Wnd*>(this)); }
    ~WorkerWindow() override {
        this->RevokePosts();
        threads.TerminateAll();
        WorkerTarget<Wnd>::Clear(reinterpret_cast<Wnd*>(this));
    }

    CWindowMultiThreadManager threads;
};

} // namespace testsupport
