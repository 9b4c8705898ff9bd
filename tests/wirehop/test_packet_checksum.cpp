// The frame format of the serial line: the checksum, the header a sender fills, and the
// check a receiver makes.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tests/support/scratch.hpp"
#include "wirehop/packet.hpp"

namespace {

T_anyPacket frameWith(T_word32 packetId, const std::vector<T_byte8>& data) {
    T_anyPacket frame{};
    frame.header.packetLength = static_cast<T_byte8>(data.size());
    std::copy(data.begin(), data.end(), frame.packetData);
    PacketFillHeader(&frame, packetId);
    return frame;
}

std::vector<T_byte8> bytesOf(const T_anyPacket& frame) {
    const auto* p_bytes = reinterpret_cast<const T_byte8*>(&frame);
    return {p_bytes, p_bytes + PACKET_HEADER_LENGTH + frame.header.packetLength};
}

TEST(PacketFormat, TheFrameOfAbcWithIdOneIsTheDocumentedBytes) {
    // Given the three data bytes "abc", When a sender fills the header with id 1
    const T_anyPacket frame = frameWith(1, {'a', 'b', 'c'});

    // Then the frame on the line is CC 03 01 00 00 00 A4 00 61 62 63
    EXPECT_EQ(bytesOf(frame),
              (std::vector<T_byte8>{0xCC, 0x03, 0x01, 0x00, 0x00, 0x00, 0xA4, 0x00, 0x61, 0x62, 0x63}));
    EXPECT_EQ(IPacketComputeChecksum(&frame), 0xA4);
}

struct ChecksumCase {
    T_word32 packetId;
    std::vector<T_byte8> data;
    T_word16 checksum;
};

TEST(PacketFormat, ChecksumStartsFromTheLowIdWordAndAlternatesXorAndAdd) {
    const ChecksumCase cases[] = {
        {0x12345678, {}, 0x5678},               // no data: the low 16 bits of the id
        {0xFFFF, {0x01}, 0x0001},               // 0xFFFF + 1 wraps to 0, then XOR 1
        {0, {0x00, 0xFF, 0x00, 0xFF}, 0x0202},  // 4, +FF = 0x103, +FF = 0x202
        {0xABCD0000, {0x80, 0x80}, 0x0102},     // the high id word does not count
    };
    for (const ChecksumCase& testCase : cases) {
        const T_anyPacket frame = frameWith(testCase.packetId, testCase.data);
        EXPECT_EQ(frame.header.checksum, testCase.checksum) << std::hex << testCase.packetId;
    }
}

TEST(PacketFormat, TheCheckAcceptsOnlyAWholeCorrectFrame) {
    // Given a correct frame of 72 data bytes
    std::vector<T_byte8> data(LONG_PACKET_LENGTH);
    for (std::size_t index = 0; index < data.size(); index++) data[index] = static_cast<T_byte8>(index * 3);
    const T_anyPacket good = frameWith(7, data);
    ASSERT_TRUE(PacketCheckFrame(&good, PACKET_BUFFER_LENGTH));

    // Then each fault makes the check fail
    T_anyPacket bitFlipped = good;
    bitFlipped.packetData[40] ^= 0x10;
    EXPECT_FALSE(PacketCheckFrame(&bitFlipped, PACKET_BUFFER_LENGTH));
    T_anyPacket wrongPrefix = good;
    wrongPrefix.header.prefix = 0xCD;
    EXPECT_FALSE(PacketCheckFrame(&wrongPrefix, PACKET_BUFFER_LENGTH));
    T_anyPacket tooLong = good;
    tooLong.header.packetLength = LONG_PACKET_LENGTH + 1;
    EXPECT_FALSE(PacketCheckFrame(&tooLong, 255));
    EXPECT_FALSE(PacketCheckFrame(&good, PACKET_BUFFER_LENGTH - 1));  // the last byte is missing

    // And an empty frame is 8 bytes long and valid
    const T_anyPacket empty = frameWith(3, {});
    EXPECT_TRUE(PacketCheckFrame(&empty, PACKET_HEADER_LENGTH));
}

TEST(PacketFormatDeathTest, BrokenCallsStopWithTheirAssertions) {
    testsupport::ScratchDirectory scratch;
    EXPECT_EXIT(IPacketComputeChecksum(nullptr), testing::ExitedWithCode(3),
                "Failure: packet != NULL \\(FILE: PACKET");
    T_anyPacket tooLong{};
    tooLong.header.packetLength = LONG_PACKET_LENGTH + 1;
    EXPECT_EXIT(PacketFillHeader(&tooLong, 1), testing::ExitedWithCode(3),
                "p_anyPacket->header.packetLength <= LONG_PACKET_LENGTH");
}

}  // namespace
