// DITALK: the DirectTalk block, the vector search, the interrupt entry that dispatches the
// game's commands to the driver's callbacks, and the teardown shared by DirectTalkFinish and
// the exit handler.
#include "ditalk/ditalk.hpp"

#include <cstdio>
#include <cstring>

#include "common/debugbor.hpp"
#include "common/memory.hpp"
#include "machine/pc.hpp"

namespace {
constexpr char TRACE_MODULE[] = "DITALK";

constexpr T_byte8 DIRECT_TALK_BROADCAST_BYTE = 0xFF;
}  // namespace

static T_directTalkBlock* G_directTalkBlock = nullptr;
static T_directTalkRecvCallback G_callRecv = nullptr;
static T_directTalkSendCallback G_callSend = nullptr;
static T_directTalkConnectCallback G_callConnect = nullptr;
static T_directTalkDisconnectCallback G_callDisconnect = nullptr;
static pc::FarPtr G_directTalkOldVector;
static T_truth F_directTalkInstalled = FALSE;

// A failure stop inside a callback ends the game, not the driver: the machine unwinds the
// call back to its serve loop. The failure log empties the trace stack while printing it,
// so the driver's own entries are put back here, leaving its stack as the call found it.
class IDirectTalkTraceDepthKeeper {
public:
    IDirectTalkTraceDepthKeeper() : depth_(G_StackPosition) {}
    ~IDirectTalkTraceDepthKeeper() { G_StackPosition = depth_; }
    IDirectTalkTraceDepthKeeper(const IDirectTalkTraceDepthKeeper&) = delete;
    IDirectTalkTraceDepthKeeper& operator=(const IDirectTalkTraceDepthKeeper&) = delete;

private:
    T_word16 depth_;
};

// The game's INT lands here, with interrupts disabled and the game waiting. The game's
// registers are left untouched, which is what saving and restoring them achieves.
static void IDirectTalkInterrupt(pc::Registers&) {
    IDirectTalkTraceDepthKeeper keeper;
    T_directTalkBlock* p_block = G_directTalkBlock;

    switch (p_block->command) {
        case DIRECT_TALK_COMMAND_RECV: G_callRecv(p_block->data, p_block->length); break;
        case DIRECT_TALK_COMMAND_SEND:
            G_callSend(p_block->data, &p_block->length, &p_block->packetReady);
            break;
        case DIRECT_TALK_COMMAND_CONNECT: G_callConnect(p_block->data); break;
        case DIRECT_TALK_COMMAND_DISCONNECT: G_callDisconnect(); break;
        default: p_block->packetReady = 0; break;
    }
}

// Runs from DirectTalkFinish and again from the runtime library's exit handlers; only the
// first of the two finds the vector installed, so the second is silent.
static void IDirectTalkExit() {
    if (F_directTalkInstalled) {
        dos::printf("Uninstall vector 0x%02X\n", G_directTalkBlock->vector);
        pc::setvect(G_directTalkBlock->vector, G_directTalkOldVector);
        G_directTalkOldVector = pc::FarPtr{};
        F_directTalkInstalled = FALSE;
    }
}

// A vector is free when it is null or points at a lone IRET. The table is read directly, as
// the far pointer stored at 0000:vector*4.
static T_truth IDirectTalkIsVectorFree(T_byte8 vector) {
    const T_word16 entryOffset = static_cast<T_word16>(vector * 4);
    const pc::FarPtr handler = pc::MK_FP(pc::peek(0, entryOffset + 2), pc::peek(0, entryOffset));
    if (handler.isNull()) return TRUE;
    return pc::peekb(handler.segment, handler.offset) == pc::kIretOpcode ? TRUE : FALSE;
}

// Returns the first free vector of 0x60-0x67, or 0 when all eight are taken.
static T_byte8 IDirectTalkFindFreeVector() {
    for (T_word16 vector = DIRECT_TALK_FIRST_VECTOR; vector <= DIRECT_TALK_LAST_VECTOR; vector++) {
        if (IDirectTalkIsVectorFree(static_cast<T_byte8>(vector))) return static_cast<T_byte8>(vector);
    }
    return 0;
}

T_directTalkHandle DirectTalkInit(T_directTalkRecvCallback p_callRecv, T_directTalkSendCallback p_callSend,
                                  T_directTalkConnectCallback p_callConnect,
                                  T_directTalkDisconnectCallback p_callDisconnect) {
    TraceEnter("DirectTalkInit", TRACE_MODULE, __LINE__);

    G_callRecv = p_callRecv;
    G_callSend = p_callSend;
    G_callConnect = p_callConnect;
    G_callDisconnect = p_callDisconnect;
    TRACE_ASSERT(p_callRecv != NULL);
    TRACE_ASSERT(p_callSend != NULL);
    TRACE_ASSERT(p_callConnect != NULL);
    TRACE_ASSERT(p_callDisconnect != NULL);

    G_directTalkBlock = static_cast<T_directTalkBlock*>(MemAlloc(sizeof(T_directTalkBlock)));
    if (G_directTalkBlock == nullptr) {
        dos::printf("DirectTalk Failure: NOT ENOUGH MEMORY.\n");
        dos::exit(1);
    }
    std::memset(G_directTalkBlock, 0, sizeof(T_directTalkBlock));
    G_directTalkBlock->tag = DIRECT_TALK_TAG;
    G_directTalkBlock->linearAddress = pc::linear(G_directTalkBlock);

    const T_byte8 vector = IDirectTalkFindFreeVector();
    if (vector == 0) {
        dos::printf("DirectTalk Failure: CANNOT FIND USABLE VECTOR\n");
        dos::exit(1);
    }
    G_directTalkBlock->vector = vector;
    dos::printf("Installing on vector 0x%02X\n", vector);

    G_directTalkOldVector = pc::getvect(vector);
    pc::setvect(vector, IDirectTalkInterrupt);
    F_directTalkInstalled = TRUE;
    dos::atexit(IDirectTalkExit);

    const T_directTalkHandle handle = G_directTalkBlock->linearAddress;
    TraceLeave();
    return handle;
}

void DirectTalkFinish(T_directTalkHandle) {
    TraceEnter("DirectTalkFinish", TRACE_MODULE, __LINE__);

    G_directTalkBlock->tag = DIRECT_TALK_DEAD_TAG;
    IDirectTalkExit();
    G_directTalkBlock->tag = DIRECT_TALK_DEAD_TAG;
    MemFree(G_directTalkBlock);

    TraceLeave();
}

void DirectTalkSetLineStatus(T_byte8 status) {
    dos::printf("line status: %d\n", status);
    TRACE_ASSERT(status < DIRECT_TALK_LINE_STATUS_UNKNOWN);
    G_directTalkBlock->lineStatus = status;
}

T_byte8 DirectTalkGetLineStatus() { return G_directTalkBlock->lineStatus; }

void DirectTalkSetLocalAddress(const T_byte8* p_address) {
    std::memcpy(G_directTalkBlock->localAddress, p_address, DIRECT_TALK_ADDRESS_SIZE);
}

void DirectTalkGetLocalAddress(T_byte8* p_address) {
    std::memcpy(p_address, G_directTalkBlock->localAddress, DIRECT_TALK_ADDRESS_SIZE);
}

void DirectTalkSetLinkType(T_byte8 linkType) { G_directTalkBlock->linkType = linkType; }

T_byte8 DirectTalkGetLinkType() { return G_directTalkBlock->linkType; }

void DirectTalkSetDestination(const T_byte8* p_address) {
    std::memcpy(G_directTalkBlock->destinationAddress, p_address, DIRECT_TALK_ADDRESS_SIZE);
}

void DirectTalkSetBroadcast() {
    std::memset(G_directTalkBlock->destinationAddress, DIRECT_TALK_BROADCAST_BYTE, DIRECT_TALK_ADDRESS_SIZE);
}

T_byte8* DirectTalkGetDestination() { return G_directTalkBlock->destinationAddress; }

void DirectTalkPrintAddress(dos::FILE* p_stream, const T_byte8* p_address) {
    dos::fprintf(p_stream, "%02X:%02X:%02X:%02X:%02X:%02X", p_address[0], p_address[1], p_address[2],
                 p_address[3], p_address[4], p_address[5]);
}

void DirectTalkPrintHandle(T_directTalkHandle handle) {
    dos::printf("DirectTalk Handle 0x%08lX\n", static_cast<unsigned long>(handle));
    dos::fflush(dos::out());
}

T_directTalkGameCommand::T_directTalkGameCommand(char* const* p_first, char* const* p_end,
                                                 T_directTalkHandle handle)
    : m_arguments(p_first, p_end) {
    std::snprintf(m_handleText, sizeof m_handleText, "%08lX", static_cast<unsigned long>(handle));
    m_arguments.push_back(m_handleText);
    m_arguments.push_back(nullptr);
}
