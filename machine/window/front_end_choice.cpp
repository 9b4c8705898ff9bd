// The front end's choice at the start of screen mode.
#include "machine/window/front_end_choice.hpp"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "machine/core/machine_conf.hpp"
#include "machine/window/front_end.hpp"

namespace pc::window {

namespace {

std::string lowered(std::string_view text) {
    std::string result(text);
    // The unsigned char parameter matters: std::tolower is undefined for negative values other
    // than EOF, which a plain char above 0x7F can be.
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

// A variable that is set but empty counts as not set.
bool set(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0';
}

}  // namespace

FrontEndChoice chooseFrontEnd(std::string_view setting, const Host& host) {
    const std::string value = lowered(setting);
    if (value.empty() || value == "terminal") return {};
    if (value == "auto") {
        // All three conditions must hold: with a display and a window build, a start from a shell
        // still gets the terminal. No message goes with it, as either outcome follows the setting.
        const bool window = host.windowBuilt && host.displayAvailable && !host.startedFromTerminal;
        return {window ? FrontEnd::window : FrontEnd::terminal, ""};
    }
    if (value == "window") {
        // An explicit "window" overrides the display and terminal checks; only the build can turn
        // it down.
        if (host.windowBuilt) return {FrontEnd::window, ""};
        return {FrontEnd::terminal,
                "machine.conf [display] frontend = window: this build has no window front end (SDL2 was not "
                "installed when it was built); using the terminal"};
    }
    return {FrontEnd::terminal, "machine.conf [display] frontend = " + conf::shown(setting) +
                                    ": expected terminal, window or auto; using the terminal"};
}

Host currentHost() {
    Host host;
    host.displayAvailable = set("DISPLAY") || set("WAYLAND_DISPLAY");
    // One terminal stream is enough, so a program run from a shell with its output redirected
    // still counts as started from a terminal.
    host.startedFromTerminal = ::isatty(STDIN_FILENO) == 1 || ::isatty(STDOUT_FILENO) == 1;
    host.windowBuilt = built();
    return host;
}

}  // namespace pc::window
