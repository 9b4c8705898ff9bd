// The machine's shared pieces: the single-producer/single-consumer ring, the backend
// thread and the port parser.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>

#include <atomic>
#include <optional>
#include <string_view>
#include <thread>

#include "machine/core/backend_thread.hpp"
#include "machine/core/spsc_ring.hpp"
#include "machine/net/port.hpp"

namespace {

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

TEST(BackendThread, RunsWithSignalsBlockedAndStopsAtOnce) {
    pc::BackendThread thread;
    std::atomic<bool> blocked{false};
    std::atomic<bool> returned{false};
    thread.start([&](int stopDescriptor) {
        sigset_t mask;
        ::pthread_sigmask(SIG_BLOCK, nullptr, &mask);
        blocked = sigismember(&mask, SIGRTMIN) == 1 && sigismember(&mask, SIGINT) == 1;
        pollfd waiting{stopDescriptor, POLLIN, 0};
        ::poll(&waiting, 1, -1);
        returned = true;
    });
    EXPECT_TRUE(thread.running());
    thread.stop();
    EXPECT_FALSE(thread.running());
    EXPECT_TRUE(blocked);
    EXPECT_TRUE(returned);
    thread.stop();  // a second stop does nothing
}

TEST(PortParser, TakesPlainDecimalPortsOnly) {
    struct Case {
        std::string_view text;
        bool zeroMeansAny;
        std::optional<std::uint16_t> port;
    };
    const Case cases[] = {
        {"213", false, 213},     {"1", false, 1},          {"65535", false, 65535},
        {"0", false, {}},        {"0", true, 0},           {"65536", false, {}},
        {"99999999999999999999", false, {}},               {"", false, {}},
        {"-1", false, {}},       {"+5", false, {}},        {" 5", false, {}},
        {"5 ", false, {}},       {"5x", false, {}},        {"0x10", false, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(pc::net::parsePort(c.text, c.zeroMeansAny), c.port) << c.text;
}

}  // namespace
