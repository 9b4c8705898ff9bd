// What the fuzz targets share: quieting code that prints as it works, and booting the
// machine without losing the fuzzer's own crash handling.
#pragma once

#include <signal.h>

#include <vector>

#include "machine/pc.hpp"

namespace fuzzing {

// Call from LLVMFuzzerInitialize: closes standard output (mask 1), standard error (2) or
// both (3) at start (libFuzzer's -close_fd_mask), so that the code's output does not bury
// the fuzzer's; libFuzzer then prints, and the sanitizers report, through a copy of stderr.
inline void closeStreams(int* argc, char*** argv, int mask) {
    static std::vector<char*> arguments;
    static char flag[] = "-close_fd_mask=0";
    flag[sizeof flag - 2] = static_cast<char>('0' + mask);
    arguments.assign(*argv, *argv + *argc);
    arguments.insert(arguments.begin() + 1, flag);
    arguments.push_back(nullptr);
    *argc = static_cast<int>(arguments.size() - 1);
    *argv = arguments.data();
}

// Boots the machine, whose fatal-signal handlers would otherwise take over SIGABRT from
// libFuzzer: a failed check would then end the run without saving its input.
inline void boot(const char* name) {
    struct sigaction fuzzerHandler {};
    ::sigaction(SIGABRT, nullptr, &fuzzerHandler);
    pc::boot(name);
    ::sigaction(SIGABRT, &fuzzerHandler, nullptr);
}

}  // namespace fuzzing
