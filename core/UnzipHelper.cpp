#include "core/UnzipHelper.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <zlib.h>
extern "C" {
#include <minizip/crypt.h>
}

#include "core/ZipArchive.h"
#include "platform/StopToken.h"
#include "platform/Text.h"

namespace {

constexpr unsigned long kFlagEncrypted = 0x1;
constexpr unsigned long kFlagDataDescriptor = 0x8;
constexpr unsigned long kFlagUtf8Name = 0x800;
constexpr int kMethodStored = 0;
constexpr int kMethodDeflated = 8;
constexpr size_t kCryptHeaderSize = 12;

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

bool WriteAll(int fd, const char* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Opens the output file of an entry, replacing an existing file; whatever
// else stands under its name (a FIFO, a device) is not written into.
int CreateOutputFile(const std::wstring& path) {
    std::string name = platform::FileName(path);
    auto open = [&](int flags) {
        int fd;
        do {
            fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK | flags, 0666);
        } while (fd < 0 && errno == EINTR);
        return fd;
    };
    // Most entries land where nothing was: a file made new needs no check.
    int fd = open(O_EXCL);
    if (fd >= 0 || errno != EEXIST) return fd;
    fd = open(O_TRUNC);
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

    zlib_filefunc64_def functions = ziparchive::FileFunctions(&m_file);
    unzFile archive = unzOpen2_64(m_zipPath.c_str(), &functions);
    if (!archive) {
        m_total = 0;
        return ziparchive::IsEmptyArchive(platform::FileName(m_zipPath)) ? kOk : kCannotOpen;
    }

    m_total = GetTotalSize(archive);
    int result = CheckBeforeWriting(archive);
    if (result == kOk) result = ExtractAll(archive, password);
    unzClose(archive);
    m_file = nullptr;
    return result;
}

// Refused before anything is written: archives that name the same bytes for
// many entries, and totals that the target's file system cannot hold (the
// copy makes sure that no entry grows past its declared size).
int CUnzipHelper::CheckBeforeWriting(unzFile archive) {
    std::optional<uint64_t> directory = ziparchive::CentralDirectoryStart(m_file);
    int result = directory ? ziparchive::CheckEntriesApart(archive, *directory) : UNZ_BADZIPFILE;
    if (result != kOk) return result;
    std::optional<uint64_t> space = FreeSpace(platform::FileName(m_destDir));
    return space && m_total > *space ? kNoSpace : kOk;
}

uint64_t CUnzipHelper::GetTotalSize(unzFile archive) {
    unz_global_info64 global;
    if (unzGetGlobalInfo64(archive, &global) != UNZ_OK || global.number_entry == 0) return 0;
    if (unzGoToFirstFile(archive) != UNZ_OK) return 0;
    uint64_t sum = 0;
    for (;;) {
        unz_file_info64 info;
        if (unzGetCurrentFileInfo64(archive, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) break;
        // Declared sizes are the archive's word: they must not wrap the sum
        // into something small.
        sum = info.uncompressed_size > UINT64_MAX - sum ? UINT64_MAX : sum + info.uncompressed_size;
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

    std::unique_ptr<char[]> in(new (std::nothrow) char[kReadSize]);
    std::unique_ptr<char[]> out(new (std::nothrow) char[kReadSize]);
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

    // Every entry is read raw and inflated here, so that its output is held
    // to its declared size whatever the stream holds, and its CRC checked.
    int method = 0;
    int level = 0;
    err = unzOpenCurrentFile2(archive, &method, &level, 1);
    if (err != UNZ_OK) return err;

    const bool encrypted = (info.flag & kFlagEncrypted) != 0;
    int fd = -1;
    int result;
    if (encrypted && (!password || !*password)) {
        result = kBadPassword;
    } else if (info.compression_method != kMethodStored && info.compression_method != kMethodDeflated) {
        result = UNZ_BADZIPFILE;
    } else if ((fd = CreateOutputFile(outPath)) < 0) {
        result = kStopped;
    } else {
        result = CopyEntry(archive, fd, info, encrypted ? password : nullptr);
    }

    unzCloseCurrentFile(archive);
    if (fd >= 0 && ::close(fd) != 0 && result == kOk) result = kStopped;
    // A file whose data turned out to be damaged (or deciphered with the wrong
    // password) must not stay behind under its name. A stop keeps what was
    // written, as it is only cut short.
    if (fd >= 0 && result != kOk && result != kStopped) ::unlink(platform::FileName(outPath).c_str());
    return result;
}

int CUnzipHelper::CopyEntry(unzFile archive, int fd, const unz_file_info64& info, const char* password) {
    // The entry's data is read here rather than through minizip, which in
    // this raw mode would copy it byte by byte and sum a CRC nobody reads.
    uint64_t position = unzGetCurrentFileZStreamPos64(archive);
    uint64_t remaining = info.compressed_size;
    auto read = [&](char* out, size_t size) {
        if (!ziparchive::ReadExactlyAt(m_file, position, out, size)) return UNZ_BADZIPFILE;
        position += size;
        remaining -= size;
        return UNZ_OK;
    };
    std::optional<Decipher> decipher;
    if (password) {
        if (remaining < kCryptHeaderSize) return UNZ_BADZIPFILE;
        decipher.emplace(password);
        char header[kCryptHeaderSize];
        int err = read(header, sizeof header);
        if (err != UNZ_OK) return err;
        decipher->Apply(header, sizeof header);
        // The last header byte repeats the high byte of the CRC, or of the file
        // time when the sizes and CRC follow the data.
        unsigned expected = (info.flag & kFlagDataDescriptor) ? (info.dosDate >> 8) & 0xff : (info.crc >> 24) & 0xff;
        if (static_cast<unsigned char>(header[kCryptHeaderSize - 1]) != expected) return kBadPassword;
    }

    const bool deflated = info.compression_method == kMethodDeflated;
    z_stream zs{};
    if (deflated && inflateInit2(&zs, -MAX_WBITS) != Z_OK) return kNoMemory;
    struct InflateEnd {
        z_stream* zs;
        ~InflateEnd() {
            if (zs) inflateEnd(zs);
        }
    } inflateEndGuard{deflated ? &zs : nullptr};

    uint64_t written = 0;
    uLong crc = crc32(0L, Z_NULL, 0);

    // One block of output: held to the entry's declared size (an entry that
    // would grow past it is refused, not cut), then counted and reported.
    auto block = [&](const char* data, size_t n) -> int {
        if (n > info.uncompressed_size - written) return UNZ_BADZIPFILE;
        // Zlib takes bytes as Bytef.
        crc = crc32(crc, reinterpret_cast<const Bytef*>(data), static_cast<uInt>(n));
        written += n;
        return ReportBlock(n);
    };
    // A piece of output goes through in blocks, and then to the file in one
    // write: fewer, larger writes cost far less. What a stop leaves in the
    // file is exactly the blocks reported before it.
    auto emit = [&](const char* data, size_t size) -> int {
        size_t reported = 0;
        int result = kOk;
        while (reported < size && result == kOk) {
            size_t n = std::min(kCopyBlockSize, size - reported);
            result = block(data + reported, n);
            reported += n;
        }
        return WriteAll(fd, data, reported) ? result : kStopped;
    };
    // Reads (and deciphers) the next piece of the entry's data into the input buffer.
    auto readMore = [&](size_t& got) -> int {
        got = static_cast<size_t>(std::min<uint64_t>(remaining, kReadSize));
        int e = read(m_in, got);
        if (e != UNZ_OK) return e;
        if (decipher) decipher->Apply(m_in, got);
        return UNZ_OK;
    };

    int err;
    if (!deflated) {
        while (remaining > 0) {
            size_t got = 0;
            if ((err = readMore(got)) != UNZ_OK) return err;
            if ((err = emit(m_in, got)) != kOk) return err;
        }
    } else {
        // The output buffer is filled before it goes on, so that every block
        // but an entry's last is whole, as a read of that size from the
        // archive library would give it.
        int z = Z_OK;
        while (z != Z_STREAM_END) {
            // Zlib takes bytes as Bytef.
            zs.next_out = reinterpret_cast<Bytef*>(m_out);
            zs.avail_out = static_cast<uInt>(kReadSize);
            while (zs.avail_out > 0 && z != Z_STREAM_END) {
                if (zs.avail_in == 0 && remaining > 0) {
                    size_t got = 0;
                    if ((err = readMore(got)) != UNZ_OK) return err;
                    // Zlib takes bytes as Bytef.
                    zs.next_in = reinterpret_cast<Bytef*>(m_in);
                    zs.avail_in = static_cast<uInt>(got);
                }
                z = inflate(&zs, Z_NO_FLUSH);
                if (z == Z_MEM_ERROR) return kNoMemory;
                // Z_BUF_ERROR with every byte of the entry given: the stream is cut short.
                if (z == Z_NEED_DICT || z == Z_DATA_ERROR || z == Z_STREAM_ERROR ||
                    (z == Z_BUF_ERROR && zs.avail_in == 0 && remaining == 0))
                    return Z_DATA_ERROR;
            }
            if ((err = emit(m_out, kReadSize - zs.avail_out)) != kOk) return err;
        }
    }
    if (written != info.uncompressed_size || crc != info.crc) return UNZ_CRCERROR;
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
