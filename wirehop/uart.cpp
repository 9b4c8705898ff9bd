// UART: install and uninstall (FIFO detection, the IRQ's vector and 8259 mask), the line
// settings, the interrupt handler, and the ring operations of the main line.
#include "wirehop/uart.hpp"

#include <atomic>

#include "common/debugbor.hpp"
#include "machine/dos.hpp"

T_uartDriver G_uart = {};

namespace {

constexpr char TRACE_MODULE[] = "UART";

constexpr T_word16 UART_HIGHEST_IRQ = 7;  // only the master controller's lines are served

constexpr T_byte8 IER_RECEIVED_DATA = 0x01;
constexpr T_byte8 IER_TRANSMIT_EMPTY = 0x02;
constexpr T_byte8 IIR_NONE_PENDING = 0x01;
constexpr T_byte8 IIR_FIFO_CHECK_MASK = 0xF8;
constexpr T_byte8 IIR_FIFOS_WORKING = 0xC0;  // both FIFO-status bits, bits 3-5 clear
constexpr T_byte8 FCR_ENABLE_TRIGGER_4 = 0x41;
constexpr T_byte8 FCR_OFF = 0x00;
constexpr T_byte8 LCR_DIVISOR_ACCESS = 0x80;
constexpr T_byte8 MCR_OUT2 = 0x08;  // gates the chip's interrupt line onto the bus
constexpr T_byte8 LSR_DATA_READY = 0x01;
constexpr T_byte8 LSR_TRANSMITTER_IDLE = 0x40;  // holding register (or FIFO) and shift register empty
constexpr T_byte8 MSR_DELTA_CARRIER = 0x08;

// What (IIR >> 1) AND 3 names.
enum T_uartCause : T_byte8 {
    UART_CAUSE_MODEM_STATUS = 0,
    UART_CAUSE_TRANSMIT_EMPTY = 1,
    UART_CAUSE_RECEIVED_DATA = 2,  // also the 16550's character time-out
    UART_CAUSE_LINE_STATUS = 3,
};

constexpr T_word16 UART_FIFO_DEPTH = 16;
constexpr T_word32 UART_CLOCK_RATE = 115200;

// The wait for the last bytes at uninstall: this many byte times for each byte queued in the
// ring or still in the chip, never more than the cap. A byte is ten bits (8N1).
constexpr T_word32 UART_DRAIN_BYTE_TIMES = 4;
constexpr T_word32 UART_DRAIN_CAP_MILLISECONDS = 2000;
constexpr T_word32 UART_BITS_PER_BYTE = 10;
constexpr T_word32 UART_SLOWEST_RATE = 2400;               // assumed when the rate was never set
constexpr T_word16 UART_CHIP_BYTES = UART_FIFO_DEPTH + 1;  // FIFO and shift register

// The handler lights the first byte of graphics memory while it runs.
constexpr T_word16 UART_ACTIVITY_SEGMENT = 0xA000;
constexpr T_byte8 UART_ACTIVITY_ON = 0x1F;
constexpr T_byte8 UART_ACTIVITY_OFF = 0x00;

T_word16 IUartPort(T_uartRegister uartRegister) { return G_uart.portAddress[uartRegister]; }

T_byte8 IUartRead(T_uartRegister uartRegister) { return pc::inp(IUartPort(uartRegister)); }

void IUartWrite(T_uartRegister uartRegister, T_byte8 value) { pc::outp(IUartPort(uartRegister), value); }

void IUartTransmit() {
    const T_word16 burst = (G_uart.fifoMode == 1) ? UART_FIFO_DEPTH : 1;
    for (T_word16 sent = 0; sent < burst; sent++) {
        if (G_uart.txTail == G_uart.txHead) {
            G_uart.transmitting = 0;
            break;
        }
        std::atomic_signal_fence(std::memory_order_acquire);
        IUartWrite(UART_RBR_THR_DLL, G_uart.txBuffer[G_uart.txTail]);
        G_uart.txTail = (G_uart.txTail + 1) & UART_INDEX_MASK;
    }
}

// A change of DCD seen in MSR marks the place in the received stream where one connection
// ended or the next began.
void IUartNoteCarrier() {
    if ((IUartRead(UART_MSR) & MSR_DELTA_CARRIER) != 0) {
        G_uart.carrierMark = G_uart.rxPublished;
        G_uart.carrierChanged = 1;
    }
}

// A byte that finds the ring full is written into the free slot and not published. MSR is
// read before each byte, while the receiver still holds it: the machine lets a carrier
// change reach the chip only once the program has read every byte before it, so a change
// seen now came before the byte about to be read, and one not seen came after it.
void IUartReceive() {
    do {
        IUartNoteCarrier();
        G_uart.rxBuffer[G_uart.rxHead] = IUartRead(UART_RBR_THR_DLL);
        const T_word16 next = (G_uart.rxHead + 1) & UART_INDEX_MASK;
        if (next != G_uart.rxTail) {
            std::atomic_signal_fence(std::memory_order_release);
            G_uart.rxHead = next;
            G_uart.rxPublished = G_uart.rxPublished + 1;
        } else {
            G_uart.rxOverflows++;
        }
    } while (G_uart.fifoMode == 1 && (IUartRead(UART_LSR) & LSR_DATA_READY) != 0);
}

// One hardware interrupt serves every cause the chip has pending.
void IUartInterrupt(pc::Registers&) {
    pc::pokeb(UART_ACTIVITY_SEGMENT, 0, UART_ACTIVITY_ON);
    for (;;) {
        const T_byte8 identification = IUartRead(UART_IIR_FCR);
        if ((identification & IIR_NONE_PENDING) != 0) break;
        switch ((identification >> 1) & 3) {
            case UART_CAUSE_MODEM_STATUS: IUartNoteCarrier(); break;
            case UART_CAUSE_TRANSMIT_EMPTY: IUartTransmit(); break;
            case UART_CAUSE_RECEIVED_DATA: IUartReceive(); break;
            default: IUartRead(UART_LSR); break;
        }
    }
    pc::pokeb(UART_ACTIVITY_SEGMENT, 0, UART_ACTIVITY_OFF);
    pc::outp(pc::pic::kCommandPort, pc::pic::kEndOfInterrupt);
}

T_truth IUartTransmitDone() {
    return G_uart.txHead == G_uart.txTail && (IUartRead(UART_LSR) & LSR_TRANSMITTER_IDLE) != 0;
}

// Waits, with interrupts on, until the ring and the chip have sent everything, for a few
// byte times per byte still queued: a game that sends its last line and quits at once must
// not lose it, and a line that cannot move (no cable, a stalled peer) must not hold the exit
// for long.
void IUartDrainTransmit() {
    if (!pc::interruptsEnabled() || IUartTransmitDone()) return;
    const T_word32 rate = G_uart.rate != 0 ? G_uart.rate : UART_SLOWEST_RATE;
    const T_word32 queued = static_cast<T_word32>(UartGetWriteCount(UART_HANDLE)) + UART_CHIP_BYTES;
    T_word32 budget = queued * UART_DRAIN_BYTE_TIMES * UART_BITS_PER_BYTE * 1000 / rate + 1;
    if (budget > UART_DRAIN_CAP_MILLISECONDS) budget = UART_DRAIN_CAP_MILLISECONDS;
    // The clock bounds the wait too, where a loaded host stretches each millisecond.
    const long lastTick = dos::clock() + static_cast<long>(budget * dos::kClockTicksPerSecond / 1000) + 1;
    for (T_word32 waited = 0; waited < budget && dos::clock() <= lastTick; waited++) {
        if (IUartTransmitDone()) return;
        dos::delay(1);
    }
}

void IUartExit() {
    dos::printf("Closing io comm port\n");
    UartUninstall(UART_HANDLE);
}

// The exit handlers belong to the program, not to one install: registered with its first
// install, they give back whichever install is current when it ends. A driver that closes
// and reopens its port thus says goodbye once and keeps the program's other handler places.
T_truth G_uartExitRegistered = FALSE;

void IUartRegisterExit() {
    if (G_uartExitRegistered) return;
    G_uartExitRegistered = TRUE;
    // A failure stop ends the program without its exit handlers; the port is given back then too.
    dos::atexit(IUartExit);
    dos::at_quick_exit(IUartExit);
}

// 16550 FIFOs are used only when both FIFO-status bits answer the enable.
void IUartDetectFifo() {
    TraceEnter("IUartDetectFifo", TRACE_MODULE, __LINE__);
    IUartWrite(UART_IIR_FCR, FCR_ENABLE_TRIGGER_4);
    if ((IUartRead(UART_IIR_FCR) & IIR_FIFO_CHECK_MASK) == IIR_FIFOS_WORKING) {
        G_uart.fifoMode = 1;
        dos::printf("16650\n");
    } else {
        G_uart.fifoMode = 0;
        dos::printf("8250\n");
        IUartWrite(UART_IIR_FCR, FCR_OFF);
    }
    TraceLeave();
}

void IUartHookInterrupt() {
    TraceEnter("IUartHookInterrupt", TRACE_MODULE, __LINE__);
    pc::InterruptGuard guard;
    dos::printf("Installing interrupt\n");
    G_uart.savedVector = pc::getvect(G_uart.irqVector);
    pc::setvect(G_uart.irqVector, IUartInterrupt);

    IUartWrite(UART_MCR, IUartRead(UART_MCR) | MCR_OUT2);
    IUartWrite(UART_LCR, IUartRead(UART_LCR) & ~LCR_DIVISOR_ACCESS);
    IUartWrite(UART_IER_DLM, IER_RECEIVED_DATA);
    pc::outp(pc::pic::kMaskPort, pc::inp(pc::pic::kMaskPort) & G_uart.irqMaskClear);
    TraceLeave();
}

}  // namespace

T_word16 UartInstall(T_word16 baseAddress, T_word16 irq) {
    TraceEnter("UartInstall", TRACE_MODULE, __LINE__);
    if (G_uart.installed == 1 || irq == 0 || irq > UART_HIGHEST_IRQ) {
        TraceLeave();
        return 0;
    }

    G_uart.installed = 1;
    G_uart.transmitting = 0;  // a ring left by an earlier install is cleared below
    G_uart.rate = 0;
    G_uart.rxOverflows = 0;
    G_uart.baseAddress = baseAddress;
    G_uart.irqVector = static_cast<T_byte8>(irq + pc::pic::kFirstVector);
    G_uart.irqBit = static_cast<T_byte8>(1 << irq);
    G_uart.irqMaskClear = static_cast<T_byte8>(~G_uart.irqBit);
    for (T_word16 index = 0; index < UART_REGISTER_COUNT; index++) {
        G_uart.portAddress[index] = static_cast<T_word16>(baseAddress + index);
    }
    UartClearTransmit(UART_HANDLE);
    UartClearReceive(UART_HANDLE);

    dos::printf("UART type is ");
    IUartDetectFifo();
    IUartHookInterrupt();
    IUartRegisterExit();

    UartClearTransmit(UART_HANDLE);
    UartClearReceive(UART_HANDLE);
    TraceLeave();
    return UART_HANDLE;
}

T_sword16 UartUninstall(T_word16) {
    TraceEnter("UartUninstall", TRACE_MODULE, __LINE__);
    if (G_uart.installed != 1) {
        TraceLeave();
        return -1;
    }
    IUartDrainTransmit();
    pc::reportDriverCount(G_uart.baseAddress, "receive ring full", G_uart.rxOverflows);
    pc::reportDriverCount(G_uart.baseAddress, "transmit ring left", UartGetWriteCount(UART_HANDLE));
    pc::outp(pc::pic::kMaskPort, pc::inp(pc::pic::kMaskPort) | G_uart.irqBit);
    IUartWrite(UART_IER_DLM, 0);
    IUartWrite(UART_MCR, IUartRead(UART_MCR) & ~MCR_OUT2);
    pc::setvect(G_uart.irqVector, G_uart.savedVector);
    G_uart.installed = 0;
    TraceLeave();
    return 0;
}

void UartSetBaudRate(T_word16, T_word32 rate) {
    TraceEnter("UartSetBaudRate", TRACE_MODULE, __LINE__);
    if (rate != 0) {
        G_uart.rate = rate;
        const T_word32 divisor = UART_CLOCK_RATE / rate;
        pc::InterruptGuard guard;
        IUartWrite(UART_LCR, IUartRead(UART_LCR) | LCR_DIVISOR_ACCESS);
        IUartWrite(UART_RBR_THR_DLL, static_cast<T_byte8>(divisor & 0xFF));
        IUartWrite(UART_IER_DLM, static_cast<T_byte8>((divisor >> 8) & 0xFF));
        IUartWrite(UART_LCR, IUartRead(UART_LCR) & ~LCR_DIVISOR_ACCESS);
    }
    TraceLeave();
}

void UartSetModemControl(T_word16, T_byte8 value) {
    TraceEnter("UartSetModemControl", TRACE_MODULE, __LINE__);
    IUartWrite(UART_MCR, value | MCR_OUT2);
    TraceLeave();
}

void UartSetLineControl(T_word16, T_byte8 value) {
    TraceEnter("UartSetLineControl", TRACE_MODULE, __LINE__);
    IUartWrite(UART_LCR, value & ~LCR_DIVISOR_ACCESS);
    TraceLeave();
}

T_sword16 UartPutByte(T_word16, T_byte8 byte) {
    TraceEnter("UartPutByte", TRACE_MODULE, __LINE__);
    const T_word16 next = (G_uart.txHead + 1) & UART_INDEX_MASK;
    if (next == G_uart.txTail) {
        TraceLeave();
        return 0;
    }
    G_uart.txBuffer[G_uart.txHead] = byte;
    std::atomic_signal_fence(std::memory_order_release);
    G_uart.txHead = next;

    if (G_uart.transmitting == 0) {
        // The flag goes up before the chip is re-armed: the interrupt that the toggle raises
        // may drain the ring before the next statement, and its "ring empty" must stand.
        G_uart.transmitting = 1;
        IUartWrite(UART_IER_DLM, IUartRead(UART_IER_DLM) & ~IER_TRANSMIT_EMPTY);
        IUartWrite(UART_IER_DLM, IUartRead(UART_IER_DLM) | IER_TRANSMIT_EMPTY);
    }
    TraceLeave();
    return -1;
}

T_byte8 UartGetByte(T_word16) {
    TraceEnter("UartGetByte", TRACE_MODULE, __LINE__);
    T_byte8 byte = 0;
    if (G_uart.rxTail != G_uart.rxHead) {
        std::atomic_signal_fence(std::memory_order_acquire);
        byte = G_uart.rxBuffer[G_uart.rxTail];
        G_uart.rxTail = (G_uart.rxTail + 1) & UART_INDEX_MASK;
        G_uart.rxTaken++;
    }
    TraceLeave();
    return byte;
}

T_word16 UartGetReadCount(T_word16) { return (G_uart.rxHead - G_uart.rxTail) & UART_INDEX_MASK; }

T_word16 UartGetWriteCount(T_word16) { return (G_uart.txHead - G_uart.txTail) & UART_INDEX_MASK; }

void UartClearReceive(T_word16) {
    TraceEnter("UartClearReceive", TRACE_MODULE, __LINE__);
    pc::InterruptGuard guard;
    G_uart.rxHead = 0;
    G_uart.rxTail = 0;
    G_uart.rxPublished = 0;
    G_uart.rxTaken = 0;
    G_uart.carrierChanged = 0;
    TraceLeave();
}

T_truth UartGetCarrierChange(T_word16, T_sword32* p_before) {
    pc::InterruptGuard guard;
    if (G_uart.carrierChanged == 0) return FALSE;
    *p_before = static_cast<T_sword32>(G_uart.carrierMark - G_uart.rxTaken);
    return TRUE;
}

void UartForgetCarrierChange(T_word16) {
    pc::InterruptGuard guard;
    G_uart.carrierChanged = 0;
}

void UartClearTransmit(T_word16) {
    TraceEnter("UartClearTransmit", TRACE_MODULE, __LINE__);
    pc::InterruptGuard guard;
    G_uart.txHead = 0;
    G_uart.txTail = 0;
    TraceLeave();
}
