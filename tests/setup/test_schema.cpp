// The reading rules of the [options] values that setup shows.
#include <gtest/gtest.h>

#include <string>

#include "common/inifile.hpp"
#include "setup/schema.hpp"
#include "tests/support/scratch.hpp"

namespace {

// Checks how the music type and the head bobbing switch are read from stored text that may be
// missing, out of range or no number. The music type goes by the two lowest bits, where bit 0
// means CD even with bit 1 set: 258 leaves 2, MIDI, and 7 leaves 3, CD. Bobbing is off only for
// the value 1.
TEST(Options, MusicTypeAndHeadBobbingFollowTheirReadingRules) {
    testsupport::ScratchDirectory scratch;
    const struct {
        const char* stored;  // null: the key is missing
        T_byte8 musicType;
        T_truth bobOff;
    } cases[] = {
        {nullptr, MUSIC_TYPE_NONE, FALSE}, {"0", MUSIC_TYPE_NONE, FALSE},
        {"1", MUSIC_TYPE_CD, TRUE},        {"2", MUSIC_TYPE_MIDI, FALSE},
        {"7", MUSIC_TYPE_CD, FALSE},       {"256", MUSIC_TYPE_NONE, FALSE},
        {"258", MUSIC_TYPE_MIDI, FALSE},   {"yes", MUSIC_TYPE_NONE, FALSE},
        {"-1", MUSIC_TYPE_CD, FALSE},      {"99999999999999999999", MUSIC_TYPE_CD, FALSE},
    };
    for (const auto& optionCase : cases) {
        T_iniFile p_ini = INIFileOpen(CONFIG_FILE_NAME);
        if (optionCase.stored != nullptr) {
            INIFilePut(p_ini, SECTION_OPTIONS, KEY_MUSIC_TYPE, optionCase.stored);
            INIFilePut(p_ini, SECTION_OPTIONS, KEY_BOB_OFF, optionCase.stored);
        }
        const std::string name = optionCase.stored != nullptr ? optionCase.stored : "(missing)";
        EXPECT_EQ(SchemaGetMusicType(p_ini), optionCase.musicType) << name;
        EXPECT_EQ(SchemaGetBobOff(p_ini), optionCase.bobOff) << name;
        // Closed under another name, so that the next case again opens an empty store.
        INIFileClose("unused.ini", p_ini);
    }
}

}  // namespace
