// The program's clock: the time the runtime library's clock and delay read. It runs with the
// host's monotonic clock from the program's start, and a test may move it forward
// (pc::testing::advanceClock); a delay ends when the clock passes its end, however it got
// there. Internal to the machine layer; programs call dos::clock and dos::delay.
#pragma once

#include "machine/core/clock.hpp"

namespace pc::program_clock {

// Starts the clock: dos::clock() counts from here. Boot calls it before any other thread
// runs; without it the clock starts when the machine layer is loaded.
void markStart();

// The program's time now: the host's, plus what tests moved the clock by.
Clock::time_point now();

// How long the program has run by its clock.
Clock::duration elapsed();

// For the test API (machine/testing.hpp): moves the clock on by `time`, ending a delay that
// it passes at once; and makes delays move the clock to their end instead of waiting.
void moveBy(Clock::duration time);
void setDelaysMoveTheClock(bool on);

}  // namespace pc::program_clock
