// The window front end of a build without SDL2: there is none.
#include "machine/window/front_end.hpp"

namespace pc::window {

bool built() { return false; }
bool enter() { return false; }
void suspend() {}

}  // namespace pc::window
