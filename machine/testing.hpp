// The machine's test API: tests and scripts drive a program's screen without a terminal.
// They type on the keyboard (scan codes, or the bytes a terminal would send for keys) and
// read the text screen's cells, attributes and cursor; and they move the program's clock. Typing starts
// screen mode, headless when standard output is not a terminal. Call from the program's main line.
#pragma once

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace pc::testing {

// Screen mode stays in memory even when standard output is a terminal (a test program's
// own report goes there). Call before anything starts screen mode.
void useHeadlessScreen();

// The keyboard sends these scan code set 1 bytes; with interrupts enabled, the INT 09h
// handler (the BIOS's, or a program's own) has taken them all when this returns.
void typeScanCodes(std::span<const std::uint8_t> bytes);
void typeScanCodes(std::initializer_list<std::uint8_t> bytes);

// Types the keys a terminal sends these bytes for ("a", "\r", "\x1b[A" for Up, "\x01" for
// Ctrl-A, "\x1b" alone for Esc): each key is made and broken at once, with the Shift, Ctrl
// or Alt it needs made around it.
void typeTerminalBytes(std::string_view bytes);

struct Cell {
    std::uint8_t character;  // code page 437
    std::uint8_t attribute;  // foreground in bits 0-3, background in 4-7
    friend bool operator==(Cell, Cell) = default;
};

inline constexpr int kColumns = 80;
inline constexpr int kRows = 25;

Cell cellAt(int column, int row);

// The characters of `length` cells from (column, row) on, as code page 437 bytes.
std::string textAt(int column, int row, int length);

// A row's characters with the trailing blanks removed.
std::string rowText(int row);

struct Cursor {
    int column;
    int row;
    bool visible;
    friend bool operator==(Cursor, Cursor) = default;
};
Cursor cursor();

// The attribute controller's mode: bit 7 of an attribute blinks (true) or selects a bright
// background (false); line graphics join the box-drawing characters.
bool blinkEnabled();
bool lineGraphicsEnabled();

bool screenModeActive();

// The program's clock (dos::clock, dos::delay) reads `time` later from now on, as if the
// program had started that much earlier: waits on the clock, and a delay waiting now, end
// without the test waiting for them. Any thread may call it.
void advanceClock(std::chrono::milliseconds time);

// While on, each dos::delay moves the program's clock to its end at once instead of waiting
// for it: a dialogue with guard times runs through without the test waiting them out.
void moveClockThroughDelays(bool on);

}  // namespace pc::testing
