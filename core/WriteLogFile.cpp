#include "core/WriteLogFile.h"

#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <locale.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Text.h"

namespace {

// A formatted message keeps at most this many UTF-16 units.
constexpr size_t kMaxMessageUnits = 10239;

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

// Narrow "%s" arguments are UTF-8 in this program, whatever locale GTK or the
// user set, so formatting runs under a UTF-8 character type on this thread only.
locale_t Utf8Locale() {
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return utf8;
}

std::wstring FormatWide(const wchar_t* format, va_list args) {
    if (!format) return std::wstring();
    wchar_t* buffer = nullptr;
    size_t length = 0;
    FILE* stream = open_wmemstream(&buffer, &length);
    if (!stream) return std::wstring();

    locale_t utf8 = Utf8Locale();
    locale_t previous = utf8 ? uselocale(utf8) : static_cast<locale_t>(0);
    // A narrow argument that is not valid UTF-8 stops the formatting there;
    // what came before it is still written.
    std::vfwprintf(stream, format, args);
    if (utf8) uselocale(previous);

    std::fclose(stream);
    std::wstring text = buffer ? std::wstring(buffer, length) : std::wstring();
    std::free(buffer);
    return text;
}

// Text ends at its first zero character, as in a C string.
std::wstring_view UpToZero(std::wstring_view text) { return text.substr(0, text.find(L'\0')); }

void CutToUnits(std::u16string& text, size_t maxUnits) {
    if (text.size() <= maxUnits) return;
    size_t n = maxUnits;
    // Never keep the first half of a surrogate pair without its second half.
    if (n > 0 && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
    text.resize(n);
}

void AppendAscii(std::u16string& out, const char* text) {
    for (; *text; ++text) out += static_cast<char16_t>(static_cast<unsigned char>(*text));
}

} // namespace

CWriteLogFile::CWriteLogFile() = default;

CWriteLogFile::~CWriteLogFile() = default;

std::wstring CWriteLogFile::SourceName(const char* file) {
    std::string name = file ? file : "";
    size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos) name.erase(0, slash + 1);
    size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    return L".\\" + platform::FromUtf8(name);
}

uint64_t CWriteLogFile::GetFileSize(const std::wstring& file) {
    try {
        CScopedLock guard(&lock);
        struct stat st {};
        if (file.empty() || ::stat(platform::FileName(file).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
        return static_cast<uint64_t>(st.st_size);
    } catch (...) {
        return 0;
    }
}

void CWriteLogFile::SetLogFile(const std::wstring& file, int limitKB) {
    try {
        CScopedLock guard(&lock);
        uint64_t size = GetFileSize(file);
        uint64_t limit = static_cast<uint64_t>(limitKB > 0 ? limitKB : 0) * 1024;
        // unlink never removes a folder, so a folder of that name simply stays
        // and the writer stays silent.
        if (size == 0 || size > limit) ::unlink(platform::FileName(file).c_str());
        path = file;
        maxSizeKB = limitKB;
    } catch (...) {
    }
}

void CWriteLogFile::WriteLog(const std::wstring& source, const int& line, const std::wstring& message) {
    try {
        AppendLine(source, line, platform::ToUtf16(UpToZero(message)));
    } catch (...) {
    }
}

void CWriteLogFile::WriteLogFormat(const std::wstring& source, const int& line, const wchar_t* format, ...) {
    try {
        va_list args;
        va_start(args, format);
        std::wstring text;
        try {
            text = FormatWide(format, args);
        } catch (...) {
            va_end(args);
            throw;
        }
        va_end(args);
        std::u16string message = platform::ToUtf16(UpToZero(text));
        CutToUnits(message, kMaxMessageUnits);
        AppendLine(source, line, message);
    } catch (...) {
    }
}

void CWriteLogFile::AppendLine(const std::wstring& source, int line, const std::u16string& message) {
    if (!enabled) return;
    CScopedLock guard(&lock);
    if (path.empty()) return;
    const std::string name = platform::FileName(path);

    // Checked before the line is written, so the file may end up one line
    // longer than the limit.
    uint64_t limit = static_cast<uint64_t>(maxSizeKB > 0 ? maxSizeKB : 0) * 1024;
    if (GetFileSize(path) > limit) ::unlink(name.c_str());

    std::unique_ptr<FILE, FileCloser> file(std::fopen(name.c_str(), "ab+e"));
    if (!file) return;
    struct stat st {};
    bool fresh = ::fstat(fileno(file.get()), &st) == 0 && st.st_size == 0;

    std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "[%04d-%02d-%02d %02d:%02d:%02d][", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    char number[32];
    std::snprintf(number, sizeof number, " %d]", line);

    std::u16string text;
    if (fresh) text += u'\xFEFF';
    AppendAscii(text, stamp);
    text += platform::ToUtf16(UpToZero(source));
    AppendAscii(text, number);
    text += message;
    text += u"\r\n";

    std::string bytes;
    bytes.reserve(text.size() * 2);
    for (char16_t unit : text) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    // One write per line, so a reader never sees half a line of ours.
    std::fwrite(bytes.data(), 1, bytes.size(), file.get());
}
