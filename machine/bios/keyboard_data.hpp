// The keyboard's fields in the BIOS data area (segment 0040h, offsets in core/memory_map.hpp):
// the bits of the shift flags and the type-ahead buffer of INT 16h key words. Internal.
#pragma once

#include <cstdint>
#include <optional>

#include "machine/core/memory_map.hpp"

namespace pc::bios::keyboard {

// 0040:0017, map::kBiosShiftFlags
enum ShiftFlag : std::uint8_t {
    kRightShiftDown = 0x01,
    kLeftShiftDown = 0x02,
    kCtrlDown = 0x04,  // either Ctrl
    kAltDown = 0x08,   // either Alt
    kScrollLockOn = 0x10,
    kNumLockOn = 0x20,
    kCapsLockOn = 0x40,
    kInsertOn = 0x80,
};

// 0040:0018, map::kBiosKeyDownFlags
enum KeyDownFlag : std::uint8_t {
    kLeftCtrlDown = 0x01,
    kLeftAltDown = 0x02,
    kSysReqDown = 0x04,
    kPauseActive = 0x08,
    kScrollLockDown = 0x10,
    kNumLockDown = 0x20,
    kCapsLockDown = 0x40,
    kInsertDown = 0x80,
};

// 0040:0096, map::kBiosKeyboardExtended
enum ExtendedFlag : std::uint8_t {
    kLastWasE1 = 0x01,
    kLastWasE0 = 0x02,
    kRightCtrlDown = 0x04,
    kRightAltDown = 0x08,
    kEnhancedKeyboard = 0x10,  // a 101/102-key keyboard is present
};

// The keyboard's part of a new session's BIOS data area: an empty buffer, an enhanced
// keyboard, the locks off.
void initialiseData();

// Appends a key word to the type-ahead buffer; false when it is full (the word is dropped:
// the buffer holds at most 15 of its 16 slots, as head == tail means empty).
bool putWord(std::uint16_t word);

// The next word without taking it, and taking it.
std::optional<std::uint16_t> peekWord();
std::optional<std::uint16_t> takeWord();

}  // namespace pc::bios::keyboard
