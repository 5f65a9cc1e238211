#include "core/ZipEntryWriter.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <zlib.h>

#include "core/UnzipHelper.h"
#include "core/ZipDecipher.h"
#include "platform/Bytes.h"
#include "platform/RegularFile.h"

namespace {

constexpr int kOk = CUnzipHelper::kOk;
constexpr int kStopped = CUnzipHelper::kStopped;
constexpr int kNoMemory = CUnzipHelper::kNoMemory;
constexpr int kMethodDeflated = 8;
constexpr size_t kPiece = CUnzipHelper::kReadSize;

// What an entry's output must add up to: never more than its declared size
// (an entry that would grow past it is refused, not cut), and in the end
// exactly that size with the declared CRC.
class OutputCheck {
public:
    explicit OutputCheck(const unz_file_info64& info) : m_info(info) {}
    int Take(const char* data, size_t size) {
        if (size > m_info.uncompressed_size - m_written) return UNZ_BADZIPFILE;
        m_crc = crc32_z(m_crc, platform::AsBytes(data), size);
        m_written += size;
        return kOk;
    }
    uint64_t Written() const { return m_written; }
    bool Whole() const { return m_written == m_info.uncompressed_size && m_crc == m_info.crc; }

private:
    const unz_file_info64& m_info;
    uint64_t m_written = 0;
    uLong m_crc = crc32(0L, Z_NULL, 0);
};

// The entry's data as it lies in the archive, read piece by piece behind
// the encryption header.
class DataReader {
public:
    DataReader(const ziparchive::File* archive, const ziparchive::Entry& entry)
        : m_archive(archive), m_position(entry.dataStart), m_remaining(entry.info.compressed_size) {}

    // Reads and checks the encryption header; kOk, kBadPassword or UNZ_BADZIPFILE.
    int OpenEnciphered(CZipDecipher& decipher, const unz_file_info64& info) {
        char header[CZipDecipher::kHeaderSize];
        if (m_remaining < sizeof header) return UNZ_BADZIPFILE;
        if (int e = Read(header, sizeof header); e != kOk) return e;
        return decipher.CheckHeader(header, info) ? kOk : CUnzipHelper::kBadPassword;
    }
    // The next piece of up to `capacity` bytes into out; size 0 at the end.
    int Next(char* out, size_t capacity, size_t& size) {
        size = static_cast<size_t>(std::min<uint64_t>(m_remaining, capacity));
        return Read(out, size);
    }
    bool AtEnd() const { return m_remaining == 0; }

private:
    int Read(char* out, size_t size) {
        if (size && !ziparchive::ReadDataAt(m_archive, m_position, out, size)) return UNZ_BADZIPFILE;
        m_position += size;
        m_remaining -= size;
        return kOk;
    }
    const ziparchive::File* m_archive;
    uint64_t m_position;
    uint64_t m_remaining;
};

// Raw deflate from next(data, size) (size 0: no more input) into pieces of
// `piece` bytes from buffer() (null: given up), each full but the last,
// handed to emit(buffer, size).
template <class Next, class Buffer, class Emit>
int Inflate(Next&& next, Buffer&& buffer, Emit&& emit, size_t piece) {
    z_stream zs{};
    if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) return kNoMemory;
    struct InflateEnd {
        z_stream* zs;
        ~InflateEnd() { inflateEnd(zs); }
    } guard{&zs};
    bool inputEnd = false;
    int z = Z_OK;
    while (z != Z_STREAM_END) {
        char* out = buffer();
        if (!out) return kStopped;
        zs.next_out = platform::AsBytes(out);
        zs.avail_out = static_cast<uInt>(piece);
        while (zs.avail_out > 0 && z != Z_STREAM_END) {
            if (zs.avail_in == 0 && !inputEnd) {
                const char* data = nullptr;
                size_t size = 0;
                if (int e = next(data, size); e != kOk) return e;
                inputEnd = size == 0;
                // Zlib takes input it does not change as non-const.
                zs.next_in = platform::AsBytes(const_cast<char*>(data));
                zs.avail_in = static_cast<uInt>(size);
            }
            z = inflate(&zs, Z_NO_FLUSH);
            if (z == Z_MEM_ERROR) return kNoMemory;
            // Z_BUF_ERROR with every byte of the entry given: the stream is cut short.
            if (z == Z_NEED_DICT || z == Z_DATA_ERROR || z == Z_STREAM_ERROR ||
                (z == Z_BUF_ERROR && zs.avail_in == 0 && inputEnd))
                return Z_DATA_ERROR;
        }
        if (int e = emit(out, piece - zs.avail_out); e != kOk) return e;
    }
    return kOk;
}

// Pieces handed from one stage to the next: a fixed set of buffers that go
// round, so that a fast stage waits for a slow one instead of filling memory.
class Relay {
public:
    bool Allocate(int count, size_t size) {
        for (int i = 0; i < count; ++i) {
            std::unique_ptr<char[]> buffer(new (std::nothrow) char[size]);
            if (!buffer) return false;
            m_empty.push_back(buffer.get());
            m_owned.push_back(std::move(buffer));
        }
        return true;
    }
    // An empty buffer; null once given up.
    char* TakeEmpty() {
        std::unique_lock<std::mutex> g(m_lock);
        m_change.wait(g, [this] { return !m_empty.empty() || m_abandoned; });
        if (m_abandoned) return nullptr;
        char* buffer = m_empty.back();
        m_empty.pop_back();
        return buffer;
    }
    void PutFull(char* buffer, size_t size) {
        Change([&] { m_full.emplace_back(buffer, size); });
    }
    // The next full piece; false at the end or once given up.
    bool TakeFull(char*& buffer, size_t& size) {
        std::unique_lock<std::mutex> g(m_lock);
        m_change.wait(g, [this] { return !m_full.empty() || m_finished || m_abandoned; });
        if (m_abandoned || m_full.empty()) return false;
        std::tie(buffer, size) = m_full.front();
        m_full.pop_front();
        return true;
    }
    void GiveBack(char* buffer) {
        Change([&] { m_empty.push_back(buffer); });
    }
    void Finish() {
        Change([&] { m_finished = true; });
    }
    void Abandon() {
        Change([&] { m_abandoned = true; });
    }

private:
    template <class F>
    void Change(F&& change) {
        {
            std::lock_guard<std::mutex> g(m_lock);
            change();
        }
        m_change.notify_all();
    }
    std::mutex m_lock;
    std::condition_variable m_change;
    std::vector<std::unique_ptr<char[]>> m_owned;
    std::vector<char*> m_empty;
    std::deque<std::pair<char*, size_t>> m_full;
    bool m_finished = false;
    bool m_abandoned = false;
};

// Joins a stage's thread however the stage that started it ends.
struct Joiner {
    std::thread thread;
    ~Joiner() {
        if (thread.joinable()) thread.join();
    }
};

} // namespace

int CZipEntryWriter::Write(const ziparchive::Entry& entry, const char* password, int fd, Listener& listener) {
    const unz_file_info64& info = entry.info;
    if (info.uncompressed_size >= kStagedSize || info.compressed_size >= kStagedSize)
        return WriteStaged(entry, password, fd, listener);
    return WriteSmall(entry, password, fd, listener);
}

int CZipEntryWriter::WriteSmall(const ziparchive::Entry& entry, const char* password, int fd, Listener& listener) {
    if (!m_in) m_in.reset(new (std::nothrow) char[kPiece]);
    if (!m_out) m_out.reset(new (std::nothrow) char[kPiece]);
    if (!m_in || !m_out) return kNoMemory;

    DataReader reader(m_archive, entry);
    std::optional<CZipDecipher> decipher;
    if (password) {
        decipher.emplace(password);
        if (int e = reader.OpenEnciphered(*decipher, entry.info); e != kOk) return e;
    }
    auto next = [&](const char*& data, size_t& size) {
        int e = reader.Next(m_in.get(), kPiece, size);
        if (e == kOk && decipher) decipher->Apply(m_in.get(), size);
        data = m_in.get();
        return e;
    };
    OutputCheck output(entry.info);
    auto emit = [&](const char* data, size_t size) {
        if (size == 0) return kOk;
        if (int e = output.Take(data, size); e != kOk) return e;
        if (!platform::WriteAll(fd, {data, size})) return kStopped;
        return listener.OnWritten(output.Written()) ? kOk : kStopped;
    };

    if (entry.info.compression_method == kMethodDeflated) {
        if (int e = Inflate(next, [&] { return m_out.get(); }, emit, kPiece); e != kOk) return e;
    } else {
        while (!reader.AtEnd()) {
            const char* data = nullptr;
            size_t size = 0;
            if (int e = next(data, size); e != kOk) return e;
            if (int e = emit(data, size); e != kOk) return e;
        }
    }
    return output.Whole() ? kOk : UNZ_CRCERROR;
}

int CZipEntryWriter::WriteStaged(const ziparchive::Entry& entry, const char* password, int fd, Listener& listener) {
    const bool deflated = entry.info.compression_method == kMethodDeflated;
    DataReader reader(m_archive, entry);
    std::optional<CZipDecipher> decipher;
    if (password) {
        decipher.emplace(password);
        if (int e = reader.OpenEnciphered(*decipher, entry.info); e != kOk) return e;
    }

    // Stored entries go from the archive straight to the writing stage;
    // deflated ones are read (and deciphered) by a stage of their own, so
    // that this thread only inflates.
    Relay toWriter;
    Relay input;
    if (!toWriter.Allocate(kStagePieces, kStagePiece) || (deflated && !input.Allocate(kStagePieces, kStagePiece)))
        return kNoMemory;

    // The first failure of any stage is the entry's result; it gives the
    // other stages up.
    std::atomic<int> failure{kOk};
    auto fail = [&](int e) {
        int none = kOk;
        failure.compare_exchange_strong(none, e);
        toWriter.Abandon();
        input.Abandon();
    };

    OutputCheck output(entry.info);
    auto write = [&] {
        char* piece = nullptr;
        size_t size = 0;
        while (toWriter.TakeFull(piece, size)) {
            int e = output.Take(piece, size);
            if (e == kOk && !platform::WriteAll(fd, {piece, size})) e = kStopped;
            if (e == kOk && !listener.OnWritten(output.Written())) e = kStopped;
            if (e != kOk) return fail(e);
            toWriter.GiveBack(piece);
        }
    };
    auto readAll = [&] {
        while (!reader.AtEnd()) {
            char* piece = input.TakeEmpty();
            if (!piece) return;
            size_t size = 0;
            if (int e = reader.Next(piece, kStagePiece, size); e != kOk) return fail(e);
            if (decipher) decipher->Apply(piece, size);
            input.PutFull(piece, size);
        }
        input.Finish();
    };

    Joiner writer, readerStage;
    try {
        writer.thread = std::thread(write);
        if (deflated) readerStage.thread = std::thread(readAll);
    } catch (const std::system_error&) {
        fail(kNoMemory);
    }

    int result = kOk;
    if (failure.load() == kOk && !deflated) {
        while (result == kOk && !reader.AtEnd()) {
            char* piece = toWriter.TakeEmpty();
            size_t size = 0;
            if (!piece) break;
            result = reader.Next(piece, kStagePiece, size);
            if (result != kOk) break;
            if (decipher) decipher->Apply(piece, size);
            toWriter.PutFull(piece, size);
        }
    } else if (failure.load() == kOk) {
        char* held = nullptr;  // the piece of input that inflate reads from
        auto next = [&](const char*& data, size_t& size) {
            if (held) input.GiveBack(held);
            held = nullptr;
            size = 0;
            if (input.TakeFull(held, size)) data = held;
            else if (failure.load() != kOk) return kStopped;
            return kOk;
        };
        auto emit = [&](char* piece, size_t size) {
            if (size == 0) toWriter.GiveBack(piece);
            else toWriter.PutFull(piece, size);
            return kOk;
        };
        result = Inflate(next, [&] { return toWriter.TakeEmpty(); }, emit, kStagePiece);
    }
    if (result != kOk) fail(result);
    toWriter.Finish();
    if (writer.thread.joinable()) writer.thread.join();
    input.Abandon();  // an inflate stream that ended before its input did
    if (readerStage.thread.joinable()) readerStage.thread.join();

    if (failure.load() != kOk) return failure.load();
    return output.Whole() ? kOk : UNZ_CRCERROR;
}
