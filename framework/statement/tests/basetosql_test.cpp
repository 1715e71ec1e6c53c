#include "basetosql.h"

#include "convtest.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <ostream>
#include <string>

namespace {

using namespace convtest;

std::string bytesOf(const void* p, std::size_t n) { return std::string(static_cast<const char*>(p), n); }
template <class T> std::string bytesOf(const T& v) { return bytesOf(&v, sizeof v); }

struct DateS {
    std::int16_t y;
    std::uint16_t m, d;
};
struct TimeS {
    std::uint16_t h, m, s;
};

SQL_NUMERIC_STRUCT numeric(std::uint64_t mantissa, int scale, bool negative = false) {
    SQL_NUMERIC_STRUCT n{};
    n.precision = 18;
    n.scale = static_cast<SQLSCHAR>(scale);
    n.sign = negative ? 0 : 1;
    std::memcpy(n.val, &mantissa, 8);
    return n;
}

SQL_INTERVAL_STRUCT dayInterval(SQLUINTEGER day, SQLUINTEGER hour = 0) {
    SQL_INTERVAL_STRUCT v{};
    v.interval_type = hour ? SQL_IS_DAY_TO_HOUR : SQL_IS_DAY;
    v.intval.day_second.day = day;
    v.intval.day_second.hour = hour;
    return v;
}
SQL_INTERVAL_STRUCT hourInterval(SQLUINTEGER hour) {
    SQL_INTERVAL_STRUCT v{};
    v.interval_type = SQL_IS_HOUR;
    v.intval.day_second.hour = hour;
    return v;
}

std::string i32(std::int32_t v) { return bytesOf(v); }

enum Knob : unsigned {
    Odbc2 = 1,
    ZeroPad = 2,
    BlankPad = 4,
    Hour24 = 8,
    Round = 16,
    LongChars = 32,
    NoLength = 64,
    NegYears = 128,
};

struct ParamCase {
    const char* name;
    int cType;
    std::string value;
    int sqlType;
    SQLLEN columnSize;
    SQLSMALLINT scale;
    ValueClass target;
    std::int32_t encoding;
    unsigned knobs;
    int rc;
    std::string bytes;
    const char* states;
    std::size_t capacity = 64;
};

void PrintTo(const ParamCase& c, std::ostream* os) { *os << c.name; }

// A row's name as a test name: every run of characters that is not a letter or digit becomes
// one underscore.
std::string rowName(const char* name) {
    std::string out;
    for (const char* p = name; *p; ++p) {
        if (std::isalnum(static_cast<unsigned char>(*p))) {
            out += *p;
        } else if (!out.empty() && out.back() != '_') {
            out += '_';
        }
    }
    while (!out.empty() && out.back() == '_') {
        out.pop_back();
    }
    return out;
}

constexpr ValueClass TextC = ValueClass::Text;
constexpr std::int32_t U8 = BaseEncodingUtf8;

const DateS march4{2021, 3, 4};
const DateS feb29{2021, 2, 29};
const TimeS midnight24{24, 0, 0};
const SQL_TIMESTAMP_STRUCT stamp{2021, 3, 4, 5, 6, 7, 123456789};
const DateS lastOfMinusOne{-1, 12, 31};
const SQLGUID guid{0x01234567, 0x89AB, 0xCDEF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};

std::string digitsValue(std::int16_t integerDigits, const char* d, bool negative = false) {
    DecimalDigitsValue v{integerDigits, static_cast<std::uint16_t>(std::strlen(d)), negative, 0};
    return bytesOf(v) + d;
}

const ParamCase paramCases[] = {
    // Dates, escape clauses and impossible values.
    {"escape date", SQL_C_CHAR, "{d '2021-03-04'}", SQL_TYPE_DATE, 10, 0, ValueClass::Date, 0, 0, 0, bytesOf(march4),
     ""},
    {"wide escape date", SQL_C_WCHAR, utf16le(u"{d '2021-03-04'}"), SQL_TYPE_DATE, 10, 0, ValueClass::Date, 0, 0, 0,
     bytesOf(march4), ""},
    {"escape timestamp as text", SQL_C_CHAR, "{ts '2021-03-04 05:06:07'}", SQL_TYPE_TIMESTAMP, 0, 0, TextC, U8, 0, 0,
     "2021-03-04 05:06:07.000000000", ""},
    {"time from a timestamp text", SQL_C_CHAR, "2021-03-04 05:06:07", SQL_TYPE_TIME, 0, 0, TextC, U8, 0, 0, "05:06:07",
     ""},
    {"30 February", SQL_C_TYPE_DATE, bytesOf(feb29), SQL_TYPE_DATE, 10, 0, ValueClass::Date, 0, 0, 1, "", "22007"},
    {"30 February as text", SQL_C_TYPE_DATE, bytesOf(feb29), SQL_VARCHAR, 10, 0, TextC, U8, 0, 1, "", "22008"},
    {"30 February under ODBC 2", SQL_C_TYPE_DATE, bytesOf(feb29), SQL_TYPE_DATE, 10, 0, ValueClass::Date, 0, Odbc2, 1,
     "", "22008"},
    {"date as text", SQL_C_TYPE_DATE, bytesOf(march4), SQL_VARCHAR, 10, 0, TextC, U8, 0, 0, "2021-03-04", ""},
    {"hour 24 refused", SQL_C_TYPE_TIME, bytesOf(midnight24), SQL_TYPE_TIME, 8, 0, ValueClass::Time, 0, 0, 1, "",
     "22007"},
    {"hour 24 when the driver allows it", SQL_C_TYPE_TIME, bytesOf(midnight24), SQL_TYPE_TIME, 8, 0, ValueClass::Time,
     0, Hour24, 0, bytesOf(TimeS{0, 0, 0}), ""},
    {"timestamp as text", SQL_C_TYPE_TIMESTAMP, bytesOf(stamp), SQL_VARCHAR, 40, 0, TextC, U8, 0, 0,
     "2021-03-04 05:06:07.123456789", ""},
    {"timestamp beyond its precision", SQL_C_TYPE_TIMESTAMP, bytesOf(stamp), SQL_TYPE_TIMESTAMP, 3, 0,
     ValueClass::Timestamp, 0, 0, 1, "", "22008"},
    {"timestamp to date", SQL_C_TYPE_TIMESTAMP, bytesOf(stamp), SQL_TYPE_DATE, 10, 0, ValueClass::Date, 0, 0, 1, "",
     "22008"},
    {"big-endian text for a date", SQL_C_CHAR, "x", SQL_TYPE_DATE, 10, 0, ValueClass::Date, 0, 0, 1, "", "HY000"},

    // Years before 1, where the driver allows them: the sign comes before the fixed positions.
    {"negative date text as timestamp text", SQL_C_CHAR, "-0513-03-15", SQL_TYPE_TIMESTAMP, 0, 0, TextC, U8, NegYears,
     0, "-0513-03-15 00:00:00.000000000", ""},
    {"that timestamp text read back", SQL_C_CHAR, "-0513-03-15 00:00:00.000000000", SQL_TYPE_TIMESTAMP, 0, 0,
     ValueClass::Timestamp, 0, NegYears, 0, bytesOf(SQL_TIMESTAMP_STRUCT{-513, 3, 15, 0, 0, 0, 0}), ""},
    {"negative timestamp text beyond nine digits", SQL_C_CHAR, "-0513-03-15 00:00:00.0000000000", SQL_TYPE_TIMESTAMP, 0,
     0, ValueClass::Timestamp, 0, NegYears, 1, "", "22008"},
    {"negative date text for a date", SQL_C_CHAR, "-0513-03-15", SQL_TYPE_DATE, 10, 0, ValueClass::Date, 0, NegYears, 0,
     bytesOf(DateS{-513, 3, 15}), ""},
    {"date of negative timestamp text", SQL_C_CHAR, "-0513-03-15 10:20:30", SQL_TYPE_DATE, 10, 0, ValueClass::Date, 0,
     NegYears, 0, bytesOf(DateS{-513, 3, 15}), ""},
    {"time of negative timestamp text", SQL_C_CHAR, "-2021-08-31 10:20:30", SQL_TYPE_TIME, 0, 0, TextC, U8, NegYears, 0,
     "10:20:30", ""},
    {"hour 24 of a negative August", SQL_C_CHAR, "-2021-08-31 24:00:00", SQL_TYPE_TIMESTAMP, 0, 0,
     ValueClass::Timestamp, 0, NegYears | Hour24, 0, bytesOf(SQL_TIMESTAMP_STRUCT{-2021, 9, 1, 0, 0, 0, 0}), ""},
    {"hour 24 from minus one into one", SQL_C_CHAR, "-0001-12-31 24:00:00", SQL_TYPE_TIMESTAMP, 0, 0, TextC, U8,
     NegYears | Hour24, 0, "0001-01-01 00:00:00.000000000", ""},
    {"hour 24 past the last day", SQL_C_CHAR, "9999-12-31 24:00:00", SQL_TYPE_TIMESTAMP, 0, 0, ValueClass::Timestamp, 0,
     NegYears | Hour24, 1, "", "22008"},
    {"negative date as text", SQL_C_TYPE_DATE, bytesOf(lastOfMinusOne), SQL_VARCHAR, 11, 0, TextC, U8, NegYears, 0,
     "-0001-12-31", ""},
    {"negative date as text refused", SQL_C_TYPE_DATE, bytesOf(lastOfMinusOne), SQL_VARCHAR, 11, 0, TextC, U8, 0, 1, "",
     "22008"},

    // Binary: hex text, padding, the fixed forms (6050).
    {"hex zero padding", SQL_C_CHAR, "0A0B00", SQL_BINARY, 2, 0, ValueClass::Binary, 0, ZeroPad, 0, "\x0A\x0B", ""},
    {"hex cut odbc3", SQL_C_CHAR, "0A0B00", SQL_BINARY, 2, 0, ValueClass::Binary, 0, 0, 1, "", "22001"},
    {"hex cut odbc2", SQL_C_CHAR, "0A0B00", SQL_BINARY, 2, 0, ValueClass::Binary, 0, Odbc2, 0, "\x0A\x0B", "01004!"},
    {"hex of non-zero excess", SQL_C_CHAR, "0A0B01", SQL_BINARY, 2, 0, ValueClass::Binary, 0, ZeroPad, 1, "", "22001"},
    {"hex bad digit", SQL_C_CHAR, "0G", SQL_VARBINARY, 2, 0, ValueClass::Binary, 0, 0, 1, "", "22018"},
    {"hex lower case", SQL_C_CHAR, "0aff", SQL_VARBINARY, 8, 0, ValueClass::Binary, 0, 0, 0, "\x0A\xFF", ""},
    {"hex to hex text", SQL_C_CHAR, "0aff", SQL_VARBINARY, 8, 0, TextC, U8, 0, 0, "0AFF", ""},
    {"wide hex", SQL_C_WCHAR, utf16le(u"0A0B"), SQL_VARBINARY, 8, 0, ValueClass::Binary, 0, 0, 0, "\x0A\x0B", ""},
    {"binary of 3 for an integer", SQL_C_BINARY, "\x01\x02\x03", SQL_INTEGER, 10, 0, ValueClass::Integer, 0, 0, 1, "",
     "22003"},
    {"binary of 5 for an integer", SQL_C_BINARY, "\x01\x02\x03\x04\x05", SQL_INTEGER, 10, 0, ValueClass::Integer, 0, 0,
     1, "", "22003"},
    {"binary of 4 for an integer", SQL_C_BINARY, i32(0x01020304), SQL_INTEGER, 10, 0, ValueClass::Integer, 0, 0, 0,
     i32(0x01020304), ""},
    {"binary integer as text", SQL_C_BINARY, i32(-42), SQL_INTEGER, 10, 0, TextC, U8, 0, 0, "-42", ""},
    {"packed decimal", SQL_C_BINARY, std::string("\x00\x12\x5D", 3), SQL_DECIMAL, 5, 2, TextC, U8, 0, 0, "-1.25", ""},
    {"binary zeros beyond the column", SQL_C_BINARY, std::string("\x01\x02\0\0", 4), SQL_BINARY, 2, 0,
     ValueClass::Binary, 0, ZeroPad, 0, "\x01\x02", "", 2},
    {"binary beyond the column odbc3", SQL_C_BINARY, std::string("\x01\x02\0\0", 4), SQL_BINARY, 2, 0,
     ValueClass::Binary, 0, 0, 1, "", "22001"},
    {"binary blanks beyond a char column", SQL_C_BINARY, "ab  ", SQL_CHAR, 2, 0, TextC, U8, BlankPad, 0, "ab", "", 2},
    {"binary beyond a char column", SQL_C_BINARY, "ab  ", SQL_CHAR, 2, 0, TextC, U8, 0, 1, "", "22001"},

    // Character targets: the column size, blanks, ODBC 2 and 3.
    {"text cut odbc3", SQL_C_CHAR, "abcdef", SQL_VARCHAR, 4, 0, TextC, U8, 0, 1, "", "22001"},
    {"text cut odbc2", SQL_C_CHAR, "abcdef", SQL_VARCHAR, 4, 0, TextC, U8, Odbc2, 0, "abcd", "01004!"},
    {"trailing blanks padded away", SQL_C_CHAR, "abcd  ", SQL_VARCHAR, 4, 0, TextC, U8, BlankPad, 0, "abcd", ""},
    {"wide to utf-8", SQL_C_WCHAR, utf16le(u"h\u00e9"), SQL_VARCHAR, 10, 0, TextC, U8, 0, 0, "h\xC3\xA9", ""},
    {"utf-8 to wide", SQL_C_CHAR, "h\xC3\xA9", SQL_WVARCHAR, 10, 0, TextC, BaseEncodingUtf16LE, 0, 0,
     utf16le(u"h\u00e9"), ""},
    {"number as text", SQL_C_LONG, i32(-42), SQL_VARCHAR, 10, 0, TextC, U8, 0, 0, "-42", ""},
    {"number too long for the column", SQL_C_LONG, i32(-42000), SQL_VARCHAR, 3, 0, TextC, U8, 0, 1, "", "22003"},
    {"guid as text", SQL_C_GUID, bytesOf(guid), SQL_VARCHAR, 40, 0, TextC, U8, 0, 0,
     "01234567-89AB-CDEF-0123-456789ABCDEF", ""},
    {"terminated without a length", SQL_C_CHAR, "abc", SQL_VARCHAR, 10, 0, TextC, U8, NoLength, 0,
     std::string("abc\0", 4), ""},
    {"terminated without a length, cut", SQL_C_CHAR, "abc", SQL_VARCHAR, 10, 0, TextC, U8, NoLength | Odbc2, 0,
     std::string("ab\0", 3), "01004!", 3},

    // Numbers.
    {"decimal text cut odbc3", SQL_C_CHAR, "12.345", SQL_DECIMAL, 5, 2, TextC, U8, 0, 1, "", "22001"},
    {"decimal text cut odbc2", SQL_C_CHAR, "12.345", SQL_DECIMAL, 5, 2, TextC, U8, Odbc2, 0, "12.34", "01S07!"},
    {"decimal text rounded", SQL_C_CHAR, "12.345", SQL_DECIMAL, 5, 2, TextC, U8, Round | Odbc2, 0, "12.35", ""},
    {"decimal struct cut quietly", SQL_C_NUMERIC, bytesOf(numeric(12345, 3)), SQL_DECIMAL, 5, 2, TextC, U8, 0, 0,
     "12.34", ""},
    {"decimal struct as digits", SQL_C_NUMERIC, bytesOf(numeric(1250, 2, true)), SQL_NUMERIC, 5, 2,
     ValueClass::DecimalDigits, 0, 0, 0, digitsValue(2, "125", true), ""},
    {"decimal out of range", SQL_C_CHAR, "1234", SQL_DECIMAL, 5, 2, TextC, U8, 0, 1, "", "22003"},
    {"integer from text", SQL_C_CHAR, " 42 ", SQL_INTEGER, 10, 0, ValueClass::Integer, 0, 0, 0, i32(42), ""},
    {"integer from a fraction odbc3", SQL_C_CHAR, "4.5", SQL_INTEGER, 10, 0, ValueClass::Integer, 0, 0, 1, "", "22001"},
    {"integer out of range", SQL_C_CHAR, "70000", SQL_SMALLINT, 5, 0, ValueClass::SmallInt, 0, 0, 1, "", "22003"},
    {"integer from bad text", SQL_C_CHAR, "4x", SQL_INTEGER, 10, 0, ValueClass::Integer, 0, 0, 1, "", "22018"},
    {"double as text", SQL_C_DOUBLE, bytesOf(1.5), SQL_DOUBLE, 15, 0, TextC, U8, 0, 0, "1.5", ""},
    {"long as double", SQL_C_LONG, i32(3), SQL_DOUBLE, 15, 0, ValueClass::Double, 0, 0, 0, bytesOf(3.0), ""},

    // GUIDs and intervals.
    {"guid from text", SQL_C_CHAR, "01234567-89ab-cdef-0123-456789ABCDEF", SQL_GUID, 36, 0, ValueClass::Guid, 0, 0, 0,
     bytesOf(guid), ""},
    {"guid from short text", SQL_C_CHAR, "01234567-89ab", SQL_GUID, 36, 0, ValueClass::Guid, 0, 0, 1, "", "22018"},
    {"interval to a number", SQL_C_INTERVAL_DAY, bytesOf(dayInterval(5)), SQL_INTEGER, 10, 0, ValueClass::Integer, 0, 0,
     0, i32(5), ""},
    {"interval as a literal", SQL_C_INTERVAL_DAY, bytesOf(dayInterval(5)), SQL_VARCHAR, 40, 0, TextC, U8, 0, 0,
     "INTERVAL '5' DAY(2)", ""},
    {"interval to another interval", SQL_C_INTERVAL_HOUR, bytesOf(hourInterval(26)), SQL_INTERVAL_DAY_TO_HOUR, 2, 0,
     TextC, U8, 0, 0, "INTERVAL '1 02' DAY(2) TO HOUR", ""},
    {"interval text between quotes", SQL_C_CHAR, "{INTERVAL '5' DAY}", SQL_INTERVAL_DAY, 2, 0, TextC, U8, 0, 0, "5",
     ""},

    // The driver-defined long character types.
    {"long character text refused", SQL_C_CHAR, "abc", BaseSqlLongChar1, 10, 0, TextC, U8, 0, 1, "", "07006"},
    {"long character bytes go as they are", SQL_C_BINARY, "abc", BaseSqlLongChar1, 10, 0, TextC, U8, 0, 0, "abc", ""},
    {"long character text when the driver says so", SQL_C_CHAR, "abc", BaseSqlLongChar2, 10, 0, TextC, U8, LongChars, 0,
     "abc", ""},
    {"double for an interval refused", SQL_C_DOUBLE, bytesOf(1.0), SQL_INTERVAL_DAY, 2, 0, TextC, U8, 0, 1, "",
     "07006"},
};

class ParameterToSql : public ConversionTest, public ::testing::WithParamInterface<ParamCase> {};

TEST_P(ParameterToSql, ConvertsOrFailsExactly) {
    const ParamCase& c = GetParam();
    cx.odbc2 = c.knobs & Odbc2;
    cx.zeroPadding = c.knobs & ZeroPad;
    cx.blankPadding = c.knobs & BlankPad;
    cx.settings.driverAcceptsHour24 = c.knobs & Hour24;
    cx.settings.negativeYears = c.knobs & NegYears;
    cx.settings.roundingMode = c.knobs & Round ? 1 : 0;
    cx.longCharacters = c.knobs & LongChars;
    std::string value = c.value;
    BaseParamSource source{static_cast<SQLSMALLINT>(c.cType), value.data(), value.size()};
    if (std::string(c.name) == "big-endian text for a date") {
        cx.appCodePage = BaseEncodingUtf16BE;
    }
    Guarded buffer(c.capacity);
    std::size_t length = 12345;
    BaseParamTarget target{
        static_cast<SQLSMALLINT>(c.sqlType),    c.columnSize, c.scale, false, c.target, c.encoding, buffer.data(),
        c.knobs & NoLength ? nullptr : &length, c.capacity};
    EXPECT_EQ(convertCToValue(cx, source, target), c.rc);
    EXPECT_EQ(result(), c.states);
    EXPECT_TRUE(buffer.guardsIntact());
    if (c.rc == 0) {
        EXPECT_EQ(buffer.text(c.bytes.size()), c.bytes);
        if (!(c.knobs & NoLength)) {
            EXPECT_EQ(length, c.bytes.size());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ParameterToSql, ::testing::ValuesIn(paramCases),
                         [](const auto& info) { return rowName(info.param.name); });

class ParameterMessages : public ConversionTest {};

TEST_F(ParameterMessages, AWrongBinaryLengthNamesBothLengths) {
    std::string bytes("\x01\x02\x03", 3);
    BaseParamSource source{SQL_C_BINARY, bytes.data(), bytes.size()};
    Guarded buffer(8);
    std::size_t length = 0;
    BaseParamTarget target{SQL_INTEGER, 10, 0, false, ValueClass::Integer, 0, buffer.data(), &length, 8};
    EXPECT_EQ(convertCToValue(cx, source, target), 1);
    ASSERT_EQ(list.count, 1u);
    ZuError* e = list.at(0);
    EXPECT_EQ(e->messageNumber, BaseMsgParameterTooLong);
    EXPECT_EQ(stateOf(e), "22003");
    ASSERT_EQ(e->paramCount(), 2u);
    EXPECT_EQ(std::u16string(e->param(0)), u"4");
    EXPECT_EQ(std::u16string(e->param(1)), u"3");
    EXPECT_TRUE(buffer.untouched());
}

TEST_F(ParameterMessages, ARefusedPairNamesBothTypes) {
    std::string text = "abc";
    BaseParamSource source{SQL_C_CHAR, text.data(), text.size()};
    Guarded buffer(8);
    std::size_t length = 0;
    BaseParamTarget target{BaseSqlLongChar3, 10,      0, false, ValueClass::Text, BaseEncodingUtf8,
                           buffer.data(),    &length, 8};
    EXPECT_EQ(convertCToValue(cx, source, target), 1);
    ASSERT_EQ(list.count, 1u);
    EXPECT_EQ(list.at(0)->messageNumber, BaseMsgParameterConversion);
    EXPECT_EQ(stateOf(list.at(0)), "07006");
    EXPECT_TRUE(buffer.untouched());
}

TEST_F(ParameterMessages, TheApdScaleReplacesTheStructures) {
    SQL_NUMERIC_STRUCT n = numeric(125, 0);
    BaseParamSource source{SQL_C_NUMERIC, &n, sizeof n, true, 2};
    Guarded buffer(16);
    std::size_t length = 0;
    BaseParamTarget target{SQL_DECIMAL, 5, 2, false, ValueClass::Text, BaseEncodingUtf8, buffer.data(), &length, 16};
    EXPECT_EQ(convertCToValue(cx, source, target), 0);
    EXPECT_EQ(buffer.text(length), "1.25");
    EXPECT_EQ(result(), "");
    EXPECT_TRUE(buffer.guardsIntact());
}

} // namespace
