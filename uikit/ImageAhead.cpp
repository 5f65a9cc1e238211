/*
 * Keeps pictures decoded on worker threads until the window asks for them. DecodeAhead reads and
 * decodes a file with no lock held and hands the result to one shared store; TakeDecodedAhead
 * takes it out again if the file's bytes are still the same. The store's mutex guards the queue,
 * its byte total and the timer flag. Pictures that are not taken go by age, through a timer on the
 * main loop, or when the total grows too large.
 */
#include <deque>
#include <mutex>
#include <utility>

#include <glib.h>

#include "uikit/Image.h"

namespace uikit {

namespace {

// A picture waits at least kKeepSeconds and at most twice that.
constexpr int kKeepSeconds = 5;
// A single larger picture is still kept, because Add stops dropping at the last entry.
constexpr size_t kMaxPixelBytes = 64u << 20;

// Owns a reference to surface but has no destructor that gives it back, so entries must leave the
// queue through Erase.
struct Waiting {
    std::wstring path;
    std::string bytes;
    cairo_surface_t* surface = nullptr;
    int width = 0;
    int height = 0;
    int64_t decodedAt = 0;
    size_t pixelBytes = 0;
};

// Workers add, the window's thread takes; oldest first.
class Store {
public:
    void Add(Waiting w) {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Two workers may have decoded one file at the same time.
        if (Holds(w.path)) {
            cairo_surface_destroy(w.surface);
            return;
        }
        m_pixelBytes += w.pixelBytes;
        m_waiting.push_back(std::move(w));
        while (m_pixelBytes > kMaxPixelBytes && m_waiting.size() > 1) DropFront();
        if (!m_sweepQueued) {
            m_sweepQueued = true;
            g_timeout_add_seconds(2 * kKeepSeconds, &Store::Sweep, this);
        }
    }

    bool Has(const std::wstring& path) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return Holds(path);
    }

    // Removes the entry for the path even when its bytes differ, since the picture is then stale.
    // The caller owns the returned surface; width and height are written only on success.
    cairo_surface_t* Take(const std::wstring& path, const std::string& bytes, int* width, int* height) {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_waiting.begin(); it != m_waiting.end(); ++it) {
            if (it->path != path) continue;
            cairo_surface_t* surface = nullptr;
            if (it->bytes == bytes) {
                // Cleared so that Erase does not destroy the surface being handed out.
                surface = std::exchange(it->surface, nullptr);
                *width = it->width;
                *height = it->height;
            }
            Erase(it);
            return surface;
        }
        return nullptr;
    }

    size_t Count() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_waiting.size();
    }

    void DropBefore(int64_t monotonicUs) {
        std::lock_guard<std::mutex> lock(m_mutex);
        while (!m_waiting.empty() && m_waiting.front().decodedAt < monotonicUs) DropFront();
    }

private:
    static gboolean Sweep(gpointer self) {
        auto* store = static_cast<Store*>(self);
        // A sweep at 10 s drops what was decoded before 5 s; a picture from 6 s stays for the next
        // sweep.
        store->DropBefore(g_get_monotonic_time() - kKeepSeconds * G_USEC_PER_SEC);
        // DropBefore locks the same non-recursive mutex, so the lock is taken only after it
        // returns.
        std::lock_guard<std::mutex> lock(store->m_mutex);
        // One timer at a time; it keeps going while pictures wait.
        store->m_sweepQueued = !store->m_waiting.empty();
        return store->m_sweepQueued ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
    }

    bool Holds(const std::wstring& path) const {
        for (const Waiting& w : m_waiting)
            if (w.path == path) return true;
        return false;
    }

    void DropFront() { Erase(m_waiting.begin()); }

    void Erase(std::deque<Waiting>::iterator it) {
        m_pixelBytes -= it->pixelBytes;
        if (it->surface) cairo_surface_destroy(it->surface);
        m_waiting.erase(it);
    }

    std::mutex m_mutex;
    std::deque<Waiting> m_waiting;
    size_t m_pixelBytes = 0;
    bool m_sweepQueued = false;
};

// Never destroyed: a worker may still decode, or the timer fire, while the
// process ends.
Store& TheStore() {
    static Store* store = new Store;
    return *store;
}

} // namespace

void DecodeAhead(const std::wstring& path) {
    if (TheStore().Has(path)) return;
    Waiting w;
    w.path = path;
    if (!ReadImageBytes(path, w.bytes)) return;
    w.surface = DecodeImage(w.bytes, &w.width, &w.height);
    if (!w.surface) return;
    w.decodedAt = g_get_monotonic_time();
    // Widened before multiplying: a stride of 65536 and 40000 rows give 2621440000, more than an
    // int holds.
    w.pixelBytes = static_cast<size_t>(cairo_image_surface_get_stride(w.surface)) * static_cast<size_t>(w.height);
    TheStore().Add(std::move(w));
}

cairo_surface_t* TakeDecodedAhead(const std::wstring& path, const std::string& bytes, int* width, int* height) {
    return TheStore().Take(path, bytes, width, height);
}

size_t PicturesDecodedAhead() { return TheStore().Count(); }

void DropPicturesDecodedBefore(int64_t monotonicUs) { TheStore().DropBefore(monotonicUs); }

} // namespace uikit
