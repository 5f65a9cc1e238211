#include "core/UnzipHelper.h"

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <zlib.h>
extern "C" {
#include <minizip/crypt.h>
}

#include "platform/StopToken.h"
#include "platform/Text.h"

namespace {

constexpr unsigned long kFlagEncrypted = 0x1;
constexpr unsigned long kFlagDataDescriptor = 0x8;
constexpr unsigned long kFlagUtf8Name = 0x800;
constexpr int kMethodStored = 0;
constexpr int kMethodDeflated = 8;
constexpr size_t kCryptHeaderSize = 12;

// ---- Archive file functions -------------------------------------------------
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

struct ArchiveFile {
    int fd = -1;
    uint64_t pos = 0;
    uint64_t uses = 0;
    bool failed = false;
    Window windows[2];
};

voidpf OpenArchiveFile(voidpf, const void* filename, int mode) {
    int flags;
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) == ZLIB_FILEFUNC_MODE_READ)
        flags = O_RDONLY;
    else if (mode & ZLIB_FILEFUNC_MODE_EXISTING)
        flags = O_RDWR;
    else if (mode & ZLIB_FILEFUNC_MODE_CREATE)
        flags = O_WRONLY | O_CREAT | O_TRUNC;
    else
        return nullptr;
    if (!filename) return nullptr;
    std::string name = platform::FileName(static_cast<const wchar_t*>(filename));
    int fd = ::open(name.c_str(), flags | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    struct stat st;
    std::unique_ptr<ArchiveFile> file;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) file.reset(new (std::nothrow) ArchiveFile);
    if (file)
        for (Window& w : file->windows) w.bytes.reset(new (std::nothrow) char[kWindowSize]);
    if (!file || !file->windows[0].bytes || !file->windows[1].bytes) {
        ::close(fd);
        return nullptr;
    }
    file->fd = fd;
    return file.release();
}

// pread of the whole request, retried on interruption and short reads.
size_t ReadAt(ArchiveFile* file, uint64_t offset, char* out, size_t size) {
    size_t got = 0;
    while (got < size) {
        ssize_t n = pread(file->fd, out + got, size - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            file->failed = true;
            break;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    return got;
}

uLong ReadArchiveFile(voidpf, voidpf stream, void* buf, uLong size) {
    auto* file = static_cast<ArchiveFile*>(stream);
    char* out = static_cast<char*>(buf);
    size_t done = 0;
    while (done < size) {
        Window* hit = nullptr;
        for (Window& w : file->windows)
            if (w.Holds(file->pos)) hit = &w;
        if (!hit) {
            size_t rest = size - done;
            // Entry data comes in large pieces: read it straight into place.
            if (rest >= kWindowSize / 4) {
                size_t n = ReadAt(file, file->pos, out + done, rest);
                done += n;
                file->pos += n;
                break;
            }
            hit = file->windows[0].lastUse <= file->windows[1].lastUse ? &file->windows[0] : &file->windows[1];
            hit->start = file->pos;
            hit->length = ReadAt(file, file->pos, hit->bytes.get(), kWindowSize);
            if (hit->length == 0) break;
        }
        hit->lastUse = ++file->uses;
        size_t offset = static_cast<size_t>(file->pos - hit->start);
        size_t n = std::min<size_t>(size - done, hit->length - offset);
        std::memcpy(out + done, hit->bytes.get() + offset, n);
        done += n;
        file->pos += n;
    }
    return static_cast<uLong>(done);
}

uLong WriteArchiveFile(voidpf, voidpf stream, const void* buf, uLong size) {
    auto* file = static_cast<ArchiveFile*>(stream);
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
    return static_cast<uLong>(done);
}

ZPOS64_T TellArchiveFile(voidpf, voidpf stream) { return static_cast<ArchiveFile*>(stream)->pos; }

long SeekArchiveFile(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto* file = static_cast<ArchiveFile*>(stream);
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
    auto* file = static_cast<ArchiveFile*>(stream);
    int result = ::close(file->fd);
    delete file;
    return result;
}

int ArchiveFileError(voidpf, voidpf stream) { return static_cast<ArchiveFile*>(stream)->failed ? 1 : 0; }

// ---- Entry names --------------------------------------------------------------

// The entry name as a path below the target folder: "\" becomes "/", empty and
// "." parts drop out. False for names that would leave the folder: absolute
// names, a drive letter, ".." parts, or a zero character.
bool RelativeEntryPath(std::wstring name, std::wstring& out, bool& isFolder) {
    for (wchar_t& ch : name)
        if (ch == L'\\') ch = L'/';
    isFolder = !name.empty() && name.back() == L'/';
    if (!name.empty() && name.front() == L'/') return false;
    if (name.size() >= 2 && name[1] == L':' && ((name[0] >= L'A' && name[0] <= L'Z') || (name[0] >= L'a' && name[0] <= L'z')))
        return false;
    if (name.find(L'\0') != std::wstring::npos) return false;
    out.clear();
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find(L'/', start);
        if (end == std::wstring::npos) end = name.size();
        std::wstring_view part(name.data() + start, end - start);
        if (part == L"..") return false;
        if (!part.empty() && part != L".") {
            if (!out.empty()) out += L'/';
            out += part;
        }
        start = end + 1;
    }
    return true;
}

std::wstring DecodeEntryName(const std::string& raw, unsigned long flags) {
    return (flags & kFlagUtf8Name) ? platform::FromUtf8(raw) : platform::FromCp936(raw);
}

// An archive of no entries is only its end record; minizip cannot open one
// whose end record starts at the file's first byte.
bool IsEmptyArchive(const std::wstring& path) {
    int fd = ::open(platform::FileName(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    unsigned char record[22];
    struct stat st;
    bool empty = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && pread(fd, record, sizeof record, 0) == sizeof record;
    ::close(fd);
    if (!empty || std::memcmp(record, "PK\x05\x06", 4) != 0) return false;
    for (int i = 4; i < 20; ++i)
        if (record[i] != 0) return false;  // disks, entry counts, directory size and offset
    const unsigned commentLength = record[20] | (record[21] << 8);
    return static_cast<uint64_t>(st.st_size) == sizeof record + commentLength;
}

bool IsFolder(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// ---- Traditional zip decryption -------------------------------------------------

// The key schedule wants the CRC table as unsigned long; zlib's entries are
// 32 bits wide, so they are copied rather than cast.
const unsigned long* CrcTable() {
    static const struct Table {
        unsigned long entries[256];
        Table() {
            const z_crc_t* source = get_crc_table();
            for (int i = 0; i < 256; ++i) entries[i] = source[i];
        }
    } table;
    return table.entries;
}

class Decipher {
public:
    explicit Decipher(const char* password) : m_table(CrcTable()) { init_keys(password, m_keys, m_table); }
    void Apply(char* data, size_t size) {
        for (size_t i = 0; i < size; ++i) {
            int c = static_cast<unsigned char>(data[i]);
            zdecode(m_keys, m_table, c);
            data[i] = static_cast<char>(c);
        }
    }

private:
    unsigned long m_keys[3];
    const unsigned long* m_table;
};

// Reads exactly size bytes of the open entry; the minizip error, or
// UNZ_BADZIPFILE when the entry ends early.
int ReadExactly(unzFile archive, char* out, size_t size) {
    size_t got = 0;
    while (got < size) {
        int n = unzReadCurrentFile(archive, out + got, static_cast<unsigned>(size - got));
        if (n < 0) return n;
        if (n == 0) return UNZ_BADZIPFILE;
        got += static_cast<size_t>(n);
    }
    return UNZ_OK;
}

// Opens the output file of an entry, replacing an existing one.
int CreateOutputFile(const std::wstring& path) {
    std::string name = platform::FileName(path);
    int fd;
    do {
        fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

} // namespace

// ---- CUnzipHelper -----------------------------------------------------------------

int CUnzipHelper::Extract(const std::wstring& zipPath, const std::wstring& destDir, const char* password,
                          ProgressFunc progress, void* userData) {
    m_progress = progress;
    m_userData = userData;
    m_zipPath = zipPath;
    m_destDir = destDir;
    m_lastFolder.clear();
    // An unknown target must never turn into the file-system root.
    if (m_destDir.empty()) return UNZ_PARAMERROR;
    if (m_destDir.back() != L'/') m_destDir += L'/';

    zlib_filefunc64_def functions{};
    functions.zopen64_file = OpenArchiveFile;
    functions.zread_file = ReadArchiveFile;
    functions.zwrite_file = WriteArchiveFile;
    functions.ztell64_file = TellArchiveFile;
    functions.zseek64_file = SeekArchiveFile;
    functions.zclose_file = CloseArchiveFile;
    functions.zerror_file = ArchiveFileError;
    unzFile archive = unzOpen2_64(m_zipPath.c_str(), &functions);
    if (!archive) {
        m_total = 0;
        return IsEmptyArchive(m_zipPath) ? kOk : kCannotOpen;
    }

    m_total = GetTotalSize(archive);
    int result = ExtractAll(archive, password);
    unzClose(archive);
    return result;
}

uint64_t CUnzipHelper::GetTotalSize(unzFile archive) {
    unz_global_info64 global;
    if (unzGetGlobalInfo64(archive, &global) != UNZ_OK || global.number_entry == 0) return 0;
    if (unzGoToFirstFile(archive) != UNZ_OK) return 0;
    uint64_t sum = 0;
    for (;;) {
        unz_file_info64 info;
        if (unzGetCurrentFileInfo64(archive, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) break;
        sum += info.uncompressed_size;
        if (unzGoToNextFile(archive) != UNZ_OK) break;
    }
    return sum;
}

int CUnzipHelper::ExtractAll(unzFile archive, const char* password) {
    unz_global_info64 global;
    int err = unzGetGlobalInfo64(archive, &global);
    if (err != UNZ_OK) return err;
    if (global.number_entry == 0) return kOk;
    err = unzGoToFirstFile(archive);
    if (err != UNZ_OK) return err;

    std::unique_ptr<char[]> in(new (std::nothrow) char[kChunkSize]);
    std::unique_ptr<char[]> out(new (std::nothrow) char[kChunkSize]);
    if (!in || !out) return kNoMemory;
    m_in = in.get();
    m_out = out.get();

    int result = kOk;
    for (;;) {
        result = ExtractCurrentEntry(archive, password);
        if (result != kOk) break;
        err = unzGoToNextFile(archive);
        if (err == UNZ_END_OF_LIST_OF_FILE) break;
        if (err != UNZ_OK) {
            result = err;
            break;
        }
    }
    m_in = m_out = nullptr;
    return result;
}

int CUnzipHelper::ExtractCurrentEntry(unzFile archive, const char* password) {
    // The name's length comes from the entry's header, so long names are never cut.
    unz_file_info64 info;
    int err = unzGetCurrentFileInfo64(archive, &info, nullptr, 0, nullptr, 0, nullptr, 0);
    if (err != UNZ_OK) return err;
    std::string rawName(info.size_filename, '\0');
    if (!rawName.empty()) {
        err = unzGetCurrentFileInfo64(archive, &info, rawName.data(), static_cast<uLong>(rawName.size()),
                                      nullptr, 0, nullptr, 0);
        if (err != UNZ_OK) return err;
    }

    std::wstring relative;
    bool isFolder = false;
    if (!RelativeEntryPath(DecodeEntryName(rawName, info.flag), relative, isFolder)) return kUnsafeName;

    const std::wstring outPath = m_destDir + relative;
    if (isFolder || relative.empty()) return EnsureFolder(outPath) ? kOk : kStopped;
    std::wstring folder = outPath.substr(0, outPath.rfind(L'/'));
    if (!EnsureFolder(folder.empty() ? L"/" : folder)) return kStopped;

    const bool encrypted = (info.flag & kFlagEncrypted) != 0;
    if (encrypted) {
        int method = 0;
        int level = 0;
        err = unzOpenCurrentFile2(archive, &method, &level, 1);
    } else {
        err = unzOpenCurrentFile(archive);
    }
    if (err != UNZ_OK) return err;

    int fd = -1;
    int result;
    if (encrypted && (!password || !*password)) {
        result = kBadPassword;
    } else if (encrypted && info.compression_method != kMethodStored && info.compression_method != kMethodDeflated) {
        result = UNZ_BADZIPFILE;
    } else if ((fd = CreateOutputFile(outPath)) < 0) {
        result = kStopped;
    } else {
        result = encrypted ? CopyEncryptedEntry(archive, fd, info, password)
                           : CopyPlainEntry(archive, fd, info.uncompressed_size);
    }

    int closed = unzCloseCurrentFile(archive);
    if (result == kOk && closed == UNZ_CRCERROR) result = UNZ_CRCERROR;
    if (fd >= 0 && ::close(fd) != 0 && result == kOk) result = kStopped;
    // A file whose data turned out to be damaged (or deciphered with the wrong
    // password) must not stay behind under its name. A stop keeps what was
    // written, as it is only cut short.
    if (fd >= 0 && result != kOk && result != kStopped) ::unlink(platform::FileName(outPath).c_str());
    return result;
}

int CUnzipHelper::CopyPlainEntry(unzFile archive, int fd, uint64_t size) {
    uint64_t written = 0;
    for (;;) {
        int n = unzReadCurrentFile(archive, m_out, static_cast<unsigned>(kChunkSize));
        if (n < 0) return n;
        if (n == 0) break;
        written += static_cast<uint64_t>(n);
        int err = WriteChunk(fd, m_out, static_cast<size_t>(n));
        if (err != kOk) return err;
    }
    // minizip checks the CRC only once the declared size has been produced; a
    // stream that ends early must fail too.
    return written == size ? kOk : UNZ_BADZIPFILE;
}

int CUnzipHelper::CopyEncryptedEntry(unzFile archive, int fd, const unz_file_info64& info, const char* password) {
    if (info.compressed_size < kCryptHeaderSize) return UNZ_BADZIPFILE;
    Decipher decipher(password);
    char header[kCryptHeaderSize];
    int err = ReadExactly(archive, header, sizeof header);
    if (err != UNZ_OK) return err;
    decipher.Apply(header, sizeof header);
    // The last header byte repeats the high byte of the CRC, or of the file
    // time when the sizes and CRC follow the data.
    unsigned expected = (info.flag & kFlagDataDescriptor) ? (info.dosDate >> 8) & 0xff : (info.crc >> 24) & 0xff;
    if (static_cast<unsigned char>(header[kCryptHeaderSize - 1]) != expected) return kBadPassword;

    const bool deflated = info.compression_method == kMethodDeflated;
    z_stream zs{};
    if (deflated && inflateInit2(&zs, -MAX_WBITS) != Z_OK) return kNoMemory;
    struct InflateEnd {
        z_stream* zs;
        ~InflateEnd() {
            if (zs) inflateEnd(zs);
        }
    } inflateEndGuard{deflated ? &zs : nullptr};

    uint64_t remaining = info.compressed_size - kCryptHeaderSize;
    uint64_t written = 0;
    uLong crc = crc32(0L, Z_NULL, 0);

    // Keeps the output within the declared size and accounts for it.
    auto emit = [&](const char* data, size_t n) -> int {
        if (n > info.uncompressed_size - written) return UNZ_BADZIPFILE;
        crc = crc32(crc, reinterpret_cast<const Bytef*>(data), static_cast<uInt>(n));
        written += n;
        return WriteChunk(fd, data, n);
    };
    // Reads and deciphers the next piece of the entry's data into the input buffer.
    auto readMore = [&](size_t& got) -> int {
        got = static_cast<size_t>(std::min<uint64_t>(remaining, kChunkSize));
        int e = ReadExactly(archive, m_in, got);
        if (e != UNZ_OK) return e;
        remaining -= got;
        decipher.Apply(m_in, got);
        return UNZ_OK;
    };

    if (!deflated) {
        while (remaining > 0) {
            size_t got = 0;
            if ((err = readMore(got)) != UNZ_OK) return err;
            if ((err = emit(m_in, got)) != kOk) return err;
        }
    } else {
        for (;;) {
            if (zs.avail_in == 0 && remaining > 0) {
                size_t got = 0;
                if ((err = readMore(got)) != UNZ_OK) return err;
                zs.next_in = reinterpret_cast<Bytef*>(m_in);
                zs.avail_in = static_cast<uInt>(got);
            }
            zs.next_out = reinterpret_cast<Bytef*>(m_out);
            zs.avail_out = static_cast<uInt>(kChunkSize);
            int z = inflate(&zs, Z_NO_FLUSH);
            if (z == Z_MEM_ERROR) return kNoMemory;
            // Z_BUF_ERROR with every byte of the entry given: the stream is cut short.
            if (z == Z_NEED_DICT || z == Z_DATA_ERROR || z == Z_STREAM_ERROR ||
                (z == Z_BUF_ERROR && zs.avail_in == 0 && remaining == 0))
                return Z_DATA_ERROR;
            size_t produced = kChunkSize - zs.avail_out;
            if (produced > 0 && (err = emit(m_out, produced)) != kOk) return err;
            if (z == Z_STREAM_END) break;
        }
    }
    if (written != info.uncompressed_size || crc != info.crc) return UNZ_CRCERROR;
    return kOk;
}

int CUnzipHelper::WriteChunk(int fd, const char* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return kStopped;
        done += static_cast<size_t>(n);
    }
    m_done += size;
    if (platform::StopRequestedOnThisThread()) return kStopped;
    if (m_progress &&
        !m_progress(m_userData, &m_done, static_cast<uint32_t>(m_total), static_cast<uint32_t>(m_total >> 32)))
        return kStopped;
    return kOk;
}

bool CUnzipHelper::EnsureFolder(const std::wstring& folder) {
    if (!m_lastFolder.empty() && folder == m_lastFolder) return true;
    if (!CreateDirectories(folder)) return false;
    m_lastFolder = folder;
    return true;
}

bool CUnzipHelper::CreateDirectories(const std::wstring& path) {
    std::wstring folder = path;
    while (folder.size() > 1 && folder.back() == L'/') folder.pop_back();
    if (folder.empty()) return false;
    const std::string name = platform::FileName(folder);
    if (IsFolder(name)) return true;
    size_t sep = folder.rfind(L'/');
    if (sep != std::wstring::npos && sep > 0) {
        std::wstring parent = folder.substr(0, sep);
        if (!IsFolder(platform::FileName(parent)) && !CreateDirectories(parent)) return false;
    }
    if (::mkdir(name.c_str(), 0777) == 0) return true;
    return errno == EEXIST && IsFolder(name);
}
