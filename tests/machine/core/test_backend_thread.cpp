// The backend thread: it runs with the machine's signals blocked and stops at once.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>

#include <atomic>

#include "machine/core/backend_thread.hpp"

namespace {

TEST(BackendThread, RunsWithSignalsBlockedAndStopsAtOnce) {
    pc::BackendThread thread;
    std::atomic<bool> blocked{false};
    std::atomic<bool> returned{false};
    thread.start([&](int stopDescriptor) {
        sigset_t mask;
        ::pthread_sigmask(SIG_BLOCK, nullptr, &mask);
        blocked = sigismember(&mask, SIGRTMIN) == 1 && sigismember(&mask, SIGINT) == 1;
        pollfd waiting{stopDescriptor, POLLIN, 0};
        ::poll(&waiting, 1, -1);
        returned = true;
    });
    EXPECT_TRUE(thread.running());
    thread.stop();
    EXPECT_FALSE(thread.running());
    EXPECT_TRUE(blocked);
    EXPECT_TRUE(returned);
    thread.stop();  // a second stop does nothing
}

}  // namespace
