#include "machine/bios/int14.hpp"

#include "machine/core/memory_map.hpp"
#include "machine/core/services.hpp"
#include "machine/core/vectors.hpp"
#include "machine/devices/serial/serial_port.hpp"
#include "machine/pc.hpp"

namespace pc::services {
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

constexpr std::uint8_t kTimeout = 0x80;     // AH bit 7: the call failed (nothing came, no room)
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

void reportStatus(serial::SerialPort& port, Registers& registers) {
    registers.ah() = port.lineStatus();
    registers.al() = port.modemStatus();
}

void serveSerial(Registers& registers) {
    if (registers.dx >= serial::kPortCount) {
        registers.ah() = kNoSuchPort;
        return;
    }
    serial::SerialPort& port = serial::port(registers.dx + 1);
    port.attachService();
    switch (registers.ah()) {
        case kInitialise:
            port.programLine(divisorOf(registers.al() >> 5), lineControlOfClassic(registers.al()));
            reportStatus(port, registers);
            break;
        case kExtendedInitialise:
            port.programLine(divisorOf(registers.cl()), lineControlOfExtended(registers));
            reportStatus(port, registers);
            break;
        case kSend: {
            const bool queued = port.serviceSend(registers.al());
            registers.ah() = static_cast<std::uint8_t>(port.lineStatus() | (queued ? 0 : kTimeout));
            break;
        }
        case kReceive:
            if (const auto byte = port.serviceReceive()) {
                registers.al() = *byte;
                registers.ah() = port.lineStatus() & serial::lsr::kErrors;
            } else {
                registers.ah() = kTimeout;
            }
            break;
        case kStatus:
            reportStatus(port, registers);
            break;
        case kReceiveCount:
            registers.ax = static_cast<std::uint16_t>(port.serviceReceiveCount());
            break;
        case kSendFree:
            registers.ax = static_cast<std::uint16_t>(serial::SerialPort::kServiceBufferSize - port.serviceSendCount());
            break;
        case kDriverInformation:
            if (registers.al() == 0) registers.bx = static_cast<std::uint16_t>(serial::SerialPort::kServiceBufferSize);
            break;
        default:
            registers.ah() = kTimeout;
            break;
    }
}

}  // namespace

void installSerialServices() {
    for (int index = 0; index < serial::kPortCount; ++index) {
        poke(map::kBiosDataSegment, static_cast<std::uint16_t>(kBiosComAddresses + 2 * index), serial::kBaseAddresses[index]);
    }
    setHandler(vec::kSerial, serveSerial);
}

}  // namespace pc::services
