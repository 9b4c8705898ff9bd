// The fixture of the DirectTalk end-to-end tests: a scratch directory that holds the games
// as a game directory does, and the test driver run from it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/process.hpp"
#include "tests/support/scratch.hpp"

namespace testsupport {

using ProgramRun = ProcessResult;

// Runs the built program `arguments[0]` in the current directory with the other arguments,
// `input` on its standard input; standard error comes apart.
inline ProgramRun runProgram(std::vector<std::string> arguments, const std::string& input = "") {
    arguments[0] = programPath(arguments[0]).string();
    return runProgram(std::filesystem::current_path(), arguments, {input, true}, std::chrono::seconds(60));
}

class DriverRun : public testing::Test {
protected:
    void SetUp() override { makeGameDirectory(scratch_.path(), {"questrun", "ditalk_test_game"}); }

    // ditalk_test_driver with the options, the game and its arguments.
    static ProgramRun driver(std::vector<std::string> arguments, const std::string& input = "") {
        arguments.insert(arguments.begin(), "ditalk_test_driver");
        return runProgram(arguments, input);
    }

    std::string errorLog() const { return readFile(scratch_.path() / "error.log"); }

    ScratchDirectory scratch_;
};

// The one line of `text` that begins with `prefix` ("" when there is none or several).
inline std::string lineStartingWith(const std::string& text, const std::string& prefix) {
    const std::vector<std::string> lines = linesStartingWith(text, prefix);
    return lines.size() == 1 ? lines.front() : "";
}

}  // namespace testsupport
