// The DirectTalk service across processes: the block a game finds through its handle, the
// vector search, the entry's dispatch of an unknown command, the exit handler, and failure
// stops inside the callbacks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "tests/ditalk/driver_fixture.hpp"

namespace {

using namespace testsupport;

using testing::HasSubstr;
using testing::Not;

std::vector<std::uint8_t> blockBytes(const std::string& output) {
    const std::string hex = lineStartingWith(output, "block=").substr(6);
    std::vector<std::uint8_t> bytes;
    for (std::size_t index = 0; index + 1 < hex.size(); index += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(index, 2), nullptr, 16)));
    }
    return bytes;
}

std::uint32_t word32At(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    return bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16 |
           std::uint32_t{bytes[offset + 3]} << 24;
}

std::string installedVector(const std::string& output) {
    return lineStartingWith(output, "Installing on vector 0x").substr(23);
}

using DirectTalkService = DriverRun;

TEST_F(DirectTalkService, TheGameFindsEveryFieldOfTheBlockAtItsOffset) {
    // Given a driver that sets the link type, its local address and broadcasting
    // When it starts a game with two arguments of its own
    const ProgramRun run = driver({"--link-type", "3", "--local-address", "0A0B0C0D0E0F", "--broadcast",
                                   "DITALK_TEST_GAME.EXE", "dump", "first", "second"});

    // Then the game's arguments end with the handle the driver printed as eight digits
    ASSERT_EQ(run.exitCode, 0) << run.output << run.errors;
    const std::string handle = lineStartingWith(run.output, "DirectTalk Handle 0x").substr(20);
    ASSERT_EQ(handle.size(), 8u);
    EXPECT_EQ(lineStartingWith(run.output, "argv[1]="), "argv[1]=dump");
    EXPECT_EQ(lineStartingWith(run.output, "argv[2]="), "argv[2]=first");
    EXPECT_EQ(lineStartingWith(run.output, "argv[3]="), "argv[3]=second");
    EXPECT_EQ(lineStartingWith(run.output, "argv[4]="), "argv[4]=" + handle);
    EXPECT_EQ(lineStartingWith(run.output, "argv[5]="), "");

    // And the block holds the tag, the vector, its own linear address and the driver's fields,
    // and zeros everywhere else
    const std::vector<std::uint8_t> bytes = blockBytes(run.output);
    ASSERT_EQ(bytes.size(), 282u);
    EXPECT_EQ(word32At(bytes, 0), 0xAABBDDCCu);
    EXPECT_EQ(bytes[4], std::stoul(installedVector(run.output), nullptr, 16));
    EXPECT_EQ(word32At(bytes, 5), std::stoul(handle, nullptr, 16));
    const std::vector<std::uint8_t> localAddress(bytes.begin() + 269, bytes.begin() + 275);
    EXPECT_EQ(localAddress, (std::vector<std::uint8_t>{0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F}));
    EXPECT_EQ(bytes[275], 3);
    for (std::size_t offset = 276; offset < 282; offset++) EXPECT_EQ(bytes[offset], 0xFF) << offset;
    for (std::size_t offset = 9; offset < 269; offset++) EXPECT_EQ(bytes[offset], 0) << offset;
}

struct VectorSearchCase {
    std::vector<std::string> vectorOptions;
    std::string expectedVector;
};

void PrintTo(const VectorSearchCase& testCase, std::ostream* stream) {
    for (const std::string& option : testCase.vectorOptions) *stream << option << ' ';
    *stream << "-> 0x" << testCase.expectedVector;
}

class VectorSearch : public DriverRun, public testing::WithParamInterface<VectorSearchCase> {};

TEST_P(VectorSearch, TakesTheFirstFreeVectorAndGivesItBack) {
    // Given the vector table prepared as the case says
    std::vector<std::string> arguments = GetParam().vectorOptions;
    arguments.insert(arguments.end(), {"DITALK_TEST_GAME.EXE", "dump"});

    // When the driver installs the service, runs the game and finishes
    const ProgramRun run = driver(arguments);

    // Then the expected vector is taken, the game finds it in the block, and afterwards every
    // vector holds what it held before
    ASSERT_EQ(run.exitCode, 0) << run.output << run.errors;
    EXPECT_EQ(installedVector(run.output), GetParam().expectedVector);
    EXPECT_EQ(blockBytes(run.output).at(4), std::stoul(GetParam().expectedVector, nullptr, 16));
    EXPECT_EQ(lineStartingWith(run.output, "Uninstall vector 0x"),
              "Uninstall vector 0x" + GetParam().expectedVector);
    EXPECT_EQ(lineStartingWith(run.output, "vectors after:").substr(14),
              lineStartingWith(run.output, "vectors before:").substr(15));
}

INSTANTIATE_TEST_SUITE_P(
    DirectTalkService, VectorSearch,
    testing::Values(VectorSearchCase{{"--occupy", "0x60", "--occupy", "0x61", "--null", "0x62"}, "62"},
                    VectorSearchCase{{"--iret", "0x60"}, "60"},
                    VectorSearchCase{{"--occupy", "0x60", "--iret", "0x61"}, "61"},
                    VectorSearchCase{
                        {"--occupy", "0x60", "--occupy", "0x61", "--occupy", "0x62", "--occupy", "0x63",
                         "--occupy", "0x64", "--occupy", "0x65", "--occupy", "0x66", "--null", "0x67"},
                        "67"}),
    [](const testing::TestParamInfo<VectorSearchCase>& info) { return "Takes" + info.param.expectedVector; });

TEST_F(DirectTalkService, AllEightVectorsTakenEndsTheDriverBeforeTheGame) {
    // Given every vector of 0x60-0x67 pointing at a handler that is not an IRET
    std::vector<std::string> arguments;
    for (const char* vector : {"0x60", "0x61", "0x62", "0x63", "0x64", "0x65", "0x66", "0x67"}) {
        arguments.insert(arguments.end(), {"--occupy", vector});
    }
    arguments.insert(arguments.end(), {"DITALK_TEST_GAME.EXE", "dump"});

    // When the driver installs the service
    const ProgramRun run = driver(arguments);

    // Then it says so and exits with code 1 without starting the game
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_THAT(run.output, HasSubstr("DirectTalk Failure: CANNOT FIND USABLE VECTOR\n"));
    EXPECT_THAT(run.output, Not(HasSubstr("argv[")));
    EXPECT_THAT(run.output, Not(HasSubstr("DirectTalk Handle")));
}

TEST_F(DirectTalkService, NoMemoryForTheBlockEndsTheDriverBeforeTheGame) {
    // Given a far heap with no free paragraph left, When the driver installs the service
    const ProgramRun run = driver({"--no-memory", "DITALK_TEST_GAME.EXE", "dump"});

    // Then it says so and exits with code 1, with no vector hooked and no game started
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_THAT(run.output, HasSubstr("DirectTalk Failure: NOT ENOUGH MEMORY.\n"));
    EXPECT_THAT(run.output, Not(HasSubstr("Installing on vector")));
    EXPECT_THAT(run.output, Not(HasSubstr("argv[")));
}

TEST_F(DirectTalkService, AnUnknownCommandSetsOnlyPacketReady) {
    // Given a game that fills the block and sets packetReady, When it calls with command 4
    const ProgramRun run = driver({"DITALK_TEST_GAME.EXE", "command4"});

    // Then no callback runs and the one byte changed is packetReady (offset 268), now 0
    ASSERT_EQ(run.exitCode, 0) << run.output << run.errors;
    EXPECT_EQ(lineStartingWith(run.output, "changed:"), "changed: 268=00");
    EXPECT_THAT(run.output, Not(HasSubstr("callback")));
}

TEST_F(DirectTalkService, TheExitHandlerIsSilentAfterFinish) {
    // Given a driver that finishes the service itself, When it ends
    const ProgramRun finished = driver({"DITALK_TEST_GAME.EXE", "dump"});
    // Then the vector was given back once, by the finish, before "Done."
    ASSERT_EQ(finished.exitCode, 0) << finished.errors;
    EXPECT_EQ(linesStartingWith(finished.output, "Uninstall vector").size(), 1u);
    EXPECT_LT(finished.output.find("Uninstall vector"), finished.output.find("Done."));

    // Given a driver that leaves it to the exit handler, When it ends
    const ProgramRun unfinished = driver({"--no-finish", "DITALK_TEST_GAME.EXE", "dump"});
    // Then the exit handler gives the vector back after "Done."
    ASSERT_EQ(unfinished.exitCode, 0) << unfinished.errors;
    EXPECT_EQ(linesStartingWith(unfinished.output, "Uninstall vector").size(), 1u);
    EXPECT_GT(unfinished.output.find("Uninstall vector"), unfinished.output.find("Done."));
}

TEST_F(DirectTalkService, ALineStatusOfEightIsPrintedThenFails) {
    // When the driver sets the line status 8
    const ProgramRun run = driver({"--line-status", "8", "DITALK_TEST_GAME.EXE", "dump"});

    // Then the status line is printed first and the assertion stops the driver
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_THAT(run.output, HasSubstr("line status: 8\n"));
    EXPECT_THAT(errorLog(), HasSubstr("Failure: status < DIRECT_TALK_LINE_STATUS_UNKNOWN (FILE: DITALK"));
    EXPECT_THAT(run.output, Not(HasSubstr("argv[")));
}

struct CallbackFailureCase {
    std::string callback;
    std::vector<std::string> questrunOptions;
    std::string routine;
};

void PrintTo(const CallbackFailureCase& testCase, std::ostream* stream) { *stream << testCase.routine; }

class CallbackFailure : public DriverRun, public testing::WithParamInterface<CallbackFailureCase> {};

TEST_P(CallbackFailure, EndsTheGameAndTheDriverFinishesNormally) {
    // Given a driver whose callback fails an assertion
    std::vector<std::string> arguments = {"--loopback", "--fail-in", GetParam().callback, "QUESTRUN.EXE"};
    arguments.insert(arguments.end(), GetParam().questrunOptions.begin(), GetParam().questrunOptions.end());

    // When the game's call reaches that callback
    const ProgramRun run = driver(arguments);

    // Then the game ends with exit code 3, and the driver tears down and ends normally
    EXPECT_THAT(run.output, HasSubstr("game exit code 3\n"));
    EXPECT_THAT(run.output, HasSubstr("Uninstall vector 0x"));
    EXPECT_THAT(run.output, HasSubstr("Done.\n"));
    EXPECT_EQ(run.exitCode, 0) << run.errors;

    // And error.log keeps the callback's failure with the stack down to the driver's main
    const std::string log = errorLog();
    EXPECT_THAT(log, HasSubstr("Failure: G_failingCallback != CALLBACK_"));
    const std::size_t routineLine = log.find("  " + GetParam().routine + " (FILE: TESTDRV");
    const std::size_t mainLine = log.find("  main (DirectTalk Test Driver) (FILE: TESTDRV");
    EXPECT_NE(routineLine, std::string::npos) << log;
    EXPECT_NE(mainLine, std::string::npos) << log;
    EXPECT_LT(routineLine, mainLine);
    EXPECT_THAT(log, Not(HasSubstr("G_StackPosition > 0")));
}

INSTANTIATE_TEST_SUITE_P(
    DirectTalkService, CallbackFailure,
    testing::Values(CallbackFailureCase{"recv", {"--ping", "1"}, "TestDriverRecv"},
                    CallbackFailureCase{"send", {"--ping", "1"}, "TestDriverSend"},
                    CallbackFailureCase{"connect", {"--connect", "5551234"}, "TestDriverConnect"},
                    CallbackFailureCase{"disconnect", {"--disconnect"}, "TestDriverDisconnect"}),
    [](const testing::TestParamInfo<CallbackFailureCase>& info) { return info.param.callback; });

}  // namespace
