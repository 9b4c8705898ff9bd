// The BIOS keyboard service (INT 16h): programs read and check the type-ahead buffer that
// INT 09h fills, read the shift flags and store keys. Internal.
#pragma once

#include "machine/pc.hpp"

namespace pc::bios::keyboard {

InterruptHandler serviceHandler();  // INT 16h

}  // namespace pc::bios::keyboard
