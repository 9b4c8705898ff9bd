// MAIN: the game's 60 actions with the names setup shows and the names written to
// control.txt, and the names of the keyboard driver's key codes.
#pragma once

#include "common/types.hpp"

inline constexpr T_word16 KEYBOARD_NUM_ACTIONS = 60;
// Actions shown on one page of the keyboard configuration; the last page is 4.
inline constexpr T_word16 KEYBOARD_ACTIONS_PER_PAGE = 12;
inline constexpr T_sword16 KEYBOARD_LAST_PAGE = 4;

// Slots 23 and 59 have empty names: they are not shown and not listed in control.txt, but
// keep their codes in keys1 and keys2. In the control names "\t" is a tab character and
// "^003" a markup code of the game's text display.
extern const char* const G_actionNames[KEYBOARD_NUM_ACTIONS];
extern const char* const G_controlNames[KEYBOARD_NUM_ACTIONS];

struct T_keyName {
    T_byte8 code;
    const char* p_name;
};

// Searched in order, the first record with the code wins; ended by (0x00, "NONE").
inline constexpr T_word16 KEY_NAME_COUNT = 107;
extern const T_keyName G_keyNames[KEY_NAME_COUNT];

// The name of the first record with the code; "NONE" when there is none (code 0 included).
const char* GetKeyName(T_byte8 code);
