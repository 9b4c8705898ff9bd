/*
 * Keeps the table of registered stations and decides for each datagram whether to drop it, answer
 * it as a registration or pass it on. The caller supplies the time and the function that sends, so
 * nothing here touches a socket or reads a clock. Places are freed only when the caller runs
 * expire, which it has to do regularly even when no datagram arrives. The sender and observer
 * callbacks can run in the middle of a loop over the stations, so they must not call back into
 * handle or expire.
 */
#include "tools/ipxrelay/relay.hpp"

#include <algorithm>
#include <array>

namespace pc::ipx {
namespace {

constexpr NetworkNumber kServerNetwork{0, 0, 0, 1};

// Only the first four bytes of the node are tested; the last two may hold anything.
bool isRegistration(const HeaderReader& header) {
    const NodeAddress destination = header.destinationNode();
    return header.destinationSocket() == kControlSocket &&
           std::all_of(destination.begin(), destination.begin() + 4,
                       [](std::uint8_t byte) { return byte == 0; });
}

bool isBroadcast(const NodeAddress& destination) {
    return std::all_of(destination.begin(), destination.begin() + 4,
                       [](std::uint8_t byte) { return byte == 0xFF; });
}

}  // namespace

Relay::Relay(const RelayOptions& options, Sender sender, Observer observer)
    : options_(options), sender_(std::move(sender)), observer_(std::move(observer)) {
    // Both places that add a station ask refusalFor first, so the table never outgrows this
    // reservation and adding one does not move the others.
    stations_.reserve(options_.slots);
}

Relay::Station* Relay::find(const net::Endpoint& endpoint) {
    const auto found = std::find_if(stations_.begin(), stations_.end(), [&endpoint](const Station& station) {
        return station.endpoint == endpoint;
    });
    return found == stations_.end() ? nullptr : &*found;
}

void Relay::handle(const net::Endpoint& from, std::span<const std::uint8_t> datagram, Clock::time_point now) {
    // This check comes first because everything after it reads the header. The allowed networks
    // come next, so an address outside them gets no answer even to a registration.
    if (checkDatagram(datagram) != DatagramFault::kNone) {
        ++statistics_.droppedMalformed;
        return;
    }
    if (!options_.allowed.empty() && !allows(options_.allowed, from.address)) {
        ++statistics_.droppedNotAllowed;
        return;
    }
    const HeaderReader header(datagram.data());
    if (isRegistration(header)) {
        registerStation(from, datagram, now);
        return;
    }
    // A station speaks only for its own endpoint.
    Station* sender = nullptr;
    // A source node that differs from the real endpoint leaves the sender null, and the packet is
    // counted as unregistered even if that endpoint holds a place.
    if (header.sourceNode() == from.toNode()) {
        sender = find(from);
        if (sender == nullptr) sender = takeBack(from, now);
    }
    if (sender == nullptr) {
        ++statistics_.droppedUnregistered;
        return;
    }
    // Set before relaying, so a packet to an unknown target still keeps the place alive and ends
    // the unused limit.
    sender->lastHeard = now;
    sender->used = true;
    relay(*sender, datagram);
}

// Callers look the endpoint up first, as a station already in the table would be counted against
// itself. A full table is reported ahead of a full address. With slotsPerAddress 4, a fifth port
// of one address is refused.
std::optional<Refusal> Relay::refusalFor(const net::Endpoint& from) const {
    if (stations_.size() >= options_.slots) return Refusal::kFull;
    const auto sameAddress =
        std::count_if(stations_.begin(), stations_.end(),
                      [&from](const Station& station) { return station.endpoint.address == from.address; });
    if (static_cast<std::size_t>(sameAddress) >= options_.slotsPerAddress) return Refusal::kAddressFull;
    return std::nullopt;
}

void Relay::registerStation(const net::Endpoint& from, std::span<const std::uint8_t> datagram,
                            Clock::time_point now) {
    Station* station = find(from);
    if (station == nullptr) {
        if (const auto refusal = refusalFor(from)) {
            ++(*refusal == Refusal::kFull ? statistics_.droppedFull : statistics_.droppedAddressFull);
            // Only our stations are told why: DOSBox's would take the refusal for an address.
            if (HeaderReader(datagram.data()).packetType() == kRegistrationAsksWhy)
                answer(from, NodeAddress{}, static_cast<std::uint8_t>(*refusal), datagram.size());
            return;
        }
        // The new place replaces any claim to the old one; an entry left behind could bring the
        // station back after this place expires too.
        std::erase_if(lapsed_, [&from](const Lapsed& entry) { return entry.endpoint == from; });
        stations_.push_back(Station{from, now, now, false});
        station = &stations_.back();
        ++statistics_.registrations;
        if (observer_) observer_("registered", from);
    }
    // A repeated registration keeps the place but is no use of it: the unused limit still
    // counts from the first.
    station->lastHeard = now;
    answer(from, from.toNode(), 0, datagram.size());
}

// A station that lost its place for sending nothing gets it back with its first packet, as
// long as a place is free: DOSBox's stations say nothing until their program does.
Relay::Station* Relay::takeBack(const net::Endpoint& from, Clock::time_point now) {
    const auto entry = std::find_if(lapsed_.begin(), lapsed_.end(),
                                    [&from](const Lapsed& lapsed) { return lapsed.endpoint == from; });
    // When no place is free the entry stays, so a later packet can try again until expire drops
    // it.
    if (entry == lapsed_.end() || refusalFor(from)) return nullptr;
    lapsed_.erase(entry);
    // Marked used at once, since a packet brought it here; from now on only the idle limit
    // applies.
    stations_.push_back(Station{from, now, now, true});
    ++statistics_.cameBack;
    if (observer_) observer_("came back", from);
    return &stations_.back();
}

// A header-only answer on the control socket, never longer than the request (`limit`):
// datagrams passed checkDatagram, so the request holds at least a header.
void Relay::answer(const net::Endpoint& to, const NodeAddress& node, std::uint8_t packetType,
                   std::size_t limit) {
    const auto reply = controlPacket({.packetType = packetType,
                                      .destinationNode = node,
                                      .sourceNetwork = kServerNetwork,
                                      .sourceNode = net::Endpoint{0, options_.serverPort}.toNode()});
    sender_(to, std::span(reply).first(std::min(reply.size(), limit)));
}

void Relay::relay(const Station& sender, std::span<const std::uint8_t> datagram) {
    const NodeAddress destination = HeaderReader(datagram.data()).destinationNode();
    // Each copy counts as relayed: with four stations, one broadcast adds three.
    if (isBroadcast(destination)) {
        for (const Station& station : stations_) {
            if (station.endpoint == sender.endpoint) continue;
            sender_(station.endpoint, datagram);
            ++statistics_.relayed;
        }
        return;
    }
    const net::Endpoint target = net::Endpoint::fromNode(destination);
    // The target is whatever the sender wrote in the header, so the lookup keeps the relay from
    // sending to endpoints that hold no place.
    if (find(target) == nullptr) {
        ++statistics_.droppedUnknownTarget;
        return;
    }
    sender_(target, datagram);
    ++statistics_.relayed;
}

void Relay::expire(Clock::time_point now) {
    std::erase_if(stations_, [&](const Station& station) {
        // Measured from the registration, not from lastHeard, which repeated registrations move.
        // With the default limits, a station that sends nothing loses its place at the first check
        // more than 10 seconds after registering, however often it registers again in between.
        if (!station.used && now - station.registered > options_.unusedLimit) {
            ++statistics_.expiredUnused;
            // At most as many lapsed entries as slots are remembered; the oldest goes first.
            if (lapsed_.size() >= options_.slots) lapsed_.pop_front();
            lapsed_.push_back(Lapsed{station.endpoint, now});
            if (observer_) observer_("expired unused", station.endpoint);
            return true;
        }
        // A station dropped here is not remembered as lapsed and has to register again.
        if (now - station.lastHeard <= options_.idleLimit) return false;
        ++statistics_.expired;
        if (observer_) observer_("expired", station.endpoint);
        return true;
    });
    std::erase_if(lapsed_, [&](const Lapsed& entry) { return now - entry.since > options_.idleLimit; });
}

}  // namespace pc::ipx
