// The renderer: turns the text screen into the bytes that show it on a terminal. It keeps
// the last frame sent and sends only the cells that changed, moving the cursor only where
// changed cells do not follow each other and changing colours only where the attribute
// does. Characters are code page 437 glyphs in UTF-8; colours are the VGA's sixteen, in
// truecolor, or the nearest of 256 or of the 16 ANSI colours, as the terminal can; bit 7 of
// an attribute blinks or selects a bright background as the attribute controller says.
// A terminal smaller than the screen gets a one-line notice instead. Pure logic: the
// terminal's control strings are passed in.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "machine/devices/video/text_frame.hpp"

namespace pc::terminal {

enum class ColourDepth : std::uint8_t { ansi16, palette256, truecolor };

// The terminfo strings the renderer needs.
struct TerminalStrings {
    std::string clearScreen;    // clear
    std::string cursorAddress;  // cup, with the row and column as parameters
    std::string hideCursor;     // civis
    std::string showCursor;     // cnorm
};

using Frame = video::Frame;

class Renderer {
public:
    Renderer(TerminalStrings strings, ColourDepth depth) : strings_(std::move(strings)), depth_(depth) {}

    // The bytes that bring the terminal from the last frame sent to `frame` (empty when
    // nothing changed), for a terminal of the given size.
    std::string render(const Frame& frame, int terminalColumns, int terminalRows);

    // The next render draws the whole screen (after a resize, a hand-over or a resume).
    void invalidate();

private:
    void moveTo(std::string& out, int row, int column);
    void drawCell(std::string& out, const Frame& frame, int index);
    void placeCursor(std::string& out, const Frame& frame);

    TerminalStrings strings_;
    ColourDepth depth_;
    std::optional<Frame> last_;
    int pen_ = -1;                    // the attribute the terminal draws with; -1 unknown
    std::optional<int> cursorIndex_;  // where the terminal's cursor stands, if known
    std::optional<bool> cursorShown_;
    bool noticeShown_ = false;
    int noticeColumns_ = 0;
    int noticeRows_ = 0;
};

// The SGR sequence that draws with a VGA attribute.
std::string attributeSequence(std::uint8_t attribute, bool blink, ColourDepth depth);

// The VGA colour `index` (0-15) as 0xRRGGBB.
std::uint32_t vgaColour(int index);

}  // namespace pc::terminal
