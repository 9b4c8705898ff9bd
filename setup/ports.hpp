// MAIN: the standard serial ports and port speeds offered by the port choosers.
#pragma once

#include "common/types.hpp"

inline constexpr T_word16 PORT_COUNT = 4;
inline constexpr T_word16 BAUD_COUNT = 6;

// COM1 to COM4: the UART's base address and its interrupt.
extern const T_word16 G_comPortAddresses[PORT_COUNT];
extern const T_word16 G_comPortIrqs[PORT_COUNT];
// The port speeds, as stored in [serial] baud.
extern const char* const G_baudNames[BAUD_COUNT];
