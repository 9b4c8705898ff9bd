// COMM: opening the ports from the [serial] settings of config.ini and the connection word
// of the command line.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "common/config_schema.hpp"
#include "common/debugbor.hpp"
#include "common/inifile.hpp"
#include "machine/dos.hpp"
#include "wirehop/comm.hpp"

namespace {

constexpr char TRACE_MODULE[] = "COMM";

struct T_commConnectionWord {
    const char* p_word;
    T_commType portType;
    T_commConnectionType connectionType;  // COMM_CONNECTION_SINGLE leaves the type alone
};

// Compared in this order; the first match counts.
constexpr std::array<T_commConnectionWord, 5> COMM_CONNECTION_WORDS = {{
    {CONNECTION_WORD_DIRECT_MASTER, COMM_TYPE_UART, COMM_CONNECTION_DIRECT_MASTER},
    {CONNECTION_WORD_DIAL, COMM_TYPE_UART, COMM_CONNECTION_DIAL},
    {CONNECTION_WORD_ANSWER, COMM_TYPE_UART, COMM_CONNECTION_ANSWER},
    {CONNECTION_WORD_SINGLE, COMM_TYPE_SELF_CLIENT, COMM_CONNECTION_SINGLE},
    {CONNECTION_WORD_DIRECT_SLAVE, COMM_TYPE_UART, COMM_CONNECTION_DIRECT_SLAVE},
}};

constexpr std::array<T_word32, BAUD_RATE_UNKNOWN> COMM_RATE_STEPS = {2400, 9600, 19200, 57600};

// The COM ports' base addresses and the IRQs they raise: a port word opens the UART at one
// of these, and a missing irq is the one of its address.
constexpr std::array<T_word16, 4> COMM_PORT_ADDRESSES = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
constexpr std::array<T_word16, 4> COMM_PORT_IRQS = {4, 3, 4, 3};
constexpr T_word32 COMM_MAX_BAUD = 57600;
constexpr T_word32 COMM_MIN_IRQ = 1;
constexpr T_word32 COMM_MAX_IRQ = 7;
constexpr T_word32 COMM_MAX_WORD = 0xFFFF;
constexpr std::size_t COMM_SHOWN_VALUE_SIZE = 21;  // a value quoted in a message: 20 characters
constexpr char COMM_DIGITS[] = "0123456789abcdef";
constexpr T_word32 COMM_NO_DIGIT = 16;

// The port settings read from the store, with the defaults put in for missing keys.
struct T_commSettings {
    T_word32 baud = COMM_DEFAULT_BAUD;
    T_word16 ioaddr = COMM_DEFAULT_IOADDR;
    T_word16 irq = COMM_DEFAULT_IRQ;
};

enum T_commValueState : T_word16 {
    COMM_VALUE_MISSING = 0,
    COMM_VALUE_READ = 1,
    COMM_VALUE_BAD = 2,  // present, but no number of the key's range
};

struct T_commValue {
    T_commValueState state = COMM_VALUE_MISSING;
    T_word32 number = 0;
};

T_truth ICommWordsEqual(const char* p_first, const char* p_second) {
    while (*p_first != '\0' && *p_second != '\0') {
        if (std::tolower(static_cast<unsigned char>(*p_first)) !=
            std::tolower(static_cast<unsigned char>(*p_second))) {
            return FALSE;
        }
        p_first++;
        p_second++;
    }
    return (*p_first == *p_second) ? TRUE : FALSE;
}

// The whole text as a number in the base, blanks around it allowed. Anything else in it, or a
// number above maxNumber, is BAD: digits past maxNumber stop counting, so that a long number
// is refused instead of wrapping into range.
T_commValue ICommReadNumber(const char* p_text, int base, T_word32 maxNumber) {
    T_commValue value;
    if (p_text == NULL) return value;
    while (std::isspace(static_cast<unsigned char>(*p_text))) p_text++;
    T_word16 digits = 0;
    for (;; p_text++, digits++) {
        const char* p_digit = std::strchr(COMM_DIGITS, std::tolower(static_cast<unsigned char>(*p_text)));
        const T_word32 digit = p_digit != NULL ? static_cast<T_word32>(p_digit - COMM_DIGITS) : COMM_NO_DIGIT;
        if (*p_text == '\0' || digit >= static_cast<T_word32>(base)) break;
        value.number = std::min(maxNumber + 1, value.number * static_cast<T_word32>(base) + digit);
    }
    while (std::isspace(static_cast<unsigned char>(*p_text))) p_text++;
    value.state =
        digits > 0 && *p_text == '\0' && value.number <= maxNumber ? COMM_VALUE_READ : COMM_VALUE_BAD;
    return value;
}

// ioaddr is written "0x2F8": the first two characters are skipped. A value that names no
// address (left empty in setup's address field, or 0) counts as missing.
T_commValue ICommReadAddress(const char* p_text) {
    if (p_text == NULL) return T_commValue{};
    const char* p_digits = p_text + std::min<std::size_t>(2, std::strlen(p_text));
    T_commValue value = ICommReadNumber(p_digits, 16, COMM_MAX_WORD);
    const T_truth isBlank = std::strspn(p_digits, " \t") == std::strlen(p_digits) ? TRUE : FALSE;
    if (isBlank == TRUE || (value.state == COMM_VALUE_READ && value.number == 0)) value = T_commValue{};
    return value;
}

// A value quoted in a message: cut to 20 characters, control characters as "?".
void ICommShowValue(const char* p_value, char* p_shown) {
    const T_truth isEmpty = p_value == NULL || p_value[std::strspn(p_value, " \t")] == '\0' ? TRUE : FALSE;
    std::snprintf(p_shown, COMM_SHOWN_VALUE_SIZE, "%s", isEmpty == TRUE ? "(empty)" : p_value);
    for (char* p_char = p_shown; *p_char != '\0'; p_char++) {
        if (std::iscntrl(static_cast<unsigned char>(*p_char))) *p_char = '?';
    }
}

// The index of a COM port's address, or the number of ports when it is none.
std::size_t ICommPortOfAddress(T_word32 address) {
    return static_cast<std::size_t>(
        std::find(COMM_PORT_ADDRESSES.begin(), COMM_PORT_ADDRESSES.end(), address) -
        COMM_PORT_ADDRESSES.begin());
}

void ICommAppendDefault(char* p_defaults, std::size_t size, const char* p_format, unsigned int value) {
    const std::size_t used = std::strlen(p_defaults);
    std::snprintf(p_defaults + used, size - used, p_format, value);
}

// The three [serial] values of the port, as written in the file and as read.
struct T_commReading {
    const char* p_baudText;
    const char* p_ioaddrText;
    const char* p_irqText;
    T_commValue baud;
    T_commValue ioaddr;
    T_commValue irq;
};

// For a word that opens a port: a value that is present but not one the port can take is
// refused with a line of its own, as is an irq without an address (the default address would
// not raise it). TRUE when nothing was refused.
T_truth ICommCheckPortValues(const T_commReading& reading) {
    TraceEnter("ICommCheckPortValues", TRACE_MODULE, __LINE__);
    char shown[COMM_SHOWN_VALUE_SIZE];
    T_truth isAccepted = TRUE;
    if (reading.baud.state == COMM_VALUE_BAD) {
        ICommShowValue(reading.p_baudText, shown);
        dos::printf("Cannot open the serial port at baud %s (the baud must be a number up to %lu).\n", shown,
                    static_cast<unsigned long>(COMM_MAX_BAUD));
        isAccepted = FALSE;
    }
    if (reading.ioaddr.state == COMM_VALUE_BAD ||
        (reading.ioaddr.state == COMM_VALUE_READ &&
         ICommPortOfAddress(reading.ioaddr.number) == COMM_PORT_ADDRESSES.size())) {
        ICommShowValue(reading.p_ioaddrText, shown);
        dos::printf(
            "Cannot open the serial port at ioaddr %s (the address must be a COM port's: 0x3F8, 0x2F8, "
            "0x3E8 or 0x2E8).\n",
            shown);
        isAccepted = FALSE;
    }
    if (reading.irq.state == COMM_VALUE_BAD ||
        (reading.irq.state == COMM_VALUE_READ &&
         (reading.irq.number < COMM_MIN_IRQ || reading.irq.number > COMM_MAX_IRQ))) {
        ICommShowValue(reading.p_irqText, shown);
        const T_word32 address =
            reading.ioaddr.state == COMM_VALUE_READ ? reading.ioaddr.number : COMM_DEFAULT_IOADDR;
        dos::printf("Cannot open the serial port at ioaddr 0x%lX, irq %s (the irq must be 1 to 7).\n",
                    static_cast<unsigned long>(address), shown);
        isAccepted = FALSE;
    }
    if (isAccepted == TRUE && reading.ioaddr.state == COMM_VALUE_MISSING &&
        reading.irq.state == COMM_VALUE_READ && reading.irq.number != COMM_DEFAULT_IRQ) {
        dos::printf("Cannot open the serial port at irq %lu without an ioaddr (choose the port in SETUP).\n",
                    static_cast<unsigned long>(reading.irq.number));
        isAccepted = FALSE;
    }
    TraceLeave();
    return isAccepted;
}

// The values read, and the defaults for the others, which one console line names; a missing
// irq is the one of the address.
void ICommTakeValues(const T_commReading& reading, T_commSettings* p_settings) {
    TraceEnter("ICommTakeValues", TRACE_MODULE, __LINE__);
    char defaults[80] = "";
    if (reading.baud.state == COMM_VALUE_READ)
        p_settings->baud = reading.baud.number;
    else
        ICommAppendDefault(defaults, sizeof defaults, " baud %u,",
                           static_cast<unsigned int>(COMM_DEFAULT_BAUD));
    if (reading.ioaddr.state == COMM_VALUE_READ)
        p_settings->ioaddr = static_cast<T_word16>(reading.ioaddr.number);
    else
        ICommAppendDefault(defaults, sizeof defaults, " ioaddr 0x%X,", COMM_DEFAULT_IOADDR);
    const std::size_t port = ICommPortOfAddress(p_settings->ioaddr);
    if (reading.irq.state == COMM_VALUE_READ) {
        p_settings->irq = static_cast<T_word16>(reading.irq.number);
    } else {
        if (port < COMM_PORT_IRQS.size()) p_settings->irq = COMM_PORT_IRQS[port];
        ICommAppendDefault(defaults, sizeof defaults, " irq %u,", p_settings->irq);
    }
    if (defaults[0] != '\0') {
        defaults[std::strlen(defaults) - 1] = '\0';
        dos::printf("No serial settings in CONFIG.INI, using%s.\n", defaults);
    }
    TraceLeave();
}

// Reads baud, ioaddr and irq into the settings; FALSE when a port was to be opened and a
// value was refused. Without a port (single player) nothing is refused: a value that is no
// number in its range counts as missing.
T_truth ICommReadSettings(T_iniFile p_ini, T_truth opensPort, T_commSettings* p_settings) {
    TraceEnter("ICommReadSettings", TRACE_MODULE, __LINE__);
    T_commReading reading;
    reading.p_baudText = INIFileGet(p_ini, SECTION_SERIAL, KEY_BAUD);
    reading.p_ioaddrText = INIFileGet(p_ini, SECTION_SERIAL, KEY_IO_ADDRESS);
    reading.p_irqText = INIFileGet(p_ini, SECTION_SERIAL, KEY_IRQ);
    reading.baud = ICommReadNumber(reading.p_baudText, 10, COMM_MAX_BAUD);
    reading.ioaddr = ICommReadAddress(reading.p_ioaddrText);
    reading.irq = ICommReadNumber(reading.p_irqText, 10, COMM_MAX_WORD);
    const T_truth isAccepted = opensPort == TRUE ? ICommCheckPortValues(reading) : TRUE;
    if (isAccepted == TRUE) ICommTakeValues(reading, p_settings);
    TraceLeave();
    return isAccepted;
}

// The entry of the connection word, or null for a word that is none of them.
const T_commConnectionWord* ICommFindWord(const char* p_connectionWord) {
    if (p_connectionWord != NULL) {
        for (const T_commConnectionWord& entry : COMM_CONNECTION_WORDS) {
            if (ICommWordsEqual(p_connectionWord, entry.p_word)) return &entry;
        }
    }
    return NULL;
}

// The first rate at least as fast as the value; BAUD_RATE_UNKNOWN above 57600.
T_word16 ICommBaudIndex(T_word32 baud) {
    for (T_word16 index = 0; index < BAUD_RATE_UNKNOWN; index++) {
        if (COMM_RATE_STEPS[index] >= baud) return index;
    }
    return BAUD_RATE_UNKNOWN;
}

void ICommAddPort(T_word16 type, const T_commSettings& settings, T_word16 baud) {
    TraceEnter("ICommAddPort", TRACE_MODULE, __LINE__);
    G_ports[G_numPorts] = CommOpenPort(type, settings.ioaddr, settings.irq, baud);
    if (G_ports[G_numPorts] != COMM_PORT_BAD) {
        G_numPorts++;
    } else {
        dos::printf("Cannot open the serial port at ioaddr 0x%X, irq %u (the irq must be 1 to 7).\n",
                    settings.ioaddr, settings.irq);
    }
    TraceLeave();
}

}  // namespace

T_word16 CommReadConfigFile(const char* p_connectionWord, char* p_phoneNumber) {
    TraceEnter("CommReadConfigFile", TRACE_MODULE, __LINE__);
    TRACE_ASSERT(G_numPorts == 0);
    for (T_commPort& port : G_ports) port = COMM_PORT_BAD;

    T_iniFile p_ini = INIFileOpen(CONFIG_FILE_NAME);
    if (p_ini == INIFILE_BAD) {
        dos::printf("Cannot open CONFIG.INI file!\n");
        dos::printf("Aborting serial driver ... be sure to run correct SETUP.\n");
        dos::exit(1);
    }
    const char* p_phone = INIFileGet(p_ini, SECTION_SERIAL, KEY_PHONE_NUMBER);
    std::snprintf(p_phoneNumber, COMM_PHONE_NUMBER_SIZE, "%s", p_phone != NULL ? p_phone : "");
    // Only the beginning of a file too large was read: the settings may lie in the rest, and
    // the game would not find the memory it needs either. No port is opened.
    if (p_ini->isPartial == TRUE) dos::printf("CONFIG.INI is too large: only its beginning was read.\n");

    const T_commConnectionWord* p_entry = ICommFindWord(p_connectionWord);
    T_commSettings settings;
    const T_truth isAccepted =
        p_ini->isPartial == FALSE &&
                ICommReadSettings(p_ini,
                                  p_entry != NULL && p_entry->portType == COMM_TYPE_UART ? TRUE : FALSE,
                                  &settings) == TRUE
            ? TRUE
            : FALSE;
    if (p_entry == NULL) {
        dos::printf("Warning!  Unknown type of serial connection.\n");
        dos::printf("Defaulting to single player mode.\n");
        p_entry = &COMM_CONNECTION_WORDS[3];
    }
    if (p_entry->connectionType != COMM_CONNECTION_SINGLE) G_connectionType = p_entry->connectionType;

    if (isAccepted == TRUE) {
        const T_word16 baud = ICommBaudIndex(settings.baud);
        ICommAddPort(p_entry->portType, settings, baud);
        if (p_entry->portType == COMM_TYPE_SELF_CLIENT) {
            ICommAddPort(COMM_TYPE_SELF, settings, baud);
            G_clientAndServerExist = TRUE;
        }
    }

    INIFileClose(CONFIG_BACKUP_FILE_NAME, p_ini);
    TraceLeave();
    return G_numPorts;
}
