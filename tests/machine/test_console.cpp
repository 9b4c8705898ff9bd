// Console input from the host's standard input, and the delay and clock tick.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "machine/dos.hpp"
#include "tests/support/scratch.hpp"

namespace {

constexpr int kEndOfInputKey = 0x1A;

TEST(DosConsole, KeysComeFromStandardInputAndItsEndReadsAsCtrlZ) {
    // Given standard input redirected from a file holding "ab"
    testsupport::ScratchDirectory scratch;
    testsupport::writeFile("keys", "ab");
    const int keys = ::open("keys", O_RDONLY);
    ASSERT_EQ(::dup2(keys, 0), 0);

    // Then both bytes are ready and read in order, and the end gives Ctrl-Z
    EXPECT_NE(dos::kbhit(), 0);
    EXPECT_EQ(dos::getch(), 'a');
    EXPECT_EQ(dos::getch(), 'b');
    EXPECT_EQ(dos::getch(), kEndOfInputKey);
}

TEST(DosConsole, KbhitIsZeroWhileNothingWaits) {
    // Given standard input on a pipe whose writer has sent nothing yet
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    ASSERT_EQ(::dup2(pipeEnds[0], 0), 0);
    EXPECT_EQ(dos::kbhit(), 0);

    // When a byte arrives, it is seen
    ASSERT_EQ(::write(pipeEnds[1], "k", 1), 1);
    EXPECT_NE(dos::kbhit(), 0);
    EXPECT_EQ(dos::getch(), 'k');
}

TEST(DosConsole, TheClockTicksAboutEighteenTimesASecondThroughADelay) {
    const long before = dos::clock();
    dos::delay(250);
    const long elapsed = dos::clock() - before;
    EXPECT_GE(elapsed, 4) << "250 ms are 4.55 ticks";
}

}  // namespace
