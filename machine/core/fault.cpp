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

void warn(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    report(format, arguments);
    va_end(arguments);
}

}  // namespace pc::fault
