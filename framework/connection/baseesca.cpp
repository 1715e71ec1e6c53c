#include "baseesca.h"

#include "baseerr.h"
#include "zutext.h"

#include <cstring>
#include <initializer_list>

ZU_IDENT("baseesca.cpp", "1.1", "2026-12-28");

// ---- scalar functions -------------------------------------------------------------------

namespace {

struct ScalarFunction {
    const char16_t* name;
    std::uint32_t number;
};

// Sorted by name in UTF-16 unit order.
constexpr ScalarFunction scalarFunctions[] = {
    {u"ABS", 19},
    {u"ACOS", 20},
    {u"ASCII", 1},
    {u"ASIN", 21},
    {u"ATAN", 22},
    {u"ATAN2", 23},
    {u"BIT_LENGTH", 68},
    {u"CEILING", 24},
    {u"CHAR", 2},
    {u"CHARACTER_LENGTH", 70},
    {u"CHAR_LENGTH", 69},
    {u"CONCAT", 3},
    {u"CONVERT", 64},
    {u"COS", 25},
    {u"COT", 26},
    {u"CURDATE", 43},
    {u"CURRENT_DATE", 73},
    {u"CURRENT_TIME", 74},
    {u"CURRENT_TIMESTAMP", 75},
    {u"CURTIME", 44},
    {u"DATABASE", 62},
    {u"DAYNAME", 45},
    {u"DAYOFMONTH", 46},
    {u"DAYOFWEEK", 47},
    {u"DAYOFYEAR", 48},
    {u"DEGREES", 27},
    {u"DIFFERENCE", 4},
    {u"EXP", 28},
    {u"EXTRACT", 60},
    {u"FLOOR", 29},
    {u"HOUR", 49},
    {u"IFNULL", 63},
    {u"INSERT", 5},
    {u"JULIAN_DAY", 66},
    {u"LCASE", 6},
    {u"LEFT", 7},
    {u"LENGTH", 9},
    {u"LOCATE", 10},
    {u"LOG", 30},
    {u"LOG10", 31},
    {u"LTRIM", 8},
    {u"MINUTE", 50},
    {u"MOD", 32},
    {u"MONTH", 51},
    {u"MONTHNAME", 52},
    {u"NOW", 53},
    {u"OCTET_LENGTH", 71},
    {u"PI", 33},
    {u"POSITION", 72},
    {u"POWER", 34},
    {u"QUARTER", 54},
    {u"RADIANS", 35},
    {u"RAND", 36},
    {u"REPEAT", 11},
    {u"REPLACE", 12},
    {u"RIGHT", 13},
    {u"ROUND", 37},
    {u"RTRIM", 14},
    {u"SECOND", 55},
    {u"SECONDS_SINCE_MIDNIGHT", 65},
    {u"SIGN", 38},
    {u"SIN", 39},
    {u"SOUNDEX", 15},
    {u"SPACE", 16},
    {u"SQRT", 40},
    {u"SUBSTRING", 17},
    {u"TAN", 41},
    {u"TIMESTAMPADD", 56},
    {u"TIMESTAMPDIFF", 57},
    {u"TRUNCATE", 42},
    {u"UCASE", 18},
    {u"USER", 61},
    {u"WEEK", 58},
    {u"YEAR", 59},
};
constexpr std::uint32_t scalarFunctionCount = sizeof scalarFunctions / sizeof scalarFunctions[0];
constexpr std::uint32_t MaxFunctionName = 22;
constexpr std::uint32_t LocateTwoArguments = 67;
constexpr std::uint32_t Locate = 10;

constexpr int compareUnits(const char16_t* a, const char16_t* b) {
    for (; *a && *a == *b; ++a, ++b) {
    }
    return *a < *b ? -1 : *a > *b ? 1 : 0;
}

constexpr bool sortedByName() {
    for (std::uint32_t i = 1; i < scalarFunctionCount; ++i) {
        if (compareUnits(scalarFunctions[i - 1].name, scalarFunctions[i].name) >= 0) {
            return false;
        }
    }
    return true;
}
static_assert(sortedByName());

// The rows whose names begin with each letter A to Y: [first, end).
struct LetterIndex {
    std::uint8_t first[25];
    std::uint8_t end[25];
};
constexpr LetterIndex makeLetterIndex() {
    LetterIndex index{};
    for (std::uint32_t i = 0; i < scalarFunctionCount; ++i) {
        std::uint32_t letter = static_cast<std::uint32_t>(scalarFunctions[i].name[0] - u'A');
        if (index.end[letter] == 0) {
            index.first[letter] = static_cast<std::uint8_t>(i);
        }
        index.end[letter] = static_cast<std::uint8_t>(i + 1);
    }
    return index;
}
constexpr LetterIndex letterIndex = makeLetterIndex();

char16_t asciiUpper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

bool equalsAsciiNoCase(const char16_t* text, std::uint32_t n, const char* keyword) {
    std::uint32_t i = 0;
    for (; keyword[i]; ++i) {
        if (i >= n || asciiUpper(text[i]) != static_cast<unsigned char>(keyword[i])) {
            return false;
        }
    }
    return i == n;
}

bool isWordToken(const ZuTokenW& t) { return t.type == ZuTokenWord || t.type == ZuTokenName; }
bool isWord(const ZuTokenW& t, const char* keyword) {
    return isWordToken(t) && equalsAsciiNoCase(t.data, t.length, keyword);
}

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool isBlank(const char16_t* p) { return isSpaceW(p) != 0; }

} // namespace

std::uint32_t baseScalarFunctionNumber(const char16_t* name, std::uint32_t n) {
    if (!name || n == 0 || n > MaxFunctionName) {
        return 0;
    }
    char16_t upper[MaxFunctionName + 1];
    for (std::uint32_t i = 0; i < n; ++i) {
        upper[i] = asciiUpper(name[i]);
    }
    upper[n] = 0;
    if (upper[0] < u'A' || upper[0] > u'Y') {
        return 0;
    }
    std::uint32_t letter = upper[0] - u'A';
    std::uint32_t low = letterIndex.first[letter];
    std::uint32_t high = letterIndex.end[letter];
    while (low < high) {
        std::uint32_t mid = (low + high) / 2;
        int order = compareUnits(upper, scalarFunctions[mid].name);
        if (order == 0) {
            return scalarFunctions[mid].number;
        }
        if (order < 0) {
            high = mid;
        } else {
            low = mid + 1;
        }
    }
    return 0;
}

const char16_t* baseScalarFunctionName(std::uint32_t number) {
    if (number == LocateTwoArguments) {
        number = Locate;
    }
    for (const auto& f : scalarFunctions) {
        if (f.number == number) {
            return f.name;
        }
    }
    return nullptr;
}

namespace {

ZuError* postEscapeError(std::uint16_t message) {
    return postErrorMessage(ZuSqlStateIndex::S42000, message)->setSqlState(ZuSqlStateIndex::S42000);
}

} // namespace

int lookupScalarFunction(ZuScannerW& scanner, ZuTokenW& token, std::uint32_t* number) {
    scanner.nextToken(token, ZuScanNormal);
    if (token.type == ZuTokenEnd) {
        postEscapeError(BaseEscapeMessage::NoFunctionName);
        return 1;
    }
    *number = isWordToken(token) ? baseScalarFunctionNumber(token.data, token.length) : 0;
    return 0;
}

// ---- finding clauses --------------------------------------------------------------------

namespace {

enum class Delimiter { None = 0, Vendor = 1, Brace = 2 };
constexpr std::uint32_t NotFound = 0xFFFFFFFFu;
constexpr std::uint32_t MaxNesting = 256;

bool at4(const char16_t* t, std::uint32_t n, std::uint32_t i, const char16_t* four) {
    return i + 4 <= n && t[i] == four[0] && t[i + 1] == four[1] && t[i + 2] == four[2] && t[i + 3] == four[3];
}

// The text of a clause search: one pass over UTF-16 units. Only ASCII units mean anything
// here, and no unit of a surrogate pair is ASCII, so stepping by units never splits a pair
// in a way that matters.
struct Walker {
    const BaseEscapeSettings& settings;

    bool isQuote(char16_t c) const {
        return c && (c == settings.quoteChars[0] || c == settings.quoteChars[1] || c == settings.quoteChars[2]);
    }

    // Past a literal, quoted identifier or comment that starts at i; i itself when none does.
    std::uint32_t skipInert(const char16_t* t, std::uint32_t n, std::uint32_t i) const {
        char16_t c = t[i];
        if (isQuote(c)) {
            for (++i; i < n && t[i] != c; ++i) {
            }
            return i < n ? i + 1 : n;
        }
        if (c == u'-' && i + 1 < n && t[i + 1] == u'-' && !at4(t, n, i, u"--(*")) {
            for (i += 2; i < n && t[i] != u'\n'; ++i) {
            }
            return i < n ? i + 1 : n;
        }
        if (c == u'/' && i + 1 < n && t[i + 1] == u'*') {
            std::uint32_t depth = 1;
            for (i += 2; i < n;) {
                if (settings.nestedComments && t[i] == u'/' && i + 1 < n && t[i + 1] == u'*') {
                    ++depth;
                    i += 2;
                } else if (t[i] == u'*' && i + 1 < n && t[i + 1] == u'/') {
                    i += 2;
                    if (--depth == 0) {
                        return i;
                    }
                } else {
                    ++i;
                }
            }
            return n;
        }
        return i;
    }

    // What one unit outside literals and comments adds to the counts; text that stays and
    // text searched for clauses are counted alike.
    static void countUnit(const char16_t* t, std::uint32_t n, std::uint32_t i, std::uint32_t* markers,
                          bool* semicolon) {
        if (t[i] == u'?') {
            ++*markers;
        } else if (t[i] == u';' && semicolon && i + 1 < n) {
            *semicolon = true;
        }
    }

    // The next clause start at or after from; markers outside literals and comments are
    // counted on the way.
    Delimiter findStart(const char16_t* t, std::uint32_t n, std::uint32_t from, std::uint32_t* at,
                        std::uint32_t* markers, bool* semicolon) const {
        for (std::uint32_t i = from; i < n;) {
            std::uint32_t past = skipInert(t, n, i);
            if (past != i) {
                i = past;
                continue;
            }
            char16_t c = t[i];
            if (c == u'{') {
                *at = i;
                return Delimiter::Brace;
            }
            if (at4(t, n, i, u"--(*")) {
                *at = i;
                return Delimiter::Vendor;
            }
            countUnit(t, n, i, markers, semicolon);
            ++i;
        }
        return Delimiter::None;
    }

    // Counts as findStart does over [from, to) of text that stays as it is, the clause
    // starts in it taken as plain units.
    void countKept(const char16_t* t, std::uint32_t n, std::uint32_t from, std::uint32_t to, std::uint32_t* markers,
                   bool* semicolon) const {
        for (std::uint32_t i = from; i < to;) {
            std::uint32_t past = skipInert(t, n, i);
            if (past != i) {
                i = past;
                continue;
            }
            countUnit(t, n, i, markers, semicolon);
            ++i;
        }
    }

    // The position of the delimiter that closes a clause of this kind whose content starts
    // at from; clauses nested in it are passed over whole.
    std::uint32_t findEnd(const char16_t* t, std::uint32_t n, std::uint32_t from, Delimiter kind) const {
        Delimiter open[MaxNesting];
        std::uint32_t depth = 0;
        open[depth++] = kind;
        for (std::uint32_t i = from; i < n;) {
            std::uint32_t past = skipInert(t, n, i);
            if (past != i) {
                i = past;
                continue;
            }
            Delimiter innermost = open[depth - 1];
            if (innermost == Delimiter::Vendor && at4(t, n, i, u"*)--")) {
                if (--depth == 0) {
                    return i;
                }
                i += 4;
            } else if (innermost == Delimiter::Brace && t[i] == u'}') {
                if (--depth == 0) {
                    return i;
                }
                ++i;
            } else if (at4(t, n, i, u"--(*") || t[i] == u'{') {
                if (depth == MaxNesting) {
                    return NotFound;
                }
                bool vendor = t[i] != u'{';
                open[depth++] = vendor ? Delimiter::Vendor : Delimiter::Brace;
                i += vendor ? 4 : 1;
            } else {
                ++i;
            }
        }
        return NotFound;
    }
};

// ---- literal checks ---------------------------------------------------------------------

bool digitsExcept(const char16_t* v, std::uint32_t n, std::initializer_list<std::uint32_t> separators) {
    for (std::uint32_t i = 0; i < n; ++i) {
        bool separator = false;
        for (std::uint32_t s : separators) {
            separator = separator || s == i;
        }
        if (!separator && !isDigit(v[i])) {
            return false;
        }
    }
    return true;
}

bool isDate(const char16_t* v, std::uint32_t n) { return n == 10 && digitsExcept(v, n, {4, 7}); }

// A "." followed by at least one digit, to the end.
bool isFraction(const char16_t* v, std::uint32_t n) {
    if (n < 2 || v[0] != u'.') {
        return false;
    }
    for (std::uint32_t i = 1; i < n; ++i) {
        if (!isDigit(v[i])) {
            return false;
        }
    }
    return true;
}

bool isTime(const char16_t* v, std::uint32_t n, bool fractional) {
    if (n < 8 || v[2] != u':' || v[5] != u':' || !digitsExcept(v, 8, {2, 5})) {
        return false;
    }
    return n == 8 || (fractional && isFraction(v + 8, n - 8));
}

bool endsInOffset(const char16_t* v, std::uint32_t n) {
    if (n < 6) {
        return false;
    }
    const char16_t* o = v + n - 6;
    return (o[0] == u'+' || o[0] == u'-') && isDigit(o[1]) && isDigit(o[2]) && o[3] == u':' && isDigit(o[4]) &&
           isDigit(o[5]);
}

// 0 not a timestamp, else the kind.
int timestampKind(const char16_t* v, std::uint32_t n, std::uint32_t maxLength) {
    const bool offset = endsInOffset(v, n);
    const std::uint32_t body = offset ? n - 6 : n;
    const std::uint32_t fixed = body < 19 ? body : 19;
    if (!digitsExcept(v, fixed, {4, 7, 10, 13, 16})) {
        return 0;
    }
    if (body > 19 && !isFraction(v + 19, body - 19)) {
        return 0;
    }
    if (offset) {
        return static_cast<int>(BaseEscapeKind::TimestampWithOffset);
    }
    if (n < 19 || n == 20 || n > maxLength) {
        return 0;
    }
    return static_cast<int>(BaseEscapeKind::Timestamp);
}

// The interval kind from the qualifier words of the clause (words inside its literal do not
// count); 0 when it names no field.
BaseEscapeKind intervalKind(const char16_t* v, std::uint32_t n, const BaseEscapeSettings& settings) {
    constexpr std::uint32_t Room = 64;
    char16_t words[Room + 1];
    std::uint32_t used = 0;
    ZuScannerW s(v, n);
    for (int i = 0; i < 3; ++i) {
        s.quoteChars[i] = settings.quoteChars[i];
    }
    s.skipComments = 1;
    ZuTokenW t;
    while (s.nextToken(t) != ZuTokenEnd) {
        if (!isWordToken(t)) {
            continue;
        }
        if (used && used < Room) {
            words[used++] = u' ';
        }
        for (std::uint32_t i = 0; i < t.length && used < Room; ++i) {
            words[used++] = asciiUpper(t.data[i]);
        }
    }
    words[used] = 0;
    auto has = [&](const char16_t* w) { return findStrW(words, w, strLenW(w)) != nullptr; };
    using K = BaseEscapeKind;
    if (has(u"TO MONTH")) {
        return K::IntervalYearToMonth;
    }
    if (has(u"YEAR")) {
        return K::IntervalYear;
    }
    if (has(u"MONTH")) {
        return K::IntervalMonth;
    }
    if (has(u"TO HOUR")) {
        return K::IntervalDayToHour;
    }
    if (has(u"TO MIN")) {
        return has(u"DAY") ? K::IntervalDayToMinute : has(u"HOUR") ? K::IntervalHourToMinute : K::IntervalDayToMinute;
    }
    if (has(u"TO SEC")) {
        return has(u"DAY")    ? K::IntervalDayToSecond
               : has(u"HOUR") ? K::IntervalHourToSecond
                              : K::IntervalMinuteToSecond;
    }
    return has(u"DAY")    ? K::IntervalDay
           : has(u"HOUR") ? K::IntervalHour
           : has(u"MIN")  ? K::IntervalMinute
           : has(u"SEC")  ? K::IntervalSecond
                          : K::Time;
}

// Commas of the function's argument list, not those of nested calls, literals or clauses.
std::uint32_t topLevelCommas(const char16_t* v, std::uint32_t n, const BaseEscapeSettings& settings) {
    ZuScannerW s(v, n);
    for (int i = 0; i < 3; ++i) {
        s.quoteChars[i] = settings.quoteChars[i];
    }
    s.skipComments = 1;
    s.braceNesting = 1;
    ZuTokenW t;
    std::uint32_t depth = 0;
    std::uint32_t commas = 0;
    while (s.nextToken(t) != ZuTokenEnd) {
        if (t.type == '(') {
            ++depth;
        } else if (t.type == ')') {
            depth -= depth ? 1 : 0;
        } else if (t.type == ',' && depth == 1) {
            ++commas;
        }
    }
    return commas;
}

} // namespace

// ---- hooks ------------------------------------------------------------------------------

BaseEscapeHooks::~BaseEscapeHooks() = default;

int BaseEscapeHooks::translateDriverEscapeW(ZuReplaceStringW&, std::uint32_t, BaseEscapeClause&) {
    postSqlStateError(ZuSqlStateIndex::SHY000);
    return 1;
}

int BaseEscapeHooks::translateDriverEscape(ZuReplaceString&, std::uint32_t, BaseEscapeClause&) {
    postSqlStateError(ZuSqlStateIndex::SHY000);
    return 1;
}

// ---- translation ------------------------------------------------------------------------

namespace {

enum class Outcome { Failed, Translated, Rescan, Kept };

struct Plan {
    BaseEscapeClause clause{BaseEscapeKind::OuterJoin, 0};
    std::uint32_t keep = 0; // Kept: the units that stay as they are
    std::uint32_t open = 0;
    std::uint32_t close = 0;
    std::uint32_t end = 0; // the closing delimiter, from the clause's start
    std::uint32_t valueStart = 0; // the value, from the content's start
    std::uint32_t valueEnd = 0;
};

struct Translation {
    BaseEscapeHooks& hooks;
    const BaseEscapeSettings& settings;
    Walker walker;
    ZuReplaceStringW& writer;
    bool nativeSql;
    std::uint32_t markers = 0;
    std::uint32_t returnValueMarker = 0;
    BaseProcedureCall procedureCall = BaseProcedureCall::None;

    int callHook(std::uint32_t valueLength, BaseEscapeClause& clause) {
        if (settings.wideHooks) {
            return hooks.translateDriverEscapeW(writer, valueLength, clause);
        }
        ZuString narrow;
        if (baseWideToNarrow(writer.data, valueLength, settings.narrowMode, settings.codePage, settings.converterPool,
                             narrow)) {
            return 1;
        }
        ZuReplaceString narrowWriter(narrow);
        int failed = hooks.translateDriverEscape(narrowWriter, narrow.length, clause);
        narrowWriter.commit();
        if (failed) {
            return 1;
        }
        ZuStringW wide;
        if (baseNarrowToWide(narrow.data, narrow.length, settings.narrowMode, settings.codePage, settings.converterPool,
                             wide) ||
            writer.write(wide.data, wide.length)) {
            return 1;
        }
        writer.skipChars(valueLength);
        return 0;
    }

    // Reads the clause at the start of text and decides what becomes of it; nothing is
    // changed yet, so a text whose clauses all stay is never copied.
    Outcome plan(Delimiter delimiter, const char16_t* text, std::uint32_t textLength, Plan& p) {
        const std::uint32_t open = delimiter == Delimiter::Brace ? 1 : 4;
        const std::uint32_t close = open;
        const std::uint32_t end = walker.findEnd(text, textLength, open, delimiter);
        if (end == NotFound) {
            postEscapeError(BaseEscapeMessage::NoEnd);
            return Outcome::Failed;
        }
        ZuScannerW s(text + open, end - open);
        for (int i = 0; i < 3; ++i) {
            s.quoteChars[i] = settings.quoteChars[i];
        }
        s.skipComments = 1;
        ZuTokenW t;
        if (delimiter == Delimiter::Vendor) {
            // vendor ( name ) , product ( name )
            static const char* const shape[] = {"VENDOR", "(", nullptr, ")", ",", "PRODUCT", "(", nullptr, ")"};
            bool ours = true;
            int named = 0;
            for (const char* expected : shape) {
                s.nextToken(t);
                bool fits = !expected                           ? isWordToken(t)
                            : expected[1] || expected[0] >= 'A' ? isWord(t, expected)
                                                                : t.type == static_cast<unsigned char>(expected[0]);
                if (!fits) {
                    postEscapeError(BaseEscapeMessage::BadVendorClause);
                    return Outcome::Failed;
                }
                if (!expected) {
                    ours = ours && isWord(t, named++ == 0 ? "MICROSOFT" : "ODBC");
                }
            }
            if (!ours) {
                p.keep = end + close;
                return Outcome::Kept;
            }
        }
        s.nextToken(t);
        BaseEscapeClause& clause = p.clause;
        bool quotedValue = false;
        std::uint32_t valueStart = 0; // in s's text
        auto afterToken = [&](const ZuTokenW& k) { return k.start + k.length; };
        if (isWord(t, "D") || isWord(t, "T") || isWord(t, "TS") || isWord(t, "B")) {
            clause.kind = isWord(t, "D")   ? BaseEscapeKind::Date
                          : isWord(t, "T") ? BaseEscapeKind::Time
                          : isWord(t, "B") ? BaseEscapeKind::Binary
                                           : BaseEscapeKind::Timestamp;
            quotedValue = true;
            valueStart = afterToken(t);
        } else if (isWord(t, "FN")) {
            clause.kind = BaseEscapeKind::Function;
            valueStart = afterToken(t);
            ZuTokenW name;
            if (lookupScalarFunction(s, name, &clause.functionNumber)) {
                return Outcome::Failed;
            }
        } else if (isWord(t, "INTERVAL")) {
            valueStart = afterToken(t);
            clause.kind = BaseEscapeKind::IntervalYear; // settled from the value below
        } else if (isWord(t, "OJ")) {
            clause.kind = BaseEscapeKind::OuterJoin;
            valueStart = afterToken(t);
        } else if (isWord(t, "ESCAPE")) {
            clause.kind = BaseEscapeKind::LikeEscape;
            valueStart = afterToken(t);
        } else if (isWord(t, "CALL")) {
            clause.kind = BaseEscapeKind::Call;
            procedureCall = BaseProcedureCall::Call;
            valueStart = afterToken(t);
        } else if (isWord(t, "L")) {
            clause.kind = BaseEscapeKind::L;
            valueStart = afterToken(t);
        } else if (t.type == '?') {
            ZuTokenW equals;
            ZuTokenW call;
            s.nextToken(equals);
            s.nextToken(call);
            if (equals.type != '=' || !isWord(call, "CALL")) {
                postEscapeError(BaseEscapeMessage::BadKeyword);
                return Outcome::Failed;
            }
            procedureCall = BaseProcedureCall::CallWithReturn;
            if (nativeSql || settings.driverHandlesReturnValue) {
                clause.kind = BaseEscapeKind::CallWithReturn;
            } else {
                clause.kind = BaseEscapeKind::Call;
                returnValueMarker = 1;
                ++markers;
            }
            valueStart = afterToken(call);
        } else if (delimiter == Delimiter::Brace) {
            // Not an escape this framework knows: the text stays, and so does what is in it,
            // clauses included. Translating those would leave a brace that a second
            // translation of the result takes for a clause of its own.
            p.keep = end + close;
            return Outcome::Kept;
        } else {
            postEscapeError(BaseEscapeMessage::BadKeyword);
            return Outcome::Failed;
        }

        // The value: after the keyword and its white space, up to the closing delimiter
        // without trailing white space.
        const char16_t* c = text + open;
        std::uint32_t n = end - open;
        while (valueStart < n && isBlank(c + valueStart)) {
            ++valueStart;
        }
        std::uint32_t valueEnd = n;
        while (valueEnd > valueStart && isBlank(c + valueEnd - 1)) {
            --valueEnd;
        }
        // A line comment at the value's end keeps the line end that closes it; dropped with
        // the delimiter, it would let the comment run on over the rest of the statement.
        for (std::uint32_t i = valueStart; i < valueEnd;) {
            const std::uint32_t past = walker.skipInert(c, n, i);
            valueEnd = past > valueEnd ? past : valueEnd;
            i = past == i ? i + 1 : past;
        }
        if (valueStart >= valueEnd) {
            postEscapeError(BaseEscapeMessage::BadKeyword);
            return Outcome::Failed;
        }
        if (quotedValue) {
            std::uint32_t at = valueStart;
            if ((c[at] == u'N' || c[at] == u'n') && at + 1 < valueEnd && c[at + 1] == u'\'') {
                ++at;
            }
            if (c[at] == u'\'' && valueEnd - at >= 2 && c[valueEnd - 1] == u'\'') {
                valueStart = at + 1;
                --valueEnd;
            } else if (clause.kind == BaseEscapeKind::Binary) {
                postEscapeError(BaseEscapeMessage::UnquotedBinary);
                return Outcome::Failed;
            }
        }
        const char16_t* v = c + valueStart;
        const std::uint32_t length = valueEnd - valueStart;
        switch (clause.kind) {
        case BaseEscapeKind::Date:
            if (!isDate(v, length)) {
                postEscapeError(BaseEscapeMessage::BadDate);
                return Outcome::Failed;
            }
            break;
        case BaseEscapeKind::Time:
            if (!isTime(v, length, settings.fractionalTime)) {
                postEscapeError(BaseEscapeMessage::BadTime);
                return Outcome::Failed;
            }
            break;
        case BaseEscapeKind::Timestamp: {
            int kind = timestampKind(v, length, settings.maxTimestampLength);
            if (!kind) {
                postEscapeError(BaseEscapeMessage::BadTimestamp);
                return Outcome::Failed;
            }
            clause.kind = static_cast<BaseEscapeKind>(kind);
            break;
        }
        case BaseEscapeKind::Function:
            if (clause.functionNumber == Locate && topLevelCommas(v, length, settings) == 1) {
                clause.functionNumber = LocateTwoArguments;
            }
            break;
        case BaseEscapeKind::IntervalYear:
            clause.kind = intervalKind(v, length, settings);
            if (clause.kind == BaseEscapeKind::Time) {
                postEscapeError(BaseEscapeMessage::BadKeyword);
                return Outcome::Failed;
            }
            break;
        default:
            break;
        }

        p.open = open;
        p.close = close;
        p.end = end;
        p.valueStart = valueStart;
        p.valueEnd = valueEnd;
        return Outcome::Translated;
    }

    // Where the delimiters went, the units on either side now meet: "-" and "-", or "/"
    // and "*", would open a comment that hides the rest of the line or of the text. A blank
    // goes between them, under noBlank too. clauseOutput: where the clause's output began.
    int keepApart(std::uint32_t clauseOutput) {
        auto joins = [](char16_t a, char16_t b) { return (a == u'-' && b == u'-') || (a == u'/' && b == u'*'); };
        const char16_t* out = writer.target->data;
        if (clauseOutput > 0 && writer.writePosition > clauseOutput &&
            joins(out[clauseOutput - 1], out[clauseOutput])) {
            const std::uint32_t written = writer.writePosition - clauseOutput;
            writer.rewind(clauseOutput);
            if (writer.write(u" ", 1)) {
                return 1;
            }
            writer.keepChars(written);
            out = writer.target->data;
        }
        if (writer.writePosition > 0 && writer.length > 0 && joins(out[writer.writePosition - 1], writer.data[0])) {
            return writer.write(u" ", 1);
        }
        return 0;
    }

    // Rewrites the clause planned at the writer's first unread unit.
    Outcome apply(Plan& p) {
        BaseEscapeClause& clause = p.clause;
        const std::uint32_t open = p.open;
        const std::uint32_t close = p.close;
        const std::uint32_t end = p.end;
        const std::uint32_t valueStart = p.valueStart;
        const std::uint32_t valueEnd = p.valueEnd;
        const std::uint32_t length = valueEnd - valueStart;
        // The opening delimiter and the keyword go; the hook writes in their place. Writing
        // may move the unread text, so progress is measured by what is left unread.
        const std::uint32_t unreadAtStart = writer.length;
        auto consumed = [&]() { return unreadAtStart - writer.length; };
        const std::uint32_t clauseOutput = writer.writePosition;
        writer.skipChars(open + valueStart);
        if (!settings.noBlank && writer.write(u" ", 1)) {
            return Outcome::Failed;
        }
        if (callHook(length, clause)) {
            return Outcome::Failed;
        }
        if (consumed() > end) {
            // The hook read into the closing delimiter: what follows can no longer be told.
            postSqlStateError(ZuSqlStateIndex::SHY000);
            return Outcome::Failed;
        }
        if (consumed() < open + valueEnd) {
            // A hook that left part of its value unread keeps it rather than losing it.
            writer.keepChars(open + valueEnd - consumed());
        }
        if (clause.keepNextUnit && consumed() < end + close) {
            writer.keepChars(1);
        }
        writer.skipChars(end + close - consumed());
        if (keepApart(clauseOutput)) {
            return Outcome::Failed;
        }
        switch (clause.kind) {
        case BaseEscapeKind::Time:
        case BaseEscapeKind::Date:
        case BaseEscapeKind::Timestamp:
        case BaseEscapeKind::Binary:
        case BaseEscapeKind::L:
            return Outcome::Translated;
        default:
            return Outcome::Rescan;
        }
    }
};

bool beginsWithCreateProcedure(const ZuSubStringW& text) {
    return text.length >= 16 && equalsAsciiNoCase(text.data, 16, "CREATE PROCEDURE");
}

} // namespace

int baseTranslateEscapes(BaseEscapeHooks& hooks, BaseSqlStringW& sql, bool nativeSql, std::uint16_t* markerCount,
                         std::uint32_t* returnValueMarker, BaseProcedureCall* procedureCall) {
    const BaseEscapeSettings& settings = hooks.escapeSettings();
    ZuReplaceStringW writer;
    Translation work{hooks, settings, Walker{settings}, writer, nativeSql};
    bool semicolon = false;
    bool* semicolonOut = beginsWithCreateProcedure(sql) ? &semicolon : nullptr;
    bool active = false;
    std::uint32_t scanFrom = 0;
    // Every clause consumes at least its two delimiters of the original text; a hook whose
    // output brings back a clause forever is stopped here.
    std::uint64_t budget = std::uint64_t(sql.length) + 16;
    int result = 0;
    for (;;) {
        const char16_t* text = active ? writer.data : sql.data;
        std::uint32_t n = active ? writer.length : sql.length;
        std::uint32_t at = 0;
        Delimiter found = work.walker.findStart(text, n, scanFrom, &at, &work.markers, semicolonOut);
        if (found == Delimiter::None) {
            break;
        }
        Plan plan;
        Outcome outcome = work.plan(found, text + at, n - at, plan);
        if (outcome == Outcome::Failed) {
            result = 1;
            break;
        }
        if (outcome == Outcome::Kept) {
            if (found == Delimiter::Brace) {
                // An unknown brace stays whole, and its markers are the statement's.
                work.walker.countKept(text, n, at + 1, at + plan.keep, &work.markers, semicolonOut);
            }
            if (active) {
                writer.keepChars(at + plan.keep);
            } else {
                scanFrom = at + plan.keep;
            }
            continue;
        }
        if (!active) {
            // The first change: the text becomes the string's own.
            if (sql.ownText()) {
                result = 1;
                break;
            }
            writer.target = &sql;
            writer.data = sql.data;
            writer.length = sql.length;
            writer.readPosition = writer.writePosition = 0;
            active = true;
        }
        scanFrom = 0;
        writer.keepChars(at);
        const std::uint32_t clauseOutput = writer.writePosition;
        outcome = work.apply(plan);
        if (outcome == Outcome::Failed) {
            result = 1;
            break;
        }
        if (outcome == Outcome::Rescan) {
            writer.rewind(clauseOutput);
        }
        if (--budget == 0) {
            postSqlStateError(ZuSqlStateIndex::SHY000);
            result = 1;
            break;
        }
    }
    if (active) {
        writer.commit();
    }
    if (markerCount) {
        *markerCount = static_cast<std::uint16_t>(work.markers > 0xFFFF ? 0xFFFF : work.markers);
    }
    if (returnValueMarker) {
        *returnValueMarker = work.returnValueMarker;
    }
    if (procedureCall) {
        *procedureCall = work.procedureCall;
    }
    if (semicolon) {
        sql.createProcedure = 1;
    }
    return result;
}

// ---- argument copier --------------------------------------------------------------------

int copyEscapeArguments(ZuReplaceStringW& writer, std::uint32_t* remaining, std::uint32_t count,
                        std::uint32_t options) {
    using namespace BaseEscapeCopy;
    std::uint32_t limit = remaining ? *remaining : writer.length;
    limit = limit < writer.length ? limit : writer.length;
    if ((options & (OpenParen | Parenthesize)) && writer.write(u"(", 1)) {
        return 1;
    }
    if ((options & Comma) && writer.write(u",", 1)) {
        return 1;
    }
    const bool consume = !(options & KeepUnread) && !(options & NoCopy);
    std::uint32_t consumed = 0;
    // off: the read offset in the unread text when nothing is consumed.
    std::uint32_t off = 0;
    auto unread = [&]() { return writer.data + off; };
    auto left = [&]() { return limit - consumed - off; };
    auto drop = [&](std::uint32_t k) {
        if (consume) {
            writer.skipChars(k);
            consumed += k;
        } else {
            off += k;
        }
    };
    std::uint32_t lead = 0;
    while (lead < left() && isBlank(unread() + lead)) {
        ++lead;
    }
    if (lead < left() && unread()[lead] == u'(') {
        ++lead;
    }
    drop(lead);
    bool listClosed = false;
    const char16_t quotes[3] = {u'\'', u'"', u'`'};
    if (!(options & NoCopy)) {
        for (std::uint32_t a = 0; a < count; ++a) {
            if (listClosed) {
                postEscapeError(BaseEscapeMessage::MissingArgument);
                return 1;
            }
            const char16_t* p = unread();
            std::uint32_t n = left();
            std::uint32_t depth = 0;
            std::uint32_t i = 0;
            bool ended = false;
            while (i < n) {
                char16_t c = p[i];
                if (c == quotes[0] || c == quotes[1] || c == quotes[2]) {
                    for (++i; i < n && p[i] != c; ++i) {
                    }
                    i += i < n ? 1 : 0;
                    continue;
                }
                if (c == u'(' || c == u'{') {
                    ++depth;
                } else if ((c == u')' || c == u'}') && depth) {
                    --depth;
                } else if ((c == u',' || c == u')') && depth == 0) {
                    ended = true;
                    listClosed = c == u')';
                    break;
                }
                ++i;
            }
            if (!ended) {
                postEscapeError(BaseEscapeMessage::MissingArgument);
                return 1;
            }
            if (a && writer.write(u",", 1)) {
                return 1;
            }
            if (consume) {
                writer.keepChars(i);
                consumed += i;
                drop(1);
            } else {
                if (writer.write(writer.data + off, i)) {
                    return 1;
                }
                off += i + 1;
            }
        }
    }
    if (options & ConsumeLastToken) {
        // Exactly one token up to the list's end, taken with the ")" that closes it.
        ZuScannerW s(unread(), left());
        s.skipComments = 1;
        ZuTokenW t;
        ZuTokenW after;
        s.nextToken(t);
        s.nextToken(after);
        std::uint32_t take = 0;
        if (listClosed || t.type == ZuTokenEnd) {
            postEscapeError(BaseEscapeMessage::ExtraArguments);
            return 1;
        }
        if (after.type == ')') {
            ZuTokenW last;
            s.nextToken(last);
            if (last.type != ZuTokenEnd) {
                postEscapeError(BaseEscapeMessage::ExtraArguments);
                return 1;
            }
            take = after.start + after.length;
        } else if (after.type == ZuTokenEnd) {
            take = left();
        } else {
            postEscapeError(BaseEscapeMessage::ExtraArguments);
            return 1;
        }
        if (!(options & KeepUnread)) {
            writer.skipChars(off + take);
            consumed += off + take;
            off = 0;
        }
    }
    if ((options & (Parenthesize | CloseParen)) && writer.write(u")", 1)) {
        return 1;
    }
    if (remaining) {
        *remaining = limit - consumed;
    }
    return 0;
}
