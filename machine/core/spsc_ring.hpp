// A bounded single-producer/single-consumer ring with no lock: one side (a backend thread,
// or a signal handler) pushes, the other pops. The machine's one ring type for keys,
// serial lines and packets; indices run freely and are masked, so all slots are usable.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <optional>

namespace pc {

template <typename T, std::size_t Capacity>
class SpscRing {
    static_assert(Capacity >= 2 && (Capacity & (Capacity - 1)) == 0, "the capacity is a power of two");
    static_assert(std::atomic<std::size_t>::is_always_lock_free, "usable from a signal handler");

public:
    static constexpr std::size_t capacity() { return Capacity; }

    // Producer side: stores `value`; false, storing nothing, when the ring is full.
    bool push(const T& value) {
        const std::size_t head = head_.load(std::memory_order_relaxed);
        if (head - tail_.load(std::memory_order_acquire) == Capacity) return false;
        slots_[head & kMask] = value;
        head_.store(head + 1, std::memory_order_release);  // publishes the slot
        return true;
    }

    // Consumer side: the oldest value, or nothing when the ring is empty.
    std::optional<T> pop() {
        const std::size_t tail = tail_.load(std::memory_order_relaxed);
        if (tail == head_.load(std::memory_order_acquire)) return std::nullopt;
        T value = slots_[tail & kMask];
        tail_.store(tail + 1, std::memory_order_release);  // hands the slot back
        return value;
    }

    // Consumer side: the oldest value without taking it, or null when empty.
    const T* front() const {
        const std::size_t tail = tail_.load(std::memory_order_relaxed);
        if (tail == head_.load(std::memory_order_acquire)) return nullptr;
        return &slots_[tail & kMask];
    }

    // Consumer side: drops everything pushed so far.
    void clear() { tail_.store(head_.load(std::memory_order_acquire), std::memory_order_release); }

    // Either side: a snapshot, exact only from a side that the other is not racing.
    std::size_t size() const {
        return head_.load(std::memory_order_acquire) - tail_.load(std::memory_order_acquire);
    }
    bool empty() const { return size() == 0; }

    // Everything ever pushed (producer side) and popped (consumer side): a value's position
    // in the stream, for marks that travel beside the ring.
    std::size_t pushedCount() const { return head_.load(std::memory_order_relaxed); }
    std::size_t poppedCount() const { return tail_.load(std::memory_order_relaxed); }
    bool full() const { return size() == Capacity; }

private:
    static constexpr std::size_t kMask = Capacity - 1;

    std::array<T, Capacity> slots_{};
    std::atomic<std::size_t> head_{0};  // written by the producer only
    std::atomic<std::size_t> tail_{0};  // written by the consumer only
};

}  // namespace pc
