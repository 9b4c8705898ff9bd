// MAIN: the sections and keys of config.ini that setup reads and writes, the connection
// words handed to wirehop, and the reading rules of the [options] values.
#pragma once

#include "common/inifile.hpp"
#include "common/types.hpp"

inline constexpr char CONFIG_FILE_NAME[] = "config.ini";

inline constexpr char SECTION_INSTALL[] = "install";
inline constexpr char KEY_SOUND_SETUP[] = "soundSetup";
inline constexpr char SECTION_OPTIONS[] = "options";
inline constexpr char KEY_MUSIC_TYPE[] = "musicType";
inline constexpr char KEY_BOB_OFF[] = "boboff";
inline constexpr char SECTION_KEYBOARD[] = "keyboard";
inline constexpr char KEY_KEYS1[] = "keys1";
inline constexpr char KEY_KEYS2[] = "keys2";
inline constexpr char SECTION_SERIAL[] = "serial";
inline constexpr char KEY_COM_PORT[] = "comport";
inline constexpr char KEY_BAUD[] = "baud";
inline constexpr char KEY_IO_ADDRESS[] = "ioaddr";
inline constexpr char KEY_IRQ[] = "irq";
inline constexpr char KEY_PHONE_NUMBER[] = "phonenum";
inline constexpr char SECTION_MODEM[] = "modem";
inline constexpr char KEY_MODEM_TYPE[] = "type";
inline constexpr char KEY_INIT_STRING[] = "initstring";
inline constexpr char KEY_HANGUP[] = "hangup";
inline constexpr char KEY_DIAL_PREFIX[] = "dialprefix";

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
