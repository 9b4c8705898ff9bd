// Console input and time as the runtime library gives them (kbhit, getch, delay, clock).
// Internal to the machine layer; programs call the dos:: functions.
#pragma once

namespace pc::console {

// Starts the program's clock: dos::clock() counts 18.2 ticks a second from here. Boot calls
// it; without it the clock starts at its first reading.
void markProgramStart();

}  // namespace pc::console
