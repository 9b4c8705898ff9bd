// A game's DirectTalk call whose other side is killed while the call is in progress: the
// survivor notices, says so and ends, and no process is left holding the session's memory.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/ditalk/driver_fixture.hpp"
#include "tests/support/wait.hpp"

namespace {

using namespace testsupport;
using testing::HasSubstr;
using testing::Not;

// The number after `prefix` on the line that begins with it, -1 when there is none.
pid_t pidOnLine(const std::string& output, const std::string& prefix) {
    for (const std::string& line : linesStartingWith(output, prefix)) {
        const std::size_t at = line.find("pid=");
        if (at != std::string::npos) return static_cast<pid_t>(std::stoi(line.substr(at + 4)));
    }
    return -1;
}

// True when `pid` is a zombie (ended, not yet reaped by its parent) or gone.
bool ended(pid_t pid) {
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    if (stat.empty()) return true;
    const std::size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

// True when no process `pid` holds the session's memfd open any more.
bool holdsNoSession(pid_t pid) {
    std::error_code error;
    const std::filesystem::path descriptors = "/proc/" + std::to_string(pid) + "/fd";
    for (const auto& entry : std::filesystem::directory_iterator(descriptors, error)) {
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        if (target.find("memfd:dos-session") != std::string::npos) return false;
    }
    return true;
}

class DirectTalkCallEnds : public DriverRun {
protected:
    // The driver holds the game's hand-over call in its receive callback.
    Process startStalledCall() {
        return Process(scratch_.path(),
                       {programPath("ditalk_test_driver").string(), "--stall-in", "recv", "ditalk_test_game",
                        "hand-over"},
                       {"", true});
    }
};

TEST_F(DirectTalkCallEnds, TheDriverGoesOnWhenTheGameIsKilledDuringItsCall) {
    Process driver = startStalledCall();
    ASSERT_TRUE(driver.awaitOutput("callback recv stalls")) << driver.outputSoFar();
    const pid_t game = pidOnLine(driver.outputSoFar(), "game pid=");
    ASSERT_GT(game, 0);

    ASSERT_EQ(::kill(game, SIGKILL), 0);
    ASSERT_TRUE(waitUntil([game] { return ended(game); }));
    writeFile(scratch_.path() / "release", "");
    const ProgramRun run = driver.wait();

    EXPECT_EQ(run.exitCode, 0) << run.output << run.errors;
    EXPECT_THAT(run.output, HasSubstr("game exit code 137"));
    EXPECT_THAT(run.output, HasSubstr("Done."));
    EXPECT_THAT(run.output, Not(HasSubstr("call returned")));
    EXPECT_TRUE(ended(game));
}

TEST_F(DirectTalkCallEnds, TheGameEndsWhenTheDriverIsKilledDuringItsCall) {
    Process driver = startStalledCall();
    ASSERT_TRUE(driver.awaitOutput("callback recv stalls")) << driver.outputSoFar();
    const pid_t game = pidOnLine(driver.outputSoFar(), "game pid=");
    ASSERT_GT(game, 0);

    ASSERT_EQ(::kill(driver.pid(), SIGKILL), 0);
    // The game holds the output pipes too: the run is over when both have ended.
    const ProgramRun run = driver.wait();

    EXPECT_THAT(run.errors, HasSubstr("the program serving INT 0x60 has ended"));
    EXPECT_THAT(run.output, Not(HasSubstr("call returned")));
    EXPECT_TRUE(waitUntil([game] { return holdsNoSession(game); }));
}

}  // namespace
