// MAIN: the five pages of key assignments and the capture of a new key for one action.
#include <cstdio>

#include "common/debugbor.hpp"
#include "machine/pc.hpp"
#include "setup/keyboard_config.hpp"
#include "setup/screens.hpp"
#include "setup/state.hpp"
#include "ui/keyboard.hpp"

namespace {

constexpr const char* TRACE_MODULE = MAIN_MODULE;

// The page shown, 0 to KEYBOARD_LAST_PAGE; -1 ends the pages.
T_sword16 G_keyboardPage = 0;
// The code caught by the capture, 0 while none.
T_byte8 G_capturedKey = 0;

// The first action item of a page follows the three page items and a divider.
constexpr T_word16 KEYBOARD_FIRST_ACTION_ITEM = 5;
constexpr size_t KEYBOARD_ITEM_TEXT_SIZE = 32;

constexpr char KEY_HELP_TEXT[] = "Press ENTER to change configuration of that key.";

void IFormatActionText(char* p_text, T_word16 slot, T_byte8 code) {
    std::snprintf(p_text, KEYBOARD_ITEM_TEXT_SIZE, "%-25s%-5.5s", G_actionNames[slot], GetKeyName(code));
}

void KeyboardNext(T_form* p_form, T_word16 /*index*/, T_word32 /*extraData*/) {
    TraceEnter("KeyboardNext", TRACE_MODULE, __LINE__);
    G_keyboardPage = G_keyboardPage == KEYBOARD_LAST_PAGE ? 0 : G_keyboardPage + 1;
    FormStop(p_form);
    TraceLeave();
}

void KeyboardPrev(T_form* p_form, T_word16 /*index*/, T_word32 /*extraData*/) {
    TraceEnter("KeyboardPrev", TRACE_MODULE, __LINE__);
    G_keyboardPage = G_keyboardPage == 0 ? KEYBOARD_LAST_PAGE : G_keyboardPage - 1;
    FormStop(p_form);
    TraceLeave();
}

void KeyboardEnd(T_form* p_form, T_word16 /*index*/, T_word32 /*extraData*/) {
    TraceEnter("KeyboardEnd", TRACE_MODULE, __LINE__);
    FormStop(p_form);
    G_keyboardPage = -1;
    TraceLeave();
}

// Runs inside KeyboardUpdateEvents; of several presses in one update the last one counts.
void ConfigureKeyEventHandler(T_byte8 eventType, T_byte8 code) {
    if (eventType == KEYBOARD_EVENT_PRESS) G_capturedKey = code;
}

// Any key is taken, Esc and Enter too: the capture cannot be cancelled.
void ConfigureKey(T_form* p_form, T_word16 /*index*/, T_word32 extraData) {
    TraceEnter("ConfigureKey", TRACE_MODULE, __LINE__);
    const T_word16 slot = static_cast<T_byte8>(extraData);
    T_form* p_prompt = FormCreate("  Configure key  ", NULL, 0);
    FormAddTextDescribe(p_prompt, "Press the key that you wish");
    FormAddTextDescribe(p_prompt, "this action to be.");
    FormDisplay(p_prompt);
    FormDestroy(p_prompt);

    KeyboardOn();
    KeyboardSetEventHandler(ConfigureKeyEventHandler);
    KeyboardDebounce();
    G_capturedKey = 0;
    while (G_capturedKey == 0) {
        KeyboardUpdateEvents();
        if (G_capturedKey == 0) pc::idle();
    }
    if (G_keyScanCodes[slot] != G_capturedKey) F_changed = TRUE;
    G_keyScanCodes[slot] = G_capturedKey;
    KeyboardOff();

    char text[KEYBOARD_ITEM_TEXT_SIZE];
    IFormatActionText(text, slot, G_capturedKey);
    FormChangeText(
        p_form, static_cast<T_word16>(slot % KEYBOARD_ACTIONS_PER_PAGE + KEYBOARD_FIRST_ACTION_ITEM), text);
    TraceLeave();
}

// The page's form; its action texts are copied into the form.
T_form* IBuildKeyboardPage(T_sword16 page) {
    TraceEnter("IBuildKeyboardPage", TRACE_MODULE, __LINE__);
    T_form* p_form = FormCreate("  Configure Keyboard  ", KeyboardEnd, 0);
    FormAddTextSelect(p_form, "Next page", "Next keyboard configuration page.", KeyboardNext, 0);
    FormAddTextSelect(p_form, "Previous page", "Previous keyboard configuration page.", KeyboardPrev, 0);
    FormAddTextSelect(p_form, "Return to main menu", "End configuration and return back.", KeyboardEnd, 0);
    FormAddDivider(p_form, "");
    const T_word16 firstSlot = static_cast<T_word16>(page * KEYBOARD_ACTIONS_PER_PAGE);
    for (T_word16 slot = firstSlot; slot < firstSlot + KEYBOARD_ACTIONS_PER_PAGE; slot++) {
        if (G_actionNames[slot][0] == '\0') continue;
        char text[KEYBOARD_ITEM_TEXT_SIZE];
        IFormatActionText(text, slot, G_keyScanCodes[slot]);
        FormAddTextSelect(p_form, text, KEY_HELP_TEXT, ConfigureKey, slot);
    }
    FormAddDivider(p_form, "");
    FormAddTextDescribe(p_form, "Select a key to change and press ENTER.");
    FormAddTextDescribe(p_form, "Hit ESC to exit.");
    TraceLeave();
    return p_form;
}

}  // namespace

void ConfigureKeyboard(T_form* /*p_form*/, T_word16 /*index*/, T_word32 /*extraData*/) {
    TraceEnter("ConfigureKeyboard", TRACE_MODULE, __LINE__);
    G_keyboardPage = 0;
    do {
        T_form* p_form = IBuildKeyboardPage(G_keyboardPage);
        FormRun(p_form);
        FormDestroy(p_form);
    } while (G_keyboardPage != -1);
    TraceLeave();
}
