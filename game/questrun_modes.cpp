// questrun's test modes: echo, ping and the connect/disconnect wrapper. The flood mode is
// in its own file.
#include "game/questrun_modes.hpp"

#include <cstring>
#include <vector>

#include "game/questrun_summary.hpp"
#include "machine/dos.hpp"
#include "machine/pc.hpp"

namespace {

constexpr T_word32 QUEST_MICROSECONDS_PER_SECOND = 1'000'000;
// An echo station sends a frame back only once within this time, so that two echo stations
// on one network do not bounce a frame between them for ever. A pinger never sends one
// frame twice in a run.
constexpr T_word32 QUEST_ECHO_REPEAT_MICROSECONDS = 250'000;
constexpr int QUEST_ECHO_MEMORY = 16;

struct T_questEchoed {
    T_anyPacket frame;
    T_questClock::time_point time;
    T_truth used = FALSE;
};

T_truth IQuestSameFrame(const T_anyPacket& first, const T_anyPacket& second) {
    return std::memcmp(&first, &second, PACKET_HEADER_LENGTH + first.header.packetLength) == 0 ? TRUE : FALSE;
}

// Polls until the echo of `sent` arrives (TRUE) or the time runs out (FALSE). Other frames,
// such as the late echo of a frame already counted lost, are passed over.
T_truth IQuestAwaitEcho(T_questLink* p_link, const T_anyPacket& sent, T_questClock::time_point start,
                        T_word32 timeoutMicroseconds) {
    T_anyPacket reply;
    while (QuestMicrosecondsSince(start) < timeoutMicroseconds) {
        if (QuestLinkReceiveFrame(p_link, &reply)) {
            if (IQuestSameFrame(sent, reply)) return TRUE;
        } else {
            pc::idle();
        }
    }
    return FALSE;
}

T_truth IQuestEchoedLately(const T_questEchoed* p_memory, const T_anyPacket& frame) {
    for (int index = 0; index < QUEST_ECHO_MEMORY; index++) {
        const T_questEchoed& echoed = p_memory[index];
        if (echoed.used && IQuestSameFrame(echoed.frame, frame) &&
            QuestMicrosecondsSince(echoed.time) < QUEST_ECHO_REPEAT_MICROSECONDS)
            return TRUE;
    }
    return FALSE;
}

int IQuestRunConnectOnly(T_questLink* p_link, const T_questOptions& options) {
    T_truth connected = FALSE;
    if (options.p_connectText != nullptr) {
        connected = QuestLinkConnect(p_link, options.p_connectText) == DIRECT_TALK_LINE_STATUS_CONNECTED
                        ? TRUE
                        : FALSE;
    }
    if (options.disconnect) QuestLinkDisconnect(p_link);
    QuestPrintConnectSummary(QuestLinkLineStatus(p_link), connected, options.disconnect);
    return (options.p_connectText == nullptr || connected) ? 0 : 1;
}

int IQuestRunSelectedMode(T_questLink* p_link, const T_questOptions& options) {
    switch (options.mode) {
        case QUEST_MODE_ECHO: return QuestRunEcho(p_link, options);
        case QUEST_MODE_PING: return QuestRunPing(p_link, options);
        case QUEST_MODE_FLOOD: return QuestRunFlood(p_link, options);
        default: return QuestRunChat(p_link);
    }
}

}  // namespace

void QuestBuildFrame(T_anyPacket* p_frame, T_word32 packetId, T_byte8 size) {
    p_frame->header.packetLength = size;
    for (T_byte8 index = 0; index < size; index++) {
        p_frame->packetData[index] = static_cast<T_byte8>(packetId * 7 + index);
    }
    PacketFillHeader(p_frame, packetId);
}

int QuestRunMode(T_questLink* p_link, const T_questOptions& options) {
    if (options.mode == QUEST_MODE_CONNECT) return IQuestRunConnectOnly(p_link, options);

    if (options.p_connectText != nullptr) {
        const T_byte8 status = QuestLinkConnect(p_link, options.p_connectText);
        if (status != DIRECT_TALK_LINE_STATUS_CONNECTED) {
            dos::printf("questrun: connect \"%s\" left line status %d, not connected\n",
                        options.p_connectText, status);
            return 1;
        }
    }
    const int exitCode = IQuestRunSelectedMode(p_link, options);
    if (options.disconnect) QuestLinkDisconnect(p_link);
    return exitCode;
}

int QuestRunEcho(T_questLink* p_link, const T_questOptions& options) {
    const T_word32 timeoutMicroseconds = options.timeoutSeconds * QUEST_MICROSECONDS_PER_SECOND;
    T_questCounts counts;
    T_anyPacket frame;
    T_questEchoed echoed[QUEST_ECHO_MEMORY];
    int nextEchoed = 0;
    T_questClock::time_point lastActivity = T_questClock::now();

    // Ends when the link has been quiet for the timeout: the peer is done.
    while (QuestMicrosecondsSince(lastActivity) < timeoutMicroseconds) {
        if (!QuestLinkReceiveFrame(p_link, &frame)) {
            pc::idle();
            continue;
        }
        counts.received++;
        lastActivity = T_questClock::now();
        // Another echo station's copy of a frame this one has just sent back.
        if (IQuestEchoedLately(echoed, frame)) continue;
        QuestLinkSendFrame(p_link, &frame);
        counts.sent++;
        echoed[nextEchoed] = T_questEchoed{frame, lastActivity, TRUE};
        nextEchoed = (nextEchoed + 1) % QUEST_ECHO_MEMORY;
    }
    counts.bad = p_link->framesBad;
    QuestPrintEchoSummary(counts);
    return 0;
}

int QuestRunPing(T_questLink* p_link, const T_questOptions& options) {
    const T_word32 timeoutMicroseconds = options.timeoutSeconds * QUEST_MICROSECONDS_PER_SECOND;
    T_questCounts counts;
    std::vector<T_word32> roundTrips;
    roundTrips.reserve(options.count);
    T_anyPacket frame;

    for (T_word32 packetId = 1; packetId <= options.count; packetId++) {
        QuestBuildFrame(&frame, packetId, options.size);
        const T_questClock::time_point start = T_questClock::now();
        QuestLinkSendFrame(p_link, &frame);
        counts.sent++;
        if (IQuestAwaitEcho(p_link, frame, start, timeoutMicroseconds)) {
            roundTrips.push_back(QuestMicrosecondsSince(start));
            counts.received++;
        } else {
            counts.lost++;
        }
    }
    counts.bad = p_link->framesBad;
    QuestPrintPingSummary(counts, std::move(roundTrips));
    return counts.lost == 0 ? 0 : 1;
}
