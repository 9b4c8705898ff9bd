/*
 * Starts a program with its standard streams on pipes and gathers what it writes. The constructor
 * forks and executes; afterwards readUntil() does all the reading, for awaitOutput(), outputNow()
 * and wait() alike, and appends to result_, so text read early is still in the final result.
 * wait() reaps the program and clears pid_, which tells the destructor that there is nothing left
 * to kill.
 */
#include "tests/support/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>
#include <stdexcept>

#include "tests/support/scratch.hpp"

namespace testsupport {

namespace {

// The whole input waits in a pipe before the program starts; the pipe then ends, unless
// `keyboard` asks to keep its writing end open in *p_keyboard.
int inputWith(const std::string& input, bool keyboard, int* p_keyboard) {
    if (input.empty() && !keyboard) return ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    // Nothing reads the pipe yet, so the input has to fit into its buffer.
    const ssize_t written = ::write(ends[1], input.data(), input.size());
    if (keyboard) {
        *p_keyboard = ends[1];
    } else {
        ::close(ends[1]);
    }
    if (written != static_cast<ssize_t>(input.size())) throw std::runtime_error("input too long for a pipe");
    return ends[0];
}

// Reads what is ready into `sink`; false once the pipe is closed.
bool drain(int descriptor, std::string& sink) {
    char buffer[4096];
    const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
    if (count > 0) sink.append(buffer, static_cast<std::size_t>(count));
    // A count of 0 means that every writing end is closed. An interrupted read is no end, so the
    // caller tries again.
    return count > 0 || (count < 0 && errno == EINTR);
}

}  // namespace

Process::Process(const std::filesystem::path& directory, const std::vector<std::string>& arguments,
                 const ProcessOptions& options) {
    const int input = inputWith(options.input, options.keyboard, &keyboard_);
    int output[2];
    int errors[2] = {-1, -1};
    if (::pipe2(output, O_CLOEXEC) != 0 || (options.separateErrors && ::pipe2(errors, O_CLOEXEC) != 0)) {
        throw std::runtime_error("pipe failed");
    }
    // Built before the fork because allocating memory is not async-signal-safe in the child.
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
        // Only async-signal-safe calls: the test may have threads, and a signal mask is
        // inherited across exec.
        sigset_t none;
        ::sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::dup2(input, 0);
        ::dup2(output[1], 1);
        ::dup2(options.separateErrors ? errors[1] : output[1], 2);
        // As in a shell, 126 and 127 set a failed start apart from the program's own results: 126
        // for the directory, 127 for the execution.
        if (::chdir(directory.c_str()) != 0) ::_exit(126);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(input);
    ::close(output[1]);
    // The parent has closed its copy of the writing end by now; while it stayed open, reading
    // would never reach the end.
    output_ = output[0];
    if (options.separateErrors) {
        ::close(errors[1]);
        errors_ = errors[0];
        errorsOpen_ = true;
    }
    if (pid_ < 0) throw std::runtime_error("fork failed");
}

Process::~Process() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (output_ >= 0) ::close(output_);
    if (errors_ >= 0) ::close(errors_);
    if (keyboard_ >= 0) ::close(keyboard_);
}

void Process::type(const std::string& keys) {
    if (keyboard_ < 0 || ::write(keyboard_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) {
        throw std::runtime_error("the program has no keyboard to type on");
    }
}

// Tests `done` before each poll, so text that was read earlier can satisfy it without waiting.
// Both pipes are served in one loop, since a program blocked on a full error pipe would stop
// writing output too.
template <typename Done>
void Process::readUntil(Done done, std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while ((outputOpen_ || errorsOpen_) && !done()) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        // Also keeps a negative timeout from poll(), which would wait without limit.
        if (left.count() <= 0) return;
        // poll() skips a descriptor of -1 and sets its revents to 0, so a closed pipe is not read
        // again.
        pollfd readable[2] = {{outputOpen_ ? output_ : -1, POLLIN, 0},
                              {errorsOpen_ ? errors_ : -1, POLLIN, 0}};
        // A timeout or an interrupted poll goes round again, where the time left is worked out
        // anew.
        if (::poll(readable, 2, static_cast<int>(left.count())) <= 0) continue;
        // Any event counts, not just POLLIN: a hang-up has to be read too, to find the end of the
        // pipe.
        if (readable[0].revents != 0) outputOpen_ = drain(output_, result_.output);
        if (readable[1].revents != 0) errorsOpen_ = drain(errors_, result_.errors);
    }
}

// Nothing is ever "done" here, so the call takes the full 50 ms unless the pipes close sooner.
const std::string& Process::outputNow() {
    readUntil([] { return false; }, std::chrono::milliseconds(50));
    return result_.output;
}

bool Process::awaitOutput(const std::string& text, std::chrono::milliseconds deadline) {
    const auto holdsText = [&] { return result_.output.find(text) != std::string::npos; };
    readUntil(holdsText, deadline);
    return holdsText();
}

ProcessResult Process::wait(std::chrono::milliseconds deadline) {
    readUntil([] { return false; }, deadline);
    // The end is judged by the pipes closing, not by the program's exit. A descendant that still
    // holds a writing end therefore keeps wait() reading until the deadline.
    const bool ended = !outputOpen_ && !errorsOpen_;
    if (!ended) ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    // A program ended by a signal keeps the exit code -1, just as one killed at the deadline does.
    if (ended && WIFEXITED(status)) result_.exitCode = WEXITSTATUS(status);
    return result_;
}

ProcessResult runProgram(const std::filesystem::path& directory, const std::vector<std::string>& arguments,
                         const ProcessOptions& options, std::chrono::milliseconds deadline) {
    Process process(directory, arguments, options);
    return process.wait(deadline);
}

std::vector<std::string> linesStartingWith(const std::string& text, const std::string& prefix) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        if (line.rfind(prefix, 0) == 0) lines.push_back(line);
    }
    return lines;
}

double processorSeconds(pid_t pid) {
    const std::string content = readFile("/proc/" + std::to_string(pid) + "/stat");
    // The command name may itself hold spaces or parentheses, as in "12 (a) b) S 1", so the last
    // ")" marks its end.
    const std::size_t close = content.rfind(')');
    if (close == std::string::npos) return 0.0;  // the process has ended
    // Fields after the command's closing parenthesis: 14 and 15 (from 1) are user and system.
    std::istringstream fields(content.substr(close + 2));
    std::string field;
    unsigned long long user = 0;
    unsigned long long system = 0;
    // Counting starts at 3 because the process number and the command, fields 1 and 2, lie before
    // the cut.
    for (int index = 3; index <= 15 && fields >> field; ++index) {
        if (index == 14) user = std::stoull(field);
        if (index == 15) system = std::stoull(field);
    }
    // The fields count clock ticks: 120 user and 30 system ticks at 100 per second give 1.5.
    return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

}  // namespace testsupport
