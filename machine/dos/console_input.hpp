// Console input as the runtime library gives it (kbhit, getch).
// Internal to the machine layer; programs call the dos:: functions.
#pragma once

#include "machine/pc.hpp"

namespace pc::console {

// The DOS console-input functions of INT 21h (01h, 07h, 08h, 0Bh); others are left alone.
void dosConsole(Registers& registers);

}  // namespace pc::console
