// A COM port of the machine: the UART model on the I/O bus at the port's base address, its
// IRQ line to the 8259, and the host line behind it, served by the port's own thread. The
// port boots (opens its line) when a program first touches it, so programs that never use
// it open nothing. Internal.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <memory>
#include <mutex>
#include <optional>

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

    // The firmware's own driver for INT 14h: while attached, the port's thread moves bytes
    // between the chip and these buffers, as an interrupt-driven BIOS would.
    static constexpr std::size_t kServiceBufferSize = 1024;
    void attachService();
    bool serviceSend(std::uint8_t byte);
    std::optional<std::uint8_t> serviceReceive();
    std::size_t serviceReceiveCount();
    std::size_t serviceSendCount();
    void programLine(std::uint16_t divisor, std::uint8_t lineControl);
    std::uint8_t lineStatus();
    std::uint8_t modemStatus();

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

private:
    // The chip's line side: the rings, in the order bytes cross.
    class RingWire final : public Wire {
    public:
        explicit RingWire(SerialPort& port) : port_(port) {}
        const std::uint8_t* arriving() override { return port_.arrivals_.front(); }
        void takeArriving() override;
        bool arrivingIsBreak() const override;
        bool depart(std::uint8_t byte) override;

    private:
        SerialPort& port_;
    };

    void boot();
    void run(int stopDescriptor);
    void kick();
    // The chip has something to do before the thread's planned wake-up. Under the lock.
    bool chipWantsSoonerWakeUp() const;
    // After every change of the chip: publish what the line side reads, serve the firmware
    // driver, and raise the IRQ on a rising edge (the 8259 sees edges). Under the lock.
    bool settle();
    void serviceChip(Time now);
    static void raiseIf(bool rising, int irq);
    void printCounters() const;

    const int number_;
    std::mutex lock_;
    std::atomic<bool> started_{false};
    PortSettings settings_;
    RingWire wire_{*this};
    std::unique_ptr<Uart> uart_;
    std::unique_ptr<LineBackend> backend_;
    std::unique_ptr<LineCapture> capture_;  // only with [comN] capture
    bool interruptLevel_ = false;
    std::optional<std::uint8_t> modemInputs_;  // as the line last reported them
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

    net::Descriptor kickEvent_;
    std::atomic<bool> kicked_{false};
    BackendThread thread_;

    bool serviceAttached_ = false;
    std::deque<std::uint8_t> serviceIn_;
    std::deque<std::uint8_t> serviceOut_;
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
