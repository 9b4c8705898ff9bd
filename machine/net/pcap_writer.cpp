/*
 * Appends frames to a capture file through an owned descriptor. Opening writes a 24-byte file
 * header; each later write adds a 16-byte record header and the frame's bytes in a single call.
 * Both headers are laid out by put(), which moves a cursor through a fixed array, so the order of
 * the calls is the file format. Until an open has succeeded, writes do nothing.
 */
#include "machine/net/pcap_writer.hpp"

#include <fcntl.h>
#include <sys/uio.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace pc::net {
namespace {

constexpr std::uint32_t kMagic = 0xA1B2C3D4;  // microsecond time stamps, in the writer's byte order
constexpr std::uint16_t kVersionMajor = 2;
constexpr std::uint16_t kVersionMinor = 4;

// The fields in host order, as the magic number tells a reader.
template <typename T>
void put(std::uint8_t*& at, T value) {
    // A byte copy, because the cursor need not be aligned for T; the caller's array must have
    // room, as nothing here checks its end.
    std::memcpy(at, &value, sizeof value);
    at += sizeof value;
}

}  // namespace

bool PcapWriter::open(const std::string& path, std::uint32_t linkType, std::string& error) {
    UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!file.valid()) {
        error = "cannot write the capture file " + path + ": " + std::strerror(errno);
        return false;
    }
    // The puts below fill it exactly: 4 + 2 + 2 + 4 * 4 = 24 bytes.
    std::array<std::uint8_t, 24> header;
    std::uint8_t* at = header.data();
    put(at, kMagic);
    put(at, kVersionMajor);
    put(at, kVersionMinor);
    put(at, std::int32_t{0});   // time zone: UTC
    put(at, std::uint32_t{0});  // time stamp accuracy
    put(at, kSnapshotLength);
    put(at, linkType);
    if (::write(file.get(), header.data(), header.size()) != static_cast<ssize_t>(header.size())) {
        error = "cannot write the capture file " + path + ": " + std::strerror(errno);
        return false;
    }
    // Taken over only once the header is written, so a failed open leaves the member as it was.
    file_ = std::move(file);
    return true;
}

void PcapWriter::write(std::span<const std::uint8_t> frame, std::size_t originalLength,
                       std::chrono::system_clock::time_point when) {
    if (!file_.valid()) return;
    const auto sinceEpoch = std::chrono::duration_cast<std::chrono::microseconds>(when.time_since_epoch());
    // A frame of 70000 bytes keeps 65535 here, while the record still states 70000 as its original
    // length.
    const auto kept = static_cast<std::uint32_t>(std::min<std::size_t>(frame.size(), kSnapshotLength));
    std::array<std::uint8_t, 16> header;
    std::uint8_t* at = header.data();
    put(at, static_cast<std::uint32_t>(sinceEpoch.count() / 1000000));
    put(at, static_cast<std::uint32_t>(sinceEpoch.count() % 1000000));
    put(at, kept);
    put(at, static_cast<std::uint32_t>(std::max(originalLength, frame.size())));
    std::array<iovec, 2> parts{iovec{header.data(), header.size()},
                               iovec{const_cast<std::uint8_t*>(frame.data()), kept}};
    [[maybe_unused]] const auto ignored = ::writev(file_.get(), parts.data(), parts.size());
}

}  // namespace pc::net
