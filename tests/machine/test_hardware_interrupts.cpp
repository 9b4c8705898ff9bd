// Hardware interrupts: requests through the interrupt controller, held while the interrupt
// flag is clear or the line masked, served by priority, and the timer's tick.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "machine/devices/pic.hpp"
#include "machine/dos.hpp"
#include "machine/pc.hpp"

namespace {

constexpr std::uint8_t kMaskPort = 0x21;
constexpr std::uint8_t kCommandPort = 0x20;

std::vector<int> g_served;
bool g_sendEoi = true;

template <int Irq>
void recordIrq(pc::Registers&) {
    g_served.push_back(Irq);
    if (g_sendEoi) pc::outp(kCommandPort, 0x20);
}

// A device on another thread asks for `irq`, as a backend thread does.
void raiseFromDevice(int irq) { std::thread([irq] { pc::pic::raise(irq); }).join(); }

class HardwareInterrupts : public testing::Test {
protected:
    void SetUp() override {
        pc::setvect(0x0B, recordIrq<3>);
        pc::setvect(0x0C, recordIrq<4>);
        pc::outp(kMaskPort, pc::inp(kMaskPort) & ~0x18);  // unmask IRQ 3 and 4
    }
};

TEST_F(HardwareInterrupts, ARequestWaitsWhileTheInterruptFlagIsClear) {
    pc::disable();
    raiseFromDevice(3);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(g_served.empty());
    pc::enable();
    EXPECT_EQ(g_served, std::vector<int>{3});
}

TEST_F(HardwareInterrupts, PendingRequestsAreServedByPriority) {
    pc::disable();
    raiseFromDevice(4);
    raiseFromDevice(3);
    pc::enable();
    EXPECT_EQ(g_served, (std::vector<int>{3, 4}));
}

TEST_F(HardwareInterrupts, AMaskedLineIsServedOnceUnmasked) {
    pc::outp(kMaskPort, pc::inp(kMaskPort) | 0x08);
    raiseFromDevice(3);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(g_served.empty());
    pc::outp(kMaskPort, pc::inp(kMaskPort) & ~0x08);
    EXPECT_EQ(g_served, std::vector<int>{3});
}

TEST_F(HardwareInterrupts, ALineInServiceBlocksItselfUntilTheEndOfInterrupt) {
    g_sendEoi = false;
    raiseFromDevice(3);
    raiseFromDevice(3);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(g_served, std::vector<int>{3});
    pc::outp(kCommandPort, 0x20);
    EXPECT_EQ(g_served, (std::vector<int>{3, 3}));
}

std::atomic<int> g_userTicks{0};
void countTick(pc::Registers&) { ++g_userTicks; }

TEST(TimerTicks, AHookedUserTickSeesTheTimerAndTheBiosCountsIt) {
    const std::uint16_t before = pc::peek(0x40, 0x6C);
    pc::setvect(0x1C, countTick);
    dos::delay(300);  // about five ticks at 18.2 Hz
    EXPECT_GT(g_userTicks.load(), 0);
    EXPECT_NE(pc::peek(0x40, 0x6C), before);
}

TEST(TimerTicks, ReprogrammingChannelZeroChangesTheRate) {
    pc::setvect(0x1C, countTick);
    pc::outp(0x43, 0x36);  // channel 0, low then high byte, mode 3
    pc::outp(0x40, 0xA9);  // 1193182 / 1193 = 1000 Hz
    pc::outp(0x40, 0x04);
    dos::delay(300);
    // Far more than the 5 of 18.2 Hz, with room for ticks merged on a loaded host.
    EXPECT_GT(g_userTicks.load(), 10);
}

}  // namespace
