// The registers of the 8250/16450/16550 UART family as a PC COM port decodes them: eight
// offsets from the port's base, the divisor latch behind LCR bit 7, one name per bit.
#pragma once

#include <cstdint>

namespace pc::serial {

// Offsets from the base address.
enum class Register : std::uint8_t {
    kData = 0,             // RBR (read) / THR (write); DLL while the latch is open
    kInterruptEnable = 1,  // IER; DLM while the latch is open
    kInterruptId = 2,      // IIR (read) / FCR (write)
    kLineControl = 3,      // LCR
    kModemControl = 4,     // MCR
    kLineStatus = 5,       // LSR
    kModemStatus = 6,      // MSR
    kScratch = 7,          // SCR, absent on the original 8250
};
inline constexpr std::uint16_t kRegisterCount = 8;

namespace ier {
inline constexpr std::uint8_t kReceivedData = 0x01;   // data available, and the FIFO's time-out
inline constexpr std::uint8_t kTransmitEmpty = 0x02;  // transmit holding register empty
inline constexpr std::uint8_t kLineStatus = 0x04;     // overrun, parity, framing, break
inline constexpr std::uint8_t kModemStatus = 0x08;    // a change of CTS, DSR, RI or DCD
inline constexpr std::uint8_t kWritable = 0x0F;       // bits 7-4 read as zero
}  // namespace ier

namespace iir {
inline constexpr std::uint8_t kNonePending = 0x01;  // bit 0 set: no interrupt pending
inline constexpr std::uint8_t kModemStatus = 0x00;  // lowest priority
inline constexpr std::uint8_t kTransmitEmpty = 0x02;
inline constexpr std::uint8_t kReceivedData = 0x04;
inline constexpr std::uint8_t kLineStatus = 0x06;  // highest priority
inline constexpr std::uint8_t kCharacterTimeout = 0x0C;
inline constexpr std::uint8_t kFifoWorking = 0xC0;  // bits 7-6 with the FIFOs on: 16550A
inline constexpr std::uint8_t kFifoFaulty = 0x80;   // bits 7-6 with the FIFOs on: 16550
}  // namespace iir

namespace fcr {
inline constexpr std::uint8_t kEnable = 0x01;         // both FIFOs on; a change flushes them
inline constexpr std::uint8_t kClearReceive = 0x02;   // self-clearing
inline constexpr std::uint8_t kClearTransmit = 0x04;  // self-clearing
inline constexpr std::uint8_t kTriggerMask = 0xC0;    // 00: 1 byte, 01: 4, 10: 8, 11: 14
}  // namespace fcr

namespace lcr {
inline constexpr std::uint8_t kWordLengthMask = 0x03;  // 5 + value data bits
inline constexpr std::uint8_t kTwoStopBits = 0x04;     // 1.5 with five data bits
inline constexpr std::uint8_t kParityEnable = 0x08;
inline constexpr std::uint8_t kEvenParity = 0x10;
inline constexpr std::uint8_t kStickParity = 0x20;
inline constexpr std::uint8_t kBreak = 0x40;         // holds the line spacing
inline constexpr std::uint8_t kDivisorLatch = 0x80;  // DLAB: offsets 0 and 1 reach the divisor
}  // namespace lcr

namespace mcr {
inline constexpr std::uint8_t kDtr = 0x01;
inline constexpr std::uint8_t kRts = 0x02;
inline constexpr std::uint8_t kOut1 = 0x04;
inline constexpr std::uint8_t kOut2 = 0x08;  // on a PC card, gates the IRQ line
inline constexpr std::uint8_t kLoop = 0x10;  // local loopback
inline constexpr std::uint8_t kWritable = 0x1F;
}  // namespace mcr

namespace lsr {
inline constexpr std::uint8_t kDataReady = 0x01;
inline constexpr std::uint8_t kOverrun = 0x02;
inline constexpr std::uint8_t kParityError = 0x04;
inline constexpr std::uint8_t kFramingError = 0x08;
inline constexpr std::uint8_t kBreak = 0x10;
inline constexpr std::uint8_t kTransmitEmpty = 0x20;    // THRE: holding register (or FIFO) empty
inline constexpr std::uint8_t kTransmitterIdle = 0x40;  // TEMT: and the shift register too
inline constexpr std::uint8_t kFifoError = 0x80;        // an errored byte is in the FIFO
inline constexpr std::uint8_t kErrors = kOverrun | kParityError | kFramingError | kBreak;
}  // namespace lsr

namespace msr {
inline constexpr std::uint8_t kDeltaCts = 0x01;
inline constexpr std::uint8_t kDeltaDsr = 0x02;
inline constexpr std::uint8_t kTrailingRi = 0x04;  // RI went from on to off
inline constexpr std::uint8_t kDeltaDcd = 0x08;
inline constexpr std::uint8_t kCts = 0x10;
inline constexpr std::uint8_t kDsr = 0x20;
inline constexpr std::uint8_t kRi = 0x40;
inline constexpr std::uint8_t kDcd = 0x80;
inline constexpr std::uint8_t kDeltas = 0x0F;
inline constexpr std::uint8_t kLines = 0xF0;
}  // namespace msr

// The divisor latch runs off the 1.8432 MHz crystal: rate = 115200 / divisor.
inline constexpr std::uint32_t kBaseRate = 115200;

}  // namespace pc::serial
