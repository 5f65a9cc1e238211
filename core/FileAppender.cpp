#include "core/FileAppender.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <unistd.h>

namespace {

bool WriteAll(int fd, const char* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

bool CFileAppender::Append(const char* data, size_t size) {
    if (!m_thread.joinable()) {
        if (m_failed) return false;
        if (m_appended + size > kInlineBytes) {
            try {
                m_thread = std::thread(&CFileAppender::Run, this);
            } catch (const std::system_error&) {
                // No thread: the pieces are written here, as the first ones were.
            }
        }
        if (!m_thread.joinable()) {
            m_appended += size;
            m_failed = !WriteAll(m_fd, data, size);
            return !m_failed;
        }
    }
    m_appended += size;
    while (size > 0) {
        if (m_block.capacity() < kBlockSize) m_block.reserve(kBlockSize);
        const size_t n = std::min(size, kBlockSize - m_block.size());
        m_block.insert(m_block.end(), data, data + n);
        data += n;
        size -= n;
        if (m_block.size() == kBlockSize && !Hand()) return false;
    }
    return true;
}

bool CFileAppender::Hand() {
    std::unique_lock<std::mutex> g(m_lock);
    m_change.wait(g, [this] { return m_waiting.size() < kBlocks || m_failed; });
    if (m_failed) return false;
    m_waiting.push_back(std::move(m_block));
    m_block.clear();
    if (!m_spare.empty()) {
        m_block = std::move(m_spare.back());
        m_spare.pop_back();
    }
    g.unlock();
    m_change.notify_all();
    return true;
}

void CFileAppender::Run() {
    std::unique_lock<std::mutex> g(m_lock);
    for (;;) {
        m_change.wait(g, [this] { return !m_waiting.empty() || m_finishing; });
        if (m_waiting.empty()) return;
        std::vector<char> piece = std::move(m_waiting.front());
        m_waiting.pop_front();
        g.unlock();
        const bool written = WriteAll(m_fd, piece.data(), piece.size());
        g.lock();
        if (!written) {
            m_failed = true;
            m_waiting.clear();
        }
        piece.clear();
        m_spare.push_back(std::move(piece));
        m_change.notify_all();
    }
}

bool CFileAppender::Finish() {
    if (m_thread.joinable()) {
        if (!m_block.empty()) Hand();
        {
            std::lock_guard<std::mutex> g(m_lock);
            m_finishing = true;
        }
        m_change.notify_all();
        m_thread.join();
    }
    return !m_failed;
}
