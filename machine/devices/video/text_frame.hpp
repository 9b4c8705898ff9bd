// A snapshot of the text screen as a front end shows it: the 80x25 cells, the cursor that
// the video BIOS placed and shaped, and the attribute controller's two modes that change
// how cells look. The terminal and the window front ends both draw from it.
#pragma once

#include <array>

#include "machine/devices/video/vga_text.hpp"

namespace pc::video {

struct Frame {
    std::array<Cell, kCells> cells{};
    int cursorColumn = 0;
    int cursorRow = 0;
    bool cursorVisible = true;
    // The cursor's first and last scan line as INT 10h function 01h set them (the BIOS's
    // 06h-07h by default: an underline).
    int cursorStart = 6;
    int cursorEnd = 7;
    bool blink = true;         // attribute bit 7 blinks; clear: a bright background
    bool lineGraphics = true;  // the ninth pixel column of C0h-DFh repeats the eighth
    friend bool operator==(const Frame&, const Frame&) = default;
};

}  // namespace pc::video
