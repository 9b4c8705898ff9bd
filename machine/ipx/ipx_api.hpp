// The INT 7Ah functions: register conventions of the published IPX interface, mapped onto
// the program's station.
#pragma once

#include "machine/ipx/ipx_station.hpp"
#include "machine/pc.hpp"

namespace pc::ipx {

// Carries out the function in BX for `station`, or answers as IPX does when the network
// could not be joined (`station` null).
void callFunction(Station* station, Registers& registers);

}  // namespace pc::ipx
