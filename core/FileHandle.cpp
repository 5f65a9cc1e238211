/*
 * Opens a C stream from wide strings and closes it once, reporting whether the buffered data got
 * out.
 */
#include "core/FileHandle.h"

#include "platform/Text.h"

CFileHandle::CFileHandle(const std::wstring& path, const std::wstring& mode)
    : m_file(std::fopen(platform::FileName(path).c_str(), platform::ToUtf8(mode).c_str())) {}

bool CFileHandle::Close() {
    if (!m_file) return true;
    const bool closed = std::fclose(m_file) == 0;
    m_file = nullptr;
    return closed;
}
