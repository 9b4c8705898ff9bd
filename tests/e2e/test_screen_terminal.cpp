// A screen program in a real terminal (tmux): its boxes and colours cell by cell, keys
// typed into it, and the terminal given back after a normal exit, a failure stop, the
// host chord, and a child killed while it had the screen.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/scratch.hpp"
#include "tests/support/tmux.hpp"
#include "tests/support/vterm_screen.hpp"

namespace {

using testsupport::TmuxSession;
using testsupport::VtermScreen;

// Runs the program, then reports how it ended and whether the terminal's settings came
// back as they were.
std::string commandFor(const std::string& mode) {
    return "before=$(stty -g); TERM=tmux-256color COLORTERM=truecolor ./screen_program " + mode +
           "; echo EXIT=$?; [ \"$(stty -g)\" = \"$before\" ] && echo TTY=same; sleep 600";
}

class ScreenInTmux : public testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_symlink(testsupport::programPath("screen_program"), scratch_.path() / "screen_program");
    }

    void decode(VtermScreen& screen) { screen.feed(testsupport::captureAsTerminalInput(tmux_->capture())); }

    void start(const std::string& mode) {
        tmux_ = std::make_unique<TmuxSession>(scratch_.path(), commandFor(mode));
        ASSERT_TRUE(tmux_->awaitText("Screen test"));
    }

    testsupport::ScratchDirectory scratch_;
    std::unique_ptr<TmuxSession> tmux_;
};

TEST_F(ScreenInTmux, ShowsTheBoxesInTheirColoursAndTheCursor) {
    start("interactive");
    EXPECT_TRUE(tmux_->alternateScreen());
    VtermScreen screen(25, 80);
    decode(screen);
    // The frame: title bar, shaded backdrop, a yellow-on-blue box with its corners
    EXPECT_EQ(screen.rowText(0), "             Screen test");
    EXPECT_EQ(screen.cell(0, 13).foreground, 0x0000AAu);
    EXPECT_EQ(screen.cell(0, 13).background, 0xAAAAAAu);
    EXPECT_EQ(screen.cell(3, 3).character, U'\u2592');
    EXPECT_EQ(screen.cell(3, 3).foreground, 0x555555u);
    EXPECT_EQ(screen.cell(5, 10).character, U'\u250C');
    EXPECT_EQ(screen.cell(11, 50).character, U'\u2518');
    EXPECT_EQ(screen.cell(5, 10).foreground, 0xFFFF55u);
    EXPECT_EQ(screen.cell(5, 10).background, 0x0000AAu);
    // Blinking is off: attribute E0h is black on a bright yellow background
    EXPECT_EQ(screen.cell(7, 12).background, 0xFFFF55u);
    EXPECT_FALSE(screen.cell(7, 12).blink);
    EXPECT_EQ(tmux_->cursorColumn(), 12);
    EXPECT_EQ(tmux_->cursorRow(), 8);
}

TEST_F(ScreenInTmux, KeysArriveAsTheirPcKeyWordsAndScanCodes) {
    start("interactive");
    struct Case {
        const char* key;
        const char* shown;
    };
    for (const Case& given : {Case{"a", "key 1E61"}, Case{"A", "key 1E41"}, Case{"Up", "key 4800"},
                              Case{"F1", "key 3B00"}, Case{"C-c", "key 2E03"}, Case{"Enter", "key 1C0D"},
                              Case{"BSpace", "key 0E08"}, Case{"M-x", "key 2D00"}}) {
        tmux_->sendKeys({given.key});
        EXPECT_TRUE(tmux_->awaitText(given.shown)) << given.key;
    }
    // Ctrl-A: Ctrl made around the key, both broken after the hold
    tmux_->sendKeys({"C-a"});
    EXPECT_TRUE(tmux_->awaitText("key 1E01"));
    EXPECT_TRUE(tmux_->awaitText("1D 1E 9E 9D"));
}

TEST_F(ScreenInTmux, ANormalExitGivesTheTerminalBackWithTheLastScreen) {
    start("interactive");
    tmux_->sendKeys({"Escape"});
    ASSERT_TRUE(tmux_->awaitText("EXIT=0"));
    EXPECT_TRUE(tmux_->awaitText("TTY=same"));
    EXPECT_FALSE(tmux_->alternateScreen());
    EXPECT_NE(tmux_->text().find("ready"), std::string::npos);
}

TEST_F(ScreenInTmux, AFailureStopGivesTheTerminalBackAndLeavesItsMessage) {
    start("interactive");
    tmux_->sendKeys({"f"});
    ASSERT_TRUE(tmux_->awaitText("EXIT=3"));
    EXPECT_TRUE(tmux_->awaitText("TTY=same"));
    EXPECT_FALSE(tmux_->alternateScreen());
    EXPECT_NE(tmux_->text().find("Failure: pressed f"), std::string::npos);
}

TEST_F(ScreenInTmux, TheHostChordLeavesAtOnce) {
    start("interactive");
    tmux_->sendKeys({"C-\\"});
    ASSERT_TRUE(tmux_->awaitText("EXIT=143"));
    EXPECT_TRUE(tmux_->awaitText("TTY=same"));
    EXPECT_FALSE(tmux_->alternateScreen());
}

// The process id of the running "screen_program child", or 0.
pid_t childProgram() {
    DIR* processes = ::opendir("/proc");
    if (processes == nullptr) return 0;
    pid_t found = 0;
    while (dirent* entry = ::readdir(processes)) {
        const pid_t pid = std::atoi(entry->d_name);
        if (pid <= 0) continue;
        std::ifstream in("/proc/" + std::string(entry->d_name) + "/cmdline", std::ios::binary);
        const std::string commandLine((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (commandLine.find("screen_program") != std::string::npos &&
            commandLine.find(std::string("\0child", 6)) != std::string::npos) {
            found = pid;
        }
    }
    ::closedir(processes);
    return found;
}

TEST_F(ScreenInTmux, AChildKilledWhileItHadTheScreenHandsItBack) {
    start("interactive");
    tmux_->sendKeys({"c"});
    ASSERT_TRUE(tmux_->awaitText("child running"));
    tmux_->sendKeys({"z"});
    ASSERT_TRUE(tmux_->awaitText("key 2C7A"));  // the child reads the keys now
    const pid_t child = childProgram();
    ASSERT_GT(child, 0);
    ::kill(child, SIGKILL);

    // The parent takes the terminal back and reads keys again
    ASSERT_TRUE(tmux_->awaitText("child ended 137"));
    tmux_->sendKeys({"q"});
    EXPECT_TRUE(tmux_->awaitText("key 1071"));
    tmux_->sendKeys({"Escape"});
    ASSERT_TRUE(tmux_->awaitText("EXIT=0"));
    EXPECT_TRUE(tmux_->awaitText("TTY=same"));
}

}  // namespace
