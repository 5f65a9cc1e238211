// The client killed (SIGKILL) at random moments of a plugin's download and
// unpacking, as a crash or a power cut would: after every restart the plugin
// counts as installed only with every file of its package in place, its row
// offers the download again, and that download resumes the partial file
// where it stopped or starts over; the last one runs to the end and
// installs the package whole.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <thread>

#include "e2e/ClientHarness.h"
#include "e2e/E2ePluginSteps.h"
#include "e2e/E2eSteps.h"
#include "e2ekill/KillTest.h"
#include "platform/IniFile.h"
#include "support/TempDir.h"

using namespace e2e;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr const char* kPlugin = "104";  // large.zip: 64 files of 64 KiB
constexpr const char* kPackage = "large.zip";

// Where in a download the kills come.
enum class Phase { Transfer, CheckAndUnpack };

class E2ePluginKill : public KillTest {
protected:
    // Rounds of a download each killed at a random moment of the phase,
    // then a last one that runs to the end.
    void KillRounds(int kills, Phase phase);

    void SetUp() override {
        KillTest::SetUp();
        if (IsSkipped()) return;
        game = MakeGameInPrefix(client);
        // The package as the service has it, unpacked for comparison.
        const std::string copy = reference / kPackage;
        std::string served = "/files/packages/";
        served += kPackage;
        ASSERT_EQ(testsupport::Run("curl -sf --cacert '" + testsupport::Standin::CaFile() + "' -o '" + copy + "' '" +
                                   ClientHarness::Service().Url(served) + "'"),
                  0);
        ASSERT_EQ(testsupport::Run("unzip -q '" + copy + "' -d '" + (reference / "files") + "'"), 0);
        for (const auto& e : fs::recursive_directory_iterator(reference / "files"))
            if (e.is_regular_file()) entries.push_back(fs::relative(e.path(), reference / "files"));
        ASSERT_EQ(entries.size(), 64u);
        total = static_cast<int64_t>(fs::file_size(copy));
    }

    std::string AddOns() const { return game + "/Interface/AddOns"; }
    std::string Package() const { return AddOns() + "/" + kPackage; }
    std::string Partial() const { return Package() + ".part"; }
    static int64_t SizeOf(const std::string& path) {
        std::error_code ec;
        const auto size = fs::file_size(path, ec);
        return ec ? -1 : static_cast<int64_t>(size);
    }

    // The entries of the package not in the add-on folder as the package has them.
    std::vector<std::string> EntriesNotInPlace() const {
        std::vector<std::string> out;
        for (const std::string& entry : entries) {
            const std::string path = AddOns() + "/" + entry;
            if (!fs::is_regular_file(path) ||
                testsupport::ReadFile(path) != testsupport::ReadFile(reference / "files" + "/" + entry))
                out.push_back(entry);
        }
        return out;
    }

    // Polls every millisecond until done() or the step's time-out: a check
    // and an unpacking take moments.
    static bool WaitClosely(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + kStepTimeout;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }

    // Started, signed in (by code the first time, by the saved login after
    // that) and at the plugin's row; false when that did not come.
    bool StartAtTheRow(bool first) {
        const size_t homePages = Calls("/Box/Game/getGamesCategory");
        if (!client.Start()) return false;
        if (first) {
            main = SignInByCode(client, "13800000000", 90s);
        } else {
            auto window = client.WaitForWindows(1);
            main = window.value_or("");
        }
        return !main.empty() && OpenPluginTab(client, main, homePages) &&
               SearchPlugins(client, main, U"背包", kPlugin);
    }

    testsupport::TempDir reference;
    std::string game;
    std::vector<std::string> entries;
    int64_t total = 0;
    std::string main;
};

} // namespace


void E2ePluginKill::KillRounds(int kills, Phase phase) {
    KillMoments moments;

    std::map<std::string, int> left;  // what the kills left, for the record
    std::chrono::milliseconds window{0};
    for (int round = 0; round <= kills; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const bool last = round == kills;
        // What the killed client left (the first round starts from nothing).
        const bool complete = SizeOf(Package()) == total;
        const int64_t partial = SizeOf(Partial());
        ASSERT_TRUE(StartAtTheRow(round == 0));
        if (round == 1 && phase == Phase::Transfer) client.Screenshot("plugin-row-after-kill");

        // A transfer slowed to 2 MiB/s is killed within its two seconds.
        const bool inTransfer = phase == Phase::Transfer && !last && !complete && partial < total;
        const auto transferred = [&] { return SizeOf(Package()) == total || SizeOf(Partial()) == total; };
        if (inTransfer) {
            Json::Value slow;
            slow["rate"] = 2 << 20;
            slow["count"] = -1;
            ClientHarness::Service().InjectFault(std::string("/files/packages/") + kPackage, "slow", slow);
        }
        const size_t gets = Transfers(kPackage).size();
        const size_t reports = Reports(kPlugin).size();
        const size_t asks = Calls(std::string("/files/packages/") + kPackage);
        client.Click(main, kFirstRowButton);
        // Asked only while what an earlier try brought is there; otherwise
        // the client goes on to ask the stand-in for the package's size.
        ASSERT_TRUE(ConfirmPluginFolders(client, game + "/WowClassic.exe", Occupied::IfAsked, [&] {
            return Calls(std::string("/files/packages/") + kPackage) > asks;
        }));

        const auto installedNow = [&] { return PluginRecord(client, kPlugin, L"installed") == "1"; };
        if (last) {
            ASSERT_TRUE(ClientHarness::Until([&] {
                const auto now = Reports(kPlugin);
                return now.size() > reports && now.back().at("op_type") == "3";
            })) << "installed at last";
        } else if (inTransfer) {
            ASSERT_TRUE(ClientHarness::Until([&] { return Transfers(kPackage).size() > gets; }));
            moments.Wait(100ms, 1800ms);
        } else if (window.count() == 0) {
            // The first round measures how long the check, the unpacking
            // and the record take once the transfer is done; its kill comes
            // at the end of that span.
            ASSERT_TRUE(WaitClosely(transferred));
            const auto done = std::chrono::steady_clock::now();
            ASSERT_TRUE(WaitClosely(installedNow));
            window = KillMoments::Since(done);
            RecordProperty("check_and_unpack_ms", std::to_string(window.count()));
        } else {
            // A moment of that span, from the transfer's end on.
            ASSERT_TRUE(WaitClosely(transferred));
            moments.Wait(0ms, window);
        }
        if (!last) client.Kill();
        ClientHarness::Service().InjectFault(std::string("/files/packages/") + kPackage, "slow",
                                             Json::Value(Json::objectValue));

        // The transfer of this round took up where the last one stopped.
        const std::vector<Json::Value> now = Transfers(kPackage);
        if (now.size() > gets) {
            const std::string range = now[gets]["range"].asString();
            EXPECT_FALSE(complete) << "a whole package is not fetched again";
            const bool resumes = partial > 0 && partial < total;
            EXPECT_EQ(range, resumes ? "bytes=" + std::to_string(partial) + "-" : std::string());
        }
        EXPECT_FALSE(Reported(kPlugin, "2", "2")) << "a check failed";
        EXPECT_FALSE(Reported(kPlugin, "3", "2")) << "an unpacking failed";

        // Installed only when whole.
        const bool installed = PluginRecord(client, kPlugin, L"installed") == "1";
        if (!last)
            ++left[installed                            ? "installed"
                   : fs::exists(AddOns() + "/Large")    ? "moved in part"
                   : SizeOf(Package()) == total         ? "checked"
                   : SizeOf(Partial()) == total         ? "transferred"
                   : SizeOf(Partial()) >= 0             ? "in transfer"
                                                        : "nothing"];
        if (installed) {
            EXPECT_EQ(EntriesNotInPlace(), std::vector<std::string>{});
        }
        if (last) {
            EXPECT_TRUE(installed);
            // The staging folder goes once the worker is done with the
            // install, a moment after it reports it; where the install
            // replaced what a kill had moved in part, once the player has
            // answered the offer to undo that.
            const std::string staging = game + "/Interface/.quelora-unpack-" + kPlugin;
            ClientHarness::Until([&] { return !fs::exists(staging) || client.Windows().size() > 1; });
            if (client.Windows().size() > 1) {
                EXPECT_TRUE(AnswerBox(client, main, kBoxOk, "plugin-kill-replaced"));
            }
            EXPECT_TRUE(ClientHarness::Until([&] { return !fs::exists(staging); })) << "the staging folder is gone";
            EXPECT_FALSE(fs::exists(Partial()));
        } else if (installed) {
            // The player removes the add-on, and the next round downloads it again.
            fs::remove_all(AddOns() + "/Large");
            fs::remove(Package());
            platform::IniFile(ConfigIniPath(client)).WriteString(L"plugin_104", L"installed", L"0");
        }
    }
    std::string record;
    for (const auto& [what, count] : left) record += what + ": " + std::to_string(count) + "; ";
    RecordProperty("kills_left", record);
    std::printf("the kills left %s\n", record.c_str());
}

// Ten kills of each phase, shared out among parts that run as tests of their
// own (the parameter), each kept short on a busy machine.
TEST_P(E2ePluginKill, KilledDuringTransfers) { KillRounds(10 / kParts, Phase::Transfer); }

TEST_P(E2ePluginKill, KilledWhileThePackageIsCheckedOrUnpacked) { KillRounds(10 / kParts, Phase::CheckAndUnpack); }

INSTANTIATE_TEST_SUITE_P(Parts, E2ePluginKill, testing::Range(0, E2ePluginKill::kParts));
