// The program's clock, and the runtime library's clock and delay on it.
#include "machine/dos/program_clock.hpp"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <ctime>

#include "machine/dos.hpp"

namespace pc::program_clock {
namespace {

// Counts of the host clock, so that a test thread moving the clock and the main line reading
// it (or an interrupt handler, inside a signal) need no lock.
std::atomic<Clock::rep> g_start{Clock::now().time_since_epoch().count()};
std::atomic<Clock::rep> g_movedBy{0};
static_assert(std::atomic<Clock::rep>::is_always_lock_free);

// Counts the moves of the clock. A delay sleeps on it (a futex), so a move wakes it at once.
std::atomic<std::uint32_t> g_moves{0};

// Set by tests: delays move the clock to their end instead of waiting for it.
std::atomic<bool> g_delaysMoveTheClock{false};

// Sleeps for `time` at most, or until the clock was moved after `movesSeen` was read. A
// hardware interrupt (a signal) ends the sleep early too; the caller looks at the clock again.
void sleepUnlessMoved(std::uint32_t movesSeen, Clock::duration time) {
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(time).count();
    const timespec timeout{static_cast<time_t>(nanoseconds / 1'000'000'000),
                           static_cast<long>(nanoseconds % 1'000'000'000)};
    ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&g_moves), FUTEX_WAIT_PRIVATE, movesSeen, &timeout,
              nullptr, 0);
}

}  // namespace

void moveBy(Clock::duration time) {
    g_movedBy.fetch_add(time.count(), std::memory_order_seq_cst);
    g_moves.fetch_add(1, std::memory_order_seq_cst);
    ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&g_moves), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr,
              nullptr, 0);
}

void setDelaysMoveTheClock(bool on) { g_delaysMoveTheClock.store(on); }

void markStart() { g_start.store(Clock::now().time_since_epoch().count()); }

Clock::time_point now() { return Clock::now() + Clock::duration(g_movedBy.load(std::memory_order_seq_cst)); }

Clock::duration elapsed() { return now() - Clock::time_point(Clock::duration(g_start.load())); }

}  // namespace pc::program_clock

namespace program_clock = pc::program_clock;

void dos::delay(unsigned milliseconds) {
    const pc::Clock::time_point end = program_clock::now() + std::chrono::milliseconds(milliseconds);
    if (program_clock::g_delaysMoveTheClock.load()) {
        const pc::Clock::duration left = end - program_clock::now();
        if (left > pc::Clock::duration::zero()) program_clock::moveBy(left);
        return;
    }
    for (;;) {
        // The moves are read before the time: a move in between makes the sleep return at once.
        const std::uint32_t movesSeen = program_clock::g_moves.load(std::memory_order_seq_cst);
        const pc::Clock::duration left = end - program_clock::now();
        if (left <= pc::Clock::duration::zero()) return;
        program_clock::sleepUnlessMoved(movesSeen, left);
    }
}

long dos::clock() {
    // The BIOS tick count since the program started, as the runtime library reads it.
    return static_cast<long>(program_clock::elapsed() / pc::kBiosTick);
}
