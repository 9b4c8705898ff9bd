// The BIOS keyboard: scan codes translated into INT 16h key words by shift state, grey
// keys, the standard and enhanced reads, the shift flags, the type-ahead buffer's wrap and
// its full state, and DOS console input reading it in screen mode.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "machine/bios/int16.hpp"
#include "machine/core/vectors.hpp"
#include "machine/dos.hpp"
#include "machine/pc.hpp"
#include "machine/testing.hpp"

namespace {

using pc::bios::keyboard::kCheckEnhancedKey;
using pc::bios::keyboard::kCheckKey;
using pc::bios::keyboard::kExtendedShiftFlags;
using pc::bios::keyboard::kReadEnhancedKey;
using pc::bios::keyboard::kReadKey;
using pc::bios::keyboard::kShiftFlagsOf;
using pc::vec::kKeyboardServices;

// The word the next INT 16h check (01h or 11h) sees, or nothing; a check leaves it there.
std::optional<std::uint16_t> check(std::uint8_t function) {
    pc::Registers registers;
    registers.ah() = function;
    pc::int86(kKeyboardServices, registers);
    if (registers.flags & pc::Registers::kZeroFlag) return std::nullopt;
    return registers.ax;
}

std::uint16_t read(std::uint8_t function) {
    pc::Registers registers;
    registers.ah() = function;
    pc::int86(kKeyboardServices, registers);
    return registers.ax;
}

std::vector<std::uint16_t> drain(std::uint8_t readFunction) {
    std::vector<std::uint16_t> words;
    while (check(readFunction == kReadEnhancedKey ? kCheckEnhancedKey : kCheckKey))
        words.push_back(read(readFunction));
    return words;
}

struct TranslationCase {
    const char* name;
    std::vector<std::uint8_t> scanCodes;
    std::vector<std::uint16_t> enhanced;  // what 10h returns
    std::vector<std::uint16_t> standard;  // what 00h returns
};

void PrintTo(const TranslationCase& given, std::ostream* out) { *out << given.name; }

// Each case reads only its own keys: whatever an earlier test typed and left goes first.
class Translation : public testing::TestWithParam<TranslationCase> {
protected:
    void SetUp() override { drain(kReadEnhancedKey); }
};

TEST_P(Translation, GivesTheKeyWords) {
    const TranslationCase& given = GetParam();
    pc::testing::typeScanCodes(given.scanCodes);
    EXPECT_EQ(drain(kReadEnhancedKey), given.enhanced);
    pc::testing::typeScanCodes(given.scanCodes);
    EXPECT_EQ(drain(kReadKey), given.standard);
}

// Shift, Ctrl and Alt are released at the end of each case, so locks stay as they were.
INSTANTIATE_TEST_SUITE_P(
    KeyWords, Translation,
    testing::Values(
        TranslationCase{"A", {0x1E, 0x9E}, {0x1E61}, {0x1E61}},
        TranslationCase{"ShiftA", {0x2A, 0x1E, 0x9E, 0xAA}, {0x1E41}, {0x1E41}},
        TranslationCase{"RightShiftA", {0x36, 0x1E, 0x9E, 0xB6}, {0x1E41}, {0x1E41}},
        TranslationCase{"CtrlA", {0x1D, 0x1E, 0x9E, 0x9D}, {0x1E01}, {0x1E01}},
        TranslationCase{"AltA", {0x38, 0x1E, 0x9E, 0xB8}, {0x1E00}, {0x1E00}},
        TranslationCase{"RightAltA", {0xE0, 0x38, 0x1E, 0x9E, 0xE0, 0xB8}, {0x1E00}, {0x1E00}},
        TranslationCase{"ShiftOne", {0x2A, 0x02, 0x82, 0xAA}, {0x0221}, {0x0221}},
        TranslationCase{"CtrlTwoIsNul", {0x1D, 0x03, 0x83, 0x9D}, {0x0300}, {0x0300}},
        TranslationCase{"Enter", {0x1C, 0x9C}, {0x1C0D}, {0x1C0D}},
        TranslationCase{"CtrlEnter", {0x1D, 0x1C, 0x9C, 0x9D}, {0x1C0A}, {0x1C0A}},
        TranslationCase{"Escape", {0x01, 0x81}, {0x011B}, {0x011B}},
        TranslationCase{"AltEscapeIsEnhancedOnly", {0x38, 0x01, 0x81, 0xB8}, {0x0100}, {}},
        TranslationCase{"Backspace", {0x0E, 0x8E}, {0x0E08}, {0x0E08}},
        TranslationCase{"CtrlBackspace", {0x1D, 0x0E, 0x8E, 0x9D}, {0x0E7F}, {0x0E7F}},
        TranslationCase{"ShiftTab", {0x2A, 0x0F, 0x8F, 0xAA}, {0x0F00}, {0x0F00}},
        TranslationCase{"Space", {0x39, 0xB9}, {0x3920}, {0x3920}},
        TranslationCase{"F1", {0x3B, 0xBB}, {0x3B00}, {0x3B00}},
        TranslationCase{"ShiftF1", {0x2A, 0x3B, 0xBB, 0xAA}, {0x5400}, {0x5400}},
        TranslationCase{"CtrlF10", {0x1D, 0x44, 0xC4, 0x9D}, {0x6700}, {0x6700}},
        TranslationCase{"AltF1", {0x38, 0x3B, 0xBB, 0xB8}, {0x6800}, {0x6800}},
        TranslationCase{"F11IsEnhancedOnly", {0x57, 0xD7}, {0x8500}, {}},
        TranslationCase{"GreyUp", {0xE0, 0x48, 0xE0, 0xC8}, {0x48E0}, {0x4800}},
        TranslationCase{"KeypadUp", {0x48, 0xC8}, {0x4800}, {0x4800}},
        TranslationCase{"CtrlGreyUpIsEnhancedOnly", {0x1D, 0xE0, 0x48, 0xE0, 0xC8, 0x9D}, {0x8DE0}, {}},
        TranslationCase{"CtrlGreyHome", {0x1D, 0xE0, 0x47, 0xE0, 0xC7, 0x9D}, {0x77E0}, {0x7700}},
        TranslationCase{"AltGreyDelete", {0x38, 0xE0, 0x53, 0xE0, 0xD3, 0xB8}, {0xA300}, {}},
        TranslationCase{"KeypadEnter", {0xE0, 0x1C, 0xE0, 0x9C}, {0xE00D}, {0x1C0D}},
        TranslationCase{"KeypadSlash", {0xE0, 0x35, 0xE0, 0xB5}, {0xE02F}, {0x352F}},
        TranslationCase{"FakeShiftsAroundGreyKeysAreIgnored",
                        {0xE0, 0x2A, 0xE0, 0x52, 0xE0, 0xD2, 0xE0, 0xAA},
                        {0x52E0},
                        {0x5200}},
        TranslationCase{
            "AltNumpadTypesACharacterByNumber", {0x38, 0x4D, 0xCD, 0x4C, 0xCC, 0xB8}, {0x0041}, {0x0041}},
        TranslationCase{
            "PauseIsSwallowed", {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5, 0x1E, 0x9E}, {0x1E61}, {0x1E61}},
        TranslationCase{"BreakCodesGiveNoWord", {0x9E, 0xC8}, {}, {}}),
    [](const testing::TestParamInfo<TranslationCase>& info) { return std::string(info.param.name); });

// Each test starts with no key down, no lock on and the buffer empty, as after boot.
class BiosKeyboard : public testing::Test {
protected:
    void SetUp() override {
        pc::pokeb(0x40, 0x17, 0);  // the shift flags
        pc::pokeb(0x40, 0x18, 0);
        pc::pokeb(0x40, 0x96, 0);                    // the extended keyboard's flags
        pc::poke(0x40, 0x1C, pc::peek(0x40, 0x1A));  // tail at head
    }
};

TEST_F(BiosKeyboard, LocksToggleOnPressAndChangeLettersAndKeypad) {
    // CapsLock on: letters swap their case, Shift swaps them back; digits are not letters
    pc::testing::typeScanCodes({0x3A, 0xBA, 0x1E, 0x9E, 0x2A, 0x1E, 0x9E, 0xAA, 0x02, 0x82});
    EXPECT_EQ(drain(kReadKey), (std::vector<std::uint16_t>{0x1E41, 0x1E61, 0x0231}));
    // NumLock on: the keypad types digits, Shift gives the cursor keys back
    pc::testing::typeScanCodes({0x45, 0xC5, 0x48, 0xC8, 0x2A, 0x48, 0xC8, 0xAA});
    EXPECT_EQ(drain(kReadKey), (std::vector<std::uint16_t>{0x4838, 0x4800}));
    EXPECT_EQ(read(kShiftFlagsOf) & 0xFF, 0x60);  // CapsLock and NumLock on, no shift down
    // A held lock key that repeats does not toggle again
    pc::testing::typeScanCodes({0x3A, 0x3A, 0x3A, 0xBA});
    EXPECT_EQ(read(kShiftFlagsOf) & 0x40, 0x00);
}

TEST_F(BiosKeyboard, ShiftFlagsTellWhichModifiersAreDown) {
    pc::testing::typeScanCodes({0x2A, 0xE0, 0x1D});  // left Shift and right Ctrl down
    EXPECT_EQ(read(kShiftFlagsOf) & 0xFF, 0x06);
    const std::uint16_t extended = read(kExtendedShiftFlags);
    EXPECT_EQ(extended & 0xFF, 0x06);
    EXPECT_EQ(extended >> 8, 0x04);  // right Ctrl
    pc::testing::typeScanCodes({0xAA, 0xE0, 0x9D});
    EXPECT_EQ(read(kShiftFlagsOf) & 0x0F, 0x00);
}

TEST_F(BiosKeyboard, TheBufferHoldsFifteenWordsDropsMoreAndWraps) {
    // Given 17 keys typed with nobody reading: 15 fit, the rest are dropped
    std::vector<std::uint8_t> letters;
    const std::uint8_t row[] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18,
                                0x19, 0x1E, 0x1F, 0x20, 0x21, 0x22, 0x23, 0x24};
    for (std::uint8_t scan : row) {
        letters.push_back(scan);
        letters.push_back(static_cast<std::uint8_t>(scan | 0x80));
    }
    pc::testing::typeScanCodes(letters);
    const std::vector<std::uint16_t> words = drain(kReadKey);
    ASSERT_EQ(words.size(), 15u);
    EXPECT_EQ(words.front(), 0x1071);
    EXPECT_EQ(words.back(), 0x2267);

    // When more keys come, the buffer wraps round its end in order
    pc::testing::typeTerminalBytes("hello wor");
    std::string typed;
    for (std::uint16_t word : drain(kReadKey)) typed.push_back(static_cast<char>(word & 0xFF));
    EXPECT_EQ(typed, "hello wor");
}

TEST_F(BiosKeyboard, StoreKeyPutsAWordInTheBuffer) {
    pc::Registers registers;
    registers.ah() = 0x05;
    registers.cx = 0x3B00;
    pc::int86(kKeyboardServices, registers);
    EXPECT_EQ(registers.al(), 0);
    EXPECT_EQ(read(kReadKey), 0x3B00);
}

TEST_F(BiosKeyboard, TerminalBytesBecomeKeysWithTheirModifiers) {
    pc::testing::typeTerminalBytes("A\x01\x1b[A\x1b[1;5D\x1bx\x1b");
    EXPECT_EQ(drain(kReadEnhancedKey),
              (std::vector<std::uint16_t>{0x1E41, 0x1E01, 0x48E0, 0x73E0, 0x2D00, 0x011B}));
    EXPECT_EQ(read(kShiftFlagsOf) & 0x0F, 0x00);  // every modifier was released again
}

TEST_F(BiosKeyboard, TerminalCharactersOutsideAsciiArriveAsCodePageCharacters) {
    // é ü £ ½ in UTF-8, a euro sign (no code page 437 form), kitty's Shift+ü and
    // modifyOtherKeys' ä, then a plain letter
    pc::testing::typeTerminalBytes("\xc3\xa9\xc3\xbc\xc2\xa3\xc2\xbd\xe2\x82\xac\x1b[252;2u\x1b[27;1;228~a");
    EXPECT_EQ(drain(kReadKey),
              (std::vector<std::uint16_t>{0x0082, 0x0081, 0x009C, 0x00AB, 0x009A, 0x0084, 0x1E61}));
    EXPECT_EQ(read(kShiftFlagsOf) & 0x0F, 0x00);  // Alt went up again
}

TEST(DosConsoleInScreenMode, ReadsTheKeyboardBufferWithExtendedKeysAsTwoBytes) {
    // Given a program in screen mode with an F1 and an 'a' typed
    pc::testing::typeTerminalBytes("\x1bOPa");
    ASSERT_TRUE(pc::testing::screenModeActive());

    // Then the console reads 0 and the scan code for F1, then the character
    EXPECT_NE(dos::kbhit(), 0);
    EXPECT_EQ(dos::getch(), 0);
    EXPECT_NE(dos::kbhit(), 0);
    EXPECT_EQ(dos::getch(), 0x3B);
    EXPECT_EQ(dos::getch(), 'a');
    EXPECT_EQ(dos::kbhit(), 0);
}

TEST(DosConsoleInScreenMode, StatusThroughInt21SeesTheBuffer) {
    pc::testing::typeTerminalBytes("\r");
    pc::Registers registers;
    registers.ah() = 0x0B;
    pc::int86(0x21, registers);
    EXPECT_EQ(registers.al(), 0xFF);
    registers.ah() = 0x08;
    pc::int86(0x21, registers);
    EXPECT_EQ(registers.al(), '\r');
    registers.ah() = 0x0B;
    pc::int86(0x21, registers);
    EXPECT_EQ(registers.al(), 0x00);
}

}  // namespace
