// The session lock names its holder by host pid, which a process asks of the kernel once: a
// forked child, a process of its own, must not take the lock under its parent's pid.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "machine/core/session.hpp"
#include "machine/core/session_header.hpp"

namespace {

TEST(SessionLock, AForkedChildHoldsTheLockUnderItsOwnPid) {
    // Given a process that has taken the lock before (its pid is known to it)
    { const pc::session::Lock lock; }

    // When a forked child takes it
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        bool ownPid = false;
        {
            const pc::session::Lock lock;
            ownPid = pc::session::header().lockHolder.load() == static_cast<std::int32_t>(::getpid());
        }
        const bool given = pc::session::header().lockHolder.load() == 0;
        ::_exit(ownPid && given ? 0 : 1);
    }

    // Then the lock named the child while it held it, and was free after
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const pc::session::Lock lock;
    EXPECT_EQ(pc::session::header().lockHolder.load(), static_cast<std::int32_t>(::getpid()));
}

}  // namespace
