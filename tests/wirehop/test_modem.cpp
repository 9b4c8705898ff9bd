// The modem dialogue of the serial driver against a scripted modem on a scripted chip: what
// is sent, what is printed and the line status each way a call can go.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "ditalk/ditalk.hpp"
#include "machine/pc.hpp"
#include "machine/testing.hpp"
#include "tests/support/scratch.hpp"
#include "tests/wirehop/scripted_uart.hpp"
#include "wirehop/comm.hpp"
#include "wirehop/serial_driver.hpp"

namespace {

using testsupport::ScriptedUart;

// Given a driver whose port 0 is a UART on a scripted modem, with the keyboard on a pipe
// that the test can type into, and the driver's guard times passed by moving the program's
// clock instead of waiting them out. Afterwards the port is closed, the service ended, the
// keyboard given back and the delays made real again, so that the next test in the program
// starts afresh.
class ModemDialogue : public testing::Test {
protected:
    void SetUp() override {
        pc::testing::moveClockThroughDelays(true);
        ASSERT_EQ(::pipe(keyboard_), 0);
        savedKeyboard_ = ::dup(0);
        ::dup2(keyboard_[0], 0);
        testsupport::writeFile("config.ini",
                               "[serial]\nbaud = 57600\nioaddr = 0x2F8\nirq = 3\nphonenum = 5551234\n"
                               "[modem]\ninitstring = AT&F_E0\n");
        chip_.readAll = [] { return CommGetReadBufferLength() == 0; };
        testing::internal::CaptureStdout();
        G_iniFile = INIFileOpen("config.ini");
        ASSERT_EQ(CommReadConfigFile(word(), phone_), 1);
        handle_ = DirectTalkInit(SerialDriverReceive, SerialDriverSend, SerialDriverConnect,
                                 SerialDriverDisconnect);
        testing::internal::GetCapturedStdout();
    }

    void TearDown() override {
        testing::internal::CaptureStdout();  // the driver's farewell
        CommCloseAll();
        testing::internal::GetCapturedStdout();
        if (handle_ != 0) DirectTalkFinish(handle_);
        if (G_iniFile != INIFILE_BAD) INIFileClose("config.ini", G_iniFile);
        G_iniFile = INIFILE_BAD;
        G_lineConnected = FALSE;
        G_connectionType = COMM_CONNECTION_SINGLE;  // the word of this test set it for the program
        ::dup2(savedKeyboard_, 0);
        for (int descriptor : {savedKeyboard_, keyboard_[0], keyboard_[1]}) ::close(descriptor);
        pc::testing::moveClockThroughDelays(false);
    }

    virtual const char* word() { return "dial"; }

    // Runs the game's connect request with `text` and returns what it printed.
    std::string connect(const char* p_text) {
        char data[DIRECT_TALK_DATA_SIZE] = {};
        std::strncpy(data, p_text, sizeof data - 1);
        testing::internal::CaptureStdout();
        SerialDriverConnect(reinterpret_cast<T_byte8*>(data));
        return testing::internal::GetCapturedStdout();
    }

    static T_byte8 lineStatus() { return DirectTalkGetLineStatus(); }

    testsupport::ScratchDirectory scratch_;
    ScriptedUart chip_{0x2F8, 3, 0xC0};
    char phone_[COMM_PHONE_NUMBER_SIZE] = {};
    int keyboard_[2] = {-1, -1};
    int savedKeyboard_ = -1;
    T_directTalkHandle handle_ = 0;
};

TEST_F(ModemDialogue, ADialledCallThatConnects) {
    chip_.modem = [](const std::string& command) {
        return command == "ATDT5551234\r" ? std::string("\r\nCONNECT 14400\r\n") : std::string("\r\nOK\r\n");
    };
    const std::string output = connect(phone_);
    EXPECT_EQ(output,
              "Breaking line ... +++\n"
              "AT&F E0\r\n"
              "Connecting to server.\n"
              "line status: 5\n"
              "\r\nOKOK\n\r"
              "Modem initialized.  Dialing now.\n"
              "\n\r\nCONNECT 14400\r"
              "SERIAL DRIVER: CONNECTED\n"
              "line status: 3\n");
    EXPECT_EQ(chip_.commands, (std::vector<std::string>{"+++AT&F E0\r", "ATDT5551234\r"}));
    EXPECT_EQ(lineStatus(), DIRECT_TALK_LINE_STATUS_CONNECTED);
    EXPECT_EQ(G_lineConnected, TRUE);
}

TEST_F(ModemDialogue, ABusyLineAndAnInitErrorEndTheCallUnconnected) {
    struct {
        const char* p_reply;
        const char* p_line;
        T_byte8 status;
    } const cases[] = {
        {"\r\nBUSY\r\n", "SERIAL DRIVER: BUSY\nline status: 7\n", DIRECT_TALK_LINE_STATUS_BUSY},
        {"\r\nERROR\r\n", "ERROR in init string\n", DIRECT_TALK_LINE_STATUS_DIALING},
    };
    for (const auto& testCase : cases) {
        const std::string reply = testCase.p_reply;
        chip_.modem = [reply](const std::string& command) {
            return (command.find("AT&F") != std::string::npos && reply.find("BUSY") != std::string::npos)
                       ? std::string("\r\nOK\r\n")
                       : reply;
        };
        const std::string output = connect("123");
        EXPECT_NE(output.find(testCase.p_line), std::string::npos) << output;
        EXPECT_EQ(output.find("CONNECTED"), std::string::npos) << output;
        EXPECT_EQ(lineStatus(), testCase.status);
        EXPECT_EQ(G_lineConnected, FALSE);
    }
}

TEST_F(ModemDialogue, ACallThatGetsNoConnectionEndsAtTheDeadline) {
    chip_.modem = [](const std::string& command) {
        if (command != "ATDT123\r") return std::string("\r\nOK\r\n");
        pc::testing::advanceClock(std::chrono::seconds(46));  // 819 ticks are about 45 s
        return std::string("\r\nNO CARRIER\r\n");
    };
    const std::string output = connect("123");
    EXPECT_NE(output.find("Dialing now.\n"), std::string::npos) << output;
    EXPECT_NE(output.find("line status: 1\n"), std::string::npos) << output;
    EXPECT_EQ(output.find("CONNECTED"), std::string::npos) << output;
    EXPECT_EQ(lineStatus(), DIRECT_TALK_LINE_STATUS_TIMEOUT);
    EXPECT_EQ(G_lineConnected, FALSE);
}

TEST_F(ModemDialogue, AKeyPressBreaksOffTheCall) {
    // The key is pressed once the init string went out, while the driver waits for its OK
    chip_.modem = [this](const std::string&) {
        EXPECT_EQ(::write(keyboard_[1], "q", 1), 1);
        return std::string();
    };
    const std::string output = connect("123");
    EXPECT_NE(output.find("line status: 5\nline status: 2\n"), std::string::npos) << output;
    EXPECT_EQ(lineStatus(), DIRECT_TALK_LINE_STATUS_ABORTED);
}

// setup writes NONE for a modem string field the player emptied, and shows the default for it.
TEST_F(ModemDialogue, AModemStringLeftEmptyInSetupSendsTheDefault) {
    INIFilePut(G_iniFile, "modem", "initstring", "NONE");
    INIFilePut(G_iniFile, "modem", "dialprefix", "NONE");
    chip_.modem = [](const std::string& command) {
        return command == "ATDT123\r" ? std::string("\r\nCONNECT 14400\r\n") : std::string("\r\nOK\r\n");
    };
    const std::string output = connect("123");
    EXPECT_NE(output.find("Breaking line ... +++\nATZ\r\n"), std::string::npos) << output;
    EXPECT_EQ(chip_.commands, (std::vector<std::string>{"+++ATZ\r", "ATDT123\r"}));
    EXPECT_EQ(lineStatus(), DIRECT_TALK_LINE_STATUS_CONNECTED);
}

TEST_F(ModemDialogue, AnOverlongCommandIsNotSent) {
    chip_.modem = [](const std::string&) { return std::string("\r\nOK\r\n"); };
    const std::string number(80, '5');
    const std::string output = connect(number.c_str());
    EXPECT_NE(output.find("Modem initialized.  Dialing now.\nModem command too long.\n"), std::string::npos)
        << output;
    EXPECT_EQ(chip_.commands.size(), 1u);
    EXPECT_EQ(lineStatus(), DIRECT_TALK_LINE_STATUS_DIALING);
}

// The game's text ends at its NUL or at the end of the block's 256-byte data area: here the
// area ends where readable memory does, so a read past it stops the test.
TEST_F(ModemDialogue, AConnectTextWithoutItsNulEndsWithTheDataArea) {
    const std::size_t pageSize = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    void* p_pages = ::mmap(nullptr, 2 * pageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(p_pages, MAP_FAILED);
    ASSERT_EQ(::mprotect(static_cast<char*>(p_pages) + pageSize, pageSize, PROT_NONE), 0);
    T_byte8* p_data = static_cast<T_byte8*>(p_pages) + pageSize - DIRECT_TALK_DATA_SIZE;
    std::memset(p_data, '5', DIRECT_TALK_DATA_SIZE);
    chip_.modem = [](const std::string&) { return std::string("\r\nOK\r\n"); };

    testing::internal::CaptureStdout();
    SerialDriverConnect(p_data);
    const std::string output = testing::internal::GetCapturedStdout();

    EXPECT_NE(output.find("Modem initialized.  Dialing now.\nModem command too long.\n"), std::string::npos)
        << output;
    EXPECT_EQ(lineStatus(), DIRECT_TALK_LINE_STATUS_DIALING);
    ::munmap(p_pages, 2 * pageSize);
}

class ModemAnswer : public ModemDialogue {
protected:
    const char* word() override { return "answer"; }
};

TEST_F(ModemAnswer, EachRingIsAnsweredOnceAndConnectEndsTheWait) {
    chip_.modem = [this](const std::string& command) {
        if (command == "ATA\r") return std::string("\r\nCONNECT 14400\r\n");
        chip_.arriveWhenWaited("\r\nOK\r\n");
        chip_.arriveWhenWaited("\r\nRING\r\n");  // then a call comes in
        return std::string();
    };
    const std::string output = connect("Answer");
    EXPECT_NE(output.find("Waiting for caller.\n"), std::string::npos) << output;
    EXPECT_NE(output.find("RING\r\n\r\nCONNCONNECT\n"
                          "SERIAL DRIVER: CONNECTED\nline status: 3\n"),
              std::string::npos)
        << output;
    EXPECT_EQ(chip_.commands, (std::vector<std::string>{"+++AT&F E0\r", "ATA\r"}));
    EXPECT_EQ(lineStatus(), DIRECT_TALK_LINE_STATUS_CONNECTED);

    // And a hang-up after a connected call escapes to command mode and hangs up
    testing::internal::CaptureStdout();
    SerialDriverDisconnect();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Hanging up phone.\n+++\n");
    EXPECT_EQ(std::string(chip_.sent.end() - 8, chip_.sent.end()), "+++ATH\r\n");
}

}  // namespace
