// wirehop's teardown when its game does not end by itself: the driver carries on after the
// game and gives back what it hooked, saying so line by line.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>

#include "tests/support/network.hpp"
#include "tests/support/process.hpp"
#include "tests/support/scratch.hpp"
#include "tests/support/wait.hpp"

namespace {

// The first child process of `parent`, or 0 when it has none (yet).
pid_t firstChildOf(pid_t parent) {
    const std::string children = testsupport::readFile("/proc/" + std::to_string(parent) + "/task/" +
                                                       std::to_string(parent) + "/children");
    return children.empty() ? 0 : static_cast<pid_t>(std::stol(children));
}

TEST(WirehopTeardown, AKilledGameLeavesTheDriverToTearDownAndCloseItsPort) {
    testsupport::ScratchDirectory scratch;
    testsupport::makeGameDirectory(scratch.path(), {"wirehop", "questrun"});
    testsupport::writeFile(scratch.path() / "config.ini",
                           "[serial]\nbaud = 57600\nioaddr = 0x2F8\nirq = 3\n");
    testsupport::Process driver(scratch.path(),
                                {"./wirehop", "directmaster", "questrun.exe", "--echo", "--timeout", "60"});
    ASSERT_TRUE(driver.awaitOutput("line status: 3\n"));
    pid_t game = 0;
    ASSERT_TRUE(testsupport::waitUntil([&] { return (game = firstChildOf(driver.pid())) != 0; }));

    ::kill(game, SIGKILL);
    const testsupport::ProcessResult run = driver.wait();
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("line status: 3\nUninstall vector 0x60\nDone.\nClosing io comm port\n"),
              std::string::npos)
        << run.output;
}

}  // namespace
