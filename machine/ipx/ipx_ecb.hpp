// The event control block (ECB) as it lies in the program's memory, and the moves of a
// packet between an ECB's fragments and a host buffer. Every far pointer a program hands
// over is checked against the megabyte before anything is read or written through it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "machine/ipx/ipx_wire.hpp"
#include "machine/pc.hpp"

namespace pc::ipx {

// In-use flag values.
enum InUse : std::uint8_t {
    kInUseDone = 0x00,
    kInUseEventCounting = 0xFD,
    kInUseListening = 0xFE,
    kInUseSending = 0xFF,
};

// Completion code values.
enum Completion : std::uint8_t {
    kCompletionOk = 0x00,
    kCompletionCancelled = 0xFC,
    kCompletionOverflow = 0xFD,  // packet larger than the fragments, or no usable fragment
    kCompletionUndeliverable = 0xFE,
    kCompletionFailed = 0xFF,  // socket not open, or the network is down
};

struct EcbFragment {
    FarPtr address;
    std::uint16_t size;
};
static_assert(sizeof(EcbFragment) == 6);

struct EcbHeader {
    FarPtr link;
    FarPtr serviceRoutine;
    std::uint8_t inUse;
    std::uint8_t completionCode;
    std::uint8_t socket[2];  // network order
    std::uint8_t ipxWorkspace[4];
    std::uint8_t driverWorkspace[12];
    std::uint8_t immediateAddress[6];
    std::uint16_t fragmentCount;
    // EcbFragment fragments[fragmentCount] follow.
};
static_assert(sizeof(EcbHeader) == 0x24);
static_assert(offsetof(EcbHeader, serviceRoutine) == 0x04);
static_assert(offsetof(EcbHeader, inUse) == 0x08);
static_assert(offsetof(EcbHeader, completionCode) == 0x09);
static_assert(offsetof(EcbHeader, socket) == 0x0A);
static_assert(offsetof(EcbHeader, ipxWorkspace) == 0x0C);
static_assert(offsetof(EcbHeader, driverWorkspace) == 0x10);
static_assert(offsetof(EcbHeader, immediateAddress) == 0x1C);
static_assert(offsetof(EcbHeader, fragmentCount) == 0x22);

// True when `bytes` bytes from far pointer `pointer` lie inside the mapped megabyte.
bool fitsInMemory(FarPtr pointer, std::size_t bytes);

// An ECB in the program's memory whose header lies inside the megabyte.
class Ecb {
public:
    // Nothing when the ECB's header does not lie in the megabyte.
    static std::optional<Ecb> at(FarPtr pointer);

    FarPtr pointer() const { return pointer_; }
    EcbHeader& header() const { return *header_; }
    std::uint16_t socket() const { return readBigEndian16(header_->socket); }
    NodeAddress immediateAddress() const;
    void setImmediateAddress(const NodeAddress& node) const;

    // The fragments as host spans; nothing when a fragment (or the list) is outside memory.
    std::optional<std::vector<std::span<std::uint8_t>>> fragments() const;

    // Gathers the fragments into `packet`; false when the fragments are unusable.
    bool gather(std::vector<std::uint8_t>& packet) const;
    // Scatters `packet` over the fragments in order; false when it does not fit (what
    // fits is written, nothing past a fragment).
    bool scatter(std::span<const std::uint8_t> packet) const;

    // The in-use flag is what the program polls: the completion code and any data are
    // written before it, and it is stored with release order.
    void setInUse(std::uint8_t value) const;
    std::uint8_t inUse() const;
    void complete(std::uint8_t completionCode) const;
    // A listen that could not be posted: the completion code says why, and the in-use flag
    // keeps what the program put there, so a program that marks its ECBs before posting
    // never takes a refused one for a received packet.
    void refuse(std::uint8_t completionCode) const;

private:
    Ecb(FarPtr pointer, EcbHeader* header) : pointer_(pointer), header_(header) {}

    FarPtr pointer_;
    EcbHeader* header_;
};

}  // namespace pc::ipx
