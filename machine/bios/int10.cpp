// The video BIOS services of mode 3: mode set, cursor shape and position, scrolling,
// character access, teletype output, the mode query and the blink toggle.
#include "machine/bios/int10.hpp"

#include <algorithm>

#include "machine/core/memory_map.hpp"
#include "machine/core/screen_seam.hpp"
#include "machine/devices/video/vga_text.hpp"

namespace pc::bios::video {

namespace {

using pc::video::Cell;
using pc::video::kColumns;
using pc::video::kRows;

// Offsets in the BIOS data segment. initialiseData fills this whole group; after that the services
// here rewrite only kModeSelect.
constexpr std::uint16_t kVideoMode = 0x49;      // byte
constexpr std::uint16_t kScreenColumns = 0x4A;  // word
constexpr std::uint16_t kPageSize = 0x4C;       // word, bytes
constexpr std::uint16_t kActivePage = 0x62;     // byte
constexpr std::uint16_t kCrtcPort = 0x63;       // word
constexpr std::uint16_t kModeSelect = 0x65;     // byte, the CGA mode register's last value
constexpr std::uint16_t kLastRow = 0x84;        // byte, rows - 1

constexpr std::uint8_t kTextMode = 0x03;
constexpr std::uint16_t kDefaultCursorShape = 0x0607;
constexpr std::uint8_t kModeSelectBlink = 0x20;
constexpr std::uint8_t kKeepMemory = 0x80;  // in AL of a mode set: do not clear the page

enum Function : std::uint8_t {
    kSetMode = 0x00,
    kSetCursorShape = 0x01,
    kSetCursorPosition = 0x02,
    kGetCursor = 0x03,
    kScrollUp = 0x06,
    kScrollDown = 0x07,
    kReadCell = 0x08,
    kWriteCell = 0x09,
    kWriteCharacter = 0x0A,
    kTeletype = 0x0E,
    kGetMode = 0x0F,
    kPaletteFunctions = 0x10,
};
constexpr std::uint8_t kToggleBlink = 0x03;  // AL of function 10h; BL 0 bright backgrounds, 1 blink

constexpr std::uint8_t kBell = 0x07;
constexpr std::uint8_t kBackspace = 0x08;
constexpr std::uint8_t kLineFeed = 0x0A;
constexpr std::uint8_t kCarriageReturn = 0x0D;

// No bounds check: callers pass positions already limited by cursor() or by the clipping in
// scroll.
Cell& cellAt(int column, int row) { return pc::video::textPage()[row * kColumns + column]; }

// Stores page 0's position, row in the high byte: row 2, column 5 becomes 0x0205.
void setCursor(int column, int row) {
    poke(map::kBiosDataSegment, kCursorPositions, static_cast<std::uint16_t>(row << 8 | column));
}

// All four edges are inclusive, so top == bottom is a window one row high.
struct Window {
    int top, left, bottom, right;
};

// Scrolls the window by `lines` (up when positive); lines 0 or beyond its height blank it.
void scroll(Window window, int lines, std::uint8_t attribute) {
    // The edges come straight from a program's registers and may lie beyond the page. Clipping
    // comes before the height is taken, so a count is compared with the visible part only.
    window.bottom = std::min(window.bottom, kRows - 1);
    window.right = std::min(window.right, kColumns - 1);
    if (window.top > window.bottom || window.left > window.right) return;
    const int height = window.bottom - window.top + 1;
    // With lines equal to the height, every source row falls outside the window and every row is
    // blanked; the direction no longer matters.
    if (lines == 0 || std::abs(lines) >= height) lines = height;
    const int count = std::abs(lines);
    const bool up = lines > 0;
    for (int step = 0; step < height; ++step) {
        const int row = up ? window.top + step : window.bottom - step;
        const int source = up ? row + count : row - count;
        const bool inside = up ? source <= window.bottom : source >= window.top;
        for (int column = window.left; column <= window.right; ++column) {
            cellAt(column, row) =
                inside ? cellAt(column, source) : Cell{pc::video::kBlankCharacter, attribute};
        }
    }
}

// Blink is held twice, in the attribute controller's mode register and in the BIOS copy of the
// mode select byte; both change together, and their other bits are kept.
void setBlink(bool on) {
    pc::video::AttributeController& controller = pc::video::attributeController();
    std::uint8_t& mode = controller.registers[pc::video::kModeControlRegister];
    mode = static_cast<std::uint8_t>(on ? mode | pc::video::kBlinkEnable : mode & ~pc::video::kBlinkEnable);
    const std::uint8_t select = peekb(map::kBiosDataSegment, kModeSelect);
    pokeb(map::kBiosDataSegment, kModeSelect,
          static_cast<std::uint8_t>(on ? select | kModeSelectBlink : select & ~kModeSelectBlink));
}

// Only bit 7 of the mode is examined: 03h blanks the page, 83h leaves its contents. Cursor, shape
// and blink are reset either way.
void setMode(std::uint8_t mode) {
    if (!(mode & kKeepMemory)) scroll(Window{0, 0, kRows - 1, kColumns - 1}, 0, pc::video::kDefaultAttribute);
    setCursor(0, 0);
    poke(map::kBiosDataSegment, kCursorShape, kDefaultCursorShape);
    setBlink(true);
}

// Repeats a character from the cursor on without moving it. A null attribute leaves each cell's
// colours alone, and a count of 0 writes nothing.
void writeCells(std::uint8_t character, const std::uint8_t* attribute, int count) {
    const CursorPosition at = cursor();
    int index = at.row * kColumns + at.column;
    // The index runs on linearly, so a run passes from one row to the next: 4 characters from
    // column 78 of row 0 end in column 1 of row 1. It stops at the end of the page and does not
    // scroll.
    for (int written = 0; written < count && index < pc::video::kCells; ++written, ++index) {
        Cell& cell = pc::video::textPage()[index];
        cell.character = character;
        if (attribute != nullptr) cell.attribute = *attribute;
    }
}

void videoService(Registers& registers) {
    screen::touch();
    switch (registers.ah()) {
        case kSetMode: setMode(registers.al()); return;
        case kSetCursorShape: poke(map::kBiosDataSegment, kCursorShape, registers.cx); return;
        case kSetCursorPosition:
            // Only page 0 is shown; the positions of the others are kept as the BIOS keeps them.
            if (registers.bh() < 8) {
                poke(map::kBiosDataSegment, static_cast<std::uint16_t>(kCursorPositions + registers.bh() * 2),
                     registers.dx);
            }
            return;
        case kGetCursor:
            // Returns the stored word as it is, without the limits cursor() applies; pages above 7
            // report 0.
            registers.dx = registers.bh() < 8
                               ? peek(map::kBiosDataSegment,
                                      static_cast<std::uint16_t>(kCursorPositions + registers.bh() * 2))
                               : 0;
            registers.cx = peek(map::kBiosDataSegment, kCursorShape);
            return;
        case kScrollUp:
        case kScrollDown: {
            // The function number gives the sign: AL 3 means 3 for scroll up and -3 for scroll
            // down.
            const int lines =
                registers.al() == 0 ? 0 : (registers.ah() == kScrollUp ? registers.al() : -registers.al());
            scroll(Window{registers.ch(), registers.cl(), registers.dh(), registers.dl()}, lines,
                   registers.bh());
            return;
        }
        case kReadCell: {
            const CursorPosition at = cursor();
            const Cell cell = cellAt(at.column, at.row);
            // Attribute high, character low: an 'A' with attribute 07h gives 0x0741.
            registers.ax = static_cast<std::uint16_t>(cell.attribute << 8 | cell.character);
            return;
        }
        case kWriteCell: writeCells(registers.al(), &registers.bl(), registers.cx); return;
        case kWriteCharacter: writeCells(registers.al(), nullptr, registers.cx); return;
        case kTeletype: teletype(registers.al()); return;
        case kGetMode:
            registers.al() = kTextMode;
            registers.ah() = kColumns;
            registers.bh() = 0;
            return;
        case kPaletteFunctions:
            if (registers.al() == kToggleBlink) setBlink(registers.bl() != 0);
            return;
        default: return;
    }
}

}  // namespace

void initialiseData() {
    pokeb(map::kBiosDataSegment, kVideoMode, kTextMode);
    poke(map::kBiosDataSegment, kScreenColumns, kColumns);
    poke(map::kBiosDataSegment, kPageSize, 0x1000);
    pokeb(map::kBiosDataSegment, kActivePage, 0);
    poke(map::kBiosDataSegment, kCrtcPort, 0x3D4);
    // Includes kModeSelectBlink; setBlink(false) would turn 29h into 09h.
    pokeb(map::kBiosDataSegment, kModeSelect, 0x29);  // text, 80 columns, video on, blink
    pokeb(map::kBiosDataSegment, kLastRow, kRows - 1);
    poke(map::kBiosDataSegment, kCursorShape, kDefaultCursorShape);
    setCursor(0, 0);
}

// Programs can store any position, so each half is limited to the page here, on reading; the
// stored word stays unchanged.
CursorPosition cursor() {
    const std::uint16_t position = peek(map::kBiosDataSegment, kCursorPositions);
    return CursorPosition{std::min<int>(position & 0xFF, kColumns - 1),
                          std::min<int>(position >> 8, kRows - 1)};
}

// The start line is the high byte of the shape: 0607h shows the cursor, 2607h hides it.
bool cursorVisible() { return !((peek(map::kBiosDataSegment, kCursorShape) >> 8) & kCursorHidden); }

void teletype(std::uint8_t character) {
    CursorPosition at = cursor();
    switch (character) {
        case kBell: return;
        case kBackspace:
            // Backspace only moves the cursor: it erases nothing and stops at column 0 instead of
            // going up a row.
            if (at.column > 0) --at.column;
            break;
        case kCarriageReturn: at.column = 0; break;
        case kLineFeed: ++at.row; break;
        default:
            // The cell keeps its attribute, so text takes the colours already on the page.
            cellAt(at.column, at.row).character = character;
            // The wrap happens as soon as the last column is filled, so a character in the bottom
            // right cell scrolls the page at once.
            if (++at.column == kColumns) {
                at.column = 0;
                ++at.row;
            }
            break;
    }
    // cursor() limits the row and one character adds at most 1, so testing for equality is enough.
    // The attribute is passed by value, read before the scroll moves the bottom row; after a wrap
    // it comes from column 0.
    if (at.row == kRows) {
        // The new line takes the attribute of the cell the cursor was on.
        scroll(Window{0, 0, kRows - 1, kColumns - 1}, 1, cellAt(at.column, kRows - 1).attribute);
        at.row = kRows - 1;
    }
    setCursor(at.column, at.row);
}

// The handler keeps no state of its own between calls: it lives in the BIOS data area, the text
// page and the attribute controller.
InterruptHandler serviceHandler() { return videoService; }

}  // namespace pc::bios::video
