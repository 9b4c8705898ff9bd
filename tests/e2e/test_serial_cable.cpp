// Two machines joined by a null-modem cable over TCP on loopback: each a real process with
// its own machine.conf, each driving COM1 from its own interrupt handler.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/network.hpp"
#include "tests/support/process.hpp"
#include "tests/support/scratch.hpp"

namespace {

using testsupport::Process;

class SerialCable : public testing::Test {
protected:
    std::filesystem::path machine(const std::string& name, const std::string& line, const std::string& pace) {
        const std::filesystem::path directory = scratch_.path() / name;
        std::filesystem::create_directory(directory);
        testsupport::writeFile(directory / "machine.conf", "[com1]\nline = " + line + "\npace = " + pace + "\n");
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

}  // namespace
