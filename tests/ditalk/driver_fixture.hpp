// The fixture of the DirectTalk end-to-end tests: a scratch directory that holds the games
// as a game directory does, and the test driver run from it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/process.hpp"
#include "tests/support/scratch.hpp"

namespace ditalktest {

using ProgramRun = testsupport::ProcessResult;
using testsupport::linesStartingWith;

// Runs the built program `arguments[0]` in the current directory with the other arguments,
// `input` on its standard input; standard error comes apart.
inline ProgramRun runProgram(std::vector<std::string> arguments, const std::string& input = "") {
    arguments[0] = testsupport::programPath(arguments[0]).string();
    return testsupport::runProgram(std::filesystem::current_path(), arguments, {input, true},
                                   std::chrono::seconds(60));
}

class DriverRun : public testing::Test {
protected:
    void SetUp() override {
        for (const char* game : {"questrun", "ditalk_test_game"}) {
            std::filesystem::create_symlink(testsupport::programPath(game), scratch_.path() / game);
        }
    }

    // ditalk_test_driver with the options, the game and its arguments.
    static ProgramRun driver(std::vector<std::string> arguments, const std::string& input = "") {
        arguments.insert(arguments.begin(), "ditalk_test_driver");
        return runProgram(arguments, input);
    }

    std::string errorLog() const { return testsupport::readFile(scratch_.path() / "error.log"); }

    testsupport::ScratchDirectory scratch_;
};

// The one line of `text` that begins with `prefix` ("" when there is none or several).
inline std::string lineStartingWith(const std::string& text, const std::string& prefix) {
    const std::vector<std::string> lines = linesStartingWith(text, prefix);
    return lines.size() == 1 ? lines.front() : "";
}

}  // namespace ditalktest
