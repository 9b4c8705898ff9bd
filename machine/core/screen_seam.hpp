// Screen mode as the devices, the BIOS and DOS see it: whether the session shows the
// emulated text screen, and the steps at which they call on whatever shows it. The front
// ends (terminal, window) sit above them and install their part at boot, as a device
// subscribes to interrupt hooks, so that no lower layer knows a front end. Internal.
#pragma once

#include <cstdint>

namespace pc::screen {

enum class Mode : std::uint8_t {
    off = 0,       // standard output and input are the host's
    headless = 1,  // the screen in memory only
    terminal = 2,  // the front end shows the screen on the terminal
    window = 3,    // the window front end shows the screen
};

// The session's mode, from its record in the megabyte.
Mode mode();
void setMode(Mode mode);
inline bool active() { return mode() != Mode::off; }

// What starts and hands over the screen. Installed once at boot; until then (or with none)
// screen mode starts headless and a hand-over has nothing to do.
struct FrontEndHooks {
    void (*start)() = nullptr;           // screen mode is off and a program used the screen
    void (*beforeHandOver)() = nullptr;  // a child starts or the program overlays itself
    void (*afterChild)() = nullptr;      // the child ended
    void (*programWaits)() = nullptr;    // the program handled what came and waits again
    void (*giveBackTerminal)() =
        nullptr;  // async-signal-safe: the terminal that shows the screen, restored now
};
void installFrontEnd(const FrontEndHooks& hooks);

// Console output went to the host's terminal while screen mode is off: counted, so that
// leaving screen mode can put the last screen in its place.
void noteTerminalOutput(int descriptor, const std::uint8_t* bytes, unsigned count);

// A program used the screen or the keyboard: screen mode starts if it is off.
void touch();

// The program goes back to waiting after something came (a key): what it drew for it can
// be shown at once instead of at the next frame.
void programWaits();

// Around a child or an overlay: the front end stops, and runs again with a full repaint.
void beforeHandOver();
void afterChild();

// The host chord or a closed window: every program of the session ends at once, the
// terminal given back first when it shows the screen. From a front end's thread.
[[noreturn]] void leaveSession();

}  // namespace pc::screen
