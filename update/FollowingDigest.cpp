#include "update/FollowingDigest.h"

#include <sys/stat.h>

#include "platform/Text.h"

CFollowingDigest::CFollowingDigest(std::wstring path)
    : m_path(std::move(path)), m_relay(kBlockSize, kBlocks, [this](const char* data, size_t size) {
          CMd5A::Update(m_context, data, size);
          m_hashed += static_cast<int64_t>(size);
          return true;
      }) {
    CMd5A::Init(m_context);
    // Without a thread the follower vouches for nothing: the file is hashed whole.
    m_valid = m_relay.Start();
}

void CFollowingDigest::OnFileData(int64_t fileOffset, const char* data, size_t size) {
    if (fileOffset != m_fed) {
        // Not the bytes right after those seen: whatever the file holds now,
        // the digest of the pieces is not the file's.
        Invalidate();
        m_fed = -1;
    }
    if (!m_valid || size == 0) return;
    m_fed += static_cast<int64_t>(size);
    m_valid = m_relay.Append(data, size);
}

void CFollowingDigest::Invalidate() {
    m_valid = false;
    m_relay.GiveUp();
}

std::string CFollowingDigest::Finish() {
    const bool hashedAll = m_relay.Finish() && m_valid;
    struct stat st;
    if (!hashedAll || m_fed != m_hashed || ::stat(platform::FileName(m_path).c_str(), &st) != 0 ||
        !S_ISREG(st.st_mode) || st.st_size != m_hashed)
        return {};
    unsigned char digest[16];
    CMd5A::Final(digest, m_context);
    m_valid = false;  // the context is spent
    return CMd5A::ToHex(digest);
}
