#pragma once
// The per-window queue of calls that worker threads hand to their window.
//
// A worker posts a member function of the window with the arguments it
// takes; the call runs later on the UI thread (the thread that built the
// window), in the order of the posts. The arguments travel inside the queued
// call, so an owned object (a std::unique_ptr) belongs to the handler once
// the call runs, and is freed with the call should it never run (the window
// went away first). Posting checks at compile time that the arguments fit
// the handler's parameters.
#include <concepts>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <tuple>
#include <type_traits>
#include <utility>

#include <glib.h>

#include "platform/MainContext.h"

namespace dispatch_detail {
void ReportHandlerException(const char* what);
}

template <class T>
class CMsgDispatch {
public:
    // The form of the handlers whose two arguments are plain numbers.
    using Handler = void (T::*)(intptr_t first, intptr_t second);

    // One queued call: the handler and its arguments. Destroying a call that
    // never ran frees what it carries.
    class QueuedCall {
    public:
        virtual ~QueuedCall() = default;
        virtual void Run(T& window) = 0;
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
        std::deque<std::unique_ptr<QueuedCall>> dropped;
        {
            std::lock_guard<std::mutex> g(m_state->lock);
            m_state->owner = nullptr;
            dropped.swap(m_state->queue);
        }
    }

    CMsgDispatch(const CMsgDispatch&) = delete;
    CMsgDispatch& operator=(const CMsgDispatch&) = delete;

    // Callable from any thread. Queues handler(args...) and wakes the UI
    // thread once. A handler of a base class of T is taken too.
    template <class W, class... P, class... A>
        requires std::derived_from<T, W> && (sizeof...(P) == sizeof...(A)) &&
                 (std::constructible_from<std::decay_t<P>, A &&> && ...)
    void PostMsg(void (W::*handler)(P...), A&&... args) {
        PushCall(std::make_unique<BoundCall<W, void (W::*)(P...), std::decay_t<P>...>>(handler,
                                                                                       std::forward<A>(args)...));
    }

    // Queues a call made elsewhere (a worker's outcome, for one).
    void PushCall(std::unique_ptr<QueuedCall> call) {
        bool wake = false;
        {
            std::lock_guard<std::mutex> g(m_state->lock);
            // A window that is going away drops the call; its arguments are
            // freed as it goes out of scope, outside the lock.
            if (!m_state->owner) return;
            m_state->queue.push_back(std::move(call));
            wake = !m_state->wakePending;
            m_state->wakePending = true;
        }
        if (wake) {
            std::weak_ptr<State> weak = m_state;
            platform::PostToContext(m_state->context, [weak] {
                if (auto state = weak.lock()) Drain(state);
            });
        }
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
    // The arguments are kept as values (a text passed to a const reference
    // parameter is held as its own copy) and moved into the handler.
    template <class W, class H, class... V>
    class BoundCall final : public QueuedCall {
    public:
        template <class... A>
        explicit BoundCall(H handler, A&&... args) : m_handler(handler), m_args(std::forward<A>(args)...) {}
        void Run(T& window) override { Invoke(window, std::index_sequence_for<V...>{}); }

    private:
        template <size_t... I>
        void Invoke(W& window, std::index_sequence<I...>) {
            (window.*m_handler)(std::move(std::get<I>(m_args))...);
        }

        H m_handler;
        std::tuple<V...> m_args;
    };

    struct State {
        std::mutex lock;
        std::deque<std::unique_ptr<QueuedCall>> queue;
        bool wakePending = false;
        CMsgDispatch* owner = nullptr;
        GMainContext* context = nullptr;
    };

    static void Drain(const std::shared_ptr<State>& state) {
        {
            std::lock_guard<std::mutex> g(state->lock);
            state->wakePending = false;
        }
        for (;;) {
            std::unique_ptr<QueuedCall> call;
            CMsgDispatch* owner;
            {
                std::lock_guard<std::mutex> g(state->lock);
                owner = state->owner;
                if (!owner || state->queue.empty()) return;
                call = std::move(state->queue.front());
                state->queue.pop_front();
            }
            T* window = static_cast<T*>(owner);
            try {
                call->Run(*window);
            } catch (const std::exception& e) {
                dispatch_detail::ReportHandlerException(e.what());
            } catch (...) {
                dispatch_detail::ReportHandlerException("unknown exception");
            }
        }
    }

    std::shared_ptr<State> m_state;
};
