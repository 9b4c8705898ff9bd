// The text screen as the front ends show it: the page in video memory with the BIOS's
// cursor and the attribute controller's modes. Internal.
#pragma once

#include "machine/devices/video/text_frame.hpp"

namespace pc::screen {

// The screen now: the text page, the cursor, the attribute modes.
video::Frame currentFrame();

}  // namespace pc::screen
