// The call slot's doorbell and its waiting rule. See call_slot.hpp.
#include "machine/core/call_slot.hpp"

#include <fcntl.h>
#include <linux/futex.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <ctime>

#include "machine/core/clock.hpp"
#include "machine/core/memory_image.hpp"
#include "machine/core/memory_map.hpp"
#include "machine/core/unique_fd.hpp"

namespace pc::call_slot {

static_assert(map::kCallSlots + kSlotCount * 64 <= map::kCallSlotsEnd);

namespace {

// How long a side spins before it sleeps: the child for its answer, the parent for the next
// call of a burst (a game's calls follow each other within microseconds; a game idle between
// its polls must not cost the parent a spin worth counting). A call whose handler runs
// longer, or a game between two bursts, costs one wake-up, as it would anyway.
constexpr auto kChildSpinTime = std::chrono::microseconds(50);
constexpr auto kParentSpinTime = std::chrono::microseconds(10);
// How often the share of free cores is looked at again.
constexpr auto kLoadSampleInterval = std::chrono::milliseconds(20);

std::atomic<Slot*> g_served{nullptr};
std::atomic<Slot*> g_called{nullptr};

long futex(std::atomic<std::uint32_t>* word, int operation, std::uint32_t value) {
    // The slot is in memory shared between processes: not a process-private futex.
    return ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), operation, value, nullptr, nullptr,
                     0);
}

void ring(Slot& slot) {
    slot.bell.fetch_add(1, std::memory_order_seq_cst);
    futex(&slot.bell, FUTEX_WAKE, INT_MAX);
}

void onFamilyChange(int) {
    // A child ended, or the parent did: whichever side waits looks again. Async-signal-safe:
    // lock-free atomics and one system call.
    const int savedErrno = errno;
    if (Slot* slot = g_served.load(std::memory_order_relaxed)) ring(*slot);
    if (Slot* slot = g_called.load(std::memory_order_relaxed)) ring(*slot);
    errno = savedErrno;
}

int coresOfThisProcess() {
    cpu_set_t set;
    if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return CPU_COUNT(&set);
}

// The host's runnable tasks now (the fourth field of /proc/loadavg, "running/total"). The
// file stays open: each look is one read from its start.
int runnableTasks() {
    static const UniqueFd file(::open("/proc/loadavg", O_RDONLY | O_CLOEXEC));
    if (!file.valid()) return INT_MAX;
    char text[128];
    const ssize_t length = ::pread(file.get(), text, sizeof text - 1, 0);
    if (length <= 0) return INT_MAX;
    text[length] = '\0';
    const char* field = text;
    for (int spaces = 0; spaces < 3 && field != nullptr; ++spaces) {
        while (*field != '\0' && *field != ' ') ++field;
        if (*field == ' ') ++field;
    }
    return static_cast<int>(std::strtol(field, nullptr, 10));
}

// Spinning takes a core while the other side needs one: only when every runnable task of
// the host (this one and the peer among them) has a core of its own. Never on one core.
bool spinningAllowed() {
    static const int cores = coresOfThisProcess();
    if (cores < 2) return false;
    static Clock::time_point nextSample{};
    static bool allowed = false;
    const Clock::time_point now = Clock::now();
    if (now >= nextSample) {
        allowed = runnableTasks() <= cores;
        nextSample = now + kLoadSampleInterval;
    }
    return allowed;
}

void relaxProcessor() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

std::atomic<std::uint32_t>& asleepFlag(Slot& slot, Side side) {
    return side == Side::kParent ? slot.parentAsleep : slot.childAsleep;
}

Side otherSide(Side side) { return side == Side::kParent ? Side::kChild : Side::kParent; }

State stateOf(const Slot& slot) { return static_cast<State>(slot.state.load(std::memory_order_acquire)); }

}  // namespace

Slot& slot(int index) {
    return *static_cast<Slot*>(hostPointer(map::kCallSlots + static_cast<std::uint32_t>(index) * 64));
}

void reset(Slot& slot) {
    slot.state.store(static_cast<std::uint32_t>(State::kIdle));
    slot.parentAsleep.store(0);
    slot.childAsleep.store(0);
}

void post(Slot& slot, Side from, State state) {
    // Sequentially consistent with the waiter's flag and its read of the bell: either the
    // waiter sees the new bell value, or this sees the waiter's flag and wakes it.
    slot.state.store(static_cast<std::uint32_t>(state), std::memory_order_seq_cst);
    slot.bell.fetch_add(1, std::memory_order_seq_cst);
    if (asleepFlag(slot, otherSide(from)).load(std::memory_order_seq_cst) != 0) {
        futex(&slot.bell, FUTEX_WAKE, INT_MAX);
    }
}

bool waitFor(Slot& slot, Side side, bool (*wanted)(State), bool (*peerGone)(const void*),
             const void* context) {
    if (wanted(stateOf(slot))) return true;
    std::atomic<std::uint32_t>& ownFlag = asleepFlag(slot, side);
    const std::atomic<std::uint32_t>& peerFlag = asleepFlag(slot, otherSide(side));
    if (peerFlag.load(std::memory_order_relaxed) == 0 && spinningAllowed()) {
        const auto deadline =
            std::chrono::steady_clock::now() + (side == Side::kChild ? kChildSpinTime : kParentSpinTime);
        for (unsigned round = 1;; ++round) {
            if (wanted(stateOf(slot))) return true;
            if (peerFlag.load(std::memory_order_relaxed) != 0) break;  // the peer went to sleep
            if (round % 64 == 0 && std::chrono::steady_clock::now() >= deadline) break;
            relaxProcessor();
        }
    }
    for (;;) {
        ownFlag.store(1, std::memory_order_seq_cst);
        const std::uint32_t seen = slot.bell.load(std::memory_order_seq_cst);
        bool done = wanted(stateOf(slot));
        if (!done && peerGone(context)) {
            ownFlag.store(0, std::memory_order_relaxed);
            return false;
        }
        // A post or a notice after `seen` makes the wait return at once; an interrupt's
        // signal ends it too (EINTR), and the loop looks again.
        if (!done) futex(&slot.bell, FUTEX_WAIT, seen);
        ownFlag.store(0, std::memory_order_relaxed);
        if (done) return true;
    }
}

void markCallerIdle(bool idle) {
    if (Slot* slot = g_called.load(std::memory_order_relaxed))
        slot->childAsleep.store(idle ? 1 : 0, std::memory_order_seq_cst);
}

void watch(Slot* served, Slot* called) {
    g_served.store(served);
    g_called.store(called);
    struct sigaction action {};
    action.sa_handler = onFamilyChange;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_NOCLDSTOP;
    ::sigaction(SIGCHLD, &action, nullptr);
    if (called != nullptr) ::prctl(PR_SET_PDEATHSIG, SIGCHLD);
}

}  // namespace pc::call_slot
