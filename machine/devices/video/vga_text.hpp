// The VGA in 80x25 colour text mode (mode 3), after IBM's VGA technical reference: the
// text page at B800:0000 (a character and an attribute byte per cell), and the attribute
// controller behind ports 3C0h/3C1h with its address/data flip-flop that a read of input
// status register 1 (3DAh) resets. Both live in the session's megabyte, so every program
// of the session sees one screen. Internal.
#pragma once

#include <cstdint>

namespace pc::video {

inline constexpr int kColumns = 80;
inline constexpr int kRows = 25;
inline constexpr int kCells = kColumns * kRows;
inline constexpr std::uint8_t kBlankCharacter = 0x20;
inline constexpr std::uint8_t kDefaultAttribute = 0x07;  // light grey on black

inline constexpr std::uint16_t kAttributeAddressPort = 0x3C0;  // index, then data
inline constexpr std::uint16_t kAttributeDataReadPort = 0x3C1;
inline constexpr std::uint16_t kInputStatusPort = 0x3DA;  // input status register 1

// Attribute controller address register (written to 3C0h in the address state).
enum AttributeAddress : std::uint8_t {
    kAttributeIndexMask = 0x1F,
    kPaletteAddressSource = 0x20,  // set: the palette is not being loaded, the screen shows
};

inline constexpr std::uint8_t kModeControlRegister = 0x10;
inline constexpr std::uint8_t kAttributeRegisterCount = 0x15;

// Attribute mode control register (index 10h).
enum ModeControl : std::uint8_t {
    kGraphicsMode = 0x01,
    kMonochrome = 0x02,
    kLineGraphics = 0x04,  // the ninth column of C0h-DFh repeats the eighth
    kBlinkEnable = 0x08,   // attribute bit 7 blinks; clear: bit 7 is a bright background
    kPanningCompatible = 0x20,
    kColour256 = 0x40,
    kPaletteBits54 = 0x80,
};

// Input status register 1 (3DAh).
enum InputStatus : std::uint8_t {
    kDisplayDisabled = 0x01,  // in a horizontal or vertical retrace
    kVerticalRetrace = 0x08,
};

struct Cell {
    std::uint8_t character;
    std::uint8_t attribute;
    friend bool operator==(Cell, Cell) = default;
};
static_assert(sizeof(Cell) == 2);

// The text page in this program's mapping of the megabyte.
Cell* textPage();

// The attribute controller's state, shared by the session.
struct AttributeController {
    std::uint8_t address;   // the index register, with kPaletteAddressSource
    std::uint8_t dataNext;  // 1 when the next 3C0h write is data
    std::uint8_t registers[kAttributeRegisterCount];
    std::uint8_t retraceToggle;
};
AttributeController& attributeController();

bool blinkEnabled();

// A new session's screen: blank cells in light grey, mode 3's attribute registers.
void initialiseSession();

// Attaches the ports (boot, main thread).
void install();

// True while every cell is still as the session started.
bool pageUntouched();

// A program polls the console: screen mode starts if it drew into video memory.
void noticeDrawing();

}  // namespace pc::video
