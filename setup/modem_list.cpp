// MAIN: reading modem.txt. The file has two parts, each ended by a line starting with "*":
// modem lines ("001 Generic Hayes compatible": the number of the modem's initialisation
// string, the name from the fifth character) and the initialisation strings ("01 AT&F": the
// string from the fourth character, numbered by its place).
#include "setup/modem_list.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "machine/dos.hpp"
#include "setup/frame.hpp"

T_modemEntry G_modems[MODEM_MAX_COUNT];
T_word16 G_modemCount = 0;
char G_initStrings[MODEM_MAX_INIT_STRINGS][MODEM_INIT_STRING_SIZE];
T_word16 G_initStringCount = 0;

namespace {

// A line of the file holds at most this many characters with its line end.
constexpr int MODEM_LINE_SIZE = 98;
constexpr T_word16 MODEM_NAME_COLUMN = 4;
constexpr T_word16 MODEM_INIT_STRING_COLUMN = 3;
constexpr char MODEM_PART_END = '*';

constexpr const char* G_modemFileError[] = {
    "   Could not find file MODEM.TXT!",
    ERROR_LINE_INSTALL,
    ERROR_LINE_GAME,
    NULL,
};

// The next line without its line end; the last line of the file is taken also when it has
// none. What a line holds past the longest line of the format is skipped. A NUL byte ends
// the line's text but not the line: whether the line end was read is looked up in the whole
// buffer, which is cleared first. FALSE at the end of the file.
T_truth IReadModemLine(dos::FILE* p_file, char* p_line) {
    std::memset(p_line, 0, MODEM_LINE_SIZE + 1);
    if (dos::fgets(p_line, MODEM_LINE_SIZE + 1, p_file) == NULL) return FALSE;
    char* p_lineEnd = static_cast<char*>(std::memchr(p_line, '\n', MODEM_LINE_SIZE));
    if (p_lineEnd != NULL) {
        *p_lineEnd = '\0';
    } else {
        for (int character = dos::fgetc(p_file); character != EOF && character != '\n';
             character = dos::fgetc(p_file)) {
        }
    }
    return TRUE;
}

// The text from the column on, "" when the line is shorter.
const char* IFrom(const char* p_line, T_word16 column) {
    return std::strlen(p_line) > column ? p_line + column : "";
}

// The text cut to size - 1 characters.
void ICopyCut(char* p_target, const char* p_source, size_t size) {
    const size_t length = strnlen(p_source, size - 1);
    std::memcpy(p_target, p_source, length);
    p_target[length] = '\0';
}

void IAddModem(const char* p_line) {
    T_modemEntry* p_modem = &G_modems[G_modemCount];
    const long number = std::strtol(p_line, NULL, 10);
    p_modem->initIndex =
        number >= 1 && number <= MODEM_MAX_INIT_STRINGS ? static_cast<T_sword16>(number - 1) : -1;
    ICopyCut(p_modem->name, IFrom(p_line, MODEM_NAME_COLUMN), sizeof p_modem->name);
    G_modemCount++;
}

}  // namespace

T_truth LoadModemList() {
    G_modemCount = 0;
    G_initStringCount = 0;
    dos::FILE* p_file = dos::fopen(MODEM_FILE_NAME, "r");
    if (p_file == NULL) {
        ErrorBox(G_modemFileError);
        return FALSE;
    }
    char line[MODEM_LINE_SIZE + 1];
    T_truth isRead = IReadModemLine(p_file, line);
    for (; isRead && line[0] != MODEM_PART_END; isRead = IReadModemLine(p_file, line)) {
        if (G_modemCount < MODEM_MAX_COUNT) IAddModem(line);
    }
    if (isRead) isRead = IReadModemLine(p_file, line);
    for (; isRead && line[0] != MODEM_PART_END; isRead = IReadModemLine(p_file, line)) {
        if (G_initStringCount < MODEM_MAX_INIT_STRINGS) {
            ICopyCut(G_initStrings[G_initStringCount], IFrom(line, MODEM_INIT_STRING_COLUMN),
                     MODEM_INIT_STRING_SIZE);
            G_initStringCount++;
        }
    }
    dos::fclose(p_file);
    return TRUE;
}

const char* ModemGetInitString(T_word16 modem) {
    const T_sword16 initIndex = G_modems[modem].initIndex;
    return initIndex >= 0 && initIndex < G_initStringCount ? G_initStrings[initIndex] : "";
}
