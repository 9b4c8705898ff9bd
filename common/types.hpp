// The basic types that every module of the three programs shares: fixed-width integers
// named as the modules name them, and the 8-bit truth value.
#pragma once

#include <cstddef>
#include <cstdint>

using T_byte8 = std::uint8_t;
using T_sbyte8 = std::int8_t;
using T_word16 = std::uint16_t;
using T_sword16 = std::int16_t;
using T_word32 = std::uint32_t;
using T_sword32 = std::int32_t;

// FALSE and TRUE are the only truth values; BOOLEAN_UNKNOWN is the first value that is not one.
using T_truth = std::uint8_t;
inline constexpr T_truth FALSE = 0;
inline constexpr T_truth TRUE = 1;
inline constexpr T_truth BOOLEAN_UNKNOWN = 2;
