// The installer package: run without arguments it installs through
// scripts/install.sh; run with "update-install FOLDER" it replaces the
// programs of the install in FOLDER and starts the new client.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "support/TempDir.h"
#include "update/PackageSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace updatetest;

class PackageTest : public ::testing::Test {
protected:
    void SetUp() override { m_env = UserEnvironment(m_tmp.path()); }

    std::string Package(const std::string& version) {
        const std::string programs = m_tmp / ("programs-" + version);
        WriteVersion(programs, version, Started());
        const std::string package = m_tmp / ("queloraplay-setup-" + version + ".run");
        EXPECT_TRUE(MakePackage(programs, package));
        return package;
    }

    std::string Started() const { return m_tmp / "client-started"; }

    testsupport::TempDir m_tmp;
    Environment m_env;
};

TEST_F(PackageTest, InstallsThroughTheInstallScriptAndThenUpdatesThatInstall) {
    const std::string prefix = m_tmp / "前缀 dir";
    ASSERT_EQ(RunPackage(Package("v1"), testsupport::Quote(prefix), m_env), 0);
    const std::string folder = prefix + "/lib/quelora";
    EXPECT_EQ(testsupport::ReadFile(folder + "/queloraplay-update"), "v1 updater\n");
    EXPECT_TRUE(fs::is_regular_file(folder + "/uninstall.dat"));
    EXPECT_TRUE(fs::is_regular_file(m_tmp / "data/applications/Quelora/启动Quelora.desktop"));
    EXPECT_FALSE(fs::exists(Started())) << "a new install starts no client";
    // makeself runs it under umask 077; the folders it made are for everyone
    // to read all the same.
    for (const std::string& made : {prefix + "/lib", folder, m_tmp / "data/applications", m_tmp / "home/Desktop"})
        EXPECT_EQ(fs::status(made).permissions() & fs::perms::all,
                  fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                      fs::perms::others_exec)
            << made;

    ASSERT_EQ(RunPackage(Package("v2"), "update-install " + testsupport::Quote(folder), m_env), 0);
    EXPECT_EQ(testsupport::ReadFile(folder + "/queloraplay-update"), "v2 updater\n");
    EXPECT_EQ(testsupport::ReadFile(folder + "/queloraplay-uninstall"), "v2 uninstaller\n");
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!fs::exists(Started()) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(fs::exists(Started())) << "the new client did not start";
    EXPECT_EQ(testsupport::ReadFile(Started()), "v2 " + folder + "\n");
    // Nothing of the update is left beside the programs, nor where it was
    // unpacked.
    for (const auto& entry : fs::directory_iterator(folder))
        EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
    EXPECT_TRUE(fs::is_empty(m_tmp / "run"));
}

TEST_F(PackageTest, UpdateWithoutAnInstallChangesNothing) {
    const std::string package = Package("v2");
    const std::string folder = m_tmp / "not-installed";
    fs::create_directories(folder);
    // No folder named, and a folder that holds no install (it moved).
    EXPECT_NE(RunPackage(package, "update-install", m_env), 0);
    EXPECT_NE(RunPackage(package, "update-install " + testsupport::Quote(folder), m_env), 0);
    EXPECT_TRUE(fs::is_empty(folder));
    EXPECT_FALSE(fs::exists(Started()));
}

TEST_F(PackageTest, WhatAKilledRunLeftUnpackedGoesAtTheNextRun) {
    const std::string package = Package("v1");
    // The folder of a run killed meanwhile, and one of another program.
    const std::string killed = m_tmp / "run/selfgz12345678";
    testsupport::WriteFile(killed + "/.quelora-setup", "");
    testsupport::WriteFile(killed + "/programs/queloraplay", "");
    fs::create_directories(m_tmp / "run/selfgz4242");  // killed before it unpacked
    const std::string foreign = m_tmp / "run/selfgz999";
    testsupport::WriteFile(foreign + "/setup.sh", "");
    testsupport::WriteFile(foreign + "/data.tar", "");
    ASSERT_EQ(RunPackage(package, testsupport::Quote(m_tmp / "prefix"), m_env), 0);
    EXPECT_FALSE(fs::exists(killed));
    EXPECT_FALSE(fs::exists(m_tmp / "run/selfgz4242"));
    EXPECT_TRUE(fs::exists(foreign));
}

} // namespace
