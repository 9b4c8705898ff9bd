#include "tools/ipxrelay/relay.hpp"

#include <algorithm>
#include <array>

namespace pc::ipx {
namespace {

constexpr NetworkNumber kServerNetwork{0, 0, 0, 1};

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
    stations_.reserve(options_.slots);
}

Relay::Station* Relay::find(const Endpoint& endpoint) {
    const auto found = std::find_if(stations_.begin(), stations_.end(), [&endpoint](const Station& station) {
        return station.endpoint == endpoint;
    });
    return found == stations_.end() ? nullptr : &*found;
}

void Relay::handle(const Endpoint& from, std::span<const std::uint8_t> datagram, Clock::time_point now) {
    if (checkDatagram(datagram) != DatagramFault::kNone) {
        ++statistics_.droppedMalformed;
        return;
    }
    const HeaderReader header(datagram.data());
    if (isRegistration(header)) {
        registerStation(from, datagram, now);
        return;
    }
    Station* sender = find(from);
    if (sender == nullptr || header.sourceNode() != from.toNode()) {
        ++statistics_.droppedUnregistered;
        return;
    }
    sender->lastHeard = now;
    relay(*sender, datagram);
}

void Relay::registerStation(const Endpoint& from, std::span<const std::uint8_t> datagram,
                            Clock::time_point now) {
    Station* station = find(from);
    if (station == nullptr) {
        if (stations_.size() >= options_.slots) {
            ++statistics_.droppedFull;
            return;
        }
        stations_.push_back(Station{from, now});
        station = &stations_.back();
        ++statistics_.registrations;
        if (observer_) observer_("registered", from);
    }
    station->lastHeard = now;
    std::array<std::uint8_t, kHeaderSize> answer;
    writeControlHeader(answer.data());
    HeaderWriter header(answer.data());
    header.setDestinationNode(from.toNode());
    header.setDestinationSocket(kControlSocket);
    header.setSourceNetwork(kServerNetwork);
    header.setSourceNode(Endpoint{0, options_.serverPort}.toNode());
    header.setSourceSocket(kControlSocket);
    // Never more bytes back than came in: datagrams passed checkDatagram, so this holds.
    sender_(from, std::span(answer).first(std::min(answer.size(), datagram.size())));
}

void Relay::relay(const Station& sender, std::span<const std::uint8_t> datagram) {
    const NodeAddress destination = HeaderReader(datagram.data()).destinationNode();
    if (isBroadcast(destination)) {
        for (const Station& station : stations_) {
            if (station.endpoint == sender.endpoint) continue;
            sender_(station.endpoint, datagram);
            ++statistics_.relayed;
        }
        return;
    }
    const Endpoint target = Endpoint::fromNode(destination);
    if (find(target) == nullptr) {
        ++statistics_.droppedUnknownTarget;
        return;
    }
    sender_(target, datagram);
    ++statistics_.relayed;
}

void Relay::expire(Clock::time_point now) {
    std::erase_if(stations_, [&](const Station& station) {
        if (now - station.lastHeard <= options_.idleLimit) return false;
        ++statistics_.expired;
        if (observer_) observer_("expired", station.endpoint);
        return true;
    });
}

}  // namespace pc::ipx
