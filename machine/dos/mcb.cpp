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

// The arena's headers, read through the base of the megabyte taken once per operation (it
// does not move while a program runs) rather than once per header: the walks below are the
// allocator's whole cost, and a file reader makes a block for each line it keeps.
class Chain {
public:
    Chain() : base_(pc::memoryBase()) {}

    ControlBlock& at(std::uint32_t segment) const {
        return *reinterpret_cast<ControlBlock*>(base_ + segment * 16u);
    }
    std::uint32_t following(std::uint32_t segment) const { return segment + 1 + at(segment).size; }

    // A header that can be trusted: right signature, block inside the arena, 'Z' exactly last.
    bool isSound(std::uint32_t segment) const {
        if (segment >= map::kArenaEndSegment) return false;
        const ControlBlock& block = at(segment);
        const std::uint32_t next = following(segment);
        if (block.signature == kLastSignature) return next == map::kArenaEndSegment;
        return block.signature == kMiddleSignature && next < map::kArenaEndSegment;
    }

    // Calls visit(segment, block) for each block in chain order until it returns true.
    // Returns false when the chain is broken before its end.
    template <typename Visitor>
    bool walk(Visitor visit) const {
        for (std::uint32_t segment = map::kArenaFirstSegment;; segment = following(segment)) {
            if (!isSound(segment)) return false;
            ControlBlock& block = at(segment);
            if (visit(segment, block) || block.signature == kLastSignature) return true;
        }
    }

    // Joins to the free block at `segment` every free block that follows it directly, as
    // long as the size word can hold the whole.
    void joinFollowingFree(std::uint32_t segment) const {
        ControlBlock& block = at(segment);
        while (block.owner == kFreeOwner && block.signature == kMiddleSignature) {
            const std::uint32_t next = following(segment);
            if (!isSound(next) || at(next).owner != kFreeOwner) return;
            const ControlBlock& after = at(next);
            const std::uint32_t joined = block.size + 1u + after.size;
            if (joined > kLargestBlock) return;
            block.signature = after.signature;
            block.size = static_cast<std::uint16_t>(joined);
        }
    }

    // Joins every run of neighbouring free blocks in the chain, up to a broken header.
    void joinAllFree() const {
        walk([&](std::uint32_t segment, ControlBlock&) {
            joinFollowingFree(segment);
            return false;
        });
    }

private:
    std::uint8_t* base_;
};

std::uint16_t storedOwner(session::ProgramId owner) {
    return owner == session::kMachine ? kSystemOwner : owner;
}

// An allocated block's header, and the header before it in the chain (0 for the first).
struct Found {
    std::uint32_t segment = 0;
    std::uint32_t previous = 0;
};

// The allocated block whose data starts at `dataSegment`, found by walking the chain from
// its start (a segment is a block only if the chain leads to it); segment 0 if none.
Found allocatedBlockAt(const Chain& chain, std::uint16_t dataSegment) {
    Found found;
    std::uint32_t previous = 0;
    chain.walk([&](std::uint32_t segment, ControlBlock& block) {
        if (segment + 1 == dataSegment && block.owner != kFreeOwner) found = Found{segment, previous};
        previous = segment;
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
void split(const Chain& chain, std::uint32_t segment, std::uint32_t paragraphs) {
    ControlBlock& block = chain.at(segment);
    if (block.size == paragraphs) return;
    const std::uint32_t restSegment = segment + 1 + paragraphs;
    clearHeader(chain.at(restSegment), block.signature, kFreeOwner,
                static_cast<std::uint16_t>(block.size - paragraphs - 1));
    block.signature = kMiddleSignature;
    block.size = static_cast<std::uint16_t>(paragraphs);
}

}  // namespace

void initialiseArena() {
    session::Lock lock;
    clearHeader(Chain().at(map::kArenaFirstSegment), kLastSignature, kFreeOwner,
                static_cast<std::uint16_t>(map::kArenaEndSegment - map::kArenaFirstSegment - 1));
}

std::uint16_t allocate(std::uint32_t paragraphs, session::ProgramId owner) {
    if (paragraphs > kLargestBlock) return 0;
    session::Lock lock;
    const Chain chain;
    std::uint32_t chosen = 0;
    chain.walk([&](std::uint32_t segment, ControlBlock& block) {
        if (block.owner == kFreeOwner && block.size >= paragraphs) chosen = segment;
        return chosen != 0;
    });
    if (chosen == 0) return 0;
    split(chain, chosen, paragraphs);
    chain.at(chosen).owner = storedOwner(owner);
    return static_cast<std::uint16_t>(chosen + 1);
}

void setOwner(std::uint16_t segment, session::ProgramId owner) {
    session::Lock lock;
    const Chain chain;
    const Found found = allocatedBlockAt(chain, segment);
    if (found.segment != 0) chain.at(found.segment).owner = storedOwner(owner);
}

// Every release leaves no two free blocks side by side, so a block freed can only join its
// two neighbours: the one after it, and the one before it (which then takes in both).
bool release(std::uint16_t segment) {
    session::Lock lock;
    const Chain chain;
    const Found found = allocatedBlockAt(chain, segment);
    if (found.segment == 0) return false;
    chain.at(found.segment).owner = kFreeOwner;
    chain.joinFollowingFree(found.segment);
    if (found.previous != 0) chain.joinFollowingFree(found.previous);
    return true;
}

void releaseAllOwnedBy(session::ProgramId owner) {
    session::Lock lock;
    const Chain chain;
    const std::uint16_t mark = storedOwner(owner);
    chain.walk([&](std::uint32_t, ControlBlock& block) {
        if (block.owner == mark) block.owner = kFreeOwner;
        return false;
    });
    chain.joinAllFree();
}

std::uint32_t largestFreeParagraphs() {
    session::Lock lock;
    std::uint32_t largest = 0;
    Chain().walk([&](std::uint32_t, ControlBlock& block) {
        if (block.owner == kFreeOwner) largest = std::max<std::uint32_t>(largest, block.size);
        return false;
    });
    return largest;
}

ArenaState inspectArena() {
    session::Lock lock;
    bool anyAllocated = false;
    const bool sound = Chain().walk([&](std::uint32_t, ControlBlock& block) {
        anyAllocated = anyAllocated || block.owner != kFreeOwner;
        return false;
    });
    if (!sound) return ArenaState::kCorrupt;
    return anyAllocated ? ArenaState::kOk : ArenaState::kEmpty;
}

}  // namespace pc::mcb
