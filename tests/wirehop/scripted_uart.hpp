// A scripted 8250-family chip for the UART driver's tests: it logs every register write,
// answers the FIFO check with chosen status bits, holds bytes to deliver, and raises its
// IRQ at the interrupt controller as a chip with OUT2 set does. Unlike the machine's UART
// model it never transmits on its own: a test says when the holding register empties, so
// that the number of bytes moved per interrupt can be seen.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "machine/core/ports.hpp"
#include "machine/devices/pic.hpp"
#include "machine/pc.hpp"

namespace testsupport {

struct RegisterWrite {
    std::uint16_t offset;
    std::uint8_t value;
    friend bool operator==(const RegisterWrite&, const RegisterWrite&) = default;
};

class ScriptedUart final : public pc::ports::Device {
public:
    ScriptedUart(std::uint16_t base, int irq, std::uint8_t fifoStatusBits)
        : base_(base), irq_(irq), fifoStatusBits_(fifoStatusBits) {
        pc::ports::attach(base, base + 7, this);
    }
    ~ScriptedUart() override {
        if (g_waiting == this) {
            pc::setvect(kDos, g_dos);
            g_waiting = nullptr;
        }
        pc::ports::attach(base_, base_ + 7, nullptr);
    }

    std::uint8_t read(std::uint16_t port) override {
        switch (port - base_) {
            case 0:
                if (lcr_ & 0x80) return dll_;
                return takeByte();
            case 1: return (lcr_ & 0x80) ? dlm_ : ier_.load();
            case 2: return identification();
            case 3: return lcr_;
            case 4: return mcr_;
            case 5: return static_cast<std::uint8_t>(0x60 | (holdsBytes() ? 0x01 : 0));
            default: return 0xB0;
        }
    }

    void write(std::uint16_t port, std::uint8_t value) override {
        const std::uint16_t offset = port - base_;
        writes.push_back({offset, value});
        switch (offset) {
            case 0:
                if (lcr_ & 0x80) {
                    dll_ = value;
                } else {
                    sent.push_back(value);
                    transmitPending_ = false;
                    answerCommand(value);
                }
                break;
            case 1:
                if (lcr_ & 0x80) {
                    dlm_ = value;
                } else {
                    const bool armed = (value & 0x02) && !(ier_ & 0x02);
                    ier_ = value;
                    if (armed)
                        holdingRegisterEmptied();
                    else if ((ier_ & 0x01) && holdsBytes())
                        raise();
                }
                break;
            case 2: fifosOn_ = (value & 0x01) != 0; break;
            case 3: lcr_ = value; break;
            case 4: mcr_ = value; break;
            default: break;
        }
    }

    // Bytes arrive from the line (from any thread, as a line backend delivers them).
    void arrive(const std::vector<std::uint8_t>& bytes) {
        {
            std::lock_guard guard(lock_);
            received_.insert(received_.end(), bytes.begin(), bytes.end());
        }
        if (ier_ & 0x01) raise();
    }

    // Text that arrives once the driver waits for it, as a modem's reply comes a while after
    // the command. The driver's loops poll the keyboard (DOS's input status) and nothing
    // else does; the next queued text arrives at the second poll in a row that finds the
    // driver with nothing left to read (see `readAll`): the first may still be in a loop
    // that empties the buffer. So a reply never comes before the driver waits for it,
    // however late the driver runs.
    void arriveWhenWaited(const std::string& text) {
        {
            std::lock_guard guard(lock_);
            replies_.push_back(text);
        }
        if (g_waiting == this) return;
        g_waiting = this;
        g_dos = pc::getvect(kDos);
        pc::setvect(kDos, OnDos);
    }

    // The holding register has gone out on the line and is free again.
    void holdingRegisterEmptied() {
        pc::InterruptGuard atomic;
        transmitPending_ = true;
        if (ier_ & 0x02) raise();
    }

    std::uint16_t divisor() const { return static_cast<std::uint16_t>(dll_ | (dlm_ << 8)); }
    std::uint8_t ier() const { return ier_; }
    std::uint8_t mcr() const { return mcr_; }
    std::uint8_t lcr() const { return lcr_; }

    // Answers each command line (the bytes sent up to a carriage return) with the text it
    // returns, once the driver waits for it; every command line is kept in `commands`.
    std::function<std::string(const std::string& command)> modem;
    // Whether the driver has read everything it received (unset: always).
    std::function<bool()> readAll;
    std::vector<std::string> commands;

    std::vector<RegisterWrite> writes;
    std::vector<std::uint8_t> sent;
    // What the first byte of graphics memory held each time the handler read a byte.
    std::vector<std::uint8_t> activityWhileReading;

private:
    std::uint8_t identification() {
        const std::uint8_t fifoBits = fifosOn_ ? fifoStatusBits_ : 0;
        if ((ier_ & 0x01) && holdsBytes()) return fifoBits | 0x04;
        if ((ier_ & 0x02) && transmitPending_) {
            transmitPending_ = false;  // reading the identification clears this cause
            return fifoBits | 0x02;
        }
        return fifoBits | 0x01;
    }

    std::uint8_t takeByte() {
        activityWhileReading.push_back(pc::peekb(0xA000, 0));
        std::lock_guard guard(lock_);
        if (received_.empty()) return 0;
        const std::uint8_t byte = received_.front();
        received_.pop_front();
        return byte;
    }

    bool holdsBytes() {
        std::lock_guard guard(lock_);
        return !received_.empty();
    }

    void answerCommand(std::uint8_t value) {
        line_.push_back(static_cast<char>(value));
        if (value != '\r') return;
        commands.push_back(line_);
        const std::string reply = modem ? modem(line_) : "";
        line_.clear();
        if (!reply.empty()) arriveWhenWaited(reply);
    }

    void raise() {
        if (mcr_ & 0x08) pc::pic::raise(irq_);
    }

    static constexpr std::uint8_t kDos = 0x21;
    static constexpr std::uint8_t kInputStatus = 0x0B;

    // DOS's services, hooked while replies wait: the input status call delivers one.
    static void OnDos(pc::Registers& registers) {
        if (registers.ah() == kInputStatus && g_waiting != nullptr) g_waiting->keyboardPolled();
        pc::chain(g_dos, registers);
    }

    void keyboardPolled() {
        idlePolls_ = (!readAll || readAll()) ? idlePolls_ + 1 : 0;
        if (idlePolls_ < 2) return;
        idlePolls_ = 0;
        std::string text;
        {
            std::lock_guard guard(lock_);
            if (replies_.empty()) return;
            text = std::move(replies_.front());
            replies_.pop_front();
        }
        arrive(std::vector<std::uint8_t>(text.begin(), text.end()));
    }

    static inline ScriptedUart* g_waiting = nullptr;  // the chip whose replies wait, if any
    static inline pc::FarPtr g_dos{};                 // the DOS vector it hooked

    std::uint16_t base_;
    int irq_;
    std::uint8_t fifoStatusBits_;
    bool fifosOn_ = false;
    bool transmitPending_ = false;
    std::atomic<std::uint8_t> ier_ = 0;  // read by line threads too (arrive)
    std::atomic<std::uint8_t> mcr_ = 0;
    std::uint8_t lcr_ = 0, dll_ = 0, dlm_ = 0;
    std::mutex lock_;  // the received bytes and the waiting replies
    std::deque<std::uint8_t> received_;
    std::deque<std::string> replies_;
    int idlePolls_ = 0;  // polls in a row that found the driver with nothing left to read
    std::string line_;
};

}  // namespace testsupport
