// The server side of DOSBox's IPX tunnelling protocol, as tools/ipxrelay runs it: stations
// register and get their UDP endpoint as node address; their packets are relayed to the
// station they name, or to every other station for a broadcast.
//
// Unlike DOSBox's own server it trusts nothing: every datagram must be a whole IPX packet
// whose length field matches its size; only registered stations are relayed, and only when
// the header's source node is their own endpoint; a registration is answered with no more
// bytes than it had (so a forged sender address gains nothing); slots of stations that
// stay silent are freed.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "machine/net/udp.hpp"

namespace pc::ipx {

struct RelayOptions {
    std::size_t slots = 16;
    std::chrono::seconds idleLimit{600};
    std::uint16_t serverPort = 213;  // told to stations as the server's node
};

struct RelayStatistics {
    std::uint64_t registrations = 0;
    std::uint64_t relayed = 0;  // datagrams sent on to stations
    std::uint64_t droppedMalformed = 0;
    std::uint64_t droppedUnregistered = 0;  // unknown sender, or a source node not its own
    std::uint64_t droppedFull = 0;          // a registration with every slot taken
    std::uint64_t droppedUnknownTarget = 0;
    std::uint64_t expired = 0;
};

class Relay {
public:
    using Clock = std::chrono::steady_clock;
    using Sender = std::function<void(const Endpoint& to, std::span<const std::uint8_t> datagram)>;
    // Says a station joined or left, for the server's log.
    using Observer = std::function<void(const char* event, const Endpoint& station)>;

    Relay(const RelayOptions& options, Sender sender, Observer observer = {});

    void handle(const Endpoint& from, std::span<const std::uint8_t> datagram, Clock::time_point now);
    // Frees the slots of stations silent for longer than the idle limit.
    void expire(Clock::time_point now);

    std::size_t stationCount() const { return stations_.size(); }
    const RelayStatistics& statistics() const { return statistics_; }

private:
    struct Station {
        Endpoint endpoint;
        Clock::time_point lastHeard;
    };

    void registerStation(const Endpoint& from, std::span<const std::uint8_t> datagram, Clock::time_point now);
    void relay(const Station& sender, std::span<const std::uint8_t> datagram);
    Station* find(const Endpoint& endpoint);

    RelayOptions options_;
    Sender sender_;
    Observer observer_;
    std::vector<Station> stations_;
    RelayStatistics statistics_;
};

}  // namespace pc::ipx
