// The backend thread: signals blocked from its first instruction (but the faults it may
// cause itself), a stop eventfd.
#include "machine/core/backend_thread.hpp"

#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <utility>

#include "machine/core/crash_stack.hpp"

namespace pc {

void BackendThread::start(std::function<void(int stopDescriptor)> body) {
    if (thread_.joinable()) return;
    stopEvent_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    // The new thread inherits the creator's mask: block everything around the creation so
    // that no interrupt signal can land on it before it runs.
    sigset_t all, previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, &previous);
    const int stopDescriptor = stopEvent_.get();
    thread_ = std::thread([stopDescriptor, body = std::move(body)] {
        crash::useAlternateStack();
        crash::unblockFaults();
        body(stopDescriptor);
    });
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

void BackendThread::stop() {
    if (!thread_.joinable()) return;
    const std::uint64_t one = 1;
    ssize_t written = ::write(stopEvent_.get(), &one, sizeof one);
    (void)written;  // an eventfd write of 1 cannot fail short of overflow
    thread_.join();
    stopEvent_.reset();
}

}  // namespace pc
