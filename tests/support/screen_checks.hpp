// Test support: waiting for a screen that passes a test's checks. A program draws an update
// in pieces and a terminal shows what it has been sent so far, so a capture that shows one
// part of an update (a title, a highlight) may still lack the rest. The test's own checks
// (gtest expectations on a capture) therefore decide when to look: the screen is captured
// again until they all pass, their failures dropped meanwhile; when the wait runs out, they
// run once more on the last capture and say what is wrong. A check that something is NOT on
// the screen belongs with one that something drawn after it is, or it passes before the
// program drew anything.
#pragma once

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <chrono>

#include "tests/support/tmux_screen.hpp"
#include "tests/support/wait.hpp"

namespace testsupport {

// TRUE when `checks` (gtest expectations) all pass; their failures are caught and dropped.
template <typename Checks>
bool passes(Checks&& checks) {
    testing::TestPartResultArray failures;
    {
        const testing::ScopedFakeTestPartResultReporter quiet(
            testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
        checks();
    }
    return failures.size() == 0;
}

// Runs `checks` (which take their own look at the screen) until they pass; false when the
// limit passes first, after they have reported their failures on one more look.
template <typename Checks>
bool awaitPassing(Checks&& checks, std::chrono::milliseconds limit = kWaitLimit) {
    if (waitUntil([&] { return passes(checks); }, limit)) return true;
    checks();
    return false;
}

// Captures until `checks(capture)` passes; false when the limit passes first, after the
// checks have reported their failures on the last capture.
template <typename Checks>
bool awaitChecks(TmuxScreen& screen, Checks&& checks, std::chrono::milliseconds limit = kWaitLimit) {
    const bool passed =
        screen.await([&](const ScreenCapture& shown) { return passes([&] { checks(shown); }); }, limit);
    if (!passed) checks(screen.last());
    return passed;
}

}  // namespace testsupport
