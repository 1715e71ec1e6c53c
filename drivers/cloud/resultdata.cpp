#include "resultdata.h"

#include "resultmetadata.h"
#include "sforcediag.h"
#include "zuobject.h"

#include <cstring>

ZU_IDENT("resultdata.cpp", "1.1", "2027-01-04");

struct ResultData::Chunk {
    Chunk* next;
    std::size_t size;
    std::size_t used;
    unsigned char* bytes() { return reinterpret_cast<unsigned char*>(this) + HeaderBytes; }
    static constexpr std::size_t HeaderBytes = 32;
};

namespace {
constexpr std::size_t ChunkBytes = 64 * 1024;
// Values above this get chunks of their own, so a chunk never wastes more than a quarter.
constexpr std::size_t OwnChunkAbove = ChunkBytes / 4;

} // namespace

bool hsqlIsVariableType(std::int16_t type) { return type == 12 || type == -1 || type == -3 || type == -4; }

int hsqlColumnStorage(std::int16_t type, std::uint32_t declaredSize, std::uint64_t* size, std::uint32_t* alignment) {
    switch (type) {
    case -7:
    case 4:
        *size = 4, *alignment = 4;
        return 0;
    case 5:
    case -6:
        *size = 2, *alignment = 2;
        return 0;
    case -5:
    case 6:
    case 7:
    case 8:
        *size = 8, *alignment = 8;
        return 0;
    case 2:
    case 3:
        *size = sizeof(HsqlNumeric), *alignment = 1;
        return 0;
    case 91:
    case 92:
        *size = 6, *alignment = 2;
        return 0;
    case 93:
        *size = sizeof(HsqlTimestamp), *alignment = 4;
        return 0;
    case 1: {
        // Room for three UTF-8 bytes per character of the declared size, and one more.
        std::uint64_t s = std::uint64_t(declaredSize) + 1;
        std::uint32_t step = s <= 32 ? 2 : s <= 64 ? 4 : 8;
        s = (s + step - 1) / step * step;
        *size = 3 * s, *alignment = step;
        return 0;
    }
    case -2: {
        std::uint64_t d = declaredSize;
        std::uint32_t step = d > 128 ? 8 : d > 64 ? 4 : d > 32 ? 2 : 1;
        *size = (d + step - 1) / step * step, *alignment = d >= 129 ? 8 : d >= 65 ? 4 : d > 32 ? 2 : 1;
        return 0;
    }
    case 12:
    case -1:
    case -3:
    case -4:
        *size = sizeof(unsigned char*), *alignment = alignof(unsigned char*);
        return 0;
    default:
        return 1;
    }
}

std::size_t ResultData::columnSizeOfSlot(std::uint32_t column) const {
    return storedApart(column) ? sizeof(unsigned char*) : columnSizes[column];
}

unsigned char* ResultData::indirect(std::uint32_t row, std::uint32_t column) {
    unsigned char* p;
    std::memcpy(&p, slot(row, column), sizeof p);
    return p;
}

int ResultData::init(const ResultMetaData& description, std::uint32_t rowCount, std::uint64_t replyBytes) {
    if (columnTypes) {
        postSforceFailure(" ResultData::init ColumnTypes non-null prior to allocation");
        return 1;
    }
    columnCount = description.columnCount;
    columnTypes =
        static_cast<std::int16_t*>(zuMalloc(std::size_t(columnCount ? columnCount : 1) * sizeof(std::int16_t)));
    if (!columnTypes) {
        // The allocation recorded the out-of-memory (HY001).
        return 1;
    }
    for (std::uint32_t c = 0; c < columnCount; ++c) {
        columnTypes[c] = description.types[c];
    }
    if (columnSizes) {
        postSforceFailure(" ResultData::init ColumnSizes non-null prior to allocation");
        return 1;
    }
    // The sizes, the alignments, the area pointers and the apart flags share one block, in
    // that order.
    std::size_t n = columnCount ? columnCount : 1;
    std::size_t wordsBytes = (2 * n * sizeof(std::uint32_t) + alignof(unsigned char*) - 1) / alignof(unsigned char*) *
                             alignof(unsigned char*);
    auto* block = static_cast<unsigned char*>(zuCalloc(1, wordsBytes + n * sizeof(unsigned char*) + n));
    if (!block) {
        // The allocation recorded the out-of-memory (HY001).
        return 1;
    }
    columnSizes = reinterpret_cast<std::uint32_t*>(block);
    columnAlignments = columnSizes + n;
    columnAreas = reinterpret_cast<unsigned char**>(block + wordsBytes);
    apart = block + wordsBytes + n * sizeof(unsigned char*);
    for (std::uint32_t c = 0; c < columnCount; ++c) {
        std::uint64_t size;
        std::uint32_t alignment;
        if (hsqlColumnStorage(columnTypes[c], description.columnSizes[c], &size, &alignment)) {
            postSforceFailure(" ResultData::init unsupported data type");
            return 1;
        }
        if (size > MaxBlockBytes) {
            postSforceFailureNumber(" ResultData::init column size out of range: ", description.columnSizes[c]);
            return 1;
        }
        columnSizes[c] = hsqlIsVariableType(columnTypes[c]) ? InitialSizeHint : static_cast<std::uint32_t>(size);
        columnAlignments[c] = alignment;
    }
    keepWithinBudget(rowCount, replyBytes);
    return initRows(description, rowCount);
}

void ResultData::keepWithinBudget(std::uint32_t rowCount, std::uint64_t replyBytes) {
    std::uint64_t budget = replyBytes * InlineBudgetPerReplyByte;
    if (budget < InlineBudget) {
        budget = InlineBudget;
    }
    for (;;) {
        std::uint64_t rowBytes = 0;
        std::uint32_t widest = columnCount;
        for (std::uint32_t c = 0; c < columnCount; ++c) {
            std::uint64_t size = columnSizeOfSlot(c);
            rowBytes += size;
            bool movable = (columnTypes[c] == 1 || columnTypes[c] == -2) && !apart[c] && size > sizeof(unsigned char*);
            if (movable && (widest == columnCount || size > columnSizes[widest])) {
                widest = c;
            }
        }
        if (rowBytes * rowCount <= budget || widest == columnCount) {
            return;
        }
        apart[widest] = 1;
        columnAlignments[widest] = alignof(unsigned char*);
    }
}

int ResultData::layout(std::uint32_t rowCount, std::uint64_t* total, bool record) {
    // Every product is taken in 64 bits: the counts come from the wire.
    std::uint64_t offset = 8ull * columnCount * rowCount;
    for (std::uint32_t c = 0; c < columnCount; ++c) {
        std::uint64_t size = columnSizeOfSlot(c);
        std::uint32_t alignment = columnAlignments[c];
        if (alignment == 0) {
            postSforceFailure(" ResultData::initRows unsupported data type");
            return 1;
        }
        offset = (offset + alignment - 1) / alignment * alignment;
        if (record) {
            columnAreas[c] = buffer + offset;
            if (storedApart(c)) {
                std::memset(columnAreas[c], 0, static_cast<std::size_t>(size * rowCount));
            }
        }
        offset += size * rowCount;
        if (offset > MaxBlockBytes) {
            postSforceFailureNumber(" ResultData::initRows block too large for rows: ", rowCount);
            return 1;
        }
    }
    *total = offset;
    return 0;
}

int ResultData::initRows(const ResultMetaData&, std::uint32_t rowCount) {
    std::uint64_t total;
    if (layout(rowCount, &total, false)) {
        return 1;
    }
    if (buffer) {
        postSforceFailure(" ResultData::init Buffer non-null prior to allocation");
        return 1;
    }
    buffer = static_cast<unsigned char*>(zuMalloc(static_cast<std::size_t>(total ? total : 1)));
    if (!buffer) {
        // The allocation recorded the out-of-memory (HY001).
        return 1;
    }
    rowCapacity = rowCount;
    lengths = reinterpret_cast<std::int32_t*>(buffer);
    indirectSizes = reinterpret_cast<std::uint32_t*>(buffer + 4ull * columnCount * rowCount);
    std::memset(indirectSizes, 0, std::size_t(4) * columnCount * rowCount);
    std::uint64_t laidOut;
    if (layout(rowCount, &laidOut, true) || laidOut != total) {
        freeRows();
        return 1;
    }
    bufferSize = total;
    return 0;
}

bool ResultData::matches(const ResultMetaData& description) const {
    if (description.columnCount != columnCount) {
        return false;
    }
    for (std::uint32_t c = 0; c < columnCount; ++c) {
        if (description.types[c] != columnTypes[c]) {
            return false;
        }
        std::uint64_t size;
        std::uint32_t alignment;
        if (!hsqlIsVariableType(columnTypes[c]) &&
            (hsqlColumnStorage(columnTypes[c], description.columnSizes[c], &size, &alignment) ||
             size != columnSizes[c])) {
            return false;
        }
    }
    return true;
}

int ResultData::reinit(const ResultMetaData& description, std::uint32_t rowCount, std::uint64_t replyBytes) {
    // Values of another layout written into this block's areas would run past them: such a
    // description gets a block laid out for it.
    if (matches(description) && rowCount == rowCapacity && buffer) {
        // Storage given up by values that outgrew it is only reclaimed all at once.
        if (carvedBytes > 2 * liveBytes + ChunkBytes) {
            freeIndirectData(0);
        }
        return 0;
    }
    // Another row count may call for other columns apart.
    reset();
    return init(description, rowCount, replyBytes);
}

unsigned char* ResultData::carve(std::size_t size) {
    size = (size + 15) & ~std::size_t(15);
    if (size <= OwnChunkAbove && chunks && chunks->size - chunks->used >= size) {
        unsigned char* p = chunks->bytes() + chunks->used;
        chunks->used += size;
        carvedBytes += size;
        return p;
    }
    std::size_t chunkSize = size > OwnChunkAbove ? size : ChunkBytes;
    auto* chunk = static_cast<Chunk*>(zuMalloc(Chunk::HeaderBytes + chunkSize));
    if (!chunk) {
        return nullptr;
    }
    chunk->size = chunkSize;
    chunk->used = size;
    if (size > OwnChunkAbove && chunks) {
        // A value's own chunk goes behind the current one, which keeps its free room.
        chunk->next = chunks->next;
        chunks->next = chunk;
    } else {
        chunk->next = chunks;
        chunks = chunk;
    }
    carvedBytes += size;
    return chunk->bytes();
}

void ResultData::releaseChunks() {
    while (chunks) {
        Chunk* next = chunks->next;
        zuFree(chunks);
        chunks = next;
    }
    carvedBytes = liveBytes = 0;
}

int ResultData::allocateIndirectData(std::uint32_t row, std::uint32_t column, std::uint64_t needed,
                                     unsigned char** out) {
    unsigned char* current = indirect(row, column);
    std::uint32_t& allocated = indirectSizes[std::size_t(row) * columnCount + column];
    if (current && allocated >= needed) {
        *out = current;
        return 0;
    }
    std::uint64_t size;
    switch (columnTypes[column]) {
    case -4:
    case -3:
    case -1:
        size = needed;
        break;
    case 12: {
        std::uint64_t hint = columnSizes[column];
        if (hint < needed) {
            hint = needed;
            size = needed;
        } else if (hint > needed) {
            std::uint64_t power = 1;
            while (power < hint) {
                power <<= 1;
            }
            hint = size = power;
        } else {
            size = hint;
        }
        columnSizes[column] = static_cast<std::uint32_t>(hint > 0xFFFFFFFFu ? 0xFFFFFFFFu : hint);
        break;
    }
    case 1:
    case -2:
        if (!storedApart(column)) {
            postSforceFailure(" allocateIndirectData: column stored in the block");
            return 1;
        }
        size = needed;
        break;
    default:
        postSforceFailure(" allocateIndirectData: unsupported data type");
        return 1;
    }
    if (size < allocated) {
        size = allocated;
    }
    if (size > MaxBlockBytes) {
        postSforceFailureNumber(" allocateIndirectData: value too large: ", static_cast<long long>(needed));
        return 1;
    }
    liveBytes -= allocated;
    allocated = 0;
    unsigned char* none = nullptr;
    std::memcpy(slot(row, column), &none, sizeof none);
    unsigned char* fresh = carve(static_cast<std::size_t>(size ? size : 1));
    if (!fresh) {
        return 1;
    }
    std::memcpy(slot(row, column), &fresh, sizeof fresh);
    allocated = static_cast<std::uint32_t>(size);
    liveBytes += size;
    *out = fresh;
    return 0;
}

void ResultData::freeIndirectData(std::uint32_t firstRow) {
    if (!buffer) {
        return;
    }
    for (std::uint32_t c = 0; c < columnCount; ++c) {
        if (!storedApart(c)) {
            continue;
        }
        for (std::uint32_t r = firstRow; r < rowCapacity; ++r) {
            std::uint32_t& allocated = indirectSizes[std::size_t(r) * columnCount + c];
            liveBytes -= allocated;
            allocated = 0;
            unsigned char* none = nullptr;
            std::memcpy(slot(r, c), &none, sizeof none);
        }
    }
    if (firstRow == 0) {
        releaseChunks();
    }
}

void ResultData::freeRows() {
    freeIndirectData(0);
    releaseChunks();
    zuFree(buffer);
    buffer = nullptr;
    lengths = nullptr;
    indirectSizes = nullptr;
    rowCapacity = 0;
    bufferSize = 0;
}

void ResultData::reset() {
    freeRows();
    zuFree(columnTypes);
    // The area pointers live in the sizes' block.
    zuFree(columnSizes);
    columnTypes = nullptr;
    columnSizes = nullptr;
    columnAlignments = nullptr;
    columnAreas = nullptr;
    apart = nullptr;
    columnCount = 0;
}
