#include "machine/devices/pic.hpp"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <mutex>

#include "machine/core/interrupts_internal.hpp"
#include "machine/core/ports.hpp"
#include "machine/pc.hpp"

namespace pc::pic {

namespace {

// The words written to the command port (20h). Initialisation command word 1 has bit 4 set;
// operation command words 2 and 3 have it clear, and bit 3 tells OCW3 (set) from OCW2.
namespace icw1 {
inline constexpr std::uint8_t kNeedsIcw4 = 0x01;  // bit 0: a fourth initialisation word follows
inline constexpr std::uint8_t kIsIcw1 = 0x10;     // bit 4: an initialisation starts
}  // namespace icw1

namespace ocw2 {
inline constexpr std::uint8_t kLevelMask = 0x07;       // bits 2-0: the level a specific command names
inline constexpr std::uint8_t kCommandMask = 0xE0;     // bits 7-5: rotate, select level, end of interrupt
inline constexpr std::uint8_t kNonSpecificEoi = 0x20;  //   001: end the highest level in service
inline constexpr std::uint8_t kSpecificEoi = 0x60;     //   011: end the level in bits 2-0
}  // namespace ocw2

namespace ocw3 {
inline constexpr std::uint8_t kReadInService = 0x01;  // bit 0: with bit 1, read ISR (set) or IRR (clear)
inline constexpr std::uint8_t kReadRegister = 0x02;   // bit 1: bit 0 chooses the register read
inline constexpr std::uint8_t kIsOcw3 = 0x08;         // bit 3: an OCW3, not an OCW2
}  // namespace ocw3
// As the BIOS leaves it: timer, keyboard, cascade and floppy enabled; a driver unmasks its
// own line.
constexpr std::uint8_t kBiosMask = 0xB8;

class Controller final : public ports::Device {
public:
    using Listener = void (*)();

    std::uint8_t read(std::uint16_t port) override {
        std::lock_guard guard(lock_);
        if (port == kMaskPort) return mask_;
        return readInService_ ? inService_ : requests_;
    }

    void write(std::uint16_t port, std::uint8_t value) override {
        std::uint8_t ended = 0;
        {
            std::lock_guard guard(lock_);
            const std::uint8_t before = inService_;
            writeLocked(port, value);
            ended = static_cast<std::uint8_t>(before & ~inService_);
        }
        // Outside the lock: a device told of its end of interrupt may raise its line again.
        for (int irq = 0; irq < 8; ++irq) {
            if ((ended & (1u << irq)) == 0) continue;
            for (Listener listener : endListeners_[irq]) {
                if (listener != nullptr) listener();
            }
        }
    }

    bool inService(int irq) {
        std::lock_guard guard(lock_);
        return (inService_ & (1u << irq)) != 0;
    }

    // Set at boot and when a device first opens, from the main thread, before the IRQ can end.
    void setEndListener(int irq, Listener listener) {
        for (Listener& place : endListeners_[irq]) {
            if (place == listener) return;
            if (place == nullptr) {
                place = listener;
                return;
            }
        }
    }

    void writeLocked(std::uint16_t port, std::uint8_t value) {
        if (port == kMaskPort) {
            writeData(value);
        } else if (value & icw1::kIsIcw1) {
            // A new initialisation: everything cleared, three or four words follow.
            mask_ = 0;
            inService_ = 0;
            requests_ = 0;
            initialisationStep_ = 2;
            expectsIcw4_ = (value & icw1::kNeedsIcw4) != 0;
        } else if (value & ocw3::kIsOcw3) {
            if (value & ocw3::kReadRegister) readInService_ = (value & ocw3::kReadInService) != 0;
        } else if ((value & ocw2::kCommandMask) == ocw2::kSpecificEoi) {
            inService_ &= static_cast<std::uint8_t>(~(1u << (value & ocw2::kLevelMask)));
        } else if ((value & ocw2::kCommandMask) == ocw2::kNonSpecificEoi) {
            inService_ &= static_cast<std::uint8_t>(inService_ - 1);  // the highest priority: the lowest bit
        }
    }

    void request(int irq) {
        std::lock_guard guard(lock_);
        requests_ |= static_cast<std::uint8_t>(1u << irq);
        requestsMade_.fetch_add(1, std::memory_order_seq_cst);
    }

    // How many requests came so far. Read without the lock: the main thread must never
    // hold the lock with its interrupt flag set, since the delivery signal may come then and
    // its handler takes the lock too.
    std::uint32_t requestsMade() const { return requestsMade_.load(std::memory_order_seq_cst); }

    // The request to serve now, taken into service; -1 if none may interrupt.
    int acknowledge() {
        std::lock_guard guard(lock_);
        const int irq = next();
        if (irq >= 0) {
            requests_ &= static_cast<std::uint8_t>(~(1u << irq));
            inService_ |= static_cast<std::uint8_t>(1u << irq);
        }
        return irq;
    }

private:
    int next() const {
        const std::uint8_t pending = static_cast<std::uint8_t>(requests_ & ~mask_);
        for (int irq = 0; irq < 8; ++irq) {
            const std::uint8_t bit = static_cast<std::uint8_t>(1u << irq);
            if (inService_ & bit) return -1;  // fully nested: only higher priorities get in
            if (pending & bit) return irq;
        }
        return -1;
    }

    void writeData(std::uint8_t value) {
        switch (initialisationStep_) {
            case 2:  // ICW2: the vector base; the PC's master keeps 08h
                initialisationStep_ = 3;
                return;
            case 3:  // ICW3: cascading, unused on a single controller
                initialisationStep_ = expectsIcw4_ ? 4 : 0;
                return;
            case 4:  // ICW4: 8086 mode
                initialisationStep_ = 0;
                return;
            default: mask_ = value;
        }
    }

    std::mutex lock_;
    static constexpr int kListenersPerIrq = 4;  // the devices that may share one IRQ line
    Listener endListeners_[8][kListenersPerIrq] = {};
    std::atomic<std::uint32_t> requestsMade_{0};
    std::uint8_t requests_ = 0;
    std::uint8_t inService_ = 0;
    std::uint8_t mask_ = kBiosMask;
    bool readInService_ = false;
    int initialisationStep_ = 0;
    bool expectsIcw4_ = false;
};

Controller g_controller;
pthread_t g_mainThread;
std::atomic<bool> g_installed{false};

int deliverySignal() { return SIGRTMIN + 2; }

void onDeliverySignal(int) { deliver(); }

}  // namespace

void install() {
    if (g_installed.exchange(true)) return;
    g_mainThread = ::pthread_self();
    ports::attach(kCommandPort, kMaskPort, &g_controller);
    interrupts::setPendingDelivery(deliver);
    struct sigaction action {};
    action.sa_handler = onDeliverySignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(deliverySignal(), &action, nullptr);
}

bool inService(int irq) { return g_controller.inService(irq); }

void setEndOfInterruptListener(int irq, void (*listener)()) { g_controller.setEndListener(irq, listener); }

void raise(int irq) {
    if (::pthread_equal(::pthread_self(), g_mainThread)) {
        // With the flag clear, so that the signal of another thread's request cannot come
        // while this holds the controller; leaving the guard delivers.
        InterruptGuard atomicRequest;
        g_controller.request(irq);
        return;
    }
    g_controller.request(irq);
    ::pthread_kill(g_mainThread, deliverySignal());
}

// Takes requests into service one by one, as the CPU does between two instructions while
// its interrupt flag is set: the flag is cleared while one is taken and its handler runs.
// A request that comes meanwhile (its signal finds the flag clear) is found by the next
// round; one that comes while the flag is clear elsewhere is found when enable() calls here.
// A round that found nothing looks again when a request came after its look: its signal
// found the flag clear and nobody to take it, and it might otherwise wait for the next
// enable(), which a program idling with interrupts on may not call for a long time. That
// check reads a count, not the controller under its lock: with the flag set, the signal of
// the next request may come at any moment, and its handler takes the lock, which the
// interrupted main thread would then hold for ever.
void deliver() {
    while (interruptsEnabled()) {
        interrupts::setInterruptFlag(false);
        const std::uint32_t looked = g_controller.requestsMade();
        const int irq = g_controller.acknowledge();
        if (irq >= 0) {
            const auto vector = static_cast<std::uint8_t>(kFirstVector + irq);
            Registers registers;
            interrupts::dispatch(getvect(vector), vector, registers);
        }
        interrupts::setInterruptFlag(true);
        if (irq < 0 && g_controller.requestsMade() == looked) return;
    }
}

}  // namespace pc::pic
