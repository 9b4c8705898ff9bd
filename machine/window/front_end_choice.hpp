// Which front end shows the screen: machine.conf's [display] frontend (terminal, window or
// auto) weighed against the host: whether a display is there, whether the program was
// started from a terminal, whether this build has the window. Pure logic with the host
// passed in, and the host as it is now.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pc::window {

enum class FrontEnd : std::uint8_t { terminal, window };

struct Host {
    bool displayAvailable = false;     // DISPLAY or WAYLAND_DISPLAY is set
    bool startedFromTerminal = false;  // standard input or output is a terminal
    bool windowBuilt = false;
};

struct FrontEndChoice {
    FrontEnd frontEnd = FrontEnd::terminal;
    std::string problem;  // a message for the user when the setting cannot be followed
};

// `setting` is the value of [display] frontend ("" when not given).
FrontEndChoice chooseFrontEnd(std::string_view setting, const Host& host);

Host currentHost();

}  // namespace pc::window
