// questrun's flood mode: frames go out as fast as the link takes them back. A window of
// frames is kept in flight so that no driver's receive buffers (nine IPX records, the
// serial rings) overflow; each frame's echo opens the window for the next. A frame whose
// echo has not come within the timeout counts as lost. Over IPX a station hears its own
// broadcasts too, and they take receive records like the peer's frames: a window of four
// leaves room for four of each in the nine records.
#include <vector>

#include "game/questrun_modes.hpp"
#include "game/questrun_summary.hpp"
#include "machine/pc.hpp"

namespace {

constexpr T_word32 QUEST_FLOOD_WINDOW = 4;
constexpr T_word32 QUEST_MICROSECONDS_PER_SECOND = 1'000'000;

enum T_questFrameState : T_byte8 { QUEST_FRAME_OPEN, QUEST_FRAME_ANSWERED, QUEST_FRAME_LOST };

struct T_questFlood {
    T_word32 count = 0;
    T_word32 nextId = 1;      // the next frame to send
    T_word32 oldestOpen = 1;  // every frame below it is answered or lost
    T_word32 inFlight = 0;
    std::vector<T_questClock::time_point> sentAt;
    std::vector<T_byte8> state;
    T_questCounts counts;
};

void IQuestFloodSend(T_questLink* p_link, T_questFlood* p_flood, T_byte8 size) {
    T_anyPacket frame;
    while (p_flood->inFlight < QUEST_FLOOD_WINDOW && p_flood->nextId <= p_flood->count) {
        QuestBuildFrame(&frame, p_flood->nextId, size);
        p_flood->sentAt[p_flood->nextId] = T_questClock::now();
        QuestLinkSendFrame(p_link, &frame);
        p_flood->nextId++;
        p_flood->inFlight++;
        p_flood->counts.sent++;
    }
}

// TRUE when the frame was the echo of an open frame of ours.
T_truth IQuestFloodAnswer(T_questFlood* p_flood, const T_anyPacket& reply, T_byte8 size) {
    const T_word32 packetId = reply.header.packetId;
    if (packetId == 0 || packetId >= p_flood->nextId || p_flood->state[packetId] != QUEST_FRAME_OPEN)
        return FALSE;
    T_anyPacket expected;
    QuestBuildFrame(&expected, packetId, size);
    if (reply.header.packetLength != size || reply.header.checksum != expected.header.checksum) return FALSE;
    p_flood->state[packetId] = QUEST_FRAME_ANSWERED;
    p_flood->inFlight--;
    p_flood->counts.received++;
    return TRUE;
}

// Moves past the answered frames and gives up on the oldest ones that waited too long.
void IQuestFloodExpire(T_questFlood* p_flood, T_word32 timeoutMicroseconds) {
    while (p_flood->oldestOpen < p_flood->nextId) {
        const T_word32 packetId = p_flood->oldestOpen;
        if (p_flood->state[packetId] == QUEST_FRAME_OPEN) {
            if (QuestMicrosecondsSince(p_flood->sentAt[packetId]) < timeoutMicroseconds) return;
            p_flood->state[packetId] = QUEST_FRAME_LOST;
            p_flood->inFlight--;
            p_flood->counts.lost++;
        }
        p_flood->oldestOpen++;
    }
}

}  // namespace

int QuestRunFlood(T_questLink* p_link, const T_questOptions& options) {
    const T_word32 timeoutMicroseconds = options.timeoutSeconds * QUEST_MICROSECONDS_PER_SECOND;
    T_questFlood flood;
    flood.count = options.count;
    flood.sentAt.resize(options.count + 1);
    flood.state.assign(options.count + 1, QUEST_FRAME_OPEN);
    const T_questClock::time_point start = T_questClock::now();
    T_word32 elapsedMicroseconds = 0;
    T_anyPacket reply;

    while (flood.oldestOpen <= flood.count) {
        IQuestFloodSend(p_link, &flood, options.size);
        if (QuestLinkReceiveFrame(p_link, &reply)) {
            if (IQuestFloodAnswer(&flood, reply, options.size))
                elapsedMicroseconds = QuestMicrosecondsSince(start);
            continue;
        }
        IQuestFloodExpire(&flood, timeoutMicroseconds);
        pc::idle();
    }
    flood.counts.bad = p_link->framesBad;
    QuestPrintFloodSummary(flood.counts, PACKET_HEADER_LENGTH + options.size, elapsedMicroseconds);
    return flood.counts.lost == 0 ? 0 : 1;
}
