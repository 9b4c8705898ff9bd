// The far heap on DOS memory control blocks: placement and ownership of blocks, running out
// of memory, merging on release, and freeing what is not a block.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "machine/core/memory_map.hpp"
#include "machine/core/session.hpp"
#include "machine/dos.hpp"
#include "machine/pc.hpp"
#include "tests/machine/dos/control_block_view.hpp"

namespace {

using testsupport::ControlBlockView;
using testsupport::headerView;
using testsupport::segmentOf;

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

}  // namespace
