// The choice of the front end: machine.conf [display] frontend against the host.
#include <gtest/gtest.h>

#include <string>

#include "machine/window/front_end_choice.hpp"

namespace {

using pc::window::chooseFrontEnd;
using pc::window::FrontEnd;
using pc::window::Host;

constexpr Host kDesktopLaunch{true, false, true};     // a display, no terminal, window built
constexpr Host kTerminalOnDesktop{true, true, true};  // a terminal on a desktop
constexpr Host kNoDisplay{false, false, true};
// Differs from kDesktopLaunch only in the last field, so a different answer for auto comes from
// the window not being built in.
constexpr Host kWithoutSdl{true, false, false};

// With auto the window needs a display, no terminal and a build that has it; each of the other
// three hosts fails one of these. An explicit window overrides both a terminal and a missing
// display. Letter case does not matter.
TEST(FrontEndChoice, TheSettingAndTheHostChooseTerminalOrWindow) {
    const struct {
        const char* setting;
        Host host;
        FrontEnd expected;
    } cases[] = {
        {"", kDesktopLaunch, FrontEnd::terminal},  // the terminal stays the default
        {"terminal", kDesktopLaunch, FrontEnd::terminal}, {"window", kTerminalOnDesktop, FrontEnd::window},
        {"Window", kNoDisplay, FrontEnd::window},  // tried: SDL may still find a video driver
        {"auto", kDesktopLaunch, FrontEnd::window},       {"auto", kTerminalOnDesktop, FrontEnd::terminal},
        {"AUTO", kNoDisplay, FrontEnd::terminal},         {"auto", kWithoutSdl, FrontEnd::terminal},
    };
    for (const auto& choiceCase : cases) {
        const auto choice = chooseFrontEnd(choiceCase.setting, choiceCase.host);
        EXPECT_EQ(choice.frontEnd, choiceCase.expected) << choiceCase.setting;
        // Even auto without a built-in window gives no message, since the terminal is one of its
        // ordinary outcomes.
        EXPECT_EQ(choice.problem, "") << choiceCase.setting;
    }
}

TEST(FrontEndChoice, AWindowThatCannotBeOrAnUnknownValueIsSaidAndTheTerminalUsed) {
    // The same host under auto is quiet above; only an explicit request that cannot be met is
    // reported.
    const auto absent = chooseFrontEnd("window", kWithoutSdl);
    EXPECT_EQ(absent.frontEnd, FrontEnd::terminal);
    EXPECT_EQ(absent.problem,
              "machine.conf [display] frontend = window: this build has no window front end (SDL2 was not "
              "installed when it was built); using the terminal");
    // The escape byte must come back as '?', with [2J left as plain text: printed raw, the message
    // would clear the terminal.
    const auto unknown = chooseFrontEnd("sdl\x1b[2J", kDesktopLaunch);
    EXPECT_EQ(unknown.frontEnd, FrontEnd::terminal);
    EXPECT_EQ(
        unknown.problem,
        "machine.conf [display] frontend = sdl?[2J: expected terminal, window or auto; using the terminal");
}

}  // namespace
