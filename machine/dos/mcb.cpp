// DOS memory control blocks: the arena from map::kArenaFirstSegment to A000:0000 as a chain
// of 16-byte headers, each followed by its block. First fit, split on allocation, and
// merging of neighbouring free blocks on release. The chain lies in the session's shared
// megabyte, so every change happens under the session lock.
//
// Each operation reads every header a walk from the chain's start would read, as DOS does,
// so a header broken anywhere before the block chosen is still found. What makes it cheap is
// a copy of the chain's headers in the program's own memory (`Mirror`): a walk has to follow
// each header's size to the next, every read waiting for the one before, while the copy
// lists the headers' places, so that they are read and compared independently of each other.
#include "machine/dos/mcb.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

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
    std::uint8_t* base() const { return base_; }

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

// The first five bytes of a header (signature, owner, size) as one word, and a header's
// place in the chain beside them.
constexpr std::uint64_t kHeaderMask = 0xFF'FFFF'FFFFull;
constexpr int kSegmentShift = 40;

std::uint64_t headerWord(const Chain& chain, std::uint32_t segment) {
    std::uint64_t word = 0;
    std::memcpy(&word, &chain.at(segment), sizeof word);
    return word & kHeaderMask;
}

// A copy of the chain's headers in chain order, as this program last read or wrote them. It
// is only a guess at what lies in the megabyte (another program of the session, or a program
// writing where it should not, may have changed the chain since), so nothing is taken from it
// unless the header in the megabyte is the same: when every header up to one matches, the
// chain in memory up to there is the copy (each size leads to the next place), and the
// decisions a walk would take there are the copy's. A header that differs sends the operation
// to the plain walk and makes the copy be read afresh by the next one.
class Mirror {
public:
    static std::uint8_t signature(std::uint64_t entry) { return static_cast<std::uint8_t>(entry); }
    static std::uint16_t owner(std::uint64_t entry) { return static_cast<std::uint16_t>(entry >> 8); }
    static std::uint16_t size(std::uint64_t entry) { return static_cast<std::uint16_t>(entry >> 24); }
    static std::uint32_t segment(std::uint64_t entry) {
        return static_cast<std::uint32_t>(entry >> kSegmentShift);
    }

    // The copy, read afresh from the chain when it was dropped or the megabyte is another;
    // false when the chain is broken (then the operations walk it themselves).
    bool ready(const Chain& chain) {
        if (known_ && base_ == chain.base()) return true;
        entries_.clear();
        base_ = chain.base();
        known_ = chain.walk([&](std::uint32_t segment, ControlBlock&) {
            entries_.push_back(entryAt(chain, segment));
            return false;
        });
        return known_;
    }
    void drop() { known_ = false; }

    std::size_t count() const { return entries_.size(); }
    std::uint64_t operator[](std::size_t index) const { return entries_[index]; }
    bool matches(const Chain& chain, std::size_t index) const {
        const std::uint64_t entry = entries_[index];
        return headerWord(chain, segment(entry)) == (entry & kHeaderMask);
    }

    // After a write to the header of entry `index`: its new words, and the entries of the
    // headers its block now covers dropped (a join). A block that does not end on the next
    // header the copy knows drops the copy.
    void reread(const Chain& chain, std::size_t index) {
        const std::uint32_t start = segment(entries_[index]);
        entries_[index] = entryAt(chain, start);
        const std::uint32_t end = chain.following(start);
        std::size_t next = index + 1;
        while (next < entries_.size() && segment(entries_[next]) < end) ++next;
        const bool last = signature(entries_[index]) == kLastSignature;
        const bool linked = last ? next == entries_.size() && end == map::kArenaEndSegment
                                 : next < entries_.size() && segment(entries_[next]) == end;
        if (!linked) {
            known_ = false;
            return;
        }
        entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(index + 1),
                       entries_.begin() + static_cast<std::ptrdiff_t>(next));
    }
    // After a split of entry `index`'s block: the two headers now there.
    void rereadSplit(const Chain& chain, std::size_t index) {
        const std::uint32_t start = segment(entries_[index]);
        entries_[index] = entryAt(chain, start);
        const std::uint32_t rest = chain.following(start);
        if (rest < map::kArenaEndSegment &&
            (index + 1 == entries_.size() || segment(entries_[index + 1]) != rest))
            entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(index + 1), entryAt(chain, rest));
    }

private:
    static std::uint64_t entryAt(const Chain& chain, std::uint32_t segment) {
        return headerWord(chain, segment) | (std::uint64_t{segment} << kSegmentShift);
    }

    std::vector<std::uint64_t> entries_;
    std::uint8_t* base_ = nullptr;
    bool known_ = false;
};

// One per program; the session lock, held by every operation, keeps it to one at a time.
Mirror& mirror() {
    static Mirror copy;
    return copy;
}

}  // namespace

void initialiseArena() {
    session::Lock lock;
    clearHeader(Chain().at(map::kArenaFirstSegment), kLastSignature, kFreeOwner,
                static_cast<std::uint16_t>(map::kArenaEndSegment - map::kArenaFirstSegment - 1));
    mirror().drop();
}

std::uint16_t allocate(std::uint32_t paragraphs, session::ProgramId owner) {
    if (paragraphs > kLargestBlock) return 0;
    session::Lock lock;
    const Chain chain;
    Mirror& copy = mirror();
    if (copy.ready(chain)) {
        // First fit over the copy, every header on the way checked against the chain.
        for (std::size_t index = 0; index < copy.count(); ++index) {
            if (!copy.matches(chain, index)) break;
            const std::uint64_t entry = copy[index];
            if (Mirror::owner(entry) != kFreeOwner || Mirror::size(entry) < paragraphs) {
                if (index + 1 == copy.count()) return 0;  // the whole chain read: nothing fits
                continue;
            }
            const std::uint32_t chosen = Mirror::segment(entry);
            split(chain, chosen, paragraphs);
            chain.at(chosen).owner = storedOwner(owner);
            copy.rereadSplit(chain, index);
            return static_cast<std::uint16_t>(chosen + 1);
        }
        copy.drop();
    }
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
    mirror().drop();
}

// Every release leaves no two free blocks side by side, so a block freed can only join its
// two neighbours: the one after it, and the one before it (which then takes in both).
bool release(std::uint16_t segment) {
    session::Lock lock;
    const Chain chain;
    Mirror& copy = mirror();
    if (copy.ready(chain)) {
        // The walk to the block over the copy; the joins read the chain itself, and the copy
        // takes the headers they wrote.
        for (std::size_t index = 0; index < copy.count(); ++index) {
            if (!copy.matches(chain, index)) break;
            const std::uint64_t entry = copy[index];
            const std::uint32_t header = Mirror::segment(entry);
            if (header + 1 < segment) {
                if (index + 1 == copy.count()) return false;
                continue;
            }
            if (header + 1 != segment || Mirror::owner(entry) == kFreeOwner) return false;
            chain.at(header).owner = kFreeOwner;
            chain.joinFollowingFree(header);
            copy.reread(chain, index);
            if (index > 0) {
                chain.joinFollowingFree(Mirror::segment(copy[index - 1]));
                copy.reread(chain, index - 1);
            }
            return true;
        }
        copy.drop();
    }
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
    mirror().drop();
}

std::uint32_t largestFreeParagraphs() {
    session::Lock lock;
    const Chain chain;
    Mirror& copy = mirror();
    if (copy.ready(chain)) {
        std::uint32_t largest = 0;
        std::size_t index = 0;
        for (; index < copy.count() && copy.matches(chain, index); ++index) {
            const std::uint64_t entry = copy[index];
            if (Mirror::owner(entry) == kFreeOwner)
                largest = std::max<std::uint32_t>(largest, Mirror::size(entry));
        }
        if (index == copy.count()) return largest;
        copy.drop();
    }
    std::uint32_t largest = 0;
    chain.walk([&](std::uint32_t, ControlBlock& block) {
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
