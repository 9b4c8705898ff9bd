// The ticker: its rate and the BIOS ticks it still feeds, pause nesting, and the timer and
// vector put back by TickerOff and at the end of the program.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "machine/core/ports.hpp"
#include "machine/dos.hpp"
#include "machine/pc.hpp"
#include "tests/support/wait.hpp"
#include "tests/ui/screen_cells.hpp"
#include "ui/ticker.hpp"

namespace {

using testing::ExitedWithCode;

// Both words read with interrupts off, so a tick between them cannot tear the count.
T_word32 BiosTickCount() {
    pc::InterruptGuard whole;
    return pc::peek(0x40, 0x6C) | (T_word32{pc::peek(0x40, 0x6E)} << 16);
}

// The rate programmed into the timer is checked by the recording timer below; this runs the
// real one and counts, so it holds however many ticks a loaded host merges.
TEST(Ticker, FeedsTheBiosOnEveryFourthTick) {
    TickerOn();
    const T_word32 startCount = TickerGetCount();
    const T_word32 startBios = BiosTickCount();
    const bool ticked = testsupport::waitUntil([&] { return TickerGetCount() - startCount >= 40; });
    TickerOff();
    const T_word32 counted = TickerGetCount() - startCount;
    const T_word32 biosTicks = BiosTickCount() - startBios;

    ASSERT_TRUE(ticked);
    EXPECT_NEAR(static_cast<double>(biosTicks), counted / 4.0, 1.0);
}

// While paused the handler still runs and feeds the BIOS on every fourth tick: two BIOS
// ticks prove that ticks came and were not counted. A count that moves is waited for, so a
// loaded host that runs no tick for a while slows the test down but cannot fail it.
TEST(Ticker, PausesNestAndAContinueWithoutAPauseStillCounts) {
    TickerOn();
    TickerPause();
    TickerPause();
    TickerContinue();
    T_word32 before = TickerGetCount();
    const T_word32 biosBefore = BiosTickCount();
    EXPECT_TRUE(testsupport::waitUntil([&] { return BiosTickCount() - biosBefore >= 2; }));
    EXPECT_EQ(TickerGetCount(), before) << "one pause is still open";

    TickerContinue();
    before = TickerGetCount();
    EXPECT_TRUE(testsupport::waitUntil([&] { return TickerGetCount() > before; }));

    TickerContinue();  // the pause count goes below zero
    before = TickerGetCount();
    EXPECT_TRUE(testsupport::waitUntil([&] { return TickerGetCount() > before; }));

    TickerPause();  // back to no pause, for the tests after this one
    TickerOff();
}

// Stands in for the timer chip, so a test sees what is programmed into it.
class RecordingTimer final : public pc::ports::Device {
public:
    std::uint8_t read(std::uint16_t) override { return 0; }
    void write(std::uint16_t port, std::uint8_t value) override { writes.push_back({port, value}); }
    struct Write {
        std::uint16_t port;
        std::uint8_t value;
        friend bool operator==(const Write&, const Write&) = default;
    };
    std::vector<Write> writes;
};

RecordingTimer g_timer;
pc::FarPtr g_timerVectorAtStart;

const std::vector<RecordingTimer::Write> FAST_RATE = {{0x43, 0x36}, {0x40, 0x8F}, {0x40, 0x42}};
const std::vector<RecordingTimer::Write> RESTORED_RATE = {{0x43, 0x36}, {0x40, 0xFF}, {0x40, 0xFF}};

// Registered before the ticker's own exit handler, so it runs after it.
void ReportTimerAtExit() {
    std::vector<RecordingTimer::Write> expected = FAST_RATE;
    expected.insert(expected.end(), RESTORED_RATE.begin(), RESTORED_RATE.end());
    expected.insert(expected.end(), FAST_RATE.begin(), FAST_RATE.end());
    expected.insert(expected.end(), RESTORED_RATE.begin(), RESTORED_RATE.end());
    dos::fprintf(dos::err(), "timer %s, vector %s\n", g_timer.writes == expected ? "restored" : "wrong",
                 pc::getvect(0x08) == g_timerVectorAtStart ? "restored" : "wrong");
}

TEST(TickerDeathTest, OnOffOnAnnouncesTwiceAndTheExitHandlerPutsTheTimerBackOnce) {
    EXPECT_EXIT(
        {
            pc::ports::attach(0x40, 0x43, &g_timer);
            g_timerVectorAtStart = pc::getvect(0x08);
            dos::atexit(ReportTimerAtExit);
            // Standard output goes to standard error, where the death test reads it.
            ::dup2(2, 1);
            TickerOn();
            TickerOff();
            TickerOn();
            dos::exit(0);
        },
        ExitedWithCode(0),
        "^Turning on timer\\.\nTurning on timer\\.\nRestoring timer\ntimer restored, vector restored\n$");
}

TEST(TickerDeathTest, TurningOnTwiceOrOffWhileOffStops) {
    EXPECT_EXIT(TickerOff(), ExitedWithCode(3), testsupport::FailurePattern("F_tickerOn == TRUE", "TICKER"));
    EXPECT_EXIT(
        {
            TickerOn();
            TickerOn();
        },
        ExitedWithCode(3), testsupport::FailurePattern("F_tickerOn == FALSE", "TICKER"));
}

}  // namespace
