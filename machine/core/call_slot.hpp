// A call slot: the way a program's forwarded interrupt calls reach the program that started
// it, in the session's megabyte. The child writes the call into the slot and rings a futex
// doorbell; the parent, waiting for its child, runs the handler and writes the answer back
// the same way. One call at a time: the child waits for each answer, as a software
// interrupt does.
//
// A side that waits first spins briefly when the other side is running on another core and
// a core is left for it (so a call and its answer cost no wake-up when both are awake), and
// otherwise sleeps on the doorbell. The death of either side rings the doorbell too
// (SIGCHLD in the parent; the same signal as the child's parent-death signal), so a
// survivor never waits for a peer that is gone. Internal.
#pragma once

#include <atomic>
#include <cstdint>

#include "machine/pc.hpp"

namespace pc::call_slot {

enum class State : std::uint32_t {
    kIdle = 0,
    kCallPosted = 1,  // the child's call waits for the parent
    kReturned = 2,    // the registers are back
    kEndProcess = 3,  // the child is to end with exitCode
};

struct Slot {
    std::atomic<std::uint32_t> bell;          // futex word: bumped by every post and notice
    std::atomic<std::uint32_t> state;         // State
    std::atomic<std::uint32_t> parentAsleep;  // the side is in (or about to enter) its futex wait
    std::atomic<std::uint32_t> childAsleep;
    std::uint8_t vector;
    std::uint8_t unused[3];
    FarPtr target;
    Registers registers;
    std::int32_t exitCode;
};
static_assert(sizeof(Slot) <= 64);
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);

// One slot per depth of the session's chain of programs: a program at depth d serves its
// child on slot d (only one child runs at a time). Deeper chains use the socket channel.
inline constexpr int kSlotCount = 16;

enum class Side { kParent, kChild };

Slot& slot(int index);

// Makes the slot ready for a new child (before it is started).
void reset(Slot& slot);

// Publishes `state` (after the payload was written) and wakes the other side if it sleeps.
void post(Slot& slot, Side from, State state);

// Waits until the slot's state is one `wanted` accepts. Returns false, without waiting
// further, once `peerGone(context)` says the other side has ended.
bool waitFor(Slot& slot, Side side, bool (*wanted)(State), bool (*peerGone)(const void*),
             const void* context);

// Marks this program asleep towards the parent it calls while it waits in its idle call, so
// that a parent spinning for the next call of a burst stops at once. Main line only.
void markCallerIdle(bool idle);

// The slots this program uses: `served` for its child, `called` towards its parent (either
// may be null). Installs the SIGCHLD handler that rings both when a child or the parent
// ends, and asks for SIGCHLD when the parent ends.
void watch(Slot* served, Slot* called);

}  // namespace pc::call_slot
