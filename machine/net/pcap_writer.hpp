// A capture file in libpcap's classic format (version 2.4, microsecond time stamps), which
// tcpdump, tshark and Wireshark read: a file header naming the link type, then one record
// per frame. Each record goes to the file in one write, unbuffered, so a capture can be
// read while it grows and keeps every frame written before a program is stopped.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "machine/core/unique_fd.hpp"

namespace pc::net {

// Link types of the pcap file header (the tcpdump.org LINKTYPE_ registry).
inline constexpr std::uint32_t kLinkTypeEthernet = 1;

class PcapWriter {
public:
    // Creates (or empties) the file at `path` and writes its header; false with the reason
    // in `error` when that is not possible.
    bool open(const std::string& path, std::uint32_t linkType, std::string& error);
    bool isOpen() const { return file_.valid(); }

    // One frame as seen at `when`: its bytes, of which the capture may hold fewer than the
    // frame had (`originalLength`, at least frame.size()). A failed write is not repeated:
    // a capture is an observer and must not stop what it watches.
    void write(std::span<const std::uint8_t> frame, std::size_t originalLength,
               std::chrono::system_clock::time_point when = std::chrono::system_clock::now());

    // The largest frame kept whole; longer frames are cut to it.
    static constexpr std::uint32_t kSnapshotLength = 65535;

private:
    UniqueFd file_;
};

}  // namespace pc::net
