// COMM: the port table, the device operations of each port kind, and the look-ahead that
// lets a reader scan bytes before it consumes them.
#include "wirehop/comm.hpp"

#include <array>
#include <cstring>

#include "common/debugbor.hpp"
#include "common/memory.hpp"
#include "machine/pc.hpp"
#include "wirehop/uart.hpp"

// Gives the program one byte-stream interface over serial BIOS ports, a directly driven UART and
// two in-memory pipes that join a client and a server in the same machine. A port is opened first
// and then made active; from then on reads, scans and sends act on G_currentPort through the
// operations copied into G_device. Received bytes pass through a look-ahead ring kept in the port
// itself, so switching between ports loses nothing that was scanned but not yet read. Reads empty
// that ring before they ask the device, which keeps the bytes in order. Opening a port neither
// enters it in G_ports nor makes it active.
T_selfCommBuffer* G_selfComm = nullptr;
T_selfCommBuffer* G_selfClientComm = nullptr;

T_commPort G_currentPort = COMM_PORT_BAD;
// Only the first G_numPorts entries count: CommSetActivePortN checks its index against that number
// and CommCloseAll closes exactly those.
T_commPort G_ports[MAX_COMM_PORTS];
T_word16 G_numPorts = 0;
T_truth G_clientAndServerExist = FALSE;
T_word16 G_connectionType = COMM_CONNECTION_SINGLE;

namespace {

constexpr char TRACE_MODULE[] = "COMM";

// Indexed by the baud code kept in a port. COMM_BIOS_RATE_CODES must keep the same order, since
// both are looked up with the same code: position 1 is 9600 here and rate code 7 there.
constexpr std::array<T_word32, BAUD_RATE_UNKNOWN> COMM_BAUD_RATES = {2400, 9600, 19200, 57600};
constexpr std::array<T_byte8, BAUD_RATE_UNKNOWN> COMM_BIOS_RATE_CODES = {5, 7, 8, 10};

// The BIOS serial services and their functions.
constexpr T_byte8 BIOS_SERIAL_INTERRUPT = 0x14;
constexpr T_byte8 BIOS_SERIAL_SEND = 0x01;
constexpr T_byte8 BIOS_SERIAL_RECEIVE = 0x02;
constexpr T_byte8 BIOS_SERIAL_EXTENDED_INIT = 0x04;
constexpr T_byte8 BIOS_SERIAL_RECEIVE_COUNT = 0x0A;
constexpr T_byte8 BIOS_SERIAL_SEND_SPACE = 0x12;
constexpr T_byte8 BIOS_SERIAL_SEND_SIZE = 0x1B;
constexpr T_byte8 BIOS_SERIAL_TIMED_OUT = 0x80;
constexpr T_byte8 BIOS_SERIAL_FAILED = 0xFF;
constexpr T_byte8 BIOS_EIGHT_DATA_BITS = 3;

// In the 8250's modem control register bit 0 raises DTR and bit 1 raises RTS.
constexpr T_byte8 UART_DTR_RTS = 0x03;
// In the line control register bits 0-1 set mean eight data bits; bit 2 clear means one stop bit
// and bit 3 clear no parity.
constexpr T_byte8 UART_EIGHT_NONE_ONE = 0x03;

// The four device operations of a port kind; CommSetActivePort loads those of the current
// port's kind.
struct T_commDevice {
    T_sword16 (*readByte)();
    void (*writeByte)(T_byte8 byte);
    T_word16 (*readCount)();
    T_word16 (*writeCount)();
};

// Works on the current port, so CommSetActivePort must have run. Each caller picks its result out
// of the returned registers: AH for a status, AL for a byte, AX or BX for a count.
pc::Registers IBiosCall(T_byte8 function, T_byte8 value) {
    pc::Registers r;
    r.ah() = function;
    r.al() = value;
    r.dx = G_currentPort->biosPort;
    pc::int86(BIOS_SERIAL_INTERRUPT, r);
    return r;
}

T_sword16 IBiosReadByte() {
    pc::Registers r = IBiosCall(BIOS_SERIAL_RECEIVE, 0);
    // Bit 7 of AH reports a timeout, taken here as "no byte". The result is wider than a byte so
    // that a received 0xFF comes back as 255 and stays distinct from -1.
    return (r.ah() & BIOS_SERIAL_TIMED_OUT) != 0 ? -1 : r.al();
}

void IBiosWriteByte(T_byte8 byte) { IBiosCall(BIOS_SERIAL_SEND, byte); }

T_word16 IBiosReadCount() { return IBiosCall(BIOS_SERIAL_RECEIVE_COUNT, 0).ax; }

// The BIOS tells the buffer's size and its free space, so the bytes still waiting are the
// difference: size 1024 with 1000 free gives 24.
T_word16 IBiosWriteCount() {
    const T_word16 size = IBiosCall(BIOS_SERIAL_SEND_SIZE, 0).bx;
    return static_cast<T_word16>(size - IBiosCall(BIOS_SERIAL_SEND_SPACE, 0).ax);
}

T_sword16 IUartDeviceReadByte() {
    // The count is checked first so that an empty ring gives -1, the same "no byte" answer as the
    // other port kinds.
    if (UartGetReadCount(G_currentPort->uartHandle) == 0) return -1;
    return UartGetByte(G_currentPort->uartHandle);
}

void IUartDeviceWriteByte(T_byte8 byte) { UartPutByte(G_currentPort->uartHandle, byte); }

T_word16 IUartDeviceReadCount() { return UartGetReadCount(G_currentPort->uartHandle); }

T_word16 IUartDeviceWriteCount() { return UartGetWriteCount(G_currentPort->uartHandle); }

// Equal read and write indexes can mean an empty or a full pipe, so pipeCount decides. Wrapping
// with a mask works only while the buffer size is a power of two and the mask is one less.
T_sword16 IPipeRead(T_selfCommBuffer* p_pipe) {
    if (p_pipe->pipeCount == 0) return -1;
    const T_byte8 byte = p_pipe->pipeBuffer[p_pipe->readIndex];
    p_pipe->readIndex = (p_pipe->readIndex + 1) & COMM_SELF_INDEX_MASK;
    p_pipe->pipeCount--;
    return byte;
}

// A full pipe drops the byte: nothing may wait in single player.
void IPipeWrite(T_selfCommBuffer* p_pipe, T_byte8 byte) {
    if (p_pipe->pipeCount == COMM_SELF_BUFFER_SIZE) return;
    p_pipe->pipeBuffer[p_pipe->writeIndex] = byte;
    p_pipe->writeIndex = (p_pipe->writeIndex + 1) & COMM_SELF_INDEX_MASK;
    p_pipe->pipeCount++;
}

// Each pipe belongs to the side that reads it: the self port reads G_selfComm and writes
// G_selfClientComm, and the client port does the reverse. Opening a port creates only the pipe it
// reads, so both ports must be open before either one sends or asks for its send count.
T_sword16 ISelfReadByte() { return IPipeRead(G_selfComm); }
void ISelfWriteByte(T_byte8 byte) { IPipeWrite(G_selfClientComm, byte); }
T_word16 ISelfReadCount() { return G_selfComm->pipeCount; }
// What this side has sent and the other side has not yet taken out of its pipe.
T_word16 ISelfWriteCount() { return G_selfClientComm->pipeCount; }

T_sword16 ISelfClientReadByte() { return IPipeRead(G_selfClientComm); }
void ISelfClientWriteByte(T_byte8 byte) { IPipeWrite(G_selfComm, byte); }
T_word16 ISelfClientReadCount() { return G_selfClientComm->pipeCount; }
T_word16 ISelfClientWriteCount() { return G_selfComm->pipeCount; }

// The row is chosen by portType, so the rows must follow the order of the COMM_TYPE values. A new
// type without a row would get null pointers, as the array's size comes from COMM_TYPE_UNKNOWN and
// not from the rows written here.
constexpr std::array<T_commDevice, COMM_TYPE_UNKNOWN> COMM_DEVICES = {{
    {IBiosReadByte, IBiosWriteByte, IBiosReadCount, IBiosWriteCount},
    {IBiosReadByte, IBiosWriteByte, IBiosReadCount, IBiosWriteCount},
    {IUartDeviceReadByte, IUartDeviceWriteByte, IUartDeviceReadCount, IUartDeviceWriteCount},
    {ISelfReadByte, ISelfWriteByte, ISelfReadCount, ISelfWriteCount},
    {ISelfClientReadByte, ISelfClientWriteByte, ISelfClientReadCount, ISelfClientWriteCount},
}};

// Holds null pointers until CommSetActivePort fills it together with G_currentPort. That is why
// the public routines assert a current port before they call through it.
T_commDevice G_device = {};

T_selfCommBuffer* ICommNewPipe() {
    auto* p_pipe = static_cast<T_selfCommBuffer*>(MemAlloc(sizeof(T_selfCommBuffer)));
    TRACE_ASSERT(p_pipe != NULL);
    // All zero is a valid empty pipe: both indexes at the start and a count of 0.
    std::memset(p_pipe, 0, sizeof(T_selfCommBuffer));
    return p_pipe;
}

// Programs the UART of a new port; FALSE when the driver refused the install.
T_truth ICommOpenUart(T_commPort newPort) {
    TraceEnter("ICommOpenUart", TRACE_MODULE, __LINE__);
    newPort->uartHandle = UartInstall(newPort->addressOrComNum, newPort->irq);
    // A handle of 0 means the install was refused; the rate and line settings need a valid handle,
    // so they are skipped.
    if (newPort->uartHandle != 0) {
        UartSetBaudRate(newPort->uartHandle, COMM_BAUD_RATES[newPort->baud]);
        UartSetModemControl(newPort->uartHandle, UART_DTR_RTS);
        UartSetLineControl(newPort->uartHandle, UART_EIGHT_NONE_ONE);
    }
    TraceLeave();
    return newPort->uartHandle != 0 ? TRUE : FALSE;
}

// Unlike the UART path, a failure is not returned to CommOpenPort but reported through TraceFail.
void ICommOpenBios(T_commPort newPort) {
    TraceEnter("ICommOpenBios", TRACE_MODULE, __LINE__);
    pc::Registers r;
    r.ah() = BIOS_SERIAL_EXTENDED_INIT;
    // The zeros ask for no break signal, no parity (BH) and one stop bit (BL).
    r.al() = 0;
    r.bh() = 0;
    r.bl() = 0;
    r.ch() = BIOS_EIGHT_DATA_BITS;
    r.cl() = COMM_BIOS_RATE_CODES[newPort->baud];
    r.dx = newPort->biosPort;
    pc::int86(BIOS_SERIAL_INTERRUPT, r);
    if (r.ah() == BIOS_SERIAL_FAILED) TraceFail("r.h.ah != 0xFF", TRACE_MODULE, __LINE__);
    TraceLeave();
}

// Adds at the end of the ring, and lookAheadCount tells full from empty when start and end meet.
// The slot being overwritten is the one consumed longest ago, so the bytes read most recently stay
// available to CommRewindScan.
void ICommLookAheadAppend(T_byte8 byte) {
    TRACE_ASSERT(G_currentPort->lookAheadCount < MAX_SIZE_LOOK_AHEAD);
    G_currentPort->lookAhead[G_currentPort->lookAheadEnd] = byte;
    G_currentPort->lookAheadEnd = (G_currentPort->lookAheadEnd + 1) % MAX_SIZE_LOOK_AHEAD;
    G_currentPort->lookAheadCount++;
}

}  // namespace

// Returns the new port, or COMM_PORT_BAD when the UART could not be installed. addressOrComNum is
// a COM number counted from 1 for the BIOS kinds and the address handed to UartInstall for a UART;
// it must be nonzero for the self ports too, although they do not use it.
T_commPort CommOpenPort(T_word16 type, T_word16 addressOrComNum, T_word16 irq, T_word16 baud) {
    TraceEnter("CommOpenPort", TRACE_MODULE, __LINE__);
    TRACE_ASSERT(type < COMM_TYPE_UNKNOWN);
    TRACE_ASSERT(baud < BAUD_RATE_UNKNOWN);
    TRACE_ASSERT(addressOrComNum != 0);

    T_commPort newPort = static_cast<T_commPort>(MemAlloc(sizeof(T_commPortStruct)));
    TRACE_ASSERT(newPort != NULL);
    // Clearing the block also leaves the look-ahead empty, with start, end and count all 0.
    std::memset(newPort, 0, sizeof(T_commPortStruct));
    newPort->portType = type;
    // The BIOS numbers its ports from 0, so COM1 becomes 0 and COM2 becomes 1.
    newPort->biosPort = static_cast<T_word16>(addressOrComNum - 1);
    newPort->addressOrComNum = addressOrComNum;
    newPort->irq = irq;
    newPort->baud = baud;

    switch (type) {
        case COMM_TYPE_BIOS_A:
        case COMM_TYPE_BIOS_B: ICommOpenBios(newPort); break;
        case COMM_TYPE_UART:
            if (!ICommOpenUart(newPort)) {
                MemFree(newPort);
                newPort = COMM_PORT_BAD;
            }
            break;
        case COMM_TYPE_SELF:
            // The pipe is a single global, so a second self port would replace the first one's
            // pipe and lose its memory; the old port has to be closed first.
            TRACE_ASSERT(G_selfComm == NULL);
            G_selfComm = ICommNewPipe();
            break;
        default:
            TRACE_ASSERT(G_selfClientComm == NULL);
            G_selfClientComm = ICommNewPipe();
            break;
    }

    TraceLeave();
    return newPort;
}

// Releases what the port's kind owns and then the port itself, so the caller's pointer is dead
// afterwards. Closing a self port frees the pipe the other side writes to, so the other side must
// not send after this.
void CommClosePort(T_commPort port) {
    TraceEnter("CommClosePort", TRACE_MODULE, __LINE__);
    TRACE_ASSERT(port != COMM_PORT_BAD);
    switch (port->portType) {
        case COMM_TYPE_BIOS_A:
        case COMM_TYPE_BIOS_B: break;
        case COMM_TYPE_UART: UartUninstall(port->uartHandle); break;
        case COMM_TYPE_SELF:
            MemFree(G_selfComm);
            G_selfComm = nullptr;
            break;
        case COMM_TYPE_SELF_CLIENT:
            MemFree(G_selfClientComm);
            G_selfClientComm = nullptr;
            break;
        default: TRACE_ASSERT(FALSE);
    }
    // Without this, later calls would pass their check for a current port and use freed memory.
    if (port == G_currentPort) G_currentPort = COMM_PORT_BAD;
    MemFree(port);
    TraceLeave();
}

// Does nothing when no port is active or the active one is not a UART, so it may be called at any
// time.
void CommReportCount(const char* p_name, T_word32 value) {
    if (G_currentPort != COMM_PORT_BAD && G_currentPort->portType == COMM_TYPE_UART) {
        pc::reportDriverCount(G_currentPort->addressOrComNum, p_name, value);
    }
}

// The port and its operations change together; a port paired with another kind's operations would
// use the wrong handle or pipe.
void CommSetActivePort(T_commPort port) {
    TraceEnter("CommSetActivePort", TRACE_MODULE, __LINE__);
    TRACE_ASSERT(port != COMM_PORT_BAD);
    if (port->portType >= COMM_TYPE_UNKNOWN) TRACE_ASSERT(FALSE);
    G_currentPort = port;
    G_device = COMM_DEVICES[port->portType];
    TraceLeave();
}

void CommSetActivePortN(T_word16 numOfPort) {
    TraceEnter("CommSetActivePortN", TRACE_MODULE, __LINE__);
    TRACE_ASSERT(numOfPort < G_numPorts);
    CommSetActivePort(G_ports[numOfPort]);
    TraceLeave();
}

T_word16 CommGetNumberPorts() {
    TraceEnter("CommGetNumberPorts", TRACE_MODULE, __LINE__);
    TraceLeave();
    return G_numPorts;
}

// Peeks at the next byte, or returns -1 when none waits. A byte fetched from the device is parked
// in the look-ahead, so repeated scans give the same byte until CommReadByte takes it.
T_sword16 CommScanByte() {
    TraceEnter("CommScanByte", TRACE_MODULE, __LINE__);
    TRACE_ASSERT(G_currentPort != COMM_PORT_BAD);
    T_sword16 byte;
    if (G_currentPort->lookAheadCount > 0) {
        byte = G_currentPort->lookAhead[G_currentPort->lookAheadStart];
    } else {
        byte = G_device.readByte();
        if (byte != -1) ICommLookAheadAppend(static_cast<T_byte8>(byte));
    }
    TraceLeave();
    return byte;
}

T_sword16 CommReadByte() {
    TraceEnter("CommReadByte", TRACE_MODULE, __LINE__);
    TRACE_ASSERT(G_currentPort != COMM_PORT_BAD);
    T_sword16 byte;
    if (G_currentPort->lookAheadCount > 0) {
        // Only the start and the count move; the byte stays in its slot, which is what lets
        // CommRewindScan bring it back.
        byte = G_currentPort->lookAhead[G_currentPort->lookAheadStart];
        G_currentPort->lookAheadStart = (G_currentPort->lookAheadStart + 1) % MAX_SIZE_LOOK_AHEAD;
        G_currentPort->lookAheadCount--;
    } else {
        // A byte taken straight from the device is not stored in the look-ahead, so only bytes
        // that were scanned before being read can be rewound.
        byte = G_device.readByte();
    }
    TraceLeave();
    return byte;
}

void CommSendByte(T_byte8 byte) {
    TraceEnter("CommSendByte", TRACE_MODULE, __LINE__);
    TRACE_ASSERT(G_currentPort != COMM_PORT_BAD);
    G_device.writeByte(byte);
    TraceLeave();
}

// Copies the next bytes without consuming them, and fetches from the device only what the
// look-ahead lacks. The result is numberBytes even when fewer have arrived, with zeros in the
// missing places: with 2 bytes held, 2 more in the device and 5 asked for, p_data gets 4 bytes and
// a 0, and 5 is returned.
T_word16 CommScanData(T_byte8* p_data, T_word16 numberBytes) {
    TraceEnter("CommScanData", TRACE_MODULE, __LINE__);
    TRACE_ASSERT(G_currentPort != COMM_PORT_BAD);
    TRACE_ASSERT(numberBytes < MAX_SIZE_LOOK_AHEAD);
    TRACE_ASSERT(p_data != NULL);
    while (G_currentPort->lookAheadCount < numberBytes) {
        const T_sword16 byte = G_device.readByte();
        if (byte == -1) break;
        ICommLookAheadAppend(static_cast<T_byte8>(byte));
    }
    T_word16 position = G_currentPort->lookAheadStart;
    for (T_word16 index = 0; index < numberBytes; index++) {
        p_data[index] = (index < G_currentPort->lookAheadCount) ? G_currentPort->lookAhead[position] : 0;
        position = (position + 1) % MAX_SIZE_LOOK_AHEAD;
    }
    TraceLeave();
    return numberBytes;
}

// Consumes up to numberBytes without waiting and returns how many were stored. The rest of p_data
// is left untouched, where CommScanData would fill it with zeros.
T_word16 CommReadData(T_byte8* p_data, T_word16 numberBytes) {
    TraceEnter("CommReadData", TRACE_MODULE, __LINE__);
    TRACE_ASSERT(G_currentPort != COMM_PORT_BAD);
    TRACE_ASSERT(p_data != NULL);
    T_word16 stored = 0;
    while (stored < numberBytes) {
        const T_sword16 byte = CommReadByte();
        if (byte == -1) break;
        p_data[stored++] = static_cast<T_byte8>(byte);
    }
    TraceLeave();
    return stored;
}

void CommSendData(const T_byte8* p_data, T_word16 numberBytes) {
    TraceEnter("CommSendData", TRACE_MODULE, __LINE__);
    TRACE_ASSERT(p_data != NULL);
    TRACE_ASSERT(G_currentPort != COMM_PORT_BAD);
    for (T_word16 index = 0; index < numberBytes; index++) CommSendByte(p_data[index]);
    TraceLeave();
}

T_word16 CommGetReadBufferLength() {
    TraceEnter("CommGetReadBufferLength", TRACE_MODULE, __LINE__);
    TRACE_ASSERT(G_currentPort != COMM_PORT_BAD);
    // Scanned bytes have left the device but are still unread, so they are added to the device's
    // own count.
    const T_word16 length = static_cast<T_word16>(G_device.readCount() + G_currentPort->lookAheadCount);
    TRACE_ASSERT(length < 8000);
    TraceLeave();
    return length;
}

T_word16 CommGetSendBufferLength() {
    TraceEnter("CommGetSendBufferLength", TRACE_MODULE, __LINE__);
    TRACE_ASSERT(G_currentPort != COMM_PORT_BAD);
    const T_word16 length = G_device.writeCount();
    TraceLeave();
    return length;
}

// The driver counts in bytes taken from its ring; the reader has consumed those less what
// still waits in the look-ahead.
T_truth CommGetCarrierChange(T_word16* p_before) {
    TRACE_ASSERT(G_currentPort != COMM_PORT_BAD);
    TRACE_ASSERT(p_before != NULL);
    // Only the UART driver tracks the carrier; for other kinds *p_before is left unset.
    if (G_currentPort->portType != COMM_TYPE_UART) return FALSE;
    T_sword32 inRing = 0;
    if (!UartGetCarrierChange(G_currentPort->uartHandle, &inRing)) return FALSE;
    // With 5 bytes ahead of the change in the ring and 3 in the look-ahead, the reader has 8 to
    // go. The driver's figure can be negative once its bytes were taken past the change: -3 with 2
    // in the look-ahead gives -1, so the reader is beyond it.
    const T_sword32 before = inRing + G_currentPort->lookAheadCount;
    if (before <= 0) {
        UartForgetCarrierChange(G_currentPort->uartHandle);  // already passed
        return FALSE;
    }
    *p_before = static_cast<T_word16>(before);
    return TRUE;
}

void CommForgetCarrierChange() {
    TRACE_ASSERT(G_currentPort != COMM_PORT_BAD);
    if (G_currentPort->portType == COMM_TYPE_UART) UartForgetCarrierChange(G_currentPort->uartHandle);
}

// Bytes consumed from the look-ahead are still in its storage: moving the start back and
// counting them again unreads them, and the look-ahead stays whole.
void CommRewindScan(T_word16 numChar) {
    TraceEnter("CommRewindScan", TRACE_MODULE, __LINE__);
    TRACE_ASSERT(G_currentPort != COMM_PORT_BAD);
    // The free slots just before the start hold the bytes consumed last, and there are as many
    // free slots as the ring's size less the count. Going back further would run into unread
    // bytes.
    TRACE_ASSERT(G_currentPort->lookAheadCount + numChar <= MAX_SIZE_LOOK_AHEAD);
    // Adding the ring's size first keeps the sum from going below zero before the remainder is
    // taken. With start 5 and count 2, rewinding 3 gives start 2 and count 5; the end does not
    // move.
    G_currentPort->lookAheadStart =
        (G_currentPort->lookAheadStart + MAX_SIZE_LOOK_AHEAD - numChar) % MAX_SIZE_LOOK_AHEAD;
    G_currentPort->lookAheadCount += numChar;
    TraceLeave();
}

// Reads and discards until the device and the look-ahead are both empty, so bytes that arrive
// during the loop are dropped as well.
void CommClearPort() {
    TraceEnter("CommClearPort", TRACE_MODULE, __LINE__);
    TRACE_ASSERT(G_currentPort != COMM_PORT_BAD);
    while (CommGetReadBufferLength() != 0) CommReadByte();
    TraceLeave();
}

// Closing the active port on the way also clears G_currentPort. The table entries keep their old
// pointers, and the count of 0 is what puts them out of use.
void CommCloseAll() {
    TraceEnter("CommCloseAll", TRACE_MODULE, __LINE__);
    for (T_word16 index = 0; index < G_numPorts; index++) CommClosePort(G_ports[index]);
    G_numPorts = 0;
    TraceLeave();
}

// Returns the baud code, not a rate in bits per second; CommConvertBaudTo32 turns it into one, for
// example code 2 into 19200.
T_word16 CommGetBaudRate() {
    TraceEnter("CommGetBaudRate", TRACE_MODULE, __LINE__);
    TRACE_ASSERT(G_currentPort != COMM_PORT_BAD);
    const T_word16 baud = G_currentPort->baud;
    TRACE_ASSERT(baud < BAUD_RATE_UNKNOWN);
    TraceLeave();
    return baud;
}

T_word32 CommConvertBaudTo32(T_word16 baud) {
    TraceEnter("CommConvertBaudTo32", TRACE_MODULE, __LINE__);
    TRACE_ASSERT(baud < BAUD_RATE_UNKNOWN);
    TraceLeave();
    return COMM_BAUD_RATES[baud];
}

T_word16 ComGetPortType() {
    TraceEnter("ComGetPortType", TRACE_MODULE, __LINE__);
    TRACE_ASSERT(G_currentPort != COMM_PORT_BAD);
    const T_word16 type = G_currentPort->portType;
    TRACE_ASSERT(type < COMM_TYPE_UNKNOWN);
    TraceLeave();
    return type;
}

T_truth CommCheckClientAndServerExist() {
    TraceEnter("CommCheckClientAndServerExist", TRACE_MODULE, __LINE__);
    const T_truth status = G_clientAndServerExist;
    TRACE_ASSERT(status < BOOLEAN_UNKNOWN);
    TraceLeave();
    return status;
}

T_word16 CommGetConnectionType() { return G_connectionType; }
