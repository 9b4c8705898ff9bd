// MAIN: writing config.ini without losing the player's changes when the write fails.
#include "setup/save.hpp"

#include "common/debugbor.hpp"
#include "common/farpointer.hpp"
#include "common/inifile.hpp"
#include "setup/frame.hpp"
#include "setup/schema.hpp"
#include "setup/state.hpp"

namespace {

constexpr const char* TRACE_MODULE = MAIN_MODULE;

constexpr const char* G_configWriteError[] = {
    "     Could not write CONFIG.INI!",
    "The disk may be full or write-protected.",
    "     The old file is unchanged.",
    NULL,
};

// Closing a store destroys it even when the write fails, so the values are copied first.
T_iniFile ICopyStore(T_iniFile p_ini) {
    TraceEnter("ICopyStore", TRACE_MODULE, __LINE__);
    T_iniFile p_copy = INIFileOpen("");
    for (T_doubleLinkListElement category = DoubleLinkListGetFirst(p_ini->categoryList);
         category != DOUBLE_LINK_LIST_ELEMENT_BAD; category = DoubleLinkListElementGetNext(category)) {
        T_iniCategory* p_category = FarValuePointer<T_iniCategory>(DoubleLinkListElementGetData(category));
        for (T_doubleLinkListElement key = DoubleLinkListGetFirst(p_category->keyList);
             key != DOUBLE_LINK_LIST_ELEMENT_BAD; key = DoubleLinkListElementGetNext(key)) {
            T_iniKey* p_key = FarValuePointer<T_iniKey>(DoubleLinkListElementGetData(key));
            INIFilePut(p_copy, p_category->name, p_key->name, p_key->value);
        }
    }
    TraceLeave();
    return p_copy;
}

// Destroys a store without writing it.
void IDiscardStore(T_iniFile p_ini) {
    p_ini->isChanged = FALSE;
    INIFileClose(CONFIG_FILE_NAME, p_ini);
}

}  // namespace

T_truth SaveConfiguration() {
    TraceEnter("SaveConfiguration", TRACE_MODULE, __LINE__);
    T_iniFile p_copy = ICopyStore(G_iniFile);
    const T_truth isWritten = INIFileClose(CONFIG_FILE_NAME, G_iniFile);
    if (isWritten) {
        IDiscardStore(p_copy);
        G_iniFile = INIFILE_BAD;
        F_changed = FALSE;
    } else {
        G_iniFile = p_copy;
        F_changed = TRUE;
        ErrorBox(G_configWriteError);
    }
    TraceLeave();
    return isWritten;
}
