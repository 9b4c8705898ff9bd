// Screen mode: the session's switch from line output on the host's standard output to the
// emulated text screen. It starts when a program first uses the screen or the keyboard
// (the video or keyboard BIOS, the attribute controller, the test API, or console polling
// after it drew into video memory). A front end then shows the screen and reads keys: the
// terminal's, or a window's as machine.conf [display] chooses; elsewhere (a pipe, a test)
// the screen lives in memory only. The mode belongs to the session: a child or an overlay
// finds it on and takes the terminal or the window over. The layers below see it through
// machine/core/screen_seam.hpp, whose hooks install() fills. Internal.
#pragma once

#include "machine/core/screen_seam.hpp"

namespace pc::screen {

// Screen mode never reaches the terminal (test programs, whose own output is the terminal's).
void forceHeadless();

// The program's part in the session's screen, at each step of its life (boot.cpp calls
// these; the hand-over around a child goes through the seam's hooks).
void install();         // the front ends' hooks, before anything may touch the screen
void programStarted();  // takes the terminal over when the session is in screen mode
void programEnding();   // the session's first program restores the terminal
void fatalSignal();     // async-signal-safe: restores the terminal if this program owns it

}  // namespace pc::screen
