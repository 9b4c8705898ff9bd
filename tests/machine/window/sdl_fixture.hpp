// SDL without a display, for the window's tests: the offscreen video driver (or the dummy
// one), started for one test and stopped after it. Tests skip when SDL has neither.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace testsupport {

class SdlVideoTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* driver : {"offscreen", "dummy"}) {
            ::setenv("SDL_VIDEODRIVER", driver, 1);
            SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
            SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");  // as the front end draws
            if (SDL_Init(SDL_INIT_VIDEO) == 0) return;
        }
        GTEST_SKIP() << "SDL has no offscreen or dummy video driver: " << SDL_GetError();
    }
    void TearDown() override { SDL_Quit(); }
};

}  // namespace testsupport
