// Puts the session's screen back as the machine starts it, for tests in one program that
// each expect a freshly booted screen: mode 3 set through the video BIOS (a blank page, the
// cursor home and shown, blinking on), the attribute controller's flip-flop at its address
// state, and screen mode off so that standard output is the host's again.
#pragma once

#include "machine/core/screen_seam.hpp"
#include "machine/pc.hpp"

namespace testsupport {

inline void freshScreen() {
    pc::Registers registers;
    registers.ax = 0x0003;  // set mode 3
    pc::int86(0x10, registers);
    pc::inp(0x3DA);  // reading the input status resets the flip-flop
    pc::screen::setMode(pc::screen::Mode::off);
}

}  // namespace testsupport
