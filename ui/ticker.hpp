// TICKER: a fast time base. While it is on, the system timer runs at about 70 interrupts a
// second and each one counts a tick; the BIOS timer handler is still called on every fourth
// tick, so the time of day keeps going (about 4 % slow meanwhile).
#pragma once

#include "common/types.hpp"
#include "machine/dos.hpp"

// Channel 0, low byte then high byte, mode 3 (square wave), binary.
inline constexpr T_byte8 TICKER_PIT_MODE = 0x36;
// 1,193,182 Hz / 17,039: about 70.03 interrupts a second.
inline constexpr T_word16 TICKER_FAST_DIVISOR = 0x428F;
// What TickerOff leaves in the timer (65535, one short of the BIOS's 65536).
inline constexpr T_word16 TICKER_RESTORE_DIVISOR = 0xFFFF;
inline constexpr double TICKER_TICKS_PER_SECOND = 70.0;
inline constexpr double TICKER_BIOS_TICKS_PER_SECOND = dos::kClockTicksPerSecond;

// Installs the timer handler and speeds the timer up; the first time also registers the
// exit handler that puts the timer back.
void TickerOn();
// Puts the timer's rate and the INT 8 vector back.
void TickerOff();

// Pauses nest: ticks are counted only while every TickerPause has had its TickerContinue.
void TickerPause();
void TickerContinue();

// Ticks counted since program start; 0 as long as the ticker was never on.
T_word32 TickerGetCount();
