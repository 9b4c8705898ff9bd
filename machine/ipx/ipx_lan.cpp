// The `lan` backend: every IPX packet is one UDP datagram to a multicast group, sent with
// TTL 1 (it never leaves the link) and multicast loop on (stations on one host hear each
// other), so stations find each other without a server. The node address is random with
// the locally administered bit set, as a virtual network card's would be. The loop brings
// a station's own packets back to its socket too; a socket filter drops them in the kernel,
// so that they wake no one.
#include <linux/filter.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <iterator>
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
               setOption(IPPROTO_IP, IP_MULTICAST_LOOP, loop, "multicast loop", error) &&
               dropOwnPackets(error);
    }

    // A socket filter that drops a datagram whose IPX source node is this station's own: a
    // packet it sent, which the multicast loop brings back and which was delivered locally
    // at send time already. The filter sees the UDP header (8 bytes) before the IPX header,
    // whose source node is at offset 22. Shorter datagrams pass, for the station to count
    // as malformed.
    bool dropOwnPackets(std::string& error) {
        constexpr std::uint32_t kSourceNode = 8 + 22;
        const std::uint32_t nodeHigh = (std::uint32_t{node_[0]} << 24) | (std::uint32_t{node_[1]} << 16) |
                                       (std::uint32_t{node_[2]} << 8) | node_[3];
        const std::uint32_t nodeLow = (std::uint32_t{node_[4]} << 8) | node_[5];
        sock_filter program[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_LEN, 0),
            BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, kSourceNode + 6, 0, 5),
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kSourceNode),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, nodeHigh, 0, 3),
            BPF_STMT(BPF_LD | BPF_H | BPF_ABS, kSourceNode + 4),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, nodeLow, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, 0),
            BPF_STMT(BPF_RET | BPF_K, 0xFFFFFFFF),
        };
        const sock_fprog filter{static_cast<unsigned short>(std::size(program)), program};
        return setOption(SOL_SOCKET, SO_ATTACH_FILTER, filter, "the own-packet filter", error);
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
