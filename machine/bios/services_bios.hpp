// The BIOS and DOS services every program has (vector get/set through INT 21h, the
// multiplex interrupt). Internal.
#pragma once

namespace pc::services {

void initialiseBiosData();     // a new session's BIOS data area
void installBiosServices();    // this program's handlers of the machine's service stubs

}  // namespace pc::services
