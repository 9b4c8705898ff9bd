// The host terminal's control: its terminfo strings and colour depth, raw input, the
// sequences that enter and leave screen mode, and the way back built in advance so that a
// signal handler can write it. Internal to the front end.
#pragma once

#include <string>

#include "machine/terminal/renderer.hpp"

namespace pc::terminal::control {

inline constexpr int kOutput = 1;  // the terminal: standard output
inline constexpr int kInput = 0;   // keys: standard input

struct Capabilities {
    TerminalStrings strings;
    ColourDepth depth = ColourDepth::ansi16;
    std::string enterAlternateScreen;  // smcup
    std::string leaveAlternateScreen;  // rmcup
};

// Read once per process from terminfo (TERM), with xterm's strings where it has none.
const Capabilities& capabilities();

// Puts the terminal into raw input, saving its settings into the session's record first
// when asked (the first entry of a session).
void enterRawMode(bool saveSettings);

// The queries sent on entry: the kitty keyboard flags, then the device attributes.
inline constexpr const char* kQueries = "\x1b[?u\x1b[c";
// Kitty flags 1|2|8: disambiguated keys, press/repeat/release events, every key as a code.
inline constexpr const char* kPushKittyFlags = "\x1b[>11u";
inline constexpr const char* kPopKittyFlags = "\x1b[<u";
// Bracketed paste: pasted text comes between marks, so that the key reader types it as text
// and no escape sequence in it acts as a key.
inline constexpr const char* kBracketedPasteOn = "\x1b[?2004h";
inline constexpr const char* kBracketedPasteOff = "\x1b[?2004l";
// xterm's modifyOtherKeys mode 1 (tmux's extended keys), and its reset.
inline constexpr const char* kModifyOtherKeys = "\x1b[>4;1m";
inline constexpr const char* kResetModifyOtherKeys = "\x1b[>4m";

// Builds the way back (in a static buffer) from what is on now; call again when the kitty
// flags are pushed.
void prepareRestore();

// Writes the way back, puts the saved settings back, and leaves the last screen's text on
// the normal screen. Async-signal-safe.
void restore(bool leaveText);

// Writes all of `length` bytes to the terminal, retrying after signals. Async-signal-safe.
void writeAll(const char* data, std::size_t length);
inline void writeAll(const std::string& text) { writeAll(text.data(), text.size()); }

}  // namespace pc::terminal::control
