// Where things lie in the session's megabyte: the layout every program of a session
// shares, so that a far pointer means the same in each of them.
#pragma once

#include <cstdint>

namespace pc::map {

inline constexpr std::uint32_t kVectorTable = 0x00000;  // 256 far pointers
inline constexpr std::uint32_t kBiosDataArea = 0x00400;
inline constexpr std::uint16_t kBiosDataSegment = kBiosDataArea >> 4;
inline constexpr std::uint32_t kSessionHeader = 0x00500;  // the machine's own session record
inline constexpr std::uint32_t kSessionHeaderSize = 0x100;
inline constexpr std::uint32_t kStubArea = 0x00600;  // stubs of programs' native handlers
inline constexpr std::uint32_t kStubAreaEnd = 0x02000;
inline constexpr std::uint16_t kArenaFirstSegment = 0x0200;  // first MCB of the DOS arena
inline constexpr std::uint16_t kArenaEndSegment = 0xA000;    // the arena ends below A000:0000
inline constexpr std::uint16_t kGraphicsSegment = 0xA000;
inline constexpr std::uint16_t kTextSegment = 0xB800;
inline constexpr std::uint16_t kBiosSegment = 0xF000;
inline constexpr std::uint16_t kServiceStubOffset = 0xE000;  // F000:E000, stubs of machine services
inline constexpr std::uint16_t kIretOffset = 0xFF53;         // F000:FF53, the default handler
// The machine's own records of the screen in the BIOS segment, out of programs' way: the
// attribute controller's registers and the session's screen mode.
inline constexpr std::uint32_t kAttributeControllerState = 0xFD000;  // F000:D000
inline constexpr std::uint32_t kScreenState = 0xFD100;               // F000:D100
// The slots on which programs' forwarded interrupt calls reach their parents, 64 bytes each.
inline constexpr std::uint32_t kCallSlots = 0xFD800;  // F000:D800
inline constexpr std::uint32_t kCallSlotsEnd = 0xFDC00;

// BIOS data area fields used by the machine (offsets in segment 0040h).
inline constexpr std::uint16_t kBiosEquipment = 0x10;            // word: the installed hardware
inline constexpr std::uint16_t kBiosMemorySize = 0x13;           // word: conventional memory in KiB
inline constexpr std::uint16_t kBiosShiftFlags = 0x17;           // byte: bios::keyboard::ShiftFlag bits
inline constexpr std::uint16_t kBiosKeyDownFlags = 0x18;         // byte: bios::keyboard::KeyDownFlag bits
inline constexpr std::uint16_t kBiosAltNumpad = 0x19;            // byte: the digits typed with Alt held
inline constexpr std::uint16_t kBiosKeyboardHead = 0x1A;         // word: next key word to read
inline constexpr std::uint16_t kBiosKeyboardTail = 0x1C;         // word: where the next key goes
inline constexpr std::uint16_t kBiosKeyboardBuffer = 0x1E;       // 16 key words, the default buffer
inline constexpr std::uint16_t kBiosKeyboardBufferLimit = 0x3E;  // one past the default buffer
inline constexpr std::uint16_t kBiosTickCount = 0x6C;            // dword: timer ticks since midnight
inline constexpr std::uint16_t kBiosMidnightFlag = 0x70;         // byte: set when the count wraps
inline constexpr std::uint16_t kBiosKeyboardBufferStart = 0x80;  // word: the buffer's first byte
inline constexpr std::uint16_t kBiosKeyboardBufferEnd = 0x82;    // word: one past its last byte
inline constexpr std::uint16_t kBiosKeyboardExtended = 0x96;     // byte: bios::keyboard::ExtendedFlag bits

}  // namespace pc::map
