#include "resultmetadata.h"

#include "hsqlbytearrayinputstream.h"
#include "sforcediag.h"
#include "sforcetypes.h"
#include "zuobject.h"

ZU_IDENT("resultmetadata.cpp", "1.1", "2027-01-04");

namespace {
// The fewest bytes one column of a description takes on the wire: the type, three words,
// four empty strings, the flags and one more empty string.
constexpr std::uint32_t MinColumnBytes = 2 + 3 * 4 + 4 * 4 + 4 + 4;

template <typename T> int allocateArray(T** array, std::uint32_t n) {
    *array = static_cast<T*>(zuCalloc(n ? n : 1, sizeof(T)));
    return *array ? 0 : 1;
}

void freeStrings(char16_t** strings, std::uint32_t n) {
    if (!strings) {
        return;
    }
    for (std::uint32_t i = 0; i < n; ++i) {
        zuFree(strings[i]);
    }
    zuFree(strings);
}
} // namespace

std::int16_t hsqlMappedType(std::int16_t rawType) {
    switch (rawType) {
    case 100:
        return 12;
    case -6:
        return 5;
    case 16:
        return -7;
    default:
        return rawType;
    }
}

std::uint32_t hsqlDefaultColumnSize(std::int16_t rawType, std::int16_t mappedType, const DriverTypeRow* typeTable) {
    switch (mappedType) {
    case -4:
    case -1:
    case 1:
    case 12:
        if (!typeTable) {
            typeTable = sforceTypeTable(true, nullptr);
        }
        return sforceTypeRow(typeTable, sforceRowOfRawType(rawType))->columnSize;
    case -3:
    case -2:
        return 256;
    default:
        return 0;
    }
}

ResultMetaData::~ResultMetaData() { release(); }

void ResultMetaData::release() {
    freeStrings(labels, columnCount);
    freeStrings(tableNames, columnCount);
    freeStrings(columnNames, columnCount);
    freeStrings(extraText1, columnCount);
    freeStrings(extraText2, columnCount);
    labels = tableNames = columnNames = extraText1 = extraText2 = nullptr;
    for (void* array :
         {static_cast<void*>(rawTypes), static_cast<void*>(types), static_cast<void*>(columnSizes),
          static_cast<void*>(scales), static_cast<void*>(fieldTypeCodes), static_cast<void*>(nullability),
          static_cast<void*>(flagBit4), static_cast<void*>(flagBit5), static_cast<void*>(parameterModes)}) {
        zuFree(array);
    }
    rawTypes = types = nullptr;
    columnSizes = scales = fieldTypeCodes = nullability = parameterModes = nullptr;
    flagBit4 = flagBit5 = nullptr;
    hasParameterModes = false;
    columnCount = 0;
}

int ResultMetaData::allocate(std::uint32_t n) {
    release();
    columnCount = n;
    if (allocateArray(&labels, n) || allocateArray(&tableNames, n) || allocateArray(&columnNames, n) ||
        allocateArray(&extraText1, n) || allocateArray(&extraText2, n) || allocateArray(&rawTypes, n) ||
        allocateArray(&types, n) || allocateArray(&columnSizes, n) || allocateArray(&scales, n) ||
        allocateArray(&fieldTypeCodes, n) || allocateArray(&nullability, n) || allocateArray(&flagBit4, n) ||
        allocateArray(&flagBit5, n)) {
        release();
        return 1;
    }
    return 0;
}

int ResultMetaData::allocateParameterModes() {
    zuFree(parameterModes);
    hasParameterModes = allocateArray(&parameterModes, columnCount) == 0;
    return hasParameterModes ? 0 : 1;
}

void ResultMetaData::setColumnFlags(std::uint32_t column, std::uint32_t flags) {
    nullability[column] = flags & 0xF;
    flagBit4[column] = (flags >> 4) & 1;
    flagBit5[column] = (flags >> 5) & 1;
}

int ResultMetaData::read(HsqlByteArrayInputStream& in, std::int32_t mode, const DriverTypeRow* typeTable) {
    std::uint32_t n;
    if (in.readInt(&n)) {
        return 1;
    }
    bool withModes = mode == 5;
    // A count the rest of the reply cannot hold is refused before anything is allocated for it.
    if (n > in.remaining() / (MinColumnBytes + (withModes ? 4 : 0))) {
        postSforceFailureNumber(" ResultMetaData::read invalid column count: ", static_cast<std::int32_t>(n));
        return 1;
    }
    if (allocate(n) || (withModes && allocateParameterModes())) {
        return 1;
    }
    for (std::uint32_t c = 0; c < n; ++c) {
        std::uint16_t raw;
        std::uint32_t flags;
        if (in.readShort(&raw)) {
            return 1;
        }
        rawTypes[c] = static_cast<std::int16_t>(raw);
        types[c] = hsqlMappedType(rawTypes[c]);
        if (in.readInt(&columnSizes[c])) {
            return 1;
        }
        if (columnSizes[c] == 0) {
            columnSizes[c] = hsqlDefaultColumnSize(rawTypes[c], types[c], typeTable);
        }
        if (in.readInt(&scales[c]) || in.readInt(&fieldTypeCodes[c]) || in.readUtf8String(&labels[c], nullptr) ||
            in.readUtf8String(&tableNames[c], nullptr) || in.readUtf8String(&columnNames[c], nullptr) ||
            in.readUtf8String(&extraText1[c], nullptr) || in.readInt(&flags)) {
            return 1;
        }
        setColumnFlags(c, flags);
        if (in.readUtf8String(&extraText2[c], nullptr) || (withModes && in.readInt(&parameterModes[c]))) {
            return 1;
        }
    }
    return 0;
}
