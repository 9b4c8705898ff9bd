// questrun: the stand-in game, a link tester that speaks DirectTalk with the driver that
// started it. The driver's handle is the last argument; options before it choose a mode.
#include "game/questrun_link.hpp"
#include "game/questrun_modes.hpp"
#include "game/questrun_options.hpp"
#include "machine/pc.hpp"

namespace {

constexpr int QUEST_EXIT_NO_SERVICE = 1;
constexpr int QUEST_EXIT_USAGE = 2;

int QuestrunMain(int argc, char** argv) {
    T_questOptions options;
    if (!QuestParseOptions(argc, argv, &options)) return QUEST_EXIT_USAGE;
    T_questLink link;
    if (!QuestLinkAttach(options.p_handleText, &link)) return QUEST_EXIT_NO_SERVICE;
    return QuestRunMode(&link, options);
}

}  // namespace

int main(int argc, char** argv) { return pc::run(argc, argv, QuestrunMain); }
