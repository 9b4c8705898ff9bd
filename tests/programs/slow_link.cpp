// A slow link between a terminal and a program, as ssh over a poor line is: the program
// runs on a pseudo-terminal of its own; what it writes reaches the terminal at once, while
// each byte from the terminal reaches it GAP milliseconds after the one before.
//   slow_link GAP DIRECTORY PROGRAM [ARGUMENTS...]
// Runs PROGRAM in DIRECTORY and ends as it ends (128 + the signal when one ended it).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

void writeAll(int descriptor, const char* data, std::size_t length) {
    while (length > 0) {
        const ssize_t written = ::write(descriptor, data, length);
        if (written <= 0) return;
        data += written;
        length -= static_cast<std::size_t>(written);
    }
}

pid_t startOnPty(int master, char** argv) {
    const std::string slaveName = ::ptsname(master);
    const pid_t child = ::fork();
    if (child == 0) {
        ::setsid();
        const int slave = ::open(slaveName.c_str(), O_RDWR);
        ::ioctl(slave, TIOCSCTTY, 0);
        ::dup2(slave, 0);
        ::dup2(slave, 1);
        ::dup2(slave, 2);
        if (slave > 2) ::close(slave);
        ::close(master);
        ::execv(argv[0], argv);
        ::_exit(127);
    }
    return child;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: slow_link GAP DIRECTORY PROGRAM [ARGUMENTS...]\n");
        return 2;
    }
    const auto gap = std::chrono::milliseconds(std::atoi(argv[1]));
    if (::chdir(argv[2]) != 0) return 2;

    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ::grantpt(master);
    ::unlockpt(master);
    winsize size{};
    if (::ioctl(0, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) {
        size.ws_row = 25;
        size.ws_col = 80;
    }
    ::ioctl(master, TIOCSWINSZ, &size);

    // The terminal's keys pass through untouched: raw on this side.
    termios saved{};
    const bool terminal = ::tcgetattr(0, &saved) == 0;
    if (terminal) {
        termios raw = saved;
        ::cfmakeraw(&raw);
        ::tcsetattr(0, TCSANOW, &raw);
    }

    const pid_t child = startOnPty(master, argv + 3);
    std::deque<char> queued;
    Clock::time_point nextByte = Clock::now();
    bool inputOpen = true;
    for (;;) {
        int timeout = -1;
        if (!queued.empty()) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(nextByte - Clock::now()).count();
            timeout = static_cast<int>(left < 0 ? 0 : left + 1);
        }
        pollfd watched[2] = {{master, POLLIN, 0}, {0, static_cast<short>(inputOpen ? POLLIN : 0), 0}};
        if (::poll(watched, 2, timeout) < 0) continue;
        if (watched[0].revents != 0) {
            char bytes[4096];
            const ssize_t got = ::read(master, bytes, sizeof bytes);
            if (got <= 0) break;  // the program's side closed: it ended
            writeAll(1, bytes, static_cast<std::size_t>(got));
        }
        if (watched[1].revents != 0) {
            char bytes[256];
            const ssize_t got = ::read(0, bytes, sizeof bytes);
            if (got <= 0) inputOpen = false;
            for (ssize_t index = 0; index < got; ++index) queued.push_back(bytes[index]);
        }
        const Clock::time_point now = Clock::now();
        if (!queued.empty() && now >= nextByte) {
            writeAll(master, &queued.front(), 1);
            queued.pop_front();
            // On a schedule: a byte this loop sent late does not delay the ones after it.
            nextByte = std::max(nextByte + gap, now);
            if (queued.empty()) nextByte = now + gap;
        }
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (terminal) ::tcsetattr(0, TCSANOW, &saved);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}
