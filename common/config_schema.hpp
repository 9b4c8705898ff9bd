// The game's configuration file: its name, and the sections and keys that setup writes and
// the link drivers read, named once so that a key cannot be spelt two ways. Also the
// connection words with which setup starts wirehop.
#pragma once

inline constexpr char CONFIG_FILE_NAME[] = "config.ini";
// Where wirehop leaves the settings it read, when it closes the file.
inline constexpr char CONFIG_BACKUP_FILE_NAME[] = "config.bak";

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

// wirehop's first argument: the kind of link to make.
inline constexpr char CONNECTION_WORD_DIRECT_MASTER[] = "directmaster";
inline constexpr char CONNECTION_WORD_DIAL[] = "dial";
inline constexpr char CONNECTION_WORD_ANSWER[] = "answer";
inline constexpr char CONNECTION_WORD_SINGLE[] = "single";
inline constexpr char CONNECTION_WORD_DIRECT_SLAVE[] = "directslave";
