// MAIN: the variables that every screen of setup shares.
#pragma once

#include "common/inifile.hpp"
#include "common/types.hpp"

// The open store of config.ini; INIFILE_BAD while it is closed around a write.
extern T_iniFile G_iniFile;
// TRUE while the store holds changes the player has not saved yet.
extern T_truth F_changed;
// The extraData of the item last chosen in a chooser form, -1 when none was chosen.
extern T_sword16 G_choice;
// TRUE while an error box is shown: the screen frame takes the error colours.
extern T_truth F_errorMode;

// The module name under which every traced routine of setup is reported.
inline constexpr char MAIN_MODULE[] = "MAIN";
