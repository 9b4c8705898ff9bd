// Faults of a program against the machine (a null vector called, a pointer outside the
// megabyte): reported on standard error, then the program ends. Internal.
#pragma once

namespace pc::fault {

inline constexpr int kExitCode = 255;

// Reports a fault and ends the program through dos::quick_exit (its vectors and blocks go back).
[[noreturn]] void stop(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Reports a fault and ends the process at once, for the moments when there is no program to
// end: before boot has made one, or after an overlay has given it back.
[[noreturn]] void abandon(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Reports a problem that the machine survives.
void warn(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace pc::fault
