/*
 * Gives host code checked access to an ECB in the program's memory. `Ecb::at` validates the
 * header, `fragments` validates the list behind it and each buffer it names, and `gather` and
 * `scatter` copy through the resulting spans. The fragment list is read afresh on each call, so
 * changes the program makes in between take effect.
 */
#include "machine/ipx/ipx_ecb.hpp"

#include <algorithm>
#include <cstring>

namespace pc::ipx {

bool fitsInMemory(FarPtr pointer, std::size_t bytes) {
    return std::size_t{pointer.linear()} + bytes <= kMemorySize;
}

std::optional<Ecb> Ecb::at(FarPtr pointer) {
    if (pointer.isNull() || !fitsInMemory(pointer, sizeof(EcbHeader))) return std::nullopt;
    return Ecb(pointer, static_cast<EcbHeader*>(hostPointer(pointer)));
}

NodeAddress Ecb::immediateAddress() const {
    NodeAddress node;
    std::memcpy(node.data(), header_->immediateAddress, node.size());
    return node;
}

void Ecb::setImmediateAddress(const NodeAddress& node) const {
    std::memcpy(header_->immediateAddress, node.data(), node.size());
}

std::optional<std::vector<std::span<std::uint8_t>>> Ecb::fragments() const {
    const std::uint16_t count = header_->fragmentCount;
    const FarPtr list{static_cast<std::uint16_t>(pointer_.offset + sizeof(EcbHeader)), pointer_.segment};
    // The list must start within the same segment: offset 0xFFDB puts it at 0xFFFF, but 0xFFDC
    // would wrap to 0 and point at unrelated memory.
    if (pointer_.offset > 0xFFFF - sizeof(EcbHeader) ||
        !fitsInMemory(list, std::size_t{count} * sizeof(EcbFragment)))
        return std::nullopt;
    const auto* entries = reinterpret_cast<const std::uint8_t*>(hostPointer(list));
    std::vector<std::span<std::uint8_t>> result;
    result.reserve(count);
    for (std::uint16_t i = 0; i < count; ++i) {
        EcbFragment fragment;
        // Copied out because the list may start at any address, with no alignment for a direct
        // read.
        std::memcpy(&fragment, entries + i * sizeof(EcbFragment), sizeof fragment);
        // Empty fragments are skipped before the address check, so one with a null address does
        // not spoil the list.
        if (fragment.size == 0) continue;
        if (fragment.address.isNull() || !fitsInMemory(fragment.address, fragment.size)) return std::nullopt;
        result.emplace_back(static_cast<std::uint8_t*>(hostPointer(fragment.address)), fragment.size);
    }
    return result;
}

bool Ecb::gather(std::vector<std::uint8_t>& packet) const {
    const auto pieces = fragments();
    if (!pieces) return false;
    // Cleared only once the fragments have proved usable, so a failed gather leaves the caller's
    // buffer untouched.
    packet.clear();
    for (const auto& piece : *pieces) packet.insert(packet.end(), piece.begin(), piece.end());
    return true;
}

bool Ecb::scatter(std::span<const std::uint8_t> packet) const {
    const auto pieces = fragments();
    if (!pieces) return false;
    for (const auto& piece : *pieces) {
        // With fragments of 30 and 100 bytes, a 150-byte packet fills both, leaves 20 bytes over
        // and returns false; a 50-byte packet puts 20 in the second and returns true.
        const std::size_t count = std::min(piece.size(), packet.size());
        std::memcpy(piece.data(), packet.data(), count);
        packet = packet.subspan(count);
        if (packet.empty()) return true;
    }
    return packet.empty();
}

void Ecb::setInUse(std::uint8_t value) const {
    std::atomic_ref<std::uint8_t>(header_->inUse).store(value, std::memory_order_release);
}

std::uint8_t Ecb::inUse() const {
    return std::atomic_ref<std::uint8_t>(header_->inUse).load(std::memory_order_acquire);
}

void Ecb::complete(std::uint8_t completionCode) const {
    // The code must be stored before the flag: the release store in setInUse makes it visible to
    // whoever sees the flag cleared through an acquire load.
    header_->completionCode = completionCode;
    setInUse(kInUseDone);
}

void Ecb::refuse(std::uint8_t completionCode) const { header_->completionCode = completionCode; }

}  // namespace pc::ipx
