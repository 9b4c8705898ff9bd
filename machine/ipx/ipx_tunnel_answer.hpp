// What a datagram from the tunnel server means to a station waiting for the answer to its
// registration: its node address, a refusal with the reason, or nothing (anything else,
// which the station passes over while it waits).
#pragma once

#include <cstdint>
#include <span>

#include "machine/ipx/ipx_wire.hpp"

namespace pc::ipx {

struct RegistrationAnswer {
    enum class Kind { kNone, kNode, kRefused };
    Kind kind = Kind::kNone;
    NodeAddress node{};
    Refusal refusal = Refusal::kFull;
};

inline RegistrationAnswer readRegistrationAnswer(std::span<const std::uint8_t> datagram) {
    if (datagram.size() < kHeaderSize || datagram.size() > kMaxReceivedPacket) return {};
    const HeaderReader header(datagram.data());
    if (header.destinationSocket() != kControlSocket || header.sourceSocket() != kControlSocket) return {};
    const NodeAddress node = header.destinationNode();
    if (node != NodeAddress{}) return RegistrationAnswer{RegistrationAnswer::Kind::kNode, node};
    // DOSBox's server leaves the packet type as garbage, but never names no node: only a
    // relay of ours sends a refusal, and only to a station that asked for one.
    const std::uint8_t why = header.packetType();
    if (why == static_cast<std::uint8_t>(Refusal::kFull) ||
        why == static_cast<std::uint8_t>(Refusal::kAddressFull))
        return RegistrationAnswer{RegistrationAnswer::Kind::kRefused, {}, static_cast<Refusal>(why)};
    return {};
}

}  // namespace pc::ipx
