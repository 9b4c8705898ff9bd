// Console input from the host's standard input.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "machine/core/screen_seam.hpp"
#include "machine/dos.hpp"
#include "tests/support/scratch.hpp"

namespace {

constexpr int kEndOfInputKey = 0x1A;

// The console reads the host's standard input only while screen mode is off, and a test
// that typed before in the same program started it (in memory only, so turning it off gives
// nothing back). Standard input is put back after the test.
class DosConsole : public testing::Test {
protected:
    void SetUp() override {
        pc::screen::setMode(pc::screen::Mode::off);
        savedInput_ = ::dup(0);
    }
    void TearDown() override {
        ::dup2(savedInput_, 0);
        ::close(savedInput_);
    }

private:
    int savedInput_ = -1;
};

TEST_F(DosConsole, KeysComeFromStandardInputAndItsEndReadsAsCtrlZ) {
    // Given standard input redirected from a file holding "ab"
    testsupport::ScratchDirectory scratch;
    testsupport::writeFile("keys", "ab");
    const int keys = ::open("keys", O_RDONLY);
    ASSERT_EQ(::dup2(keys, 0), 0);
    ::close(keys);

    // Then both bytes are ready and read in order, and the end gives Ctrl-Z
    EXPECT_NE(dos::kbhit(), 0);
    EXPECT_EQ(dos::getch(), 'a');
    EXPECT_EQ(dos::getch(), 'b');
    EXPECT_EQ(dos::getch(), kEndOfInputKey);
}

TEST_F(DosConsole, KbhitIsZeroWhileNothingWaits) {
    // Given standard input on a pipe whose writer has sent nothing yet
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    ASSERT_EQ(::dup2(pipeEnds[0], 0), 0);
    EXPECT_EQ(dos::kbhit(), 0);

    // When a byte arrives, it is seen
    ASSERT_EQ(::write(pipeEnds[1], "k", 1), 1);
    EXPECT_NE(dos::kbhit(), 0);
    EXPECT_EQ(dos::getch(), 'k');
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
}

}  // namespace
