// Runs a built program as a user would, in the current directory, and collects what it
// printed and how it ended.
#pragma once

#include <string>
#include <vector>

namespace ditalktest {

struct ProgramRun {
    int exitCode = -1;   // -1 when the program did not exit by itself
    std::string output;  // standard output
    std::string errors;  // standard error
};

// Starts the program `arguments[0]` of the build's program folder with the other arguments,
// `input` on its standard input (which then ends), and waits for it (at most
// `timeoutSeconds`, then kills it).
ProgramRun runProgram(const std::vector<std::string>& arguments, const std::string& input = "",
                      int timeoutSeconds = 60);

// The lines of `text` that begin with `prefix`.
std::vector<std::string> linesStartingWith(const std::string& text, const std::string& prefix);

}  // namespace ditalktest
