// The PC as the programs see it: conventional memory and far pointers, the interrupt
// vector table, software and hardware interrupts, I/O ports, and the machine's idle wait.
// Subsystem code reaches the hardware and the BIOS only through this namespace.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

namespace pc {

// ---------------------------------------------------------------------------------------
// Conventional memory and far pointers
// ---------------------------------------------------------------------------------------

// A real-mode far pointer as it lies in memory: the offset word, then the segment word.
struct FarPtr {
    std::uint16_t offset = 0;
    std::uint16_t segment = 0;

    constexpr bool isNull() const { return offset == 0 && segment == 0; }
    constexpr std::uint32_t linear() const { return std::uint32_t{segment} * 16u + offset; }
    friend constexpr bool operator==(FarPtr, FarPtr) = default;
};
static_assert(sizeof(FarPtr) == 4);

constexpr FarPtr MK_FP(std::uint16_t segment, std::uint16_t offset) { return FarPtr{offset, segment}; }

// The normalised far pointer of a linear address: segment = linear / 16, offset < 16.
constexpr FarPtr normalised(std::uint32_t linearAddress) {
    return FarPtr{static_cast<std::uint16_t>(linearAddress & 0xF),
                  static_cast<std::uint16_t>(linearAddress >> 4)};
}

// Bytes mapped for a session: the megabyte plus the 64 KiB that FFFF:xxxx reaches.
inline constexpr std::uint32_t kMemorySize = 0x110000;
inline constexpr std::uint32_t kConventionalTop = 0xA0000;  // end of the 640 KiB arena

// Host address of linear address 0 in this program's mapping of the session's megabyte.
std::uint8_t* memoryBase();

// Host pointer <-> linear address <-> far pointer. A host pointer handed to `linear` or
// `toFar` must point into the megabyte (checked); null maps to linear 0 / 0000:0000.
void* hostPointer(std::uint32_t linearAddress);
void* hostPointer(FarPtr pointer);
std::uint32_t linear(const void* hostAddress);
inline std::uint32_t linear(FarPtr pointer) { return pointer.linear(); }
FarPtr toFar(const void* hostAddress);  // normalised; null gives 0000:0000
bool inMemory(const void* hostAddress, std::size_t bytes = 1);

template <typename T>
T* hostPointer(FarPtr pointer) {
    return pointer.isNull() ? nullptr : static_cast<T*>(hostPointer(pointer));
}

// Byte and word access by segment:offset, as the runtime library's peek/poke.
std::uint8_t peekb(std::uint16_t segment, std::uint16_t offset);
std::uint16_t peek(std::uint16_t segment, std::uint16_t offset);
void pokeb(std::uint16_t segment, std::uint16_t offset, std::uint8_t value);
void poke(std::uint16_t segment, std::uint16_t offset, std::uint16_t value);

// Storage in this program's data block in conventional memory, for a static record that a
// service or another program reaches by far pointer (IPX records, address buffers). Use it
// like a global: `static pc::Conventional<T_ipxRecord[10]> G_records;` then `*G_records`.
// The object is value-initialised on first use, which must come after the machine booted.
void* allocateStatic(std::size_t bytes, std::size_t alignment);

template <typename T>
class Conventional {
public:
    T& operator*() { return *get(); }
    T* operator->() { return get(); }
    T* get() {
        if (object_ == nullptr) object_ = ::new (allocateStatic(sizeof(T), alignof(T))) T{};
        return object_;
    }

private:
    T* object_ = nullptr;
};

// ---------------------------------------------------------------------------------------
// Registers and interrupts
// ---------------------------------------------------------------------------------------

// The register set of a software interrupt call: word registers, with byte views of the
// four general ones (little-endian: the low byte first, as on the CPU).
struct Registers {
    std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
    std::uint16_t si = 0, di = 0, bp = 0;
    std::uint16_t ds = 0, es = 0;
    std::uint16_t flags = 0;

    std::uint8_t& al() { return lowByte(ax); }
    std::uint8_t& ah() { return highByte(ax); }
    std::uint8_t& bl() { return lowByte(bx); }
    std::uint8_t& bh() { return highByte(bx); }
    std::uint8_t& cl() { return lowByte(cx); }
    std::uint8_t& ch() { return highByte(cx); }
    std::uint8_t& dl() { return lowByte(dx); }
    std::uint8_t& dh() { return highByte(dx); }

    static constexpr std::uint16_t kCarryFlag = 0x0001;
    static constexpr std::uint16_t kZeroFlag = 0x0040;
    static constexpr std::uint16_t kInterruptFlag = 0x0200;
    bool carry() const { return (flags & kCarryFlag) != 0; }

private:
    static std::uint8_t& lowByte(std::uint16_t& word) { return reinterpret_cast<std::uint8_t*>(&word)[0]; }
    static std::uint8_t& highByte(std::uint16_t& word) { return reinterpret_cast<std::uint8_t*>(&word)[1]; }
};

// A native interrupt handler. It receives the caller's registers and may change them; the
// changes are what the caller sees after its INT returns.
using InterruptHandler = void (*)(Registers& registers);

inline constexpr std::uint8_t kIretOpcode = 0xCF;

// The vector table entry of `vector`, as the DOS get-vector service reads it.
FarPtr getvect(std::uint8_t vector);

// Points `vector` at a far address (typically a saved old vector being put back).
void setvect(std::uint8_t vector, FarPtr handler);

// Points `vector` at a native handler of this program: the machine places a stub for it in
// the stub area (its first byte is not an IRET) and journals the vector's previous value,
// so that the vector is given back however the program ends.
void setvect(std::uint8_t vector, InterruptHandler handler);

// Software interrupt: INT `vector` with the given registers. A stub of this program runs
// its handler here; a stub of the program that started this one is served by that program
// (it runs the handler while it waits for this one); an IRET byte returns at once. A null
// vector or a target that is no handler is a fault of the calling program: reported on
// standard error, and the program ends.
void int86(std::uint8_t vector, Registers& registers);

// Far call of an interrupt handler at `handler`, as a hooked handler chains to the one it
// replaced (`pushf; call far [old]`). Same dispatch rules as int86.
void chain(FarPtr handler, Registers& registers);

// The CPU interrupt flag. While it is clear, hardware interrupts stay pending and are
// delivered when it is set again. Dispatching any interrupt clears it for the handler.
void disable();
void enable();
bool interruptsEnabled();

// Saves the interrupt flag, clears it, and puts it back on leaving the scope.
class InterruptGuard {
public:
    InterruptGuard() : wasEnabled_(interruptsEnabled()) { disable(); }
    ~InterruptGuard() {
        if (wasEnabled_) enable();
    }
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;

private:
    bool wasEnabled_;
};

// Asks for `routine` to run on the main line, outside every interrupt handler, at the
// program's next machine service call (a port access, an interrupt call, an idle wait): for
// what a hardware interrupt handler must not do itself, such as ending the program while DOS
// may be busy. A request made while one is still waiting is dropped.
void callFromMainLine(void (*routine)());

// ---------------------------------------------------------------------------------------
// I/O ports
// ---------------------------------------------------------------------------------------

// Port input and output, dispatched to the device model at that address. A port that no
// device answers reads 0xFF and ignores writes, as on an empty ISA bus.
std::uint8_t inp(std::uint16_t port);
void outp(std::uint16_t port, std::uint8_t value);

// The master 8259 interrupt controller as a program addresses it (IRQ 0-7 on vectors
// 08h-0Fh): a hardware interrupt handler ends with kEndOfInterrupt on kCommandPort, and a
// driver unmasks its IRQ by clearing the IRQ's bit in the mask register.
namespace pic {
inline constexpr std::uint16_t kCommandPort = 0x20;
inline constexpr std::uint16_t kMaskPort = 0x21;       // the interrupt mask register
inline constexpr std::uint8_t kEndOfInterrupt = 0x20;  // non-specific: ends the highest level in service
inline constexpr std::uint8_t kFirstVector = 0x08;     // the vector of IRQ 0
}  // namespace pic

// A driver's own count of what it lost or threw away at the device on `port` (a COM port's
// base address), for the diagnostics a user turns on in machine.conf (`[comN] counters`):
// printed beside the device's counters when the machine ends; ignored when they are off.
void reportDriverCount(std::uint16_t port, const char* name, std::uint32_t value);

// ---------------------------------------------------------------------------------------
// Idle
// ---------------------------------------------------------------------------------------

// Called where a program polls and found nothing ready: blocks until some device reports
// activity (a packet, a byte on a line, a key), an interrupt comes, or a while has passed
// (from a millisecond, doubling while nothing happens, up to one tick of the BIOS timer, the
// step in which the program's clock moves), so that a polling loop does not burn a core and
// still reacts at once.
void idle();

// ---------------------------------------------------------------------------------------
// Programs
// ---------------------------------------------------------------------------------------

// A program's own main routine, as it would be written for DOS.
using ProgramMain = int (*)(int argc, char** argv);

// The host `main` of every program: boots the machine (creates the DOS session, or attaches
// to the one of the program that started this one), registers the program, runs `main`,
// then ends the program as a return from main does (exit handlers, streams flushed, memory
// and vectors given back). Returns the exit code.
int run(int argc, char** argv, ProgramMain main);

// For hosts that are not a DOS program's main (fuzz targets, benchmark harnesses): boots the
// machine and registers the program as run() does, and returns. The program ends with the
// host process (its vectors are given back then too).
void boot(const char* programName);

}  // namespace pc
