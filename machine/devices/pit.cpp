#include "machine/devices/pit.hpp"

#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cstdint>
#include <mutex>

#include "machine/core/backend_thread.hpp"
#include "machine/core/clock.hpp"
#include "machine/core/interrupts_internal.hpp"
#include "machine/core/ports.hpp"
#include "machine/core/unique_fd.hpp"
#include "machine/core/vectors.hpp"
#include "machine/devices/pic.hpp"

namespace pc::pit {

namespace {

constexpr std::uint16_t kChannel0Port = 0x40;  // counter 0's count (counters 1-2 at 41h-42h)
constexpr std::uint16_t kControlPort = 0x43;   // the control word, write only
constexpr int kTimerIrq = 0;

// The control word (port 43h).
namespace control {
inline constexpr std::uint8_t kChannelMask = 0xC0;    // bits 7-6: the counter addressed (0-2)
inline constexpr std::uint8_t kAccessMask = 0x30;     // bits 5-4: how the count is read and written
inline constexpr std::uint8_t kAccessLatch = 0x00;    //   00: latch the count for reading
inline constexpr std::uint8_t kAccessLow = 0x10;      //   01: low byte only
inline constexpr std::uint8_t kAccessHigh = 0x20;     //   10: high byte only
inline constexpr std::uint8_t kAccessLowHigh = 0x30;  //   11: low byte, then high byte
inline constexpr std::uint8_t kModeMask = 0x0E;       // bits 3-1: the counting mode (2 or 3 here)
inline constexpr std::uint8_t kBcd = 0x01;            // bit 0: a BCD count (taken as binary)
}  // namespace control

class Timer final : public ports::Device {
public:
    ~Timer() override { stop(); }

    std::uint8_t read(std::uint16_t) override { return 0; }

    void write(std::uint16_t port, std::uint8_t value) override {
        std::lock_guard guard(lock_);
        if (port == kControlPort) {
            if ((value & control::kChannelMask) != 0) return;
            if ((value & control::kAccessMask) == control::kAccessLatch) return;
            access_ = value & control::kAccessMask;
            lowNext_ = access_ != control::kAccessHigh;
            return;
        }
        if (port != kChannel0Port) return;
        if (lowNext_) {
            count_ = static_cast<std::uint16_t>((count_ & 0xFF00) | value);
            if (access_ == control::kAccessLowHigh) {
                lowNext_ = false;
                return;
            }
        } else {
            count_ = static_cast<std::uint16_t>((count_ & 0x00FF) | (value << 8));
            lowNext_ = access_ == control::kAccessLowHigh;
        }
        // A program that sets the rate wants the ticks.
        startLocked();
        armLocked();
    }

    void start() {
        std::lock_guard guard(lock_);
        startLocked();
    }

    void stop() {
        // The tick thread never takes the lock, so it is joined under it.
        std::lock_guard guard(lock_);
        if (!backend_.running()) return;
        backend_.stop();
        timer_.reset();
    }

private:
    void startLocked() {
        if (backend_.running()) return;
        timer_.reset(::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC));
        armLocked();
        const int timer = timer_.get();
        backend_.start([timer](int stopDescriptor) { tick(timer, stopDescriptor); });
    }

    void armLocked() {
        if (!timer_.valid()) return;
        const std::uint32_t divisor = count_ == 0 ? kBiosTimerDivisor : count_;
        const long nanoseconds = static_cast<long>(divisor * 1'000'000'000ull / kTimerInputHz);
        itimerspec period{{0, nanoseconds}, {0, nanoseconds}};
        ::timerfd_settime(timer_.get(), 0, &period, nullptr);
    }

    // The chip's output: one IRQ 0 per expiry of the period until a stop is asked.
    static void tick(int timer, int stopDescriptor) {
        pollfd waiting[2] = {{timer, POLLIN, 0}, {stopDescriptor, POLLIN, 0}};
        for (;;) {
            if (::poll(waiting, 2, -1) < 0) continue;
            if (waiting[1].revents != 0) return;
            std::uint64_t expirations = 0;
            if (::read(timer, &expirations, sizeof expirations) == sizeof expirations) pic::raise(kTimerIrq);
        }
    }

    std::mutex lock_;
    std::uint16_t count_ = 0;  // 0 stands for 65536
    std::uint8_t access_ = control::kAccessLowHigh;
    bool lowNext_ = true;
    UniqueFd timer_;
    BackendThread backend_;
};

Timer g_timer;

}  // namespace

void install() {
    ports::attach(kChannel0Port, kControlPort, &g_timer);
    // A program that hooks the timer's interrupts wants the ticks.
    interrupts::watchHooks(vec::kTimer, [] { g_timer.start(); });
    interrupts::watchHooks(vec::kUserTimerTick, [] { g_timer.start(); });
}
void shutdown() { g_timer.stop(); }

}  // namespace pc::pit
