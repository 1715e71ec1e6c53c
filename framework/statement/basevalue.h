// How values travel between a driver and the conversions: the value classes and their
// layouts, the rows that describe each SQL type and C type, the default C type, the pairs
// of types that may be converted, and the flag word every converter receives.
#pragma once

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cstddef>
#include <cstdint>

enum class ValueClass : std::int32_t {
    Binary = 0,
    Text = 1,
    Bit = 2,
    TinyInt = 3,
    UTinyInt = 4,
    SmallInt = 5,
    USmallInt = 6,
    Integer = 7,
    UInteger = 8,
    BigInt = 9,
    UBigInt = 10,
    PackedDecimal = 11,
    DecimalDigits = 12,
    Real = 13,
    Double = 14,
    Date = 15,
    Time = 16,
    Timestamp = 17,
    Guid = 20,
    TimeFraction = 25,
};

// Encodings are IANA MIBenum numbers; a negative number names an encoding that is not a
// superset of ASCII (its absolute value). UTF-16 without a byte order reads as little-endian.
enum : std::int32_t {
    BaseEncodingUtf8 = 106,
    BaseEncodingUtf16BE = 1013,
    BaseEncodingUtf16LE = 1014,
    BaseEncodingUtf16 = 1015,
};
inline bool isUtf16Encoding(std::int32_t encoding) {
    return encoding == BaseEncodingUtf16BE || encoding == BaseEncodingUtf16LE || encoding == BaseEncodingUtf16;
}

// The framework's own C types: character data without a terminator, in the application's
// code page or its wide code page.
enum : SQLSMALLINT { BaseCTypeCharNoNul = 8001, BaseCTypeWCharNoNul = 8002 };
// Driver-defined long character types, and the driver type that travels as character data.
enum : SQLSMALLINT { BaseSqlLongChar1 = -97, BaseSqlLongChar2 = -96, BaseSqlLongChar3 = -95, BaseSqlDriverText = -150 };

// The flag word every converter receives.
enum : std::uint32_t {
    BaseCvtOdbc2 = 1, // the environment asked for ODBC 2 behaviour
    BaseCvtOdbc3 = 2, // ODBC 3 behaviour
    BaseCvtColumn = 4, // a value is being returned to the application
    BaseCvtParameter = 8, // an application value is being sent
};

// Truncation mode of a conversion: lost fraction digits are ignored, warned about, or (under
// ODBC 3) an error.
enum : int { BaseTruncIgnore = 0, BaseTruncWarn = 1, BaseTruncFail = 2 };

// Messages posted with an SQLSTATE index of the conversions.
enum : std::uint16_t {
    BaseMsgColumnConversion = 6010,
    BaseMsgParameterConversion = 6011,
    BaseMsgParameterTooLong = 6050,
    BaseMsgValueOutOfRange = 6071,
};

// The value is 0.d1 d2 ... dn times 10 to integerDigits. The n ASCII digits follow the four
// fields directly; zeros at either end are folded into integerDigits. Zero is one digit "0"
// with integerDigits 1.
struct DecimalDigitsValue {
    static constexpr std::uint16_t MaxDigits = 1000;
    std::int16_t integerDigits;
    std::uint16_t digitCount;
    std::uint16_t negative;
    // Set when the value came from floating-point data or from text with an exponent:
    // only such a value may be written in exponent form.
    std::uint16_t approximate;

    char* digits() { return reinterpret_cast<char*>(this) + sizeof(DecimalDigitsValue); }
    const char* digits() const { return reinterpret_cast<const char*>(this) + sizeof(DecimalDigitsValue); }
    std::size_t byteLength() const { return sizeof(DecimalDigitsValue) + digitCount; }
    bool isZero() const { return digitCount == 1 && digits()[0] == '0'; }
    void setZero() {
        integerDigits = 1;
        digitCount = 1;
        negative = 0;
        digits()[0] = '0';
    }
};
static_assert(sizeof(DecimalDigitsValue) == 8);

// Room for the largest value a conversion builds.
struct DecimalDigitsScratch {
    DecimalDigitsScratch() {
        value().setZero();
        value().approximate = 0;
    }
    DecimalDigitsValue& value() { return *reinterpret_cast<DecimalDigitsValue*>(bytes); }
    alignas(DecimalDigitsValue) unsigned char bytes[sizeof(DecimalDigitsValue) + DecimalDigitsValue::MaxDigits + 8];
};

// Removes zeros at both ends of the digits, moving the point, and makes an empty value zero.
void normalizeDecimalDigits(DecimalDigitsValue& value);

// Packed decimal of b bytes: 2b - 1 digits, high nibble first, the last low nibble the sign
// (0xD negative, anything else positive). The scale travels beside the value.
void unpackDecimal(const unsigned char* bytes, std::size_t byteCount, std::int32_t scale, DecimalDigitsValue& out);
// Bytes a packed value of the given precision takes: p / 2 + 1.
inline std::size_t packedDecimalLength(std::int32_t precision) { return static_cast<std::size_t>(precision / 2 + 1); }

// Interval codes 1 to 13 are the interval types 101 to 113 less 100; 0 for any other type.
enum : std::uint32_t {
    BaseIntervalYear = 32,
    BaseIntervalMonth = 16,
    BaseIntervalDay = 8,
    BaseIntervalHour = 4,
    BaseIntervalMinute = 2,
    BaseIntervalSecond = 1
};
enum : int { BaseIntervalYearMonth = 1, BaseIntervalDayTime = 2 };
int intervalCodeOfType(int type);
// 0 with the kind and field mask of a code; 1 (nothing posted) for a code outside 1 to 13.
int intervalFieldMask(int code, int* kind, std::uint32_t* mask);

// One row per SQL type the conversions know. Every description of an SQL type reads it.
struct BaseSqlTypeRow {
    SQLSMALLINT sqlType;
    ValueClass valueClass; // for a signed column
    ValueClass unsignedValueClass; // when bit 0 of the record's flag word says unsigned
    bool piecewise; // character or binary data that can be returned in pieces
    bool character;
    bool rawCopy; // SQL_C_BINARY copies the value unchanged
    SQLSMALLINT defaultCType;
    SQLSMALLINT narrowDefaultCType; // the default for a narrow application
};
// The row of an SQL type; null for a type the conversions do not know.
const BaseSqlTypeRow* sqlTypeRow(int sqlType);
bool isPiecewiseSqlType(int sqlType);
bool isCharacterSqlType(int sqlType);
bool isRawCopySqlType(int sqlType);
// Value class of a parameter's SQL type; Text for a type without a row.
ValueClass valueClassOfSqlType(int sqlType, bool isUnsigned);

// Value class of the buffer of a C type; Text for the character C types, DecimalDigits for
// SQL_C_NUMERIC once unpacked. Returns false for the interval C types (their structure has
// converters of its own) and for a C type the conversions do not know.
bool valueClassOfCType(int cType, bool sqlTypeIsUnsigned, ValueClass* out);

// The C type SQL_C_DEFAULT stands for.
SQLSMALLINT defaultCTypeForSqlType(int sqlType, bool narrowApplication);

// Whether a column of the SQL type may be fetched as the C type, and a parameter bound with
// the C type may be sent as the SQL type. The driver-defined long character types convert
// as character data only when the driver says so (longCharacters); otherwise only a raw copy
// is possible. A type the conversions do not know permits nothing.
bool columnConversionAllowed(int sqlType, int cType, bool longCharacters);
bool parameterConversionAllowed(int cType, int sqlType, bool longCharacters);
// 0 when allowed, else 1 after posting 07006 with message 6010 (6011) and the column
// (parameter) number and the two types as parameters.
int checkColumnConversion(int column, int sqlType, int cType, bool longCharacters = false);
int checkParameterConversion(int parameter, int cType, int sqlType, bool longCharacters = false);
