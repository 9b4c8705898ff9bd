// The BIOS keyboard service (INT 16h): programs read and check the type-ahead buffer that
// INT 09h fills, read the shift flags and store keys. Internal.
#pragma once

#include "machine/pc.hpp"

namespace pc::bios::keyboard {

// The functions, in AH.
enum Function : std::uint8_t {
    kReadKey = 0x00,
    kCheckKey = 0x01,
    kShiftFlagsOf = 0x02,
    kStoreKey = 0x05,
    kReadEnhancedKey = 0x10,
    kCheckEnhancedKey = 0x11,
    kExtendedShiftFlags = 0x12,
};

InterruptHandler serviceHandler();  // INT 16h

}  // namespace pc::bios::keyboard
