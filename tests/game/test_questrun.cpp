// questrun, the stand-in game, against the test driver: its requests reach the driver's
// callbacks as the DirectTalk contract says, its frames are in the serial frame format, and
// each mode ends with its summary line and an exit code that says whether anything was lost.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/ditalk/driver_fixture.hpp"

namespace {

using namespace testsupport;

using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

using Questrun = DriverRun;

// The lines that the driver's callbacks and the status setter printed, in order.
std::vector<std::string> callbackLines(const std::string& output) {
    std::vector<std::string> lines = linesStartingWith(output, "");
    std::erase_if(lines, [](const std::string& line) {
        return line.rfind("callback ", 0) != 0 && line.rfind("line status: ", 0) != 0;
    });
    return lines;
}

TEST_F(Questrun, EachCommandReachesItsCallbackWithItsArguments) {
    // Given a driver that hands every frame back
    // When questrun connects, pings twice with three data bytes and disconnects
    const ProgramRun run = driver(
        {"--loopback", "QUESTRUN.EXE", "--connect", "5551234", "--ping", "2", "--size", "3", "--disconnect"});

    // Then connect gets the text, recv gets each whole frame (prefix CC, length 3, id 1 then 2,
    // checksum, data), send hands it back, and disconnect comes last
    EXPECT_THAT(callbackLines(run.output),
                ElementsAre("callback connect text=5551234", "line status: 3",
                            "callback recv length=11 data=CC03010000000200070809", "callback send ready=1",
                            "callback recv length=11 data=CC03020000000A000E0F10", "callback send ready=1",
                            "callback disconnect"));
    EXPECT_THAT(lineStartingWith(run.output, "questrun: mode=ping"),
                StartsWith("questrun: mode=ping sent=2 received=2 lost=0 bad=0 rtt_us_min="));
    EXPECT_THAT(run.output, HasSubstr("game exit code 0\n"));
}

TEST_F(Questrun, EchoSendsBackEveryCorrectFrameAndCountsTheOthers) {
    // Given a driver that delivers a correct frame ("abc", id 1) and the same frame with a
    // wrong checksum
    // When questrun echoes until the link is quiet
    const ProgramRun run = driver({"--deliver", "CC0301000000A400616263", "--deliver",
                                   "CC0301000000A500616263", "QUESTRUN.EXE", "--echo", "--timeout", "1"});

    // Then the correct frame goes back unchanged, once, and the other counts as bad
    EXPECT_EQ(linesStartingWith(run.output, "callback recv"),
              std::vector<std::string>{"callback recv length=11 data=CC0301000000A400616263"});
    EXPECT_EQ(lineStartingWith(run.output, "questrun: mode=echo"),
              "questrun: mode=echo received=1 sent=1 bad=1");
    EXPECT_THAT(run.output, HasSubstr("game exit code 0\n"));
}

TEST_F(Questrun, EchoDoesNotSendBackAFrameItHasJustSentBack) {
    // Given a driver that delivers two frames and hands every frame sent back, as a second
    // echo station on the network would
    // When questrun echoes until the link is quiet
    const ProgramRun run = driver({"--loopback", "--deliver", "CC0301000000A400616263", "--deliver",
                                   "CC0302000000A500616263", "QUESTRUN.EXE", "--echo", "--timeout", "1"});

    // Then each frame goes back once; its copies coming back end there
    EXPECT_EQ(linesStartingWith(run.output, "callback recv"),
              (std::vector<std::string>{"callback recv length=11 data=CC0301000000A400616263",
                                        "callback recv length=11 data=CC0302000000A500616263"}));
    EXPECT_EQ(lineStartingWith(run.output, "questrun: mode=echo"),
              "questrun: mode=echo received=4 sent=2 bad=0");
}

TEST_F(Questrun, FloodCarriesEveryFrameThroughAWorkingLink) {
    // Given a driver that hands every frame back, When questrun floods 200 long frames
    const ProgramRun run = driver({"--loopback", "QUESTRUN.EXE", "--flood", "200", "--size", "72"});

    // Then all come back and the summary gives the throughput of 80-byte frames
    EXPECT_THAT(lineStartingWith(run.output, "questrun: mode=flood"),
                StartsWith("questrun: mode=flood sent=200 received=200 lost=0 bad=0 frame_bytes=80 "));
    EXPECT_THAT(run.output, HasSubstr("game exit code 0\n"));
}

TEST_F(Questrun, FramesThatNeverComeBackAreLostAndTheExitCodeSaysSo) {
    // Given a driver that delivers nothing, When questrun pings and floods with a short timeout
    const ProgramRun ping = driver({"QUESTRUN.EXE", "--ping", "2", "--timeout", "1"});
    const ProgramRun flood = driver({"QUESTRUN.EXE", "--flood", "3", "--timeout", "1"});

    // Then every frame is lost and questrun ends with exit code 1
    EXPECT_THAT(lineStartingWith(ping.output, "questrun: mode=ping"),
                StartsWith("questrun: mode=ping sent=2 received=0 lost=2 "));
    EXPECT_THAT(ping.output, HasSubstr("game exit code 1\n"));
    EXPECT_THAT(lineStartingWith(flood.output, "questrun: mode=flood"),
                StartsWith("questrun: mode=flood sent=3 received=0 lost=3 "));
    EXPECT_THAT(flood.output, HasSubstr("game exit code 1\n"));
}

TEST_F(Questrun, ConnectReportsTheLineStatusTheDriverSet) {
    // Given a driver that connects any number and answers "BUSY" as a busy line
    const ProgramRun connected = driver({"QUESTRUN.EXE", "--connect", "ANSWER"});
    const ProgramRun busy = driver({"QUESTRUN.EXE", "--connect", "BUSY"});

    // Then questrun reports the status and succeeds only when connected
    EXPECT_EQ(lineStartingWith(connected.output, "questrun: mode=connect"),
              "questrun: mode=connect line_status=3 connected=1 disconnected=0");
    EXPECT_THAT(connected.output, HasSubstr("game exit code 0\n"));
    EXPECT_EQ(lineStartingWith(busy.output, "questrun: mode=connect"),
              "questrun: mode=connect line_status=7 connected=0 disconnected=0");
    EXPECT_THAT(busy.output, HasSubstr("game exit code 1\n"));
}

TEST_F(Questrun, ChatSendsTypedLinesAndShowsThePeersLines) {
    // Given a serial link that hands every frame back, When the user types a line and quits
    const ProgramRun run = driver({"--loopback", "--link-type", "2", "--local-address", "020202020202",
                                   "--line-status", "3", "QUESTRUN.EXE"},
                                  "hello there\n/quit\n");

    // Then questrun shows the link, sends the line as a frame and shows it arriving
    EXPECT_THAT(run.output, HasSubstr("link type 2 (serial or modem link), local address 02:02:02:02:02:02, "
                                      "line status 3\n"));
    EXPECT_THAT(lineStartingWith(run.output, "callback recv"),
                StartsWith("callback recv length=19 data=CC0B01000000"));
    EXPECT_THAT(run.output, HasSubstr("peer: hello there\n"));
    EXPECT_THAT(run.output, HasSubstr("game exit code 0\n"));
}

TEST_F(Questrun, ChatInSinglePlayerSaysThereIsNoLinkAndRunsUntilTheUserQuits) {
    // Given the single-player link type, When the user's input ends
    const ProgramRun run = driver({"--link-type", "0", "--line-status", "3", "QUESTRUN.EXE"}, "anyone?\n");

    // Then questrun says there is no link, sends nothing and ends
    EXPECT_THAT(run.output, HasSubstr("single player: there is no link"));
    EXPECT_THAT(run.output, HasSubstr("nobody to send to"));
    EXPECT_THAT(run.output, Not(HasSubstr("callback recv")));
    EXPECT_THAT(run.output, HasSubstr("game exit code 0\n"));
}

struct BogusHandleCase {
    std::vector<std::string> arguments;
    int exitCode;
    std::string message;
};

void PrintTo(const BogusHandleCase& testCase, std::ostream* stream) {
    *stream << "questrun";
    for (const std::string& argument : testCase.arguments) *stream << ' ' << argument;
}

class QuestrunWithoutDriver : public testing::TestWithParam<BogusHandleCase> {
protected:
    testsupport::ScratchDirectory scratch_;
};

TEST_P(QuestrunWithoutDriver, FailsCleanly) {
    // Given no driver, When questrun is run by hand with the case's arguments
    std::vector<std::string> arguments = GetParam().arguments;
    arguments.insert(arguments.begin(), "questrun");
    const ProgramRun run = runProgram(arguments);

    // Then it explains and exits with the case's code, without a crash
    EXPECT_EQ(run.exitCode, GetParam().exitCode) << run.errors;
    EXPECT_THAT(run.errors, HasSubstr(GetParam().message));
}

INSTANTIATE_TEST_SUITE_P(
    Questrun, QuestrunWithoutDriver,
    testing::Values(BogusHandleCase{{"00012350"}, 1, "no DirectTalk service at handle 00012350"},
                    BogusHandleCase{{"FFFFFFFF"}, 1, "outside conventional memory"},
                    BogusHandleCase{{"0009FF00"}, 1, "outside conventional memory"},
                    BogusHandleCase{{"00000000"}, 1, "outside conventional memory"},
                    BogusHandleCase{{"1234"}, 1, "is no DirectTalk handle"},
                    BogusHandleCase{{"--ping", "3", "0001235G"}, 1, "is no DirectTalk handle"},
                    BogusHandleCase{{}, 2, "usage"},
                    BogusHandleCase{{"--size", "73", "00012350"}, 2, "--size takes 0 to 72"},
                    BogusHandleCase{{"--echo", "--ping", "3", "00012350"}, 2, "choose one of"}));

}  // namespace
