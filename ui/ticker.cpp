// TICKER: the timer interrupt at about 70 a second, counted in a 32-bit tick count, with the
// BIOS timer handler still fed on every fourth tick.
#include "ui/ticker.hpp"

#include <atomic>

#include "common/debugbor.hpp"
#include "machine/dos.hpp"
#include "machine/pc.hpp"

namespace {

constexpr char TRACE_MODULE[] = "TICKER";

constexpr T_byte8 TIMER_INTERRUPT = 0x08;
constexpr T_word16 PIT_CHANNEL_0_PORT = 0x40;
constexpr T_word16 PIT_COMMAND_PORT = 0x43;

// The BIOS handler is called when the chain count, after its increment, is not below this.
constexpr double TICKER_CHAIN_THRESHOLD = TICKER_TICKS_PER_SECOND / TICKER_BIOS_TICKS_PER_SECOND;

}  // namespace

static T_truth F_tickerOn = FALSE;
static T_truth F_tickerExitRegistered = FALSE;
static pc::FarPtr G_oldTimerVector;
// Written by the interrupt handler only; read by the main line in one access.
static std::atomic<T_word32> G_tickCount{0};
static T_byte8 G_tickChainCount = 0;
// Written by the main line only; read by the interrupt handler.
static std::atomic<T_sword16> G_tickerPauseCount{0};

static void ITickerProgramTimer(T_word16 divisor) {
    pc::outp(PIT_COMMAND_PORT, TICKER_PIT_MODE);
    pc::outp(PIT_CHANNEL_0_PORT, static_cast<T_byte8>(divisor & 0xFF));
    pc::outp(PIT_CHANNEL_0_PORT, static_cast<T_byte8>(divisor >> 8));
}

static void ITickerInterrupt(pc::Registers& registers) {
    if (G_tickerPauseCount.load(std::memory_order_relaxed) <= 0) {
        G_tickCount.store(G_tickCount.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }
    G_tickChainCount++;
    if (G_tickChainCount >= TICKER_CHAIN_THRESHOLD) {
        // The BIOS handler ends the interrupt at the controller itself.
        pc::chain(G_oldTimerVector, registers);
        G_tickChainCount = 0;
    } else {
        pc::outp(pc::pic::kCommandPort, pc::pic::kEndOfInterrupt);
    }
}

static void ITickerExit() {
    if (F_tickerOn == TRUE) {
        dos::printf("Restoring timer\n");
        TickerOff();
    }
}

void TickerOn() {
    TraceEnter("TickerOn", TRACE_MODULE, __LINE__);
    TRACE_ASSERT(F_tickerOn == FALSE);
    F_tickerOn = TRUE;
    pc::disable();
    G_oldTimerVector = pc::getvect(TIMER_INTERRUPT);
    dos::printf("Turning on timer.\n");
    pc::setvect(TIMER_INTERRUPT, ITickerInterrupt);
    ITickerProgramTimer(TICKER_FAST_DIVISOR);
    if (F_tickerExitRegistered == FALSE) {
        dos::atexit(ITickerExit);
        F_tickerExitRegistered = TRUE;
    }
    pc::enable();
    TraceLeave();
}

void TickerOff() {
    TraceEnter("TickerOff", TRACE_MODULE, __LINE__);
    TRACE_ASSERT(F_tickerOn == TRUE);
    pc::disable();
    ITickerProgramTimer(TICKER_RESTORE_DIVISOR);
    pc::setvect(TIMER_INTERRUPT, G_oldTimerVector);
    pc::enable();
    F_tickerOn = FALSE;
    TraceLeave();
}

void TickerPause() {
    TraceEnter("TickerPause", TRACE_MODULE, __LINE__);
    G_tickerPauseCount.fetch_add(1, std::memory_order_relaxed);
    TraceLeave();
}

void TickerContinue() {
    TraceEnter("TickerContinue", TRACE_MODULE, __LINE__);
    G_tickerPauseCount.fetch_sub(1, std::memory_order_relaxed);
    TraceLeave();
}

T_word32 TickerGetCount() { return G_tickCount.load(std::memory_order_relaxed); }
