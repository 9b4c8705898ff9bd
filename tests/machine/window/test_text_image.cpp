// The text screen drawn off screen: glyph pixels in the cell's two colours, the ninth
// column of the line-drawing characters, attribute bit 7 blinking or bright, and the
// cursor's lines, checked pixel by pixel with a font whose glyphs are known.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/window/text_image.hpp"
#include "tests/machine/window/window_fixture.hpp"
#include "tests/support/scratch.hpp"

namespace {

using pc::video::Cell;
using pc::video::Frame;
using pc::window::BlinkPhase;
using pc::window::TextImage;
using pc::window::VgaFont;

using namespace testsupport;

Frame blankFrame() {
    Frame frame;
    frame.cells.fill(Cell{' ', 0x07});
    frame.cursorVisible = false;
    return frame;
}

// The nine pixels of one line of the cell at (column, row) as '#' (colour `ink`) and '.'.
std::string cellLine(const TextImage& image, int column, int row, int line, std::uint32_t ink) {
    std::string text;
    for (int x = 0; x < 9; ++x) text += image.pixel(column * 9 + x, row * 16 + line) == ink ? '#' : '.';
    return text;
}

class TextImageTest : public ::testing::Test {
protected:
    testsupport::ScratchDirectory scratch_;
    VgaFont font_ = edgesFont();
    Frame frame_ = blankFrame();
    TextImage image_;
};

TEST_F(TextImageTest, GlyphsTakeTheForegroundAndTheRestTheBackground) {
    frame_.cells[1 * 80 + 2] = Cell{'X', 0x1E};  // yellow on blue at column 2, row 1
    image_.drawFrame(font_, frame_);
    for (int line = 0; line < 16; ++line) EXPECT_EQ(cellLine(image_, 2, 1, line, kYellow), "#......#.");
    EXPECT_EQ(image_.pixel(2 * 9 + 1, 16), kBlue);
    EXPECT_EQ(image_.pixel(2 * 9 + 8, 16), kBlue);  // the ninth column of a letter is background
    EXPECT_EQ(image_.pixel(0, 0), kBlack);          // a blank cell in light grey on black
    EXPECT_EQ(image_.pixel(719, 399), kBlack);
    EXPECT_EQ(image_.pixels().size(), 720u * 400u);
}

TEST_F(TextImageTest, TheNinthColumnRepeatsTheEighthForLineDrawingOnlyWithLineGraphics) {
    const struct {
        std::uint8_t character;
        bool lineGraphics;
        const char* line;
    } cases[] = {
        {0xBF, true, "#......#."},  // just below the range
        {0xC0, true, "#......##"},  {0xC4, true, "#......##"},
        {0xDF, true, "#......##"},  {0xE0, true, "#......#."},  // just above
        {0xC4, false, "#......#."},
    };
    for (const auto& lineCase : cases) {
        frame_.cells[0] = Cell{lineCase.character, 0x07};
        frame_.lineGraphics = lineCase.lineGraphics;
        image_.drawFrame(font_, frame_);
        EXPECT_EQ(cellLine(image_, 0, 0, 5, kLightGrey), lineCase.line)
            << std::hex << int(lineCase.character);
    }
}

TEST_F(TextImageTest, Bit7BlinksTheCharacterOrBrightensTheBackground) {
    frame_.cells[0] = Cell{'X', 0x9E};
    // Blinking: the background is blue, and the character is gone in the hidden phase
    image_.drawFrame(font_, frame_, BlinkPhase{true, true});
    EXPECT_EQ(cellLine(image_, 0, 0, 3, kYellow), "#......#.");
    EXPECT_EQ(image_.pixel(1, 3), kBlue);
    image_.drawFrame(font_, frame_, BlinkPhase{false, true});
    EXPECT_EQ(cellLine(image_, 0, 0, 3, kBlue), "#########");
    // Bright backgrounds: bright blue, and the character stays in every phase
    frame_.blink = false;
    image_.drawFrame(font_, frame_, BlinkPhase{false, true});
    EXPECT_EQ(cellLine(image_, 0, 0, 3, kYellow), "#......#.");
    EXPECT_EQ(image_.pixel(1, 3), kBrightBlue);
}

TEST_F(TextImageTest, TheCursorIsItsScanLinesInTheForegroundWhileShown) {
    frame_.cells[3 * 80 + 4] = Cell{' ', 0x1E};
    frame_.cursorVisible = true;
    frame_.cursorColumn = 4;
    frame_.cursorRow = 3;
    const struct {
        int start, end;
        int first, last;  // the lines drawn
    } shapes[] = {
        {6, 7, 13, 14},    // the BIOS's underline is the VGA's
        {0, 7, 0, 15},     // a full block of an 8-line cell, doubled
        {14, 15, 14, 15},  // a shape of the 16-line cell as it is
        {7, 2, 1, 0},      // start after end: none
    };
    for (const auto& shape : shapes) {
        frame_.cursorStart = shape.start;
        frame_.cursorEnd = shape.end;
        image_.drawFrame(font_, frame_);
        for (int line = 0; line < 16; ++line) {
            const bool cursorLine = line >= shape.first && line <= shape.last;
            EXPECT_EQ(cellLine(image_, 4, 3, line, kYellow), cursorLine ? "#########" : ".........")
                << "shape " << shape.start << "-" << shape.end << " line " << line;
        }
    }
    // In the blink phase without the cursor, the cell is just its character
    frame_.cursorStart = 6;
    frame_.cursorEnd = 7;
    image_.drawFrame(font_, frame_, BlinkPhase{true, false});
    EXPECT_EQ(cellLine(image_, 4, 3, 13, kYellow), ".........");
}

}  // namespace
