// The machine's own record at the start of DOS's data area in the megabyte: the session's
// lock, its activity counter and the table of its programs. Internal.
#pragma once

#include <atomic>
#include <cstdint>

#include "machine/core/memory_map.hpp"
#include "machine/core/session.hpp"

namespace pc::session {

struct ProgramEntry {
    ProgramId id;  // 0: free entry
    ProgramId parent;
    std::int32_t hostPid;
};
static_assert(sizeof(ProgramEntry) == 8);

inline constexpr int kMaxPrograms = 24;
inline constexpr std::uint32_t kSessionMagic = 0x53455356;  // "VSES"

struct SessionHeader {
    std::uint32_t magic;
    std::atomic<std::int32_t> lockHolder;  // host pid of the holder, 0 when free
    std::atomic<std::uint32_t> activity;   // bumped by every delivery of a device backend
    std::atomic<std::uint32_t> idleWaiters;
    ProgramEntry programs[kMaxPrograms];
};
static_assert(sizeof(SessionHeader) <= map::kSessionHeaderSize);
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);

SessionHeader& header();

// Boot and end of a program (used by boot.cpp and programs.cpp).
struct Inheritance {
    int memoryFd = -1;
    int channelFd = -1;  // to the parent program, -1 for the first program
    int callSlot = -1;   // the call slot towards the parent, -1 when calls take the channel
    ProgramId parent = kMachine;
};
inline constexpr const char* kEnvironmentVariable = "VORRINDALE_DOS_SESSION";

// Creates a new session (fresh megabyte) or attaches to the inherited one; true when new.
bool attachOrCreate();
int memoryFd();
int parentChannel();           // -1 when this is the first program
int parentCallSlot();          // the call slot on which this program calls its parent, -1 for none
std::int32_t parentHostPid();  // the parent program's host process, 0 for the first program
ProgramId inheritedParent();

void registerProgram(ProgramId id);
void unregisterProgram(ProgramId id);
// Entries of programs that ran in host process `pid`, and of their descendants.
void forEachProgramOfProcess(std::int32_t pid, void (*visit)(ProgramId));

}  // namespace pc::session
