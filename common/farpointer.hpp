// Far pointers inside records that live in conventional memory. A record field declared as
// FarPointer<T> is the 4-byte segment:offset pair that DOS code stores, and reads and
// assigns like a host pointer, so record layouts keep their DOS sizes while the code that
// walks them stays plain.
#pragma once

#include "common/types.hpp"
#include "machine/pc.hpp"

template <typename T>
class FarPointer {
public:
    FarPointer() = default;
    FarPointer(T* p_target) : address_(pc::toFar(p_target)) {}

    operator T*() const { return pc::hostPointer<T>(address_); }
    T* operator->() const { return pc::hostPointer<T>(address_); }
    pc::FarPtr address() const { return address_; }

private:
    pc::FarPtr address_;
};

// A far pointer as the 32-bit value that lists carry (offset in the low word, segment in the
// high word, as the pointer lies in memory), and back.
inline T_word32 FarValue(const void* p_target) {
    const pc::FarPtr address = pc::toFar(p_target);
    return (T_word32{address.segment} << 16) | address.offset;
}

template <typename T>
T* FarValuePointer(T_word32 value) {
    return pc::hostPointer<T>(pc::MK_FP(static_cast<T_word16>(value >> 16), static_cast<T_word16>(value)));
}
