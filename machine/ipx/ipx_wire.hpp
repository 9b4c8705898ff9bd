// The IPX packet as it travels: the 30-byte header (network order, big-endian), node
// addresses, and the checks every datagram from the network passes before it is used.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace pc::ipx {

using NodeAddress = std::array<std::uint8_t, 6>;
using NetworkNumber = std::array<std::uint8_t, 4>;

inline constexpr NodeAddress kBroadcastNode{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

inline constexpr std::size_t kHeaderSize = 30;
// DOSBox reads into a buffer of this size, so its programs' largest packets pass.
inline constexpr std::size_t kMaxReceivedPacket = 1424;
inline constexpr std::size_t kMaxSentPacket = 1423;

// The UDP port of a tunnel server when none is named (DOSBox's).
inline constexpr std::uint16_t kDefaultTunnelPort = 213;

// DOSBox's tunnel control socket: registration and ping travel on it.
inline constexpr std::uint16_t kControlSocket = 0x0002;

// The packet type our stations give their registration: it asks a relay of ours to say why
// it turns the station away (DOSBox's server ignores the byte). DOSBox's clients take any
// answer for their address, so they are never sent a refusal.
inline constexpr std::uint8_t kRegistrationAsksWhy = 0xA0;
// Why a relay turned a registration away: the packet type of its header-only answer on the
// control socket, which names no destination node.
enum class Refusal : std::uint8_t {
    kFull = 0xA1,         // every place is taken
    kAddressFull = 0xA2,  // the places for one source address are taken
};

// Offsets of the header fields.
enum HeaderOffset : std::size_t {
    kChecksumOffset = 0x00,
    kLengthOffset = 0x02,
    kTransportControlOffset = 0x04,
    kPacketTypeOffset = 0x05,
    kDestinationNetworkOffset = 0x06,
    kDestinationNodeOffset = 0x0A,
    kDestinationSocketOffset = 0x10,
    kSourceNetworkOffset = 0x12,
    kSourceNodeOffset = 0x16,
    kSourceSocketOffset = 0x1C,
};

inline std::uint16_t readBigEndian16(const std::uint8_t* bytes) {
    return static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]);
}

inline void writeBigEndian16(std::uint8_t* bytes, std::uint16_t value) {
    bytes[0] = static_cast<std::uint8_t>(value >> 8);
    bytes[1] = static_cast<std::uint8_t>(value);
}

// Reads the header fields of a packet buffer of at least kHeaderSize bytes.
class HeaderReader {
public:
    explicit HeaderReader(const std::uint8_t* bytes) : bytes_(bytes) {}

    std::uint16_t length() const { return readBigEndian16(bytes_ + kLengthOffset); }
    std::uint8_t packetType() const { return bytes_[kPacketTypeOffset]; }
    std::uint16_t destinationSocket() const { return readBigEndian16(bytes_ + kDestinationSocketOffset); }
    std::uint16_t sourceSocket() const { return readBigEndian16(bytes_ + kSourceSocketOffset); }
    NodeAddress destinationNode() const { return node(kDestinationNodeOffset); }
    NodeAddress sourceNode() const { return node(kSourceNodeOffset); }

private:
    NodeAddress node(std::size_t offset) const {
        NodeAddress result;
        for (std::size_t i = 0; i < result.size(); ++i) result[i] = bytes_[offset + i];
        return result;
    }

    const std::uint8_t* bytes_;
};

// Writes the header fields of a packet buffer of at least kHeaderSize bytes.
class HeaderWriter : public HeaderReader {
public:
    explicit HeaderWriter(std::uint8_t* bytes) : HeaderReader(bytes), bytes_(bytes) {}

    void setChecksum(std::uint16_t value) { writeBigEndian16(bytes_ + kChecksumOffset, value); }
    void setLength(std::uint16_t value) { writeBigEndian16(bytes_ + kLengthOffset, value); }
    void setTransportControl(std::uint8_t value) { bytes_[kTransportControlOffset] = value; }
    void setPacketType(std::uint8_t value) { bytes_[kPacketTypeOffset] = value; }
    void setDestinationSocket(std::uint16_t value) {
        writeBigEndian16(bytes_ + kDestinationSocketOffset, value);
    }
    void setSourceSocket(std::uint16_t value) { writeBigEndian16(bytes_ + kSourceSocketOffset, value); }
    void setDestinationNetwork(const NetworkNumber& network) { setBytes(kDestinationNetworkOffset, network); }
    void setSourceNetwork(const NetworkNumber& network) { setBytes(kSourceNetworkOffset, network); }
    void setDestinationNode(const NodeAddress& node) { setBytes(kDestinationNodeOffset, node); }
    void setSourceNode(const NodeAddress& node) { setBytes(kSourceNodeOffset, node); }

private:
    template <std::size_t N>
    void setBytes(std::size_t offset, const std::array<std::uint8_t, N>& value) {
        for (std::size_t i = 0; i < N; ++i) bytes_[offset + i] = value[i];
    }

    std::uint8_t* bytes_;
};

// What differs between the header-only packets of the tunnel's control socket
// (registration, keep-alive, ping answer, a relay's answer); the rest of the header is zero.
struct ControlFields {
    std::uint8_t packetType = 0;
    NodeAddress destinationNode{};
    NetworkNumber sourceNetwork{};
    NodeAddress sourceNode{};
};

// A header-only packet from control socket to control socket: checksum FFFFh, length 30.
inline std::array<std::uint8_t, kHeaderSize> controlPacket(const ControlFields& fields) {
    std::array<std::uint8_t, kHeaderSize> packet{};
    HeaderWriter header(packet.data());
    header.setChecksum(0xFFFF);
    header.setLength(kHeaderSize);
    header.setPacketType(fields.packetType);
    header.setDestinationNode(fields.destinationNode);
    header.setDestinationSocket(kControlSocket);
    header.setSourceNetwork(fields.sourceNetwork);
    header.setSourceNode(fields.sourceNode);
    header.setSourceSocket(kControlSocket);
    return packet;
}

// Why a datagram from the network was refused.
enum class DatagramFault { kNone, kTooShort, kTooLong, kLengthMismatch };

// A datagram is an acceptable IPX packet when it holds a whole header, fits DOSBox's
// buffer, and its length field states exactly its own size.
inline DatagramFault checkDatagram(std::span<const std::uint8_t> datagram) {
    if (datagram.size() < kHeaderSize) return DatagramFault::kTooShort;
    if (datagram.size() > kMaxReceivedPacket) return DatagramFault::kTooLong;
    if (readBigEndian16(datagram.data() + kLengthOffset) != datagram.size())
        return DatagramFault::kLengthMismatch;
    return DatagramFault::kNone;
}

}  // namespace pc::ipx
