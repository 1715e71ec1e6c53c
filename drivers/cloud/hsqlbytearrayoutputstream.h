// The connection's request buffer: a growable byte array written in network byte order,
// with text converted from UTF-16 to UTF-8 straight into it.
#pragma once

#include <cstddef>
#include <cstdint>

// A buffer of at least 128 bytes (at least the size asked for); capacity gets its size.
// 1 with out of memory recorded when it cannot be had.
int allocateStreamBuffer(std::size_t requested, unsigned char** data, std::uint32_t* capacity);

class HsqlByteArrayOutputStream {
public:
    static constexpr std::uint32_t InitialCapacity = 32768;
    // A frame's length travels in a signed 32-bit word, so no request may grow beyond it.
    static constexpr std::uint32_t MaxCapacity = 0x7FFFFFFFu;

    HsqlByteArrayOutputStream() = default;
    ~HsqlByteArrayOutputStream();
    HsqlByteArrayOutputStream(const HsqlByteArrayOutputStream&) = delete;
    HsqlByteArrayOutputStream& operator=(const HsqlByteArrayOutputStream&) = delete;

    int init(std::uint32_t size = InitialCapacity);
    void reset() { count = 0; }

    int ensureRoom(std::size_t n);
    int write(const void* bytes, std::size_t offset, std::size_t n);
    int writeByte(std::uint8_t value);
    int writeShort(std::uint16_t value);
    int writeInt(std::uint32_t value);
    int writeLong(std::uint32_t low, std::uint32_t high);
    int writeLong(std::uint64_t value) {
        return writeLong(static_cast<std::uint32_t>(value), static_cast<std::uint32_t>(value >> 32));
    }
    int writeDouble(double value);
    // The text as UTF-8 without a length; units -3 counts up to the terminating NUL.
    int writeUtf8(const char16_t* text, std::ptrdiff_t units);
    // Overwrites four bytes written earlier; the end of the stream stays where it is.
    void patchInt(std::uint32_t position, std::uint32_t value);

    unsigned char* data = nullptr;
    std::uint32_t capacity = 0;
    std::uint32_t count = 0;
    std::uint32_t truncateFractions = 0;
};
