// The window front end: the screen in a window of its own and the keyboard's real key
// presses and releases, as the alternative to the terminal front end. Its window and its
// keys live on one backend thread. Built only with SDL2; without it every call says no.
// Internal; screen_mode.cpp drives it.
#pragma once

namespace pc::window {

// True when this build has the window front end.
bool built();

// Opens the window and runs the front end. False (said on standard error) when the window
// cannot open: no display, no font.
bool enter();

// The same after a hand-over, in a child or an overlay of the program that had the window.
inline bool resume() { return enter(); }

// Closes the window; the keys still down are broken first.
void suspend();

}  // namespace pc::window
