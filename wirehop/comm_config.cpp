// COMM: opening the ports from the [serial] settings of config.ini and the connection word
// of the command line.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "common/debugbor.hpp"
#include "common/inifile.hpp"
#include "machine/dos.hpp"
#include "wirehop/comm.hpp"

namespace {

constexpr char TRACE_MODULE[] = "COMM";

constexpr char COMM_CONFIG_FILE[] = "config.ini";
constexpr char COMM_CONFIG_BACKUP[] = "config.bak";
constexpr char COMM_CATEGORY[] = "serial";

struct T_commConnectionWord {
    const char* p_word;
    T_commType portType;
    T_commConnectionType connectionType;  // COMM_CONNECTION_SINGLE leaves the type alone
};

// Compared in this order; the first match counts.
constexpr std::array<T_commConnectionWord, 5> COMM_CONNECTION_WORDS = {{
    {"directmaster", COMM_TYPE_UART, COMM_CONNECTION_DIRECT_MASTER},
    {"dial", COMM_TYPE_UART, COMM_CONNECTION_DIAL},
    {"answer", COMM_TYPE_UART, COMM_CONNECTION_ANSWER},
    {"single", COMM_TYPE_SELF_CLIENT, COMM_CONNECTION_SINGLE},
    {"directslave", COMM_TYPE_UART, COMM_CONNECTION_DIRECT_SLAVE},
}};

constexpr std::array<T_word32, BAUD_RATE_UNKNOWN> COMM_RATE_STEPS = {2400, 9600, 19200, 57600};

// The port settings read from the store, with the defaults put in for missing keys.
struct T_commSettings {
    T_word32 baud = COMM_DEFAULT_BAUD;
    T_word16 ioaddr = COMM_DEFAULT_IOADDR;
    T_word16 irq = COMM_DEFAULT_IRQ;
};

T_truth ICommWordsEqual(const char* p_first, const char* p_second) {
    while (*p_first != '\0' && *p_second != '\0') {
        if (std::tolower(static_cast<unsigned char>(*p_first)) != std::tolower(static_cast<unsigned char>(*p_second))) {
            return FALSE;
        }
        p_first++;
        p_second++;
    }
    return (*p_first == *p_second) ? TRUE : FALSE;
}

// Reads baud, ioaddr and irq; a missing key keeps its default, and one console line names
// the defaults taken. ioaddr is written "0x2F8": its first two characters are skipped.
T_commSettings ICommReadSettings(T_iniFile p_ini) {
    TraceEnter("ICommReadSettings", TRACE_MODULE, __LINE__);
    T_commSettings settings;
    char defaults[80] = "";
    const char* p_value = INIFileGet(p_ini, COMM_CATEGORY, "baud");
    if (p_value != NULL) {
        unsigned long baud = 0;
        std::sscanf(p_value, "%lu", &baud);
        settings.baud = static_cast<T_word32>(baud);
    } else {
        std::snprintf(defaults + std::strlen(defaults), sizeof defaults - std::strlen(defaults), " baud %lu,",
                      static_cast<unsigned long>(COMM_DEFAULT_BAUD));
    }
    // A value that gives no address (an emptied field in setup, no hexadecimal digits, or 0)
    // counts as missing: port address 0 would stop the driver with a failure, even in single
    // player, where no port is used.
    p_value = INIFileGet(p_ini, COMM_CATEGORY, "ioaddr");
    unsigned int ioaddr = 0;
    if (p_value != NULL) std::sscanf(p_value + std::min<std::size_t>(2, std::strlen(p_value)), "%x", &ioaddr);
    if (static_cast<T_word16>(ioaddr) != 0) {
        settings.ioaddr = static_cast<T_word16>(ioaddr);
    } else {
        std::snprintf(defaults + std::strlen(defaults), sizeof defaults - std::strlen(defaults), " ioaddr 0x%X,",
                      COMM_DEFAULT_IOADDR);
    }
    p_value = INIFileGet(p_ini, COMM_CATEGORY, "irq");
    if (p_value != NULL) {
        unsigned int irq = 0;
        std::sscanf(p_value, "%u", &irq);
        settings.irq = static_cast<T_word16>(irq);
    } else {
        std::snprintf(defaults + std::strlen(defaults), sizeof defaults - std::strlen(defaults), " irq %u,",
                      COMM_DEFAULT_IRQ);
    }
    if (defaults[0] != '\0') {
        defaults[std::strlen(defaults) - 1] = '\0';
        dos::printf("No serial settings in CONFIG.INI, using%s.\n", defaults);
    }
    TraceLeave();
    return settings;
}

const T_commConnectionWord* ICommFindWord(const char* p_connectionWord) {
    if (p_connectionWord != NULL) {
        for (const T_commConnectionWord& entry : COMM_CONNECTION_WORDS) {
            if (ICommWordsEqual(p_connectionWord, entry.p_word)) return &entry;
        }
    }
    dos::printf("Warning!  Unknown type of serial connection.\n");
    dos::printf("Defaulting to single player mode.\n");
    return &COMM_CONNECTION_WORDS[3];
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
        dos::printf("Cannot open the serial port at ioaddr 0x%X, irq %u (the irq must be 1 to 7).\n", settings.ioaddr,
                    settings.irq);
    }
    TraceLeave();
}

}  // namespace

T_word16 CommReadConfigFile(const char* p_connectionWord, char* p_phoneNumber) {
    TraceEnter("CommReadConfigFile", TRACE_MODULE, __LINE__);
    TRACE_ASSERT(G_numPorts == 0);
    for (T_commPort& port : G_ports) port = COMM_PORT_BAD;

    T_iniFile p_ini = INIFileOpen(COMM_CONFIG_FILE);
    if (p_ini == INIFILE_BAD) {
        dos::printf("Cannot open CONFIG.INI file!\n");
        dos::printf("Aborting serial driver ... be sure to run correct SETUP.\n");
        dos::exit(1);
    }
    const T_commSettings settings = ICommReadSettings(p_ini);
    const char* p_phone = INIFileGet(p_ini, COMM_CATEGORY, "phonenum");
    std::snprintf(p_phoneNumber, COMM_PHONE_NUMBER_SIZE, "%s", p_phone != NULL ? p_phone : "");

    const T_commConnectionWord* p_entry = ICommFindWord(p_connectionWord);
    if (p_entry->connectionType != COMM_CONNECTION_SINGLE) G_connectionType = p_entry->connectionType;

    const T_word16 baud = ICommBaudIndex(settings.baud);
    ICommAddPort(p_entry->portType, settings, baud);
    if (p_entry->portType == COMM_TYPE_SELF_CLIENT) {
        ICommAddPort(COMM_TYPE_SELF, settings, baud);
        G_clientAndServerExist = TRUE;
    }

    INIFileClose(COMM_CONFIG_BACKUP, p_ini);
    TraceLeave();
    return G_numPorts;
}
