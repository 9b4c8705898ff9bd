// What an attacker on a relay's network gets out of the relay's rules: how many datagrams
// lock a new station out and how long the lock holds with no further datagram, and how many
// copies of one broadcast a third party receives through forged registrations. The relay's
// logic runs on a simulated clock, so the figures are exact and take no time.
#include <chrono>
#include <cstdio>
#include <map>
#include <vector>

#include "machine/ipx/ipx_wire.hpp"
#include "tools/ipxrelay/relay.hpp"

namespace {

using pc::ipx::Relay;
using pc::ipx::RelayOptions;
using pc::net::Endpoint;

constexpr std::uint32_t kAttackerNetwork = 0x0A000000;  // 10.0.0.x
constexpr int kAttackerAddresses = 64;
constexpr int kPortsPerAddress = 64;
const Endpoint kNewcomer{0x0A090909, 5000};
constexpr std::uint32_t kVictim = 0x0A0000C8;

std::vector<std::uint8_t> registration() {
    const auto request = pc::ipx::controlPacket({});
    return {request.begin(), request.end()};
}

// A packet from `from` to `to` with `size` bytes in all, as a registered station sends it.
std::vector<std::uint8_t> packet(const Endpoint& from, const pc::ipx::NodeAddress& to, std::size_t size) {
    std::vector<std::uint8_t> datagram(size);
    pc::ipx::HeaderWriter header(datagram.data());
    header.setChecksum(0xFFFF);
    header.setLength(static_cast<std::uint16_t>(size));
    header.setDestinationNode(to);
    header.setDestinationSocket(0x869C);
    header.setSourceNode(from.toNode());
    header.setSourceSocket(0x869C);
    return datagram;
}

class Network {
public:
    explicit Network(const RelayOptions& options)
        : options_(options),
          relay_(options, [this](const Endpoint& to, std::span<const std::uint8_t> datagram) {
              bytesTo_[to.address] += datagram.size();
              lastAnswered_ = to;
          }) {}

    // Sends from `from`; true when the relay answered `from` at once.
    bool send(const Endpoint& from, const std::vector<std::uint8_t>& datagram) {
        lastAnswered_ = Endpoint{};
        relay_.handle(from, datagram, now_);
        relay_.expire(now_);
        ++datagrams_;
        return lastAnswered_ == from;
    }

    void wait(std::chrono::seconds time) {
        for (std::chrono::seconds step{0}; step < time; ++step) {
            now_ += std::chrono::seconds(1);
            relay_.expire(now_);
        }
    }

    // Would a new station get a place now? Asked without taking one.
    bool newcomerAdmitted() const {
        Relay copy = relay_;
        const std::size_t before = copy.stationCount();
        copy.handle(kNewcomer, registration(), now_);
        return copy.stationCount() > before;
    }

    Relay& relay() { return relay_; }
    long datagrams() const { return datagrams_; }
    std::size_t bytesTo(std::uint32_t address) const {
        const auto found = bytesTo_.find(address);
        return found == bytesTo_.end() ? 0 : found->second;
    }

private:
    RelayOptions options_;
    Relay relay_;
    Relay::Clock::time_point now_{};
    Endpoint lastAnswered_;
    long datagrams_ = 0;
    std::map<std::uint32_t, std::size_t> bytesTo_;
};

Endpoint attacker(int address, int port) {
    return Endpoint{kAttackerNetwork + 1 + static_cast<std::uint32_t>(address),
                    static_cast<std::uint16_t>(20000 + port)};
}

struct LockOut {
    long datagrams = -1;  // -1: no lock-out within the attacker's means
    long heldSeconds = 0;
};

// The attacker registers endpoints from `addresses` source addresses, spreading them over
// the addresses, and with `confirm` sends one packet from each to itself, until a newcomer
// finds no place; then sends nothing more and waits until the newcomer would get in.
LockOut lockOut(const RelayOptions& options, int addresses, bool confirm) {
    Network network(options);
    LockOut result;
    for (int port = 0; port < kPortsPerAddress && result.datagrams < 0; ++port) {
        for (int address = 0; address < addresses && result.datagrams < 0; ++address) {
            const Endpoint from = attacker(address, port);
            if (network.send(from, registration()) && confirm)
                network.send(from, packet(from, from.toNode(), pc::ipx::kHeaderSize));
            if (!network.newcomerAdmitted()) result.datagrams = network.datagrams();
        }
    }
    if (result.datagrams < 0) return result;
    while (!network.newcomerAdmitted() && result.heldSeconds < 100000) {
        network.wait(std::chrono::seconds(1));
        ++result.heldSeconds;
    }
    return result;
}

// Copies of one broadcast of the largest size that reach the victim's address, per byte of
// that broadcast: a registered attacker forges as many registrations from the victim's
// address as the relay takes (every one from another port), then broadcasts once.
double amplification(const RelayOptions& options) {
    Network network(options);
    const Endpoint self = attacker(0, 0);
    network.send(self, registration());
    for (int port = 0; port < 2048; ++port)
        network.send(Endpoint{kVictim, static_cast<std::uint16_t>(30000 + port)}, registration());
    const std::size_t before = network.bytesTo(kVictim);
    network.send(self, packet(self, pc::ipx::kBroadcastNode, pc::ipx::kMaxSentPacket));
    return static_cast<double>(network.bytesTo(kVictim) - before) / pc::ipx::kMaxSentPacket;
}

void printLockOut(const char* what, const LockOut& result) {
    if (result.datagrams < 0) {
        std::printf("  %-52s no lock-out\n", what);
        return;
    }
    std::printf("  %-52s %5ld datagrams, held %ld s without more\n", what, result.datagrams,
                result.heldSeconds);
}

}  // namespace

int main() {
    RelayOptions defaults;
    std::printf("lock-out of a new station (relay defaults, %zu slots):\n", defaults.slots);
    printLockOut("registrations from one address", lockOut(defaults, 1, false));
    printLockOut("registrations from 64 addresses", lockOut(defaults, kAttackerAddresses, false));
    printLockOut("registrations and one packet each, 64 addresses",
                 lockOut(defaults, kAttackerAddresses, true));

    std::printf("copies of one broadcast at a forged address:\n");
    std::printf("  %-52s x%.0f\n", "16 slots", amplification(defaults));
    RelayOptions many = defaults;
    many.slots = 1024;
    std::printf("  %-52s x%.0f\n", "--slots 1024", amplification(many));
    return 0;
}
