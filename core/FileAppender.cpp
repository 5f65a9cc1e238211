/*
 * Writes pieces on the caller's thread until the next one would pass kInlineBytes, then hands them
 * to the relay, whose callback writes to the same descriptor.
 */
#include "core/FileAppender.h"

#include "platform/RegularFile.h"

CFileAppender::CFileAppender(int fd)
    : m_fd(fd), m_relay(kBlockSize, kBlocks, [fd](const char* data, size_t size) {
          return platform::WriteAll(fd, {data, size});
      }) {}

bool CFileAppender::Append(const char* data, size_t size) {
    if (!m_relay.Started()) {
        if (m_failed) return false;
        // Without a thread the pieces are written here, as the first ones were.
        if (m_appended + size > kInlineBytes) m_relay.Start();
        if (!m_relay.Started()) {
            m_appended += size;
            m_failed = !platform::WriteAll(m_fd, {data, size});
            return !m_failed;
        }
    }
    m_appended += size;
    return m_relay.Append(data, size);
}

// The relay is finished first, so that an earlier inline failure cannot skip the wait.
bool CFileAppender::Finish() { return m_relay.Finish() && !m_failed; }
