/*
 * Packs bits eight to a byte, lowest bit first, in a zeroed heap block that is replaced whenever
 * the array is resized or grown. Writes past bitCount are ignored.
 */
#include "zubitarr.h"

ZU_IDENT("zubitarr.cpp", "1.1", "2026-12-27");

namespace {
// The extra byte keeps the size above zero even for no bits; 8 bits take 2 bytes.
std::size_t bytesFor(std::uint32_t n) { return (std::size_t(n) >> 3) + 1; }
} // namespace

ZuBitArray::~ZuBitArray() { zuFree(bytes); }

// Existing bits are discarded, unlike in grow.
int ZuBitArray::resize(std::uint32_t n) {
    auto* block = static_cast<unsigned char*>(zuCalloc(bytesFor(n), 1));
    if (!block) {
        return 1;
    }
    zuFree(bytes);
    bytes = block;
    bitCount = n;
    return 0;
}

int ZuBitArray::grow(std::uint32_t n) {
    if (n <= bitCount) {
        return 0;
    }
    auto* block = static_cast<unsigned char*>(zuCalloc(bytesFor(n), 1));
    if (!block) {
        return 1;
    }
    if (bytes) {
        // Bits past bitCount are always clear (removeAt clears the one it vacates), so the
        // old bytes copy over whole.
        copyBytes(block, bytes, bytesFor(bitCount));
    }
    zuFree(bytes);
    bytes = block;
    bitCount = n;
    return 0;
}

void ZuBitArray::set(std::uint32_t i) {
    if (i < bitCount) {
        // Bit 10 lands in byte 1 under mask 4.
        bytes[i >> 3] |= static_cast<unsigned char>(1u << (i & 7));
    }
}

void ZuBitArray::reset(std::uint32_t i) {
    if (i < bitCount) {
        bytes[i >> 3] &= static_cast<unsigned char>(~(1u << (i & 7)));
    }
}

void ZuBitArray::removeAt(std::uint32_t i) {
    if (i >= bitCount) {
        return;
    }
    for (std::uint32_t j = i; j + 1 < bitCount; ++j) {
        if (test(j + 1)) {
            set(j);
        } else {
            reset(j);
        }
    }
    // This must precede the decrement, since reset ignores an index at or past bitCount.
    reset(bitCount - 1);
    --bitCount;
}

void ZuBitArray::clearAll() {
    if (bytes) {
        zeroBytes(bytes, bytesFor(bitCount));
    }
}
