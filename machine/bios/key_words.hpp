// The INT 16h key words of a US keyboard: for a scan code set 1 key and the shift state,
// the word (scan code in the high byte, character in the low byte) the BIOS stores. Words
// that only the enhanced functions (INT 16h 10h/11h) return carry the character 0xF0, or a
// scan code above 0x84; grey keys carry 0xE0. Internal.
#pragma once

#include <cstdint>

namespace pc::bios::keyboard {

inline constexpr std::uint8_t kEnhancedOnlyCharacter = 0xF0;
inline constexpr std::uint8_t kGreyKeyCharacter = 0xE0;
inline constexpr std::uint8_t kLastStandardScan = 0x84;

// The word of a key going down, or 0 when it gives none. `extended`: after an E0 prefix.
// `shiftFlags`: the byte at 0040:0017. Keypad digits with Alt held give none here (they
// feed the Alt-numpad number instead).
std::uint16_t keyWord(std::uint8_t scan, bool extended, std::uint8_t shiftFlags);

// The keypad digit of a keypad key (47h-53h without E0) or -1.
int keypadDigit(std::uint8_t scan);

}  // namespace pc::bios::keyboard
