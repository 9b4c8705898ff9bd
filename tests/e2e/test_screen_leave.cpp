// What the terminal's normal screen reads after a program in screen mode ends: as a DOS
// screen would after that program, each line once and in order. setup prints its banner
// before its screen begins and again as its last screen's text: the banner shows once,
// after the shell's lines and before what comes after the program.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/setup/expected_screens.hpp"
#include "tests/support/scratch.hpp"
#include "tests/support/tmux_screen.hpp"

namespace {

using testsupport::TmuxScreen;

std::size_t occurrences(const std::string& text, const std::string& wanted) {
    std::size_t count = 0;
    for (std::size_t at = text.find(wanted); at != std::string::npos; at = text.find(wanted, at + 1)) ++count;
    return count;
}

TEST(ScreenLeft, TheNormalScreenHoldsEachLineOnceInOrder) {
    testsupport::ScratchDirectory scratch;
    const std::filesystem::path directory = scratch.path() / "game";
    testsupport::makeGameDirectory(directory, {"setup", "setsound"});
    testsupport::writeFile(directory / "config.ini", testsupport::TEST_CONFIG);
    const std::string banner = "Ostrel Generic Setup v1.0 (c) 1996 Ostrel";
    for (const char* exitKey : {"Escape", "C-\\"}) {  // a normal end, and the host chord
        SCOPED_TRACE(exitKey);
        // Room for the shell's line, a whole last screen and the end below it.
        TmuxScreen screen(directory, "echo the shell before; ./setup; echo EXIT=$?; sleep 600", 80, 40);
        ASSERT_TRUE(screen.awaitText("  Main Menu  ")) << screen.last().text();
        screen.sendKeys({exitKey});
        ASSERT_TRUE(screen.awaitText("EXIT=")) << screen.last().text();
        const std::string text = screen.last().text();
        EXPECT_EQ(occurrences(text, "the shell before"), 1U) << text;
        EXPECT_LE(occurrences(text, banner), 1U) << text;
        const std::size_t before = text.find("the shell before");
        const std::size_t after = text.find("EXIT=");
        EXPECT_LT(before, after) << text;
        if (std::string(exitKey) == "Escape") {
            EXPECT_EQ(occurrences(text, banner), 1U) << text;
            EXPECT_LT(before, text.find(banner)) << text;
            EXPECT_LT(text.find(banner), after) << text;
        }
    }
}

}  // namespace
