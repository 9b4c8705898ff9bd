// What crosses the links, captured as a user asks for it and read back: a ping between two
// lanhop stations through ipxrelay, the stations and the relay each writing a pcap file
// whose IPX headers tshark decodes with no plug-in; and a ping over a null-modem cable,
// each end logging the bytes of its COM port.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/network.hpp"
#include "tests/support/process.hpp"
#include "tests/support/scratch.hpp"

namespace {

using testsupport::Process;
using testsupport::ProcessResult;

const std::filesystem::path kTshark = "/usr/bin/tshark";

// tshark loads its whole dissector library before it reads a frame: about a second of
// processor time, which stretched to more than 30 s on a two-core host loaded twenty times
// over. The captures are decoded side by side, and a decode's limit only ends a hang.
constexpr std::chrono::seconds kDecodeLimit{240};

// Starts tshark on a capture, to print the IPX fields of every frame, one line each.
std::unique_ptr<Process> decodeIpx(const std::filesystem::path& capture) {
    return std::make_unique<Process>(capture.parent_path(),
                                     std::vector<std::string>{kTshark.string(),
                                                              "-n",
                                                              "-r",
                                                              capture.string(),
                                                              "-T",
                                                              "fields",
                                                              "-E",
                                                              "separator=,",
                                                              "-e",
                                                              "eth.type",
                                                              "-e",
                                                              "ipx.src.node",
                                                              "-e",
                                                              "ipx.src.socket",
                                                              "-e",
                                                              "ipx.dst.node",
                                                              "-e",
                                                              "ipx.dst.socket",
                                                              "-e",
                                                              "ipx.len"},
                                     testsupport::ProcessOptions{.input = "", .separateErrors = true});
}

// The lines the decode printed, once it ended.
std::vector<std::string> ipxFields(Process& decode) {
    const ProcessResult read = decode.wait(kDecodeLimit);
    EXPECT_EQ(read.exitCode, 0) << read.errors;
    std::vector<std::string> frames;
    std::istringstream lines(read.output);
    for (std::string line; std::getline(lines, line);) frames.push_back(line);
    return frames;
}

// How often each line occurs.
std::map<std::string, int> counted(const std::vector<std::string>& lines) {
    std::map<std::string, int> counts;
    for (const std::string& line : lines) ++counts[line];
    return counts;
}

class Capture : public testing::Test {
protected:
    std::filesystem::path station(const std::string& name, int relayPort) {
        return testsupport::makeGameDirectory(
            scratch_.path() / name, {"lanhop", "questrun"},
            "[ipx]\nbackend = tunnel 127.0.0.1:" + std::to_string(relayPort) + "\ncapture = " + name +
                ".pcap\n");
    }

    testsupport::ScratchDirectory scratch_;
};

// A tunnel station's node is its UDP endpoint, 127.0.0.1 and the port, which lanhop
// prints as "Address: 7f000001hhll"; tshark writes it 7f:00:00:01:hh:ll.
std::string nodeOf(const std::string& lanhopOutput) {
    const auto at = lanhopOutput.find("Address: ");
    if (at == std::string::npos || at + 9 + 12 > lanhopOutput.size()) return "";
    std::string node;
    for (int i = 0; i < 6; ++i) node += (i ? ":" : "") + lanhopOutput.substr(at + 9 + 2 * i, 2);
    return node;
}

TEST_F(Capture, APingThroughARelayIsCapturedByBothStationsAndTheRelay) {
    if (!std::filesystem::exists(kTshark)) GTEST_SKIP() << "tshark is not installed (apt-get install tshark)";
    const int port = testsupport::freeUdpPort();
    Process relay(scratch_.path(), {testsupport::programPath("ipxrelay").string(), "--port",
                                    std::to_string(port), "--capture", "relay.pcap"});
    ASSERT_TRUE(relay.awaitOutput("ipxrelay: taking stations")) << relay.outputSoFar();
    const auto echoStation = station("echo", port);
    const auto pingStation = station("ping", port);
    Process echo(echoStation, {"./lanhop", "questrun.exe", "--echo", "--timeout", "5"});
    ASSERT_TRUE(echo.awaitOutput("DirectTalk Handle")) << echo.outputSoFar();
    const ProcessResult ping =
        testsupport::runProgram(pingStation, {"./lanhop", "questrun.exe", "--ping", "5", "--timeout", "20"});
    ASSERT_EQ(ping.exitCode, 0) << ping.output;
    ASSERT_NE(ping.output.find("sent=5 received=5 lost=0"), std::string::npos) << ping.output;
    const ProcessResult echoed = echo.wait();

    const std::string pingNode = nodeOf(ping.output);
    const std::string echoNode = nodeOf(echoed.output);
    ASSERT_EQ(pingNode.substr(0, 12), "7f:00:00:01:") << ping.output;
    ASSERT_EQ(echoNode.substr(0, 12), "7f:00:00:01:") << echoed.output;
    // lanhop broadcasts its packets on its socket: the header, a sequence number and a filler
    // before the game's frame (questrun's 32 data bytes behind its 8-byte frame header).
    const std::string out = "0x8137," + pingNode + ",0x869c,ff:ff:ff:ff:ff:ff,0x869c,78";
    const std::string back = "0x8137," + echoNode + ",0x869c,ff:ff:ff:ff:ff:ff,0x869c,78";

    // Each station sees the five pings and their five echoes, once each; the relay passes
    // each of the ten on once, to the one other station.
    const std::vector<std::string> captures = {"ping/ping.pcap", "echo/echo.pcap", "relay.pcap"};
    std::vector<std::unique_ptr<Process>> decodes;
    for (const std::string& capture : captures) decodes.push_back(decodeIpx(scratch_.path() / capture));
    for (std::size_t index = 0; index < captures.size(); ++index) {
        SCOPED_TRACE(captures[index]);
        const auto frames = counted(ipxFields(*decodes[index]));
        EXPECT_EQ(frames.count(out) ? frames.at(out) : 0, 5);
        EXPECT_EQ(frames.count(back) ? frames.at(back) : 0, 5);
    }
}

// The bytes of a serial capture log, by direction ('>' sent by the PC, '<' received),
// each line's time and hexadecimal bytes read back.
struct SerialLog {
    std::string heading;
    std::map<char, std::vector<std::uint8_t>> bytes;
    std::vector<std::string> times;  // of each line, as written
    int malformed = 0;
};

SerialLog readSerialLog(const std::filesystem::path& path) {
    SerialLog log;
    std::istringstream lines(testsupport::readFile(path));
    std::getline(lines, log.heading);
    const std::regex format(
        R"(^(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{6}) ([<>])((?: [0-9a-f]{2}){1,16}) +\|.*\|$)");
    for (std::string line; std::getline(lines, line);) {
        std::smatch parts;
        if (!std::regex_match(line, parts, format)) {
            ++log.malformed;
            continue;
        }
        log.times.push_back(parts[1]);
        std::istringstream hex(parts[3].str());
        for (unsigned value = 0; hex >> std::hex >> value;)
            log.bytes[parts[2].str()[0]].push_back(static_cast<std::uint8_t>(value));
    }
    return log;
}

TEST_F(Capture, ASerialPingIsLoggedByteForByteAtBothEndsOfTheCable) {
    const std::string port = std::to_string(testsupport::freeTcpPort());
    const auto end = [this](const std::string& name, const std::string& line) {
        const auto directory =
            testsupport::makeGameDirectory(scratch_.path() / name, {"wirehop", "questrun"},
                                           "[com2]\nline = " + line + "\ncapture = com2.log\n");
        testsupport::writeFile(directory / "config.ini",
                               "[serial]\ncomport = 2\nbaud = 57600\nioaddr = 0x2F8\nirq = 3\n");
        return directory;
    };
    const auto slave = end("slave", "listen " + port);
    const auto master = end("master", "connect 127.0.0.1:" + port);
    Process echo(slave, {"./wirehop", "directslave", "questrun.exe", "--echo", "--timeout", "3"});
    ASSERT_TRUE(echo.awaitOutput("DirectTalk Handle")) << echo.outputSoFar();
    const ProcessResult ping = testsupport::runProgram(
        master,
        {"./wirehop", "directmaster", "questrun.exe", "--ping", "5", "--size", "40", "--timeout", "10"});
    ASSERT_NE(ping.output.find("sent=5 received=5 lost=0"), std::string::npos) << ping.output;
    ASSERT_EQ(echo.wait().exitCode, 0);

    SerialLog sent = readSerialLog(master / "com2.log");
    SerialLog echoed = readSerialLog(slave / "com2.log");
    EXPECT_EQ(sent.heading.rfind("# COM2: ", 0), 0u) << sent.heading;
    EXPECT_EQ(sent.malformed + echoed.malformed, 0);
    EXPECT_TRUE(std::is_sorted(sent.times.begin(), sent.times.end()));
    // Five frames of 40 data bytes each way at the least; what one end sent is what the
    // other received, byte for byte, and the echo is what was pinged.
    EXPECT_GE(sent.bytes['>'].size(), 5u * 40);
    EXPECT_EQ(sent.bytes['>'], echoed.bytes['<']);
    EXPECT_EQ(echoed.bytes['>'], sent.bytes['<']);
    EXPECT_EQ(sent.bytes['>'], echoed.bytes['>']);
}

// A capture that cannot be written is said at the start: IPX does not start without it.
TEST_F(Capture, ACaptureFileThatCannotBeWrittenStopsTheStartWithTheReason) {
    const std::string missing = (scratch_.path() / "no such folder" / "x.pcap").string();
    const auto directory = testsupport::makeGameDirectory(scratch_.path() / "station", {"lanhop", "questrun"},
                                                          "[ipx]\ncapture = " + missing + "\n");
    const std::string reason = "cannot write the capture file " + missing + ": No such file or directory";
    const ProcessResult station = testsupport::runProgram(directory, {"./lanhop", "questrun.exe"});
    EXPECT_EQ(station.exitCode, 1) << station.output;
    EXPECT_NE(station.output.find("machine: IPX: " + reason), std::string::npos) << station.output;
    EXPECT_NE(station.output.find("IPX not detected"), std::string::npos) << station.output;

    const ProcessResult relay = testsupport::runProgram(
        scratch_.path(),
        {testsupport::programPath("ipxrelay").string(), "--port", "0", "--capture", missing});
    EXPECT_EQ(relay.exitCode, 1) << relay.output;
    EXPECT_NE(relay.output.find("ipxrelay: " + reason), std::string::npos) << relay.output;

    // A serial port says so when its line opens, and keeps its line uncaptured.
    const auto serial = testsupport::makeGameDirectory(scratch_.path() / "serial", {"wirehop", "questrun"},
                                                       "[com2]\nline = modem\ncapture = " + missing + "\n");
    testsupport::writeFile(serial / "config.ini", "[serial]\ncomport = 2\nioaddr = 0x2F8\nirq = 3\n");
    const ProcessResult port = testsupport::runProgram(serial, {"./wirehop", "dial", "questrun.exe"});
    EXPECT_NE(port.output.find("machine.conf: [com2] capture: " + reason + "; the line is not captured"),
              std::string::npos)
        << port.output;
}

}  // namespace
