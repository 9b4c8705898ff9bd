// Machines on serial lines as users run them: real processes, each with its own
// machine.conf and driving COM1 from its own interrupt handler: two joined by a null-modem
// cable over TCP, two calling each other through their modems, one on a pty the test opens,
// one on a host serial device (a pty's terminal side stands in for the device).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/network.hpp"
#include "tests/support/process.hpp"
#include "tests/support/scratch.hpp"
#include "tests/support/wait.hpp"

namespace {

using testsupport::Process;

// Whether a socket of this host listens on TCP `port` (the kernel's table, read without
// connecting, which would ring a modem).
bool listening(const std::string& port) {
    char wanted[8];
    std::snprintf(wanted, sizeof wanted, ":%04X", static_cast<unsigned>(std::stoul(port)));
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        for (std::string line; std::getline(in, line);) {
            std::istringstream fields(line);
            std::string slot, local, remote, state;
            fields >> slot >> local >> remote >> state;
            if (state == "0A" && local.size() > 5 && local.compare(local.size() - 5, 5, wanted) == 0)
                return true;
        }
    }
    return false;
}

class SerialCable : public testing::Test {
protected:
    std::filesystem::path machine(const std::string& name, const std::string& line, const std::string& pace,
                                  const std::string& more = "") {
        const std::filesystem::path directory = scratch_.path() / name;
        std::filesystem::create_directory(directory);
        testsupport::writeFile(directory / "machine.conf",
                               "[com1]\nline = " + line + "\npace = " + pace + "\n" + more);
        return directory;
    }

    // The listening machine echoes, the connecting one sends and checks. The sender starts
    // when the echo has set up its port: a byte that came before would be lost to the FIFO
    // clearing of the echo's set-up, and the cable carries no DTR that would tell the sender.
    void exchange(const std::string& pace, const std::string& count, const std::string& divisor) {
        const std::string port = std::to_string(testsupport::freeTcpPort());
        Process echo(machine("echo", "listen " + port, pace),
                     {testsupport::programPath("serial_link"), "echo", count, divisor});
        ASSERT_TRUE(echo.awaitOutput("ready\n")) << echo.outputSoFar();
        Process sender(machine("send", "connect 127.0.0.1:" + port, pace),
                       {testsupport::programPath("serial_link"), "send", count, divisor});
        const auto sent = sender.wait();
        const auto echoed = echo.wait();
        EXPECT_EQ(sent.exitCode, 0) << sent.output;
        EXPECT_EQ(echoed.exitCode, 0) << echoed.output;
        EXPECT_EQ(sent.output.rfind("ok " + count + " bytes", 0), 0u) << sent.output;
        EXPECT_EQ(echoed.output, "ready\nechoed " + count + "\n");
    }

    testsupport::ScratchDirectory scratch_;
};

TEST_F(SerialCable, PacedAt57600BitsEveryByteComesBack) { exchange("on", "2000", "2"); }

TEST_F(SerialCable, UnpacedEveryByteComesBack) { exchange("off", "20000", "12"); }

TEST_F(SerialCable, TwoModemsCallEachOtherThroughThePhoneBook) {
    const std::string port = std::to_string(testsupport::freeTcpPort());
    const auto link = testsupport::programPath("serial_link");
    Process answerer(machine("answer", "modem", "on", "[modem]\nlisten = " + port + "\n"),
                     {link, "answer", "300", "12"});
    ASSERT_TRUE(testsupport::waitUntil([&] { return listening(port); }))
        << "its modem is on hook, taking calls";
    Process caller(machine("dial", "modem", "on",
                           "[modem]\nlisten = none\nphonebook = 5551234=127.0.0.1:" + port + "\n"),
                   {link, "dial", "555-1234", "300", "12"});
    const auto called = caller.wait();
    const auto answered = answerer.wait();
    EXPECT_EQ(called.exitCode, 0) << called.output;
    EXPECT_EQ(answered.exitCode, 0) << answered.output;
    EXPECT_NE(called.output.find("modem: CONNECT\nok 300 bytes"), std::string::npos) << called.output;
    EXPECT_EQ(answered.output, "modem: RING\nmodem: CONNECT\nechoed 300\nmodem: NO CARRIER\n");
}

TEST_F(SerialCable, AMachineOnAPtyEchoesWhatTheTestWrites) {
    Process echo(machine("pty", "pty", "on"), {testsupport::programPath("serial_link"), "echo", "6", "12"});
    ASSERT_TRUE(echo.awaitOutput("ready\n")) << echo.outputSoFar();
    const std::string said = echo.outputSoFar();
    const std::string prefix = "COM1: pty ";
    ASSERT_EQ(said.rfind(prefix, 0), 0u) << said;
    const std::string name = said.substr(prefix.size(), said.find('\n') - prefix.size());
    const int terminal = ::open(name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(terminal, 0) << name;
    ASSERT_EQ(::write(terminal, "\x00\xFFpty\n", 6), 6);
    std::string back;
    char buffer[16];
    while (back.size() < 6) {
        const ssize_t got = ::read(terminal, buffer, sizeof buffer);
        if (got <= 0) break;
        back.append(buffer, static_cast<std::size_t>(got));
    }
    EXPECT_EQ(back, std::string("\x00\xFFpty\n", 6));
    ::close(terminal);
    const auto result = echo.wait();
    EXPECT_EQ(result.exitCode, 0) << result.output;
}

// The device runs at the rate and format the program set in the chip (divisor 12: 9600 bit/s,
// 8N1), carries bytes both ways, and gets its own settings back when the machine ends.
TEST_F(SerialCable, AMachineOnAHostDeviceSetsItsFormatAndCarriesBytes) {
    const int wire = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(wire, 0);
    ASSERT_EQ(::grantpt(wire), 0);
    ASSERT_EQ(::unlockpt(wire), 0);
    const std::string device = ::ptsname(wire);
    // A second opening of the device, only to watch its settings; it never reads.
    const int watcher = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(watcher, 0);
    termios before{};
    ASSERT_EQ(::tcgetattr(watcher, &before), 0);
    ASSERT_NE(::cfgetospeed(&before), B9600);

    Process echo(machine("device", "device " + device, "on"),
                 {testsupport::programPath("serial_link"), "echo", "6", "12"});
    const auto settings = [&] {
        termios now{};
        ::tcgetattr(watcher, &now);
        return now;
    };
    termios running{};
    testsupport::waitUntil([&] {
        running = settings();
        return ::cfgetospeed(&running) == B9600;
    });
    EXPECT_EQ(::cfgetospeed(&running), B9600);
    EXPECT_EQ(running.c_cflag & (CSIZE | PARENB | CSTOPB), static_cast<tcflag_t>(CS8));
    EXPECT_EQ(running.c_lflag & (ICANON | ECHO), 0u) << "raw: bytes pass unchanged";
    ASSERT_TRUE(echo.awaitOutput("ready\n")) << echo.outputSoFar();

    ASSERT_EQ(::write(wire,
                      "\x00\xFF"
                      "dev\n",
                      6),
              6);
    std::string back;
    char buffer[16];
    while (back.size() < 6) {
        const ssize_t got = ::read(wire, buffer, sizeof buffer);
        if (got <= 0) break;
        back.append(buffer, static_cast<std::size_t>(got));
    }
    EXPECT_EQ(back, std::string("\x00\xFF"
                                "dev\n",
                                6));
    const auto result = echo.wait();
    EXPECT_EQ(result.exitCode, 0) << result.output;
    const termios after = settings();
    EXPECT_EQ(::cfgetospeed(&after), ::cfgetospeed(&before)) << "the device's own settings are back";
    EXPECT_EQ(after.c_lflag & ICANON, before.c_lflag & ICANON);
    ::close(watcher);
    ::close(wire);
}

}  // namespace
