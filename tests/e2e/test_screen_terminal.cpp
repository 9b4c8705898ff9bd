// A screen program in a real terminal (tmux): its boxes and colours cell by cell, keys
// typed into it, and the terminal given back after a normal exit, a failure stop, the
// host chord, and a child killed while it had the screen; a stop and a continue, and a
// resize.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>

#include "tests/support/scratch.hpp"
#include "tests/support/screen_checks.hpp"
#include "tests/support/tmux_screen.hpp"
#include "tests/support/vterm_screen.hpp"
#include "tests/support/wait.hpp"

namespace {

using testsupport::TmuxScreen;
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
        std::filesystem::create_symlink(testsupport::programPath("screen_program"),
                                        scratch_.path() / "screen_program");
    }

    void decode(VtermScreen& screen) {
        screen.feed(testsupport::captureAsTerminalInput(tmux_->rawCapture()));
    }

    // The program draws its frame in pieces after its title, and a key's line before it
    // moves the cursor: waits until the screen, decoded as a terminal shows it, passes
    // `checks` (which may ask for the cursor too); they report on the last look when the
    // wait runs out.
    template <typename Checks>
    bool awaitScreen(int rows, int columns, Checks&& checks) {
        const auto look = [&] {
            VtermScreen screen(rows, columns);
            decode(screen);
            checks(screen);
        };
        return testsupport::awaitPassing(look);
    }

    void start(const std::string& mode) {
        tmux_ = std::make_unique<TmuxScreen>(scratch_.path(), commandFor(mode));
        ASSERT_TRUE(tmux_->awaitText("Screen test"));
    }

    testsupport::ScratchDirectory scratch_;
    std::unique_ptr<TmuxScreen> tmux_;
};

TEST_F(ScreenInTmux, ShowsTheBoxesInTheirColoursAndTheCursor) {
    start("interactive");
    EXPECT_TRUE(tmux_->alternateScreen());
    EXPECT_TRUE(awaitScreen(25, 80, [&](const VtermScreen& screen) {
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
        EXPECT_NE(screen.rowText(8).find("ready"), std::string::npos);  // drawn last, before the cursor
        EXPECT_EQ(tmux_->cursorColumn(), 12);
        EXPECT_EQ(tmux_->cursorRow(), 8);
    })) << tmux_->text();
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

// The process id of the running "screen_program MODE" on the terminal `tty` (tests run
// side by side each have their own), or 0.
pid_t screenProgram(const std::string& mode, const std::string& tty) {
    struct stat terminal {};
    if (::stat(tty.c_str(), &terminal) != 0) return 0;
    DIR* processes = ::opendir("/proc");
    if (processes == nullptr) return 0;
    pid_t found = 0;
    while (dirent* entry = ::readdir(processes)) {
        const pid_t pid = std::atoi(entry->d_name);
        if (pid <= 0) continue;
        // readFile, as the process may end between the directory's listing and the read.
        const std::string commandLine =
            testsupport::readFile("/proc/" + std::string(entry->d_name) + "/cmdline");
        if (commandLine.find("screen_program") == std::string::npos ||
            commandLine.find(std::string(1, '\0') + mode) == std::string::npos) {
            continue;
        }
        // The seventh field of /proc/PID/stat, after the name in parentheses: the tty.
        const std::string stat = testsupport::readFile("/proc/" + std::string(entry->d_name) + "/stat");
        const std::size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(stat.substr(close + 2));
        std::string state, parent, group, sessionId;
        unsigned long ttyNumber = 0;
        fields >> state >> parent >> group >> sessionId >> ttyNumber;
        if (ttyNumber == terminal.st_rdev) found = pid;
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
    const pid_t child = screenProgram("child", tmux_->paneTty());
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

// Whether the pane's terminal reads lines (cooked) rather than bytes (raw).
bool cookedMode(const std::string& tty) {
    const int descriptor = ::open(tty.c_str(), O_RDONLY | O_NOCTTY);
    if (descriptor < 0) return false;
    termios settings{};
    const bool got = ::tcgetattr(descriptor, &settings) == 0;
    ::close(descriptor);
    return got && (settings.c_lflag & ICANON) && (settings.c_lflag & ECHO);
}

// The state letter of a process in /proc ('T' when stopped), or 0.
char processState(pid_t pid) {
    const std::string stat = testsupport::readFile("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t end = stat.rfind(')');
    return end == std::string::npos || end + 2 >= stat.size() ? 0 : stat[end + 2];
}

TEST_F(ScreenInTmux, EverySignalThatEndsTheProgramGivesTheTerminalBack) {
    for (const int signalNumber : {SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGSYS,
                                   SIGTRAP, SIGSTKFLT, SIGPWR, SIGIO, SIGRTMIN, SIGRTMAX}) {
        SCOPED_TRACE(std::string("signal ") + std::to_string(signalNumber) + " " + ::strsignal(signalNumber));
        start("interactive");
        const pid_t program = screenProgram("interactive", tmux_->paneTty());
        ASSERT_GT(program, 0);
        ASSERT_TRUE(tmux_->alternateScreen());
        ::kill(program, signalNumber);
        ASSERT_TRUE(tmux_->awaitText("EXIT=" + std::to_string(128 + signalNumber)));
        EXPECT_TRUE(tmux_->awaitText("TTY=same"));
        EXPECT_FALSE(tmux_->alternateScreen());
        tmux_.reset();
    }
}

TEST_F(ScreenInTmux, AStackOverflowGivesTheTerminalBack) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reports the overflow itself";
#endif
    start("interactive");
    tmux_->sendKeys({"o"});
    ASSERT_TRUE(tmux_->awaitText("EXIT=" + std::to_string(128 + SIGSEGV)));
    EXPECT_TRUE(tmux_->awaitText("TTY=same"));
    EXPECT_FALSE(tmux_->alternateScreen());
}

TEST_F(ScreenInTmux, AStopInAShellGivesTheTerminalBackAndFgTakesItAgainWithTheWholeScreen) {
    tmux_ = std::make_unique<TmuxScreen>(scratch_.path(), "PS1='$ ' bash --norc --noprofile");
    tmux_->sendKeys(
        {"before=$(stty -g); TERM=tmux-256color COLORTERM=truecolor ./screen_program interactive", "Enter"});
    ASSERT_TRUE(tmux_->awaitText("Screen test"));
    tmux_->sendKeys({"a"});
    ASSERT_TRUE(tmux_->awaitText("key 1E61"));
    const pid_t program = screenProgram("interactive", tmux_->paneTty());
    ASSERT_GT(program, 0);

    ::kill(program, SIGTSTP);
    ASSERT_TRUE(testsupport::waitUntil([&] { return processState(program) == 'T'; }));
    EXPECT_TRUE(testsupport::waitUntil([&] { return !tmux_->alternateScreen(); }));
    EXPECT_TRUE(tmux_->awaitText("Stopped"));
    EXPECT_TRUE(tmux_->cursorShown());

    // fg continues it: the alternate screen starts blank, so everything is drawn again
    tmux_->sendKeys({"fg", "Enter"});
    ASSERT_TRUE(testsupport::waitUntil([&] { return tmux_->alternateScreen(); }));
    EXPECT_TRUE(awaitScreen(25, 80, [&](const VtermScreen& screen) {
        EXPECT_EQ(screen.rowText(0), "             Screen test");
        EXPECT_EQ(screen.cell(5, 10).character, U'\u250C');
        EXPECT_EQ(screen.cell(7, 12).background, 0xFFFF55u);
        EXPECT_NE(screen.rowText(8).find("key 1E61"), std::string::npos);
        EXPECT_EQ(tmux_->cursorColumn(), 20);
        EXPECT_EQ(tmux_->cursorRow(), 8);
    })) << tmux_->text();

    // and reads keys again, and gives the terminal back as it was at the end
    tmux_->sendKeys({"b"});
    EXPECT_TRUE(tmux_->awaitText("key 3062"));
    tmux_->sendKeys({"Escape"});
    ASSERT_TRUE(testsupport::waitUntil([&] { return !tmux_->alternateScreen(); }));
    tmux_->sendKeys({"[ \"$(stty -g)\" = \"$before\" ] && echo TTY=same", "Enter"});
    EXPECT_TRUE(tmux_->awaitText("TTY=same"));
}

TEST_F(ScreenInTmux, AStopThatNoShellControlsLeavesTheProgramOnItsScreen) {
    // A process group without a job-control shell is not stopped: the program goes on,
    // and must keep the terminal in screen mode rather than leave it given back
    start("interactive");
    const pid_t program = screenProgram("interactive", tmux_->paneTty());
    ASSERT_GT(program, 0);
    const std::string tty = tmux_->paneTty();
    ::kill(program, SIGTSTP);
    tmux_->sendKeys({"b"});
    ASSERT_TRUE(tmux_->awaitText("key 3062"));
    EXPECT_NE(processState(program), 'T');
    EXPECT_TRUE(tmux_->alternateScreen());
    EXPECT_FALSE(cookedMode(tty));
    EXPECT_TRUE(awaitScreen(25, 80, [](const VtermScreen& screen) {
        EXPECT_EQ(screen.rowText(0), "             Screen test");
        EXPECT_EQ(screen.cell(5, 10).character, U'\u250C');
    })) << tmux_->text();
    tmux_->sendKeys({"Escape"});
    ASSERT_TRUE(tmux_->awaitText("EXIT=0"));
    EXPECT_TRUE(tmux_->awaitText("TTY=same"));
}

TEST_F(ScreenInTmux, AResizeRedrawsForTheNewSize) {
    start("interactive");
    // Too small: a notice instead of a cut screen
    tmux_->resize(60, 20);
    ASSERT_TRUE(tmux_->awaitText("Make the terminal at least 80x25 (it is 60x20)."));

    // Large enough again: the whole screen where it belongs, the notice gone
    tmux_->resize(100, 30);
    ASSERT_TRUE(tmux_->awaitText("Screen test"));
    EXPECT_TRUE(
        testsupport::waitUntil([&] { return tmux_->text().find("Make the terminal") == std::string::npos; }));
    EXPECT_TRUE(awaitScreen(30, 100, [&](const VtermScreen& screen) {
        EXPECT_EQ(screen.rowText(0), "             Screen test");
        EXPECT_EQ(screen.cell(3, 3).character, U'\u2592');
        EXPECT_EQ(screen.cell(5, 10).character, U'\u250C');
        EXPECT_EQ(screen.cell(11, 50).character, U'\u2518');
        EXPECT_EQ(screen.cell(5, 10).background, 0x0000AAu);
        EXPECT_EQ(tmux_->cursorColumn(), 12);
        EXPECT_EQ(tmux_->cursorRow(), 8);
    })) << tmux_->text();
    tmux_->sendKeys({"Escape"});
    ASSERT_TRUE(tmux_->awaitText("EXIT=0"));
}

TEST_F(ScreenInTmux, TypedCharactersOutsideAsciiArriveInCodePage437) {
    start("interactive");
    for (const auto& [typed, shown] :
         {std::pair{"\xc3\xa9", "key 0082"}, std::pair{"\xc2\xbd", "key 00AB"}}) {
        tmux_->sendKeys({typed});
        EXPECT_TRUE(tmux_->awaitText(shown)) << shown;
    }
}

}  // namespace
