// The runtime library's errno: the DOS error of the last failed call.
#include "machine/dos.hpp"
#include "machine/dos/runtime.hpp"

namespace {
int g_lastError = dos::kErrorNone;
}  // namespace

int dos::lastError() { return g_lastError; }

void dos::runtime::setLastError(int error) { g_lastError = error; }

int dos::runtime::fail(int error) {
    g_lastError = error;
    return -1;
}
