// PACKET: the frame in which game packets travel over the serial line, and the frames the
// game hands the driver. A frame is an 8-byte header (prefix 0xCC, data length, the sender's
// 32-bit id, a 16-bit checksum) followed by up to 72 data bytes; it is recognised by its
// prefix and length and accepted only when its checksum matches.
#pragma once

#include <cstddef>

#include "common/types.hpp"

inline constexpr T_byte8 PACKET_PREFIX = 0xCC;
inline constexpr T_byte8 SHORT_PACKET_LENGTH = 10;
inline constexpr T_byte8 LONG_PACKET_LENGTH = 72;
inline constexpr T_word16 PACKET_HEADER_LENGTH = 8;
// A buffer that receives frames holds the longest one.
inline constexpr T_word16 PACKET_BUFFER_LENGTH = PACKET_HEADER_LENGTH + LONG_PACKET_LENGTH;

// Frames are a wire format: little-endian fields, no padding.
#pragma pack(push, 1)
struct T_packetHeader {
    T_byte8 prefix;
    T_byte8 packetLength;
    T_word32 packetId;
    T_word16 checksum;
};

struct T_shortPacket {
    T_packetHeader header;
    T_byte8 packetData[SHORT_PACKET_LENGTH];
};

struct T_longPacket {
    T_packetHeader header;
    T_byte8 packetData[LONG_PACKET_LENGTH];
};

// Room for the longest frame; header.packetLength of the data bytes are used.
struct T_anyPacket {
    T_packetHeader header;
    T_byte8 packetData[LONG_PACKET_LENGTH];
};
#pragma pack(pop)

static_assert(sizeof(T_packetHeader) == PACKET_HEADER_LENGTH);
static_assert(offsetof(T_packetHeader, packetLength) == 1);
static_assert(offsetof(T_packetHeader, packetId) == 2);
static_assert(offsetof(T_packetHeader, checksum) == 6);
static_assert(offsetof(T_shortPacket, packetData) == PACKET_HEADER_LENGTH);
static_assert(sizeof(T_shortPacket) == 18);
static_assert(offsetof(T_longPacket, packetData) == PACKET_HEADER_LENGTH);
static_assert(sizeof(T_longPacket) == 80);
static_assert(offsetof(T_anyPacket, packetData) == PACKET_HEADER_LENGTH);
static_assert(sizeof(T_anyPacket) == PACKET_BUFFER_LENGTH);

// The frame's checksum: the low 16 bits of packetId plus packetLength, then each data byte
// XORed in at even indices and added at odd ones, all modulo 65536. Private to the module;
// declared here because the sending and receiving halves live in separate files.
T_word16 IPacketComputeChecksum(const T_anyPacket* packet);

// Fills the header of a frame whose packetLength and data are already set: the prefix, the
// given id and the checksum. The sender chooses the id (the driver's send counter, or the
// game's own).
void PacketFillHeader(T_anyPacket* p_anyPacket, T_word32 packetId);

// TRUE when the `size` bytes at p_packet start with a whole, correct frame: the prefix, a
// length of at most 72 that fits in `size`, and a matching checksum.
T_truth PacketCheckFrame(const T_anyPacket* p_packet, T_word16 size);

// Sending: fill the header (the prefix, the next id of the program's send counter, which
// starts at 1, and the checksum) and send the frame on the current port. Each returns 0.
T_sword16 PacketSendShort(T_shortPacket* p_shortPacket);
T_sword16 PacketSendLong(T_longPacket* p_longPacket);
T_sword16 PacketSendAnyLength(T_anyPacket* p_anyPacket);
// By packetLength: 10 short, 72 long, any other up to 72 as it is.
T_sword16 PacketSend(T_anyPacket* p_packet);

// Takes the next frame with a matching checksum from the current port into p_packet (80
// bytes): 0, or -1 when none is complete yet. Garbage before a frame and a frame whose
// checksum does not match are consumed; an incomplete frame stays for a later call.
T_sword16 PacketGet(T_anyPacket* p_packet);
