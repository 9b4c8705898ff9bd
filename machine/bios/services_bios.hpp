// The BIOS data area of a new session, and the BIOS services every program has. Internal.
#pragma once

namespace pc::bios {

void initialiseDataArea();  // a new session's BIOS data area
void installServices();     // this program's handlers of the machine's service stubs

}  // namespace pc::bios
