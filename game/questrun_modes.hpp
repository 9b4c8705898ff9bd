// questrun's modes. Each returns the program's exit code: 0 when nothing was lost.
#pragma once

#include "game/questrun_link.hpp"
#include "game/questrun_options.hpp"

// Runs the mode the options name, with the connect before it and the disconnect after it.
int QuestRunMode(T_questLink* p_link, const T_questOptions& options);

int QuestRunEcho(T_questLink* p_link, const T_questOptions& options);
int QuestRunPing(T_questLink* p_link, const T_questOptions& options);
int QuestRunFlood(T_questLink* p_link, const T_questOptions& options);
int QuestRunChat(T_questLink* p_link);

// A frame with `size` data bytes of a pattern that depends on the id, header filled.
void QuestBuildFrame(T_anyPacket* p_frame, T_word32 packetId, T_byte8 size);
