/*
 * Serves skin entries by normalized path, either from a zip archive kept in memory or from files
 * under a folder. OpenZip copies the archive and walks its directory once, filling m_entries with
 * positions and m_lowerNames with lower-case aliases; Read then finds the position and unpacks
 * that one entry. Each opening call first closes the previous source, so only one mode is active,
 * and m_isZip tells which. minizip reaches the bytes through the Mem callbacks, which borrow m_zip
 * rather than copy it.
 */
#include "uikit/SkinStore.h"

#include <cstring>
#include <fstream>
#include <sstream>

#include <minizip/unzip.h>

#include "uikit/UiTypes.h"

namespace {

// minizip reads the archive through this table of file functions, so the zip
// never has to be written to disk.
struct MemFile {
    // Borrowed: the string must outlive the stream and stay unchanged while it is open.
    const std::string* data = nullptr;
    uint64_t pos = 0;
};

// The file name is ignored; the archive arrives through opaque, as set in OpenMem.
voidpf ZCALLBACK MemOpen(voidpf opaque, const char*, int) {
    auto* f = new MemFile;
    f->data = static_cast<const std::string*>(opaque);
    return f;
}

uLong ZCALLBACK MemRead(voidpf, voidpf stream, void* buf, uLong size) {
    auto* f = static_cast<MemFile*>(stream);
    // A read near the end is cut short: with 10 bytes left, a request for 64 returns 10, and at
    // the end it returns 0.
    uint64_t avail = f->pos < f->data->size() ? f->data->size() - f->pos : 0;
    uLong n = static_cast<uLong>(std::min<uint64_t>(avail, size));
    if (n) std::memcpy(buf, f->data->data() + f->pos, n);
    f->pos += n;
    return n;
}

uLong ZCALLBACK MemWrite(voidpf, voidpf, const void*, uLong) { return 0; }

long ZCALLBACK MemTell(voidpf, voidpf stream) {
    return static_cast<long>(static_cast<MemFile*>(stream)->pos);
}

long ZCALLBACK MemSeek(voidpf, voidpf stream, uLong offset, int origin) {
    auto* f = static_cast<MemFile*>(stream);
    uint64_t base = 0;
    switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET: base = 0; break;
    case ZLIB_FILEFUNC_SEEK_CUR: base = f->pos; break;
    case ZLIB_FILEFUNC_SEEK_END: base = f->data->size(); break;
    default: return -1;
    }
    uint64_t target = base + offset;
    // Seeking exactly to the end is allowed. A refused seek leaves the position as it was.
    if (target > f->data->size()) return -1;
    f->pos = target;
    return 0;
}

int ZCALLBACK MemClose(voidpf, voidpf stream) {
    delete static_cast<MemFile*>(stream);
    return 0;
}

int ZCALLBACK MemError(voidpf, voidpf) { return 0; }

// The caller keeps zip alive until unzClose. The const_cast only fits minizip's pointer type, as
// the callbacks never write to the string.
unzFile OpenMem(const std::string& zip) {
    zlib_filefunc_def fn{};
    fn.zopen_file = MemOpen;
    fn.zread_file = MemRead;
    fn.zwrite_file = MemWrite;
    fn.ztell_file = MemTell;
    fn.zseek_file = MemSeek;
    fn.zclose_file = MemClose;
    fn.zerror_file = MemError;
    fn.opaque = const_cast<std::string*>(&zip);
    return unzOpen2("skin", &fn);
}

// Folds ASCII letters only, whatever the locale, so the bytes of UTF-8 names beyond ASCII stay
// intact.
std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

} // namespace

CSkinStore::CSkinStore() = default;
CSkinStore::~CSkinStore() = default;

CSkinStore& CSkinStore::Global() {
    static CSkinStore store;
    return store;
}

void CSkinStore::Close() {
    m_zip.clear();
    m_folder.clear();
    m_entries.clear();
    m_lowerNames.clear();
    m_isZip = false;
}

bool CSkinStore::IsOpen() const { return m_isZip || !m_folder.empty(); }

// A failed open leaves the store closed, not on its previous skin. An archive without usable
// entries still counts as open.
bool CSkinStore::OpenZip(const void* data, size_t size) {
    Close();
    if (!data || size == 0) return false;
    m_zip.assign(static_cast<const char*>(data), size);
    unzFile zf = OpenMem(m_zip);
    if (!zf) {
        m_zip.clear();
        return false;
    }
    // Index the central directory once; every later read is a direct seek.
    for (int rc = unzGoToFirstFile(zf); rc == UNZ_OK; rc = unzGoToNextFile(zf)) {
        unz_file_info info{};
        char name[1024];
        if (unzGetCurrentFileInfo(zf, &info, name, sizeof(name), nullptr, 0, nullptr, 0) != UNZ_OK) continue;
        if (info.size_filename >= sizeof(name)) continue;  // longer than any skin path we use
        std::string norm = uikit::NormalizeSkinPath(name);
        // Directory entries end in "/" and hold no data, so they are left out of the index.
        if (norm.empty() || norm.back() == '/') continue;
        unz_file_pos pos{};
        unzGetFilePos(zf, &pos);
        // emplace keeps the first of duplicate names, and likewise the first of names that differ
        // only in case, which is the one a case-blind lookup finds.
        m_entries.emplace(norm, Entry{pos.pos_in_zip_directory, pos.num_of_file});
        m_lowerNames.emplace(Lower(norm), norm);
    }
    unzClose(zf);
    m_isZip = true;
    return true;
}

// The folder is not checked here; a missing one shows up as failed reads. An empty name leaves the
// store closed.
void CSkinStore::OpenFolder(const std::string& folder) {
    Close();
    m_folder = folder;
    if (!m_folder.empty() && m_folder.back() != '/') m_folder.push_back('/');
}

// The pointer leads into m_entries and is valid only until the store is closed or opened anew.
const CSkinStore::Entry* CSkinStore::Find(const std::string& normalized) const {
    auto it = m_entries.find(normalized);
    if (it != m_entries.end()) return &it->second;
    auto lo = m_lowerNames.find(Lower(normalized));
    if (lo == m_lowerNames.end()) return nullptr;
    it = m_entries.find(lo->second);
    return it == m_entries.end() ? nullptr : &it->second;
}

bool CSkinStore::Contains(std::string_view path) const {
    std::string norm = uikit::NormalizeSkinPath(path);
    if (m_isZip) return Find(norm) != nullptr;
    if (m_folder.empty() || norm.empty()) return false;
    std::ifstream in(m_folder + norm, std::ios::binary);
    return in.good();
}

bool CSkinStore::Read(std::string_view path, std::string& bytes) const {
    bytes.clear();
    std::string norm = uikit::NormalizeSkinPath(path);
    if (norm.empty()) return false;
    if (!m_isZip) {
        // Refuses ".." anywhere in the name, so "a..b.png" is turned down too. Archive names need
        // no such test, as they are only looked up in the index.
        if (m_folder.empty() || norm.find("..") != std::string::npos) return false;
        std::ifstream in(m_folder + norm, std::ios::binary);
        if (!in) return false;
        std::ostringstream ss;
        ss << in.rdbuf();
        bytes = ss.str();
        return true;
    }
    const Entry* e = Find(norm);
    if (!e) return false;
    // Each read opens its own handle over m_zip, so no read position is shared between calls and
    // the method can stay const.
    unzFile zf = OpenMem(m_zip);
    if (!zf) return false;
    bool ok = false;
    unz_file_pos pos{e->posInDir, e->numFile};
    unz_file_info info{};
    if (unzGoToFilePos(zf, &pos) == UNZ_OK &&
        unzGetCurrentFileInfo(zf, &info, nullptr, 0, nullptr, 0, nullptr, 0) == UNZ_OK &&
        unzOpenCurrentFile(zf) == UNZ_OK) {
        bytes.resize(info.uncompressed_size);
        // An empty entry skips the read and succeeds with n = 0. A negative error code or a short
        // count fails the comparison below, and the partial bytes are dropped.
        int n = bytes.empty() ? 0 : unzReadCurrentFile(zf, bytes.data(), static_cast<unsigned>(bytes.size()));
        // unzCloseCurrentFile checks the CRC once the whole entry was read.
        int closeRc = unzCloseCurrentFile(zf);
        ok = n == static_cast<int>(bytes.size()) && closeRc == UNZ_OK;
    }
    unzClose(zf);
    if (!ok) bytes.clear();
    return ok;
}
