// Scan code set 1: the bytes the PC keyboard hands the 8042 and the BIOS reads from port 60h
// (the XT's codes, which the AT's controller translates its keyboard's codes into), after
// IBM's AT technical reference. A key goes down with its make code and comes up with the
// make code plus the break bit. The grey keys the enhanced keyboard added send E0 first;
// Pause sends E1 1D 45 E1 9D C5 when it goes down and nothing when it comes up.
#pragma once

#include <array>
#include <cstdint>

namespace pc::scan {

inline constexpr std::uint8_t kPrefixExtended = 0xE0;
inline constexpr std::uint8_t kPrefixPause = 0xE1;
inline constexpr std::uint8_t kBreakBit = 0x80;
inline constexpr std::array<std::uint8_t, 6> kPauseSequence = {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5};

// A key by its make code; a grey key (sent after E0) has kExtended added. kPause stands for
// the Pause key's own sequence.
using Key = std::uint16_t;
inline constexpr Key kExtended = 0x100;
inline constexpr Key kPause = 0x200;

// The byte of `key` without its E0.
constexpr std::uint8_t makeCode(Key key) { return static_cast<std::uint8_t>(key & 0x7F); }

// clang-format off
// The keys of the typewriter block, by row.
inline constexpr Key kEscape = 0x01;
inline constexpr Key k1 = 0x02, k2 = 0x03, k3 = 0x04, k4 = 0x05, k5 = 0x06, k6 = 0x07, k7 = 0x08,
                     k8 = 0x09, k9 = 0x0A, k0 = 0x0B, kMinus = 0x0C, kEquals = 0x0D, kBackspace = 0x0E;
inline constexpr Key kTab = 0x0F, kQ = 0x10, kW = 0x11, kE = 0x12, kR = 0x13, kT = 0x14, kY = 0x15,
                     kU = 0x16, kI = 0x17, kO = 0x18, kP = 0x19, kLeftBracket = 0x1A,
                     kRightBracket = 0x1B, kEnter = 0x1C;
inline constexpr Key kLeftCtrl = 0x1D, kA = 0x1E, kS = 0x1F, kD = 0x20, kF = 0x21, kG = 0x22,
                     kH = 0x23, kJ = 0x24, kK = 0x25, kL = 0x26, kSemicolon = 0x27,
                     kApostrophe = 0x28, kGrave = 0x29;
inline constexpr Key kLeftShift = 0x2A, kBackslash = 0x2B, kZ = 0x2C, kX = 0x2D, kC = 0x2E,
                     kV = 0x2F, kB = 0x30, kN = 0x31, kM = 0x32, kComma = 0x33, kPeriod = 0x34,
                     kSlash = 0x35, kRightShift = 0x36;
inline constexpr Key kLeftAlt = 0x38, kSpace = 0x39, kCapsLock = 0x3A;
inline constexpr Key kNonUsBackslash = 0x56;  // the 102-key keyboard's key beside left Shift

// The function keys: F1-F10 in a row, F11 and F12 added later.
inline constexpr Key kF1 = 0x3B, kF10 = 0x44, kF11 = 0x57, kF12 = 0x58;

// The locks, and the keypad (its digits double as the cursor keys while NumLock is off).
inline constexpr Key kNumLock = 0x45, kScrollLock = 0x46;
inline constexpr Key kKeypad7 = 0x47, kKeypad8 = 0x48, kKeypad9 = 0x49, kKeypadMinus = 0x4A,
                     kKeypad4 = 0x4B, kKeypad5 = 0x4C, kKeypad6 = 0x4D, kKeypadPlus = 0x4E,
                     kKeypad1 = 0x4F, kKeypad2 = 0x50, kKeypad3 = 0x51, kKeypad0 = 0x52,
                     kKeypadPeriod = 0x53, kKeypadMultiply = 0x37;
inline constexpr Key kSysReq = 0x54;  // Alt+PrintScreen

// The grey keys.
inline constexpr Key kKeypadEnter = kExtended | 0x1C, kRightCtrl = kExtended | 0x1D,
                     kKeypadDivide = kExtended | 0x35, kPrintScreen = kExtended | 0x37,
                     kRightAlt = kExtended | 0x38,
                     kBreak = kExtended | 0x46;  // Ctrl+Pause: E0 46, E0 C6
inline constexpr Key kHome = kExtended | 0x47, kUp = kExtended | 0x48, kPageUp = kExtended | 0x49,
                     kLeft = kExtended | 0x4B, kRight = kExtended | 0x4D, kEnd = kExtended | 0x4F,
                     kDown = kExtended | 0x50, kPageDown = kExtended | 0x51,
                     kInsert = kExtended | 0x52, kDelete = kExtended | 0x53;
inline constexpr Key kLeftWindows = kExtended | 0x5B, kRightWindows = kExtended | 0x5C,
                     kMenu = kExtended | 0x5D;
// clang-format on

// The function key Fn, 1 to 12.
constexpr Key functionKey(int number) {
    return number <= 10 ? static_cast<Key>(kF1 + number - 1) : static_cast<Key>(kF11 + number - 11);
}

}  // namespace pc::scan
