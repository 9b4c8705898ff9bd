// wirehop over modems: two machines whose COM2 is an emulated Hayes modem, one answering
// and one dialling through its phone book, and the ways a call can fail.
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

// The modem's port at 57,600 bit/s, and the number the caller dials.
// Standard input stays open and empty: a driver waiting on the modem sees no key until the
// test types one.
const testsupport::ProcessOptions kKeyboard{.input = "", .separateErrors = false, .keyboard = true};

// The number is written with a hyphen while the phone book entry in caller() is 5551234, so a call
// goes through only if both are taken as the same number.
constexpr char kSerialSettings[] = "[serial]\nbaud = 57600\nioaddr = 0x2F8\nirq = 3\nphonenum = 555-1234\n";

// The answering machine listens on a port and the calling machine's phone book maps the dialled
// number to that port, so a test joins the two by handing both the same one. The answerer must be
// waiting before the caller is run.
class WirehopModem : public testing::Test {
protected:
    // A game directory whose COM2 is a modem; `modem` is its [modem] section of machine.conf.
    std::filesystem::path machine(const std::string& name, const std::string& modem,
                                  const std::string& settings = kSerialSettings) {
        const std::filesystem::path directory = testsupport::makeGameDirectory(
            scratch_.path() / name, {"wirehop", "questrun"}, "[com2]\nline = modem\n[modem]\n" + modem);
        testsupport::writeFile(directory / "config.ini", settings);
        return directory;
    }

    // A caller's machine whose phone book leads 5551234 to `port`.
    std::filesystem::path caller(int port, const std::string& settings = kSerialSettings) {
        return machine("dial", "listen = none\nphonebook = 5551234=127.0.0.1:" + std::to_string(port) + "\n",
                       settings);
    }

    // The search resumes one character after each hit, so overlapping hits count too: "aa" is
    // found twice in "aaa". The lines counted here cannot overlap themselves.
    static std::size_t countOf(const std::string& text, const std::string& part) {
        std::size_t count = 0;
        for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) count++;
        return count;
    }

    testsupport::ScratchDirectory scratch_;
};

TEST_F(WirehopModem, ACallIsAnsweredCarriesTheGameAndIsHungUpTwice) {
    const int port = testsupport::freeTcpPort();
    Process answerer(machine("answer", "listen = " + std::to_string(port) + "\n"),
                     {"./wirehop", "answer", "questrun.exe", "--echo", "--timeout", "8"}, kKeyboard);
    // The caller dials only once, so the answerer has to be ready for the call before the caller
    // starts.
    ASSERT_TRUE(answerer.awaitOutput("Waiting for caller.\n"));

    const ProcessResult called = testsupport::runProgram(
        caller(port), {"./wirehop", "dial", "questrun.exe", "--ping", "20", "--disconnect"}, kKeyboard);
    const ProcessResult answered = answerer.wait();

    EXPECT_EQ(called.exitCode, 0) << called.output;
    // "[^]*" matches anything, line ends included, and so skips modem text whose carriage returns
    // "." would not match. The stretches between these gaps must appear exactly as written: status
    // 5 while connecting, 3 once connected, then one hang-up before the vector is uninstalled and
    // one after.
    const std::regex callerLines(
        "(.*\n)*Breaking line \\.\\.\\. \\+\\+\\+\n"
        "ATZ\r\n"
        "Connecting to server\\.\n"
        "[^]*line status: 5\n"
        "[^]*OK\n"
        "[^]*Modem initialized\\.  Dialing now\\.\n"
        "[^]*CONNECT[^]*"
        "SERIAL DRIVER: CONNECTED\n"
        "line status: 3\n"
        "questrun: mode=ping sent=20 received=20 lost=0[^\n]*\n"
        "Hanging up phone\\.\n\\+\\+\\+\n"
        "(.*\n)*Uninstall vector 0x60\n"
        "Hanging up phone\\.\n\\+\\+\\+\n"
        "Done\\.\n"
        "Closing io comm port\n");
    EXPECT_TRUE(std::regex_match(called.output, callerLines)) << called.output;
    // The open gaps in the pattern could swallow a further hang-up line, so the exact number is
    // checked apart from it.
    EXPECT_EQ(countOf(called.output, "Hanging up phone.\n"), 2u) << called.output;

    EXPECT_EQ(answered.exitCode, 0) << answered.output;
    EXPECT_NE(answered.output.find("RING"), std::string::npos) << answered.output;
    // One unbroken string: nothing may be printed between the modem's CONNECT and the driver's own
    // lines.
    EXPECT_NE(answered.output.find("CONNECT\nSERIAL DRIVER: CONNECTED\nline status: 3\n"), std::string::npos)
        << answered.output;
    EXPECT_NE(answered.output.find("questrun: mode=echo received=20 sent=20"), std::string::npos)
        << answered.output;
    EXPECT_EQ(countOf(answered.output, "Hanging up phone.\n"), 1u) << answered.output;
}

TEST_F(WirehopModem, ABusyNumberAndARefusedInitStringLeaveTheGameUnstarted) {
    // settings is a std::string because the second case builds its text by appending; p_lines must
    // appear as one unbroken block. The [modem] section added there goes into config.ini, not into
    // the emulated modem's own section in machine.conf.
    struct {
        const char* p_name;
        std::string settings;
        const char* p_lines;
    } const cases[] = {
        {"busy", kSerialSettings, "SERIAL DRIVER: BUSY\nline status: 7\nNO CONNECTION.\n"},
        {"error", std::string(kSerialSettings) + "[modem]\ninitstring = AT&Y\n",
         "ERROR in init string\nNO CONNECTION.\n"},
    };
    for (const auto& testCase : cases) {
        // Nobody takes calls at the number's port: the call is refused, which is BUSY
        const int nobody = testsupport::freeTcpPort();
        const ProcessResult called = testsupport::runProgram(
            caller(nobody, testCase.settings), {"./wirehop", "dial", "questrun.exe"}, kKeyboard);
        EXPECT_NE(called.output.find(testCase.p_lines), std::string::npos) << testCase.p_name << "\n"
                                                                           << called.output;
        // The colon matters: it marks lines printed by the game itself, so their absence shows
        // that the game never ran.
        EXPECT_EQ(called.output.find("questrun:"), std::string::npos) << called.output;
        EXPECT_EQ(called.output.find("Hanging up phone."), std::string::npos) << called.output;
        // A failed call still counts as an orderly end, so the exit code stays 0.
        EXPECT_EQ(called.exitCode, 0) << called.output;
        // caller() uses the same directory each time; removing it lets the next case start from a
        // fresh one with its own settings.
        std::filesystem::remove_all(scratch_.path() / "dial");
    }
}

TEST_F(WirehopModem, AKeyPressEndsTheWaitForACaller) {
    Process answerer(machine("answer", "listen = " + std::to_string(testsupport::freeTcpPort()) + "\n"),
                     {"./wirehop", "answer", "questrun.exe"}, kKeyboard);
    // The key must come while the driver is waiting for a call, so it is typed only after this
    // line has been seen.
    ASSERT_TRUE(answerer.awaitOutput("Waiting for caller.\n"));
    answerer.type("q");
    const ProcessResult answered = answerer.wait();
    // Status 2 is followed directly by the teardown: no game is started, and no hang-up line may
    // come between.
    EXPECT_NE(answered.output.find("line status: 2\nNO CONNECTION.\nUninstall vector 0x60\nDone.\n"),
              std::string::npos)
        << answered.output;
    EXPECT_EQ(answered.exitCode, 0);
}

}  // namespace
