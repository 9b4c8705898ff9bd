// Figures of the window front end: the pictures it presents per change of the screen (none
// for a tick with nothing changed), the time to draw and present one, and the processor
// time of setup idle in its main menu in a window on a virtual X display (Xvfb), with the
// X server's own time beside it.
#include <SDL.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/short_mode.hpp"
#include "machine/window/sdl_window.hpp"
#include "tests/setup/expected_screens.hpp"
#include "tests/support/network.hpp"
#include "tests/support/process.hpp"
#include "tests/support/scratch.hpp"
#include "tests/support/virtual_display.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using pc::video::Cell;
using pc::video::Frame;
using pc::window::BlinkPhase;
using pc::window::WindowScreen;

// A screen like setup's: title bar, shaded backdrop, a box with items.
Frame setupLikeFrame() {
    // Every cell is first filled with the backdrop, and the bar and box then overwrite their
    // parts, so the fill has to come first. Cells are stored row by row, 80 to a row: the bar
    // takes indices 0 to 79, and the box covers 11 rows of 40 columns, starting at 6 * 80 + 20 =
    // 500.
    Frame frame;
    frame.cells.fill(Cell{0xB1, 0x08});
    for (int column = 0; column < 80; ++column)
        frame.cells[static_cast<std::size_t>(column)] = Cell{' ', 0x79};
    for (int row = 6; row <= 16; ++row) {
        for (int column = 20; column <= 59; ++column)
            frame.cells[static_cast<std::size_t>(row * 80 + column)] = Cell{'x', 0x1E};
    }
    // The cursor starts hidden so that the first counts reflect cell changes alone; pictureFigures
    // shows it for its last measurement.
    frame.cursorVisible = false;
    frame.blink = false;
    return frame;
}

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Each count is the difference of the screen's running picturesPresented() around a loop, so
// pictures from earlier steps don't enter it. The steps share one frame and one window and build
// on each other, so their order matters. If no window opens, the reason is printed and main still
// goes on to the idle figures.
void pictureFigures(const pc::window::VgaFont& font) {
    std::string error;
    std::unique_ptr<WindowScreen> screen = WindowScreen::open(font, "figures", error);
    if (!screen) {
        std::printf("  no window: %s\n", error.c_str());
        return;
    }
    Frame frame = setupLikeFrame();
    auto start = Clock::now();
    screen->show(frame, BlinkPhase{});
    std::printf("  first picture (everything): %.2f ms\n", millisecondsSince(start));
    const long before = screen->picturesPresented();
    // The same frame and the same blink phase are passed each time, so nothing differs between
    // these ticks.
    for (int tick = 0; tick < 60; ++tick) screen->show(frame, BlinkPhase{});
    std::printf("  60 ticks with nothing changed: %ld pictures\n", screen->picturesPresented() - before);
    const int kChanges = benchfigures::scaled(200, 20);
    const long beforeChanges = screen->picturesPresented();
    start = Clock::now();
    for (int change = 0; change < kChanges; ++change) {
        // The index runs from 664 to 683, which is row 8, columns 24 to 43, inside the box. The
        // XOR flips the four foreground bits, 0x1E to 0x11 and back on the next pass, so every
        // round differs from the one before in exactly one cell.
        frame.cells[static_cast<std::size_t>(8 * 80 + 24 + change % 20)].attribute ^= 0x0F;
        screen->show(frame, BlinkPhase{});
        screen->show(frame, BlinkPhase{});  // the next tick: nothing new
    }
    // The time is divided by the changes, not the ticks, so each figure also carries the cost of
    // the unchanged show() that follows.
    std::printf("  %d changes of one cell over %d ticks: %ld pictures, %.3f ms each\n", kChanges,
                2 * kChanges, screen->picturesPresented() - beforeChanges,
                millisecondsSince(start) / kChanges);
    // One second of ticks with the cursor shown: it blinks every 8 VGA frames
    frame.cursorVisible = true;
    const long beforeBlink = screen->picturesPresented();
    for (int tick = 0; tick < 60; ++tick) {
        // Converts 60 ticks a second to VGA frames at 70 a second, rounding down: tick 7 gives
        // frame 8, where the second flag first turns false, and tick 14 gives frame 16, where the
        // first one does. The last tick, 59, gives frame 68.
        const long frames = tick * 70 / 60;
        screen->show(frame, BlinkPhase{(frames / 16) % 2 == 0, (frames / 8) % 2 == 0});
    }
    std::printf("  one second with a blinking cursor: %ld pictures\n",
                screen->picturesPresented() - beforeBlink);
}

void idleFigures(const testsupport::VirtualDisplay& display) {
    // Declared before the process, so it is destroyed after it and the directory object outlives
    // the program running there.
    testsupport::ScratchDirectory scratch;
    const auto directory = scratch.path() / "game";
    testsupport::makeGameDirectory(
        directory, {"setup"},
        "[display]\nfrontend = window\n[ipx]\nport = " + std::to_string(testsupport::freeUdpPort()) + "\n");
    testsupport::writeFile(directory / "config.ini", testsupport::TEST_CONFIG);
    testsupport::Process setup(directory, {"./setup"});
    std::this_thread::sleep_for(std::chrono::seconds(2));  // the window opens, the menu shows
    const int kSeconds = benchfigures::scaled(10, 1);
    // Both readings are running totals, so start-up costs before this point drop out in the
    // subtraction. The server is read second both before and after, which keeps the two spans
    // about equal.
    const double setupBefore = testsupport::processorSeconds(setup.pid());
    const double serverBefore = testsupport::processorSeconds(display.pid());
    std::this_thread::sleep_for(std::chrono::seconds(kSeconds));
    const double setupTime = testsupport::processorSeconds(setup.pid()) - setupBefore;
    const double serverTime = testsupport::processorSeconds(display.pid()) - serverBefore;
    // Processor seconds over elapsed seconds: 0.05 s used in 10 s prints as 0.50 %.
    std::printf("  setup idle in its main menu for %d s: %.2f %% of a core (the X server: %.2f %%)\n",
                kSeconds, 100.0 * setupTime / kSeconds, 100.0 * serverTime / kSeconds);
    ::kill(setup.pid(), SIGTERM);
    setup.wait(std::chrono::seconds(5));
}

}  // namespace

int main() {
    std::string error;
    const std::optional<pc::window::VgaFont> font = pc::window::VgaFont::standard(error);
    // A missing font, Xvfb or display is reported as a skip with exit status 0, not as a failure.
    if (!font) {
        std::printf("window figures skipped: %s\n", error.c_str());
        return 0;
    }
    if (!testsupport::onPath("Xvfb")) {
        std::printf("window figures skipped: no Xvfb\n");
        return 0;
    }
    const testsupport::VirtualDisplay display;
    ::setenv("DISPLAY", display.name().c_str(), 1);
    // Hints are set before SDL_Init, since SDL decides there whether to install its own handlers
    // for SIGINT and SIGTERM.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");  // as the front end draws
    if (display.name().empty() || SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::printf("window figures skipped: no X display (%s)\n", SDL_GetError());
        return 0;
    }
    std::printf("window pictures (a screen like setup's, on Xvfb):\n");
    pictureFigures(*font);
    // pictureFigures has already released its window by now. Shutting SDL down here keeps this
    // program's own drawing out of the X server's time measured next.
    SDL_Quit();
    std::printf("window front end idle:\n");
    idleFigures(display);
    return 0;
}
