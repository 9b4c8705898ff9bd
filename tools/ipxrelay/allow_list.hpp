// The addresses a relay takes stations from: IPv4 networks written "A.B.C.D/BITS" or single
// addresses, and the networks it allows when none are named.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pc::ipx {

struct Ipv4Network {
    std::uint32_t address = 0;  // host order, host bits clear
    int prefixBits = 32;

    friend bool operator==(const Ipv4Network&, const Ipv4Network&) = default;

    bool contains(std::uint32_t host) const;
    std::string text() const;  // "192.168.1.0/24"
};

inline constexpr Ipv4Network kLoopbackNetwork{0x7F000000, 8};

// A comma-separated list of networks and addresses; nothing when an item is neither.
std::optional<std::vector<Ipv4Network>> parseNetworks(std::string_view text);

bool allows(std::span<const Ipv4Network> allowed, std::uint32_t host);

// Loopback, and when `bound` is not a loopback address the networks of the host's
// interfaces that it listens on: the one holding `bound`, or all of them for 0.0.0.0.
std::vector<Ipv4Network> defaultAllowed(std::uint32_t bound);

// "127.0.0.0/8, 192.168.1.0/24"
std::string networksText(std::span<const Ipv4Network> networks);

}  // namespace pc::ipx
