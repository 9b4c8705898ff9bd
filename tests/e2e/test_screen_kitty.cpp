// The kitty keyboard protocol through a fake terminal on a pty: it answers the query, gets
// the flags pushed, sends press and release events with lone modifier keys, and sees the
// flags popped when the program ends. tmux cannot do this: it sends no releases.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/pty_program.hpp"
#include "tests/support/pty_screen.hpp"
#include "tests/support/scratch.hpp"
#include "tests/support/vterm_screen.hpp"

namespace {

using testsupport::awaitRow;

TEST(ScreenWithKittyProtocol, ReleasesAndLoneModifiersReachTheKeyboard) {
    testsupport::ScratchDirectory scratch;
    testsupport::PtyProgram terminal(testsupport::programPath("screen_program"), {"interactive"});
    testsupport::VtermScreen screen(25, 80);

    // The program asks; the terminal answers the flags query before the device attributes
    ASSERT_TRUE(terminal.awaitOutput("\x1b[?u"));
    terminal.send("\x1b[?0u\x1b[?62;22c");
    ASSERT_TRUE(terminal.awaitOutput("\x1b[>11u"));
    screen.feed(terminal.output());
    ASSERT_TRUE(awaitRow(terminal, screen, 0, "Screen test"));

    // Left Ctrl pressed and released alone, then Shift held over a, released after it
    terminal.send("\x1b[57442;5u\x1b[57442;1:3u");
    terminal.send("\x1b[57441;2u\x1b[97;2u\x1b[97;2:3u\x1b[57441;1:3u");
    EXPECT_TRUE(awaitRow(terminal, screen, 10, "scan 1D 9D 2A 1E 9E AA"));
    EXPECT_TRUE(awaitRow(terminal, screen, 8, "key 1E41"));

    // Esc ends the program, which pops the flags it pushed and leaves the alternate screen
    terminal.send("\x1b[27u\x1b[27;1:3u");
    EXPECT_EQ(terminal.wait(), 0);
    const std::size_t pop = terminal.output().rfind("\x1b[<u");
    ASSERT_NE(pop, std::string::npos);
    EXPECT_NE(terminal.output().find("\x1b[?1049l", pop), std::string::npos);
}

}  // namespace
