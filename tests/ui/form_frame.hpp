// Stand-ins for the screen frame that a program using forms provides: the backdrop paints
// every cell with a shade character, the help line shows its text on the bottom row, and
// both are recorded in order, so a test sees when and with what the form engine called them.
#pragma once

#include <string>
#include <vector>

#include "common/types.hpp"

namespace testsupport {

inline constexpr T_byte8 BACKDROP_CHARACTER = 0xB1;
inline constexpr T_byte8 BACKDROP_ATTRIBUTE = 0x08;
inline constexpr T_byte8 HELP_ATTRIBUTE = 0x70;

// "backdrop", or "help:" and the text ("help:-" for none), one entry per call.
std::vector<std::string>& FrameCalls();

}  // namespace testsupport
