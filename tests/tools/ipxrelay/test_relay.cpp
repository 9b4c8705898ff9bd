// The tunnel server's rules: registration and its answer, relaying between registered
// stations only, and the checks that keep a forged or malformed datagram from going on.
#include <gtest/gtest.h>

#include "tests/machine/ipx/ipx_support.hpp"
#include "tools/ipxrelay/relay.hpp"

namespace {

using namespace testsupport;

const Endpoint kAlice{0x7F000001, 40001};
const Endpoint kBob{0x7F000001, 40002};
const Endpoint kCarol{0x7F000002, 40003};

// A registration as DOSBox's stations send it, or as ours do (asking why when refused).
std::vector<std::uint8_t> registration(std::uint8_t packetType = 0) {
    const auto request = controlPacket({.packetType = packetType});
    return {request.begin(), request.end()};
}

struct Sent {
    Endpoint to;
    std::vector<std::uint8_t> datagram;
};

class IpxRelayRules : public testing::Test {
protected:
    IpxRelayRules()
        : relay_(RelayOptions{.slots = 3,
                              .slotsPerAddress = 2,
                              .idleLimit = std::chrono::seconds(60),
                              .unusedLimit = std::chrono::seconds(10),
                              .allowed = {Ipv4Network{0x7F000000, 8}},
                              .serverPort = 19900},
                 [this](const Endpoint& to, std::span<const std::uint8_t> datagram) {
                     sent_.push_back(Sent{to, {datagram.begin(), datagram.end()}});
                 }) {}

    void join(const Endpoint& station) {
        relay_.handle(station, registration(), now_);
        sent_.clear();
    }

    void say(const Endpoint& station, const std::string& text = "x") {
        relay_.handle(station, packetTo(kBroadcastNode, 0x869C, station.toNode(), text), now_);
    }

    Relay::Clock::time_point now_{};
    std::vector<Sent> sent_;
    Relay relay_;
};

TEST_F(IpxRelayRules, ARegistrationIsAnsweredWithTheStationsEndpointAsItsNode) {
    // When a station registers
    relay_.handle(kAlice, registration(), now_);

    // Then the answer, no larger than the request, names its endpoint and the server
    ASSERT_EQ(sent_.size(), 1u);
    EXPECT_EQ(sent_[0].to, kAlice);
    ASSERT_EQ(sent_[0].datagram.size(), kHeaderSize);
    const HeaderReader answer(sent_[0].datagram.data());
    EXPECT_EQ(answer.destinationNode(), (NodeAddress{0x7F, 0, 0, 1, 0x9C, 0x41}));
    EXPECT_EQ(answer.destinationSocket(), kControlSocket);
    EXPECT_EQ(answer.sourceNode(), (NodeAddress{0, 0, 0, 0, 0x4D, 0xBC}));
    EXPECT_EQ(sent_[0].datagram[kSourceNetworkOffset + 3], 1);
}

TEST_F(IpxRelayRules, BroadcastsReachEveryOtherStationAndUnicastsOnlyTheirTarget) {
    join(kAlice);
    join(kBob);
    join(kCarol);

    // When Alice broadcasts, then sends to Bob, then to a station that never registered
    relay_.handle(kAlice, packetTo(kBroadcastNode, 0x869C, kAlice.toNode(), "all"), now_);
    relay_.handle(kAlice, packetTo(kBob.toNode(), 0x869C, kAlice.toNode(), "bob"), now_);
    relay_.handle(kAlice, packetTo(Endpoint{0x7F000001, 1}.toNode(), 0x869C, kAlice.toNode(), "?"), now_);

    // Then Bob and Carol get the broadcast unchanged, only Bob the unicast, nobody the third
    ASSERT_EQ(sent_.size(), 3u);
    EXPECT_EQ(sent_[0].to, kBob);
    EXPECT_EQ(sent_[1].to, kCarol);
    EXPECT_EQ(sent_[0].datagram, packetTo(kBroadcastNode, 0x869C, kAlice.toNode(), "all"));
    EXPECT_EQ(sent_[2].to, kBob);
    EXPECT_EQ(relay_.statistics().droppedUnknownTarget, 1u);
}

TEST_F(IpxRelayRules, NothingIsRelayedFromStrangersForgersOrMalformedDatagrams) {
    join(kAlice);
    join(kBob);
    auto wrongLength = packetTo(kBroadcastNode, 0x869C, kAlice.toNode(), "abc");
    writeBigEndian16(wrongLength.data() + kLengthOffset, 100);
    struct Case {
        const char* what;
        Endpoint from;
        std::vector<std::uint8_t> datagram;
    };
    const std::vector<Case> cases{
        {"unregistered sender", kCarol, packetTo(kBroadcastNode, 0x869C, kCarol.toNode(), "x")},
        {"source node not the sender's", kAlice, packetTo(kBroadcastNode, 0x869C, kBob.toNode(), "x")},
        {"shorter than a header", kAlice, std::vector<std::uint8_t>(29, 0)},
        {"length field differs", kAlice, wrongLength},
        {"registration shorter than a header", kCarol, std::vector<std::uint8_t>(16, 0)},
        {"registration from outside the allowed networks", Endpoint{0x0A000001, 40005}, registration()},
    };
    for (const Case& c : cases) {
        relay_.handle(c.from, c.datagram, now_);
        EXPECT_TRUE(sent_.empty()) << c.what;
    }
    EXPECT_EQ(relay_.stationCount(), 2u);
}

TEST_F(IpxRelayRules, SlotsAreLimitedAndFreedWhenAStationStaysSilent) {
    join(kAlice);
    join(kBob);
    join(kCarol);
    for (const Endpoint& station : {kAlice, kBob, kCarol}) say(station);
    sent_.clear();

    // Given every slot taken, a fourth station is not answered
    const Endpoint dave{0x7F000003, 40004};
    relay_.handle(dave, registration(), now_);
    EXPECT_TRUE(sent_.empty());

    // When Alice keeps talking and the others stay silent past the idle limit
    now_ += std::chrono::seconds(40);
    say(kAlice);
    now_ += std::chrono::seconds(30);
    relay_.expire(now_);

    // Then their slots are free for the fourth
    EXPECT_EQ(relay_.stationCount(), 1u);
    sent_.clear();
    relay_.handle(dave, registration(), now_);
    EXPECT_EQ(sent_.size(), 1u);
}

TEST_F(IpxRelayRules, OneAddressGetsAFewPlacesAndOurStationsAreToldWhyTheyAreTurnedAway) {
    join(kAlice);
    join(kBob);  // the second place of 127.0.0.1
    const Endpoint third{0x7F000001, 40009};
    const Endpoint dave{0x7F000003, 40004};
    struct Case {
        const char* what;
        Endpoint from;
        std::uint8_t packetType;
        std::size_t answers;
        std::uint8_t answerType;
    };
    const std::vector<Case> cases{
        {"DOSBox's station, address full: nothing it would take for an address", third, 0, 0, 0},
        {"our station, address full", third, kRegistrationAsksWhy, 1,
         static_cast<std::uint8_t>(Refusal::kAddressFull)},
        {"another address takes the last place", kCarol, kRegistrationAsksWhy, 1, 0},
        {"our station, relay full", dave, kRegistrationAsksWhy, 1, static_cast<std::uint8_t>(Refusal::kFull)},
    };
    for (const Case& c : cases) {
        sent_.clear();
        relay_.handle(c.from, registration(c.packetType), now_);
        ASSERT_EQ(sent_.size(), c.answers) << c.what;
        if (c.answers == 0) continue;
        const HeaderReader answer(sent_[0].datagram.data());
        EXPECT_EQ(sent_[0].datagram.size(), kHeaderSize) << c.what;
        EXPECT_EQ(answer.packetType(), c.answerType) << c.what;
        EXPECT_EQ(answer.destinationNode() == NodeAddress{}, c.answerType != 0) << c.what;
    }
    EXPECT_EQ(relay_.stationCount(), 3u);
}

TEST_F(IpxRelayRules, AStationThatSendsNothingLosesItsPlaceInSecondsAndGetsItBackWithAPacket) {
    // Given Alice, who talks, and Bob, who only registers, and again later
    join(kAlice);
    join(kBob);
    now_ += std::chrono::seconds(5);
    say(kAlice);
    now_ += std::chrono::seconds(4);
    join(kBob);

    // When the unused limit has passed since Bob's first registration
    now_ += std::chrono::seconds(2);
    relay_.expire(now_);

    // Then his place is free, but his first packet takes it back and is relayed
    EXPECT_EQ(relay_.stationCount(), 1u);
    sent_.clear();
    say(kBob, "late");
    ASSERT_EQ(sent_.size(), 1u);
    EXPECT_EQ(sent_[0].to, kAlice);
    now_ += std::chrono::seconds(30);
    relay_.expire(now_);
    EXPECT_EQ(relay_.stationCount(), 2u);
}

TEST(IpxRelayAllowList, NetworksAndAddressesAreReadAndAnythingElseRefused) {
    const auto networks = parseNetworks("192.168.1.0/24, 10.1.2.3,10.9.8.7/8,0.0.0.0/0");
    ASSERT_TRUE(networks);
    EXPECT_EQ(*networks,
              (std::vector<Ipv4Network>{{0xC0A80100, 24}, {0x0A010203, 32}, {0x0A000000, 8}, {0, 0}}));
    EXPECT_TRUE((*networks)[0].contains(0xC0A801FE));
    EXPECT_FALSE((*networks)[0].contains(0xC0A802FE));
    EXPECT_TRUE((*networks)[3].contains(0xFFFFFFFF));
    EXPECT_EQ(networksText(*networks), "192.168.1.0/24, 10.1.2.3/32, 10.0.0.0/8, 0.0.0.0/0");
    for (const char* bad : {"", "1.2.3", "1.2.3.4/33", "1.2.3.4/", "1.2.3.4/-1", "1.2.3.4/8x",
                            "relay.example", "1.2.3.4,", "1.2.3.4/24/8"}) {
        EXPECT_FALSE(parseNetworks(bad)) << bad;
    }
    EXPECT_EQ(defaultAllowed(0x7F000001), (std::vector<Ipv4Network>{kLoopbackNetwork}));
}

}  // namespace
