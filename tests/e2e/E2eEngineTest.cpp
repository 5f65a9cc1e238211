// A client that shows no page never starts the browser engine: at rest after
// its start, with the main window and the login window over it, it has
// neither loaded the engine's library nor started the engine's processes.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "e2e/ClientHarness.h"
#include "support/ChildProcesses.h"

using namespace e2e;

namespace {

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
    std::vector<std::string> children = testsupport::ChildProcesses(client.Pid());
    std::string names;
    for (const std::string& c : children) names += c + "\n";
    EXPECT_TRUE(children.empty()) << names;
}
