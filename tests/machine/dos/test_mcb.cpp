// The DOS arena of memory control blocks: blocks of other owners, handing a block over, a
// fresh arena, and the consistency check of the chain.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "machine/core/memory_map.hpp"
#include "machine/core/session.hpp"
#include "machine/dos.hpp"
#include "machine/dos/mcb.hpp"
#include "machine/pc.hpp"
#include "tests/machine/dos/control_block_view.hpp"

namespace {

using testsupport::ControlBlockView;
using testsupport::headerOf;
using testsupport::headerView;
using testsupport::segmentOf;

constexpr pc::session::ProgramId kOtherProgram = 0x7777;

// Some arena tests start the arena afresh or release every block of this program, its own
// memory among them, which a child's start and the next tests need: the whole arena is
// saved before each and put back after it.
class DosMcbArena : public testing::Test {
protected:
    void SetUp() override { saved_ = arenaBytes(); }
    void TearDown() override { putBack(saved_); }

    static constexpr std::size_t kArenaBytes =
        static_cast<std::size_t>(pc::map::kArenaEndSegment - pc::map::kArenaFirstSegment) * 16u;
    static std::uint8_t* arena() { return pc::memoryBase() + pc::map::kArenaFirstSegment * 16u; }
    static std::vector<std::uint8_t> arenaBytes() { return {arena(), arena() + kArenaBytes}; }
    static void putBack(const std::vector<std::uint8_t>& bytes) {
        std::memcpy(arena(), bytes.data(), bytes.size());
    }

private:
    std::vector<std::uint8_t> saved_;
};

// The chain as a program walking it from its start sees it: the free blocks' sizes, the
// largest of them, and whether it ends soundly with 'Z' at A000:0000.
struct WalkedChain {
    std::uint32_t largestFree = 0;
    std::uint32_t blocks = 0;
    bool sound = false;
};

WalkedChain walkChain() {
    WalkedChain walked;
    for (std::uint32_t segment = pc::map::kArenaFirstSegment; segment < pc::map::kArenaEndSegment;) {
        const ControlBlockView header = headerView(static_cast<std::uint16_t>(segment + 1));
        const std::uint32_t next = segment + 1u + header.size;
        const bool last = header.signature == 'Z';
        if (last ? next != pc::map::kArenaEndSegment
                 : header.signature != 'M' || next >= pc::map::kArenaEndSegment)
            break;
        ++walked.blocks;
        if (header.owner == 0) walked.largestFree = std::max<std::uint32_t>(walked.largestFree, header.size);
        if (last) {
            walked.sound = true;
            break;
        }
        segment = next;
    }
    return walked;
}

TEST_F(DosMcbArena, ReleaseAllOwnedByFreesOnlyThatOwnersBlocks) {
    // Given blocks of this program interleaved with blocks of another one
    const std::uint16_t theirs1 = pc::mcb::allocate(4, kOtherProgram);
    void* mine = dos::farmalloc(64);
    const std::uint16_t theirs2 = pc::mcb::allocate(4, kOtherProgram);
    ASSERT_NE(theirs1, 0);
    ASSERT_NE(theirs2, 0);
    EXPECT_EQ(headerView(theirs1).owner, kOtherProgram);

    // When the other program's blocks are released
    pc::mcb::releaseAllOwnedBy(kOtherProgram);

    // Then theirs are free and mine is untouched
    EXPECT_EQ(headerView(theirs1).owner, 0);
    EXPECT_EQ(headerView(segmentOf(mine)).owner, pc::session::currentProgram());
    EXPECT_FALSE(pc::mcb::release(theirs2)) << "already free";
    EXPECT_TRUE(pc::mcb::release(segmentOf(mine)));
}

TEST_F(DosMcbArena, SetOwnerHandsABlockOver) {
    const std::uint16_t segment = pc::mcb::allocate(2, pc::session::currentProgram());
    pc::mcb::setOwner(segment, kOtherProgram);
    pc::mcb::releaseAllOwnedBy(pc::session::currentProgram());
    EXPECT_EQ(headerView(segment).owner, kOtherProgram);
}

TEST_F(DosMcbArena, AFreshArenaIsOneFreeBlockUpToTheGraphicsSegment) {
    pc::mcb::initialiseArena();
    const ControlBlockView only = headerView(pc::map::kArenaFirstSegment + 1);
    EXPECT_EQ(only.signature, 'Z');
    EXPECT_EQ(only.owner, 0);
    EXPECT_EQ(only.size, pc::map::kArenaEndSegment - pc::map::kArenaFirstSegment - 1);
    EXPECT_EQ(pc::mcb::largestFreeParagraphs(), only.size);
    EXPECT_EQ(dos::farheapcheck(), dos::kHeapEmpty);
}

TEST_F(DosMcbArena, HeapCheckFindsABrokenChain) {
    struct Case {
        const char* what;
        std::uint8_t signature;
    };
    const Case cases[] = {{"a bad signature", 'X'}, {"'Z' before the end", 'Z'}};
    for (const Case& example : cases) {
        // Given a sound heap with two blocks
        void* block = dos::farmalloc(32);
        void* after = dos::farmalloc(32);
        ASSERT_EQ(dos::farheapcheck(), dos::kHeapOk);

        // When a header is damaged, the check says so and allocations fail instead of crashing
        headerOf(segmentOf(block))[0] = example.signature;
        EXPECT_EQ(dos::farheapcheck(), dos::kHeapCorrupt) << example.what;
        EXPECT_EQ(dos::farmalloc(60000), nullptr) << example.what;

        // Then mending it makes the chain sound again
        headerOf(segmentOf(block))[0] = 'M';
        EXPECT_EQ(dos::farheapcheck(), dos::kHeapOk);
        dos::farfree(block);
        dos::farfree(after);
    }
}

TEST_F(DosMcbArena, AnOverrunningSizeIsCorrupt) {
    void* block = dos::farmalloc(32);
    const std::uint16_t huge = 0xFFF0;
    std::memcpy(headerOf(segmentOf(block)) + 3, &huge, 2);
    EXPECT_EQ(dos::farheapcheck(), dos::kHeapCorrupt);
}

TEST_F(DosMcbArena, ChangesToTheChainBehindTheAllocatorAreSeenByItsNextCall) {
    // Given a block this program took, and the chain as it was before it
    const std::vector<std::uint8_t> before = arenaBytes();
    const std::uint32_t largestBefore = pc::mcb::largestFreeParagraphs();
    const std::uint16_t taken = pc::mcb::allocate(5, pc::session::currentProgram());
    ASSERT_NE(taken, 0);

    // When the chain is put back as it was before (as another program of the session, or a
    // stray write, can change the megabyte)
    putBack(before);

    // Then every answer comes from the chain in memory, not from what the allocator wrote
    EXPECT_EQ(pc::mcb::largestFreeParagraphs(), largestBefore);
    EXPECT_FALSE(pc::mcb::release(taken)) << "no block starts there any more";
    EXPECT_EQ(pc::mcb::allocate(5, pc::session::currentProgram()), taken) << "first fit finds the place free";

    // And a block freed by writing its owner is the first fit for its size
    const std::uint16_t first = pc::mcb::allocate(3, kOtherProgram);
    const std::uint16_t second = pc::mcb::allocate(3, kOtherProgram);
    ASSERT_NE(second, 0);
    EXPECT_EQ(pc::mcb::largestFreeParagraphs(), walkChain().largestFree);
    headerOf(first)[1] = 0;
    headerOf(first)[2] = 0;
    EXPECT_EQ(pc::mcb::allocate(3, kOtherProgram), first);
}

TEST_F(DosMcbArena, ManyTakingsAndReleasesKeepTheChainAWalkAgrees) {
    // Blocks of random sizes taken and released in random order, now and then with a stray
    // write into a header (mended again): after each step the allocator's answers are the
    // ones a walk of the chain in memory gives
    std::mt19937 random(25);
    std::vector<std::uint16_t> held;
    for (int step = 0; step < 3000; ++step) {
        const unsigned choice = random() % 10;
        if (choice < 5 || held.empty()) {
            const std::uint32_t paragraphs = 1 + random() % (choice == 0 ? 2000 : 12);
            const std::uint16_t segment = pc::mcb::allocate(paragraphs, kOtherProgram);
            if (segment != 0) {
                EXPECT_EQ(headerView(segment).size, paragraphs);
                held.push_back(segment);
            }
        } else if (choice < 9) {
            const std::size_t index = random() % held.size();
            ASSERT_TRUE(pc::mcb::release(held[index])) << "step " << step;
            held.erase(held.begin() + static_cast<std::ptrdiff_t>(index));
        } else {
            // A header damaged for a moment: the allocator does not go past it (the largest
            // free block is the one before it, a block after it is not found), and goes on
            // once it is mended
            const std::uint16_t damaged = held[random() % held.size()];
            const std::uint16_t last = *std::max_element(held.begin(), held.end());
            const std::uint8_t signature = headerOf(damaged)[0];
            headerOf(damaged)[0] = 'X';
            EXPECT_EQ(pc::mcb::largestFreeParagraphs(), walkChain().largestFree) << "step " << step;
            EXPECT_FALSE(pc::mcb::release(last)) << "step " << step;
            headerOf(damaged)[0] = signature;
        }
        const WalkedChain walked = walkChain();
        ASSERT_TRUE(walked.sound) << "step " << step;
        ASSERT_EQ(pc::mcb::largestFreeParagraphs(), walked.largestFree) << "step " << step;
    }
    for (const std::uint16_t segment : held) EXPECT_TRUE(pc::mcb::release(segment));
}

}  // namespace
