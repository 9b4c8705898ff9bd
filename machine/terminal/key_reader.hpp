// The key reader: a backend thread that reads the terminal's bytes, parses them into key
// events, and sends the scan codes to the keyboard controller. It answers the kitty
// protocol's query by pushing the flags that report releases, or, on a terminal without
// it, asks for xterm's modified keys (tmux's extended keys). The host chord (Ctrl+\)
// ends the whole session at once. Internal to the front end.
#pragma once

#include "machine/core/backend_thread.hpp"

namespace pc::terminal {

class KeyReader {
public:
    void start();
    void stop();  // the keys it made and did not break are broken first

private:
    BackendThread thread_;
};

}  // namespace pc::terminal
