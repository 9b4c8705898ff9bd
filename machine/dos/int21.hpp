// The DOS services a program may call through INT 21h: the vector services, as the runtime
// library's getvect/setvect use them, and console input. Everything else is reached through
// the runtime library (dos::). Internal.
#pragma once

namespace pc::doscalls {

void install();  // this program's INT 21h handler (boot)

}  // namespace pc::doscalls
