// MEMORY: the self-checking allocator on the far heap. Each block carries a header with a
// tag that tells a live block ("TaG") from a discardable one ("DaG") and a freed one ("!!!"),
// so that a double free or a stray pointer stops the program instead of corrupting the heap.
// Discardable blocks may be taken back, newest first, when an allocation cannot be served.
#pragma once

#include <cstddef>

#include "common/farpointer.hpp"
#include "common/types.hpp"

// Told the data pointer of a discardable block just before the block is taken back.
using T_memDiscardCallback = void (*)(void* p_data);

// The block header lies right before the data pointer handed out. Other modules only ever
// see the data pointer; the layout is the module's own. Records are packed to 2 bytes, as a
// 16-bit compiler lays them out, so data pointers are 2-byte aligned (22-byte header): the
// records that other modules keep in these blocks must be packed to 2 bytes as well.
#pragma pack(push, 2)
struct T_memBlockHeader {
    T_word32 id;
    char blockTag[4];
    FarPointer<T_memBlockHeader> p_next;  // towards the oldest discardable block
    FarPointer<T_memBlockHeader> p_prev;  // towards the newest discardable block
    T_word16 discardCallback;             // routine number, 0 for none
    T_word32 size;
};
#pragma pack(pop)
static_assert(sizeof(T_memBlockHeader) == 22);
static_assert(offsetof(T_memBlockHeader, blockTag) == 4);
static_assert(offsetof(T_memBlockHeader, p_next) == 8);
static_assert(offsetof(T_memBlockHeader, p_prev) == 12);
static_assert(offsetof(T_memBlockHeader, discardCallback) == 16);
static_assert(offsetof(T_memBlockHeader, size) == 18);

// A block, header included, must fit in the runtime library's 16-bit allocation size.
inline constexpr T_word32 MEM_MAX_BLOCK_SIZE = 65535;
inline constexpr T_word32 MEM_MAX_DATA_SIZE = MEM_MAX_BLOCK_SIZE - sizeof(T_memBlockHeader);

// Returns null when the heap cannot serve the request even after every discardable block has
// been taken back, or when the block would not fit in 65,535 bytes.
void* MemAlloc(T_word32 size);
void MemFree(void* p_data);

void MemMarkDiscardable(void* p_data, T_memDiscardCallback discardCallback);
void MemReclaimDiscardable(void* p_data);
void MemFlushDiscardable();

// Diagnostics on standard output.
void MemCheckData(void* p_data);
void MemDumpDiscarded();

T_word32 MemGetSizeAllocated();
T_word32 MemGetMaxAllocated();
T_word32 MemGetFreeMemory();

// For the module's tests, which run one after another in one program: the counters, block
// numbers and discard routine numbers start again as at program start. Sound only when every
// block has been freed.
void MemStartCountersAfreshForTests();
