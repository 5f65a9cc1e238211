#include "update/FollowingDigest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <vector>

#include "platform/Text.h"

namespace {

constexpr size_t kBlock = 1 << 20;

} // namespace

CFollowingDigest::CFollowingDigest(std::wstring path) : m_path(std::move(path)) {
    CMd5A::Init(m_context);
    m_thread = std::thread(&CFollowingDigest::Follow, this);
}

CFollowingDigest::~CFollowingDigest() {
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

void CFollowingDigest::Poke() {
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_poked = true;
    }
    m_wake.notify_one();
}

void CFollowingDigest::Invalidate() {
    std::lock_guard<std::mutex> g(m_lock);
    m_valid = false;
}

std::string CFollowingDigest::Finish() {
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_finishing = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();

    struct stat st;
    std::lock_guard<std::mutex> g(m_lock);
    if (!m_valid || !m_done || ::stat(platform::FileName(m_path).c_str(), &st) != 0 || st.st_size != m_hashed)
        return {};
    unsigned char digest[16];
    CMd5A::Final(digest, m_context);
    m_valid = false;  // the context is spent
    return CMd5A::ToHex(digest);
}

bool CFollowingDigest::CatchUp(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0 || st.st_size < m_hashed) return false;
    if (m_block.empty()) m_block.resize(kBlock);
    while (m_hashed < st.st_size) {
        const size_t want = static_cast<size_t>(std::min<int64_t>(kBlock, st.st_size - m_hashed));
        const ssize_t got = ::pread(fd, m_block.data(), want, m_hashed);
        if (got <= 0) return false;
        CMd5A::Update(m_context, m_block.data(), static_cast<size_t>(got));
        m_hashed += got;
    }
    return true;
}

void CFollowingDigest::Follow() {
    const std::string name = platform::FileName(m_path);
    int fd = -1;
    for (;;) {
        bool finishing;
        {
            std::unique_lock<std::mutex> g(m_lock);
            m_wake.wait_for(g, std::chrono::milliseconds(20), [this] { return m_poked || m_finishing || m_stopping; });
            if (m_stopping || !m_valid) break;
            m_poked = false;
            finishing = m_finishing;
        }
        if (fd < 0) fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
        // Read after the last look at the flags: once finishing, the file is
        // closed and whole, and this reads it to its end.
        const bool ok = fd < 0 ? !finishing : CatchUp(fd);
        std::lock_guard<std::mutex> g(m_lock);
        if (!ok) m_valid = false;
        if (finishing || !m_valid) {
            m_done = finishing;
            break;
        }
    }
    if (fd >= 0) ::close(fd);
}
