/*
 * Keeps one counted copy of each distinct text in a global pool. Building an atom looks its text
 * up and shares the entry or adds one, copies raise the count, and the last release removes the
 * entry. Because equal texts share one entry, comparing pointers compares texts. The pool's mutex
 * guards the map and the counts, but not an atom object used by two threads at once.
 */
#include "uikit/Atom.h"

#include <mutex>
#include <unordered_map>

// The map key views this text, so it must not change while the entry is in the pool.
struct UiAtom::Rep {
    std::wstring text;
    size_t refs = 0;
};

namespace {

// Controls live on the UI thread, but a message box may be built on
// another one: the pool and the counts are guarded all the same.
struct Pool {
    std::mutex lock;
    // Keyed by a view of the text its entry holds.
    std::unordered_map<std::wstring_view, void*> reps;
};

Pool& ThePool() {
    static Pool* pool = new Pool;  // outlives every static control
    return *pool;
}

} // namespace

// An empty text gets no entry; a null m_rep stands for it.
UiAtom::UiAtom(std::wstring_view text) {
    if (text.empty()) return;
    Pool& pool = ThePool();
    std::lock_guard<std::mutex> hold(pool.lock);
    auto it = pool.reps.find(text);
    if (it != pool.reps.end()) {
        m_rep = static_cast<Rep*>(it->second);
    } else {
        m_rep = new Rep{std::wstring(text), 0};
        pool.reps.emplace(std::wstring_view(m_rep->text), m_rep);
    }
    ++m_rep->refs;
}

UiAtom::UiAtom(const UiAtom& other) : m_rep(other.m_rep) {
    if (!m_rep) return;
    std::lock_guard<std::mutex> hold(ThePool().lock);
    ++m_rep->refs;
}

UiAtom& UiAtom::operator=(const UiAtom& other) {
    if (m_rep == other.m_rep) return *this;
    // The count is raised before the old text is released, and the move then takes the lock
    // separately.
    UiAtom copy(other);
    return *this = std::move(copy);
}

UiAtom& UiAtom::operator=(UiAtom&& other) noexcept {
    if (this == &other) return *this;
    Release();
    m_rep = other.m_rep;
    other.m_rep = nullptr;
    return *this;
}

UiAtom::~UiAtom() { Release(); }

void UiAtom::Release() {
    if (!m_rep) return;
    Pool& pool = ThePool();
    std::lock_guard<std::mutex> hold(pool.lock);
    if (--m_rep->refs == 0) {
        // Erase before delete, as the key points into the text being freed.
        pool.reps.erase(std::wstring_view(m_rep->text));
        delete m_rep;
    }
    m_rep = nullptr;
}

// Adds nothing to the pool, but a hit counts as a holder.
UiAtom UiAtom::Find(std::wstring_view text) {
    UiAtom atom;
    if (text.empty()) return atom;
    Pool& pool = ThePool();
    std::lock_guard<std::mutex> hold(pool.lock);
    auto it = pool.reps.find(text);
    if (it == pool.reps.end()) return atom;
    atom.m_rep = static_cast<Rep*>(it->second);
    ++atom.m_rep->refs;
    return atom;
}

const std::wstring& UiAtom::Str() const {
    static const std::wstring empty;
    return m_rep ? m_rep->text : empty;
}

size_t UiAtom::PoolSize() {
    Pool& pool = ThePool();
    std::lock_guard<std::mutex> hold(pool.lock);
    return pool.reps.size();
}
