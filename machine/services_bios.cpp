// The machine's BIOS data area and its DOS service handler: a program may call INT 21h
// for the vector services as the runtime library's getvect/setvect do.
#include "machine/services_bios.hpp"

#include "machine/memory_map.hpp"
#include "machine/pc.hpp"
#include "machine/services.hpp"

namespace pc::services {

namespace {

constexpr std::uint8_t kDosSetVector = 0x25;
constexpr std::uint8_t kDosGetVector = 0x35;

void dosService(Registers& registers) {
    switch (registers.ah()) {
        case kDosSetVector:
            setvect(registers.al(), MK_FP(registers.ds, registers.dx));
            break;
        case kDosGetVector: {
            const FarPtr vector = getvect(registers.al());
            registers.es = vector.segment;
            registers.bx = vector.offset;
            break;
        }
        default:
            // Other functions are reached through the runtime library (dos::), not INT 21h.
            registers.flags |= Registers::kCarryFlag;
            registers.ax = 0x0001;  // invalid function
            break;
    }
}

}  // namespace

void initialiseBiosData() {
    // The keyboard buffer: 16 words from 0040:001E, head and tail at its start (empty).
    poke(0x40, map::kBiosKeyboardHead, map::kBiosKeyboardBuffer);
    poke(0x40, map::kBiosKeyboardTail, map::kBiosKeyboardBuffer);
    poke(0x40, 0x80, map::kBiosKeyboardBuffer);         // buffer start
    poke(0x40, 0x82, map::kBiosKeyboardBuffer + 0x20);  // buffer end
    poke(0x40, 0x10, 0x0063);                           // equipment: colour 80x25, FPU, disk
    poke(0x40, 0x13, 640);                              // conventional memory in KiB
}

void installBiosServices() { setHandler(0x21, dosService); }

}  // namespace pc::services
