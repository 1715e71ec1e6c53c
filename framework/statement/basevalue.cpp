/*
 * Answers what can be asked about SQL types and C types from constant data: a table with one row
 * per SQL type, and 64-bit sets in which every known C type owns one bit. Value classes, default C
 * types and flags of an SQL type come from a lookup in the table. Column conversions are decided
 * by testing a bit in a set, parameter conversions by a chain of tests whose order matters, and
 * the two check functions turn a refusal into a posted 07006 record. Beside these stand helpers
 * for packed decimals and interval fields. The data is fixed at compile time, so no call has to
 * come first.
 */
#include "basevalue.h"

#include "zuerror.h"
#include "zusqlstate.h"

#include <cstring>

namespace {

// Keeps the rows below short. The interval rows use it too: an interval travels as text, yet its
// flags are false, so it counts neither as character data nor as piecewise.
constexpr ValueClass T = ValueClass::Text;

// Character data of every kind, binary data, and the rest, in the order of the type codes.
constexpr BaseSqlTypeRow sqlTypeRows[] = {
    {BaseSqlDriverText, T, T, true, true, true, SQL_C_CHAR, SQL_C_CHAR},
    {BaseSqlLongChar1, T, T, true, true, true, SQL_C_CHAR, SQL_C_CHAR},
    {BaseSqlLongChar2, T, T, true, true, true, SQL_C_CHAR, SQL_C_CHAR},
    {BaseSqlLongChar3, T, T, true, true, true, SQL_C_CHAR, SQL_C_CHAR},
    {SQL_GUID, ValueClass::Guid, ValueClass::Guid, false, false, true, SQL_C_GUID, SQL_C_GUID},
    {SQL_WLONGVARCHAR, T, T, true, true, true, SQL_C_WCHAR, SQL_C_CHAR},
    {SQL_WVARCHAR, T, T, true, true, true, SQL_C_WCHAR, SQL_C_CHAR},
    {SQL_WCHAR, T, T, true, true, true, SQL_C_WCHAR, SQL_C_CHAR},
    {SQL_BIT, ValueClass::Bit, ValueClass::Bit, false, false, false, SQL_C_BIT, SQL_C_BIT},
    {SQL_TINYINT, ValueClass::TinyInt, ValueClass::UTinyInt, false, false, false, SQL_C_TINYINT, SQL_C_TINYINT},
    {SQL_BIGINT, ValueClass::BigInt, ValueClass::UBigInt, false, false, false, SQL_C_SBIGINT, SQL_C_SBIGINT},
    {SQL_LONGVARBINARY, ValueClass::Binary, ValueClass::Binary, true, false, true, SQL_C_BINARY, SQL_C_BINARY},
    {SQL_VARBINARY, ValueClass::Binary, ValueClass::Binary, true, false, true, SQL_C_BINARY, SQL_C_BINARY},
    {SQL_BINARY, ValueClass::Binary, ValueClass::Binary, true, false, true, SQL_C_BINARY, SQL_C_BINARY},
    {SQL_LONGVARCHAR, T, T, true, true, true, SQL_C_CHAR, SQL_C_CHAR},
    {SQL_CHAR, T, T, true, true, true, SQL_C_CHAR, SQL_C_CHAR},
    {SQL_NUMERIC, ValueClass::DecimalDigits, ValueClass::DecimalDigits, false, false, false, SQL_C_CHAR, SQL_C_CHAR},
    {SQL_DECIMAL, ValueClass::DecimalDigits, ValueClass::DecimalDigits, false, false, false, SQL_C_CHAR, SQL_C_CHAR},
    {SQL_INTEGER, ValueClass::Integer, ValueClass::UInteger, false, false, false, SQL_C_LONG, SQL_C_LONG},
    {SQL_SMALLINT, ValueClass::SmallInt, ValueClass::USmallInt, false, false, false, SQL_C_SHORT, SQL_C_SHORT},
    {SQL_FLOAT, ValueClass::Double, ValueClass::Double, false, false, false, SQL_C_DOUBLE, SQL_C_DOUBLE},
    {SQL_REAL, ValueClass::Real, ValueClass::Real, false, false, false, SQL_C_FLOAT, SQL_C_FLOAT},
    {SQL_DOUBLE, ValueClass::Double, ValueClass::Double, false, false, false, SQL_C_DOUBLE, SQL_C_DOUBLE},
    {SQL_VARCHAR, T, T, true, true, true, SQL_C_CHAR, SQL_C_CHAR},
    {SQL_TYPE_DATE, ValueClass::Date, ValueClass::Date, false, false, false, SQL_C_TYPE_DATE, SQL_C_TYPE_DATE},
    {SQL_TYPE_TIME, ValueClass::Time, ValueClass::Time, false, false, false, SQL_C_TYPE_TIME, SQL_C_TYPE_TIME},
    {SQL_TYPE_TIMESTAMP, ValueClass::Timestamp, ValueClass::Timestamp, false, false, false, SQL_C_TYPE_TIMESTAMP,
     SQL_C_TYPE_TIMESTAMP},
#define INTERVAL_ROW(t)                                                                                                \
    { t, T, T, false, false, false, t, t }
    INTERVAL_ROW(SQL_INTERVAL_YEAR),
    INTERVAL_ROW(SQL_INTERVAL_MONTH),
    INTERVAL_ROW(SQL_INTERVAL_DAY),
    INTERVAL_ROW(SQL_INTERVAL_HOUR),
    INTERVAL_ROW(SQL_INTERVAL_MINUTE),
    INTERVAL_ROW(SQL_INTERVAL_SECOND),
    INTERVAL_ROW(SQL_INTERVAL_YEAR_TO_MONTH),
    INTERVAL_ROW(SQL_INTERVAL_DAY_TO_HOUR),
    INTERVAL_ROW(SQL_INTERVAL_DAY_TO_MINUTE),
    INTERVAL_ROW(SQL_INTERVAL_DAY_TO_SECOND),
    INTERVAL_ROW(SQL_INTERVAL_HOUR_TO_MINUTE),
    INTERVAL_ROW(SQL_INTERVAL_HOUR_TO_SECOND),
    INTERVAL_ROW(SQL_INTERVAL_MINUTE_TO_SECOND),
#undef INTERVAL_ROW
};

// Relies on the three codes being consecutive, -97 to -95.
bool isLongCharacterType(int sqlType) { return sqlType >= BaseSqlLongChar1 && sqlType <= BaseSqlLongChar3; }

// C types as bits of a set.
struct CTypeBit {
    SQLSMALLINT cType;
    std::uint64_t bit;
};
// The position in this list is the bit number, so the list must stay below 64 entries; it has 39.
// The order is free, because every set is built through bitOf. A C type left out has no bit and is
// refused for columns and parameters alike.
constexpr SQLSMALLINT knownCTypes[] = {
    SQL_C_UTINYINT,
    SQL_C_UBIGINT,
    SQL_C_STINYINT,
    SQL_C_SBIGINT,
    SQL_C_ULONG,
    SQL_C_USHORT,
    SQL_C_SLONG,
    SQL_C_SSHORT,
    SQL_C_GUID,
    SQL_C_WCHAR,
    SQL_C_BIT,
    SQL_C_TINYINT,
    SQL_C_BINARY,
    SQL_C_CHAR,
    SQL_C_NUMERIC,
    SQL_C_LONG,
    SQL_C_SHORT,
    SQL_C_FLOAT,
    SQL_C_DOUBLE,
    SQL_C_TYPE_DATE,
    SQL_C_TYPE_TIME,
    SQL_C_TYPE_TIMESTAMP,
    101,
    102,
    103,
    104,
    105,
    106,
    107,
    108,
    109,
    110,
    111,
    112,
    113,
    SQL_C_DEFAULT,
    SQL_ARD_TYPE,
    BaseCTypeCharNoNul,
    BaseCTypeWCharNoNul,
};

// Turns a C type into its one-bit set: SQL_C_STINYINT stands at index 2 and gives 4.
constexpr std::uint64_t bitOf(int cType) {
    for (std::size_t i = 0; i < sizeof knownCTypes / sizeof knownCTypes[0]; ++i) {
        if (knownCTypes[i] == cType) {
            return std::uint64_t{1} << i;
        }
    }
    // An empty set, which callers read as an unknown C type.
    return 0;
}
// Both ends are included. A number in the range that is not a known C type adds nothing.
constexpr std::uint64_t bitsOfRange(int first, int last) {
    std::uint64_t bits = 0;
    for (int t = first; t <= last; ++t) {
        bits |= bitOf(t);
    }
    return bits;
}

// One bit for each list entry, the lowest 39 at present. The shift would be undefined with 64
// entries.
constexpr std::uint64_t AllC = (std::uint64_t{1} << (sizeof knownCTypes / sizeof knownCTypes[0])) - 1;
// What every SQL type with a row can be fetched as, apart from the driver-defined long types
// without longCharacters. SQL_C_DEFAULT and SQL_ARD_TYPE name no concrete C type, so they pass
// here whatever they later stand for.
constexpr std::uint64_t AlwaysC = bitOf(SQL_C_CHAR) | bitOf(SQL_C_WCHAR) | bitOf(SQL_C_BINARY) | bitOf(SQL_C_DEFAULT) |
                                  bitOf(SQL_ARD_TYPE) | bitOf(BaseCTypeCharNoNul) | bitOf(BaseCTypeWCharNoNul);
constexpr std::uint64_t IntegerC = bitOf(SQL_C_UTINYINT) | bitOf(SQL_C_UBIGINT) | bitOf(SQL_C_STINYINT) |
                                   bitOf(SQL_C_SBIGINT) | bitOf(SQL_C_ULONG) | bitOf(SQL_C_USHORT) |
                                   bitOf(SQL_C_SLONG) | bitOf(SQL_C_SSHORT) | bitOf(SQL_C_TINYINT) | bitOf(SQL_C_LONG) |
                                   bitOf(SQL_C_SHORT);
constexpr std::uint64_t NumberC =
    IntegerC | bitOf(SQL_C_BIT) | bitOf(SQL_C_NUMERIC) | bitOf(SQL_C_FLOAT) | bitOf(SQL_C_DOUBLE);
// The intervals of one field, year to second. One number can express such a value, which is why
// exact numeric columns accept them.
constexpr std::uint64_t SingleFieldC = bitsOfRange(101, 106);
// Year-month and day-time intervals are kept as separate sets because no interval column may be
// fetched as an interval of the other kind.
constexpr std::uint64_t YearMonthC = bitOf(101) | bitOf(102) | bitOf(107);
constexpr std::uint64_t DayTimeC = bitsOfRange(103, 106) | bitsOfRange(108, 113);

// The C types a column of an SQL type may be fetched as.
std::uint64_t columnTargets(int sqlType, bool longCharacters) {
    switch (sqlType) {
    case BaseSqlLongChar1:
    case BaseSqlLongChar2:
    case BaseSqlLongChar3:
        // Without the driver's word these values have no character form here: only the raw
        // copy is certain to deliver them.
        return longCharacters ? AllC : bitOf(SQL_C_BINARY);
    case BaseSqlDriverText:
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR:
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR:
        // Character data can hold the written form of any type, so every known C type is
        // permitted. Only the types are judged here, not whether a particular value can be read.
        return AllC;
    case SQL_GUID:
        return AlwaysC | bitOf(SQL_C_GUID);
    case SQL_BIT:
    case SQL_FLOAT:
    case SQL_REAL:
    case SQL_DOUBLE:
        // Bit and floating-point columns convert to numbers but, unlike the exact types below, not
        // to intervals.
        return AlwaysC | NumberC;
    case SQL_NUMERIC:
    case SQL_DECIMAL:
    case SQL_INTEGER:
    case SQL_SMALLINT:
    case SQL_TINYINT:
    case SQL_BIGINT:
        return AlwaysC | NumberC | SingleFieldC;
    case SQL_TYPE_DATE:
        // A date can be fetched as a timestamp but not as a time, since it has no time part; the
        // time case below mirrors this.
        return AlwaysC | bitOf(SQL_C_TYPE_DATE) | bitOf(SQL_C_TYPE_TIMESTAMP);
    case SQL_TYPE_TIME:
        return AlwaysC | bitOf(SQL_C_TYPE_TIME) | bitOf(SQL_C_TYPE_TIMESTAMP);
    case SQL_TYPE_TIMESTAMP:
        return AlwaysC | bitOf(SQL_C_TYPE_DATE) | bitOf(SQL_C_TYPE_TIME) | bitOf(SQL_C_TYPE_TIMESTAMP);
    case 101:
    case 102:
        // A single-field interval is one count, so integers and SQL_C_NUMERIC can receive it. Bit
        // and floating-point targets are left out.
        return AlwaysC | IntegerC | bitOf(SQL_C_NUMERIC) | YearMonthC;
    case 103:
    case 104:
    case 105:
    case 106:
        return AlwaysC | IntegerC | bitOf(SQL_C_NUMERIC) | DayTimeC;
    case 107:
        // With two fields there is no single number to return, so the integer and numeric targets
        // drop out. The same holds for the day-time types 108 to 113.
        return AlwaysC | YearMonthC;
    case 108:
    case 109:
    case 110:
    case 111:
    case 112:
    case 113:
        return AlwaysC | DayTimeC;
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
        return AlwaysC;
    default:
        // No converter reads a value of a type without a row: refusing it here keeps a fetch
        // from succeeding with nothing written.
        return 0;
    }
}

// Differs from isCharacterSqlType, which reads the row and says true for the long types
// regardless: here they count as character data only with longCharacters.
bool isCharacterTarget(int sqlType, bool longCharacters) {
    switch (sqlType) {
    case BaseSqlLongChar1:
    case BaseSqlLongChar2:
    case BaseSqlLongChar3:
        return longCharacters;
    case BaseSqlDriverText:
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR:
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR:
        return true;
    default:
        return false;
    }
}

// Codes 2 to 8 run from SQL_NUMERIC to SQL_DOUBLE. The bit, tiny and big integer types have
// negative codes and are named one by one.
bool isNumberSqlType(int t) { return t == SQL_BIT || t == SQL_TINYINT || t == SQL_BIGINT || (t >= 2 && t <= 8); }
// Stops at 5, SQL_SMALLINT, which leaves out the floating-point codes 6 to 8; SQL_BIT is left out
// as well.
bool isExactSqlType(int t) { return t == SQL_TINYINT || t == SQL_BIGINT || (t >= 2 && t <= 5); }
bool isYearMonthType(int t) { return t == 101 || t == 102 || t == 107; }
bool isDayTimeType(int t) { return (t >= 103 && t <= 106) || (t >= 108 && t <= 113); }

} // namespace

// Works in place and keeps the value the same. Digits "00120" with integerDigits 4 mean 12: two
// leading zeros and one trailing zero go, leaving "12" with integerDigits 2.
void normalizeDecimalDigits(DecimalDigitsValue& value) {
    char* d = value.digits();
    std::uint16_t start = 0;
    while (start < value.digitCount && d[start] == '0') {
        ++start;
    }
    std::uint16_t end = value.digitCount;
    // Trailing zeros lie after the last significant digit, so dropping them changes only the
    // count, never integerDigits. The bound at start keeps the index in range when all digits were
    // zeros.
    while (end > start && d[end - 1] == '0') {
        --end;
    }
    // Reached with no digits or only zeros. setZero also clears the sign, so a negative zero does
    // not survive.
    if (start == end) {
        value.setZero();
        return;
    }
    // The ranges may overlap, hence memmove. Each leading zero removed moves the point one place,
    // which integerDigits has to follow.
    if (start != 0) {
        std::memmove(d, d + start, end - start);
        value.integerDigits = static_cast<std::int16_t>(value.integerDigits - start);
    }
    value.digitCount = static_cast<std::uint16_t>(end - start);
}

// Bytes 01 23 4D with scale 2 give digits 01234 and integerDigits 5 - 2 = 3; normalizing leaves
// "1234" with integerDigits 2, and the low nibble D makes it -12.34. The caller must provide room
// for the digits behind the structure, up to MaxDigits of them.
void unpackDecimal(const unsigned char* bytes, std::size_t byteCount, std::int32_t scale, DecimalDigitsValue& out) {
    out.negative = 0;
    out.approximate = 0;
    // Without this test the digit count 2 * 0 - 1 would wrap around, and the sign would be read
    // before the first byte.
    if (byteCount == 0) {
        out.setZero();
        return;
    }
    std::size_t digitCount = 2 * byteCount - 1;
    // Digits beyond the limit are cut at the low end, so only the least significant ones are lost.
    if (digitCount > DecimalDigitsValue::MaxDigits) {
        digitCount = DecimalDigitsValue::MaxDigits;
    }
    char* d = out.digits();
    for (std::size_t i = 0; i < digitCount; ++i) {
        unsigned nibble = (i % 2 == 0) ? bytes[i / 2] >> 4 : bytes[i / 2] & 0x0F;
        // A nibble from A to F is no decimal digit and becomes 9, so the buffer holds nothing but
        // ASCII digits.
        d[i] = static_cast<char>('0' + (nibble > 9 ? 9 : nibble));
    }
    out.digitCount = static_cast<std::uint16_t>(digitCount);
    // Computed from the full digit count, not the capped one, so that cutting low digits leaves
    // the magnitude intact.
    out.integerDigits = static_cast<std::int16_t>(static_cast<std::int32_t>(2 * byteCount - 1) - scale);
    normalizeDecimalDigits(out);
    // Must follow the normalization: isZero recognizes only the single digit "0", and a zero must
    // stay without a sign.
    out.negative = (bytes[byteCount - 1] & 0x0F) == 0x0D && !out.isZero();
}

// The result feeds intervalFieldMask, which refuses the 0 given for other types. Type 110, day to
// second, becomes code 10 and then mask 15.
int intervalCodeOfType(int type) { return type >= 101 && type <= 113 ? type - 100 : 0; }

// On failure neither output is written, so the caller must test the result before using them.
int intervalFieldMask(int code, int* kind, std::uint32_t* mask) {
    // Indexed by code, with entry 0 as filler. Each mask is the sum of the field bits: code 8, day
    // to hour, is 8 + 4 = 12, and code 12, hour to second, is 4 + 2 + 1 = 7.
    static constexpr std::uint8_t masks[14] = {0, 32, 16, 8, 4, 2, 1, 48, 12, 14, 15, 6, 7, 3};
    if (code < 1 || code > 13) {
        return 1;
    }
    *mask = masks[code];
    *kind = (code == 1 || code == 2 || code == 7) ? BaseIntervalYearMonth : BaseIntervalDayTime;
    return 0;
}

const BaseSqlTypeRow* sqlTypeRow(int sqlType) {
    for (const BaseSqlTypeRow& row : sqlTypeRows) {
        if (row.sqlType == sqlType) {
            return &row;
        }
    }
    return nullptr;
}

// In this and the next two functions a type without a row answers false, as the null test comes
// before the flag is read.
bool isPiecewiseSqlType(int sqlType) {
    const BaseSqlTypeRow* row = sqlTypeRow(sqlType);
    return row && row->piecewise;
}
bool isCharacterSqlType(int sqlType) {
    const BaseSqlTypeRow* row = sqlTypeRow(sqlType);
    return row && row->character;
}
bool isRawCopySqlType(int sqlType) {
    const BaseSqlTypeRow* row = sqlTypeRow(sqlType);
    return row && row->rawCopy;
}

ValueClass valueClassOfSqlType(int sqlType, bool isUnsigned) {
    const BaseSqlTypeRow* row = sqlTypeRow(sqlType);
    if (!row) {
        return ValueClass::Text;
    }
    // Types without a signed and an unsigned form carry the same class in both fields, so the flag
    // has no effect on them: SQL_INTEGER changes from Integer to UInteger, SQL_DOUBLE stays
    // Double.
    return isUnsigned ? row->unsignedValueClass : row->valueClass;
}

// When the result is false, the output is left untouched. SQL_C_DEFAULT and SQL_ARD_TYPE also end
// there, so they have to be resolved before the call.
bool valueClassOfCType(int cType, bool sqlTypeIsUnsigned, ValueClass* out) {
    switch (cType) {
    case SQL_C_UTINYINT:
        *out = ValueClass::UTinyInt;
        return true;
    case SQL_C_UBIGINT:
        *out = ValueClass::UBigInt;
        return true;
    case SQL_C_STINYINT:
        *out = ValueClass::TinyInt;
        return true;
    case SQL_C_SBIGINT:
        *out = ValueClass::BigInt;
        return true;
    case SQL_C_ULONG:
        *out = ValueClass::UInteger;
        return true;
    case SQL_C_USHORT:
        *out = ValueClass::USmallInt;
        return true;
    case SQL_C_SLONG:
        *out = ValueClass::Integer;
        return true;
    case SQL_C_SSHORT:
        *out = ValueClass::SmallInt;
        return true;
    case SQL_C_GUID:
        *out = ValueClass::Guid;
        return true;
    case SQL_C_BIT:
        *out = ValueClass::Bit;
        return true;
    // SQL_C_TINYINT, SQL_C_LONG and SQL_C_SHORT do not state a sign, so they take it from the SQL
    // type. The explicit signed and unsigned C types above ignore that argument.
    case SQL_C_TINYINT:
        *out = sqlTypeIsUnsigned ? ValueClass::UTinyInt : ValueClass::TinyInt;
        return true;
    case SQL_C_NUMERIC:
        *out = ValueClass::DecimalDigits;
        return true;
    case SQL_C_LONG:
        *out = sqlTypeIsUnsigned ? ValueClass::UInteger : ValueClass::Integer;
        return true;
    case SQL_C_SHORT:
        *out = sqlTypeIsUnsigned ? ValueClass::USmallInt : ValueClass::SmallInt;
        return true;
    case SQL_C_FLOAT:
        *out = ValueClass::Real;
        return true;
    case SQL_C_DOUBLE:
        *out = ValueClass::Double;
        return true;
    case SQL_C_TYPE_DATE:
        *out = ValueClass::Date;
        return true;
    case SQL_C_TYPE_TIME:
        *out = ValueClass::Time;
        return true;
    case SQL_C_TYPE_TIMESTAMP:
        *out = ValueClass::Timestamp;
        return true;
    case SQL_C_CHAR:
    case SQL_C_WCHAR:
    case BaseCTypeCharNoNul:
    case BaseCTypeWCharNoNul:
        *out = ValueClass::Text;
        return true;
    case SQL_C_BINARY:
        *out = ValueClass::Binary;
        return true;
    default:
        return false;
    }
}

SQLSMALLINT defaultCTypeForSqlType(int sqlType, bool narrowApplication) {
    const BaseSqlTypeRow* row = sqlTypeRow(sqlType);
    if (!row) {
        // Matches the Text class that valueClassOfSqlType gives a type without a row.
        return SQL_C_CHAR;
    }
    // The two defaults differ only for the three wide character types, where a narrow application
    // gets SQL_C_CHAR instead of SQL_C_WCHAR.
    return narrowApplication ? row->narrowDefaultCType : row->defaultCType;
}

namespace {
// bitOf at run time, asked once per value read: a table over the dense run of C type
// numbers, a search only for the few outside it.
constexpr int FirstDenseCType = SQL_C_UTINYINT;
// The last interval type. SQL_ARD_TYPE and the framework's own 8001 and 8002 lie outside the run
// and take the search.
constexpr int LastDenseCType = 113;
struct DenseCTypeBits {
    std::uint64_t bits[LastDenseCType - FirstDenseCType + 1] = {};
};
// Filled from bitOf at compile time, so table and search cannot disagree. Numbers in the run that
// are no C type, such as 3, keep 0.
constexpr DenseCTypeBits makeDenseCTypeBits() {
    DenseCTypeBits table;
    for (int t = FirstDenseCType; t <= LastDenseCType; ++t) {
        table.bits[t - FirstDenseCType] = bitOf(t);
    }
    return table;
}
constexpr DenseCTypeBits denseCTypeBits = makeDenseCTypeBits();
std::uint64_t cTypeBit(int cType) {
    if (cType >= FirstDenseCType && cType <= LastDenseCType) {
        return denseCTypeBits.bits[cType - FirstDenseCType];
    }
    return bitOf(cType);
}
} // namespace

// An unknown C type has no bit and an unknown SQL type has an empty set, so either one is enough
// to refuse the pair.
bool columnConversionAllowed(int sqlType, int cType, bool longCharacters) {
    std::uint64_t bit = cTypeBit(cType);
    return bit != 0 && (columnTargets(sqlType, longCharacters) & bit) != 0;
}

// Not the reverse of the column rule: the tests run in order, and each relies on the earlier ones
// having returned.
bool parameterConversionAllowed(int cType, int sqlType, bool longCharacters) {
    // Has to come first, since the switch below would let character C types and SQL_C_DEFAULT
    // through. Without longCharacters both are refused here.
    if (isLongCharacterType(sqlType) && !longCharacters) {
        return cType == SQL_C_BINARY;
    }
    switch (cType) {
    case SQL_C_CHAR:
    case SQL_C_WCHAR:
    case SQL_C_BINARY:
    case SQL_C_DEFAULT:
        return true;
    default:
        break;
    }
    // The types without a terminator and SQL_ARD_TYPE have bits because columns may use them, so
    // they must be named here. The test must precede the character one, which accepts whatever C
    // type reaches it.
    if (bitOf(cType) == 0 || cType == SQL_ARD_TYPE || cType == BaseCTypeCharNoNul || cType == BaseCTypeWCharNoNul) {
        return false;
    }
    if (isCharacterTarget(sqlType, longCharacters)) {
        return true;
    }
    // One number can fill one interval field, so types 101 to 106 are accepted, while intervals of
    // several fields, such as 107, are not.
    if (bitOf(cType) & (IntegerC | bitOf(SQL_C_NUMERIC))) {
        return isNumberSqlType(sqlType) || (sqlType >= 101 && sqlType <= 106);
    }
    switch (cType) {
    case SQL_C_BIT:
    case SQL_C_FLOAT:
    case SQL_C_DOUBLE:
        return isNumberSqlType(sqlType);
    case SQL_C_GUID:
        return sqlType == SQL_GUID;
    case SQL_C_TYPE_DATE:
        return sqlType == SQL_TYPE_DATE || sqlType == SQL_TYPE_TIMESTAMP;
    case SQL_C_TYPE_TIME:
        return sqlType == SQL_TYPE_TIME || sqlType == SQL_TYPE_TIMESTAMP;
    case SQL_C_TYPE_TIMESTAMP:
        // A timestamp may be sent as a date or a time as well, whereas a date cannot become a
        // time, nor a time a date.
        return sqlType == SQL_TYPE_DATE || sqlType == SQL_TYPE_TIME || sqlType == SQL_TYPE_TIMESTAMP;
    case 101:
    case 102:
        // An interval of one field may be sent as an exact number, never as bit or floating point,
        // or as any interval of its own kind, including those of several fields.
        return isExactSqlType(sqlType) || isYearMonthType(sqlType);
    case 103:
    case 104:
    case 105:
    case 106:
        return isExactSqlType(sqlType) || isDayTimeType(sqlType);
    case 107:
        return isYearMonthType(sqlType);
    default:
        // Only the day-time C types of several fields get this far, and they go to day-time
        // intervals alone.
        return cType >= 108 && cType <= 113 && isDayTimeType(sqlType);
    }
}

int checkColumnConversion(int column, int sqlType, int cType, bool longCharacters) {
    if (columnConversionAllowed(sqlType, cType, longCharacters)) {
        return 0;
    }
    // The parameters go out as column, SQL type, C type. The parameter check below puts the C type
    // before the SQL type, following the direction of the conversion, so the two messages number
    // their types differently.
    postMessageError(BaseMsgColumnConversion)
        ->setSqlState(ZuSqlStateIndex::S07006)
        ->addSignedParam(column)
        ->addSignedParam(sqlType)
        ->addSignedParam(cType);
    return 1;
}

int checkParameterConversion(int parameter, int cType, int sqlType, bool longCharacters) {
    if (parameterConversionAllowed(cType, sqlType, longCharacters)) {
        return 0;
    }
    postMessageError(BaseMsgParameterConversion)
        ->setSqlState(ZuSqlStateIndex::S07006)
        ->addSignedParam(parameter)
        ->addSignedParam(cType)
        ->addSignedParam(sqlType);
    return 1;
}
