#pragma once
// The per-window queue of calls that worker threads hand to their window.
//
// A worker posts a member function of the window with two pointer-sized
// arguments; the call runs later on the UI thread (the thread that built the
// window), in the order of the posts. Arguments that point to heap objects
// belong to the handler once the call runs. A post may carry the objects as
// std::unique_ptr: should the call never run (the window went away first), the
// queue frees them itself.
#include <concepts>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include <glib.h>

#include "platform/MainContext.h"

namespace dispatch_detail {
void ReportHandlerException(const char* what);
}

template <class T>
class CMsgDispatch {
public:
    using Handler = void (T::*)(intptr_t first, intptr_t second);
    using ArgFree = void (*)(intptr_t);

    // One argument of a post: a plain value, or an owned heap object that the
    // queue frees when the call is dropped.
    struct PostArg {
        intptr_t value = 0;
        ArgFree free = nullptr;

        // Any integer, a literal 0 included (a non-template constructor from
        // intptr_t would make 0 ambiguous with the null pointer one below).
        template <std::integral I>
        PostArg(I v) : value(static_cast<intptr_t>(v)) {}  // NOLINT: implicit by design
        PostArg(std::nullptr_t) {}         // NOLINT
        template <class A>
        PostArg(std::unique_ptr<A> p)  // NOLINT
            : value(reinterpret_cast<intptr_t>(p.release())),
              free([](intptr_t v) { delete reinterpret_cast<A*>(v); }) {}
    };

    struct DispatchMsg {
        Handler handler = nullptr;
        intptr_t first = 0;
        intptr_t second = 0;
        ArgFree freeFirst = nullptr;
        ArgFree freeSecond = nullptr;
    };

    CMsgDispatch() : m_state(std::make_shared<State>()) {
        m_state->owner = this;
        m_state->context = platform::RefCurrentContext();
    }

    virtual ~CMsgDispatch() {
        RevokePosts();
        g_main_context_unref(m_state->context);
    }

    // From here on posts are dropped, and the calls still queued are dropped
    // with their owned arguments freed. A window's destructor calls it first.
    void RevokePosts() {
        std::deque<DispatchMsg> dropped;
        {
            std::lock_guard<std::mutex> g(m_state->lock);
            m_state->owner = nullptr;
            dropped.swap(m_state->queue);
        }
        for (auto& m : dropped) FreeArgs(m);
    }

    CMsgDispatch(const CMsgDispatch&) = delete;
    CMsgDispatch& operator=(const CMsgDispatch&) = delete;

    // Callable from any thread. Queues the call and wakes the UI thread once.
    void PostMsg(Handler handler, PostArg first, PostArg second) {
        PushMsg(DispatchMsg{handler, first.value, second.value, first.free, second.free});
    }

    void PushMsg(const DispatchMsg& msg) {
        bool accepted = false;
        bool wake = false;
        {
            std::lock_guard<std::mutex> g(m_state->lock);
            accepted = m_state->owner != nullptr;
            if (accepted) {
                m_state->queue.push_back(msg);
                wake = !m_state->wakePending;
                m_state->wakePending = true;
            }
        }
        if (!accepted) {
            FreeArgs(msg);  // the window is going away: the call is dropped
            return;
        }
        if (wake) {
            std::weak_ptr<State> weak = m_state;
            platform::PostToContext(m_state->context, [weak] {
                if (auto state = weak.lock()) Drain(state);
            });
        }
    }

    bool PopMsg(DispatchMsg& out) {
        std::lock_guard<std::mutex> g(m_state->lock);
        if (m_state->queue.empty()) return false;
        out = m_state->queue.front();
        m_state->queue.pop_front();
        return true;
    }

    // Runs every queued call on the window, on the UI thread. The lock is held
    // only while an entry is taken, never while a handler runs, so a handler may
    // post again or open a modal loop that drains further calls.
    // A handler may destroy the window, so the drain holds its own reference
    // to the queue's state rather than the window's member.
    void DispatchMsgs() {
        std::shared_ptr<State> state = m_state;
        Drain(state);
    }

    // Calls queued and not yet run (for tests and busy checks).
    size_t PendingCount() const {
        std::lock_guard<std::mutex> g(m_state->lock);
        return m_state->queue.size();
    }

private:
    struct State {
        std::mutex lock;
        std::deque<DispatchMsg> queue;
        bool wakePending = false;
        CMsgDispatch* owner = nullptr;
        GMainContext* context = nullptr;
    };

    static void FreeArgs(const DispatchMsg& m) {
        if (m.freeFirst && m.first) m.freeFirst(m.first);
        if (m.freeSecond && m.second) m.freeSecond(m.second);
    }

    static void Drain(const std::shared_ptr<State>& state) {
        {
            std::lock_guard<std::mutex> g(state->lock);
            state->wakePending = false;
        }
        for (;;) {
            DispatchMsg msg;
            CMsgDispatch* owner;
            {
                std::lock_guard<std::mutex> g(state->lock);
                owner = state->owner;
                if (!owner || state->queue.empty()) return;
                msg = state->queue.front();
                state->queue.pop_front();
            }
            T* window = static_cast<T*>(owner);
            try {
                (window->*msg.handler)(msg.first, msg.second);
            } catch (const std::exception& e) {
                dispatch_detail::ReportHandlerException(e.what());
            } catch (...) {
                dispatch_detail::ReportHandlerException("unknown exception");
            }
        }
    }

    std::shared_ptr<State> m_state;
};
