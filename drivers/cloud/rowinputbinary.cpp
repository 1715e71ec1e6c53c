#include "rowinputbinary.h"

#include "hsqlbytearrayinputstream.h"
#include "resultdata.h"
#include "resultmetadata.h"
#include "sforcediag.h"
#include "zucharcv.h"
#include "zuobject.h"

#include <cstring>

ZU_IDENT("rowinputbinary.cpp", "1.1", "2027-01-04");

namespace RowInputBinary {

int checkNull(HsqlByteArrayInputStream& in, bool* present) {
    std::uint8_t byte;
    if (in.readByte(&byte)) {
        return 1;
    }
    *present = byte != 0;
    return 0;
}

int readDate(HsqlByteArrayInputStream& in, unsigned char* slot) {
    unsigned char b[4];
    if (in.readFully(b, 4)) {
        return 1;
    }
    HsqlDate value{static_cast<std::int16_t>(b[0] * 100 + b[1]), b[2], b[3]};
    std::memcpy(slot, &value, sizeof value);
    return 0;
}

int readTime(HsqlByteArrayInputStream& in, unsigned char* slot) {
    unsigned char b[3];
    if (in.readFully(b, 3)) {
        return 1;
    }
    HsqlTime value{b[0], b[1], b[2]};
    std::memcpy(slot, &value, sizeof value);
    return 0;
}

int readTimeStamp(HsqlByteArrayInputStream& in, unsigned char* slot) {
    unsigned char b[7];
    if (in.readFully(b, 7)) {
        return 1;
    }
    HsqlTimestamp value{static_cast<std::int16_t>(b[0] * 100 + b[1]), b[2], b[3], b[4], b[5], b[6], 0};
    if (in.readInt(&value.fraction)) {
        return 1;
    }
    if (in.truncateFractions) {
        value.fraction = value.fraction ? FractionCut : 0;
    }
    std::memcpy(slot, &value, sizeof value);
    return 0;
}

int readByteArray(HsqlByteArrayInputStream& in, unsigned char* slot, std::uint32_t limit, bool text,
                  std::uint32_t* kept) {
    std::uint32_t n;
    if (in.readInt(&n)) {
        return 1;
    }
    if (n <= limit) {
        *kept = n;
        return in.readFully(slot, n);
    }
    if (in.readFully(slot, limit)) {
        return 1;
    }
    std::uint32_t rest = n - limit;
    if (in.skipBytes(rest) != rest) {
        postSforceFailure(" EOF (readByteArray)");
        return 1;
    }
    // Text is cut where a character ends, so the kept bytes stay valid UTF-8.
    *kept = text ? static_cast<std::uint32_t>(utf8CompleteLength(reinterpret_cast<const char*>(slot), limit)) : limit;
    postSforceTruncation();
    return 0;
}

// The byte count of a value that follows; one the reply cannot hold is refused before
// anything is allocated for it.
int readByteCount(HsqlByteArrayInputStream& in, std::uint32_t* n) {
    if (in.readInt(n)) {
        return 1;
    }
    if (*n > in.remaining()) {
        in.position = in.count;
        postSforceFailure(" EOF");
        return 1;
    }
    return 0;
}

int readDecimal(HsqlByteArrayInputStream& in, HsqlNumeric* slot) {
    constexpr std::uint32_t MaxBytes = 17;
    std::uint32_t n;
    if (readByteCount(in, &n)) {
        return 1;
    }
    if (n > MaxBytes) {
        postSforceFailure(" decimal too long");
        return 1;
    }
    unsigned char b[MaxBytes];
    in.readFully(b, n);
    HsqlNumeric value{};
    bool negative = n > 0 && b[0] >= 0x80;
    const unsigned char* digits = b;
    std::uint32_t count = n;
    if (n == MaxBytes) {
        // Seventeen bytes only for a negative value whose magnitude needs all sixteen; the
        // all-zero tail would be 2^128, which sixteen bytes cannot hold.
        bool zeroTail = true;
        for (std::uint32_t i = 1; i < n; ++i) {
            zeroTail = zeroTail && b[i] == 0;
        }
        if (!negative || b[0] != 0xFF || zeroTail) {
            postSforceFailure(" decimal too long");
            return 1;
        }
        ++digits;
        count = 16;
    }
    bool carried = false;
    for (std::uint32_t i = 0; i < count; ++i) {
        unsigned char byte = digits[count - 1 - i];
        if (negative) {
            // Two's complement negation from the least significant byte up.
            if (carried) {
                byte = static_cast<unsigned char>(~byte);
            } else if (byte != 0) {
                byte = static_cast<unsigned char>(256 - byte);
                carried = true;
            }
        }
        value.magnitude[i] = byte;
    }
    value.byteCount = static_cast<std::uint8_t>(count);
    value.sign = negative ? 0 : 1;
    std::uint32_t word;
    if (in.readInt(&word)) {
        return 1;
    }
    // The value keeps its scale in a signed byte, as the ODBC structure it is handed out as;
    // a wider one would come back as another number.
    const auto scale = static_cast<std::int32_t>(word);
    if (scale < -128 || scale > 127) {
        postSforceFailureNumber(" decimal scale out of range: ", scale);
        return 1;
    }
    value.scale = static_cast<std::int8_t>(scale);
    std::memcpy(slot, &value, sizeof value);
    return 0;
}

// A fixed-size column kept apart: the same cut as in the block, with storage for only the
// bytes that arrived.
int readApartByteArray(HsqlByteArrayInputStream& in, ResultData& block, std::uint32_t row, std::uint32_t column,
                       std::uint32_t* kept) {
    std::uint32_t n;
    if (readByteCount(in, &n)) {
        return 1;
    }
    std::uint32_t limit = block.columnSizes[column];
    std::uint32_t taken = n < limit ? n : limit;
    unsigned char* storage;
    if (block.allocateIndirectData(row, column, std::uint64_t(taken) + 1, &storage) || in.readFully(storage, taken)) {
        return 1;
    }
    storage[taken] = 0;
    *kept = taken;
    if (taken < n) {
        in.skipBytes(n - taken);
        bool text = block.columnTypes[column] == 1;
        *kept = text ? static_cast<std::uint32_t>(utf8CompleteLength(reinterpret_cast<const char*>(storage), taken))
                     : taken;
        postSforceTruncation();
    }
    return 0;
}

int readVariableByteArray(HsqlByteArrayInputStream& in, ResultData& block, std::uint32_t row, std::uint32_t column) {
    std::uint32_t n;
    if (readByteCount(in, &n)) {
        return 1;
    }
    std::uint64_t needed;
    switch (block.columnTypes[column]) {
    case -4:
    case -3:
    case -1:
        needed = (std::uint64_t(n) + 7) / 8 * 8;
        break;
    case 12:
        needed = std::uint64_t(n) + 1;
        break;
    default:
        postSforceFailure(" readVariableByteArray: unsupported data type");
        return 1;
    }
    unsigned char* storage;
    if (block.allocateIndirectData(row, column, needed, &storage) || in.readFully(storage, n)) {
        return 1;
    }
    if (needed > n) {
        storage[n] = 0;
    }
    block.length(row, column) = static_cast<std::int32_t>(n);
    return 0;
}

int readString(HsqlByteArrayInputStream& in, char16_t** text, std::uint32_t* units) {
    *text = nullptr;
    return in.readUtf8String(text, units);
}

int readData(HsqlByteArrayInputStream& in, ResultData& block, const ResultMetaData&, std::uint32_t row) {
    for (std::uint32_t c = 0; c < block.columnCount; ++c) {
        bool present;
        if (checkNull(in, &present)) {
            return 1;
        }
        if (!present) {
            block.length(row, c) = -1;
            continue;
        }
        unsigned char* slot = block.slot(row, c);
        std::int16_t type = block.columnTypes[c];
        std::uint32_t size = block.columnSizes[c];
        int rc = 0;
        switch (type) {
        case -7: {
            std::uint32_t flag;
            rc = in.readBoolean(&flag);
            std::memcpy(slot, &flag, 4);
            break;
        }
        case 5:
        case -6: {
            std::uint16_t v;
            rc = in.readShort(&v);
            std::memcpy(slot, &v, 2);
            break;
        }
        case 4: {
            std::uint32_t v;
            rc = in.readInt(&v);
            std::memcpy(slot, &v, 4);
            break;
        }
        case -5:
        case 6:
        case 7:
        case 8: {
            std::uint64_t v;
            rc = in.readLong(&v);
            std::memcpy(slot, &v, 8);
            break;
        }
        case 2:
        case 3:
            rc = readDecimal(in, reinterpret_cast<HsqlNumeric*>(slot));
            break;
        case 91:
            rc = readDate(in, slot);
            break;
        case 92:
            rc = readTime(in, slot);
            break;
        case 93:
            rc = readTimeStamp(in, slot);
            break;
        case -2:
        case 1: {
            std::uint32_t kept = 0;
            if (block.storedApart(c) ? readApartByteArray(in, block, row, c, &kept)
                                     : readByteArray(in, slot, size, type == 1, &kept)) {
                return 1;
            }
            block.length(row, c) = static_cast<std::int32_t>(kept);
            continue;
        }
        case 12:
        case -1:
        case -3:
        case -4:
            if (readVariableByteArray(in, block, row, c)) {
                return 1;
            }
            continue;
        default:
            postSforceFailureNumber(" Invalid type: ", type);
            return 1;
        }
        if (rc) {
            return 1;
        }
        block.length(row, c) = static_cast<std::int32_t>(size);
    }
    return 0;
}

} // namespace RowInputBinary
