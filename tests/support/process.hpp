// Test support: running the real programs as host processes, as a user would from a shell,
// with their output captured.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

struct ProcessResult {
    int exitCode = -1;   // -1 when it had to be killed at the deadline
    std::string output;  // standard output and standard error, interleaved as written
};

// A program started in `directory` with `arguments` (the first is the program's path).
class Process {
public:
    Process(const std::filesystem::path& directory, const std::vector<std::string>& arguments);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // Waits for the end (killing the program at the deadline) and returns what it did.
    ProcessResult wait(std::chrono::milliseconds deadline = std::chrono::seconds(30));

private:
    pid_t pid_ = -1;
    int output_ = -1;
};

ProcessResult runProgram(const std::filesystem::path& directory, const std::vector<std::string>& arguments,
                         std::chrono::milliseconds deadline = std::chrono::seconds(30));

}  // namespace testsupport
