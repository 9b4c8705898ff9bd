// The interrupt vector table, the stubs of native handlers, and interrupt dispatch.
#include <array>
#include <atomic>
#include <cstring>
#include <optional>

#include "machine/core/fault.hpp"
#include "machine/core/interrupts_internal.hpp"
#include "machine/core/memory_map.hpp"
#include "machine/core/services.hpp"
#include "machine/core/vectors.hpp"

namespace pc {

namespace {

constexpr std::uint32_t kStubCount = (map::kStubAreaEnd - map::kStubArea) / sizeof(interrupts::Stub);

// This program's native handlers, by the index of their stub in the stub area.
std::array<InterruptHandler, kStubCount> g_programHandlers{};
std::array<InterruptHandler, 256> g_serviceHandlers{};
std::array<InterruptHandler, 256> g_multiplexHandlers{};
std::array<void (*)(), 256> g_hookWatchers{};
interrupts::AncestorCall g_ancestorCall = nullptr;
void (*g_deliverPending)() = nullptr;

// The interrupt flag of the main line. Hardware interrupts arrive as signals on the main
// thread; while the flag is clear their handler only marks them pending.
std::atomic<bool> g_interruptsEnabled{true};

// Handlers running now (nested ones included), and a routine a handler left for the main line.
std::atomic<int> g_handlerDepth{0};
std::atomic<void (*)()> g_mainLineRequest{nullptr};

class HandlerDepth {
public:
    HandlerDepth() { g_handlerDepth.fetch_add(1, std::memory_order_seq_cst); }
    ~HandlerDepth() { g_handlerDepth.fetch_sub(1, std::memory_order_seq_cst); }
    HandlerDepth(const HandlerDepth&) = delete;
    HandlerDepth& operator=(const HandlerDepth&) = delete;
};

FarPtr* vectorTable() { return static_cast<FarPtr*>(hostPointer(map::kVectorTable)); }

interrupts::Stub* programStub(std::uint32_t index) {
    return static_cast<interrupts::Stub*>(hostPointer(map::kStubArea)) + index;
}

FarPtr farOfProgramStub(std::uint32_t index) {
    return normalised(map::kStubArea + index * sizeof(interrupts::Stub));
}

FarPtr serviceStubAddress(std::uint8_t vector) {
    return MK_FP(map::kBiosSegment, static_cast<std::uint16_t>(map::kServiceStubOffset + vector * 16));
}

// The stub at `target`, or null when the target holds none.
const interrupts::Stub* stubAt(FarPtr target) {
    // Stubs lie on 16-byte boundaries; anything else (an IRET at F000:FF53, say) is none.
    if (target.linear() % sizeof(interrupts::Stub) != 0) return nullptr;
    if (target.linear() + sizeof(interrupts::Stub) > kMemorySize) return nullptr;
    const auto* stub = static_cast<const interrupts::Stub*>(hostPointer(target));
    if (stub->opcode != interrupts::kStubOpcode) return nullptr;
    if (stub->kind != interrupts::kProgramStub && stub->kind != interrupts::kServiceStub) return nullptr;
    return stub;
}

std::uint32_t indexOfProgramStub(const interrupts::Stub* stub) {
    return static_cast<std::uint32_t>(stub - programStub(0));
}

std::uint32_t keyOf(InterruptHandler handler) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(handler));
}

void multiplexService(Registers& registers) {
    InterruptHandler handler = g_multiplexHandlers[registers.ah()];
    if (handler != nullptr) handler(registers);
}

}  // namespace

// ---------------------------------------------------------------------------------------

void interrupts::initialiseVectorTable() {
    std::uint8_t* bios = static_cast<std::uint8_t*>(hostPointer(MK_FP(map::kBiosSegment, 0)));
    bios[map::kIretOffset] = kIretOpcode;
    const FarPtr iret = MK_FP(map::kBiosSegment, map::kIretOffset);
    for (int vector = 0; vector < 256; ++vector) {
        auto* stub = static_cast<Stub*>(hostPointer(serviceStubAddress(static_cast<std::uint8_t>(vector))));
        *stub = Stub{kStubOpcode, kServiceStub, 0, static_cast<std::uint8_t>(vector), {}, {}, 0};
        vectorTable()[vector] = iret;
    }
    // The vectors DOS leaves to programs are empty, as on a freshly booted PC.
    for (int vector = vec::kFirstUserVector; vector <= vec::kLastUserVector; ++vector) {
        vectorTable()[vector] = FarPtr{};
    }
    for (std::uint8_t vector : vec::kServiceVectors) vectorTable()[vector] = serviceStubAddress(vector);
}

void services::setHandler(std::uint8_t vector, InterruptHandler handler) {
    g_serviceHandlers[vector] = handler;
}

void services::setMultiplexHandler(std::uint8_t id, InterruptHandler handler) {
    g_serviceHandlers[vec::kMultiplex] = multiplexService;
    g_multiplexHandlers[id] = handler;
}

FarPtr services::stubFor(std::uint8_t vector) { return serviceStubAddress(vector); }

// ---------------------------------------------------------------------------------------

FarPtr getvect(std::uint8_t vector) { return vectorTable()[vector]; }

void setvect(std::uint8_t vector, FarPtr handler) { vectorTable()[vector] = handler; }

namespace {

// A slot for a new stub of `self` on `vector`: the stub this handler had there before if
// nothing refers to it any more (a driver switched off and on again reuses its stub), else a
// free one; kStubCount when the area is full. Called with the session lock held.
std::uint32_t chooseStub(session::ProgramId self, std::uint8_t vector, InterruptHandler handler) {
    const auto referenced = [](std::uint32_t candidate) {
        for (std::uint32_t index = 0; index < kStubCount; ++index) {
            const interrupts::Stub* stub = programStub(index);
            if (stub->kind != 0 && stub->previous == farOfProgramStub(candidate)) return true;
        }
        for (int entry = 0; entry < 256; ++entry) {
            if (vectorTable()[entry] == farOfProgramStub(candidate)) return true;
        }
        return false;
    };
    std::uint32_t firstFree = kStubCount;
    for (std::uint32_t index = 0; index < kStubCount; ++index) {
        const interrupts::Stub* stub = programStub(index);
        if (stub->kind == 0 && firstFree == kStubCount) firstFree = index;
        if (stub->kind == interrupts::kProgramStub && stub->owner == self && stub->vector == vector &&
            stub->handlerKey == keyOf(handler) && !referenced(index)) {
            return index;
        }
    }
    return firstFree;
}

}  // namespace

void setvect(std::uint8_t vector, InterruptHandler handler) {
    if (handler == nullptr) fault::stop("setvect(0x%02X) with a null handler", vector);
    const session::ProgramId self = session::currentProgram();
    bool placed = false;
    {
        session::Lock lock;
        const FarPtr current = vectorTable()[vector];
        const interrupts::Stub* installed = stubAt(current);
        if (installed != nullptr && installed->kind == interrupts::kProgramStub && installed->owner == self &&
            installed->handlerKey == keyOf(handler)) {
            placed = true;  // hooked already
        } else if (const std::uint32_t chosen = chooseStub(self, vector, handler); chosen != kStubCount) {
            *programStub(chosen) = interrupts::Stub{
                interrupts::kStubOpcode, interrupts::kProgramStub, self, vector, {}, current, keyOf(handler)};
            g_programHandlers[chosen] = handler;
            vectorTable()[vector] = farOfProgramStub(chosen);
            placed = true;
        }
    }
    if (!placed) fault::stop("no room for another interrupt handler stub");
    if (g_hookWatchers[vector] != nullptr) g_hookWatchers[vector]();
}

void interrupts::setAncestorCall(AncestorCall call) { g_ancestorCall = call; }

void interrupts::watchHooks(std::uint8_t vector, void (*onHooked)()) { g_hookWatchers[vector] = onHooked; }

void interrupts::giveBackVectors(session::ProgramId program, bool takeLock) {
    std::optional<session::Lock> lock;
    if (takeLock) lock.emplace();
    for (int vector = 0; vector < 256; ++vector) {
        for (std::uint32_t guard = 0; guard <= kStubCount; ++guard) {
            const Stub* stub = stubAt(vectorTable()[vector]);
            if (stub == nullptr || stub->kind != kProgramStub || stub->owner != program) break;
            vectorTable()[vector] = stub->previous;
        }
    }
    for (std::uint32_t index = 0; index < kStubCount; ++index) {
        Stub* stub = programStub(index);
        if (stub->kind == kProgramStub && stub->owner == program) {
            *stub = Stub{};
            if (program == session::currentProgram()) g_programHandlers[index] = nullptr;
        }
    }
}

// ---------------------------------------------------------------------------------------

void disable() { g_interruptsEnabled.store(false, std::memory_order_seq_cst); }

void enable() {
    g_interruptsEnabled.store(true, std::memory_order_seq_cst);
    if (g_deliverPending != nullptr) g_deliverPending();
}

bool interruptsEnabled() { return g_interruptsEnabled.load(std::memory_order_seq_cst); }

void interrupts::setPendingDelivery(void (*deliver)()) { g_deliverPending = deliver; }

void interrupts::setInterruptFlag(bool enabled) {
    g_interruptsEnabled.store(enabled, std::memory_order_seq_cst);
}

void interrupts::runHandler(InterruptHandler handler, Registers& registers) {
    // INT clears the interrupt flag; IRET restores the caller's flags. An exception that
    // ends the current DOS process passes through and leaves the flag to its catcher.
    const bool wasEnabled = interruptsEnabled();
    disable();
    {
        HandlerDepth running;
        handler(registers);
    }
    if (wasEnabled) enable();
}

void callFromMainLine(void (*routine)()) {
    void (*none)() = nullptr;
    g_mainLineRequest.compare_exchange_strong(none, routine, std::memory_order_seq_cst);
}

void interrupts::runMainLineRequest() {
    if (g_handlerDepth.load(std::memory_order_seq_cst) != 0) return;
    if (void (*routine)() = g_mainLineRequest.exchange(nullptr, std::memory_order_seq_cst)) routine();
}

InterruptHandler interrupts::localHandler(FarPtr target) {
    const Stub* stub = stubAt(target);
    if (stub == nullptr) return nullptr;
    if (stub->kind == kServiceStub) return g_serviceHandlers[stub->vector];
    if (stub->owner != session::currentProgram()) return nullptr;
    return g_programHandlers[indexOfProgramStub(stub)];
}

void interrupts::dispatch(FarPtr target, std::uint8_t vector, Registers& registers) {
    if (target.isNull()) fault::stop("INT 0x%02X called through a null vector", vector);
    if (*static_cast<const std::uint8_t*>(hostPointer(target)) == kIretOpcode) return;
    const Stub* stub = stubAt(target);
    if (stub == nullptr) {
        fault::stop("INT 0x%02X called %04X:%04X, which holds no interrupt handler", vector, target.segment,
                    target.offset);
    }
    if (stub->kind == kServiceStub) {
        if (InterruptHandler handler = g_serviceHandlers[stub->vector]) runHandler(handler, registers);
        return;
    }
    if (stub->owner == session::currentProgram()) {
        if (InterruptHandler handler = g_programHandlers[indexOfProgramStub(stub)])
            runHandler(handler, registers);
        return;
    }
    // An ancestor waits for this program and serves the call; if it is gone, the channel
    // says so.
    if (session::isAncestor(stub->owner)) {
        if (g_ancestorCall == nullptr) fault::stop("INT 0x%02X reached another program before boot", vector);
        g_ancestorCall(target, vector, registers);
        return;
    }
    fault::warn("INT 0x%02X reached a handler of program %04X, which is gone; answered as IRET", vector,
                stub->owner);
}

void int86(std::uint8_t vector, Registers& registers) {
    interrupts::runMainLineRequest();
    interrupts::dispatch(getvect(vector), vector, registers);
}

void chain(FarPtr handler, Registers& registers) {
    interrupts::runMainLineRequest();
    const interrupts::Stub* stub = stubAt(handler);
    interrupts::dispatch(handler, stub != nullptr ? stub->vector : 0, registers);
}

}  // namespace pc
