// The `lan` backend: every IPX packet is one UDP datagram to a multicast group, sent with
// TTL 1 (it never leaves the link) and multicast loop on (stations on one host hear each
// other), so stations find each other without a server. The node address is random with
// the locally administered bit set, as a virtual network card's would be.
#include <netinet/in.h>
#include <sys/socket.h>

#include <random>

#include "machine/ipx/ipx_backend.hpp"
#include "machine/ipx/ipx_settings.hpp"
#include "machine/net/udp.hpp"

namespace pc::ipx {
namespace {

NodeAddress randomLocalNode() {
    std::random_device entropy;
    NodeAddress node;
    for (auto& byte : node) byte = static_cast<std::uint8_t>(entropy());
    // Locally administered, unicast: bit 1 set and bit 0 clear in the first byte.
    node[0] = static_cast<std::uint8_t>((node[0] & 0xFC) | 0x02);
    return node;
}

class LanBackend final : public Backend {
public:
    explicit LanBackend(const Settings& settings) : settings_(settings), node_(randomLocalNode()) {}

    bool connect(std::string& error) override {
        const auto group = net::resolveAddress(settings_.group);
        const auto interfaceAddress = net::resolveAddress(settings_.interfaceAddress);
        if (!group || (*group >> 28) != 0xE) {
            error =
                "machine.conf [ipx] group " + conf::shown(settings_.group) + " is no IPv4 multicast address";
            return false;
        }
        if (!interfaceAddress) {
            error = "machine.conf [ipx] interface " + conf::shown(settings_.interfaceAddress) +
                    " is no IPv4 address";
            return false;
        }
        groupEndpoint_ = net::Endpoint{*group, settings_.port};
        return socket_.open(error) && configure(*interfaceAddress, error) &&
               socket_.bind(groupEndpoint_, error);
    }

    NodeAddress node() const override { return node_; }
    int descriptor() const override { return socket_.descriptor(); }

    void transmit(std::span<const std::uint8_t> packet) override { socket_.sendTo(groupEndpoint_, packet); }

    std::optional<std::size_t> receive(std::span<std::uint8_t> buffer) override {
        net::Endpoint source;
        return socket_.receiveFrom(buffer, source, 0);
    }

private:
    template <typename T>
    bool setOption(int level, int name, const T& value, const char* what, std::string& error) {
        if (::setsockopt(socket_.descriptor(), level, name, &value, sizeof value) == 0) return true;
        error = std::string("cannot set ") + what + " on the IPX multicast socket";
        return false;
    }

    bool configure(std::uint32_t interfaceAddress, std::string& error) {
        const int on = 1;
        const unsigned char ttl = 1;
        const unsigned char loop = 1;
        ip_mreq membership{};
        membership.imr_multiaddr.s_addr = htonl(groupEndpoint_.address);
        membership.imr_interface.s_addr = htonl(interfaceAddress);
        in_addr outgoing{};
        outgoing.s_addr = htonl(interfaceAddress);
        return setOption(SOL_SOCKET, SO_REUSEADDR, on, "SO_REUSEADDR", error) &&
               setOption(IPPROTO_IP, IP_ADD_MEMBERSHIP, membership, "the group membership", error) &&
               setOption(IPPROTO_IP, IP_MULTICAST_IF, outgoing, "the multicast interface", error) &&
               setOption(IPPROTO_IP, IP_MULTICAST_TTL, ttl, "the multicast TTL", error) &&
               setOption(IPPROTO_IP, IP_MULTICAST_LOOP, loop, "multicast loop", error);
    }

    Settings settings_;
    NodeAddress node_;
    net::Endpoint groupEndpoint_;
    net::UdpSocket socket_;
};

}  // namespace

std::unique_ptr<Backend> makeLanBackend(const Settings& settings) {
    return std::make_unique<LanBackend>(settings);
}

}  // namespace pc::ipx
