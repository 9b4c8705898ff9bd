// MAIN: the screen frame, the error box and the chooser callback.
#include "setup/frame.hpp"

#include <cstring>

#include "common/debugbor.hpp"
#include "machine/pc.hpp"
#include "setup/state.hpp"
#include "ui/graphics.hpp"

namespace {

// Draws the setup program's fixed surroundings (title bar, backdrop and help line), shows error
// messages and records the choice made in a form. The drawing functions share F_errorMode, which
// swaps in the error colours; ErrorBox() sets it for as long as the box is up. A colour is picked
// at the moment of drawing, so changing the flag alone repaints nothing.
constexpr const char* TRACE_MODULE = MAIN_MODULE;

constexpr char FRAME_BANNER[] = "Vorrindale Setup v1.0 ";
// sizeof counts each string's closing zero, hence the two subtractions of 1.
static_assert(FRAME_BANNER_COLUMN + sizeof FRAME_BANNER - 1 + sizeof SETUP_MAKER_NOTICE - 1 <= SCREEN_WIDTH,
              "the banner must fit the title bar");

constexpr char ERROR_BOX_TITLE[] = "  Error !!!  ";
constexpr char ERROR_BOX_HELP[] = "Press any key to continue...";

constexpr T_byte8 BIOS_KEYBOARD_INTERRUPT = 0x16;
constexpr T_byte8 BIOS_KEYBOARD_READ = 0x00;

T_byte8 IFrameAttribute(T_byte8 normal) { return F_errorMode ? FRAME_ATTRIBUTE_ERROR : normal; }

// Waits for one key through the BIOS and drops it.
void IWaitForKey() {
    pc::Registers registers;
    registers.ah() = BIOS_KEYBOARD_READ;
    pc::int86(BIOS_KEYBOARD_INTERRUPT, registers);
}

}  // namespace

void ClearScreen() {
    GrDrawRectangle(0, 0, SCREEN_WIDTH - 1, SCREEN_HEIGHT - 1, FRAME_ATTRIBUTE_CLEAR, ' ');
    GrSetCursorPosition(0, 0);
}

void DrawBackdrop() {
    GrDrawRectangle(0, 0, SCREEN_WIDTH - 1, 0, IFrameAttribute(FRAME_ATTRIBUTE_TITLE_BAR), ' ');
    // Both corners are part of the rectangle, so the backdrop ends on the row just above the help
    // line.
    GrDrawRectangle(0, 1, SCREEN_WIDTH - 1, FRAME_HELP_ROW - 1,
                    F_errorMode ? FRAME_ATTRIBUTE_ERROR_BACKDROP : FRAME_ATTRIBUTE_BACKDROP,
                    FRAME_CHARACTER_BACKDROP);
    // NULL blanks the row and writes no text.
    DrawHelpLine(NULL);
    const T_byte8 bannerAttribute = IFrameAttribute(FRAME_ATTRIBUTE_BANNER);
    GrDrawText(FRAME_BANNER_COLUMN, 0, FRAME_BANNER, bannerAttribute);
    GrDrawText(FRAME_BANNER_COLUMN + sizeof FRAME_BANNER - 1, 0, SETUP_MAKER_NOTICE, bannerAttribute);
}

// A text longer than the row is shown with its first 80 characters, so that it never runs
// off the screen.
void DrawHelpLine(const char* p_text) {
    GrDrawRectangle(0, FRAME_HELP_ROW, SCREEN_WIDTH - 1, FRAME_HELP_ROW,
                    IFrameAttribute(FRAME_ATTRIBUTE_TITLE_BAR), ' ');
    if (p_text == NULL) return;
    char text[SCREEN_WIDTH + 1];
    std::strncpy(text, p_text, SCREEN_WIDTH);
    // strncpy() adds no closing zero when the text fills all 80 places, so it is set here.
    text[SCREEN_WIDTH] = '\0';
    // Centres the text: the 28 characters of ERROR_BOX_HELP start at column (80 - 28) / 2 = 26.
    // The cut above keeps the subtraction from going below zero.
    const T_word16 column = static_cast<T_word16>((SCREEN_WIDTH - std::strlen(text)) / 2);
    GrDrawText(column, FRAME_HELP_ROW, text, IFrameAttribute(FRAME_ATTRIBUTE_HELP_TEXT));
}

void ErrorBox(const char* const* p_message) {
    TraceEnter("ErrorBox", TRACE_MODULE, __LINE__);
    // Set before anything is drawn and cleared only after the help line, which reads it for its
    // colours.
    F_errorMode = TRUE;
    T_form* p_form = FormCreate(ERROR_BOX_TITLE, NULL, 0);
    // The list of lines has to end with a NULL pointer, as no count is passed.
    for (T_word16 i = 0; p_message[i] != NULL; i++) FormAddTextDescribe(p_form, p_message[i]);
    FormDisplay(p_form);
    FormDestroy(p_form);
    DrawHelpLine(ERROR_BOX_HELP);
    IWaitForKey();
    F_errorMode = FALSE;
    TraceLeave();
}

// True only when the value is too long for the item and the text is exactly its first
// FRAME_MAX_ITEM_TEXT characters. A value of just that length fits whole and gives FALSE.
T_truth IsValueShownCut(const char* p_text, const char* p_value) {
    return std::strlen(p_value) > FRAME_MAX_ITEM_TEXT && std::strlen(p_text) == FRAME_MAX_ITEM_TEXT &&
                   std::strncmp(p_text, p_value, FRAME_MAX_ITEM_TEXT) == 0
               ? TRUE
               : FALSE;
}

void ChoiceCallback(T_form* p_form, T_word16 /*index*/, T_word32 extraData) {
    // Only the low 16 bits count, read as signed, so FFFFh arrives as -1.
    G_choice = static_cast<T_sword16>(extraData & 0xFFFF);
    FormStop(p_form);
}
