// The interrupt vectors the machine serves or watches, by number: one table for the
// hardware interrupt lines, the BIOS, DOS and network services. Internal.
#pragma once

#include <array>
#include <cstdint>

namespace pc::vec {

inline constexpr std::uint8_t kTimer = 0x08;             // IRQ 0: the BIOS tick
inline constexpr std::uint8_t kKeyboard = 0x09;          // IRQ 1: the 8042 has a scan code
inline constexpr std::uint8_t kVideo = 0x10;             // BIOS video services
inline constexpr std::uint8_t kSerial = 0x14;            // BIOS serial port services
inline constexpr std::uint8_t kKeyboardServices = 0x16;  // BIOS keyboard services
inline constexpr std::uint8_t kUserTimerTick = 0x1C;     // called by the BIOS tick for programs
inline constexpr std::uint8_t kDos = 0x21;               // DOS services
inline constexpr std::uint8_t kMultiplex = 0x2F;         // shared by resident programs, by AH
inline constexpr std::uint8_t kFirstUserVector = 0x60;   // 60h-67h: left empty for programs
inline constexpr std::uint8_t kLastUserVector = 0x67;
inline constexpr std::uint8_t kIpx = 0x7A;  // the network shell's IPX services

// The vectors that point at a machine service from the start of a session.
inline constexpr std::array<std::uint8_t, 9> kServiceVectors = {
    kTimer, kKeyboard, kVideo, kSerial, kKeyboardServices, kUserTimerTick, kDos, kMultiplex, kIpx};

}  // namespace pc::vec
