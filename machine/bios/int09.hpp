// The BIOS keyboard interrupt: the INT 09h handler that fills the type-ahead buffer from
// the keyboard controller (INT 16h reads it: int16.hpp). Internal.
#pragma once

#include "machine/pc.hpp"

namespace pc::bios::keyboard {

InterruptHandler interruptHandler();  // INT 09h

}  // namespace pc::bios::keyboard
