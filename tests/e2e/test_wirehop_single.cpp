// wirehop as setup's "Save and run" starts it: the word single, the game, no line at all.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/process.hpp"
#include "tests/support/scratch.hpp"

namespace {

using testsupport::ProcessResult;

// No [com2] section is passed to makeGameDirectory, so these machines have no line configured.
// gameDirectory() leaves out config.ini; a test that needs settings writes the file itself before
// it runs wirehop.
class WirehopSingle : public testing::Test {
protected:
    // A fresh game directory: the programs and no config.ini, as before setup ever saved.
    std::filesystem::path gameDirectory() {
        return testsupport::makeGameDirectory(scratch_.path() / "game",
                                              {"wirehop", "questrun", "print_arguments"});
    }

    testsupport::ScratchDirectory scratch_;
};

TEST_F(WirehopSingle, AFreshGameDirectoryStartsTheGameAloneWithTheLinesInOrder) {
    const auto directory = gameDirectory();
    const ProcessResult run = testsupport::runProgram(directory, {"./wirehop", "single", "questrun.exe"},
                                                      {.input = "hello\n/quit\n"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    // The whole output must match, so the pattern also proves what is absent: no UART type, no
    // "Installing interrupt" and no "Closing io comm port", which the cable test expects when a
    // port is opened. Further lines of the game are allowed, in any number.
    const std::regex expected(
        "Ostrel Serial Driver v1\\.03 \\(Nov 14 1996\\)\n"
        "-------------------------------------\n"
        "No serial settings in CONFIG\\.INI, using baud 9600, ioaddr 0x2F8, irq 3\\.\n"
        "Installing on vector 0x60\n"
        "DirectTalk Handle 0x[0-9A-F]{8}\n"
        "line status: 3\n"
        "questrun: link type 0 \\(single player\\), local address 00:00:00:00:00:00, line status 3\n"
        "(questrun: .*\n)*"
        "Uninstall vector 0x60\n"
        "Done\\.\n");
    EXPECT_TRUE(std::regex_match(run.output, expected)) << run.output;
}

TEST_F(WirehopSingle, NothingComesBackAndSetupsSettingsNeedNoDefaults) {
    const auto directory = gameDirectory();
    testsupport::writeFile(directory / "config.ini",
                           "[serial]\ncomport = 2\nbaud = 9600\nioaddr = 0x2F8\nirq = 3\nphonenum = \n");
    // The word is capitalised here and must still be understood as single.
    const ProcessResult run = testsupport::runProgram(
        directory, {"./wirehop", "Single", "questrun.exe", "--ping", "3", "--timeout", "1"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    // With no line there is no one to echo: all 3 frames sent are counted as lost, and the exit
    // code is still 0.
    EXPECT_NE(run.output.find("questrun: mode=ping sent=3 received=0 lost=3 bad=0"), std::string::npos)
        << run.output;
    // The file gives baud, ioaddr and irq, so the line announcing defaults must not appear; the
    // empty phonenum must not bring it up either.
    EXPECT_EQ(run.output.find("No serial settings"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("Closing io comm port"), std::string::npos) << run.output;
}

TEST_F(WirehopSingle, TheGameGetsItsArgumentsAndLastTheHandleButNoModemCommand) {
    const auto directory = gameDirectory();
    // The program was set up as print_arguments, so this also checks that a name in capitals with
    // .EXE finds it, while argv[0] keeps the spelling given on the command line.
    const ProcessResult run =
        testsupport::runProgram(directory, {"./wirehop", "single", "PRINT_ARGUMENTS.EXE", "-x", "two"});
    std::smatch handle;
    // The match is needed below, so the test stops here without it. handle refers into run.output,
    // which therefore has to stay alive and unchanged.
    ASSERT_TRUE(std::regex_search(run.output, handle, std::regex("DirectTalk Handle 0x([0-9A-F]{8})\n")))
        << run.output;
    // The handle is passed as its eight hex digits without the 0x, directly after the game's own
    // arguments: with "-x" and "two" it becomes argv[3].
    EXPECT_NE(run.output.find(
                  "argv[0]=PRINT_ARGUMENTS.EXE\nargv[1]=-x\nargv[2]=two\nargv[3]=" + handle[1].str() + "\n"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find("Breaking line"), std::string::npos) << run.output;
}

TEST_F(WirehopSingle, AMissingGameIsReportedAndTheDriverTearsDown) {
    const auto directory = gameDirectory();
    const ProcessResult run = testsupport::runProgram(directory, {"./wirehop", "single", "nosuch.exe"});
    // The vector is already installed when the game turns out to be missing, so it has to be
    // uninstalled again. The exit code is 0 even so.
    EXPECT_NE(run.output.find("Driver Failure:  EXECUTABLE NOT FOUND\nUninstall vector 0x60\nDone.\n"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(run.exitCode, 0);
}

TEST_F(WirehopSingle, WithoutTheWordAndTheGameItSaysHowToUseIt) {
    const auto directory = gameDirectory();
    // The first command lacks both the word and the game, the second only the game; each must get
    // the usage text.
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"./wirehop"}, std::vector<std::string>{"./wirehop", "single"}}) {
        // Errors are kept apart from the output here to show that the usage text goes to standard
        // error.
        const ProcessResult run =
            testsupport::runProgram(directory, command, {.input = "", .separateErrors = true});
        EXPECT_NE(run.errors.find("usage: wirehop"), std::string::npos) << run.errors;
        EXPECT_EQ(run.output.find("Installing on vector"), std::string::npos) << run.output;
        EXPECT_EQ(run.exitCode, 1);
    }
}

// A rate above 57,600 (or any value no port can take) is refused with a line and exit code 1
// when the word opens a port, before anything is installed; single player opens no port, so
// the game starts with the default rate.
TEST_F(WirehopSingle, ARateAboveTheTableIsRefusedForAPortAndIgnoredInSinglePlayer) {
    const auto directory = gameDirectory();
    testsupport::writeFile(directory / "config.ini", "[serial]\nbaud = 115200\nioaddr = 0x2F8\nirq = 3\n");
    const ProcessResult refused =
        testsupport::runProgram(directory, {"./wirehop", "directmaster", "questrun.exe"});
    EXPECT_EQ(refused.exitCode, 1) << refused.output;
    EXPECT_NE(
        refused.output.find("Cannot open the serial port at baud 115200 (the baud must be a number up to "
                            "57600).\n"),
        std::string::npos)
        << refused.output;
    // The refusal comes before the vector is installed, so there is nothing to tear down.
    EXPECT_EQ(refused.output.find("Installing on vector"), std::string::npos) << refused.output;
    EXPECT_FALSE(std::filesystem::exists(directory / "error.log"));

    // The same directory and config.ini are used again, so only the word differs from the refused
    // run.
    const ProcessResult single =
        testsupport::runProgram(directory, {"./wirehop", "single", "questrun.exe"}, {.input = "/quit\n"});
    EXPECT_EQ(single.exitCode, 0) << single.output;
    // Only the baud is replaced, since ioaddr and irq are taken from the file; with no config.ini
    // the line names all three.
    EXPECT_NE(single.output.find("No serial settings in CONFIG.INI, using baud 9600.\n"), std::string::npos)
        << single.output;
    EXPECT_NE(single.output.find("questrun: link type 0"), std::string::npos) << single.output;
}

}  // namespace
