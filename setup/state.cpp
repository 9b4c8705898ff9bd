// MAIN: the shared variables of setup.
#include "setup/state.hpp"

T_iniFile G_iniFile = INIFILE_BAD;
T_truth F_changed = FALSE;
T_sword16 G_choice = -1;
T_truth F_errorMode = FALSE;
