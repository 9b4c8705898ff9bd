// The tmux screen decoder that setup's end-to-end tests read the screen with: colours in
// every form a terminal reports them, mapped back to VGA colours.
#include <gtest/gtest.h>

#include "tests/support/screen_checks.hpp"
#include "tests/support/tmux_screen.hpp"

namespace {

using testsupport::ScreenCapture;

TEST(ScreenCapture, ColoursInEveryFormBecomeVgaAttributes) {
    const struct {
        const char* sgr;
        int attribute;
    } cases[] = {
        {"\x1b[38;2;170;170;170;48;2;0;0;0m", 0x07},    // true colour, exact
        {"\x1b[38;2;255;255;85;48;2;0;0;170m", 0x1E},   // yellow on blue
        {"\x1b[38;2;250;250;90;48;2;10;0;160m", 0x1E},  // nearest
        {"\x1b[38;5;9;48;5;4m", 0x1C},                  // 256 colours: system colours
        {"\x1b[38;5;231;48;5;16m", 0x0F},               // 256 colours: the cube
        {"\x1b[34;47m", 0x71},                          // 16 colours
        {"\x1b[93;101m", 0xCE},                         // bright 16 colours
        {"\x1b[31m\x1b[0m", 0x07},                      // reset
    };
    for (const auto& colourCase : cases) {
        const ScreenCapture screen(std::string(colourCase.sgr) + "A\n");
        EXPECT_EQ(screen.cell(0, 0).character, "A");
        EXPECT_EQ(screen.cell(0, 0).attribute(), colourCase.attribute) << colourCase.sgr + 1;
    }
}

TEST(ScreenCapture, CellsHoldOneCharacterEachAndColoursCarryAcrossLines) {
    const ScreenCapture screen("\x1b[38;2;0;0;170;48;2;170;170;170m\u2592x \n y  \n");
    EXPECT_EQ(screen.rows(), 2);
    EXPECT_EQ(screen.textAt(0, 0, 3), "\u2592x ");
    EXPECT_EQ(screen.cell(1, 1).character, "y");
    EXPECT_EQ(screen.cell(1, 1).attribute(), 0x71);
    EXPECT_EQ(screen.rowText(1), " y");
    EXPECT_EQ(screen.rowOf("y"), 1);
    EXPECT_EQ(screen.columnOf(0, "x"), 1);
    EXPECT_TRUE(screen.hasAttribute(0, 0, 3, 0x71));
    EXPECT_EQ(screen.cell(70, 5).character, " ");  // outside the capture: a blank
}

// The checks that decide when a screen is awaited: their failures say no, and fail no test.
TEST(ScreenChecks, FailedChecksSayNoAndFailNothing) {
    const ScreenCapture screen("menu\n");
    EXPECT_TRUE(testsupport::passes([&] { EXPECT_EQ(screen.rowOf("menu"), 0); }));
    EXPECT_FALSE(testsupport::passes([&] { EXPECT_EQ(screen.rowOf("menu"), 1); }));
    EXPECT_FALSE(testsupport::passes([&] {
        ASSERT_NE(screen.rowOf("title"), -1);
        ADD_FAILURE() << "not reached";
    }));
}

}  // namespace
