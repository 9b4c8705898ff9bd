// The renderer's output decoded by a terminal emulator (libvterm): characters, both colours
// in each colour depth, bright backgrounds or blinking, the cursor, and frames that send
// only the cells that changed.
#include <gtest/gtest.h>

#include <string>

#include "machine/terminal/renderer.hpp"
#include "tests/support/vterm_screen.hpp"

namespace {

using pc::terminal::ColourDepth;
using pc::terminal::Frame;
using pc::terminal::Renderer;
using pc::terminal::TerminalStrings;

// xterm's terminfo strings.
TerminalStrings xtermStrings() {
    return TerminalStrings{"\x1b[H\x1b[2J", "\x1b[%i%p1%d;%p2%dH", "\x1b[?25l", "\x1b[?12l\x1b[?25h"};
}

Frame blankFrame() {
    Frame frame;
    frame.cells.fill(pc::video::Cell{' ', 0x07});
    return frame;
}

void put(Frame& frame, int column, int row, const char* text, std::uint8_t attribute) {
    for (; *text != '\0'; ++text)
        frame.cells[row * 80 + column++] = pc::video::Cell{static_cast<std::uint8_t>(*text), attribute};
}

TEST(Renderer, AFullFrameShowsCharactersColoursAndTheCursor) {
    // Given a frame with a box corner, a shade, text in yellow on blue, and the cursor
    Frame frame = blankFrame();
    put(frame, 0, 0, "\xDA\xC4\xBF\xB1", 0x1E);
    put(frame, 10, 24, "end", 0x4F);
    frame.cursorColumn = 12;
    frame.cursorRow = 5;

    // When it is rendered for a truecolor terminal of 100x30
    Renderer renderer(xtermStrings(), ColourDepth::truecolor);
    testsupport::VtermScreen terminal(30, 100);
    terminal.feed(renderer.render(frame, 100, 30));

    // Then every cell reads back with its glyph and the exact VGA colours
    EXPECT_EQ(terminal.rowText(0), "\u250C\u2500\u2510\u2592");
    EXPECT_EQ(terminal.cell(0, 0).foreground, 0xFFFF55u);
    EXPECT_EQ(terminal.cell(0, 0).background, 0x0000AAu);
    EXPECT_EQ(terminal.rowText(24), "          end");
    EXPECT_EQ(terminal.cell(24, 10).foreground, 0xFFFFFFu);
    EXPECT_EQ(terminal.cell(24, 10).background, 0xAA0000u);
    EXPECT_EQ(terminal.cell(12, 40).background, 0x000000u);
    EXPECT_EQ(terminal.cursor().row, 5);
    EXPECT_EQ(terminal.cursor().col, 12);
    EXPECT_TRUE(terminal.cursorVisible());
}

TEST(Renderer, AttributeBit7IsABrightBackgroundOrBlinking) {
    Frame frame = blankFrame();
    put(frame, 0, 0, "X", 0xE0);  // black on background 14 (or 6, blinking)
    frame.blink = false;
    Renderer renderer(xtermStrings(), ColourDepth::truecolor);
    testsupport::VtermScreen terminal(25, 80);
    terminal.feed(renderer.render(frame, 80, 25));
    EXPECT_EQ(terminal.cell(0, 0).background, 0xFFFF55u);
    EXPECT_FALSE(terminal.cell(0, 0).blink);

    // When blinking is switched on, the cell is sent again with the dark background
    frame.blink = true;
    terminal.feed(renderer.render(frame, 80, 25));
    EXPECT_EQ(terminal.cell(0, 0).background, 0xAA5500u);
    EXPECT_TRUE(terminal.cell(0, 0).blink);
    EXPECT_EQ(terminal.cell(0, 0).foreground, 0x000000u);
}

TEST(Renderer, FewerColoursGiveTheNearestPaletteEntryOrTheAnsiColour) {
    Frame frame = blankFrame();
    put(frame, 0, 0, "a", 0x1E);  // yellow on blue
    put(frame, 1, 0, "b", 0x6A);  // light green on brown
    struct Case {
        ColourDepth depth;
        int yellow, blue, lightGreen, brown;
    };
    // 256 colours: the cube entries nearest to FFFF55, 0000AA, 55FF55, AA5500; 16 colours:
    // ANSI's numbering (red, green, blue order).
    for (const Case& given :
         {Case{ColourDepth::palette256, 227, 19, 83, 130}, Case{ColourDepth::ansi16, 11, 4, 10, 3}}) {
        Renderer renderer(xtermStrings(), given.depth);
        testsupport::VtermScreen terminal(25, 80);
        terminal.feed(renderer.render(frame, 80, 25));
        EXPECT_EQ(terminal.cell(0, 0).foregroundIndex, given.yellow);
        EXPECT_EQ(terminal.cell(0, 0).backgroundIndex, given.blue);
        EXPECT_EQ(terminal.cell(0, 1).foregroundIndex, given.lightGreen);
        EXPECT_EQ(terminal.cell(0, 1).backgroundIndex, given.brown);
    }
}

TEST(Renderer, LaterFramesSendOnlyTheCellsThatChanged) {
    Frame frame = blankFrame();
    put(frame, 0, 3, "menu", 0x1F);
    Renderer renderer(xtermStrings(), ColourDepth::truecolor);
    testsupport::VtermScreen terminal(25, 80);
    terminal.feed(renderer.render(frame, 80, 25));
    EXPECT_EQ(renderer.render(frame, 80, 25), "");

    // Given a mark on the terminal where the frame did not change
    terminal.feed("\x1b[11;11Hmark");
    // When two cells change, the mark survives the next frame: nothing else was sent
    put(frame, 1, 3, "E", 0x1F);
    put(frame, 2, 3, "N", 0x1F);
    frame.cursorColumn = 3;
    frame.cursorRow = 3;
    const std::string update = renderer.render(frame, 80, 25);
    terminal.feed(update);
    EXPECT_EQ(terminal.rowText(3), "mENu");
    EXPECT_EQ(terminal.rowText(10), "          mark");
    EXPECT_EQ(terminal.cursor().col, 3);
    EXPECT_EQ(update.find("\x1b[2J"), std::string::npos);
}

TEST(Renderer, ATerminalTooSmallGetsANoticeThenTheScreenOnceResized) {
    Frame frame = blankFrame();
    put(frame, 0, 0, "title", 0x07);
    Renderer renderer(xtermStrings(), ColourDepth::ansi16);
    testsupport::VtermScreen small(20, 60);
    small.feed(renderer.render(frame, 60, 20));
    EXPECT_EQ(small.rowText(0, 60), "Make the terminal at least 80x25 (it is 60x20).");
    EXPECT_EQ(renderer.render(frame, 60, 20), "");

    testsupport::VtermScreen resized(25, 80);
    resized.feed(renderer.render(frame, 80, 25));
    EXPECT_EQ(resized.rowText(0), "title");
}

TEST(Renderer, AHiddenCursorIsHidden) {
    Frame frame = blankFrame();
    frame.cursorVisible = false;
    Renderer renderer(xtermStrings(), ColourDepth::truecolor);
    testsupport::VtermScreen terminal(25, 80);
    terminal.feed(renderer.render(frame, 80, 25));
    EXPECT_FALSE(terminal.cursorVisible());
}

}  // namespace
