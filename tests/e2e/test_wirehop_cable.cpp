// wirehop over a null-modem cable: two machines, each a real wirehop with a questrun, their
// COM2 joined by a TCP cable on loopback, paced at the rate the driver programs.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/network.hpp"
#include "tests/support/process.hpp"
#include "tests/support/scratch.hpp"

namespace {

using testsupport::Process;
using testsupport::ProcessResult;

// Both ends of a cable get this same config.ini; what differs between them is the line and uart
// text in the [com2] section.
constexpr char kSerialSettings[] = "[serial]\ncomport = 2\nbaud = 57600\nioaddr = 0x2F8\nirq = 3\n";

// run() plays one exchange: it starts the slave, waits until it is up, runs the master to its end
// and then collects the slave. The master's result is returned and the slave's is left in echoed_,
// so a test checks both sides of the same exchange.
class WirehopCable : public testing::Test {
protected:
    // A game directory whose COM2 is one end of the cable.
    std::filesystem::path machine(const std::string& name, const std::string& line, const std::string& chip) {
        const std::filesystem::path directory =
            testsupport::makeGameDirectory(scratch_.path() / name, {"wirehop", "questrun"},
                                           "[com2]\nuart = " + chip + "\nline = " + line + "\n");
        testsupport::writeFile(directory / "config.ini", kSerialSettings);
        return directory;
    }

    // The slave end echoes every frame; the master end runs questrun with `mode`.
    ProcessResult run(const std::vector<std::string>& mode, const std::string& chip = "16550A") {
        const std::string port = std::to_string(testsupport::freeTcpPort());
        // The chip is part of the directory name, so the runs of one test, one per chip, do not
        // share directories: slave-16550 is followed by slave-8250.
        Process echo(machine("slave-" + chip, "listen " + port, chip),
                     {"./wirehop", "directslave", "questrun.exe", "--echo", "--timeout", "8"});
        // The master connects to the slave's port, so the slave must be up first. ASSERT_TRUE
        // cannot be used here because it returns without a value and run() returns a result.
        EXPECT_TRUE(echo.awaitOutput("DirectTalk Handle")) << "the echoing machine did not start";
        std::vector<std::string> command{"./wirehop", "directmaster", "questrun.exe"};
        command.insert(command.end(), mode.begin(), mode.end());
        const ProcessResult result =
            testsupport::runProgram(machine("master-" + chip, "connect 127.0.0.1:" + port, chip), command);
        echoed_ = echo.wait();
        return result;
    }

    testsupport::ScratchDirectory scratch_;
    ProcessResult echoed_;
};

TEST_F(WirehopCable, EveryPingedFrameComesBackWithTheLinesInOrder) {
    const ProcessResult ping = run({"--ping", "50", "--size", "72", "--timeout", "5"});
    EXPECT_EQ(ping.exitCode, 0) << ping.output;
    // regex_match must cover the whole output, so an extra, missing or swapped line fails the
    // test. Only the handle's digits and the tail of the questrun line are left open, as ".*"
    // stops at the newline.
    const std::regex expected(
        "Ostrel Serial Driver v1\\.03 \\(Nov 14 1996\\)\n"
        "-------------------------------------\n"
        "UART type is 16650\n"
        "Installing interrupt\n"
        "Installing on vector 0x60\n"
        "DirectTalk Handle 0x[0-9A-F]{8}\n"
        "line status: 3\n"
        "questrun: mode=ping sent=50 received=50 lost=0 bad=0 .*\n"
        "Uninstall vector 0x60\n"
        "Done\\.\n"
        "Closing io comm port\n");
    EXPECT_TRUE(std::regex_match(ping.output, expected)) << ping.output;
    EXPECT_NE(echoed_.output.find("questrun: mode=echo received=50 sent=50 bad=0"), std::string::npos)
        << echoed_.output;
    EXPECT_EQ(echoed_.exitCode, 0) << echoed_.output;
}

TEST_F(WirehopCable, AFloodLosesNothingWithFifosOrWithout) {
    // A 16550 whose FIFOs must not be trusted is run as an 8250, without them
    for (const char* chip : {"16550A", "16550", "8250"}) {
        const ProcessResult flood = run({"--flood", "300", "--size", "72", "--timeout", "5"}, chip);
        EXPECT_EQ(flood.exitCode, 0) << chip << "\n" << flood.output;
        EXPECT_NE(flood.output.find("questrun: mode=flood sent=300 received=300 lost=0 bad=0"),
                  std::string::npos)
            << chip << "\n"
            << flood.output;
        // Only "16550A" expects 16650; "16550" and "8250" both expect 8250. The std::string around
        // chip makes this compare text, not pointers.
        const std::string type =
            std::string("UART type is ") + (std::string(chip) == "16550A" ? "16650\n" : "8250\n");
        EXPECT_NE(flood.output.find(type), std::string::npos) << flood.output;
    }
}

TEST_F(WirehopCable, TheStationsKnowTheirSidesAndTheLinkType) {
    const std::string port = std::to_string(testsupport::freeTcpPort());
    // No master is ever started: the slave must reach line status 3 and start its game with nobody
    // at the other end, and "/quit" on standard input ends it.
    Process slave(machine("slave", "listen " + port, "16550A"), {"./wirehop", "directslave", "questrun.exe"},
                  {.input = "/quit\n"});
    const ProcessResult slaveRun = slave.wait();
    EXPECT_NE(
        slaveRun.output.find(
            "questrun: link type 2 (serial or modem link), local address 01:01:01:01:01:01, line status 3"),
        std::string::npos)
        << slaveRun.output;
    // The modem test expects this line ahead of ATZ when dialling; over a cable no such command
    // may be sent.
    EXPECT_EQ(slaveRun.output.find("Breaking line"), std::string::npos) << slaveRun.output;
}

}  // namespace
