// questrun's command line.
#include "game/questrun_options.hpp"

#include <cstdlib>
#include <cstring>

#include "machine/dos.hpp"
#include "wirehop/packet.hpp"

namespace {

// Walks the arguments between the program name and the handle and fills the options from those
// that begin with "--". An option that takes a value moves the shared index past it, so the loop
// does not read the value as an option. The first error stops the walk, and its message is
// followed by the usage text. Only when all options are read is the connect-only mode worked out.
constexpr T_word32 QUEST_MAX_COUNT = 10'000'000;
constexpr T_word32 QUEST_MAX_TIMEOUT_SECONDS = 86'400;

void IQuestPrintUsage() {
    dos::fprintf(dos::err(),
                 "usage: questrun [--echo | --ping N | --flood N] [--size B] [--connect TEXT]\n"
                 "                [--disconnect] [--timeout S] [game arguments] HANDLE\n"
                 "HANDLE is the DirectTalk handle that the link driver passes: eight hexadecimal digits.\n");
}

// A whole decimal number within [minimum, maximum], or FALSE.
T_truth IQuestReadNumber(const char* p_text, T_word32 minimum, T_word32 maximum, T_word32* p_value) {
    // strtoul would accept leading blanks and a sign, even "-1", so the first character must be a
    // digit.
    if (p_text == nullptr || *p_text < '0' || *p_text > '9') return FALSE;
    char* p_end = nullptr;
    const unsigned long value = std::strtoul(p_text, &p_end, 10);
    // Text left after the digits, as in "12x", is refused. A number too large for strtoul comes
    // back as its largest value and fails the maximum.
    if (*p_end != '\0' || value < minimum || value > maximum) return FALSE;
    *p_value = static_cast<T_word32>(value);
    return TRUE;
}

T_truth IQuestSetMode(T_questOptions* p_options, T_questMode mode) {
    // Any mode already set is refused, so giving --echo twice fails as well.
    if (p_options->mode != QUEST_MODE_CHAT) {
        dos::fprintf(dos::err(), "questrun: choose one of --echo, --ping and --flood\n");
        return FALSE;
    }
    p_options->mode = mode;
    return TRUE;
}

// Reads the option at argv[*p_index] (and its value); FALSE when it is not understood.
T_truth IQuestReadOption(int argc, char** argv, int* p_index, T_questOptions* p_options) {
    const char* p_name = argv[*p_index];
    // The last argument is the handle and never serves as a value. With "--ping 5 HANDLE" argc is
    // 4 and 2 < 3 finds "5"; with "--ping HANDLE" argc is 3 and 2 < 2 fails.
    const char* p_value = (*p_index + 1 < argc - 1) ? argv[*p_index + 1] : nullptr;
    T_word32 number = 0;

    if (std::strcmp(p_name, "--echo") == 0) return IQuestSetMode(p_options, QUEST_MODE_ECHO);
    if (std::strcmp(p_name, "--disconnect") == 0) {
        p_options->disconnect = TRUE;
        return TRUE;
    }
    // An unknown option right before the handle also ends here, not at the unknown option message.
    if (p_value == nullptr) {
        dos::fprintf(dos::err(), "questrun: %s needs a value before the handle\n", p_name);
        return FALSE;
    }
    (*p_index)++;
    if (std::strcmp(p_name, "--connect") == 0) {
        // Keeps a pointer into argv. The value may itself begin with "--"; it is still taken as
        // text.
        p_options->p_connectText = p_value;
        return TRUE;
    }
    if (std::strcmp(p_name, "--ping") == 0 || std::strcmp(p_name, "--flood") == 0) {
        if (!IQuestReadNumber(p_value, 1, QUEST_MAX_COUNT, &number)) {
            dos::fprintf(dos::err(), "questrun: %s takes a frame count from 1 to %lu\n", p_name,
                         static_cast<unsigned long>(QUEST_MAX_COUNT));
            return FALSE;
        }
        p_options->count = number;
        return IQuestSetMode(p_options, p_name[2] == 'p' ? QUEST_MODE_PING : QUEST_MODE_FLOOD);
    }
    if (std::strcmp(p_name, "--size") == 0) {
        if (!IQuestReadNumber(p_value, 0, LONG_PACKET_LENGTH, &number)) {
            dos::fprintf(dos::err(), "questrun: --size takes 0 to %d data bytes\n", LONG_PACKET_LENGTH);
            return FALSE;
        }
        // Zero is allowed and gives frames that are a header alone.
        p_options->size = static_cast<T_byte8>(number);
        return TRUE;
    }
    if (std::strcmp(p_name, "--timeout") == 0) {
        if (!IQuestReadNumber(p_value, 1, QUEST_MAX_TIMEOUT_SECONDS, &number)) {
            dos::fprintf(dos::err(), "questrun: --timeout takes 1 to %lu seconds\n",
                         static_cast<unsigned long>(QUEST_MAX_TIMEOUT_SECONDS));
            return FALSE;
        }
        p_options->timeoutSeconds = number;
        return TRUE;
    }
    dos::fprintf(dos::err(), "questrun: unknown option %s\n", p_name);
    return FALSE;
}

}  // namespace

T_truth QuestParseOptions(int argc, char** argv, T_questOptions* p_options) {
    if (argc < 2) {
        dos::fprintf(dos::err(), "questrun: no DirectTalk handle; a link driver starts questrun\n");
        IQuestPrintUsage();
        return FALSE;
    }
    for (int index = 1; index < argc - 1; index++) {
        if (std::strncmp(argv[index], "--", 2) != 0) continue;
        if (!IQuestReadOption(argc, argv, &index, p_options)) {
            IQuestPrintUsage();
            return FALSE;
        }
    }
    // With a test mode chosen, that mode stays and the connect and disconnect run around it.
    if (p_options->mode == QUEST_MODE_CHAT &&
        (p_options->p_connectText != nullptr || p_options->disconnect)) {
        p_options->mode = QUEST_MODE_CONNECT;
    }
    // Not checked here. A lone "--echo" skips the loop, lands here as the handle and is refused by
    // QuestLinkAttach.
    p_options->p_handleText = argv[argc - 1];
    return TRUE;
}
