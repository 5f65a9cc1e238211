#pragma once
// Unpacks a whole zip archive into a folder: plugin, game and one-click add-on
// packages after their download and digest check. One object per extraction,
// run on the worker thread that owns it.
//
// Several threads write the entries at once (core/ZipEntryWriter.h writes
// one), no more than the processors the process may use (core/UnzipCpus.h;
// with one, the calling thread writes them all), while the calling thread
// counts them in archive order: the progress function and the stop checks
// run on the calling thread only, each block is counted once it is in its
// file, and the result is that of the first entry in archive order that
// failed, as if the entries were written one after the other. An
// extraction that fails or is stopped leaves no file that was not counted
// whole.
#include <cstdint>
#include <string>
#include <vector>

#include <minizip/unzip.h>

#include "core/ZipArchive.h"

class CUnzipHelper {
public:
    // (user data, bytes written so far, total low 32 bits, total high 32 bits);
    // false stops the extraction. The same form as the digest's progress, so
    // one function serves both steps of an install.
    using ProgressFunc = bool (*)(void* userData, const uint64_t* done, uint32_t totalLow, uint32_t totalHigh);

    // Results of Extract besides minizip's own negative codes. UNZ_BADZIPFILE
    // (-103) also refuses an archive whose entries share bytes and an entry
    // that holds more than its declared size.
    static constexpr int kOk = 0;
    static constexpr int kCannotOpen = 1;       // the archive cannot be opened
    static constexpr int kStopped = -1;         // stopped, or an output file/folder cannot be written
    static constexpr int kNoMemory = -104;      // no memory for the copy buffers
    static constexpr int kBadPassword = -106;   // an encrypted entry with a missing or wrong password
    static constexpr int kUnsafeName = -107;    // an entry name that would leave the target folder
    static constexpr int kNoSpace = -108;       // the declared total exceeds the target's free space

    // Entries are counted in blocks of this size, and the progress function
    // runs after each block.
    static constexpr size_t kCopyBlockSize = 8192;
    // The archive is read, and output files written, in pieces of up to this
    // size (a multiple of the block).
    static constexpr size_t kReadSize = 256 * 1024;
    // Threads that write entries at once, at most (no more than there are
    // processors).
    static constexpr unsigned kMaxWriters = 4;

    CUnzipHelper() = default;
    CUnzipHelper(const CUnzipHelper&) = delete;
    CUnzipHelper& operator=(const CUnzipHelper&) = delete;

    // Unpacks every entry of zipPath below destDir (a "/" is appended unless it
    // ends in one; folders are made as needed; existing files are replaced).
    // password (may be null) opens entries with the traditional zip encryption.
    // 0 on success, 1 when the archive cannot be opened, otherwise negative.
    // Nothing is written for an archive whose entries overlap or whose
    // declared total does not fit the target's free space.
    int Extract(const std::wstring& zipPath, const std::wstring& destDir, const char* password,
                ProgressFunc progress, void* userData);

    // Makes the folder and its missing parents ("/" separates them); true when
    // it exists afterwards as a folder.
    static bool CreateDirectories(const std::wstring& path);

    uint64_t Done() const { return m_done; }
    uint64_t Total() const { return m_total; }

private:
    class Writers;

    // The sum of the entries' declared sizes.
    uint64_t GetTotalSize() const;
    // Reads the entries and the total, and refuses what must not be written.
    int CheckBeforeWriting(unzFile archive);
    int ExtractAll(const char* password);
    // Counts what the writing threads write until they are done; the result.
    int FollowWriters(Writers& writers);
    // Counts what has reached the files of the entries from the head up to
    // `end`; kOk, or the result of an entry that failed, or kStopped.
    int CountWritten(Writers& writers, size_t end);
    // Counts a block of output and reports it; kStopped when asked to stop.
    int ReportBlock(size_t size);

    std::wstring m_zipPath;
    std::wstring m_destDir;
    void* m_userData = nullptr;
    ProgressFunc m_progress = nullptr;
    uint64_t m_done = 0;
    uint64_t m_total = 0;

    // Per extraction: the open archive (entry data is read through it) and
    // its entries, read while checking that they lie apart.
    ziparchive::File* m_file = nullptr;
    std::vector<ziparchive::Entry> m_entries;
    // The first entry not yet counted whole, and how much of it is counted.
    size_t m_head = 0;
    uint64_t m_counted = 0;
};
