// The cloud driver's built-in type table: the field types of the cloud service as ODBC
// types, in a wide variant (character types also as SQL_WCHAR kinds) and a narrow one. Two
// leading rows lie directly before the first row in use; they are not counted and only the
// result description reads them (long and plain character columns).
#pragma once

#include "basetyperow.h"

#include <cstdint>

// Index of a row relative to the first row in use; the two leading rows are -2 and -1. The
// first 25 rows are the same in both variants.
enum class SforceTypeRow : int {
    LeadingLongText = -2,
    LeadingText = -1,
    Checkbox = 0,
    Binary,
    LongTextArea,
    Html,
    Int,
    Number,
    Currency,
    Percent,
    Text,
    TextArea,
    Id,
    Reference,
    AutoNumber,
    Url,
    Email,
    Phone,
    EncryptedText,
    Picklist,
    MultiSelectPicklist,
    AnyType,
    ComboBox,
    Date,
    Time,
    DateTime,
    DataCategoryGroupReference,
};

namespace SforceMessage {
constexpr std::uint16_t CreateParamsLength = 20109;
constexpr std::uint16_t CreateParamsPrecisionScale = 20111;
constexpr std::uint16_t FirstLocalTypeName = 20115; // ANYTYPE; the others follow in name order
} // namespace SforceMessage

constexpr std::uint16_t SforceWideTypeCount = 41;
constexpr std::uint16_t SforceNarrowTypeCount = 25;

// The first row in use of the built-in table and its count (the constant tables are shared
// by every connection).
const DriverTypeRow* sforceTypeTable(bool wide, std::uint16_t* count);

inline const DriverTypeRow* sforceTypeRow(const DriverTypeRow* firstInUse, SforceTypeRow row) {
    return firstInUse + static_cast<int>(row);
}
// The row of a column: by its field type code of the cloud service when it has one, else by
// its SQL type as the engine sent it.
SforceTypeRow sforceRowOfRawType(int rawType);
SforceTypeRow sforceRowOfFieldType(std::uint32_t fieldTypeCode);
inline SforceTypeRow sforceRowOfColumn(std::uint32_t fieldTypeCode, int rawType) {
    return fieldTypeCode ? sforceRowOfFieldType(fieldTypeCode) : sforceRowOfRawType(rawType);
}
