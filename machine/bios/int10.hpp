// The video BIOS (INT 10h) for the colour text mode: the cursor of page 0 in the BIOS data
// area, the teletype that standard output goes through in screen mode, scrolling and cell
// access. Internal.
#pragma once

#include <cstdint>

#include "machine/pc.hpp"

namespace pc::bios::video {

inline constexpr std::uint16_t kCursorPositions = 0x50;  // 8 words (column low, row high)
inline constexpr std::uint16_t kCursorShape = 0x60;      // word: end line low, start line high
inline constexpr std::uint8_t kCursorHidden = 0x20;      // in the start line: no cursor shown

struct CursorPosition {
    int column;
    int row;
};

// The video fields of a new session's BIOS data area (mode 3, cursor at the top left).
void initialiseData();

CursorPosition cursor();
bool cursorVisible();

// Writes a character as the teletype function does: CR, LF, backspace and bell act, other
// characters are drawn at the cursor, which moves on; the page scrolls at its end.
void teletype(std::uint8_t character);

InterruptHandler serviceHandler();

}  // namespace pc::bios::video
