// Extracts one archive with CUnzipHelper and prints the seconds it took, so that
// bench/unzip.sh can set it against Info-ZIP unzip.
//   bench_unzip <archive> <target folder> [password]
#include <chrono>
#include <cstdio>

#include "core/UnzipHelper.h"
#include "platform/Text.h"

namespace {
// As cheap as the install's own progress function, which only posts once a second.
bool CountProgress(void* user, const uint64_t*, uint32_t, uint32_t) {
    ++*static_cast<uint64_t*>(user);
    return true;
}
} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <archive> <target folder> [password]\n", argv[0]);
        return 2;
    }
    uint64_t calls = 0;
    CUnzipHelper helper;
    auto start = std::chrono::steady_clock::now();
    int result = helper.Extract(platform::FromUtf8(argv[1]), platform::FromUtf8(argv[2]), argc > 3 ? argv[3] : nullptr,
                                CountProgress, &calls);
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (result != 0) {
        std::fprintf(stderr, "extraction failed: %d\n", result);
        return 1;
    }
    std::printf("%.4f\n", took.count());
    std::fprintf(stderr, "%llu bytes, %llu progress calls\n", static_cast<unsigned long long>(helper.Done()),
                 static_cast<unsigned long long>(calls));
    return 0;
}
