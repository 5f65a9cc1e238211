// The installer package's update-install, killed again and again at points
// spread over its whole run: after every kill the install holds one
// version's programs, whole, and its menu entries start a program that is
// there; the next run goes on from whatever the kill left.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include <json/json.h>

#include "support/ChildProcess.h"
#include "support/TempDir.h"
#include "update/PackageSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr size_t kPadding = 1 << 20;  // programs of a megabyte each

class UpdateKillTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_env = updatetest::UserEnvironment(m_tmp.path());
        for (const char* version : {"v1", "v2"}) {
            updatetest::WriteVersion(m_tmp / version, version, m_tmp / "started", kPadding);
            ASSERT_TRUE(updatetest::MakePackage(m_tmp / version, m_tmp / (std::string(version) + ".run")));
        }
        ASSERT_EQ(updatetest::RunPackage(m_tmp / "v1.run", testsupport::Quote(m_tmp / "prefix"), m_env), 0);
    }

    std::string Folder() const { return m_tmp / "prefix/lib/quelora"; }

    // Starts `<package> update-install <folder>` as the updater starts it,
    // in a process group of its own (setsid, which the child is not yet
    // the leader of, runs it in place).
    testsupport::ChildProcess StartUpdate(const std::string& package) {
        testsupport::ChildProcess::Options options;
        options.environment = m_env;
        options.quiet = true;
        testsupport::ChildProcess run({"setsid", "sh", package, "--quiet", "--", "update-install", Folder()}, options);
        EXPECT_TRUE(run.Started());
        return run;
    }

    // The version whose programs the install holds, whole; empty (and a
    // failure) for anything else.
    std::string InstalledVersion() {
        std::string version;
        for (const char* name : {"queloraplay", "queloraplay-update", "queloraplay-uninstall"}) {
            const std::string path = Folder() + "/" + name;
            if (!fs::exists(path)) {
                ADD_FAILURE() << path << " is missing";
                return {};
            }
            const std::string bytes = testsupport::ReadFile(path);
            std::string found;
            for (const char* v : {"v1", "v2"})
                if (bytes == testsupport::ReadFile(m_tmp / (std::string(v) + "/" + name))) found = v;
            if (found.empty() || (!version.empty() && found != version)) {
                ADD_FAILURE() << path << " is not whole or not of the version of the others";
                return {};
            }
            version = found;
        }
        return version;
    }

    // Every menu entry and the desktop entry start a program that is there.
    void EntriesStartPrograms() {
        for (const std::string& entry : {m_tmp / "data/applications/Quelora/启动Quelora.desktop",
                                         m_tmp / "data/applications/Quelora/卸载Quelora.desktop",
                                         m_tmp / "home/Desktop/Quelora.desktop"}) {
            std::istringstream lines(testsupport::ReadFile(entry));
            std::string program;
            for (std::string line; std::getline(lines, line);)
                if (line.starts_with("Exec=\"")) program = line.substr(6, line.rfind('"') - 6);
            EXPECT_EQ(::access(program.c_str(), X_OK), 0) << entry << " names " << program;
        }
    }

    // Every name in the program folder is in its manifest.
    void ManifestListsAll() {
        Json::Value manifest;
        std::string errors;
        std::istringstream in(testsupport::ReadFile(Folder() + "/uninstall.dat"));
        ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &manifest, &errors)) << errors;
        std::set<std::string> listed;
        for (const Json::Value& entry : manifest) listed.insert(entry["name"].asString());
        for (const auto& entry : fs::directory_iterator(Folder()))
            EXPECT_TRUE(listed.count(entry.path().filename().string())) << entry.path() << " is not in the manifest";
    }

    testsupport::TempDir m_tmp;
    updatetest::Environment m_env;
};

// The kills are shared out among parts that run as tests of their own, each
// kept short on a busy machine; a part takes every kParts-th moment, so that
// each spreads its kills over the whole update.
class UpdateKillParts : public UpdateKillTest, public testing::WithParamInterface<int> {
public:
    static constexpr int kParts = 3;
};

TEST_P(UpdateKillParts, KilledAnywhereTheInstallIsOneVersionWhole) {
    // How long a whole update-install takes here, and when in it the
    // programs switch.
    const auto begun = Clock::now();
    const std::string before = fs::read_symlink(Folder() + "/bin");
    testsupport::ChildProcess timed = StartUpdate(m_tmp / "v2.run");
    auto switched = Clock::duration::zero();
    while (timed.Running()) {
        std::error_code ec;
        if (switched == Clock::duration::zero() && fs::read_symlink(Folder() + "/bin", ec) != before && !ec)
            switched = Clock::now() - begun;
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(timed.Wait(0ms), 0);
    auto length = Clock::now() - begun;
    ASSERT_GT(switched, Clock::duration::zero());
    ASSERT_EQ(InstalledVersion(), "v2");

    // Kills each into an update to the version the install does not hold:
    // half spread over the time before the switch, half over the time from
    // shortly before it to the end.
    constexpr int kHalf = 13;
    int cut = 0, late = 0, tried = 0;
    std::set<std::string> outcomes;
    std::string installed = "v2";
    for (int i = GetParam(); i < 2 * kHalf; i += kParts) {
        SCOPED_TRACE("kill " + std::to_string(i));
        const auto from = i < kHalf ? Clock::duration::zero() : switched * 9 / 10;
        const auto to = i < kHalf ? switched : length;
        const auto at = from + (to - from) * (i % kHalf + 1) / (kHalf + 1);
        const std::string next = installed == "v1" ? "v2" : "v1";
        testsupport::ChildProcess run = StartUpdate(m_tmp / (next + ".run"));
        std::this_thread::sleep_for(at);
        ::kill(-run.Pid(), SIGKILL);
        ++tried;
        if (run.Wait(60s) == 128 + SIGKILL) {
            ++cut;
        } else {
            // It ended before the kill: runs are quicker now than the one
            // measured, and the kills to come follow them, this one again
            // (a few times at most).
            length = length * 9 / 10;
            switched = std::min(switched, length);
            if (++late <= 10) {
                i -= kParts;
                --tried;
            }
        }
        installed = InstalledVersion();
        ASSERT_FALSE(installed.empty());
        outcomes.insert(installed == next ? "new" : "old");
        EntriesStartPrograms();
        ManifestListsAll();
    }
    // Two kills whatever the machine's load does to the timing above: one
    // the moment the programs switched, while the run still tidies up, and
    // one before it has switched anything.
    for (const bool atSwitch : {true, false}) {
        SCOPED_TRACE(atSwitch ? "kill at the switch" : "kill at the start");
        const std::string next = installed == "v1" ? "v2" : "v1";
        const std::string was = fs::read_symlink(Folder() + "/bin");
        testsupport::ChildProcess run = StartUpdate(m_tmp / (next + ".run"));
        while (atSwitch && run.Running()) {
            std::error_code ec;
            if (fs::read_symlink(Folder() + "/bin", ec) != was && !ec) break;
        }
        // The group exists once setsid has run.
        while (::kill(-run.Pid(), SIGKILL) != 0 && run.Running()) std::this_thread::yield();
        run.Wait(60s);
        installed = InstalledVersion();
        ASSERT_FALSE(installed.empty());
        EXPECT_EQ(installed, atSwitch ? next : (next == "v1" ? "v2" : "v1"));
        outcomes.insert(installed == next ? "new" : "old");
        EntriesStartPrograms();
        ManifestListsAll();
    }
    EXPECT_GE(cut * 4, tried * 3) << "the kills came after the end";
    EXPECT_EQ(outcomes.size(), 2u) << "all kills left the same version";

    // A run to its end leaves one version folder and nothing where the
    // killed runs unpacked.
    ASSERT_EQ(StartUpdate(m_tmp / (installed == "v1" ? "v2.run" : "v1.run")).Wait(60s), 0);
    EXPECT_NE(InstalledVersion(), installed);
    size_t versions = 0;
    for (const auto& entry : fs::directory_iterator(Folder()))
        versions += entry.path().filename().string().starts_with("bin-");
    EXPECT_EQ(versions, 1u);
    EXPECT_FALSE(fs::is_symlink(Folder() + "/.bin.new"));
    EXPECT_TRUE(fs::is_empty(m_tmp / "run")) << testsupport::RunOutput("cd " + testsupport::Quote(m_tmp / "run") + " && find . -ls");
}

INSTANTIATE_TEST_SUITE_P(Parts, UpdateKillParts, testing::Range(0, UpdateKillParts::kParts));

} // namespace
