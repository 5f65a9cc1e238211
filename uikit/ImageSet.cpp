/*
 * Shares equal sets of state images between controls through one locked pool. Set builds the
 * wanted combination, looks it up by its atoms and points the control at the pooled entry, adding
 * it if it is new. Copies only raise a count, and the last Release takes the entry out of the
 * pool.
 */
#include "uikit/ImageSet.h"

#include <array>
#include <mutex>
#include <unordered_map>

#include "uikit/Atom.h"

namespace {

constexpr size_t kStates = static_cast<size_t>(UiImageState::Count);
using Images = std::array<UiAtom, kStates>;
// A set's identity: the atoms of its images (equal texts, equal atoms).
using SetKey = std::array<const void*, kStates>;

SetKey KeyOf(const Images& images) {
    SetKey key;
    for (size_t i = 0; i < kStates; ++i) key[i] = images[i].Key();
    return key;
}

struct SetKeyHash {
    size_t operator()(const SetKey& key) const {
        size_t h = 0;
        // Multiplying first makes the order count, so the same atoms in other states tend to hash
        // differently.
        for (const void* p : key) h = h * 1000003u ^ std::hash<const void*>()(p);
        return h;
    }
};

} // namespace

// Once pooled, images must not change, because the pool's key is made from them; refs is guarded
// by the pool's lock.
struct UiImageSet::Rep {
    Images images;
    size_t refs = 0;
};

namespace {

struct Pool {
    std::mutex lock;
    // Held as void* because Rep is private to UiImageSet and cannot be named here.
    std::unordered_map<SetKey, void*, SetKeyHash> sets;
};

Pool& ThePool() {
    static Pool* pool = new Pool;  // outlives every static control
    return *pool;
}

} // namespace

UiImageSet::UiImageSet(const UiImageSet& other) : m_rep(other.m_rep) {
    if (!m_rep) return;
    std::lock_guard<std::mutex> hold(ThePool().lock);
    ++m_rep->refs;
}

UiImageSet& UiImageSet::operator=(const UiImageSet& other) {
    if (m_rep == other.m_rep) return *this;
    UiImageSet copy(other);
    return *this = std::move(copy);
}

UiImageSet& UiImageSet::operator=(UiImageSet&& other) noexcept {
    if (this == &other) return *this;
    Release();
    m_rep = other.m_rep;
    other.m_rep = nullptr;
    return *this;
}

UiImageSet::~UiImageSet() { Release(); }

void UiImageSet::Release() {
    if (!m_rep) return;
    Rep* doomed = nullptr;
    {
        Pool& pool = ThePool();
        std::lock_guard<std::mutex> hold(pool.lock);
        // Counting down and erasing under one lock keeps Set from finding an entry that is about
        // to be deleted.
        if (--m_rep->refs == 0) {
            pool.sets.erase(KeyOf(m_rep->images));
            doomed = m_rep;
        }
    }
    m_rep = nullptr;
    delete doomed;  // its atoms take the atom pool's lock, not this one
}

const std::wstring& UiImageSet::Get(UiImageState state) const {
    static const std::wstring empty;
    return m_rep ? m_rep->images[static_cast<size_t>(state)].Str() : empty;
}

void UiImageSet::Set(UiImageState state, std::wstring_view image) {
    const size_t at = static_cast<size_t>(state);
    if (at >= kStates || Get(state) == image) return;
    Images images;
    // Copied before Release, which may delete the old set.
    if (m_rep) images = m_rep->images;
    images[at] = UiAtom(image);
    bool none = true;
    for (const UiAtom& a : images) none = none && a.Empty();
    Release();
    if (none) return;
    Pool& pool = ThePool();
    std::lock_guard<std::mutex> hold(pool.lock);
    // The key must be made before images is moved into the new entry.
    const SetKey key = KeyOf(images);
    auto it = pool.sets.find(key);
    // The atoms left in `images` when the set exists go after the lock.
    if (it == pool.sets.end()) it = pool.sets.emplace(key, new Rep{std::move(images), 0}).first;
    m_rep = static_cast<Rep*>(it->second);
    ++m_rep->refs;
}

size_t UiImageSet::PoolSize() {
    Pool& pool = ThePool();
    std::lock_guard<std::mutex> hold(pool.lock);
    return pool.sets.size();
}
