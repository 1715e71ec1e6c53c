#include "hsqlbytearrayoutputstream.h"

#include "sforcediag.h"
#include "zucharcv.h"
#include "zuerror.h"
#include "zuobject.h"

#include <cstring>

ZU_IDENT("hsqlbytearrayoutputstream.cpp", "1.1", "2027-01-04");

int allocateStreamBuffer(std::size_t requested, unsigned char** data, std::uint32_t* capacity) {
    std::size_t size = requested < 128 ? 128 : requested;
    if (size > HsqlByteArrayOutputStream::MaxCapacity) {
        recordOutOfMemory();
        return 1;
    }
    auto* block = static_cast<unsigned char*>(zuMalloc(size));
    if (!block) {
        return 1;
    }
    *data = block;
    *capacity = static_cast<std::uint32_t>(size);
    return 0;
}

HsqlByteArrayOutputStream::~HsqlByteArrayOutputStream() { zuFree(data); }

int HsqlByteArrayOutputStream::init(std::uint32_t size) {
    zuFree(data);
    data = nullptr;
    capacity = count = 0;
    return allocateStreamBuffer(size, &data, &capacity);
}

int HsqlByteArrayOutputStream::ensureRoom(std::size_t n) {
    std::uint64_t needed = std::uint64_t(count) + n;
    if (data && needed <= capacity) {
        return 0;
    }
    if (needed > MaxCapacity) {
        // Doubling would wrap the frame's length word: report it as the memory it would take.
        recordOutOfMemory();
        return 1;
    }
    std::uint64_t grown = capacity ? capacity : 128;
    while (grown < needed) {
        grown *= 2;
    }
    if (grown > MaxCapacity) {
        grown = MaxCapacity;
    }
    auto* block = static_cast<unsigned char*>(zuMalloc(static_cast<std::size_t>(grown)));
    if (!block) {
        return 1;
    }
    if (count) {
        std::memcpy(block, data, count);
    }
    zuFree(data);
    data = block;
    capacity = static_cast<std::uint32_t>(grown);
    return 0;
}

int HsqlByteArrayOutputStream::write(const void* bytes, std::size_t offset, std::size_t n) {
    if (ensureRoom(n)) {
        return 1;
    }
    if (n) {
        std::memcpy(data + count, static_cast<const unsigned char*>(bytes) + offset, n);
    }
    count += static_cast<std::uint32_t>(n);
    return 0;
}

int HsqlByteArrayOutputStream::writeByte(std::uint8_t value) {
    if (ensureRoom(1)) {
        return 1;
    }
    data[count++] = value;
    return 0;
}

int HsqlByteArrayOutputStream::writeShort(std::uint16_t value) {
    if (ensureRoom(2)) {
        return 1;
    }
    data[count++] = static_cast<unsigned char>(value >> 8);
    data[count++] = static_cast<unsigned char>(value);
    return 0;
}

int HsqlByteArrayOutputStream::writeInt(std::uint32_t value) {
    if ((!data || capacity - count < 4) && ensureRoom(4)) {
        return 1;
    }
    patchInt(count, value);
    count += 4;
    return 0;
}

int HsqlByteArrayOutputStream::writeLong(std::uint32_t low, std::uint32_t high) {
    if (ensureRoom(8)) {
        return 1;
    }
    writeInt(high);
    return writeInt(low);
}

int HsqlByteArrayOutputStream::writeDouble(double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return writeLong(bits);
}

void HsqlByteArrayOutputStream::patchInt(std::uint32_t position, std::uint32_t value) {
    data[position] = static_cast<unsigned char>(value >> 24);
    data[position + 1] = static_cast<unsigned char>(value >> 16);
    data[position + 2] = static_cast<unsigned char>(value >> 8);
    data[position + 3] = static_cast<unsigned char>(value);
}

int HsqlByteArrayOutputStream::writeUtf8(const char16_t* text, std::ptrdiff_t units) {
    std::size_t n = units == ZuNts ? (text ? strLenW(text) : 0) : static_cast<std::size_t>(units < 0 ? 0 : units);
    if (n == 0) {
        return 0;
    }
    // Three bytes cover any UTF-16 unit (a surrogate pair makes four bytes of two units); the
    // one more keeps the converter from reporting a full buffer as a cut.
    if (n > MaxCapacity / 3 || ensureRoom(3 * n + 1)) {
        if (n > MaxCapacity / 3) {
            recordOutOfMemory();
        }
        return 1;
    }
    std::size_t written = 0;
    ZuConvStatus status = utf16ToUtf8(reinterpret_cast<char*>(data + count), capacity - count, text,
                                      static_cast<std::ptrdiff_t>(n), &written, false);
    if (status != ZuConvStatus::Complete) {
        postSforceFailureNumber(" UTF16 to UTF8 failed; ", static_cast<long long>(status));
        return 1;
    }
    count += static_cast<std::uint32_t>(written);
    return 0;
}
