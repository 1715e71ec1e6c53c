// The column description of an engine data reply (or of a request's parameters): per column
// its types, sizes, names and flags, in arrays of columnCount entries.
#pragma once

#include <cstdint>

class HsqlByteArrayInputStream;
struct DriverTypeRow;

// The engine's type codes that the driver stores as another type: its case-insensitive text,
// the tiny integer and the boolean.
std::int16_t hsqlMappedType(std::int16_t rawType);

class ResultMetaData {
public:
    ResultMetaData() = default;
    ~ResultMetaData();
    ResultMetaData(const ResultMetaData&) = delete;
    ResultMetaData& operator=(const ResultMetaData&) = delete;

    // n columns, every array allocated (the strings empty); 1 with out of memory recorded.
    int allocate(std::uint32_t n);
    int allocateParameterModes();
    // A description as replies 3 (data) and 5 (parameters) carry it. Sizes of 0 take their
    // default from the type table (the built-in one when none is given).
    int read(HsqlByteArrayInputStream& in, std::int32_t mode, const DriverTypeRow* typeTable);
    void setColumnFlags(std::uint32_t column, std::uint32_t flags);

    std::uint32_t columnCount = 0;
    char16_t** labels = nullptr;
    char16_t** tableNames = nullptr;
    char16_t** columnNames = nullptr;
    char16_t** extraText1 = nullptr;
    char16_t** extraText2 = nullptr;
    std::int16_t* rawTypes = nullptr;
    std::int16_t* types = nullptr;
    std::uint32_t* columnSizes = nullptr;
    std::uint32_t* scales = nullptr;
    std::uint32_t* fieldTypeCodes = nullptr;
    std::uint32_t* nullability = nullptr;
    std::uint8_t* flagBit4 = nullptr;
    std::uint8_t* flagBit5 = nullptr;
    std::uint32_t* parameterModes = nullptr;
    bool hasParameterModes = false;

private:
    void release();
};

// The size a column of size 0 is given, by its raw and mapped types; 0 when it keeps 0.
std::uint32_t hsqlDefaultColumnSize(std::int16_t rawType, std::int16_t mappedType, const DriverTypeRow* typeTable);
