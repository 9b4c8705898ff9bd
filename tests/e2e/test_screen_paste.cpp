// Bracketed paste through a fake terminal on a pty: the program turns it on with the
// alternate screen, pasted text reaches the program as its characters' keys (an escape
// sequence inside it too), and it is turned off when the program ends.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/pty_program.hpp"
#include "tests/support/pty_screen.hpp"
#include "tests/support/scratch.hpp"
#include "tests/support/vterm_screen.hpp"

namespace {

using testsupport::awaitRow;

TEST(ScreenPaste, PastedTextIsTypedAsItsCharacters) {
    testsupport::ScratchDirectory scratch;
    testsupport::PtyProgram terminal(testsupport::programPath("screen_program"), {"interactive"});
    testsupport::VtermScreen screen(25, 80);

    ASSERT_TRUE(terminal.awaitOutput("\x1b[?2004h"));
    ASSERT_TRUE(terminal.awaitOutput("\x1b[c"));
    terminal.send("\x1b[?62;22c");  // a terminal without the kitty protocol
    screen.feed(terminal.output());
    ASSERT_TRUE(awaitRow(terminal, screen, 0, "Screen test"));

    // The Up arrow's sequence pasted is the characters [ and A, the last key A (1E41); read
    // as a key it would be the Up arrow (4800).
    terminal.send("\x1b[200~q\x1b[A\x1b[201~");
    EXPECT_TRUE(awaitRow(terminal, screen, 8, "key 1E41"));

    terminal.send("\x1b");  // Esc ends the program, which turns bracketed paste off
    EXPECT_EQ(terminal.wait(), 0);
    const std::size_t on = terminal.output().rfind("\x1b[?2004h");
    EXPECT_NE(terminal.output().find("\x1b[?2004l", on), std::string::npos);
}

}  // namespace
