// PACKET: sending frames with the program's send counter, and finding, checking and taking
// frames out of the received byte stream through the port's look-ahead.
#include "wirehop/packet.hpp"

#include "common/debugbor.hpp"
#include "wirehop/comm.hpp"

namespace {

constexpr char TRACE_MODULE[] = "PACKET";

// The id of the next frame sent; never reset.
T_word32 G_packetSendId = 1;

// What PacketGet threw away, for the port's counters: bytes skipped before a prefix (or a
// false prefix), and whole frames whose checksum did not match.
T_word32 G_packetSkippedBytes = 0;
T_word32 G_packetBadFrames = 0;

void IPacketSkipped() {
    G_packetSkippedBytes++;
    CommReportCount("frame bytes skipped", G_packetSkippedBytes);
}

void IPacketFillAndSend(T_anyPacket* p_anyPacket) {
    TraceEnter("IPacketFillAndSend", TRACE_MODULE, __LINE__);
    PacketFillHeader(p_anyPacket, G_packetSendId);
    G_packetSendId++;
    CommSendData(reinterpret_cast<const T_byte8*>(p_anyPacket),
                 static_cast<T_word16>(PACKET_HEADER_LENGTH + p_anyPacket->header.packetLength));
    TraceLeave();
}

// Consumes bytes up to the next prefix byte, which stays; returns what is still available.
T_word16 IPacketSkipToPrefix(T_word16 available) {
    TraceEnter("IPacketSkipToPrefix", TRACE_MODULE, __LINE__);
    T_byte8 looked = 0;
    while (available >= PACKET_HEADER_LENGTH) {
        CommScanData(&looked, 1);
        if (looked == PACKET_PREFIX) break;
        CommReadByte();
        IPacketSkipped();
        available--;
    }
    TraceLeave();
    return available;
}

}  // namespace

T_sword16 PacketSendShort(T_shortPacket* p_shortPacket) {
    TraceEnter("PacketSendShort", TRACE_MODULE, __LINE__);
    TRACE_ASSERT(p_shortPacket != NULL);
    p_shortPacket->header.packetLength = SHORT_PACKET_LENGTH;
    IPacketFillAndSend(reinterpret_cast<T_anyPacket*>(p_shortPacket));
    TraceLeave();
    return 0;
}

T_sword16 PacketSendLong(T_longPacket* p_longPacket) {
    TraceEnter("PacketSendLong", TRACE_MODULE, __LINE__);
    TRACE_ASSERT(p_longPacket != NULL);
    p_longPacket->header.packetLength = LONG_PACKET_LENGTH;
    IPacketFillAndSend(reinterpret_cast<T_anyPacket*>(p_longPacket));
    TraceLeave();
    return 0;
}

T_sword16 PacketSendAnyLength(T_anyPacket* p_anyPacket) {
    TraceEnter("PacketSendAnyLength", TRACE_MODULE, __LINE__);
    TRACE_ASSERT(p_anyPacket != NULL);
    TRACE_ASSERT(p_anyPacket->header.packetLength <= LONG_PACKET_LENGTH);
    IPacketFillAndSend(p_anyPacket);
    TraceLeave();
    return 0;
}

T_sword16 PacketSend(T_anyPacket* p_packet) {
    TraceEnter("PacketSend", TRACE_MODULE, __LINE__);
    T_sword16 result;
    if (p_packet->header.packetLength == SHORT_PACKET_LENGTH) {
        result = PacketSendShort(reinterpret_cast<T_shortPacket*>(p_packet));
    } else if (p_packet->header.packetLength == LONG_PACKET_LENGTH) {
        result = PacketSendLong(reinterpret_cast<T_longPacket*>(p_packet));
    } else {
        TRACE_ASSERT(p_packet->header.packetLength <= LONG_PACKET_LENGTH);
        result = PacketSendAnyLength(p_packet);
    }
    TraceLeave();
    return result;
}

namespace {

enum T_packetFind { PACKET_FOUND, PACKET_BAD, PACKET_INCOMPLETE };

// Looks for a frame among the next `available` bytes, consuming what it passes over and the
// frame it reads; `available` is left at what remains of those bytes.
T_packetFind IPacketFind(T_anyPacket* p_packet, T_word16& available) {
    TraceEnter("IPacketFind", TRACE_MODULE, __LINE__);
    T_packetFind found = PACKET_INCOMPLETE;
    for (;;) {
        available = IPacketSkipToPrefix(available);
        if (available < PACKET_HEADER_LENGTH) break;
        T_byte8 start[2];
        CommScanData(start, 2);
        // A length above 72 marks a false prefix whatever follows, so it is dropped before
        // the frame's completeness is judged: waiting for 80-odd bytes that no sender owes
        // would hold up the real frame behind it.
        if (start[1] > LONG_PACKET_LENGTH) {
            CommReadByte();
            IPacketSkipped();
            available--;
            continue;
        }
        const T_word16 frameLength = static_cast<T_word16>(start[1] + PACKET_HEADER_LENGTH);
        if (frameLength > available) break;
        CommReadData(reinterpret_cast<T_byte8*>(p_packet), frameLength);
        available = static_cast<T_word16>(available - frameLength);
        if (IPacketComputeChecksum(p_packet) == p_packet->header.checksum) {
            found = PACKET_FOUND;
        } else {
            CommReportCount("bad frames", ++G_packetBadFrames);
            found = PACKET_BAD;
        }
        break;
    }
    TraceLeave();
    return found;
}

}  // namespace

// `available` is taken once: bytes that arrive meanwhile wait for the next call, so that a
// call never waits and takes at most one frame. The bytes of a connection that ended (its
// carrier fell) are its own: its whole frames are still taken, but the rest of it is dropped
// before the next connection's bytes are looked at, so that a frame cut short by the end is
// never completed by the next peer's bytes.
T_sword16 PacketGet(T_anyPacket* p_packet) {
    TraceEnter("PacketGet", TRACE_MODULE, __LINE__);
    TRACE_ASSERT(p_packet != NULL);
    T_word16 beforeChange = 0;
    if (CommGetCarrierChange(&beforeChange)) {
        const T_packetFind found = IPacketFind(p_packet, beforeChange);
        if (found != PACKET_INCOMPLETE) {
            TraceLeave();
            return found == PACKET_FOUND ? 0 : -1;
        }
        for (; beforeChange > 0; beforeChange--) {
            CommReadByte();
            IPacketSkipped();
        }
        CommForgetCarrierChange();
    }
    T_word16 available = CommGetReadBufferLength();
    const T_sword16 result = IPacketFind(p_packet, available) == PACKET_FOUND ? 0 : -1;
    TraceLeave();
    return result;
}
