#pragma once
// Writes the data of one archive entry into an open file: read from the
// archive, deciphered, inflated (or copied when stored), held to the
// entry's declared size and checked against its CRC. One object per thread
// that writes entries; several of them write entries of one archive at once.
//
// A small entry, or any entry when the process has one processor, is
// written on the calling thread. A large one is written in two stages, the
// second on a thread of its own, handing pieces from one to the other, so
// that it takes as long as the slower stage rather than the sum of both:
// with a password, reading and deciphering (by far the slowest step) and
// then the rest; otherwise reading and inflating, and then the CRC and the
// write. On two processors only an enciphered entry runs in stages: a
// plain one is mostly inflating, and the CRC and the write that a second
// stage would take cost less than handing them over does while a game or
// a browser keeps the other processor busy.
#include <cstddef>
#include <cstdint>
#include <memory>

#include <zlib.h>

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
    // Pieces handed between the stages, and how many go round: together
    // small enough to stay in the processors' caches, so that the second
    // stage (and the kernel, copying what it writes) reads what the first
    // just wrote from the cache, not from memory.
    static constexpr size_t kStagePiece = 64 * 1024;
    static constexpr int kStagePieces = 8;

    // One inflate state for every entry the writer inflates, one at a
    // time: made afresh for each small file, its two allocations (the
    // 32 KB window among them) cost more than inflating the file.
    class Inflater {
    public:
        Inflater() = default;
        Inflater(const Inflater&) = delete;
        Inflater& operator=(const Inflater&) = delete;
        ~Inflater();
        // The state ready for a new raw deflate stream; null without memory.
        z_stream* Reset();

    private:
        z_stream m_stream{};
        bool m_ready = false;
    };

    // cpus: the processors the extraction may use (core/UnzipCpus.h).
    CZipEntryWriter(const ziparchive::File* archive, unsigned cpus) : m_archive(archive), m_cpus(cpus) {}

    // Writes the entry into fd; password (null: the entry is not
    // enciphered) deciphers it. The results of CUnzipHelper::Extract: kOk,
    // kStopped (the listener gave up, or the file cannot be written),
    // kNoMemory, kBadPassword, UNZ_BADZIPFILE (data missing, or more of it
    // than declared), Z_DATA_ERROR, UNZ_CRCERROR.
    int Write(const ziparchive::Entry& entry, const char* password, int fd, Listener& listener);

private:
    int WriteOnThisThread(const ziparchive::Entry& entry, const char* password, int fd, Listener& listener);
    int WriteInStages(const ziparchive::Entry& entry, const char* password, int fd, Listener& listener);
    bool AllocateBuffers();

    const ziparchive::File* m_archive;
    unsigned m_cpus;
    std::unique_ptr<char[]> m_in;
    std::unique_ptr<char[]> m_out;
    Inflater m_inflater;
};
