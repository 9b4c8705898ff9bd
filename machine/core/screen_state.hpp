// The session's screen-mode record, kept in the megabyte beside the BIOS so that every
// program of the session (a child, an overlay) knows whether the terminal shows the screen
// and how to give the terminal back as it was. Internal.
#pragma once

#include <termios.h>

#include <atomic>
#include <cstdint>

namespace pc::screen {

struct ScreenState {
    std::atomic<std::uint8_t> mode;            // screen::Mode
    std::atomic<std::uint8_t> kittyPushed;     // the kitty keyboard flags were pushed
    std::atomic<std::uint8_t> otherKeysAsked;  // xterm's modifyOtherKeys was asked for instead
    // The session's console lines on the terminal before screen mode began, plus one (0:
    // none, at most 255): the way back replaces them by the last screen, which holds what
    // a DOS screen would.
    std::atomic<std::uint8_t> linesBefore;
    termios saved;  // the terminal's settings before screen mode
};
static_assert(std::atomic<std::uint8_t>::is_always_lock_free);

ScreenState& state();

}  // namespace pc::screen
