// SDL's scan codes (USB HID usages) to the PC keyboard's set 1.
#include "machine/window/sdl_keys.hpp"

#include <array>

namespace pc::window {

namespace {

using terminal::kExtended;
using terminal::KeyAction;
using terminal::KeyEvent;
using terminal::PcKey;

constexpr PcKey kNoKey = 0;
constexpr PcKey kBreakKey = kExtended | 0x46;  // what Ctrl+Pause sends: E0 46, E0 C6

struct KeyOfCode {
    SDL_Scancode code;
    PcKey key;
};

// clang-format off
constexpr KeyOfCode kKeys[] = {
    {SDL_SCANCODE_A, 0x1E}, {SDL_SCANCODE_B, 0x30}, {SDL_SCANCODE_C, 0x2E}, {SDL_SCANCODE_D, 0x20},
    {SDL_SCANCODE_E, 0x12}, {SDL_SCANCODE_F, 0x21}, {SDL_SCANCODE_G, 0x22}, {SDL_SCANCODE_H, 0x23},
    {SDL_SCANCODE_I, 0x17}, {SDL_SCANCODE_J, 0x24}, {SDL_SCANCODE_K, 0x25}, {SDL_SCANCODE_L, 0x26},
    {SDL_SCANCODE_M, 0x32}, {SDL_SCANCODE_N, 0x31}, {SDL_SCANCODE_O, 0x18}, {SDL_SCANCODE_P, 0x19},
    {SDL_SCANCODE_Q, 0x10}, {SDL_SCANCODE_R, 0x13}, {SDL_SCANCODE_S, 0x1F}, {SDL_SCANCODE_T, 0x14},
    {SDL_SCANCODE_U, 0x16}, {SDL_SCANCODE_V, 0x2F}, {SDL_SCANCODE_W, 0x11}, {SDL_SCANCODE_X, 0x2D},
    {SDL_SCANCODE_Y, 0x15}, {SDL_SCANCODE_Z, 0x2C},
    {SDL_SCANCODE_1, 0x02}, {SDL_SCANCODE_2, 0x03}, {SDL_SCANCODE_3, 0x04}, {SDL_SCANCODE_4, 0x05},
    {SDL_SCANCODE_5, 0x06}, {SDL_SCANCODE_6, 0x07}, {SDL_SCANCODE_7, 0x08}, {SDL_SCANCODE_8, 0x09},
    {SDL_SCANCODE_9, 0x0A}, {SDL_SCANCODE_0, 0x0B},
    {SDL_SCANCODE_RETURN, 0x1C}, {SDL_SCANCODE_ESCAPE, 0x01}, {SDL_SCANCODE_BACKSPACE, 0x0E},
    {SDL_SCANCODE_TAB, 0x0F}, {SDL_SCANCODE_SPACE, 0x39}, {SDL_SCANCODE_MINUS, 0x0C},
    {SDL_SCANCODE_EQUALS, 0x0D}, {SDL_SCANCODE_LEFTBRACKET, 0x1A}, {SDL_SCANCODE_RIGHTBRACKET, 0x1B},
    {SDL_SCANCODE_BACKSLASH, 0x2B}, {SDL_SCANCODE_NONUSHASH, 0x2B}, {SDL_SCANCODE_SEMICOLON, 0x27},
    {SDL_SCANCODE_APOSTROPHE, 0x28}, {SDL_SCANCODE_GRAVE, 0x29}, {SDL_SCANCODE_COMMA, 0x33},
    {SDL_SCANCODE_PERIOD, 0x34}, {SDL_SCANCODE_SLASH, 0x35}, {SDL_SCANCODE_CAPSLOCK, 0x3A},
    {SDL_SCANCODE_NONUSBACKSLASH, 0x56},
    {SDL_SCANCODE_F1, 0x3B}, {SDL_SCANCODE_F2, 0x3C}, {SDL_SCANCODE_F3, 0x3D}, {SDL_SCANCODE_F4, 0x3E},
    {SDL_SCANCODE_F5, 0x3F}, {SDL_SCANCODE_F6, 0x40}, {SDL_SCANCODE_F7, 0x41}, {SDL_SCANCODE_F8, 0x42},
    {SDL_SCANCODE_F9, 0x43}, {SDL_SCANCODE_F10, 0x44}, {SDL_SCANCODE_F11, 0x57}, {SDL_SCANCODE_F12, 0x58},
    {SDL_SCANCODE_PRINTSCREEN, kExtended | 0x37}, {SDL_SCANCODE_SCROLLLOCK, 0x46},
    {SDL_SCANCODE_PAUSE, terminal::kPause},
    // The grey block
    {SDL_SCANCODE_INSERT, terminal::kKeyInsert}, {SDL_SCANCODE_HOME, terminal::kKeyHome},
    {SDL_SCANCODE_PAGEUP, terminal::kKeyPageUp}, {SDL_SCANCODE_DELETE, terminal::kKeyDelete},
    {SDL_SCANCODE_END, terminal::kKeyEnd}, {SDL_SCANCODE_PAGEDOWN, terminal::kKeyPageDown},
    {SDL_SCANCODE_RIGHT, terminal::kKeyRight}, {SDL_SCANCODE_LEFT, terminal::kKeyLeft},
    {SDL_SCANCODE_DOWN, terminal::kKeyDown}, {SDL_SCANCODE_UP, terminal::kKeyUp},
    // The keypad
    {SDL_SCANCODE_NUMLOCKCLEAR, 0x45}, {SDL_SCANCODE_KP_DIVIDE, kExtended | 0x35},
    {SDL_SCANCODE_KP_MULTIPLY, 0x37}, {SDL_SCANCODE_KP_MINUS, 0x4A}, {SDL_SCANCODE_KP_PLUS, 0x4E},
    {SDL_SCANCODE_KP_ENTER, kExtended | 0x1C}, {SDL_SCANCODE_KP_1, 0x4F}, {SDL_SCANCODE_KP_2, 0x50},
    {SDL_SCANCODE_KP_3, 0x51}, {SDL_SCANCODE_KP_4, 0x4B}, {SDL_SCANCODE_KP_5, 0x4C},
    {SDL_SCANCODE_KP_6, 0x4D}, {SDL_SCANCODE_KP_7, 0x47}, {SDL_SCANCODE_KP_8, 0x48},
    {SDL_SCANCODE_KP_9, 0x49}, {SDL_SCANCODE_KP_0, 0x52}, {SDL_SCANCODE_KP_PERIOD, 0x53},
    // Modifiers, and the 104-key keyboard's additions
    {SDL_SCANCODE_LCTRL, terminal::kKeyLeftCtrl}, {SDL_SCANCODE_LSHIFT, terminal::kKeyLeftShift},
    {SDL_SCANCODE_LALT, terminal::kKeyLeftAlt}, {SDL_SCANCODE_LGUI, kExtended | 0x5B},
    {SDL_SCANCODE_RCTRL, terminal::kKeyRightCtrl}, {SDL_SCANCODE_RSHIFT, terminal::kKeyRightShift},
    {SDL_SCANCODE_RALT, terminal::kKeyRightAlt}, {SDL_SCANCODE_RGUI, kExtended | 0x5C},
    {SDL_SCANCODE_APPLICATION, kExtended | 0x5D},
};
// clang-format on

constexpr std::array<PcKey, SDL_NUM_SCANCODES> makeTable() {
    std::array<PcKey, SDL_NUM_SCANCODES> table{};
    for (const KeyOfCode& entry : kKeys) table[entry.code] = entry.key;
    return table;
}

constexpr std::array<PcKey, SDL_NUM_SCANCODES> kKeyOfCode = makeTable();

KeyEvent eventOf(PcKey key, KeyAction action) { return KeyEvent{key, 0, action, true}; }

}  // namespace

std::optional<PcKey> pcKeyOf(SDL_Scancode code) {
    if (code < 0 || code >= SDL_NUM_SCANCODES || kKeyOfCode[code] == kNoKey) return std::nullopt;
    return kKeyOfCode[code];
}

WindowKeys::Outcome WindowKeys::onKey(SDL_Scancode code, bool down, bool repeat,
                                      std::vector<std::uint8_t>& out) {
    const std::optional<PcKey> key = pcKeyOf(code);
    if (!key) return Outcome::keys;
    if (*key == terminal::kKeyLeftCtrl) leftCtrlDown_ = down;
    if (*key == terminal::kKeyRightCtrl) rightCtrlDown_ = down;
    if (down && !repeat && *key == terminal::kKeyBackslash && ctrlDown()) return Outcome::hostChord;
    const auto now = Clock::now();
    if (*key == terminal::kPause) {
        if (repeat) return Outcome::keys;  // the Pause key does not repeat
        if (down && ctrlDown()) {
            synthesiser_.onEvent(eventOf(kBreakKey, KeyAction::press), now, out);
            synthesiser_.onEvent(eventOf(kBreakKey, KeyAction::release), now, out);
            return Outcome::keys;
        }
    }
    const KeyAction action = !down ? KeyAction::release : repeat ? KeyAction::repeat : KeyAction::press;
    synthesiser_.onEvent(eventOf(*key, action), now, out);
    return Outcome::keys;
}

WindowKeys::Action WindowKeys::onEvent(const SDL_Event& event, std::vector<std::uint8_t>& out) {
    switch (event.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            const bool down = event.type == SDL_KEYDOWN;
            const Outcome outcome = onKey(event.key.keysym.scancode, down, event.key.repeat != 0, out);
            return outcome == Outcome::hostChord ? Action::leave : Action::none;
        }
        case SDL_QUIT: return Action::leave;
        case SDL_WINDOWEVENT:
            switch (event.window.event) {
                case SDL_WINDOWEVENT_FOCUS_LOST: releaseAll(out); return Action::none;
                case SDL_WINDOWEVENT_CLOSE: return Action::leave;
                case SDL_WINDOWEVENT_EXPOSED:
                case SDL_WINDOWEVENT_SIZE_CHANGED: return Action::redraw;
                default: return Action::none;
            }
        default: return Action::none;
    }
}

void WindowKeys::releaseAll(std::vector<std::uint8_t>& out) {
    synthesiser_.releaseAll(out);
    leftCtrlDown_ = false;
    rightCtrlDown_ = false;
}

}  // namespace pc::window
