// The machine's BIOS data area, its timer tick, and its DOS service handler: a program may
// call INT 21h for the vector services as the runtime library's getvect/setvect do.
#include "machine/bios/services_bios.hpp"

#include "machine/bios/int09.hpp"
#include "machine/bios/int10.hpp"
#include "machine/bios/keyboard_data.hpp"

#include "machine/core/memory_map.hpp"
#include "machine/core/services.hpp"
#include "machine/core/vectors.hpp"
#include "machine/devices/pic.hpp"
#include "machine/dos/console_input.hpp"
#include "machine/pc.hpp"

namespace pc::services {

namespace {

constexpr std::uint32_t kTicksPerDay = 0x1800B0;

constexpr std::uint8_t kDosReadWithEcho = 0x01;
constexpr std::uint8_t kDosReadRaw = 0x07;
constexpr std::uint8_t kDosRead = 0x08;
constexpr std::uint8_t kDosInputStatus = 0x0B;
constexpr std::uint8_t kDosSetVector = 0x25;
constexpr std::uint8_t kDosGetVector = 0x35;

// IRQ 0: the BIOS counts the tick since midnight, lets programs hook in through INT 1Ch,
// and ends the interrupt at the controller.
void timerTick(Registers&) {
    std::uint32_t ticks = peek(map::kBiosDataSegment, map::kBiosTickCount) |
                          (std::uint32_t{peek(map::kBiosDataSegment, map::kBiosTickCount + 2)} << 16);
    if (++ticks >= kTicksPerDay) {
        ticks = 0;
        pokeb(map::kBiosDataSegment, map::kBiosMidnightFlag, 1);
    }
    poke(map::kBiosDataSegment, map::kBiosTickCount, static_cast<std::uint16_t>(ticks));
    poke(map::kBiosDataSegment, map::kBiosTickCount + 2, static_cast<std::uint16_t>(ticks >> 16));
    Registers userTick;
    int86(vec::kUserTimerTick, userTick);
    outp(pic::kCommandPort, pic::kEndOfInterrupt);
}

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
        case kDosReadWithEcho:
        case kDosReadRaw:
        case kDosRead:
        case kDosInputStatus:
            console::dosConsole(registers);
            break;
        default:
            // Other functions are reached through the runtime library (dos::), not INT 21h.
            registers.flags |= Registers::kCarryFlag;
            registers.ax = 0x0001;  // invalid function
            break;
    }
}

}  // namespace

void initialiseBiosData() {
    bios::keyboard::initialiseData();
    bios::video::initialiseData();
    poke(map::kBiosDataSegment, map::kBiosEquipment, 0x0063);  // colour 80x25, FPU, a disk drive
    poke(map::kBiosDataSegment, map::kBiosMemorySize, 640);
}

void installBiosServices() {
    setHandler(vec::kTimer, timerTick);
    setHandler(vec::kKeyboard, bios::keyboard::interruptHandler());
    setHandler(vec::kVideo, bios::video::serviceHandler());
    setHandler(vec::kKeyboardServices, bios::keyboard::serviceHandler());
    setHandler(vec::kDos, dosService);
}

}  // namespace pc::services
