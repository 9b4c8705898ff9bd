// What the fuzz targets share: quieting code that prints as it works, and booting the
// machine without losing the fuzzer's own crash handling.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "machine/dos.hpp"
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

// Boots the machine, whose fatal-signal handlers would otherwise take over libFuzzer's: on
// SIGABRT a failed check would end the run without saving its input, and on SIGALRM, which
// libFuzzer's timer raises every half of -timeout to look for an input that hangs, every
// run would end after about ten minutes (the default -timeout is 1200 s). SIGINT, SIGTERM,
// SIGUSR1, SIGUSR2 and SIGXFSZ stay libFuzzer's too. For the same reason a program that ends
// itself during a run (a failed assertion ends it through quick_exit, a fatal error through
// exit) aborts instead, and libFuzzer keeps the input.
inline void boot(const char* name) {
    constexpr int kFuzzerSignals[] = {SIGABRT, SIGALRM, SIGINT, SIGTERM, SIGUSR1, SIGUSR2, SIGXFSZ};
    struct sigaction fuzzerHandlers[std::size(kFuzzerSignals)]{};
    for (std::size_t index = 0; index < std::size(kFuzzerSignals); ++index)
        ::sigaction(kFuzzerSignals[index], nullptr, &fuzzerHandlers[index]);
    pc::boot(name);
    for (std::size_t index = 0; index < std::size(kFuzzerSignals); ++index)
        ::sigaction(kFuzzerSignals[index], &fuzzerHandlers[index], nullptr);
    dos::atexit([] {
        std::fprintf(stderr, "the program ended itself\n");
        std::abort();
    });
    dos::at_quick_exit([] {
        std::fprintf(stderr, "the program ended itself\n");
        std::abort();
    });
}

// Writes the input as the file `name` of the DOS program's current folder (the process's
// own), byte for byte. Rewritten in place: truncating a file to nothing first makes some
// file systems write it out at once, a hundred times slower.
inline void writeDosFile(const char* name, const std::uint8_t* data, std::size_t size) {
    const int file = ::open(name, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (file < 0 || ::pwrite(file, data, size, 0) != static_cast<ssize_t>(size) ||
        ::ftruncate(file, static_cast<off_t>(size)) != 0)
        std::abort();
    ::close(file);
}

// The characters a program reading `name` as text gets (line ends and the end-of-text mark
// as DOS reads them): what a reader's model of the file starts from.
inline std::string readDosText(const char* name) {
    dos::FILE* file = dos::fopen(name, "r");
    if (file == nullptr) std::abort();
    std::string text;
    for (int character = dos::fgetc(file); character != EOF; character = dos::fgetc(file))
        text.push_back(static_cast<char>(character));
    dos::fclose(file);
    return text;
}

// Stops the run, saving its input, when an invariant does not hold; says which on standard
// error (which -close_fd_mask keeps for libFuzzer's own reports).
inline void require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

}  // namespace fuzzing
