// The far heap on DOS memory control blocks: placement and ownership of blocks, running out
// of memory, merging on release, and the consistency check.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "machine/core/memory_map.hpp"
#include "machine/core/session.hpp"
#include "machine/dos.hpp"
#include "machine/dos/mcb.hpp"
#include "machine/pc.hpp"

namespace {

// A block's control block as the test reads it from the megabyte.
struct ControlBlockView {
    char signature;
    std::uint16_t owner;
    std::uint16_t size;
};

std::uint16_t segmentOf(const void* block) {
    return static_cast<std::uint16_t>(pc::linear(block) / 16);
}

std::uint8_t* headerOf(std::uint16_t dataSegment) {
    return pc::memoryBase() + (dataSegment - 1u) * 16u;
}

ControlBlockView headerView(std::uint16_t dataSegment) {
    const std::uint8_t* header = headerOf(dataSegment);
    ControlBlockView view{};
    view.signature = static_cast<char>(header[0]);
    std::memcpy(&view.owner, header + 1, 2);
    std::memcpy(&view.size, header + 3, 2);
    return view;
}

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

TEST(DosFarHeap, BlocksAreParagraphsOfTheArenaOwnedByTheProgram) {
    // When 100 bytes are taken
    void* block = dos::farmalloc(100);
    ASSERT_NE(block, nullptr);

    // Then the block starts a paragraph in the arena, behind an 'M' header that names the
    // current program and counts 7 paragraphs
    const std::uint32_t address = pc::linear(block);
    EXPECT_EQ(address % 16, 0u);
    EXPECT_GT(address, pc::map::kArenaFirstSegment * 16u);
    EXPECT_LT(address, pc::kConventionalTop);
    const ControlBlockView header = headerView(segmentOf(block));
    EXPECT_EQ(header.signature, 'M');
    EXPECT_EQ(header.owner, pc::session::currentProgram());
    EXPECT_EQ(header.size, 7);

    EXPECT_EQ(dos::farmalloc(0), nullptr);
    dos::farfree(block);
}

TEST(DosFarHeap, RunningOutGivesNullAndFreeingGivesEverythingBack) {
    // Given the free memory at the start
    const unsigned long initiallyFree = dos::farcoreleft();
    ASSERT_GT(initiallyFree, 400'000ul);

    // When 16 KiB blocks are taken until the arena refuses
    std::vector<void*> blocks;
    unsigned long lastFree = initiallyFree;
    for (void* block; (block = dos::farmalloc(16 * 1024)) != nullptr;) {
        blocks.push_back(block);
        EXPECT_LT(dos::farcoreleft(), lastFree);
        lastFree = dos::farcoreleft();
        std::memset(block, 0xAB, 16 * 1024);
    }

    // Then the refusal is null with "not enough memory", nothing larger than what is left fits,
    // and the chain is still sound
    EXPECT_EQ(dos::lastError(), dos::kErrorNotEnoughMemory);
    EXPECT_GE(blocks.size(), 25u);
    EXPECT_LT(dos::farcoreleft(), 16ul * 1024);
    EXPECT_EQ(dos::farmalloc(dos::farcoreleft() + 1), nullptr);
    EXPECT_EQ(dos::farheapcheck(), dos::kHeapOk);

    // And freeing every block, in an order that merges both ways, restores the start
    for (std::size_t index = 0; index < blocks.size(); index += 2) dos::farfree(blocks[index]);
    for (std::size_t index = 1; index < blocks.size(); index += 2) dos::farfree(blocks[index]);
    EXPECT_EQ(dos::farcoreleft(), initiallyFree);
}

TEST(DosFarHeap, RequestsBeyondTheArenaAreRefused) {
    EXPECT_EQ(dos::farmalloc(pc::kConventionalTop), nullptr);
    EXPECT_EQ(dos::farmalloc(0xFFFFFFFFul), nullptr);
    EXPECT_EQ(dos::farmalloc(~0ul), nullptr);
}

TEST(DosFarHeap, ReleaseMergesWithThePrecedingAndTheFollowingFreeBlock) {
    // Given three neighbouring blocks and a guard behind them
    void* first = dos::farmalloc(160);
    void* second = dos::farmalloc(320);
    void* third = dos::farmalloc(480);
    void* guard = dos::farmalloc(16);
    ASSERT_EQ(segmentOf(second), segmentOf(first) + 11);
    ASSERT_EQ(segmentOf(third), segmentOf(second) + 21);

    // When the outer two and then the middle one are freed
    dos::farfree(first);
    dos::farfree(third);
    dos::farfree(second);

    // Then the first header covers all three blocks and the two headers between them
    const ControlBlockView merged = headerView(segmentOf(first));
    EXPECT_EQ(merged.owner, 0);
    EXPECT_EQ(merged.size, 10 + 1 + 20 + 1 + 30);
    EXPECT_EQ(merged.signature, 'M');

    // And the space is found again by an allocation that needs all of it
    EXPECT_EQ(dos::farmalloc(62 * 16), first);
    dos::farfree(guard);
}

TEST(DosFarHeap, FreeingSomethingElseIsReportedAndIgnored) {
    void* block = dos::farmalloc(64);
    const unsigned long freeBefore = dos::farcoreleft();
    int local = 0;

    testing::internal::CaptureStderr();
    dos::farfree(static_cast<char*>(block) + 16);
    dos::farfree(&local);
    dos::farfree(nullptr);
    const std::string reported = testing::internal::GetCapturedStderr();

    EXPECT_EQ(reported, "machine: farfree: not a heap block\nmachine: farfree: not a heap block\n");
    EXPECT_EQ(dos::farcoreleft(), freeBefore);
    EXPECT_EQ(headerView(segmentOf(block)).owner, pc::session::currentProgram());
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

}  // namespace
