// The tunnel client against a scripted server on loopback: registration with retries,
// the assigned node, and nothing taken from anyone but the server.
#include <gtest/gtest.h>

#include <future>

#include "tests/machine/ipx/ipx_support.hpp"

namespace {

using namespace testsupport;

constexpr std::uint16_t kSocket = 0x869C;
const NodeAddress kAssignedNode{0x7F, 0, 0, 1, 0x12, 0x34};

class IpxTunnelClient : public testing::Test {
protected:
    void SetUp() override {
        reuseEcbs();
        pc::conf::reload();  // no machine.conf here: an earlier test's settings go
        std::string error;
        ASSERT_TRUE(server_.open(error) && server_.bind(Endpoint{0x7F000001, 0}, error)) << error;
        ASSERT_TRUE(stranger_.open(error) && stranger_.bind(Endpoint{0x7F000001, 0}, error)) << error;
        settings_.backend = BackendKind::kTunnel;
        settings_.server = server_.localEndpoint().text();
    }

    // A test that asks for IPX starts the machine's station, or marks it failed: the next
    // test starts from none.
    void TearDown() override { shutdown(); }

    // Waits for the client's next registration; returns where it came from.
    Endpoint awaitRegistration() {
        std::array<std::uint8_t, kMaxReceivedPacket + 1> buffer;
        Endpoint client;
        const auto size = server_.receiveFrom(buffer, client, 3000);
        EXPECT_EQ(size, kHeaderSize);
        EXPECT_EQ(HeaderReader(buffer.data()).destinationSocket(), kControlSocket);
        return client;
    }

    std::vector<std::uint8_t> answer() {
        const auto reply = controlPacket({.destinationNode = kAssignedNode});
        return {reply.begin(), reply.end()};
    }

    testsupport::ScratchDirectory scratch_;
    UdpSocket server_;
    UdpSocket stranger_;
    Settings settings_;
};

TEST_F(IpxTunnelClient, RetriesItsRegistrationAndTakesTheAnswerOnlyFromTheServer) {
    // Given a client registering
    auto backend = makeTunnelBackend(settings_);
    auto connecting = std::async(std::launch::async, [&backend] {
        std::string error;
        return backend->connect(error);
    });

    // When the server lets the first request go unanswered, a stranger answers the second,
    // and the server answers the third
    awaitRegistration();
    const Endpoint client = awaitRegistration();
    auto forged = answer();
    forged[kDestinationNodeOffset + 5] = 0x99;
    stranger_.sendTo(client, forged);
    server_.sendTo(awaitRegistration(), answer());

    // Then the client is connected with the node the server assigned
    ASSERT_TRUE(connecting.get());
    EXPECT_EQ(backend->node(), kAssignedNode);
}

TEST_F(IpxTunnelClient, ARelayThatTurnsTheStationAwaySaysWhyInPlainWords) {
    struct Case {
        Refusal refusal;
        const char* words;
    };
    for (const Case& c :
         {Case{Refusal::kFull, "is full: every place for a player is taken"},
          Case{Refusal::kAddressFull, "takes no more players from this computer's address"}}) {
        // Given a client registering, asking to be told why it is turned away
        auto backend = makeTunnelBackend(settings_);
        std::string error;
        auto connecting =
            std::async(std::launch::async, [&backend, &error] { return backend->connect(error); });
        std::array<std::uint8_t, kMaxReceivedPacket + 1> request;
        Endpoint client;
        ASSERT_EQ(server_.receiveFrom(request, client, 3000), kHeaderSize);
        EXPECT_EQ(HeaderReader(request.data()).packetType(), kRegistrationAsksWhy);

        // When the relay answers with a refusal
        auto refusal = answer();
        HeaderWriter(refusal.data()).setDestinationNode(NodeAddress{});
        HeaderWriter(refusal.data()).setPacketType(static_cast<std::uint8_t>(c.refusal));
        server_.sendTo(client, refusal);

        // Then the client gives up at once and says why
        EXPECT_FALSE(connecting.get());
        EXPECT_NE(error.find(c.words), std::string::npos) << error;
        EXPECT_FALSE(server_.receiveFrom(request, client, 0));
    }
}

TEST_F(IpxTunnelClient, AStationDeliversOnlyWhatComesFromTheServer) {
    testsupport::writeFile("machine.conf", "[ipx]\nbackend = tunnel " + settings_.server + "\n");
    pc::conf::reload();
    std::future<Endpoint> serving = std::async(std::launch::async, [this] {
        const Endpoint client = awaitRegistration();
        server_.sendTo(client, answer());
        return client;
    });

    // Given a station registered through detection, listening twice
    pc::Registers detect;
    detect.ax = 0x7A00;
    pc::int86(0x2F, detect);
    ASSERT_EQ(detect.al(), 0xFF);
    const Endpoint client = serving.get();
    openSocket(kSocket);
    TestEcb& first = newEcb(kSocket);
    TestEcb& second = newEcb(kSocket);
    ipxCall(0x04, &first);
    ipxCall(0x04, &second);

    // When a stranger sends it a packet, then the server
    const NodeAddress other{0x7F, 0, 0, 1, 0x55, 0x66};
    stranger_.sendTo(client, packetTo(kAssignedNode, kSocket, other, "forged"));
    server_.sendTo(client, packetTo(kAssignedNode, kSocket, other, "relayed"));

    // Then only the server's packet is delivered: the next one the station hears is the
    // server's next, which came after the stranger's
    ASSERT_TRUE(waitUntilDone(first));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(first.packet) + kHeaderSize, 7), "relayed");
    server_.sendTo(client, packetTo(kAssignedNode, kSocket, other, "relayed again"));
    ASSERT_TRUE(waitUntilDone(second));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(second.packet) + kHeaderSize, 13), "relayed again");
    shutdown();
}

TEST_F(IpxTunnelClient, AServerThatNeverAnswersMeansIpxIsNotDetected) {
    testsupport::writeFile("machine.conf", "[ipx]\nbackend = tunnel " + settings_.server + "\n");
    pc::conf::reload();

    pc::Registers detect;
    detect.ax = 0x7A00;
    pc::int86(0x2F, detect);

    EXPECT_EQ(detect.al(), 0x00);
}

}  // namespace
