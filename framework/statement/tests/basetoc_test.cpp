/*
 * Converts single column values into the C types an application can ask for and checks what is
 * left behind: return code, bytes, length and diagnostic states. Most tests are tables, each row
 * of which becomes a column description, a value and an output description over a guarded buffer.
 * Calls to convertValueToC test the conversion itself; calls to convertColumnToC add the column
 * number, encodings and piece state. When a value is read in pieces, one state passes through all
 * the calls and is advanced between them. Taking the result empties the record list, so each check
 * sees just the records added since the previous one.
 */
#include "basetoc.h"

#include "convtest.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>

namespace {

using namespace convtest;

// A row's name as a test name: the minus of a number or of its exponent is spelt out
// ("-1e-40" reads "minus1eminus40", "utf-8" stays "utf_8"), every other run of characters that
// is not a letter or digit becomes one underscore, and a bare number, which would read as the
// row's index, is called a value.
std::string rowName(const char* name) {
    // The character functions are defined for unsigned char values, so a char that may be negative
    // is cast first.
    auto digit = [](char ch) { return std::isdigit(static_cast<unsigned char>(ch)) != 0; };
    std::string out;
    for (const char* p = name; *p; ++p) {
        if (std::isalnum(static_cast<unsigned char>(*p))) {
            out += *p;
            continue;
        }
        // The distance check keeps p[-2] inside the name. In "1e-40" the minus is at position 2,
        // after 'e' and the digit '1', so it counts as an exponent's sign.
        const bool exponent = p - name >= 2 && p[-1] == 'e' && digit(p[-2]);
        // Reading p[1] is fine even at the last character, where it is the terminator and no
        // digit. In "utf-8" a digit follows, but the output ends in 'f' and there is no exponent,
        // so the minus becomes an underscore.
        if (*p == '-' && digit(p[1]) && (out.empty() || out.back() == '_' || exponent)) {
            out += "minus";
        } else if (!out.empty() && out.back() != '_') {
            // Reached only when the output does not already end in an underscore, so "4, 2" and
            // "4,2" both give "4_2", and no name starts with one.
            out += '_';
        }
    }
    // A name that ends in punctuation would otherwise keep a trailing underscore.
    while (!out.empty() && out.back() == '_') {
        out.pop_back();
    }
    // "1200" becomes "value1200", while "12.50" is already "12_50" and stays. An empty output
    // passes this test too and becomes "value", so the result is never empty.
    if (out.find_first_not_of("0123456789") == std::string::npos) {
        out = "value" + out;
    }
    return out;
}

// Three 16-bit fields without padding, 6 bytes in all, which is the size the Date values below
// announce.
struct DateS {
    std::int16_t y;
    std::uint16_t m, d;
};
// Also 6 bytes without padding, and copied by its bytes like the date.
struct TimeS {
    std::uint16_t h, m, s;
};

// valueFor returns pointers to these constants, so they need static storage.
const std::int32_t one = 1;
const double oneDouble = 1.0;
const unsigned char bitOne = 1;
const DateS aDate{2021, 3, 4};
const TimeS aTime{5, 6, 7};
const SQL_TIMESTAMP_STRUCT aTimestamp{2021, 3, 4, 5, 6, 7, 0};
const SQL_TIMESTAMP_STRUCT halfSecond{2021, 3, 4, 5, 6, 7, 500000000};
// The same GUID as guidText. The first three parts are integers in the machine's byte order, so
// its bytes in memory need not follow the order of the text's digits.
const SQLGUID aGuid{0x01234567, 0x89AB, 0xCDEF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
const unsigned char someBytes[] = {0x01, 0xAB};
const char guidText[] = "01234567-89AB-CDEF-0123-456789ABCDEF";

// A text of the interval kind that a C type reads.
const char* intervalText(int type) {
    // SQL and C interval types share these codes, so one function serves both: valueFor passes the
    // column's type for interval columns and the C type for character columns.
    switch (type) {
    case 107:
        return "1-02";
    case 108:
        return "1 02";
    case 109:
        return "1 02:03";
    case 110:
        return "1 02:03:04";
    case 111:
        return "02:03";
    case 112:
        return "02:03:04";
    case 113:
        return "03:04";
    default:
        // A plain number is enough for the kinds with a single field, such as 101 to 106.
        return "12";
    }
}

// A value of the column's type that every C type the column allows can take.
BaseColumnValue valueFor(int sqlType, int cType, DecimalDigitsScratch& digits) {
    // The value returned points at a static constant, a literal or into digits, so the caller must
    // keep digits alive for as long as the value is used.
    switch (sqlType) {
    case SQL_INTEGER:
    case SQL_SMALLINT:
    case SQL_TINYINT:
    case SQL_BIGINT:
        // All four integer types get a 4-byte Integer whatever their own width. One is small
        // enough for each numeric target, a bit included.
        return {ValueClass::Integer, &one, 4};
    case SQL_NUMERIC:
    case SQL_DECIMAL: {
        // Starting from a zero leaves the other fields describing a well-formed number; replacing
        // its first digit then turns it into 1. The length has to be taken after that, from the
        // finished value.
        DecimalDigitsValue& v = digits.value();
        v.setZero();
        v.digits()[0] = '1';
        v.approximate = 0;
        return {ValueClass::DecimalDigits, &v, v.byteLength()};
    }
    case SQL_BIT:
        return {ValueClass::Bit, &bitOne, 1};
    case SQL_FLOAT:
    case SQL_REAL:
    case SQL_DOUBLE:
        return {ValueClass::Double, &oneDouble, 8};
    case SQL_TYPE_DATE:
        return {ValueClass::Date, &aDate, 6};
    case SQL_TYPE_TIME:
        return {ValueClass::Time, &aTime, 6};
    case SQL_TYPE_TIMESTAMP:
        return {ValueClass::Timestamp, &aTimestamp, 16};
    case SQL_GUID:
        return {ValueClass::Guid, &aGuid, 16};
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
        return {ValueClass::Binary, someBytes, 2};
    default:
        break;
    }
    // An interval column delivers text of its own kind, whichever C type is asked for.
    if (sqlType >= 101 && sqlType <= 113) {
        const char* t = intervalText(sqlType);
        return {ValueClass::Text, t, std::strlen(t)};
    }
    // Character data: text that the C type reads.
    const char* t = "12";
    // One full timestamp serves all three targets. A date or a time takes only part of it, which
    // is one reason the pair test accepts warnings.
    if (cType == SQL_C_TYPE_DATE || cType == SQL_C_TYPE_TIME || cType == SQL_C_TYPE_TIMESTAMP) {
        t = "2021-03-04 05:06:07";
    } else if (cType == SQL_C_GUID) {
        t = guidText;
    } else if (cType >= 101 && cType <= 113) {
        // Here the target decides the form of the text, because a character column has no interval
        // kind of its own.
        t = intervalText(cType);
    } else if (cType == SQL_C_BIT) {
        // The default "12" is no bit value, so this target needs a text of its own.
        t = "1";
    }
    // The length leaves out the terminator, as with text delivered by a driver.
    return {ValueClass::Text, t, std::strlen(t)};
}

// Wider than valueFor's cases on purpose: 5000 has no case there and falls through to the
// character text.
const int sqlTypes[] = {SQL_CHAR,
                        SQL_VARCHAR,
                        SQL_LONGVARCHAR,
                        SQL_WCHAR,
                        SQL_WVARCHAR,
                        SQL_WLONGVARCHAR,
                        BaseSqlLongChar1,
                        BaseSqlLongChar3,
                        BaseSqlDriverText,
                        SQL_GUID,
                        SQL_BIT,
                        SQL_TINYINT,
                        SQL_SMALLINT,
                        SQL_INTEGER,
                        SQL_BIGINT,
                        SQL_NUMERIC,
                        SQL_DECIMAL,
                        SQL_FLOAT,
                        SQL_REAL,
                        SQL_DOUBLE,
                        SQL_TYPE_DATE,
                        SQL_TYPE_TIME,
                        SQL_TYPE_TIMESTAMP,
                        SQL_BINARY,
                        SQL_VARBINARY,
                        SQL_LONGVARBINARY,
                        101,
                        102,
                        103,
                        106,
                        107,
                        108,
                        110,
                        113,
                        5000};
// Includes entries that are no ordinary targets: SQL_C_DEFAULT, which the pair test resolves
// itself, SQL_ARD_TYPE, which it expects to be refused, and 9999.
const int cTypes[] = {SQL_C_CHAR,
                      SQL_C_WCHAR,
                      BaseCTypeCharNoNul,
                      BaseCTypeWCharNoNul,
                      SQL_C_BINARY,
                      SQL_C_DEFAULT,
                      SQL_C_BIT,
                      SQL_C_TINYINT,
                      SQL_C_STINYINT,
                      SQL_C_UTINYINT,
                      SQL_C_SHORT,
                      SQL_C_SSHORT,
                      SQL_C_USHORT,
                      SQL_C_LONG,
                      SQL_C_SLONG,
                      SQL_C_ULONG,
                      SQL_C_SBIGINT,
                      SQL_C_UBIGINT,
                      SQL_C_FLOAT,
                      SQL_C_DOUBLE,
                      SQL_C_NUMERIC,
                      SQL_C_TYPE_DATE,
                      SQL_C_TYPE_TIME,
                      SQL_C_TYPE_TIMESTAMP,
                      SQL_C_GUID,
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
                      SQL_ARD_TYPE,
                      9999};

// Adds nothing to its base; it gives the tests that are not tables a common name.
class ColumnToC : public ConversionTest {};

// Every pair: a permitted one converts inside its buffer with no error; any other answers
// 07006 and leaves buffer and length alone.
TEST_F(ColumnToC, EveryPairConvertsOrAnswersRestricted) {
    for (int sqlType : sqlTypes) {
        for (int cType : cTypes) {
            // Declared before the value, since for decimal columns the value points into it.
            DecimalDigitsScratch digits;
            BaseColumnValue value = valueFor(sqlType, cType, digits);
            BaseColumnInfo column;
            column.sqlType = static_cast<SQLSMALLINT>(sqlType);
            column.lengthOrPrecision = 10;
            // 80 bytes hold any of these values in any of the forms, so a cut or a size error
            // cannot hide the answer under test.
            Guarded buffer(80);
            SQLLEN length = -12345;
            BaseCOutput out{static_cast<SQLSMALLINT>(cType), buffer.data(), 80, &length};
            // The rule is asked about the type the column stands for, not about the placeholder
            // SQL_C_DEFAULT.
            const int effective = cType == SQL_C_DEFAULT ? defaultCTypeForSqlType(sqlType, false) : cType;
            // The expectation comes from the library's own rule, so the test shows that converter
            // and rule agree, not that the rule itself is right. SQL_ARD_TYPE names no concrete
            // type and is ruled out separately.
            const bool allowed = columnConversionAllowed(sqlType, effective, false) && effective != SQL_ARD_TYPE;
            int rc = convertValueToC(cx, column, value, out, nullptr);
            std::string states = result();
            SCOPED_TRACE("sql " + std::to_string(sqlType) + " c " + std::to_string(cType));
            EXPECT_TRUE(buffer.guardsIntact());
            if (allowed) {
                EXPECT_EQ(rc, 0) << states;
                // Rejects anything in the result but states, warning marks and blanks.
                EXPECT_EQ(states.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ! "), std::string::npos);
                EXPECT_EQ(states.find("07006"), std::string::npos) << states;
                // The exclamation mark sets a warning apart from an error, so an allowed pair may
                // end in warnings but not in an error.
                EXPECT_TRUE(states.empty() || states.back() == '!') << states;
                EXPECT_GE(length, 0);
            } else {
                EXPECT_EQ(rc, 1);
                EXPECT_EQ(states, "07006");
                // A refusal has to come before anything is written: the buffer keeps its fill and
                // the length its starting value.
                EXPECT_TRUE(buffer.untouched());
                EXPECT_EQ(length, -12345);
            }
        }
    }
}

// The same column is asked three times: as characters without the setting, which is refused, as
// bytes, which works regardless, and as characters with the setting, which works.
TEST_F(ColumnToC, LongCharactersConvertOnlyWhenTheDriverSaysSo) {
    BaseColumnInfo column;
    column.sqlType = BaseSqlLongChar2;
    BaseColumnValue value{ValueClass::Text, "abc", 3};
    Guarded buffer(8);
    SQLLEN length = -1;
    BaseCOutput out{SQL_C_CHAR, buffer.data(), 8, &length};
    EXPECT_EQ(convertValueToC(cx, column, value, out, nullptr), 1);
    EXPECT_EQ(result(), "07006");
    EXPECT_TRUE(buffer.untouched());

    // The refused call left buffer and length alone, so both can be used again. Bytes get no
    // terminator, hence 3 and not 4 below.
    out.cType = SQL_C_BINARY;
    EXPECT_EQ(convertValueToC(cx, column, value, out, nullptr), 0);
    EXPECT_EQ(length, 3);
    EXPECT_EQ(buffer.text(3), "abc");

    cx.longCharacters = true;
    out.cType = SQL_C_CHAR;
    EXPECT_EQ(convertValueToC(cx, column, value, out, nullptr), 0);
    // The explicit 4 keeps the terminator in the expected string; built from the literal alone, it
    // would end at the zero.
    EXPECT_EQ(buffer.text(4), std::string("abc\0", 4));
    EXPECT_TRUE(buffer.guardsIntact());
}

// ---- single values ---------------------------------------------------------------------

struct TextCase {
    // One conversion of one value, with everything expected of it. The value is kept as raw bytes,
    // so that one field can hold text, numbers and structures alike.
    const char* name;
    int sqlType;
    ValueClass valueClass;
    std::string value;
    int cType;
    SQLLEN bufferLength;
    int rc;
    std::string bytes; // the buffer from its start
    // The length of the whole value where text or hex digits are cut, so "abcdef" in 4 bytes still
    // reports 6. A row that fails has -7 here, the test's starting value, because the variable
    // must stay unwritten.
    SQLLEN length;
    const char* states;
    // Stands last with a default, so rows for which the scale does not matter can leave it out.
    SQLSMALLINT scale = 0;
};

// gtest finds this by the argument's type and prints the name instead of dumping the structure's
// bytes. It must therefore stay in the same namespace as the type.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

std::string le(const char16_t* s) { return utf16le(s); }
// This helper and the next give a number's bytes as they lie in memory, the form in which a
// value's data is read.
std::string i32(std::int32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
std::string f64(double v) { return std::string(reinterpret_cast<const char*>(&v), 8); }
// Builds a decimal value as one block of bytes: the header, then the digits. integerDigits places
// the point: 2 with "125" is 12.5, 4 with "12" is 1200, 0 with "5" is 0.5 and -1 with "5" is 0.05.
std::string digitsValue(std::int16_t integerDigits, const char* d, bool negative = false) {
    DecimalDigitsValue v{integerDigits, static_cast<std::uint16_t>(std::strlen(d)), negative, 0};
    // The digits follow the header directly and without a terminator; their count is in the
    // header.
    return std::string(reinterpret_cast<const char*>(&v), sizeof v) + d;
}
std::string bytesOf(const void* p, std::size_t n) { return std::string(static_cast<const char*>(p), n); }

// Sign and 19 digits make 20 characters, so 21 bytes are an exact fit with the terminator.
const std::int64_t lowestBigint = std::numeric_limits<std::int64_t>::min();
const std::int64_t highestBigint = std::numeric_limits<std::int64_t>::max();
const std::int16_t someSmallint = -32000;

// The time defaults to 05:06:07, so that rows about fractions can share stampText. The fraction
// counts billionths of a second: 3000000 at scale 3 reads ".003".
std::string stamp(std::int16_t year, std::uint16_t month, std::uint16_t day, std::uint32_t fraction,
                  std::uint16_t hour = 5, std::uint16_t minute = 6, std::uint16_t second = 7) {
    const SQL_TIMESTAMP_STRUCT t{year, month, day, hour, minute, second, fraction};
    return bytesOf(&t, sizeof t);
}
std::string day(std::int16_t year, std::uint16_t month, std::uint16_t d) {
    const DateS v{year, month, d};
    return bytesOf(&v, sizeof v);
}
// 19 characters, so 20 bytes is the least room for a terminated timestamp. With 19 the conversion
// fails with 22003, whereas a fraction that does not fit costs a warning.
const char stampText[] = "2021-03-04 05:06:07";

// Many rows come in pairs around an exact fit. Two bytes as hex need 4 digits and a terminator: 5
// bytes hold "01AB", while 4 hold "01", since a byte's two digits are never separated. Numbers may
// lose fraction digits but not integer digits: "12.50" in 4 bytes becomes "12." with a warning,
// 125 in 3 bytes is refused. A timestamp that loses part of its fraction reports the shortened
// length, unlike cut text, which reports the full one.
const TextCase textCases[] = {
    {"binary as hex cut", SQL_VARBINARY, ValueClass::Binary, "\x01\xAB", SQL_C_CHAR, 4, 0, std::string("01\0", 3), 4,
     "01004!"},
    {"binary as hex", SQL_VARBINARY, ValueClass::Binary, "\x01\xAB", SQL_C_CHAR, 5, 0, std::string("01AB\0", 5), 4, ""},
    {"binary as wide hex", SQL_BINARY, ValueClass::Binary, "\x01\xAB", SQL_C_WCHAR, 10, 0, le(u"01AB") + '\0' + '\0', 8,
     ""},
    {"binary as wide hex cut", SQL_BINARY, ValueClass::Binary, "\x01\xAB", SQL_C_WCHAR, 9, 0, le(u"01") + '\0' + '\0',
     8, "01004!"},
    {"date needs 11", SQL_TYPE_DATE, ValueClass::Date, bytesOf(&aDate, 6), SQL_C_CHAR, 10, 1, "", -7, "22003"},
    {"date", SQL_TYPE_DATE, ValueClass::Date, bytesOf(&aDate, 6), SQL_C_CHAR, 11, 0, std::string("2021-03-04\0", 11),
     10, ""},
    {"date wide needs 22", SQL_TYPE_DATE, ValueClass::Date, bytesOf(&aDate, 6), SQL_C_WCHAR, 21, 1, "", -7, "22003"},
    {"date wide", SQL_TYPE_DATE, ValueClass::Date, bytesOf(&aDate, 6), SQL_C_WCHAR, 22, 0,
     le(u"2021-03-04") + '\0' + '\0', 20, ""},
    {"time", SQL_TYPE_TIME, ValueClass::Time, bytesOf(&aTime, 6), SQL_C_CHAR, 9, 0, std::string("05:06:07\0", 9), 8,
     ""},
    {"timestamp cut fraction", SQL_TYPE_TIMESTAMP, ValueClass::Timestamp, bytesOf(&halfSecond, 16), SQL_C_CHAR, 20, 0,
     std::string("2021-03-04 05:06:07\0", 20), 19, "01004!", 3},
    {"timestamp fraction", SQL_TYPE_TIMESTAMP, ValueClass::Timestamp, bytesOf(&halfSecond, 16), SQL_C_CHAR, 30, 0,
     std::string("2021-03-04 05:06:07.500\0", 24), 23, "", 3},
    // Each scale with a fraction of exactly that many digits, padded out to it.
    {"timestamp scale 0", SQL_TYPE_TIMESTAMP, ValueClass::Timestamp, stamp(2021, 3, 4, 0), SQL_C_CHAR, 20, 0,
     std::string(stampText) + '\0', 19, "", 0},
    {"timestamp scale 1", SQL_TYPE_TIMESTAMP, ValueClass::Timestamp, stamp(2021, 3, 4, 100000000), SQL_C_CHAR, 30, 0,
     std::string(stampText) + ".1" + '\0', 21, "", 1},
    {"timestamp scale 2", SQL_TYPE_TIMESTAMP, ValueClass::Timestamp, stamp(2021, 3, 4, 120000000), SQL_C_CHAR, 30, 0,
     std::string(stampText) + ".12" + '\0', 22, "", 2},
    {"timestamp scale 3", SQL_TYPE_TIMESTAMP, ValueClass::Timestamp, stamp(2021, 3, 4, 3000000), SQL_C_CHAR, 30, 0,
     std::string(stampText) + ".003" + '\0', 23, "", 3},
    {"timestamp scale 4", SQL_TYPE_TIMESTAMP, ValueClass::Timestamp, stamp(2021, 3, 4, 123400000), SQL_C_CHAR, 30, 0,
     std::string(stampText) + ".1234" + '\0', 24, "", 4},
    {"timestamp scale 5", SQL_TYPE_TIMESTAMP, ValueClass::Timestamp, stamp(2021, 3, 4, 10000), SQL_C_CHAR, 30, 0,
     std::string(stampText) + ".00001" + '\0', 25, "", 5},
    {"timestamp scale 6", SQL_TYPE_TIMESTAMP, ValueClass::Timestamp, stamp(2021, 3, 4, 123456000), SQL_C_CHAR, 30, 0,
     std::string(stampText) + ".123456" + '\0', 26, "", 6},
    {"timestamp scale 7", SQL_TYPE_TIMESTAMP, ValueClass::Timestamp, stamp(2021, 3, 4, 0), SQL_C_CHAR, 30, 0,
     std::string(stampText) + ".0000000" + '\0', 27, "", 7},
    {"timestamp scale 8", SQL_TYPE_TIMESTAMP, ValueClass::Timestamp, stamp(2021, 3, 4, 987654320), SQL_C_CHAR, 30, 0,
     std::string(stampText) + ".98765432" + '\0', 28, "", 8},
    {"timestamp scale 9", SQL_TYPE_TIMESTAMP, ValueClass::Timestamp, stamp(2021, 3, 4, 123456789), SQL_C_CHAR, 30, 0,
     std::string(stampText) + ".123456789" + '\0', 29, "", 9},
    {"timestamp scale 9 zeros", SQL_TYPE_TIMESTAMP, ValueClass::Timestamp, stamp(2021, 3, 4, 0), SQL_C_CHAR, 30, 0,
     std::string(stampText) + ".000000000" + '\0', 29, "", 9},
    // Fractions the scale does not hold, and buffers that do not take the whole text.
    {"timestamp fraction lost at scale 0", SQL_TYPE_TIMESTAMP, ValueClass::Timestamp, stamp(2021, 3, 4, 500000000),
     SQL_C_CHAR, 30, 0, std::string(stampText) + '\0', 19, "01004!", 0},
    {"timestamp fraction longer than its scale", SQL_TYPE_TIMESTAMP, ValueClass::Timestamp,
     stamp(2021, 3, 4, 123456789), SQL_C_CHAR, 30, 0, std::string(stampText) + ".123456789" + '\0', 29, "01004!", 3},
    {"timestamp fraction out of range", SQL_TYPE_TIMESTAMP, ValueClass::Timestamp, stamp(2021, 3, 4, 1000000000),
     SQL_C_CHAR, 30, 0, std::string(stampText) + ".*********" + '\0', 29, "", 9},
    {"timestamp exact fit", SQL_TYPE_TIMESTAMP, ValueClass::Timestamp, bytesOf(&halfSecond, 16), SQL_C_CHAR, 24, 0,
     std::string(stampText) + ".500" + '\0', 23, "", 3},
    {"timestamp one byte short", SQL_TYPE_TIMESTAMP, ValueClass::Timestamp, bytesOf(&halfSecond, 16), SQL_C_CHAR, 23, 0,
     std::string(stampText) + ".50" + '\0', 22, "01004!", 3},
    {"timestamp at scale 9 drops zeros to fit", SQL_TYPE_TIMESTAMP, ValueClass::Timestamp, bytesOf(&halfSecond, 16),
     SQL_C_CHAR, 23, 0, std::string(stampText) + ".50" + '\0', 22, "", 9},
    {"timestamp without room for its scale", SQL_TYPE_TIMESTAMP, ValueClass::Timestamp, stamp(2021, 3, 4, 0),
     SQL_C_CHAR, 20, 0, std::string(stampText) + '\0', 19, "01004!", 3},
    {"timestamp needs 20", SQL_TYPE_TIMESTAMP, ValueClass::Timestamp, stamp(2021, 3, 4, 0), SQL_C_CHAR, 19, 1, "", -7,
     "22003", 0},
    {"timestamp year 1", SQL_TYPE_TIMESTAMP, ValueClass::Timestamp, stamp(1, 1, 1, 0, 0, 0, 0), SQL_C_CHAR, 30, 0,
     std::string("0001-01-01 00:00:00\0", 20), 19, "", 0},
    {"timestamp year 9999", SQL_TYPE_TIMESTAMP, ValueClass::Timestamp, stamp(9999, 12, 31, 999999999, 23, 59, 59),
     SQL_C_CHAR, 30, 0, std::string("9999-12-31 23:59:59.999999999\0", 30), 29, "", 9},
    {"timestamp year 0", SQL_TYPE_TIMESTAMP, ValueClass::Timestamp, stamp(0, 1, 1, 0), SQL_C_CHAR, 30, 1, "", -7,
     "22008", 0},
    {"timestamp on a leap day", SQL_TYPE_TIMESTAMP, ValueClass::Timestamp, stamp(2000, 2, 29, 0), SQL_C_CHAR, 30, 0,
     std::string("2000-02-29 05:06:07\0", 20), 19, "", 0},
    {"timestamp on no leap day", SQL_TYPE_TIMESTAMP, ValueClass::Timestamp, stamp(1900, 2, 29, 0), SQL_C_CHAR, 30, 1,
     "", -7, "22008", 0},
    {"timestamp hour 24 as it is", SQL_TYPE_TIMESTAMP, ValueClass::Timestamp, stamp(2021, 3, 4, 0, 24, 0, 0),
     SQL_C_CHAR, 30, 0, std::string("2021-03-04 24:00:00\0", 20), 19, "", 0},
    {"timestamp no terminator exact fit", SQL_TYPE_TIMESTAMP, ValueClass::Timestamp, bytesOf(&halfSecond, 16),
     BaseCTypeCharNoNul, 23, 0, std::string(stampText) + ".500", 23, "", 3},
    {"timestamp no terminator one byte short", SQL_TYPE_TIMESTAMP, ValueClass::Timestamp, bytesOf(&halfSecond, 16),
     BaseCTypeCharNoNul, 22, 0, std::string(stampText) + ".50", 22, "01004!", 3},
    {"timestamp wide", SQL_TYPE_TIMESTAMP, ValueClass::Timestamp, bytesOf(&halfSecond, 16), SQL_C_WCHAR, 48, 0,
     le(u"2021-03-04 05:06:07.500") + '\0' + '\0', 46, "", 3},
    {"date exact fit no terminator", SQL_TYPE_DATE, ValueClass::Date, bytesOf(&aDate, 6), BaseCTypeCharNoNul, 11, 0,
     "2021-03-04", 10, ""},
    {"date year 1", SQL_TYPE_DATE, ValueClass::Date, day(1, 1, 1), SQL_C_CHAR, 11, 0, std::string("0001-01-01\0", 11),
     10, ""},
    {"date year 9999", SQL_TYPE_DATE, ValueClass::Date, day(9999, 12, 31), SQL_C_CHAR, 11, 0,
     std::string("9999-12-31\0", 11), 10, ""},
    {"date on no day", SQL_TYPE_DATE, ValueClass::Date, day(2021, 4, 31), SQL_C_CHAR, 11, 1, "", -7, "22008"},
    {"time exact fit no terminator", SQL_TYPE_TIME, ValueClass::Time, bytesOf(&aTime, 6), BaseCTypeCharNoNul, 9, 0,
     "05:06:07", 8, ""},
    {"timestamp as a date's text", SQL_TYPE_DATE, ValueClass::Timestamp, bytesOf(&halfSecond, 16), SQL_C_CHAR, 11, 0,
     std::string("2021-03-04\0", 11), 10, ""},
    {"guid short odbc3", SQL_GUID, ValueClass::Guid, bytesOf(&aGuid, 16), SQL_C_CHAR, 20, 1, "", -7, "22001"},
    {"guid", SQL_GUID, ValueClass::Guid, bytesOf(&aGuid, 16), SQL_C_CHAR, 37, 0, std::string(guidText) + '\0', 36, ""},
    {"guid wide", SQL_GUID, ValueClass::Guid, bytesOf(&aGuid, 16), SQL_C_WCHAR, 74, 0,
     le(u"01234567-89AB-CDEF-0123-456789ABCDEF") + '\0' + '\0', 72, ""},
    {"integer", SQL_INTEGER, ValueClass::Integer, i32(-12345), SQL_C_CHAR, 7, 0, std::string("-12345\0", 7), 6, ""},
    {"integer does not fit", SQL_INTEGER, ValueClass::Integer, i32(-12345), SQL_C_CHAR, 6, 1, "", -7, "22003"},
    {"integer wide", SQL_INTEGER, ValueClass::Integer, i32(42), SQL_C_WCHAR, 6, 0, le(u"42") + '\0' + '\0', 4, ""},
    {"integer no terminator", SQL_INTEGER, ValueClass::Integer, i32(42), BaseCTypeCharNoNul, 2, 0, "42", 2, ""},
    {"integer no terminator does not fit", SQL_INTEGER, ValueClass::Integer, i32(42), BaseCTypeCharNoNul, 1, 1, "", -7,
     "22003"},
    {"lowest integer exact fit", SQL_INTEGER, ValueClass::Integer, i32(-2147483647 - 1), SQL_C_CHAR, 12, 0,
     std::string("-2147483648\0", 12), 11, ""},
    {"zero", SQL_INTEGER, ValueClass::Integer, i32(0), SQL_C_CHAR, 2, 0, std::string("0\0", 2), 1, ""},
    {"zero without room", SQL_INTEGER, ValueClass::Integer, i32(0), SQL_C_CHAR, 1, 1, "", -7, "22003"},
    {"lowest bigint", SQL_BIGINT, ValueClass::BigInt, bytesOf(&lowestBigint, 8), SQL_C_CHAR, 21, 0,
     std::string("-9223372036854775808\0", 21), 20, ""},
    {"highest bigint does not fit", SQL_BIGINT, ValueClass::BigInt, bytesOf(&highestBigint, 8), SQL_C_CHAR, 19, 1, "",
     -7, "22003"},
    {"smallint", SQL_SMALLINT, ValueClass::SmallInt, bytesOf(&someSmallint, 2), SQL_C_CHAR, 10, 0,
     std::string("-32000\0", 7), 6, ""},
    {"integer in a decimal column", SQL_DECIMAL, ValueClass::Integer, i32(1200), SQL_C_CHAR, 10, 0,
     std::string("1200\0", 5), 4, "", 2},
    {"double", SQL_DOUBLE, ValueClass::Double, f64(1.5), SQL_C_CHAR, 30, 0, std::string("1.5\0", 4), 3, ""},
    {"double a third", SQL_DOUBLE, ValueClass::Double, f64(1.0 / 3), SQL_C_CHAR, 30, 0,
     std::string(".333333333333333\0", 17), 16, ""},
    {"decimal padded to scale", SQL_DECIMAL, ValueClass::DecimalDigits, digitsValue(2, "125"), SQL_C_CHAR, 10, 0,
     std::string("12.50\0", 6), 5, "", 2},
    {"decimal cut", SQL_DECIMAL, ValueClass::DecimalDigits, digitsValue(2, "125"), SQL_C_CHAR, 4, 0,
     std::string("12.\0", 4), 5, "01004!", 2},
    {"negative decimal", SQL_NUMERIC, ValueClass::DecimalDigits, digitsValue(-1, "5", true), SQL_C_CHAR, 10, 0,
     std::string("-.05\0", 5), 4, ""},
    {"decimal exact fit", SQL_DECIMAL, ValueClass::DecimalDigits, digitsValue(2, "125"), SQL_C_CHAR, 6, 0,
     std::string("12.50\0", 6), 5, "", 2},
    {"decimal without room for its integer digits", SQL_DECIMAL, ValueClass::DecimalDigits, digitsValue(3, "125"),
     SQL_C_CHAR, 3, 1, "", -7, "22003", 2},
    {"decimal zero", SQL_DECIMAL, ValueClass::DecimalDigits, digitsValue(1, "0"), SQL_C_CHAR, 10, 0,
     std::string("0.00\0", 5), 4, "", 2},
    {"decimal below one", SQL_DECIMAL, ValueClass::DecimalDigits, digitsValue(0, "5"), SQL_C_CHAR, 10, 0,
     std::string(".50\0", 4), 3, "", 2},
    {"negative decimal below one", SQL_DECIMAL, ValueClass::DecimalDigits, digitsValue(0, "5", true), SQL_C_CHAR, 10, 0,
     std::string("-0.50\0", 6), 5, "", 2},
    {"decimal with trailing zero digits", SQL_DECIMAL, ValueClass::DecimalDigits, digitsValue(4, "120000"), SQL_C_CHAR,
     12, 0, std::string("1200.00\0", 8), 7, "", 2},
    {"decimal with leading zero digits", SQL_DECIMAL, ValueClass::DecimalDigits, digitsValue(3, "0071"), SQL_C_CHAR, 12,
     0, std::string("7.10\0", 5), 4, "", 2},
    {"decimal longer than its scale", SQL_DECIMAL, ValueClass::DecimalDigits, digitsValue(1, "12345"), SQL_C_CHAR, 12,
     0, std::string("1.2345\0", 7), 6, "", 2},
    {"decimal no terminator", SQL_DECIMAL, ValueClass::DecimalDigits, digitsValue(2, "125"), BaseCTypeCharNoNul, 5, 0,
     "12.50", 5, "", 2},
    // A cut that leaves only zeros of a negative value reads zero, without a sign.
    {"negative decimal cut to zeros", SQL_DECIMAL, ValueClass::DecimalDigits, digitsValue(-2, "4", true), SQL_C_CHAR, 5,
     0, std::string(".00\0", 4), 5, "01004!", 3},
    {"negative decimal cut to no digit", SQL_DECIMAL, ValueClass::DecimalDigits, digitsValue(-2, "4", true), SQL_C_CHAR,
     3, 0, std::string("0\0", 2), 5, "01004!", 3},
    {"negative decimal cut to its integer zero", SQL_DECIMAL, ValueClass::DecimalDigits, digitsValue(0, "4", true),
     SQL_C_CHAR, 3, 0, std::string("0\0", 2), 4, "01004!", 1},
    {"negative double cut to zero", SQL_DOUBLE, ValueClass::Double, f64(-0.5), SQL_C_CHAR, 3, 0, std::string("0\0", 2),
     4, "01004!"},
    {"negative tiny double keeps its digits", SQL_DOUBLE, ValueClass::Double, f64(-2.5e-30), SQL_C_CHAR, 30, 0,
     std::string("-2.5E-30\0", 9), 8, ""},
    {"negative double cut keeps its sign while a digit is left", SQL_DOUBLE, ValueClass::Double, f64(-1.5), SQL_C_CHAR,
     3, 0, std::string("-1\0", 3), 4, "01004!"},
    {"varchar", SQL_VARCHAR, ValueClass::Text, "abcdef", SQL_C_CHAR, 4, 0, std::string("abc\0", 4), 6, "01004!"},
    {"varchar wide", SQL_VARCHAR, ValueClass::Text, "h\xC3\xA9llo", SQL_C_WCHAR, 12, 0, le(u"h\u00e9llo") + '\0' + '\0',
     10, ""},
    {"varchar wide cut", SQL_VARCHAR, ValueClass::Text, "h\xC3\xA9llo", SQL_C_WCHAR, 8, 0,
     le(u"h\u00e9l") + '\0' + '\0', 10, "01004!"},
    {"varchar no terminator", SQL_VARCHAR, ValueClass::Text, "abc", BaseCTypeCharNoNul, 3, 0, "abc", 3, ""},
    {"interval as text", SQL_INTERVAL_DAY, ValueClass::Text, "12", SQL_C_CHAR, 3, 0, std::string("12\0", 3), 2, ""},
};

// Each row of textCases becomes a test of its own, so one failure does not hide the rest.
class ColumnText : public ConversionTest, public ::testing::WithParamInterface<TextCase> {};

// Converts the row's value once, without a piece state, and compares all that a caller can
// observe.
TEST_P(ColumnText, WritesBytesLengthAndStates) {
    const TextCase& c = GetParam();
    BaseColumnInfo column;
    column.sqlType = static_cast<SQLSMALLINT>(c.sqlType);
    column.scale = c.scale;
    column.lengthOrPrecision = 10;
    // The value points into the row's string, which lives as long as the table.
    BaseColumnValue value{c.valueClass, c.value.data(), c.value.size()};
    // Exactly as large as the room announced, so a write even one byte too far lands in the guard.
    Guarded buffer(static_cast<std::size_t>(c.bufferLength));
    SQLLEN length = -7;
    BaseCOutput out{static_cast<SQLSMALLINT>(c.cType), buffer.data(), c.bufferLength, &length};
    EXPECT_EQ(convertValueToC(cx, column, value, out, nullptr), c.rc);
    EXPECT_EQ(result(), c.states);
    EXPECT_EQ(length, c.length);
    EXPECT_TRUE(buffer.guardsIntact());
    if (c.rc == 0) {
        // Compares just the bytes the row lists; what lies behind a short value in the buffer is
        // not examined.
        EXPECT_EQ(buffer.text(c.bytes.size()), c.bytes);
    } else {
        // An error must not leave half a value behind.
        EXPECT_TRUE(buffer.untouched());
    }
}

// The rows have names with blanks and punctuation, which gtest does not accept, so rowName
// rewrites them. Two rows whose names differ in punctuation alone would collide.
INSTANTIATE_TEST_SUITE_P(Cases, ColumnText, ::testing::ValuesIn(textCases),
                         [](const auto& info) { return rowName(info.param.name); });

// The text needs 37 bytes and gets 20. The table's row for the same size expects 22001; under ODBC
// 2 the record is the warning 01004, yet the call still returns 1 and writes nothing.
TEST_F(ColumnToC, GuidTextUnderOdbc2IsAWarningAndFails) {
    cx.odbc2 = true;
    BaseColumnInfo column;
    column.sqlType = SQL_GUID;
    Guarded buffer(20);
    SQLLEN length = -7;
    BaseCOutput out{SQL_C_CHAR, buffer.data(), 20, &length};
    EXPECT_EQ(convertValueToC(cx, column, {ValueClass::Guid, &aGuid, 16}, out, nullptr), 1);
    EXPECT_EQ(result(), "01004!");
    EXPECT_TRUE(buffer.untouched());
}

// At scale 3 the value 12.5 would read "12.500"; with the setting it reads "12.5", and the length
// follows the shorter text.
TEST_F(ColumnToC, TrailingFractionZerosGoWhenAsked) {
    cx.trimFractionZeros = true;
    BaseColumnInfo column;
    column.sqlType = SQL_DECIMAL;
    column.scale = 3;
    // Kept in a variable because the value passed on merely points at these bytes.
    std::string v = digitsValue(2, "125");
    Guarded buffer(10);
    SQLLEN length = 0;
    BaseCOutput out{SQL_C_CHAR, buffer.data(), 10, &length};
    EXPECT_EQ(convertValueToC(cx, column, {ValueClass::DecimalDigits, v.data(), v.size()}, out, nullptr), 0);
    EXPECT_EQ(buffer.text(5), std::string("12.5\0", 5));
    EXPECT_EQ(length, 4);
    // With no fraction digit left the point goes as well: "12", not "12.".
    std::string whole = digitsValue(2, "12");
    EXPECT_EQ(convertValueToC(cx, column, {ValueClass::DecimalDigits, whole.data(), whole.size()}, out, nullptr), 0);
    EXPECT_EQ(buffer.text(3), std::string("12\0", 3));
    EXPECT_TRUE(buffer.guardsIntact());
}

// Floats too large or too small for their plain text carry an exponent, whose zeros are no
// fraction's.
struct TrimCase {
    // A number and the exact text expected of it once fraction zeros are trimmed.
    const char* name;
    int sqlType;
    ValueClass valueClass;
    std::string value;
    std::string text;
    // Matters for the decimal row alone, where a scale of 4 would call for "100.0000".
    SQLSMALLINT scale = 0;
};

// Each text has zeros that must survive: those of the exponents in "1E30" and "2.5E20", the one
// before the point in "120.5" and the integer zeros of "100". Dropping zeros from the end without
// looking for a fraction would turn "1E30" into "1E3".
const TrimCase trimCases[] = {
    {"LargeDouble", SQL_DOUBLE, ValueClass::Double, f64(1.5e30), "1.5E30"},
    {"LargeDoubleOfOneDigit", SQL_DOUBLE, ValueClass::Double, f64(1e30), "1E30"},
    {"SmallDouble", SQL_DOUBLE, ValueClass::Double, f64(-2.5e-30), "-2.5E-30"},
    {"PlainDouble", SQL_DOUBLE, ValueClass::Double, f64(120.5), "120.5"},
    {"RealWithAnExponent", SQL_REAL, ValueClass::Double, f64(2.5e20), "2.5E20"},
    {"DecimalOfZeros", SQL_NUMERIC, ValueClass::DecimalDigits, digitsValue(3, "100"), "100", 4},
};

class TrimmedNumberText : public ConversionTest, public ::testing::WithParamInterface<TrimCase> {};

// Runs with trimming switched on and expects no record at all, since dropping zeros loses nothing.
TEST_P(TrimmedNumberText, KeepsEverythingButTheFractionsZeros) {
    const TrimCase& c = GetParam();
    cx.trimFractionZeros = true;
    BaseColumnInfo column;
    column.sqlType = static_cast<SQLSMALLINT>(c.sqlType);
    column.scale = c.scale;
    Guarded buffer(40);
    SQLLEN length = 0;
    BaseCOutput out{SQL_C_CHAR, buffer.data(), 40, &length};
    EXPECT_EQ(convertValueToC(cx, column, {c.valueClass, c.value.data(), c.value.size()}, out, nullptr), 0);
    EXPECT_EQ(result(), "");
    // One byte more than the text, to take in the terminator.
    EXPECT_EQ(buffer.text(c.text.size() + 1), c.text + '\0');
    EXPECT_EQ(length, SQLLEN(c.text.size()));
    EXPECT_TRUE(buffer.guardsIntact());
}

// These names are already valid test names and need no rewriting.
INSTANTIATE_TEST_SUITE_P(Cases, TrimmedNumberText, ::testing::ValuesIn(trimCases),
                         [](const ::testing::TestParamInfo<TrimCase>& info) { return std::string(info.param.name); });

// ---- SQL_ATTR_MAX_LENGTH ---------------------------------------------------------------

// A character or binary column read as character or binary data under a maximum length: the
// first whole characters (or bytes) within it stand for the value, its length is theirs, and
// only a buffer smaller than they are says 01004. Every other value goes whole.
struct MaxLengthCase {
    // Holds one entry in calls and in lengths for each call the test makes, so the two lists must
    // be equally long.
    const char* name;
    int sqlType;
    ValueClass valueClass;
    std::string value;
    std::int32_t valueEncoding;
    int cType;
    SQLLEN bufferLength;
    std::size_t maxLength;
    bool piece; // SQLGetData's piece state, else a bound column
    std::vector<std::string> calls; // the bytes of each call, terminator included
    // What was left of the shortened value when the call began, in bytes of the target form and
    // without a terminator.
    std::vector<SQLLEN> lengths;
    bool directCopy = false; // the driver's bytes are in the application's encoding
    const char* lastStates = ""; // of the last call; every earlier one is cut by its buffer
};

// The limit counts bytes of the form handed out: 6 bytes make three wide characters of "abcdef",
// and 5 hex characters make the two whole bytes "01AB". A limit inside a character falls back to
// the one before: 4 bytes of "a" and two 2-byte characters leave 3. In pieces, 10 characters
// through a 4-byte buffer arrive as 3, 3, 3 and 1, with lengths 10, 7, 4 and 1.
const MaxLengthCase maxLengthCases[] = {
    {"NarrowCut",
     SQL_LONGVARCHAR,
     ValueClass::Text,
     "abcdefghijklmnop",
     BaseEncodingUtf8,
     SQL_C_CHAR,
     64,
     10,
     false,
     {std::string("abcdefghij\0", 11)},
     {10}},
    {"NarrowCutHandedOutAsItIs",
     SQL_VARCHAR,
     ValueClass::Text,
     "abcdefghijklmnop",
     BaseEncodingUtf8,
     SQL_C_CHAR,
     64,
     10,
     false,
     {std::string("abcdefghij\0", 11)},
     {10},
     true},
    {"NarrowCutInPieces",
     SQL_LONGVARCHAR,
     ValueClass::Text,
     "abcdefghijklmnop",
     BaseEncodingUtf8,
     SQL_C_CHAR,
     4,
     10,
     true,
     {std::string("abc\0", 4), std::string("def\0", 4), std::string("ghi\0", 4), std::string("j\0", 2)},
     {10, 7, 4, 1}},
    {"FixedLengthCharacters",
     SQL_CHAR,
     ValueClass::Text,
     "abcdef",
     BaseEncodingUtf8,
     SQL_C_CHAR,
     64,
     3,
     false,
     {std::string("abc\0", 4)},
     {3}},
    {"Utf8NeverSplit",
     SQL_VARCHAR,
     ValueClass::Text,
     "a\xC3\xA9\xC3\xA9",
     BaseEncodingUtf8,
     SQL_C_CHAR,
     64,
     4,
     false,
     {std::string("a\xC3\xA9\0", 4)},
     {3}},
    {"WithinTheLimit",
     SQL_VARCHAR,
     ValueClass::Text,
     "abc",
     BaseEncodingUtf8,
     SQL_C_CHAR,
     64,
     10,
     false,
     {std::string("abc\0", 4)},
     {3}},
    {"NoTerminator",
     SQL_VARCHAR,
     ValueClass::Text,
     "abcdef",
     BaseEncodingUtf8,
     BaseCTypeCharNoNul,
     64,
     3,
     false,
     {"abc"},
     {3}},
    {"WideCut",
     SQL_WLONGVARCHAR,
     ValueClass::Text,
     le(u"abcdef"),
     BaseEncodingUtf16LE,
     SQL_C_WCHAR,
     64,
     7,
     false,
     {le(u"abc") + '\0' + '\0'},
     {6}},
    {"NarrowIntoWideCut",
     SQL_LONGVARCHAR,
     ValueClass::Text,
     "abcdef",
     BaseEncodingUtf8,
     SQL_C_WCHAR,
     64,
     6,
     false,
     {le(u"abc") + '\0' + '\0'},
     {6}},
    {"NarrowIntoWideCutForASmallBuffer",
     SQL_LONGVARCHAR,
     ValueClass::Text,
     "abcdef",
     BaseEncodingUtf8,
     SQL_C_WCHAR,
     6,
     8,
     false,
     {le(u"ab") + '\0' + '\0'},
     {8},
     false,
     "01004!"},
    {"NarrowIntoWideCutInPieces",
     SQL_LONGVARCHAR,
     ValueClass::Text,
     "h\xC3\xA9llo world",
     BaseEncodingUtf8,
     SQL_C_WCHAR,
     6,
     8,
     true,
     {le(u"h\u00e9") + '\0' + '\0', le(u"ll") + '\0' + '\0'},
     {8, 4}},
    {"WideIntoNarrowCut",
     SQL_WVARCHAR,
     ValueClass::Text,
     le(u"abcdef"),
     BaseEncodingUtf16LE,
     SQL_C_CHAR,
     64,
     4,
     false,
     {std::string("abcd\0", 5)},
     {4}},
    {"BinaryAsHexCut",
     SQL_LONGVARBINARY,
     ValueClass::Binary,
     "\x01\xAB\xFF",
     0,
     SQL_C_CHAR,
     64,
     5,
     false,
     {std::string("01AB\0", 5)},
     {4}},
    {"BinaryAsHexCutInPieces",
     SQL_LONGVARBINARY,
     ValueClass::Binary,
     "\x01\xAB\xFF\x10",
     0,
     SQL_C_CHAR,
     4,
     6,
     true,
     {std::string("01\0", 3), std::string("AB\0", 3), std::string("FF\0", 3)},
     {6, 4, 2}},
    {"BytesCut",
     SQL_LONGVARBINARY,
     ValueClass::Binary,
     "\x01\x02\x03",
     0,
     SQL_C_BINARY,
     64,
     2,
     false,
     {"\x01\x02"},
     {2}},
    {"BytesCutInPieces",
     SQL_VARBINARY,
     ValueClass::Binary,
     "\x01\x02\x03\x04\x05",
     0,
     SQL_C_BINARY,
     2,
     3,
     true,
     {"\x01\x02", "\x03"},
     {3, 1}},
    {"CharacterBytesCut",
     SQL_VARCHAR,
     ValueClass::Text,
     "abcdef",
     BaseEncodingUtf8,
     SQL_C_BINARY,
     64,
     3,
     false,
     {"abc"},
     {3}},
    {"NumbersGoWhole",
     SQL_INTEGER,
     ValueClass::Integer,
     i32(12345),
     BaseEncodingUtf8,
     SQL_C_CHAR,
     64,
     2,
     false,
     {std::string("12345\0", 6)},
     {5}},
    {"CharacterDataAsANumberGoesWhole",
     SQL_VARCHAR,
     ValueClass::Text,
     "12345",
     BaseEncodingUtf8,
     SQL_C_SLONG,
     4,
     2,
     false,
     {i32(12345)},
     {4}},
};

class MaxLength : public ConversionTest, public ::testing::WithParamInterface<MaxLengthCase> {};

// Makes as many calls as the row lists. The last one has to report the end of the value although
// the driver's value may go on beyond the limit.
TEST_P(MaxLength, HandsOutTheCutAsTheWholeValue) {
    const MaxLengthCase& c = GetParam();
    BaseColumnInfo column;
    column.sqlType = static_cast<SQLSMALLINT>(c.sqlType);
    column.valueEncoding = c.valueEncoding;
    // Naming an encoding here lets the driver's bytes go out as they are; zero leaves them to the
    // ordinary conversion, so the limit is tested on both paths.
    column.directCopyEncoding = c.directCopy ? c.valueEncoding : 0;
    BaseColumnValue value{c.valueClass, c.value.data(), c.value.size()};
    BasePieceState state;
    // Must happen once, before the first call; doing it inside the loop would start the value over
    // each time.
    state.reset();
    for (std::size_t i = 0; i < c.calls.size(); ++i) {
        SCOPED_TRACE("call " + std::to_string(i));
        // A new buffer for each call, so that bytes of an earlier piece cannot be taken for those
        // of this one.
        Guarded buffer(static_cast<std::size_t>(c.bufferLength));
        SQLLEN length = -7;
        BaseCOutput out{static_cast<SQLSMALLINT>(c.cType), buffer.data(), c.bufferLength, &length};
        out.maxLength = c.maxLength;
        // Stops at a failure, because the calls after it depend on the state this one leaves. A
        // bound column passes no state at all.
        ASSERT_EQ(convertColumnToC(cx, 2, column, value, out, c.piece ? &state : nullptr), 0);
        const bool last = i + 1 == c.calls.size();
        // 01004 may come only from the buffer: earlier pieces carry it, the last call does not
        // unless the row says so. The shortening by the limit itself stays silent.
        EXPECT_EQ(result(), last ? c.lastStates : "01004!");
        // Bound rows list a single call, which is also the last, so their untouched state has to
        // show no more data.
        EXPECT_EQ(state.more, !last);
        EXPECT_EQ(length, c.lengths[i]);
        EXPECT_EQ(buffer.text(c.calls[i].size()), c.calls[i]);
        EXPECT_TRUE(buffer.guardsIntact());
        // The caller moves the state on between calls, and only while data is left.
        if (state.more) {
            state.advance();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, MaxLength, ::testing::ValuesIn(maxLengthCases),
                         [](const ::testing::TestParamInfo<MaxLengthCase>& info) {
                             return std::string(info.param.name);
                         });

// ---- pieces ----------------------------------------------------------------------------

struct PieceCase {
    // A value read by repeated calls through one small buffer, with the bytes and the length
    // expected of each call.
    const char* name;
    int sqlType;
    ValueClass valueClass;
    std::string value;
    std::int32_t valueEncoding;
    int cType;
    SQLLEN bufferLength;
    std::vector<std::string> pieces; // bytes of each call, terminator included
    // The bytes still to come when the call starts, its own included, measured in the target's
    // encoding: 6 bytes of UTF-8 that make five wide characters start at 10.
    std::vector<SQLLEN> lengths;
};

void PrintTo(const PieceCase& c, std::ostream* os) { *os << c.name; }

// A buffer of 3 bytes leaves 2 for text, so after "a" a two-byte character no longer fits and
// waits for the next call: lengths 5, 4, 2. Hex through 4 bytes leaves 3 characters, room for one
// byte's two digits. Raw bytes have no terminator and use the whole buffer.
const PieceCase pieceCases[] = {
    {"same encoding",
     SQL_VARCHAR,
     ValueClass::Text,
     "abcdef",
     BaseEncodingUtf8,
     SQL_C_CHAR,
     4,
     {std::string("abc\0", 4), std::string("def\0", 4)},
     {6, 3}},
    {"utf-8 never split",
     SQL_VARCHAR,
     ValueClass::Text,
     "a\xC3\xA9\xC3\xA9",
     BaseEncodingUtf8,
     SQL_C_CHAR,
     3,
     {std::string("a\0", 2), std::string("\xC3\xA9\0", 3), std::string("\xC3\xA9\0", 3)},
     {5, 4, 2}},
    {"re-encoded through the copy",
     SQL_VARCHAR,
     ValueClass::Text,
     "h\xC3\xA9llo",
     BaseEncodingUtf8,
     SQL_C_WCHAR,
     6,
     {le(u"h\u00e9") + '\0' + '\0', le(u"ll") + '\0' + '\0', le(u"o") + '\0' + '\0'},
     {10, 6, 2}},
    {"wide to narrow",
     SQL_WVARCHAR,
     ValueClass::Text,
     le(u"abcde"),
     BaseEncodingUtf16LE,
     SQL_C_CHAR,
     3,
     {std::string("ab\0", 3), std::string("cd\0", 3), std::string("e\0", 2)},
     {5, 3, 1}},
    {"hex",
     SQL_VARBINARY,
     ValueClass::Binary,
     "\x01\xAB\xFF",
     0,
     SQL_C_CHAR,
     4,
     {std::string("01\0", 3), std::string("AB\0", 3), std::string("FF\0", 3)},
     {6, 4, 2}},
    {"raw bytes",
     SQL_LONGVARBINARY,
     ValueClass::Binary,
     "\x01\x02\x03",
     0,
     SQL_C_BINARY,
     2,
     {std::string("\x01\x02", 2), std::string("\x03", 1)},
     {3, 1}},
};

class ColumnPieces : public ConversionTest, public ::testing::WithParamInterface<PieceCase> {};

// Repeats the same conversion with one shared state, so each piece depends on where the previous
// call ended.
TEST_P(ColumnPieces, EachCallGoesOnWhereTheLastStopped) {
    const PieceCase& c = GetParam();
    BaseColumnInfo column;
    column.sqlType = static_cast<SQLSMALLINT>(c.sqlType);
    // The direct copy encoding keeps its default here, so the value's own encoding and the C type
    // determine how it is converted.
    column.valueEncoding = c.valueEncoding;
    BaseColumnValue value{c.valueClass, c.value.data(), c.value.size()};
    BasePieceState piece;
    piece.reset();
    for (std::size_t i = 0; i < c.pieces.size(); ++i) {
        SCOPED_TRACE("piece " + std::to_string(i));
        Guarded buffer(static_cast<std::size_t>(c.bufferLength));
        SQLLEN length = -7;
        BaseCOutput out{static_cast<SQLSMALLINT>(c.cType), buffer.data(), c.bufferLength, &length};
        // A failed piece ends the test, as the later ones would start from the wrong place.
        ASSERT_EQ(convertColumnToC(cx, 2, column, value, out, &piece), 0);
        const bool last = i + 1 == c.pieces.size();
        // All calls but the last warn that data was cut; the last, which brings the rest, is
        // silent.
        EXPECT_EQ(result(), last ? "" : "01004!");
        EXPECT_EQ(piece.more, !last);
        EXPECT_EQ(length, c.lengths[i]);
        EXPECT_EQ(buffer.text(c.pieces[i].size()), c.pieces[i]);
        EXPECT_TRUE(buffer.guardsIntact());
        if (piece.more) {
            // Done after the checks, since they look at the state as the converter left it.
            piece.advance();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ColumnPieces, ::testing::ValuesIn(pieceCases),
                         [](const auto& info) { return rowName(info.param.name); });

// A short buffer provokes an error, and the error's text must contain the number passed to
// convertColumnToC.
TEST_F(ColumnToC, RecordsOfAColumnNameIt) {
    // Stands in for the message catalogue: the one message about the column gets a recognisable
    // text with a placeholder, any other reads "x". The search below can therefore match nothing
    // but the column's part.
    setMessageLoader([](std::uint16_t number, char16_t* buffer, std::size_t) -> int {
        const char16_t* text = number == BaseMsgColumnValue ? u" (column %d1)" : u"x";
        std::size_t i = 0;
        for (; text[i]; ++i) {
            buffer[i] = text[i];
        }
        // The loop stops before the terminator, so it is added here.
        buffer[i] = 0;
        return 0;
    });
    BaseColumnInfo column;
    column.sqlType = SQL_TYPE_DATE;
    // A date needs 11 bytes as text, so 4 are certain to fail.
    Guarded buffer(4);
    SQLLEN length = 0;
    BaseCOutput out{SQL_C_CHAR, buffer.data(), 4, &length};
    EXPECT_EQ(convertColumnToC(cx, 3, column, {ValueClass::Date, &aDate, 6}, out, nullptr), 1);
    // An assertion, because the next line reads the first record.
    ASSERT_EQ(list.count, 1u);
    std::u16string text = list.at(0)->getText();
    // Finding 3 shows that the placeholder was replaced by the column number.
    EXPECT_NE(text.find(u"(column 3)"), std::u16string::npos);
    // Takes the test's loader away again, so that its texts do not answer in later tests.
    setMessageLoader(nullptr);
}

// In UTF-8 the byte E9 opens a three-byte sequence, and nothing follows it here. Any decoding
// would have to reject or replace it.
TEST_F(ColumnToC, DirectCopyEncodingHandsTheBytesOut) {
    // The value is not valid UTF-8: only the direct copy can hand it out unchanged.
    BaseColumnInfo column;
    column.sqlType = SQL_VARCHAR;
    column.valueEncoding = 2252;
    // Differs from valueEncoding on purpose: the bytes arrive unchanged, so this field takes
    // precedence over a conversion from the value's encoding.
    column.directCopyEncoding = BaseEncodingUtf8;
    Guarded buffer(8);
    SQLLEN length = 0;
    BaseCOutput out{SQL_C_CHAR, buffer.data(), 8, &length};
    EXPECT_EQ(convertColumnToC(cx, 1, column, {ValueClass::Text, "a\xE9", 2}, out, nullptr), 0);
    EXPECT_EQ(buffer.text(3), std::string("a\xE9\0", 3));
    EXPECT_EQ(length, 2);
    EXPECT_TRUE(buffer.guardsIntact());
}

// ---- SQL_C_NUMERIC ---------------------------------------------------------------------

struct NumericCase {
    // A decimal value, the settings that shape the structure, and the fields expected in it. When
    // rc is 1 the output fields are placeholders and are not compared.
    const char* name;
    std::string digits; // a DecimalDigitsValue
    // Tells whether the precision and scale that follow apply. Without it the structure takes both
    // from the value: 12.5 gives precision 3 and scale 1.
    bool bound;
    SQLSMALLINT precision, scale; // of the ARD record
    // Decides how trailing integer zeros are kept: 1200 becomes 1200 with scale 0 when set, and 12
    // with scale -2 when zero.
    int usePositiveScale;
    int rc;
    // The sign is 1 for positive and 0 for negative values, and a value that becomes zero is
    // positive.
    int outPrecision, outScale, sign;
    // The structure's integer written in decimal, before the scale is applied: 12.5 at scale 2 is
    // "1250".
    const char* mantissa;
    const char* states;
};

void PrintTo(const NumericCase& c, std::ostream* os) { *os << c.name; }

// Under a bound 4,2 the value 12.5 becomes 1250, but 123.4 would need the five digits 12340 and
// fails; under 4,0 it loses its fraction with 01S07. Unbound values are limited by the 16 bytes: 2
// to the power 128 minus 1 has 39 digits and fits, one more is refused. If the excess is a
// fraction digit, that digit is dropped with 01S07 instead. Negative values cut down to zero must
// come out with sign 1.
const NumericCase numericCases[] = {
    {"12.50", digitsValue(2, "125"), false, 0, 0, 1, 0, 3, 1, 1, "125", ""},
    {"12.50 bound 4,2", digitsValue(2, "125"), true, 4, 2, 1, 0, 4, 2, 1, "1250", ""},
    {"12.5 bound 4,0", digitsValue(2, "125"), true, 4, 0, 1, 0, 4, 0, 1, "12", "01S07!"},
    {"123.4 bound 4,2", digitsValue(3, "1234"), true, 4, 2, 1, 1, 0, 0, 0, "", "22003"},
    {"0.0001", digitsValue(-3, "1"), false, 0, 0, 1, 0, 4, 4, 1, "1", ""},
    {"-0.0001", digitsValue(-3, "1", true), false, 0, 0, 1, 0, 4, 4, 0, "1", ""},
    {"1e-40", digitsValue(-39, "1"), false, 0, 0, 1, 0, 1, 0, 1, "0", "01S07!"},
    {"1200", digitsValue(4, "12"), false, 0, 0, 1, 0, 4, 0, 1, "1200", ""},
    {"1200 negative scale", digitsValue(4, "12"), false, 0, 0, 0, 0, 2, -2, 1, "12", ""},
    {"40 digits", digitsValue(40, "1"), false, 0, 0, 1, 1, 0, 0, 0, "", "22003"},
    {"39 digits fit", digitsValue(39, "340282366920938463463374607431768211455"), false, 0, 0, 1, 0, 39, 0, 1,
     "340282366920938463463374607431768211455", ""},
    {"39 digits above 128 bits", digitsValue(39, "340282366920938463463374607431768211456"), false, 0, 0, 1, 1, 0, 0, 0,
     "", "22003"},
    {"38 digits and a fraction", digitsValue(38, "123456789012345678901234567890123456785"), false, 0, 0, 1, 0, 39, 1,
     1, "123456789012345678901234567890123456785", ""},
    {"38 digits and two fraction digits", digitsValue(38, "1234567890123456789012345678901234567856"), false, 0, 0, 1,
     0, 39, 1, 1, "123456789012345678901234567890123456785", "01S07!"},
    {"38 digits and a fraction above 128 bits", digitsValue(38, "340282366920938463463374607431768211456"), false, 0, 0,
     1, 0, 38, 0, 1, "34028236692093846346337460743176821145", "01S07!"},
    {"zero", digitsValue(1, "0"), false, 0, 0, 1, 0, 1, 0, 1, "0", ""},
    {"zero bound 7,2", digitsValue(1, "0"), true, 7, 2, 1, 0, 7, 2, 1, "0", ""},
    {"-0.004 bound 7,2 is zero", digitsValue(-2, "4", true), true, 7, 2, 1, 0, 7, 2, 1, "0", "01S07!"},
    {"-0.4 bound 3,0 is zero", digitsValue(0, "4", true), true, 3, 0, 1, 0, 3, 0, 1, "0", "01S07!"},
    {"-1e-40 is zero", digitsValue(-39, "1", true), false, 0, 0, 1, 0, 1, 0, 1, "0", "01S07!"},
};

std::string mantissaText(const SQL_NUMERIC_STRUCT& n) {
    // 48 characters are enough, as 16 bytes make at most 39 decimal digits. The text is taken by
    // its returned count, without relying on a terminator.
    char text[48];
    std::size_t k = mantissaToDecimalText(n.val, 16, text);
    return std::string(text, k);
}

class ColumnNumeric : public ConversionTest, public ::testing::WithParamInterface<NumericCase> {};

// Fills the structure from one decimal value and reads it back field by field.
TEST_P(ColumnNumeric, BuildsTheStructure) {
    const NumericCase& c = GetParam();
    cx.usePositiveScale = c.usePositiveScale;
    BaseColumnInfo column;
    column.sqlType = SQL_DECIMAL;
    Guarded buffer(sizeof(SQL_NUMERIC_STRUCT));
    SQLLEN length = -7;
    // The arguments after the length are the indicator, unused here, then the record's bound flag,
    // precision and scale. 19 is the structure's size: three single bytes and a 16-byte mantissa.
    BaseCOutput out{SQL_C_NUMERIC, buffer.data(), 19, &length, nullptr, c.bound, c.precision, c.scale};
    EXPECT_EQ(convertValueToC(cx, column, {ValueClass::DecimalDigits, c.digits.data(), c.digits.size()}, out, nullptr),
              c.rc);
    EXPECT_EQ(result(), c.states);
    EXPECT_TRUE(buffer.guardsIntact());
    // After a failure there is no structure to read; return code, states and guards have been
    // checked by then.
    if (c.rc == 0) {
        SQL_NUMERIC_STRUCT n;
        // Copied out because the buffer is plain bytes and need not be treated as an aligned
        // structure.
        std::memcpy(&n, buffer.data(), sizeof n);
        EXPECT_EQ(n.precision, c.outPrecision);
        EXPECT_EQ(n.scale, c.outScale);
        EXPECT_EQ(n.sign, c.sign);
        EXPECT_EQ(mantissaText(n), c.mantissa);
        EXPECT_EQ(length, 19);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ColumnNumeric, ::testing::ValuesIn(numericCases),
                         [](const auto& info) { return rowName(info.param.name); });

// ---- binary forms, numbers, GUIDs, intervals ---------------------------------------------

TEST_F(ColumnToC, BinaryFormsNeedTheirWholeSize) {
    BaseColumnInfo column;
    column.sqlType = SQL_INTEGER;
    // Four different bytes, so a wrong order or a partial copy would show in the comparison.
    std::int32_t v = 0x01020304;
    // Half of the integer's 4 bytes. Unlike text or binary columns, a number is not handed out in
    // part, so the call fails and writes nothing.
    Guarded small(2);
    SQLLEN length = -7;
    BaseCOutput out{SQL_C_BINARY, small.data(), 2, &length};
    EXPECT_EQ(convertValueToC(cx, column, {ValueClass::Integer, &v, 4}, out, nullptr), 1);
    EXPECT_EQ(result(), "22003");
    EXPECT_TRUE(small.untouched());

    // Only the target changes; with exactly 4 bytes the integer's own bytes come through.
    Guarded fits(4);
    out.buffer = fits.data();
    out.bufferLength = 4;
    EXPECT_EQ(convertValueToC(cx, column, {ValueClass::Integer, &v, 4}, out, nullptr), 0);
    EXPECT_EQ(fits.text(4), i32(v));
    EXPECT_EQ(length, 4);
    EXPECT_TRUE(fits.guardsIntact());

    // A decimal as packed digits: 5 digits in 3 bytes, the sign in the last nibble.
    column.sqlType = SQL_NUMERIC;
    // Five digits and the sign make six half bytes, hence 3 bytes. At scale 2 the value 12.5 is
    // 1250, padded to 01250: bytes 01, 25 and 0 with the sign.
    column.lengthOrPrecision = 5;
    column.scale = 2;
    for (bool negative : {false, true}) {
        std::string d = digitsValue(2, "125", negative);
        Guarded packed(3);
        out.buffer = packed.data();
        out.bufferLength = 3;
        EXPECT_EQ(convertValueToC(cx, column, {ValueClass::DecimalDigits, d.data(), d.size()}, out, nullptr), 0);
        // The last half byte is C for positive and D for negative. None of the three bytes is
        // zero, so comparing with plain literals covers them all.
        EXPECT_EQ(packed.text(3), negative ? "\x01\x25\x0D" : "\x01\x25\x0C");
        EXPECT_EQ(length, 3);
        EXPECT_TRUE(packed.guardsIntact());
    }
    // Neither sign may leave a record, because the packed form loses nothing.
    EXPECT_EQ(result(), "");
}

TEST_F(ColumnToC, NumbersFollowTheirRangeAndFractionRules) {
    BaseColumnInfo column;
    column.sqlType = SQL_DOUBLE;
    // Chosen to fail one target and fit another: beyond a one-byte integer, inside a two-byte one,
    // with a fraction that has to go.
    double v = 300.75;
    Guarded buffer(8);
    SQLLEN length = -7;
    // The buffer length is zero and plays no part, because numeric targets of fixed size write
    // their own size.
    BaseCOutput out{SQL_C_TINYINT, buffer.data(), 0, &length};
    EXPECT_EQ(convertValueToC(cx, column, {ValueClass::Double, &v, 8}, out, nullptr), 1);
    EXPECT_EQ(result(), "22003");
    // The whole part, 300, fits, so the lost .75 costs a warning and not an error.
    out.cType = SQL_C_SHORT;
    EXPECT_EQ(convertValueToC(cx, column, {ValueClass::Double, &v, 8}, out, nullptr), 0);
    EXPECT_EQ(result(), "01S07!");
    std::int16_t s;
    std::memcpy(&s, buffer.data(), 2);
    EXPECT_EQ(s, 300);
    EXPECT_EQ(length, 2);

    column.sqlType = SQL_VARCHAR;
    out.cType = SQL_C_LONG;
    // Digits followed by a letter are no number: 22018 is the state for text that cannot be read,
    // as opposed to 22003 for a value out of range.
    EXPECT_EQ(convertValueToC(cx, column, {ValueClass::Text, "12a", 3}, out, nullptr), 1);
    EXPECT_EQ(result(), "22018");
    EXPECT_TRUE(buffer.guardsIntact());
}

// One good text, one malformed text and one short buffer, each with its own state.
TEST_F(ColumnToC, GuidsFromTextAndStructures) {
    BaseColumnInfo column;
    column.sqlType = SQL_VARCHAR;
    Guarded buffer(16);
    SQLLEN length = -7;
    BaseCOutput out{SQL_C_GUID, buffer.data(), 16, &length};
    EXPECT_EQ(convertValueToC(cx, column, {ValueClass::Text, guidText, 36}, out, nullptr), 0);
    // Compared with the structure in memory, so the text's first three groups must have become
    // integers in the machine's byte order.
    EXPECT_EQ(buffer.text(16), bytesOf(&aGuid, 16));
    EXPECT_EQ(length, 16);
    // 13 characters stop after the second group, so this is a text error although the buffer is
    // large enough.
    EXPECT_EQ(convertValueToC(cx, column, {ValueClass::Text, "01234567-89AB", 13}, out, nullptr), 1);
    EXPECT_EQ(result(), "22018");
    // A GUID target does check the room it is given, unlike the numeric targets above: 15 bytes
    // are one too few.
    out.bufferLength = 15;
    EXPECT_EQ(convertValueToC(cx, column, {ValueClass::Text, guidText, 36}, out, nullptr), 1);
    EXPECT_EQ(result(), "22003");
    EXPECT_TRUE(buffer.guardsIntact());
}

// A plain number takes the unit of the interval asked for, while an interval text is converted
// from its own unit.
TEST_F(ColumnToC, IntervalsFromNumbersAndOtherIntervals) {
    BaseColumnInfo column;
    column.sqlType = SQL_INTEGER;
    std::int32_t five = 5;
    Guarded buffer(sizeof(SQL_INTERVAL_STRUCT));
    SQLLEN length = -7;
    BaseCOutput out{SQL_C_INTERVAL_DAY, buffer.data(), 28, &length};
    // The integer 5 read as a day interval is 5 days.
    EXPECT_EQ(convertValueToC(cx, column, {ValueClass::Integer, &five, 4}, out, nullptr), 0);
    SQL_INTERVAL_STRUCT iv;
    std::memcpy(&iv, buffer.data(), sizeof iv);
    EXPECT_EQ(iv.interval_type, SQL_IS_DAY);
    EXPECT_EQ(iv.intval.day_second.day, 5u);
    EXPECT_EQ(length, 28);

    column.sqlType = SQL_INTERVAL_DAY_TO_HOUR;
    // The same output is used again, so the structure read below must come from this second call.
    out.cType = SQL_C_INTERVAL_HOUR;
    EXPECT_EQ(convertValueToC(cx, column, {ValueClass::Text, "1 02", 4}, out, nullptr), 0);
    std::memcpy(&iv, buffer.data(), sizeof iv);
    EXPECT_EQ(iv.interval_type, SQL_IS_HOUR);
    // One day and two hours asked for in hours: 1 times 24 plus 2 is 26.
    EXPECT_EQ(iv.intval.day_second.hour, 26u);
    EXPECT_EQ(result(), "");
    EXPECT_TRUE(buffer.guardsIntact());
}

// The column is a timestamp although its value arrives as text, so the text is read as a timestamp
// first and then reduced to the date.
TEST_F(ColumnToC, DatesFromTextAsTheColumnsOwnType) {
    BaseColumnInfo column;
    column.sqlType = SQL_TYPE_TIMESTAMP;
    Guarded buffer(6);
    SQLLEN length = -7;
    BaseCOutput out{SQL_C_TYPE_DATE, buffer.data(), 6, &length};
    const char* text = "2021-03-04 05:06:07";
    EXPECT_EQ(convertValueToC(cx, column, {ValueClass::Text, text, std::strlen(text)}, out, nullptr), 0);
    // The time of day is not zero and has no place in a date, so its loss is reported as a
    // warning.
    EXPECT_EQ(result(), "01S07!");
    // 6 bytes are the whole date structure, equal to the one built by hand at the top.
    EXPECT_EQ(buffer.text(6), bytesOf(&aDate, 6));
    EXPECT_EQ(length, 6);
    EXPECT_TRUE(buffer.guardsIntact());
}

// A length pointer alone is not enough: without a buffer the conversion stops before reporting a
// length, so the variable keeps -7.
TEST_F(ColumnToC, MissingBufferIsAnInternalError) {
    BaseColumnInfo column;
    SQLLEN length = -7;
    BaseCOutput out{SQL_C_LONG, nullptr, 0, &length};
    std::int32_t v = 1;
    EXPECT_EQ(convertValueToC(cx, column, {ValueClass::Integer, &v, 4}, out, nullptr), 1);
    EXPECT_EQ(result(), "HY000");
    EXPECT_EQ(length, -7);
}

// Checks the two helpers on sizes: the width of one unit of a C type, and the bytes left for text
// once the terminator is set aside.
TEST_F(ColumnToC, UnitSizesAndUsableLengths) {
    EXPECT_EQ(cTypeUnitSize(cx, SQL_C_WCHAR), 2);
    EXPECT_EQ(cTypeUnitSize(cx, SQL_C_DOUBLE), 8);
    // Zero says that the type has no unit size here; the numeric structure is not read as a row of
    // equal units.
    EXPECT_EQ(cTypeUnitSize(cx, SQL_C_NUMERIC), 0);
    EXPECT_EQ(usableTextLength(cx, SQL_C_CHAR, 10), 9);
    // A wide terminator takes two bytes and a narrow one takes one, while binary data has none and
    // keeps all 10.
    EXPECT_EQ(usableTextLength(cx, SQL_C_WCHAR, 10), 8);
    EXPECT_EQ(usableTextLength(cx, SQL_C_BINARY, 10), 10);
    // An empty buffer yields 0 and not -1, so callers need not guard against a negative length.
    EXPECT_EQ(usableTextLength(cx, SQL_C_CHAR, 0), 0);
}

} // namespace

namespace {

// A caller's check spares only the pair it names: any other pair of the same C type or of
// the same SQL type is still refused, and records still reach the list the caller gave.
TEST_F(ColumnToC, ACheckedPairSparesOnlyThatPair) {
    // The column's type and the pair that the caller claims to have checked. The C type asked for
    // is the same in all rows.
    struct Case {
        SQLSMALLINT sqlType;
        SQLSMALLINT checkedCType;
        SQLSMALLINT checkedSqlType;
    };
    // Date to time is forbidden and stays so in each row: the first shares just the C type with
    // the checked pair, the second just the SQL type, the third names no pair.
    const Case cases[] = {
        {SQL_TYPE_DATE, SQL_C_TYPE_TIME, SQL_TYPE_TIMESTAMP},
        {SQL_TYPE_DATE, SQL_C_TYPE_DATE, SQL_TYPE_DATE},
        {SQL_TYPE_DATE, 0, 0},
    };
    for (const Case& c : cases) {
        BaseColumnInfo column;
        column.sqlType = c.sqlType;
        Guarded buffer(16);
        SQLLEN length = -3;
        BaseCOutput out{SQL_C_TYPE_TIME, buffer.data(), 16, &length};
        out.checkedCType = c.checkedCType;
        out.checkedSqlType = c.checkedSqlType;
        // Names the fixture's list explicitly, and the result below has to find the record there.
        out.errors = &list;
        EXPECT_EQ(convertColumnToC(cx, 2, column, {ValueClass::Date, &aDate, 6}, out, nullptr), 1);
        EXPECT_EQ(result(), "07006");
        // Were the check spared by mistake, the conversion would go ahead and could write here.
        EXPECT_TRUE(buffer.untouched());
        EXPECT_EQ(length, -3);
    }
}

// Values already of the target's class: the bytes as they came, the class's length, and
// hour 24 of a timestamp still moved to the next day unless the connection keeps it.
TEST_F(ColumnToC, ValuesOfTheTargetsClassKeepTheirBytes) {
    BaseColumnInfo column;
    Guarded buffer(16);
    SQLLEN length = 0;
    // The buffer length is 0, yet each target writes its full size into the 16 bytes, which hold
    // the largest value used here.
    BaseCOutput out{SQL_C_SLONG, buffer.data(), 0, &length};
    out.errors = &list;
    column.sqlType = SQL_INTEGER;
    // The lowest integer has no positive counterpart, so a path that negated the value would
    // damage it.
    const std::int32_t lowest = INT32_MIN;
    // This time the checked pair is the very one asked for. It stays in place for the calls below,
    // where it matches neither type and the ordinary check applies.
    out.checkedCType = SQL_C_SLONG;
    out.checkedSqlType = SQL_INTEGER;
    EXPECT_EQ(convertColumnToC(cx, 1, column, {ValueClass::Integer, &lowest, 4}, out, nullptr), 0);
    EXPECT_EQ(std::memcmp(buffer.data(), &lowest, 4), 0);
    EXPECT_EQ(length, 4);

    column.sqlType = SQL_BIGINT;
    column.isUnsigned = true;
    // This value exceeds the signed 64-bit range, so it survives only if it is never treated as
    // signed.
    const std::uint64_t highest = UINT64_MAX;
    out.cType = SQL_C_UBIGINT;
    EXPECT_EQ(convertColumnToC(cx, 1, column, {ValueClass::UBigInt, &highest, 8}, out, nullptr), 0);
    EXPECT_EQ(std::memcmp(buffer.data(), &highest, 8), 0);
    EXPECT_EQ(length, 8);

    column.sqlType = SQL_DOUBLE;
    column.isUnsigned = false;
    // Compared by its bytes below, because the two zeros are equal as numbers and a lost sign
    // would go unnoticed.
    const double negativeZero = -0.0;
    out.cType = SQL_C_DOUBLE;
    EXPECT_EQ(convertColumnToC(cx, 1, column, {ValueClass::Double, &negativeZero, 8}, out, nullptr), 0);
    EXPECT_EQ(std::memcmp(buffer.data(), &negativeZero, 8), 0);
    EXPECT_EQ(length, 8);
    // Neither the integers nor the double may have left a record.
    EXPECT_EQ(result(), "");

    column.sqlType = SQL_TYPE_TIMESTAMP;
    out.cType = SQL_C_TYPE_TIMESTAMP;
    // Hour 24 on the last day of a year: moving it on has to carry through day, month and year,
    // and gives 2022-01-01 at hour 0.
    const SQL_TIMESTAMP_STRUCT midnight{2021, 12, 31, 24, 0, 0, 0};
    SQL_TIMESTAMP_STRUCT got{};
    EXPECT_EQ(convertColumnToC(cx, 1, column, {ValueClass::Timestamp, &halfSecond, 16}, out, nullptr), 0);
    std::memcpy(&got, buffer.data(), sizeof got);
    // Comparing raw memory works because the structure's 16 bytes are all fields, with no padding
    // between them.
    EXPECT_EQ(std::memcmp(&got, &halfSecond, sizeof got), 0);
    EXPECT_EQ(length, 16);
    EXPECT_EQ(convertColumnToC(cx, 1, column, {ValueClass::Timestamp, &midnight, 16}, out, nullptr), 0);
    std::memcpy(&got, buffer.data(), sizeof got);
    EXPECT_EQ(got.year, 2022);
    EXPECT_EQ(got.month, 1u);
    EXPECT_EQ(got.day, 1u);
    EXPECT_EQ(got.hour, 0u);
    // The same value again with the setting on: now hour 24 must come back exactly as it was.
    cx.settings.allowHH24 = true;
    EXPECT_EQ(convertColumnToC(cx, 1, column, {ValueClass::Timestamp, &midnight, 16}, out, nullptr), 0);
    std::memcpy(&got, buffer.data(), sizeof got);
    EXPECT_EQ(std::memcmp(&got, &midnight, sizeof got), 0);
    EXPECT_TRUE(buffer.guardsIntact());
    // Moving hour 24 to the next day changes the fields but not the moment, so it leaves no
    // warning either.
    EXPECT_EQ(result(), "");
}

} // namespace
