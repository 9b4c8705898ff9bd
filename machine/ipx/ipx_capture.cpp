/*
 * Wraps a backend so that its traffic is also written to a pcap file, with the wrapped backend
 * still doing all the network work. CapturingBackend passes each call on and hands packets to
 * IpxCapture, which puts a synthetic Ethernet header before the IPX bytes. `connect` has to come
 * first, since it opens the file that `record` writes to.
 */
#include "machine/ipx/ipx_capture.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace pc::ipx {
namespace {

constexpr std::size_t kEthernetHeaderSize = 14;

class CapturingBackend final : public Backend {
public:
    CapturingBackend(std::unique_ptr<Backend> inner, std::string path)
        : inner_(std::move(inner)), path_(std::move(path)) {}

    bool connect(std::string& error) override {
        return capture_.open(path_, error) && inner_->connect(error);
    }

    NodeAddress node() const override { return inner_->node(); }
    NetworkNumber network() const override { return inner_->network(); }
    int descriptor() const override { return inner_->descriptor(); }

    void transmit(std::span<const std::uint8_t> packet) override {
        // Recorded before sending, so the packet is in the file whatever becomes of the
        // transmission.
        capture_.record(packet, packet.size());
        inner_->transmit(packet);
    }

    std::optional<std::size_t> receive(std::span<std::uint8_t> buffer) override {
        const auto size = inner_->receive(buffer);
        if (!size) return size;
        // `*size` is the datagram's full length and may exceed the buffer; clamping keeps the span
        // within bytes that were really received.
        const auto held = buffer.first(std::min(*size, buffer.size()));
        // The length test comes first because a shorter datagram has no complete source node to
        // read. An echo is left out of the file but still returned to the caller.
        const bool ownEcho =
            held.size() >= kHeaderSize && HeaderReader(held.data()).sourceNode() == inner_->node();
        if (!ownEcho) capture_.record(held, *size);
        return size;
    }

    void tick(std::chrono::steady_clock::time_point now) override { inner_->tick(now); }

private:
    std::unique_ptr<Backend> inner_;
    std::string path_;
    IpxCapture capture_;
};

}  // namespace

bool IpxCapture::open(const std::string& path, std::string& error) {
    return writer_.open(path, net::kLinkTypeEthernet, error);
}

void IpxCapture::record(std::span<const std::uint8_t> packet, std::size_t originalLength) {
    std::array<std::uint8_t, kEthernetHeaderSize + kMaxReceivedPacket + 1> frame{};
    // A packet too short for its nodes (which the station then drops) keeps zero addresses.
    if (packet.size() >= kHeaderSize) {
        const HeaderReader header(packet.data());
        std::ranges::copy(header.destinationNode(), frame.begin());
        std::ranges::copy(header.sourceNode(), frame.begin() + 6);
    }
    writeBigEndian16(frame.data() + 12, kIpxEtherType);
    // Bytes beyond the frame's room are cut off, while the length passed to the writer still
    // counts them, so a truncated packet shows as such.
    const std::size_t kept = std::min(packet.size(), frame.size() - kEthernetHeaderSize);
    std::copy_n(packet.begin(), kept, frame.begin() + kEthernetHeaderSize);
    writer_.write(std::span(frame).first(kEthernetHeaderSize + kept), kEthernetHeaderSize + originalLength);
}

std::unique_ptr<Backend> makeCapturingBackend(std::unique_ptr<Backend> inner, std::string path) {
    return std::make_unique<CapturingBackend>(std::move(inner), std::move(path));
}

}  // namespace pc::ipx
