// Machines on serial lines as users run them: real processes, each with its own
// machine.conf and driving COM1 from its own interrupt handler: two joined by a null-modem
// cable over TCP, two calling each other through their modems, one on a pty the test opens.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>

#include "tests/support/network.hpp"
#include "tests/support/process.hpp"
#include "tests/support/scratch.hpp"

namespace {

using testsupport::Process;

class SerialCable : public testing::Test {
protected:
    std::filesystem::path machine(const std::string& name, const std::string& line, const std::string& pace,
                                  const std::string& more = "") {
        const std::filesystem::path directory = scratch_.path() / name;
        std::filesystem::create_directory(directory);
        testsupport::writeFile(directory / "machine.conf", "[com1]\nline = " + line + "\npace = " + pace + "\n" + more);
        return directory;
    }

    // The listening machine echoes, the connecting one sends and checks.
    void exchange(const std::string& pace, const std::string& count, const std::string& divisor) {
        const std::string port = std::to_string(testsupport::freeTcpPort());
        Process echo(machine("echo", "listen " + port, pace), {testsupport::programPath("serial_link"), "echo", count, divisor});
        Process sender(machine("send", "connect 127.0.0.1:" + port, pace),
                       {testsupport::programPath("serial_link"), "send", count, divisor});
        const auto sent = sender.wait();
        const auto echoed = echo.wait();
        EXPECT_EQ(sent.exitCode, 0) << sent.output;
        EXPECT_EQ(echoed.exitCode, 0) << echoed.output;
        EXPECT_EQ(sent.output.rfind("ok " + count + " bytes", 0), 0u) << sent.output;
        EXPECT_EQ(echoed.output, "echoed " + count + "\n");
    }

    testsupport::ScratchDirectory scratch_;
};

TEST_F(SerialCable, PacedAt57600BitsEveryByteComesBack) { exchange("on", "2000", "2"); }

TEST_F(SerialCable, UnpacedEveryByteComesBack) { exchange("off", "20000", "12"); }

TEST_F(SerialCable, TwoModemsCallEachOtherThroughThePhoneBook) {
    const std::string port = std::to_string(testsupport::freeTcpPort());
    const auto link = testsupport::programPath("serial_link");
    Process answerer(machine("answer", "modem", "on", "[modem]\nlisten = " + port + "\n"), {link, "answer", "300", "12"});
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // its modem is on hook
    Process caller(machine("dial", "modem", "on", "[modem]\nlisten = none\nphonebook = 5551234=127.0.0.1:" + port + "\n"),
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
    ASSERT_TRUE(echo.awaitOutput("\n", std::chrono::seconds(10)));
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

}  // namespace
