// A test prefix's Flush waits for a program of the prefix that has only
// just been started: Wine's wrapper script and its loader exec one another
// before the program runs, and a process in the middle of an exec shows no
// environment for a moment.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/ChildProcess.h"
#include "support/TempDir.h"
#include "support/WinePrefix.h"

TEST(WinePrefixFlush, WaitsForAProgramThatIsStillExecingIntoItself) {
    testsupport::WinePrefix prefix;
    testsupport::TempDir tmp;
    // Thirty execs, then the file (the prefix is in the environment).
    const std::string chain = "if [ \"$1\" -gt 0 ]; then exec sh -c \"$0\" \"$0\" $(($1 - 1)) \"$2\"; fi; touch \"$2\"";
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        const std::string done = tmp / ("done" + std::to_string(round));
        testsupport::ChildProcess program({"sh", "-c", chain, chain, "30", done}, {});
        ASSERT_TRUE(program.Started());
        prefix.Flush();
        EXPECT_TRUE(std::filesystem::exists(done)) << "Flush returned while the program was starting";
        program.Wait(std::chrono::seconds(60));
    }
}
