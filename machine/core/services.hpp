// The machine's own interrupt services (BIOS, DOS, multiplex, IPX): handlers that every
// program of a session has, reached through stubs in the BIOS segment. Internal.
#pragma once

#include <cstdint>

#include "machine/pc.hpp"

namespace pc::services {

// Sets this program's handler for the machine service behind `vector`. The vector table
// points at the service's stub from session creation on; a stub whose service has no
// handler in the running program acts as an IRET.
void setHandler(std::uint8_t vector, InterruptHandler handler);

// INT 2Fh is shared: a handler for one multiplex id (the value of AH).
void setMultiplexHandler(std::uint8_t id, InterruptHandler handler);

// The far address of the stub of a service (for entry points handed out by a service).
FarPtr stubFor(std::uint8_t vector);

}  // namespace pc::services
