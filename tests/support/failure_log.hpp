// Support for tests of failure stops: a scratch directory that a death test's child
// shares with its parent, and the expected failure record.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/scratch.hpp"

namespace testsupport {

// gtest re-executes the test program for the child of a death test, and the child runs the
// test from its start. The parent names its scratch directory in the environment, and the
// child works in that directory instead of a new one, so the parent finds the error.log that
// the child wrote.
class SharedScratch {
public:
    SharedScratch();
    ~SharedScratch();
    SharedScratch(const SharedScratch&) = delete;
    SharedScratch& operator=(const SharedScratch&) = delete;

    const std::string& path() const { return path_; }

private:
    std::optional<testsupport::ScratchDirectory> owned_;
    std::string path_;
};

// A fixture whose tests run in a shared scratch directory.
class ScratchTest : public testing::Test {
protected:
    SharedScratch scratch_;
};

// The lines of a failure record. "#" stands for a line number of the library's own source,
// which the tests do not pin down.
std::string FailureRecord(const std::vector<std::string>& lines);

// error.log as the tests compare it: the library's own line numbers replaced by "#".
std::string ReadFailureLog();

// A regular expression for standard error of a failure stop: the record's lines, each ending
// in a line end, then "Abnormal program termination".
std::string FailureOutputPattern(const std::vector<std::string>& lines);

// Sends this process's standard output to a file, so that a death test's child leaves what it
// printed for the parent to read.
void RedirectStandardOutput(const char* p_fileName);

// What a test routine traces under: a module name of the tests, with lines they choose.
inline constexpr char TEST_MODULE[] = "TEST";

}  // namespace testsupport
