// Starting and stopping Xvfb.
#include "tests/support/virtual_display.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace testsupport {

VirtualDisplay::VirtualDisplay() {
    int numberPipe[2];
    if (::pipe(numberPipe) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
        ::close(numberPipe[0]);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        // Xvfb picks a free display number and writes it to the descriptor. -noreset: by
        // default the server resets when its last client leaves, and a client connecting at
        // that moment is refused (a program reopening its window as its child closes the
        // child's); a desktop's server always has clients and never does this.
        const std::string descriptor = std::to_string(numberPipe[1]);
        ::execlp("Xvfb", "Xvfb", "-displayfd", descriptor.c_str(), "-screen", "0", "1024x768x24", "-nolisten",
                 "tcp", "-noreset", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(numberPipe[1]);
    std::string number;
    char digit = 0;
    while (pid_ > 0 && ::read(numberPipe[0], &digit, 1) == 1 && digit != '\n') number += digit;
    ::close(numberPipe[0]);
    if (!number.empty()) name_ = ":" + number;
}

VirtualDisplay::~VirtualDisplay() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
}

bool onPath(const char* program) {
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace testsupport
