// FORM: the form record and its items, the layout that centres a form, the drawing of the
// box and its items, the selection rules, and the run loop that reads keys through DOS and
// the BIOS.
#include "ui/form.hpp"

#include <cstring>

#include "common/debugbor.hpp"
#include "machine/dos.hpp"
#include "machine/pc.hpp"
#include "ui/graphics.hpp"

namespace {

constexpr char TRACE_MODULE[] = "FORM";

constexpr T_byte8 KEYBOARD_BIOS_INTERRUPT = 0x16;
constexpr T_byte8 KEYBOARD_READ_KEY = 0x00;

// The form box leaves a blank column and the frame on either side of the longest text.
constexpr T_word16 FORM_BOX_MARGIN = 2;
constexpr T_word16 FORM_BOX_EXTRA_WIDTH = 6;   // frames, margins and the shadow's two columns
// The top frame needs no row of its own: the title, item 0, is drawn over it.
constexpr T_word16 FORM_BOX_EXTRA_HEIGHT = 2;  // the bottom frame and the shadow row
// The cursor waits here while no item shows it.
constexpr T_word16 FORM_CURSOR_PARK_X = 79;
constexpr T_word16 FORM_CURSOR_PARK_Y = 23;

// A space lies below this range but still gets typed, since ISelectOtherKey turns what is outside
// the range into a blank.
constexpr char FORM_CHARACTER_FIRST_PRINTABLE = 0x21;
constexpr char FORM_CHARACTER_LAST_PRINTABLE = 0x7E;

}  // namespace

// Shared by all forms: FormExitAll sets it, each FormRun loop tests it after every pass, and only
// FormCreate clears it. A callback that asks for the exit must therefore not create another form
// before the outer loops have seen the request.
static T_truth F_exitAllForms = FALSE;

// Copies at most FORM_ITEM_TEXT_SIZE - 1 characters and fills the rest with NULs, so the text
// always ends inside its buffer.
static void IFormCopyText(char* p_destination, const char* p_text) {
    std::strncpy(p_destination, p_text, FORM_ITEM_TEXT_SIZE - 1);
    p_destination[FORM_ITEM_TEXT_SIZE - 1] = '\0';
}

// The selection moves only between items that pass this test; titles, descriptions and dividers
// are stepped over.
static T_truth IFormIsSelectable(const T_formItem* p_item) {
    return p_item->type == FORM_ITEM_TEXT_SELECT || p_item->type == FORM_ITEM_TEXT_EDIT ? TRUE : FALSE;
}

static void IFormFillItem(T_formItem* p_item, T_formItemType type, const char* p_text, const char* p_helpText,
                          T_formCallback callback, T_word32 extraData) {
    TraceEnter("IFormFillItem", TRACE_MODULE, __LINE__);
    p_item->type = type;
    IFormCopyText(p_item->text, p_text);
    p_item->p_helpText = p_helpText;
    p_item->callback = callback;
    p_item->extraData = extraData;
    TraceLeave();
}

// Measures the texts and centres the box. It has to run after the last item is added and before
// any drawing, which takes its position and widths from here. Every item counts, even a divider,
// whose text is not drawn but can still widen the box.
static void IFormRecalc(T_form* p_form) {
    TraceEnter("IFormRecalc", TRACE_MODULE, __LINE__);
    TRACE_ASSERT(p_form != NULL);
    TRACE_ASSERT(p_form->tag == FORM_TAG);
    T_word16 maxTextLength = 0;
    for (T_word16 index = 0; index < p_form->numItems; index++) {
        const T_word16 length = static_cast<T_word16>(std::strlen(p_form->items[index].text));
        if (length > maxTextLength) maxTextLength = length;
    }
    p_form->maxTextLength = maxTextLength;
    // In 16-bit unsigned arithmetic, as the limits on forms keep both in range.
    p_form->x = static_cast<T_word16>(SCREEN_WIDTH - (maxTextLength + FORM_BOX_EXTRA_WIDTH)) / 2;
    // On a 25-row screen five items give (25 - 7) / 2 = 9: items in rows 9 to 13, the bottom frame
    // in row 14 and the shadow in row 15.
    p_form->y = static_cast<T_word16>(SCREEN_HEIGHT - (p_form->numItems + FORM_BOX_EXTRA_HEIGHT)) / 2;
    TraceLeave();
}

// Redraws a single item in place, so a key press need not repaint the form. Only the selected item
// touches the help line, and only a selectable one moves the cursor.
static void IDrawFormItem(T_form* p_form, T_word16 index) {
    TraceEnter("IDrawFormItem", TRACE_MODULE, __LINE__);
    TRACE_ASSERT(p_form != NULL);
    TRACE_ASSERT(index < p_form->numItems);
    const T_formItem* p_item = &p_form->items[index];
    const T_word16 row = static_cast<T_word16>(p_form->y + index);
    const T_word16 textColumn = static_cast<T_word16>(p_form->x + FORM_BOX_MARGIN);
    const T_word16 length = static_cast<T_word16>(std::strlen(p_item->text));
    const T_truth isSelected = index == p_form->selected ? TRUE : FALSE;
    switch (p_item->type) {
        case FORM_ITEM_TITLE:
            // Centred within the longest text: with a maximum of 20, a title of 9 characters
            // starts (20 - 9) / 2 = 5 columns further right.
            GrDrawText(
                static_cast<T_word16>(textColumn + static_cast<T_word16>(p_form->maxTextLength - length) / 2),
                row, p_item->text, FORM_ATTRIBUTE_BOX);
            break;
        case FORM_ITEM_TEXT_DESCRIBE:
            GrDrawText(textColumn, row, p_item->text, FORM_ATTRIBUTE_DESCRIBE);
            break;
        case FORM_ITEM_TEXT_SELECT:
            GrDrawText(textColumn, row, p_item->text,
                       isSelected ? FORM_ATTRIBUTE_SELECTED : FORM_ATTRIBUTE_SELECT);
            if (isSelected) GrSetCursorPosition(textColumn, row);
            break;
        case FORM_ITEM_DIVIDER:
            // Runs from one frame column to the other, so its end pieces replace the frame's
            // vertical bars in this row.
            GrDrawDivider(p_form->x, row, static_cast<T_word16>(p_form->x + p_form->maxTextLength + 3),
                          FORM_ATTRIBUTE_BOX);
            break;
        case FORM_ITEM_TEXT_EDIT:
            // The field is blanked over its full width first; otherwise a character removed by
            // Backspace would stay on the screen.
            GrDrawRectangle(textColumn, row, static_cast<T_word16>(p_form->x + p_form->maxTextLength + 1),
                            row, FORM_ATTRIBUTE_EDIT, ' ');
            GrDrawText(textColumn, row, p_item->text, FORM_ATTRIBUTE_EDIT);
            if (isSelected) GrSetCursorPosition(static_cast<T_word16>(textColumn + length), row);
            break;
        default: TRACE_ASSERT(FALSE);
    }
    if (isSelected) DrawHelpLine(p_item->p_helpText);
    TraceLeave();
}

// Paints from back to front: the box fill would cover items drawn earlier, and the backdrop would
// wipe the selected item's help text.
static void IFormDraw(T_form* p_form) {
    TraceEnter("IFormDraw", TRACE_MODULE, __LINE__);
    TRACE_ASSERT(p_form != NULL);
    TRACE_ASSERT(p_form->tag == FORM_TAG);
    // Without this, a form that has no selectable item would leave the cursor wherever it was
    // before.
    GrSetCursorPosition(FORM_CURSOR_PARK_X, FORM_CURSOR_PARK_Y);
    DrawBackdrop();
    // GrDrawShadedBox asserts a height difference of at least 3, so a form needs three items, the
    // title included, before it can be drawn.
    GrDrawShadedBox(p_form->x, p_form->y, static_cast<T_word16>(p_form->x + p_form->maxTextLength + 3),
                    static_cast<T_word16>(p_form->y + p_form->numItems), FORM_ATTRIBUTE_BOX, ' ',
                    FORM_ATTRIBUTE_SHADOW, ' ');
    for (T_word16 index = 0; index < p_form->numItems; index++) IDrawFormItem(p_form, index);
    TraceLeave();
}

static void ISelectFirst(T_form* p_form) {
    TraceEnter("ISelectFirst", TRACE_MODULE, __LINE__);
    TRACE_ASSERT(p_form != NULL);
    TRACE_ASSERT(p_form->tag == FORM_TAG);
    // With nothing selectable the selection stays on the title, whose callback is the escape
    // callback; Enter then does the same as Esc.
    p_form->selected = 0;
    for (T_word16 index = 0; index < p_form->numItems; index++) {
        if (IFormIsSelectable(&p_form->items[index])) {
            p_form->selected = index;
            break;
        }
    }
    TraceLeave();
}

static void IFormSelected(T_form* p_form, T_word16 index) {
    TraceEnter("IFormSelected", TRACE_MODULE, __LINE__);
    if (index != p_form->selected) {
        const T_word16 previous = p_form->selected;
        // Must change before the two redraws, because IDrawFormItem compares against it: the old
        // item loses its highlight and the new one takes the highlight, cursor and help line.
        p_form->selected = index;
        IDrawFormItem(p_form, previous);
        IDrawFormItem(p_form, index);
    }
    TraceLeave();
}

static void ISelectNext(T_form* p_form) {
    TraceEnter("ISelectNext", TRACE_MODULE, __LINE__);
    // Starts just below the current item and does not wrap; if nothing selectable follows, the
    // selection stays put.
    for (T_word16 index = static_cast<T_word16>(p_form->selected + 1); index < p_form->numItems; index++) {
        if (IFormIsSelectable(&p_form->items[index])) {
            IFormSelected(p_form, index);
            break;
        }
    }
    TraceLeave();
}

static void ISelectPrev(T_form* p_form) {
    TraceEnter("ISelectPrev", TRACE_MODULE, __LINE__);
    // The index runs one ahead of the item tested, so the unsigned counter can stop at 0 without
    // wrapping: from item 4 it tests items 3, 2, 1 and 0.
    for (T_word16 index = p_form->selected; index > 0; index--) {
        if (IFormIsSelectable(&p_form->items[index - 1])) {
            IFormSelected(p_form, static_cast<T_word16>(index - 1));
            break;
        }
    }
    TraceLeave();
}

static void ISelectEnter(T_form* p_form) {
    TraceEnter("ISelectEnter", TRACE_MODULE, __LINE__);
    const T_formItem* p_item = &p_form->items[p_form->selected];
    // An item may have no callback, in which case Enter does nothing. A callback must not destroy
    // its own form, since the form is still used here and in FormRun afterwards.
    if (p_item->callback != NULL) {
        p_item->callback(p_form, p_form->selected, p_item->extraData);
        // The callback may have run other forms over this one.
        if (F_exitAllForms == FALSE) IFormDraw(p_form);
    }
    TraceLeave();
}

static void ISelectOtherKey(T_form* p_form, T_word16 key) {
    TraceEnter("ISelectOtherKey", TRACE_MODULE, __LINE__);
    T_formItem* p_item = &p_form->items[p_form->selected];
    // Keys typed on any other kind of item are ignored.
    if (p_item->type == FORM_ITEM_TEXT_EDIT) {
        const char character = static_cast<char>(key & 0xFF);
        const T_word16 length = static_cast<T_word16>(std::strlen(p_item->text));
        if (character == FORM_CHARACTER_BACKSPACE) {
            // Editing happens only at the end of the text: Backspace cuts the last character, and
            // does nothing in an empty field.
            if (length > 0) p_item->text[length - 1] = '\0';
        } else if (length < p_form->maxTextLength) {
            // Only printable ASCII is kept; anything else, extended keys included, types a blank.
            const T_truth isPrintable =
                character >= FORM_CHARACTER_FIRST_PRINTABLE && character <= FORM_CHARACTER_LAST_PRINTABLE;
            p_item->text[length] = isPrintable ? character : ' ';
            // Stays inside the buffer because maxTextLength is at most 79: the last character
            // accepted goes to index 78 and the terminator to 79.
            p_item->text[length + 1] = '\0';
        }
        IDrawFormItem(p_form, p_form->selected);
    }
    TraceLeave();
}

// The next key from the BIOS: scan code in the high byte, character in the low byte.
static T_word16 IFormReadKey() {
    pc::Registers registers;
    registers.ah() = KEYBOARD_READ_KEY;
    // This BIOS function waits until a key arrives, so FormRun calls it only once dos::kbhit has
    // reported one.
    pc::int86(KEYBOARD_BIOS_INTERRUPT, registers);
    return registers.ax;
}

T_form* FormCreate(const char* p_title, T_formCallback escCallback, T_word32 extraData) {
    TraceEnter("FormCreate", TRACE_MODULE, __LINE__);
    F_exitAllForms = FALSE;
    T_form* p_form = static_cast<T_form*>(dos::farmalloc(sizeof(T_form)));
    TRACE_ASSERT(p_form != NULL);
    std::memset(p_form, 0, sizeof(T_form));
    p_form->tag = FORM_TAG;
    p_form->numItems = 1;
    // The title's callback is never left null here, as FormRun calls it on Esc without a check.
    IFormFillItem(&p_form->items[0], FORM_ITEM_TITLE, p_title, NULL,
                  escCallback != NULL ? escCallback : DefaultEscCallback, extraData);
    // Lets a form that was never run be destroyed, and keeps FormChangeText from drawing before
    // there is a layout.
    p_form->isStopped = TRUE;
    p_form->selected = 0;
    TraceLeave();
    return p_form;
}

void FormDestroy(T_form* p_form) {
    TraceEnter("FormDestroy", TRACE_MODULE, __LINE__);
    TRACE_ASSERT(p_form != NULL);
    TRACE_ASSERT(p_form->tag == FORM_TAG);
    TRACE_ASSERT(p_form->isStopped == TRUE);
    // Changed before the memory is released, so that the tag assertions can catch a stale pointer.
    p_form->tag = FORM_DEAD_TAG;
    dos::farfree(p_form);
    TraceLeave();
}

void FormAddDivider(T_form* p_form, const char* p_text) {
    TraceEnter("FormAddDivider", TRACE_MODULE, __LINE__);
    TRACE_ASSERT(p_form != NULL);
    TRACE_ASSERT(p_form->tag == FORM_TAG);
    // The title holds index 0, so the first item added gets 1, and 24 fit after it. Callbacks,
    // FormChangeText and FormGetText use these same indices.
    const T_word16 index = p_form->numItems++;
    TRACE_ASSERT(index < MAX_FORM_ITEMS);
    IFormFillItem(&p_form->items[index], FORM_ITEM_DIVIDER, p_text, NULL, NULL, 0);
    TraceLeave();
}

void FormAddTextDescribe(T_form* p_form, const char* p_text) {
    TraceEnter("FormAddTextDescribe", TRACE_MODULE, __LINE__);
    TRACE_ASSERT(p_form != NULL);
    TRACE_ASSERT(p_form->tag == FORM_TAG);
    const T_word16 index = p_form->numItems++;
    TRACE_ASSERT(index < MAX_FORM_ITEMS);
    IFormFillItem(&p_form->items[index], FORM_ITEM_TEXT_DESCRIBE, p_text, NULL, NULL, 0);
    TraceLeave();
}

void FormAddTextSelect(T_form* p_form, const char* p_text, const char* p_helpText, T_formCallback callback,
                       T_word32 extraData) {
    TraceEnter("FormAddTextSelect", TRACE_MODULE, __LINE__);
    TRACE_ASSERT(p_form != NULL);
    TRACE_ASSERT(p_form->tag == FORM_TAG);
    const T_word16 index = p_form->numItems++;
    TRACE_ASSERT(index < MAX_FORM_ITEMS);
    IFormFillItem(&p_form->items[index], FORM_ITEM_TEXT_SELECT, p_text, p_helpText, callback, extraData);
    TraceLeave();
}

void FormAddTextEdit(T_form* p_form, const char* p_text, const char* p_helpText, T_formCallback callback,
                     T_word32 extraData) {
    TraceEnter("FormAddTextEdit", TRACE_MODULE, __LINE__);
    TRACE_ASSERT(p_form != NULL);
    TRACE_ASSERT(p_form->tag == FORM_TAG);
    const T_word16 index = p_form->numItems++;
    TRACE_ASSERT(index < MAX_FORM_ITEMS);
    IFormFillItem(&p_form->items[index], FORM_ITEM_TEXT_EDIT, p_text, p_helpText, callback, extraData);
    TraceLeave();
}

void FormChangeText(T_form* p_form, T_word16 index, const char* p_text) {
    TraceEnter("FormChangeText", TRACE_MODULE, __LINE__);
    TRACE_ASSERT(p_form != NULL);
    TRACE_ASSERT(p_form->tag == FORM_TAG);
    TRACE_ASSERT(index < MAX_FORM_ITEMS);
    IFormCopyText(p_form->items[index].text, p_text);
    // A stopped form shows the new text at its next FormRun or FormDisplay. The box is not
    // measured again here, so a running form keeps its width.
    if (p_form->isStopped == FALSE) IDrawFormItem(p_form, index);
    TraceLeave();
}

// The pointer leads into the form record itself, so it is valid only until FormDestroy; copy the
// text if it is needed longer.
char* FormGetText(T_form* p_form, T_word16 index) {
    TraceEnter("FormGetText", TRACE_MODULE, __LINE__);
    TRACE_ASSERT(p_form != NULL);
    TRACE_ASSERT(p_form->tag == FORM_TAG);
    TRACE_ASSERT(index < MAX_FORM_ITEMS);
    char* p_text = p_form->items[index].text;
    TraceLeave();
    return p_text;
}

// A callback may call this again for another form, so the loops nest. Each run measures the items
// afresh and puts the selection back on the first selectable one.
void FormRun(T_form* p_form) {
    TraceEnter("FormRun", TRACE_MODULE, __LINE__);
    TRACE_ASSERT(p_form != NULL);
    TRACE_ASSERT(p_form->tag == FORM_TAG);
    p_form->isStopped = FALSE;
    IFormRecalc(p_form);
    ISelectFirst(p_form);
    IFormDraw(p_form);
    // Polls the DOS input status, which idles briefly while no key waits.
    while (p_form->isStopped == FALSE) {
        if (dos::kbhit()) {
            const T_word16 key = IFormReadKey();
            if (key == FORM_KEY_ESC) {
                // Esc goes to the title's callback whichever item is selected; the form closes
                // only if that callback stops it.
                p_form->items[0].callback(p_form, 0, p_form->items[0].extraData);
            } else if (key == FORM_KEY_ENTER) {
                ISelectEnter(p_form);
            } else if (key == FORM_KEY_UP) {
                ISelectPrev(p_form);
            } else if (key == FORM_KEY_DOWN) {
                ISelectNext(p_form);
            } else {
                ISelectOtherKey(p_form, key);
            }
        }
        // Tested after every pass, so an exit requested inside a nested form also ends this loop
        // once the callback returns. Setting isStopped also meets FormDestroy's condition.
        if (F_exitAllForms == TRUE) p_form->isStopped = TRUE;
    }
    TraceLeave();
}

void FormStop(T_form* p_form) {
    TraceEnter("FormStop", TRACE_MODULE, __LINE__);
    TRACE_ASSERT(p_form != NULL);
    TRACE_ASSERT(p_form->tag == FORM_TAG);
    p_form->isStopped = TRUE;
    TraceLeave();
}

// Leaves isStopped and the selection alone and reads no keys, so a form that was only displayed
// can be destroyed straight away.
void FormDisplay(T_form* p_form) {
    IFormRecalc(p_form);
    IFormDraw(p_form);
}

void DefaultEscCallback(T_form* p_form, T_word16, T_word32) {
    TraceEnter("DefaultEscCallback", TRACE_MODULE, __LINE__);
    FormStop(p_form);
    TraceLeave();
}

// Touches no form itself; the nested loops end one after another, the innermost first, as their
// callbacks return.
void FormExitAll() {
    TraceEnter("FormExitAll", TRACE_MODULE, __LINE__);
    F_exitAllForms = TRUE;
    TraceLeave();
}
