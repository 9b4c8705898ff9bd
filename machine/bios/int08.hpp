// The BIOS timer tick (INT 08h, IRQ 0): the count since midnight in the BIOS data area, and
// the programs' hook, INT 1Ch. Internal.
#pragma once

#include "machine/pc.hpp"

namespace pc::bios::timer {

InterruptHandler interruptHandler();  // INT 08h

}  // namespace pc::bios::timer
