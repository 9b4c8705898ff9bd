// The VGA's sixteen text colours as the default DAC of mode 3 gives them (the EGA palette
// loaded into the attribute controller, brown at 14h, the bright colours at 38h-3Fh).
#pragma once

#include <array>
#include <cstdint>

namespace pc::video {

// 0xRRGGBB by colour number: the low nibble of an attribute is the foreground, the high
// nibble the background.
inline constexpr std::array<std::uint32_t, 16> kTextColours = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

}  // namespace pc::video
