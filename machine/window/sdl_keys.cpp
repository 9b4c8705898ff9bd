// SDL's scan codes (USB HID usages) to the PC keyboard's set 1.
#include "machine/window/sdl_keys.hpp"

#include <array>

namespace pc::window {

namespace {

using terminal::KeyAction;
using terminal::KeyEvent;
using terminal::PcKey;

// Turns SDL window events into keyboard bytes for the machine and tells the front end when to
// redraw or leave. The list of pairs below is spread at compile time into an array indexed by
// SDL's code, which pcKeyOf() reads. onEvent() sorts the events and hands key events to onKey(),
// which looks the key up, picks out the Ctrl combinations and passes the rest to the synthesiser,
// which gets the caller's `out` to fill. The two Ctrl flags live beside the synthesiser's own
// state, so releaseAll() has to reset both together.
constexpr PcKey kNoKey = 0;

// One pair of the list. The order of the pairs does not matter, and two codes may share a key, as
// BACKSLASH and NONUSHASH do; if a code were listed twice, the later pair would win.
struct KeyOfCode {
    SDL_Scancode code;
    PcKey key;
};

// clang-format off
constexpr KeyOfCode kKeys[] = {
    {SDL_SCANCODE_A, scan::kA}, {SDL_SCANCODE_B, scan::kB}, {SDL_SCANCODE_C, scan::kC}, {SDL_SCANCODE_D, scan::kD},
    {SDL_SCANCODE_E, scan::kE}, {SDL_SCANCODE_F, scan::kF}, {SDL_SCANCODE_G, scan::kG}, {SDL_SCANCODE_H, scan::kH},
    {SDL_SCANCODE_I, scan::kI}, {SDL_SCANCODE_J, scan::kJ}, {SDL_SCANCODE_K, scan::kK}, {SDL_SCANCODE_L, scan::kL},
    {SDL_SCANCODE_M, scan::kM}, {SDL_SCANCODE_N, scan::kN}, {SDL_SCANCODE_O, scan::kO}, {SDL_SCANCODE_P, scan::kP},
    {SDL_SCANCODE_Q, scan::kQ}, {SDL_SCANCODE_R, scan::kR}, {SDL_SCANCODE_S, scan::kS}, {SDL_SCANCODE_T, scan::kT},
    {SDL_SCANCODE_U, scan::kU}, {SDL_SCANCODE_V, scan::kV}, {SDL_SCANCODE_W, scan::kW}, {SDL_SCANCODE_X, scan::kX},
    {SDL_SCANCODE_Y, scan::kY}, {SDL_SCANCODE_Z, scan::kZ},
    {SDL_SCANCODE_1, scan::k1}, {SDL_SCANCODE_2, scan::k2}, {SDL_SCANCODE_3, scan::k3}, {SDL_SCANCODE_4, scan::k4},
    {SDL_SCANCODE_5, scan::k5}, {SDL_SCANCODE_6, scan::k6}, {SDL_SCANCODE_7, scan::k7}, {SDL_SCANCODE_8, scan::k8},
    {SDL_SCANCODE_9, scan::k9}, {SDL_SCANCODE_0, scan::k0},
    {SDL_SCANCODE_RETURN, scan::kEnter}, {SDL_SCANCODE_ESCAPE, scan::kEscape},
    {SDL_SCANCODE_BACKSPACE, scan::kBackspace}, {SDL_SCANCODE_TAB, scan::kTab}, {SDL_SCANCODE_SPACE, scan::kSpace},
    {SDL_SCANCODE_MINUS, scan::kMinus}, {SDL_SCANCODE_EQUALS, scan::kEquals},
    {SDL_SCANCODE_LEFTBRACKET, scan::kLeftBracket}, {SDL_SCANCODE_RIGHTBRACKET, scan::kRightBracket},
    {SDL_SCANCODE_BACKSLASH, scan::kBackslash}, {SDL_SCANCODE_NONUSHASH, scan::kBackslash},
    {SDL_SCANCODE_SEMICOLON, scan::kSemicolon}, {SDL_SCANCODE_APOSTROPHE, scan::kApostrophe},
    {SDL_SCANCODE_GRAVE, scan::kGrave}, {SDL_SCANCODE_COMMA, scan::kComma}, {SDL_SCANCODE_PERIOD, scan::kPeriod},
    {SDL_SCANCODE_SLASH, scan::kSlash}, {SDL_SCANCODE_CAPSLOCK, scan::kCapsLock},
    {SDL_SCANCODE_NONUSBACKSLASH, scan::kNonUsBackslash},
    {SDL_SCANCODE_F1, scan::functionKey(1)}, {SDL_SCANCODE_F2, scan::functionKey(2)},
    {SDL_SCANCODE_F3, scan::functionKey(3)}, {SDL_SCANCODE_F4, scan::functionKey(4)},
    {SDL_SCANCODE_F5, scan::functionKey(5)}, {SDL_SCANCODE_F6, scan::functionKey(6)},
    {SDL_SCANCODE_F7, scan::functionKey(7)}, {SDL_SCANCODE_F8, scan::functionKey(8)},
    {SDL_SCANCODE_F9, scan::functionKey(9)}, {SDL_SCANCODE_F10, scan::functionKey(10)},
    {SDL_SCANCODE_F11, scan::kF11}, {SDL_SCANCODE_F12, scan::kF12},
    {SDL_SCANCODE_PRINTSCREEN, scan::kPrintScreen}, {SDL_SCANCODE_SCROLLLOCK, scan::kScrollLock},
    {SDL_SCANCODE_PAUSE, scan::kPause},
    // The grey block
    {SDL_SCANCODE_INSERT, scan::kInsert}, {SDL_SCANCODE_HOME, scan::kHome},
    {SDL_SCANCODE_PAGEUP, scan::kPageUp}, {SDL_SCANCODE_DELETE, scan::kDelete},
    {SDL_SCANCODE_END, scan::kEnd}, {SDL_SCANCODE_PAGEDOWN, scan::kPageDown},
    {SDL_SCANCODE_RIGHT, scan::kRight}, {SDL_SCANCODE_LEFT, scan::kLeft},
    {SDL_SCANCODE_DOWN, scan::kDown}, {SDL_SCANCODE_UP, scan::kUp},
    // The keypad
    {SDL_SCANCODE_NUMLOCKCLEAR, scan::kNumLock}, {SDL_SCANCODE_KP_DIVIDE, scan::kKeypadDivide},
    {SDL_SCANCODE_KP_MULTIPLY, scan::kKeypadMultiply}, {SDL_SCANCODE_KP_MINUS, scan::kKeypadMinus},
    {SDL_SCANCODE_KP_PLUS, scan::kKeypadPlus}, {SDL_SCANCODE_KP_ENTER, scan::kKeypadEnter},
    {SDL_SCANCODE_KP_1, scan::kKeypad1}, {SDL_SCANCODE_KP_2, scan::kKeypad2}, {SDL_SCANCODE_KP_3, scan::kKeypad3},
    {SDL_SCANCODE_KP_4, scan::kKeypad4}, {SDL_SCANCODE_KP_5, scan::kKeypad5}, {SDL_SCANCODE_KP_6, scan::kKeypad6},
    {SDL_SCANCODE_KP_7, scan::kKeypad7}, {SDL_SCANCODE_KP_8, scan::kKeypad8}, {SDL_SCANCODE_KP_9, scan::kKeypad9},
    {SDL_SCANCODE_KP_0, scan::kKeypad0}, {SDL_SCANCODE_KP_PERIOD, scan::kKeypadPeriod},
    // Modifiers, and the 104-key keyboard's additions
    {SDL_SCANCODE_LCTRL, scan::kLeftCtrl}, {SDL_SCANCODE_LSHIFT, scan::kLeftShift},
    {SDL_SCANCODE_LALT, scan::kLeftAlt}, {SDL_SCANCODE_LGUI, scan::kLeftWindows},
    {SDL_SCANCODE_RCTRL, scan::kRightCtrl}, {SDL_SCANCODE_RSHIFT, scan::kRightShift},
    {SDL_SCANCODE_RALT, scan::kRightAlt}, {SDL_SCANCODE_RGUI, scan::kRightWindows},
    {SDL_SCANCODE_APPLICATION, scan::kMenu},
};
// clang-format on

constexpr std::array<PcKey, SDL_NUM_SCANCODES> makeTable() {
    // The braces zero the array, so a code without a pair reads as kNoKey. A real key can
    // therefore never have the value 0.
    std::array<PcKey, SDL_NUM_SCANCODES> table{};
    // This runs during compilation, so a code beyond the array would stop the build instead of
    // writing out of bounds.
    for (const KeyOfCode& entry : kKeys) table[entry.code] = entry.key;
    return table;
}

constexpr std::array<PcKey, SDL_NUM_SCANCODES> kKeyOfCode = makeTable();

// Only the key and the action vary between the events made here; the other two fields are the same
// for all of them.
KeyEvent eventOf(PcKey key, KeyAction action) { return KeyEvent{key, 0, action, true}; }

}  // namespace

std::optional<PcKey> pcKeyOf(SDL_Scancode code) {
    // The range tests must stand before the table read, since `||` stops at the first that holds:
    // a code equal to SDL_NUM_SCANCODES is one past the end and never reaches the array.
    if (code < 0 || code >= SDL_NUM_SCANCODES || kKeyOfCode[code] == kNoKey) return std::nullopt;
    return kKeyOfCode[code];
}

WindowKeys::Outcome WindowKeys::onKey(SDL_Scancode code, bool down, bool repeat,
                                      std::vector<std::uint8_t>& out) {
    const std::optional<PcKey> key = pcKeyOf(code);
    // A key the PC keyboard lacks is swallowed: the caller gets the same outcome as for a known
    // key, with nothing appended.
    if (!key) return Outcome::keys;
    // The flags are updated before the chord and Pause tests that read them. Each side has its
    // own, so letting go of one Ctrl while the other is held still counts as Ctrl down.
    if (*key == scan::kLeftCtrl) leftCtrlDown_ = down;
    if (*key == scan::kRightCtrl) rightCtrlDown_ = down;
    // Only a fresh press counts, so holding the backslash first and then adding Ctrl does not end
    // the session. The return comes before the synthesiser, so the machine never sees this
    // backslash press, though it has already been given the Ctrl press.
    if (down && !repeat && *key == scan::kBackslash && ctrlDown()) return Outcome::hostChord;
    const auto now = Clock::now();
    if (*key == scan::kPause) {
        if (repeat) return Outcome::keys;  // the Pause key does not repeat
        // Break is pressed and released within the one down event, with the same time, so it does
        // not matter whether Ctrl is still held when Pause comes up. That later event takes the
        // ordinary path below as a release of Pause.
        if (down && ctrlDown()) {
            synthesiser_.onEvent(eventOf(scan::kBreak, KeyAction::press), now, out);
            synthesiser_.onEvent(eventOf(scan::kBreak, KeyAction::release), now, out);
            return Outcome::keys;
        }
    }
    // `down` is tested first, so an event that comes up is a release whatever `repeat` says.
    const KeyAction action = !down ? KeyAction::release : repeat ? KeyAction::repeat : KeyAction::press;
    synthesiser_.onEvent(eventOf(*key, action), now, out);
    return Outcome::keys;
}

WindowKeys::Action WindowKeys::onEvent(const SDL_Event& event, std::vector<std::uint8_t>& out) {
    switch (event.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            const bool down = event.type == SDL_KEYDOWN;
            // The scan code names the key's place on the keyboard, not the character of the user's
            // layout, which is what a PC keyboard reports too.
            const Outcome outcome = onKey(event.key.keysym.scancode, down, event.key.repeat != 0, out);
            return outcome == Outcome::hostChord ? Action::leave : Action::none;
        }
        case SDL_QUIT: return Action::leave;
        case SDL_WINDOWEVENT:
            switch (event.window.event) {
                // The action is none although bytes may have been added, so the caller has to send
                // `out` whatever action it gets.
                case SDL_WINDOWEVENT_FOCUS_LOST: releaseAll(out); return Action::none;
                case SDL_WINDOWEVENT_CLOSE: return Action::leave;
                case SDL_WINDOWEVENT_EXPOSED:
                // SDL raises SIZE_CHANGED for a resize by the user and for one made by a call, so
                // the separate RESIZED event needs no case.
                case SDL_WINDOWEVENT_SIZE_CHANGED: return Action::redraw;
                default: return Action::none;
            }
        default: return Action::none;
    }
}

void WindowKeys::releaseAll(std::vector<std::uint8_t>& out) {
    synthesiser_.releaseAll(out);
    // Without this, a Ctrl let go while another window had the focus would still count as held,
    // and the next plain backslash would be taken for the host chord.
    leftCtrlDown_ = false;
    rightCtrlDown_ = false;
}

}  // namespace pc::window
