/*
 * Lets a death test's child and its parent work in one directory, and turns expected record lines
 * into forms that can be compared. SharedScratch passes the directory on through an environment
 * variable. In the file and in the pattern, "#" takes the place of line numbers that may change.
 */
#include "tests/support/failure_log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace testsupport {

namespace {

constexpr char kSharedScratchVariable[] = "COMMON_TEST_SHARED_SCRATCH";

std::string EscapeForPattern(const std::string& text) {
    std::string escaped;
    for (char character : text) {
        if (std::string("\\^$.|?*+()[]{}").find(character) != std::string::npos) escaped += '\\';
        escaped += character;
    }
    return escaped;
}

}  // namespace

SharedScratch::SharedScratch() {
    // In the child the variable is already set, so owned_ stays empty and the parent alone owns
    // the directory.
    if (const char* inherited = std::getenv(kSharedScratchVariable)) {
        path_ = inherited;
        std::filesystem::current_path(path_);
        return;
    }
    owned_.emplace();
    path_ = owned_->path().string();
    ::setenv(kSharedScratchVariable, path_.c_str(), 1);
}

SharedScratch::~SharedScratch() {
    // Without this, the next SharedScratch in the same process would take the finished test's
    // directory for an inherited one.
    if (owned_) ::unsetenv(kSharedScratchVariable);
}

std::string FailureRecord(const std::vector<std::string>& lines) {
    std::string record;
    for (const std::string& line : lines) record += line + "\r\n";
    return record;
}

// Only numbers after these module names are masked: "(FILE: MEMORY  LINE: 123" becomes "(FILE:
// MEMORY  LINE: #", while a TEST line keeps its number.
std::string ReadFailureLog() {
    std::string log = testsupport::readFile("error.log");
    for (const char* p_module : {"DEBUGBOR", "MEMORY", "FILE", "DBLLINK", "INIFILE"}) {
        const std::string mark = std::string("(FILE: ") + p_module + "  LINE: ";
        for (std::string::size_type at = log.find(mark); at != std::string::npos;
             at = log.find(mark, at + 1)) {
            const std::string::size_type digits = at + mark.size();
            const std::string::size_type end = log.find_first_not_of("0123456789", digits);
            log.replace(digits, end - digits, "#");
        }
    }
    return log;
}

std::string FailureOutputPattern(const std::vector<std::string>& lines) {
    std::string pattern;
    for (const std::string& line : lines) {
        std::string escaped = EscapeForPattern(line);
        // EscapeForPattern leaves "#" alone, so "LINE: #)" turns into "LINE: [0-9]+\)". The
        // replacement holds no "#", which lets the loop end.
        std::string::size_type mark;
        while ((mark = escaped.find('#')) != std::string::npos) escaped.replace(mark, 1, "[0-9]+");
        pattern += escaped + "\r?\n";
    }
    return pattern + "Abnormal program termination";
}

void RedirectStandardOutput(const char* p_fileName) {
    const int descriptor = ::open(p_fileName, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // On failure this returns from the function, leaving standard output as it was.
    ASSERT_NE(descriptor, -1);
    ::dup2(descriptor, STDOUT_FILENO);
    ::close(descriptor);
}

}  // namespace testsupport
