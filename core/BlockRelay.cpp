/*
 * Bytes gather in m_block on the producer's thread without a lock; a full block moves through
 * m_waiting to the relay's thread, and its emptied buffer comes back through m_spare. One mutex
 * guards both queues and the two end flags, and one condition variable wakes either side. Start
 * comes first, then the Append calls, then Finish; GiveUp can cut this short.
 */
#include "core/BlockRelay.h"

#include <algorithm>
#include <system_error>

CBlockRelay::~CBlockRelay() {
    GiveUp();
    if (m_thread.joinable()) m_thread.join();
}

bool CBlockRelay::Start() {
    if (m_thread.joinable()) return true;
    try {
        m_thread = std::thread(&CBlockRelay::Run, this);
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

bool CBlockRelay::Append(const char* data, size_t size) {
    if (!m_thread.joinable()) return false;
    while (size > 0) {
        if (m_block.capacity() < m_blockSize) m_block.reserve(m_blockSize);
        // With a block size of 4, 3 bytes gathered and 6 arriving, n is 1, then 4, then 1: two
        // blocks are handed over and one byte stays for the next call.
        const size_t n = std::min(size, m_blockSize - m_block.size());
        m_block.insert(m_block.end(), data, data + n);
        data += n;
        size -= n;
        if (m_block.size() == m_blockSize && !Hand()) return false;
    }
    return true;
}

bool CBlockRelay::Hand() {
    {
        std::unique_lock<std::mutex> g(m_lock);
        m_change.wait(g, [this] { return m_waiting.size() < m_blocks || m_givenUp; });
        if (m_givenUp) {
            m_block.clear();
            return false;
        }
        m_waiting.push_back(std::move(m_block));
        m_block.clear();
        if (!m_spare.empty()) {
            m_block = std::move(m_spare.back());
            m_spare.pop_back();
        }
    }
    m_change.notify_all();
    return true;
}

bool CBlockRelay::Finish() {
    if (m_thread.joinable()) {
        if (!m_block.empty()) Hand();
        {
            std::lock_guard<std::mutex> g(m_lock);
            m_finishing = true;
        }
        m_change.notify_all();
        // Joined before m_givenUp is read, so a consumer that refuses the very last block still
        // makes the result false.
        m_thread.join();
    }
    std::lock_guard<std::mutex> g(m_lock);
    return !m_givenUp;
}

void CBlockRelay::GiveUp() {
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_givenUp = true;
        m_waiting.clear();
    }
    m_change.notify_all();
}

void CBlockRelay::Run() {
    std::unique_lock<std::mutex> g(m_lock);
    for (;;) {
        m_change.wait(g, [this] { return !m_waiting.empty() || m_finishing || m_givenUp; });
        // m_finishing alone does not end the loop: blocks still waiting are consumed first, while
        // giving up ends it at once.
        if (m_givenUp || m_waiting.empty()) return;
        std::vector<char> block = std::move(m_waiting.front());
        m_waiting.pop_front();
        g.unlock();
        // Consumed outside the lock: the producer goes on meanwhile.
        const bool taken = m_consumer(block.data(), block.size());
        g.lock();
        if (!taken) {
            m_givenUp = true;
            m_waiting.clear();
        }
        block.clear();
        m_spare.push_back(std::move(block));
        m_change.notify_all();
    }
}
