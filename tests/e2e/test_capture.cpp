// What crosses the links, captured as a user asks for it and read back with tshark: a ping
// between two lanhop stations through ipxrelay, the stations and the relay each writing a
// pcap file, whose IPX headers tshark decodes with no plug-in.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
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

// The IPX fields of every frame in a capture, one line each, as tshark decodes them.
std::vector<std::string> ipxFields(const std::filesystem::path& capture) {
    const ProcessResult read = testsupport::runProgram(
        capture.parent_path(),
        {kTshark.string(), "-r", capture.string(), "-T", "fields", "-E", "separator=,", "-e", "eth.type", "-e",
         "ipx.src.node", "-e", "ipx.src.socket", "-e", "ipx.dst.node", "-e", "ipx.dst.socket", "-e", "ipx.len"},
        {.input = "", .separateErrors = true});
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
    void SetUp() override {
        if (!std::filesystem::exists(kTshark)) GTEST_SKIP() << "tshark is not installed (apt-get install tshark)";
    }

    std::filesystem::path station(const std::string& name, int relayPort) {
        return testsupport::makeGameDirectory(scratch_.path() / name, {"lanhop", "questrun"},
                                              "[ipx]\nbackend = tunnel 127.0.0.1:" + std::to_string(relayPort) +
                                                  "\ncapture = " + name + ".pcap\n");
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
    const int port = testsupport::freeUdpPort();
    Process relay(scratch_.path(), {testsupport::programPath("ipxrelay").string(), "--port", std::to_string(port),
                                    "--capture", "relay.pcap"});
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
    for (const char* capture : {"ping/ping.pcap", "echo/echo.pcap", "relay.pcap"}) {
        SCOPED_TRACE(capture);
        const auto frames = counted(ipxFields(scratch_.path() / capture));
        EXPECT_EQ(frames.count(out) ? frames.at(out) : 0, 5);
        EXPECT_EQ(frames.count(back) ? frames.at(back) : 0, 5);
    }
}

// A capture that cannot be written is said at the start, and nothing runs without it.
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
        scratch_.path(), {testsupport::programPath("ipxrelay").string(), "--port", "0", "--capture", missing});
    EXPECT_EQ(relay.exitCode, 1) << relay.output;
    EXPECT_NE(relay.output.find("ipxrelay: " + reason), std::string::npos) << relay.output;
}

}  // namespace
