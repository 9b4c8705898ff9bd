// A key as the terminal front end hands it on: which key of the PC keyboard, the
// modifiers held with it, and whether it went down, repeated or came up.
#pragma once

#include <cstdint>
#include <optional>

namespace pc::terminal {

// A key of the PC keyboard by its scan code set 1 make code; grey keys (sent with the E0
// prefix) have kExtended added. kPause stands for the Pause key's own six-byte sequence.
using PcKey = std::uint16_t;
inline constexpr PcKey kExtended = 0x100;
inline constexpr PcKey kPause = 0x200;

// Frequent keys by name.
inline constexpr PcKey kKeyEscape = 0x01;
inline constexpr PcKey kKeyBackspace = 0x0E;
inline constexpr PcKey kKeyTab = 0x0F;
inline constexpr PcKey kKeyEnter = 0x1C;
inline constexpr PcKey kKeyLeftCtrl = 0x1D;
inline constexpr PcKey kKeyLeftShift = 0x2A;
inline constexpr PcKey kKeyBackslash = 0x2B;
inline constexpr PcKey kKeyRightShift = 0x36;
inline constexpr PcKey kKeyLeftAlt = 0x38;
inline constexpr PcKey kKeyF1 = 0x3B;
inline constexpr PcKey kKeyF11 = 0x57;
inline constexpr PcKey kKeyF12 = 0x58;
inline constexpr PcKey kKeyRightCtrl = kExtended | 0x1D;
inline constexpr PcKey kKeyRightAlt = kExtended | 0x38;
inline constexpr PcKey kKeyHome = kExtended | 0x47;
inline constexpr PcKey kKeyUp = kExtended | 0x48;
inline constexpr PcKey kKeyPageUp = kExtended | 0x49;
inline constexpr PcKey kKeyLeft = kExtended | 0x4B;
inline constexpr PcKey kKeyRight = kExtended | 0x4D;
inline constexpr PcKey kKeyEnd = kExtended | 0x4F;
inline constexpr PcKey kKeyDown = kExtended | 0x50;
inline constexpr PcKey kKeyPageDown = kExtended | 0x51;
inline constexpr PcKey kKeyInsert = kExtended | 0x52;
inline constexpr PcKey kKeyDelete = kExtended | 0x53;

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
