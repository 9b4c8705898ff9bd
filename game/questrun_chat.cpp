// questrun's interactive mode: shows the link, lets the user connect, sends each typed line
// as a frame and shows the lines that arrive from the other player. Lines are read from
// standard input as they come (the console may be line-buffered by the terminal).
#include <cstring>

#include "game/questrun_modes.hpp"
#include "machine/dos.hpp"

namespace {

// Polls the link and the keyboard in turn until the user quits. Waiting frames are printed first,
// then at most one key goes into the line buffer of the shared chat state. Enter ends that buffer
// as a string, which is then run as a command or sent as one frame.
constexpr int QUEST_KEY_BACKSPACE = 0x08;
constexpr int QUEST_KEY_DELETE = 0x7F;
constexpr int QUEST_KEY_ESCAPE = 0x1B;
constexpr int QUEST_KEY_CTRL_C = 0x03;
constexpr int QUEST_KEY_END_OF_INPUT = 0x1A;  // what DOS reads when redirected input ends

struct T_questChat {
    T_questLink* p_link = nullptr;
    T_word32 nextId = 1;
    // One byte longer than the longest line, so the terminator written on Enter still fits when
    // lineLength has reached LONG_PACKET_LENGTH.
    char line[LONG_PACKET_LENGTH + 1] = {};
    T_word16 lineLength = 0;
    T_truth quit = FALSE;
};

const char* IQuestLinkTypeName(T_byte8 linkType) {
    switch (linkType) {
        case DIRECT_TALK_LINK_TYPE_SINGLE: return "single player";
        case DIRECT_TALK_LINK_TYPE_SERIAL: return "serial or modem link";
        case DIRECT_TALK_LINK_TYPE_IPX: return "IPX network";
        default: return "unknown";
    }
}

void IQuestShowLink(const T_questLink* p_link) {
    dos::printf("questrun: link type %d (%s), local address ", QuestLinkType(p_link),
                IQuestLinkTypeName(QuestLinkType(p_link)));
    DirectTalkPrintAddress(dos::out(), QuestLinkLocalAddress(p_link));
    dos::printf(", line status %d\n", QuestLinkLineStatus(p_link));
}

// The terminator is not sent, so the receiver has to go by packetLength. Each line uses up one id,
// starting from 1.
void IQuestSendLine(T_questChat* p_chat) {
    T_anyPacket frame;
    frame.header.packetLength = static_cast<T_byte8>(p_chat->lineLength);
    std::memcpy(frame.packetData, p_chat->line, p_chat->lineLength);
    PacketFillHeader(&frame, p_chat->nextId++);
    QuestLinkSendFrame(p_chat->p_link, &frame);
}

// Needs a terminated line. Commands are compared before the link type is looked at, so /quit works
// in single player too. On a link, text that matches no command, such as a mistyped "/quti", is
// sent to the peer.
void IQuestRunLine(T_questChat* p_chat) {
    const char* p_line = p_chat->line;
    if (std::strcmp(p_line, "/quit") == 0) {
        p_chat->quit = TRUE;
    } else if (std::strncmp(p_line, "/connect ", 9) == 0 || std::strcmp(p_line, "/answer") == 0) {
        // The second character tells the two commands apart. For /connect the text starts after
        // the nine characters of "/connect ", so "/connect 555" passes on "555".
        const char* p_text = p_line[1] == 'a' ? "ANSWER" : p_line + 9;
        dos::printf("questrun: connecting (%s) ...\n", p_text);
        dos::printf("questrun: line status %d\n", QuestLinkConnect(p_chat->p_link, p_text));
    } else if (std::strcmp(p_line, "/disconnect") == 0) {
        QuestLinkDisconnect(p_chat->p_link);
        dos::printf("questrun: disconnected, line status %d\n", QuestLinkLineStatus(p_chat->p_link));
    } else if (QuestLinkType(p_chat->p_link) == DIRECT_TALK_LINK_TYPE_SINGLE) {
        dos::printf("questrun: single player: there is nobody to send to\n");
    } else if (p_chat->lineLength > 0) {
        IQuestSendLine(p_chat);
    }
}

void IQuestTakeKey(T_questChat* p_chat, int key) {
    if (key == QUEST_KEY_ESCAPE || key == QUEST_KEY_CTRL_C || key == QUEST_KEY_END_OF_INPUT) {
        p_chat->quit = TRUE;
    } else if (key == '\r' || key == '\n') {
        p_chat->line[p_chat->lineLength] = '\0';
        IQuestRunLine(p_chat);
        p_chat->lineLength = 0;
    } else if (key == QUEST_KEY_BACKSPACE || key == QUEST_KEY_DELETE) {
        // Only the length shrinks; the old character stays in the buffer until the next key or the
        // terminator overwrites it.
        if (p_chat->lineLength > 0) p_chat->lineLength--;
    } else if (key >= ' ' && p_chat->lineLength < LONG_PACKET_LENGTH) {
        p_chat->line[p_chat->lineLength++] = static_cast<char>(key);
    }
}

// A frame that fails its check ends the loop just as an empty link does; frames behind it wait for
// the next turn of QuestRunChat.
void IQuestShowPeerLines(T_questChat* p_chat) {
    T_anyPacket frame;
    while (QuestLinkReceiveFrame(p_chat->p_link, &frame)) {
        // The data carries no terminator, so the precision keeps the print within packetLength
        // bytes.
        dos::printf("peer: %.*s\n", frame.header.packetLength,
                    reinterpret_cast<const char*>(frame.packetData));
    }
}

}  // namespace

int QuestRunChat(T_questLink* p_link) {
    T_questChat chat;
    chat.p_link = p_link;
    IQuestShowLink(p_link);
    if (QuestLinkType(p_link) == DIRECT_TALK_LINK_TYPE_SINGLE) {
        dos::printf("questrun: single player: there is no link. Type /quit or press Esc to leave.\n");
    } else {
        dos::printf(
            "questrun: type a line and press Enter to send it. /connect NUMBER dials, /answer waits for a "
            "call,\n          /disconnect hangs up, /quit or Esc leaves.\n");
    }
    while (!chat.quit) {
        if (QuestLinkType(p_link) != DIRECT_TALK_LINK_TYPE_SINGLE) IQuestShowPeerLines(&chat);
        // kbhit is asked first because getch would wait for a key and hold up the peer's lines.
        if (dos::kbhit()) IQuestTakeKey(&chat, dos::getch());
    }
    dos::printf("questrun: bye\n");
    return 0;
}
