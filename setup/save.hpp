// MAIN: writing config.ini from the open store.
#pragma once

#include "common/types.hpp"

// Writes the store G_iniFile to config.ini. On success the store is closed (G_iniFile is
// INIFILE_BAD) and F_changed is FALSE. When the file cannot be written, or was too large to
// be read whole, an error box says so, the old file stays as it was, and G_iniFile stays open
// with every value, so nothing the player changed is lost; F_changed is then TRUE.
T_truth SaveConfiguration();

// Says that config.ini was too large to be read whole and will not be saved.
void ConfigurationTooLargeBox();
