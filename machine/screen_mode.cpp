// Screen mode's life across the programs of a session.
#include "machine/screen_mode.hpp"

#include "machine/core/fault.hpp"
#include "machine/core/machine_conf.hpp"
#include "machine/core/session.hpp"
#include "machine/core/session_header.hpp"
#include "machine/terminal/front_end.hpp"
#include "machine/window/front_end.hpp"
#include "machine/window/front_end_choice.hpp"

namespace pc::screen {

namespace {

bool g_forceHeadless = false;

// The session's first program gives the terminal back; the others hand it on.
bool firstProgramOfSession() { return session::parentProgram() == session::kMachine; }

// machine.conf [display] frontend asks for the window, and the window opened.
bool windowOpened() {
    const window::FrontEndChoice choice =
        window::chooseFrontEnd(conf::current().get("display", "frontend", ""), window::currentHost());
    if (!choice.problem.empty()) fault::warn("%s", choice.problem.c_str());
    if (choice.frontEnd != window::FrontEnd::window) return false;
    setMode(Mode::window);
    return window::enter();
}

// The front end of this program runs again (a child started, a child ended).
void resumeFrontEnd() {
    if (g_forceHeadless) return;
    if (mode() == Mode::terminal) terminal::resume();
    if (mode() == Mode::window) window::resume();
}

void suspendFrontEnd() {
    if (mode() == Mode::terminal) terminal::suspend();
    if (mode() == Mode::window) window::suspend();
}

// Screen mode was off and a program used the screen or the keyboard.
void start() {
    if (g_forceHeadless) {
        setMode(Mode::headless);
        return;
    }
    if (windowOpened()) return;
    if (!terminal::available()) {
        setMode(Mode::headless);
        return;
    }
    setMode(Mode::terminal);
    terminal::enter();
}

// The program waits again after a key: the terminal shows what it drew at once.
void drawNow() {
    if (!g_forceHeadless && mode() == Mode::terminal) terminal::renderNow();
}

}  // namespace

void forceHeadless() { g_forceHeadless = true; }

void install() {
    installFrontEnd({.start = start,
                     .beforeHandOver = suspendFrontEnd,
                     .afterChild = resumeFrontEnd,
                     .programWaits = drawNow,
                     .giveBackTerminal = terminal::leaveFromSignal});
}

void programStarted() { resumeFrontEnd(); }

void programEnding() {
    if (mode() == Mode::window) {
        window::suspend();
        if (firstProgramOfSession()) setMode(Mode::off);
        return;
    }
    if (mode() != Mode::terminal) return;
    if (firstProgramOfSession()) {
        terminal::leave();
        setMode(Mode::off);
    } else {
        terminal::suspend();
    }
}

void fatalSignal() {
    if (!firstProgramOfSession()) return;
    // The window goes with the process; the terminal must be given back.
    if (mode() == Mode::window) setMode(Mode::off);
    if (mode() != Mode::terminal) return;
    setMode(Mode::off);  // the renderer stops drawing before the terminal is given back
    terminal::leaveFromSignal();
}

}  // namespace pc::screen
