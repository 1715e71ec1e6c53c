// One block of reply rows as the engine sent them, column by column: a single buffer with
// the length matrix, the allocated-size matrix and then one area per column holding its
// values row after row. Variable-length values live outside the buffer, in storage carved
// from the block's own chunks, so that reading a block costs a handful of allocations
// whatever its row count.
#pragma once

#include <cstddef>
#include <cstdint>

class ResultMetaData;

// The stored forms of the date, time, timestamp and numeric values (the ODBC structures).
struct HsqlDate {
    std::int16_t year;
    std::uint16_t month;
    std::uint16_t day;
};
struct HsqlTime {
    std::uint16_t hour;
    std::uint16_t minute;
    std::uint16_t second;
};
struct HsqlTimestamp {
    std::int16_t year;
    std::uint16_t month;
    std::uint16_t day;
    std::uint16_t hour;
    std::uint16_t minute;
    std::uint16_t second;
    std::uint32_t fraction;
};
struct HsqlNumeric {
    std::uint8_t byteCount; // unscaled bytes received
    // Signed as in SQL_NUMERIC_STRUCT: a negative scale stands for zeros left of the point.
    std::int8_t scale;
    std::uint8_t sign; // 1 positive, 0 negative
    std::uint8_t magnitude[16]; // least significant byte first
};
static_assert(sizeof(HsqlTimestamp) == 16 && sizeof(HsqlNumeric) == 19 && sizeof(HsqlDate) == 6);

// Storage of one value of a column in a block: its size and the alignment of its area; 1
// for a type a block cannot hold. Variable types store a pointer.
int hsqlColumnStorage(std::int16_t type, std::uint32_t declaredSize, std::uint64_t* size, std::uint32_t* alignment);
bool hsqlIsVariableType(std::int16_t type);

class ResultData {
public:
    // No block may grow beyond this, whatever the description and row count announce.
    static constexpr std::uint64_t MaxBlockBytes = 0x40000000u;
    static constexpr std::uint32_t InitialSizeHint = 255;
    // The fixed-size areas of a block may take this much, or this many times the bytes of
    // its reply, before columns are moved apart.
    static constexpr std::uint64_t InlineBudget = 4u << 20;
    static constexpr std::uint64_t InlineBudgetPerReplyByte = 16;

    ResultData() = default;
    ~ResultData() { reset(); }
    ResultData(const ResultData&) = delete;
    ResultData& operator=(const ResultData&) = delete;

    // replyBytes is what the reply still holds: a block whose fixed-size areas would be far
    // larger keeps its widest fixed-size character and binary columns apart, like the
    // variable ones, so that what the block allocates follows the bytes that arrive and not
    // the declared sizes (4,000 NULL rows of a CHAR(80000) column take a few kilobytes).
    int init(const ResultMetaData& description, std::uint32_t rowCount, std::uint64_t replyBytes = 0);
    int initRows(const ResultMetaData& description, std::uint32_t rowCount);
    // The block of the next reply of the same result: kept as it is for the same row count
    // and layout, laid out again for another.
    int reinit(const ResultMetaData& description, std::uint32_t rowCount, std::uint64_t replyBytes = 0);
    int allocateIndirectData(std::uint32_t row, std::uint32_t column, std::uint64_t needed, unsigned char** out);
    void freeIndirectData(std::uint32_t firstRow);
    void freeRows();
    void reset();

    std::int32_t& length(std::uint32_t row, std::uint32_t column) {
        return lengths[std::size_t(row) * columnCount + column];
    }
    unsigned char* slot(std::uint32_t row, std::uint32_t column) {
        return columnAreas[column] + std::size_t(row) * columnSizeOfSlot(column);
    }
    // The separately stored value of a column stored apart; null when none.
    unsigned char* indirect(std::uint32_t row, std::uint32_t column);
    // Whether the column's values live outside the block (variable types, and fixed-size
    // ones moved out by init); columnSizes then holds a fixed-size column's full size.
    bool storedApart(std::uint32_t column) const {
        return hsqlIsVariableType(columnTypes[column]) || (apart && apart[column]);
    }
    bool matches(const ResultMetaData& description) const;
    // The bytes the block holds: its buffer and the storage carved for values kept apart.
    std::uint64_t footprint() const { return bufferSize + carvedBytes; }

    std::uint32_t columnCount = 0;
    std::int16_t* columnTypes = nullptr;
    std::uint32_t* columnSizes = nullptr;
    unsigned char** columnAreas = nullptr;
    unsigned char* buffer = nullptr;
    std::uint32_t rowCapacity = 0;
    std::int32_t* lengths = nullptr;
    std::uint32_t* indirectSizes = nullptr;

private:
    struct Chunk;
    std::size_t columnSizeOfSlot(std::uint32_t column) const;
    int layout(std::uint32_t rowCount, std::uint64_t* total, bool record);
    void keepWithinBudget(std::uint32_t rowCount, std::uint64_t replyBytes);
    unsigned char* carve(std::size_t size);
    void releaseChunks();

    std::uint32_t* columnAlignments = nullptr;
    // One flag a column, in the sizes' block.
    unsigned char* apart = nullptr;
    std::uint64_t bufferSize = 0;
    Chunk* chunks = nullptr;
    std::uint64_t carvedBytes = 0;
    std::uint64_t liveBytes = 0;
};
