// The program's clock: dos::clock's ticks through a delay, and a delay that ends when the
// clock is moved past it, from another thread or by the delay itself.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "machine/dos.hpp"
#include "machine/testing.hpp"

namespace {

using namespace std::chrono_literals;

TEST(ProgramClock, TicksAboutEighteenTimesASecondThroughADelay) {
    const long before = dos::clock();
    dos::delay(250);
    EXPECT_GE(dos::clock() - before, 4) << "250 ms are 4.55 ticks";
}

TEST(ProgramClock, ADelayEndsWhenAnotherThreadMovesTheClockPastIt) {
    // Given a thread that moves the clock on until the delay has returned
    std::atomic<bool> returned{false};
    std::thread mover([&returned] {
        while (!returned.load()) {
            pc::testing::advanceClock(10s);
            std::this_thread::sleep_for(1ms);  // a pace, not a wait for anything
        }
    });
    const long before = dos::clock();

    // When the program waits an hour, Then the wait ends once the clock has passed the hour
    dos::delay(3'600'000);
    returned.store(true);
    mover.join();
    EXPECT_GE(dos::clock() - before, 65'520) << "an hour is 65,543 ticks";
}

TEST(ProgramClock, DelaysMoveTheClockThemselvesWhileATestAsks) {
    pc::testing::moveClockThroughDelays(true);
    const long before = dos::clock();
    dos::delay(2000);
    dos::delay(2000);
    const long elapsed = dos::clock() - before;
    pc::testing::moveClockThroughDelays(false);
    EXPECT_GE(elapsed, 72) << "4 s are 72.8 ticks";
    EXPECT_LE(elapsed, 80);
}

}  // namespace
