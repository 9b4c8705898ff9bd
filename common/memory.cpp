// MEMORY: tagged blocks on the far heap, the discard list, and the byte counters.
#include "common/memory.hpp"

#include <cstring>

#include "common/debugbor.hpp"
#include "machine/dos.hpp"

namespace {

// Hands out far-heap blocks with a header just before the data, and keeps the discardable ones on
// a doubly linked list from newest to oldest. MemAlloc tags a block live; MemMarkDiscardable puts
// it on the list and MemReclaimDiscardable takes it off again. When the heap refuses a request,
// MemAlloc calls IMemFindFreeSpace, which gives up one listed block per call, and then tries
// again. The list ends and the byte counters are shared by these routines, so each change of tag
// must go together with its change of list or counter.
constexpr char TRACE_MODULE[] = "MEMORY";
constexpr T_word32 MEM_HEADER_SIZE = sizeof(T_memBlockHeader);
constexpr T_byte8 MEM_DISCARDED_FILL = 0xCC;
constexpr unsigned MEM_DUMP_SPAN = 1000;
constexpr unsigned long MEM_HEAP_TEST_SIZE = 1000;

// A discard callback is a 16-bit routine address in the header; here the routine number is
// its place in this table, plus one so that 0 stays "none".
constexpr T_word16 MEM_MAX_DISCARD_ROUTINES = 16;

// Bytes of live and discardable blocks together, headers included; marking a block discardable
// does not lower it.
T_word32 G_sizeAllocated = 0;
T_word32 G_memMaxAllocated = 0;
// Numbering starts at 1, which leaves 0 free to mean "no block" in the dump, and the number of
// blocks allocated is this value less one.
T_word32 G_memNextId = 1;
// Counts MemFree calls only; a block taken back by IMemFindFreeSpace is not added.
T_word32 G_memBlocksFreed = 0;
// Both ends are null when the list is empty, and both point at the same header when it holds one
// block.
T_memBlockHeader* G_discardStart = NULL;  // newest discardable block
T_memBlockHeader* G_discardEnd = NULL;    // oldest discardable block
T_memDiscardCallback G_discardRoutines[MEM_MAX_DISCARD_ROUTINES];

// Plain pointer arithmetic: the result is a header only if p_data came from MemAlloc, which is why
// callers test the tag next.
T_memBlockHeader* IMemHeader(void* p_data) {
    return reinterpret_cast<T_memBlockHeader*>(static_cast<char*>(p_data) - MEM_HEADER_SIZE);
}

void* IMemData(T_memBlockHeader* p_header) { return reinterpret_cast<char*>(p_header) + MEM_HEADER_SIZE; }

long IMemIdOf(const T_memBlockHeader* p_header) { return p_header != NULL ? long{p_header->id} : 0L; }

// Slots fill from the front and are not released in normal running, so a known routine is found
// before the first empty slot. The first routine gets 1, a different one 2, and the first one
// again 1. A seventeenth distinct routine trips the assertion.
T_word16 IMemRoutineNumber(T_memDiscardCallback discardCallback) {
    TraceEnter("IMemRoutineNumber", TRACE_MODULE, __LINE__);
    T_word16 number = 0;
    if (discardCallback != NULL) {
        while (number < MEM_MAX_DISCARD_ROUTINES && G_discardRoutines[number] != NULL &&
               G_discardRoutines[number] != discardCallback)
            number++;
        TRACE_ASSERT(number < MEM_MAX_DISCARD_ROUTINES);
        G_discardRoutines[number] = discardCallback;
        number++;
    }
    TraceLeave();
    return number;
}

T_memDiscardCallback IMemRoutine(T_word16 number) {
    return number != 0 ? G_discardRoutines[number - 1] : NULL;
}

// Probes the heap chain with a fresh allocation; reports a corrupt chain with the caller's code.
void IMemHeapTest(T_word16 code) {
    void* p_probe = dos::farmalloc(MEM_HEAP_TEST_SIZE);
    const int heapStatus = dos::farheapcheck();
    // A negative status is only printed; the program goes on. The check also runs when the probe
    // allocation returned null.
    if (heapStatus < 0) dos::printf("memory fail after test alloc: %d for %d\n", heapStatus, code);
    if (p_probe != NULL) dos::farfree(p_probe);
}

// Takes back the newest discardable block; TRUE when there was one.
T_truth IMemFindFreeSpace() {
    TraceEnter("IMemFindFreeSpace", TRACE_MODULE, __LINE__);
    T_truth answer = FALSE;
    IMemHeapTest(2925);
    if (G_discardStart != NULL) {
        T_memBlockHeader* p_header = G_discardStart;
        TRACE_ASSERT(strcmp(p_header->blockTag, "DaG") == 0);
        const T_memDiscardCallback discardCallback = IMemRoutine(p_header->discardCallback);
        // The owner is told while the data is still intact and the block still heads the list. The
        // callback must leave the discard list alone: a block it marked would become the new head
        // and be lost when the head is set below.
        if (discardCallback != NULL) discardCallback(IMemData(p_header));
        G_discardStart = p_header->p_next;
        if (G_discardStart != NULL)
            G_discardStart->p_prev = NULL;
        else
            G_discardEnd = NULL;
        G_sizeAllocated -= p_header->size + MEM_HEADER_SIZE;
        // Catches the unsigned counter wrapping below zero: 100 less 122 would give 0xFFFFFFEA.
        TRACE_ASSERT(G_sizeAllocated < 0xF0000000);
        strcpy(p_header->blockTag, "!!!");
        // Overwrites the data so that use through a stale pointer shows up; the header is spared,
        // as its size is read here.
        memset(IMemData(p_header), MEM_DISCARDED_FILL, p_header->size);
        dos::farfree(p_header);
        answer = TRUE;
    }
    TRACE_ASSERT(answer < BOOLEAN_UNKNOWN);
    TraceLeave();
    return answer;
}

void IMemPrintFunnyTag(T_memBlockHeader* p_header, void* p_data) {
    TraceEnter("IMemPrintFunnyTag", TRACE_MODULE, __LINE__);
    const auto* p_tagBytes = reinterpret_cast<const T_byte8*>(p_header->blockTag);
    // The precision in %4.4s stops at four characters, so a damaged tag without a closing NUL is
    // not read past its end.
    dos::printf("Funny tag: %4.4s  (%02X %02X %02X %02X) for %p\n", p_header->blockTag, p_tagBytes[0],
                p_tagBytes[1], p_tagBytes[2], p_tagBytes[3], p_data);
    const char* p_bytes = reinterpret_cast<const char*>(p_header);
    dos::printf("Before: >>\n");
    dos::fwrite(p_bytes - MEM_DUMP_SPAN, 1, MEM_DUMP_SPAN, dos::out());
    dos::printf("\n<<\n\nAfter: >>\n");
    // The second half starts at the header itself, so the tag appears in it.
    dos::fwrite(p_bytes, 1, MEM_DUMP_SPAN, dos::out());
    dos::printf("\n<<\n\n");
    TraceLeave();
}

}  // namespace

// The contents are not cleared. A size of 0 still yields a valid pointer to a block that is all
// header. The largest size is 65513, which with the 22-byte header makes 65535; anything larger
// returns null without costing a discardable block.
void* MemAlloc(T_word32 size) {
    TraceEnter("MemAlloc", TRACE_MODULE, __LINE__);
    void* p_data = NULL;
    if (size <= MEM_MAX_DATA_SIZE) {
        const T_word32 blockSize = size + MEM_HEADER_SIZE;
        void* p_block = dos::farmalloc(blockSize);
        while (p_block == NULL && IMemFindFreeSpace() == TRUE) p_block = dos::farmalloc(blockSize);
        if (p_block != NULL) {
            auto* p_header = static_cast<T_memBlockHeader*>(p_block);
            p_header->id = G_memNextId++;
            strcpy(p_header->blockTag, "TaG");
            p_header->p_next = NULL;
            p_header->p_prev = NULL;
            p_header->discardCallback = 0;
            p_header->size = size;
            G_sizeAllocated += blockSize;
            if (G_sizeAllocated > G_memMaxAllocated) G_memMaxAllocated = G_sizeAllocated;
            p_data = IMemData(p_header);
        }
    }
    TraceLeave();
    return p_data;
}

void MemFree(void* p_data) {
    TraceEnter("MemFree", TRACE_MODULE, __LINE__);
    TRACE_ASSERT(p_data != NULL);
    char* p_bytes = reinterpret_cast<char*>(IMemHeader(p_data));
    // clang-format off
    TRACE_ASSERT(strcmp (((T_memBlockHeader *)p_bytes)->blockTag, "DaG") != 0);
    // A discardable block has to be reclaimed before it is freed, or the list would keep a link to
    // released memory. Any other tag, such as the "!!!" of a freed block, stops here.
    TRACE_ASSERT(strcmp (((T_memBlockHeader *)p_bytes)->blockTag, "TaG") == 0);
    // clang-format on
    T_memBlockHeader* p_header = IMemHeader(p_data);
    strcpy(p_header->blockTag, "!!!");
    G_sizeAllocated -= p_header->size + MEM_HEADER_SIZE;
    TRACE_ASSERT(G_sizeAllocated < 0xF0000000);
    dos::farfree(p_header);
    G_memBlocksFreed++;
    TraceLeave();
}

// From here on the data may vanish at any allocation that runs short, so the owner must reclaim
// the block before using it again and use the callback to learn of its loss.
void MemMarkDiscardable(void* p_data, T_memDiscardCallback discardCallback) {
    TraceEnter("MemMarkDiscardable", TRACE_MODULE, __LINE__);
    TRACE_ASSERT(p_data != NULL);
    T_memBlockHeader* p_header = IMemHeader(p_data);
    // The dump comes before the assertion so that the surrounding bytes are printed before the
    // stop.
    if (strcmp(p_header->blockTag, "TaG") != 0) IMemPrintFunnyTag(p_header, p_data);
    TRACE_ASSERT(strcmp(p_header->blockTag, "TaG") == 0);
    // Changing one letter turns "TaG" into "DaG"; reclaiming changes it back.
    p_header->blockTag[0] = 'D';
    p_header->p_next = G_discardStart;
    p_header->p_prev = NULL;
    if (G_discardStart == NULL)
        G_discardEnd = p_header;
    else
        G_discardStart->p_prev = p_header;
    G_discardStart = p_header;
    p_header->discardCallback = IMemRoutineNumber(discardCallback);
    TraceLeave();
}

// Valid only while the block is still on the list. Either neighbour may be missing, in which case
// the matching list end moves instead; for a lone block both ends become null. The old links and
// routine number stay in the header until the next marking overwrites them.
void MemReclaimDiscardable(void* p_data) {
    TraceEnter("MemReclaimDiscardable", TRACE_MODULE, __LINE__);
    TRACE_ASSERT(p_data != NULL);
    T_memBlockHeader* p_header = IMemHeader(p_data);
    TRACE_ASSERT(strcmp(p_header->blockTag, "DaG") == 0);
    T_memBlockHeader* p_newer = p_header->p_prev;
    T_memBlockHeader* p_older = p_header->p_next;
    if (p_newer == NULL)
        G_discardStart = p_older;
    else
        p_newer->p_next = p_older;
    if (p_older == NULL)
        G_discardEnd = p_newer;
    else
        p_older->p_prev = p_newer;
    p_header->blockTag[0] = 'T';
    TraceLeave();
}

void MemFlushDiscardable() {
    TraceEnter("MemFlushDiscardable", TRACE_MODULE, __LINE__);
    dos::printf("Flush START\n");
    // The work is done in the condition: each pass runs one callback and frees one block, until
    // the list is empty.
    while (IMemFindFreeSpace() == TRUE) {
    }
    dos::printf("Flush END\n");
    TraceLeave();
}

void MemCheckData(void* p_data) {
    TraceEnter("MemCheckData", TRACE_MODULE, __LINE__);
    TRACE_ASSERT(p_data != NULL);
    T_memBlockHeader* p_header = IMemHeader(p_data);
    // Only a live block passes; a discardable one is reported as bad too. The header is printed
    // before the assertion below repeats the test.
    if (strcmp(p_header->blockTag, "TaG") != 0) {
        dos::printf("bad memory block at %p\n", p_data);
        dos::printf("tag: %-4s\n", p_header->blockTag);
        dos::printf("id: %ld\n", long{p_header->id});
        // The header is suspect: its links are shown as stored, not as addresses.
        dos::printf("next: %04X:%04X\n", unsigned{p_header->p_next.address().segment},
                    unsigned{p_header->p_next.address().offset});
        dos::printf("prev: %04X:%04X\n", unsigned{p_header->p_prev.address().segment},
                    unsigned{p_header->p_prev.address().offset});
        // A routine address is a near pointer, which the runtime library prints as 4 digits.
        dos::printf("disc: %04X\n", unsigned{p_header->discardCallback});
        dos::printf("size: %ld\n", long{p_header->size});
    }
    // clang-format off
    TRACE_ASSERT(strcmp (p_header->blockTag, "TaG") == 0);
    // clang-format on
    TraceLeave();
}

void MemDumpDiscarded() {
    TraceEnter("MemDumpDiscarded", TRACE_MODULE, __LINE__);
    dos::printf("Dumping discard info!\n");
    dos::fflush(dos::out());
    IMemHeapTest(991);
    dos::FILE* fp = dos::out();
    TRACE_ASSERT(fp != NULL);
    dos::fprintf(fp, "\n\nList of discarded memory:\n");
    dos::fprintf(fp, "-------------------------\n");
    dos::fprintf(fp, "##### tag next: prev: callback?\n");
    dos::fflush(fp);
    dos::fprintf(fp, "start: %p  end: %p\n", static_cast<void*>(G_discardStart),
                 static_cast<void*>(G_discardEnd));
    dos::fprintf(fp, "Start: %5ld\n", IMemIdOf(G_discardStart));
    dos::fflush(fp);
    dos::fprintf(fp, "  End: %5ld\n", IMemIdOf(G_discardEnd));
    dos::fprintf(fp, "\n\n");
    for (T_memBlockHeader* p_header = G_discardStart; p_header != NULL; p_header = p_header->p_next) {
        // Flushing before each header is read keeps the lines so far visible if a damaged link
        // stops the walk.
        dos::fflush(fp);
        dos::fprintf(fp, "p_header = %p\n", static_cast<void*>(p_header));
        dos::fflush(fp);
        dos::fprintf(fp, "%5ld %s %5ld %5ld %c %s\n", long{p_header->id}, p_header->blockTag,
                     IMemIdOf(p_header->p_next), IMemIdOf(p_header->p_prev),
                     p_header->discardCallback != 0 ? 'Y' : 'N', "");
    }
    dos::fflush(fp);
    dos::fprintf(fp, "%ld blocks allocated\n", long{G_memNextId - 1});
    dos::fprintf(fp, "%ld blocks freed\n\n", long{G_memBlocksFreed});
    dos::fprintf(fp, "%ld free memory\n", long{MemGetFreeMemory()});
    dos::fflush(fp);
    TraceLeave();
}

T_word32 MemGetSizeAllocated() { return G_sizeAllocated; }

T_word32 MemGetMaxAllocated() { return G_memMaxAllocated; }

T_word32 MemGetFreeMemory() { return static_cast<T_word32>(dos::farcoreleft()); }

void MemStartCountersAfreshForTests() {
    // The size counter and list head need no reset, since the assertion demands that they are
    // already zero and null. Clearing the routine table is sound because no block is left that
    // holds a routine number.
    TRACE_ASSERT(G_sizeAllocated == 0 && G_discardStart == NULL);
    G_memMaxAllocated = 0;
    G_memNextId = 1;
    G_memBlocksFreed = 0;
    for (T_memDiscardCallback& routine : G_discardRoutines) routine = NULL;
}
