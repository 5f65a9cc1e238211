// The add-on version reader over any file: it reads only what the file holds,
// never throws, and finds what a plain reading of the lines finds.
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "install/TocVersion.h"

namespace {

// The version line by line, written without the reader's blocks and buffers:
// the first line holding the key in any ASCII case gives the digits and dots
// after it.
std::wstring Expected(std::string_view text) {
    constexpr std::string_view key = "## version:";
    while (true) {
        const size_t end = text.find('\n');
        std::string line(text.substr(0, end));
        for (char& c : line)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        const size_t at = line.find(key);
        if (at != std::string::npos) {
            std::wstring version;
            for (char c : std::string_view(text.substr(0, end)).substr(at + key.size()))
                if ((c >= '0' && c <= '9') || c == '.') version += static_cast<wchar_t>(c);
            return version;
        }
        if (end == std::string_view::npos) return L"";
        text.remove_prefix(end + 1);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // One file in memory for the process, refilled for every input.
    static const int fd = memfd_create("addon.toc", MFD_CLOEXEC);
    static const std::wstring path = L"/proc/self/fd/" + std::to_wstring(fd);
    FUZZ_CHECK(fd >= 0 && ftruncate(fd, 0) == 0);
    FUZZ_CHECK(pwrite(fd, data, size, 0) == static_cast<ssize_t>(size));
    std::wstring version = L"earlier";
    FUZZ_CHECK(install::ReadTocFile(path, version));
    for (wchar_t c : version) FUZZ_CHECK((c >= L'0' && c <= L'9') || c == L'.');
    // The reader stops after its first MiB; below that it sees every line.
    if (size < (1u << 20)) FUZZ_CHECK(version == Expected({reinterpret_cast<const char*>(data), size}));
    return 0;
}
