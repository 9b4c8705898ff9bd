// Setting up this program's view of the megabyte. Internal.
#pragma once

#include <cstdint>

namespace pc::memory {

void setBase(std::uint8_t* base);

}  // namespace pc::memory
