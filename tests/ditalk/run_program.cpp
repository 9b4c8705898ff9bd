/*
 * Starts a built program with its standard streams on pipes, gathers both output streams until
 * they close or time runs out, then reaps the child. The input is written and its write end closed
 * before the fork, so afterwards the parent only reads. The parent must close its copies of the
 * output write ends before reading, because a pipe reports its end only when no writer is left.
 */
#include "tests/ditalk/run_program.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <sstream>

#include "tests/support/scratch.hpp"

namespace ditalktest {
namespace {

// Reads what is ready on `fd` into `sink`; false once the pipe is closed.
bool drain(int fd, std::string& sink) {
    char buffer[4096];
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count > 0) sink.append(buffer, static_cast<std::size_t>(count));
    // A count of 0 is the end of the pipe; an interrupted read counts as still open, so the caller
    // polls again.
    return count > 0 || (count < 0 && errno == EINTR);
}

// Runs in the forked child of a threaded process: only async-signal-safe calls. The signal
// mask is inherited across exec, and the test may hold the machine's interrupt signal.
[[noreturn]] void execChild(const char* path, char* const argv[], int inputPipe, int outputPipe,
                            int errorPipe) {
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::dup2(inputPipe, STDIN_FILENO);
    ::dup2(outputPipe, STDOUT_FILENO);
    ::dup2(errorPipe, STDERR_FILENO);
    ::execv(path, argv);
    ::_exit(127);
}

// The whole input waits in the pipe before the program starts; the pipe then ends.
int inputPipeWith(const std::string& input) {
    int inputPipe[2];
    // O_CLOEXEC closes these descriptors at the exec, while the copies made by dup2 lack the flag
    // and stay open.
    if (::pipe2(inputPipe, O_CLOEXEC) != 0) return -1;
    const ssize_t written = ::write(inputPipe[1], input.data(), input.size());
    ::close(inputPipe[1]);
    if (written != static_cast<ssize_t>(input.size())) {
        ::close(inputPipe[0]);
        return -1;
    }
    return inputPipe[0];
}

}  // namespace

ProgramRun runProgram(const std::vector<std::string>& arguments, const std::string& input,
                      int timeoutSeconds) {
    const std::string path = testsupport::programPath(arguments[0]).string();
    // Built before the fork because allocating is not async-signal-safe; the pointers borrow the
    // strings in `arguments`.
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    const int inputPipe = inputPipeWith(input);
    int outputPipe[2], errorPipe[2];
    if (inputPipe < 0 || ::pipe2(outputPipe, O_CLOEXEC) != 0 || ::pipe2(errorPipe, O_CLOEXEC) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) execChild(path.c_str(), argv.data(), inputPipe, outputPipe[1], errorPipe[1]);
    ::close(inputPipe);
    ::close(outputPipe[1]);
    ::close(errorPipe[1]);

    ProgramRun run;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    bool outputOpen = true, errorOpen = true;
    while ((outputOpen || errorOpen) && std::chrono::steady_clock::now() < deadline) {
        // poll skips a negative descriptor and zeroes its revents, so a closed stream is not read
        // again.
        pollfd fds[2] = {{outputOpen ? outputPipe[0] : -1, POLLIN, 0},
                         {errorOpen ? errorPipe[0] : -1, POLLIN, 0}};
        if (::poll(fds, 2, 100) <= 0) continue;
        // Any event leads to a read, since a closed pipe may report POLLHUP without POLLIN.
        if (fds[0].revents != 0) outputOpen = drain(outputPipe[0], run.output);
        if (fds[1].revents != 0) errorOpen = drain(errorPipe[0], run.errors);
    }
    if (outputOpen || errorOpen) ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // After a timeout or a fatal signal exitCode keeps its -1.
    if (WIFEXITED(status) && !(outputOpen || errorOpen)) run.exitCode = WEXITSTATUS(status);
    ::close(outputPipe[0]);
    ::close(errorPipe[0]);
    return run;
}

std::vector<std::string> linesStartingWith(const std::string& text, const std::string& prefix) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        // Searching from position 0 matches at the line's start only; an empty prefix matches
        // every line.
        if (line.rfind(prefix, 0) == 0) lines.push_back(line);
    }
    return lines;
}

}  // namespace ditalktest
