#include "install/TocVersion.h"

#include <cerrno>
#include <string_view>

#include <unistd.h>

#include "platform/RegularFile.h"
#include "platform/Text.h"

namespace install {

namespace {

// A version file is a few lines of text; one that holds no version line in
// its first megabyte holds none worth reading further.
constexpr size_t kTocReadLimit = 1 << 20;

constexpr std::string_view kVersionKey = "## version:";

// The key's place in the line, compared without regard to ASCII case.
size_t FindVersionKey(const std::string& line) {
    if (line.size() < kVersionKey.size()) return std::string::npos;
    for (size_t at = 0; at + kVersionKey.size() <= line.size(); ++at) {
        size_t i = 0;
        while (i < kVersionKey.size()) {
            char c = line[at + i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (c != kVersionKey[i]) break;
            ++i;
        }
        if (i == kVersionKey.size()) return at;
    }
    return std::string::npos;
}

// The version of a line that holds the key: its digits and dots after it.
bool TakeVersion(const std::string& line, std::wstring& version) {
    const size_t at = FindVersionKey(line);
    if (at == std::string::npos) return false;
    version.clear();
    for (char c : std::string_view(line).substr(at + kVersionKey.size()))
        if ((c >= '0' && c <= '9') || c == '.') version += static_cast<wchar_t>(c);
    return true;
}

} // namespace

bool ReadTocFile(const std::wstring& tocPath, std::wstring& version) {
    version.clear();
    // A FIFO or a device under the name would hang the reader or never end.
    const int fd = platform::OpenRegularFile(platform::FileName(tocPath));
    if (fd < 0) return false;
    std::string line;
    char block[4096];
    size_t read = 0;
    bool found = false;
    while (!found && read < kTocReadLimit) {
        const ssize_t n = ::read(fd, block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        read += static_cast<size_t>(n);
        for (ssize_t i = 0; i < n && !found; ++i) {
            if (block[i] != '\n') {
                line += block[i];
                continue;
            }
            found = TakeVersion(line, version);
            line.clear();
        }
    }
    // A last line without a line end.
    if (!found) TakeVersion(line, version);
    ::close(fd);
    return true;
}

std::wstring ReadTocVersion(const std::wstring& tocPath) {
    std::wstring version;
    ReadTocFile(tocPath, version);
    return version;
}

} // namespace install
