// questrun's side of DirectTalk.
#include "game/questrun_link.hpp"

#include <cstring>

#include "machine/dos.hpp"
#include "machine/pc.hpp"

namespace {

// Turns the handle text into a pointer to the driver's block and then makes each request through
// that block. QuestLinkAttach has to succeed first, since the other functions use p_block
// unchecked. A request puts its data and command into the block, raises the block's interrupt and
// reads the answer from the same block. Each call may therefore overwrite what the last one left
// there.
constexpr int QUEST_HANDLE_DIGITS = 8;

// Eight hexadecimal digits, either case, and nothing else.
T_truth IQuestReadHandle(const char* p_text, T_word32* p_handle) {
    T_word32 value = 0;
    int digits = 0;
    for (; p_text[digits] != '\0'; digits++) {
        const char character = p_text[digits];
        T_word32 digit = 0;
        if (character >= '0' && character <= '9') {
            digit = static_cast<T_word32>(character - '0');
        } else if (character >= 'A' && character <= 'F') {
            digit = static_cast<T_word32>(character - 'A' + 10);
        } else if (character >= 'a' && character <= 'f') {
            digit = static_cast<T_word32>(character - 'a' + 10);
        } else {
            return FALSE;
        }
        // Refuses a ninth digit before it can push the first one out of the 32-bit value.
        if (digits == QUEST_HANDLE_DIGITS) return FALSE;
        // Each digit moves the earlier ones up by four bits: "0000001F" gives 1, then 1 * 16 + 15
        // = 31.
        value = value * 16 + digit;
    }
    // Catches texts that ended early, the empty one included; *p_handle is left unwritten.
    if (digits != QUEST_HANDLE_DIGITS) return FALSE;
    *p_handle = value;
    return TRUE;
}

// Data and length must be in the block before this is called, as the interrupt hands control to
// the driver at once.
void IQuestCall(T_questLink* p_link, T_byte8 command) {
    p_link->p_block->command = command;
    pc::Registers registers;
    pc::int86(p_link->p_block->vector, registers);
}

}  // namespace

T_truth QuestLinkAttach(const char* p_handleText, T_questLink* p_link) {
    T_word32 handle = 0;
    if (!IQuestReadHandle(p_handleText, &handle)) {
        dos::fprintf(dos::err(), "questrun: \"%s\" is no DirectTalk handle (eight hexadecimal digits)\n",
                     p_handleText);
        return FALSE;
    }
    // A handle is read by hand as often as it is passed by a driver: nothing is read at it
    // before it is known to lie in conventional memory.
    if (handle == 0 || handle > pc::kConventionalTop - sizeof(T_directTalkBlock)) {
        // The block's size is taken off the top in the test above, so the whole block has to fit
        // below it, not just its first byte.
        dos::fprintf(dos::err(), "questrun: handle %08lX lies outside conventional memory\n",
                     static_cast<unsigned long>(handle));
        return FALSE;
    }
    auto* p_block = static_cast<T_directTalkBlock*>(pc::hostPointer(handle));
    if (p_block->tag != DIRECT_TALK_TAG) {
        dos::fprintf(dos::err(),
                     "questrun: no DirectTalk service at handle %08lX (start questrun from a link driver)\n",
                     static_cast<unsigned long>(handle));
        return FALSE;
    }
    // IQuestCall executes whatever interrupt number stands here, so it is held to the DirectTalk
    // range before the block is accepted.
    if (p_block->vector < DIRECT_TALK_FIRST_VECTOR || p_block->vector > DIRECT_TALK_LAST_VECTOR) {
        dos::fprintf(dos::err(),
                     "questrun: the DirectTalk block at %08lX names vector 0x%02X, outside 0x60-0x67\n",
                     static_cast<unsigned long>(handle), p_block->vector);
        return FALSE;
    }
    // Set only after every check has passed; a failed attach leaves the link as it was.
    p_link->p_block = p_block;
    return TRUE;
}

// The command names take the driver's side: the driver receives what questrun sends. The header
// must be filled in beforehand, because packetLength decides how much is copied, and the frame
// must fit the block's data area.
void QuestLinkSendFrame(T_questLink* p_link, const T_anyPacket* p_frame) {
    const T_word16 frameLength = PACKET_HEADER_LENGTH + p_frame->header.packetLength;
    std::memcpy(p_link->p_block->data, p_frame, frameLength);
    p_link->p_block->length = static_cast<T_byte8>(frameLength);
    IQuestCall(p_link, DIRECT_TALK_COMMAND_RECV);
}

T_truth QuestLinkReceiveFrame(T_questLink* p_link, T_anyPacket* p_frame) {
    IQuestCall(p_link, DIRECT_TALK_COMMAND_SEND);
    if (p_link->p_block->packetReady != 1) return FALSE;

    // The driver reports 80 for every frame; the frame's own header tells its size.
    const auto* p_delivered = reinterpret_cast<const T_anyPacket*>(p_link->p_block->data);
    // Checked before the copy, whose size comes from the delivered header itself.
    if (!PacketCheckFrame(p_delivered, DIRECT_TALK_DATA_SIZE)) {
        p_link->framesBad++;
        return FALSE;
    }
    std::memcpy(p_frame, p_delivered, PACKET_HEADER_LENGTH + p_delivered->header.packetLength);
    return TRUE;
}

T_byte8 QuestLinkConnect(T_questLink* p_link, const char* p_text) {
    std::memset(p_link->p_block->data, 0, DIRECT_TALK_DATA_SIZE);
    // Copies at most one byte less than the area holds, so the last zero from memset always ends
    // the text.
    std::strncpy(reinterpret_cast<char*>(p_link->p_block->data), p_text, DIRECT_TALK_DATA_SIZE - 1);
    IQuestCall(p_link, DIRECT_TALK_COMMAND_CONNECT);
    return p_link->p_block->lineStatus;
}

void QuestLinkDisconnect(T_questLink* p_link) { IQuestCall(p_link, DIRECT_TALK_COMMAND_DISCONNECT); }

T_byte8 QuestLinkLineStatus(const T_questLink* p_link) { return p_link->p_block->lineStatus; }

T_byte8 QuestLinkType(const T_questLink* p_link) { return p_link->p_block->linkType; }

// Points into the driver's block, not to a copy.
const T_byte8* QuestLinkLocalAddress(const T_questLink* p_link) { return p_link->p_block->localAddress; }
