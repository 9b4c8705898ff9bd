#include "machine/bios/int14.hpp"

#include <array>
#include <deque>

#include "machine/core/memory_map.hpp"
#include "machine/core/services.hpp"
#include "machine/core/vectors.hpp"
#include "machine/devices/serial/serial_port.hpp"
#include "machine/pc.hpp"

namespace pc::bios {
namespace {

constexpr std::uint16_t kBiosComAddresses = 0x00;  // four words: the COM ports' base addresses

enum Function : std::uint8_t {
    kInitialise = 0x00,
    kSend = 0x01,
    kReceive = 0x02,
    kStatus = 0x03,
    kExtendedInitialise = 0x04,
    kReceiveCount = 0x0A,
    kSendFree = 0x12,
    kDriverInformation = 0x1B,
};

constexpr std::uint8_t kTimeout = 0x80;  // AH bit 7: the call failed (nothing came, no room)
constexpr std::uint8_t kNoSuchPort = 0xFF;

// Rates of the classic initialise (AL bits 7-5) and of the extended one (CL).
constexpr std::uint32_t kRates[] = {110, 150, 300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};

std::uint16_t divisorOf(unsigned code) {
    return static_cast<std::uint16_t>(serial::kBaseRate / kRates[code < std::size(kRates) ? code : 7]);
}

// AL of function 00h: bits 7-5 rate, 4-3 parity (x0 none, 01 odd, 11 even), bit 2 two stop
// bits, bits 1-0 word length; the same layout as LCR bits 0-4.
std::uint8_t lineControlOfClassic(std::uint8_t parameters) {
    std::uint8_t lineControl = parameters & (serial::lcr::kWordLengthMask | serial::lcr::kTwoStopBits);
    if (parameters & 0x08) lineControl |= serial::lcr::kParityEnable;
    if ((parameters & 0x18) == 0x18) lineControl |= serial::lcr::kEvenParity;
    return lineControl;
}

// Function 04h: AL break, BH parity (0 none, 1 odd, 2 even, 3 mark, 4 space), BL stop bits
// (0 one, 1 two), CH word length (0-3 for 5-8 bits).
std::uint8_t lineControlOfExtended(Registers& registers) {
    constexpr std::uint8_t kParity[] = {0x00, 0x08, 0x18, 0x28, 0x38};
    std::uint8_t lineControl = registers.ch() & serial::lcr::kWordLengthMask;
    if (registers.bl() != 0) lineControl |= serial::lcr::kTwoStopBits;
    if (registers.bh() < std::size(kParity)) lineControl |= kParity[registers.bh()];
    if (registers.al() != 0) lineControl |= serial::lcr::kBreak;
    return lineControl;
}

// The service's own driver on one port: receive and transmit buffers that it fills and
// empties from the port's thread, as an interrupt-driven BIOS driver does on the chip's
// interrupts; the calls below only touch the buffers, under the port's lock.
class SerialService final : public serial::SerialPort::ChipService {
public:
    static constexpr std::size_t kBufferSize = 1024;

    void serve(serial::Uart& chip, serial::Time now) override {
        using serial::Register;
        while (in_.size() < kBufferSize &&
               (chip.read(Register::kLineStatus, now) & serial::lsr::kDataReady)) {
            in_.push_back(chip.read(Register::kData, now));
        }
        while (!out_.empty() && (chip.read(Register::kLineStatus, now) & serial::lsr::kTransmitEmpty)) {
            const std::size_t room = (chip.read(Register::kInterruptId, now) & serial::iir::kFifoWorking)
                                         ? serial::Uart::kFifoSize
                                         : 1;
            for (std::size_t i = 0; i < room && !out_.empty(); ++i) {
                chip.write(Register::kData, out_.front(), now);
                out_.pop_front();
            }
        }
    }

    // Attaches the service to `port` for the line's life; a port opened anew starts empty.
    void attach(serial::SerialPort& port) {
        if (!port.attachService(*this)) return;
        port.useChip([this](serial::Uart&, serial::Time) {
            in_.clear();
            out_.clear();
        });
    }

    bool send(serial::SerialPort& port, std::uint8_t byte) {
        bool queued = false;
        port.useChip([&](serial::Uart&, serial::Time) {
            if (out_.size() >= kBufferSize) return;
            out_.push_back(byte);
            queued = true;
        });
        return queued;
    }

    std::optional<std::uint8_t> receive(serial::SerialPort& port) {
        std::optional<std::uint8_t> byte;
        port.useChip([&](serial::Uart& chip, serial::Time now) {
            serve(chip, now);
            if (in_.empty()) return;
            byte = in_.front();
            in_.pop_front();
        });
        return byte;
    }

    std::size_t receiveCount(serial::SerialPort& port) {
        std::size_t count = 0;
        port.useChip([&](serial::Uart& chip, serial::Time now) {
            serve(chip, now);
            count = in_.size();
        });
        return count;
    }

    std::size_t sendCount(serial::SerialPort& port) {
        std::size_t count = 0;
        port.useChip([&](serial::Uart&, serial::Time) { count = out_.size(); });
        return count;
    }

    // The service's own receive buffer is the receiver the caller sees.
    std::uint8_t lineStatus(serial::SerialPort& port) {
        std::uint8_t status = 0;
        port.useChip([&](serial::Uart& chip, serial::Time now) {
            status = chip.read(serial::Register::kLineStatus, now);
            if (!in_.empty()) status |= serial::lsr::kDataReady;
        });
        return status;
    }

private:
    std::deque<std::uint8_t> in_;
    std::deque<std::uint8_t> out_;
};

std::array<SerialService, serial::kPortCount> g_services;

std::uint8_t modemStatus(serial::SerialPort& port) {
    std::uint8_t status = 0;
    port.useChip([&](serial::Uart& chip, serial::Time now) {
        status = chip.read(serial::Register::kModemStatus, now);
    });
    return status;
}

// Programs the chip as the service runs it: the rate and format, FIFOs on and emptied, DTR
// and RTS (not OUT2: the program's own handler gets no interrupts from a port the service
// drives).
void programLine(serial::SerialPort& port, std::uint16_t divisor, std::uint8_t lineControl) {
    using serial::Register;
    port.useChip([&](serial::Uart& chip, serial::Time now) {
        chip.write(Register::kLineControl, serial::lcr::kDivisorLatch, now);
        chip.write(Register::kData, static_cast<std::uint8_t>(divisor & 0xFF), now);
        chip.write(Register::kInterruptEnable, static_cast<std::uint8_t>(divisor >> 8), now);
        chip.write(Register::kLineControl,
                   static_cast<std::uint8_t>(lineControl & ~serial::lcr::kDivisorLatch), now);
        chip.write(Register::kInterruptId,
                   serial::fcr::kEnable | serial::fcr::kClearReceive | serial::fcr::kClearTransmit, now);
        chip.write(Register::kModemControl, serial::mcr::kDtr | serial::mcr::kRts, now);
    });
}

void reportStatus(SerialService& service, serial::SerialPort& port, Registers& registers) {
    registers.ah() = service.lineStatus(port);
    registers.al() = modemStatus(port);
}

void serveSerial(Registers& registers) {
    if (registers.dx >= serial::kPortCount) {
        registers.ah() = kNoSuchPort;
        return;
    }
    serial::SerialPort& port = serial::port(registers.dx + 1);
    SerialService& service = g_services[registers.dx];
    service.attach(port);
    switch (registers.ah()) {
        case kInitialise:
            programLine(port, divisorOf(registers.al() >> 5), lineControlOfClassic(registers.al()));
            reportStatus(service, port, registers);
            break;
        case kExtendedInitialise:
            programLine(port, divisorOf(registers.cl()), lineControlOfExtended(registers));
            reportStatus(service, port, registers);
            break;
        case kSend: {
            const bool queued = service.send(port, registers.al());
            registers.ah() = static_cast<std::uint8_t>(service.lineStatus(port) | (queued ? 0 : kTimeout));
            break;
        }
        case kReceive:
            if (const auto byte = service.receive(port)) {
                registers.al() = *byte;
                registers.ah() = service.lineStatus(port) & serial::lsr::kErrors;
            } else {
                registers.ah() = kTimeout;
            }
            break;
        case kStatus: reportStatus(service, port, registers); break;
        case kReceiveCount: registers.ax = static_cast<std::uint16_t>(service.receiveCount(port)); break;
        case kSendFree:
            registers.ax = static_cast<std::uint16_t>(SerialService::kBufferSize - service.sendCount(port));
            break;
        case kDriverInformation:
            if (registers.al() == 0) registers.bx = static_cast<std::uint16_t>(SerialService::kBufferSize);
            break;
        default: registers.ah() = kTimeout; break;
    }
}

}  // namespace

void installSerialServices() {
    for (int index = 0; index < serial::kPortCount; ++index) {
        poke(map::kBiosDataSegment, static_cast<std::uint16_t>(kBiosComAddresses + 2 * index),
             serial::kBaseAddresses[index]);
    }
    services::setHandler(vec::kSerial, serveSerial);
}

}  // namespace pc::bios
