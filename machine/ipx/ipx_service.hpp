// IPX as the resident network shell provides it: detection through INT 2Fh AX=7A00h and
// the services of INT 7Ah, carried over UDP by a backend chosen in machine.conf.
#pragma once

#include "machine/ipx/ipx_statistics.hpp"

namespace pc::ipx {

// Called at boot in every program: installs the INT 7Ah handler and the multiplex answer
// when IPX is enabled. Opens nothing until a program asks for IPX: the backend joins its
// network at the first detection or INT 7Ah call.
void install();

// Called when the program ends: closes its sockets and stops the backend.
void shutdown();

// What this program's station has counted so far (all zero before it started).
Statistics statistics();

}  // namespace pc::ipx
