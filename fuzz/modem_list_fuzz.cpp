// Fuzzes the reader of modem.txt, the list of modems and their initialisation strings.
// Beyond crashes it compares what was read with a model of the format: every line of the
// file is one record (a line never reaches into the next), a line counts up to 98 characters
// and up to a NUL, names and strings are cut to their fields, and the tables never take more
// entries than they hold. Every modem's initialisation string is one of the list's, or empty.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.hpp"
#include "setup/modem_list.hpp"

namespace {

constexpr std::size_t kLineSize = 98;

struct Model {
    std::vector<std::pair<long, std::string>> modems;  // the file's number, the name
    std::vector<std::string> initStrings;
};

// The lines as the reader should see them: split at line ends (a last line without one
// counts), each cut to kLineSize characters and at its first NUL.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, std::min(end - start, kLineSize));
        lines.push_back(line.substr(0, line.find('\0')));
        start = end + 1;
    }
    return lines;
}

std::string From(const std::string& line, std::size_t column, std::size_t size) {
    return line.size() > column ? line.substr(column, size - 1) : "";
}

Model Expected(const std::string& text) {
    Model model;
    const std::vector<std::string> lines = Lines(text);
    std::size_t at = 0;
    for (; at < lines.size() && lines[at][0] != '*'; at++) {
        if (model.modems.size() < MODEM_MAX_COUNT)
            model.modems.emplace_back(std::strtol(lines[at].c_str(), nullptr, 10),
                                      From(lines[at], 4, MODEM_NAME_SIZE));
    }
    for (at++; at < lines.size() && lines[at][0] != '*'; at++) {
        if (model.initStrings.size() < MODEM_MAX_INIT_STRINGS)
            model.initStrings.push_back(From(lines[at], 3, MODEM_INIT_STRING_SIZE));
    }
    return model;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool booted = (fuzzing::boot("modem_list_fuzz"), true);
    (void)booted;
    fuzzing::writeDosFile(MODEM_FILE_NAME, data, size);
    fuzzing::require(LoadModemList() == TRUE, "an existing modem.txt is read");

    const Model model = Expected(fuzzing::readDosText(MODEM_FILE_NAME));
    fuzzing::require(G_modemCount == model.modems.size(), "one modem per line of the first part");
    fuzzing::require(G_initStringCount == model.initStrings.size(), "one string per line of the second part");
    for (std::size_t index = 0; index < G_initStringCount; index++) {
        fuzzing::require(strnlen(G_initStrings[index], MODEM_INIT_STRING_SIZE) < MODEM_INIT_STRING_SIZE,
                         "an initialisation string fits its field");
        fuzzing::require(model.initStrings[index] == G_initStrings[index],
                         "an initialisation string as in the file");
    }
    for (T_word16 index = 0; index < G_modemCount; index++) {
        const T_modemEntry& modem = G_modems[index];
        fuzzing::require(strnlen(modem.name, MODEM_NAME_SIZE) < MODEM_NAME_SIZE,
                         "a modem name fits its field");
        fuzzing::require(model.modems[index].second == modem.name, "a modem name as in the file");
        const long number = model.modems[index].first;
        const std::string init = ModemGetInitString(index);
        const bool named = number >= 1 && number <= static_cast<long>(model.initStrings.size());
        fuzzing::require(init == (named ? model.initStrings[static_cast<std::size_t>(number - 1)] : ""),
                         "a modem's string is the one its number names, or none");
    }
    return 0;
}
