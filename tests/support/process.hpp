// Test support: running the real programs as host processes, as a user would from a shell,
// with their output captured.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/wait.hpp"

namespace testsupport {

struct ProcessOptions {
    std::string input;            // given on standard input, which then ends (else /dev/null)
    bool separateErrors = false;  // standard error apart, in `errors`, not within `output`
    bool keyboard = false;        // standard input stays open after `input`, for type()
};

struct ProcessResult {
    int exitCode = -1;   // -1 when it did not end by itself before the deadline
    std::string output;  // standard output (and standard error, interleaved as written)
    std::string errors;  // standard error, when asked for apart
};

// A program started in `directory` with `arguments` (the first is the program's path).
class Process {
public:
    Process(const std::filesystem::path& directory, const std::vector<std::string>& arguments,
            const ProcessOptions& options = {});
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // Waits for the end (killing the program at the deadline) and returns what it did.
    ProcessResult wait(std::chrono::milliseconds deadline = kWaitLimit);

    // Writes to the standard input of a program started with `keyboard`, as keys typed.
    void type(const std::string& keys);

    // Reads the program's output until it holds `text`; false if the program ended or the
    // deadline passed first. What was read stays part of what wait() returns.
    bool awaitOutput(const std::string& text, std::chrono::milliseconds deadline = kWaitLimit);

    pid_t pid() const { return pid_; }
    // What the program wrote so far (standard output, with standard error unless apart).
    const std::string& outputSoFar() const { return result_.output; }
    // The same after reading what waits in the program's pipes: for a failure's message,
    // which then holds what the program wrote while the test looked elsewhere.
    const std::string& outputNow();

private:
    // Reads what comes until `done` says so, the pipes close, or the deadline passes.
    template <typename Done>
    void readUntil(Done done, std::chrono::milliseconds deadline);

    pid_t pid_ = -1;
    int output_ = -1;
    int errors_ = -1;
    int keyboard_ = -1;
    bool outputOpen_ = true;
    bool errorsOpen_ = false;
    ProcessResult result_;
};

ProcessResult runProgram(const std::filesystem::path& directory, const std::vector<std::string>& arguments,
                         const ProcessOptions& options = {}, std::chrono::milliseconds deadline = kWaitLimit);

// User and system time of a process and its threads so far, in seconds.
double processorSeconds(pid_t pid);

// The lines of `text` that begin with `prefix`.
std::vector<std::string> linesStartingWith(const std::string& text, const std::string& prefix);

}  // namespace testsupport
