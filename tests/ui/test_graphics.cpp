// Drawing into the text page: rectangles, boxes, dividers, shaded boxes and strings cell by
// cell, the cursor through the video BIOS, and the checks that stop a drawing off the screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/pc.hpp"
#include "machine/testing.hpp"
#include "tests/support/failure_log.hpp"
#include "tests/ui/screen_cells.hpp"
#include "ui/graphics.hpp"

namespace {

using testing::ExitedWithCode;
using testsupport::Cell;
using testsupport::CellAt;
using testsupport::FailurePattern;

// No drawing in these tests writes this pair of character and attribute, so a cell that still
// equals it was left untouched.
constexpr Cell BACKGROUND{'.', 0x07};
constexpr T_byte8 ATTRIBUTE = 0x1E;

class Graphics : public testing::Test {
protected:
    testsupport::SharedScratch scratch_;
    // The page is filled again before each test, so nothing an earlier test drew can pass for the
    // drawing under test.
    void SetUp() override { testsupport::FillScreen(BACKGROUND); }
};

TEST_F(Graphics, ARectangleFillsEveryCellBetweenItsCornersAndTheWholeScreenFits) {
    GrDrawRectangle(3, 2, 5, 4, ATTRIBUTE, '#');
    // The scan reaches one cell beyond the rectangle on every side, columns 2-6 and rows 1-5, so a
    // corner treated as exclusive or an edge drawn one cell too far both show up.
    for (T_word16 y = 1; y <= 5; y++) {
        for (T_word16 x = 2; x <= 6; x++) {
            const bool inside = x >= 3 && x <= 5 && y >= 2 && y <= 4;
            EXPECT_EQ(CellAt(x, y), (inside ? Cell{'#', ATTRIBUTE} : BACKGROUND)) << x << "," << y;
        }
    }

    // Column 79 and row 24 are the last ones allowed; the off-screen cases below go one further,
    // to 80 and 25, and are stopped.
    GrDrawRectangle(0, 0, 79, 24, 0x07, ' ');
    EXPECT_EQ(CellAt(0, 0), (Cell{' ', 0x07}));
    EXPECT_EQ(CellAt(79, 24), (Cell{' ', 0x07}));
}

TEST_F(Graphics, ABoxDrawsItsFrameAndLeavesItsInsideAlone) {
    GrDrawBox(10, 5, 20, 8, ATTRIBUTE);

    EXPECT_EQ(CellAt(10, 5), (Cell{0xDA, ATTRIBUTE}));
    EXPECT_EQ(CellAt(20, 5), (Cell{0xBF, ATTRIBUTE}));
    EXPECT_EQ(CellAt(10, 8), (Cell{0xC0, ATTRIBUTE}));
    EXPECT_EQ(CellAt(20, 8), (Cell{0xD9, ATTRIBUTE}));
    for (T_word16 x = 11; x <= 19; x++) {
        EXPECT_EQ(CellAt(x, 5), (Cell{0xC4, ATTRIBUTE}));
        EXPECT_EQ(CellAt(x, 8), (Cell{0xC4, ATTRIBUTE}));
        // Rows 6 and 7 are all that lies between the borders at 5 and 8. They keep the background
        // because a plain box draws only its outline, unlike the shaded box.
        EXPECT_EQ(CellAt(x, 6), BACKGROUND);
        EXPECT_EQ(CellAt(x, 7), BACKGROUND);
    }
    for (T_word16 y : {6, 7}) {
        EXPECT_EQ(CellAt(10, y), (Cell{0xB3, ATTRIBUTE}));
        EXPECT_EQ(CellAt(20, y), (Cell{0xB3, ATTRIBUTE}));
    }
    EXPECT_EQ(CellAt(9, 5), BACKGROUND);
    EXPECT_EQ(CellAt(21, 8), BACKGROUND);
}

TEST_F(Graphics, ADividerJoinsTheEdgesOfItsRow) {
    // The end columns get joining characters, 0xC3 and 0xB4, in place of the 0xB3 of a box's
    // sides, so a divider given the box's own left and right columns merges with its frame.
    GrDrawDivider(10, 7, 20, ATTRIBUTE);
    EXPECT_EQ(CellAt(10, 7), (Cell{0xC3, ATTRIBUTE}));
    EXPECT_EQ(CellAt(20, 7), (Cell{0xB4, ATTRIBUTE}));
    for (T_word16 x = 11; x <= 19; x++) EXPECT_EQ(CellAt(x, 7), (Cell{0xC4, ATTRIBUTE}));
    EXPECT_EQ(CellAt(9, 7), BACKGROUND);
    EXPECT_EQ(CellAt(21, 7), BACKGROUND);
    EXPECT_EQ(CellAt(15, 6), BACKGROUND);
}

TEST_F(Graphics, AShadedBoxIsFilledAndCastsItsShadowRightAndBelow) {
    // The shadow is the box moved two columns right and one row down: 10-20 by 5-10 becomes 12-22
    // by 6-11. What the box leaves visible of it is columns 21-22 beside it and row 11 below it.
    GrDrawShadedBox(10, 5, 20, 10, ATTRIBUTE, ' ', 0x00, ' ');

    const Cell shadow{' ', 0x00};
    EXPECT_EQ(CellAt(10, 5), (Cell{0xDA, ATTRIBUTE}));
    EXPECT_EQ(CellAt(20, 10), (Cell{0xD9, ATTRIBUTE}));
    for (T_word16 y = 6; y <= 9; y++) {
        for (T_word16 x = 11; x <= 19; x++) EXPECT_EQ(CellAt(x, y), (Cell{' ', ATTRIBUTE}));
    }
    for (T_word16 y = 6; y <= 11; y++) {
        EXPECT_EQ(CellAt(21, y), shadow) << y;
        EXPECT_EQ(CellAt(22, y), shadow) << y;
    }
    for (T_word16 x = 12; x <= 20; x++) EXPECT_EQ(CellAt(x, 11), shadow) << x;
    // These cells bound the shadow: it starts one row below the box's top, ends at column 22, and
    // leaves columns 10 and 11 free in the row beneath.
    EXPECT_EQ(CellAt(21, 5), BACKGROUND);
    EXPECT_EQ(CellAt(23, 6), BACKGROUND);
    EXPECT_EQ(CellAt(11, 11), BACKGROUND);
    EXPECT_EQ(CellAt(10, 11), BACKGROUND);
}

TEST_F(Graphics, TextRunsOnFromTheEndOfARowToTheStartOfTheNext) {
    // Five columns remain from 75 to 79, so the digits 0-4 end row 3 and 5-9 take columns 0-4 of
    // row 4. The dots in the expected rows are background on either side of the text.
    GrDrawText(75, 3, "0123456789", ATTRIBUTE);
    EXPECT_EQ(testsupport::RowText(3, 74, 79), ".01234");
    EXPECT_EQ(testsupport::RowText(4, 0, 5), "56789.");
    EXPECT_EQ(CellAt(79, 3), (Cell{'4', ATTRIBUTE}));
    EXPECT_EQ(CellAt(0, 4), (Cell{'5', ATTRIBUTE}));
}

pc::Registers g_videoCall;
int g_videoCalls = 0;
void RecordVideoCall(pc::Registers& registers) {
    // The registers are copied so that the test can examine them after the interrupt has returned.
    // The call is not passed on to the video BIOS.
    g_videoCall = registers;
    g_videoCalls++;
}

TEST_F(Graphics, TheCursorIsPlacedOnPageZeroThroughTheVideoBios) {
    const pc::FarPtr videoBios = pc::getvect(0x10);
    pc::setvect(0x10, RecordVideoCall);
    GrSetCursorPosition(79, 24);
    // The vector goes back before the first assertion, because a failing ASSERT leaves the test at
    // once and would skip the restoring.
    pc::setvect(0x10, videoBios);  // later tests use the video BIOS again
    ASSERT_EQ(g_videoCalls, 1);
    // Function 2 of the video interrupt sets the cursor, taking the page in BH, the row in DH and
    // the column in DL.
    EXPECT_EQ(g_videoCall.ah(), 0x02);
    EXPECT_EQ(g_videoCall.bh(), 0);
    EXPECT_EQ(g_videoCall.dh(), 24);
    EXPECT_EQ(g_videoCall.dl(), 79);
}

TEST_F(Graphics, WithoutBlinkingAttributeBitSevenBrightensTheBackgroundAndLinesJoin) {
    pc::testing::useHeadlessScreen();
    GrDisableBlink();
    // Both settings are read from the machine, since they change how cells are shown and not what
    // the cells contain.
    EXPECT_FALSE(pc::testing::blinkEnabled());
    EXPECT_TRUE(pc::testing::lineGraphicsEnabled());
}

// The draw member is a plain function pointer, so each lambda captures nothing and carries its
// coordinates as constants. The condition is the text of the check expected in the failure log.
struct OffScreenCase {
    const char* what;
    void (*draw)();
    const char* condition;
};

// Each case breaks a single limit and keeps the others, so the logged condition is unambiguous. In
// the two shadow cases the box itself fits: right edge 78 plus 2 gives 80, and bottom 24 plus 1
// gives 25. The too narrow and too low boxes span a difference of 2 where 3 is required.
const std::vector<OffScreenCase> OFF_SCREEN_CASES = {
    {"rectangle past the right edge", [] { GrDrawRectangle(0, 0, 80, 24, 0x07, ' '); }, "x2 < SCREEN_WIDTH"},
    {"rectangle past the bottom", [] { GrDrawRectangle(0, 0, 79, 25, 0x07, ' '); }, "y2 < SCREEN_HEIGHT"},
    {"rectangle right to left", [] { GrDrawRectangle(5, 0, 4, 0, 0x07, ' '); }, "x1 <= x2"},
    {"rectangle bottom to top", [] { GrDrawRectangle(0, 5, 0, 4, 0x07, ' '); }, "y1 <= y2"},
    {"box past the right edge", [] { GrDrawBox(70, 0, 80, 5, 0x07); }, "x2 < SCREEN_WIDTH"},
    {"box bottom to top", [] { GrDrawBox(0, 5, 10, 4, 0x07); }, "y1 <= y2"},
    {"shaded box whose shadow passes the edge", [] { GrDrawShadedBox(60, 5, 78, 10, 0x1E, ' ', 0, ' '); },
     "x2 < SCREEN_WIDTH"},
    {"shaded box whose shadow passes the bottom", [] { GrDrawShadedBox(10, 15, 20, 24, 0x1E, ' ', 0, ' '); },
     "y2 < SCREEN_HEIGHT"},
    {"shaded box too narrow", [] { GrDrawShadedBox(10, 5, 12, 10, 0x1E, ' ', 0, ' '); }, "(x2-x1) >= 3"},
    {"shaded box too low", [] { GrDrawShadedBox(10, 5, 20, 7, 0x1E, ' ', 0, ' '); }, "(y2-y1) >= 3"},
    {"divider of one column", [] { GrDrawDivider(5, 3, 5, 0x07); }, "x1 < x2"},
    {"divider past the right edge", [] { GrDrawDivider(5, 3, 80, 0x07); }, "x2 < SCREEN_WIDTH"},
    {"divider below the screen", [] { GrDrawDivider(5, 25, 10, 0x07); }, "y1 < SCREEN_HEIGHT"},
    {"text right of the screen", [] { GrDrawText(80, 0, "x", 0x07); }, "x < SCREEN_WIDTH"},
    {"text below the screen", [] { GrDrawText(0, 25, "x", 0x07); }, "y < SCREEN_HEIGHT"},
    {"cursor right of the screen", [] { GrSetCursorPosition(80, 0); }, "x < SCREEN_WIDTH"},
    {"cursor below the screen", [] { GrSetCursorPosition(0, 25); }, "y < SCREEN_HEIGHT"},
};

TEST_F(Graphics, DrawingOffTheScreenStopsWithTheCheckThatFailed) {
    for (const OffScreenCase& offScreen : OFF_SCREEN_CASES) {
        // EXPECT_EXIT runs the drawing in a child process, so its exit does not end the loop. The
        // empty pattern accepts any error output; which check failed is established from the log
        // instead.
        EXPECT_EXIT(offScreen.draw(), ExitedWithCode(3), "") << offScreen.what;
        EXPECT_THAT(testsupport::LoggedFailure(),
                    testing::ContainsRegex(FailurePattern(offScreen.condition, "GRAPHICS")))
            << offScreen.what;
    }
}

}  // namespace
