// MAIN: writing config.ini from the open store.
#pragma once

#include "common/types.hpp"

// Writes the store G_iniFile to config.ini. On success the store is closed (G_iniFile is
// INIFILE_BAD) and F_changed is FALSE. When the file cannot be written, an error box says so,
// the old file stays as it was, and G_iniFile is a store with the same values as before, so
// nothing the player changed is lost; F_changed is then TRUE.
T_truth SaveConfiguration();
