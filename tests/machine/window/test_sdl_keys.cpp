// The window's keys: SDL key events pushed through SDL's queue, turned into scan codes and
// read by a program's own INT 9 handler, as a PC keyboard would send them.
#include <gtest/gtest.h>

#include <vector>

#include "machine/pc.hpp"
#include "machine/testing.hpp"
#include "machine/window/sdl_keys.hpp"
#include "tests/machine/window/sdl_fixture.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;
using pc::window::WindowKeys;

// IRQ 1, the keyboard's line, arrives at interrupt 9 because the PC's first interrupt controller
// maps IRQ 0 to vector 8.
constexpr std::uint8_t kKeyboardVector = 0x09;

// Global because the interrupt handler is a plain function with no way to reach the fixture. It
// outlives each test, so it has to be cleared before a fresh reading.
Bytes g_seen;

// Takes one byte from the keyboard's data port per interrupt, so a grey key's E0 prefix and its
// code become two entries. Without the end-of-interrupt command the controller would hold back the
// keyboard interrupts that follow.
void recordingHandler(pc::Registers&) {
    g_seen.push_back(pc::inp(0x60));
    pc::outp(pc::pic::kCommandPort, pc::pic::kEndOfInterrupt);
}

struct Key {
    SDL_Scancode code;
    bool down;
    bool repeat = false;
};

class WindowKeysTest : public testsupport::SdlVideoTest {
protected:
    void SetUp() override {
        SdlVideoTest::SetUp();
        // A skip in the base class only returns from the base's SetUp, so it has to be checked
        // again here before the vector is touched.
        if (IsSkipped()) return;
        g_seen.clear();
        pc::setvect(kKeyboardVector, recordingHandler);
    }

    // Only the scan code identifies the key; the event's modifier field stays zero. A test that
    // needs Ctrl held must therefore push Ctrl's own press first.
    static void push(const Key& key) {
        SDL_Event event{};
        event.type = key.down ? SDL_KEYDOWN : SDL_KEYUP;
        event.key.state = key.down ? SDL_PRESSED : SDL_RELEASED;
        event.key.repeat = key.repeat ? 1 : 0;
        event.key.keysym.scancode = key.code;
        SDL_PushEvent(&event);
    }

    static void pushWindowEvent(Uint8 what) {
        SDL_Event event{};
        event.type = SDL_WINDOWEVENT;
        event.window.event = what;
        SDL_PushEvent(&event);
    }

    // Takes every queued event as the front end does and types the bytes on the keyboard;
    // returns the last action that was not `none`.
    WindowKeys::Action deliver() {
        Bytes bytes;
        WindowKeys::Action last = WindowKeys::Action::none;
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            // SDL may queue events of its own kinds beside the pushed ones; those are dropped here
            // and never reach the translation.
            if (event.type != SDL_KEYDOWN && event.type != SDL_KEYUP && event.type != SDL_WINDOWEVENT &&
                event.type != SDL_QUIT) {
                continue;
            }
            const WindowKeys::Action action = keys_.onEvent(event, bytes);
            // A later event without an action does not erase an earlier one, but a later action
            // does replace it.
            if (action != WindowKeys::Action::none) last = action;
        }
        // The bytes are typed in one batch after the queue is empty, so the handler sees them in
        // event order.
        pc::testing::typeScanCodes(bytes);
        return last;
    }

    // The result holds this call's bytes alone, but keys left down stay down in `keys_` for the
    // next call. The action from `deliver` is dropped.
    Bytes type(std::initializer_list<Key> keys) {
        g_seen.clear();
        for (const Key& key : keys) push(key);
        deliver();
        return g_seen;
    }

    // Carries the held keys from one delivery to the next; googletest builds a new fixture for
    // each test, so none leak between tests.
    WindowKeys keys_;
};

// A break code is the make code with bit 7 set: A gives 0x1E, then 0x1E + 0x80 = 0x9E. Grey keys
// put 0xE0 before both.
TEST_F(WindowKeysTest, EveryKindOfKeyGivesItsSet1Bytes) {
    const struct {
        const char* what;
        std::initializer_list<Key> keys;
        Bytes expected;
    } cases[] = {
        {"a letter", {{SDL_SCANCODE_A, true}, {SDL_SCANCODE_A, false}}, {0x1E, 0x9E}},
        {"left Ctrl alone", {{SDL_SCANCODE_LCTRL, true}, {SDL_SCANCODE_LCTRL, false}}, {0x1D, 0x9D}},
        {"right Ctrl, grey",
         {{SDL_SCANCODE_RCTRL, true}, {SDL_SCANCODE_RCTRL, false}},
         {0xE0, 0x1D, 0xE0, 0x9D}},
        {"right Alt, grey",
         {{SDL_SCANCODE_RALT, true}, {SDL_SCANCODE_RALT, false}},
         {0xE0, 0x38, 0xE0, 0xB8}},
        {"left Shift alone", {{SDL_SCANCODE_LSHIFT, true}, {SDL_SCANCODE_LSHIFT, false}}, {0x2A, 0xAA}},
        {"grey Up", {{SDL_SCANCODE_UP, true}, {SDL_SCANCODE_UP, false}}, {0xE0, 0x48, 0xE0, 0xC8}},
        {"keypad 8", {{SDL_SCANCODE_KP_8, true}, {SDL_SCANCODE_KP_8, false}}, {0x48, 0xC8}},
        {"keypad Enter",
         {{SDL_SCANCODE_KP_ENTER, true}, {SDL_SCANCODE_KP_ENTER, false}},
         {0xE0, 0x1C, 0xE0, 0x9C}},
        {"F12", {{SDL_SCANCODE_F12, true}, {SDL_SCANCODE_F12, false}}, {0x58, 0xD8}},
        {"Pause, all on the press",
         {{SDL_SCANCODE_PAUSE, true}, {SDL_SCANCODE_PAUSE, true, true}, {SDL_SCANCODE_PAUSE, false}},
         {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}},
        {"Ctrl+Pause is Break",
         {{SDL_SCANCODE_LCTRL, true},
          {SDL_SCANCODE_PAUSE, true},
          {SDL_SCANCODE_PAUSE, false},
          {SDL_SCANCODE_LCTRL, false}},
         {0x1D, 0xE0, 0x46, 0xE0, 0xC6, 0x9D}},
        {"a held key repeats its make",
         {{SDL_SCANCODE_W, true},
          {SDL_SCANCODE_W, true, true},
          {SDL_SCANCODE_W, true, true},
          {SDL_SCANCODE_W, false}},
         {0x11, 0x11, 0x11, 0x91}},
        {"Shift held over a key",
         {{SDL_SCANCODE_LSHIFT, true},
          {SDL_SCANCODE_A, true},
          {SDL_SCANCODE_A, false},
          {SDL_SCANCODE_LSHIFT, false}},
         {0x2A, 0x1E, 0x9E, 0xAA}},
        {"a key the PC has not", {{SDL_SCANCODE_F20, true}, {SDL_SCANCODE_F20, false}}, {}},
        {"a release without its press", {{SDL_SCANCODE_B, false}}, {}},
    };
    // All rows share one `keys_`, so a row has to release what it presses, or the next would start
    // with a key held.
    for (const auto& keyCase : cases) EXPECT_EQ(type(keyCase.keys), keyCase.expected) << keyCase.what;
}

TEST_F(WindowKeysTest, LosingTheFocusReleasesEveryKeyThatIsDown) {
    EXPECT_EQ(type({{SDL_SCANCODE_LCTRL, true}, {SDL_SCANCODE_UP, true}}), (Bytes{0x1D, 0xE0, 0x48}));
    // Drops the two press codes so that the next check sees only what the loss of focus produces.
    g_seen.clear();
    pushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
    EXPECT_EQ(deliver(), WindowKeys::Action::none);
    // Up, pressed last, is released first, with its prefix: 0x48 + 0x80 = 0xC8, then Ctrl's 0x9D.
    EXPECT_EQ(g_seen, (Bytes{0xE0, 0xC8, 0x9D}));
    // Their releases, when the focus comes back, send nothing more
    EXPECT_EQ(type({{SDL_SCANCODE_UP, false}, {SDL_SCANCODE_LCTRL, false}}), Bytes{});
}

TEST_F(WindowKeysTest, ClosingTheWindowOrTheHostChordLeaves) {
    push({SDL_SCANCODE_LCTRL, true});
    push({SDL_SCANCODE_BACKSLASH, true});
    EXPECT_EQ(deliver(), WindowKeys::Action::leave);
    // Each way of leaving gets its own delivery, since `deliver` reports just one action and a
    // batch would hide which event caused it.
    pushWindowEvent(SDL_WINDOWEVENT_CLOSE);
    EXPECT_EQ(deliver(), WindowKeys::Action::leave);
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    EXPECT_EQ(deliver(), WindowKeys::Action::leave);
    pushWindowEvent(SDL_WINDOWEVENT_EXPOSED);
    EXPECT_EQ(deliver(), WindowKeys::Action::redraw);
    // A backslash without Ctrl is a key like any other
    Bytes released;
    // Ctrl is still down from the chord and would turn the next backslash into the chord again.
    // The single byte 0x9D also shows that the chord's backslash was not recorded as held.
    keys_.releaseAll(released);
    EXPECT_EQ(released, Bytes{0x9D});
    EXPECT_EQ(type({{SDL_SCANCODE_BACKSLASH, true}, {SDL_SCANCODE_BACKSLASH, false}}), (Bytes{0x2B, 0xAB}));
}

}  // namespace
