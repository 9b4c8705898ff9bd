// Key events to scan codes: modifiers made and broken around keys that imply them, the
// break after a hold for terminals without releases, typematic repeats, and the kitty
// protocol's own releases and lone modifier keys.
#include <gtest/gtest.h>

#include <vector>

#include "machine/terminal/scan_codes.hpp"

namespace {

using pc::terminal::KeyAction;
using pc::terminal::KeyEvent;
using pc::terminal::ScanCodeSynthesiser;
namespace t = pc::terminal;
namespace scan = pc::scan;
using Bytes = std::vector<std::uint8_t>;
using pc::Clock;

// Every event and poll gets a time computed from this one instant, so a test moves through a hold
// by passing later times and never has to sleep.
const Clock::time_point kStart = Clock::now();
constexpr auto kHold = ScanCodeSynthesiser::kHold;

TEST(ScanCodes, CtrlAWithoutReleasesIsMadeThenBrokenAfterTheHold) {
    ScanCodeSynthesiser synthesiser;
    Bytes out;
    synthesiser.onEvent(KeyEvent{0x1E, t::kModCtrl}, kStart, out);
    EXPECT_EQ(out, (Bytes{0x1D, 0x1E}));
    // Halfway through the hold nothing may be added; the break falls due only at the full kHold
    // after the press.
    synthesiser.onTime(kStart + kHold / 2, out);
    EXPECT_EQ(out.size(), 2u);
    synthesiser.onTime(kStart + kHold, out);
    // Breaks come in the reverse order of the makes, key first and then Ctrl, each being its make
    // code with bit 7 set: 0x1E gives 0x9E and 0x1D gives 0x9D.
    EXPECT_EQ(out, (Bytes{0x1D, 0x1E, 0x9E, 0x9D}));
    EXPECT_FALSE(synthesiser.deadline());
}

TEST(ScanCodes, GreyKeysAndPauseHaveTheirPrefixes) {
    ScanCodeSynthesiser synthesiser;
    Bytes out;
    synthesiser.onEvent(KeyEvent{scan::kUp, t::kModShift}, kStart, out);
    synthesiser.onTime(kStart + kHold, out);
    synthesiser.onEvent(KeyEvent{scan::kPause, 0}, kStart + kHold, out);
    // In order: Shift made, Up made as E0 48, Up broken as E0 C8, Shift broken. The last six bytes
    // are Pause, which carries its own break codes (9D, C5) in the sequence sent on the press.
    EXPECT_EQ(out, (Bytes{0x2A, 0xE0, 0x48, 0xE0, 0xC8, 0xAA, 0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}));
    EXPECT_FALSE(synthesiser.deadline());  // Pause sends no break
}

TEST(ScanCodes, AutoRepeatExtendsTheHoldWithMakesOnly) {
    ScanCodeSynthesiser synthesiser;
    Bytes out;
    synthesiser.onEvent(KeyEvent{0x1E, 0}, kStart, out);
    synthesiser.onEvent(KeyEvent{0x1E, 0}, kStart + kHold / 2, out);
    // Each repeated press restarts the hold from its own time. The second press moved the break to
    // 1.5 kHold, so this one at 1 kHold still finds the key down and moves it to 2 kHold, which is
    // why the poll at 1.5 adds nothing.
    synthesiser.onEvent(KeyEvent{0x1E, 0}, kStart + kHold, out);
    synthesiser.onTime(kStart + kHold + kHold / 2, out);
    EXPECT_EQ(out, (Bytes{0x1E, 0x1E, 0x1E}));
    synthesiser.onTime(kStart + 2 * kHold, out);
    EXPECT_EQ(out, (Bytes{0x1E, 0x1E, 0x1E, 0x9E}));
}

TEST(ScanCodes, AnotherKeyReleasesTheHeldOneFirst) {
    ScanCodeSynthesiser synthesiser;
    Bytes out;
    synthesiser.onEvent(KeyEvent{0x1E, t::kModShift}, kStart, out);
    synthesiser.onEvent(KeyEvent{0x30, 0}, kStart + kHold / 4, out);
    // The first key and its Shift are both broken before 0x30 is made, though only a quarter of
    // the hold has passed; otherwise the second key would arrive shifted.
    EXPECT_EQ(out, (Bytes{0x2A, 0x1E, 0x9E, 0xAA, 0x30}));
    // Releasing everything needs no time argument: the key still held is broken at once, 0x30
    // becoming 0xB0.
    synthesiser.releaseAll(out);
    EXPECT_EQ(out.back(), 0xB0);
}

TEST(ScanCodes, KittyReleasesAndLoneModifiersPassThrough) {
    ScanCodeSynthesiser synthesiser;
    Bytes out;
    // Left Shift pressed on its own, then a with Shift: no Shift made for it again
    synthesiser.onEvent(KeyEvent{scan::kLeftShift, t::kModShift, KeyAction::press, true}, kStart, out);
    synthesiser.onEvent(KeyEvent{0x1E, t::kModShift, KeyAction::press, true}, kStart, out);
    synthesiser.onEvent(KeyEvent{0x1E, t::kModShift, KeyAction::repeat, true}, kStart, out);
    synthesiser.onEvent(KeyEvent{0x1E, t::kModShift, KeyAction::release, true}, kStart, out);
    synthesiser.onEvent(KeyEvent{scan::kLeftShift, 0, KeyAction::release, true}, kStart, out);
    EXPECT_EQ(out, (Bytes{0x2A, 0x1E, 0x1E, 0x9E, 0xAA}));
    // Events whose last field is true bring their own releases, so no timed break is left pending.
    EXPECT_FALSE(synthesiser.deadline());
}

TEST(ScanCodes, KittyKeyWithAModifierNotSeenDownGetsItAround) {
    ScanCodeSynthesiser synthesiser;
    Bytes out;
    synthesiser.onEvent(KeyEvent{scan::kRightCtrl, t::kModCtrl, KeyAction::press, true}, kStart, out);
    // Right Ctrl, already down, satisfies kModCtrl although its code is E0 1D and not the plain
    // 1D, so only Alt (0x38) is made before the key and broken after it.
    synthesiser.onEvent(KeyEvent{0x1F, t::kModCtrl | t::kModAlt, KeyAction::press, true}, kStart, out);
    synthesiser.onEvent(KeyEvent{0x1F, t::kModCtrl | t::kModAlt, KeyAction::release, true}, kStart, out);
    EXPECT_EQ(out, (Bytes{0xE0, 0x1D, 0x38, 0x1F, 0x9F, 0xB8}));
    synthesiser.releaseAll(out);
    // Right Ctrl was pressed by its own event, so the other key's release left it down; its break
    // keeps the E0 prefix.
    EXPECT_EQ(out, (Bytes{0xE0, 0x1D, 0x38, 0x1F, 0x9F, 0xB8, 0xE0, 0x9D}));
}

}  // namespace
