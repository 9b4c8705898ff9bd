// MAIN: the connection words and the reading rules of the [options] values.
#include "setup/schema.hpp"

#include <cstdlib>

const char* const G_connectionNames[CONNECTION_TYPE_COUNT] = {
    CONNECTION_WORD_DIRECT_MASTER, CONNECTION_WORD_DIAL,         CONNECTION_WORD_ANSWER,
    CONNECTION_WORD_SINGLE,        CONNECTION_WORD_DIRECT_SLAVE,
};

namespace {

// The stored decimal number as atoi reads it (leading blanks, a sign, digits up to the first
// other character), without atoi's undefined result for a number out of range; 0 when the key
// is missing.
long ISchemaGetNumber(T_iniFile p_ini, const char* p_category, const char* p_key) {
    const char* p_value = INIFileGet(p_ini, p_category, p_key);
    return p_value == NULL ? 0 : std::strtol(p_value, NULL, 10);
}

}  // namespace

T_byte8 SchemaGetMusicType(T_iniFile p_ini) {
    const T_byte8 musicType = static_cast<T_byte8>(
        static_cast<unsigned long>(ISchemaGetNumber(p_ini, SECTION_OPTIONS, KEY_MUSIC_TYPE)));
    return musicType > MUSIC_TYPE_MIDI ? MUSIC_TYPE_CD : musicType;
}

T_truth SchemaGetBobOff(T_iniFile p_ini) {
    return ISchemaGetNumber(p_ini, SECTION_OPTIONS, KEY_BOB_OFF) == 1 ? TRUE : FALSE;
}
