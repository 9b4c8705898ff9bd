// The BIOS serial services (INT 14h) on the machine's COM ports: initialise, send, receive
// and status, and the extended functions of interrupt-driven BIOS serial drivers (extended
// initialise, bytes waiting, transmit buffer size and free space). The service runs the
// chip itself with buffers of its own, as such a driver's interrupt handler would. Internal.
#pragma once

namespace pc::bios {

// This program's INT 14h handler, and the COM base addresses in the BIOS data area.
void installSerialServices();

}  // namespace pc::bios
