#include "hsqlbytearrayinputstream.h"

#include "hsqlbytearrayoutputstream.h"
#include "sforcediag.h"
#include "zucharcv.h"
#include "zuerror.h"
#include "zuobject.h"
#include "zusock.h"

#include <cstring>

ZU_IDENT("hsqlbytearrayinputstream.cpp", "1.1", "2027-01-04");

int HsqlSockReader::receive(void* buffer, std::size_t maximum, std::size_t* received) {
    // The socket bounds each wait; the deadline bounds the whole reply, however the peer
    // spaces its bytes.
    if (deadline == ZuNoDeadline) {
        sock.setReadTimeout(0, 0);
    } else {
        ZuDeadline left = deadline - zuNow();
        if (left <= 0) {
            *received = 0;
            return ZuSock::TimedOut;
        }
        sock.setReadTimeout(std::int32_t(left / 1000000), std::int32_t(left % 1000000));
    }
    return sock.receive(buffer, maximum, received, false);
}

HsqlByteArrayInputStream::~HsqlByteArrayInputStream() { releaseBuffer(); }

int HsqlByteArrayInputStream::init(std::uint32_t size) {
    releaseBuffer();
    if (allocateStreamBuffer(size, &ownBuffer, &ownCapacity)) {
        return 1;
    }
    data = ownBuffer;
    capacity = ownCapacity;
    return 0;
}

void HsqlByteArrayInputStream::releaseBuffer() {
    if (data == ownBuffer) {
        data = nullptr;
        capacity = count = position = 0;
    }
    zuFree(ownBuffer);
    ownBuffer = nullptr;
    ownCapacity = 0;
}

void HsqlByteArrayInputStream::attach(const unsigned char* buffer, std::uint32_t length) {
    data = buffer;
    capacity = count = buffer ? length : 0;
    position = 0;
}

int HsqlByteArrayInputStream::endOfData() {
    position = count;
    postSforceFailure(" EOF");
    return 1;
}

int HsqlByteArrayInputStream::readByte(std::uint8_t* value) {
    if (remaining() < 1) {
        return endOfData();
    }
    *value = data[position++];
    return 0;
}

int HsqlByteArrayInputStream::readBoolean(std::uint32_t* flag) {
    std::uint8_t byte;
    if (readByte(&byte)) {
        return 1;
    }
    *flag = byte != 0;
    return 0;
}

int HsqlByteArrayInputStream::readShort(std::uint16_t* value) {
    if (remaining() < 2) {
        return endOfData();
    }
    *value = static_cast<std::uint16_t>((data[position] << 8) | data[position + 1]);
    position += 2;
    return 0;
}

int HsqlByteArrayInputStream::readInt(std::uint32_t* value) {
    if (remaining() < 4) {
        return endOfData();
    }
    const unsigned char* p = data + position;
    *value = (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
    position += 4;
    return 0;
}

int HsqlByteArrayInputStream::readLong(std::uint64_t* value) {
    if (remaining() < 8) {
        return endOfData();
    }
    std::uint32_t high, low;
    readInt(&high);
    readInt(&low);
    *value = (std::uint64_t(high) << 32) | low;
    return 0;
}

int HsqlByteArrayInputStream::readFully(void* buffer, std::size_t n) {
    if (remaining() < n) {
        return endOfData();
    }
    if (n) {
        std::memcpy(buffer, data + position, n);
    }
    position += static_cast<std::uint32_t>(n);
    return 0;
}

std::size_t HsqlByteArrayInputStream::skipBytes(std::size_t n) {
    std::size_t skipped = n < remaining() ? n : remaining();
    position += static_cast<std::uint32_t>(skipped);
    return skipped;
}

int HsqlByteArrayInputStream::convert(char16_t* target, std::size_t units, std::uint32_t n, bool truncating,
                                      std::uint32_t* produced) {
    std::size_t written = 0;
    ZuConvStatus status = ZuConvStatus::Complete;
    if (units == 0) {
        // No room at all: only an empty text fits.
        status = n ? ZuConvStatus::Truncated : ZuConvStatus::Complete;
    } else {
        status = utf8ToUtf16(target, units, reinterpret_cast<const char*>(data + position), n, &written, false);
    }
    if (status == ZuConvStatus::Truncated && truncating) {
        postSforceTruncation();
    } else if (status != ZuConvStatus::Complete) {
        postSforceFailureNumber(" UTF8 to UTF16 failed; ", static_cast<long long>(status));
        return 1;
    }
    position += n;
    if (produced) {
        *produced = static_cast<std::uint32_t>(written);
    }
    return 0;
}

int HsqlByteArrayInputStream::readUtf8String(char16_t** block, std::uint32_t* produced) {
    std::uint32_t n;
    if (readInt(&n)) {
        return 1;
    }
    if (n > remaining()) {
        return endOfData();
    }
    auto* text = static_cast<char16_t*>(zuMalloc((std::size_t(n) + 1) * sizeof(char16_t)));
    if (!text) {
        return 1;
    }
    text[0] = 0;
    *block = text;
    return convert(text, std::size_t(n) + 1, n, false, produced);
}

int HsqlByteArrayInputStream::readUtf8String(char16_t* buffer, std::uint32_t capacityUnits, std::uint32_t* produced) {
    std::uint32_t n;
    if (readInt(&n)) {
        return 1;
    }
    if (n > remaining()) {
        return endOfData();
    }
    return convert(buffer, buffer ? capacityUnits : 0, n, true, produced);
}

int HsqlByteArrayInputStream::receiveSome(HsqlReplyReader& reader, std::uint32_t at, std::uint32_t maximum,
                                          std::uint32_t* received) {
    ZuErrorList* list = currentErrorList();
    std::uint32_t before = list ? list->count : 0;
    std::size_t got = 0;
    int rc = reader.receive(ownBuffer + at, maximum, &got);
    bool posted = list && list->count > before;
    if (rc == ZuSock::TimedOut) {
        if (reader.closing()) {
            return 1;
        }
        // Only a record this receive posted gives way to the time-out; older ones stay.
        if (posted) {
            discardCurrentError();
        }
        postSforceError(ZuSqlStateIndex::SHYT00, nullptr);
        return 1;
    }
    if (rc != ZuSock::Success) {
        if (!posted) {
            postSforceError(ZuSqlStateIndex::S08S01, " connection lost");
        }
        return 1;
    }
    if (got == 0 || got > maximum) {
        // A peer that has closed its end answers every receive with nothing.
        postSforceError(ZuSqlStateIndex::S08S01, " connection lost");
        return 1;
    }
    *received += static_cast<std::uint32_t>(got);
    return 0;
}

int HsqlByteArrayInputStream::fillFromSocket(HsqlReplyReader& reader) {
    if (!ownBuffer && allocateStreamBuffer(InitialCapacity, &ownBuffer, &ownCapacity)) {
        return 1;
    }
    data = ownBuffer;
    capacity = ownCapacity;
    count = position = 0;
    std::uint32_t received = 0;
    while (received < 4) {
        if (receiveSome(reader, received, ownCapacity - received, &received)) {
            return 1;
        }
    }
    count = 4;
    std::uint32_t length;
    readInt(&length);
    count = position = 0;
    if (length < MinReplyLength || length > maxReplyLength) {
        // A length no frame can have: the stream is out of step with the engine.
        postSforceErrorNumber(ZuSqlStateIndex::S08S01, " invalid reply length: ", static_cast<std::int32_t>(length));
        return 1;
    }
    // The buffer grows with what arrives, never with what the length word promises: a
    // garbled or hostile length followed by a stall costs no memory.
    while (received < length) {
        if (received >= ownCapacity) {
            std::uint64_t doubled = std::uint64_t(ownCapacity) * 2;
            std::uint32_t size = doubled < length ? static_cast<std::uint32_t>(doubled) : length;
            auto* grown = static_cast<unsigned char*>(zuRealloc(ownBuffer, size));
            if (!grown) {
                releaseBuffer();
                return 1;
            }
            data = ownBuffer = grown;
            capacity = ownCapacity = size;
        }
        std::uint32_t end = length < ownCapacity ? length : ownCapacity;
        if (receiveSome(reader, received, end - received, &received)) {
            return 1;
        }
    }
    count = length;
    position = 4;
    return 0;
}
