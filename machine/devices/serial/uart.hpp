// The 16550A UART and its predecessors (the buggy-FIFO 16550 and the FIFO-less 8250), after
// the TL16C550C datasheet: registers, 16-byte FIFOs, interrupt identification with its
// priorities and clearing rules, modem control and status with loopback, and the timing of
// the line (one byte time per character in each direction, the FIFO's character time-out).
// Pure logic: the line is a Wire and the time is passed in, so it is tested without a host.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>

#include "machine/core/clock.hpp"
#include "machine/devices/serial/uart_registers.hpp"

namespace pc::serial {

using Time = Clock::time_point;

enum class ChipKind {
    k16550A,  // working FIFOs: IIR bits 7-6 read 11 with the FIFOs on
    k16550,   // the first 16550, whose FIFOs software must not trust: bits 7-6 read 10
    k8250,    // no FIFO (FCR ignored) and no scratch register
};

// The far side of the chip's serial pins, as the chip sees it byte by byte.
class Wire {
public:
    virtual ~Wire() = default;
    // The next byte on its way to this chip, or null when the line is quiet.
    virtual const std::uint8_t* arriving() = 0;
    virtual void takeArriving() = 0;
    // The arriving byte is a break the far side sent (a zero byte with BI and FE), which
    // keeps its place among the data bytes.
    virtual bool arrivingIsBreak() const { return false; }
    // A byte that left the transmit shift register; false when the far side cannot take it
    // yet (the transmitter then holds it, as if the line stalled).
    virtual bool depart(std::uint8_t byte) = 0;
};

class Uart {
public:
    static constexpr std::size_t kFifoSize = 16;

    // What crossed the chip, for the port's counters.
    struct Counters {
        std::uint64_t received = 0;     // bytes into the receive FIFO (or holding register)
        std::uint64_t overruns = 0;     // bytes lost to a full receiver (only in loopback)
        std::uint64_t transmitted = 0;  // bytes that left the shift register
        std::uint64_t heldForRoom = 0;  // times a byte from the line waited for room
    };

    // `paced`: bytes cross at the programmed rate; otherwise at once (as fast as the program
    // and the far side move them, with no overrun from the line).
    Uart(ChipKind kind, Wire& wire, bool paced);

    std::uint8_t read(Register offset, Time now);
    void write(Register offset, std::uint8_t value, Time now);

    // Moves the line on to `now`: finished transmissions leave, due bytes arrive, the
    // character time-out expires.
    void advance(Time now);

    // When advance() next has something to do on its own; nothing when only the program or
    // a new byte from the line can change the state.
    std::optional<Time> nextEvent() const;

    // The chip's interrupt output as the card gates it onto the bus (MCR OUT2).
    bool interruptLine() const;

    // The modem inputs from the line (msr::kCts | kDsr | kRi | kDcd); deltas follow.
    void setModemInputs(std::uint8_t lines);

    // What the line side sees: DTR and RTS (inactive in loopback), break, and the rate.
    std::uint8_t modemOutputs() const;
    bool breakOn() const { return (lineControl_ & lcr::kBreak) != 0 && !loopback(); }
    std::uint16_t divisor() const { return divisor_; }
    std::uint8_t lineControl() const { return lineControl_; }
    std::chrono::nanoseconds byteTime() const { return byteTime_; }

    // The receive FIFO has room for another byte (the line side may deliver more).
    bool canReceive() const { return rx_.count < rxDepth(); }
    std::size_t receivedCount() const { return rx_.count; }

    const Counters& counters() const { return counters_; }

private:
    struct Fifo {
        std::array<std::uint8_t, kFifoSize> bytes{};
        std::size_t head = 0;
        std::size_t count = 0;
        void push(std::uint8_t byte) {
            bytes[(head + count) % kFifoSize] = byte;
            ++count;
        }
        std::uint8_t pop() {
            const std::uint8_t byte = bytes[head];
            head = (head + 1) % kFifoSize;
            --count;
            return byte;
        }
        void clear() { head = count = 0; }
    };

    bool fifoOn() const { return (fifoControl_ & fcr::kEnable) != 0; }
    bool loopback() const { return (modemControl_ & mcr::kLoop) != 0; }
    bool latchOpen() const { return (lineControl_ & lcr::kDivisorLatch) != 0; }
    std::size_t rxDepth() const { return fifoOn() ? kFifoSize : 1; }
    std::size_t txDepth() const { return fifoOn() ? kFifoSize : 1; }
    std::size_t triggerLevel() const;
    std::uint8_t interruptId() const;
    std::uint8_t lineStatus() const;
    std::chrono::nanoseconds lineTime(int byteTimes) const {
        return paced_ ? byteTime_ * byteTimes : std::chrono::nanoseconds{0};
    }

    std::uint8_t readData(Time now);
    void writeData(std::uint8_t value, Time now);
    void writeInterruptEnable(std::uint8_t value);
    void writeFifoControl(std::uint8_t value);
    void writeModemControl(std::uint8_t value);
    void recomputeByteTime();
    void updateModemStatus();

    void startTransmitter(Time start);
    void advanceTransmitter(Time now);
    void advanceReceiver(Time now);
    void receive(std::uint8_t byte, Time now);

    ChipKind kind_;
    Wire& wire_;
    bool paced_;

    std::uint16_t divisor_ = 12;  // 9600 bit/s, as the BIOS leaves the port
    std::uint8_t interruptEnable_ = 0;
    std::uint8_t fifoControl_ = 0;
    std::uint8_t lineControl_ = 0x03;  // 8 data bits, no parity, one stop bit
    std::uint8_t modemControl_ = 0;
    std::uint8_t scratch_ = 0;
    std::uint8_t lineErrors_ = 0;   // LSR bits 1-4, latched until LSR is read
    std::uint8_t modemInputs_ = 0;  // the line's CTS/DSR/RI/DCD
    std::uint8_t modemStatus_ = 0;  // MSR: the lines as the chip sees them, and deltas
    std::chrono::nanoseconds byteTime_{};

    Fifo rx_;
    std::uint8_t lastReceived_ = 0;
    Time rxNextAt_{};              // the earliest moment the next byte can finish arriving
    bool rxHeld_ = false;          // a due byte waits for room in a full FIFO
    bool arrivalWaiting_ = false;  // the wire had a byte left at the last advance
    Time rxLastActivity_{};        // the last byte in or out of the receive FIFO
    bool timeoutPending_ = false;

    Fifo tx_;
    std::optional<std::uint8_t> shifting_;  // the byte in the transmit shift register
    Time shiftDoneAt_{};
    bool transmitStalled_ = false;
    bool transmitEmptyPending_ = false;

    Counters counters_;
};

}  // namespace pc::serial
