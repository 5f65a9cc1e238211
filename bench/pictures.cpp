// The picture cache against the curl command, for bench/pictures.sh:
//   bench_pictures list FILE        writes the tile pictures' addresses of the
//                                   service's categories into FILE, one a line
//   bench_pictures fetch FILE DIR   fetches each into DIR/cache/ as the tile
//                                   worker does, one after the other, and
//                                   prints the seconds that took
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "api/ThreadFunc.h"
#include "core/Globals.h"
#include "core/HttpClient.h"
#include "platform/Text.h"

namespace {

int List(const char* file) {
    threadfunc::CategoryOutcome result = threadfunc::RunGetGamesCategory(0);
    if (result.outcome.call != threadfunc::CategoriesOutcome::Call::Success) {
        std::fprintf(stderr, "the categories could not be had\n");
        return 1;
    }
    const CategoryList* list = result.outcome.first.get();
    std::ofstream out(file);
    for (const CategoryInfo& category : *list) out << category.big_icon << '\n';
    return 0;
}

int Fetch(const char* file, const std::string& dir) {
    std::vector<std::string> urls;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) urls.push_back(line);
    g_AppPath = platform::FromUtf8(dir + "/");
    std::filesystem::create_directories(dir + "/cache");

    auto start = std::chrono::steady_clock::now();
    size_t missing = 0;
    for (const std::string& url : urls)
        if (threadfunc::CachedPicture(url, true).empty()) ++missing;
    std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    if (missing) {
        std::fprintf(stderr, "%zu of %zu pictures could not be had\n", missing, urls.size());
        return 1;
    }
    std::printf("%.3f\n", elapsed.count());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    if (!((mode == "list" && argc == 3) || (mode == "fetch" && argc == 4))) {
        std::fprintf(stderr, "usage: %s list FILE | fetch FILE DIR\n", argv[0]);
        return 2;
    }
    CHttpClient::GlobalInit();
    int status = mode == "list" ? List(argv[2]) : Fetch(argv[2], argv[3]);
    CHttpClient::GlobalCleanup();
    return status;
}
