// Frames on a port: what a sender puts on the line, and how a receiver finds whole correct
// frames in a byte stream with garbage, split frames and damaged ones.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ditalk/ditalk.hpp"
#include "tests/support/scratch.hpp"
#include "wirehop/comm.hpp"
#include "wirehop/packet.hpp"
#include "wirehop/serial_driver.hpp"

namespace {

using Bytes = std::vector<T_byte8>;

// Builds the exact bytes of a frame with the sender's own PacketFillHeader. Length and data go in
// first because the checksum is computed from them. The result is cut to header plus data: three
// data bytes give 8 + 3 = 11 bytes.
Bytes frameBytes(T_word32 packetId, const Bytes& data) {
    T_anyPacket frame{};
    frame.header.packetLength = static_cast<T_byte8>(data.size());
    // An empty vector may hand out a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (!data.empty()) std::memcpy(frame.packetData, data.data(), data.size());
    PacketFillHeader(&frame, packetId);
    const auto* p_bytes = reinterpret_cast<const T_byte8*>(&frame);
    return {p_bytes, p_bytes + PACKET_HEADER_LENGTH + data.size()};
}

Bytes operator+(Bytes first, const Bytes& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// Given the single-player pair: what port 0 sends, port 1 receives.
class PacketStream : public testing::Test {
protected:
    void SetUp() override {
        testing::internal::CaptureStdout();
        char phone[COMM_PHONE_NUMBER_SIZE];
        // "single" opens both ends in this program and answers 2, where a line word answers 1.
        ASSERT_EQ(CommReadConfigFile("single", phone), 2);
        testing::internal::GetCapturedStdout();
    }
    // The next test opens its own pair.
    void TearDown() override {
        CommCloseAll();
        G_clientAndServerExist = FALSE;
    }

    // Writes on port 0 and leaves port 1 active, so the take, length and clear calls that follow
    // all act on the receiving end.
    static void arrive(const Bytes& bytes) {
        CommSetActivePortN(0);
        CommSendData(bytes.data(), static_cast<T_word16>(bytes.size()));
        CommSetActivePortN(1);
    }

    // The frame PacketGet takes now, or an empty vector when it gives -1.
    static Bytes take() {
        T_anyPacket frame{};
        if (PacketGet(&frame) != 0) return {};
        const auto* p_bytes = reinterpret_cast<const T_byte8*>(&frame);
        return {p_bytes, p_bytes + PACKET_HEADER_LENGTH + frame.header.packetLength};
    }

    // Drains port 1 and leaves it active, so a test that sends again must select port 0 first. The
    // 16-bit signed result keeps a data byte of 0xFF (255) apart from the -1 that marks an empty
    // buffer.
    static Bytes sent() {
        CommSetActivePortN(1);
        Bytes bytes;
        for (T_sword16 byte = CommReadByte(); byte != -1; byte = CommReadByte())
            bytes.push_back(static_cast<T_byte8>(byte));
        return bytes;
    }

    testsupport::ScratchDirectory scratch_;
};

TEST_F(PacketStream, FramesAreFoundBehindGarbageAndFalsePrefixes) {
    const Bytes good = frameBytes(5, {'h', 'i', '!'});
    const Bytes empty = frameBytes(0x12345678, {});
    struct {
        const char* p_name;
        Bytes stream;
        Bytes expected;
        // What stays behind shows the parser's rule: 12 bytes of garbage are dropped one by one
        // until fewer than a header's 8 remain, so 7 are left. An incomplete frame stays whole,
        // here 11 - 1 = 10 bytes, since its end may still come.
        T_word16 left;  // bytes still available after the call
    } const cases[] = {
        {"garbage before a frame", Bytes{0x41, 0x42} + good, good, 0},
        {"a prefix with a length above 72", Bytes{0xCC, 0x50} + good, good, 0},
        {"an empty frame", empty, empty, 0},
        {"fewer than 8 bytes, a prefix among them", Bytes{0x41, 0xCC, 0x03, 0x05, 0, 0, 0}, {}, 7},
        {"garbage without a prefix", Bytes(12, 0x41), {}, 7},
        {"a frame whose end is missing", Bytes(good.begin(), good.end() - 1), {}, 10},
    };
    for (const auto& testCase : cases) {
        arrive(testCase.stream);
        EXPECT_EQ(take(), testCase.expected) << testCase.p_name;
        EXPECT_EQ(CommGetReadBufferLength(), testCase.left) << testCase.p_name;
        // Removes the leftovers, which would otherwise stand in front of the next case's stream.
        CommClearPort();
    }
}

TEST_F(PacketStream, ASplitFrameIsTakenOnceItsLastPartArrived) {
    Bytes data(LONG_PACKET_LENGTH);
    for (std::size_t index = 0; index < data.size(); index++) data[index] = static_cast<T_byte8>(index);
    const Bytes frame = frameBytes(9, data);

    // The first 50 bytes hold the 8-byte header and 42 of the 72 data bytes, so the parser knows
    // the length but must wait, consuming nothing.
    arrive(Bytes(frame.begin(), frame.begin() + 50));
    EXPECT_EQ(take(), Bytes{});
    EXPECT_EQ(CommGetReadBufferLength(), 50);

    arrive(Bytes(frame.begin() + 50, frame.end()));
    EXPECT_EQ(take(), frame);
    EXPECT_EQ(CommGetReadBufferLength(), 0);
}

TEST_F(PacketStream, ADamagedFrameIsDroppedAndTheNextOneTaken) {
    Bytes damaged = frameBytes(1, {1, 2, 3, 4});
    // Turns the third data byte from 3 into 7. Prefix and length stay valid, so the checksum alone
    // can give the damage away.
    damaged[PACKET_HEADER_LENGTH + 2] ^= 0x04;
    const Bytes next = frameBytes(2, {5, 6});
    arrive(damaged + next);

    // A damaged frame costs one call: PacketGet drops it and reports -1 even though a good frame
    // is already waiting, so the caller has to ask again.
    EXPECT_EQ(take(), Bytes{});
    EXPECT_EQ(CommGetReadBufferLength(), next.size());
    EXPECT_EQ(take(), next);
}

TEST_F(PacketStream, SendersNumberTheirFramesFromOne) {
    CommSetActivePortN(0);
    T_shortPacket shortPacket{};
    std::memcpy(shortPacket.packetData, "0123456789", SHORT_PACKET_LENGTH);
    shortPacket.header.packetLength = SHORT_PACKET_LENGTH;
    EXPECT_EQ(PacketSend(reinterpret_cast<T_anyPacket*>(&shortPacket)), 0);
    const Bytes first = sent();
    // 8 header bytes and 10 data bytes.
    ASSERT_EQ(first.size(), 18u);
    EXPECT_EQ(first, frameBytes(1, Bytes(shortPacket.packetData, shortPacket.packetData + 10)));

    CommSetActivePortN(0);
    T_longPacket longPacket{};
    PacketSendLong(&longPacket);
    const Bytes second = sent();
    EXPECT_EQ(second.size(), 80u);
    // Byte 2 is the low byte of the id, behind the prefix and the length. The count goes on from
    // one kind of send to the next, so this frame is number 2.
    EXPECT_EQ(second[2], 2);

    CommSetActivePortN(0);
    T_anyPacket anyPacket{};
    anyPacket.header.packetLength = 3;
    std::memcpy(anyPacket.packetData, "abc", 3);
    // PacketSend goes by the length field, so 3 data bytes put 11 bytes on the line and not the
    // whole structure.
    PacketSend(&anyPacket);
    EXPECT_EQ(sent(), frameBytes(3, {'a', 'b', 'c'}));
}

TEST_F(PacketStream, TheGamesPollGetsAWholeFrameAsEightyBytesOrNothing) {
    // Given the driver's port 0 is the client end, whose line the server end writes
    T_byte8 data[DIRECT_TALK_DATA_SIZE] = {};
    // Both results start at 0xEE, so the zeros expected below must have been written by the call.
    T_byte8 length = 0xEE;
    T_byte8 packetReady = 0xEE;
    // The names take the game's side of the exchange: SerialDriverSend hands it a frame from the
    // line, and SerialDriverReceive takes one from it.
    SerialDriverSend(data, &length, &packetReady);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(packetReady, 0);

    Bytes frame = frameBytes(4, Bytes(SHORT_PACKET_LENGTH, 0x33));
    // Port 1 is still active when the driver is polled, so the driver has to select port 0 itself.
    CommSetActivePortN(1);
    CommSendData(frame.data(), static_cast<T_word16>(frame.size()));
    SerialDriverSend(data, &length, &packetReady);
    // The length is the full 80 bytes although the frame has 8 + 10 = 18; the comparison below
    // covers those 18.
    EXPECT_EQ(length, 80);
    EXPECT_EQ(packetReady, 1);
    EXPECT_EQ(Bytes(data, data + frame.size()), frame);

    // And what the game hands over goes out unchanged on port 0
    SerialDriverReceive(frame.data(), static_cast<T_word16>(frame.size()));
    EXPECT_EQ(sent(), frame);
}

TEST_F(PacketStream, ATooLongSendStopsWithItsAssertion) {
    CommSetActivePortN(0);
    T_anyPacket tooLong{};
    // 73 is the smallest length that breaks the limit of 72.
    tooLong.header.packetLength = LONG_PACKET_LENGTH + 1;
    EXPECT_EXIT(PacketSend(&tooLong), testing::ExitedWithCode(3),
                "Failure: p_packet->header.packetLength <= LONG_PACKET_LENGTH \\(FILE: PACKET");
    // This function has a check of its own, and the variable name in the message tells the two
    // apart.
    EXPECT_EXIT(PacketSendAnyLength(&tooLong), testing::ExitedWithCode(3),
                "Failure: p_anyPacket->header.packetLength <= LONG_PACKET_LENGTH \\(FILE: PACKET");
}

}  // namespace
