// Programs of a session as host processes: the channel on which a child's interrupt calls
// reach the program that started it, and ending the current DOS process. Internal.
#pragma once

#include <cstdint>

#include "machine/pc.hpp"

namespace pc::programs {

// Sends a call of this program to a handler of an ancestor up the channel, and waits for
// the answer (the registers back, or the order to end).
void forwardToParent(FarPtr target, std::uint8_t vector, Registers& registers);

// Makes the call slots this program serves and calls on ring when a child or the parent
// ends (at boot).
void watchCallSlots();

// True while this program runs a handler for a call of its child.
bool servingChild();

// Thrown by dos::quick_exit while serving a child's call: the current DOS process is the
// child, which is told to end with `code`; the serve loop catches it.
struct ChildProcessEnd {
    int code;
};

}  // namespace pc::programs
