// The pseudo-terminal test program.
#include "tests/support/pty_program.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "tests/support/wait.hpp"

namespace testsupport {

PtyProgram::PtyProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                       const std::string& term, const std::string& colourTerm) {
    // O_NOCTTY keeps the test process from taking this terminal as its own, and O_CLOEXEC closes
    // the master in the child at execv.
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ::grantpt(master_);
    ::unlockpt(master_);
    // The size is set before the fork, so the child finds 25 rows of 80 columns at its very first
    // query.
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    ::ioctl(master_, TIOCSWINSZ, &size);
    const std::string slaveName = ::ptsname(master_);
    std::vector<std::string> words{program.filename().string()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // argv points into the strings of `words`, so `words` must not change from here until execv.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    child_ = ::fork();
    if (child_ == 0) {
        ::setsid();
        // The child already leads a new session without a terminal, which TIOCSCTTY requires
        // before the slave can become its controlling terminal.
        const int slave = ::open(slaveName.c_str(), O_RDWR);
        ::ioctl(slave, TIOCSCTTY, 0);
        ::dup2(slave, 0);
        ::dup2(slave, 1);
        ::dup2(slave, 2);
        ::setenv("TERM", term.c_str(), 1);
        ::setenv("COLORTERM", colourTerm.c_str(), 1);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
}

PtyProgram::~PtyProgram() {
    // Once wait() has reaped the child, its pid may belong to another process, so it must not be
    // signalled.
    if (child_ > 0 && !ended_) {
        ::kill(child_, SIGKILL);
        ::waitpid(child_, nullptr, 0);
    }
    ::close(master_);
}

void PtyProgram::send(const std::string& bytes) {
    std::size_t done = 0;
    // A write may take only some of the bytes; the next one goes on from `done`.
    while (done < bytes.size()) {
        const ssize_t written = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (written <= 0) return;
        done += static_cast<std::size_t>(written);
    }
}

std::string PtyProgram::read(std::chrono::milliseconds wait) {
    pollfd watched{master_, POLLIN, 0};
    if (::poll(&watched, 1, static_cast<int>(wait.count())) <= 0 || !(watched.revents & POLLIN)) return "";
    char buffer[8192];
    const ssize_t got = ::read(master_, buffer, sizeof buffer);
    if (got <= 0) return "";
    output_.append(buffer, static_cast<std::size_t>(got));
    return std::string(buffer, static_cast<std::size_t>(got));
}

bool PtyProgram::awaitOutput(const std::string& wanted, std::chrono::milliseconds deadline) {
    std::size_t found = std::string::npos;
    if (!waitUntil([&] { return (found = output_.find(wanted, searchFrom_)) != std::string::npos; }, deadline,
                   [this] { read(std::chrono::milliseconds(50)); }))
        return false;
    // The next search starts behind this match: with "ok" found at 10 it starts at 12, so awaiting
    // "ok" again needs a second one.
    searchFrom_ = found + wanted.size();
    return true;
}

int PtyProgram::wait() {
    int status = 0;
    ::waitpid(child_, &status, 0);
    ended_ = true;
    // Output can still sit in the terminal after the exit; it is gathered into output_ until a
    // read brings nothing.
    while (!read(std::chrono::milliseconds(50)).empty()) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace testsupport
