// DITALK: the DirectTalk service, the interface between a link driver and the game. The
// driver allocates one shared block, hooks a free software-interrupt vector of 0x60-0x67 and
// hands the block's linear address (the handle) to the game; the game writes a command into
// the block and executes the vector's INT, and the driver's entry runs the callback that the
// driver registered for that command.
#pragma once

#include <cstddef>
#include <vector>

#include "common/types.hpp"
#include "machine/dos.hpp"

inline constexpr T_word32 DIRECT_TALK_TAG = 0xAABBDDCC;
inline constexpr T_word32 DIRECT_TALK_DEAD_TAG = 0x99665544;

inline constexpr T_byte8 DIRECT_TALK_FIRST_VECTOR = 0x60;
inline constexpr T_byte8 DIRECT_TALK_LAST_VECTOR = 0x67;

inline constexpr T_word16 DIRECT_TALK_DATA_SIZE = 256;
inline constexpr T_word16 DIRECT_TALK_ADDRESS_SIZE = 6;

// What the game asks for. Commands 0 and 1 are named from the driver's side: with RECV the
// driver receives a packet from the game, with SEND it sends the game one from the link.
enum T_directTalkCommand : T_byte8 {
    DIRECT_TALK_COMMAND_RECV = 0,
    DIRECT_TALK_COMMAND_SEND = 1,
    DIRECT_TALK_COMMAND_CONNECT = 2,
    DIRECT_TALK_COMMAND_DISCONNECT = 3,
};

// The link's state as the game reads it. Values 4 and 6 are valid but set by no driver.
enum T_directTalkLineStatus : T_byte8 {
    DIRECT_TALK_LINE_STATUS_NONE = 0,
    DIRECT_TALK_LINE_STATUS_TIMEOUT = 1,
    DIRECT_TALK_LINE_STATUS_ABORTED = 2,
    DIRECT_TALK_LINE_STATUS_CONNECTED = 3,
    DIRECT_TALK_LINE_STATUS_DIALING = 5,
    DIRECT_TALK_LINE_STATUS_BUSY = 7,
    DIRECT_TALK_LINE_STATUS_UNKNOWN = 8,
};

enum T_directTalkLinkType : T_byte8 {
    DIRECT_TALK_LINK_TYPE_SINGLE = 0,
    DIRECT_TALK_LINK_TYPE_SERIAL = 2,
    DIRECT_TALK_LINK_TYPE_IPX = 3,
};

// The block shared with the game, byte for byte: an interface format, so no padding.
#pragma pack(push, 1)
struct T_directTalkBlock {
    T_word32 tag;
    T_byte8 vector;
    T_word32 linearAddress;
    T_byte8 command;
    T_byte8 lineStatus;
    T_byte8 data[DIRECT_TALK_DATA_SIZE];
    T_byte8 length;
    T_byte8 packetReady;
    T_byte8 localAddress[DIRECT_TALK_ADDRESS_SIZE];
    T_byte8 linkType;
    T_byte8 destinationAddress[DIRECT_TALK_ADDRESS_SIZE];
};
#pragma pack(pop)
static_assert(sizeof(T_directTalkBlock) == 282);
static_assert(offsetof(T_directTalkBlock, vector) == 4);
static_assert(offsetof(T_directTalkBlock, linearAddress) == 5);
static_assert(offsetof(T_directTalkBlock, command) == 9);
static_assert(offsetof(T_directTalkBlock, lineStatus) == 10);
static_assert(offsetof(T_directTalkBlock, data) == 11);
static_assert(offsetof(T_directTalkBlock, length) == 267);
static_assert(offsetof(T_directTalkBlock, packetReady) == 268);
static_assert(offsetof(T_directTalkBlock, localAddress) == 269);
static_assert(offsetof(T_directTalkBlock, linkType) == 275);
static_assert(offsetof(T_directTalkBlock, destinationAddress) == 276);

// The handle: the block's linear address, passed to the game as "%08lX".
using T_directTalkHandle = T_word32;

// The driver's callbacks. They run inside the game's INT with interrupts disabled.
using T_directTalkRecvCallback = void (*)(T_byte8* p_data, T_word16 length);
using T_directTalkSendCallback = void (*)(T_byte8* p_data, T_byte8* p_length, T_byte8* p_packetReady);
using T_directTalkConnectCallback = void (*)(T_byte8* p_data);
using T_directTalkDisconnectCallback = void (*)();

// Creates the block, hooks the first free vector of 0x60-0x67 and registers the exit
// handler. Ends the program with exit code 1 when there is no memory or no free vector.
T_directTalkHandle DirectTalkInit(T_directTalkRecvCallback p_callRecv, T_directTalkSendCallback p_callSend,
                                  T_directTalkConnectCallback p_callConnect,
                                  T_directTalkDisconnectCallback p_callDisconnect);

// Marks the block dead, gives the vector back and frees the block.
void DirectTalkFinish(T_directTalkHandle handle);

// Prints "line status: %d" and stores a status below DIRECT_TALK_LINE_STATUS_UNKNOWN.
void DirectTalkSetLineStatus(T_byte8 status);

T_byte8 DirectTalkGetLineStatus();
void DirectTalkSetLocalAddress(const T_byte8* p_address);
void DirectTalkGetLocalAddress(T_byte8* p_address);
void DirectTalkSetLinkType(T_byte8 linkType);
T_byte8 DirectTalkGetLinkType();
void DirectTalkSetDestination(const T_byte8* p_address);
void DirectTalkSetBroadcast();
T_byte8* DirectTalkGetDestination();

// Prints "DirectTalk Handle 0x%08lX" on standard output and flushes it, so that the line
// stands before anything the game writes.
void DirectTalkPrintHandle(T_directTalkHandle handle);

// The game's command line as a driver starts it: the game's name and its arguments as the
// driver was given them, then the handle as "%08lX". Arguments() ends with a null pointer,
// for dos::spawnvp.
class T_directTalkGameCommand {
public:
    T_directTalkGameCommand(char* const* p_first, char* const* p_end, T_directTalkHandle handle);
    T_directTalkGameCommand(const T_directTalkGameCommand&) = delete;
    T_directTalkGameCommand& operator=(const T_directTalkGameCommand&) = delete;

    char* const* Arguments() const { return m_arguments.data(); }
    const char* Name() const { return m_arguments.front(); }

private:
    char m_handleText[9];
    std::vector<char*> m_arguments;
};

// Prints six address bytes as "%02X:%02X:%02X:%02X:%02X:%02X", without a line end.
void DirectTalkPrintAddress(dos::FILE* p_stream, const T_byte8* p_address);
