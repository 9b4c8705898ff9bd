// Formatted output as the DOS runtime library's printf family does it. Internal to the
// machine layer; programs call dos::printf, dos::fprintf and dos::vfprintf.
#pragma once

#include <cstdarg>
#include <string>

namespace pc::format {

// Formats `arguments` by `format`: %d %i %u %o %x %X %c %s %p %% and the floating
// conversions, with flags (- + space # 0), width and precision (either may be '*'), and the
// size prefixes h and l. The l conversions work on 32 bits, as the runtime library's long
// does. %p prints a pointer into the megabyte as a normalised far pointer "SSSS:OOOO".
std::string formatted(const char* format, std::va_list arguments);

}  // namespace pc::format
