// setup as a player on a desktop runs it: in a window (machine.conf [display] frontend =
// window) on a virtual X display (Xvfb), keys pressed and released through the X server
// (xdotool), and the window's pictures read back through the dump hook and decoded into
// characters and colours with the same font.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "machine/window/text_image.hpp"
#include "tests/setup/expected_screens.hpp"
#include "tests/support/network.hpp"
#include "tests/support/process.hpp"
#include "tests/support/scratch.hpp"
#include "tests/support/virtual_display.hpp"
#include "tests/support/wait.hpp"

namespace {

using namespace std::chrono_literals;
using pc::window::Glyph;
using pc::window::VgaFont;

// A picture of the window decoded back into cells: each cell's character is the glyph of
// the font that its pixels show, its colours the two the pixels have.
struct DecodedCell {
    char character = '?';
    std::uint32_t foreground = 0;
    std::uint32_t background = 0;
};

struct DecodedScreen {
    std::vector<std::string> rows;  // code page 437 text, 80 characters each
    std::vector<DecodedCell> cells;
    int rowOf(const std::string& text) const {
        for (std::size_t row = 0; row < rows.size(); ++row) {
            if (rows[row].find(text) != std::string::npos) return static_cast<int>(row);
        }
        return -1;
    }
    const DecodedCell& cell(int column, int row) const {
        return cells[static_cast<std::size_t>(row * 80 + column)];
    }
};

// The cell's character and colours from the eight glyph columns of its 16 lines.
DecodedCell decodeCell(const std::function<std::uint32_t(int, int)>& colourAt, const VgaFont& font) {
    const std::uint32_t corner = colourAt(0, 0);
    std::uint32_t other = corner;
    Glyph shape{};
    for (int line = 0; line < 16; ++line) {
        for (int x = 0; x < 8; ++x) {
            const std::uint32_t colour = colourAt(x, line);
            if (colour == corner) continue;
            shape[static_cast<std::size_t>(line)] |= static_cast<std::uint8_t>(0x80 >> x);
            other = colour;
        }
    }
    for (int code = 0x20; code < 0x100; ++code) {
        const Glyph& glyph = font.glyph(static_cast<std::uint8_t>(code));
        Glyph inverse = glyph;
        for (auto& line : inverse) line = static_cast<std::uint8_t>(~line);
        if (glyph == shape) return DecodedCell{static_cast<char>(code), other, corner};
        if (inverse == shape) return DecodedCell{static_cast<char>(code), corner, other};
    }
    return DecodedCell{'?', other, corner};
}

std::optional<DecodedScreen> decodePicture(const std::filesystem::path& path, const VgaFont& font) {
    std::ifstream file(path, std::ios::binary);
    std::string magic;
    int width = 0;
    int height = 0;
    int maximum = 0;
    if (!(file >> magic >> width >> height >> maximum) || magic != "P6" || width % 720 != 0 || width == 0) {
        return std::nullopt;
    }
    file.get();
    std::vector<unsigned char> bytes(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    if (!file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())))
        return std::nullopt;
    const int scale = width / 720;
    DecodedScreen screen;
    for (int row = 0; row < 25; ++row) {
        std::string text;
        for (int column = 0; column < 80; ++column) {
            const auto colourAt = [&](int x, int line) {
                const std::size_t at =
                    (static_cast<std::size_t>((row * 16 + line) * scale) * static_cast<std::size_t>(width) +
                     static_cast<std::size_t>((column * 9 + x) * scale)) *
                    3;
                return static_cast<std::uint32_t>(bytes[at] << 16 | bytes[at + 1] << 8 | bytes[at + 2]);
            };
            screen.cells.push_back(decodeCell(colourAt, font));
            text += screen.cells.back().character;
        }
        screen.rows.push_back(text);
    }
    return screen;
}

class SetupInAWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testsupport::onPath("Xvfb") || !testsupport::onPath("xdotool"))
            GTEST_SKIP() << "needs Xvfb and xdotool";
        std::string error;
        font_ = VgaFont::standard(error);
        if (!font_) GTEST_SKIP() << error;
        display_ = std::make_unique<testsupport::VirtualDisplay>();
        ASSERT_FALSE(display_->name().empty()) << "Xvfb did not start";
        ::setenv("DISPLAY", display_->name().c_str(), 1);
        ::unsetenv("SDL_VIDEODRIVER");
        picture_ = scratch_.path() / "window.ppm";
        ::setenv("VORRINDALE_WINDOW_DUMP", picture_.c_str(), 1);
        directory_ = scratch_.path() / "game";
        testsupport::makeGameDirectory(directory_, {"setup", "setsound"},
                                       "[display]\nfrontend = window\n[ipx]\nport = " +
                                           std::to_string(testsupport::freeUdpPort()) + "\n");
        testsupport::writeFile(directory_ / "config.ini", testsupport::TEST_CONFIG);
        setup_ = std::make_unique<testsupport::Process>(directory_, std::vector<std::string>{"./setup"});
    }

    // Waits until the window's picture passes `done`; the last picture is kept in `screen_`.
    bool awaitScreen(const std::function<bool(const DecodedScreen&)>& done) {
        return testsupport::waitUntil([&] {
            auto decoded = decodePicture(picture_, *font_);
            if (decoded) screen_ = std::move(*decoded);
            return decoded && done(screen_);
        });
    }
    bool awaitText(const std::string& text) {
        return awaitScreen([&text](const DecodedScreen& screen) { return screen.rowOf(text) >= 0; });
    }

    std::string screenText() const {
        std::string text;
        for (const std::string& row : screen_.rows) text += row + "\n";
        return text;
    }

    // The limit only ends a search for a window that never shows.
    static void xdotool(const std::string& arguments) {
        ASSERT_EQ(std::system(("timeout 120 xdotool " + arguments).c_str()), 0) << arguments;
    }

    // Runs an xdotool key command on the window of `program` (its title) once the X server
    // shows that window and has given it the focus. A program draws its picture before its
    // window is on the screen (the picture is read from the window's own surface), and a
    // key sent meanwhile reaches no window. The search names the program: a search for any
    // visible window finds the root window at once. The keys go apart from the search, as
    // the keyboard's own (XTEST) to the focused window: sent to the window found, they
    // would be events of xdotool's making, and a window that closes on a key's press (a
    // child starts, the program ends) would fail the key's release.
    static void inWindow(const std::string& keys, const std::string& program = "setup") {
        xdotool("search --sync --onlyvisible --name '^" + program + "$' windowfocus --sync %1");
        xdotool(keys);
    }

    testsupport::ScratchDirectory scratch_;
    std::optional<VgaFont> font_;
    std::unique_ptr<testsupport::VirtualDisplay> display_;
    std::filesystem::path picture_;
    std::filesystem::path directory_;
    std::unique_ptr<testsupport::Process> setup_;
    DecodedScreen screen_;
};

TEST_F(SetupInAWindow, TheMainMenuShowsAndLeftCtrlIsCapturedAs1D) {
    ASSERT_TRUE(awaitText("  Main Menu  ")) << screenText() << setup_->outputNow();
    EXPECT_EQ(screen_.rows[4].substr(32, 13), "  Main Menu  ");
    EXPECT_EQ(screen_.rows[0].substr(13, 37), "Vorrindale Setup v1.0 (c) 1996 Ostrel");
    EXPECT_EQ(screen_.cell(34, 4).foreground, 0xFFFF55u);  // yellow on blue (1Eh)
    EXPECT_EQ(screen_.cell(34, 4).background, 0x0000AAu);
    EXPECT_EQ(screen_.cell(13, 0).foreground, 0x0000AAu);  // blue on light grey (71h)
    EXPECT_EQ(screen_.cell(13, 0).background, 0xAAAAAAu);
    EXPECT_EQ(screen_.cell(0, 1).character, '\xB1');  // the backdrop's shade, dark grey on black
    EXPECT_EQ(screen_.cell(0, 1).foreground, 0x555555u);
    EXPECT_EQ(screen_.cell(0, 1).background, 0x000000u);
    inWindow("key --delay 80 Down Return");
    ASSERT_TRUE(awaitText("  Configure Keyboard  ")) << screenText() << setup_->outputNow();
    inWindow("key --delay 80 Down Down Down Return");
    ASSERT_TRUE(awaitText("Press the key that you wish")) << screenText() << setup_->outputNow();
    // Left Ctrl alone: pressed and released with nothing between
    inWindow("keydown Control_L");
    inWindow("keyup Control_L");
    // "Forward" shows beside the prompt too: wait for the key taken and the prompt gone.
    ASSERT_TRUE(awaitScreen([](const DecodedScreen& screen) {
        return screen.rowOf("Forward                  CTRL") >= 0 &&
               screen.rowOf("Press the key that you wish") == -1;
    })) << screenText()
        << setup_->outputNow();
    inWindow("key --delay 150 Escape");
    ASSERT_TRUE(awaitText("  Main Menu  ")) << screenText() << setup_->outputNow();
    inWindow("key --delay 150 Escape");
    ASSERT_TRUE(awaitText("  Save changes?  ")) << screenText() << setup_->outputNow();
    inWindow("key Return");
    const testsupport::ProcessResult result = setup_->wait();
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(testsupport::readFile(directory_ / "config.ini").find("keys1 = 1DD0CBCD"), std::string::npos)
        << testsupport::readFile(directory_ / "config.ini");
}

TEST_F(SetupInAWindow, TheSoundToolStartedBySetupTakesTheWindowOverAndGivesItBack) {
    ASSERT_TRUE(awaitText("  Main Menu  ")) << screenText() << setup_->outputNow();
    inWindow("key Return");
    ASSERT_TRUE(awaitText("Music type:  No music")) << screenText() << setup_->outputNow();
    inWindow("key --delay 80 Down Return");
    ASSERT_TRUE(awaitText("  Setup music type  ")) << screenText() << setup_->outputNow();
    inWindow("key --delay 80 Down Down Return");
    ASSERT_TRUE(awaitText("Music type:  MIDI wavetable")) << screenText() << setup_->outputNow();
    // The sound tool is a child program: setup's window closes, the child's opens on the
    // same screen, and setup's comes back when the child ends
    inWindow("key --delay 80 Up Return");
    ASSERT_TRUE(awaitText("  Sound Setup  ")) << screenText() << setup_->outputNow();
    inWindow("key Escape", "setsound.exe");
    ASSERT_TRUE(awaitText("Music type:  MIDI wavetable")) << screenText() << setup_->outputNow();
    inWindow("key --delay 150 Escape");
    ASSERT_TRUE(awaitText("  Main Menu  ")) << screenText() << setup_->outputNow();
    inWindow("key --delay 150 Escape");
    ASSERT_TRUE(awaitText("  Save changes?  ")) << screenText() << setup_->outputNow();
    inWindow("key Return");
    EXPECT_EQ(setup_->wait().exitCode, 0);
    EXPECT_NE(testsupport::readFile(directory_ / "config.ini").find("musicType = 2\r\n"), std::string::npos);
}

TEST_F(SetupInAWindow, TheHostChordEndsTheSession) {
    ASSERT_TRUE(awaitText("  Main Menu  ")) << screenText() << setup_->outputNow();
    inWindow("key ctrl+backslash");
    // The session ends by a signal, as with the terminal: no exit code. Its end is looked at
    // without reaping it (WNOWAIT), so that a kill by wait()'s deadline cannot pass for it.
    siginfo_t ended{};
    EXPECT_TRUE(testsupport::waitUntil([&] {
        ended = siginfo_t{};
        return ::waitid(P_PID, static_cast<id_t>(setup_->pid()), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 &&
               ended.si_pid == setup_->pid();
    })) << "setup did not end";
    EXPECT_NE(ended.si_code, CLD_EXITED) << "setup ended with exit code " << ended.si_status;
    setup_->wait();
}

}  // namespace
