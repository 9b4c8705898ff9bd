// A TCP or UDP port number as machine.conf, a "HOST:PORT" address and the host tools'
// options write it: decimal digits only, nothing around them.
#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

namespace pc::net {

// The port that `text` names, from 1 to 65535; from 0 where `zeroMeansAny` (a listener that
// lets the system choose). Nothing for an empty text, a sign, spaces or anything after the digits.
inline std::optional<std::uint16_t> parsePort(std::string_view text, bool zeroMeansAny = false) {
    unsigned long number = 0;
    const char* end = text.data() + text.size();
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    const auto [stop, error] = std::from_chars(text.data(), end, number);
    if (error != std::errc{} || stop != end || number > 0xFFFF) return std::nullopt;
    if (number == 0 && !zeroMeansAny) return std::nullopt;
    return static_cast<std::uint16_t>(number);
}

}  // namespace pc::net
