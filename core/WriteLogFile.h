#pragma once
// The program's text log: one line per call, UTF-16LE with a byte-order mark,
// begun again when it grows past a size limit. Writing never fails visibly:
// when the file cannot be written, the line is lost.
//
// Each line reads "[yyyy-mm-dd hh:mm:ss][<source> <line>]<message>\r\n" in
// local time, where <source> is the calling file's base name without its
// extension after ".\" (".\Main").
//
// Formatting follows glibc's wide printf rules: in the wide format string
// "%ls" takes a wide string (const wchar_t*) and "%s" a narrow one (UTF-8
// const char*, read as UTF-8 whatever the process locale), "%d", "%ld", ...
// as usual:
//
//     QLOG(L"%ls下载失败%ls,%ld", url.c_str(), path.c_str(), status);
//
// QLOG (core/Globals.h) writes into the program's log g_Log and fills in the
// source name and line of the calling place.
#include <cstdint>
#include <string>

#include "platform/CritSec.h"

class CWriteLogFile {
public:
    CWriteLogFile();
    virtual ~CWriteLogFile();
    CWriteLogFile(const CWriteLogFile&) = delete;
    CWriteLogFile& operator=(const CWriteLogFile&) = delete;

    // Takes the file and its limit. A file that is empty, missing or larger
    // than the limit is deleted now, so the next line begins a new one.
    void SetLogFile(const std::wstring& path, int maxSizeKB);

    // Appends one line with the message as it is (up to its first zero).
    void WriteLog(const std::wstring& source, const int& line, const std::wstring& message);

    // Appends one line with the formatted message, cut to its first 10239
    // UTF-16 units. Percent signs that the arguments bring in stay as they are.
    void WriteLogFormat(const std::wstring& source, const int& line, const wchar_t* format, ...);

    // Size of a regular file in bytes; 0 when there is none.
    uint64_t GetFileSize(const std::wstring& path);

    // ".\Name" for a source file path such as "/src/core/Name.cpp".
    static std::wstring SourceName(const char* file);

private:
    void AppendLine(const std::wstring& source, int line, const std::u16string& message);

    std::wstring path;
    int maxSizeKB = 0;
    bool enabled = true;
    CCritSec lock;
};
