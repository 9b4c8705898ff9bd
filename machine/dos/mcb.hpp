// The DOS memory arena: a chain of memory control blocks from the arena's first segment up
// to A000:0000. Internal to the machine layer; programs use dos::farmalloc and friends.
#pragma once

#include <cstdint>

#include "machine/core/session.hpp"

namespace pc::mcb {

// Lays out one free block over the whole arena (a new session).
void initialiseArena();

// A block of `paragraphs` for `owner`; returns the segment of its first data paragraph (the
// MCB is the paragraph before), or 0 when no free block is large enough.
std::uint16_t allocate(std::uint32_t paragraphs, session::ProgramId owner);
void setOwner(std::uint16_t segment, session::ProgramId owner);
bool release(std::uint16_t segment);  // false if the segment is not an allocated block
void releaseAllOwnedBy(session::ProgramId owner);
std::uint32_t largestFreeParagraphs();

}  // namespace pc::mcb
