// The DOS session: creating or inheriting the shared megabyte, the session lock, the
// activity counter that idle waits sleep on, and the program table.
#include <fcntl.h>
#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "machine/core/call_slot.hpp"
#include "machine/core/clock.hpp"
#include "machine/core/fault.hpp"
#include "machine/core/interrupts_internal.hpp"
#include "machine/core/memory_image.hpp"
#include "machine/core/screen_seam.hpp"
#include "machine/core/session_header.hpp"
#include "machine/core/unique_fd.hpp"
#include "machine/pc.hpp"

namespace pc::session {

namespace {

// Held for the life of the process: children inherit both.
UniqueFd g_memoryFd;
UniqueFd g_parentChannel;
int g_parentCallSlot = -1;
std::int32_t g_parentHostPid = 0;
ProgramId g_parent = kMachine;
ProgramId g_current = kMachine;

long futex(std::atomic<std::uint32_t>* word, int operation, std::uint32_t value, const timespec* timeout) {
    // The megabyte is shared between processes, so the futex is not process-private.
    return ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), operation, value, timeout, nullptr,
                     0);
}

std::uint8_t* mapMegabyte(int fd) {
    void* base = ::mmap(nullptr, kMemorySize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (base == MAP_FAILED) fault::stop("cannot map the DOS session: %s", std::strerror(errno));
    return static_cast<std::uint8_t*>(base);
}

bool parseInheritance(const char* text, Inheritance& inheritance) {
    int parent = 0;
    const int fields = std::sscanf(text, "%d,%d,%d,%d", &inheritance.memoryFd, &inheritance.channelFd,
                                   &parent, &inheritance.callSlot);
    if (fields < 3) return false;
    if (fields == 3) inheritance.callSlot = -1;
    inheritance.parent = static_cast<ProgramId>(parent);
    return inheritance.memoryFd >= 0;
}

bool processAlive(std::int32_t pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

// The lock names its holder by host pid, and a program takes it on every DOS call that
// touches the shared structures: the pid is asked of the kernel once, not each time. A
// forked child is another process with the parent's memory, so the fork forgets it there.
std::atomic<std::int32_t> g_ownPid{0};

void forgetOwnPid() { g_ownPid.store(0, std::memory_order_relaxed); }

const bool g_forgetsOwnPidOnFork = ::pthread_atfork(nullptr, nullptr, forgetOwnPid) == 0;

std::int32_t ownPid() {
    std::int32_t pid = g_ownPid.load(std::memory_order_relaxed);
    if (pid == 0 || !g_forgetsOwnPidOnFork) {
        pid = static_cast<std::int32_t>(::getpid());
        g_ownPid.store(pid, std::memory_order_relaxed);
    }
    return pid;
}

}  // namespace

SessionHeader& header() { return *static_cast<SessionHeader*>(hostPointer(map::kSessionHeader)); }

bool attachOrCreate() {
    const char* inherited = std::getenv(kEnvironmentVariable);
    Inheritance inheritance;
    if (inherited != nullptr && parseInheritance(inherited, inheritance)) {
        // Programs started by this one get their own description; host programs none.
        ::unsetenv(kEnvironmentVariable);
        g_memoryFd.reset(inheritance.memoryFd);
        g_parentChannel.reset(inheritance.channelFd);
        g_parent = inheritance.parent;
        ::fcntl(g_memoryFd.get(), F_SETFD, FD_CLOEXEC);
        if (g_parentChannel.valid()) ::fcntl(g_parentChannel.get(), F_SETFD, FD_CLOEXEC);
        memory::setBase(mapMegabyte(g_memoryFd.get()));
        if (header().magic != kSessionMagic) fault::stop("the inherited DOS session is not valid");
        g_parentCallSlot = inheritance.callSlot;
        // The parent's process, to know it is gone: the program table names it (it was
        // registered before it started this one), whatever became of it since.
        g_parentHostPid = static_cast<std::int32_t>(::getppid());
        for (const ProgramEntry& entry : header().programs) {
            if (entry.id != 0 && entry.id == g_parent) g_parentHostPid = entry.hostPid;
        }
        return false;
    }
    ::unsetenv(kEnvironmentVariable);
    g_memoryFd.reset(::memfd_create("dos-session", MFD_CLOEXEC));
    if (!g_memoryFd.valid() || ::ftruncate(g_memoryFd.get(), kMemorySize) != 0) {
        fault::stop("cannot create the DOS session: %s", std::strerror(errno));
    }
    memory::setBase(mapMegabyte(g_memoryFd.get()));
    header().magic = kSessionMagic;
    return true;
}

int memoryFd() { return g_memoryFd.get(); }
int parentChannel() { return g_parentChannel.get(); }
int parentCallSlot() { return g_parentCallSlot; }
std::int32_t parentHostPid() { return g_parentHostPid; }
ProgramId inheritedParent() { return g_parent; }

ProgramId currentProgram() { return g_current; }
ProgramId parentProgram() { return g_parent; }

void registerProgram(ProgramId id) {
    Lock lock;
    for (ProgramEntry& entry : header().programs) {
        if (entry.id == 0) {
            entry = ProgramEntry{id, g_parent, static_cast<std::int32_t>(::getpid())};
            g_current = id;
            return;
        }
    }
    fault::stop("too many programs in one DOS session");
}

void unregisterProgram(ProgramId id) {
    Lock lock;
    for (ProgramEntry& entry : header().programs) {
        if (entry.id == id) entry = ProgramEntry{};
    }
    if (id == g_current) g_current = kMachine;
}

bool isAncestor(ProgramId program) {
    ProgramId ancestor = g_parent;
    for (int depth = 0; ancestor != kMachine && depth < kMaxPrograms; ++depth) {
        if (ancestor == program) return true;
        ProgramId next = kMachine;
        for (const ProgramEntry& entry : header().programs) {
            if (entry.id == ancestor) next = entry.parent;
        }
        ancestor = next;
    }
    return false;
}

void forEachProgramOfProcess(std::int32_t pid, void (*visit)(ProgramId)) {
    ProgramId found[kMaxPrograms];
    int count = 0;
    for (const ProgramEntry& entry : header().programs) {
        if (entry.id != 0 && entry.hostPid == pid) found[count++] = entry.id;
    }
    // Descendants of a program that ended abruptly cannot be running either.
    for (int index = 0; index < count; ++index) {
        for (const ProgramEntry& entry : header().programs) {
            if (entry.id != 0 && entry.parent == found[index] && count < kMaxPrograms)
                found[count++] = entry.id;
        }
    }
    for (int index = count - 1; index >= 0; --index) visit(found[index]);
}

Lock::Lock() {
    auto& holder = header().lockHolder;
    const std::int32_t self = ownPid();
    for (int attempt = 0;; ++attempt) {
        std::int32_t expected = 0;
        if (holder.compare_exchange_weak(expected, self, std::memory_order_acquire)) return;
        // A holder that died (killed while it held the lock) cannot give it back.
        if (expected != 0 && expected != self && !processAlive(expected)) {
            holder.compare_exchange_strong(expected, 0);
            continue;
        }
        if (expected == self) fault::stop("the session lock was taken twice by one program");
        if (attempt > 100) ::sched_yield();
    }
}

Lock::~Lock() { header().lockHolder.store(0, std::memory_order_release); }

void notifyActivity() {
    SessionHeader& session = header();
    // Sequentially consistent with the waiter's count and read of the counter: either the
    // waiter sees the new count, or this sees the waiter.
    session.activity.fetch_add(1, std::memory_order_seq_cst);
    if (session.idleWaiters.load(std::memory_order_seq_cst) > 0)
        futex(&session.activity, FUTEX_WAKE, INT_MAX, nullptr);
}

bool waitForActivity(int timeoutMicroseconds) {
    // Activity is measured against what this program saw when it last came back from here,
    // not against the moment it arrives: a packet that came while the caller polled (after
    // the last return, before this call) must end the wait at once, not a timeout later.
    static std::uint32_t lastSeen = 0;
    SessionHeader& session = header();
    const std::uint32_t now = session.activity.load(std::memory_order_seq_cst);
    if (now == lastSeen) {
        session.idleWaiters.fetch_add(1, std::memory_order_seq_cst);
        call_slot::markCallerIdle(true);
        timespec timeout{timeoutMicroseconds / 1'000'000,
                         static_cast<long>(timeoutMicroseconds % 1'000'000) * 1000};
        futex(&session.activity, FUTEX_WAIT, now, &timeout);
        call_slot::markCallerIdle(false);
        session.idleWaiters.fetch_sub(1, std::memory_order_acq_rel);
    }
    const std::uint32_t seen = lastSeen;
    lastSeen = session.activity.load(std::memory_order_acquire);
    return lastSeen != seen;
}

}  // namespace pc::session

namespace pc {

namespace {

// Waits for activity. Every device backend wakes the wait the moment it delivers, so the
// timeout only bounds how late a change that rings nothing is seen: the program's clock
// moving on, or input on the host's standard input. It starts short and doubles while
// nothing happens, so a program idle in a menu or waiting for a peer costs next to nothing.
void idleAtMost(int longestMicroseconds) {
    interrupts::runMainLineRequest();
    constexpr int kShortestMicroseconds = 1'000;
    static int timeoutMicroseconds = kShortestMicroseconds;
    // The last wait ended with something delivered (a key), and the program, having handled
    // it, waits again: what it drew is shown now. Only then, so a waiting program costs the
    // front end no more than its frames.
    static bool delivered = false;
    if (delivered && screen::active()) screen::programWaits();
    delivered = session::waitForActivity(std::min(timeoutMicroseconds, longestMicroseconds));
    if (delivered) {
        timeoutMicroseconds = kShortestMicroseconds;
    } else {
        timeoutMicroseconds = std::min(timeoutMicroseconds * 2, longestMicroseconds);
    }
}

}  // namespace

// One tick of the BIOS timer: the program's clock moves in these steps, so waking more
// often would show it nothing new.
void idle() {
    constexpr auto kTickMicroseconds = std::chrono::duration_cast<std::chrono::microseconds>(kBiosTick);
    idleAtMost(static_cast<int>(kTickMicroseconds.count()));
}

void session::idlePollingHostInput() {
    constexpr int kHostInputMicroseconds = 20'000;
    idleAtMost(kHostInputMicroseconds);
}

}  // namespace pc
