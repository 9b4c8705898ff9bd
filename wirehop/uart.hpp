// UART: the interrupt driver of one 8250-family UART (with or without the 16550's 16-byte
// FIFOs). Two 4096-byte rings in the data segment, one per direction; the interrupt handler
// moves bytes between the chip and the rings, and the main line only puts bytes into the
// transmit ring and takes them from the receive ring.
#pragma once

#include <cstddef>

#include "common/types.hpp"
#include "machine/pc.hpp"

inline constexpr T_word16 UART_BUFFER_SIZE = 4096;
inline constexpr T_word16 UART_INDEX_MASK = 0x0FFF;
inline constexpr T_word16 UART_REGISTER_COUNT = 7;
// The one UART's handle: nonzero, the same on every install.
inline constexpr T_word16 UART_HANDLE = 1;

// Register offsets from the base address (8250 register map).
enum T_uartRegister : T_word16 {
    UART_RBR_THR_DLL = 0,  // received byte / byte to send / divisor low byte
    UART_IER_DLM = 1,      // interrupt enable / divisor high byte
    UART_IIR_FCR = 2,      // interrupt identification / FIFO control
    UART_LCR = 3,          // line control
    UART_MCR = 4,          // modem control
    UART_LSR = 5,          // line status
    UART_MSR = 6,          // modem status
};

// The driver's one static record. Each ring index has one writer: rxHead and txTail the
// interrupt handler, rxTail and txHead the main line; the handler runs between two statements
// of the main line, so the indices are volatile.
struct T_uartDriver {
    volatile T_word16 installed;
    T_word16 baseAddress;
    T_word16 fifoMode;
    volatile T_byte8 transmitting;
    T_word32 rate;         // bit/s as last set; 0 until then
    T_word32 rxOverflows;  // bytes that found the receive ring full (the machine's counters)
    volatile T_word16 txHead;
    volatile T_word16 txTail;
    volatile T_word16 rxHead;
    volatile T_word16 rxTail;
    // Where the carrier last changed in the received stream, so that the bytes of a
    // connection that ended are never taken for the start of the next one's frames: counts
    // of bytes ever put into the ring (by the handler) and taken from it (by the main line),
    // and the first count when the handler saw DCD change.
    volatile T_word32 rxPublished;
    T_word32 rxTaken;
    volatile T_word32 carrierMark;
    volatile T_byte8 carrierChanged;
    T_byte8 rxBuffer[UART_BUFFER_SIZE];
    T_byte8 txBuffer[UART_BUFFER_SIZE];
    pc::FarPtr savedVector;
    T_byte8 irqBit;
    T_byte8 irqMaskClear;
    T_byte8 irqVector;
    T_word16 portAddress[UART_REGISTER_COUNT];
};

// The driver's state, shared with the tests that set ring positions.
extern T_uartDriver G_uart;

// Detects the FIFOs, hooks the IRQ (1-7) and enables the receive interrupt; 0 when refused
// (already installed, or an IRQ outside 1-7), in which case nothing is touched.
T_word16 UartInstall(T_word16 baseAddress, T_word16 irq);
// 0 done, -1 when not installed. Bytes still waiting to be sent get a bounded time to leave
// first (a few byte times each, at most about 2 s): a game's last line before it quits.
T_sword16 UartUninstall(T_word16 handle);
void UartSetBaudRate(T_word16 handle, T_word32 rate);
void UartSetModemControl(T_word16 handle, T_byte8 value);
void UartSetLineControl(T_word16 handle, T_byte8 value);
// -1 when queued, 0 when the transmit ring is full.
T_sword16 UartPutByte(T_word16 handle, T_byte8 byte);
// The oldest received byte, or 0 when the ring is empty: ask UartGetReadCount first.
T_byte8 UartGetByte(T_word16 handle);
T_word16 UartGetReadCount(T_word16 handle);
T_word16 UartGetWriteCount(T_word16 handle);
void UartClearReceive(T_word16 handle);
// TRUE when the carrier changed (a cable pulled or plugged, a call ended or made) and the
// change is not yet forgotten; *p_before is then how many of the bytes waiting in the
// receive ring came before it (negative once the reader took bytes from after it).
T_truth UartGetCarrierChange(T_word16 handle, T_sword32* p_before);
void UartForgetCarrierChange(T_word16 handle);
void UartClearTransmit(T_word16 handle);
