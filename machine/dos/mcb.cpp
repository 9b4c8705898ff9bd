// DOS memory control blocks: the arena from map::kArenaFirstSegment to A000:0000 as a chain
// of 16-byte headers, each followed by its block. First fit, split on allocation, and
// merging of neighbouring free blocks on release. The chain lies in the session's shared
// megabyte, so every change happens under the session lock.
#include "machine/dos/mcb.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "machine/core/memory_map.hpp"
#include "machine/dos/mcb_inspect.hpp"
#include "machine/pc.hpp"

namespace pc::mcb {
namespace {

constexpr char kMiddleSignature = 'M';
constexpr char kLastSignature = 'Z';
constexpr std::uint16_t kFreeOwner = 0;
// DOS marks its own blocks with owner 8; the machine's blocks get that mark, so that they
// are not mistaken for free ones (the machine's program id is 0, the free mark).
constexpr std::uint16_t kSystemOwner = 0x0008;
constexpr std::uint32_t kLargestBlock = 0xFFFF;  // paragraphs a size word can hold

struct [[gnu::packed]] ControlBlock {
    char signature;
    std::uint16_t owner;
    std::uint16_t size;  // paragraphs after this header
    std::uint8_t reserved[3];
    char name[8];
};
static_assert(sizeof(ControlBlock) == 16);
static_assert(offsetof(ControlBlock, owner) == 1);
static_assert(offsetof(ControlBlock, size) == 3);
static_assert(offsetof(ControlBlock, name) == 8);

ControlBlock& blockAt(std::uint32_t segment) {
    return *reinterpret_cast<ControlBlock*>(pc::memoryBase() + segment * 16u);
}

std::uint16_t storedOwner(session::ProgramId owner) {
    return owner == session::kMachine ? kSystemOwner : owner;
}

std::uint32_t followingSegment(std::uint32_t segment) { return segment + 1 + blockAt(segment).size; }

// A header that can be trusted: right signature, block inside the arena, 'Z' exactly last.
bool isSound(std::uint32_t segment) {
    if (segment >= map::kArenaEndSegment) return false;
    const ControlBlock& block = blockAt(segment);
    const std::uint32_t next = followingSegment(segment);
    if (block.signature == kLastSignature) return next == map::kArenaEndSegment;
    return block.signature == kMiddleSignature && next < map::kArenaEndSegment;
}

// Calls visit(segment, block) for each block in chain order until it returns true.
// Returns false when the chain is broken before its end.
template <typename Visitor>
bool walk(Visitor visit) {
    for (std::uint32_t segment = map::kArenaFirstSegment;; segment = followingSegment(segment)) {
        if (!isSound(segment)) return false;
        ControlBlock& block = blockAt(segment);
        if (visit(segment, block) || block.signature == kLastSignature) return true;
    }
}

// The header of the allocated block whose data starts at `dataSegment`, or null.
ControlBlock* allocatedBlockAt(std::uint16_t dataSegment) {
    ControlBlock* found = nullptr;
    walk([&](std::uint32_t segment, ControlBlock& block) {
        if (segment + 1 == dataSegment && block.owner != kFreeOwner) found = &block;
        return segment + 1 >= dataSegment;
    });
    return found;
}

void clearHeader(ControlBlock& block, char signature, std::uint16_t owner, std::uint16_t size) {
    std::memset(&block, 0, sizeof block);
    block.signature = signature;
    block.owner = owner;
    block.size = size;
}

// Cuts `paragraphs` off the front of a free block; the rest becomes a free block of its own.
void split(std::uint32_t segment, std::uint32_t paragraphs) {
    ControlBlock& block = blockAt(segment);
    if (block.size == paragraphs) return;
    const std::uint32_t restSegment = segment + 1 + paragraphs;
    clearHeader(blockAt(restSegment), block.signature, kFreeOwner,
                static_cast<std::uint16_t>(block.size - paragraphs - 1));
    block.signature = kMiddleSignature;
    block.size = static_cast<std::uint16_t>(paragraphs);
}

void mergeFreeNeighbours() {
    for (std::uint32_t segment = map::kArenaFirstSegment; isSound(segment);) {
        ControlBlock& block = blockAt(segment);
        if (block.signature == kLastSignature) return;
        const std::uint32_t next = followingSegment(segment);
        if (block.owner == kFreeOwner && isSound(next) && blockAt(next).owner == kFreeOwner) {
            const ControlBlock& following = blockAt(next);
            const std::uint32_t merged = block.size + 1u + following.size;
            if (merged <= kLargestBlock) {
                block.signature = following.signature;
                block.size = static_cast<std::uint16_t>(merged);
                continue;
            }
        }
        segment = next;
    }
}

}  // namespace

void initialiseArena() {
    session::Lock lock;
    clearHeader(blockAt(map::kArenaFirstSegment), kLastSignature, kFreeOwner,
                static_cast<std::uint16_t>(map::kArenaEndSegment - map::kArenaFirstSegment - 1));
}

std::uint16_t allocate(std::uint32_t paragraphs, session::ProgramId owner) {
    if (paragraphs > kLargestBlock) return 0;
    session::Lock lock;
    std::uint32_t chosen = 0;
    walk([&](std::uint32_t segment, ControlBlock& block) {
        if (block.owner == kFreeOwner && block.size >= paragraphs) chosen = segment;
        return chosen != 0;
    });
    if (chosen == 0) return 0;
    split(chosen, paragraphs);
    blockAt(chosen).owner = storedOwner(owner);
    return static_cast<std::uint16_t>(chosen + 1);
}

void setOwner(std::uint16_t segment, session::ProgramId owner) {
    session::Lock lock;
    if (ControlBlock* block = allocatedBlockAt(segment)) block->owner = storedOwner(owner);
}

bool release(std::uint16_t segment) {
    session::Lock lock;
    ControlBlock* block = allocatedBlockAt(segment);
    if (block == nullptr) return false;
    block->owner = kFreeOwner;
    mergeFreeNeighbours();
    return true;
}

void releaseAllOwnedBy(session::ProgramId owner) {
    session::Lock lock;
    const std::uint16_t mark = storedOwner(owner);
    walk([&](std::uint32_t, ControlBlock& block) {
        if (block.owner == mark) block.owner = kFreeOwner;
        return false;
    });
    mergeFreeNeighbours();
}

std::uint32_t largestFreeParagraphs() {
    session::Lock lock;
    std::uint32_t largest = 0;
    walk([&](std::uint32_t, ControlBlock& block) {
        if (block.owner == kFreeOwner) largest = std::max<std::uint32_t>(largest, block.size);
        return false;
    });
    return largest;
}

ArenaState inspectArena() {
    session::Lock lock;
    bool anyAllocated = false;
    const bool sound = walk([&](std::uint32_t, ControlBlock& block) {
        anyAllocated = anyAllocated || block.owner != kFreeOwner;
        return false;
    });
    if (!sound) return ArenaState::kCorrupt;
    return anyAllocated ? ArenaState::kOk : ArenaState::kEmpty;
}

}  // namespace pc::mcb
