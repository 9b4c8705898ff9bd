// The terminal front end: the only code that touches the host terminal. It puts the
// terminal into screen mode (alternate screen, raw input), runs the renderer and the key
// reader on backend threads, and gives the terminal back. Internal; screen_mode.cpp
// drives it.
#pragma once

namespace pc::terminal {

// True when standard output is a terminal that can show the screen.
bool available();

// Saves the terminal's settings into the session's record and enters screen mode, then
// runs the front end.
void enter();

// Runs the front end on a terminal already in screen mode (after a hand-over), drawing the
// whole screen first.
void resume();

// Stops the front end's threads; the terminal stays in screen mode.
void suspend();

// Stops the front end and gives the terminal back: settings, normal screen, and the last
// screen's text left on it.
void leave();

// As leave(), from a signal handler: only async-signal-safe calls.
void leaveFromSignal();

// The renderer draws what changed now rather than at its next frame.
void renderNow();

}  // namespace pc::terminal
