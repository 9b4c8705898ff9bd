// The raw keyboard driver, fed scan codes through the machine's keyboard controller: the
// events and their order, held keys, a full ring, held times, the handler stack, the checks
// and the two debug hot keys.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/debugbor.hpp"
#include "machine/dos.hpp"
#include "machine/pc.hpp"
#include "machine/testing.hpp"
#include "tests/support/failure_log.hpp"
#include "tests/support/scratch.hpp"
#include "tests/support/wait.hpp"
#include "tests/ui/screen_cells.hpp"
#include "ui/keyboard.hpp"
#include "ui/ticker.hpp"

namespace {

using testing::ContainsRegex;
using testing::ElementsAreArray;
using testing::ExitedWithCode;
using testsupport::FailurePattern;

using Event = std::pair<int, int>;  // event type, code
std::vector<Event> g_events;

void RecordEvent(T_byte8 eventType, T_byte8 code) { g_events.push_back({eventType, code}); }

std::vector<Event> Update() {
    g_events.clear();
    KeyboardUpdateEvents();
    return g_events;
}

// The driver on, its events recorded; off again after the test, with the BIOS buffer on as
// at the start and the keys typed into it gone, so that the next test in the program starts
// as the first did.
class Keyboard : public testing::Test {
protected:
    testsupport::SharedScratch scratch_;
    void SetUp() override {
        pc::testing::useHeadlessScreen();
        KeyboardSetEventHandler(RecordEvent);
        KeyboardOn();
    }
    void TearDown() override {
        KeyboardOff();
        KeyboardBufferOn();
        pc::poke(0x40, 0x1C, pc::peek(0x40, 0x1A));  // the BIOS buffer emptied: tail at head
    }
};

struct EventCase {
    const char* what;
    T_truth bufferOn;
    std::vector<std::uint8_t> scanCodes;
    std::vector<Event> events;
};

const std::vector<EventCase> EVENT_CASES = {
    {"A pressed and released", FALSE, {0x1E, 0x9E}, {{1, 0x1E}, {2, 0x1E}}},
    {"A typed into the BIOS buffer", TRUE, {0x1E, 0x9E}, {{1, 0x1E}, {2, 0x1E}, {3, 'a'}}},
    {"F1 typed: an extended key buffers as 0", TRUE, {0x3B, 0xBB}, {{1, 0x3B}, {2, 0x3B}, {3, 0}}},
    {"right Ctrl held", FALSE, {0xE0, 0x1D}, {{1, 0x9D}, {4, 0x9D}}},
    {"Num Lock is no Pause", FALSE, {0x45, 0xC5}, {{1, 0x45}, {2, 0x45}}},
    {"Pause, none of it reaching the BIOS",
     TRUE,
     {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5},
     {{1, 0x1D}, {1, 0xDC}, {2, 0x1D}, {2, 0xDC}}},
};

TEST_F(Keyboard, ScanCodesBecomeEventsInTheirOrder) {
    for (const EventCase& eventCase : EVENT_CASES) {
        if (eventCase.bufferOn) {
            KeyboardBufferOn();
        } else {
            KeyboardBufferOff();
        }
        pc::testing::typeScanCodes(eventCase.scanCodes);
        EXPECT_THAT(Update(), ElementsAreArray(eventCase.events)) << eventCase.what;
        KeyboardOff();  // a fresh start: clear tables, and no key left down
        KeyboardOn();
    }
}

TEST_F(Keyboard, AHeldKeyIsReportedAtEveryUpdateUntilItsRelease) {
    KeyboardBufferOff();
    pc::testing::typeScanCodes({0xE0, 0x1D});
    EXPECT_THAT(Update(), ElementsAreArray<Event>({{1, 0x9D}, {4, 0x9D}}));
    EXPECT_THAT(Update(), ElementsAreArray<Event>({{4, 0x9D}}));
    EXPECT_EQ(KeyboardGetScanCode(0x1D), TRUE) << "either Ctrl counts as Ctrl";
    EXPECT_EQ(KeyboardGetScanCode(0x2A1E), FALSE);

    pc::testing::typeScanCodes({0xE0, 0x9D});
    EXPECT_THAT(Update(), ElementsAreArray<Event>({{2, 0x9D}}));
    EXPECT_EQ(KeyboardGetScanCode(0x1D), FALSE);
    KeyboardDebounce();  // no key down: returns at once
}

TEST_F(Keyboard, AFullRingLosesTheNewestEventsButTheKeyStateStaysRight) {
    // Given 200 events without an update: 99 taps of A, then B and C pressed
    KeyboardBufferOff();
    std::vector<std::uint8_t> scanCodes;
    for (int tap = 0; tap < 99; tap++) {
        scanCodes.push_back(0x1E);
        scanCodes.push_back(0x9E);
    }
    scanCodes.push_back(0x30);
    scanCodes.push_back(0x2E);
    pc::testing::typeScanCodes(scanCodes);

    // Then the first 127 are delivered, and both keys are held
    std::vector<Event> expected;
    for (int event = 0; event < 127; event++) expected.push_back({event % 2 == 0 ? 1 : 2, 0x1E});
    expected.push_back({4, 0x2E});
    expected.push_back({4, 0x30});
    EXPECT_THAT(Update(), ElementsAreArray(expected));
    EXPECT_EQ(KeyboardGetScanCode(0x30), TRUE);
    EXPECT_EQ(KeyboardGetScanCode(0x1E), FALSE);
}

TEST_F(Keyboard, HeldTimesAreCountedInTicksAndClearedWhenTaken) {
    // The ticks between two readings of the count bound each held time, so a loaded host
    // that merges timer ticks changes the figures but never the verdict.
    TickerOn();
    const T_word32 beforePress = TickerGetCount();
    pc::testing::typeScanCodes({0x1E});
    const T_word32 afterPress = TickerGetCount();
    ASSERT_TRUE(testsupport::waitUntil([&] { return TickerGetCount() - afterPress >= 20; }));
    const T_word32 beforeFirstTake = TickerGetCount();
    const T_word32 whileHeld = KeyboardGetHeldTimeAndClear(0x1E);
    const T_word32 afterFirstTake = TickerGetCount();
    ASSERT_TRUE(testsupport::waitUntil([&] { return TickerGetCount() - afterFirstTake >= 20; }));
    const T_word32 beforeRelease = TickerGetCount();
    pc::testing::typeScanCodes({0x9E});
    const T_word32 afterRelease = TickerGetCount();
    const T_word32 sinceFirstTake = KeyboardGetHeldTimeAndClear(0x1E);
    TickerOff();

    EXPECT_GE(whileHeld, beforeFirstTake - afterPress);
    EXPECT_LE(whileHeld, afterFirstTake - beforePress);
    // The second counts from the first taking, not from the press
    EXPECT_GE(sinceFirstTake, beforeRelease - afterFirstTake);
    EXPECT_LE(sinceFirstTake, afterRelease - beforeFirstTake);
    EXPECT_EQ(KeyboardGetHeldTimeAndClear(0x1E), 0u);
}

void FirstHandler(T_byte8, T_byte8) {}
void SecondHandler(T_byte8, T_byte8) {}

TEST_F(Keyboard, PushedHandlersUnwindOneByOne) {
    KeyboardBufferOff();
    KeyboardPushEventHandler(FirstHandler);
    KeyboardPushEventHandler(SecondHandler);
    KeyboardPopEventHandler();
    KeyboardPopEventHandler();
    pc::testing::typeScanCodes({0x1E});
    EXPECT_THAT(Update(), ElementsAreArray<Event>({{1, 0x1E}, {4, 0x1E}}))
        << "the first handler is current again";
    EXPECT_EXIT(KeyboardPopEventHandler(), ExitedWithCode(3), "");
    EXPECT_THAT(testsupport::LoggedFailure(),
                ContainsRegex(FailurePattern("first != DOUBLE_LINK_LIST_ELEMENT_BAD", "KEYBOARD")));
}

TEST_F(Keyboard, F12TurnsTheBufferBackOn) {
    // F12 alone first: its handler ends the interrupt before it looks at F12, so a byte typed
    // at once after it would be taken in between
    KeyboardBufferOff();
    pc::testing::typeScanCodes({0x58});
    pc::testing::typeScanCodes({0x1E, 0x9E});
    EXPECT_THAT(Update(), ElementsAreArray<Event>({{1, 0x58}, {1, 0x1E}, {2, 0x1E}, {4, 0x58}, {3, 'a'}}));
}

using KeyboardDeathTest = Keyboard;

TEST(KeyboardChecks, TurningOnTwiceOrUsingItWhileOffStops) {
    EXPECT_EXIT(KeyboardUpdateEvents(), ExitedWithCode(3),
                FailurePattern("F_keyboardOn == TRUE", "KEYBOARD"));
    EXPECT_EXIT(KeyboardOff(), ExitedWithCode(3), FailurePattern("F_keyboardOn == TRUE", "KEYBOARD"));
    EXPECT_EXIT(
        {
            KeyboardOn();
            KeyboardOn();
        },
        ExitedWithCode(3), FailurePattern("F_keyboardOn == FALSE", "KEYBOARD"));
}

TEST_F(KeyboardDeathTest, LeftCtrlWithF11MakesTheNextReturningRoutineFail) {
    EXPECT_EXIT(
        {
            TraceEnter("Probe", "TEST", 1);
            pc::testing::typeScanCodes({0x1D, 0x57});
            TraceLeave();
        },
        ExitedWithCode(3), "");
    EXPECT_THAT(testsupport::LoggedFailure(),
                ContainsRegex(FailurePattern("FALSE", "DEBUGBOR") +
                              "\r?\nCall stack:\r?\n  Probe \\(FILE: TEST  LINE: 1\\)"));
}

// Runs after the break, before the machine gives the vectors back: names the routine that
// the break left on the trace stack.
void ReportBreakEntry() {
    TraceEnter("exit report", "TEST", 1);
    const char* p_name = nullptr;
    T_sword16 line = 0;
    TraceGetCaller(&p_name, &line);
    testsupport::writeFile("break.txt", std::string(p_name) + " on the stack");
}

TEST_F(KeyboardDeathTest, LeftCtrlWithF12EndsTheProgramWithExitCodeOne) {
    EXPECT_EXIT(
        {
            dos::atexit(ReportBreakEntry);
            pc::testing::typeScanCodes({0x1D, 0x58});
            for (;;) pc::idle();
        },
        ExitedWithCode(1), "");
    EXPECT_EQ(testsupport::readFile("break.txt"), "IKeyboardInterrupt -- Keyboard break on the stack");
}

}  // namespace
