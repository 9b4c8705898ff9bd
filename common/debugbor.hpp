// DEBUGBOR: the call trace and the failure log. Every traced routine pushes its name, source
// module and line on entry and pops them on every way out, so that a failure can write the
// whole chain of active routines to error.log and to standard error before the process ends
// with exit code 3.
#pragma once

#include "common/types.hpp"

inline constexpr T_word16 MAX_TRACE_DEPTH = 60;

// Number of entries on the call stack. Exported because a software-interrupt entry that runs
// traced callbacks for another program saves it before a call and restores it afterwards.
extern T_word16 G_StackPosition;

// The texts given to TraceEnter are stored, not copied: they must outlive the entry.
void TraceEnter(const char* p_routineName, const char* p_fileName, T_sword16 line);
void TraceLeave();
[[noreturn]] void TraceFail(const char* p_message, const char* p_fileName, T_sword16 line);

// The name and entry line of the routine that called the current one; an empty name and
// line 0 when there is no such routine on the stack.
void TraceGetCaller(const char** p_routineName, T_sword16* p_line);

// Makes the next TraceLeave fail with "FALSE". Only writes one byte, so an interrupt handler
// may call it.
void TraceRequestBreak();

// TRACE_ASSERT(condition): a false condition ends the program through TraceFail with the
// condition's source text, so the text of each check is written exactly as it must appear in
// the log. A source file that uses it names its module first:
//     namespace { constexpr char TRACE_MODULE[] = "MEMORY"; }
#define TRACE_ASSERT(condition) \
    ((condition) ? static_cast<void>(0) : TraceFail(#condition, TRACE_MODULE, __LINE__))
