// The tunnel server's rules: registration and its answer, relaying between registered
// stations only, and the checks that keep a forged or malformed datagram from going on.
#include <gtest/gtest.h>

#include "tests/machine/test_ipx_support.hpp"
#include "tools/ipxrelay/relay.hpp"

namespace ipxtest {
namespace {

const Endpoint kAlice{0x7F000001, 40001};
const Endpoint kBob{0x7F000001, 40002};
const Endpoint kCarol{0x7F000001, 40003};

std::vector<std::uint8_t> registration() {
    std::vector<std::uint8_t> request(kHeaderSize);
    writeControlHeader(request.data());
    HeaderWriter header(request.data());
    header.setDestinationSocket(kControlSocket);
    header.setSourceSocket(kControlSocket);
    return request;
}

struct Sent {
    Endpoint to;
    std::vector<std::uint8_t> datagram;
};

class IpxRelayRules : public testing::Test {
protected:
    IpxRelayRules()
        : relay_(RelayOptions{3, std::chrono::seconds(60), 19900},
                 [this](const Endpoint& to, std::span<const std::uint8_t> datagram) {
                     sent_.push_back(Sent{to, {datagram.begin(), datagram.end()}});
                 }) {}

    void join(const Endpoint& station) {
        relay_.handle(station, registration(), now_);
        sent_.clear();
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

    // Given every slot taken, a fourth station is not answered
    const Endpoint dave{0x7F000001, 40004};
    relay_.handle(dave, registration(), now_);
    EXPECT_TRUE(sent_.empty());

    // When Alice keeps talking and the others stay silent past the idle limit
    now_ += std::chrono::seconds(40);
    relay_.handle(kAlice, packetTo(kBroadcastNode, 0x869C, kAlice.toNode(), "x"), now_);
    now_ += std::chrono::seconds(30);
    relay_.expire(now_);

    // Then their slots are free for the fourth
    EXPECT_EQ(relay_.stationCount(), 1u);
    sent_.clear();
    relay_.handle(dave, registration(), now_);
    EXPECT_EQ(sent_.size(), 1u);
}

}  // namespace
}  // namespace ipxtest
