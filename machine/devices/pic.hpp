// The 8259A programmable interrupt controller (master, ports 20h-21h), after Intel's
// 8259A datasheet as the PC BIOS programs it: IRQ 0-7 on vectors 08h-0Fh, fully nested,
// non-specific or specific EOI. Device models raise their IRQ line here from any thread;
// an unmasked request is delivered to the program's main thread as a signal, whose handler
// dispatches the vector through the vector table. Internal.
#pragma once

#include <cstdint>

#include "machine/pc.hpp"  // the ports and values a program uses

namespace pc::pic {

// Called once at boot on the main thread: attaches the ports and the delivery signal.
void install();

// A device asks for service on `irq` (0-7): an edge, remembered until it is served.
void raise(int irq);

// True while the interrupt of `irq` has been taken and not yet ended.
bool inService(int irq);

// `listener` runs (on the thread that wrote the end of interrupt, outside the controller's
// lock) each time the interrupt of `irq` ends: a device waits for it before sending more.
// Devices that share an IRQ each add their own; adding one twice keeps one.
void setEndOfInterruptListener(int irq, void (*listener)());

// Runs the interrupt handlers of requests that are deliverable now (interrupt flag set).
void deliver();

}  // namespace pc::pic
