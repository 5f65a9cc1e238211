// A client that shows no page never starts the browser engine: at rest after
// its start, with the main window and the login window over it, it has
// neither loaded the engine's library nor started the engine's processes.
#include <gtest/gtest.h>

#include <dirent.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/ClientHarness.h"

using namespace e2e;
using namespace std::chrono_literals;

namespace {

// The processes whose parent is pid.
std::vector<std::string> ChildrenOf(pid_t pid) {
    std::vector<std::string> children;
    DIR* proc = opendir("/proc");
    if (!proc) return children;
    while (dirent* e = readdir(proc)) {
        if (std::atoi(e->d_name) <= 0) continue;
        std::ifstream in(std::string("/proc/") + e->d_name + "/stat");
        std::string stat;
        std::getline(in, stat);
        size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 2));
        char state;
        pid_t parent;
        if (rest >> state >> parent && parent == pid) children.push_back(stat.substr(0, close + 1));
    }
    closedir(proc);
    return children;
}

// The lines of the process's memory map that name the engine's libraries.
std::string EngineMappings(pid_t pid) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::string line, found;
    while (std::getline(maps, line))
        if (line.find("libwebkit2gtk") != std::string::npos || line.find("libjavascriptcoregtk") != std::string::npos)
            found += line + "\n";
    return found;
}

} // namespace

TEST(E2eEngine, AClientAtRestHasNeitherLoadedNorStartedTheBrowserEngine) {
    if (auto missing = ClientHarness::MissingTool()) GTEST_SKIP() << *missing;
    ClientHarness::Service().Reset();
    ClientHarness client;
    ASSERT_TRUE(client.Start());
    ASSERT_TRUE(client.WaitForWindows(2)) << client.Windows().size();
    // The start-up chain's answers have arrived and been shown.
    ASSERT_TRUE(ClientHarness::Until([&] { return ClientHarness::Service().Requests().size() >= 3; }));

    EXPECT_EQ(EngineMappings(client.Pid()), "");
    std::vector<std::string> children = ChildrenOf(client.Pid());
    std::string names;
    for (const std::string& c : children) names += c + "\n";
    EXPECT_TRUE(children.empty()) << names;
}
