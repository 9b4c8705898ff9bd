// Which key of a US PC keyboard types each ASCII character.
#include "machine/terminal/key_event.hpp"

#include <array>

namespace pc::terminal {

namespace {

struct CharacterKey {
    std::uint8_t key;      // make code; 0 = no key types the character
    std::uint8_t shifted;  // 1 when Shift is needed
};

constexpr std::array<CharacterKey, 128> makeCharacterTable() {
    std::array<CharacterKey, 128> table{};
    const auto put = [&table](const char* characters, const std::uint8_t* keys, std::uint8_t shifted) {
        for (int index = 0; characters[index] != '\0'; ++index) {
            table[static_cast<unsigned char>(characters[index])] = CharacterKey{keys[index], shifted};
        }
    };
    constexpr std::uint8_t kDigitRow[] = {0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                                          0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D};
    constexpr std::uint8_t kTopRow[] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15,
                                        0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B};
    constexpr std::uint8_t kHomeRow[] = {0x1E, 0x1F, 0x20, 0x21, 0x22, 0x23,
                                         0x24, 0x25, 0x26, 0x27, 0x28, 0x29};
    constexpr std::uint8_t kBottomRow[] = {0x2B, 0x2C, 0x2D, 0x2E, 0x2F, 0x30,
                                           0x31, 0x32, 0x33, 0x34, 0x35, 0x39};
    put("1234567890-=", kDigitRow, 0);
    put("!@#$%^&*()_+", kDigitRow, 1);
    put("qwertyuiop[]", kTopRow, 0);
    put("QWERTYUIOP{}", kTopRow, 1);
    put("asdfghjkl;'`", kHomeRow, 0);
    put("ASDFGHJKL:\"~", kHomeRow, 1);
    put("\\zxcvbnm,./ ", kBottomRow, 0);
    put("|ZXCVBNM<>?", kBottomRow, 1);
    return table;
}

constexpr std::array<CharacterKey, 128> kCharacterKeys = makeCharacterTable();

}  // namespace

bool isModifierKey(PcKey key) {
    return key == kKeyLeftShift || key == kKeyRightShift || key == kKeyLeftCtrl || key == kKeyRightCtrl ||
           key == kKeyLeftAlt || key == kKeyRightAlt;
}

std::optional<TypedKey> keyForCharacter(char32_t character) {
    switch (character) {
        case 0x00: return TypedKey{0x03, kModCtrl};  // Ctrl+2 (Ctrl+@)
        case 0x08:
        case 0x7F: return TypedKey{kKeyBackspace, 0};
        case 0x09: return TypedKey{kKeyTab, 0};
        case 0x0D: return TypedKey{kKeyEnter, 0};
        case 0x1B: return TypedKey{kKeyEscape, 0};
        case 0x1C: return TypedKey{kKeyBackslash, kModCtrl};
        case 0x1D: return TypedKey{0x1B, kModCtrl};  // Ctrl+]
        case 0x1E: return TypedKey{0x07, kModCtrl};  // Ctrl+6 (Ctrl+^)
        case 0x1F: return TypedKey{0x0C, kModCtrl};  // Ctrl+- (Ctrl+_)
        default: break;
    }
    if (character >= 0x01 && character <= 0x1A) {
        // Ctrl+letter: the letter's key with Ctrl.
        const CharacterKey letter = kCharacterKeys['a' + character - 1];
        return TypedKey{letter.key, kModCtrl};
    }
    if (character >= 0x80) return std::nullopt;
    const CharacterKey entry = kCharacterKeys[character];
    if (entry.key == 0) return std::nullopt;
    return TypedKey{entry.key, static_cast<std::uint8_t>(entry.shifted ? kModShift : 0)};
}

}  // namespace pc::terminal
