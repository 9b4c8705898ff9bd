// The BIOS keyboard services: the INT 09h handler that fills the type-ahead buffer, and
// INT 16h that programs read it with. Internal.
#pragma once

#include "machine/pc.hpp"

namespace pc::bios::keyboard {

InterruptHandler interruptHandler();  // INT 09h
InterruptHandler serviceHandler();    // INT 16h

}  // namespace pc::bios::keyboard
