// COMM: one byte-stream interface over several kinds of serial port (the UART driver, the
// BIOS serial services, and a pair of in-memory pipes that stand in for a line in single
// player), a look-ahead of up to 200 bytes on each port so that a reader can examine bytes
// before it consumes them, and the opening of the ports from config.ini and the connection
// word.
#pragma once

#include <cstddef>

#include "common/types.hpp"

enum T_commType : T_word16 {
    COMM_TYPE_BIOS_A = 0,
    COMM_TYPE_BIOS_B = 1,
    COMM_TYPE_UART = 2,
    COMM_TYPE_SELF = 3,         // reads G_selfComm, writes G_selfClientComm
    COMM_TYPE_SELF_CLIENT = 4,  // reads G_selfClientComm, writes G_selfComm
    COMM_TYPE_UNKNOWN = 5,
};

enum T_baudRate : T_word16 {
    BAUD_RATE_2400 = 0,
    BAUD_RATE_9600 = 1,
    BAUD_RATE_19200 = 2,
    BAUD_RATE_57600 = 3,
    BAUD_RATE_UNKNOWN = 4,
};

enum T_commConnectionType : T_word16 {
    COMM_CONNECTION_DIRECT_MASTER = 0,
    COMM_CONNECTION_DIRECT_SLAVE = 1,
    COMM_CONNECTION_DIAL = 2,
    COMM_CONNECTION_ANSWER = 3,
    COMM_CONNECTION_SINGLE = 4,
};

inline constexpr T_word16 MAX_SIZE_LOOK_AHEAD = 200;
inline constexpr T_word16 MAX_COMM_PORTS = 64;
inline constexpr T_word16 COMM_SELF_BUFFER_SIZE = 1024;
inline constexpr T_word16 COMM_SELF_INDEX_MASK = 0x3FF;

// The values taken when config.ini or one of its [serial] keys is missing: COM2 as the
// machine has it, at a rate every modem speaks.
inline constexpr T_word32 COMM_DEFAULT_BAUD = 9600;
inline constexpr T_word16 COMM_DEFAULT_IOADDR = 0x2F8;
inline constexpr T_word16 COMM_DEFAULT_IRQ = 3;

// Records live in MemAlloc blocks and are packed as a 16-bit compiler lays them out.
#pragma pack(push, 2)
struct T_commPortStruct {
    T_word16 portType;         // T_commType
    T_word16 biosPort;         // addressOrComNum - 1
    T_word16 addressOrComNum;  // the UART's base address, or the COM number of the BIOS kinds
    T_word16 irq;
    T_word16 baud;  // T_baudRate
    T_word16 uartHandle;
    T_word16 lookAheadStart;  // the oldest byte held
    T_word16 lookAheadEnd;    // where the next fetched byte goes
    T_word16 lookAheadCount;
    T_byte8 lookAhead[MAX_SIZE_LOOK_AHEAD];
};

struct T_selfCommBuffer {
    T_byte8 pipeBuffer[COMM_SELF_BUFFER_SIZE];
    T_word16 pipeCount;
    T_word16 writeIndex;
    T_word16 readIndex;
};
#pragma pack(pop)
static_assert(offsetof(T_commPortStruct, uartHandle) == 10);
static_assert(offsetof(T_commPortStruct, lookAheadCount) == 16);
static_assert(offsetof(T_commPortStruct, lookAhead) == 18);
static_assert(sizeof(T_commPortStruct) == 218);
static_assert(offsetof(T_selfCommBuffer, pipeCount) == 1024);
static_assert(sizeof(T_selfCommBuffer) == 1030);

using T_commPort = T_commPortStruct*;
inline constexpr T_commPort COMM_PORT_BAD = nullptr;

// The module's state, shared by its two source files (and read by the tests).
extern T_commPort G_currentPort;
extern T_commPort G_ports[MAX_COMM_PORTS];
extern T_word16 G_numPorts;
extern T_selfCommBuffer* G_selfComm;
extern T_selfCommBuffer* G_selfClientComm;
extern T_truth G_clientAndServerExist;
extern T_word16 G_connectionType;

// Opens a port of the given kind; it does not become current. COMM_PORT_BAD when the UART
// driver refuses the install (an IRQ outside 1-7, or a UART already installed): the chip is
// then left alone.
T_commPort CommOpenPort(T_word16 type, T_word16 addressOrComNum, T_word16 irq, T_word16 baud);
void CommClosePort(T_commPort port);
// Hands a count of the current port's layers above the driver (the frame parser's) to the
// machine's counters of that port (`[comN] counters` in machine.conf); UART ports only.
void CommReportCount(const char* p_name, T_word32 value);
void CommSetActivePort(T_commPort port);
void CommSetActivePortN(T_word16 numOfPort);
T_word16 CommGetNumberPorts();

// Byte operations on the current port. A byte or -1 when nothing is available.
T_sword16 CommScanByte();
T_sword16 CommReadByte();
void CommSendByte(T_byte8 byte);
// Copies numberBytes bytes of the look-ahead to p_data without consuming them, fetching
// from the device what is missing; positions past the bytes held are zero.
T_word16 CommScanData(T_byte8* p_data, T_word16 numberBytes);
T_word16 CommReadData(T_byte8* p_data, T_word16 numberBytes);
void CommSendData(const T_byte8* p_data, T_word16 numberBytes);
T_word16 CommGetReadBufferLength();
T_word16 CommGetSendBufferLength();
// TRUE when the line's carrier changed (a connection ended or began) at a place the reader
// has not reached yet; *p_before is then how many of the bytes CommGetReadBufferLength
// counts came before the change. UART ports only: the others have no carrier.
T_truth CommGetCarrierChange(T_word16* p_before);
// The reader has dealt with the bytes before the change.
void CommForgetCarrierChange();
// Unreads the last numChar bytes consumed from the look-ahead.
void CommRewindScan(T_word16 numChar);
void CommClearPort();

// Reads [serial] of config.ini, takes the connection word and opens port 0 (and port 1 in
// single player). p_phoneNumber receives the phone number (192 bytes). Returns G_numPorts.
T_word16 CommReadConfigFile(const char* p_connectionWord, char* p_phoneNumber);
void CommCloseAll();

T_word16 CommGetBaudRate();
T_word32 CommConvertBaudTo32(T_word16 baud);
T_word16 ComGetPortType();
T_truth CommCheckClientAndServerExist();
T_word16 CommGetConnectionType();

// The length of the phone number buffer that CommReadConfigFile fills.
inline constexpr T_word16 COMM_PHONE_NUMBER_SIZE = 192;
