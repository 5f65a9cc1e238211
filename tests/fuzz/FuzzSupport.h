#pragma once
// What the fuzz targets share: a check that ends the run with a message (so
// libFuzzer keeps the input that broke it), and a scratch folder for targets
// whose code reads and writes files.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/TempDir.h"

// A property that must hold for every input; abort() makes it a finding.
#define FUZZ_CHECK(cond)                                                                        \
    do {                                                                                        \
        if (!(cond)) {                                                                          \
            std::fprintf(stderr, "FUZZ_CHECK failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__); \
            std::abort();                                                                       \
        }                                                                                       \
    } while (0)

namespace fuzzsupport {

// A folder of this process's own under $QUELORA_TEST_TMP (or the system's
// temporary folder), made at the first call and removed at exit. A target
// empties what it put there before it returns.
inline const std::string& ScratchFolder() {
    static testsupport::TempDir folder;
    return folder.path();
}

} // namespace fuzzsupport
