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

// Tells the player about the machine's own devices (a line that cannot be opened, the pty's
// name, an IPX network that cannot be joined): the line as given, through the program's
// standard error. So it is seen on the emulated screen while the program shows one, where
// the host's standard error would be hidden behind it. From the program's main line only.
void notice(const char* format, ...) __attribute__((format(printf, 1, 2)));

// notice() in the machine's own voice: the line starts with the "machine: " of its warnings,
// for a device of the machine that has no name of its own on the screen (the IPX network).
void machineNotice(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The program's ways to end and to write to its standard error, which live above the
// machine's core: boot sets them. Until then stop() ends the process as abandon() does, and
// notice() writes to the host's standard error.
struct ProgramOutlets {
    void (*quickExit)(int code) = nullptr;  // never returns
    int (*writeStandardError)(const void* bytes, unsigned count) = nullptr;
};
void setProgramOutlets(const ProgramOutlets& outlets);

}  // namespace pc::fault
