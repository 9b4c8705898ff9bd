// A window asked for that cannot open: the program says why on standard error and goes on
// with the screen in memory, as without the setting.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/support/process.hpp"
#include "tests/support/scratch.hpp"

namespace {

TEST(WindowFallback, AWindowWithoutDisplayOrAnUnknownFrontEndIsSaidAndTheProgramGoesOn) {
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    ::unsetenv("SDL_VIDEODRIVER");
    const struct {
        const char* setting;
        const char* display;  // DISPLAY, or none
        const char* message;
    } cases[] = {
        {"window", nullptr,
         "machine: window: no display to open a window on (DISPLAY and WAYLAND_DISPLAY are not set)\n"},
        {"window", ":4093",
         "machine: window: no display to open a window on (DISPLAY :4093 cannot be reached)\n"},
        {"auto", nullptr, ""},  // no display: the terminal's way (here the memory's), quietly
        {"screen", nullptr,
         "machine: machine.conf [display] frontend = screen: expected terminal, window or auto; using the "
         "terminal\n"},
    };
    for (const auto& fallback : cases) {
        if (fallback.display != nullptr) {
            ::setenv("DISPLAY", fallback.display, 1);
        } else {
            ::unsetenv("DISPLAY");
        }
        testsupport::ScratchDirectory scratch;
        const auto directory =
            testsupport::makeGameDirectory(scratch.path() / "game", {"screen_program"},
                                           std::string("[display]\nfrontend = ") + fallback.setting + "\n");
        testsupport::ProcessOptions options;
        options.separateErrors = true;
        const auto result = testsupport::runProgram(directory, {"./screen_program", "draw"}, options);
        EXPECT_EQ(result.exitCode, 0) << fallback.setting;
        if (*fallback.message == '\0') {
            EXPECT_EQ(result.errors, "") << fallback.setting;
        } else {
            EXPECT_NE(result.errors.find(fallback.message), std::string::npos) << result.errors;
        }
    }
}

}  // namespace
