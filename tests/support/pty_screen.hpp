// Test support: the screen of a program on a pty, decoded by libvterm as the program draws
// it. Header-only, as vterm_screen.hpp is.
#pragma once

#include <chrono>
#include <string>

#include "tests/support/pty_program.hpp"
#include "tests/support/vterm_screen.hpp"
#include "tests/support/wait.hpp"

namespace testsupport {

// Reads the program's output into `screen` until `done` holds; false when `limit` passes
// first. Output already read (program.output()) must have been fed by the caller.
template <typename Done>
bool awaitScreen(PtyProgram& program, VtermScreen& screen, Done&& done,
                 std::chrono::milliseconds limit = kWaitLimit) {
    return waitUntil(done, limit, [&] { screen.feed(program.read(std::chrono::milliseconds(50))); });
}

// Reads until `row` of the screen holds `wanted`.
inline bool awaitRow(PtyProgram& program, VtermScreen& screen, int row, const std::string& wanted) {
    return awaitScreen(program, screen,
                       [&] { return screen.rowText(row).find(wanted) != std::string::npos; });
}

}  // namespace testsupport
