// Alternate signal stacks, one per thread, allocated once and kept to the thread's end.
#include "machine/core/crash_stack.hpp"

#include <signal.h>

#include <cstddef>
#include <memory>

namespace pc::crash {

namespace {

// Room for the handler's few calls and the sanitizers' own frames.
constexpr std::size_t kStackBytes = 64 * 1024;

struct AlternateStack {
    std::unique_ptr<char[]> bytes;
    ~AlternateStack() {
        if (!bytes) return;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        ::sigaltstack(&off, nullptr);
    }
};

thread_local AlternateStack t_stack;

}  // namespace

void useAlternateStack() {
    if (t_stack.bytes) return;
    t_stack.bytes = std::make_unique<char[]>(kStackBytes);
    stack_t stack{};
    stack.ss_sp = t_stack.bytes.get();
    stack.ss_size = kStackBytes;
    if (::sigaltstack(&stack, nullptr) != 0) t_stack.bytes.reset();
}

void unblockFaults() {
    sigset_t faults;
    sigemptyset(&faults);
    for (const int signalNumber : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS})
        sigaddset(&faults, signalNumber);
    ::pthread_sigmask(SIG_UNBLOCK, &faults, nullptr);
}

}  // namespace pc::crash
