// The 8259 interrupt controller: requests held while the interrupt flag is clear or the line
// masked, served by priority, a line in service until its end of interrupt, and requests
// that come while the controller looks for work.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "machine/devices/pic.hpp"
#include "machine/dos.hpp"
#include "machine/pc.hpp"
#include "tests/support/wait.hpp"

namespace {

using pc::pic::kCommandPort;
using pc::pic::kEndOfInterrupt;
using pc::pic::kMaskPort;

constexpr std::uint8_t irqBit(int irq) { return static_cast<std::uint8_t>(1U << irq); }
constexpr std::uint8_t vectorOf(int irq) { return static_cast<std::uint8_t>(pc::pic::kFirstVector + irq); }

std::vector<int> g_served;
bool g_sendEoi = true;

template <int Irq>
void recordIrq(pc::Registers&) {
    g_served.push_back(Irq);
    if (g_sendEoi) pc::outp(kCommandPort, kEndOfInterrupt);
}

// A device on another thread asks for `irq`, as a backend thread does.
void raiseFromDevice(int irq) {
    std::thread([irq] { pc::pic::raise(irq); }).join();
}

// True when a signal waits for this thread. The controller signals the main thread for each
// request from another thread, and the kernel runs a thread's handlers for the signals that
// wait for it before it returns from a system call such as the join in raiseFromDevice. So
// none waiting after the join proves that the request has had its chance to be served.
bool signalWaiting() {
    sigset_t waiting;
    sigemptyset(&waiting);
    ::sigpending(&waiting);
    for (int signal = 1; signal <= SIGRTMAX; signal++)
        if (sigismember(&waiting, signal) == 1) return true;
    return false;
}

// Hooks IRQ 3 and 4 and unmasks them; gives back the vectors and the mask, and ends what a
// test left in service.
class HardwareInterrupts : public testing::Test {
protected:
    void SetUp() override {
        g_served.clear();
        g_sendEoi = true;
        oldIrq3_ = pc::getvect(vectorOf(3));
        oldIrq4_ = pc::getvect(vectorOf(4));
        oldMask_ = pc::inp(kMaskPort);
        pc::setvect(vectorOf(3), recordIrq<3>);
        pc::setvect(vectorOf(4), recordIrq<4>);
        pc::outp(kMaskPort, oldMask_ & ~(irqBit(3) | irqBit(4)));
    }

    void TearDown() override {
        pc::enable();
        g_sendEoi = true;
        while (pc::pic::inService(3) || pc::pic::inService(4)) pc::outp(kCommandPort, kEndOfInterrupt);
        pc::outp(kMaskPort, oldMask_);
        pc::setvect(vectorOf(3), oldIrq3_);
        pc::setvect(vectorOf(4), oldIrq4_);
    }

    pc::FarPtr oldIrq3_{}, oldIrq4_{};
    std::uint8_t oldMask_ = 0;
};

TEST_F(HardwareInterrupts, ARequestWaitsWhileTheInterruptFlagIsClear) {
    pc::disable();
    raiseFromDevice(3);
    ASSERT_FALSE(signalWaiting());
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
    pc::outp(kMaskPort, pc::inp(kMaskPort) | irqBit(3));
    raiseFromDevice(3);
    raiseFromDevice(4);  // served as soon as it comes: the request before it was looked at too
    ASSERT_FALSE(signalWaiting());
    EXPECT_EQ(g_served, std::vector<int>{4});
    pc::outp(kMaskPort, pc::inp(kMaskPort) & ~irqBit(3));
    EXPECT_EQ(g_served, (std::vector<int>{4, 3}));
}

TEST_F(HardwareInterrupts, ALineInServiceBlocksItselfUntilTheEndOfInterrupt) {
    g_sendEoi = false;
    raiseFromDevice(3);
    raiseFromDevice(3);
    ASSERT_FALSE(signalWaiting());
    EXPECT_EQ(g_served, std::vector<int>{3});
    pc::outp(kCommandPort, kEndOfInterrupt);
    EXPECT_EQ(g_served, (std::vector<int>{3, 3}));
}

// A device that keeps asking while the program turns its interrupt flag on and off: each
// request's signal may come at any moment of the controller's round, also while it looks
// for more work with the flag set, and must never find the controller's lock held by the
// thread it interrupts (which would hang the program for good, as a serial link under load
// once did). The line is masked so that the rounds find nothing and look again.
TEST_F(HardwareInterrupts, RequestsThatComeWhileTheControllerLooksNeverHangTheProgram) {
    pc::outp(kMaskPort, pc::inp(kMaskPort) | irqBit(3));
    std::atomic<bool> done{false};
    std::atomic<int> rounds{0};
    std::atomic<int> raised{0};
    std::thread device([&] {
        for (; !done.load(); ++raised) pc::pic::raise(3);
    });
    // A hang cannot be waited for: a watchdog ends the test program instead. A hang is a
    // program that no longer goes round; a loaded host only slows the rounds and the
    // requests down, and the test then takes longer.
    std::mutex finishing;
    std::condition_variable finished;
    std::thread watchdog([&] {
        std::unique_lock lock(finishing);
        for (int seen = -1; seen != rounds.load();) {
            seen = rounds.load();
            if (finished.wait_for(lock, std::chrono::seconds(60), [&] { return done.load(); })) return;
        }
        std::fprintf(stderr, "hung after %d rounds of the interrupt flag and %d requests\n", rounds.load(),
                     raised.load());
        std::_Exit(1);
    });
    // Enough requests that some come during every step of a round, however the two
    // threads are scheduled.
    for (; rounds < 1'000 || raised < 100'000; ++rounds) {
        pc::disable();
        pc::enable();
    }
    {
        std::lock_guard lock(finishing);
        done = true;
    }
    finished.notify_one();
    device.join();
    watchdog.join();
    EXPECT_TRUE(g_served.empty());
    pc::outp(kMaskPort, pc::inp(kMaskPort) & ~irqBit(3));
    EXPECT_EQ(g_served, std::vector<int>{3}) << "the requests wait as one, and are served once unmasked";
}

}  // namespace
