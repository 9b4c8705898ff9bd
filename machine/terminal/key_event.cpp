// Which key of a US PC keyboard types each ASCII character.
#include "machine/terminal/key_event.hpp"

#include <array>

namespace pc::terminal {

namespace {

// Maps an ASCII character to the US keyboard key and the modifiers that type it.
// makeCharacterTable() fills kCharacterKeys at compile time from strings paired by position with
// rows of make codes, so lookups share only constant data. keyForCharacter() sorts out the control
// codes first and reads the table for the rest.
struct CharacterKey {
    std::uint8_t key;      // make code; 0 = no key types the character
    std::uint8_t shifted;  // 1 when Shift is needed
};

constexpr std::array<CharacterKey, 128> makeCharacterTable() {
    std::array<CharacterKey, 128> table{};
    const auto put = [&table](const char* characters, const std::uint8_t* keys, std::uint8_t shifted) {
        // The string's length drives the loop, so it must not be longer than its key row. In the
        // digit row '&' at index 6 gives k7 with Shift.
        for (int index = 0; characters[index] != '\0'; ++index) {
            table[static_cast<unsigned char>(characters[index])] = CharacterKey{keys[index], shifted};
        }
    };
    using namespace scan;
    constexpr std::uint8_t kDigitRow[] = {k1, k2, k3, k4, k5, k6, k7, k8, k9, k0, kMinus, kEquals};
    constexpr std::uint8_t kTopRow[] = {kQ, kW, kE, kR, kT, kY, kU, kI, kO, kP, kLeftBracket, kRightBracket};
    constexpr std::uint8_t kHomeRow[] = {kA, kS, kD, kF, kG, kH, kJ, kK, kL, kSemicolon, kApostrophe, kGrave};
    constexpr std::uint8_t kBottomRow[] = {kBackslash, kZ, kX,     kC,      kV,     kB,
                                           kN,         kM, kComma, kPeriod, kSlash, kSpace};
    put("1234567890-=", kDigitRow, 0);
    put("!@#$%^&*()_+", kDigitRow, 1);
    put("qwertyuiop[]", kTopRow, 0);
    put("QWERTYUIOP{}", kTopRow, 1);
    put("asdfghjkl;'`", kHomeRow, 0);
    put("ASDFGHJKL:\"~", kHomeRow, 1);
    put("\\zxcvbnm,./ ", kBottomRow, 0);
    // One character shorter than its row: a space here would overwrite the entry made just above
    // and make the space bar need Shift.
    put("|ZXCVBNM<>?", kBottomRow, 1);
    return table;
}

constexpr std::array<CharacterKey, 128> kCharacterKeys = makeCharacterTable();

}  // namespace

bool isModifierKey(PcKey key) {
    return key == scan::kLeftShift || key == scan::kRightShift || key == scan::kLeftCtrl ||
           key == scan::kRightCtrl || key == scan::kLeftAlt || key == scan::kRightAlt;
}

std::optional<TypedKey> keyForCharacter(char32_t character) {
    switch (character) {
        case 0x00: return TypedKey{scan::k2, kModCtrl};  // Ctrl+@
        case 0x08:
        case 0x7F: return TypedKey{scan::kBackspace, 0};
        case 0x09: return TypedKey{scan::kTab, 0};
        case 0x0D: return TypedKey{scan::kEnter, 0};
        case 0x1B: return TypedKey{scan::kEscape, 0};
        case 0x1C: return TypedKey{scan::kBackslash, kModCtrl};
        case 0x1D: return TypedKey{scan::kRightBracket, kModCtrl};
        case 0x1E: return TypedKey{scan::k6, kModCtrl};      // Ctrl+^
        case 0x1F: return TypedKey{scan::kMinus, kModCtrl};  // Ctrl+_
        default: break;
    }
    if (character >= 0x01 && character <= 0x1A) {
        // Ctrl+letter: the letter's key with Ctrl.
        const CharacterKey letter = kCharacterKeys['a' + character - 1];
        return TypedKey{letter.key, kModCtrl};
    }
    // The table has 128 entries, so this check must come before the lookup.
    if (character >= 0x80) return std::nullopt;
    const CharacterKey entry = kCharacterKeys[character];
    if (entry.key == 0) return std::nullopt;
    return TypedKey{entry.key, static_cast<std::uint8_t>(entry.shifted ? kModShift : 0)};
}

}  // namespace pc::terminal
