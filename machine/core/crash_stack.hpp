// The crash path's own stack: a fatal signal's handler (which gives the vectors and the
// terminal back) runs on an alternate signal stack, so a stack overflow reaches it too.
// Each thread needs its own; a backend thread also lets the faults that only it can cause
// (a bad address, a bad instruction) reach the handler instead of killing the process
// past it.
#pragma once

namespace pc::crash {

// Gives the calling thread an alternate signal stack for the rest of its life.
void useAlternateStack();

// In a backend thread (every signal blocked): unblocks the synchronous fault signals.
void unblockFaults();

}  // namespace pc::crash
