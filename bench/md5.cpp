// Prints the MD5 digest of each file named on the command line, in the form
// md5sum uses, so that bench/md5.sh can time the two against each other.
#include <cstdio>
#include <string>

#include "core/Md5.h"
#include "platform/Text.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE...\n", argv[0]);
        return 2;
    }
    CMd5A md5;
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        std::string digest = md5.HashFile(platform::FromUtf8(argv[i]), nullptr, nullptr);
        if (digest.empty()) {
            std::fprintf(stderr, "%s: cannot read\n", argv[i]);
            status = 1;
            continue;
        }
        std::printf("%s  %s\n", digest.c_str(), argv[i]);
    }
    return status;
}
