// The frame a front end draws, read from video memory and the BIOS data area.
#include "machine/bios/screen_frame.hpp"

#include <cstring>

#include "machine/bios/int10.hpp"
#include "machine/core/memory_map.hpp"
#include "machine/devices/video/vga_text.hpp"
#include "machine/pc.hpp"

namespace pc::screen {

// Builds a snapshot by value: the cells are copied out, so later writes to video memory leave a
// returned frame unchanged.
video::Frame currentFrame() {
    video::Frame frame;
    // The frame's own array sets the byte count, so the text page must be at least that large.
    std::memcpy(frame.cells.data(), video::textPage(), sizeof frame.cells);
    const bios::video::CursorPosition cursor = bios::video::cursor();
    frame.cursorColumn = cursor.column;
    frame.cursorRow = cursor.row;
    frame.cursorVisible = bios::video::cursorVisible();
    const std::uint16_t shape = peek(map::kBiosDataSegment, bios::video::kCursorShape);
    frame.cursorStart = shape >> 8 & 0x1F;
    frame.cursorEnd = shape & 0x1F;
    frame.blink = video::blinkEnabled();
    frame.lineGraphics =
        (video::attributeController().registers[video::kModeControlRegister] & video::kLineGraphics) != 0;
    return frame;
}

}  // namespace pc::screen
