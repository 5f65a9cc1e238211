#include "core/ZipEntryWriter.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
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

// Where an entry's output goes: held to the entry's declared size (an
// entry that would grow past it is refused, not cut), summed into its CRC,
// written into its file, and told to the listener.
class FileOutput {
public:
    FileOutput(const unz_file_info64& info, int fd, CZipEntryWriter::Listener& listener)
        : m_info(info), m_fd(fd), m_listener(listener) {}
    int operator()(const char* data, size_t size) {
        if (size == 0) return kOk;
        if (size > m_info.uncompressed_size - m_written) return UNZ_BADZIPFILE;
        m_crc = crc32_z(m_crc, platform::AsBytes(data), size);
        m_written += size;
        if (!platform::WriteAll(m_fd, {data, size})) return kStopped;
        return m_listener.OnWritten(m_written) ? kOk : kStopped;
    }
    // In the end exactly the declared size, with the declared CRC.
    int Finish() const { return m_written == m_info.uncompressed_size && m_crc == m_info.crc ? kOk : UNZ_CRCERROR; }

private:
    const unz_file_info64& m_info;
    int m_fd;
    CZipEntryWriter::Listener& m_listener;
    uint64_t m_written = 0;
    uLong m_crc = crc32(0L, Z_NULL, 0);
};

// The entry's data as it lies in the archive behind the encryption header,
// read piece by piece and deciphered.
class DataReader {
public:
    DataReader(const ziparchive::File* archive, const ziparchive::Entry& entry, const char* password)
        : m_archive(archive), m_info(entry.info), m_position(entry.dataStart), m_remaining(entry.info.compressed_size) {
        if (password) m_decipher.emplace(password);
    }

    // Reads and checks the encryption header, if any; kOk, kBadPassword or UNZ_BADZIPFILE.
    int Open() {
        if (!m_decipher) return kOk;
        char header[CZipDecipher::kHeaderSize];
        if (m_remaining < sizeof header) return UNZ_BADZIPFILE;
        if (int e = Read(header, sizeof header); e != kOk) return e;
        return m_decipher->CheckHeader(header, m_info) ? kOk : CUnzipHelper::kBadPassword;
    }
    // The next piece of up to `capacity` bytes into out; size 0 at the end.
    int Next(char* out, size_t capacity, size_t& size) {
        size = static_cast<size_t>(std::min<uint64_t>(m_remaining, capacity));
        int e = Read(out, size);
        if (e == kOk && m_decipher) m_decipher->Apply(out, size);
        return e;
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
    const unz_file_info64& m_info;
    std::optional<CZipDecipher> m_decipher;
    uint64_t m_position;
    uint64_t m_remaining;
};

// Raw deflate from next(data, size) (size 0: no more input) into pieces of
// `piece` bytes from buffer() (null: given up), each full but the last,
// handed to emit(buffer, size), through the writer's inflater.
template <class Next, class Buffer, class Emit>
int Inflate(CZipEntryWriter::Inflater& inflater, Next&& next, Buffer&& buffer, Emit&& emit, size_t piece) {
    z_stream* stream = inflater.Reset();
    if (!stream) return kNoMemory;
    z_stream& zs = *stream;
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

// Inflates what next() gives, or passes it on as it is for a stored entry.
template <class Next, class Buffer, class Emit>
int Unpack(CZipEntryWriter::Inflater* inflater, Next&& next, Buffer&& buffer, Emit&& emit, size_t piece) {
    if (inflater) return Inflate(*inflater, next, buffer, emit, piece);
    for (;;) {
        const char* data = nullptr;
        size_t size = 0;
        if (int e = next(data, size); e != kOk || size == 0) return e;
        if (int e = emit(data, size); e != kOk) return e;
    }
}

// Pieces handed from one stage to the next: a fixed set of buffers that go
// round, so that a fast stage waits for a slow one instead of filling
// memory. Nothing is allocated once they are there. A stage that finds
// nothing to take sleeps until half the set is there for it, not just one
// piece: on two busy processors a wake for every piece costs more than the
// work it hands over.
class Relay {
public:
    bool Allocate(int count, size_t size) {
        try {
            m_owned.reserve(count);
            m_empty.reserve(count);
            m_full.resize(count);
        } catch (const std::bad_alloc&) {
            return false;
        }
        for (int i = 0; i < count; ++i) {
            std::unique_ptr<char[]> buffer(new (std::nothrow) char[size]);
            if (!buffer) return false;
            m_empty.push_back(buffer.get());
            m_owned.push_back(std::move(buffer));
        }
        m_wakeCount = std::max<size_t>(1, count / 2);
        return true;
    }
    // An empty buffer; null once given up.
    char* TakeEmpty() {
        std::unique_lock<std::mutex> g(m_lock);
        Wait(g, m_emptyWaiting, [this] { return m_empty.size(); });
        if (m_abandoned) return nullptr;
        char* buffer = m_empty.back();
        m_empty.pop_back();
        return buffer;
    }
    void PutFull(char* buffer, size_t size) {
        Change([&] {
            m_full[(m_first + m_fullCount++) % m_full.size()] = {buffer, size};
            return m_fullWaiting && m_fullCount >= m_wakeCount;
        });
    }
    // The next full piece; false at the end or once given up.
    bool TakeFull(char*& buffer, size_t& size) {
        std::unique_lock<std::mutex> g(m_lock);
        Wait(g, m_fullWaiting, [this] { return m_fullCount; });
        if (m_abandoned || m_fullCount == 0) return false;
        std::tie(buffer, size) = m_full[m_first];
        m_first = (m_first + 1) % m_full.size();
        --m_fullCount;
        return true;
    }
    void GiveBack(char* buffer) {
        Change([&] {
            m_empty.push_back(buffer);
            return m_emptyWaiting && m_empty.size() >= m_wakeCount;
        });
    }
    void Finish() {
        Change([&] { return m_finished = true; });
    }
    void Abandon() {
        Change([&] { return m_abandoned = true; });
    }

private:
    // Returns at once when there is a piece to take (count() > 0); otherwise
    // sleeps, marked as waiting, until there are m_wakeCount of them, or
    // the end, or the relay is given up.
    template <class Count>
    void Wait(std::unique_lock<std::mutex>& g, bool& waiting, Count&& count) {
        if (count() > 0 || m_finished || m_abandoned) return;
        waiting = true;
        m_change.wait(g, [&] { return count() >= m_wakeCount || m_finished || m_abandoned; });
        waiting = false;
    }
    // change() returns whether a waiting stage is to be woken.
    template <class F>
    void Change(F&& change) {
        bool wake;
        {
            std::lock_guard<std::mutex> g(m_lock);
            wake = change();
        }
        if (wake) m_change.notify_all();
    }
    std::mutex m_lock;
    std::condition_variable m_change;
    std::vector<std::unique_ptr<char[]>> m_owned;
    std::vector<char*> m_empty;
    // The full pieces in the order they came: m_fullCount of them from m_first on, round the ring.
    std::vector<std::pair<char*, size_t>> m_full;
    size_t m_first = 0;
    size_t m_fullCount = 0;
    size_t m_wakeCount = 1;
    bool m_emptyWaiting = false;
    bool m_fullWaiting = false;
    bool m_finished = false;
    bool m_abandoned = false;
};

} // namespace

CZipEntryWriter::Inflater::~Inflater() {
    if (m_ready) inflateEnd(&m_stream);
}

z_stream* CZipEntryWriter::Inflater::Reset() {
    if (!m_ready) m_ready = inflateInit2(&m_stream, -MAX_WBITS) == Z_OK;
    else if (inflateReset(&m_stream) != Z_OK) return nullptr;
    return m_ready ? &m_stream : nullptr;
}

int CZipEntryWriter::Write(const ziparchive::Entry& entry, const char* password, int fd, Listener& listener) {
    const unz_file_info64& info = entry.info;
    const bool large = info.uncompressed_size >= kStagedSize || info.compressed_size >= kStagedSize;
    if (large && (m_cpus > 2 || (m_cpus == 2 && password))) return WriteInStages(entry, password, fd, listener);
    return WriteOnThisThread(entry, password, fd, listener);
}

bool CZipEntryWriter::AllocateBuffers() {
    if (!m_in) m_in.reset(new (std::nothrow) char[kPiece]);
    if (!m_out) m_out.reset(new (std::nothrow) char[kPiece]);
    return m_in && m_out;
}

int CZipEntryWriter::WriteOnThisThread(const ziparchive::Entry& entry, const char* password, int fd,
                                       Listener& listener) {
    if (!AllocateBuffers()) return kNoMemory;
    DataReader reader(m_archive, entry, password);
    if (int e = reader.Open(); e != kOk) return e;
    auto next = [&](const char*& data, size_t& size) {
        data = m_in.get();
        return reader.Next(m_in.get(), kPiece, size);
    };
    FileOutput output(entry.info, fd, listener);
    if (int e = Unpack(entry.info.compression_method == kMethodDeflated ? &m_inflater : nullptr, next,
                       [&] { return m_out.get(); }, output, kPiece);
        e != kOk)
        return e;
    return output.Finish();
}

int CZipEntryWriter::WriteInStages(const ziparchive::Entry& entry, const char* password, int fd, Listener& listener) {
    // Deciphering is several times slower than inflating: with a password
    // the first stage only reads and deciphers, and the second inflates.
    // Without, inflating is the slow step, and the first stage does it.
    const bool deflated = entry.info.compression_method == kMethodDeflated;
    const bool inflateFirst = deflated && !password;
    Relay relay;
    if (!AllocateBuffers() || !relay.Allocate(kStagePieces, kStagePiece)) return kNoMemory;

    // The first failure of either stage is the entry's result; it gives the
    // other stage up.
    std::atomic<int> failure{kOk};
    auto fail = [&](int e) {
        int none = kOk;
        failure.compare_exchange_strong(none, e);
        relay.Abandon();
    };

    DataReader reader(m_archive, entry, password);
    auto first = [&] {
        int e = reader.Open();
        if (inflateFirst) {
            auto next = [&](const char*& data, size_t& size) {
                data = m_in.get();
                return reader.Next(m_in.get(), kPiece, size);
            };
            auto emit = [&](char* piece, size_t size) {
                if (size == 0) relay.GiveBack(piece);
                else relay.PutFull(piece, size);
                return kOk;
            };
            if (e == kOk) e = Inflate(m_inflater, next, [&] { return relay.TakeEmpty(); }, emit, kStagePiece);
        } else {
            while (e == kOk && !reader.AtEnd()) {
                char* piece = relay.TakeEmpty();
                size_t size = 0;
                e = piece ? reader.Next(piece, kStagePiece, size) : kStopped;
                if (e == kOk) relay.PutFull(piece, size);
            }
        }
        // Stopped: the second stage gave it up, having failed or needing no more.
        if (e == kOk) relay.Finish();
        else if (e != kStopped) fail(e);
    };
    std::thread firstStage;
    try {
        firstStage = std::thread(first);
    } catch (const std::system_error&) {
        return WriteOnThisThread(entry, password, fd, listener);
    }

    FileOutput output(entry.info, fd, listener);
    char* held = nullptr;  // the piece this stage reads from
    auto next = [&](const char*& data, size_t& size) {
        if (held) relay.GiveBack(held);
        held = nullptr;
        size = 0;
        if (relay.TakeFull(held, size)) data = held;
        else if (failure.load() != kOk) return kStopped;
        return kOk;
    };
    const int result =
        Unpack(deflated && !inflateFirst ? &m_inflater : nullptr, next, [&] { return m_out.get(); }, output, kPiece);
    if (result != kOk) fail(result);
    relay.Abandon();  // a deflate stream that ended before its input did
    firstStage.join();
    return failure.load() != kOk ? failure.load() : output.Finish();
}
