// The life of a program on the machine: boot, and the ways out. Internal.
#pragma once

#include <cstdint>

namespace pc::lifecycle {

// The paragraphs a program's data block takes (PSP-like header and statics reached by far
// pointer); a program cannot start without them.
inline constexpr std::uint32_t kProgramDataParagraphs = 0x400;

// Gives back what the program holds in the session (vectors, memory, sockets, its entry in
// the program table). Used at every way out and before an overlay.
void releaseProgram();

// Ends the host process of this program with `code`, after releaseProgram; exit handlers
// and stream flushing come first when asked for.
[[noreturn]] void endProcess(int code, bool runExitHandlers);

}  // namespace pc::lifecycle
