// The BIOS keyboard service (INT 16h): reading and checking the type-ahead buffer, the
// shift flags, and storing a key. The standard functions (00h, 01h) hide the words of keys
// that only an enhanced keyboard has and show grey keys as their keypad twins; the
// enhanced ones (10h, 11h) return every word.
#include "machine/bios/int16.hpp"

#include "machine/bios/key_words.hpp"
#include "machine/bios/keyboard_data.hpp"
#include "machine/core/memory_map.hpp"
#include "machine/core/screen_seam.hpp"
#include "machine/devices/keyboard/scan_code_set1.hpp"

namespace pc::bios::keyboard {

namespace {

constexpr std::uint8_t kScanOfKeypadWords = 0xE0;  // keypad Enter and / are stored with it

// What a standard function makes of a stored word; nothing for an enhanced-only word.
std::optional<std::uint16_t> asStandard(std::uint16_t word) {
    const std::uint8_t code = word >> 8;
    const std::uint8_t character = word & 0xFF;
    if (code == kScanOfKeypadWords)
        // The keypad's Enter and / as the main keys'
        return static_cast<std::uint16_t>(
            scan::makeCode(character == '/' ? scan::kSlash : scan::kEnter) << 8 | character);
    if (code > kLastStandardScan) return std::nullopt;
    if (code != 0 && character == kEnhancedOnlyCharacter) return std::nullopt;
    if (code != 0 && character == kGreyKeyCharacter) return static_cast<std::uint16_t>(code << 8);
    return word;
}

std::uint16_t asEnhanced(std::uint16_t word) {
    if ((word >> 8) != 0 && (word & 0xFF) == kEnhancedOnlyCharacter) return word & 0xFF00;
    return word;
}

// The next word a function sees, taking it when asked; enhanced-only words that a standard
// function skips are taken out of the buffer.
std::optional<std::uint16_t> nextWord(bool enhanced, bool take) {
    while (const std::optional<std::uint16_t> stored = peekWord()) {
        const std::optional<std::uint16_t> seen = enhanced ? asEnhanced(*stored) : asStandard(*stored);
        if (!seen || take) takeWord();
        if (seen) return seen;
    }
    return std::nullopt;
}

// Waiting for a key: the BIOS lets interrupts in, and the machine sleeps until one comes.
void waitForKey() {
    enable();
    idle();
}

std::uint8_t biosByte(std::uint16_t offset) { return peekb(map::kBiosDataSegment, offset); }

std::uint8_t extendedShiftFlags() {
    const std::uint8_t down = biosByte(map::kBiosKeyDownFlags);
    const std::uint8_t extended = biosByte(map::kBiosKeyboardExtended);
    std::uint8_t flags = 0;
    if (down & kLeftCtrlDown) flags |= 0x01;
    if (down & kLeftAltDown) flags |= 0x02;
    if (extended & kRightCtrlDown) flags |= 0x04;
    if (extended & kRightAltDown) flags |= 0x08;
    if (down & kScrollLockDown) flags |= 0x10;
    if (down & kNumLockDown) flags |= 0x20;
    if (down & kCapsLockDown) flags |= 0x40;
    if (down & kSysReqDown) flags |= 0x80;
    return flags;
}

void keyboardService(Registers& registers) {
    screen::touch();
    const std::uint8_t function = registers.ah();
    switch (function) {
        case kReadKey:
        case kReadEnhancedKey:
            for (;;) {
                if (const auto word = nextWord(function == kReadEnhancedKey, true)) {
                    registers.ax = *word;
                    return;
                }
                waitForKey();
            }
        case kCheckKey:
        case kCheckEnhancedKey:
            if (const auto word = nextWord(function == kCheckEnhancedKey, false)) {
                registers.ax = *word;
                registers.flags &= ~Registers::kZeroFlag;
            } else {
                registers.flags |= Registers::kZeroFlag;
                waitForKey();  // a program polling here must not burn a core
            }
            return;
        case kShiftFlagsOf: registers.al() = biosByte(map::kBiosShiftFlags); return;
        case kStoreKey: registers.al() = putWord(registers.cx) ? 0 : 1; return;
        case kExtendedShiftFlags:
            registers.al() = biosByte(map::kBiosShiftFlags);
            registers.ah() = extendedShiftFlags();
            return;
        default: return;  // typematic rate and the rest: nothing to do
    }
}

}  // namespace

InterruptHandler serviceHandler() { return keyboardService; }

}  // namespace pc::bios::keyboard
