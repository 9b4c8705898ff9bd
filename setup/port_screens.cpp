// MAIN: the four serial port items of a form (COM port, port speed, UART address, IRQ) and
// their choosers, which keep the values in [serial] for wirehop.
#include <cstdio>
#include <cstring>

#include "common/debugbor.hpp"
#include "setup/frame.hpp"
#include "setup/ports.hpp"
#include "setup/schema.hpp"
#include "setup/screens.hpp"
#include "setup/state.hpp"

const T_word16 G_comPortAddresses[PORT_COUNT] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
const T_word16 G_comPortIrqs[PORT_COUNT] = {4, 3, 4, 3};
const char* const G_baudNames[BAUD_COUNT] = {"9600", "14400", "19200", "28800", "38400", "57600"};

namespace {

constexpr const char* TRACE_MODULE = MAIN_MODULE;

// The port items in the order AddPortToForm adds them; a chooser finds the items it updates
// by their distance from its own.
enum T_portItem : T_word16 {
    PORT_ITEM_COM_PORT = 0,
    PORT_ITEM_BAUD = 1,
    PORT_ITEM_IO_ADDRESS = 2,
    PORT_ITEM_IRQ = 3,
    PORT_ITEM_UNKNOWN = 4,
};

struct T_portItemText {
    const char* p_key;
    // Written into the store when the key is missing. The irq is COM2's, as the address is:
    // an irq that does not match the port's would never bring its interrupts.
    const char* p_default;
    const char* p_labelFormat;
    const char* p_help;
    T_formCallback callback;
};

constexpr T_portItemText G_portItemTexts[PORT_ITEM_UNKNOWN] = {
    {KEY_COM_PORT, "COM2", "COM port               [%5s]", "Choose standard COM ports 0-4", COMPortSelect},
    {KEY_BAUD, "9600", "Port speed             [%5s]", "Change the BAUD rate that the port will go at",
     BaudSelect},
    {KEY_IO_ADDRESS, "0x2F8", "UART port address      [%5s]",
     "Directly change the base port address (ADVANCED Feature)", UARTPortSelect},
    {KEY_IRQ, "3", "IRQ Level              [%5s]",
     "Directly change the IRQ level associated with this port  (ADVANCED Feature)", IRQSelect},
};

// The label's text around the value: "[%5s]" takes the value and two brackets.
constexpr T_word16 PORT_LABEL_PREFIX_LENGTH = 24;
constexpr T_word16 PORT_LABEL_MAX_VALUE = FRAME_MAX_ITEM_TEXT - PORT_LABEL_PREFIX_LENGTH - 1;

constexpr const char* G_comPortNames[PORT_COUNT] = {"COM1", "COM2", "COM3", "COM4"};
constexpr const char* G_comPortHelp[PORT_COUNT] = {
    "COM port 1, IO address 0x3F8, IRQ 4",
    "COM port 2, IO address 0x2F8, IRQ 3",
    "COM port 3, IO address 0x3E8, IRQ 4",
    "COM port 4, IO address 0x2E8, IRQ 3",
};

constexpr char CHOOSER_HELP_ABORT[] = "Press ESC to abort";

// The UART address and IRQ choosers: a warning, a list of standard values and a field for a
// value of the player's own, chosen with Enter (extraData ADVANCED_CHOICE_TYPED).
struct T_advancedChooser {
    const char* p_title;
    const char* p_firstLine;
    const char* p_itemFormat;
    const char* p_valueFormat;
    const T_word16* p_values;
    T_word16 valueCount;
    T_portItem item;
    const char* p_editHelp;
};

constexpr T_word32 ADVANCED_CHOICE_TYPED = 4;

constexpr const char* G_advancedWarning[] = {
    "feature.  For most users, selecting",
    "a COM port should be sufficient.",
    "Only change this value if you know",
    "what you are doing.",
};

constexpr T_advancedChooser G_uartChooser = {
    "  Select UART Port  ",   "Changing the UART port is an ADVANCED",
    "UART io address 0x%03X", "0x%03X",
    G_comPortAddresses,       PORT_COUNT,
    PORT_ITEM_IO_ADDRESS,     "Enter user specified address in hexidecimal.",
};

constexpr T_advancedChooser G_irqChooser = {
    "  Select IRQ  ", "Changing the IRQ is an ADVANCED", "IRQ Level %d", "%d", G_comPortIrqs, 2,
    PORT_ITEM_IRQ,    "Enter user specified IRQ.",
};

// The item's label with the value right-aligned in its field. A value too long for a form to
// draw is shown cut; the store keeps it whole.
void IFormatPortLabel(char* p_label, T_word16 size, T_portItem item, const char* p_value) {
    char value[PORT_LABEL_MAX_VALUE + 1];
    std::snprintf(value, sizeof value, "%s", p_value);
    std::snprintf(p_label, size, G_portItemTexts[item].p_labelFormat, value);
}

// Stores the value of a port item and shows it in the item at index.
void IPutPortValue(T_form* p_form, T_word16 index, T_portItem item, const char* p_value) {
    TraceEnter("IPutPortValue", TRACE_MODULE, __LINE__);
    INIFilePut(G_iniFile, SECTION_SERIAL, G_portItemTexts[item].p_key, p_value);
    char label[FORM_ITEM_TEXT_SIZE];
    IFormatPortLabel(label, sizeof label, item, p_value);
    FormChangeText(p_form, index, label);
    TraceLeave();
}

void IAdvancedSelect(const T_advancedChooser& chooser, T_form* p_form, T_word16 index) {
    TraceEnter("IAdvancedSelect", TRACE_MODULE, __LINE__);
    G_choice = -1;
    T_form* p_chooser = FormCreate(chooser.p_title, NULL, 0);
    FormAddTextDescribe(p_chooser, chooser.p_firstLine);
    for (const char* p_line : G_advancedWarning) FormAddTextDescribe(p_chooser, p_line);
    FormAddDivider(p_chooser, "");
    for (T_word16 c = 0; c < chooser.valueCount; c++) {
        char text[FORM_ITEM_TEXT_SIZE];
        std::snprintf(text, sizeof text, chooser.p_itemFormat, chooser.p_values[c]);
        FormAddTextSelect(p_chooser, text, CHOOSER_HELP_ABORT, ChoiceCallback, c);
    }
    FormAddDivider(p_chooser, "");
    FormAddTextDescribe(p_chooser, "User specified:");
    // The field starts with the stored value, cut to what a form can draw.
    const char* p_current = INIFileGet(G_iniFile, SECTION_SERIAL, G_portItemTexts[chooser.item].p_key);
    char current[FRAME_MAX_ITEM_TEXT + 1];
    std::snprintf(current, sizeof current, "%s", p_current != NULL ? p_current : "");
    const T_word16 editIndex = p_chooser->numItems;
    FormAddTextEdit(p_chooser, current, chooser.p_editHelp, ChoiceCallback, ADVANCED_CHOICE_TYPED);
    FormRun(p_chooser);
    if (G_choice != -1) {
        F_changed = TRUE;
        char value[FORM_ITEM_TEXT_SIZE];
        if (G_choice == static_cast<T_sword16>(ADVANCED_CHOICE_TYPED)) {
            std::snprintf(value, sizeof value, "%s", FormGetText(p_chooser, editIndex));
        } else {
            std::snprintf(value, sizeof value, chooser.p_valueFormat, chooser.p_values[G_choice]);
        }
        IPutPortValue(p_form, index, chooser.item, value);
    }
    FormDestroy(p_chooser);
    TraceLeave();
}

}  // namespace

void AddPortToForm(T_form* p_form) {
    TraceEnter("AddPortToForm", TRACE_MODULE, __LINE__);
    for (T_word16 item = PORT_ITEM_COM_PORT; item < PORT_ITEM_UNKNOWN; item++) {
        const T_portItemText& text = G_portItemTexts[item];
        const char* p_value = INIFileGet(G_iniFile, SECTION_SERIAL, text.p_key);
        if (p_value == NULL) {
            INIFilePut(G_iniFile, SECTION_SERIAL, text.p_key, text.p_default);
            p_value = text.p_default;
        }
        char label[FORM_ITEM_TEXT_SIZE];
        IFormatPortLabel(label, sizeof label, static_cast<T_portItem>(item), p_value);
        FormAddTextSelect(p_form, label, text.p_help, text.callback, 0);
    }
    TraceLeave();
}

void COMPortSelect(T_form* p_form, T_word16 index, T_word32 /*extraData*/) {
    TraceEnter("COMPortSelect", TRACE_MODULE, __LINE__);
    G_choice = -1;
    T_form* p_chooser = FormCreate("  Select COM Port  ", NULL, 0);
    for (T_word16 c = 0; c < PORT_COUNT; c++)
        FormAddTextSelect(p_chooser, G_comPortNames[c], G_comPortHelp[c], ChoiceCallback, c);
    FormRun(p_chooser);
    FormDestroy(p_chooser);
    if (G_choice != -1) {
        const T_word16 c = static_cast<T_word16>(G_choice);
        F_changed = TRUE;
        char value[16];
        std::snprintf(value, sizeof value, "COM%d", c + 1);
        IPutPortValue(p_form, index, PORT_ITEM_COM_PORT, value);
        std::snprintf(value, sizeof value, "0x%03X", G_comPortAddresses[c]);
        IPutPortValue(p_form, static_cast<T_word16>(index + PORT_ITEM_IO_ADDRESS), PORT_ITEM_IO_ADDRESS,
                      value);
        std::snprintf(value, sizeof value, "%d", G_comPortIrqs[c]);
        IPutPortValue(p_form, static_cast<T_word16>(index + PORT_ITEM_IRQ), PORT_ITEM_IRQ, value);
    }
    TraceLeave();
}

void BaudSelect(T_form* p_form, T_word16 index, T_word32 /*extraData*/) {
    TraceEnter("BaudSelect", TRACE_MODULE, __LINE__);
    G_choice = -1;
    T_form* p_chooser = FormCreate("  Select Port Speed  ", NULL, 0);
    for (T_word16 c = 0; c < BAUD_COUNT; c++) {
        char text[16];
        std::snprintf(text, sizeof text, "%s baud", G_baudNames[c]);
        FormAddTextSelect(p_chooser, text, CHOOSER_HELP_ABORT, ChoiceCallback, c);
    }
    FormRun(p_chooser);
    FormDestroy(p_chooser);
    if (G_choice != -1) {
        F_changed = TRUE;
        IPutPortValue(p_form, index, PORT_ITEM_BAUD, G_baudNames[G_choice]);
    }
    TraceLeave();
}

void UARTPortSelect(T_form* p_form, T_word16 index, T_word32 /*extraData*/) {
    TraceEnter("UARTPortSelect", TRACE_MODULE, __LINE__);
    IAdvancedSelect(G_uartChooser, p_form, index);
    TraceLeave();
}

void IRQSelect(T_form* p_form, T_word16 index, T_word32 /*extraData*/) {
    TraceEnter("IRQSelect", TRACE_MODULE, __LINE__);
    IAdvancedSelect(G_irqChooser, p_form, index);
    TraceLeave();
}
