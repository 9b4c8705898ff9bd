// IPX between real processes on loopback: our stations over the lan backend, through
// tools/ipxrelay, and with Debian's DOSBox on both sides of its tunnelling protocol.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/support/dosbox.hpp"
#include "tests/support/network.hpp"
#include "tests/support/process.hpp"
#include "tests/support/scratch.hpp"
#include "tests/support/wait.hpp"

namespace {

using namespace std::chrono_literals;
using testsupport::Dosbox;
using testsupport::dosboxInstalled;
using testsupport::freeUdpPort;
using testsupport::Process;
using testsupport::ProcessResult;
using testsupport::udpPortTaken;
using testsupport::waitUntil;

class IpxStations : public testing::Test {
protected:
    // A directory for one station, with a machine.conf naming its backend.
    std::filesystem::path station(const std::string& name, const std::string& ipxSection) {
        return testsupport::makeGameDirectory(scratch_.path() / name, {}, "[ipx]\n" + ipxSection);
    }

    // A station that listens for `count` packets (0: answers pings until the test ends it).
    // Its time limit only ends a hang: it ends at the last packet, or when the test is done.
    std::unique_ptr<Process> listen(const std::filesystem::path& directory, int count) {
        const auto limit = std::chrono::duration_cast<std::chrono::seconds>(testsupport::kWaitLimit);
        auto process = std::make_unique<Process>(
            directory, std::vector<std::string>{testsupport::programPath("ipx_station"), "listen",
                                                std::to_string(count), std::to_string(limit.count())});
        EXPECT_TRUE(waitUntil([&] { return !testsupport::readFile(directory / "ready").empty(); }))
            << "the station never posted its listens";
        return process;
    }

    ProcessResult send(const std::filesystem::path& directory, const std::string& text) {
        return testsupport::runProgram(directory, {testsupport::programPath("ipx_station"), "send", text});
    }

    std::unique_ptr<Process> relay(int port, const std::vector<std::string>& options = {}) {
        std::vector<std::string> arguments{testsupport::programPath("ipxrelay"), "--port",
                                           std::to_string(port), "--idle", "30"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        auto process = std::make_unique<Process>(scratch_.path(), arguments);
        EXPECT_TRUE(waitUntil([port] { return udpPortTaken(port); })) << "ipxrelay did not start";
        return process;
    }

    // Exchanges one broadcast between two stations that share `ipxSection`.
    void expectBroadcastArrives(const std::string& ipxSection) {
        const auto listener = station("listener", ipxSection);
        const auto sender = station("sender", ipxSection);
        auto listening = listen(listener, 1);

        const ProcessResult sent = send(sender, "across-the-wire");

        EXPECT_EQ(sent.exitCode, 0) << sent.output;
        const ProcessResult heard = listening->wait();
        EXPECT_EQ(heard.exitCode, 0) << heard.output;
        EXPECT_NE(heard.output.find("got across-the-wire"), std::string::npos) << heard.output;
    }

    testsupport::ScratchDirectory scratch_;
};

TEST_F(IpxStations, TwoLanStationsFindEachOtherWithNoServer) {
    expectBroadcastArrives("backend = lan\nport = " + std::to_string(freeUdpPort()) + "\n");
}

TEST_F(IpxStations, TwoTunnelStationsTalkThroughIpxrelay) {
    const int port = freeUdpPort();
    auto server = relay(port);

    expectBroadcastArrives("backend = tunnel 127.0.0.1:" + std::to_string(port) + "\n");

    server.reset();
}

TEST_F(IpxStations, AStationThatFindsIpxrelayFullSaysSo) {
    // Given ipxrelay with one place, taken by a listening station
    const int port = freeUdpPort();
    auto server = relay(port, {"--slots", "1"});
    const std::string section = "backend = tunnel 127.0.0.1:" + std::to_string(port) + "\n";
    auto listening = listen(station("listener", section), 1);

    // When a second station tries to send
    const ProcessResult sent = send(station("sender", section), "anyone?");

    // Then it says at once, in words a player understands, that the relay is full
    EXPECT_NE(sent.output.find("is full: every place for a player is taken"), std::string::npos)
        << sent.output;
    listening.reset();
    server.reset();
}

TEST_F(IpxStations, OurTunnelStationsTalkThroughDosboxsServer) {
    if (!dosboxInstalled())
        GTEST_SKIP() << "dosbox is not installed (apt-get install dosbox): DOSBox test skipped";
    // Given DOSBox serving its tunnel
    const int port = freeUdpPort();
    Dosbox dosbox(scratch_.path() / "dosbox", {"ipxnet startserver " + std::to_string(port)});
    ASSERT_TRUE(waitUntil([port] { return udpPortTaken(port); })) << "DOSBox's server did not start";

    // Then our stations register with it and its relay carries their broadcast
    expectBroadcastArrives("backend = tunnel 127.0.0.1:" + std::to_string(port) + "\n");
}

TEST_F(IpxStations, DosboxRegistersWithIpxrelayAndItsPingListsOurStation) {
    if (!dosboxInstalled())
        GTEST_SKIP() << "dosbox is not installed (apt-get install dosbox): DOSBox test skipped";
    // Given ipxrelay and one of our stations registered with it
    const int port = freeUdpPort();
    auto server = relay(port);
    const auto ours = station("ours", "backend = tunnel 127.0.0.1:" + std::to_string(port) + "\n");
    auto listening = listen(ours, 0);
    const std::string node = testsupport::readFile(ours / "ready");
    const int ourPort = std::stoi(node.substr(8, 4), nullptr, 16);

    // When DOSBox connects to ipxrelay and pings
    Dosbox dosbox(scratch_.path() / "dosbox",
                  {"ipxnet connect 127.0.0.1 " + std::to_string(port), "ipxnet ping > ping.txt", "exit"});
    const std::string log = dosbox.wait();

    // Then DOSBox got its address from ipxrelay, and our station answered its ping
    EXPECT_NE(log.find("IPX: Connected to server"), std::string::npos) << log;
    const std::string ping = testsupport::readFile(scratch_.path() / "dosbox" / "c" / "PING.TXT");
    EXPECT_NE(ping.find("Response from 127.0.0.1, port " + std::to_string(ourPort)), std::string::npos)
        << ping;
}

}  // namespace
