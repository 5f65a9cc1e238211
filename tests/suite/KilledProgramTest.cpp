// A test program killed outright (SIGKILL: no destructor, no clean-up of
// its own) takes its helpers with it: the private bus, the stand-in
// service, its X server and a program it started, such as the client.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

#include "SelfRun.h"
#include "support/ChildProcess.h"
#include "support/FakeBus.h"
#include "support/Standin.h"
#include "support/TempDir.h"
#include "support/XServer.h"

// Run only in a program of its own, by the test below.
TEST(KilledProgramCase, DISABLED_StartsItsHelpersAndIsKilled) {
    testsupport::PrivateBus bus;
    testsupport::Standin service;
    testsupport::XServer server;
    testsupport::ChildProcess program({"sleep", "600"}, {});
    ASSERT_TRUE(bus.Running());
    ASSERT_FALSE(server.Display().empty()) << server.Error();
    ASSERT_TRUE(program.Started());
    testsupport::WriteFile(std::getenv("SUITE_PIDS"), std::to_string(bus.Pid()) + " " + std::to_string(service.Pid()) +
                                                          " " + std::to_string(server.Pid()) + " " +
                                                          std::to_string(program.Pid()) + "\n");
    std::raise(SIGKILL);
}

TEST(KilledProgram, LeavesNoHelperRunning) {
    testsupport::TempDir tmp;
    // Its folders too, which nobody removes after a SIGKILL.
    suitetest::Captured run = suitetest::RunSelf("KilledProgramCase.DISABLED_StartsItsHelpersAndIsKilled",
                                                 "SUITE_PIDS=" + (tmp / "pids") + " QUELORA_TEST_TMP=" + tmp.path());
    ASSERT_EQ(run.exitCode, 128 + SIGKILL) << run.output;
    const std::string pids = testsupport::ReadFile(tmp / "pids");
    EXPECT_TRUE(suitetest::AllEnd(pids)) << "still running of " << pids;
}
