// The single-producer/single-consumer ring: order across the wrap, a full ring, and a
// producer thread against a consumer.
#include <gtest/gtest.h>

#include <thread>

#include "machine/core/spsc_ring.hpp"

namespace {

// Checks that a fixed-size ring hands values back in the order pushed, first from one thread with
// exact fill levels, then with a producer and a consumer running at once. Three rounds of four
// values through four slots make the ring fill and drain repeatedly.
TEST(SpscRing, KeepsOrderAcrossTheWrapAndRefusesWhenFull) {
    pc::SpscRing<int, 4> ring;
    for (int round = 0; round < 3; ++round) {  // indices run past the capacity
        for (int value = 0; value < 4; ++value) EXPECT_TRUE(ring.push(round * 10 + value));
        EXPECT_TRUE(ring.full());
        EXPECT_FALSE(ring.push(99));
        ASSERT_NE(ring.front(), nullptr);
        EXPECT_EQ(*ring.front(), round * 10);
        for (int value = 0; value < 4; ++value) EXPECT_EQ(ring.pop(), round * 10 + value);
        EXPECT_FALSE(ring.pop().has_value());
        EXPECT_EQ(ring.front(), nullptr);
    }
    ring.push(1);
    ring.push(2);
    ring.clear();
    EXPECT_TRUE(ring.empty());
}

TEST(SpscRing, AProducerThreadAndAConsumerLoseAndReorderNothing) {
    pc::SpscRing<unsigned, 64> ring;
    constexpr unsigned kCount = 200'000;
    std::thread producer([&] {
        // The value advances only after a successful push, so a full ring means another try with
        // the same number, not a gap.
        for (unsigned value = 0; value < kCount;)
            if (ring.push(value)) ++value;
    });
    unsigned expected = 0;
    while (expected < kCount) {
        if (auto value = ring.pop()) {
            ASSERT_EQ(*value, expected++);
        }
    }
    producer.join();
}

}  // namespace
