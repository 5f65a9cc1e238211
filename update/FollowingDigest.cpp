#include "update/FollowingDigest.h"

#include <sys/stat.h>

#include <algorithm>

#include "platform/Text.h"

CFollowingDigest::CFollowingDigest(std::wstring path) : m_path(std::move(path)) {
    CMd5A::Init(m_context);
    m_thread = std::thread(&CFollowingDigest::Follow, this);
}

CFollowingDigest::~CFollowingDigest() {
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_stopping = true;
    }
    m_change.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

void CFollowingDigest::OnFileData(int64_t fileOffset, const char* data, size_t size) {
    if (fileOffset != m_fed) {
        // Not the bytes right after those seen: whatever the file holds now,
        // the digest of the pieces is not the file's.
        Invalidate();
        m_fed = -1;
    }
    if (m_fed < 0 || size == 0) return;
    m_fed += static_cast<int64_t>(size);
    while (size > 0) {
        if (m_block.capacity() < kBlockSize) m_block.reserve(kBlockSize);
        const size_t n = std::min(size, kBlockSize - m_block.size());
        m_block.insert(m_block.end(), data, data + n);
        data += n;
        size -= n;
        if (m_block.size() == kBlockSize) Hand();
    }
}

void CFollowingDigest::Hand() {
    {
        std::unique_lock<std::mutex> g(m_lock);
        m_change.wait(g, [this] { return m_waiting.size() < kBlocks || !m_valid || m_stopping; });
        if (!m_valid || m_stopping) {
            m_block.clear();
            return;
        }
        m_waiting.push_back(std::move(m_block));
        m_block.clear();
        if (!m_spare.empty()) {
            m_block = std::move(m_spare.back());
            m_spare.pop_back();
        }
    }
    m_change.notify_all();
}

void CFollowingDigest::Invalidate() {
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_valid = false;
        m_waiting.clear();
    }
    m_change.notify_all();
}

std::string CFollowingDigest::Finish() {
    if (!m_block.empty()) Hand();
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_finishing = true;
    }
    m_change.notify_all();
    if (m_thread.joinable()) m_thread.join();

    struct stat st;
    std::lock_guard<std::mutex> g(m_lock);
    if (!m_valid || m_fed != m_hashed || ::stat(platform::FileName(m_path).c_str(), &st) != 0 ||
        !S_ISREG(st.st_mode) || st.st_size != m_hashed)
        return {};
    unsigned char digest[16];
    CMd5A::Final(digest, m_context);
    m_valid = false;  // the context is spent
    return CMd5A::ToHex(digest);
}

void CFollowingDigest::Follow() {
    std::unique_lock<std::mutex> g(m_lock);
    for (;;) {
        m_change.wait(g, [this] { return !m_waiting.empty() || m_finishing || m_stopping || !m_valid; });
        if (m_stopping || !m_valid || m_waiting.empty()) return;
        std::vector<unsigned char> block = std::move(m_waiting.front());
        m_waiting.pop_front();
        g.unlock();
        // Hashed outside the lock: the transfer goes on feeding meanwhile.
        CMd5A::Update(m_context, block.data(), block.size());
        g.lock();
        m_hashed += static_cast<int64_t>(block.size());
        block.clear();
        m_spare.push_back(std::move(block));
        m_change.notify_all();
    }
}
