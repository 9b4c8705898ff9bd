// MAIN: keys1 and keys2 of config.ini, and control.txt.
#include "setup/keyboard_config.hpp"

#include <cstdio>
#include <cstring>

#include "machine/dos.hpp"
#include "setup/schema.hpp"
#include "setup/state.hpp"

T_byte8 G_keyScanCodes[KEYBOARD_NUM_ACTIONS];

namespace {

constexpr T_word16 KEYS1_FIRST_SLOT = 0;
constexpr T_word16 KEYS1_SLOT_COUNT = 34;
constexpr T_word16 KEYS2_FIRST_SLOT = KEYS1_FIRST_SLOT + KEYS1_SLOT_COUNT;
constexpr T_word16 KEYS2_SLOT_COUNT = KEYBOARD_NUM_ACTIONS - KEYS1_SLOT_COUNT;
static_assert(KEYS2_SLOT_COUNT == 26);

constexpr char CONTROL_HEADER[] = "\n^036   Vorrindale\n^003   Keyboard Commands\n^007\n";

int IHexDigitValue(char digit) {
    if (digit >= '0' && digit <= '9') return digit - '0';
    if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
    if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
    return -1;
}

// The number in one pair of characters: leading blanks skipped, then at most the pair's
// hexadecimal digits. FALSE when the pair holds no digit.
T_truth IReadHexPair(const char* p_pair, T_word16 length, T_byte8* p_code) {
    T_word16 i = 0;
    while (i < length && p_pair[i] == ' ') i++;
    int value = 0;
    T_word16 digits = 0;
    for (; i < length && IHexDigitValue(p_pair[i]) >= 0; i++, digits++)
        value = value * 16 + IHexDigitValue(p_pair[i]);
    if (digits == 0) return FALSE;
    *p_code = static_cast<T_byte8>(value);
    return TRUE;
}

// Slot first + n from characters 2n and 2n + 1, while the value has them.
void IReadKeys(const char* p_keyName, T_word16 firstSlot, T_word16 slotCount) {
    const char* p_value = INIFileGet(G_iniFile, SECTION_KEYBOARD, p_keyName);
    if (p_value == NULL) return;
    const size_t length = std::strlen(p_value);
    for (T_word16 n = 0; n < slotCount && 2u * n < length; n++) {
        const T_word16 pairLength = 2u * n + 1 < length ? 2 : 1;
        IReadHexPair(p_value + 2 * n, pairLength, &G_keyScanCodes[firstSlot + n]);
    }
}

void IWriteKeys(const char* p_keyName, T_word16 firstSlot, T_word16 slotCount) {
    char value[2 * KEYS1_SLOT_COUNT + 1] = "";
    for (T_word16 n = 0; n < slotCount; n++)
        std::snprintf(value + 2 * n, sizeof value - 2 * n, "%02X", G_keyScanCodes[firstSlot + n]);
    INIFilePut(G_iniFile, SECTION_KEYBOARD, p_keyName, value);
}

// A file that cannot be created is not reported: the game then keeps its old listing.
void IWriteControlFile() {
    dos::FILE* p_file = dos::fopen(CONTROL_FILE_NAME, "w");
    if (p_file == NULL) return;
    dos::fputs(CONTROL_HEADER, p_file);
    for (T_word16 slot = 0; slot < KEYBOARD_NUM_ACTIONS; slot++) {
        if (G_controlNames[slot][0] == '\0') continue;
        dos::fprintf(p_file, "%s^009:%s^007\n", G_controlNames[slot], GetKeyName(G_keyScanCodes[slot]));
    }
    dos::fclose(p_file);
}

}  // namespace

void ReadKeyboardConfig() {
    IReadKeys(KEY_KEYS1, KEYS1_FIRST_SLOT, KEYS1_SLOT_COUNT);
    IReadKeys(KEY_KEYS2, KEYS2_FIRST_SLOT, KEYS2_SLOT_COUNT);
}

void WriteKeyboardConfig() {
    IWriteKeys(KEY_KEYS1, KEYS1_FIRST_SLOT, KEYS1_SLOT_COUNT);
    IWriteKeys(KEY_KEYS2, KEYS2_FIRST_SLOT, KEYS2_SLOT_COUNT);
    IWriteControlFile();
}
