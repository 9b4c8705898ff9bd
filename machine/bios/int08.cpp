// The BIOS timer tick.
#include "machine/bios/int08.hpp"

#include <cstdint>

#include "machine/core/memory_map.hpp"
#include "machine/core/vectors.hpp"
#include "machine/devices/pic.hpp"

namespace pc::bios::timer {

namespace {

constexpr std::uint32_t kTicksPerDay = 0x1800B0;

// IRQ 0: the BIOS counts the tick since midnight, lets programs hook in through INT 1Ch,
// and ends the interrupt at the controller.
void tick(Registers&) {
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

}  // namespace

InterruptHandler interruptHandler() { return tick; }

}  // namespace pc::bios::timer
