// Files, paths, text conversion and editing, and request coding. The
// registry, machine traits and program-folder functions live in
// core/SystemHelpersPlatform.cpp.
#include "core/SystemHelpers.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <glib.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "core/Xxtea.h"
#include "platform/RegularFile.h"
#include "platform/Text.h"

namespace {

// Text of the conversion functions ends at its first zero character.
template <class S>
S UpToZero(const S& text) {
    // The cast to the string's own character type lets one template serve narrow and wide text.
    // Text holding "ab", a zero and "cd" comes back as "ab"; text without a zero comes back whole.
    size_t zero = text.find(typename S::value_type(0));
    return zero == S::npos ? text : text.substr(0, zero);
}

// stat follows symbolic links, so a link to a folder counts as a folder. A failing stat, for a
// missing name or one that can't be reached, counts as no folder.
bool IsDirectory(const std::string& name) {
    struct stat st {};
    return ::stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}


// A new file beside the target, with a name no one else uses.
int CreateSiblingTemp(const std::string& target, std::string& tempName) {
    // The process id in the name keeps processes apart and this counter keeps the threads of one
    // process apart.
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempName = target + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
        // O_EXCL makes the open fail when the name is taken, so a file left by an earlier process
        // with the same id is skipped, not overwritten.
        int fd = ::open(tempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // Only a taken name is worth another number. Another error, such as a missing folder,
        // would repeat on each try, so it ends the loop at once with -1.
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// Closes the file on every way out of the reader, exceptions included. unique_ptr doesn't call it
// for a null pointer, so a failed open needs no check here.
struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

} // namespace

// ---- Files and folders -----------------------------------------------------

bool FileExists(const std::wstring& path) {
    if (path.empty()) return false;
    struct stat st {};
    return ::stat(platform::FileName(path).c_str(), &st) == 0;
}

// Creates missing parents first by calling itself on the part before the last separator, then
// makes the last folder. For "/x/y/z" with only "/x" present, the inner call makes "/x/y" and the
// outer one "/x/y/z". A bare name without a separator gives true only if that folder is already
// there.
bool CreateDirectories(const std::wstring& path) {
    const std::string name = platform::FileName(path);
    if (!name.empty() && IsDirectory(name)) return true;
    size_t sep = path.find_last_of(L"/\\");
    if (sep == std::wstring::npos) return false;
    // An empty parent is the root of an absolute path.
    std::wstring parent = path.substr(0, sep);
    if (!parent.empty() && !IsDirectory(platform::FileName(parent)) && !CreateDirectories(parent)) return false;
    // With a trailing separator, as in "/x/y/", the parent "/x/y" is this same folder and was just
    // made by the inner call. mkdir then fails with EEXIST, which the check below accepts as
    // success.
    if (::mkdir(name.c_str(), 0777) == 0) return true;
    // Someone else may have made it meanwhile; a file of that name is no folder.
    return errno == EEXIST && IsDirectory(name);
}

int WriteStringToFile(const std::string& bytes, const std::wstring& path) {
    if (bytes.empty() || path.empty()) return -1;
    const std::string target = platform::FileName(path);
    // Written beside the target and renamed over it, so a failed write never
    // leaves the old file cut short.
    std::string tempName;
    int fd = CreateSiblingTemp(target, tempName);
    if (fd < 0) return 0;
    struct stat old {};
    // The rename puts a new file in the old one's place, so the old permission bits are carried
    // over first; otherwise each save would reset them to the defaults.
    if (::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) ::fchmod(fd, old.st_mode & 07777);
    // The data is forced to disk before the rename. Otherwise a system crash could leave the
    // target's name on a file whose content never arrived.
    bool ok = platform::WriteAll(fd, bytes) && ::fsync(fd) == 0;
    // close stands first in the expression so that the descriptor is released even after a failed
    // write. A late write error reported by close also counts as failure.
    ok = (::close(fd) == 0) && ok;
    // Both names lie in the same folder, so the rename replaces the target in one step and readers
    // see either the old file or the new one. If it fails, the temporary file is removed below.
    if (ok && ::rename(tempName.c_str(), target.c_str()) == 0) return 1;
    ::unlink(tempName.c_str());
    return 0;
}

// An empty result can mean an empty file, a missing one or a failed read; the caller can't tell
// them apart.
std::string ReadFileToString(const std::wstring& path) {
    const std::string name = platform::FileName(path);
    // fopen can open a folder for reading and only the first read would fail, so folders are
    // turned away beforehand. The "e" closes the file in programs started by this one.
    std::unique_ptr<FILE, FileCloser> file(name.empty() || IsDirectory(name) ? nullptr : std::fopen(name.c_str(), "rbe"));
    if (!file) {
        g_debug("文件打开失败");
        return std::string();
    }
    try {
        std::string bytes;
        char buffer[65536];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) bytes.append(buffer, n);
        // fread returns 0 at the end of the file and on an error alike. After an error the part
        // already read is dropped, so half a file is never returned as the whole.
        if (std::ferror(file.get())) {
            g_debug("文件读写异常");
            return std::string();
        }
        // Only the part before the first zero byte is returned, so this suits text files and not
        // binary ones.
        return UpToZero(bytes);
    } catch (...) {
        g_debug("文件读写异常");
        return std::string();
    }
}

// ---- Paths -----------------------------------------------------------------

std::wstring GetFolderPart(const std::wstring& path) {
    // "/a/b.txt" gives "/a" without the separator, and "/b.txt" gives empty text. A path without a
    // separator comes back unchanged.
    size_t sep = path.find_last_of(L"/\\");
    return sep == std::wstring::npos ? path : path.substr(0, sep);
}

std::wstring GetFileNamePart(const std::wstring& path) {
    size_t sep = path.find_last_of(L"/\\");
    return sep == std::wstring::npos ? path : path.substr(sep + 1);
}

// The extension comes back in lower case and without its dot: "photo.JPG" gives "jpg".
std::wstring GetFileExtension(const std::wstring& path) {
    size_t dot = path.rfind(L'.');
    return dot == std::wstring::npos ? std::wstring() : ChangeCaseW(false, path.substr(dot + 1));
}

// ---- Text conversion -------------------------------------------------------

std::wstring Utf8ToWide(const std::string& utf8) { return platform::FromUtf8(UpToZero(utf8)); }

std::string WideToUtf8(const std::wstring& text) { return platform::ToUtf8(UpToZero(text)); }

std::wstring AnsiToWide(const std::string& ansi) { return platform::FromCp936(UpToZero(ansi)); }

std::string WideToAnsi(const std::wstring& text) { return platform::ToCp936(UpToZero(text)); }

std::string Utf8ToAnsi(const std::string& utf8) { return WideToAnsi(Utf8ToWide(utf8)); }

// ---- Text editing ----------------------------------------------------------

// Only the ASCII letters change, whatever the process locale.
std::string ChangeCaseA(bool upper, const std::string& text) {
    std::string out = text;
    for (char& c : out) {
        if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        else if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Unicode simple case mapping, whatever the process locale, so names compare
// the same on every machine.
std::wstring ChangeCaseW(bool upper, const std::wstring& text) {
    std::wstring out = text;
    for (wchar_t& c : out) {
        gunichar u = static_cast<gunichar>(c);
        // One character maps to exactly one, so the length stays the same; "ß" has no single
        // capital here and stays as it is.
        c = static_cast<wchar_t>(upper ? g_unichar_toupper(u) : g_unichar_tolower(u));
    }
    return out;
}

void TrimW(std::wstring& text, const std::wstring& set) {
    size_t first = text.find_first_not_of(set);
    // Empty text, or text made only of characters from the set, has nothing to keep.
    if (first == std::wstring::npos) {
        text.clear();
        return;
    }
    size_t last = text.find_last_not_of(set);
    text = text.substr(first, last - first + 1);
}

// Empty pieces between separators are kept, but one at the end is not: "a||b|" split at "|" gives
// "a", "" and "b". An empty separator gives the whole text as one piece. The text must not be an
// element of out, because out is cleared before the text is read.
void SplitW(const std::wstring& text, std::vector<std::wstring>& out, const std::wstring& separator) {
    out.clear();
    size_t start = 0;
    if (!separator.empty()) {
        for (size_t hit; (hit = text.find(separator, start)) != std::wstring::npos; start = hit + separator.size())
            out.push_back(text.substr(start, hit - start));
    }
    if (start < text.size()) out.push_back(text.substr(start));
}

std::wstring ReplaceAllW(const std::wstring& text, const std::wstring& from, const std::wstring& to) {
    // An empty search text would match at every position and the loop would never end.
    if (from.empty() || from == to) return text;
    std::wstring out = text;
    // The search goes on behind the inserted text, so replacing "a" with "aa" ends and doesn't
    // replace its own output.
    for (size_t pos = 0; (pos = out.find(from, pos)) != std::wstring::npos; pos += to.size())
        out.replace(pos, from.size(), to);
    return out;
}

// ---- Request coding --------------------------------------------------------

std::string UrlEncode(const std::string& text) {
    std::string out;
    // The worst case is three characters for each byte.
    out.reserve(text.size() * 3);
    for (char ch : text) {
        // char may be signed; without the cast, bytes from 0x80 up would be negative. The two
        // bytes C3 A9 of "é" become "%C3%A9", and "a b/" becomes "a+b%2F".
        unsigned char b = static_cast<unsigned char>(ch);
        if ((b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || b == '-' || b == '_' ||
            b == '.') {
            out += ch;
        } else if (b == ' ') {
            out += '+';
        } else {
            out += '%';
            out += HexDigitUpper(b >> 4);
            out += HexDigitUpper(b & 0x0F);
        }
    }
    return out;
}

char HexDigitUpper(unsigned value) {
    value &= 0x0F;
    // 11 gives 'A' + 11 - 10, which is 'B'.
    return static_cast<char>(value < 10 ? '0' + value : 'A' + value - 10);
}

std::string Base64Encode(const unsigned char* bytes, size_t length) { return Base64EncodeBytes(bytes, length); }
