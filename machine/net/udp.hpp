// UDP over IPv4 for the IPX backends, the serial lines and the relay: endpoints, host name lookup, and a
// datagram socket that owns its descriptor.
#pragma once

#include <netinet/in.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "machine/core/unique_fd.hpp"

namespace pc::net {

// An IPv4 address and port, both in host order.
struct Endpoint {
    std::uint32_t address = 0;
    std::uint16_t port = 0;

    friend bool operator==(const Endpoint&, const Endpoint&) = default;

    sockaddr_in toSockaddr() const;
    static Endpoint fromSockaddr(const sockaddr_in& address);
    std::string text() const;  // "127.0.0.1:19900"

    // The six bytes that DOSBox's tunnel uses as this endpoint's IPX node address: the
    // address, then the port, both big-endian.
    std::array<std::uint8_t, 6> toNode() const;
    static Endpoint fromNode(const std::array<std::uint8_t, 6>& node);
};

// "HOST:PORT" or "HOST" (then `defaultPort`); HOST is a dotted address or a name.
std::optional<Endpoint> resolveEndpoint(const std::string& text, std::uint16_t defaultPort);
std::optional<std::uint32_t> resolveAddress(const std::string& host);

class UdpSocket {
public:
    // A new close-on-exec IPv4 datagram socket; false with `error` set when that fails.
    bool open(std::string& error);
    bool bind(const Endpoint& local, std::string& error);
    Endpoint localEndpoint() const;

    bool sendTo(const Endpoint& destination, std::span<const std::uint8_t> datagram);
    // Waits up to `timeoutMilliseconds` (-1: no limit) for a datagram. Returns its size, or
    // nothing when none came in time.
    std::optional<std::size_t> receiveFrom(std::span<std::uint8_t> buffer, Endpoint& source,
                                           int timeoutMilliseconds);

    int descriptor() const { return descriptor_.get(); }
    void close() { descriptor_.reset(); }

private:
    // True when a datagram is waiting within the timeout (negative: no limit).
    bool waitReadable(int timeoutMilliseconds) const;

    UniqueFd descriptor_;
};

}  // namespace pc::net
