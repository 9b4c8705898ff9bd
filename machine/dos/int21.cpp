// INT 21h for the programs that call DOS directly.
#include "machine/dos/int21.hpp"

#include <cstdint>

#include "machine/core/services.hpp"
#include "machine/core/vectors.hpp"
#include "machine/dos/console_input.hpp"
#include "machine/pc.hpp"

namespace pc::doscalls {

namespace {

constexpr std::uint8_t kReadWithEcho = 0x01;
constexpr std::uint8_t kReadRaw = 0x07;
constexpr std::uint8_t kRead = 0x08;
constexpr std::uint8_t kInputStatus = 0x0B;
constexpr std::uint8_t kSetVector = 0x25;
constexpr std::uint8_t kGetVector = 0x35;

void serve(Registers& registers) {
    switch (registers.ah()) {
        case kSetVector: setvect(registers.al(), MK_FP(registers.ds, registers.dx)); break;
        case kGetVector: {
            const FarPtr vector = getvect(registers.al());
            registers.es = vector.segment;
            registers.bx = vector.offset;
            break;
        }
        case kReadWithEcho:
        case kReadRaw:
        case kRead:
        case kInputStatus: console::dosConsole(registers); break;
        default:
            // Other functions are reached through the runtime library (dos::), not INT 21h.
            registers.flags |= Registers::kCarryFlag;
            registers.ax = 0x0001;  // invalid function
            break;
    }
}

}  // namespace

void install() { services::setHandler(vec::kDos, serve); }

}  // namespace pc::doscalls
