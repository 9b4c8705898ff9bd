// The memory manager: block headers and counters, the checks on tags, and discardable blocks
// with their discard order.
#include <cstring>
#include <string>
#include <vector>

#include "common/memory.hpp"
#include "machine/dos.hpp"
#include "tests/support/failure_log.hpp"

namespace {

using testing::ExitedWithCode;
using testing::HasSubstr;

const T_memBlockHeader& HeaderOf(void* p_data) {
    return *reinterpret_cast<const T_memBlockHeader*>(static_cast<char*>(p_data) - sizeof(T_memBlockHeader));
}

std::string CapturedOutputOf(void (*routine)()) {
    dos::fflush(dos::out());
    testing::internal::CaptureStdout();
    routine();
    dos::fflush(dos::out());
    return testing::internal::GetCapturedStdout();
}

// Records the data pointers that discard callbacks are told, in order.
std::vector<void*> G_discarded;
void RecordDiscard(void* p_data) { G_discarded.push_back(p_data); }

// Takes every byte the heap can give, in blocks of falling size, so that the next request fails.
std::vector<void*> ExhaustHeap() {
    std::vector<void*> blocks;
    for (T_word32 size = 60000; size > 0; size /= 2) {
        while (void* p_block = MemAlloc(size)) blocks.push_back(p_block);
    }
    return blocks;
}

// The tests run in one program: each frees its live blocks, the fixture discards what is left
// discardable, and the counters start afresh, so that each test sees a fresh heap.
class MemoryTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(MemGetSizeAllocated(), 0u) << "an earlier test left blocks allocated";
        MemStartCountersAfreshForTests();
        G_discarded.clear();
    }
    void TearDown() override {
        CapturedOutputOf(MemFlushDiscardable);
        EXPECT_EQ(MemGetSizeAllocated(), 0u) << "the test left blocks allocated";
    }
};
using MemoryBlocks = MemoryTest;
using MemoryDiscard = MemoryTest;

void FreeAll(const std::vector<void*>& blocks) {
    for (void* p_block : blocks) MemFree(p_block);
}

TEST_F(MemoryBlocks, ANewBlockIsLiveNumberedAndCountedWithItsHeader) {
    // When ten bytes are allocated on a fresh heap
    void* p_data = MemAlloc(10);

    // Then the header holds id 1, "TaG", no links, the size, and 32 bytes are counted
    ASSERT_NE(p_data, nullptr);
    const T_memBlockHeader& header = HeaderOf(p_data);
    EXPECT_EQ(T_word32{header.id}, 1u);
    EXPECT_STREQ(header.blockTag, "TaG");
    EXPECT_EQ(static_cast<T_memBlockHeader*>(header.p_next), nullptr);
    EXPECT_EQ(static_cast<T_memBlockHeader*>(header.p_prev), nullptr);
    EXPECT_EQ(T_word32{header.size}, 10u);  // a copy: the packed field is not 4-byte aligned
    EXPECT_EQ(MemGetSizeAllocated(), 32u);

    // When it is freed, Then nothing is counted and one block is freed
    MemFree(p_data);
    EXPECT_EQ(MemGetSizeAllocated(), 0u);
    EXPECT_EQ(MemGetMaxAllocated(), 32u);
    EXPECT_THAT(CapturedOutputOf(MemDumpDiscarded), HasSubstr("1 blocks allocated\n1 blocks freed\n\n"));
}

TEST_F(MemoryBlocks, TheHighestCountIsKeptAfterFrees) {
    void* p_first = MemAlloc(10);
    void* p_second = MemAlloc(20);
    MemFree(p_first);
    MemFree(p_second);
    EXPECT_EQ(T_word32{HeaderOf(p_second).id}, 2u);
    EXPECT_EQ(MemGetMaxAllocated(), 32u + 42u);
}

TEST_F(MemoryBlocks, ARequestBeyondSixtyFourKilobytesWithItsHeaderGetsNullWithoutTouchingTheHeap) {
    const T_word32 freeBefore = MemGetFreeMemory();
    for (T_word32 size : {65514u, 65536u, 0xFFFFFFF0u}) EXPECT_EQ(MemAlloc(size), nullptr) << size;
    EXPECT_EQ(MemGetFreeMemory(), freeBefore);
    EXPECT_EQ(MemGetSizeAllocated(), 0u);

    void* p_largest = MemAlloc(MEM_MAX_DATA_SIZE);
    ASSERT_NE(p_largest, nullptr);
    EXPECT_EQ(T_word32{HeaderOf(p_largest).id}, 1u);
    EXPECT_EQ(MemGetSizeAllocated(), 65535u);
    MemFree(p_largest);
}

using MemoryFailureTest = testsupport::ScratchTest;

struct MemoryFailureCase {
    const char* name;
    void (*misuse)();
    const char* failureText;
    const char* routine;
};

const MemoryFailureCase kMemoryFailures[] = {
    {"free of null", [] { MemFree(nullptr); }, "p_data != NULL", "MemFree"},
    {"double free",
     [] {
         void* p_data = MemAlloc(10);
         MemFree(p_data);
         MemFree(p_data);
     },
     "strcmp (((T_memBlockHeader *)p_bytes)->blockTag, \"TaG\") == 0", "MemFree"},
    {"free of a discardable block",
     [] {
         void* p_data = MemAlloc(10);
         MemMarkDiscardable(p_data, nullptr);
         MemFree(p_data);
     },
     "strcmp (((T_memBlockHeader *)p_bytes)->blockTag, \"DaG\") != 0", "MemFree"},
    {"marking a discardable block again",
     [] {
         void* p_data = MemAlloc(10);
         MemMarkDiscardable(p_data, nullptr);
         MemMarkDiscardable(p_data, nullptr);
     },
     "strcmp(p_header->blockTag, \"TaG\") == 0", "MemMarkDiscardable"},
    {"reclaiming a live block", [] { MemReclaimDiscardable(MemAlloc(10)); },
     "strcmp(p_header->blockTag, \"DaG\") == 0", "MemReclaimDiscardable"},
    {"checking a freed block",
     [] {
         void* p_data = MemAlloc(10);
         MemFree(p_data);
         MemCheckData(p_data);
     },
     "strcmp (p_header->blockTag, \"TaG\") == 0", "MemCheckData"},
    {"checking a discardable block",
     [] {
         void* p_data = MemAlloc(10);
         MemMarkDiscardable(p_data, nullptr);
         MemCheckData(p_data);
     },
     "strcmp (p_header->blockTag, \"TaG\") == 0", "MemCheckData"},
    {"a count that wraps below zero",
     [] {
         void* p_data = MemAlloc(10);
         const_cast<T_memBlockHeader&>(HeaderOf(p_data)).size = 1000;
         MemFree(p_data);
     },
     "G_sizeAllocated < 0xF0000000", "MemFree"},
    {"marking null", [] { MemMarkDiscardable(nullptr, nullptr); }, "p_data != NULL", "MemMarkDiscardable"},
    {"reclaiming null", [] { MemReclaimDiscardable(nullptr); }, "p_data != NULL", "MemReclaimDiscardable"},
    {"checking null", [] { MemCheckData(nullptr); }, "p_data != NULL", "MemCheckData"},
};

TEST_F(MemoryFailureTest, MisusedBlocksStopWithTheCheckTextAndTheRoutineOnTop) {
    for (const MemoryFailureCase& failure : kMemoryFailures) {
        SCOPED_TRACE(failure.name);
        const std::vector<std::string> expected = {
            std::string("Failure: ") + failure.failureText + " (FILE: MEMORY  LINE: #)",
            "Call stack:", std::string("  ") + failure.routine + " (FILE: MEMORY  LINE: #)"};
        EXPECT_EXIT(
            {
                testsupport::RedirectStandardOutput("stdout.txt");
                failure.misuse();
            },
            ExitedWithCode(3), testsupport::FailureOutputPattern(expected));
        EXPECT_EQ(testsupport::ReadFailureLog(), testsupport::FailureRecord(expected));
    }
}

TEST_F(MemoryFailureTest, MarkingABlockThatIsNotLivePrintsItsTagAndSurroundingsBeforeStopping) {
    // When a freed block is marked discardable
    EXPECT_EXIT(
        {
            void* p_data = MemAlloc(10);
            MemFree(p_data);
            testsupport::RedirectStandardOutput("stdout.txt");
            MemMarkDiscardable(p_data, nullptr);
        },
        ExitedWithCode(3), "");

    // Then its tag, the thousand bytes before its header and the thousand from it were printed
    const std::string printed = testsupport::readFile("stdout.txt");
    EXPECT_THAT(printed, testing::StartsWith("Funny tag:  !!!  (21 21 21 00) for "));
    const std::string beforeMark = "\nBefore: >>\n";
    const std::string afterMark = "\n<<\n\nAfter: >>\n";
    const std::string::size_type before = printed.find(beforeMark);
    ASSERT_NE(before, std::string::npos);
    const std::string::size_type after = before + beforeMark.size() + 1000;
    EXPECT_EQ(printed.substr(after, afterMark.size()), afterMark);
    const std::string header = printed.substr(after + afterMark.size(), sizeof(T_memBlockHeader));
    EXPECT_EQ(header.substr(4, 4), std::string("!!!\0", 4));
    EXPECT_EQ(printed.substr(after + afterMark.size() + 1000), "\n<<\n\n");
}

TEST_F(MemoryFailureTest, CheckingABlockThatIsNotLivePrintsItsHeaderBeforeStopping) {
    EXPECT_EXIT(
        {
            void* p_data = MemAlloc(10);
            MemMarkDiscardable(p_data, RecordDiscard);
            testsupport::RedirectStandardOutput("stdout.txt");
            MemCheckData(p_data);
        },
        ExitedWithCode(3), "");
    EXPECT_THAT(testsupport::readFile("stdout.txt"),
                testing::MatchesRegex("bad memory block at [0-9A-F]{4}:[0-9A-F]{4}\ntag: DaG \nid: 1\n"
                                      "next: [0:]+\nprev: [0:]+\ndisc: 0001\nsize: 10\n"));
}

TEST_F(MemoryDiscard, AFailingAllocationDiscardsTheNewestBlockFirstAndStopsWhenTheRequestFits) {
    // Given blocks A then B marked discardable and a heap with nothing else left
    void* p_blockA = MemAlloc(30000);
    void* p_blockB = MemAlloc(30000);
    std::vector<void*> filler = ExhaustHeap();
    MemMarkDiscardable(p_blockA, RecordDiscard);
    MemMarkDiscardable(p_blockB, RecordDiscard);
    const T_word32 countedBefore = MemGetSizeAllocated();

    // When a block of B's size is asked for
    void* p_new = MemAlloc(30000);

    // Then B alone was discarded, told with its data pointer, and its bytes uncounted
    EXPECT_NE(p_new, nullptr);
    EXPECT_EQ(G_discarded, std::vector<void*>{p_blockB});
    EXPECT_EQ(MemGetSizeAllocated(), countedBefore);
    EXPECT_STREQ(HeaderOf(p_blockA).blockTag, "DaG");
    MemFree(p_new);
    FreeAll(filler);
}

TEST_F(MemoryDiscard, AnAllocationThatNothingServesDiscardsEveryBlockNewestFirstThenGetsNull) {
    // Given small blocks A then B discardable and a heap with nothing else left
    void* p_blockA = MemAlloc(100);
    void* p_blockB = MemAlloc(100);
    std::vector<void*> filler = ExhaustHeap();
    MemMarkDiscardable(p_blockA, RecordDiscard);
    MemMarkDiscardable(p_blockB, RecordDiscard);
    const T_word32 countedBefore = MemGetSizeAllocated();

    // When a large block is asked for, Then B then A are discarded and the result is null
    EXPECT_EQ(MemAlloc(60000), nullptr);
    EXPECT_EQ(G_discarded, (std::vector<void*>{p_blockB, p_blockA}));
    EXPECT_EQ(MemGetSizeAllocated(), countedBefore - 2 * 122);
    // A discarded block's data is overwritten before it goes back to the heap.
    EXPECT_EQ(static_cast<unsigned char*>(p_blockA)[50], 0xCC);
    FreeAll(filler);
}

TEST_F(MemoryDiscard, AReclaimedBlockIsLiveAgainWithItsDataAndTheListEndsFollow) {
    // Given blocks A, B and C marked discardable in that order
    void* p_blockA = MemAlloc(10);
    void* p_blockB = MemAlloc(10);
    void* p_blockC = MemAlloc(10);
    std::memcpy(p_blockA, "kept", 5);
    for (void* p_block : {p_blockA, p_blockB, p_blockC}) MemMarkDiscardable(p_block, nullptr);

    // When the oldest, A, is reclaimed, Then B is the oldest left and A is live with its data
    MemReclaimDiscardable(p_blockA);
    EXPECT_STREQ(HeaderOf(p_blockA).blockTag, "TaG");
    EXPECT_STREQ(static_cast<char*>(p_blockA), "kept");
    std::string dump = CapturedOutputOf(MemDumpDiscarded);
    EXPECT_THAT(dump, HasSubstr("Start:     3\n  End:     2\n"));
    MemCheckData(p_blockA);
    MemFree(p_blockA);

    // When the others are reclaimed, Then the list is empty and the count unchanged
    MemReclaimDiscardable(p_blockC);
    MemReclaimDiscardable(p_blockB);
    EXPECT_THAT(CapturedOutputOf(MemDumpDiscarded), HasSubstr("Start:     0\n  End:     0\n"));
    EXPECT_EQ(MemGetSizeAllocated(), 2u * 32u);
    FreeAll({p_blockB, p_blockC});
}

TEST_F(MemoryDiscard, FlushDiscardsEveryBlockNewestFirstBetweenItsTwoLines) {
    EXPECT_EQ(CapturedOutputOf(MemFlushDiscardable), "Flush START\nFlush END\n");

    void* p_blockA = MemAlloc(10);
    void* p_blockB = MemAlloc(10);
    MemMarkDiscardable(p_blockA, RecordDiscard);
    MemMarkDiscardable(p_blockB, RecordDiscard);
    EXPECT_EQ(CapturedOutputOf(MemFlushDiscardable), "Flush START\nFlush END\n");
    EXPECT_EQ(G_discarded, (std::vector<void*>{p_blockB, p_blockA}));
    EXPECT_EQ(MemGetSizeAllocated(), 0u);
}

TEST_F(MemoryDiscard, TheDumpListsTheDiscardListNewestFirstWithTheCounters) {
    // Given an empty discard list, Then zeros for both ends and no block lines
    std::string empty = CapturedOutputOf(MemDumpDiscarded);
    EXPECT_THAT(empty, testing::MatchesRegex("Dumping discard info!\n\n\nList of discarded memory:\n"
                                             "-------------------------\n##### tag next: prev: callback\\?\n"
                                             "start: .* end: .*\nStart:     0\n  End:     0\n\n\n"
                                             "0 blocks allocated\n0 blocks freed\n\n[0-9]+ free memory\n"));

    // Given blocks 1 and 2 discardable, 2 with a callback
    MemMarkDiscardable(MemAlloc(10), nullptr);
    MemMarkDiscardable(MemAlloc(10), RecordDiscard);
    std::string dump = CapturedOutputOf(MemDumpDiscarded);
    EXPECT_THAT(dump, HasSubstr("Start:     2\n  End:     1\n"));
    EXPECT_THAT(dump, testing::ContainsRegex("p_header = [0-9A-F]{4}:[0-9A-F]{4}\n    2 DaG     1     0 Y \n"
                                             "p_header = [0-9A-F]{4}:[0-9A-F]{4}\n    1 DaG     0     2 N \n"
                                             "2 blocks allocated\n0 blocks freed\n"));
}

}  // namespace
