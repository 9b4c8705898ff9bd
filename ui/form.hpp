// FORM: the modal, keyboard-driven forms that every screen of the setup program is made of:
// menus, choosers, message boxes and text entry. A form is one fixed-size record of up to
// MAX_FORM_ITEMS items, item 0 being the title; it is drawn as a shaded box centred on the
// screen, one item per row, and tells its caller what the user did through callbacks. A
// callback may run another form; the outer one is drawn again in full when it returns.
#pragma once

#include <cstddef>

#include "common/types.hpp"

inline constexpr T_word16 MAX_FORM_ITEMS = 25;
inline constexpr T_word32 FORM_TAG = 0x11223344;
inline constexpr T_word32 FORM_DEAD_TAG = 0x44332211;

// An item's text buffer. Texts are cut to FORM_ITEM_TEXT_SIZE - 1 characters, so the buffer
// always ends with its terminator.
inline constexpr T_word16 FORM_ITEM_TEXT_SIZE = 80;

// Colours of the form box and its items.
inline constexpr T_byte8 FORM_ATTRIBUTE_BOX = 0x1E;       // yellow on blue: frame, title, dividers
inline constexpr T_byte8 FORM_ATTRIBUTE_SHADOW = 0x00;    // black
inline constexpr T_byte8 FORM_ATTRIBUTE_DESCRIBE = 0x1F;  // white on blue
inline constexpr T_byte8 FORM_ATTRIBUTE_SELECT = 0x1A;    // light green on blue
inline constexpr T_byte8 FORM_ATTRIBUTE_SELECTED = 0x21;  // blue on green
inline constexpr T_byte8 FORM_ATTRIBUTE_EDIT = 0x0F;      // white on black

// Key codes of the run loop, as BIOS INT 16h function 00h gives them (scan code high,
// character low).
inline constexpr T_word16 FORM_KEY_ESC = 0x011B;
inline constexpr T_word16 FORM_KEY_ENTER = 0x1C0D;
inline constexpr T_word16 FORM_KEY_UP = 0x4800;
inline constexpr T_word16 FORM_KEY_DOWN = 0x5000;
inline constexpr T_byte8 FORM_CHARACTER_BACKSPACE = 8;

enum T_formItemType : T_byte8 {
    FORM_ITEM_TITLE = 0,          // item 0 only; holds the escape callback
    FORM_ITEM_TEXT_DESCRIBE = 1,  // a line of text
    FORM_ITEM_TEXT_SELECT = 2,    // selectable: Enter calls its callback
    FORM_ITEM_DIVIDER = 3,        // a line across the box
    FORM_ITEM_TEXT_EDIT = 4,      // selectable: an input field
    FORM_ITEM_UNKNOWN = 5,
};

struct T_form;

// Called with the form, the item's index and the item's extraData.
using T_formCallback = void (*)(T_form* p_form, T_word16 index, T_word32 extraData);

// The records live in the DOS far heap and are packed to 2 bytes as a 16-bit compiler lays
// them out. The callback and the help text are this program's own code and data addresses
// (the help text is kept, not copied: it must outlive the form).
#pragma pack(push, 2)
struct T_formItem {
    T_byte8 type;
    char text[FORM_ITEM_TEXT_SIZE];
    const char* p_helpText;
    T_formCallback callback;
    T_word32 extraData;
};

struct T_form {
    T_word32 tag;
    T_word16 numItems;
    T_formItem items[MAX_FORM_ITEMS];
    T_word16 maxTextLength;
    T_word16 x;
    T_word16 y;
    T_truth isStopped;
    T_word16 selected;
};
#pragma pack(pop)
static_assert(offsetof(T_formItem, text) == 1);
static_assert(offsetof(T_formItem, p_helpText) == 82);
static_assert(offsetof(T_formItem, callback) == 82 + sizeof(const char*));
static_assert(offsetof(T_formItem, extraData) == 82 + sizeof(const char*) + sizeof(T_formCallback));
static_assert(sizeof(T_formItem) == 86 + sizeof(const char*) + sizeof(T_formCallback));
static_assert(offsetof(T_form, numItems) == 4);
static_assert(offsetof(T_form, items) == 6);
static_assert(offsetof(T_form, maxTextLength) == 6 + MAX_FORM_ITEMS * sizeof(T_formItem));
static_assert(offsetof(T_form, x) == offsetof(T_form, maxTextLength) + 2);
static_assert(offsetof(T_form, y) == offsetof(T_form, maxTextLength) + 4);
static_assert(offsetof(T_form, isStopped) == offsetof(T_form, maxTextLength) + 6);
static_assert(offsetof(T_form, selected) == offsetof(T_form, maxTextLength) + 8);

// A new, stopped form whose title item holds the escape callback (null: DefaultEscCallback)
// and its extraData.
T_form* FormCreate(const char* p_title, T_formCallback escCallback, T_word32 extraData);
// Only a stopped form may be destroyed.
void FormDestroy(T_form* p_form);

// Items are appended in display order, before the form is first shown.
void FormAddDivider(T_form* p_form, const char* p_text);
void FormAddTextDescribe(T_form* p_form, const char* p_text);
void FormAddTextSelect(T_form* p_form, const char* p_text, const char* p_helpText, T_formCallback callback,
                       T_word32 extraData);
void FormAddTextEdit(T_form* p_form, const char* p_text, const char* p_helpText, T_formCallback callback,
                     T_word32 extraData);

// Replaces an item's text; a running form shows the change at once.
void FormChangeText(T_form* p_form, T_word16 index, const char* p_text);
// The item's own text buffer (for an edit field, what the user typed).
char* FormGetText(T_form* p_form, T_word16 index);

// Shows the form and handles keys until it is stopped.
void FormRun(T_form* p_form);
// Ends the run loop after the key being handled.
void FormStop(T_form* p_form);
// Lays the form out and draws it once, without running it (message boxes).
void FormDisplay(T_form* p_form);

// The escape callback of forms created without one: stops the form.
void DefaultEscCallback(T_form* p_form, T_word16 index, T_word32 extraData);

// Makes every running form stop after the key it is handling.
void FormExitAll();

// Provided by the program that uses forms: the screen around every form.
// Repaints the title bar, the backdrop and an empty help line (before every full draw).
void DrawBackdrop();
// Shows the text centred on the bottom row; null shows an empty help line.
void DrawHelpLine(const char* p_text);
