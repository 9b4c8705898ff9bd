// GRAPHICS: drawing straight into the 80x25 colour text screen at B800:0000: filled
// rectangles, single-line boxes, dividers with T-shaped ends, boxes with a drop shadow and
// strings; the hardware cursor through the video BIOS; and bright backgrounds instead of
// blinking. It keeps no state and allocates nothing.
#pragma once

#include "common/types.hpp"

inline constexpr T_word16 SCREEN_WIDTH = 80;
inline constexpr T_word16 SCREEN_HEIGHT = 25;

// The text page: row y starts at byte y * 160, the cell of column x at y * 160 + x * 2;
// a cell is the character (code page 437), then the attribute.
inline constexpr T_word16 SCREEN_SEGMENT = 0xB800;
inline constexpr T_word16 SCREEN_BYTES_PER_CELL = 2;
inline constexpr T_word16 SCREEN_BYTES_PER_ROW = SCREEN_WIDTH * SCREEN_BYTES_PER_CELL;

// Box-drawing characters of code page 437.
inline constexpr T_byte8 GR_CHAR_TOP_LEFT = 0xDA;       // ┌
inline constexpr T_byte8 GR_CHAR_TOP_RIGHT = 0xBF;      // ┐
inline constexpr T_byte8 GR_CHAR_BOTTOM_LEFT = 0xC0;    // └
inline constexpr T_byte8 GR_CHAR_BOTTOM_RIGHT = 0xD9;   // ┘
inline constexpr T_byte8 GR_CHAR_HORIZONTAL = 0xC4;     // ─
inline constexpr T_byte8 GR_CHAR_VERTICAL = 0xB3;       // │
inline constexpr T_byte8 GR_CHAR_DIVIDER_LEFT = 0xC3;   // ├
inline constexpr T_byte8 GR_CHAR_DIVIDER_RIGHT = 0xB4;  // ┤

// Rectangles include both corners. No clipping: the checks stop the program instead.
void GrDrawRectangle(T_word16 x1, T_word16 y1, T_word16 x2, T_word16 y2, T_byte8 attribute,
                     T_byte8 character);

// Writes the string into consecutive cells from (x, y); past column 79 it goes on at column
// 0 of the next row.
void GrDrawText(T_word16 x, T_word16 y, const char* p_text, T_byte8 attribute);

// The single-line frame; the cells inside are left as they are.
void GrDrawBox(T_word16 x1, T_word16 y1, T_word16 x2, T_word16 y2, T_byte8 attribute);

// On row y: a horizontal line from x1 to x2 with T-shaped ends that join a box's edges.
void GrDrawDivider(T_word16 x1, T_word16 y, T_word16 x2, T_byte8 attribute);

// A framed, filled box with a shadow two columns wide on the right and one row deep below,
// so x2 must stay at 77 or less and y2 at 23 or less.
void GrDrawShadedBox(T_word16 x1, T_word16 y1, T_word16 x2, T_word16 y2, T_byte8 boxAttribute,
                     T_byte8 fillCharacter, T_byte8 shadowAttribute, T_byte8 shadowCharacter);

// Moves the hardware cursor of display page 0 (shape and visibility unchanged).
void GrSetCursorPosition(T_word16 x, T_word16 y);

// Makes attribute bit 7 select bright backgrounds instead of blinking, and lets the line
// characters join across the ninth pixel column.
void GrDisableBlink();
