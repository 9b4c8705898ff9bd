// Console input from the host's standard input, millisecond delays and the 18.2 Hz clock.
#include "machine/dos/console_input.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <optional>

#include "machine/dos.hpp"
#include "machine/pc.hpp"

namespace {

constexpr int kEndOfInputKey = 0x1A;  // what DOS reads at the end of redirected input
constexpr int kStandardInput = 0;

using SteadyClock = std::chrono::steady_clock;
std::optional<SteadyClock::time_point> g_programStart;

// The host-stdin path of console input: the one place that touches the host's stdin.
namespace hoststdin {

// True when a read would not block: a byte waits, or the input has ended.
bool ready() {
    pollfd request{.fd = kStandardInput, .events = POLLIN, .revents = 0};
    int result;
    do {
        result = ::poll(&request, 1, 0);
    } while (result < 0 && errno == EINTR);
    return result > 0 && (request.revents & (POLLIN | POLLHUP)) != 0;
}

int readByte() {
    unsigned char byte = 0;
    ssize_t result;
    do {
        result = ::read(kStandardInput, &byte, 1);
    } while (result < 0 && errno == EINTR);
    return result == 1 ? byte : kEndOfInputKey;
}

}  // namespace hoststdin

SteadyClock::time_point programStart() {
    if (!g_programStart) g_programStart = SteadyClock::now();
    return *g_programStart;
}

}  // namespace

void pc::console::markProgramStart() {
    g_programStart = SteadyClock::now();
}

int dos::kbhit() {
    if (hoststdin::ready()) return 1;
    pc::idle();
    return 0;
}

int dos::getch() {
    return hoststdin::readByte();
}

void dos::delay(unsigned milliseconds) {
    timespec deadline{};
    ::clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += milliseconds / 1000;
    deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1'000'000L;
    if (deadline.tv_nsec >= 1'000'000'000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1'000'000'000L;
    }
    // Hardware interrupts arrive as signals; an absolute deadline makes the restart exact.
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

long dos::clock() {
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::microseconds>(SteadyClock::now() - programStart());
    // 18.2 ticks a second: microseconds * 182 / 10,000,000.
    return static_cast<long>(elapsed.count() * 182 / 10'000'000);
}
