// Screen mode's life across the programs of a session.
#include "machine/terminal/screen_mode.hpp"

#include "machine/bios/int10.hpp"
#include "machine/devices/video/vga_text.hpp"
#include "machine/core/memory_map.hpp"
#include "machine/pc.hpp"
#include "machine/core/session.hpp"
#include "machine/terminal/front_end.hpp"
#include "machine/terminal/screen_state.hpp"

namespace pc::screen {

namespace {

bool g_forceHeadless = false;

void setMode(Mode mode) { state().mode.store(static_cast<std::uint8_t>(mode)); }

// The session's first program gives the terminal back; the others hand it on.
bool firstProgramOfSession() { return session::parentProgram() == session::kMachine; }

}  // namespace

ScreenState& state() { return *static_cast<ScreenState*>(hostPointer(map::kScreenState)); }

Mode mode() { return static_cast<Mode>(state().mode.load()); }

void touch() {
    if (active()) return;
    if (g_forceHeadless || !terminal::available()) {
        setMode(Mode::headless);
        return;
    }
    setMode(Mode::terminal);
    terminal::enter();
}

void noticeDrawing() {
    if (!active() && !video::pageUntouched()) touch();
}

void forceHeadless() { g_forceHeadless = true; }

void programStarted() {
    if (mode() == Mode::terminal && !g_forceHeadless) terminal::resume();
}

void beforeHandOver() {
    if (mode() == Mode::terminal) terminal::suspend();
}

void afterChild() {
    if (mode() == Mode::terminal) terminal::resume();
}

void programEnding() {
    if (mode() != Mode::terminal) return;
    if (firstProgramOfSession()) {
        terminal::leave();
        setMode(Mode::off);
    } else {
        terminal::suspend();
    }
}

void fatalSignal() {
    if (mode() != Mode::terminal || !firstProgramOfSession()) return;
    setMode(Mode::off);  // the renderer stops drawing before the terminal is given back
    terminal::leaveFromSignal();
}

void writeConsole(const void* bytes, unsigned count) {
    const auto* characters = static_cast<const std::uint8_t*>(bytes);
    for (unsigned index = 0; index < count; ++index) {
        // The standard handles carry host line ends; the screen needs the carriage return.
        if (characters[index] == '\n') bios::video::teletype('\r');
        bios::video::teletype(characters[index]);
    }
}

}  // namespace pc::screen
