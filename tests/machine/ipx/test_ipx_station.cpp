// The IPX station as programs reach it through INT 7Ah: its sockets, the listens it fills,
// what it sends, and its events, on the lan backend over loopback, with a raw second
// station as the other end of the network.
#include <gtest/gtest.h>

#include "tests/machine/ipx/ipx_support.hpp"

namespace {

using namespace testsupport;

constexpr std::uint16_t kSocket = 0x869C;
const NodeAddress kOtherNode{0x02, 0x11, 0x22, 0x33, 0x44, 0x55};

using IpxSockets = LanStationTest;
using IpxReceive = LanStationTest;
using IpxSend = LanStationTest;
using IpxControl = LanStationTest;

TEST_F(IpxSockets, OpenCloseAndDynamicNumbersFollowThePublishedCodes) {
    // Given a socket opened with its number in network order in DX
    pc::Registers first = openSocket(kSocket);
    EXPECT_EQ(first.al(), 0x00);
    EXPECT_EQ(first.dl(), 0x86);
    EXPECT_EQ(first.dh(), 0x9C);

    // When it is opened again, and a dynamic socket is asked for
    EXPECT_EQ(openSocket(kSocket).al(), 0xFF);
    pc::Registers dynamic = openSocket(0);

    // Then the second open is refused, the dynamic one starts at 4002h, and a closed socket
    // can be opened again
    EXPECT_EQ(dynamic.al(), 0x00);
    EXPECT_EQ(dynamic.dl() << 8 | dynamic.dh(), 0x4002);
    pc::Registers close;
    close.bx = 0x01;
    close.dx = first.dx;
    pc::int86(0x7A, close);
    EXPECT_EQ(openSocket(kSocket).al(), 0x00);
}

TEST_F(IpxSockets, ListenOnAClosedSocketFailsAndClosingCancelsPendingListens) {
    TestEcb& orphan = newEcb(0x1234);
    orphan.header.inUse = 0x1D;  // marked by the program before posting
    pc::Registers refused = ipxCall(0x04, &orphan);
    EXPECT_EQ(refused.al(), 0xFF);
    EXPECT_EQ(orphan.header.completionCode, kCompletionFailed);
    EXPECT_EQ(orphan.header.inUse, 0x1D);

    // Given a listen posted on an open socket
    openSocket(kSocket);
    TestEcb& pending = newEcb(kSocket);
    EXPECT_EQ(ipxCall(0x04, &pending).al(), 0x00);
    EXPECT_EQ(pending.header.inUse, kInUseListening);

    // When the socket closes
    pc::Registers close;
    close.bx = 0x01;
    close.dl() = 0x86;
    close.dh() = 0x9C;
    pc::int86(0x7A, close);

    // Then the listen is handed back as cancelled
    EXPECT_EQ(pending.header.inUse, kInUseDone);
    EXPECT_EQ(pending.header.completionCode, kCompletionCancelled);
}

TEST_F(IpxReceive, PacketsFillListensInPostingOrderWithTheSenderAsImmediateAddress) {
    // Given two listens posted in order
    openSocket(kSocket);
    TestEcb& first = newEcb(kSocket);
    TestEcb& second = newEcb(kSocket);
    ipxCall(0x04, &first);
    ipxCall(0x04, &second);
    const NodeAddress station = stationNode();

    // When two packets come from another station, one to this node and one broadcast
    peer_->transmit(packetTo(station, kSocket, kOtherNode, "one"));
    peer_->transmit(packetTo(kBroadcastNode, kSocket, kOtherNode, "two"));

    // Then the first-posted listen holds the first packet, whole, and the second the other
    ASSERT_TRUE(waitUntilDone(first));
    ASSERT_TRUE(waitUntilDone(second));
    EXPECT_EQ(first.header.completionCode, kCompletionOk);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(first.packet) + kHeaderSize, 3), "one");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(second.packet) + kHeaderSize, 3), "two");
    EXPECT_EQ(HeaderReader(first.packet).length(), kHeaderSize + 3);
    EXPECT_EQ(NodeAddress(std::to_array(first.header.immediateAddress)), kOtherNode);
}

TEST_F(IpxReceive, AnUntrustedDatagramIsDroppedAndCountedAndNeverReachesAListen) {
    // Given a posted listen
    openSocket(kSocket);
    TestEcb& listen = newEcb(kSocket);
    ipxCall(0x04, &listen);
    const NodeAddress station = stationNode();
    auto shortLength = packetTo(station, kSocket, kOtherNode, "abcd");
    writeBigEndian16(shortLength.data() + kLengthOffset, kHeaderSize + 2);
    auto longLength = packetTo(station, kSocket, kOtherNode, "abcd");
    writeBigEndian16(longLength.data() + kLengthOffset, kHeaderSize + 6);
    auto oversized =
        packetTo(station, kSocket, kOtherNode, std::string(kMaxReceivedPacket + 1 - kHeaderSize, 'x'));
    const std::vector<std::vector<std::uint8_t>> bad{std::vector<std::uint8_t>(29, 0), shortLength,
                                                     longLength, oversized};

    // When they arrive, followed by one good packet
    for (const auto& datagram : bad) peer_->transmit(datagram);
    peer_->transmit(packetTo(station, kSocket, kOtherNode, "good"));

    // Then only the good one is delivered, and the four are counted
    ASSERT_TRUE(waitUntilDone(listen));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(listen.packet) + kHeaderSize, 4), "good");
    EXPECT_EQ(statistics().droppedMalformed, bad.size());
}

TEST_F(IpxReceive, TheLargestDosboxPacketPassesAndAPacketLargerThanTheFragmentsOverflows) {
    // Given a listen of 1424 bytes and one whose fragment holds only 40 bytes before a guard
    openSocket(kSocket);
    TestEcb& large = newEcb(kSocket, kMaxReceivedPacket);
    TestEcb& small = newEcb(kSocket, 40);
    std::memset(small.packet + 40, 0xA5, 100);
    ipxCall(0x04, &large);
    ipxCall(0x04, &small);
    const NodeAddress station = stationNode();

    // When two packets of 1424 bytes arrive
    const std::string data(kMaxReceivedPacket - kHeaderSize, 'd');
    peer_->transmit(packetTo(station, kSocket, kOtherNode, data));
    peer_->transmit(packetTo(station, kSocket, kOtherNode, data));

    // Then the first fits whole; the second fills its fragment, completes with FDh, and
    // not a byte lands past the fragment
    ASSERT_TRUE(waitUntilDone(large));
    ASSERT_TRUE(waitUntilDone(small));
    EXPECT_EQ(large.header.completionCode, kCompletionOk);
    EXPECT_EQ(large.packet[kMaxReceivedPacket - 1], 'd');
    EXPECT_EQ(small.header.completionCode, kCompletionOverflow);
    EXPECT_EQ(small.packet[39], 'd');
    EXPECT_EQ(small.packet[40], 0xA5);
}

TEST_F(IpxSend, ABroadcastGoesOutWithTheHeaderCompletedAndReachesOwnListens) {
    // Given a listen on the socket and a send ECB whose header is split over two fragments
    openSocket(kSocket);
    TestEcb& listen = newEcb(kSocket);
    ipxCall(0x04, &listen);
    TestEcb& send = newEcb(kSocket);
    send.header.fragmentCount = 2;
    send.fragments[0].size = 20;
    send.fragments[1] = EcbFragment{farOf(send.packet + 20), 15};
    std::memset(send.header.immediateAddress, 0xFF, 6);
    HeaderWriter header(send.packet);
    header.setDestinationNode(kBroadcastNode);
    header.setDestinationSocket(kSocket);
    std::memcpy(send.packet + kHeaderSize, "hello", 5);

    // When it is sent
    ipxCall(0x03, &send);

    // Then the network carries 35 bytes with checksum, length and source filled in, the
    // program's own header shows them, and the station's own listen hears it too
    const auto datagram = peerReceive();
    ASSERT_EQ(datagram.size(), 35u);
    ASSERT_TRUE(waitUntilDone(send));
    EXPECT_EQ(send.header.completionCode, kCompletionOk);
    EXPECT_EQ(readBigEndian16(datagram.data() + kChecksumOffset), 0xFFFF);
    EXPECT_EQ(HeaderReader(datagram.data()).length(), 35);
    EXPECT_EQ(HeaderReader(datagram.data()).sourceNode(), stationNode());
    EXPECT_EQ(HeaderReader(datagram.data()).sourceSocket(), kSocket);
    EXPECT_EQ(HeaderReader(send.packet).length(), 35);
    ASSERT_TRUE(waitUntilDone(listen));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(listen.packet) + kHeaderSize, 5), "hello");
}

TEST_F(IpxSend, APacketOutsideTheSizeLimitsCompletesWithFDh) {
    openSocket(kSocket);
    for (const std::uint16_t size : {std::uint16_t{29}, std::uint16_t{kMaxSentPacket + 1}}) {
        // Given a send ECB of `size` bytes
        TestEcb& send = newEcb(kSocket, size);
        // When it is sent
        ipxCall(0x03, &send);
        // Then it fails at once without reaching the network
        EXPECT_EQ(send.header.inUse, kInUseDone) << size;
        EXPECT_EQ(send.header.completionCode, kCompletionOverflow) << size;
    }
    // and a packet sent after them is the first one the network carries
    TestEcb& after = newEcb(kSocket, kHeaderSize + 5);
    std::memset(after.header.immediateAddress, 0xFF, 6);
    HeaderWriter header(after.packet);
    header.setDestinationNode(kBroadcastNode);
    header.setDestinationSocket(kSocket);
    ipxCall(0x03, &after);
    EXPECT_EQ(peerReceive().size(), kHeaderSize + 5u);
}

TEST_F(IpxControl, ADosboxPingIsAnsweredAndNeverReachesAProgram) {
    // Given a program listening on the control socket
    openSocket(kControlSocket);
    TestEcb& listen = newEcb(kControlSocket);
    ipxCall(0x04, &listen);
    const NodeAddress station = stationNode();

    // When another station pings
    peer_->transmit(packetTo(kBroadcastNode, kControlSocket, peer_->node(), ""));

    // Then the answer goes to the asker, from this station, and the listen stays posted
    const auto answer = peerReceive();
    ASSERT_EQ(answer.size(), kHeaderSize);
    EXPECT_EQ(HeaderReader(answer.data()).destinationNode(), peer_->node());
    EXPECT_EQ(HeaderReader(answer.data()).destinationSocket(), kControlSocket);
    EXPECT_EQ(HeaderReader(answer.data()).sourceNode(), station);
    EXPECT_EQ(listen.header.inUse, kInUseListening);
    EXPECT_EQ(statistics().pingsAnswered, 1u);
}

TEST_F(IpxControl, TheAddressIsALocallyAdministeredNodeOnNetworkZero) {
    auto* address = static_cast<std::uint8_t*>(pc::allocateStatic(10, 2));
    std::memset(address, 0xEE, 10);
    ipxCall(0x09, address);
    EXPECT_EQ(std::count(address, address + 4, 0), 4);
    EXPECT_EQ(address[4] & 0x03, 0x02);
}

TEST_F(IpxControl, AScheduledEventCompletesAfterItsTicksAndACancelledListenReportsFCh) {
    // Given an event of two ticks and a posted listen
    openSocket(kSocket);
    TestEcb& event = newEcb(kSocket);
    pc::Registers schedule;
    schedule.bx = 0x05;
    schedule.ax = 2;
    const pc::FarPtr pointer = farOf(&event);
    schedule.es = pointer.segment;
    schedule.si = pointer.offset;
    pc::int86(0x7A, schedule);
    TestEcb& listen = newEcb(kSocket);
    ipxCall(0x04, &listen);

    // When the listen is cancelled and the event's time passes
    EXPECT_EQ(event.header.inUse, kInUseEventCounting);
    EXPECT_EQ(ipxCall(0x06, &listen).al(), 0x00);
    EXPECT_EQ(ipxCall(0x06, &listen).al(), 0xFF);

    // Then both are done, with their own codes
    EXPECT_EQ(listen.header.completionCode, kCompletionCancelled);
    ASSERT_TRUE(waitUntilDone(event));
    EXPECT_EQ(event.header.completionCode, kCompletionOk);
}

}  // namespace
