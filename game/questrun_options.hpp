// questrun's command line: the mode options that come before the DirectTalk handle, which
// is always the last argument.
#pragma once

#include "common/types.hpp"

enum T_questMode : T_byte8 {
    QUEST_MODE_CHAT,     // the interactive link tester (no mode option)
    QUEST_MODE_ECHO,     // send back every frame received
    QUEST_MODE_PING,     // frames answered by an echo, with latency statistics
    QUEST_MODE_FLOOD,    // frames as fast as the link takes them, with throughput
    QUEST_MODE_CONNECT,  // only --connect and/or --disconnect
};

inline constexpr T_word32 QUEST_DEFAULT_TIMEOUT_SECONDS = 5;
inline constexpr T_byte8 QUEST_DEFAULT_SIZE = 32;

struct T_questOptions {
    T_questMode mode = QUEST_MODE_CHAT;
    T_word32 count = 0;  // frames for ping and flood
    T_byte8 size = QUEST_DEFAULT_SIZE;
    const char* p_connectText = nullptr;  // sent with command 2 before the mode runs
    T_truth disconnect = FALSE;           // command 3 after the mode has run
    T_word32 timeoutSeconds = QUEST_DEFAULT_TIMEOUT_SECONDS;
    const char* p_handleText = nullptr;
};

// Reads the arguments into p_options. Arguments that do not begin with "--" are the game's
// further arguments and are ignored. Returns FALSE, after printing why and the usage, when
// the line is not understood.
T_truth QuestParseOptions(int argc, char** argv, T_questOptions* p_options);
