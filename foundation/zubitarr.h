// A plain array of bits, one per entry of whatever its owner counts. Bit i lives in byte
// i >> 3 under mask 1 << (i & 7). Bits beyond bitCount read as clear, and the owner grows
// the array before it marks one there.
#pragma once

#include "zuobject.h"

#include <cstdint>

class ZuBitArray : public ZuObject {
public:
    ZuBitArray() = default;
    ~ZuBitArray() override;

    // n bits, all clear; the old bits are dropped. 0, or 1 after the out-of-memory handler
    // (the array is then unchanged).
    int resize(std::uint32_t n);
    // At least n bits, keeping the ones there are; the new bits are clear.
    int grow(std::uint32_t n);
    bool test(std::uint32_t i) const { return i < bitCount && (bytes[i >> 3] & (1u << (i & 7))); }
    // Both do nothing beyond bitCount.
    void set(std::uint32_t i);
    void reset(std::uint32_t i);
    // Drops bit i; the bits above it move down by one and bitCount shrinks.
    void removeAt(std::uint32_t i);
    void clearAll();

    unsigned char* bytes = nullptr;
    std::uint32_t bitCount = 0;
};
