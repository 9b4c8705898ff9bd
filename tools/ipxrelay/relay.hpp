// The server side of DOSBox's IPX tunnelling protocol, as tools/ipxrelay runs it: stations
// register and get their UDP endpoint as node address; their packets are relayed to the
// station they name, or to every other station for a broadcast.
//
// Unlike DOSBox's own server it trusts nothing: every datagram must be a whole IPX packet
// whose length field matches its size; only registered stations are relayed, and only when
// the header's source node is their own endpoint; a registration is answered with no more
// bytes than it had (so a forged sender address gains nothing); slots of stations that
// stay silent are freed.
//
// The protocol cannot tell who a station is, so the relay bounds what a stranger can do:
// it takes stations only from the allowed networks, gives one source address a few places
// only (a forged registration then multiplies a broadcast towards a third party at most
// that often, and one address cannot fill the relay), and frees the place of a station that
// has sent nothing since it registered within seconds, so registrations alone do not hold
// places. Such a station gets its place back with its first packet while one is free.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "machine/core/clock.hpp"
#include "machine/ipx/ipx_wire.hpp"
#include "machine/net/udp.hpp"
#include "tools/ipxrelay/allow_list.hpp"

namespace pc::ipx {

struct RelayOptions {
    std::size_t slots = 16;
    std::size_t slotsPerAddress = 4;
    std::chrono::seconds idleLimit{600};
    std::chrono::seconds unusedLimit{10};           // for a station that has sent nothing yet
    std::vector<Ipv4Network> allowed;               // empty: every address
    std::uint16_t serverPort = kDefaultTunnelPort;  // told to stations as the server's node
};

struct RelayStatistics {
    std::uint64_t registrations = 0;
    std::uint64_t relayed = 0;  // datagrams sent on to stations
    std::uint64_t droppedMalformed = 0;
    std::uint64_t droppedNotAllowed = 0;
    std::uint64_t droppedUnregistered = 0;  // unknown sender, or a source node not its own
    std::uint64_t droppedFull = 0;          // a registration with every slot taken
    std::uint64_t droppedAddressFull = 0;   // a registration with its address's slots taken
    std::uint64_t droppedUnknownTarget = 0;
    std::uint64_t expired = 0;
    std::uint64_t expiredUnused = 0;
    std::uint64_t cameBack = 0;  // stations that got their place back with a packet
};

class Relay {
public:
    using Clock = pc::Clock;  // the machine's one clock, passed in by the caller
    using Sender = std::function<void(const net::Endpoint& to, std::span<const std::uint8_t> datagram)>;
    // Says a station joined or left, for the server's log.
    using Observer = std::function<void(const char* event, const net::Endpoint& station)>;

    Relay(const RelayOptions& options, Sender sender, Observer observer = {});

    void handle(const net::Endpoint& from, std::span<const std::uint8_t> datagram, Clock::time_point now);
    // Frees the slots of stations silent for longer than the idle limit, and of stations
    // that have sent nothing for longer than the unused limit since they registered.
    void expire(Clock::time_point now);

    std::size_t stationCount() const { return stations_.size(); }
    const RelayStatistics& statistics() const { return statistics_; }

private:
    struct Station {
        net::Endpoint endpoint;
        Clock::time_point registered;
        Clock::time_point lastHeard;
        bool used = false;  // has sent a packet since it registered
    };
    // A station whose place went because it had sent nothing yet.
    struct Lapsed {
        net::Endpoint endpoint;
        Clock::time_point since;
    };

    void registerStation(const net::Endpoint& from, std::span<const std::uint8_t> datagram,
                         Clock::time_point now);
    std::optional<Refusal> refusalFor(const net::Endpoint& from) const;
    Station* takeBack(const net::Endpoint& from, Clock::time_point now);
    void answer(const net::Endpoint& to, const NodeAddress& node, std::uint8_t packetType, std::size_t limit);
    void relay(const Station& sender, std::span<const std::uint8_t> datagram);
    Station* find(const net::Endpoint& endpoint);

    RelayOptions options_;
    Sender sender_;
    Observer observer_;
    std::vector<Station> stations_;
    std::deque<Lapsed> lapsed_;
    RelayStatistics statistics_;
};

}  // namespace pc::ipx
