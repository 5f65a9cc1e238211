// The version reader over any file that claims to be a program image: it
// reads only what the file holds, and no more than a bounded block of it.
#include <sys/mman.h>
#include <unistd.h>

#include "FuzzSupport.h"
#include "platform/PeVersion.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // One file in memory for the process, refilled for every input.
    static const int fd = memfd_create("image", MFD_CLOEXEC);
    static const std::string path = "/proc/self/fd/" + std::to_string(fd);
    FUZZ_CHECK(fd >= 0 && ftruncate(fd, 0) == 0);
    FUZZ_CHECK(pwrite(fd, data, size, 0) == static_cast<ssize_t>(size));
    platform::PeVersion::Read(path);
    return 0;
}
