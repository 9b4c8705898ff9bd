// The BIOS keyboard interrupt (INT 09h, IRQ 1): reads the scan code from the 8042, keeps
// the shift and lock flags, turns key presses into INT 16h key words in the type-ahead
// buffer, and ends the interrupt. E0 prefixes mark grey keys; the E1 sequence of the Pause
// key and the fake shifts some keyboards wrap around grey keys are swallowed.
#include "machine/bios/int09.hpp"

#include "machine/bios/key_words.hpp"
#include "machine/bios/keyboard_data.hpp"
#include "machine/core/memory_map.hpp"
#include "machine/devices/keyboard/i8042.hpp"
#include "machine/devices/keyboard/scan_code_set1.hpp"
#include "machine/devices/pic.hpp"
#include "machine/pc.hpp"

namespace pc::bios::keyboard {

namespace {

constexpr int kPauseBytesAfterPrefix = 2;

// The make codes of the keys it keeps flags for, without their E0 (grey Ctrl and Alt share
// them with the left ones).
constexpr std::uint8_t kScanCtrl = scan::makeCode(scan::kLeftCtrl);
constexpr std::uint8_t kScanLeftShift = scan::makeCode(scan::kLeftShift);
constexpr std::uint8_t kScanRightShift = scan::makeCode(scan::kRightShift);
constexpr std::uint8_t kScanAlt = scan::makeCode(scan::kLeftAlt);
constexpr std::uint8_t kScanCapsLock = scan::makeCode(scan::kCapsLock);
constexpr std::uint8_t kScanNumLock = scan::makeCode(scan::kNumLock);
constexpr std::uint8_t kScanScrollLock = scan::makeCode(scan::kScrollLock);
constexpr std::uint8_t kScanInsert = scan::makeCode(scan::kKeypad0);  // also the grey Insert

// Bytes of the Pause sequence still to swallow after an E1.
int g_pauseBytesLeft = 0;

std::uint8_t readByte(std::uint16_t offset) { return peekb(map::kBiosDataSegment, offset); }
void writeByte(std::uint16_t offset, std::uint8_t value) { pokeb(map::kBiosDataSegment, offset, value); }

void setBits(std::uint16_t offset, std::uint8_t bits, bool set) {
    const std::uint8_t value = readByte(offset);
    writeByte(offset, static_cast<std::uint8_t>(set ? value | bits : value & ~bits));
}

// A lock key toggles its lock when it goes down, not while it repeats.
void lockKey(std::uint8_t lockBit, std::uint8_t downBit, bool pressed) {
    if (pressed && !(readByte(map::kBiosKeyDownFlags) & downBit))
        writeByte(map::kBiosShiftFlags, readByte(map::kBiosShiftFlags) ^ lockBit);
    setBits(map::kBiosKeyDownFlags, downBit, pressed);
}

void altReleased() {
    const std::uint8_t number = readByte(map::kBiosAltNumpad);
    writeByte(map::kBiosAltNumpad, 0);
    if (number != 0) putWord(number);  // scan code 0: a character typed as its number
}

// Updates the flags for a shift or lock key; false for other keys.
bool shiftOrLockKey(std::uint8_t code, bool extended, bool pressed) {
    switch (code) {
        case kScanLeftShift:
        case kScanRightShift:
            // E0 2A / E0 36 are fake shifts around grey keys, not keys.
            if (!extended)
                setBits(map::kBiosShiftFlags, code == kScanLeftShift ? kLeftShiftDown : kRightShiftDown,
                        pressed);
            return true;
        case kScanCtrl:
            if (extended)
                setBits(map::kBiosKeyboardExtended, kRightCtrlDown, pressed);
            else
                setBits(map::kBiosKeyDownFlags, kLeftCtrlDown, pressed);
            setBits(map::kBiosShiftFlags, kCtrlDown,
                    (readByte(map::kBiosKeyDownFlags) & kLeftCtrlDown) ||
                        (readByte(map::kBiosKeyboardExtended) & kRightCtrlDown));
            return true;
        case kScanAlt: {
            if (extended)
                setBits(map::kBiosKeyboardExtended, kRightAltDown, pressed);
            else
                setBits(map::kBiosKeyDownFlags, kLeftAltDown, pressed);
            const bool down = (readByte(map::kBiosKeyDownFlags) & kLeftAltDown) ||
                              (readByte(map::kBiosKeyboardExtended) & kRightAltDown);
            setBits(map::kBiosShiftFlags, kAltDown, down);
            if (!down) altReleased();
            return true;
        }
        case kScanCapsLock: lockKey(kCapsLockOn, kCapsLockDown, pressed); return true;
        case kScanNumLock: lockKey(kNumLockOn, kNumLockDown, pressed); return true;
        case kScanScrollLock:
            // E0 46 is Ctrl+Break, which this BIOS leaves alone.
            if (!extended) lockKey(kScrollLockOn, kScrollLockDown, pressed);
            return true;
        default: return false;
    }
}

void keyPressed(std::uint8_t code, bool extended) {
    const std::uint8_t flags = readByte(map::kBiosShiftFlags);
    const bool shift = flags & (kLeftShiftDown | kRightShiftDown);
    const bool typesDigit = !extended && shift != ((flags & kNumLockOn) != 0);
    if (code == kScanInsert && !(flags & kAltDown) && !typesDigit) lockKey(kInsertOn, kInsertDown, true);
    if (!extended && (flags & kAltDown) && !(flags & kCtrlDown) && keypadDigit(code) >= 0) {
        writeByte(map::kBiosAltNumpad,
                  static_cast<std::uint8_t>(readByte(map::kBiosAltNumpad) * 10 + keypadDigit(code)));
        return;
    }
    if (const std::uint16_t word = keyWord(code, extended, flags)) putWord(word);
}

void translate(std::uint8_t byte) {
    if (byte == scan::kPrefixExtended) {
        setBits(map::kBiosKeyboardExtended, kLastWasE0, true);
        return;
    }
    if (byte == scan::kPrefixPause) {
        setBits(map::kBiosKeyboardExtended, kLastWasE1, true);
        g_pauseBytesLeft = kPauseBytesAfterPrefix;
        return;
    }
    if (g_pauseBytesLeft > 0) {
        if (--g_pauseBytesLeft == 0) setBits(map::kBiosKeyboardExtended, kLastWasE1, false);
        return;
    }
    const bool extended = readByte(map::kBiosKeyboardExtended) & kLastWasE0;
    setBits(map::kBiosKeyboardExtended, kLastWasE0, false);
    const bool pressed = (byte & scan::kBreakBit) == 0;
    const auto code = static_cast<std::uint8_t>(byte & ~scan::kBreakBit);
    if (shiftOrLockKey(code, extended, pressed)) return;
    if (code == kScanInsert && !pressed) setBits(map::kBiosKeyDownFlags, kInsertDown, false);
    if (pressed) keyPressed(code, extended);
}

void keyboardInterrupt(Registers&) {
    translate(inp(pc::keyboard::kDataPort));
    outp(pic::kCommandPort, pic::kEndOfInterrupt);
}

std::uint16_t readWord(std::uint16_t offset) { return peek(map::kBiosDataSegment, offset); }

std::uint16_t advance(std::uint16_t offset) {
    offset = static_cast<std::uint16_t>(offset + 2);
    return offset >= readWord(map::kBiosKeyboardBufferEnd) ? readWord(map::kBiosKeyboardBufferStart) : offset;
}

}  // namespace

void initialiseData() {
    poke(map::kBiosDataSegment, map::kBiosKeyboardHead, map::kBiosKeyboardBuffer);
    poke(map::kBiosDataSegment, map::kBiosKeyboardTail, map::kBiosKeyboardBuffer);
    poke(map::kBiosDataSegment, map::kBiosKeyboardBufferStart, map::kBiosKeyboardBuffer);
    poke(map::kBiosDataSegment, map::kBiosKeyboardBufferEnd, map::kBiosKeyboardBufferLimit);
    writeByte(map::kBiosKeyboardExtended, kEnhancedKeyboard);
}

bool putWord(std::uint16_t word) {
    const std::uint16_t tail = readWord(map::kBiosKeyboardTail);
    const std::uint16_t next = advance(tail);
    if (next == readWord(map::kBiosKeyboardHead)) return false;
    poke(map::kBiosDataSegment, tail, word);
    poke(map::kBiosDataSegment, map::kBiosKeyboardTail, next);
    return true;
}

std::optional<std::uint16_t> peekWord() {
    const std::uint16_t head = readWord(map::kBiosKeyboardHead);
    if (head == readWord(map::kBiosKeyboardTail)) return std::nullopt;
    return readWord(head);
}

std::optional<std::uint16_t> takeWord() {
    const std::uint16_t head = readWord(map::kBiosKeyboardHead);
    if (head == readWord(map::kBiosKeyboardTail)) return std::nullopt;
    const std::uint16_t word = readWord(head);
    poke(map::kBiosDataSegment, map::kBiosKeyboardHead, advance(head));
    return word;
}

InterruptHandler interruptHandler() { return keyboardInterrupt; }

}  // namespace pc::bios::keyboard
