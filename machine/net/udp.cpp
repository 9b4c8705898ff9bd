/*
 * Turns endpoints into socket addresses, text and six-byte node addresses and back, looks up
 * hosts, and sends and receives datagrams. Endpoints stay in host byte order; only the socket
 * address conversions swap bytes. A socket must be opened before it is bound or used. Receiving
 * with a timeout first polls until a deadline, then reads without blocking, so the descriptor
 * itself can stay in blocking mode.
 */
#include "machine/net/udp.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "machine/net/port.hpp"

namespace pc::net {

sockaddr_in Endpoint::toSockaddr() const {
    sockaddr_in result{};
    result.sin_family = AF_INET;
    result.sin_addr.s_addr = htonl(address);
    result.sin_port = htons(port);
    return result;
}

Endpoint Endpoint::fromSockaddr(const sockaddr_in& address) {
    return Endpoint{ntohl(address.sin_addr.s_addr), ntohs(address.sin_port)};
}

// The shift binds tighter than the mask: for 0x7F000001, address >> 16 is 0x7F00 and its low byte
// gives the 0 after "127.". The top byte needs no mask, as nothing lies above it.
std::string Endpoint::text() const {
    return std::to_string(address >> 24) + "." + std::to_string(address >> 16 & 0xFF) + "." +
           std::to_string(address >> 8 & 0xFF) + "." + std::to_string(address & 0xFF) + ":" +
           std::to_string(port);
}

std::array<std::uint8_t, 6> Endpoint::toNode() const {
    return {static_cast<std::uint8_t>(address >> 24), static_cast<std::uint8_t>(address >> 16),
            static_cast<std::uint8_t>(address >> 8),  static_cast<std::uint8_t>(address),
            static_cast<std::uint8_t>(port >> 8),     static_cast<std::uint8_t>(port)};
}

Endpoint Endpoint::fromNode(const std::array<std::uint8_t, 6>& node) {
    // Widened before shifting: a first byte of 80h or more moved up 24 places would not fit a
    // signed int.
    const std::uint32_t address =
        std::uint32_t{node[0]} << 24 | std::uint32_t{node[1]} << 16 | std::uint32_t{node[2]} << 8 | node[3];
    return Endpoint{address, static_cast<std::uint16_t>(node[4] << 8 | node[5])};
}

std::optional<std::uint32_t> resolveAddress(const std::string& host) {
    in_addr numeric{};
    // A dotted address is settled here without asking the resolver, which may block.
    if (::inet_pton(AF_INET, host.c_str(), &numeric) == 1) return ntohl(numeric.s_addr);
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // With one socket type asked for, the resolver does not repeat each address per type; the
    // first entry found is the one used.
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return std::nullopt;
    const auto* address = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    // Copied out before the list that holds it is freed.
    const std::uint32_t result = ntohl(address->sin_addr.s_addr);
    ::freeaddrinfo(found);
    return result;
}

// Nothing comes back for "host:" (empty port), "host:0" (zero is not allowed here) or ":213"
// (empty host). A port given in the text replaces the default.
std::optional<Endpoint> resolveEndpoint(const std::string& text, std::uint16_t defaultPort) {
    std::string host = text;
    std::uint16_t port = defaultPort;
    const auto colon = text.rfind(':');
    if (colon != std::string::npos) {
        host = text.substr(0, colon);
        const auto named = parsePort(std::string_view(text).substr(colon + 1));
        if (!named) return std::nullopt;
        port = *named;
    }
    if (host.empty()) return std::nullopt;
    const auto address = resolveAddress(host);
    if (!address) return std::nullopt;
    return Endpoint{*address, port};
}

bool UdpSocket::open(std::string& error) {
    descriptor_.reset(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!descriptor_.valid()) error = std::string("cannot create a UDP socket: ") + std::strerror(errno);
    return descriptor_.valid();
}

bool UdpSocket::bind(const Endpoint& local, std::string& error) {
    const sockaddr_in address = local.toSockaddr();
    if (::bind(descriptor_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        return true;
    error = "cannot bind UDP " + local.text() + ": " + std::strerror(errno);
    return false;
}

Endpoint UdpSocket::localEndpoint() const {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getsockname(descriptor_.get(), reinterpret_cast<sockaddr*>(&address), &length);
    return Endpoint::fromSockaddr(address);
}

bool UdpSocket::sendTo(const Endpoint& destination, std::span<const std::uint8_t> datagram) {
    const sockaddr_in address = destination.toSockaddr();
    const ssize_t sent = ::sendto(descriptor_.get(), datagram.data(), datagram.size(), MSG_NOSIGNAL,
                                  reinterpret_cast<const sockaddr*>(&address), sizeof address);
    return sent == static_cast<ssize_t>(datagram.size());
}

// The size returned can exceed the buffer: a 2000-byte datagram read into 1424 bytes returns 2000
// with only 1424 stored. The caller must compare it with the buffer's size before using the bytes.
std::optional<std::size_t> UdpSocket::receiveFrom(std::span<std::uint8_t> buffer, Endpoint& source,
                                                  int timeoutMilliseconds) {
    // Without a wait the read alone says whether a datagram is there: no poll first.
    if (timeoutMilliseconds != 0 && !waitReadable(timeoutMilliseconds)) return std::nullopt;
    sockaddr_in address{};
    socklen_t length = sizeof address;
    // MSG_TRUNC reports the datagram's real size, so an oversized one is seen as such.
    const ssize_t received =
        ::recvfrom(descriptor_.get(), buffer.data(), buffer.size(), MSG_TRUNC | MSG_DONTWAIT,
                   reinterpret_cast<sockaddr*>(&address), &length);
    // Read errors count as "nothing" too, and `source` is then left untouched.
    if (received < 0) return std::nullopt;
    source = Endpoint::fromSockaddr(address);
    return static_cast<std::size_t>(received);
}

bool UdpSocket::waitReadable(int timeoutMilliseconds) const {
    // A signal (the emulated timer's tick among them) cuts poll short: wait out the rest, so
    // that "nothing" always means nothing came in time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
    pollfd waiting{descriptor_.get(), POLLIN, 0};
    int remaining = timeoutMilliseconds;
    int ready = 0;
    while ((ready = ::poll(&waiting, 1, remaining)) < 0 && errno == EINTR) {
        // Without a limit there is no remainder to work out; poll is simply entered again with the
        // same negative value.
        if (timeoutMilliseconds < 0) continue;
        // Rounded up so the wait does not end early: 100 ms interrupted after 30.4 leaves 69.6,
        // polled as 70.
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Held at 0 once the deadline has passed, since a negative value would make poll wait
        // forever.
        remaining = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
    }
    // A timeout (0) and a poll failure other than an interruption (-1) both come out as false.
    return ready > 0;
}

}  // namespace pc::net
