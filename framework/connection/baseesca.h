// ODBC escape clauses: the brace form ({d '...'}, {fn ...}, {call ...} ...) and the vendor
// form "--(*vendor(Microsoft),product(ODBC) ... *)--". The translator finds each clause
// outside literals, quoted identifiers and comments, checks what it can (the keyword, the
// shape of date, time and timestamp literals, the scalar function's name), removes the
// delimiters and the keyword, and lets the driver write the replacement through its hook.
//
// The translator takes what it needs from the connection through BaseEscapeHooks: the
// settings that steer it and the driver's hooks for one clause. Everything a hook reports
// back about one clause travels in that call's BaseEscapeClause, never in connection state,
// so that statements of one connection can translate at the same time.
#pragma once

#include "basesql.h"
#include "zustring.h"

#include <cstdint>

class ZuConverterPool;

// The clause kind handed to the driver's hook.
enum class BaseEscapeKind : std::uint32_t {
    Time = 0,
    Date = 1,
    Timestamp = 2,
    TimestampWithOffset = 3, // ends in a sign, two digits, ":" and two digits
    Function = 4,
    OuterJoin = 5,
    LikeEscape = 6,
    Call = 7, // also "?=call" when the framework counts the return value as a marker
    CallWithReturn = 8, // "?=call" whose return value the driver handles
    IntervalYear = 9, // 8 + the ODBC interval code, up to 21
    IntervalMonth = 10,
    IntervalDay = 11,
    IntervalHour = 12,
    IntervalMinute = 13,
    IntervalSecond = 14,
    IntervalYearToMonth = 15,
    IntervalDayToHour = 16,
    IntervalDayToMinute = 17,
    IntervalDayToSecond = 18,
    IntervalHourToMinute = 19,
    IntervalHourToSecond = 20,
    IntervalMinuteToSecond = 21,
    Binary = 22,
    L = 23,
};

// What the procedure-call out of baseTranslateEscapes reports.
enum class BaseProcedureCall : std::uint32_t { None = 0, Call = 1, CallWithReturn = 3 };

// Messages, all posted with SQLSTATE 42000.
namespace BaseEscapeMessage {
constexpr std::uint16_t BadKeyword = 6005; // unknown keyword in a vendor clause, "?" without "=call", no value
constexpr std::uint16_t NoEnd = 6021;
constexpr std::uint16_t BadVendorClause = 6028;
constexpr std::uint16_t BadDate = 6029;
constexpr std::uint16_t BadTime = 6030;
constexpr std::uint16_t BadTimestamp = 6031;
constexpr std::uint16_t MissingArgument = 6040;
constexpr std::uint16_t ExtraArguments = 6041;
constexpr std::uint16_t NoFunctionName = 6049;
constexpr std::uint16_t UnquotedBinary = 6079;
} // namespace BaseEscapeMessage

// One clause as the hook sees it, and what the hook reports back about it.
struct BaseEscapeClause {
    BaseEscapeKind kind;
    std::uint32_t functionNumber; // for Function: the scalar function's number, 0 when unknown
    // Set by the hook: the unit that follows the value (a literal's closing apostrophe, say)
    // is kept instead of being removed with the closing delimiter.
    bool keepNextUnit = false;
};

// The connection settings that steer the translation.
struct BaseEscapeSettings {
    char16_t quoteChars[3] = {u'\'', u'"', u'`'};
    bool nestedComments = false; // "/*" inside a comment opens a nested one
    bool fractionalTime = false; // a time literal may carry a fraction after its seconds
    std::uint32_t maxTimestampLength = 29;
    bool noBlank = false; // write nothing in place of the removed delimiter and keyword
    bool driverHandlesReturnValue = false; // "?=call" goes to the hook as CallWithReturn
    bool wideHooks = true; // the driver takes UTF-16 text; otherwise its 8-bit hook is called
    // The driver's 8-bit encoding, for the 8-bit hook.
    ZuCharSetMode narrowMode = ZuCharSetUtf8;
    std::uint32_t codePage = 106;
    ZuConverterPool* converterPool = nullptr;
};

class BaseEscapeHooks {
public:
    virtual ~BaseEscapeHooks();

    virtual const BaseEscapeSettings& escapeSettings() const = 0;

    // The driver's replacement for one clause. The writer's output stands where the clause
    // began (after the blank the framework wrote, unless noBlank is set); its unread text
    // begins with the clause's value, valueLength units long. The hook writes the
    // replacement and consumes the value (keepChars or skipChars). 0, or 1 after posting.
    // The defaults post HY000 and fail: a driver that does not translate escapes cannot
    // take them.
    virtual int translateDriverEscapeW(ZuReplaceStringW& writer, std::uint32_t valueLength, BaseEscapeClause& clause);
    // The same for a driver that takes 8-bit text: the value in its encoding, valueLength in
    // bytes; the output is converted back.
    virtual int translateDriverEscape(ZuReplaceString& writer, std::uint32_t valueLength, BaseEscapeClause& clause);
};

// Translates every escape clause of sql. nativeSql: the call is for SQLNativeSql (a "?=call"
// return value is then the driver's). markerCount (may be null) receives the number of
// parameter markers outside literals, identifiers and comments, the return value of a
// "?=call" counted by the framework included; returnValueMarker (may be null) 1 when such a
// return value was seen; procedureCall (may be null) what kind of call the text is. The text
// is copied into own storage only when a clause is found. 0, or 1 after posting; the text is
// then left as far as it was rewritten.
int baseTranslateEscapes(BaseEscapeHooks& hooks, BaseSqlStringW& sql, bool nativeSql, std::uint16_t* markerCount,
                         std::uint32_t* returnValueMarker, BaseProcedureCall* procedureCall);

// The scalar function table: the number of a name (case-insensitive), 0 when unknown, and the
// upper-case name of a number (LOCATE for both 10 and 67), null when unknown.
std::uint32_t baseScalarFunctionNumber(const char16_t* name, std::uint32_t n);
const char16_t* baseScalarFunctionName(std::uint32_t number);

// Reads the token after FN and answers its function number (0 for a name not in the table).
// At the end of the text: 6049 and 1.
int lookupScalarFunction(ZuScannerW& scanner, ZuTokenW& token, std::uint32_t* number);

// Options of copyEscapeArguments.
namespace BaseEscapeCopy {
constexpr std::uint32_t OpenParen = 0x1;
constexpr std::uint32_t Parenthesize = 0x2; // "(" first and ")" at the end
constexpr std::uint32_t CloseParen = 0x4;
constexpr std::uint32_t ConsumeLastToken = 0x8;
constexpr std::uint32_t Comma = 0x10;
constexpr std::uint32_t NoCopy = 0x20;
constexpr std::uint32_t KeepUnread = 0x40;
} // namespace BaseEscapeCopy

// For hooks: copies the next count arguments of the writer's unread text, an argument list
// whose "(" (when it stands first) is consumed; each argument ends at a "," or ")" outside
// parentheses, braces and quotes, which is consumed, and the copies are separated by ",".
// remaining (in and out) is the number of the clause's units still unread. OpenParen and
// Parenthesize write "(" first, Comma writes ","; NoCopy copies nothing; KeepUnread writes
// the copies without consuming them; ConsumeLastToken then requires exactly one token before
// the list's end and consumes it (6041 otherwise); Parenthesize and CloseParen write ")" at
// the end. An argument without its end posts 6040. 0, or 1 after posting.
int copyEscapeArguments(ZuReplaceStringW& writer, std::uint32_t* remaining, std::uint32_t count, std::uint32_t options);
