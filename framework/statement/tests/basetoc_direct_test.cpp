// The conversion a fetch settles once per column against the general converter: for every
// pair, value, buffer and piece position, the settled road (falling back where it declines)
// must leave the same bytes, lengths, piece state, answer and records as the general one.
#include "basetoc.h"

#include "convtest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

using namespace convtest;

// The table below holds pointers to these constants, not copies, so they need static storage, and
// the byte counts written there must match their types.
const std::int32_t seven = 7;
const std::int64_t big = -5;
// 300 lies beyond both one-byte ranges, while -5 and -3 lie below the unsigned ones, so narrow and
// unsigned targets are asked for values they cannot hold.
const std::int16_t small = 300;
const signed char tiny = -3;
const double oneAndHalf = 1.5;
const SQL_TIMESTAMP_STRUCT aTimestamp{2021, 3, 4, 5, 6, 7, 250000000};
// The sweep recognises this value by its address, so it has to stay an object of its own.
const SQL_TIMESTAMP_STRUCT hour24{2021, 3, 4, 24, 0, 0, 0};
// The closing zero byte belongs to the value; the length 3 in the table counts it.
const unsigned char someBytes[] = {0x01, 0xAB, 0x00};
// Serves three rows: all 4 characters, the same without an encoding, and, with length 0, an empty
// text whose pointer is still not null.
const char narrow[] = "abcd";
const char number[] = "12";
// UTF-16LE written byte by byte: 3 characters in 6 bytes, without a terminator, because a value
// carries its length separately.
const char wide[] = {'a', 0, 'b', 0, 'c', 0};

struct Value {
    const char* name;
    BaseColumnValue value;
    std::int32_t encoding; // as the driver delivers it
};

// roadCases refers to these rows by position (0 is Integer, 8 is Text, 12 is WideText), so a new
// row belongs at the end. ShortTimestamp announces 12 of the structure's 16 bytes and so stops
// before the fraction.
const Value values[] = {
    {"Integer", {ValueClass::Integer, &seven, 4}, BaseEncodingUtf8},
    {"BigInt", {ValueClass::BigInt, &big, 8}, BaseEncodingUtf8},
    {"SmallInt", {ValueClass::SmallInt, &small, 2}, BaseEncodingUtf8},
    {"TinyInt", {ValueClass::TinyInt, &tiny, 1}, BaseEncodingUtf8},
    {"Double", {ValueClass::Double, &oneAndHalf, 8}, BaseEncodingUtf8},
    {"Timestamp", {ValueClass::Timestamp, &aTimestamp, 16}, BaseEncodingUtf8},
    {"Hour24", {ValueClass::Timestamp, &hour24, 16}, BaseEncodingUtf8},
    {"ShortTimestamp", {ValueClass::Timestamp, &aTimestamp, 12}, BaseEncodingUtf8},
    {"Text", {ValueClass::Text, narrow, 4}, BaseEncodingUtf8},
    {"NumberText", {ValueClass::Text, number, 2}, BaseEncodingUtf8},
    {"EmptyText", {ValueClass::Text, narrow, 0}, BaseEncodingUtf8},
    {"TextNoEncoding", {ValueClass::Text, narrow, 4}, 0},
    {"WideText", {ValueClass::Text, wide, 6}, BaseEncodingUtf16LE},
    {"Binary", {ValueClass::Binary, someBytes, 3}, 0},
};

const int sqlTypes[] = {SQL_CHAR,    SQL_VARCHAR,  SQL_LONGVARCHAR, SQL_WCHAR,          SQL_WVARCHAR,
                        SQL_INTEGER, SQL_SMALLINT, SQL_TINYINT,     SQL_BIGINT,         SQL_DOUBLE,
                        SQL_REAL,    SQL_NUMERIC,  SQL_TYPE_DATE,   SQL_TYPE_TIMESTAMP, SQL_VARBINARY};
// SQL_C_DEFAULT leaves the choice of the target to the column's SQL type, so this one entry stands
// for several targets.
const int cTypes[] = {SQL_C_CHAR,     SQL_C_WCHAR,     SQL_C_SLONG,   SQL_C_ULONG,   SQL_C_SSHORT,        SQL_C_USHORT,
                      SQL_C_STINYINT, SQL_C_UTINYINT,  SQL_C_SBIGINT, SQL_C_UBIGINT, SQL_C_DOUBLE,        SQL_C_FLOAT,
                      SQL_C_NUMERIC,  SQL_C_TYPE_DATE, SQL_C_BINARY,  SQL_C_DEFAULT, SQL_C_TYPE_TIMESTAMP};

// What a conversion left behind.
struct Outcome {
    int rc = 0;
    std::string bytes;
    // The same -77 that run stores before converting; finding it afterwards means the conversion
    // did not write the variable.
    SQLLEN length = -77;
    SQLLEN indicator = -77;
    bool guards = true;
    std::string records;
    // The four fields from here come from the piece state. For a bound column that state is never
    // handed to a converter, so both roads show its starting values.
    bool more = false;
    std::size_t consumed = 0;
    std::size_t nextOffset = 0;
    std::ptrdiff_t copyLength = 0;
};

struct Case {
    int sqlType;
    bool isUnsigned;
    int cType;
    const Value* value;
    SQLLEN bufferLength;
    bool ownIndicator; // a separate indicator, else one variable for both
    bool piece; // SQLGetData's piece state, else a bound column
    std::size_t offset; // of the piece state
    bool allowHH24;
    // Zero means no maximum.
    std::size_t maxLength = 0; // the statement's SQL_ATTR_MAX_LENGTH
};

// Labels a failing combination. Optional parts appear only when set: an Integer value read from
// SQL_INTEGER as SQL_C_SLONG into 4 bytes with its own indicator reads "sql 4 c -16 Integer room 4
// indicator".
std::string describe(const Case& c) {
    return "sql " + std::to_string(c.sqlType) + (c.isUnsigned ? " unsigned" : "") + " c " + std::to_string(c.cType) +
           " " + c.value->name + " room " + std::to_string(c.bufferLength) + (c.ownIndicator ? " indicator" : "") +
           (c.piece ? " piece at " + std::to_string(c.offset) : "") + (c.allowHH24 ? " hh24" : "") +
           (c.maxLength ? " max " + std::to_string(c.maxLength) : "");
}

// Runs one case down either road from identical starting conditions, so that two outcomes can be
// compared field by field.
class SettledConversion : public ConversionTest {
protected:
    // settled: the fetch's road (planned once, the general converter where it declines);
    // otherwise the general converter alone. took says whether the settled road answered.
    Outcome run(const Case& c, bool settled, bool* took = nullptr) {
        // The context is shared by all runs of a test, so the setting is assigned each time and
        // not just when it is true.
        cx.settings.allowHH24 = c.allowHH24;
        BaseColumnInfo info;
        info.sqlType = static_cast<SQLSMALLINT>(c.sqlType);
        info.lengthOrPrecision = 10;
        info.isUnsigned = c.isUnsigned;
        // Fixed-size C types take their size whatever the length says: the area is never smaller.
        Guarded buffer(std::max<std::size_t>(static_cast<std::size_t>(c.bufferLength), 32));
        SQLLEN length = -77;
        SQLLEN indicator = -77;
        BaseCOutput out;
        out.cType = static_cast<SQLSMALLINT>(c.cType);
        out.buffer = buffer.data();
        out.bufferLength = c.bufferLength;
        out.length = &length;
        // With one variable for both, the local indicator stays at -77 on either road and the
        // comparison of indicators holds trivially.
        out.indicator = c.ownIndicator ? &indicator : &length;
        out.maxLength = c.maxLength;
        BasePieceState state;
        state.offset = c.offset;
        BasePieceState* piece = c.piece ? &state : nullptr;
        const Value& v = *c.value;
        // A negative code means "not answered". Starting from it sends a run that is not settled
        // straight to the general converter below.
        int rc = -1;
        if (settled) {
            // Column number 3 is also what the general converter is given, so both roads speak of
            // the same column.
            out.described = &info;
            out.describedColumn = 3;
            // The plan sees the column without an encoding; that arrives with each value in
            // convertDirect. Planning has to come first, because convertDirect works from the out
            // it prepared.
            planColumnConversion(cx, info, out);
            rc = convertDirect(cx, v.value, out, piece, v.encoding);
        }
        // Has to be read before the fallback replaces rc with the general converter's answer.
        if (took) {
            *took = rc >= 0;
        }
        if (rc < 0) {
            // The general converter reads the encodings from the column description, so a copy
            // receives them. After a refusal, out goes on as planning left it, which puts that
            // state under test as well.
            BaseColumnInfo delivered = info;
            delivered.valueEncoding = v.encoding;
            delivered.directCopyEncoding = v.encoding;
            rc = convertColumnToC(cx, 3, delivered, v.value, out, piece);
        }
        Outcome o;
        o.rc = rc;
        // Takes the whole area and not just the reported length, so a stray byte written behind
        // the value shows up as a difference.
        o.bytes = buffer.text(buffer.size);
        o.length = length;
        o.indicator = indicator;
        o.guards = buffer.guardsIntact();
        // Taking the records also empties the list, so the next run starts without any.
        o.records = result();
        o.more = state.more;
        o.consumed = state.consumed;
        o.nextOffset = state.nextOffset;
        o.copyLength = state.copyLength;
        return o;
    }
};

// Crosses 19 columns (15 SQL types, 4 of them also unsigned) with 17 C types, 14 values and 5
// rooms. Twelve shapes remain for an ordinary value and 24 for hour 24, which makes 290,700
// comparisons.
TEST_F(SettledConversion, EveryPairLeavesWhatTheGeneralConverterLeaves) {
    int taken = 0;
    for (int sqlType : sqlTypes) {
        const bool integer =
            sqlType == SQL_INTEGER || sqlType == SQL_SMALLINT || sqlType == SQL_TINYINT || sqlType == SQL_BIGINT;
        for (bool isUnsigned : {false, true}) {
            if (isUnsigned && !integer) {
                continue;
            }
            for (int cType : cTypes) {
                for (const Value& v : values) {
                    // For "abcd", 4 lacks room for the terminator and 5 is an exact fit; 8 is
                    // exact for the three wide characters with their two-byte terminator.
                    for (SQLLEN room : {SQLLEN(0), SQLLEN(4), SQLLEN(5), SQLLEN(8), SQLLEN(64)}) {
                        // Own indicator or not, bound or piece (at 0 or 2), hour 24 kept or
                        // not, a maximum length or none.
                        for (int shape = 0; shape < 32; ++shape) {
                            // An offset without a piece state would repeat the bound case, and the
                            // hour 24 setting is varied for that value alone. Shape 4 is therefore
                            // skipped, while shape 6 is a piece starting at offset 2.
                            if (((shape & 4) && !(shape & 2)) || ((shape & 8) && v.value.data != &hour24)) {
                                continue;
                            }
                            Case c{sqlType,
                                   isUnsigned,
                                   cType,
                                   &v,
                                   room,
                                   (shape & 1) != 0,
                                   (shape & 2) != 0,
                                   (shape & 4) ? std::size_t(2) : std::size_t(0),
                                   (shape & 8) != 0,
                                   (shape & 16) ? std::size_t(3) : std::size_t(0)};
                            bool took = false;
                            const Outcome settled = run(c, true, &took);
                            const Outcome general = run(c, false);
                            taken += took;
                            SCOPED_TRACE(describe(c));
                            // Assertions, not expectations: the first difference ends the sweep
                            // instead of being repeated for thousands of related combinations.
                            ASSERT_EQ(settled.rc, general.rc);
                            ASSERT_EQ(settled.bytes, general.bytes);
                            ASSERT_EQ(settled.length, general.length);
                            ASSERT_EQ(settled.indicator, general.indicator);
                            ASSERT_TRUE(settled.guards);
                            ASSERT_EQ(settled.records, general.records);
                            ASSERT_EQ(settled.more, general.more);
                            ASSERT_EQ(settled.consumed, general.consumed);
                            ASSERT_EQ(settled.nextOffset, general.nextOffset);
                            ASSERT_EQ(settled.copyLength, general.copyLength);
                        }
                    }
                }
            }
        }
    }
    // The comparison means something only if the settled road answered a fair share itself.
    EXPECT_GT(taken, 1000);
}

// Which values the settled road answers itself, and which it leaves to the general converter.
struct RoadCase {
    const char* name;
    int sqlType;
    int cType;
    int value; // index into values
    SQLLEN room;
    bool piece;
    std::size_t offset;
    bool allowHH24;
    bool settled;
    std::size_t maxLength = 0;
};

// The pairs of rows sit on either side of a limit: "abcd" is settled with 5 bytes of room but not
// with 4, and the 6 wide bytes with 8 but not with 7. A maximum length of 4 still lets "abcd"
// through, 3 does not; a number is settled even under a maximum of 1.
const RoadCase roadCases[] = {
    {"IntegerIntoSlong", SQL_INTEGER, SQL_C_SLONG, 0, 4, false, 0, false, true},
    {"IntegerIntoBigint", SQL_INTEGER, SQL_C_SBIGINT, 0, 8, false, 0, false, false},
    {"BigintIntoBigint", SQL_BIGINT, SQL_C_SBIGINT, 1, 8, false, 0, false, true},
    {"DoubleIntoDouble", SQL_DOUBLE, SQL_C_DOUBLE, 4, 8, false, 0, false, true},
    {"DoubleIntoFloat", SQL_DOUBLE, SQL_C_FLOAT, 4, 4, false, 0, false, false},
    {"TimestampIntoTimestamp", SQL_TYPE_TIMESTAMP, SQL_C_TYPE_TIMESTAMP, 5, 16, false, 0, false, true},
    {"Hour24MovesOnGenerally", SQL_TYPE_TIMESTAMP, SQL_C_TYPE_TIMESTAMP, 6, 16, false, 0, false, false},
    {"Hour24KeptIsCopied", SQL_TYPE_TIMESTAMP, SQL_C_TYPE_TIMESTAMP, 6, 16, false, 0, true, true},
    {"TextFits", SQL_VARCHAR, SQL_C_CHAR, 8, 5, false, 0, false, true},
    {"TextOneShortIsCut", SQL_VARCHAR, SQL_C_CHAR, 8, 4, false, 0, false, false},
    {"TextOfLongColumnGoesGenerally", SQL_LONGVARCHAR, SQL_C_CHAR, 8, 64, false, 0, false, false},
    {"TextWithoutEncoding", SQL_VARCHAR, SQL_C_CHAR, 11, 64, false, 0, false, false},
    {"TextFirstPiece", SQL_VARCHAR, SQL_C_CHAR, 8, 64, true, 0, false, true},
    {"TextLaterPiece", SQL_VARCHAR, SQL_C_CHAR, 8, 64, true, 2, false, false},
    {"WideFits", SQL_WVARCHAR, SQL_C_WCHAR, 12, 8, false, 0, false, true},
    {"WideOneShort", SQL_WVARCHAR, SQL_C_WCHAR, 12, 7, false, 0, false, false},
    {"NarrowIntoWide", SQL_VARCHAR, SQL_C_WCHAR, 8, 64, false, 0, false, false},
    {"NumberTextIntoSlong", SQL_INTEGER, SQL_C_SLONG, 9, 4, false, 0, false, false},
    {"TextWithinMaxLength", SQL_VARCHAR, SQL_C_CHAR, 8, 64, false, 0, false, true, 4},
    {"TextBeyondMaxLengthGoesGenerally", SQL_VARCHAR, SQL_C_CHAR, 8, 64, false, 0, false, false, 3},
    {"WideBeyondMaxLengthGoesGenerally", SQL_WVARCHAR, SQL_C_WCHAR, 12, 64, true, 0, false, false, 4},
    {"NumberUnderMaxLength", SQL_INTEGER, SQL_C_SLONG, 0, 4, false, 0, false, true, 1},
};

class SettledRoad : public SettledConversion, public ::testing::WithParamInterface<RoadCase> {};

TEST_P(SettledRoad, AnswersOnlyWhatItCopiesUnchanged) {
    const RoadCase& r = GetParam();
    // These rows use signed columns and a separate indicator throughout; the sweep above covers
    // the other combinations.
    Case c{r.sqlType, false, r.cType, &values[r.value], r.room, true, r.piece, r.offset, r.allowHH24, r.maxLength};
    bool took = false;
    const Outcome settled = run(c, true, &took);
    const Outcome general = run(c, false);
    // The one check the sweep cannot make: which road answered. The comparisons after it make sure
    // that a refusal still ends in the general result.
    EXPECT_EQ(took, r.settled);
    EXPECT_EQ(settled.rc, general.rc);
    EXPECT_EQ(settled.bytes, general.bytes);
    EXPECT_EQ(settled.length, general.length);
    EXPECT_EQ(settled.indicator, general.indicator);
    EXPECT_EQ(settled.records, general.records);
}

INSTANTIATE_TEST_SUITE_P(Cases, SettledRoad, ::testing::ValuesIn(roadCases),
                         [](const ::testing::TestParamInfo<RoadCase>& info) { return std::string(info.param.name); });

} // namespace
