// A client that shows no page never starts the browser engine: at rest after
// its start, with the main window and the login window over it, it has
// neither loaded the engine's library nor started the engine's processes.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "e2e/ClientHarness.h"
#include "support/ChildProcesses.h"

using namespace e2e;

namespace {

// The engine's libraries that the process has mapped.
std::set<std::string> EngineLibraries(pid_t pid) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::set<std::string> found;
    std::string line;
    while (std::getline(maps, line)) {
        size_t slash = line.find('/');
        if (slash == std::string::npos) continue;
        std::string path = line.substr(slash);
        if (path.find("libwebkit2gtk") != std::string::npos || path.find("libjavascriptcoregtk") != std::string::npos)
            found.insert(path);
    }
    return found;
}

} // namespace

TEST(E2eEngine, AClientAtRestHasNeitherLoadedNorStartedTheBrowserEngine) {
    if (auto missing = ClientHarness::MissingTool()) GTEST_SKIP() << *missing;
    ClientHarness::Service().Reset();
    ClientHarness client;
    ASSERT_TRUE(client.Start());
    // Only a failure waits this long; a loaded machine may need much of it.
    ASSERT_TRUE(client.WaitForWindows(2, std::chrono::seconds(60))) << client.Windows().size();
    // The start-up chain's answers have arrived and been shown.
    ASSERT_TRUE(ClientHarness::Until([&] { return ClientHarness::Service().Requests().size() >= 3; }));

    EXPECT_EQ(EngineLibraries(client.Pid()), std::set<std::string>());
    EXPECT_EQ(testsupport::EngineProcesses(client.Pid()), std::vector<std::string>());
}
