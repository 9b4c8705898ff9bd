// Hooks between the parts of the DOS runtime. Internal to the machine layer.
#pragma once

namespace dos::runtime {

void setLastError(int error);  // what dos::lastError() reports next
int fail(int error);           // a failed call: sets the error, returns -1
void flushAllStreams();        // every open stream, at program end (not on quick_exit)

}  // namespace dos::runtime
