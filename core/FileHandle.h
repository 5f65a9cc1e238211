#pragma once
// The holder of one C file stream, which may be null: the stream is closed
// when the holder goes, on every way out of the code that opened it.
#include <cstdio>
#include <string>

class CFileHandle {
public:
    // Opens path (through its UTF-8 file name) with a C mode ("ab+", "rb").
    CFileHandle(const std::wstring& path, const std::wstring& mode);
    // Takes over an open stream (or none).
    explicit CFileHandle(FILE* stream) : m_file(stream) {}
    ~CFileHandle() { Close(); }
    CFileHandle(const CFileHandle&) = delete;
    CFileHandle& operator=(const CFileHandle&) = delete;

    FILE* Get() const { return m_file; }
    explicit operator bool() const { return m_file != nullptr; }

    // Closes the stream when it is open; false when closing it failed (what
    // was buffered did not reach the file). A second call does nothing.
    bool Close();

private:
    FILE* m_file = nullptr;
};
