// Reports of a program's faults against the machine.
#include "machine/core/fault.hpp"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>

namespace pc::fault {

namespace {

// Both pointers stay null until setProgramOutlets(), so each use below tests its pointer first and
// has a host fallback.
ProgramOutlets g_outlets;

// The text is counted by `length`, not ended by a zero: the line end may take the last byte of the
// array.
struct Line {
    char text[512];
    int length = 0;
};

// `prefix` and the message, with a line end, cut to fit.
Line compose(const char* prefix, const char* format, va_list arguments) {
    Line line;
    // The text may fill 511 bytes, so the line end lands at index 511 at the latest and `length`
    // never passes 512.
    const int room = static_cast<int>(sizeof line.text) - 1;  // the line end always fits
    line.length = std::snprintf(line.text, sizeof line.text, "%s", prefix);
    const int written =
        std::vsnprintf(line.text + line.length, sizeof line.text - line.length, format, arguments);
    // vsnprintf returns the length the whole message would have had, not what it stored: 600
    // characters after the 9 of "machine: " give 609, which the next line cuts to 511. A negative
    // result (a formatting error) adds nothing and leaves the prefix alone.
    if (written > 0) line.length += written;
    if (line.length > room) line.length = room;
    line.text[line.length++] = '\n';
    return line;
}

void writeHost(const Line& line) {
    // Unbuffered, so the line is out before an _exit, which flushes no stdio buffers.
    ssize_t ignored = ::write(2, line.text, static_cast<std::size_t>(line.length));
    (void)ignored;
}

constexpr const char* kMachinePrefix = "machine: ";

void report(const char* format, va_list arguments) { writeHost(compose(kMachinePrefix, format, arguments)); }

// DOS's standard error goes to the screen in screen mode and to the host's otherwise.
void tellProgram(const char* prefix, const char* format, va_list arguments) {
    const Line line = compose(prefix, format, arguments);
    // Only a complete write counts: after a short or failed one, the whole line goes to the host.
    const bool written =
        g_outlets.writeStandardError != nullptr &&
        g_outlets.writeStandardError(line.text, static_cast<unsigned>(line.length)) == line.length;
    if (!written) writeHost(line);
}

}  // namespace

void stop(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    report(format, arguments);
    va_end(arguments);
    if (g_outlets.quickExit != nullptr) g_outlets.quickExit(kExitCode);
    ::_exit(kExitCode);
}

void abandon(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    report(format, arguments);
    va_end(arguments);
    ::_exit(kExitCode);
}

void notice(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    tellProgram("", format, arguments);
    va_end(arguments);
}

void machineNotice(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    tellProgram(kMachinePrefix, format, arguments);
    va_end(arguments);
}

void warn(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    report(format, arguments);
    va_end(arguments);
}

// Copies the pointers, so the caller's struct need not outlive the call.
void setProgramOutlets(const ProgramOutlets& outlets) { g_outlets = outlets; }

}  // namespace pc::fault
