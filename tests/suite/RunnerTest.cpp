// The runner ctest starts every test program with: the program's own exit
// code, an X server of its own only when asked for, and nothing left
// running afterwards, not even a process that detached itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <regex>

#include "SelfRun.h"
#include "support/TempDir.h"

namespace {

suitetest::Captured RunUnder(const std::string& runnerArgs, const std::string& script) {
    return suitetest::RunCaptured(std::string("'") + QUELORA_TESTRUN + "' " + runnerArgs + " -- sh -c '" + script + "'");
}

} // namespace

TEST(TestRunner, PassesTheProgramsExitCodeOn) {
    struct Case {
        const char* script;
        int code;
    } cases[] = {{"exit 0", 0}, {"exit 3", 3}, {"kill -9 $$", 128 + 9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        suitetest::Captured run = RunUnder("", c.script);
        EXPECT_EQ(run.exitCode, c.code) << run.output;
    }
}

TEST(TestRunner, EndsWhatTheProgramLeftRunningAndFailsTheRun) {
    testsupport::TempDir tmp;
    const std::string pids = tmp / "pids";
    // One child left in the background, one that detached itself in a
    // session of its own (its parent gone at once).
    suitetest::Captured run =
        RunUnder("", "sleep 600 & echo $! >> " + pids + "; setsid sh -c \"sleep 601 & echo \\$! >> " + pids +
                         "\"; exit 0");
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find("left behind by the test program"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("(sleep)"), std::string::npos) << run.output;
    const std::string started = testsupport::ReadFile(pids);
    EXPECT_EQ(std::count(started.begin(), started.end(), '\n'), 2) << started;
    EXPECT_TRUE(suitetest::AllEnd(started, 0)) << started;
}

TEST(TestRunner, EndsTheProgramWhenItsOwnParentDies) {
    testsupport::TempDir tmp;
    const std::string pid = tmp / "pid";
    // The runner's parent (ctest, here a shell) is killed outright once the
    // program runs.
    suitetest::Captured run = suitetest::RunCaptured(
        "sh -c '\"$0\" -- sh -c \"echo \\$\\$ > " + pid + "; exec sleep 600\" & while [ ! -s " + pid +
        " ]; do sleep 0.05; done; kill -9 $$' '" + QUELORA_TESTRUN + "'");
    EXPECT_EQ(run.exitCode, 128 + 9) << run.output;
    EXPECT_TRUE(suitetest::AllEnd(testsupport::ReadFile(pid))) << run.output;
}

TEST(TestRunner, GivesAHomeOfItsOwnAndRemovesItAfterwards) {
    suitetest::Captured run =
        RunUnder("", "echo \"home=$HOME runtime=$XDG_RUNTIME_DIR data=${XDG_DATA_HOME-default}\"; touch \"$HOME/x\"");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(run.output, m, std::regex("home=(\\S+) runtime=(\\S+) data=(\\S+)"))) << run.output;
    const char* mine = std::getenv("HOME");
    EXPECT_NE(m[1].str(), mine ? mine : "");
    EXPECT_EQ(m[2].str(), m[1].str());
    EXPECT_EQ(m[3].str(), "default");
    EXPECT_NE(testsupport::Run("test -e '" + m[1].str() + "'"), 0) << "removed with the run";
}

TEST(TestRunner, GivesAnXServerOfItsOwnOnlyWhenAsked) {
    suitetest::Captured bare = RunUnder("", "echo \"display=${DISPLAY-none}\"");
    EXPECT_EQ(bare.exitCode, 0);
    EXPECT_NE(bare.output.find("display=none"), std::string::npos) << bare.output;

    suitetest::Captured own = RunUnder("--display", "echo \"display=$DISPLAY\"; xdpyinfo >/dev/null && echo reachable");
    EXPECT_EQ(own.exitCode, 0) << own.output;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(own.output, m, std::regex("display=(:[0-9]+)"))) << own.output;
    const std::string display = m[1];
    EXPECT_NE(own.output.find("reachable"), std::string::npos) << own.output;
    const char* mine = std::getenv("DISPLAY");
    EXPECT_NE(display, mine ? mine : "") << "not the display of the program that started the runner";
    // Gone with the run.
    EXPECT_NE(testsupport::Run("xdpyinfo -display " + display + " >/dev/null 2>&1"), 0);
}
