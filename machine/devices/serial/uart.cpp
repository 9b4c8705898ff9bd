// The UART's register rules and line timing.
#include "machine/devices/serial/uart.hpp"

#include <algorithm>
#include <utility>

namespace pc::serial {

namespace {

constexpr std::size_t kTriggerLevels[] = {1, 4, 8, 14};

// Modem outputs as loopback wires them back: DTR->DSR, RTS->CTS, OUT1->RI, OUT2->DCD.
std::uint8_t loopedInputs(std::uint8_t modemControl) {
    std::uint8_t lines = 0;
    if (modemControl & mcr::kDtr) lines |= msr::kDsr;
    if (modemControl & mcr::kRts) lines |= msr::kCts;
    if (modemControl & mcr::kOut1) lines |= msr::kRi;
    if (modemControl & mcr::kOut2) lines |= msr::kDcd;
    return lines;
}

}  // namespace

Uart::Uart(ChipKind kind, Wire& wire, bool paced) : kind_(kind), wire_(wire), paced_(paced) {
    recomputeByteTime();
}

std::uint8_t Uart::read(Register offset, Time now) {
    advance(now);
    switch (offset) {
        case Register::kData: {
            if (latchOpen()) return static_cast<std::uint8_t>(divisor_ & 0xFF);
            const std::uint8_t byte = readData(now);
            advanceReceiver(now);  // a byte held back by the full FIFO may come in now
            return byte;
        }
        case Register::kInterruptEnable:
            return latchOpen() ? static_cast<std::uint8_t>(divisor_ >> 8) : interruptEnable_;
        case Register::kInterruptId: {
            const std::uint8_t id = interruptId();
            // Reading the identification of a THRE interrupt is what acknowledges it.
            if (id == iir::kTransmitEmpty) transmitEmptyPending_ = false;
            if (!fifoOn()) return id;
            return static_cast<std::uint8_t>(
                id | (kind_ == ChipKind::k16550 ? iir::kFifoFaulty : iir::kFifoWorking));
        }
        case Register::kLineControl: return lineControl_;
        case Register::kModemControl: return modemControl_;
        case Register::kLineStatus: {
            const std::uint8_t status = lineStatus();
            lineErrors_ = 0;
            return status;
        }
        case Register::kModemStatus: {
            const std::uint8_t status = modemStatus_;
            modemStatus_ &= msr::kLines;
            return status;
        }
        case Register::kScratch: return kind_ == ChipKind::k8250 ? 0xFF : scratch_;
    }
    return 0xFF;
}

void Uart::write(Register offset, std::uint8_t value, Time now) {
    advance(now);
    switch (offset) {
        case Register::kData:
            if (latchOpen()) {
                divisor_ = static_cast<std::uint16_t>((divisor_ & 0xFF00) | value);
                recomputeByteTime();
            } else {
                writeData(value, now);
            }
            break;
        case Register::kInterruptEnable:
            if (latchOpen()) {
                divisor_ = static_cast<std::uint16_t>((divisor_ & 0x00FF) | (value << 8));
                recomputeByteTime();
            } else {
                writeInterruptEnable(value);
            }
            break;
        case Register::kInterruptId:
            if (kind_ != ChipKind::k8250) writeFifoControl(value);
            break;
        case Register::kLineControl:
            lineControl_ = value;
            recomputeByteTime();
            break;
        case Register::kModemControl: writeModemControl(value); break;
        case Register::kScratch:
            if (kind_ != ChipKind::k8250) scratch_ = value;
            break;
        case Register::kLineStatus:
        case Register::kModemStatus: break;  // factory test registers on real chips; writes do nothing here
    }
    advance(now);
}

std::uint8_t Uart::readData(Time now) {
    if (rx_.count == 0) return lastReceived_;
    lastReceived_ = rx_.pop();
    rxLastActivity_ = now;
    timeoutPending_ = false;
    return lastReceived_;
}

void Uart::writeData(std::uint8_t value, Time now) {
    transmitEmptyPending_ = false;
    if (tx_.count == txDepth()) {
        // A full holding register is overwritten, a full FIFO drops the byte.
        if (!fifoOn())
            tx_.clear();
        else
            return;
    }
    tx_.push(value);
    if (!shifting_) startTransmitter(now);
}

void Uart::writeInterruptEnable(std::uint8_t value) {
    const std::uint8_t previous = interruptEnable_;
    interruptEnable_ = value & ier::kWritable;
    // Enabling THRE while the holding register is empty interrupts at once, even when an
    // earlier identification read had acknowledged it: drivers start sending that way.
    const bool enabledNow = (interruptEnable_ & ier::kTransmitEmpty) && !(previous & ier::kTransmitEmpty);
    if (enabledNow && tx_.count == 0) transmitEmptyPending_ = true;
}

void Uart::writeFifoControl(std::uint8_t value) {
    const bool wasOn = fifoOn();
    const bool on = (value & fcr::kEnable) != 0;
    if (on != wasOn) {
        rx_.clear();
        tx_.clear();
        timeoutPending_ = false;
        transmitEmptyPending_ = true;  // the transmitter interrupts at once after a switch
    }
    fifoControl_ = on ? static_cast<std::uint8_t>(value & (fcr::kEnable | fcr::kTriggerMask)) : 0;
    if (!on) return;
    if (value & fcr::kClearReceive) {
        rx_.clear();
        timeoutPending_ = false;
    }
    if ((value & fcr::kClearTransmit) && tx_.count > 0) {
        tx_.clear();
        transmitEmptyPending_ = true;
    }
}

void Uart::writeModemControl(std::uint8_t value) {
    modemControl_ = value & mcr::kWritable;
    updateModemStatus();
}

void Uart::setModemInputs(std::uint8_t lines) {
    modemInputs_ = lines & msr::kLines;
    updateModemStatus();
}

void Uart::updateModemStatus() {
    const std::uint8_t previous = modemStatus_ & msr::kLines;
    const std::uint8_t lines = loopback() ? loopedInputs(modemControl_) : modemInputs_;
    const std::uint8_t changed = previous ^ lines;
    std::uint8_t deltas = modemStatus_ & msr::kDeltas;
    if (changed & msr::kCts) deltas |= msr::kDeltaCts;
    if (changed & msr::kDsr) deltas |= msr::kDeltaDsr;
    if (changed & msr::kDcd) deltas |= msr::kDeltaDcd;
    if ((previous & msr::kRi) && !(lines & msr::kRi)) deltas |= msr::kTrailingRi;
    modemStatus_ = static_cast<std::uint8_t>(lines | deltas);
}

std::uint8_t Uart::modemOutputs() const {
    return loopback() ? 0 : static_cast<std::uint8_t>(modemControl_ & (mcr::kDtr | mcr::kRts));
}

std::size_t Uart::triggerLevel() const { return kTriggerLevels[(fifoControl_ & fcr::kTriggerMask) >> 6]; }

std::uint8_t Uart::interruptId() const {
    if ((interruptEnable_ & ier::kLineStatus) && lineErrors_ != 0) return iir::kLineStatus;
    if (interruptEnable_ & ier::kReceivedData) {
        if (fifoOn() && timeoutPending_) return iir::kCharacterTimeout;
        if (rx_.count >= (fifoOn() ? triggerLevel() : 1)) return iir::kReceivedData;
    }
    if ((interruptEnable_ & ier::kTransmitEmpty) && transmitEmptyPending_) return iir::kTransmitEmpty;
    if ((interruptEnable_ & ier::kModemStatus) && (modemStatus_ & msr::kDeltas)) return iir::kModemStatus;
    return iir::kNonePending;
}

bool Uart::interruptLine() const {
    return (modemControl_ & mcr::kOut2) != 0 && interruptId() != iir::kNonePending;
}

std::uint8_t Uart::lineStatus() const {
    std::uint8_t status = lineErrors_;
    if (rx_.count > 0) status |= lsr::kDataReady;
    if (tx_.count == 0) {
        status |= lsr::kTransmitEmpty;
        if (!shifting_) status |= lsr::kTransmitterIdle;
    }
    return status;
}

void Uart::recomputeByteTime() {
    // In half bits, for the 1.5 stop bits of a five-bit word: start, data, parity, stop.
    const int dataBits = 5 + (lineControl_ & lcr::kWordLengthMask);
    int halfBits = 2 * (1 + dataBits);
    if (lineControl_ & lcr::kParityEnable) halfBits += 2;
    if (lineControl_ & lcr::kTwoStopBits)
        halfBits += dataBits == 5 ? 3 : 4;
    else
        halfBits += 2;
    const std::uint32_t divisor = divisor_ == 0 ? 1u : divisor_;  // 0 runs as fast as 1
    byteTime_ = std::chrono::nanoseconds{std::uint64_t{1'000'000'000} * halfBits * divisor / (2 * kBaseRate)};
}

void Uart::startTransmitter(Time start) {
    shifting_ = tx_.pop();
    shiftDoneAt_ = start + lineTime(1);
    // The holding register (or FIFO) emptied into the shift register.
    if (tx_.count == 0) transmitEmptyPending_ = true;
}

void Uart::advance(Time now) {
    advanceTransmitter(now);
    advanceReceiver(now);
}

void Uart::advanceTransmitter(Time now) {
    while (shifting_ && shiftDoneAt_ <= now) {
        if (loopback()) {
            receive(*shifting_, shiftDoneAt_);
        } else if (!wire_.depart(*shifting_)) {
            transmitStalled_ = true;  // the far side is full; try again on the next advance
            return;
        }
        ++counters_.transmitted;
        // Back to back on a busy line; from now after a stall, with no burst to catch up.
        const Time finished = std::exchange(transmitStalled_, false) ? now : shiftDoneAt_;
        shifting_.reset();
        if (tx_.count > 0) startTransmitter(finished);
    }
}

void Uart::advanceReceiver(Time now) {
    if (loopback()) {
        while (wire_.arriving() != nullptr) wire_.takeArriving();  // the input pin is cut off
    }
    // Bytes queued behind each other follow back to back; the first after a quiet spell
    // (or after waiting for room in the FIFO) arrives now. A byte the host already holds
    // waits for room however long the program takes: on a real PC the interrupt handler
    // runs within microseconds, here only the host's scheduling delays it, so a late read is
    // never the program's fault and the line never overruns the receiver.
    bool backToBack = arrivalWaiting_;
    while (const std::uint8_t* byte = wire_.arriving()) {
        if (rxNextAt_ > now) break;
        if (!canReceive()) {
            if (!rxHeld_) ++counters_.heldForRoom;
            rxHeld_ = true;
            break;
        }
        if (std::exchange(rxHeld_, false)) backToBack = false;
        const Time arrival = backToBack ? rxNextAt_ : std::max(rxNextAt_, now);
        backToBack = true;
        if (wire_.arrivingIsBreak()) lineErrors_ |= lsr::kBreak | lsr::kFramingError;
        receive(*byte, arrival);
        wire_.takeArriving();
        rxNextAt_ = arrival + lineTime(1);
    }
    arrivalWaiting_ = wire_.arriving() != nullptr;
    if (!arrivalWaiting_) rxHeld_ = false;
    if (fifoOn() && rx_.count > 0 && !timeoutPending_ && rxLastActivity_ + lineTime(4) <= now) {
        timeoutPending_ = true;
    }
}

void Uart::receive(std::uint8_t byte, Time now) {
    rxLastActivity_ = now;
    if (rx_.count == rxDepth()) {
        lineErrors_ |= lsr::kOverrun;
        ++counters_.overruns;
        if (fifoOn()) return;  // the FIFO keeps what it has; the new byte is lost
        rx_.clear();           // the holding register is overwritten
    }
    rx_.push(byte);
    ++counters_.received;
}

std::optional<Time> Uart::nextEvent() const {
    std::optional<Time> next;
    const auto consider = [&next](Time when) {
        if (!next || when < *next) next = when;
    };
    // A transmitter held by a full far side moves when the far side takes bytes, which the
    // line's owner sees: no wake-up of its own, which would only spin.
    if (shifting_ && !transmitStalled_) consider(shiftDoneAt_);
    if (fifoOn() && rx_.count > 0 && !timeoutPending_) consider(rxLastActivity_ + lineTime(4));
    // A byte held for room waits for a read of the FIFO, which advances the chip itself.
    if (!rxHeld_ && arrivalWaiting_) consider(rxNextAt_);
    return next;
}

}  // namespace pc::serial
