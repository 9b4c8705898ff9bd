// The host clock that every wait and deadline of the machine is measured on, and the BIOS
// timer's tick, which the 8254 makes from its 1.193182 MHz input divided by 65536 (about
// 18.2 ticks a second).
#pragma once

#include <chrono>
#include <cstdint>

namespace pc {

// Monotonic: a change of the host's wall clock moves no deadline.
using Clock = std::chrono::steady_clock;

inline constexpr std::uint32_t kTimerInputHz = 1193182;
inline constexpr std::uint32_t kBiosTimerDivisor = 65536;
inline constexpr std::chrono::nanoseconds kBiosTick{std::uint64_t{kBiosTimerDivisor} * 1'000'000'000u /
                                                    kTimerInputHz};

}  // namespace pc
