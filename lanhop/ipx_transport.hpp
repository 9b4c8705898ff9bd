// The IPX transport of lanhop: one IPX socket, nine receive records kept posted, one send
// record, and a sequence number in front of every packet so that receivers hand packets to
// the game oldest first. Reached through the resident IPX services (INT 7Ah).
#pragma once

#include <cstddef>

#include "common/types.hpp"
#include "machine/pc.hpp"

inline constexpr T_word16 IPX_SOCKET = 0x869C;
inline constexpr int IPX_RECORD_COUNT = 10;  // record 0 sends, records 1 to 9 receive
inline constexpr T_word16 IPX_BUFFER_SIZE = 546;
inline constexpr T_word16 IPX_HEADER_SIZE = 30;
inline constexpr T_word16 IPX_NODE_SIZE = 6;
// What a packet carries besides the game's bytes: the header, the sequence number and the
// four filler bytes that follow the data in the send buffer.
inline constexpr T_word16 IPX_PACKET_OVERHEAD = 38;

// An event control block with one fragment descriptor, as IPX defines it.
struct T_ipxEcb {
    pc::FarPtr link;
    pc::FarPtr eventServiceRoutine;
    T_byte8 inUse;
    T_byte8 completionCode;
    T_word16 socket;  // network order
    T_byte8 ipxWorkspace[4];
    T_byte8 driverWorkspace[12];
    T_byte8 immediateAddress[IPX_NODE_SIZE];
    T_word16 fragmentCount;
    pc::FarPtr fragmentAddress;
    T_word16 fragmentSize;
};

// The IPX header; every multi-byte field in network order.
struct T_ipxHeader {
    T_word16 checksum;
    T_word16 packetLength;
    T_byte8 transportControl;
    T_byte8 packetType;
    T_byte8 destinationNetwork[4];
    T_byte8 destinationNode[IPX_NODE_SIZE];
    T_word16 destinationSocket;
    T_byte8 sourceNetwork[4];
    T_byte8 sourceNode[IPX_NODE_SIZE];
    T_word16 sourceSocket;
};

// One record: the ECB, and the 546-byte buffer its fragment points at (header and body).
struct T_ipxRecord {
    T_ipxEcb ecb;
    T_ipxHeader header;
    T_word32 sequence;  // little-endian, the sender's packet number
    T_byte8 data[IPX_BUFFER_SIZE - IPX_HEADER_SIZE - 4];
};

static_assert(sizeof(T_ipxEcb) == 42);
static_assert(sizeof(T_ipxHeader) == 30);
static_assert(sizeof(T_ipxRecord) == 588);
static_assert(offsetof(T_ipxEcb, inUse) == 8);
static_assert(offsetof(T_ipxEcb, socket) == 10);
static_assert(offsetof(T_ipxEcb, immediateAddress) == 28);
static_assert(offsetof(T_ipxEcb, fragmentCount) == 34);
static_assert(offsetof(T_ipxEcb, fragmentAddress) == 36);
static_assert(offsetof(T_ipxEcb, fragmentSize) == 40);
static_assert(offsetof(T_ipxHeader, destinationNode) == 10);
static_assert(offsetof(T_ipxHeader, sourceNode) == 22);
static_assert(offsetof(T_ipxRecord, header) == 42);
static_assert(offsetof(T_ipxRecord, sequence) == 72);
static_assert(offsetof(T_ipxRecord, data) == 76);

// Detects IPX, opens the socket, prints the address, posts the receive records and
// prepares the send record. FALSE when no IPX is present: then nothing else is done.
T_truth IPXStart();
void IPXStop();
T_truth IPXIsStarted();

T_word16 OpenSocket(T_word16 socket);
void CloseSocket(T_word16 socket);
void ListenForPacket(T_ipxRecord* p_record);
T_byte8* GetInternetAddress();

// Copies the oldest received packet's game bytes to p_data (the DirectTalk block's data
// area); TRUE when it came from another station.
T_truth GetPacket(T_byte8* p_data);
void SendPacket(const T_byte8* p_data, T_byte8 n);

void NodeToText(const T_byte8* p_node, char* p_text);
T_word16 SwapWord(T_word16 value);

// The records and counters, for the transport's tests.
T_ipxRecord* IPXRecords();
T_word32 IPXSendSequence();
