/*
 * Drives baseTranslateEscapes with small hook classes standing in for drivers and checks the text,
 * the marker counts and the posted diagnostics that come back. The first half goes through tables:
 * a hook records what it was handed and wraps the value in a visible tag, so one expected string
 * shows both the clause's classification and where the hook's output landed. Further tests change
 * the settings, make hooks or allocations fail, and exercise the argument copier. The last part
 * uses a hook that keeps values as written, reads the text before and after with the tokenizer,
 * and compares how words and markers are read, on fixed and on random texts. The diagnostics list
 * belongs to the ListTest fixture, so a test that translates again after a failure clears it in
 * between.
 */
#include "unithelp.h"

#include "baseesca.h"
#include "zusqlstate.h"

#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using K = BaseEscapeKind;
using Call = BaseProcedureCall;

// One hook call, with its own copy of the value text, so that it can still be compared after the
// writer has changed the buffer the value was read from.
struct HookCall {
    K kind;
    std::uint32_t function;
    std::u16string value;
    bool operator==(const HookCall& o) const { return kind == o.kind && function == o.function && value == o.value; }
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to print the expected
// and actual calls when a comparison of the vectors fails.
void PrintTo(const HookCall& c, std::ostream* os) {
    *os << "{" << static_cast<int>(c.kind) << ", " << c.function << ", \"";
    // The output stream takes 8-bit characters, so a unit outside ASCII is shown as a question
    // mark. This affects the failure message alone, as operator== compares the full units.
    for (char16_t u : c.value) {
        *os << static_cast<char>(u < 128 ? u : '?');
    }
    *os << "\"}";
}

// Records every clause and writes "<kind.function:value>", so the result shows what each
// hook call was given and where its output went.
class RecordingHooks : public BaseEscapeHooks {
public:
    const BaseEscapeSettings& escapeSettings() const override { return settings; }

    // On entry writer.data points at the clause's value, valueLength units long. The call is
    // recorded before the failure switch is looked at, so a failing call still shows up in calls.
    int translateDriverEscapeW(ZuReplaceStringW& writer, std::uint32_t valueLength, BaseEscapeClause& clause) override {
        calls.push_back({clause.kind, clause.functionNumber, std::u16string(writer.data, valueLength)});
        if (failWith) {
            // The request to keep a unit is made together with the failure, so the error path runs
            // with the flag set, the state KeepingAUnitIsPerClause is about.
            clause.keepNextUnit = true;
            postSqlStateError(ZuSqlStateIndex::S42000);
            return 1;
        }
        // The head holds the numeric kind and the function number: kind 4 with function 18 gives
        // "<4.18:". The expected texts in the table depend on these enumerator values, so
        // renumbering BaseEscapeKind means changing the table too.
        std::u16string head =
            u"<" + number(static_cast<std::uint32_t>(clause.kind)) + u"." + number(clause.functionNumber) + u":";
        if (writer.write(head.data(), static_cast<std::uint32_t>(head.size()))) {
            return 1;
        }
        // The value stays in the text instead of being copied out. Clauses nested in it are
        // therefore met afterwards, which is why the outer call comes first in the expected lists:
        // ucase({fn ltrim(x)}) is recorded before ltrim(x).
        writer.keepChars(valueLength);
        return writer.write(u">", 1);
    }

    // Builds the digits from the last to the first by inserting at the front: 18 gives "8", then
    // "18". The do-while makes 0 come out as "0" and not as an empty string.
    static std::u16string number(std::uint32_t n) {
        std::u16string out;
        do {
            out.insert(out.begin(), static_cast<char16_t>(u'0' + n % 10));
            n /= 10;
        } while (n);
        return out;
    }

    // Public, so that a test can change it before it starts the translation.
    BaseEscapeSettings settings;
    std::vector<HookCall> calls;
    bool failWith = false;
};

// A row of the table below. The members from markers on have defaults, so a row can stop after its
// calls, and a row that needs a later flag has to spell out the ones before it.
struct EscapeCase {
    const char* name;
    const char16_t* sql;
    int rc;
    std::uint16_t message; // the 42000 message of a failure
    const char16_t* result; // the text afterwards (null: unchanged)
    std::vector<HookCall> calls;
    // Checked when the translation succeeds. A return value marker counts here although it leaves
    // the text: {?= call p(?, ?)} expects 3 while two markers remain in the result.
    std::uint16_t markers = 0;
    // The number of the marker that receives the return value, or 0. It is 1 for {?= call p(?,
    // ?)}, and 0 when the hook is given the clause as CallWithReturn, because that marker is then
    // not counted either.
    std::uint32_t returnValueMarker = 0;
    Call procedureCall = Call::None;
    // Passed as an argument of the translation and not as a setting. For {?=call p} it leads to
    // the CallWithReturn kind, just as driverHandlesReturnValue does.
    bool nativeSql = false;
    bool fractionalTime = false;
    bool noBlank = false;
    bool driverHandlesReturnValue = false;
};

using M = std::uint16_t;
namespace E = BaseEscapeMessage;

// clang-format off
const EscapeCase escapeCases[] = {
    // Date, time and timestamp literals.
    {"Date", u"SELECT {d '2024-01-31'}", 0, 0, u"SELECT  <1.0:2024-01-31>", {{K::Date, 0, u"2024-01-31"}}},
    {"DateUpperCaseUnquoted", u"{D 2024-01-31}", 0, 0, u" <1.0:2024-01-31>", {{K::Date, 0, u"2024-01-31"}}},
    {"DateNationalQuotes", u"{d N'2024-01-31' }", 0, 0, u" <1.0:2024-01-31>", {{K::Date, 0, u"2024-01-31"}}},
    {"DateSeparatorsNotExamined", u"{d '2024/01/31'}", 0, 0, u" <1.0:2024/01/31>", {{K::Date, 0, u"2024/01/31"}}},
    {"DateShort", u"{d '2024-1-31'}", 1, E::BadDate, nullptr, {}},
    {"DateLetters", u"{d '2024-0a-31'}", 1, E::BadDate, nullptr, {}},
    {"DateNoBlank", u"{d '2024-01-31'}", 0, 0, u"<1.0:2024-01-31>", {{K::Date, 0, u"2024-01-31"}}, 0, 0, Call::None, false, false, true},
    {"Time", u"{t '10:20:30'}", 0, 0, u" <0.0:10:20:30>", {{K::Time, 0, u"10:20:30"}}},
    {"TimeFractionRefused", u"{t '10:20:30.5'}", 1, E::BadTime, nullptr, {}},
    {"TimeFraction", u"{t '10:20:30.5'}", 0, 0, u" <0.0:10:20:30.5>", {{K::Time, 0, u"10:20:30.5"}}, 0, 0, Call::None, false, true},
    {"TimeEmptyFraction", u"{t '10:20:30.'}", 1, E::BadTime, nullptr, {}, 0, 0, Call::None, false, true},
    {"TimeShort", u"{t '10:20'}", 1, E::BadTime, nullptr, {}},
    {"TimeSeparator", u"{t '10.20.30'}", 1, E::BadTime, nullptr, {}},
    {"Timestamp", u"{ts '2024-01-31 10:20:30.5'}", 0, 0, u" <2.0:2024-01-31 10:20:30.5>", {{K::Timestamp, 0, u"2024-01-31 10:20:30.5"}}},
    {"TimestampPlain", u"{ts '2024-01-31 10:20:30'}", 0, 0, u" <2.0:2024-01-31 10:20:30>", {{K::Timestamp, 0, u"2024-01-31 10:20:30"}}},
    {"TimestampOffset", u"{ts '2024-01-31 10:20:30+01:00'}", 0, 0, u" <3.0:2024-01-31 10:20:30+01:00>", {{K::TimestampWithOffset, 0, u"2024-01-31 10:20:30+01:00"}}},
    {"TimestampFractionOffset", u"{ts '2024-01-31 10:20:30.25-05:30'}", 0, 0, u" <3.0:2024-01-31 10:20:30.25-05:30>", {{K::TimestampWithOffset, 0, u"2024-01-31 10:20:30.25-05:30"}}},
    {"TimestampEmptyFraction", u"{ts '2024-01-31 10:20:30.'}", 1, E::BadTimestamp, nullptr, {}},
    {"TimestampDateOnly", u"{ts '2024-01-31'}", 1, E::BadTimestamp, nullptr, {}},
    {"TimestampTooLong", u"{ts '2024-01-31 10:20:30.1234567890'}", 1, E::BadTimestamp, nullptr, {}},
    {"TimestampLetter", u"{ts '2024-01-31 1x:20:30'}", 1, E::BadTimestamp, nullptr, {}},

    // Scalar functions.
    {"Function", u"SELECT {fn ucase(a)} FROM t", 0, 0, u"SELECT  <4.18:ucase(a)> FROM t", {{K::Function, 18, u"ucase(a)"}}},
    {"FunctionUnknown", u"{fn frobnicate(a)}", 0, 0, u" <4.0:frobnicate(a)>", {{K::Function, 0, u"frobnicate(a)"}}},
    {"FunctionNoName", u"{fn   }", 1, E::NoFunctionName, nullptr, {}},
    {"LocateTwo", u"{fn locate('a', b)}", 0, 0, u" <4.67:locate('a', b)>", {{K::Function, 67, u"locate('a', b)"}}},
    {"LocateThree", u"{fn locate('a', b, 2)}", 0, 0, u" <4.10:locate('a', b, 2)>", {{K::Function, 10, u"locate('a', b, 2)"}}},
    {"LocateCommaInLiteral", u"{fn locate(',', b)}", 0, 0, u" <4.67:locate(',', b)>", {{K::Function, 67, u"locate(',', b)"}}},
    {"LocateCommaInCall", u"{fn locate(f(a, b), c)}", 0, 0, u" <4.67:locate(f(a, b), c)>", {{K::Function, 67, u"locate(f(a, b), c)"}}},
    {"LocateCommaInNestedClause", u"{fn locate({fn concat(a, b)}, c, 1)}", 0, 0, u" <4.10:locate( <4.3:concat(a, b)>, c, 1)>", {{K::Function, 10, u"locate({fn concat(a, b)}, c, 1)"}, {K::Function, 3, u"concat(a, b)"}}},
    {"NestedFunctions", u"{fn ucase({fn ltrim(x)})}", 0, 0, u" <4.18:ucase( <4.8:ltrim(x)>)>", {{K::Function, 18, u"ucase({fn ltrim(x)})"}, {K::Function, 8, u"ltrim(x)"}}},
    {"DateInFunction", u"{fn year({d '2024-01-31'})}", 0, 0, u" <4.59:year( <1.0:2024-01-31>)>", {{K::Function, 59, u"year({d '2024-01-31'})"}, {K::Date, 0, u"2024-01-31"}}},
    {"BraceInLiteralOfClause", u"{fn concat('}', a)}", 0, 0, u" <4.3:concat('}', a)>", {{K::Function, 3, u"concat('}', a)"}}},

    // Outer joins, calls and LIKE escapes.
    {"OuterJoin", u"SELECT * FROM {oj t1 LEFT OUTER JOIN t2 ON t1.a = t2.a}", 0, 0, u"SELECT * FROM  <5.0:t1 LEFT OUTER JOIN t2 ON t1.a = t2.a>", {{K::OuterJoin, 0, u"t1 LEFT OUTER JOIN t2 ON t1.a = t2.a"}}},
    {"NestedOuterJoin", u"{oj t1 LEFT OUTER JOIN {oj t2 LEFT OUTER JOIN t3 ON b = c} ON a = b}", 0, 0, u" <5.0:t1 LEFT OUTER JOIN  <5.0:t2 LEFT OUTER JOIN t3 ON b = c> ON a = b>", {{K::OuterJoin, 0, u"t1 LEFT OUTER JOIN {oj t2 LEFT OUTER JOIN t3 ON b = c} ON a = b"}, {K::OuterJoin, 0, u"t2 LEFT OUTER JOIN t3 ON b = c"}}},
    {"Call", u"{call p(?, ?)}", 0, 0, u" <7.0:p(?, ?)>", {{K::Call, 0, u"p(?, ?)"}}, 2, 0, Call::Call},
    {"CallReturnValue", u"{?= call p(?, ?)}", 0, 0, u" <7.0:p(?, ?)>", {{K::Call, 0, u"p(?, ?)"}}, 3, 1, Call::CallWithReturn},
    {"CallReturnValueByDriver", u"{? = CALL p(?)}", 0, 0, u" <8.0:p(?)>", {{K::CallWithReturn, 0, u"p(?)"}}, 1, 0, Call::CallWithReturn, false, false, false, true},
    {"CallReturnValueNativeSql", u"{?=call p}", 0, 0, u" <8.0:p>", {{K::CallWithReturn, 0, u"p"}}, 0, 0, Call::CallWithReturn, true},
    {"CallMarkerWithoutEquals", u"{? call p}", 1, E::BadKeyword, nullptr, {}},
    {"CallWithoutValue", u"{call}", 1, E::BadKeyword, nullptr, {}},
    {"LikeEscape", u"WHERE a LIKE 'x\\%' {escape '\\'}", 0, 0, u"WHERE a LIKE 'x\\%'  <6.0:'\\'>", {{K::LikeEscape, 0, u"'\\'"}}},

    // Intervals: the qualifier words decide, not the literal's text.
    {"IntervalYear", u"{interval '1' year}", 0, 0, u" <9.0:'1' year>", {{K::IntervalYear, 0, u"'1' year"}}},
    {"IntervalMonth", u"{INTERVAL '2' MONTH}", 0, 0, u" <10.0:'2' MONTH>", {{K::IntervalMonth, 0, u"'2' MONTH"}}},
    {"IntervalDay", u"{interval '3' day(3)}", 0, 0, u" <11.0:'3' day(3)>", {{K::IntervalDay, 0, u"'3' day(3)"}}},
    {"IntervalHour", u"{interval 'day' hour}", 0, 0, u" <12.0:'day' hour>", {{K::IntervalHour, 0, u"'day' hour"}}},
    {"IntervalMinute", u"{interval '5' minute}", 0, 0, u" <13.0:'5' minute>", {{K::IntervalMinute, 0, u"'5' minute"}}},
    {"IntervalSecond", u"{interval '5.5' second}", 0, 0, u" <14.0:'5.5' second>", {{K::IntervalSecond, 0, u"'5.5' second"}}},
    {"IntervalYearToMonth", u"{interval '1-2' year to month}", 0, 0, u" <15.0:'1-2' year to month>", {{K::IntervalYearToMonth, 0, u"'1-2' year to month"}}},
    {"IntervalDayToHour", u"{interval '1 2' day to hour}", 0, 0, u" <16.0:'1 2' day to hour>", {{K::IntervalDayToHour, 0, u"'1 2' day to hour"}}},
    {"IntervalDayToMinute", u"{interval '1 2:3' day to minute}", 0, 0, u" <17.0:'1 2:3' day to minute>", {{K::IntervalDayToMinute, 0, u"'1 2:3' day to minute"}}},
    {"IntervalDayToSecond", u"{interval '1 2:3:4' day to second}", 0, 0, u" <18.0:'1 2:3:4' day to second>", {{K::IntervalDayToSecond, 0, u"'1 2:3:4' day to second"}}},
    {"IntervalHourToMinute", u"{interval '2:3' hour to minute}", 0, 0, u" <19.0:'2:3' hour to minute>", {{K::IntervalHourToMinute, 0, u"'2:3' hour to minute"}}},
    {"IntervalHourToSecond", u"{interval '2:3:4' hour to second}", 0, 0, u" <20.0:'2:3:4' hour to second>", {{K::IntervalHourToSecond, 0, u"'2:3:4' hour to second"}}},
    {"IntervalMinuteToSecond", u"{interval '3:4' minute to second}", 0, 0, u" <21.0:'3:4' minute to second>", {{K::IntervalMinuteToSecond, 0, u"'3:4' minute to second"}}},
    {"IntervalWithoutField", u"{interval 'year'}", 1, E::BadKeyword, nullptr, {}},

    // Binary and L.
    {"Binary", u"{b 'AB01'}", 0, 0, u" <22.0:AB01>", {{K::Binary, 0, u"AB01"}}},
    {"BinaryUnquoted", u"{b AB01}", 1, E::UnquotedBinary, nullptr, {}},
    {"L", u"{l 'x'}", 0, 0, u" <23.0:'x'>", {{K::L, 0, u"'x'"}}},

    // The vendor form.
    {"Vendor", u"--(*vendor(Microsoft),product(ODBC) d '2024-01-31'*)--", 0, 0, u" <1.0:2024-01-31>", {{K::Date, 0, u"2024-01-31"}}},
    {"VendorCase", u"SELECT --(* VENDOR(microsoft), PRODUCT(odbc) fn ucase(a) *)-- FROM t", 0, 0, u"SELECT  <4.18:ucase(a)> FROM t", {{K::Function, 18, u"ucase(a)"}}},
    {"VendorOther", u"--(*vendor(other),product(odbc) fn x *)-- {d '2024-01-31'}", 0, 0, u"--(*vendor(other),product(odbc) fn x *)--  <1.0:2024-01-31>", {{K::Date, 0, u"2024-01-31"}}},
    {"VendorShape", u"--(*vendor Microsoft*)--", 1, E::BadVendorClause, nullptr, {}},
    {"VendorUnknownKeyword", u"--(*vendor(Microsoft),product(ODBC) xyz 1*)--", 1, E::BadKeyword, nullptr, {}},
    {"VendorNoEnd", u"--(*vendor(Microsoft),product(ODBC) d '2024-01-31'", 1, E::NoEnd, nullptr, {}},
    {"BraceNoEnd", u"SELECT {d '2024-01-31'", 1, E::NoEnd, nullptr, {}},
    {"BraceEndInLiteralOnly", u"SELECT {fn ucase('}')", 1, E::NoEnd, nullptr, {}},

    // What is not an escape stays, and what is in it still counts.
    {"UnknownKeyword", u"SELECT {xyz ?} FROM t", 0, 0, nullptr, {}, 1},
    // An unknown brace stays whole, the clauses in it included, so that a second
    // translation of the result finds nothing new.
    {"UnknownBraceAroundCall", u"SELECT {{call p(?)}} FROM t", 0, 0, nullptr, {}, 1},
    {"UnknownBraceBesideFunction", u"{xyz {fn ucase(a)} ?} {fn abs(?)}", 0, 0, u"{xyz {fn ucase(a)} ?}  <4.19:abs(?)>", {{K::Function, 19, u"abs(?)"}}, 2},
    {"GuidIsNotTranslated", u"SELECT {guid '12345678-1234-1234-1234-123456789012'}", 0, 0, nullptr, {}},
    {"InertText", u"SELECT '{d 2024}', \"{fn x}\", `{oj}` -- {call p} ?\n FROM t WHERE a = /* {d x} ? */ ?", 0, 0, nullptr, {}, 1},
    {"QuoteInComment", u"SELECT a -- it's\n FROM t WHERE b = ? /* 'a */ AND c = {fn abs(?)}", 0, 0, u"SELECT a -- it's\n FROM t WHERE b = ? /* 'a */ AND c =  <4.19:abs(?)>", {{K::Function, 19, u"abs(?)"}}, 2},
    {"DoubledQuotes", u"SELECT 'it''s {d x}' , {d '2024-01-31'}", 0, 0, u"SELECT 'it''s {d x}' ,  <1.0:2024-01-31>", {{K::Date, 0, u"2024-01-31"}}},
    {"MarkersCounted", u"SELECT ? FROM t WHERE a = ? AND b = '?'", 0, 0, nullptr, {}, 2},
    // A line comment that ends the value keeps its line end, and the hook sees it.
    {"ValueEndsInLineComment", u"SELECT {fn UCASE(a) -- upper\n} FROM t WHERE b = ?", 0, 0, u"SELECT  <4.18:UCASE(a) -- upper\n> FROM t WHERE b = ?", {{K::Function, 18, u"UCASE(a) -- upper\n"}}, 1},
    {"MissingValue", u"{d }", 1, E::BadKeyword, nullptr, {}},
};
// clang-format on

class EscapeTable : public ListTest, public ::testing::WithParamInterface<EscapeCase> {};

// Runs one row. The hook calls are compared for failures too: the failing rows expect an empty
// list, so a clause that does not pass the checks must be refused before the driver sees it.
TEST_P(EscapeTable, TranslatesThroughTheHook) {
    const EscapeCase& c = GetParam();
    RecordingHooks hooks;
    hooks.settings.fractionalTime = c.fractionalTime;
    hooks.settings.noBlank = c.noBlank;
    hooks.settings.driverHandlesReturnValue = c.driverHandlesReturnValue;
    // The translator starts out on this buffer. The string has to outlive sql and stay unmodified,
    // because the last check compares pointers to find out whether the text was copied.
    std::u16string caller = c.sql;
    BaseSqlStringW sql(caller.c_str(), SQL_NTS);
    // The three outputs start at 77, a value no row expects, so an output that the translation
    // forgets to set fails the comparison instead of passing by luck.
    std::uint16_t markers = 77;
    std::uint32_t returnValue = 77;
    Call call = static_cast<Call>(77);
    // ASSERT and not EXPECT: with the wrong return code the checks below would look for a record,
    // or for a text, that does not exist.
    ASSERT_EQ(baseTranslateEscapes(hooks, sql, c.nativeSql, &markers, &returnValue, &call), c.rc);
    EXPECT_EQ(hooks.calls, c.calls);
    // A failure has to leave exactly one record, with the row's message number and the state
    // 42000. Text and outputs are not examined in that case.
    if (c.rc) {
        ASSERT_EQ(list.recordCount(), 1u);
        EXPECT_EQ(list.getRecord(1)->messageNumber, c.message);
        EXPECT_EQ(list.getRecord(1)->sqlStateIndex, zuIndex(ZuSqlStateIndex::S42000));
        return;
    }
    EXPECT_EQ(list.recordCount(), 0u);
    // A null result stands for "unchanged", so the row's own input is the expected text.
    EXPECT_EQ(std::u16string(sql.data, sql.length), c.result ? c.result : c.sql);
    EXPECT_EQ(markers, c.markers);
    EXPECT_EQ(returnValue, c.returnValueMarker);
    EXPECT_EQ(call, c.procedureCall);
    // A text without a translated clause is never copied.
    EXPECT_EQ(sql.data == caller.c_str(), c.result == nullptr);
}

// The row's name becomes part of the test name, so it has to be unique in the table and consist of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(Table, EscapeTable, ::testing::ValuesIn(escapeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Every function of the table reaches the hook with its number, whatever the case of its name.
struct FunctionCase {
    const char16_t* name;
    // The number expected from a call with three arguments. That matters for LOCATE, which gets 10
    // with three arguments and 67 with two.
    std::uint32_t number;
};

// The names are ASCII letters, digits and underscores.
std::string narrowName(const FunctionCase& c) {
    // Builds the string from a pair of iterators, which narrows unit by unit. That loses nothing
    // for ASCII and would garble other text.
    return std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name));
}

void PrintTo(const FunctionCase& c, std::ostream* os) { *os << narrowName(c); }

// The numbers run from 1 to 75 with 67 left out: that one is the two-argument LOCATE, which a row
// made of one name and one number cannot express. The escape table and NamesOutsideTheTable cover
// it.
const FunctionCase functionCases[] = {
    {u"ASCII", 1},
    {u"CHAR", 2},
    {u"CONCAT", 3},
    {u"DIFFERENCE", 4},
    {u"INSERT", 5},
    {u"LCASE", 6},
    {u"LEFT", 7},
    {u"LTRIM", 8},
    {u"LENGTH", 9},
    {u"LOCATE", 10},
    {u"REPEAT", 11},
    {u"REPLACE", 12},
    {u"RIGHT", 13},
    {u"RTRIM", 14},
    {u"SOUNDEX", 15},
    {u"SPACE", 16},
    {u"SUBSTRING", 17},
    {u"UCASE", 18},
    {u"ABS", 19},
    {u"ACOS", 20},
    {u"ASIN", 21},
    {u"ATAN", 22},
    {u"ATAN2", 23},
    {u"CEILING", 24},
    {u"COS", 25},
    {u"COT", 26},
    {u"DEGREES", 27},
    {u"EXP", 28},
    {u"FLOOR", 29},
    {u"LOG", 30},
    {u"LOG10", 31},
    {u"MOD", 32},
    {u"PI", 33},
    {u"POWER", 34},
    {u"RADIANS", 35},
    {u"RAND", 36},
    {u"ROUND", 37},
    {u"SIGN", 38},
    {u"SIN", 39},
    {u"SQRT", 40},
    {u"TAN", 41},
    {u"TRUNCATE", 42},
    {u"CURDATE", 43},
    {u"CURTIME", 44},
    {u"DAYNAME", 45},
    {u"DAYOFMONTH", 46},
    {u"DAYOFWEEK", 47},
    {u"DAYOFYEAR", 48},
    {u"HOUR", 49},
    {u"MINUTE", 50},
    {u"MONTH", 51},
    {u"MONTHNAME", 52},
    {u"NOW", 53},
    {u"QUARTER", 54},
    {u"SECOND", 55},
    {u"TIMESTAMPADD", 56},
    {u"TIMESTAMPDIFF", 57},
    {u"WEEK", 58},
    {u"YEAR", 59},
    {u"EXTRACT", 60},
    {u"USER", 61},
    {u"DATABASE", 62},
    {u"IFNULL", 63},
    {u"CONVERT", 64},
    {u"SECONDS_SINCE_MIDNIGHT", 65},
    {u"JULIAN_DAY", 66},
    {u"BIT_LENGTH", 68},
    {u"CHAR_LENGTH", 69},
    {u"CHARACTER_LENGTH", 70},
    {u"OCTET_LENGTH", 71},
    {u"POSITION", 72},
    {u"CURRENT_DATE", 73},
    {u"CURRENT_TIME", 74},
    {u"CURRENT_TIMESTAMP", 75},
};

class FunctionTable : public ListTest, public ::testing::WithParamInterface<FunctionCase> {};

// Takes each name in upper and in lower case, first through a whole {fn ...} clause and then
// through the direct lookup, and finally turns the number back into the name.
TEST_P(FunctionTable, NameGivesNumber) {
    const FunctionCase& c = GetParam();
    std::u16string lower = c.name;
    for (auto& u : lower) {
        // ASCII capitals lie 32 below their small letters. Digits and underscores fall outside the
        // range and stay as they are, as in ATAN2 or BIT_LENGTH.
        u = u >= u'A' && u <= u'Z' ? static_cast<char16_t>(u + 32) : u;
    }
    for (const std::u16string& name : {std::u16string(c.name), lower}) {
        RecordingHooks hooks;
        // The same three arguments go to each name, even to PI or NOW: the number of arguments is
        // not checked against the function. Three are needed for LOCATE to give 10; with two it
        // would give 67 and its row would fail.
        std::u16string text = u"{fn " + name + u"(x, y, z)}";
        BaseSqlStringW sql(text.c_str(), SQL_NTS);
        // The three output pointers may be null when the caller has no use for the counts.
        ASSERT_EQ(baseTranslateEscapes(hooks, sql, false, nullptr, nullptr, nullptr), 0);
        ASSERT_EQ(hooks.calls.size(), 1u);
        EXPECT_EQ(hooks.calls[0].kind, K::Function);
        EXPECT_EQ(hooks.calls[0].function, c.number);
        EXPECT_EQ(baseScalarFunctionNumber(name.data(), static_cast<std::uint32_t>(name.size())), c.number);
    }
    // The reverse lookup gives the spelling of the table in capitals, whichever case the clause
    // used.
    EXPECT_EQ(std::u16string(baseScalarFunctionName(c.number)), c.name);
}

INSTANTIATE_TEST_SUITE_P(Table, FunctionTable, ::testing::ValuesIn(functionCases),
                         [](const auto& info) { return narrowName(info.param); });

// 0 is the answer for an unknown name, and null the answer for a number without a name. The names
// tried are near misses: one with an extra character in front, one with an extra character at the
// end and one that is just the beginning of ABS. Number 67 still gives LOCATE, although looking up
// that name gives 10.
TEST(ScalarFunctions, NamesOutsideTheTable) {
    EXPECT_EQ(baseScalarFunctionNumber(u"ZERO", 4), 0u);
    EXPECT_EQ(baseScalarFunctionNumber(u"_ABS", 4), 0u);
    // 23 units, one more than SECONDS_SINCE_MIDNIGHT, the longest name of the table. A comparison
    // that stopped at the length of the known name would wrongly match here.
    EXPECT_EQ(baseScalarFunctionNumber(u"SECONDS_SINCE_MIDNIGHTS", 23), 0u);
    EXPECT_EQ(baseScalarFunctionNumber(u"AB", 2), 0u);
    EXPECT_EQ(std::u16string(baseScalarFunctionName(67)), u"LOCATE");
    EXPECT_EQ(baseScalarFunctionName(0), nullptr);
    // The first number past the end, as 75 is the last one in use.
    EXPECT_EQ(baseScalarFunctionName(76), nullptr);
}

// ---- hooks and settings -----------------------------------------------------------------

TEST_F(ListTest, DefaultHooksCannotTranslate) {
    // Overrides nothing but the settings, so the clause reaches the base class's own translation
    // hook. That one has to fail with a single HY000 record and not drop the clause silently.
    class Plain : public BaseEscapeHooks {
    public:
        const BaseEscapeSettings& escapeSettings() const override { return settings; }
        BaseEscapeSettings settings;
    } plain;
    BaseSqlStringW sql(u"{d '2024-01-31'}", SQL_NTS);
    EXPECT_EQ(baseTranslateEscapes(plain, sql, false, nullptr, nullptr, nullptr), 1);
    ASSERT_EQ(list.recordCount(), 1u);
    EXPECT_EQ(list.getRecord(1)->sqlStateIndex, zuIndex(ZuSqlStateIndex::SHY000));
}

// The "keep one more unit" request belongs to the clause it was made for: a hook that asks
// for it and then fails leaves nothing behind for the next text of the connection.
TEST_F(ListTest, KeepingAUnitIsPerClause) {
    // Fails on its first call with the flag set and succeeds afterwards. A flag that survived the
    // failure would show in the second text as one unit too many.
    class Quoting : public RecordingHooks {
    public:
        int translateDriverEscapeW(ZuReplaceStringW& writer, std::uint32_t valueLength,
                                   BaseEscapeClause& clause) override {
            if (failNext) {
                failNext = false;
                clause.keepNextUnit = true;
                postSqlStateError(ZuSqlStateIndex::S42000);
                return 1;
            }
            // The value's own closing apostrophe is kept instead of written again.
            clause.keepNextUnit = clause.kind == K::Date;
            // Writes the opening apostrophe itself. The value comes without its quotes, so the
            // matching closing one is the unit after the value in the source, and keepNextUnit
            // retains it.
            if (writer.write(u"DATE '", 6)) {
                return 1;
            }
            writer.keepChars(valueLength);
            return 0;
        }
        // Starts as true, so the first translation fails and the second one, using the same hooks
        // object, runs normally.
        bool failNext = true;
    } hooks;
    // Without this setting a blank would stand in front of each DATE in the expected text.
    hooks.settings.noBlank = true;
    BaseSqlStringW first(u"{d '2024-01-31'}", SQL_NTS);
    EXPECT_EQ(baseTranslateEscapes(hooks, first, false, nullptr, nullptr, nullptr), 1);
    list.clearDiagnostics();
    BaseSqlStringW second(u"a = {d '2024-02-01'} AND b = {fn ucase(c)}", SQL_NTS);
    ASSERT_EQ(baseTranslateEscapes(hooks, second, false, nullptr, nullptr, nullptr), 0);
    // The date has its closing apostrophe because the hook asked for it. The function clause did
    // not ask, so its text ends at "ucase(c)" with the apostrophe left open. That lopsided ending
    // is what proves the flag was reset between the two clauses.
    EXPECT_EQ(std::u16string(second.data, second.length), u"a = DATE '2024-02-01' AND b = DATE 'ucase(c)");
}

// The first of two clauses fails. One recorded call shows that the date clause behind it is not
// handed out any more, and one record shows that the translator adds no error of its own to the
// hook's.
TEST_F(ListTest, AFailingHookStopsTheTranslation) {
    RecordingHooks hooks;
    hooks.failWith = true;
    BaseSqlStringW sql(u"{fn ucase(a)} {d '2024-01-31'}", SQL_NTS);
    EXPECT_EQ(baseTranslateEscapes(hooks, sql, false, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(hooks.calls.size(), 1u);
    ASSERT_EQ(list.recordCount(), 1u);
    EXPECT_EQ(list.getRecord(1)->sqlStateIndex, zuIndex(ZuSqlStateIndex::S42000));
}

TEST_F(ListTest, AHookThatBringsItsClauseBackIsStopped) {
    class Echo : public RecordingHooks {
    public:
        int translateDriverEscapeW(ZuReplaceStringW& writer, std::uint32_t valueLength, BaseEscapeClause&) override {
            // Removes the value and writes a complete clause in its place. As the output of a hook
            // is searched for clauses again, this would go on forever without a limit in the
            // translator, which has to end in HY000.
            writer.skipChars(valueLength);
            return writer.write(u"{fn x()}", 8);
        }
    } hooks;
    BaseSqlStringW sql(u"{fn x()}", SQL_NTS);
    EXPECT_EQ(baseTranslateEscapes(hooks, sql, false, nullptr, nullptr, nullptr), 1);
    ASSERT_EQ(list.recordCount(), 1u);
    EXPECT_EQ(list.getRecord(1)->sqlStateIndex, zuIndex(ZuSqlStateIndex::SHY000));
}

TEST_F(ListTest, NestedCommentsFollowTheSetting) {
    RecordingHooks hooks;
    const char16_t* text = u"/* a /* b */ {d '2024-01-31'} */ ?";
    BaseSqlStringW flat(text, SQL_NTS);
    std::uint16_t markers = 0;
    ASSERT_EQ(baseTranslateEscapes(hooks, flat, false, &markers, nullptr, nullptr), 0);
    EXPECT_EQ(hooks.calls.size(), 1u);
    EXPECT_EQ(markers, 1);
    // The recorded calls add up over translations, so the one from the flat reading has to go
    // before the nested reading is checked for none.
    hooks.calls.clear();
    hooks.settings.nestedComments = true;
    BaseSqlStringW nested(text, SQL_NTS);
    ASSERT_EQ(baseTranslateEscapes(hooks, nested, false, &markers, nullptr, nullptr), 0);
    EXPECT_TRUE(hooks.calls.empty());
    EXPECT_EQ(markers, 1);
    // Compares pointers, not contents: with no live clause the caller's own buffer stays in use.
    EXPECT_EQ(nested.data, text);
}

TEST_F(ListTest, QuoteCharactersAreTheConnections) {
    RecordingHooks hooks;
    // Here 0 switches a quote slot off. The date between double quotes is then ordinary code and
    // is translated, while "#" in the next slot shields {d x}, which would otherwise be checked as
    // a date.
    hooks.settings.quoteChars[1] = 0; // double quotes are no quotes here
    hooks.settings.quoteChars[2] = u'#';
    BaseSqlStringW sql(u"SELECT #{d x}#, \"{d '2024-01-31'}\"", SQL_NTS);
    ASSERT_EQ(baseTranslateEscapes(hooks, sql, false, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(std::u16string(sql.data, sql.length), u"SELECT #{d x}#, \" <1.0:2024-01-31>\"");
}

// The mark needs a text that starts directly with CREATE PROCEDURE, in whichever case, and
// something more behind a semicolon. A closing semicolon, or one inside a literal or comment, does
// not count, and the row with a leading blank expects no mark either.
TEST_F(ListTest, CreateProcedureWithMoreThanOneStatementIsMarked) {
    struct Case {
        const char16_t* sql;
        std::uint32_t marked;
    } cases[] = {
        {u"CREATE PROCEDURE p AS SELECT 1; SELECT 2", 1},  {u"create procedure p as select 1;", 0},
        {u"CREATE PROCEDURE p AS SELECT ';' -- ;\n", 0},   {u"SELECT 1; SELECT 2", 0},
        {u" CREATE PROCEDURE p AS SELECT 1; SELECT 2", 0},
    };
    RecordingHooks hooks;
    for (const auto& c : cases) {
        BaseSqlStringW sql(c.sql, SQL_NTS);
        ASSERT_EQ(baseTranslateEscapes(hooks, sql, false, nullptr, nullptr, nullptr), 0);
        EXPECT_EQ(sql.createProcedure, c.marked) << std::string(c.sql, c.sql + strLenW(c.sql));
    }
}

// A driver with 8-bit hooks works on the value in its encoding; its output comes back as
// UTF-16.
TEST_F(ListTest, NarrowHookWorksInTheDriversEncoding) {
    // Implements the 8-bit hook in place of the wide one. The length and the writer's data are
    // then in units of the driver's encoding, not in UTF-16 units.
    class Narrow : public RecordingHooks {
    public:
        int translateDriverEscape(ZuReplaceString& writer, std::uint32_t valueLength,
                                  BaseEscapeClause& clause) override {
            // Overwritten by each call, so after the translation it holds the value of the last
            // clause.
            seen.assign(writer.data, valueLength);
            if (writer.writeText(clause.kind == K::Function ? "FN:" : "LIT:")) {
                return 1;
            }
            writer.keepChars(valueLength);
            return 0;
        }
        std::string seen;
    } hooks;
    // This setting sends the clauses to translateDriverEscape. Left at its default, the inherited
    // wide hook would run and produce the numbered tags instead.
    hooks.settings.wideHooks = false;
    BaseSqlStringW sql(u"SELECT {fn concat('\u00e9', a)}, {d '2024-01-31'}", SQL_NTS);
    ASSERT_EQ(baseTranslateEscapes(hooks, sql, false, nullptr, nullptr, nullptr), 0);
    // The accented letter takes the way to the driver's encoding and back, so it shows that the
    // conversion loses nothing.
    EXPECT_EQ(std::u16string(sql.data, sql.length), u"SELECT  FN:concat('\u00e9', a),  LIT:2024-01-31");
    EXPECT_EQ(hooks.seen, "2024-01-31");
}

// ---- the argument copier ----------------------------------------------------------------

// A CONVERT in the way a driver writes it: its own name, the first argument copied, and the
// type read by the driver itself.
class ConvertHooks : public RecordingHooks {
public:
    int translateDriverEscapeW(ZuReplaceStringW& writer, std::uint32_t valueLength, BaseEscapeClause& clause) override {
        // 64 is CONVERT in the function table above. Other clauses take the recording form, so a
        // clause nested in the first argument remains visible as a tag.
        if (clause.functionNumber != 64) {
            return RecordingHooks::translateDriverEscapeW(writer, valueLength, clause);
        }
        std::uint32_t remaining = valueLength;
        // Drops the seven letters of the function name. The copier works with a count kept by the
        // caller, which skipChars does not change, so remaining has to be lowered by the same 7.
        writer.skipChars(7);
        remaining -= 7;
        // The copier lowers remaining through the pointer by what it consumes. An error in either
        // step ends the hook with 1, and the copier has then posted its own diagnostic.
        if (writer.write(u"CONVERT", 7) || copyEscapeArguments(writer, &remaining, arguments, options)) {
            return 1;
        }
        left = remaining;
        return writer.write(u",VARCHAR)", 9);
    }
    std::uint32_t arguments = 1;
    // With these options the copied argument gets its opening parenthesis, and the rest of the
    // value, such as ", SQL_VARCHAR)", is consumed. The hook can then append its own type and
    // closing parenthesis.
    std::uint32_t options = BaseEscapeCopy::OpenParen | BaseEscapeCopy::ConsumeLastToken;
    // Starts at a value the test does not expect, so the later check for 0 also shows that the
    // hook got as far as storing it.
    std::uint32_t left = 99;
};

// The first argument is f(a, ','): neither the comma inside the call nor the one inside the
// literal may end it. The separator is the comma after the closing parenthesis, and nothing of the
// value is left unread.
TEST_F(ListTest, ArgumentCopierTakesArgumentsAndTheRest) {
    ConvertHooks hooks;
    BaseSqlStringW sql(u"SELECT {fn convert(f(a, ','), SQL_VARCHAR)} FROM t", SQL_NTS);
    ASSERT_EQ(baseTranslateEscapes(hooks, sql, false, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(std::u16string(sql.data, sql.length), u"SELECT  CONVERT(f(a, ','),VARCHAR) FROM t");
    EXPECT_EQ(hooks.left, 0u);
}

// The copier passes {fn ucase(a)} on as it stands, braces included. The translator meets the
// clause in the hook's output afterwards and hands it out then, so the tag appears inside the
// finished CONVERT.
TEST_F(ListTest, ArgumentCopierCopiesNestedClausesForTranslation) {
    ConvertHooks hooks;
    BaseSqlStringW sql(u"{fn convert({fn ucase(a)}, SQL_VARCHAR)}", SQL_NTS);
    ASSERT_EQ(baseTranslateEscapes(hooks, sql, false, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(std::u16string(sql.data, sql.length), u" CONVERT( <4.18:ucase(a)>,VARCHAR)");
}

// The rows are, in order: no type where a last token is to be consumed, two tokens where one is
// expected, two arguments wanted but one given, and an argument list without its closing
// parenthesis. The first two report ExtraArguments, the others MissingArgument.
TEST_F(ListTest, ArgumentCopierFailures) {
    struct Case {
        const char16_t* sql;
        std::uint32_t arguments;
        std::uint32_t options;
        std::uint16_t message;
    } cases[] = {
        {u"{fn convert(x)}", 1, BaseEscapeCopy::OpenParen | BaseEscapeCopy::ConsumeLastToken,
         BaseEscapeMessage::ExtraArguments},
        {u"{fn convert(x, SQL_VARCHAR extra)}", 1, BaseEscapeCopy::ConsumeLastToken, BaseEscapeMessage::ExtraArguments},
        {u"{fn convert(x)}", 2, 0, BaseEscapeMessage::MissingArgument},
        {u"{fn convert(x}", 1, 0, BaseEscapeMessage::MissingArgument},
    };
    for (const auto& c : cases) {
        // New hooks for each row, so that neither the options nor the count left over from one row
        // reach the next.
        ConvertHooks hooks;
        hooks.arguments = c.arguments;
        hooks.options = c.options;
        BaseSqlStringW sql(c.sql, SQL_NTS);
        EXPECT_EQ(baseTranslateEscapes(hooks, sql, false, nullptr, nullptr, nullptr), 1);
        ASSERT_EQ(list.recordCount(), 1u);
        EXPECT_EQ(list.getRecord(1)->messageNumber, c.message);
        EXPECT_EQ(list.getRecord(1)->sqlStateIndex, zuIndex(ZuSqlStateIndex::S42000));
        // The next row expects exactly one record again.
        list.clearDiagnostics();
    }
}

TEST_F(ListTest, ArgumentCopierWritesWithoutConsuming) {
    class Peek : public RecordingHooks {
    public:
        int translateDriverEscapeW(ZuReplaceStringW& writer, std::uint32_t valueLength, BaseEscapeClause&) override {
            // Skips the four letters of "pair"; what remains is "(a, 'b,c')".
            writer.skipChars(4);
            std::uint32_t remaining = valueLength - 4;
            // KeepUnread writes the two arguments to the output and leaves the source position
            // alone, so the same text can be used twice. Parenthesize puts the copy in parentheses
            // of its own.
            if (copyEscapeArguments(writer, &remaining, 2, BaseEscapeCopy::Parenthesize | BaseEscapeCopy::KeepUnread) ||
                writer.write(u" FROM ", 6)) {
                return 1;
            }
            // The count must not have moved, because the next line uses it to keep the whole
            // argument list a second time, behind " FROM ".
            EXPECT_EQ(remaining, valueLength - 4);
            writer.keepChars(remaining);
            return 0;
        }
    } hooks;
    BaseSqlStringW sql(u"{fn pair(a, 'b,c')}", SQL_NTS);
    ASSERT_EQ(baseTranslateEscapes(hooks, sql, false, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(std::u16string(sql.data, sql.length), u" (a, 'b,c') FROM (a, 'b,c')");
}

} // namespace

namespace {

// Repeats one translation and lets the allocation fail a little later in each round, until a round
// gets through. Each failure on the way has to come back as an error with the out-of-memory state
// pending, and the round that succeeds has to give the full result.
TEST_F(ListTest, TranslationUnderFailingAllocations) {
    const char16_t* text = u"SELECT {fn ucase({fn ltrim(a)})}, {d '2024-01-31'} FROM t WHERE b = ?";
    bool succeeded = false;
    int failures = 0;
    // The limit of 64 keeps the loop finite should the translation never succeed; the check after
    // the loop then reports it.
    for (long n = 0; n < 64 && !succeeded; ++n) {
        RecordingHooks hooks;
        BaseSqlStringW sql(text, SQL_NTS);
        std::uint16_t markers = 0;
        // Failing is switched on just around the translation, so that the setup before it and
        // GoogleTest's own allocations after it are left alone.
        zutest::zuFailAllocationAfter(n);
        int rc = baseTranslateEscapes(hooks, sql, false, &markers, nullptr, nullptr);
        zutest::zuStopFailingAllocations();
        if (rc) {
            EXPECT_TRUE(list.oomPending) << n;
            list.clearDiagnostics();
            ++failures;
            continue;
        }
        succeeded = true;
        EXPECT_EQ(std::u16string(sql.data, sql.length),
                  u"SELECT  <4.18:ucase( <4.8:ltrim(a)>)>,  <1.0:2024-01-31> FROM t WHERE b = ?");
        EXPECT_EQ(markers, 1);
    }
    EXPECT_TRUE(succeeded);
    // At least two rounds must have failed. Otherwise the loop would pass without having tried the
    // error paths, for instance if the failure switch had no effect.
    EXPECT_GE(failures, 2);
}

} // namespace

namespace {

// ---- the reading of the text ------------------------------------------------------------

// A driver that takes every clause as written: the server gets the text without the
// delimiters and keywords, so whatever reads differently afterwards is the translator's doing.
class PassThroughHooks : public BaseEscapeHooks {
public:
    const BaseEscapeSettings& escapeSettings() const override { return settings; }
    int translateDriverEscapeW(ZuReplaceStringW& writer, std::uint32_t valueLength, BaseEscapeClause&) override {
        writer.keepChars(valueLength);
        return 0;
    }
    BaseEscapeSettings settings;
};

// The values serve as indexes into Reading::markers, so they have to stay 0 to 2 without gaps.
enum class Role { Code = 0, Literal = 1, Comment = 2 };

// Each unit as the tokenizer reads it: literals and quoted identifiers, comments, and code
// (the white space between tokens included).
std::vector<Role> rolesOf(const std::u16string& text) {
    // Starts everything as code and then overwrites the units that belong to tokens. White space
    // between tokens belongs to none and so remains code.
    std::vector<Role> roles(text.size(), Role::Code);
    ZuScannerW s(text.data(), static_cast<std::uint32_t>(text.size()));
    // Makes the tokenizer hand out comments as tokens. If it passed over them, their units would
    // keep the default and be taken for code.
    s.returnComments = 1;
    ZuTokenW t;
    while (s.nextToken(t) != ZuTokenEnd) {
        // A literal without its closing quote still counts as a literal, since its content is not
        // code either.
        Role role = t.type == ZuTokenComment                                   ? Role::Comment
                    : t.type == ZuTokenQuoted || t.type == ZuTokenUnterminated ? Role::Literal
                                                                               : Role::Code;
        for (std::uint32_t i = 0; i < t.length; ++i) {
            roles[t.start + i] = role;
        }
    }
    return roles;
}

bool isDigitUnit(char16_t u) { return u >= u'0' && u <= u'9'; }
bool isWordUnit(char16_t u) {
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || isDigitUnit(u) || u == u'_';
}

struct Reading {
    // Keeping one role for each occurrence allows a comparison of both how often a word appears
    // and how each appearance is read.
    std::map<std::u16string, std::vector<Role>> words; // each word's occurrences, in order
    std::uint32_t markers[3] = {0, 0, 0}; // "?" by role
};

// Words and markers with their roles. A "c" before a digit starts a word of its own: the
// generator's words are c1, c2, ..., and the no-blank setting may run two of them together.
Reading readingOf(const std::u16string& text) {
    Reading r;
    const std::vector<Role> roles = rolesOf(text);
    // Example: "c1c2" is read as c1 and c2, as a blank may be missing between them under noBlank.
    // The rule also cuts inside other words, so "abc1" becomes "ab" and "c1"; before and after are
    // cut in the same way.
    auto tagStart = [&](std::size_t i) { return text[i] == u'c' && i + 1 < text.size() && isDigitUnit(text[i + 1]); };
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == u'?') {
            ++r.markers[static_cast<int>(roles[i])];
            ++i;
            continue;
        }
        if (!isWordUnit(text[i])) {
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        // The test for a new word begins at the second unit. Applied to the first one, it would
        // stop c1 before it had started.
        while (j < text.size() && isWordUnit(text[j]) && !tagStart(j)) {
            ++j;
        }
        // The role of the first unit stands for the whole word.
        r.words[text.substr(i, j - i)].push_back(roles[i]);
        i = j;
    }
    return r;
}

// Makes a text fit on one line of a failure message: line ends are written as \n and \r, and units
// outside ASCII become question marks.
std::string printable(const std::u16string& text) {
    std::string out;
    for (char16_t u : text) {
        out += u == u'\n'   ? std::string("\\n")
               : u == u'\r' ? std::string("\\r")
                            : std::string(1, u < 128 ? char(u) : '?');
    }
    return out;
}

// The translation drops delimiters and keywords and may add blanks; every word it keeps
// and every marker is read as before, and the marker count it reports is the code's.
void expectSameReading(const std::u16string& before, const std::u16string& after, std::uint16_t markerCount) {
    SCOPED_TRACE("\"" + printable(before) + "\" became \"" + printable(after) + "\"");
    const Reading a = readingOf(before);
    const Reading b = readingOf(after);
    // Goes through the words of the result, so dropped keywords such as fn are no failure. A word
    // that occurs a different number of times is passed over as well: if one fn was removed and
    // another stays in a literal, the occurrences cannot be paired up. The random test checks
    // separately that no generated word is lost.
    for (const auto& [word, roles] : b.words) {
        auto found = a.words.find(word);
        if (found != a.words.end() && found->second.size() == roles.size()) {
            EXPECT_EQ(roles, found->second) << printable(word);
        }
    }
    // Demands the same number of markers in code, in literals and in comments. This holds only for
    // texts without a {?= call ...} clause, whose leading marker leaves the text.
    for (int role = 0; role < 3; ++role) {
        EXPECT_EQ(b.markers[role], a.markers[role]) << "markers read with role " << role;
    }
    // The count reported by the translator is checked against the result as the tokenizer reads
    // it, so the two have to agree on what is a comment or literal.
    EXPECT_EQ(markerCount, b.markers[0]);
}

struct Translated {
    int rc;
    std::u16string text;
    std::uint16_t markers;
    // True when the text ended up in another buffer than the caller's, the sign that at least one
    // clause was translated.
    bool copied;
};

Translated translatePassingThrough(const std::u16string& text, bool noBlank) {
    PassThroughHooks hooks;
    hooks.settings.noBlank = noBlank;
    // Passes the length explicitly instead of relying on the terminator. The object works on the
    // caller's string, so the result is copied into a string of its own before it is returned.
    BaseSqlStringW sql(text.c_str(), static_cast<std::int32_t>(text.size()));
    std::uint16_t markers = 0;
    int rc = baseTranslateEscapes(hooks, sql, false, &markers, nullptr, nullptr);
    return {rc, std::u16string(sql.data, sql.length), markers, sql.data != text.c_str()};
}

struct ReadingCase {
    const char* name;
    const char16_t* sql;
    const char16_t* spaced; // the text afterwards
    const char16_t* unspaced; // the same under noBlank
    std::uint16_t markers;
};

// clang-format off
const ReadingCase readingCases[] = {
    // The line end of a comment that ends a value.
    {"CommentBeforeBrace", u"SELECT {fn UCASE(a) -- upper\n} FROM t WHERE b = ?", u"SELECT  UCASE(a) -- upper\n FROM t WHERE b = ?", u"SELECT UCASE(a) -- upper\n FROM t WHERE b = ?", 1},
    {"CommentKeepsWhere", u"UPDATE t SET a = {fn UCASE(a) -- x\n} WHERE id = ?", u"UPDATE t SET a =  UCASE(a) -- x\n WHERE id = ?", u"UPDATE t SET a = UCASE(a) -- x\n WHERE id = ?", 1},
    {"CommentThenBlankLines", u"{oj t1 LEFT OUTER JOIN t2 ON t1.a = t2.a -- j\n\n  }WHERE c = ?", u" t1 LEFT OUTER JOIN t2 ON t1.a = t2.a -- j\nWHERE c = ?", u"t1 LEFT OUTER JOIN t2 ON t1.a = t2.a -- j\nWHERE c = ?", 1},
    {"CommentEndsInCrLf", u"{call p(?) -- run\r\n}, ?", u" p(?) -- run\r\n, ?", u"p(?) -- run\r\n, ?", 2},
    {"CommentsOfNestedValues", u"{fn ucase({fn lcase(b) -- in\n}) -- out\n}, ?", u" ucase( lcase(b) -- in\n) -- out\n, ?", u"ucase(lcase(b) -- in\n) -- out\n, ?", 1},
    {"BlockCommentEndsValue", u"{fn f(a) /* c */ }, ?", u" f(a) /* c */, ?", u"f(a) /* c */, ?", 1},
    {"CommentStartInLiteral", u"{fn f('-- x') }-1, ?", u" f('-- x')-1, ?", u"f('-- x')-1, ?", 1},
    // Neighbours of a removed delimiter that would join into a comment start.
    {"MinusBeforeClause", u"SELECT 1-{fn-?} FROM t", u"SELECT 1- -? FROM t", u"SELECT 1- -? FROM t", 1},
    {"BraceBetweenMinuses", u"SELECT {fn abs(t2.b)-}-1 FROM x WHERE c = ?", u"SELECT  abs(t2.b)- -1 FROM x WHERE c = ?", u"SELECT abs(t2.b)- -1 FROM x WHERE c = ?", 1},
    {"SlashBeforeClause", u"SELECT a/{fn *b} FROM t WHERE c = ?", u"SELECT a/ *b FROM t WHERE c = ?", u"SELECT a/ *b FROM t WHERE c = ?", 1},
    {"BraceBetweenSlashAndStar", u"{oj{fn/}*}, ?", u"  / *, ?", u"/ *, ?", 1},
    {"MinusesOfTwoClauses", u"{fn a-}{fn -b} = ?", u" a- -b = ?", u"a- -b = ?", 1},
    {"UnknownBraceStaysWhole", u"{j{fn/}*}, ?", u"{j{fn/}*}, ?", u"{j{fn/}*}, ?", 1},
    {"NoJoinNoBlank", u"a-{fn b}-c", u"a- b-c", u"a-b-c", 0},
};
// clang-format on

class ReadingTable : public ListTest, public ::testing::WithParamInterface<ReadingCase> {};

// Runs each row with and without the extra blank. The interesting rows have a delimiter between
// two characters that form a comment start together: dropping "{fn" from "1-{fn-?}" would leave
// "1--?" and hide the marker, so "1- -?" is expected even under noBlank.
TEST_P(ReadingTable, TranslationKeepsCommentsLiteralsAndCode) {
    const ReadingCase& c = GetParam();
    for (bool noBlank : {false, true}) {
        SCOPED_TRACE(noBlank ? "noBlank" : "blank");
        const Translated out = translatePassingThrough(c.sql, noBlank);
        ASSERT_EQ(out.rc, 0);
        EXPECT_EQ(out.text, noBlank ? c.unspaced : c.spaced);
        EXPECT_EQ(out.markers, c.markers);
        expectSameReading(c.sql, out.text, out.markers);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ReadingTable, ::testing::ValuesIn(readingCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Random texts of clauses, comments, literals, markers and the operators that can join
// into comment starts. Two pieces never make a "--" or "/*" between them, so no comment
// swallows a closing brace and every text translates.
class EscapeTextGenerator {
public:
    // The seed alone decides the random numbers, so a failing text turns up again in the next run.
    explicit EscapeTextGenerator(std::uint32_t seed) : random(seed) {}

    // Builds one text of one to six top-level pieces. The word counter restarts with each text, so
    // within one text no word is used twice.
    std::u16string next() {
        text.clear();
        words = 0;
        for (std::uint32_t n = 1 + pick(6); n; --n) {
            piece(0);
        }
        if (pick(4) == 0) {
            add(u"-- " + word()); // a line comment that the text's end ends
        }
        return text;
    }

private:
    // The sequence of mt19937 is laid down by the standard, and a plain remainder adds nothing
    // that depends on the library. n must not be 0.
    std::uint32_t pick(std::uint32_t n) { return random() % n; }

    // Gives c1, c2 and so on. The form matters: readingOf splits run-together words at a "c"
    // followed by a digit, and the random test recognises the generated words by it.
    std::u16string word() { return u"c" + RecordingHooks::number(++words); }

    void add(const std::u16string& s) {
        // Puts a blank between two pieces that would otherwise start a comment by accident: "-"
        // followed by "-", or "/" followed by "*". A piece that begins with "-- " is exempt, as it
        // is meant to be a comment and brings its own line end or stands at the end of the text.
        if (!text.empty() && !s.empty() &&
            ((text.back() == u'-' && s[0] == u'-' && s.compare(0, 3, u"-- ") != 0) ||
             (text.back() == u'/' && s[0] == u'*'))) {
            text += u' ';
        }
        text += s;
    }

    // What a literal or comment holds beside its word.
    std::u16string inside() {
        switch (pick(7)) {
        case 0:
            return u" ?";
        case 1:
            return u" -- ";
        case 2:
            return u" }";
        case 3:
            return u" {fn " + word() + u"}";
        case 4:
            return u" '";
        case 5:
            return u"\"";
        default:
            return u"";
        }
    }

    void piece(int depth) {
        // The doubled entries make "-" and "*" twice as likely as "/" and ",".
        static const char16_t* const operators[] = {u"-", u"-", u"/", u"*", u"*", u","};
        static const char16_t quotes[] = {u'\'', u'"', u'`'};
        // Numbers from 8 up start a clause, a chance of one in three. From depth 2 on the choice
        // stops at 7, so clauses do not nest deeper through this path.
        switch (pick(depth < 2 ? 12 : 8)) {
        case 0:
            add(word());
            break;
        case 1:
            add(u"?");
            break;
        case 2:
            add(pick(3) ? u" " : u"\n");
            break;
        case 3:
        case 4:
            add(operators[pick(6)]);
            break;
        case 5: {
            const char16_t q = quotes[pick(3)];
            std::u16string held = inside();
            // The content is dropped when it holds the literal's own quote character, which would
            // close the literal early and leave the rest of the text open.
            add(std::u16string(1, q) + word() + (held.find(q) == std::u16string::npos ? held : u"") + q);
            break;
        }
        case 6:
            // The line end belongs to the piece. Without it the comment would run on and swallow
            // the closing brace of the clause around it, and the translation would fail.
            add(u"-- " + word() + inside() + u"\n");
            break;
        case 7:
            add(u"/* " + word() + inside() + u" */");
            break;
        default:
            clause(depth + 1);
            break;
        }
    }

    void clause(int depth) {
        // Three known keywords, one unknown and a bare brace. The last two produce braces that the
        // translator has to leave whole, with whatever clauses they contain.
        static const char16_t* const openers[] = {u"{fn ", u"{oj ", u"{call ", u"{xyz ", u"{"};
        static const char16_t* const joining[] = {u"", u"-", u"/", u"*", u"?"};
        const std::uint32_t which = pick(5);
        add(openers[which]);
        // The depth is passed on unchanged, so this nesting has no fixed limit. It ends by chance,
        // as the bare brace comes up once in five picks.
        if (which == 4) {
            clause(depth); // a brace around a clause
        } else {
            // Something the function name can be, then the rest of the value, which may end
            // in half a comment start.
            add(joining[pick(5)]);
            // Guarantees that the value is not empty, since a clause without a value or function
            // name is an error and the test expects each text to translate.
            add(word());
            for (std::uint32_t n = pick(4); n; --n) {
                piece(depth);
            }
            // Leaves a "-" or "/" right before the closing brace now and then. Once the brace is
            // gone, that character meets whatever follows the clause, and the translator has to
            // keep the two apart.
            add(joining[pick(5)]);
        }
        // Up to two blanks or line ends between the value and its brace.
        for (std::uint32_t n = pick(3); n; --n) {
            add(pick(2) ? u" " : u"\n");
        }
        add(u"}");
    }

    std::mt19937 random;
    std::u16string text;
    std::uint32_t words = 0;
};

// Translates 400 random texts under both blank settings. Each has to translate without error, read
// as before, keep its generated words and come out of a second translation unchanged.
TEST_F(ListTest, RandomEscapeTextsKeepTheirReading) {
    EscapeTextGenerator generator(20261228);
    for (int n = 0; n < 400; ++n) {
        const std::u16string text = generator.next();
        SCOPED_TRACE("text " + std::to_string(n) + ": \"" + printable(text) + "\"");
        for (bool noBlank : {false, true}) {
            SCOPED_TRACE(noBlank ? "noBlank" : "blank");
            const Translated out = translatePassingThrough(text, noBlank);
            ASSERT_EQ(out.rc, 0);
            expectSameReading(text, out.text, out.markers);
            // Every word of the generator's survives, once.
            const Reading before = readingOf(text);
            const Reading after = readingOf(out.text);
            for (const auto& [word, roles] : before.words) {
                // Picks out the generator's own words. Others, such as fn or call, may disappear
                // along with their clause.
                if (word.size() > 1 && word[0] == u'c' && isDigitUnit(word[1])) {
                    auto found = after.words.find(word);
                    EXPECT_TRUE(found != after.words.end() && found->second.size() == roles.size()) << printable(word);
                }
            }
            // What the translation leaves holds no clause: a second one changes nothing.
            const Translated again = translatePassingThrough(out.text, noBlank);
            ASSERT_EQ(again.rc, 0);
            // Unknown braces do remain in the text, with clauses inside them, so this also checks
            // that the second run leaves them alone just as the first did.
            EXPECT_FALSE(again.copied) << printable(again.text);
            EXPECT_EQ(again.markers, out.markers);
            // Stops at the first text that fails, which keeps the report down to one example
            // instead of repeating the same fault for hundreds of texts.
            if (HasFailure()) {
                return;
            }
        }
    }
}

// ---- one reading of comments for every walker -------------------------------------------

struct MarkerCase {
    const char* name;
    const char16_t* sql;
    std::uint16_t markers;
};

// clang-format off
const MarkerCase markerCases[] = {
    {"SlashBeforeBlockComment", u"SELECT 4//*?*/2 FROM t", 0},
    {"SlashBeforeBlockCommentThenMarker", u"SELECT 4//*?*/2 FROM t WHERE a = ?", 1},
    {"BlankSlashBeforeBlockComment", u"SELECT 1 //* ? */ FROM t", 0},
    {"MinusBeforeBlockComment", u"SELECT a-/*?*/b, ? FROM t", 1},
    {"ThreeMinuses", u"SELECT 8---?\n, ?", 1},
    {"LineCommentAtEnd", u"SELECT ? FROM t --", 1},
    {"MinusAtEnd", u"SELECT ? - ?-", 2},
    {"MarkerInLineCommentAtEnd", u"SELECT ? FROM t -- ?", 1},
    {"CommentStartsInLiterals", u"SELECT '--', ?, '/*' FROM t WHERE b = '*/?'", 1},
    {"CommentStartsInIdentifiers", u"SELECT \"a--b\", ?, `/*` FROM \"t/*\" WHERE c = ?", 2},
    {"QuoteInComments", u"SELECT ? -- it's\n, ? /* \" */, ?", 3},
    {"ClauseInComment", u"SELECT ? --{fn x(?)}\n, ?", 2},
    {"NestedBraces", u"SELECT {fn ucase({fn lcase(?)})} FROM t WHERE b = ?", 2},
    {"NestedBracesWithComments", u"SELECT {oj t1 LEFT OUTER JOIN t2 ON t1.a = {fn abs(? /* ? */)}} -- ?\n WHERE c = ?", 2},
    {"BraceInsideLiteralOfClause", u"{fn f('}', ?)} /* } ? */ ?", 2},
    {"UnknownBraces", u"SELECT {xyz {fn f(?)} '?'}, ?", 2},
    {"TableExpressionWithBlockComment", u"WITH x AS (SELECT 1 FROM t /* ) ? */ WHERE a = ?) SELECT * FROM x", 1},
    {"TableExpressionWithLineComment", u"WITH x AS (SELECT ? FROM t -- ) ?\n) SELECT * FROM x WHERE b = ?", 2},
};
// clang-format on

std::uint16_t scannerMarkers(const std::u16string& text) {
    ZuScannerW s(text.data(), static_cast<std::uint32_t>(text.size()));
    // Markers in comments never come up as tokens this way, and one in a literal is part of the
    // quoted token, so counting the "?" tokens gives the markers in code.
    s.skipComments = 1;
    ZuTokenW t;
    std::uint16_t n = 0;
    while (s.nextToken(t) != ZuTokenEnd) {
        // The token type of a single character is the character itself, which is why it can be
        // compared with '?'.
        n += t.type == '?' ? 1 : 0;
    }
    return n;
}

std::uint16_t narrowScannerMarkers(const std::u16string& text) {
    // Narrows unit by unit, which is correct because the texts of the table are plain ASCII.
    std::string narrow(text.begin(), text.end());
    ZuScanner s;
    s.setText(narrow.data(), static_cast<std::uint32_t>(narrow.size()), ZuCharSetUtf8);
    // The 8-bit tokenizer takes the same request as a bit in its flags, not as a member of its
    // own.
    s.flags |= ZuScanner::SkipComments;
    ZuToken t;
    std::uint16_t n = 0;
    while (s.nextToken(t) != ZuTokenEnd) {
        n += t.type == '?' ? 1 : 0;
    }
    return n;
}

class MarkerAgreement : public ListTest, public ::testing::WithParamInterface<MarkerCase> {};

// The escape walker counts while it translates the original. The statement analysis and both
// tokenizers then count in the translated text, so a row also fails if dropping the delimiters
// changes what is a comment. The label behind each check names the counter that disagrees.
TEST_P(MarkerAgreement, EveryWalkerCountsTheSameMarkers) {
    const MarkerCase& c = GetParam();
    const Translated out = translatePassingThrough(c.sql, false);
    ASSERT_EQ(out.rc, 0);
    EXPECT_EQ(out.markers, c.markers) << "escape walker";
    // Works on the string held in out, which has to live as long as this object.
    BaseSqlStringW sql(out.text.c_str(), static_cast<std::int32_t>(out.text.size()));
    ASSERT_EQ(sql.analyzeClauses(BaseSqlScan::CollectMarkers, nullptr), 0);
    EXPECT_EQ(sql.markerCount(), c.markers) << "statement analysis";
    EXPECT_EQ(scannerMarkers(out.text), c.markers) << "tokenizer";
    EXPECT_EQ(narrowScannerMarkers(out.text), c.markers) << "8-bit tokenizer";
}

INSTANTIATE_TEST_SUITE_P(Table, MarkerAgreement, ::testing::ValuesIn(markerCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
