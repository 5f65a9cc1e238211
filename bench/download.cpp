// One download with the client's HTTP code, for bench/download.sh:
//   bench_download URL FILE
// FILE is replaced. Prints the seconds the transfer took.
#include <chrono>
#include <cstdio>
#include <string>

#include <unistd.h>

#include "core/HttpClient.h"
#include "platform/Text.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s URL FILE\n", argv[0]);
        return 2;
    }
    CHttpClient::GlobalInit();
    unlink(argv[2]);
    int code = 0;
    auto start = std::chrono::steady_clock::now();
    bool ok = CHttpClient().DownloadToFile(nullptr, argv[1], platform::FromUtf8(argv[2]), code, nullptr);
    std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    CHttpClient::GlobalCleanup();
    if (!ok) {
        std::fprintf(stderr, "download failed, libcurl code %d\n", code);
        return 1;
    }
    std::printf("%.3f\n", elapsed.count());
    return 0;
}
