// Figures of the terminal front end: the bytes the renderer sends for one changed cell and
// for a whole screen in each colour depth, its cost for a frame that did not change (paid
// about 60 times a second), the processor time of a program waiting for a key, and the
// time from a key typed on the terminal to the program's answer on the screen.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/short_mode.hpp"
#include "machine/terminal/renderer.hpp"
#include "tests/support/process.hpp"
#include "tests/support/pty_program.hpp"
#include "tests/support/scratch.hpp"
#include "tests/support/vterm_screen.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using pc::terminal::ColourDepth;
using pc::terminal::Frame;
using pc::terminal::Renderer;

pc::terminal::TerminalStrings xtermStrings() {
    return {"\x1b[H\x1b[2J", "\x1b[%i%p1%d;%p2%dH", "\x1b[?25l", "\x1b[?12l\x1b[?25h"};
}

// A screen like setup's: title bar, shaded backdrop, a box with items, a help line.
Frame setupLikeFrame() {
    Frame frame;
    for (int index = 0; index < pc::video::kCells; ++index) frame.cells[index] = {0xB1, 0x08};
    for (int column = 0; column < 80; ++column) {
        frame.cells[column] = {' ', 0x79};
        frame.cells[24 * 80 + column] = {' ', 0x79};
    }
    for (int row = 6; row <= 16; ++row) {
        for (int column = 20; column <= 59; ++column) frame.cells[row * 80 + column] = {' ', 0x1E};
    }
    const char* items[] = {"Keyboard configuration", "Sound and music", "Save and run", "Network game",
                           "Exit"};
    int row = 8;
    for (const char* item : items) {
        int column = 24;
        for (const char* character = item; *character != '\0'; ++character) {
            frame.cells[row * 80 + column++] = {static_cast<std::uint8_t>(*character), 0x1A};
        }
        row += 2;
    }
    frame.blink = false;
    return frame;
}

void rendererFigures() {
    std::printf("renderer bytes (an 80x25 screen like setup's menu):\n");
    std::printf("  %-12s %12s %16s %18s\n", "colours", "full screen", "one cell changed", "selection moved");
    for (auto [depth, name] :
         {std::pair{ColourDepth::truecolor, "truecolor"}, std::pair{ColourDepth::palette256, "256"},
          std::pair{ColourDepth::ansi16, "16"}}) {
        Renderer renderer(xtermStrings(), depth);
        Frame frame = setupLikeFrame();
        const std::size_t full = renderer.render(frame, 80, 25).size();
        frame.cells[12 * 80 + 30].character = 'x';
        const std::size_t oneCell = renderer.render(frame, 80, 25).size();
        // The menu's selection moves: two item rows change attribute (2 x 22 cells).
        for (int column = 24; column < 46; ++column) {
            frame.cells[8 * 80 + column].attribute = 0x21;
            frame.cells[10 * 80 + column].attribute = 0x21;
        }
        const std::size_t moved = renderer.render(frame, 80, 25).size();
        std::printf("  %-12s %12zu %16zu %18zu\n", name, full, oneCell, moved);
    }
    Renderer renderer(xtermStrings(), ColourDepth::truecolor);
    const Frame frame = setupLikeFrame();
    renderer.render(frame, 80, 25);
    const int kRounds = benchfigures::scaled(20000, 500);
    const auto start = Clock::now();
    std::size_t bytes = 0;
    for (int round = 0; round < kRounds; ++round) bytes += renderer.render(frame, 80, 25).size();
    const double each = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / kRounds;
    std::printf("  a frame with nothing changed: %.2f us to compare (%zu bytes sent)\n", each, bytes);
}

// Reads the program's output into the screen until the row shows `wanted`.
bool awaitRow(testsupport::PtyProgram& program, testsupport::VtermScreen& screen, int row,
              const std::string& wanted) {
    const auto end = Clock::now() + std::chrono::seconds(10);
    while (screen.rowText(row).find(wanted) == std::string::npos) {
        if (Clock::now() >= end) return false;
        screen.feed(program.read(std::chrono::milliseconds(20)));
    }
    return true;
}

void programFigures() {
    testsupport::ScratchDirectory scratch;
    testsupport::PtyProgram program(testsupport::programPath("screen_program"), {"interactive"});
    testsupport::VtermScreen screen(25, 80);
    // A terminal without the kitty protocol: it answers the device attributes only.
    program.awaitOutput("\x1b[c");
    program.send("\x1b[?62;22c");
    screen.feed(program.output());
    if (!awaitRow(program, screen, 0, "Screen test")) {
        std::printf("the screen program did not start\n");
        return;
    }
    const double kWaitSeconds = benchfigures::scaled(5.0, 0.5);
    const double before = testsupport::processorSeconds(program.pid());
    const auto start = Clock::now();
    while (Clock::now() - start < std::chrono::duration<double>(kWaitSeconds))
        screen.feed(program.read(std::chrono::milliseconds(200)));
    const double used = testsupport::processorSeconds(program.pid()) - before;
    std::printf(
        "a program waiting for a key (its INT 21h 0Bh poll, the renderer, the key reader): %.2f %% of a "
        "core\n",
        100.0 * used / kWaitSeconds);

    std::vector<double> latencies;
    const char* keys[] = {"a", "b"};
    const char* words[] = {"key 1E61", "key 3062"};
    for (int sample = 0, samples = benchfigures::scaled(40, 4); sample < samples; ++sample) {
        const auto sent = Clock::now();
        program.send(keys[sample % 2]);
        if (!awaitRow(program, screen, 8, words[sample % 2])) break;
        latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(150));  // past the key's hold
    }
    std::sort(latencies.begin(), latencies.end());
    if (!latencies.empty()) {
        std::printf("key to screen (%zu keys): p50 %.1f ms, p90 %.1f ms, max %.1f ms\n", latencies.size(),
                    latencies[latencies.size() / 2], latencies[latencies.size() * 9 / 10], latencies.back());
    }
    program.send("\x1b");
    program.wait();
}

}  // namespace

int main() {
    rendererFigures();
    programFigures();
    return 0;
}
