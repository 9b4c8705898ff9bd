// Far pointers and the session's megabyte.
#include <gtest/gtest.h>

#include "machine/pc.hpp"

namespace {

// Checks the arithmetic between segment:offset pairs, linear addresses and host pointers, then the
// way bytes and words lie in the emulated memory. The first tests compare fixed pairs with their
// linear address and take linear addresses back to the pair with the smallest offset. The later
// ones go through real storage: a pointer's own bytes, a host pointer and back, and a word written
// by one segment and read by another.
struct LinearCase {
    std::uint16_t segment;
    std::uint16_t offset;
    std::uint32_t linear;
};

TEST(FarPtr, LinearAddressIsSegmentTimesSixteenPlusOffset) {
    const LinearCase cases[] = {
        {0x0000, 0x0000, 0x00000}, {0x1234, 0x0010, 0x12350},  {0x1235, 0x0000, 0x12350},
        {0xA000, 0x0000, 0xA0000}, {0xFFFF, 0x0010, 0x100000}, {0xFFFF, 0xFFFF, 0x10FFEF},
    };
    for (const LinearCase& each : cases) {
        EXPECT_EQ(pc::MK_FP(each.segment, each.offset).linear(), each.linear)
            << std::hex << each.segment << ":" << each.offset;
    }
}

TEST(FarPtr, NormalisedFormKeepsTheOffsetBelowSixteen) {
    EXPECT_EQ(pc::normalised(0x12350), pc::MK_FP(0x1235, 0x0000));
    EXPECT_EQ(pc::normalised(0x12357), pc::MK_FP(0x1235, 0x0007));
    EXPECT_EQ(pc::normalised(0), pc::FarPtr{});
}

TEST(FarPtr, LiesInMemoryAsOffsetThenSegment) {
    const pc::FarPtr pointer = pc::MK_FP(0x1234, 0x5678);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&pointer);
    EXPECT_EQ(bytes[0], 0x78);
    EXPECT_EQ(bytes[1], 0x56);
    EXPECT_EQ(bytes[2], 0x34);
    EXPECT_EQ(bytes[3], 0x12);
}

TEST(FarPtr, HostPointersRoundTripThroughLinearAddresses) {
    void* host = pc::hostPointer(pc::MK_FP(0x1234, 0x0010));
    EXPECT_EQ(pc::linear(host), 0x12350u);
    // The pair comes back normalised, not as it went in: 0x12340 + 0x10 is 0x12350, which splits
    // into 0x1235:0x0000.
    EXPECT_EQ(pc::toFar(host), pc::MK_FP(0x1235, 0x0000));
    EXPECT_EQ(pc::toFar(nullptr), pc::FarPtr{});
    EXPECT_TRUE(pc::inMemory(host, 16));
    int outside = 0;
    EXPECT_FALSE(pc::inMemory(&outside));
}

TEST(FarPtr, PeekAndPokeAreLittleEndian) {
    pc::poke(0x2000, 0x0004, 0xBEEF);
    EXPECT_EQ(pc::peekb(0x2000, 0x0004), 0xEF);
    EXPECT_EQ(pc::peekb(0x2000, 0x0005), 0xBE);
    // 0x1FFF0 + 0x14 and 0x20000 + 0x04 are both 0x20004.
    EXPECT_EQ(pc::peek(0x1FFF, 0x0014), 0xBEEF);  // the same byte by another segment
}

TEST(FarPtrDeathTest, AHostPointerOutsideTheMegabyteIsAFault) {
    int outside = 0;
    EXPECT_EXIT(pc::linear(&outside), testing::ExitedWithCode(255), "not in conventional memory");
}

}  // namespace
