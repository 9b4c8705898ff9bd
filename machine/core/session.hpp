// The DOS session: the megabyte shared by every program started from one shell command,
// and the table of its programs. Internal to the machine layer.
#pragma once

#include <cstdint>

namespace pc::session {

// A program's identity in the session: the segment of its data block, as DOS identifies a
// program by its PSP segment. MCBs and stubs name their owner by it. 0 is the machine.
using ProgramId = std::uint16_t;
inline constexpr ProgramId kMachine = 0;

ProgramId currentProgram();
ProgramId parentProgram();           // kMachine for the first program of a session
bool isAncestor(ProgramId program);  // the parent, its parent, ...

// Serialises changes to shared structures (MCB chain, stub area, program table) between the
// programs of a session. Held briefly; not re-entrant.
class Lock {
public:
    Lock();
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
};

// Session-wide activity: a device backend that delivers something (a packet, a byte, a
// key) calls notifyActivity; pc::idle() waits for it. Works across the programs of the
// session, so a game polling its driver wakes when the driver's network receives.
void notifyActivity();
// True when there was activity since the previous call returned (or during the wait).
bool waitForActivity(int timeoutMicroseconds);

// pc::idle() for a caller polling the host's standard input, which rings nothing when a byte
// comes: the wait ends within 20 ms, so typed input is seen that soon.
void idlePollingHostInput();

}  // namespace pc::session
