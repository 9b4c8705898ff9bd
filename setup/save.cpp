// MAIN: writing config.ini without losing the player's changes when the write fails.
#include "setup/save.hpp"

#include "common/debugbor.hpp"
#include "common/inifile.hpp"
#include "setup/frame.hpp"
#include "setup/schema.hpp"
#include "setup/state.hpp"

namespace {

// Saves the open settings store and tells the player when that fails. The store is closed only
// after a successful write, so a failed save can be tried again with the same values.
constexpr const char* TRACE_MODULE = MAIN_MODULE;

constexpr const char* G_configWriteError[] = {
    "     Could not write CONFIG.INI!",
    "The disk may be full or write-protected.",
    "     The old file is unchanged.",
    NULL,
};

constexpr const char* G_configTooLargeError[] = {
    "       CONFIG.INI is too large!",
    "  Only its beginning was read, so it",
    " is not saved.  Your changes are kept",
    "     until you leave this program.",
    NULL,
};

}  // namespace

void ConfigurationTooLargeBox() { ErrorBox(G_configTooLargeError); }

T_truth SaveConfiguration() {
    TraceEnter("SaveConfiguration", TRACE_MODULE, __LINE__);
    const T_truth isWritten = INIFileSave(CONFIG_FILE_NAME, G_iniFile);
    if (isWritten) {
        // After this the settings cannot be read through G_iniFile until a store is opened again.
        INIFileClose(CONFIG_FILE_NAME, G_iniFile);
        G_iniFile = INIFILE_BAD;
        F_changed = FALSE;
    } else {
        F_changed = TRUE;
        // The store must still be open here, because its isPartial flag picks the message.
        ErrorBox(G_iniFile->isPartial ? G_configTooLargeError : G_configWriteError);
    }
    TraceLeave();
    return isWritten;
}
