// The interrupt machinery shared by boot, program management and the device models.
// Internal.
#pragma once

#include <cstdint>

#include "machine/core/session.hpp"
#include "machine/pc.hpp"

namespace pc::interrupts {

// A stub: 16 bytes in the stub area (a program's handler) or the BIOS segment (a machine
// service) that a vector points at. Its first byte is no IRET, so a vector search sees a
// taken vector; the rest says whose handler it is and, for a program's stub, what the
// vector held before (the journal that gives vectors back when the program ends).
struct Stub {
    std::uint8_t opcode;  // kStubOpcode
    std::uint8_t kind;    // kProgramStub or kServiceStub; 0 for a free slot
    std::uint16_t owner;  // the program (its id); 0 for a machine service
    std::uint8_t vector;  // the vector the stub was installed on
    std::uint8_t reserved[3];
    FarPtr previous;           // the vector's value before the stub was installed
    std::uint32_t handlerKey;  // identifies the handler within its owner
};
static_assert(sizeof(Stub) == 16);

inline constexpr std::uint8_t kStubOpcode = 0xF1;
inline constexpr std::uint8_t kProgramStub = 'S';
inline constexpr std::uint8_t kServiceStub = 'M';

// Lays out a new session's vector table, BIOS segment and stub area.
void initialiseVectorTable();

// Puts back every vector still pointing at a stub of `program` and frees its stubs. Only a
// fatal signal's handler goes without the session lock (it may have come while it was held).
void giveBackVectors(session::ProgramId program, bool takeLock = true);

// Calls `onHooked` each time this program sets a native handler on `vector`: a device that
// runs only while a handler listens (the timer) subscribes here. One watcher per vector.
void watchHooks(std::uint8_t vector, void (*onHooked)());

// Sends a call to a handler of an ancestor program, which serves it while it waits for
// this one, and waits for the answer. The program code (machine/programs.cpp) is set here at
// boot, so that the interrupt code knows nothing of how programs talk to each other.
using AncestorCall = void (*)(FarPtr target, std::uint8_t vector, Registers& registers);
void setAncestorCall(AncestorCall call);

// Sets the interrupt flag without delivering what is pending (for the delivery itself).
void setInterruptFlag(bool enabled);

// What enable() runs to deliver the hardware interrupts that became pending while the flag
// was clear. The interrupt controller (devices/pic.cpp) sets it at install, so that the
// flag's code knows nothing of the controller.
void setPendingDelivery(void (*deliver)());

// Runs `handler` as the CPU runs an interrupt handler: interrupt flag clear, restored after.
void runHandler(InterruptHandler handler, Registers& registers);

// Runs what an interrupt handler asked for with callFromMainLine, if this is the main line
// outside every handler. Every machine service call begins here.
void runMainLineRequest();

// The handler of this program behind a stub (null if none), for serving a child's call.
InterruptHandler localHandler(FarPtr target);

// Dispatch of a call to `target` made on behalf of this program (int86/chain) or forwarded
// by a child (the target then must be ours or an ancestor's).
void dispatch(FarPtr target, std::uint8_t vector, Registers& registers);

}  // namespace pc::interrupts
