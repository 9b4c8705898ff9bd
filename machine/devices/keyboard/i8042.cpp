// The 8042 model. The keyboard's bytes wait in a ring until the output buffer is free. A
// byte stays readable in port 60h after it was read (a program's handler reads it and the
// BIOS handler it chains to reads it again); the next one moves in only once the byte was
// read, the interface is enabled, and the interrupt of the last one has ended, as the
// keyboard clocks its next byte in well after the handler has finished.
#include "machine/devices/keyboard/i8042.hpp"

#include <mutex>

#include "machine/core/ports.hpp"
#include "machine/core/spsc_ring.hpp"
#include "machine/devices/pic.hpp"

namespace pc::keyboard {

namespace {

constexpr std::size_t kKeyboardQueue = 256;

class Controller final : public ports::Device {
public:
    std::uint8_t read(std::uint16_t port) override {
        std::lock_guard guard(lock_);
        if (port == kDataPort) {
            outputFull_ = false;
            return output_;
        }
        return static_cast<std::uint8_t>(kSystemFlag | (enabled_ ? kKeyboardEnabled : 0) |
                                         (outputFull_ ? kOutputBufferFull : 0) |
                                         (commandLast_ ? kCommandLast : 0));
    }

    void write(std::uint16_t port, std::uint8_t value) override {
        bool raise = false;
        {
            std::lock_guard guard(lock_);
            commandLast_ = port == kStatusPort;
            // Bytes written to port 60h are commands for the keyboard itself (LEDs,
            // typematic rate), which this keyboard accepts and ignores.
            if (port != kStatusPort) return;
            if (value == kDisableKeyboard) enabled_ = false;
            if (value == kEnableKeyboard) {
                enabled_ = true;
                raise = loadLocked();
            }
        }
        if (raise) pic::raise(kIrq);
    }

    bool send(std::span<const std::uint8_t> bytes) {
        bool all = true;
        for (std::uint8_t byte : bytes) all = queue_.push(byte) && all;
        pump();
        return all;
    }

    void pump() {
        bool raise = false;
        {
            std::lock_guard guard(lock_);
            raise = loadLocked();
        }
        if (raise) pic::raise(kIrq);
    }

    void reset() {
        std::lock_guard guard(lock_);
        queue_.clear();
        outputFull_ = false;
        enabled_ = true;
    }

private:
    // Moves the next byte into the output buffer when it may; true when one moved in.
    bool loadLocked() {
        if (outputFull_ || !enabled_ || pic::inService(kIrq)) return false;
        const std::optional<std::uint8_t> next = queue_.pop();
        if (!next) return false;
        output_ = *next;
        outputFull_ = true;
        return true;
    }

    std::mutex lock_;
    SpscRing<std::uint8_t, kKeyboardQueue> queue_;
    std::uint8_t output_ = 0;
    bool outputFull_ = false;
    bool enabled_ = true;
    bool commandLast_ = false;
};

Controller g_controller;

void onEndOfInterrupt() { g_controller.pump(); }

}  // namespace

void install() {
    ports::attach(kDataPort, kDataPort, &g_controller);
    ports::attach(kStatusPort, kStatusPort, &g_controller);
    pic::setEndOfInterruptListener(kIrq, onEndOfInterrupt);
}

bool send(std::span<const std::uint8_t> bytes) { return g_controller.send(bytes); }

void reset() { g_controller.reset(); }

}  // namespace pc::keyboard
