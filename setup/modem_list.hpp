// MAIN: modem.txt, the list of modems and their initialisation strings, read into tables
// each time the modem chooser opens.
#pragma once

#include "common/types.hpp"

inline constexpr char MODEM_FILE_NAME[] = "modem.txt";
inline constexpr T_word16 MODEM_MAX_COUNT = 300;
inline constexpr T_word16 MODEM_NAME_SIZE = 60;
inline constexpr T_word16 MODEM_MAX_INIT_STRINGS = 100;
inline constexpr T_word16 MODEM_INIT_STRING_SIZE = 80;

struct T_modemEntry {
    char name[MODEM_NAME_SIZE];
    // 0-based index into G_initStrings; out of range when the file's number was.
    T_sword16 initIndex;
};

// Records beyond the counts keep what they held.
extern T_modemEntry G_modems[MODEM_MAX_COUNT];
extern T_word16 G_modemCount;
extern char G_initStrings[MODEM_MAX_INIT_STRINGS][MODEM_INIT_STRING_SIZE];
extern T_word16 G_initStringCount;

// Reads modem.txt from the current directory into the tables. FALSE, after an error box,
// when the file cannot be opened.
T_truth LoadModemList();

// The initialisation string of a modem of the list: empty when its number named none.
const char* ModemGetInitString(T_word16 modem);
