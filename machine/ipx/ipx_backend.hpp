// What carries the station's packets: a backend connects to its network, gives the station
// its address, sends packets and hands over what arrives. The station calls it from one
// thread at a time (a program's send, or the network thread's receiving and keep-alives);
// `connect` runs before the network thread starts.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "machine/ipx/ipx_wire.hpp"

namespace pc::ipx {

class Backend {
public:
    virtual ~Backend() = default;

    // Joins the network; false with a reason in `error` when that is not possible.
    virtual bool connect(std::string& error) = 0;

    virtual NodeAddress node() const = 0;
    virtual NetworkNumber network() const { return NetworkNumber{}; }

    // The descriptor the network thread waits on for incoming datagrams.
    virtual int descriptor() const = 0;

    virtual void transmit(std::span<const std::uint8_t> packet) = 0;

    // Reads one waiting datagram into `buffer` and returns its full size (which may exceed
    // the buffer), or nothing when none is waiting or it came from a source the backend
    // does not accept.
    virtual std::optional<std::size_t> receive(std::span<std::uint8_t> buffer) = 0;

    // Called by the network thread at least once a second, for keep-alive traffic.
    virtual void tick(std::chrono::steady_clock::time_point) {}

    // `receive`, waiting up to `timeoutMilliseconds` for a datagram to arrive.
    std::optional<std::size_t> receiveWithin(std::span<std::uint8_t> buffer, int timeoutMilliseconds);
};

struct Settings;
std::unique_ptr<Backend> makeLanBackend(const Settings& settings);
std::unique_ptr<Backend> makeTunnelBackend(const Settings& settings);

}  // namespace pc::ipx
