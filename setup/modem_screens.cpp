// MAIN: the modem strings form ([modem] type, initstring, hangup, dialprefix) and the modem
// chooser, which pages through modem.txt ten modems at a time.
#include <cstdio>
#include <cstring>

#include "common/debugbor.hpp"
#include "setup/frame.hpp"
#include "setup/modem_list.hpp"
#include "setup/schema.hpp"
#include "setup/screens.hpp"
#include "setup/state.hpp"

namespace {

constexpr const char* TRACE_MODULE = MAIN_MODULE;

constexpr T_word16 MODEM_ROWS_PER_PAGE = 10;
// The first modem row of the chooser: after the title, the two page items and a divider.
constexpr T_word16 MODEM_FIRST_ROW_ITEM = 4;

constexpr char MODEM_NONE[] = "NONE";
constexpr char MODEM_CHOSEN_HANGUP[] = "ATH";

// Index of the first modem on the chooser's page, a multiple of ten.
T_word16 G_modemTop = 0;
// The modem chosen, -1 for none.
T_sword16 G_modemChoice = -1;
// Set by the page items: the chooser is built again for the new page.
T_truth F_modemPageChanged = FALSE;
// Set when a modem was chosen: the strings form is built again from the store.
T_truth F_modemStringsAgain = FALSE;

// The three edit fields of the strings form, with the value shown when the key is missing
// or "NONE".
struct T_modemStringField {
    T_word16 index;
    const char* p_key;
    const char* p_default;
    const char* p_label;
    const char* p_help;
};

constexpr T_modemStringField G_modemStringFields[] = {
    {6, KEY_INIT_STRING, "ATZ", "Init string:                    ", "Enter modem initialization string."},
    {8, KEY_HANGUP, "ATH", "Hangup string:", "Enter modem hangup string."},
    {10, KEY_DIAL_PREFIX, "ATDT",
     "Dial prefix:", "Enter the command that dials a number: ATDT for tone, ATDP for pulse dialing."},
};

// The stored value as the form compares it: a missing key and "NONE" are empty.
const char* IStoredModemString(const char* p_key) {
    const char* p_value = INIFileGet(G_iniFile, SECTION_MODEM, p_key);
    return p_value == NULL || std::strcmp(p_value, MODEM_NONE) == 0 ? "" : p_value;
}

// The field's first content: the stored value or the default, cut to what a form can draw.
void IModemFieldText(const T_modemStringField& field, char* p_text) {
    const char* p_stored = IStoredModemString(field.p_key);
    std::snprintf(p_text, FRAME_MAX_ITEM_TEXT + 1, "%s", p_stored[0] == '\0' ? field.p_default : p_stored);
}

// Puts the field's text, "NONE" for an empty field; a text other than the stored one is a
// change. A value too long to show whole was shown cut: left as it was, it stays whole.
void IStoreModemField(T_form* p_form, const T_modemStringField& field) {
    const char* p_text = FormGetText(p_form, field.index);
    const char* p_stored = IStoredModemString(field.p_key);
    if (IsValueShownCut(p_text, p_stored)) return;
    if (std::strcmp(p_text, p_stored) != 0) F_changed = TRUE;
    INIFilePut(G_iniFile, SECTION_MODEM, field.p_key, p_text[0] == '\0' ? MODEM_NONE : p_text);
}

T_form* IBuildModemStringsForm() {
    const char* p_type = INIFileGet(G_iniFile, SECTION_MODEM, KEY_MODEM_TYPE);
    char text[FRAME_MAX_ITEM_TEXT + 1];
    std::snprintf(text, sizeof text, "Modem type: %s", p_type != NULL ? p_type : MODEM_NONE);
    T_form* p_form = FormCreate("  Setup Modem Strings  ", NULL, 0);
    FormAddTextDescribe(p_form, text);
    FormAddDivider(p_form, "");
    FormAddTextSelect(p_form, "Select modem type", "Choose a modem from an extensive list.", ChooseModemType,
                      0);
    FormAddDivider(p_form, "");
    for (const T_modemStringField& field : G_modemStringFields) {
        FormAddTextDescribe(p_form, field.p_label);
        IModemFieldText(field, text);
        FormAddTextEdit(p_form, text, field.p_help, NULL, 0);
        TRACE_ASSERT(p_form->numItems == field.index + 1);
    }
    return p_form;
}

// One page of the chooser. Rows past the end of the list are blank and choose nothing.
void IRunModemPage() {
    T_form* p_chooser = FormCreate("  Choose Modem Type  ", NULL, 0);
    FormAddTextSelect(p_chooser, "Next page", "Progress to the next page of modems", ModemNextPage, 0);
    FormAddTextSelect(p_chooser, "Previous page", "Progress to the previous page of modems", ModemPrevPage,
                      0);
    FormAddDivider(p_chooser, "");
    for (T_word16 i = 0; i < MODEM_ROWS_PER_PAGE; i++) {
        const T_word16 modem = static_cast<T_word16>(G_modemTop + i);
        const T_truth isListed = modem < G_modemCount ? TRUE : FALSE;
        char text[MODEM_NAME_SIZE + 1];
        std::snprintf(text, sizeof text, "%-60.60s", isListed ? G_modems[modem].name : "");
        FormAddTextSelect(p_chooser, text, isListed ? "Hit ENTER to select this modem." : NULL,
                          isListed ? ModemSelect : NULL, 0);
    }
    FormRun(p_chooser);
    FormDestroy(p_chooser);
}

}  // namespace

void SetupModemStrings() {
    do {
        F_modemStringsAgain = FALSE;
        T_form* p_form = IBuildModemStringsForm();
        FormRun(p_form);
        if (!F_modemStringsAgain)
            for (const T_modemStringField& field : G_modemStringFields) IStoreModemField(p_form, field);
        FormDestroy(p_form);
    } while (F_modemStringsAgain);
}

void ChooseModemType(T_form* p_form, T_word16 /*index*/, T_word32 /*extraData*/) {
    G_modemChoice = -1;
    G_modemTop = 0;
    if (!LoadModemList()) return;
    do {
        F_modemPageChanged = FALSE;
        if (G_modemTop >= G_modemCount) G_modemTop = 0;
        IRunModemPage();
    } while (F_modemPageChanged);
    if (G_modemChoice == -1) return;
    const T_word16 modem = static_cast<T_word16>(G_modemChoice);
    INIFilePut(G_iniFile, SECTION_MODEM, KEY_MODEM_TYPE, G_modems[modem].name);
    INIFilePut(G_iniFile, SECTION_MODEM, KEY_HANGUP, MODEM_CHOSEN_HANGUP);
    INIFilePut(G_iniFile, SECTION_MODEM, KEY_INIT_STRING, ModemGetInitString(modem));
    FormStop(p_form);
    F_modemStringsAgain = TRUE;
    F_changed = TRUE;
}

void ModemNextPage(T_form* p_form, T_word16 /*index*/, T_word32 /*extraData*/) {
    G_modemTop = static_cast<T_word16>(G_modemTop + MODEM_ROWS_PER_PAGE);
    if (G_modemTop >= G_modemCount) G_modemTop = 0;
    F_modemPageChanged = TRUE;
    FormStop(p_form);
}

// From the first page to the last one: the page of the last modem.
void ModemPrevPage(T_form* p_form, T_word16 /*index*/, T_word32 /*extraData*/) {
    G_modemTop = static_cast<T_word16>(G_modemTop - MODEM_ROWS_PER_PAGE);
    if (G_modemTop >= G_modemCount)
        G_modemTop =
            G_modemCount == 0
                ? 0
                : static_cast<T_word16>((G_modemCount - 1) / MODEM_ROWS_PER_PAGE * MODEM_ROWS_PER_PAGE);
    F_modemPageChanged = TRUE;
    FormStop(p_form);
}

void ModemSelect(T_form* p_form, T_word16 index, T_word32 /*extraData*/) {
    G_modemChoice = static_cast<T_sword16>(G_modemTop + index - MODEM_FIRST_ROW_ITEM);
    FormStop(p_form);
}
