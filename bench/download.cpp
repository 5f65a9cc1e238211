// Downloads with the client's HTTP code, for bench/download.sh:
//   bench_download LIST
// LIST holds one "URL<TAB>FILE" line per download; they run one after the
// other, each on a CHttpClient of its own with a progress function, as the
// client's download threads run them. Every FILE is replaced. Prints the
// seconds the downloads took.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include <unistd.h>

#include "core/HttpClient.h"
#include "platform/Text.h"

namespace {

bool KeepGoing(void*, int64_t, int64_t, double) { return true; }

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s LIST\n", argv[0]);
        return 2;
    }
    std::ifstream list(argv[1]);
    std::string line;
    CHttpClient::GlobalInit();
    auto start = std::chrono::steady_clock::now();
    int failures = 0;
    while (std::getline(list, line)) {
        size_t tab = line.find('\t');
        if (tab == std::string::npos) continue;
        const std::string file = line.substr(tab + 1);
        unlink(file.c_str());
        int code = 0;
        if (!CHttpClient().DownloadToFile(nullptr, line.substr(0, tab), platform::FromUtf8(file), code, &KeepGoing)) {
            std::fprintf(stderr, "%s: libcurl code %d\n", line.c_str(), code);
            ++failures;
        }
    }
    std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    CHttpClient::GlobalCleanup();
    if (failures) return 1;
    std::printf("%.3f\n", elapsed.count());
    return 0;
}
