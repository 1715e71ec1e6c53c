/*
 * Turns one bound application parameter, given by its C type, into the bytes of the class and
 * encoding that the caller asked for in the target. convertCToValue checks the pair of types,
 * readSource or binarySource describes the value in a Work, and a converter picked by the group of
 * the SQL type brings it to the column's own form and hands it to deliver, which writes the
 * buffer. Sources are described by pointer, so the application's data, the Work and any scratch
 * must stay alive until deliver returns. Failing steps return 1, and the steps above pass that on.
 */
#include "basetosql.h"

#include "zuerror.h"
#include "zusqlstate.h"

#include <algorithm>
#include <cstring>

ZU_IDENT("basetosql.cpp", "1.1", "2027-01-04");

namespace {

using Index = ZuSqlStateIndex;

// Message text and SQLSTATE come from the same index, so the two cannot drift apart.
void postState(Index index) { postMessageError(zuSqlStateTextMessage(index))->setSqlState(index); }
void postWarning(Index index) { postMessageWarning(zuSqlStateTextMessage(index))->setSqlState(index); }
void postNotConvertible(int cType, int sqlType) {
    postMessageError(BaseMsgParameterConversion)
        ->setSqlState(Index::S07006)
        ->addSignedParam(0)
        ->addSignedParam(cType)
        ->addSignedParam(sqlType);
}
// The given length comes from the application and may exceed 32 bits, so it is capped at
// 0x7FFFFFFF before the cast; without the cap a huge length would show up as a negative number in
// the message.
void postWrongLength(std::size_t expected, std::size_t given) {
    postMessageError(BaseMsgParameterTooLong)
        ->setSqlState(Index::S22003)
        ->addSignedParam(static_cast<std::int32_t>(expected))
        ->addSignedParam(static_cast<std::int32_t>(std::min<std::size_t>(given, 0x7FFFFFFF)));
}

// The values are indexes into the converters table at the end of this namespace. A new group needs
// its entry there at the same position, before SGroupCount, which gives the table its size.
enum SGroup : int { SChar, SFloat, SInteger, SDecimal, SDateTime, SGuid, SBinary, SInterval, SNone, SGroupCount };

bool isLongChar(int t) { return t >= BaseSqlLongChar1 && t <= BaseSqlLongChar3; }
// Interval types are 100 plus the interval code on both the C and the SQL side, 101 to 113, so
// subtracting 100 gives the code that the interval helpers take.
bool isInterval(int t) { return t >= 101 && t <= 113; }

// Picks the converter by SQL type. The long character types depend on the session: with
// longCharacters off they fall into SNone and are refused, except for SQL_C_BINARY, whose bytes
// binarySource has copied before a group is looked up.
int groupOf(int sqlType, bool longCharacters) {
    switch (sqlType) {
    case SQL_FLOAT:
    case SQL_REAL:
    case SQL_DOUBLE:
        return SFloat;
    case SQL_BIT:
    case SQL_TINYINT:
    case SQL_BIGINT:
    case SQL_INTEGER:
    case SQL_SMALLINT:
        return SInteger;
    case SQL_NUMERIC:
    case SQL_DECIMAL:
        return SDecimal;
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
    case SQL_TYPE_TIMESTAMP:
        return SDateTime;
    case SQL_GUID:
        return SGuid;
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
        return SBinary;
    default:
        break;
    }
    if (isLongChar(sqlType)) {
        return longCharacters ? SChar : SNone;
    }
    if (isInterval(sqlType)) {
        return SInterval;
    }
    // Character types, and types the tables do not know, take the value as text.
    return SChar;
}

// Bytes of one value of a fixed-size class, as they lie in application memory. Zero means that the
// class has no fixed size, such as text, digits or packed decimals, and callers have to get the
// length some other way.
std::size_t classSize(ValueClass c) {
    switch (c) {
    case ValueClass::Bit:
    case ValueClass::TinyInt:
    case ValueClass::UTinyInt:
        return 1;
    case ValueClass::SmallInt:
    case ValueClass::USmallInt:
        return 2;
    case ValueClass::Integer:
    case ValueClass::UInteger:
    case ValueClass::Real:
        return 4;
    case ValueClass::BigInt:
    case ValueClass::UBigInt:
    case ValueClass::Double:
        return 8;
    case ValueClass::Date:
    case ValueClass::Time:
        return 6;
    case ValueClass::TimeFraction:
        return 12;
    case ValueClass::Timestamp:
    case ValueClass::Guid:
        return 16;
    default:
        return 0;
    }
}

bool isDateTimeClass(ValueClass c) {
    return c == ValueClass::Date || c == ValueClass::Time || c == ValueClass::Timestamp ||
           c == ValueClass::TimeFraction;
}

// These three mirror the ODBC date, time and timestamp structures field by field, because
// readSource copies application memory straight into them. Their sizes of 6, 6 and 16 bytes match
// what classSize reports.
struct DateStruct {
    std::int16_t year;
    std::uint16_t month, day;
};
struct TimeStruct {
    std::uint16_t hour, minute, second;
};
struct TimestampStruct {
    std::int16_t year;
    std::uint16_t month, day, hour, minute, second;
    std::uint32_t fraction;
};

// The value between the readings: its class and bytes, with room for what a step builds.
struct Work {
    // Where the current value lies. The pointer goes either to the application's data or into
    // local, digits or text below, so a Work must not be copied or moved once it has been filled.
    BaseCvtSource s{ValueClass::Text, BaseEncodingUtf8, nullptr, 0, 0};
    // Room for a value converted to the column's own class. The largest fixed class takes 16
    // bytes, and the alignment lets 8-byte numbers be stored here directly.
    alignas(8) unsigned char local[32] = {};
    DecimalDigitsScratch digits;
    char text[512];
    bool interval = false; // s is not used: iv holds an interval structure of code ivCode
    SQL_INTERVAL_STRUCT iv{};
    int ivCode = 0;
};

// Everything that stays the same during one conversion. It holds references, so the context,
// source and target have to outlive it; convertCToValue keeps all of them for the length of its
// call.
struct P {
    const BaseCvtContext& cx;
    const BaseParamSource& src;
    const BaseParamTarget& t;
    std::uint32_t flags;
    BaseValueConverter converter;

    bool characterTarget() const { return isCharacterSqlType(t.sqlType) || t.sqlType == BaseSqlDriverText; }
    unsigned char* buffer() const { return static_cast<unsigned char*>(t.buffer); }
    std::size_t terminatorSize() const { return isUtf16Encoding(t.encoding) ? 2 : 1; }
    // What the value itself may take of the buffer: a text result without a length pointer
    // keeps room for its terminator.
    std::size_t capacity() const {
        // For a UTF-16 target of 10 bytes without a length pointer this gives 8. A buffer no
        // larger than the terminator leaves 0 for the value, which also keeps the subtraction from
        // wrapping around.
        if (!t.length && t.valueClass == ValueClass::Text) {
            return t.capacity > terminatorSize() ? t.capacity - terminatorSize() : 0;
        }
        return t.capacity;
    }
    std::size_t columnSize() const {
        // A length of zero or less means that no column size is known. SIZE_MAX then drops out of
        // the std::min calls where this is used, leaving the buffer as the limit.
        return t.lengthOrPrecision > 0 ? static_cast<std::size_t>(t.lengthOrPrecision) : SIZE_MAX;
    }
    // Reports the n bytes already written to the buffer. With a length pointer no terminator is
    // added; without one, text gets as many zero bytes as still fit after the value. The last step
    // of a successful delivery, hence the return value 0.
    int finish(std::size_t n) const {
        if (t.length) {
            *t.length = n;
        } else if (t.valueClass == ValueClass::Text) {
            std::memset(buffer() + n, 0, std::min(terminatorSize(), t.capacity - std::min(n, t.capacity)));
        }
        return 0;
    }
    // Data that does not fit: cut with 01004 under ODBC 2, 22001 under ODBC 3.
    int truncation() const {
        // A return of 0 tells the caller to go on and store the cut value, 1 to give up.
        if (cx.odbc2) {
            postWarning(Index::S01004);
            return 0;
        }
        postState(Index::S22001);
        return 1;
    }
};

bool isBlank(const unsigned char* p, std::int32_t encoding) {
    if (encoding == BaseEncodingUtf16LE || encoding == BaseEncodingUtf16) {
        return p[0] == 0x20 && p[1] == 0;
    }
    if (encoding == BaseEncodingUtf16BE) {
        return p[0] == 0 && p[1] == 0x20;
    }
    // Negative encodings have their blank at 0x40, as EBCDIC does; the others that reach this line
    // have it at 0x20.
    return p[0] == (encoding < 0 ? 0x40 : 0x20);
}

// Looks at the bytes from the cut position up to the end, in steps of one character. An empty
// range counts as blank.
bool allBlanks(const unsigned char* p, std::size_t from, std::size_t to, std::int32_t encoding) {
    std::size_t step = isUtf16Encoding(encoding) ? 2 : 1;
    for (std::size_t i = from; i + step <= to; i += step) {
        if (!isBlank(p + i, encoding)) {
            return false;
        }
    }
    return true;
}

bool allZeros(const unsigned char* p, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
        if (p[i]) {
            return false;
        }
    }
    return true;
}

// Bytes into the buffer as they are, cut to limit; the cut is no truncation when what was
// cut off is padding the driver takes.
int copyBytes(const P& p, const void* data, std::size_t length, std::size_t limit, bool padding, bool blanks) {
    // With a limit of 2 and padding on, "AB" followed by three blanks is stored as "AB" without a
    // message, while "ABC" goes through truncation(). The blanks are judged in the target's
    // encoding, because the bytes are stored without being converted.
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::size_t n = length;
    if (n > limit) {
        const bool pad =
            padding && (blanks ? allBlanks(bytes, limit, length, p.t.encoding) : allZeros(bytes, limit, length));
        if (!pad && p.truncation()) {
            return 1;
        }
        n = limit;
    }
    // A null source with length zero is a valid empty string, and memcpy must not be given a null
    // pointer even for zero bytes.
    if (n) {
        std::memcpy(p.buffer(), bytes, n);
    }
    return p.finish(n);
}

// Text in any encoding into the target's encoding.
int encodeText(const P& p, std::int32_t encoding, const void* data, std::size_t length) {
    std::size_t limit = p.capacity();
    // The column size is applied here as a number of bytes in the target's encoding. When the
    // setting says that it counts characters, it is no byte limit and the buffer alone decides.
    if (p.characterTarget() && !p.cx.settings.columnSizeAsCharacter) {
        limit = std::min(limit, p.columnSize());
    }
    std::size_t written = 0;
    bool truncated = false;
    if (convertEncoding(encoding, data, length, p.t.encoding, p.t.buffer, limit, &written, &truncated, *p.cx.pool,
                        p.cx.blankPadding && p.characterTarget())) {
        return 1;
    }
    // Cut blanks are left to convertEncoding, which is told above whether the driver pads; what it
    // still reports as truncated gets the same treatment as in copyBytes.
    if (truncated && p.truncation()) {
        return 1;
    }
    return p.finish(written);
}

const char hexDigits[] = "0123456789ABCDEF";

// Writes exactly 36 characters in the 8-4-4-4-12 layout, without a terminator. Data1 to Data3 are
// printed as numbers, so their byte order in memory does not show, while the eight bytes of Data4
// are printed in the order they are stored.
void formatGuid(const void* bytes, char* text) {
    SQLGUID g;
    std::memcpy(&g, bytes, sizeof g);
    std::size_t n = 0;
    auto put = [&](std::uint64_t v, int digits) {
        for (int i = digits - 1; i >= 0; --i) {
            text[n++] = hexDigits[(v >> (4 * i)) & 15];
        }
    };
    put(g.Data1, 8);
    text[n++] = '-';
    put(g.Data2, 4);
    text[n++] = '-';
    put(g.Data3, 4);
    text[n++] = '-';
    for (int i = 0; i < 8; ++i) {
        // The last dash stands after the first two bytes of Data4.
        if (i == 2) {
            text[n++] = '-';
        }
        put(g.Data4[i], 2);
    }
}

int hexValue(unsigned c) {
    if (c >= '0' && c <= '9') {
        return static_cast<int>(c - '0');
    }
    if (c >= 'a' && c <= 'f') {
        return static_cast<int>(c - 'a' + 10);
    }
    if (c >= 'A' && c <= 'F') {
        return static_cast<int>(c - 'A' + 10);
    }
    return -1;
}

// Character i of text in an ASCII superset or UTF-16; 0xFFFF past the end.
unsigned charAt(const BaseCvtSource& s, std::size_t i) {
    const auto* p = static_cast<const unsigned char*>(s.data);
    if (isUtf16Encoding(s.encoding)) {
        // Checks for both bytes of the UTF-16 unit, so half a unit at the end counts as past the
        // end. The 0xFFFF returned is no digit, quote or sign, so callers can test a character
        // without checking the length first.
        if (2 * i + 1 >= s.length) {
            return 0xFFFF;
        }
        return s.encoding == BaseEncodingUtf16BE ? unsigned(p[2 * i] << 8 | p[2 * i + 1])
                                                 : unsigned(p[2 * i + 1] << 8 | p[2 * i]);
    }
    return i < s.length ? p[i] : 0xFFFF;
}
std::size_t charCount(const BaseCvtSource& s) { return isUtf16Encoding(s.encoding) ? s.length / 2 : s.length; }
// Another view of the same bytes; nothing is copied or checked, so the caller keeps from + count
// within charCount.
BaseCvtSource charSlice(const BaseCvtSource& s, std::size_t from, std::size_t count) {
    std::size_t unit = isUtf16Encoding(s.encoding) ? 2 : 1;
    BaseCvtSource r = s;
    r.data = static_cast<const unsigned char*>(s.data) + from * unit;
    r.length = count * unit;
    return r;
}

// The part between the first two single quotes, when there are two.
BaseCvtSource betweenQuotes(const BaseCvtSource& s) {
    const std::size_t n = charCount(s);
    std::size_t first = n;
    for (std::size_t i = 0; i < n; ++i) {
        if (charAt(s, i) == '\'') {
            if (first == n) {
                first = i;
            } else {
                return charSlice(s, first + 1, i - first - 1);
            }
        }
    }
    return s;
}

// Reads the hexadecimal groups at the fixed positions 0, 9, 14, 19 and 24. Text shorter than 36
// characters is refused first, so that the last group, 24 to 35, lies inside it.
int parseGuid(const BaseCvtSource& s, SQLGUID* g) {
    if (charCount(s) < 36) {
        postState(Index::S22018);
        return 1;
    }
    auto group = [&](std::size_t from, std::size_t digits, std::uint64_t* out) {
        std::uint64_t v = 0;
        for (std::size_t i = from; i < from + digits; ++i) {
            unsigned c = charAt(s, i);
            // hexValue knows ASCII digits and letters; the test before it keeps larger UTF-16
            // units and the end mark away from it.
            int h = c < 0x80 ? hexValue(c) : -1;
            if (h < 0) {
                return false;
            }
            v = v << 4 | static_cast<unsigned>(h);
        }
        *out = v;
        return true;
    };
    std::uint64_t d1, d2, d3, d4a, d4b;
    if (!group(0, 8, &d1) || !group(9, 4, &d2) || !group(14, 4, &d3) || !group(19, 4, &d4a) || !group(24, 12, &d4b)) {
        postState(Index::S22018);
        return 1;
    }
    g->Data1 = static_cast<std::uint32_t>(d1);
    g->Data2 = static_cast<std::uint16_t>(d2);
    g->Data3 = static_cast<std::uint16_t>(d3);
    // The last two groups are the bytes of Data4 in reading order, so they are taken from the high
    // end: A1B2 gives A1 and then B2, and the 48 bits of the last group are shifted by 40, 32 and
    // so on down to 0.
    g->Data4[0] = static_cast<unsigned char>(d4a >> 8);
    g->Data4[1] = static_cast<unsigned char>(d4a);
    for (int i = 0; i < 6; ++i) {
        g->Data4[2 + i] = static_cast<unsigned char>(d4b >> (8 * (5 - i)));
    }
    return 0;
}

// The working value into the target class the driver asked for.
int deliver(P& p, const BaseCvtSource& s, int mode, std::size_t textChars = 0, std::int32_t textScale = 0) {
    const ValueClass tc = p.t.valueClass;
    if (tc == ValueClass::Text) {
        switch (s.valueClass) {
        case ValueClass::Text:
            return encodeText(p, s.encoding, s.data, s.length);
        case ValueClass::Binary:
            return copyBytes(p, s.data, s.length, p.capacity(), false, false);
        case ValueClass::Guid: {
            char text[36];
            formatGuid(s.data, text);
            return encodeText(p, BaseEncodingUtf8, text, sizeof text);
        }
        default: {
            // Numbers, dates and times are first written as UTF-8 into a local buffer and then go
            // through encodeText, so the target's encoding, column size and truncation rules are
            // applied in one place.
            char text[512];
            std::size_t room = sizeof text;
            if (textChars) {
                room = std::min(room, textChars);
            }
            std::size_t n = 0;
            BaseCvtTarget target{ValueClass::Text,
                                 BaseEncodingUtf8,
                                 text,
                                 &n,
                                 static_cast<std::int32_t>(room),
                                 isDateTimeClass(s.valueClass) ? 9 : textScale};
            if (p.converter.convertNumericValue(s, target, mode, p.flags)) {
                return 1;
            }
            return encodeText(p, BaseEncodingUtf8, text, unsignedWhenZero(text, std::min(n, room)));
        }
        }
    }
    if (tc == ValueClass::Binary) {
        if (s.valueClass == ValueClass::Text || s.valueClass == ValueClass::Binary) {
            return copyBytes(p, s.data, s.length, p.capacity(), false, false);
        }
        // A digits value carries its own length, fixed classes have theirs from classSize, and for
        // the rest, such as packed decimals, the length in the source counts.
        std::size_t size = s.valueClass == ValueClass::DecimalDigits
                               ? static_cast<const DecimalDigitsValue*>(s.data)->byteLength()
                               : (classSize(s.valueClass) ? classSize(s.valueClass) : s.length);
        return copyBytes(p, s.data, size, p.capacity(), false, false);
    }
    if (tc == ValueClass::Guid) {
        SQLGUID g;
        if (s.valueClass == ValueClass::Guid) {
            std::memcpy(&g, s.data, sizeof g);
        } else if (s.valueClass != ValueClass::Text || parseGuid(s, &g)) {
            // parseGuid has posted its own error for bad text, so a message is added just for a
            // source of another class.
            if (s.valueClass != ValueClass::Text) {
                postNotConvertible(p.src.cType, p.t.sqlType);
            }
            return 1;
        }
        if (p.t.capacity < sizeof g) {
            postMessageError(BaseMsgValueOutOfRange)->setSqlState(Index::S22003);
            return 1;
        }
        std::memcpy(p.t.buffer, &g, sizeof g);
        return p.finish(sizeof g);
    }
    // Numbers, digits, packed decimals, dates and times.
    std::int32_t room = static_cast<std::int32_t>(std::min<SQLLEN>(p.t.lengthOrPrecision, 0x7FFF));
    std::int32_t scale = p.t.scale;
    // When a timestamp is asked for but the column is something else, lengthOrPrecision does not
    // describe a fraction precision, so the full nine digits are allowed.
    if (tc == ValueClass::Timestamp && p.t.sqlType != SQL_TYPE_TIMESTAMP) {
        room = 9;
    }
    // Digits are built in a scratch value because their length is known after the conversion and
    // not before; the buffer is checked and filled once the result stands.
    if (tc == ValueClass::DecimalDigits) {
        DecimalDigitsScratch scratch;
        DecimalDigitsValue& v = scratch.value();
        const bool decimalColumn = p.t.sqlType == SQL_NUMERIC || p.t.sqlType == SQL_DECIMAL;
        v.approximate = decimalColumn ? 0 : 1;
        // Columns other than NUMERIC and DECIMAL have no precision and scale to hold the value to,
        // so the digits get the largest room there is.
        if (!decimalColumn) {
            room = DecimalDigitsValue::MaxDigits;
            scale = 0;
        }
        std::size_t n = 0;
        BaseCvtTarget target{tc, 0, &v, &n, room, scale};
        if (p.converter.convertNumericValue(s, target, mode, p.flags)) {
            return 1;
        }
        // The mark is set again after the conversion, so that it follows the column whatever the
        // converter left: set for floating types, cleared for decimals. Other types keep what the
        // conversion gave.
        if (p.t.sqlType == SQL_FLOAT || p.t.sqlType == SQL_REAL || p.t.sqlType == SQL_DOUBLE) {
            v.approximate = 1;
        } else if (decimalColumn) {
            v.approximate = 0;
        }
        if (v.byteLength() > p.t.capacity) {
            postMessageError(BaseMsgValueOutOfRange)->setSqlState(Index::S22003);
            return 1;
        }
        std::memcpy(p.t.buffer, &v, v.byteLength());
        return p.finish(v.byteLength());
    }
    std::size_t size = tc == ValueClass::PackedDecimal ? packedDecimalLength(room) : classSize(tc);
    // Has to come before the conversion, which writes straight into the caller's buffer and is
    // told a precision but not the number of bytes there. A size of 0 means a class that this path
    // cannot write.
    if (size == 0 || p.t.capacity < size) {
        postMessageError(BaseMsgValueOutOfRange)->setSqlState(Index::S22003);
        return 1;
    }
    std::size_t n = 0;
    BaseCvtTarget target{tc, 0, p.t.buffer, &n, room, scale};
    if (p.converter.convertNumericValue(s, target, mode, p.flags)) {
        return 1;
    }
    return p.finish(n);
}

// ---- reading the source ---------------------------------------------------------------

// An impossible date or time: 22007, or 22008 for a character parameter and under ODBC 2.
int badDateTime(const P& p) {
    postState(p.characterTarget() || p.cx.odbc2 ? Index::S22008 : Index::S22007);
    return 1;
}

bool timeValid(const P& p, unsigned h, unsigned m, unsigned s) {
    // 24:00:00 is a question of the setting; 24:00:01 or 24:30:00 fails the general test below.
    // Seconds go up to the configured largest value, not to a fixed 59.
    if (h == 24 && m == 0 && s == 0) {
        return p.cx.settings.driverAcceptsHour24;
    }
    return h < 24 && m < 60 && s <= p.cx.settings.largestSecond;
}

// The types that take an interval as a plain number. The floating types and SQL_BIT are not among
// them.
bool numericSqlType(int t) {
    return t == SQL_TINYINT || t == SQL_SMALLINT || t == SQL_INTEGER || t == SQL_BIGINT || t == SQL_DECIMAL ||
           t == SQL_NUMERIC;
}

std::uint32_t digitCount(std::uint32_t v) {
    std::uint32_t n = 1;
    while (v >= 10) {
        v /= 10;
        ++n;
    }
    return n;
}

// An interval structure as text: the field of a single-field interval for a number, the
// literal for character data.
int intervalAsText(const P& p, Work& w, int code, const SQL_INTERVAL_STRUCT& iv) {
    int kind;
    std::uint32_t mask;
    if (intervalFieldMask(code, &kind, &mask)) {
        postNotConvertible(p.src.cType, p.t.sqlType);
        return 1;
    }
    const bool negative = iv.interval_sign == SQL_TRUE;
    if (numericSqlType(p.t.sqlType)) {
        std::uint32_t v = 0;
        // The mask of a single-field interval is exactly one of these bits. Something like DAY TO
        // SECOND has several bits set and lands in the default branch, since one number cannot
        // stand for it.
        switch (mask) {
        case BaseIntervalYear:
            v = iv.intval.year_month.year;
            break;
        case BaseIntervalMonth:
            v = iv.intval.year_month.month;
            break;
        case BaseIntervalDay:
            v = iv.intval.day_second.day;
            break;
        case BaseIntervalHour:
            v = iv.intval.day_second.hour;
            break;
        case BaseIntervalMinute:
            v = iv.intval.day_second.minute;
            break;
        case BaseIntervalSecond:
            v = iv.intval.day_second.second;
            break;
        default:
            postNotConvertible(p.src.cType, p.t.sqlType);
            return 1;
        }
        std::size_t n = 0;
        if (negative) {
            w.text[n++] = '-';
        }
        char digits[12];
        std::uint32_t k = digitCount(v);
        // Filled from the last digit to the first: for 42, k is 2, so the 2 goes to position 1 and
        // the 4 to position 0. Twelve places are enough for the ten digits of the largest 32-bit
        // value.
        for (std::uint32_t i = k; i-- > 0; v /= 10) {
            digits[i] = static_cast<char>('0' + v % 10);
        }
        std::memcpy(w.text + n, digits, k);
        n += k;
        if (mask == BaseIntervalSecond && iv.intval.day_second.fraction) {
            w.text[n++] = '.';
            n += formatFraction(iv.intval.day_second.fraction, w.text + n, 9);
        }
        w.s = {ValueClass::Text, BaseEncodingUtf8, w.text, n, 0};
        return 0;
    }
    std::uint32_t leading = 0;
    // The fields are tried from year down to second, so the first one in the mask is the leading
    // field. The mask also tells which half of the union, year_month or day_second, may be read.
    for (std::uint32_t bit : {BaseIntervalYear, BaseIntervalMonth, BaseIntervalDay, BaseIntervalHour,
                              BaseIntervalMinute, BaseIntervalSecond}) {
        if (mask & bit) {
            const SQLUINTEGER* field = bit == BaseIntervalYear     ? &iv.intval.year_month.year
                                       : bit == BaseIntervalMonth  ? &iv.intval.year_month.month
                                       : bit == BaseIntervalDay    ? &iv.intval.day_second.day
                                       : bit == BaseIntervalHour   ? &iv.intval.day_second.hour
                                       : bit == BaseIntervalMinute ? &iv.intval.day_second.minute
                                                                   : &iv.intval.day_second.second;
            leading = *field;
            break;
        }
    }
    const int fraction = (mask & BaseIntervalSecond) && iv.intval.day_second.fraction ? 9 : 0;
    std::size_t n = 0;
    // The leading precision is taken from the value, but is at least 2, so that no digit is lost:
    // 5 days are formatted with 2, 123 days with 3. The fraction gets nine digits or, when it is
    // zero, none.
    if (formatIntervalLiteral(code, iv, w.text, sizeof w.text, &n, static_cast<int>(std::max(2u, digitCount(leading))),
                              fraction)) {
        return 1;
    }
    w.s = {ValueClass::Text, BaseEncodingUtf8, w.text, n, 0};
    return 0;
}

// Reads a structure, a number or text by the C type. Returns 2 when the value is already in
// the buffer (the bytes of SQL_C_BINARY that need no conversion).
int readSource(P& p, Work& w) {
    const int cType = p.src.cType;
    const void* data = p.src.data;
    switch (cType) {
    case SQL_C_NUMERIC: {
        SQL_NUMERIC_STRUCT ns;
        std::memcpy(&ns, data, sizeof ns);
        char text[48];
        // The 16-byte mantissa has at most 39 decimal digits, so 48 characters hold it.
        std::size_t count = mantissaToDecimalText(ns.val, sizeof ns.val, text);
        // A scale set in the application's descriptor goes before the one in the structure.
        const std::int32_t scale = p.src.useApdScale ? p.src.apdScale : ns.scale;
        DecimalDigitsValue& v = w.digits.value();
        std::memcpy(v.digits(), text, count);
        v.digitCount = static_cast<std::uint16_t>(count);
        // Places the decimal point: 12345 with scale 2 has 3 integer digits and means 123.45, and
        // with scale -2 it has 7 and means 1234500.
        v.integerDigits = static_cast<std::int16_t>(static_cast<std::int32_t>(count) - scale);
        // In SQL_NUMERIC_STRUCT a sign of 1 is positive and 0 negative. A zero loses its sign
        // after normalizing, so that no negative zero reaches the driver.
        v.negative = ns.sign == 0;
        v.approximate = 0;
        normalizeDecimalDigits(v);
        if (v.isZero()) {
            v.negative = 0;
        }
        w.s = {ValueClass::DecimalDigits, 0, &v, v.byteLength(), 0};
        return 0;
    }
    case SQL_C_TYPE_DATE: {
        DateStruct d;
        std::memcpy(&d, data, sizeof d);
        if (validateDate(d.year, d.month, d.day, p.cx.settings.negativeYears)) {
            if (p.characterTarget() || p.cx.odbc2) {
                // The error left by validateDate is replaced, not added to, so that the
                // application sees just the 22008.
                discardCurrentError();
                postState(Index::S22008);
            }
            return 1;
        }
        w.s = {ValueClass::Date, 0, data, sizeof d, 0};
        return 0;
    }
    case SQL_C_TYPE_TIME: {
        TimeStruct t;
        std::memcpy(&t, data, sizeof t);
        if (!timeValid(p, t.hour, t.minute, t.second)) {
            return badDateTime(p);
        }
        w.s = {ValueClass::Time, 0, data, sizeof t, 0};
        return 0;
    }
    case SQL_C_TYPE_TIMESTAMP: {
        TimestampStruct ts;
        std::memcpy(&ts, data, sizeof ts);
        if (validateDate(ts.year, ts.month, ts.day, p.cx.settings.negativeYears)) {
            return 1;
        }
        if (!timeValid(p, ts.hour, ts.minute, ts.second) || ts.fraction > 999999999u) {
            return badDateTime(p);
        }
        w.s = {ValueClass::Timestamp, 0, data, sizeof ts, 0};
        return 0;
    }
    default:
        break;
    }
    if (isInterval(cType)) {
        std::memcpy(&w.iv, data, sizeof w.iv);
        const int code = cType - 100;
        const int t = p.t.sqlType;
        // For numbers and these character types the interval becomes text at once. For other
        // targets the structure is kept in w.iv with w.interval set, so that toInterval can
        // convert between interval codes without going through text.
        if (numericSqlType(t) || t == SQL_CHAR || t == SQL_VARCHAR || t == SQL_LONGVARCHAR ||
            (isLongChar(t) && p.cx.longCharacters)) {
            return intervalAsText(p, w, code, w.iv);
        }
        w.interval = true;
        w.ivCode = code;
        return 0;
    }
    if (cType == SQL_C_BINARY) {
        return 3; // read by binarySource
    }
    ValueClass c;
    // Fixed-size C types stay where they are in application memory, and their size comes from the
    // class and not from the length given. Whatever maps to text or binary falls through to the
    // text case below.
    if (cType != SQL_C_CHAR && cType != SQL_C_WCHAR && valueClassOfCType(cType, p.t.isUnsigned, &c) &&
        c != ValueClass::Text && c != ValueClass::Binary) {
        w.s = {c, 0, data, classSize(c), 0};
        return 0;
    }
    // SQL_C_CHAR, SQL_C_WCHAR and every C type not named: text of the application.
    w.s = {ValueClass::Text, p.cx.encodingOfCType(cType), data, p.src.length, 0};
    return 0;
}

// The bytes of SQL_C_BINARY as the binary form of the SQL type.
int binarySource(P& p, Work& w) {
    const int t = p.t.sqlType;
    const std::size_t length = p.src.length;
    if (p.cx.acceptsRaw(t) || (isLongChar(t) && !p.cx.longCharacters) || !sqlTypeRow(t)) {
        // The driver's own types: the bytes are the value.
        return copyBytes(p, p.src.data, length, p.capacity(), false, false) ? 1 : 2;
    }
    if (isCharacterSqlType(t)) {
        std::size_t limit = p.capacity();
        // When the driver pads with blanks, a value longer than the column is stored as far as the
        // buffer goes and cut blanks raise no message. Otherwise the column size is a limit too,
        // and whatever is cut counts as truncation.
        if (!p.cx.blankPadding) {
            limit = std::min(limit, p.columnSize());
        }
        return copyBytes(p, p.src.data, length, limit, p.cx.blankPadding, true) ? 1 : 2;
    }
    if (t == SQL_BINARY || t == SQL_VARBINARY || t == SQL_LONGVARBINARY) {
        std::size_t limit = p.capacity();
        // The same rule as for characters, with zero bytes as the padding.
        if (!p.cx.zeroPadding) {
            limit = std::min(limit, p.columnSize());
        }
        return copyBytes(p, p.src.data, length, limit, p.cx.zeroPadding, false) ? 1 : 2;
    }
    if (isInterval(t)) {
        // The bytes are copied over a whole structure, so a different length cannot be accepted.
        // The code is taken from the SQL type, because the bytes come without a C type to tell it.
        if (length != sizeof(SQL_INTERVAL_STRUCT)) {
            postWrongLength(sizeof(SQL_INTERVAL_STRUCT), length);
            return 1;
        }
        std::memcpy(&w.iv, p.src.data, sizeof w.iv);
        w.interval = true;
        w.ivCode = t - 100;
        return 0;
    }
    ValueClass c = valueClassOfSqlType(t, p.t.isUnsigned);
    std::size_t expected = classSize(c);
    std::int32_t scale = 0;
    // A binary decimal is a packed decimal with the precision and scale of the parameter, so the
    // expected length follows from the precision.
    if (t == SQL_NUMERIC || t == SQL_DECIMAL) {
        c = ValueClass::PackedDecimal;
        expected = packedDecimalLength(static_cast<std::int32_t>(p.t.lengthOrPrecision));
        scale = p.t.scale;
    } else if (t == SQL_BIGINT || t == SQL_FLOAT || t == SQL_DOUBLE) {
        expected = 8;
    }
    // The length has to match exactly, with one exception: a target of decimal digits takes a
    // shorter value, and w.s then carries the length given instead of the expected one.
    if (length != expected && !(length < expected && p.t.valueClass == ValueClass::DecimalDigits)) {
        postWrongLength(expected, length);
        return 1;
    }
    w.s = {c, 0, p.src.data, length, scale};
    return 0;
}

// ---- the converters by SQL type --------------------------------------------------------

using Converter = int (*)(P&, Work&);

// Unless a packed decimal is wanted, the value is first brought to the column's precision and
// scale as digits and then delivered from there. Text, floating and other targets thus get the
// value the column would hold: the number 12.345 for a DECIMAL(5,2) under ODBC 3 goes on as 12.34.
int toDecimal(P& p, Work& w) {
    // Fraction digits of a number are cut without a word under ODBC 3, as the column's scale
    // says; text that loses digits was not what the application wrote.
    const int mode = w.s.valueClass == ValueClass::Text || p.cx.odbc2 ? BaseTruncFail : BaseTruncIgnore;
    if (p.t.valueClass == ValueClass::PackedDecimal) {
        return deliver(p, w.s, mode);
    }
    DecimalDigitsScratch scratch;
    DecimalDigitsValue& v = scratch.value();
    v.approximate = 0;
    std::size_t n = 0;
    BaseCvtTarget target{ValueClass::DecimalDigits,
                         0,
                         &v,
                         &n,
                         static_cast<std::int32_t>(std::min<SQLLEN>(p.t.lengthOrPrecision, 0x7FFF)),
                         p.t.scale};
    if (p.converter.convertNumericValue(w.s, target, mode, p.flags)) {
        return 1;
    }
    v.approximate = 0;
    return deliver(p, {ValueClass::DecimalDigits, 0, &v, v.byteLength(), 0}, mode, 0, p.t.scale);
}

// A detour through the column's own class when neither side has it. A 70000 from an SQL_C_LONG
// bound for a text target and an SQL_SMALLINT column has to pass the SMALLINT conversion first,
// instead of being written out as text unchecked. If one side already has the class, a single
// conversion in deliver is enough.
int toInteger(P& p, Work& w) {
    const ValueClass own = valueClassOfSqlType(p.t.sqlType, p.t.isUnsigned);
    if (w.s.valueClass != own && p.t.valueClass != own) {
        std::size_t n = 0;
        BaseCvtTarget target{own, 0, w.local, &n, 0, 0};
        if (p.converter.convertNumericValue(w.s, target, BaseTruncFail, p.flags)) {
            return 1;
        }
        w.s = {own, 0, w.local, n, 0};
    }
    return deliver(p, w.s, BaseTruncFail, 256);
}

// Works like toInteger, with the precision of the column: SQL_REAL goes through a 4-byte value,
// SQL_FLOAT and SQL_DOUBLE through an 8-byte one. The type also decides how many characters a text
// result may take.
int toFloat(P& p, Work& w) {
    const ValueClass own = p.t.sqlType == SQL_REAL ? ValueClass::Real : ValueClass::Double;
    if (w.s.valueClass != own && p.t.valueClass != own) {
        std::size_t n = 0;
        BaseCvtTarget target{own, 0, w.local, &n, 0, 0};
        if (p.converter.convertNumericValue(w.s, target, BaseTruncFail, p.flags)) {
            return 1;
        }
        w.s = {own, 0, w.local, n, 0};
    }
    return deliver(p, w.s, BaseTruncFail, own == ValueClass::Real ? 13 : 22);
}

// Text is trimmed to the part that the column needs, then the value is converted to the column's
// class, and deliver brings it to the target. For a time column the class with a fraction is used
// when the session or the target asks for it.
int toDateTime(P& p, Work& w) {
    const int t = p.t.sqlType;
    ValueClass own = t == SQL_TYPE_DATE                                                ? ValueClass::Date
                     : t == SQL_TYPE_TIMESTAMP                                         ? ValueClass::Timestamp
                     : p.cx.timeFraction || p.t.valueClass == ValueClass::TimeFraction ? ValueClass::TimeFraction
                                                                                       : ValueClass::Time;
    BaseCvtSource s = w.s;
    if (s.valueClass == ValueClass::Text) {
        if (s.encoding == BaseEncodingUtf16BE || (s.encoding < 0 && isUtf16Encoding(-s.encoding))) {
            postState(Index::SHY000);
            return 1;
        }
        s = betweenQuotes(s);
        std::size_t n = charCount(s);
        // A year before 1 puts its sign before the fixed positions.
        const std::size_t at = p.cx.settings.negativeYears && charAt(s, 0) == '-' ? 1 : 0;
        // A full timestamp may be given for a date column: '2024-01-31 10:20:30' is cut to its
        // first 10 characters, or 11 with a sign in front.
        if (own == ValueClass::Date && n > at + 10) {
            s = charSlice(s, 0, at + 10);
        } else if (own != ValueClass::Timestamp && own != ValueClass::Date && n > at + 18) {
            s = charSlice(s, at + 11, std::min<std::size_t>(8, n - at - 11));
        }
    }
    if (s.valueClass != own) {
        std::size_t n = 0;
        BaseCvtTarget target{
            own,
            0,
            w.local,
            &n,
            own == ValueClass::Timestamp ? static_cast<std::int32_t>(std::min<SQLLEN>(p.t.lengthOrPrecision, 9)) : 9,
            0};
        if (p.converter.convertDateTimeValue(s, target, BaseTruncFail, p.flags)) {
            return 1;
        }
        s = {own, 0, w.local, n, 0};
    } else if (own == ValueClass::Timestamp && p.t.lengthOrPrecision >= 0 && p.t.lengthOrPrecision < 9) {
        // A timestamp as it came still answers to the parameter's fraction precision.
        std::size_t n = 0;
        BaseCvtTarget target{own, 0, w.local, &n, static_cast<std::int32_t>(p.t.lengthOrPrecision), 0};
        if (p.converter.convertDateTimeValue(s, target, BaseTruncFail, p.flags)) {
            return 1;
        }
        s = {own, 0, w.local, n, 0};
    }
    return deliver(p, s, BaseTruncFail);
}

// The driver gets interval values as literals. Structures are formatted with the leading precision
// and scale of the parameter, text loses whatever stands around its quotes, and numbers go to
// deliver as they are.
int toInterval(P& p, Work& w) {
    const int code = p.t.sqlType - 100;
    if (w.interval) {
        SQL_INTERVAL_STRUCT iv = w.iv;
        // Differs when the application bound another interval C type than the column has.
        // Structures read from SQL_C_BINARY took their code from the SQL type, so for them the
        // codes agree.
        if (w.ivCode != code) {
            if (convertIntervalValue(w.ivCode, w.iv, code, iv)) {
                // The generic message is posted just when the conversion left no error of its own,
                // so a more exact one is not buried.
                if (!currentErrorList() || !currentErrorList()->hasErrors()) {
                    postNotConvertible(p.src.cType, p.t.sqlType);
                }
                return 1;
            }
        }
        std::size_t n = 0;
        if (formatIntervalLiteral(code, iv, w.text, sizeof w.text, &n,
                                  static_cast<int>(std::min<SQLLEN>(p.t.lengthOrPrecision, 9)), p.t.scale)) {
            return 1;
        }
        return deliver(p, {ValueClass::Text, BaseEncodingUtf8, w.text, n, 0}, BaseTruncFail);
    }
    if (w.s.valueClass == ValueClass::Text) {
        if (w.s.encoding == BaseEncodingUtf16BE) {
            postState(Index::SHY000);
            return 1;
        }
        return deliver(p, betweenQuotes(w.s), BaseTruncFail);
    }
    return deliver(p, w.s, BaseTruncFail, 0, 0);
}

int toGuid(P& p, Work& w) { return deliver(p, w.s, BaseTruncFail); }

int toCharacter(P& p, Work& w) {
    // readSource makes text of intervals for a few character types; any other type in this group
    // still comes with the structure, and w.s is not filled until this call has made it text.
    if (w.interval) {
        if (intervalAsText(p, w, w.ivCode, w.iv)) {
            return 1;
        }
    }
    if (p.t.valueClass != ValueClass::Text) {
        return deliver(p, w.s, BaseTruncFail);
    }
    // The room for a number written as text, counted in characters: 40 bytes of UTF-16 hold 20.
    // The converter has to know it in advance, because encodeText would see just characters and
    // not where a number may be shortened.
    std::size_t chars = p.capacity() / (isUtf16Encoding(p.t.encoding) ? 2 : 1);
    if (!p.cx.settings.columnSizeAsCharacter) {
        chars = std::min(chars, p.columnSize());
    }
    return deliver(p, w.s, BaseTruncFail, chars, p.t.scale);
}

// Text as hexadecimal digits, two to a byte.
int toBinary(P& p, Work& w) {
    if (w.s.valueClass != ValueClass::Text) {
        // A value that is not text is stored as its bytes. Cutting it to the buffer or the column
        // gives the warning 01S07 and goes on under either ODBC version, unlike cut text further
        // down.
        const std::size_t limit = std::min(p.capacity(), p.columnSize());
        std::size_t n = std::min(w.s.length, limit);
        if (w.s.length > limit) {
            postWarning(Index::S01S07);
        }
        if (p.t.valueClass == ValueClass::Text) {
            return deliver(p, {ValueClass::Binary, 0, w.s.data, n, 0}, BaseTruncFail);
        }
        std::memcpy(p.t.buffer, w.s.data, n);
        return p.finish(n);
    }
    if (w.s.encoding < 0 || (isUtf16Encoding(w.s.encoding) && w.s.encoding != BaseEncodingUtf16LE)) {
        postState(Index::SHY000);
        return 1;
    }
    const std::size_t chars = charCount(w.s);
    // Two digits make a byte, so an odd count is refused and not filled up with a zero.
    if (chars % 2) {
        postState(Index::S22018);
        return 1;
    }
    const bool hexOut = p.t.valueClass == ValueClass::Text;
    const std::size_t unit = isUtf16Encoding(p.t.encoding) ? 2 : 1;
    // The limit counts bytes of the value, not of the buffer. When the result is written as
    // hexadecimal text, a byte takes two characters, so 40 bytes of UTF-16 buffer hold 10.
    std::size_t limit = std::min(p.columnSize(), hexOut ? p.capacity() / (2 * unit) : p.capacity());
    const std::size_t pairs = chars / 2;
    // The whole text is checked before anything is written, including digits that will be cut, so
    // bad input leaves the buffer untouched and the loop below can use hexValue without testing
    // for -1.
    for (std::size_t i = 0; i < chars; ++i) {
        const unsigned c = charAt(w.s, i);
        if (c >= 0x80 || hexValue(c) < 0) {
            postState(Index::S22018);
            return 1;
        }
    }
    std::size_t n = pairs;
    if (pairs > limit) {
        bool zeros = true;
        for (std::size_t i = 2 * limit; i < chars && zeros; ++i) {
            zeros = charAt(w.s, i) == '0';
        }
        // Cut digits that are all '0' are the driver's own padding when zeroPadding is on, and
        // raise no message. Other cut digits, or zeros without that setting, go through
        // truncation().
        if (!(zeros && p.cx.zeroPadding) && p.truncation()) {
            return 1;
        }
        n = limit;
    }
    unsigned char* out = p.buffer();
    std::size_t k = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // '4' and 'A' give 0x4A. For a text target it is split again into two digits, which come
        // out in upper case and in the target's encoding whatever the application used.
        const unsigned char b =
            static_cast<unsigned char>(hexValue(charAt(w.s, 2 * i)) << 4 | hexValue(charAt(w.s, 2 * i + 1)));
        if (!hexOut) {
            out[k++] = b;
            continue;
        }
        for (char c : {hexDigits[b >> 4], hexDigits[b & 15]}) {
            if (unit == 2) {
                const bool be = p.t.encoding == BaseEncodingUtf16BE;
                out[k++] = be ? 0 : static_cast<unsigned char>(c);
                out[k++] = be ? static_cast<unsigned char>(c) : 0;
            } else {
                out[k++] = static_cast<unsigned char>(c);
            }
        }
    }
    // k counts the bytes written, which for hexadecimal text is two or four times the number of
    // value bytes.
    return p.finish(k);
}

int toNothing(P& p, Work&) {
    postNotConvertible(p.src.cType, p.t.sqlType);
    return 1;
}

// Indexed by SGroup, so the order must follow the enum.
constexpr Converter converters[SGroupCount] = {
    toCharacter, // SChar
    toFloat, // SFloat
    toInteger, // SInteger
    toDecimal, // SDecimal
    toDateTime, // SDateTime
    toGuid, // SGuid
    toBinary, // SBinary
    toInterval, // SInterval
    toNothing, // SNone
};

} // namespace

// Uses the same lookup as toInteger. A caller that takes its target class from here, with the same
// isUnsigned, spares an integer parameter the intermediate conversion.
ValueClass targetClassOfParameter(int sqlType, bool isUnsigned) { return valueClassOfSqlType(sqlType, isUnsigned); }

// Returns 0 with the value in the target's buffer, or 1 with an error posted. A null data pointer
// is accepted just for SQL_C_CHAR with length 0, the empty string; the check comes before
// SQL_C_DEFAULT is resolved, so a default type needs a pointer even for an empty value.
int convertCToValue(const BaseCvtContext& context, const BaseParamSource& source, const BaseParamTarget& target) {
    if (!target.buffer || !context.pool || (!source.data && (source.length || source.cType != SQL_C_CHAR))) {
        postState(Index::SHY000);
        return 1;
    }
    // A copy, because the caller's source is const and the default C type has to be replaced. P
    // refers to this copy, so error messages name the resolved type.
    BaseParamSource resolved = source;
    if (resolved.cType == SQL_C_DEFAULT) {
        resolved.cType = defaultCTypeForSqlType(target.sqlType, context.narrowApplication);
    }
    // Must follow the resolving of the default type and precede readSource, which relies on the
    // pair being allowed and picks its branch by the C type without looking at most SQL types.
    if (!parameterConversionAllowed(resolved.cType, target.sqlType, context.longCharacters)) {
        postNotConvertible(resolved.cType, target.sqlType);
        return 1;
    }
    P p{context, resolved, target, context.parameterFlags(), BaseValueConverter(context.settings)};
    Work w;
    int rc = readSource(p, w);
    if (rc == 3) {
        rc = binarySource(p, w);
    }
    // binarySource has already stored the bytes and reported their length; running a converter now
    // would overwrite them from a Work that was not filled.
    if (rc == 2) {
        return 0;
    }
    if (rc) {
        return 1;
    }
    return converters[groupOf(target.sqlType, context.longCharacters)](p, w);
}
