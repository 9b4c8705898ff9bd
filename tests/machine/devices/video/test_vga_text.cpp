// The colour text screen: the attribute controller's flip-flop and mode register, the
// video BIOS cursor and teletype with scrolling, standard output on the screen in screen
// mode, and the screen shared by a child program.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "machine/dos.hpp"
#include "machine/pc.hpp"
#include "machine/testing.hpp"
#include "tests/machine/devices/video/fresh_screen.hpp"
#include "tests/support/scratch.hpp"

namespace {

constexpr std::uint16_t kInputStatus = 0x3DA;
constexpr std::uint16_t kAttributeAddress = 0x3C0;
constexpr std::uint16_t kAttributeRead = 0x3C1;
constexpr std::uint8_t kVideo = 0x10;

void videoCall(std::uint8_t function, pc::Registers& registers) {
    registers.ah() = function;
    pc::int86(kVideo, registers);
}

void setCursor(int column, int row) {
    pc::Registers registers;
    registers.dh() = static_cast<std::uint8_t>(row);
    registers.dl() = static_cast<std::uint8_t>(column);
    videoCall(0x02, registers);
}

void teletype(const std::string& text) {
    for (char character : text) {
        pc::Registers registers;
        registers.al() = static_cast<std::uint8_t>(character);
        videoCall(0x0E, registers);
    }
}

// Each test starts from the screen as the machine boots it, and leaves it so.
class FreshScreen : public testing::Test {
protected:
    void SetUp() override { testsupport::freshScreen(); }
    void TearDown() override { testsupport::freshScreen(); }
};
using AttributeController = FreshScreen;
using VideoBios = FreshScreen;
using ScreenMode = FreshScreen;

TEST_F(AttributeController, TurningBlinkOffAsAProgramDoes) {
    // Given mode 3 as the BIOS sets it: blinking and line graphics on
    EXPECT_TRUE(pc::testing::blinkEnabled());

    // When the mode control register is read and written back without the blink bit
    pc::inp(kInputStatus);              // flip-flop to the address state
    pc::outp(kAttributeAddress, 0x30);  // index 10h, palette address source set
    EXPECT_EQ(pc::inp(kAttributeAddress), 0x30);
    const std::uint8_t mode = pc::inp(kAttributeRead);
    EXPECT_EQ(mode, 0x0C);
    pc::outp(kAttributeAddress, static_cast<std::uint8_t>((mode | 0x04) & ~0x08));

    // Then bit 7 of an attribute selects bright backgrounds, and screen mode is on
    EXPECT_FALSE(pc::testing::blinkEnabled());
    EXPECT_TRUE(pc::testing::lineGraphicsEnabled());
    EXPECT_TRUE(pc::testing::screenModeActive());
}

TEST_F(AttributeController, WritesAlternateIndexAndDataUntilTheStatusReadResetsThem) {
    pc::inp(kInputStatus);
    pc::outp(kAttributeAddress, 0x31);  // index 11h (overscan)
    pc::outp(kAttributeAddress, 0x05);  // its data
    pc::outp(kAttributeAddress, 0x30);  // an index again, not data for 11h
    EXPECT_EQ(pc::inp(kAttributeRead), 0x0C);
    pc::inp(kInputStatus);  // reset between index and data
    pc::outp(kAttributeAddress, 0x31);
    EXPECT_EQ(pc::inp(kAttributeRead), 0x05);
}

TEST_F(VideoBios, CursorOfPageZeroIsSetAndReadBack) {
    setCursor(79, 24);
    EXPECT_EQ(pc::testing::cursor(), (pc::testing::Cursor{79, 24, true}));
    pc::Registers registers;
    videoCall(0x03, registers);
    EXPECT_EQ(registers.dx, 0x184F);
    EXPECT_EQ(registers.cx, 0x0607);
    registers.cx = 0x2000;  // the start line's bit 5 hides the cursor
    videoCall(0x01, registers);
    EXPECT_FALSE(pc::testing::cursor().visible);
}

TEST_F(VideoBios, TeletypeWritesMovesAndScrollsAtTheBottom) {
    setCursor(78, 23);
    teletype("AB");  // fills the row's end and wraps to the last row
    EXPECT_EQ(pc::testing::textAt(78, 23, 2), "AB");
    EXPECT_EQ(pc::testing::cursor(), (pc::testing::Cursor{0, 24, true}));
    teletype("last\r\nnext\bX");
    EXPECT_EQ(pc::testing::rowText(22), std::string(78, ' ') + "AB");  // scrolled up one row
    EXPECT_EQ(pc::testing::rowText(23), "last");
    EXPECT_EQ(pc::testing::rowText(24), "nexX");
    EXPECT_EQ(pc::testing::cellAt(3, 24).attribute, 0x07);
}

TEST_F(VideoBios, ScrollWindowUpBlanksWithTheGivenAttribute) {
    setCursor(0, 0);
    teletype("one\r\ntwo\r\nthree");
    pc::Registers registers;
    registers.al() = 1;
    registers.bh() = 0x1F;
    registers.cx = 0x0000;  // rows 0-2, columns 0-9
    registers.dx = 0x0209;
    videoCall(0x06, registers);
    EXPECT_EQ(pc::testing::rowText(0), "two");
    EXPECT_EQ(pc::testing::rowText(1), "three");
    EXPECT_EQ(pc::testing::cellAt(0, 2), (pc::testing::Cell{' ', 0x1F}));
    EXPECT_EQ(pc::testing::cellAt(10, 2), (pc::testing::Cell{' ', 0x07}));
}

TEST_F(ScreenMode, StartsWhenAProgramThatDrewPollsTheKeyboardAndTakesItsOutput) {
    // Given a program that printed a line before it drew anything
    dos::printf("before\n");
    EXPECT_FALSE(pc::testing::screenModeActive());

    // When it draws into video memory and polls the keyboard
    pc::pokeb(0xB800, 0, 'X');
    dos::kbhit();

    // Then screen mode is on and standard output goes to the screen at the cursor
    EXPECT_TRUE(pc::testing::screenModeActive());
    dos::printf("hello\nworld");
    EXPECT_EQ(pc::testing::rowText(0), "hello");
    EXPECT_EQ(pc::testing::rowText(1), "world");
    EXPECT_EQ(pc::testing::cursor(), (pc::testing::Cursor{5, 1, true}));
}

TEST_F(ScreenMode, AChildProgramDrawsOnTheSameScreen) {
    testsupport::ScratchDirectory scratch;
    std::filesystem::create_symlink(testsupport::programPath("screen_program"),
                                    scratch.path() / "screen_program");
    setCursor(0, 10);
    std::string name = "screen_program";
    std::string mode = "draw";
    char* argv[] = {name.data(), mode.data(), nullptr};
    EXPECT_EQ(dos::spawnvp(dos::P_WAIT, "screen_program", argv), 0);
    // The child's box and its console line are on this program's screen
    EXPECT_EQ(pc::testing::textAt(2, 1, 3), "\xDA\xC4\xC4");
    EXPECT_EQ(pc::testing::cellAt(2, 1).attribute, 0x1E);
    EXPECT_EQ(pc::testing::rowText(10), "drawn");
}

}  // namespace
