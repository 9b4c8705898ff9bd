// Screen mode: the session's switch from line output on the host's standard output to the
// emulated text screen. It starts when a program first uses the screen or the keyboard
// (the video or keyboard BIOS, the attribute controller, the test API, or console polling
// after it drew into video memory). A front end then shows the screen and reads keys: the
// terminal's, or a window's as machine.conf [display] chooses; elsewhere (a pipe, a test)
// the screen lives in memory only. The mode belongs to the session: a child or an overlay
// finds it on and takes the terminal or the window over. Internal.
#pragma once

#include <cstdint>

#include "machine/devices/video/text_frame.hpp"

namespace pc::screen {

enum class Mode : std::uint8_t {
    off = 0,       // standard output and input are the host's
    headless = 1,  // the screen in memory only
    terminal = 2,  // the front end shows the screen on the terminal
    window = 3,    // the window front end shows the screen
};

Mode mode();
inline bool active() { return mode() != Mode::off; }

// A program used the screen or the keyboard: screen mode starts if it is off.
void touch();

// A program polls the console: screen mode starts if it drew into video memory.
void noticeDrawing();

// Screen mode never reaches the terminal (test programs, whose own output is the terminal's).
void forceHeadless();

// The program's part in the session's screen, at each step of its life (boot.cpp and
// programs.cpp call these).
void programStarted();   // takes the terminal over when the session is in screen mode
void beforeHandOver();   // before a child starts or an overlay: the front end stops
void afterChild();       // the child ended: the front end runs again with a full repaint
void programEnding();    // the session's first program restores the terminal
void fatalSignal();      // async-signal-safe: restores the terminal if this program owns it

// The screen as the front ends show it: the text page, the cursor, the attribute modes.
video::Frame currentFrame();

// The host chord or a closed window: every program of the session ends at once, the
// terminal given back first when it shows the screen. From a front end's thread.
[[noreturn]] void leaveSession();

// Standard output and error while screen mode is on: through the BIOS teletype.
void writeConsole(const void* bytes, unsigned count);

}  // namespace pc::screen
