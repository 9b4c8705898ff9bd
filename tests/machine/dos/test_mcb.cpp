// The DOS arena of memory control blocks: blocks of other owners, handing a block over, a
// fresh arena, and the consistency check of the chain.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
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
    void SetUp() override { saved_.assign(arena(), arena() + kArenaBytes); }
    void TearDown() override { std::memcpy(arena(), saved_.data(), saved_.size()); }

private:
    static constexpr std::size_t kArenaBytes =
        static_cast<std::size_t>(pc::map::kArenaEndSegment - pc::map::kArenaFirstSegment) * 16u;
    static std::uint8_t* arena() { return pc::memoryBase() + pc::map::kArenaFirstSegment * 16u; }

    std::vector<std::uint8_t> saved_;
};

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

}  // namespace
