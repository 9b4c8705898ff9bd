/*
 * Turns the text of an allow list into IPv4 networks, tests addresses against them, and builds a
 * list from the host's interfaces when none was given. Addresses are held in host byte order, and
 * a network keeps its host bits clear, because the match compares the masked host with the stored
 * address as it is.
 */
#include "tools/ipxrelay/allow_list.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <algorithm>
#include <charconv>

namespace pc::ipx {
namespace {

// Prefix 0 is a case of its own because shifting a 32-bit value by 32 is undefined. 24 gives
// 0xFFFFFF00.
std::uint32_t maskOf(int prefixBits) { return prefixBits == 0 ? 0 : ~std::uint32_t{0} << (32 - prefixBits); }

int prefixOf(std::uint32_t mask) {
    int bits = 0;
    while (bits < 32 && (mask & (std::uint32_t{1} << (31 - bits))) != 0) ++bits;
    return bits;
}

std::optional<Ipv4Network> parseNetwork(std::string_view item) {
    const std::size_t slash = item.find('/');
    const std::string address(item.substr(0, slash));
    in_addr numeric{};
    if (::inet_pton(AF_INET, address.c_str(), &numeric) != 1) return std::nullopt;
    int bits = 32;
    if (slash != std::string_view::npos) {
        const std::string_view digits = item.substr(slash + 1);
        // The number must reach the end of the item, so "24x" is refused.
        const auto [end, fault] = std::from_chars(digits.data(), digits.data() + digits.size(), bits);
        if (digits.empty() || fault != std::errc{} || end != digits.data() + digits.size() || bits < 0 ||
            bits > 32)
            return std::nullopt;
    }
    return Ipv4Network{ntohl(numeric.s_addr) & maskOf(bits), bits};
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

}  // namespace

bool Ipv4Network::contains(std::uint32_t host) const { return (host & maskOf(prefixBits)) == address; }

std::string Ipv4Network::text() const {
    return std::to_string(address >> 24) + "." + std::to_string(address >> 16 & 0xFF) + "." +
           std::to_string(address >> 8 & 0xFF) + "." + std::to_string(address & 0xFF) + "/" +
           std::to_string(prefixBits);
}

// One bad item fails the whole list, and an empty item is bad, so empty text or a trailing comma
// gives nothing.
std::optional<std::vector<Ipv4Network>> parseNetworks(std::string_view text) {
    std::vector<Ipv4Network> networks;
    while (true) {
        const std::size_t comma = text.find(',');
        const auto network = parseNetwork(trimmed(text.substr(0, comma)));
        if (!network) return std::nullopt;
        networks.push_back(*network);
        if (comma == std::string_view::npos) return networks;
        text.remove_prefix(comma + 1);
    }
}

// An empty list allows nobody here; Relay::handle tests for one first and takes it as no limit.
bool allows(std::span<const Ipv4Network> allowed, std::uint32_t host) {
    return std::any_of(allowed.begin(), allowed.end(),
                       [host](const Ipv4Network& network) { return network.contains(host); });
}

std::vector<Ipv4Network> defaultAllowed(std::uint32_t bound) {
    std::vector<Ipv4Network> allowed{kLoopbackNetwork};
    if (kLoopbackNetwork.contains(bound)) return allowed;
    ifaddrs* interfaces = nullptr;
    // Without the interface list only loopback is allowed.
    if (::getifaddrs(&interfaces) != 0) return allowed;
    for (const ifaddrs* entry = interfaces; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_netmask == nullptr ||
            entry->ifa_addr->sa_family != AF_INET)
            continue;
        const std::uint32_t address =
            ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr);
        const std::uint32_t mask =
            ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask)->sin_addr.s_addr);
        if (bound != 0 && address != bound) continue;
        const Ipv4Network network{address & mask, prefixOf(mask)};
        if (!allows(allowed, address)) allowed.push_back(network);
    }
    ::freeifaddrs(interfaces);
    return allowed;
}

std::string networksText(std::span<const Ipv4Network> networks) {
    std::string text;
    for (const Ipv4Network& network : networks) text += (text.empty() ? "" : ", ") + network.text();
    return text;
}

}  // namespace pc::ipx
