// PACKET: the checksum of a frame, and the header filling and frame check that the sending
// and receiving code (of the driver and of the game) share.
#include "common/debugbor.hpp"
#include "wirehop/packet.hpp"

namespace {
constexpr char TRACE_MODULE[] = "PACKET";
}  // namespace

// Callers bound packetLength to 72 first, because the loop reads that many bytes of packetData.
// For id 0x00010005 and data FF 03, the sum starts at 0x0007, becomes 0x00F8 after the XOR and
// ends at 0x00FB.
T_word16 IPacketComputeChecksum(const T_anyPacket* packet) {
    TraceEnter("IPacketComputeChecksum", TRACE_MODULE, __LINE__);
    TRACE_ASSERT(packet != NULL);

    T_word16 sum = static_cast<T_word16>(packet->header.packetId + packet->header.packetLength);
    for (T_word16 index = 0; index < packet->header.packetLength; index++) {
        const T_byte8 dataByte = packet->packetData[index];
        sum =
            (index % 2 == 1) ? static_cast<T_word16>(sum + dataByte) : static_cast<T_word16>(sum ^ dataByte);
    }

    TraceLeave();
    return sum;
}

void PacketFillHeader(T_anyPacket* p_anyPacket, T_word32 packetId) {
    TraceEnter("PacketFillHeader", TRACE_MODULE, __LINE__);
    TRACE_ASSERT(p_anyPacket != NULL);
    TRACE_ASSERT(p_anyPacket->header.packetLength <= LONG_PACKET_LENGTH);

    p_anyPacket->header.prefix = PACKET_PREFIX;
    p_anyPacket->header.packetId = packetId;
    // Computed last because the sum covers the packetId just stored; the checksum field itself is
    // not summed, so its old content does not matter.
    p_anyPacket->header.checksum = IPacketComputeChecksum(p_anyPacket);

    TraceLeave();
}

T_truth PacketCheckFrame(const T_anyPacket* p_packet, T_word16 size) {
    TraceEnter("PacketCheckFrame", TRACE_MODULE, __LINE__);
    TRACE_ASSERT(p_packet != NULL);

    T_truth isFrame = FALSE;
    // The order matters: size is tested before any header field is read, and both length limits
    // before the checksum walks the data. A size of 18 admits a packetLength of 10 but not 11.
    if (size >= PACKET_HEADER_LENGTH && p_packet->header.prefix == PACKET_PREFIX &&
        p_packet->header.packetLength <= LONG_PACKET_LENGTH &&
        PACKET_HEADER_LENGTH + p_packet->header.packetLength <= size) {
        isFrame = (IPacketComputeChecksum(p_packet) == p_packet->header.checksum) ? TRUE : FALSE;
    }

    TraceLeave();
    return isFrame;
}
