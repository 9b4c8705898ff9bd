// The key reader: a backend thread that reads the terminal's bytes, hands them to its logic
// (terminal_input.hpp) and sends the keys' scan codes to the keyboard controller. It turns
// on the kitty protocol when the terminal answers its query, or, on a terminal without it,
// asks for xterm's modified keys (tmux's extended keys). The host chord (Ctrl+\) ends the
// whole session at once. Internal to the front end.
#pragma once

#include <chrono>
#include <optional>

#include "machine/core/backend_thread.hpp"
#include "machine/terminal/terminal_input.hpp"

namespace pc::terminal {

class KeyReader {
public:
    // `queriesSent`: when the start-up queries went out, if they just did.
    void start(std::chrono::milliseconds escapeWait, std::optional<Clock::time_point> queriesSent);
    void stop();  // the keys it made and did not break are broken first

private:
    BackendThread thread_;
};

}  // namespace pc::terminal
