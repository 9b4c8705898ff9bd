// The `tunnel` backend: a client of DOSBox's IPX tunnelling protocol. The station registers
// with the server, takes the node address the server assigns (its own UDP endpoint as the
// server sees it), and sends every packet to the server, which relays it. Only datagrams
// from the server's address are taken, the registration answer included.
#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "machine/ipx/ipx_backend.hpp"
#include "machine/ipx/ipx_settings.hpp"
#include "machine/ipx/ipx_tunnel_answer.hpp"
#include "machine/net/udp.hpp"

namespace pc::ipx {
namespace {

constexpr int kRegistrationAttempts = 3;
constexpr int kRegistrationWaitMilliseconds = 1000;
// A relay may forget a station that stays silent; a header-only packet to the station's
// own node, on the control socket, keeps its slot without reaching any program.
constexpr auto kKeepAliveInterval = std::chrono::seconds(60);

class TunnelBackend final : public Backend {
public:
    explicit TunnelBackend(const Settings& settings) : settings_(settings) {}

    bool connect(std::string& error) override {
        const auto server = net::resolveEndpoint(settings_.server, Settings::kDefaultServerPort);
        if (!server) {
            error =
                "machine.conf [ipx] server " + conf::shown(settings_.server) + " is no reachable HOST:PORT";
            return false;
        }
        server_ = *server;
        if (!socket_.open(error) || !socket_.bind(net::Endpoint{}, error)) return false;
        for (int attempt = 0; attempt < kRegistrationAttempts && !refusal_; ++attempt) {
            sendRegistration();
            if (awaitAnswer()) {
                // A relay frees the place of a station that has sent nothing yet.
                sendKeepAlive();
                return true;
            }
        }
        error = refusalText();
        return false;
    }

    NodeAddress node() const override { return node_; }
    int descriptor() const override { return socket_.descriptor(); }

    void transmit(std::span<const std::uint8_t> packet) override {
        socket_.sendTo(server_, packet);
        lastSent_ = std::chrono::steady_clock::now();
    }

    std::optional<std::size_t> receive(std::span<std::uint8_t> buffer) override {
        net::Endpoint source;
        const auto size = socket_.receiveFrom(buffer, source, 0);
        if (!size || source != server_) return std::nullopt;
        return size;
    }

    void tick(std::chrono::steady_clock::time_point now) override {
        if (now - lastSent_ >= kKeepAliveInterval) sendKeepAlive();
    }

private:
    void sendKeepAlive() { transmit(controlPacket({.destinationNode = node_, .sourceNode = node_})); }

    std::string refusalText() const {
        const std::string server = "the IPX tunnel server " + server_.text();
        if (refusal_ == Refusal::kFull)
            return server + " is full: every place for a player is taken. Try again when someone has left.";
        if (refusal_ == Refusal::kAddressFull)
            return server +
                   " takes no more players from this computer's address. Close another game "
                   "here that is connected to it, or ask its host for more places per address.";
        return server +
               " did not answer: is it running, and does it take players from this computer's "
               "address?";
    }

    void sendRegistration() { socket_.sendTo(server_, controlPacket({.packetType = kRegistrationAsksWhy})); }

    // Waits for the server's answer, ignoring anything else that arrives meanwhile.
    bool awaitAnswer() {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kRegistrationWaitMilliseconds);
        std::array<std::uint8_t, kMaxReceivedPacket + 1> buffer;
        for (auto now = std::chrono::steady_clock::now(); now < deadline;
             now = std::chrono::steady_clock::now()) {
            const int remaining =
                static_cast<int>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count()) +
                1;
            net::Endpoint source;
            const auto size = socket_.receiveFrom(buffer, source, remaining);
            if (!size || source != server_) continue;
            // A datagram longer than the buffer comes at the buffer's size and is refused.
            const RegistrationAnswer answer =
                readRegistrationAnswer(std::span(buffer).first(std::min(*size, buffer.size())));
            if (answer.kind == RegistrationAnswer::Kind::kRefused) {
                refusal_ = answer.refusal;
                return false;
            }
            if (answer.kind != RegistrationAnswer::Kind::kNode) continue;
            node_ = answer.node;
            return true;
        }
        return false;
    }

    Settings settings_;
    net::Endpoint server_;
    net::UdpSocket socket_;
    NodeAddress node_{};
    std::optional<Refusal> refusal_;
    std::chrono::steady_clock::time_point lastSent_;
};

}  // namespace

std::unique_ptr<Backend> makeTunnelBackend(const Settings& settings) {
    return std::make_unique<TunnelBackend>(settings);
}

}  // namespace pc::ipx
