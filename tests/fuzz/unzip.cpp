// Zip extraction of any archive: nothing lands outside the target folder, no
// link is made, and the output stays bounded (the progress function stops an
// extraction that has written more than any seed needs).
#include <vector>

#include <dirent.h>
#include <sys/stat.h>

#include "FuzzSupport.h"
#include "core/UnzipHelper.h"
#include "platform/SafePaths.h"
#include "platform/Text.h"

namespace {

constexpr uint64_t kMaxOutput = 8 << 20;

bool Progress(void*, const uint64_t* done, uint32_t, uint32_t) { return *done <= kMaxOutput; }

// Names in a folder, "." and ".." left out.
std::vector<std::string> List(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* e = readdir(dir))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
        closedir(dir);
    }
    return names;
}

// Only folders and regular files below folder.
void CheckTree(const std::string& folder) {
    for (const std::string& name : List(folder)) {
        struct stat st;
        std::string path = folder + "/" + name;
        FUZZ_CHECK(lstat(path.c_str(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)));
        if (S_ISDIR(st.st_mode)) CheckTree(path);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& scratch = fuzzsupport::ScratchFolder();
    const std::string archive = scratch + "/archive.zip";
    const std::string target = scratch + "/out";
    testsupport::WriteFile(archive, std::string(reinterpret_cast<const char*>(data), size));

    CUnzipHelper unzip;
    // The encrypted seeds were made with this password.
    unzip.Extract(platform::FromUtf8(archive), platform::FromUtf8(target), "secret", Progress, nullptr);
    FUZZ_CHECK(unzip.Done() <= kMaxOutput + CUnzipHelper::kReadSize);

    for (const std::string& name : List(scratch)) FUZZ_CHECK(name == "archive.zip" || name == "out");
    CheckTree(target);
    FUZZ_CHECK(platform::RemoveTree(target));
    return 0;
}
