// A key as the terminal front end hands it on: which key of the PC keyboard, the
// modifiers held with it, and whether it went down, repeated or came up.
#pragma once

#include <cstdint>
#include <optional>

#include "machine/devices/keyboard/scan_code_set1.hpp"

namespace pc::terminal {

// A key of the PC keyboard: its scan code set 1 make code, with scan::kExtended for a grey
// key (scan::kPause for the Pause key's sequence).
using PcKey = scan::Key;

// Modifier bits, as xterm and the kitty protocol number them (their value minus one).
enum Modifier : std::uint8_t {
    kModShift = 0x01,
    kModAlt = 0x02,
    kModCtrl = 0x04,
};
inline constexpr std::uint8_t kModifierMask = kModShift | kModAlt | kModCtrl;

enum class KeyAction : std::uint8_t { press, repeat, release };

struct KeyEvent {
    PcKey key = 0;
    std::uint8_t modifiers = 0;
    KeyAction action = KeyAction::press;
    // True when the terminal reports this key's release itself (the kitty protocol); a key
    // from a terminal that does not is released by the front end after a short hold.
    bool releaseReported = false;
    friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

// True for the Shift, Ctrl and Alt keys themselves.
bool isModifierKey(PcKey key);

// The key and the Shift that type an ASCII character on a US keyboard; nothing for a
// character no key types. Control characters are the Ctrl combinations that send them.
struct TypedKey {
    PcKey key;
    std::uint8_t modifiers;
};
std::optional<TypedKey> keyForCharacter(char32_t character);

}  // namespace pc::terminal
