#pragma once
// Writes the data of one archive entry into an open file: read from the
// archive, deciphered, inflated (or copied when stored), held to the
// entry's declared size and checked against its CRC. One object per thread
// that writes entries; several of them write entries of one archive at once.
//
// A small entry is written on the calling thread. A large one runs in
// stages on threads of their own, each handing pieces to the next: the
// reading and deciphering, the inflating on the calling thread, and the CRC
// and the write (a stored entry is read straight into the pieces that are
// written); so it takes as long as its slowest stage rather than their sum.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/ZipArchive.h"

class CZipEntryWriter {
public:
    // Told how far the entry's file has come.
    class Listener {
    public:
        // The first `bytes` of the entry are in its file. False: the
        // extraction is given up, and the writer stops.
        virtual bool OnWritten(uint64_t bytes) = 0;

    protected:
        ~Listener() = default;
    };

    // Entries at least this large, packed or unpacked, run in stages.
    static constexpr uint64_t kStagedSize = 4 << 20;
    // Pieces handed between stages, and how many each stage may hold: small
    // enough to stay in the processor's cache between two stages, and enough
    // of them (8 MB) that a stage put aside for a moment by a busy machine
    // does not hold up the others.
    static constexpr size_t kStagePiece = 256 * 1024;
    static constexpr int kStagePieces = 32;

    explicit CZipEntryWriter(const ziparchive::File* archive) : m_archive(archive) {}

    // Writes the entry into fd; password (null: the entry is not
    // enciphered) deciphers it. The results of CUnzipHelper::Extract: kOk,
    // kStopped (the listener gave up, or the file cannot be written),
    // kNoMemory, kBadPassword, UNZ_BADZIPFILE (data missing, or more of it
    // than declared), Z_DATA_ERROR, UNZ_CRCERROR.
    int Write(const ziparchive::Entry& entry, const char* password, int fd, Listener& listener);

private:
    int WriteSmall(const ziparchive::Entry& entry, const char* password, int fd, Listener& listener);
    int WriteStaged(const ziparchive::Entry& entry, const char* password, int fd, Listener& listener);

    const ziparchive::File* m_archive;
    std::unique_ptr<char[]> m_in;
    std::unique_ptr<char[]> m_out;
};
