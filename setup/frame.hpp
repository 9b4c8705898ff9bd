// MAIN: the screen frame painted around every form of setup (title bar with the banner,
// backdrop, help line), in normal or error colours, the error box and the chooser callback.
// The form engine calls DrawBackdrop and DrawHelpLine, declared with it.
#pragma once

#include "common/types.hpp"
#include "ui/form.hpp"

// The maker's notice after the banner line, on the screen and on standard output.
inline constexpr char SETUP_MAKER_NOTICE[] = "(c) 1996 Ostrel";
// The banner on the title bar starts at this column.
inline constexpr T_word16 FRAME_BANNER_COLUMN = 13;
inline constexpr T_word16 FRAME_HELP_ROW = 24;

// Attributes of the frame: normal, then error mode.
inline constexpr T_byte8 FRAME_ATTRIBUTE_TITLE_BAR = 0x79;       // light blue on light grey
inline constexpr T_byte8 FRAME_ATTRIBUTE_BANNER = 0x71;          // blue on light grey
inline constexpr T_byte8 FRAME_ATTRIBUTE_BACKDROP = 0x08;        // dark grey on black
inline constexpr T_byte8 FRAME_ATTRIBUTE_HELP_TEXT = 0x70;       // black on light grey
inline constexpr T_byte8 FRAME_ATTRIBUTE_ERROR = 0xCE;           // yellow on light red
inline constexpr T_byte8 FRAME_ATTRIBUTE_ERROR_BACKDROP = 0x04;  // red on black
inline constexpr T_byte8 FRAME_CHARACTER_BACKDROP = 0xB1;        // medium shade
inline constexpr T_byte8 FRAME_ATTRIBUTE_CLEAR = 0x07;           // light grey on black

// The longest item text a form can draw: its box and shadow must fit the 80 columns. Labels
// built from config.ini values are cut to it.
inline constexpr T_word16 FRAME_MAX_ITEM_TEXT = 74;

// TRUE when a field's text is a stored value too long to show whole, as it was shown: cut to
// FRAME_MAX_ITEM_TEXT. Such a field left as it was keeps the stored value.
T_truth IsValueShownCut(const char* p_text, const char* p_value);

// Light grey on black everywhere, cursor to the top left corner.
void ClearScreen();

// The last two lines of every message about a missing file of the game.
inline constexpr char ERROR_LINE_INSTALL[] = "Make sure you have correctly installed";
inline constexpr char ERROR_LINE_GAME[] = "           Vorrindale";

// Shows the message (text lines ended by a null pointer) in an error box in the error frame and waits for one
// key. The picture stays; the caller's next full draw brings the normal colours back.
void ErrorBox(const char* const* p_message);

// The callback of every chooser item: G_choice = the low 16 bits of extraData, and the
// chooser stops.
void ChoiceCallback(T_form* p_form, T_word16 index, T_word32 extraData);
