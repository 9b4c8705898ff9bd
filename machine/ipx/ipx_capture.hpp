// What crosses an IPX network, kept in a pcap file: each packet as an Ethernet II frame with
// the IPX EtherType (8137h), the header's destination and source nodes as the frame's
// addresses, so that tshark and Wireshark decode the IPX header with no plug-in. The
// station (`[ipx] capture` in machine.conf) and ipxrelay (--capture) both write it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "machine/ipx/ipx_backend.hpp"
#include "machine/net/pcap_writer.hpp"

namespace pc::ipx {

inline constexpr std::uint16_t kIpxEtherType = 0x8137;

class IpxCapture {
public:
    // Creates (or empties) the file; false with the reason in `error`.
    bool open(const std::string& path, std::string& error);

    // One packet as sent or received: the bytes held, and the size it had (a received
    // datagram may have been longer than the buffer that took it).
    void record(std::span<const std::uint8_t> packet, std::size_t originalLength);

private:
    net::PcapWriter writer_;
};

// `inner`, with every packet it transmits and receives also written to the capture file at
// `path`. The file is opened when the backend connects, before the network is joined, so a
// file that cannot be written stops the station at its start. Datagrams that come back from
// the station itself (the LAN's multicast loop) are not written twice.
std::unique_ptr<Backend> makeCapturingBackend(std::unique_ptr<Backend> inner, std::string path);

}  // namespace pc::ipx
