// The runtime library's errno: the DOS error of the last failed call.
#include "machine/dos.hpp"
#include "machine/runtime.hpp"

namespace {
int G_lastError = dos::kErrorNone;
}  // namespace

int dos::lastError() {
    return G_lastError;
}

void dos::runtime::setLastError(int error) {
    G_lastError = error;
}
