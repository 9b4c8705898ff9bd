// DEBUGBOR: the call trace stack and the failure stop.
#include "common/debugbor.hpp"

#include <atomic>
#include <cstddef>

#include "machine/dos.hpp"

T_word16 G_StackPosition = 0;

namespace {

constexpr char TRACE_MODULE[] = "DEBUGBOR";
constexpr char TRACE_LOG_NAME[] = "error.log";
constexpr char TRACE_ABNORMAL_END[] = "Abnormal program termination\r\n";
static_assert(sizeof(TRACE_ABNORMAL_END) - 1 == 30);
constexpr int TRACE_FAILURE_EXIT_CODE = 3;

const char* G_callStackRoutine[MAX_TRACE_DEPTH];
const char* G_callStackFile[MAX_TRACE_DEPTH];
T_sword16 G_callStackLine[MAX_TRACE_DEPTH];

// Set by an interrupt handler, taken by the main line: a lock-free byte.
std::atomic<T_truth> F_traceBreak{FALSE};
static_assert(std::atomic<T_truth>::is_always_lock_free);

// The runtime library prints a null text as "(null)"; the host's printf need not.
const char* ITraceText(const char* p_text) { return p_text != NULL ? p_text : "(null)"; }

// Writes one line to the log (when it is open) and then to standard error.
void ITraceWriteLine(dos::FILE* p_log, const char* p_format, const char* p_text, const char* p_fileName,
                     T_sword16 line) {
    if (p_log != NULL) dos::fprintf(p_log, p_format, ITraceText(p_text), ITraceText(p_fileName), line);
    dos::fprintf(dos::err(), p_format, ITraceText(p_text), ITraceText(p_fileName), line);
}

}  // namespace

void TraceEnter(const char* p_routineName, const char* p_fileName, T_sword16 line) {
    TRACE_ASSERT(p_routineName != NULL);
    if (G_StackPosition == MAX_TRACE_DEPTH) TraceFail("Call stack too deep!", TRACE_MODULE, __LINE__);
    G_callStackRoutine[G_StackPosition] = p_routineName;
    G_callStackFile[G_StackPosition] = p_fileName;
    G_callStackLine[G_StackPosition] = line;
    G_StackPosition++;
}

void TraceLeave() {
    TRACE_ASSERT(G_StackPosition > 0);
    if (F_traceBreak.exchange(FALSE) != FALSE) TRACE_ASSERT(FALSE);
    G_StackPosition--;
}

void TraceFail(const char* p_message, const char* p_fileName, T_sword16 line) {
    // Without a log (write-protected disk, full directory) the lines still reach the screen.
    dos::FILE* p_log = dos::fopen(TRACE_LOG_NAME, "w");
    ITraceWriteLine(p_log, "Failure: %s (FILE: %s  LINE: %d)\n", p_message, p_fileName, line);
    if (p_log != NULL) dos::fputs("Call stack:\n", p_log);
    dos::fputs("Call stack:\n", dos::err());
    while (G_StackPosition > 0) {
        G_StackPosition--;
        ITraceWriteLine(p_log, "  %s (FILE: %s  LINE: %d)\n", G_callStackRoutine[G_StackPosition],
                        G_callStackFile[G_StackPosition], G_callStackLine[G_StackPosition]);
    }
    if (p_log != NULL) dos::fclose(p_log);
    dos::write(2, TRACE_ABNORMAL_END, sizeof(TRACE_ABNORMAL_END) - 1);
    dos::quick_exit(TRACE_FAILURE_EXIT_CODE);
}

void TraceGetCaller(const char** p_routineName, T_sword16* p_line) {
    if (G_StackPosition < 2) {
        *p_routineName = "";
        *p_line = 0;
        return;
    }
    *p_routineName = G_callStackRoutine[G_StackPosition - 2];
    *p_line = G_callStackLine[G_StackPosition - 2];
}

void TraceRequestBreak() { F_traceBreak.store(TRUE); }
