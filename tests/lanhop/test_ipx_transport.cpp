// The IPX transport against the machine's IPX service on a network of this test alone:
// packets from "other stations" are crafted and sent to the station's multicast group.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ditalk/ditalk.hpp"
#include "lanhop/ipx_transport.hpp"
#include "machine/core/machine_conf.hpp"
#include "machine/pc.hpp"
#include "tests/support/network.hpp"
#include "tests/support/scratch.hpp"
#include "tests/support/wait.hpp"

namespace {

constexpr const char* kGroup = "239.255.73.120";

class IpxTransport : public testing::Test {
protected:
    void SetUp() override {
        // One port for the program: the machine's station stays on the port it first took
        // when the tests run one after another in the same program.
        static const std::uint16_t programPort = testsupport::freeUdpPort();
        port_ = programPort;
        testsupport::writeFile("machine.conf", "[ipx]\nport = " + std::to_string(port_) + "\n");
        pc::conf::reload();
        testing::internal::CaptureStdout();
        ASSERT_TRUE(IPXStart());
        startOutput_ = testing::internal::GetCapturedStdout();
        sender_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        in_addr loopback{};
        ::inet_pton(AF_INET, "127.0.0.1", &loopback);
        ::setsockopt(sender_, IPPROTO_IP, IP_MULTICAST_IF, &loopback, sizeof loopback);
    }

    void TearDown() override {
        IPXStop();
        ::close(sender_);
    }

    // An IPX packet to every station on the game's socket, as another station sends it:
    // a sequence number and 10 game bytes, or `length` bytes in all.
    static std::vector<std::uint8_t> packetFrom(std::uint8_t stationByte, std::uint32_t sequence,
                                                std::uint8_t content, std::uint16_t length = 48) {
        std::vector<std::uint8_t> packet(length, 0);
        packet[0] = packet[1] = 0xFF;
        packet[2] = static_cast<std::uint8_t>(length >> 8);
        packet[3] = static_cast<std::uint8_t>(length);
        std::memset(&packet[10], 0xFF, 6);
        packet[16] = packet[28] = 0x86;
        packet[17] = packet[29] = 0x9C;
        std::memset(&packet[22], stationByte, 6);
        if (length >= 34) std::memcpy(&packet[30], &sequence, 4);
        if (length > 34) std::memset(&packet[34], content, std::min<std::size_t>(10, length - 34u));
        return packet;
    }

    void send(const std::vector<std::uint8_t>& packet) {
        sockaddr_in group{};
        group.sin_family = AF_INET;
        group.sin_port = htons(port_);
        ::inet_pton(AF_INET, kGroup, &group.sin_addr);
        ::sendto(sender_, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&group), sizeof group);
    }

    // Waits until `count` receive records hold finished packets.
    void awaitReceived(int count) {
        testsupport::waitUntil([count] { return finishedRecords() >= count; });
        ASSERT_EQ(finishedRecords(), count);
    }

    static int finishedRecords() {
        int finished = 0;
        for (int index = 1; index < IPX_RECORD_COUNT; ++index) {
            if (std::atomic_ref<T_byte8>(IPXRecords()[index].ecb.inUse).load() == 0) ++finished;
        }
        return finished;
    }

    std::uint16_t port_ = 0;
    int sender_ = -1;
    std::string startOutput_;
    testsupport::ScratchDirectory scratch_;
};

TEST_F(IpxTransport, StartOpensTheSocketAndSaysTheAddress) {
    EXPECT_NE(startOutput_.find("Opened socket 0x869C\nAddress: "), std::string::npos) << startOutput_;
    EXPECT_EQ(finishedRecords(), 0);  // all nine posted
}

TEST_F(IpxTransport, WithNothingReceivedGetPacketSaysSoAndTouchesNothing) {
    T_byte8 data[DIRECT_TALK_DATA_SIZE];
    std::memset(data, 0xAB, sizeof data);
    EXPECT_FALSE(GetPacket(data));
    EXPECT_EQ(data[0], 0xAB);
}

TEST_F(IpxTransport, PacketsComeOldestFirstBySequenceNumber) {
    send(packetFrom(0x02, 7, 'c'));
    send(packetFrom(0x02, 5, 'a'));
    send(packetFrom(0x02, 6, 'b'));
    awaitReceived(3);
    T_byte8 data[DIRECT_TALK_DATA_SIZE];
    for (char expected : {'a', 'b', 'c'}) {
        ASSERT_TRUE(GetPacket(data));
        EXPECT_EQ(data[0], expected);
    }
    EXPECT_FALSE(GetPacket(data));
    EXPECT_EQ(finishedRecords(), 0);  // every record is posted again
}

TEST_F(IpxTransport, EqualSequenceNumbersComeInRecordOrder) {
    send(packetFrom(0x02, 5, 'x'));
    send(packetFrom(0x03, 5, 'y'));
    awaitReceived(2);
    T_byte8 data[DIRECT_TALK_DATA_SIZE];
    ASSERT_TRUE(GetPacket(data));
    EXPECT_EQ(data[0], 'x');
    ASSERT_TRUE(GetPacket(data));
    EXPECT_EQ(data[0], 'y');
}

TEST_F(IpxTransport, OwnBroadcastIsSentAsOnePacketAndNotDelivered) {
    DirectTalkInit([](T_byte8*, T_word16) {}, [](T_byte8*, T_byte8*, T_byte8*) {}, [](T_byte8*) {}, [] {});
    DirectTalkSetBroadcast();
    const T_word32 sequence = IPXSendSequence();
    const T_byte8 game[10] = {'g', 'a', 'm', 'e', 0, 1, 2, 3, 4, 5};
    SendPacket(game, sizeof game);
    EXPECT_EQ(IPXSendSequence(), sequence + 1);
    awaitReceived(1);
    const T_ipxRecord& received = IPXRecords()[1];
    EXPECT_EQ(SwapWord(received.header.packetLength), 48);  // header 30, sequence 4, data 10, filler 4
    EXPECT_EQ(std::memcmp(received.header.destinationNode, "\xFF\xFF\xFF\xFF\xFF\xFF", 6), 0);
    EXPECT_EQ(received.sequence, sequence);
    EXPECT_EQ(std::memcmp(received.data, game, sizeof game), 0);
    T_byte8 data[DIRECT_TALK_DATA_SIZE];
    EXPECT_FALSE(GetPacket(data));
    EXPECT_EQ(finishedRecords(), 0);
}

// Packets that carry no game bytes the game could take: too long for its data area, no
// game data at all (the area still holds the last frame, which must not come again), or
// not even the sequence number and filler. Each is dropped and its record posted again.
TEST_F(IpxTransport, PacketsWithoutUsableGameBytesAreDropped) {
    for (const std::uint16_t length : {IPX_BUFFER_SIZE, IPX_PACKET_OVERHEAD, std::uint16_t{34}}) {
        SCOPED_TRACE(length);
        send(packetFrom(0x04, 1, 'z', length));
        awaitReceived(1);
        T_byte8 data[DIRECT_TALK_DATA_SIZE + 16];
        std::memset(data, 0xAB, sizeof data);
        EXPECT_FALSE(GetPacket(data));
        EXPECT_EQ(data[0], 0xAB);
        EXPECT_EQ(data[DIRECT_TALK_DATA_SIZE], 0xAB);
        EXPECT_EQ(finishedRecords(), 0);
    }
}

// Sequence numbers from 0x7FFFFFFF up are never the oldest; records holding them must
// still go back to IPX, or a few such packets leave the station deaf for good.
TEST_F(IpxTransport, PacketsThatCannotBeChosenDoNotDeafenTheStation) {
    for (int index = 1; index < IPX_RECORD_COUNT - 1; ++index)
        send(packetFrom(0x05, 0x80000000u + index, 'x'));
    send(packetFrom(0x05, 0x7FFFFFFF, 'x'));
    awaitReceived(IPX_RECORD_COUNT - 1);  // every record filled
    T_byte8 data[DIRECT_TALK_DATA_SIZE];
    EXPECT_FALSE(GetPacket(data));
    EXPECT_EQ(finishedRecords(), 0);

    send(packetFrom(0x05, 0x80000000u, 'x'));
    send(packetFrom(0x06, 3, 'n'));
    awaitReceived(2);
    ASSERT_TRUE(GetPacket(data));
    EXPECT_EQ(data[0], 'n');
    EXPECT_EQ(finishedRecords(), 0);
}

TEST_F(IpxTransport, AStoppedTransportHandsOutNothing) {
    send(packetFrom(0x02, 1, 'a'));
    awaitReceived(1);
    IPXStop();  // closing the socket finishes the other eight records with their old contents
    T_byte8 data[DIRECT_TALK_DATA_SIZE];
    testing::internal::CaptureStdout();
    EXPECT_FALSE(GetPacket(data));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(IpxTransport, ARefusedSocketIsReportedOnTheSocketLine) {
    testing::internal::CaptureStdout();
    OpenSocket(IPX_SOCKET);  // already open
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(output,
              "OpenSocket: 0xff"
              "Opened socket 0x869C\n");
}

}  // namespace
