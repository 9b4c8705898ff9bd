// Console input and time as the runtime library gives them (kbhit, getch, delay, clock).
// Internal to the machine layer; programs call the dos:: functions.
#pragma once

#include "machine/pc.hpp"

namespace pc::console {

// The DOS console-input functions of INT 21h (01h, 07h, 08h, 0Bh); others are left alone.
void dosConsole(Registers& registers);

// Starts the program's clock: dos::clock() counts 18.2 ticks a second from here. Boot calls
// it; without it the clock starts at its first reading.
void markProgramStart();

}  // namespace pc::console
