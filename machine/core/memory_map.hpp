// Where things lie in the session's megabyte: the layout every program of a session
// shares, so that a far pointer means the same in each of them.
#pragma once

#include <cstdint>

namespace pc::map {

inline constexpr std::uint32_t kVectorTable = 0x00000;    // 256 far pointers
inline constexpr std::uint32_t kBiosDataArea = 0x00400;
inline constexpr std::uint16_t kBiosDataSegment = kBiosDataArea >> 4;
inline constexpr std::uint32_t kSessionHeader = 0x00500;  // the machine's own session record
inline constexpr std::uint32_t kSessionHeaderSize = 0x100;
inline constexpr std::uint32_t kStubArea = 0x00600;       // stubs of programs' native handlers
inline constexpr std::uint32_t kStubAreaEnd = 0x02000;
inline constexpr std::uint16_t kArenaFirstSegment = 0x0200;  // first MCB of the DOS arena
inline constexpr std::uint16_t kArenaEndSegment = 0xA000;    // the arena ends below A000:0000
inline constexpr std::uint16_t kGraphicsSegment = 0xA000;
inline constexpr std::uint16_t kTextSegment = 0xB800;
inline constexpr std::uint16_t kBiosSegment = 0xF000;
inline constexpr std::uint16_t kServiceStubOffset = 0xE000;  // F000:E000, stubs of machine services
inline constexpr std::uint16_t kIretOffset = 0xFF53;         // F000:FF53, the default handler

// BIOS data area fields used by the machine (offsets in segment 0040h).
inline constexpr std::uint16_t kBiosKeyboardHead = 0x1A;
inline constexpr std::uint16_t kBiosKeyboardTail = 0x1C;
inline constexpr std::uint16_t kBiosKeyboardBuffer = 0x1E;
inline constexpr std::uint16_t kBiosTickCount = 0x6C;

}  // namespace pc::map
