// The machine's BIOS data area and the BIOS services every program has.
#include "machine/bios/services_bios.hpp"

#include "machine/bios/int08.hpp"
#include "machine/bios/int09.hpp"
#include "machine/bios/int10.hpp"
#include "machine/bios/int16.hpp"
#include "machine/bios/keyboard_data.hpp"
#include "machine/core/memory_map.hpp"
#include "machine/core/services.hpp"
#include "machine/core/vectors.hpp"
#include "machine/pc.hpp"

namespace pc::bios {

void initialiseDataArea() {
    keyboard::initialiseData();
    video::initialiseData();
    poke(map::kBiosDataSegment, map::kBiosEquipment, 0x0063);  // colour 80x25, FPU, a disk drive
    poke(map::kBiosDataSegment, map::kBiosMemorySize, 640);
}

void installServices() {
    services::setHandler(vec::kTimer, timer::interruptHandler());
    services::setHandler(vec::kKeyboard, keyboard::interruptHandler());
    services::setHandler(vec::kVideo, video::serviceHandler());
    services::setHandler(vec::kKeyboardServices, keyboard::serviceHandler());
}

}  // namespace pc::bios
