// The 8254 timer: its tick reaches a hooked user tick and the BIOS's count, and channel 0
// reprogrammed changes the rate.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>

#include "machine/dos.hpp"
#include "machine/pc.hpp"
#include "tests/support/wait.hpp"

namespace {

std::atomic<int> g_userTicks{0};
void countTick(pc::Registers&) { ++g_userTicks; }

// Hooks the user tick; gives back the vector and the timer's BIOS rate.
class TimerTicks : public testing::Test {
protected:
    void SetUp() override {
        g_userTicks = 0;
        oldUserTick_ = pc::getvect(0x1C);
        pc::setvect(0x1C, countTick);
    }

    void TearDown() override {
        pc::outp(0x43, 0x36);  // channel 0 at 1193182 / 65536 = 18.2 Hz
        pc::outp(0x40, 0x00);
        pc::outp(0x40, 0x00);
        pc::setvect(0x1C, oldUserTick_);
    }

    pc::FarPtr oldUserTick_{};
};

TEST_F(TimerTicks, AHookedUserTickSeesTheTimerAndTheBiosCountsIt) {
    const std::uint16_t before = pc::peek(0x40, 0x6C);
    EXPECT_TRUE(
        testsupport::waitUntil([&] { return g_userTicks.load() > 0 && pc::peek(0x40, 0x6C) != before; }));
}

TEST_F(TimerTicks, ReprogrammingChannelZeroChangesTheRate) {
    pc::outp(0x43, 0x36);  // channel 0, low then high byte, mode 3
    pc::outp(0x40, 0xA9);  // 1193182 / 1193 = 1000 Hz
    pc::outp(0x40, 0x04);
    // A hundred ticks come in 0.1 s at 1000 Hz, and would take 5.5 s (100 of the program
    // clock's ticks) at the BIOS rate: the check asks for fewer than half of those, so only
    // a host that stops the program for seconds, or merges nine ticks in ten, could fail it.
    const long start = dos::clock();
    ASSERT_TRUE(testsupport::waitUntil([] { return g_userTicks.load() >= 100; }));
    EXPECT_LT(dos::clock() - start, 50);
}

}  // namespace
