// Reports of a program's faults against the machine.
#include "machine/core/fault.hpp"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>

#include "machine/dos.hpp"

namespace pc::fault {

namespace {

void report(const char* format, va_list arguments) {
    char text[512];
    int length = std::snprintf(text, sizeof text, "machine: ");
    length += std::vsnprintf(text + length, sizeof text - length, format, arguments);
    if (length > static_cast<int>(sizeof text) - 2) length = sizeof text - 2;
    text[length++] = '\n';
    ssize_t ignored = ::write(2, text, length);
    (void)ignored;
}

}  // namespace

void stop(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    report(format, arguments);
    va_end(arguments);
    dos::quick_exit(kExitCode);
}

void abandon(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    report(format, arguments);
    va_end(arguments);
    ::_exit(kExitCode);
}

void notice(const char* format, ...) {
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    int length = std::vsnprintf(text, sizeof text - 1, format, arguments);
    va_end(arguments);
    if (length < 0) return;
    if (length > static_cast<int>(sizeof text) - 2) length = sizeof text - 2;
    text[length++] = '\n';
    // DOS's standard error goes to the screen in screen mode and to the host's otherwise.
    if (dos::write(2, text, static_cast<unsigned>(length)) == length) return;
    ssize_t ignored = ::write(2, text, length);
    (void)ignored;
}

void warn(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    report(format, arguments);
    va_end(arguments);
}

}  // namespace pc::fault
