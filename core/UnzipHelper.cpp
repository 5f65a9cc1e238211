#include "core/UnzipHelper.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <string_view>
#include <thread>
#include <unordered_set>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "core/UnzipCpus.h"
#include "core/ZipEntryWriter.h"
#include "platform/StopToken.h"
#include "platform/Text.h"

namespace {

constexpr unsigned long kFlagEncrypted = 0x1;
constexpr unsigned long kFlagUtf8Name = 0x800;
constexpr int kMethodStored = 0;
constexpr int kMethodDeflated = 8;

// ---- Entry names --------------------------------------------------------------

// The entry name as a path below the target folder, appended to out (the
// folder, ending in "/"): "\" becomes "/", empty and "." parts drop out.
// False for names that would leave the folder: absolute names, a drive
// letter, ".." parts, or a zero character.
bool AppendEntryPath(std::wstring name, std::wstring& out, bool& isFolder) {
    for (wchar_t& ch : name)
        if (ch == L'\\') ch = L'/';
    isFolder = !name.empty() && name.back() == L'/';
    if (!name.empty() && name.front() == L'/') return false;
    if (name.size() >= 2 && name[1] == L':' && ((name[0] >= L'A' && name[0] <= L'Z') || (name[0] >= L'a' && name[0] <= L'z')))
        return false;
    if (name.find(L'\0') != std::wstring::npos) return false;
    const size_t folderEnd = out.size();
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find(L'/', start);
        if (end == std::wstring::npos) end = name.size();
        std::wstring_view part(name.data() + start, end - start);
        if (part == L"..") return false;
        if (!part.empty() && part != L".") {
            if (out.size() > folderEnd) out += L'/';
            out += part;
        }
        start = end + 1;
    }
    return true;
}

std::wstring DecodeEntryName(const std::string& raw, unsigned long flags) {
    // Most names are ASCII, which reads the same in both encodings; a
    // conversion costs more than the rest of what an entry takes on this
    // thread.
    if (std::all_of(raw.begin(), raw.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x80; }))
        return std::wstring(raw.begin(), raw.end());
    return (flags & kFlagUtf8Name) ? platform::FromUtf8(raw) : platform::FromCp936(raw);
}

bool IsFolder(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int OpenOutput(const std::string& name, int flags) {
    int fd;
    do {
        fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK | flags, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Opens an existing file under an entry's name to be replaced; whatever else
// stands under its name (a FIFO, a device) is not written into.
int ReplaceOutputFile(const std::string& name) {
    int fd = OpenOutput(name, O_TRUNC);
    struct stat st;
    if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The free space for the user on the file system that holds path, or of the
// nearest folder above it that exists; nothing when it cannot be told.
std::optional<uint64_t> FreeSpace(std::string path) {
    for (;;) {
        struct statvfs fs;
        if (::statvfs(path.c_str(), &fs) == 0) return static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
        size_t slash = path.find_last_of('/', path.size() > 1 ? path.size() - 2 : 0);
        if (errno != ENOENT || slash == std::string::npos) return std::nullopt;
        path.resize(slash == 0 ? 1 : slash);
    }
}

} // namespace

// ---- Writing threads -------------------------------------------------------------

// The threads that write the entries, and what the counting thread learns
// from them. The entries go out in batches, runs of consecutive entries of
// one folder: each thread writes a batch one entry after the other, so that
// the threads create their files in different folders (the kernel creates
// the files of one folder one at a time) and the counting thread needs
// waking about once a batch, not once an entry. The counting thread follows
// the first entry not yet counted (the head). A file that is there before
// its entry comes (an existing file, or one of an earlier entry of the same
// name) is only replaced in the head's turn, so that it is replaced in
// archive order and never before an earlier entry failed.
//
// With one processor there are no threads: the calling thread writes the
// entries in archive order and counts each block as it reaches its file.
class CUnzipHelper::Writers {
public:
    struct Entry {
        std::wstring outPath;
        bool unsafe = false;
        bool isFolder = false;
        bool sharesName = false;  // an earlier entry has the same path
        std::atomic<uint64_t> written{0};
        std::atomic<bool> done{false};
        int result = kOk;       // read once done
        bool fileMade = false;  // our file stands under outPath; read after the threads ended
    };
    struct Batch {
        size_t begin = 0;
        size_t end = 0;
        std::atomic<uint64_t> written{0};  // by its entries, together
        std::atomic<bool> done{false};
        // The entry its thread waits to replace a file with, once it waits.
        std::atomic<size_t> turnWanted{0};
    };

    // A batch ends at a change of folder, or at this many entries or bytes
    // declared, whichever comes first.
    static constexpr size_t kBatchEntries = 128;
    static constexpr uint64_t kBatchBytes = 2 << 20;
    // The counting thread is woken at the latest when its batch has this much
    // more in its files, so that a large entry is counted as it is written.
    static constexpr uint64_t kWakeStep = 1 << 20;

    // cpus: the processors the extraction may use, which CZipEntryWriter
    // needs to tell whether a large entry may take a thread of its own.
    Writers(const std::vector<ziparchive::Entry>& entries, const std::wstring& destDir, ziparchive::File* file,
            const char* password, unsigned cpus)
        : m_entries(entries), m_state(new Entry[entries.size()]), m_file(file), m_password(password),
          m_cpus(cpus) {
        // Views of the paths, which stay where they are.
        std::unordered_set<std::wstring_view> paths;
        paths.reserve(entries.size());
        std::wstring_view batchFolder;
        std::vector<size_t> starts;
        uint64_t batchBytes = 0;
        for (size_t i = 0; i < entries.size(); ++i) {
            Entry& e = m_state[i];
            const std::string& raw = entries[i].rawName;
            e.outPath.reserve(destDir.size() + raw.size());
            e.outPath = destDir;
            e.unsafe = !AppendEntryPath(DecodeEntryName(raw, entries[i].info.flag), e.outPath, e.isFolder);
            e.isFolder = e.isFolder || e.outPath.size() == destDir.size();
            e.sharesName = !e.unsafe && !paths.insert(e.outPath).second;
            // A folder entry goes with the files inside it that follow it.
            std::wstring_view folder = e.outPath;
            if (e.unsafe) folder = {};
            else if (!e.isFolder) folder = FolderOf(folder);
            const uint64_t size = entries[i].info.uncompressed_size;
            if (starts.empty() || folder != batchFolder || e.unsafe || i - starts.back() >= kBatchEntries ||
                batchBytes >= kBatchBytes) {
                starts.push_back(i);
                batchFolder = folder;
                batchBytes = 0;
            }
            batchBytes += std::min(size, kBatchBytes);
        }
        m_batches.reset(new Batch[starts.size()]);
        m_batchCount = starts.size();
        for (size_t b = 0; b < starts.size(); ++b) {
            m_batches[b].begin = starts[b];
            m_batches[b].end = b + 1 < starts.size() ? starts[b + 1] : entries.size();
        }
    }

    // A counting thread that leaves early must not leave a writer waiting
    // for a turn that never comes.
    ~Writers() {
        Abandon();
        Join();
    }

    // Starts up to `count` threads; false when none could start.
    bool Start(unsigned count) {
        try {
            for (unsigned i = 0; i < std::min<size_t>(count, m_batchCount); ++i)
                m_threads.emplace_back(&Writers::Work, this);
        } catch (const std::system_error&) {
        }
        return !m_threads.empty();
    }
    // Writes every entry on this thread instead, counting as it goes; the
    // result of the count.
    int WriteHere(CUnzipHelper& counter) {
        m_counter = &counter;
        Work();
        return m_countResult;
    }

    size_t Size() const { return m_entries.size(); }
    Entry& At(size_t index) { return m_state[index]; }
    size_t BatchCount() const { return m_batchCount; }
    const Batch& BatchAt(size_t index) const { return m_batches[index]; }

    // Waits until the batch is done, has `wakeAt` bytes or more in its files,
    // or its thread waits for a turn after `head` (the first entry not yet
    // counted, which is in the batch).
    void WaitForBatch(size_t batch, size_t head, uint64_t wakeAt) {
        std::unique_lock<std::mutex> g(m_lock);
        m_headBatch.store(batch);
        m_head.store(head);
        m_wakeAt.store(wakeAt);
        m_change.wait(g, [&] { return Ready(batch); });
    }
    // The head was counted whole: the next entry is the head.
    void Advance(size_t next) {
        m_head.store(next);
        if (m_turnWaiters.load() > 0) Signal();
    }
    // Nothing more is written: threads end their entries as soon as they can.
    void Abandon() {
        m_abandoned.store(true);
        Signal();
    }
    void Join() {
        for (std::thread& t : m_threads)
            if (t.joinable()) t.join();
    }

private:
    class Listener final : public CZipEntryWriter::Listener {
    public:
        Listener(Writers& writers, size_t batch, size_t index) : m_writers(writers), m_batch(batch), m_index(index) {}
        bool OnWritten(uint64_t bytes) override {
            std::atomic<uint64_t>& written = m_writers.m_state[m_index].written;
            m_writers.m_batches[m_batch].written.fetch_add(bytes - written.load());
            written.store(bytes);
            m_writers.Changed(m_batch);
            return !m_writers.m_abandoned.load();
        }

    private:
        Writers& m_writers;
        size_t m_batch;
        size_t m_index;
    };

    static std::wstring_view FolderOf(std::wstring_view path) {
        const size_t slash = path.rfind(L'/');
        return slash == 0 || slash == std::wstring::npos ? L"/" : path.substr(0, slash);
    }

    // What the counting thread waits for in the batch (see WaitForBatch).
    bool Ready(size_t batch) const {
        const Batch& b = m_batches[batch];
        return b.done.load() || b.written.load() >= m_wakeAt.load() || b.turnWanted.load() > m_head.load() ||
               m_abandoned.load();
    }
    void Signal() {
        { std::lock_guard<std::mutex> g(m_lock); }
        m_change.notify_all();
    }
    // Only the head's batch is waited for; the others are counted once it is done.
    void SignalIfReady(size_t batch) {
        if (m_headBatch.load() == batch && Ready(batch)) Signal();
    }
    // An entry of the batch has more in its file, or is done.
    void Changed(size_t batch) {
        if (!m_counter) return SignalIfReady(batch);
        if (m_countResult == kOk) m_countResult = m_counter->CountWritten(*this, Size());
        if (m_countResult != kOk) Abandon();
    }

    void Work() {
        CZipEntryWriter writer(m_file, m_cpus);
        std::wstring lastFolder;
        while (!m_abandoned.load() && m_firstFailure.load() == SIZE_MAX) {
            const size_t batch = m_nextBatch.fetch_add(1);
            if (batch >= m_batchCount) break;
            Batch& b = m_batches[batch];
            // Entries behind one that failed no longer matter: the extraction
            // fails there at the latest.
            for (size_t index = b.begin; index < b.end && !m_abandoned.load() && index < m_firstFailure.load();
                 ++index) {
                Entry& e = m_state[index];
                // Nothing may escape a thread of ours: it would end the process.
                try {
                    e.result = WriteEntry(batch, index, writer, lastFolder);
                } catch (const std::bad_alloc&) {
                    e.result = kNoMemory;
                }
                if (e.result != kOk) NoteFailure(index);
                e.done.store(true);
                Changed(batch);
            }
            b.done.store(true);
            Changed(batch);
        }
    }

    void NoteFailure(size_t index) {
        size_t first = m_firstFailure.load();
        while (index < first && !m_firstFailure.compare_exchange_weak(first, index)) {
        }
    }

    // Waits for the entry's turn; false when the extraction was given up.
    bool WaitForTurn(size_t batch, size_t index) {
        m_batches[batch].turnWanted.store(index);
        SignalIfReady(batch);
        std::unique_lock<std::mutex> g(m_lock);
        m_turnWaiters.fetch_add(1);
        m_change.wait(g, [&] { return m_head.load() >= index || m_abandoned.load(); });
        m_turnWaiters.fetch_sub(1);
        return !m_abandoned.load();
    }

    // The entries of one folder cost one check.
    static bool EnsureFolder(std::wstring_view folder, std::wstring& lastFolder) {
        if (!lastFolder.empty() && folder == lastFolder) return true;
        if (!CUnzipHelper::CreateDirectories(std::wstring(folder))) return false;
        lastFolder = folder;
        return true;
    }

    int OpenFile(size_t batch, size_t index) {
        const Entry& e = m_state[index];
        const std::string name = platform::FileName(e.outPath);
        if (e.sharesName && !WaitForTurn(batch, index)) return -1;
        // Most entries land where nothing was: a file made new needs no check.
        int fd = OpenOutput(name, O_EXCL);
        if (fd >= 0 || errno != EEXIST) return fd;
        if (!e.sharesName && !WaitForTurn(batch, index)) return -1;
        return ReplaceOutputFile(name);
    }

    int WriteEntry(size_t batch, size_t index, CZipEntryWriter& writer, std::wstring& lastFolder) {
        Entry& e = m_state[index];
        const ziparchive::Entry& entry = m_entries[index];
        if (e.unsafe) return kUnsafeName;
        if (e.isFolder) return EnsureFolder(e.outPath, lastFolder) ? kOk : kStopped;
        if (!EnsureFolder(FolderOf(e.outPath), lastFolder)) return kStopped;

        const bool encrypted = (entry.info.flag & kFlagEncrypted) != 0;
        if (encrypted && (!m_password || !*m_password)) return kBadPassword;
        if (entry.info.compression_method != kMethodStored && entry.info.compression_method != kMethodDeflated)
            return UNZ_BADZIPFILE;
        const int fd = OpenFile(batch, index);
        if (fd < 0) return kStopped;
        e.fileMade = true;

        Listener listener(*this, batch, index);
        int result = writer.Write(entry, encrypted ? m_password : nullptr, fd, listener);
        if (::close(fd) != 0 && result == kOk) result = kStopped;
        // A file whose data turned out to be damaged (or deciphered with the
        // wrong password), or that was cut short, must not stay behind
        // under its name.
        if (result != kOk) {
            ::unlink(platform::FileName(e.outPath).c_str());
            e.fileMade = false;
        }
        return result;
    }

    const std::vector<ziparchive::Entry>& m_entries;
    std::unique_ptr<Entry[]> m_state;
    std::unique_ptr<Batch[]> m_batches;
    size_t m_batchCount = 0;
    ziparchive::File* m_file;
    const char* m_password;
    unsigned m_cpus;
    // Counts on the writing thread itself (WriteHere).
    CUnzipHelper* m_counter = nullptr;
    int m_countResult = kOk;

    std::atomic<size_t> m_nextBatch{0};
    std::atomic<size_t> m_headBatch{0};
    std::atomic<size_t> m_head{0};
    std::atomic<uint64_t> m_wakeAt{0};
    std::atomic<size_t> m_firstFailure{SIZE_MAX};
    std::atomic<bool> m_abandoned{false};
    std::atomic<int> m_turnWaiters{0};
    std::mutex m_lock;
    std::condition_variable m_change;
    std::vector<std::thread> m_threads;
};

// ---- CUnzipHelper -----------------------------------------------------------------

int CUnzipHelper::Extract(const std::wstring& zipPath, const std::wstring& destDir, const char* password,
                          ProgressFunc progress, void* userData) {
    m_progress = progress;
    m_userData = userData;
    m_zipPath = zipPath;
    m_destDir = destDir;
    // An unknown target must never turn into the file-system root.
    if (m_destDir.empty()) return UNZ_PARAMERROR;
    if (m_destDir.back() != L'/') m_destDir += L'/';

    zlib_filefunc64_def functions = ziparchive::FileFunctions(&m_file);
    unzFile archive = unzOpen2_64(m_zipPath.c_str(), &functions);
    m_total = 0;
    if (!archive) {
        return ziparchive::IsEmptyArchive(platform::FileName(m_zipPath)) ? kOk : kCannotOpen;
    }

    int result = CheckBeforeWriting(archive);
    if (result == kOk) result = ExtractAll(password);
    unzClose(archive);
    m_file = nullptr;
    m_entries.clear();
    return result;
}

// Refused before anything is written: archives that name the same bytes for
// many entries, and totals that the target's file system cannot hold (the
// copy makes sure that no entry grows past its declared size).
int CUnzipHelper::CheckBeforeWriting(unzFile archive) {
    std::optional<ziparchive::Directory> directory = ziparchive::CentralDirectory(m_file);
    int result = directory ? ziparchive::ReadEntriesApart(archive, m_file, *directory, m_entries) : UNZ_BADZIPFILE;
    // The entries that could be read, also when a later one could not.
    m_total = GetTotalSize();
    if (result != kOk) return result;
    std::optional<uint64_t> space = FreeSpace(platform::FileName(m_destDir));
    return space && m_total > *space ? kNoSpace : kOk;
}

uint64_t CUnzipHelper::GetTotalSize() const {
    uint64_t sum = 0;
    for (const ziparchive::Entry& entry : m_entries) {
        // Declared sizes are the archive's word: they must not wrap the sum
        // into something small.
        const uint64_t size = entry.info.uncompressed_size;
        sum = size > UINT64_MAX - sum ? UINT64_MAX : sum + size;
    }
    return sum;
}

int CUnzipHelper::ExtractAll(const char* password) {
    if (m_entries.empty()) return kOk;
    const unsigned cpus = unzipcpus::Usable();
    Writers writers(m_entries, m_destDir, m_file, password, cpus);
    m_head = 0;
    m_counted = 0;
    // On one processor, threads would only take turns on it and wait for
    // each other.
    const int result =
        cpus > 1 && writers.Start(std::min(kMaxWriters, cpus)) ? FollowWriters(writers) : writers.WriteHere(*this);
    // What was written but not counted goes: the head that failed or was
    // stopped, and whatever the threads wrote ahead of it.
    for (size_t i = result == kOk ? writers.Size() : m_head; i < writers.Size(); ++i)
        if (writers.At(i).fileMade) ::unlink(platform::FileName(writers.At(i).outPath).c_str());
    return result;
}

int CUnzipHelper::FollowWriters(Writers& writers) {
    int result = kOk;
    for (size_t batch = 0; batch < writers.BatchCount() && result == kOk; ++batch) {
        const size_t end = writers.BatchAt(batch).end;
        const uint64_t batchStart = m_done;
        while (m_head < end && result == kOk) {
            writers.WaitForBatch(batch, m_head, m_done - batchStart + Writers::kWakeStep);
            result = CountWritten(writers, end);
        }
    }
    writers.Abandon();
    writers.Join();
    return result;
}

// Blocks are counted in archive order, each once it is in its file: every
// block but an entry's last is whole.
int CUnzipHelper::CountWritten(Writers& writers, size_t end) {
    for (; m_head < end; ++m_head) {
        Writers::Entry& e = writers.At(m_head);
        const bool done = e.done.load();
        const uint64_t written = e.written.load();
        while (written - m_counted >= (done ? 1 : kCopyBlockSize)) {
            const size_t block = static_cast<size_t>(std::min<uint64_t>(kCopyBlockSize, written - m_counted));
            if (int result = ReportBlock(block); result != kOk) return result;
            m_counted += block;
        }
        if (!done) return kOk;
        if (e.result != kOk) return e.result;
        m_counted = 0;
        writers.Advance(m_head + 1);
    }
    return kOk;
}

int CUnzipHelper::ReportBlock(size_t size) {
    m_done += size;
    if (platform::StopRequestedOnThisThread()) return kStopped;
    if (m_progress &&
        !m_progress(m_userData, &m_done, static_cast<uint32_t>(m_total), static_cast<uint32_t>(m_total >> 32)))
        return kStopped;
    return kOk;
}

bool CUnzipHelper::CreateDirectories(const std::wstring& path) {
    std::wstring folder = path;
    while (folder.size() > 1 && folder.back() == L'/') folder.pop_back();
    if (folder.empty()) return false;
    const std::string name = platform::FileName(folder);
    // Folders are mostly new: making one is the first try, its parents only
    // when they are missing.
    if (::mkdir(name.c_str(), 0777) == 0) return true;
    if (errno == ENOENT) {
        const size_t sep = folder.rfind(L'/');
        if (sep == std::wstring::npos || sep == 0 || !CreateDirectories(folder.substr(0, sep))) return false;
        if (::mkdir(name.c_str(), 0777) == 0) return true;
    }
    return errno == EEXIST && IsFolder(name);
}
