// scripts/install.sh on its own: the folder it lays out, the switch of
// versions, the manifest that lists all of it, and what it refuses before it
// writes anything.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <json/json.h>

#include "support/ChildProcess.h"
#include "support/TempDir.h"
#include "update/PackageSupport.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Quote;

class InstallScriptTest : public ::testing::Test {
protected:
    void SetUp() override {
        updatetest::WriteVersion(m_tmp / "v1", "v1", m_tmp / "started");
        updatetest::WriteVersion(m_tmp / "v2", "v2", m_tmp / "started");
        fs::create_directories(m_tmp / "home");
    }

    // scripts/install.sh with arguments (quoted) under umask 077, as the
    // installer package runs it; its exit status.
    int Install(const std::string& arguments, const std::string& home = {}) {
        return testsupport::Run("cd " + Quote(m_tmp.path()) + " && umask 077 && env -i PATH=\"$PATH\" HOME=" +
                                Quote(home.empty() ? Home() : home) + " bash " +
                                Quote(std::string(QUELORA_SOURCE_DIR) + "/scripts/install.sh") + " " + arguments +
                                " >/dev/null 2>" + Quote(m_tmp / "stderr"));
    }
    std::string Home() const { return m_tmp / "home"; }
    std::string Folder() const { return m_tmp / "prefix/lib/quelora"; }
    std::string Menu() const { return Home() + "/.local/share/applications/Quelora"; }

    static Json::Value Manifest(const std::string& folder) {
        Json::Value root;
        std::string errors;
        std::istringstream in(testsupport::ReadFile(folder + "/uninstall.dat"));
        EXPECT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &root, &errors)) << errors;
        return root;
    }
    static std::set<std::string> Listed(const std::string& folder, const char* key) {
        std::set<std::string> names;
        for (const Json::Value& entry : Manifest(folder))
            if (entry.isMember(key)) names.insert(entry[key].asString());
        return names;
    }

    testsupport::TempDir m_tmp;
};

TEST_F(InstallScriptTest, VersionFolderBehindOneLinkEverythingListedFoldersForEveryone) {
    ASSERT_EQ(Install("--programs v1 prefix"), 0) << testsupport::ReadFile(m_tmp / "stderr");
    const std::string first = fs::read_symlink(Folder() + "/bin");
    EXPECT_TRUE(first.starts_with("bin-")) << first;
    for (const char* name : {"queloraplay", "queloraplay-update", "queloraplay-uninstall"})
        EXPECT_EQ(fs::read_symlink(Folder() + "/" + name), std::string("bin/") + name);
    EXPECT_EQ(testsupport::ReadFile(Folder() + "/queloraplay-update"), "v1 updater\n");

    ASSERT_EQ(Install("--programs v2 --update prefix/lib/quelora"), 0) << testsupport::ReadFile(m_tmp / "stderr");
    const std::string second = fs::read_symlink(Folder() + "/bin");
    EXPECT_NE(second, first);
    EXPECT_FALSE(fs::exists(Folder() + "/" + first)) << "the old version stays";
    EXPECT_EQ(testsupport::ReadFile(Folder() + "/queloraplay-update"), "v2 updater\n");
    EXPECT_EQ(testsupport::ReadFile(Folder() + "/queloraplay-uninstall"), "v2 uninstaller\n");

    // Every name in the folder is in the manifest, with what the programs
    // make beside themselves.
    const std::set<std::string> listed = Listed(Folder(), "name");
    for (const auto& entry : fs::directory_iterator(Folder()))
        EXPECT_TRUE(listed.count(entry.path().filename().string())) << entry.path();
    for (const char* name : {"update", "downfile", "cache", "setup.ini", "log.txt", "Tarnwick"})
        EXPECT_TRUE(listed.count(name)) << name;

    // The folders it made are 755 under umask 077, and they are recorded
    // for the uninstaller.
    for (const std::string& folder : {Folder(), Folder() + "/" + second, Home() + "/Desktop", Home() + "/.local/share",
                                     Home() + "/.local/share/applications", Menu(), Home() + "/.config"}) {
        struct stat st {};
        ASSERT_EQ(::stat(folder.c_str(), &st), 0) << folder;
        EXPECT_EQ(st.st_mode & 0777, 0755u) << folder;
    }
    EXPECT_EQ(Listed(Folder(), "created_folder"),
              (std::set<std::string>{m_tmp / "prefix", m_tmp / "prefix/lib", Home() + "/Desktop", Home() + "/.local",
                                     Home() + "/.local/share", Home() + "/.local/share/applications",
                                     Home() + "/.config"}));
    // The entries name the window class the programs give their windows.
    EXPECT_NE(testsupport::ReadFile(Menu() + "/启动Quelora.desktop").find("\nStartupWMClass=queloraplay\n"),
              std::string::npos);
}

TEST_F(InstallScriptTest, ProgramsAreInstalledStripped) {
    // A program with its debugging sections (the helper, built with them).
    fs::copy_file(QUELORA_INSTALL_ENTRY, m_tmp / "v1/queloraplay", fs::copy_options::overwrite_existing);
    auto debugSections = [](const std::string& file) {
        return testsupport::Run("readelf -S " + Quote(file) + " | grep -q '\\.debug_info'") == 0;
    };
    ASSERT_TRUE(debugSections(m_tmp / "v1/queloraplay"));
    ASSERT_EQ(Install("--programs v1 prefix"), 0) << testsupport::ReadFile(m_tmp / "stderr");
    EXPECT_FALSE(debugSections(Folder() + "/queloraplay"));
    EXPECT_LT(fs::file_size(Folder() + "/queloraplay"), fs::file_size(m_tmp / "v1/queloraplay"));
    EXPECT_EQ(testsupport::Run(Quote(Folder() + "/queloraplay") + " 2>/dev/null; test $? -ne 127"), 0);
}

TEST_F(InstallScriptTest, WhatACutRunLeftGoesAtTheNextRun) {
    ASSERT_EQ(Install("--programs v1 prefix"), 0);
    // A run killed after it made its version folder, before the switch.
    fs::create_directories(Folder() + "/bin-cut");
    testsupport::WriteFile(Folder() + "/bin-cut/queloraplay", "half");
    fs::create_symlink("bin-cut", Folder() + "/.bin.new");
    EXPECT_EQ(testsupport::ReadFile(Folder() + "/queloraplay-update"), "v1 updater\n") << "the switch is the link";
    ASSERT_EQ(Install("--programs v2 --update prefix/lib/quelora"), 0);
    EXPECT_FALSE(fs::exists(Folder() + "/bin-cut"));
    EXPECT_FALSE(fs::is_symlink(Folder() + "/.bin.new"));
    size_t versions = 0;
    for (const auto& entry : fs::directory_iterator(Folder()))
        versions += entry.path().filename().string().starts_with("bin-");
    EXPECT_EQ(versions, 1u);
}

// The processes of a process group, and the parent of each.
std::vector<std::pair<pid_t, pid_t>> GroupMembers(pid_t group) {
    std::vector<std::pair<pid_t, pid_t>> members;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const pid_t pid = std::atoi(entry.path().filename().c_str());
        if (pid > 0 && ::getpgid(pid) == group)
            if (auto state = testsupport::ReadProcessState(pid)) members.emplace_back(pid, state->parent);
    }
    return members;
}

// True when the process has path open.
bool HasOpen(pid_t pid, const std::string& path) {
    std::error_code ec;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        std::error_code readError;
        if (fs::read_symlink(fd.path(), readError) == path) return true;
    }
    return false;
}

// An update stopped while it writes the manifest, and then killed but for
// the process writing it and those waiting for that one (as a kill that
// reaches some of an install's processes and not all leaves it): the
// manifest in place is whole every time, the old one or the new one.
TEST_F(InstallScriptTest, AManifestIsNeverCutWhateverPartOfTheRunAKillEnds) {
    ASSERT_EQ(Install("--programs v1 prefix"), 0) << testsupport::ReadFile(m_tmp / "stderr");
    const std::string temporary = Folder() + "/.uninstall.dat.new";
    int caught = 0;
    for (int run = 0; run < 8; ++run) {
        SCOPED_TRACE(run);
        testsupport::ChildProcess::Options options;
        options.environment = {{"HOME", Home()}};
        options.quiet = true;
        testsupport::ChildProcess update({"setsid", "bash", std::string(QUELORA_SOURCE_DIR) + "/scripts/install.sh",
                                          "--programs", m_tmp / (run % 2 ? "v1" : "v2"), "--update", Folder()},
                                         options);
        ASSERT_TRUE(update.Started());
        while (!fs::exists(temporary) && update.Running()) {
        }
        ::kill(-update.Pid(), SIGSTOP);
        if (fs::exists(temporary)) {
            ++caught;
            const auto members = GroupMembers(update.Pid());
            std::set<pid_t> spared;
            for (const auto& [pid, parent] : members)
                if (HasOpen(pid, temporary))
                    for (pid_t p = pid; p > 0 && ::getpgid(p) == update.Pid() && spared.insert(p).second;) {
                        const auto up = std::find_if(members.begin(), members.end(),
                                                     [&](const auto& m) { return m.first == p; });
                        p = up == members.end() ? 0 : up->second;
                    }
            for (const auto& member : members)
                if (!spared.count(member.first)) ::kill(member.first, SIGKILL);
        }
        ::kill(-update.Pid(), SIGCONT);
        update.Wait(std::chrono::seconds(60));
        // What a killed run left goes with the next one: each run starts from a manifest that is whole.
        const Json::Value manifest = Manifest(Folder());
        if (HasFailure()) break;
        EXPECT_TRUE(manifest.isArray() && manifest.size() > 10u) << testsupport::ReadFile(Folder() + "/uninstall.dat");
    }
    EXPECT_GT(caught, 0) << "no run was stopped while it wrote the manifest";
}

TEST_F(InstallScriptTest, RefusedBeforeAnythingIsWritten) {
    // A menu folder that cannot be made (a file in its place; a read-only
    // folder stops nobody who runs the tests as root).
    testsupport::WriteFile(m_tmp / "ro/.local/share/applications", "");
    fs::create_directories(m_tmp / "h/lib/quelora");
    struct Case {
        const char* what;
        std::string arguments;
        std::string home;
        const char* says;
    } cases[] = {
        {"the home folder as program folder", "--programs v1 h", m_tmp / "h/lib/quelora", "home folder"},
        {"a program folder that holds the home folder", "--programs v1 h", m_tmp / "h/lib/quelora/me", "home folder"},
        {"PREFIX not UTF-8", "--programs v1 " + Quote(m_tmp / "p\xff"), Home(), "not valid UTF-8"},
        {"a menu folder that cannot be made", "--programs v1 prefix", m_tmp / "ro", "cannot write into"},
        {"an update of a folder without an install", "--programs v2 --update prefix/lib/quelora", Home(),
         "no install of Quelora"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NE(Install(c.arguments, c.home), 0);
        EXPECT_NE(testsupport::ReadFile(m_tmp / "stderr").find(c.says), std::string::npos)
            << testsupport::ReadFile(m_tmp / "stderr");
        EXPECT_FALSE(fs::exists(m_tmp / "prefix"));
        EXPECT_FALSE(fs::exists(m_tmp / "h/lib/quelora/bin"));
        EXPECT_FALSE(fs::exists(m_tmp / "ro/.config"));
        EXPECT_FALSE(fs::exists(m_tmp / "ro/Desktop"));
    }
}

TEST_F(InstallScriptTest, PercentInThePrefixStartsFromTheMenuThroughGio) {
    if (testsupport::Run("command -v gio >/dev/null") != 0) GTEST_SKIP() << "needs gio";
    ASSERT_EQ(Install("--programs v1 " + Quote("50%off")), 0) << testsupport::ReadFile(m_tmp / "stderr");
    ASSERT_EQ(testsupport::Run("env -u DISPLAY HOME=" + Quote(Home()) + " gio launch " +
                               Quote(Menu() + "/启动Quelora.desktop") + " 2>" + Quote(m_tmp / "stderr")),
              0)
        << testsupport::ReadFile(m_tmp / "stderr");
    // A bound only for a client that never starts: a loaded machine takes its time.
    for (int i = 0; i < 12000 && !fs::exists(m_tmp / "started"); ++i) ::usleep(10000);
    ASSERT_TRUE(fs::exists(m_tmp / "started"));
    EXPECT_EQ(testsupport::ReadFile(m_tmp / "started"), "v1 " + m_tmp / "50%off/lib/quelora" + "\n");
}

} // namespace
