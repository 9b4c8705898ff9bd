// lanhop as a user runs it: real processes, a game directory each, IPX over UDP on the
// loopback interface. Each test uses its own multicast port, so tests running side by side
// never hear each other.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/dosbox.hpp"
#include "tests/support/network.hpp"
#include "tests/support/process.hpp"
#include "tests/support/scratch.hpp"
#include "tests/support/wait.hpp"

namespace {

using testsupport::Process;
using testsupport::ProcessResult;

// gtest builds a new fixture object for each test, so tests can reuse the station names "a",
// "echo" and "ping", each under its own scratch_.
class LanhopStations : public testing::Test {
protected:
    // A game directory with the programs beside the game's files, as setup's users have it.
    std::filesystem::path gameDirectory(const std::string& name, const std::string& machineConf) {
        return testsupport::makeGameDirectory(scratch_.path() / name,
                                              {"lanhop", "questrun", "print_arguments"}, machineConf);
    }

    // A network of this test alone: ctest runs tests side by side.
    static std::string lanConf() {
        // Each call asks for a port again, so two calls may describe two separate networks.
        // Stations that are to hear each other must be given the same returned string.
        return "[ipx]\nbackend = lan\nport = " + std::to_string(testsupport::freeUdpPort()) + "\n";
    }

    // The port is a parameter because the caller must first start a relay on it; the stations then
    // reach that relay on loopback.
    static std::string tunnelConf(int port) {
        return "[ipx]\nbackend = tunnel 127.0.0.1:" + std::to_string(port) + "\n";
    }

    // As a fixture member it outlives the Process objects local to a test body, so the directories
    // are still there while those are being destroyed.
    testsupport::ScratchDirectory scratch_;
};

TEST_F(LanhopStations, ANormalRunPrintsItsLinesInOrder) {
    const auto station = gameDirectory("a", lanConf());
    const ProcessResult run = testsupport::runProgram(station, {"./lanhop", "questrun.exe", "--disconnect"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    // The back reference \1 makes the second Address line repeat the twelve digits of the first.
    // The group (.*\n)* takes any number of whole lines, which leaves room for what the game
    // prints between the handle and the uninstall line.
    const std::regex expected(
        "Ostrel IPX Driver v1\\.01 \\(Nov 14 1996\\)\n"
        "----------------------------------\n"
        "Opened socket 0x869C\n"
        "Address: ([0-9a-f]{12})\n"
        "Installing on vector 0x60\n"
        "Address: \\1\n"
        "\\.\n"
        "DirectTalk Handle 0x([0-9A-F]{8})\n"
        "(.*\n)*"
        "Uninstall vector 0x60\n"
        "Done\\.\n");
    // regex_match must cover the whole output, so a stray line before the banner or after "Done."
    // fails the test, which a search would let through.
    EXPECT_TRUE(std::regex_match(run.output, expected)) << run.output;
}

TEST_F(LanhopStations, AConnectRequestIsAnsweredConnected) {
    const auto station = gameDirectory("a", lanConf());
    const ProcessResult run =
        testsupport::runProgram(station, {"./lanhop", "questrun.exe", "--connect", "anyone", "--disconnect"});
    // The answer is checked from both sides: here the lines printed as the connection is made,
    // below the game's closing summary, which must report the same status 3.
    EXPECT_NE(run.output.find("IPX DRIVER: CONNECTED\nline status: 3\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("questrun: mode=connect line_status=3 connected=1 disconnected=1"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(run.exitCode, 0) << run.output;
}

TEST_F(LanhopStations, TheGameGetsItsNameItsArgumentsAndLastTheHandle) {
    const auto station = gameDirectory("a", lanConf());
    // With no extra arguments the handle is argv[1]; with "-x" and "two" these become argv[1] and
    // argv[2], and the handle moves to argv[3].
    for (const std::vector<std::string>& extra :
         {std::vector<std::string>{}, std::vector<std::string>{"-x", "two"}}) {
        std::vector<std::string> command{"./lanhop", "PRINT_ARGUMENTS.EXE"};
        command.insert(command.end(), extra.begin(), extra.end());
        const ProcessResult run = testsupport::runProgram(station, command);
        std::smatch handle;
        // The handle is not known beforehand, so it is read from the driver's own line of the same
        // run. Only the eight digits are captured, because the game gets them without the 0x.
        ASSERT_TRUE(std::regex_search(run.output, handle, std::regex("DirectTalk Handle 0x([0-9A-F]{8})\n")))
            << run.output;
        std::string expected = "argv[0]=PRINT_ARGUMENTS.EXE\n";
        for (std::size_t index = 0; index < extra.size(); ++index) {
            expected += "argv[" + std::to_string(index + 1) + "]=" + extra[index] + "\n";
        }
        // Ending the expected text with the driver's next line proves that the handle is the last
        // argument: a further argv line would come in between.
        expected +=
            "argv[" + std::to_string(extra.size() + 1) + "]=" + handle[1].str() + "\nUninstall vector";
        EXPECT_NE(run.output.find(expected), std::string::npos) << run.output;
    }
}

TEST_F(LanhopStations, AMissingGameIsReportedAndTheDriverTearsDown) {
    const auto station = gameDirectory("a", lanConf());
    const ProcessResult run = testsupport::runProgram(station, {"./lanhop", "nosuch.exe"});
    EXPECT_NE(run.output.find("Driver Failure:  EXECUTABLE NOT FOUND\nUninstall vector 0x60\nDone.\n"),
              std::string::npos)
        << run.output;
    // A game that cannot be found still gives exit code 0, so only the printed failure tells it
    // from a good run. A missing name on the command line gives 1.
    EXPECT_EQ(run.exitCode, 0);
}

TEST_F(LanhopStations, WithoutTheGamesNameItSaysHowToUseIt) {
    const auto station = gameDirectory("a", lanConf());
    const ProcessResult run = testsupport::runProgram(station, {"./lanhop"});
    EXPECT_NE(run.output.find("usage: lanhop"), std::string::npos) << run.output;
    EXPECT_EQ(run.exitCode, 1);
}

TEST_F(LanhopStations, WithoutIpxTheDriverStopsAfterSayingSo) {
    const auto station = gameDirectory("a", "[ipx]\nenabled = false\n");
    const ProcessResult run = testsupport::runProgram(station, {"./lanhop", "questrun.exe"});
    EXPECT_NE(run.output.find("IPX not detected\n"), std::string::npos) << run.output;
    // A normal run prints both of these lines, so their absence shows that the driver stopped
    // before it reached either step.
    EXPECT_EQ(run.output.find("Opened socket"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("Installing on vector"), std::string::npos) << run.output;
    EXPECT_EQ(run.exitCode, 1);
}

// Two stations on one network: one echoes every frame, the other pings.
void expectPingsComeBack(const std::filesystem::path& echoStation, const std::filesystem::path& pingStation) {
    // The echoing side starts first and has to answer the last ping, so its limit of 30 is longer
    // than the pinger's 20. Its own exit code is not checked; the result rests on the pinger's
    // counts.
    Process echo(echoStation, {"./lanhop", "questrun.exe", "--echo", "--timeout", "30"});
    // As players do, the second starts when the first is on the network.
    ASSERT_TRUE(echo.awaitOutput("DirectTalk Handle")) << "the echoing station did not start";
    const ProcessResult ping = testsupport::runProgram(
        pingStation, {"./lanhop", "questrun.exe", "--ping", "200", "--timeout", "20"});
    EXPECT_EQ(ping.exitCode, 0) << ping.output;
    EXPECT_TRUE(
        std::regex_search(ping.output, std::regex("questrun: mode=ping sent=200 received=200 lost=0")))
        << ping.output;
}

TEST_F(LanhopStations, EveryPingedFrameComesBackOverTheLan) {
    // Taken once and shared, since a second lanConf() call could put the stations on different
    // ports.
    const std::string conf = lanConf();
    expectPingsComeBack(gameDirectory("echo", conf), gameDirectory("ping", conf));
}

TEST_F(LanhopStations, EveryPingedFrameComesBackThroughARelay) {
    const int port = testsupport::freeUdpPort();
    Process relay(scratch_.path(),
                  {testsupport::programPath("ipxrelay").string(), "--port", std::to_string(port)});
    // The port was free just before, so finding it taken is the sign that the relay has bound it
    // and that stations can be started.
    ASSERT_TRUE(testsupport::waitUntil([port] { return testsupport::udpPortTaken(port); })) << "no ipxrelay";
    expectPingsComeBack(gameDirectory("echo", tunnelConf(port)), gameDirectory("ping", tunnelConf(port)));
}

TEST_F(LanhopStations, EveryPingedFrameComesBackThroughDosboxsServer) {
    // The skip leaves the test at once, before a port is chosen or a process started.
    if (!testsupport::dosboxInstalled()) GTEST_SKIP() << "dosbox is not installed (apt-get install dosbox)";
    const int port = testsupport::freeUdpPort();
    testsupport::Dosbox dosbox(scratch_.path() / "dosbox", {"ipxnet startserver " + std::to_string(port)});
    ASSERT_TRUE(testsupport::waitUntil([port] { return testsupport::udpPortTaken(port); }))
        << "DOSBox's server did not start";
    // The stations get the same configuration as with ipxrelay; only the program behind the port
    // differs.
    expectPingsComeBack(gameDirectory("echo", tunnelConf(port)), gameDirectory("ping", tunnelConf(port)));
}

}  // namespace
