// MAIN: the key assignments of the game's actions: read from and written to the [keyboard]
// section of config.ini, and listed for the game in control.txt.
#pragma once

#include "common/types.hpp"
#include "setup/key_names.hpp"

// Key codes of the keyboard driver, one per action slot; all 0 until config.ini is read.
extern T_byte8 G_keyScanCodes[KEYBOARD_NUM_ACTIONS];

// Slots 0-33 come from keys1 and 34-59 from keys2, two hexadecimal digits each. A missing
// key, or a value too short for a slot, leaves the slot as it was.
void ReadKeyboardConfig();

// Puts keys1 and keys2 into the store and writes control.txt. Called right before every
// write of config.ini; it does not touch F_changed.
void WriteKeyboardConfig();

inline constexpr char CONTROL_FILE_NAME[] = "control.txt";
