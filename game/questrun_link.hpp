// questrun's side of DirectTalk: it finds the driver's block through the handle, checks the
// tag, and makes each request by writing the command into the block and executing the
// block's software interrupt. Packets are frames in the serial frame format, so they pass
// both drivers.
#pragma once

#include "common/types.hpp"
#include "ditalk/ditalk.hpp"
#include "wirehop/packet.hpp"

struct T_questLink {
    T_directTalkBlock* p_block = nullptr;
    T_word32 framesBad = 0;  // delivered by the driver but not a correct frame
};

// Reads the handle (eight hexadecimal digits), checks that the block lies in conventional
// memory and carries the DirectTalk tag and a DirectTalk vector. Prints why and returns
// FALSE when it does not.
T_truth QuestLinkAttach(const char* p_handleText, T_questLink* p_link);

// Command 0: hands the frame (header and packetLength data bytes) to the driver.
void QuestLinkSendFrame(T_questLink* p_link, const T_anyPacket* p_frame);

// Command 1: TRUE when the driver delivered a correct frame, copied to p_frame. Deliveries
// that are no correct frame are counted in framesBad and give FALSE.
T_truth QuestLinkReceiveFrame(T_questLink* p_link, T_anyPacket* p_frame);

// Command 2 with a text (cut to what the data area holds); returns the line status after it.
T_byte8 QuestLinkConnect(T_questLink* p_link, const char* p_text);

// Command 3.
void QuestLinkDisconnect(T_questLink* p_link);

T_byte8 QuestLinkLineStatus(const T_questLink* p_link);
T_byte8 QuestLinkType(const T_questLink* p_link);
const T_byte8* QuestLinkLocalAddress(const T_questLink* p_link);
