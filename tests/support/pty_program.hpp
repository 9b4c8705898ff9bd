// Test support: a program run on a pseudo-terminal, as if in a terminal of 80x25, with the
// test as the terminal: it reads everything the program draws and types bytes into it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/wait.hpp"

namespace testsupport {

class PtyProgram {
public:
    // Starts `program` with `arguments` (after its name) in the current directory, with
    // TERM and COLORTERM as given.
    PtyProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
               const std::string& term = "xterm-256color", const std::string& colourTerm = "truecolor");
    ~PtyProgram();  // kills the program if it still runs
    PtyProgram(const PtyProgram&) = delete;
    PtyProgram& operator=(const PtyProgram&) = delete;

    void send(const std::string& bytes);

    // Reads what the program wrote within `wait`; appends it to output() and returns the
    // new bytes ("" when none came or the program's side is closed).
    std::string read(std::chrono::milliseconds wait);

    // Reads until the output holds `wanted` after what earlier waits found; false at the
    // deadline.
    bool awaitOutput(const std::string& wanted, std::chrono::milliseconds deadline = kWaitLimit);

    // Waits for the program's end and returns its exit code (-1 if a signal ended it).
    int wait();

    pid_t pid() const { return child_; }
    const std::string& output() const { return output_; }

private:
    int master_ = -1;
    pid_t child_ = -1;
    bool ended_ = false;
    std::string output_;
    std::size_t searchFrom_ = 0;
};

}  // namespace testsupport
