// The update ends the clients of its own install: also one that still runs
// a version replaced since it started, and never one of another install.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "support/ChildProcess.h"
#include "support/TempDir.h"
#include "update/KillProcesses.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A harmless program named queloraplay (a copy of sleep) at path, started.
testsupport::ChildProcess StartClient(const std::string& path) {
    fs::create_directories(fs::path(path).parent_path());
    fs::copy_file(testsupport::RunOutput("command -v sleep | tr -d '\\n'"), path, fs::copy_options::overwrite_existing);
    testsupport::ChildProcess::Options options;
    options.quiet = true;
    testsupport::ChildProcess client({path, "600"}, options);
    EXPECT_TRUE(client.Started());
    return client;
}

TEST(KillProcessesTest, EndsThisInstallsClientsOfEveryVersionOnly) {
    testsupport::TempDir tmp;
    const std::string install = tmp / "install", other = tmp / "other";
    // A client of the install's first version, which a second version then
    // replaced (its version folder is gone); and a client of the second.
    testsupport::ChildProcess old = StartClient(install + "/bin-1/queloraplay");
    fs::create_symlink("bin-1", install + "/bin");
    fs::create_symlink("bin/queloraplay", install + "/queloraplay");
    testsupport::ChildProcess current = StartClient(install + "/bin-2/queloraplay");
    fs::remove(install + "/bin");
    fs::create_symlink("bin-2", install + "/bin");
    fs::remove_all(install + "/bin-1");
    // Another install's client, in the same layout.
    testsupport::ChildProcess elsewhere = StartClient(other + "/bin-1/queloraplay");
    fs::create_symlink("bin-1", other + "/bin");

    EXPECT_TRUE(KillProcessesByName(install + "/queloraplay"));
    EXPECT_TRUE(old.Wait(10s)) << "the client of the replaced version runs on";
    EXPECT_TRUE(current.Wait(10s)) << "the client of the version there now runs on";
    EXPECT_TRUE(elsewhere.Running()) << "another install's client was ended";
}

} // namespace
