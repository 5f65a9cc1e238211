#include "core/ZipArchive.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Bytes.h"
#include "platform/RegularFile.h"
#include "platform/Text.h"

namespace ziparchive {

namespace {

// ---- File functions -------------------------------------------------------------
// minizip reads headers a few bytes at a time with a seek before each field,
// alternating between the central directory at the end of the archive and the
// entries' local headers, so the archive is read through two windows of our own
// with pread: a seek only moves a number, and small reads come from memory.

constexpr size_t kWindowSize = 64 * 1024;

struct Window {
    uint64_t start = 0;
    size_t length = 0;
    uint64_t lastUse = 0;
    std::unique_ptr<char[]> bytes;
    bool Holds(uint64_t pos) const { return pos >= start && pos < start + length; }
};

} // namespace

struct File {
    int fd = -1;
    uint64_t size = 0;
    uint64_t pos = 0;  // minizip's position
    uint64_t uses = 0;
    bool failed = false;
    Window windows[2];
};

namespace {

voidpf OpenArchiveFile(voidpf opened, const void* filename, int mode) {
    if (!filename) return nullptr;
    std::string name = platform::FileName(static_cast<const wchar_t*>(filename));
    int fd;
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) == ZLIB_FILEFUNC_MODE_READ)
        fd = platform::OpenRegularFile(name);
    else if (mode & ZLIB_FILEFUNC_MODE_EXISTING)
        fd = ::open(name.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
    else if (mode & ZLIB_FILEFUNC_MODE_CREATE)
        fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
    else
        return nullptr;
    if (fd < 0) return nullptr;
    struct stat st;
    std::unique_ptr<File> file;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) file.reset(new (std::nothrow) File);
    if (file)
        for (Window& w : file->windows) w.bytes.reset(new (std::nothrow) char[kWindowSize]);
    if (!file || !file->windows[0].bytes || !file->windows[1].bytes) {
        ::close(fd);
        return nullptr;
    }
    file->fd = fd;
    file->size = static_cast<uint64_t>(st.st_size);
    if (opened) *static_cast<File**>(opened) = file.get();
    return file.release();
}

// pread of the whole request, retried on interruption and short reads.
size_t ReadAt(int fd, uint64_t offset, char* out, size_t size, bool* failed = nullptr) {
    size_t got = 0;
    while (got < size) {
        ssize_t n = pread(fd, out + got, size - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && failed) *failed = true;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    return got;
}

// Reads at offset through the two windows; large pieces (entry data) go
// straight into place. Nothing is read past the end: a damaged directory
// entry has minizip ask for up to 64 KiB beyond it a few bytes at a time.
size_t ReadThroughWindows(File* file, uint64_t offset, char* out, size_t size) {
    size_t done = 0;
    while (done < size && offset + done < file->size) {
        Window* hit = nullptr;
        for (Window& w : file->windows)
            if (w.Holds(offset + done)) hit = &w;
        if (!hit) {
            size_t rest = size - done;
            if (rest >= kWindowSize / 4) return done + ReadAt(file->fd, offset + done, out + done, rest, &file->failed);
            hit = file->windows[0].lastUse <= file->windows[1].lastUse ? &file->windows[0] : &file->windows[1];
            hit->start = offset + done;
            hit->length = ReadAt(file->fd, hit->start, hit->bytes.get(), kWindowSize, &file->failed);
            if (hit->length == 0) break;
        }
        hit->lastUse = ++file->uses;
        size_t at = static_cast<size_t>(offset + done - hit->start);
        size_t n = std::min<size_t>(size - done, hit->length - at);
        std::memcpy(out + done, hit->bytes.get() + at, n);
        done += n;
    }
    return done;
}

uLong ReadArchiveFile(voidpf, voidpf stream, void* buf, uLong size) {
    auto* file = static_cast<File*>(stream);
    size_t done = ReadThroughWindows(file, file->pos, static_cast<char*>(buf), size);
    file->pos += done;
    return static_cast<uLong>(done);
}

uLong WriteArchiveFile(voidpf, voidpf stream, const void* buf, uLong size) {
    auto* file = static_cast<File*>(stream);
    for (Window& w : file->windows) w.length = 0;
    const char* in = static_cast<const char*>(buf);
    size_t done = 0;
    while (done < size) {
        ssize_t n = pwrite(file->fd, in + done, size - done, static_cast<off_t>(file->pos + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            file->failed = true;
            break;
        }
        done += static_cast<size_t>(n);
    }
    file->pos += done;
    file->size = std::max(file->size, file->pos);
    return static_cast<uLong>(done);
}

ZPOS64_T TellArchiveFile(voidpf, voidpf stream) { return static_cast<File*>(stream)->pos; }

long SeekArchiveFile(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto* file = static_cast<File*>(stream);
    switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET: file->pos = offset; return 0;
    case ZLIB_FILEFUNC_SEEK_CUR: file->pos += offset; return 0;
    case ZLIB_FILEFUNC_SEEK_END: {
        struct stat st;
        if (fstat(file->fd, &st) != 0) return -1;
        file->pos = static_cast<uint64_t>(st.st_size) + offset;
        return 0;
    }
    default: return -1;
    }
}

int CloseArchiveFile(voidpf, voidpf stream) {
    auto* file = static_cast<File*>(stream);
    int result = ::close(file->fd);
    delete file;
    return result;
}

int ArchiveFileError(voidpf, voidpf stream) { return static_cast<File*>(stream)->failed ? 1 : 0; }

// ---- End record ---------------------------------------------------------------------

constexpr size_t kEndRecordSize = 22;
constexpr size_t kZip64LocatorSize = 20;
constexpr size_t kZip64EndRecordSize = 56;
constexpr size_t kLocalHeaderSize = 30;
// The end record's comment is at most this long, so the record lies this close to the end.
constexpr uint64_t kEndRecordReach = 0xFFFF + kEndRecordSize;

uint64_t Little(const unsigned char* p, int bytes) {
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

} // namespace

zlib_filefunc64_def FileFunctions(File** opened) {
    zlib_filefunc64_def functions{};
    functions.opaque = opened;
    functions.zopen64_file = OpenArchiveFile;
    functions.zread_file = ReadArchiveFile;
    functions.zwrite_file = WriteArchiveFile;
    functions.ztell64_file = TellArchiveFile;
    functions.zseek64_file = SeekArchiveFile;
    functions.zclose_file = CloseArchiveFile;
    functions.zerror_file = ArchiveFileError;
    return functions;
}

bool ReadExactlyAt(File* file, uint64_t offset, char* out, size_t size) {
    return ReadThroughWindows(file, offset, out, size) == size;
}

bool ReadDataAt(const File* file, uint64_t offset, char* out, size_t size) {
    return offset <= file->size && size <= file->size - offset && ReadAt(file->fd, offset, out, size) == size;
}

bool IsEmptyArchive(const std::string& path) {
    int fd = platform::OpenRegularFile(path);
    if (fd < 0) return false;
    unsigned char record[kEndRecordSize];
    struct stat st;
    bool whole = fstat(fd, &st) == 0 && ReadAt(fd, 0, platform::AsText(record), sizeof record) == sizeof record;
    ::close(fd);
    if (!whole || std::memcmp(record, "PK\x05\x06", 4) != 0) return false;
    for (int i = 4; i < 20; ++i)
        if (record[i] != 0) return false;  // disks, entry counts, directory size and offset
    return static_cast<uint64_t>(st.st_size) == sizeof record + Little(record + 20, 2);
}

std::optional<Directory> CentralDirectory(File* file) {
    struct stat st;
    if (fstat(file->fd, &st) != 0 || static_cast<uint64_t>(st.st_size) < kEndRecordSize) return std::nullopt;
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    const uint64_t tailStart = size - std::min(size, kEndRecordReach);
    std::vector<unsigned char> tail(size - tailStart);
    if (!ReadExactlyAt(file, tailStart, platform::AsText(tail.data()), tail.size())) return std::nullopt;
    // The last record signature wins, as in minizip.
    size_t at = tail.size() - kEndRecordSize + 1;
    do {
        if (at-- == 0) return std::nullopt;
    } while (std::memcmp(tail.data() + at, "PK\x05\x06", 4) != 0);
    const uint64_t endRecord = tailStart + at;

    // A zip64 locator right before it names the zip64 end record, which then
    // holds the directory's size.
    unsigned char locator[kZip64LocatorSize];
    if (endRecord >= kZip64LocatorSize &&
        ReadExactlyAt(file, endRecord - kZip64LocatorSize, platform::AsText(locator), sizeof locator) &&
        std::memcmp(locator, "PK\x06\x07", 4) == 0) {
        const uint64_t zip64End = Little(locator + 8, 8);
        unsigned char record[kZip64EndRecordSize];
        if (!ReadExactlyAt(file, zip64End, platform::AsText(record), sizeof record) ||
            std::memcmp(record, "PK\x06\x06", 4) != 0)
            return std::nullopt;
        const uint64_t directorySize = Little(record + 40, 8);
        if (directorySize > zip64End) return std::nullopt;
        return Directory{zip64End - directorySize, directorySize};
    }
    const uint64_t directorySize = Little(tail.data() + at + 12, 4);
    if (directorySize > endRecord) return std::nullopt;
    return Directory{endRecord - directorySize, directorySize};
}

namespace {

constexpr size_t kDirectoryRecordSize = 46;
constexpr uint64_t kNotInRecord = 0xFFFFFFFF;  // a zip64 extra field holds the value
constexpr unsigned long kFlagDataDescriptor = 0x8;

// An entry's directory record at r (its whole length is there) into entry;
// offset: where its local header lies from the archive's start. False when
// its zip64 extra field lacks a value the record leaves to it.
bool ParseRecord(const unsigned char* r, Entry& entry, ZPOS64_T& offset) {
    unz_file_info64& info = entry.info;
    info = {};
    info.version = Little(r + 4, 2);
    info.version_needed = Little(r + 6, 2);
    info.flag = Little(r + 8, 2);
    info.compression_method = Little(r + 10, 2);
    info.dosDate = Little(r + 12, 4);
    info.crc = Little(r + 16, 4);
    info.compressed_size = Little(r + 20, 4);
    info.uncompressed_size = Little(r + 24, 4);
    info.size_filename = Little(r + 28, 2);
    info.size_file_extra = Little(r + 30, 2);
    info.size_file_comment = Little(r + 32, 2);
    info.disk_num_start = Little(r + 34, 2);
    info.internal_fa = Little(r + 36, 2);
    info.external_fa = Little(r + 38, 4);
    offset = Little(r + 42, 4);
    entry.rawName.assign(platform::AsText(r + kDirectoryRecordSize), info.size_filename);
    if (info.uncompressed_size != kNotInRecord && info.compressed_size != kNotInRecord && offset != kNotInRecord)
        return true;
    // The zip64 field lists, in this order, only the values the record lacks.
    const unsigned char* extra = r + kDirectoryRecordSize + info.size_filename;
    for (size_t at = 0; at + 4 <= info.size_file_extra;) {
        const size_t size = Little(extra + at + 2, 2);
        if (at + 4 + size > info.size_file_extra) break;
        if (Little(extra + at, 2) == 0x0001) {
            const unsigned char* field = extra + at + 4;
            const unsigned char* fieldEnd = field + size;
            for (ZPOS64_T* value : {&info.uncompressed_size, &info.compressed_size, &offset}) {
                if (*value != kNotInRecord) continue;
                if (fieldEnd - field < 8) return false;
                *value = Little(field, 8);
                field += 8;
            }
            return true;
        }
        at += 4 + size;
    }
    return false;
}

// The position of the entry's data behind its local header, which must
// agree with the directory record: its extra field, which may differ from
// the record's, fixes where the data begins.
std::optional<uint64_t> DataStart(File* file, uint64_t header, const unz_file_info64& info) {
    unsigned char h[kLocalHeaderSize];
    if (!ReadExactlyAt(file, header, platform::AsText(h), sizeof h) || std::memcmp(h, "PK\x03\x04", 4) != 0 ||
        Little(h + 8, 2) != info.compression_method || Little(h + 26, 2) != info.size_filename)
        return std::nullopt;
    // Without a data descriptor the header repeats the CRC and the sizes.
    if (!(info.flag & kFlagDataDescriptor)) {
        const uint64_t compressed = Little(h + 18, 4), uncompressed = Little(h + 22, 4);
        if (Little(h + 14, 4) != info.crc || (compressed != kNotInRecord && compressed != info.compressed_size) ||
            (uncompressed != kNotInRecord && uncompressed != info.uncompressed_size))
            return std::nullopt;
    }
    return header + sizeof h + Little(h + 26, 2) + Little(h + 28, 2);
}

} // namespace

int ReadEntriesApart(unzFile archive, File* file, const Directory& directory, std::vector<Entry>& entries) {
    entries.clear();
    unz_global_info64 global;
    int err = unzGetGlobalInfo64(archive, &global);
    if (err != UNZ_OK || global.number_entry == 0) return err;
    // minizip counts positions from where the archive begins in the file,
    // and the first directory record is where the archive says the
    // directory begins.
    if ((err = unzGoToFirstFile(archive)) != UNZ_OK) return err;
    const uint64_t first = unzGetOffset64(archive);
    if (first > directory.start) return UNZ_BADZIPFILE;
    const uint64_t shift = directory.start - first;

    // The directory is read in one piece and its records parsed here:
    // minizip reads a record field by field, a call and a seek for each
    // field, which on a pack of small files took a sixth of the
    // extraction, on this thread and before the first file.
    std::vector<unsigned char> records;
    try {
        records.resize(directory.size);
        // The count is the archive's word: each record takes its bytes.
        const uint64_t bound = directory.size / kDirectoryRecordSize;
        entries.reserve(static_cast<size_t>(std::min<uint64_t>(global.number_entry, bound)));
    } catch (const std::bad_alloc&) {
        return UNZ_INTERNALERROR;
    }
    if (!ReadDataAt(file, directory.start, platform::AsText(records.data()), records.size())) return UNZ_BADZIPFILE;

    // [local header, end of data) of every entry, in file positions.
    std::vector<std::pair<uint64_t, uint64_t>> spans;
    spans.reserve(entries.capacity());
    size_t at = 0;
    for (uint64_t i = 0; i < global.number_entry; ++i) {
        const unsigned char* r = records.data() + at;
        if (records.size() - at < kDirectoryRecordSize || std::memcmp(r, "PK\x01\x02", 4) != 0)
            return UNZ_BADZIPFILE;
        const size_t recordSize = kDirectoryRecordSize + Little(r + 28, 2) + Little(r + 30, 2) + Little(r + 32, 2);
        if (records.size() - at < recordSize) return UNZ_BADZIPFILE;
        at += recordSize;
        Entry entry;
        ZPOS64_T offset = 0;
        // A header at or past the directory would also wrap the sums below.
        if (!ParseRecord(r, entry, offset) || offset >= first) return UNZ_BADZIPFILE;
        const uint64_t header = shift + offset;
        const std::optional<uint64_t> data = DataStart(file, header, entry.info);
        if (!data || entry.info.compressed_size > directory.start) return UNZ_BADZIPFILE;
        spans.emplace_back(header, *data + entry.info.compressed_size);
        entry.dataStart = *data;
        entries.push_back(std::move(entry));
    }

    std::sort(spans.begin(), spans.end());
    for (size_t i = 1; i < spans.size(); ++i)
        if (spans[i].first < spans[i - 1].second) return UNZ_BADZIPFILE;
    return spans.back().second <= directory.start ? UNZ_OK : UNZ_BADZIPFILE;
}

} // namespace ziparchive
