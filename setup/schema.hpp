// MAIN: the connection types that setup hands to wirehop, and the reading rules of the
// [options] values. The sections and keys of config.ini are in common/config_schema.hpp.
#pragma once

#include "common/config_schema.hpp"
#include "common/inifile.hpp"
#include "common/types.hpp"

// The connection words of wirehop, indexed by connection type.
inline constexpr T_word32 CONNECTION_TYPE_COUNT = 5;
inline constexpr T_word32 CONNECTION_TYPE_DIRECT_MASTER = 0;
inline constexpr T_word32 CONNECTION_TYPE_DIAL = 1;
inline constexpr T_word32 CONNECTION_TYPE_ANSWER = 2;
inline constexpr T_word32 CONNECTION_TYPE_SINGLE = 3;
inline constexpr T_word32 CONNECTION_TYPE_DIRECT_SLAVE = 4;
extern const char* const G_connectionNames[CONNECTION_TYPE_COUNT];

// The music types of [options] musicType.
inline constexpr T_byte8 MUSIC_TYPE_NONE = 0;
inline constexpr T_byte8 MUSIC_TYPE_CD = 1;
inline constexpr T_byte8 MUSIC_TYPE_MIDI = 2;

// The stored number as decimal, its low 8 bits taken unsigned; anything above MIDI counts as
// music from the CD drive. A missing key reads as 0, no music.
T_byte8 SchemaGetMusicType(T_iniFile p_ini);

// TRUE when [options] boboff is 1 (head bobbing off). A missing key, like any other value,
// leaves head bobbing on.
T_truth SchemaGetBobOff(T_iniFile p_ini);
