// A COM port of the machine: the UART model on the I/O bus at the port's base address, its
// IRQ line to the 8259, and the host line behind it, served by the port's own thread. The
// port boots (opens its line) when a program first touches it, so programs that never use
// it open nothing. Internal.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "machine/core/backend_thread.hpp"
#include "machine/core/ports.hpp"
#include "machine/devices/serial/line.hpp"
#include "machine/devices/serial/line_capture.hpp"
#include "machine/devices/serial/uart.hpp"
#include "machine/net/tcp.hpp"

namespace pc::serial {

class SerialPort final : public ports::Device, public LineEnd {
public:
    explicit SerialPort(int number) : number_(number) {}
    ~SerialPort() override { stop(); }

    std::uint8_t read(std::uint16_t port) override;
    void write(std::uint16_t port, std::uint8_t value) override;

    // Stops the line's thread and closes the line (the program ends).
    void stop();

    // A driver that the firmware runs on the chip (the INT 14h service), attached for as
    // long as the port's line is open: the port's thread runs it under the port's lock on
    // every wake-up, as an interrupt-driven BIOS driver would run on the chip's interrupts.
    class ChipService {
    public:
        virtual ~ChipService() = default;
        virtual void serve(Uart& chip, Time now) = 0;
    };
    // Boots the port and attaches `service` unless it is attached already; true when it was
    // attached now (the service starts afresh).
    bool attachService(ChipService& service);
    // Boots the port and runs `action` on its chip under the port's lock (the attached service
    // runs after it), then lets the line's thread see the change.
    void useChip(const std::function<void(Uart& chip, Time now)>& action);

    // A count the program's driver keeps (see pc::reportDriverCount); the last value wins.
    void noteDriverCount(const std::string& name, std::uint32_t value);

    // LineEnd
    ByteRing& arrivals() override { return arrivals_; }
    ByteRing& departures() override { return departures_; }
    void setModemInputs(std::uint8_t lines) override;
    bool receiveBreak() override;
    LineCounters& counters() override { return lineCounters_; }
    std::uint8_t modemOutputs() const override { return outputs_.load(std::memory_order_acquire); }
    bool breakOn() const override { return breakOn_.load(std::memory_order_acquire); }
    std::uint16_t divisor() const override { return divisor_.load(std::memory_order_acquire); }
    std::uint8_t lineControl() const override { return lineControl_.load(std::memory_order_acquire); }
    std::chrono::nanoseconds byteTime() const override {
        return std::chrono::nanoseconds{byteTime_.load(std::memory_order_acquire)};
    }

private:
    // The chip's line side: the rings, in the order bytes cross.
    class RingWire final : public Wire {
    public:
        explicit RingWire(SerialPort& port) : port_(port) {}
        const std::uint8_t* arriving() override;
        void takeArriving() override;
        bool arrivingIsBreak() const override;
        bool depart(std::uint8_t byte) override;

    private:
        SerialPort& port_;
    };

    void boot();
    void run(int stopDescriptor);
    void kick();
    // Sends, from the program's thread, the bytes its interrupt handler wrote (see write()).
    void sendDeferred();
    static void sendAfterInterrupt();
    // The chip has something to do before the thread's planned wake-up. Under the lock.
    bool chipWantsSoonerWakeUp() const;
    // After every change of the chip: publish what the line side reads, serve the firmware
    // driver, and raise the IRQ on a rising edge (the 8259 sees edges). Under the lock.
    bool settle();
    void raiseIf(bool rising, int irq);
    void printCounters() const;
    // Gives the chip the line events whose turn has come, and lets in the bytes behind
    // them. Under the lock.
    void applyDueLineEvents(Time now);
    bool lineEventDue() const;

    const int number_;
    std::mutex lock_;
    std::atomic<bool> started_{false};
    PortSettings settings_;
    RingWire wire_{*this};
    std::unique_ptr<Uart> uart_;
    std::unique_ptr<LineBackend> backend_;
    std::unique_ptr<LineCapture> capture_;  // only with [comN] capture
    bool interruptLevel_ = false;
    // A change of the modem inputs, at its place in the arrivals stream: the chip sees it
    // after the bytes pushed before it and before those pushed after it. A change of DCD (a
    // cable pulled or plugged, a call ended or made) also waits until the program has read
    // every byte before it, so that a program which reads MSR before each byte knows which
    // connection the byte came from: a connection's bytes are never spliced to the next's.
    struct LineEvent {
        std::size_t position;  // arrivals pushed before it
        std::uint8_t lines;
    };
    static constexpr std::size_t kLineEventLimit = 64;
    std::deque<LineEvent> lineEvents_;
    std::optional<std::uint8_t> modemInputs_;  // as the line last reported them
    std::uint8_t chipInputs_ = 0;              // as the chip has them
    std::size_t lastReceived_ = 0;
    std::optional<Time> plannedWakeUp_;  // the chip's next event when the thread last looked

    ByteRing arrivals_;
    // Where breaks stand in the arrivals stream: the count of bytes pushed before each.
    SpscRing<std::size_t, 64> breaks_;
    ByteRing departures_;
    LineCounters lineCounters_;
    std::map<std::string, std::uint32_t> driverCounts_;
    std::atomic<std::uint8_t> outputs_{0};
    std::atomic<bool> breakOn_{false};
    std::atomic<std::uint16_t> divisor_{12};
    std::atomic<std::uint8_t> lineControl_{0x03};
    std::atomic<std::int64_t> byteTime_{0};  // nanoseconds

    net::Descriptor kickEvent_;
    std::atomic<bool> kicked_{false};
    // How much work the port's bytes cost the host, for the counters: the line thread's
    // wake-ups, the kicks that woke it, and the interrupts raised.
    std::uint64_t threadWakeUps_ = 0;  // the line's thread only
    std::atomic<std::uint64_t> kicks_{0};
    std::atomic<std::uint64_t> interruptsRaised_{0};
    // Bytes the program's interrupt handler wrote on an unpaced line wait for its end of
    // interrupt, where they leave for the host together (the main thread only).
    bool sendAtEndOfInterrupt_ = false;
    BackendThread thread_;

    ChipService* service_ = nullptr;
};

// Called at boot: COM1-COM4 on the bus. Nothing opens until a program uses a port.
void install();
// Called when the program ends: every line closed, every thread stopped.
void shutdown();
// COM`number` (1-4).
SerialPort& port(int number);
// The port at base address `address`, or null.
SerialPort* portAt(std::uint16_t address);

}  // namespace pc::serial
