// setup and linksetup over a slow link: every byte from the terminal reaches the program
// 80 ms after the one before (tests/programs/slow_link.cpp between them). The terminal's
// answers to the start-up queries arrive split, and so does every key's sequence: the main
// menu must appear and stay, Down move the selection and Esc leave. In tmux (a terminal
// without the kitty protocol), in a fake terminal that speaks it, and in one that never
// answers the queries.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>

#include "tests/setup/expected_screens.hpp"
#include "tests/support/pty_program.hpp"
#include "tests/support/scratch.hpp"
#include "tests/support/tmux_screen.hpp"
#include "tests/support/vterm_screen.hpp"
#include "tests/support/wait.hpp"

namespace {

using testsupport::ScreenCapture;
using testsupport::TmuxScreen;

constexpr const char* kGap = "80";
constexpr int kSelected = 0x21;             // blue on green
constexpr std::uint32_t kGreen = 0x00AA00;  // the selection's background

// A program's main menu: its title, and the first two items' cells.
struct Menu {
    const char* program;
    const char* title;
    int column;
    int firstRow;
    int width;  // of the shorter of the two
};

void PrintTo(const Menu& menu, std::ostream* out) { *out << menu.program; }

const Menu kMenus[] = {{"setup", "  Main Menu  ", 22, 8, 11}, {"linksetup", "  Link Setup  ", 21, 11, 10}};

class SlowLink : public testing::TestWithParam<Menu> {
protected:
    std::filesystem::path gameDirectory() {
        const std::filesystem::path directory = scratch_.path() / "game";
        testsupport::makeGameDirectory(directory, {"setup", "linksetup", "setsound"});
        testsupport::writeFile(directory / "config.ini", testsupport::TEST_CONFIG);
        return directory;
    }

    testsupport::ScratchDirectory scratch_;
};

TEST_P(SlowLink, InTmuxTheMenuStaysDownMovesAndEscLeaves) {
    const Menu& menu = GetParam();
    const auto directory = gameDirectory();
    TmuxScreen screen(directory,
                      testsupport::programPath("slow_link").string() + " " + kGap + " . ./" + menu.program);
    ASSERT_TRUE(screen.await([&](const ScreenCapture& shown) {
        return shown.rowOf(menu.title) != -1 &&
               shown.hasAttribute(menu.column, menu.firstRow, menu.width, kSelected);
    })) << screen.last().text();
    // The Down goes through the link after the answers: the selection moving shows that
    // they were no key.
    screen.sendKeys({"Down"});
    ASSERT_TRUE(screen.await([&](const ScreenCapture& shown) {
        return shown.hasAttribute(menu.column, menu.firstRow + 1, menu.width, kSelected);
    })) << screen.last().text();
    EXPECT_FALSE(screen.ended());
    screen.sendKeys({"Escape"});
    ASSERT_TRUE(screen.awaitEnd()) << screen.capture().text();
    EXPECT_EQ(screen.exitStatus(), 0);
}

// The fake terminal's screen, decoded from what the program drew.
class FakeTerminal {
public:
    FakeTerminal(const std::filesystem::path& directory, const char* program)
        : link_(testsupport::programPath("slow_link"),
                {kGap, directory.string(), std::string("./") + program}) {}

    testsupport::PtyProgram& link() { return link_; }

    // Reads until the cell at (row, column) has a green background.
    bool awaitSelected(int row, int column) {
        return awaitScreen([&] { return screen_.cell(row, column).background == kGreen; });
    }
    bool awaitText(int row, const std::string& text) {
        return awaitScreen([&] { return screen_.rowText(row).find(text) != std::string::npos; });
    }

private:
    template <typename Done>
    bool awaitScreen(Done done) {
        screen_.feed(link_.output().substr(fed_));
        fed_ = link_.output().size();
        return testsupport::waitUntil(done, testsupport::kWaitLimit, [&] {
            screen_.feed(link_.read(std::chrono::milliseconds(50)));
            fed_ = link_.output().size();
        });
    }

    testsupport::PtyProgram link_;
    testsupport::VtermScreen screen_{25, 80};
    std::size_t fed_ = 0;
};

TEST_P(SlowLink, WithTheKittyProtocolTheMenuStaysDownMovesAndEscLeaves) {
    const Menu& menu = GetParam();
    FakeTerminal terminal(gameDirectory(), menu.program);
    ASSERT_TRUE(terminal.link().awaitOutput("\x1b[?u"));
    terminal.link().send("\x1b[?0u\x1b[?62;22c");
    ASSERT_TRUE(terminal.link().awaitOutput("\x1b[>11u"));
    ASSERT_TRUE(terminal.awaitSelected(menu.firstRow, menu.column));
    terminal.link().send("\x1b[B\x1b[1;1:3B");
    ASSERT_TRUE(terminal.awaitSelected(menu.firstRow + 1, menu.column));
    terminal.link().send("\x1b[27u\x1b[27;1:3u");
    EXPECT_EQ(terminal.link().wait(), 0);
}

TEST_P(SlowLink, ATerminalThatNeverAnswersGetsTheMenuAfterTheAnswerWait) {
    const Menu& menu = GetParam();
    FakeTerminal terminal(gameDirectory(), menu.program);
    ASSERT_TRUE(terminal.link().awaitOutput("\x1b[?u"));
    ASSERT_TRUE(terminal.awaitSelected(menu.firstRow, menu.column));
    terminal.link().send("\x1b[B");
    ASSERT_TRUE(terminal.awaitSelected(menu.firstRow + 1, menu.column));
    terminal.link().send("\x1b");
    EXPECT_EQ(terminal.link().wait(), 0);
    EXPECT_EQ(terminal.link().output().find("\x1b[>11u"), std::string::npos);  // legacy mode
}

INSTANTIATE_TEST_SUITE_P(Programs, SlowLink, testing::ValuesIn(kMenus),
                         [](const testing::TestParamInfo<Menu>& info) {
                             return std::string(info.param.program);
                         });

}  // namespace
