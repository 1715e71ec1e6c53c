#include "basetoc.h"

#include "zucharcv.h"
#include "zuerror.h"
#include "zunumber.h"
#include "zusqlstate.h"

#include <algorithm>
#include <cstring>

ZU_IDENT("basetoc.cpp", "1.1", "2027-01-04");

namespace {

using Index = ZuSqlStateIndex;

void postState(Index index) { postMessageError(zuSqlStateTextMessage(index))->setSqlState(index); }
void postTruncated() { postMessageWarning(zuSqlStateTextMessage(Index::S01004))->setSqlState(Index::S01004); }
void postBufferTooSmall() { postMessageError(BaseMsgValueOutOfRange)->setSqlState(Index::S22003); }
void postNotConvertible(int column, int sqlType, int cType) {
    postMessageError(BaseMsgColumnConversion)
        ->setSqlState(Index::S07006)
        ->addSignedParam(column)
        ->addSignedParam(sqlType)
        ->addSignedParam(cType);
}

bool sameEncoding(std::int32_t a, std::int32_t b) { return a == b || a == -b; }

// The groups the converter table is keyed by.
enum CGroup : int { CText, CBinary, CNumber, CNumeric, CDateTime, CInterval, CGuid, CGroupCount };
enum SGroup : int {
    SChar,
    SFloat,
    SExact,
    SDate,
    STime,
    STimestamp,
    SGuid,
    SBinary,
    SInterval,
    SGroupCount,
    SNone = -1
};

int cGroupOf(int cType) {
    switch (cType) {
    case SQL_C_SLONG:
    case SQL_C_ULONG:
    case SQL_C_LONG:
    case SQL_C_SSHORT:
    case SQL_C_USHORT:
    case SQL_C_SHORT:
    case SQL_C_SBIGINT:
    case SQL_C_UBIGINT:
    case SQL_C_DOUBLE:
    case SQL_C_FLOAT:
        return CNumber;
    case SQL_C_CHAR:
    case SQL_C_WCHAR:
    case BaseCTypeCharNoNul:
    case BaseCTypeWCharNoNul:
        return CText;
    case SQL_C_BINARY:
        return CBinary;
    case SQL_C_NUMERIC:
        return CNumeric;
    case SQL_C_TYPE_DATE:
    case SQL_C_TYPE_TIME:
    case SQL_C_TYPE_TIMESTAMP:
        return CDateTime;
    case SQL_C_GUID:
        return CGuid;
    default:
        break;
    }
    if (cType >= 101 && cType <= 113) {
        return CInterval;
    }
    ValueClass c;
    return valueClassOfCType(cType, false, &c) ? CNumber : -1;
}

int sGroupOf(int sqlType, bool longCharacters) {
    switch (sqlType) {
    case SQL_FLOAT:
    case SQL_REAL:
    case SQL_DOUBLE:
        return SFloat;
    case SQL_BIT:
    case SQL_TINYINT:
    case SQL_BIGINT:
    case SQL_NUMERIC:
    case SQL_DECIMAL:
    case SQL_INTEGER:
    case SQL_SMALLINT:
        return SExact;
    case SQL_TYPE_DATE:
        return SDate;
    case SQL_TYPE_TIME:
        return STime;
    case SQL_TYPE_TIMESTAMP:
        return STimestamp;
    case SQL_GUID:
        return SGuid;
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
        return SBinary;
    case BaseSqlLongChar1:
    case BaseSqlLongChar2:
    case BaseSqlLongChar3:
        return longCharacters ? SChar : SNone;
    default:
        break;
    }
    if (sqlType >= 101 && sqlType <= 113) {
        return SInterval;
    }
    return isCharacterSqlType(sqlType) ? SChar : SNone;
}

// The bytes a character C type's data takes per character, and its terminator.
struct TextForm {
    std::int32_t encoding;
    std::size_t unit;
    std::size_t terminator;
};

TextForm textFormOf(const BaseCvtContext& cx, int cType) {
    TextForm f;
    f.encoding = cx.encodingOfCType(cType);
    f.unit = isUtf16Encoding(f.encoding) ? 2 : 1;
    f.terminator = cType == SQL_C_CHAR || cType == SQL_C_WCHAR ? f.unit : 0;
    return f;
}

// What SQL_ATTR_MAX_LENGTH leaves of a character or binary column's value that goes out as
// character or binary data, in bytes of the C type's data; 0 when nothing is cut. Numbers,
// dates and the other fixed forms are whole or nothing, so the attribute never reaches them.
std::size_t cutLimit(const BaseCvtContext& cx, const BaseCOutput& out, int sqlType, int cType) {
    if (!out.maxLength) {
        return 0;
    }
    const int sg = sGroupOf(sqlType, cx.longCharacters);
    const int cg = cGroupOf(cType);
    return (sg == SChar || sg == SBinary) && (cg == CText || cg == CBinary) ? out.maxLength : 0;
}

// The longest prefix of text within limit bytes that ends on a whole character; all of it
// when there is no limit or it is within the limit already.
std::size_t prefixWithin(std::int32_t encoding, std::size_t unit, const unsigned char* text, std::size_t length,
                         std::size_t limit, ZuConverterPool& pool) {
    if (!limit || length <= limit) {
        return length;
    }
    return completeTextLength(encoding, text, limit - limit % unit, pool);
}

struct Job {
    const BaseCvtContext& cx;
    const BaseColumnInfo& col;
    const BaseColumnValue& value;
    const BaseCOutput& out;
    BasePieceState* piece;
    int cType;
    int column;
    std::uint32_t flags;
    BaseValueConverter converter;

    std::size_t offset() const { return piece ? piece->offset : 0; }
    std::size_t room() const { return out.bufferLength > 0 ? static_cast<std::size_t>(out.bufferLength) : 0; }
    std::size_t limit() const { return cutLimit(cx, out, col.sqlType, cType); }
    unsigned char* buffer() const { return static_cast<unsigned char*>(out.buffer); }
    void storeLength(SQLLEN n) const {
        if (out.length) {
            *out.length = n;
        }
        if (out.indicator && out.indicator != out.length) {
            *out.indicator = 0;
        }
    }
    // What is left of the value goes out in a later call, from next on.
    void leaveRest(std::size_t next, std::size_t consumed = 0) const {
        if (piece) {
            piece->more = true;
            piece->nextOffset = next;
            piece->consumed = consumed;
        }
    }
    BaseCvtSource source() const { return {value.valueClass, col.valueEncoding, value.data, value.length, col.scale}; }
};

using Converter = int (*)(Job&);

// Hands out data from offset: all of it with its terminator when it fits, else what fits
// (text cut on a character boundary, the terminator always written) with 01004 and the
// whole length of what was left.
int serve(Job& j, const unsigned char* data, std::size_t length, std::size_t offset, const TextForm* text) {
    const std::size_t rest = offset < length ? length - offset : 0;
    const unsigned char* from = data + std::min(offset, length);
    const std::size_t t = text ? text->terminator : 0;
    const std::size_t room = j.room();
    unsigned char* buffer = j.buffer();
    j.storeLength(static_cast<SQLLEN>(rest));
    if (rest + t <= room) {
        if (rest) {
            std::memcpy(buffer, from, rest);
        }
        std::memset(buffer + rest, 0, t);
        return 0;
    }
    std::size_t fit = room >= t ? room - t : 0;
    if (text) {
        if (text->unit == 2) {
            fit &= ~std::size_t{1};
        }
        fit = completeTextLength(text->encoding, from, fit, *j.cx.pool);
    }
    if (fit) {
        std::memcpy(buffer, from, fit);
    }
    std::memset(buffer + fit, 0, std::min(t, room - fit));
    postTruncated();
    j.leaveRest(offset + fit);
    return 0;
}

// The most bytes one source unit (a byte, or a UTF-16 unit) can take in the target.
std::size_t widestUnit(std::int32_t target) {
    if (isUtf16Encoding(target)) {
        return 2;
    }
    return target == BaseEncodingUtf8 ? 3 : 4;
}

bool aligned2(const void* p) { return (reinterpret_cast<std::uintptr_t>(p) & 1) == 0; }

// The value from rest on, converted whole into holder's copy; written is its length.
int convertedCopy(Job& j, BasePieceState& holder, std::int32_t sourceEncoding, const TextForm& f,
                  const unsigned char* rest, std::size_t restLength, std::size_t* written) {
    const std::size_t units = isUtf16Encoding(sourceEncoding) ? restLength / 2 : restLength;
    for (std::size_t want = widestUnit(f.encoding) * units + f.terminator;; want *= 2) {
        bool truncated = false;
        if (holder.reserveCopy(want) || convertEncoding(sourceEncoding, rest, restLength, f.encoding, holder.copy,
                                                        holder.copyCapacity, written, &truncated, *j.cx.pool, false)) {
            return 1;
        }
        if (!truncated) {
            return 0;
        }
        // A stateful encoding's shifts can outgrow the estimate.
    }
}

// Character data to be re-encoded under SQL_ATTR_MAX_LENGTH: the whole characters that take
// at most limit bytes in the C type's encoding stand for the value, so that its length and
// its pieces are those of the cut. A buffer that takes all of them gets them directly; a
// smaller one is served from a converted copy, the piece state's when later pieces need it.
int cutText(Job& j, std::int32_t sourceEncoding, const TextForm& f, std::size_t limit) {
    const auto* data = static_cast<const unsigned char*>(j.value.data);
    ZuConverterPool& pool = *j.cx.pool;
    // Each source character takes at least one byte of the target and, shifts included, at
    // most eight of its own: a long value need not be converted beyond that.
    std::size_t length = j.value.length;
    if (limit < length / 8) {
        length = completeTextLength(sourceEncoding, data, (limit + 1) * 8, pool);
    }
    if (j.room() >= limit + f.terminator) {
        std::size_t written = 0;
        bool truncated = false;
        if (f.terminator) {
            if (convertEncodingResumable(sourceEncoding, data, length, f.encoding, j.buffer(), limit + f.terminator,
                                         false, &written, &truncated, pool)) {
                return 1;
            }
        } else if (convertEncoding(sourceEncoding, data, length, f.encoding, j.buffer(), limit, &written, &truncated,
                                   pool, false)) {
            return 1;
        }
        j.storeLength(static_cast<SQLLEN>(written));
        return 0;
    }
    BasePieceState own;
    BasePieceState& holder = j.piece ? *j.piece : own;
    std::size_t written = 0;
    if (convertedCopy(j, holder, sourceEncoding, f, data, length, &written)) {
        return 1;
    }
    written = prefixWithin(f.encoding, f.unit, holder.copy, written, limit, pool);
    holder.copyLength = static_cast<std::ptrdiff_t>(written);
    holder.offset = 0;
    return serve(j, holder.copy, written, 0, &f);
}

// Character data into a character C type.
int textCopy(Job& j, std::int32_t sourceEncoding) {
    const TextForm f = textFormOf(j.cx, j.cType);
    const auto* data = static_cast<const unsigned char*>(j.value.data);
    const std::size_t limit = j.limit();
    if (sameEncoding(sourceEncoding, f.encoding)) {
        return serve(j, data, prefixWithin(f.encoding, f.unit, data, j.value.length, limit, *j.cx.pool), j.offset(),
                     &f);
    }
    if (j.piece && j.piece->copyLength >= 0) {
        return serve(j, j.piece->copy, static_cast<std::size_t>(j.piece->copyLength), j.offset(), &f);
    }
    // A limit set while a column was being read in pieces holds from the next column on; one
    // that every unit of the value at its widest stays within cuts nothing.
    if (limit && j.offset() == 0 && limit / widestUnit(f.encoding) < j.value.length) {
        return cutText(j, sourceEncoding, f, limit);
    }
    // Without a copy the offset counts bytes of the value itself.
    const std::size_t offset = std::min(j.offset(), j.value.length);
    const unsigned char* rest = data + offset;
    const std::size_t restLength = j.value.length - offset;
    const std::size_t units = isUtf16Encoding(sourceEncoding) ? restLength / 2 : restLength;
    const std::size_t estimate = widestUnit(f.encoding) * units + f.terminator;
    ZuConverterPool& pool = *j.cx.pool;
    unsigned char* buffer = j.buffer();
    const std::size_t room = j.room();

    if (room >= estimate || !j.piece) {
        if (f.terminator && sourceEncoding == BaseEncodingUtf8 && f.encoding == BaseEncodingUtf16LE &&
            room >= estimate && aligned2(buffer)) {
            // The common wide fetch: no converter, no scratch.
            std::size_t written = 0;
            ZuConvStatus s =
                utf8ToUtf16(reinterpret_cast<char16_t*>(buffer), (room - 2) / 2, reinterpret_cast<const char*>(rest),
                            static_cast<std::ptrdiff_t>(restLength), &written, false);
            if (s == ZuConvStatus::Complete) {
                buffer[2 * written] = 0;
                buffer[2 * written + 1] = 0;
                j.storeLength(static_cast<SQLLEN>(2 * written));
                return 0;
            }
            // Malformed input goes the general way, which substitutes and says so.
        }
        std::size_t length = 0;
        std::size_t read = 0;
        bool truncated = false;
        if (f.terminator) {
            if (convertEncodingResumable(sourceEncoding, rest, restLength, f.encoding, buffer, room, true, &length,
                                         &truncated, pool, &read)) {
                return 1;
            }
        } else if (convertEncoding(sourceEncoding, rest, restLength, f.encoding, buffer, room, &length, &truncated,
                                   pool, false, &read)) {
            return 1;
        }
        if (!truncated) {
            j.storeLength(static_cast<SQLLEN>(length));
            return 0;
        }
        // Only a terminated conversion counts what it could not write.
        j.storeLength(f.terminator ? static_cast<SQLLEN>(length) : SQL_NO_TOTAL);
        postTruncated();
        j.leaveRest(offset + read, read);
        return 0;
    }

    // Pieces of a value that must be re-encoded come from one converted copy, so that every
    // piece reports the exact length of what is left.
    std::size_t written = 0;
    if (convertedCopy(j, *j.piece, sourceEncoding, f, rest, restLength, &written)) {
        return 1;
    }
    j.piece->copyLength = static_cast<std::ptrdiff_t>(written);
    j.piece->offset = 0;
    return serve(j, j.piece->copy, written, 0, &f);
}

// ASCII written at the start of the buffer, made into the C type's encoding, terminated, and
// reported with the length the formatter gave (in characters).
int finishFormatted(Job& j, std::size_t written, std::size_t reported) {
    const TextForm f = textFormOf(j.cx, j.cType);
    unsigned char* buffer = j.buffer();
    if (f.unit == 2) {
        const bool bigEndian = f.encoding == BaseEncodingUtf16BE;
        for (std::size_t i = written; i-- > 0;) {
            unsigned char c = buffer[i];
            buffer[2 * i] = bigEndian ? 0 : c;
            buffer[2 * i + 1] = bigEndian ? c : 0;
        }
    } else if (f.encoding < 0) {
        char ascii[256];
        std::size_t n = std::min(written, sizeof ascii);
        std::memcpy(ascii, buffer, n);
        std::size_t converted = 0;
        bool truncated = false;
        if (convertEncoding(BaseEncodingUtf8, ascii, n, f.encoding, buffer, j.room(), &converted, &truncated,
                            *j.cx.pool, false)) {
            return 1;
        }
        written = converted;
    }
    const std::size_t bytes = written * f.unit;
    const std::size_t room = j.room();
    if (f.terminator && room) {
        std::size_t at = std::min(bytes, room >= f.terminator ? room - f.terminator : 0);
        std::memset(buffer + at, 0, std::min(f.terminator, room - at));
    }
    const std::size_t full = reported * f.unit;
    j.storeLength(static_cast<SQLLEN>(full));
    if (full > static_cast<std::size_t>(usableTextLength(j.cx, j.cType, j.out.bufferLength))) {
        postTruncated();
    }
    return 0;
}

// Characters of text that the buffer takes.
std::size_t textRoom(const Job& j) {
    const TextForm f = textFormOf(j.cx, j.cType);
    std::size_t chars = static_cast<std::size_t>(usableTextLength(j.cx, j.cType, j.out.bufferLength)) / f.unit;
    if (j.cx.encodingOfCType(j.cType) < 0) {
        chars = std::min<std::size_t>(chars, 256);
    }
    return std::min<std::size_t>(chars, 0x7FFFFFFF);
}

// The trailing zeros of a fraction, and a point left alone, go. A large or small float is
// written with an exponent, whose digits are no fraction: only the part before it is trimmed.
std::size_t trimFraction(char* text, std::size_t n) {
    const auto* exponent = static_cast<const char*>(std::memchr(text, 'E', n));
    const std::size_t mantissa = exponent ? static_cast<std::size_t>(exponent - text) : n;
    if (!std::memchr(text, '.', mantissa)) {
        return n;
    }
    std::size_t kept = mantissa;
    while (kept && text[kept - 1] == '0') {
        --kept;
    }
    if (kept && text[kept - 1] == '.') {
        --kept;
    }
    kept = kept ? kept : 1;
    std::memmove(text + kept, text + mantissa, n - mantissa);
    return kept + (n - mantissa);
}

// A signed integer of the classes a driver stores as they are, written straight into a
// single-byte buffer that takes all of its text: the bytes, terminator and length the
// general road writes. False leaves every other case (and every message) to that road.
bool integerTextWritten(Job& j, std::size_t room) {
    std::int64_t v;
    const ValueClass c = j.value.valueClass;
    if (c == ValueClass::Integer && j.value.length == 4) {
        std::int32_t x;
        std::memcpy(&x, j.value.data, 4);
        v = x;
    } else if (c == ValueClass::BigInt && j.value.length == 8) {
        std::memcpy(&v, j.value.data, 8);
    } else if (c == ValueClass::SmallInt && j.value.length == 2) {
        std::int16_t x;
        std::memcpy(&x, j.value.data, 2);
        v = x;
    } else {
        return false;
    }
    const TextForm f = textFormOf(j.cx, j.cType);
    if (f.unit != 1 || f.encoding < 0 || !j.value.data) {
        return false;
    }
    char text[24];
    const std::uint32_t n = int64ToDigits(v, text, room < sizeof text ? room : sizeof text);
    if (n == 0) {
        return false;
    }
    unsigned char* buffer = j.buffer();
    std::memcpy(buffer, text, n);
    if (f.terminator) {
        buffer[n] = 0;
    }
    j.storeLength(static_cast<SQLLEN>(n));
    return true;
}

// A number as text. Cut text reports its whole length, so that 01004 follows.
int numberText(Job& j, std::size_t limit, bool trim, std::int32_t scale) {
    std::size_t room = textRoom(j);
    if (!limit && integerTextWritten(j, room)) {
        return 0;
    }
    if (!limit && j.value.valueClass == ValueClass::DecimalDigits && j.value.data &&
        j.value.length >= sizeof(DecimalDigitsValue)) {
        // Exact digits whose whole text fits a single-byte buffer: the converter's text,
        // written in place, without the general road's detours.
        const TextForm f = textFormOf(j.cx, j.cType);
        if (f.unit == 1 && f.encoding >= 0) {
            char* buffer = static_cast<char*>(j.out.buffer);
            std::size_t n = decimalDigitsWholeText(*static_cast<const DecimalDigitsValue*>(j.value.data), buffer, room,
                                                   scale, !j.cx.settings.unpaddedFraction);
            if (n) {
                if (trim) {
                    n = trimFraction(buffer, n);
                }
                if (f.terminator) {
                    buffer[n] = 0;
                }
                j.storeLength(static_cast<SQLLEN>(n));
                return 0;
            }
        }
    }
    const bool limited = limit && limit < room;
    if (limited) {
        room = limit;
    }
    std::size_t reported = 0;
    BaseCvtTarget target{
        ValueClass::Text, BaseEncodingUtf8, j.out.buffer, &reported, static_cast<std::int32_t>(room), scale};
    char scratch[1024];
    BaseCvtSource source = j.source();
    if (source.valueClass == ValueClass::Text && source.encoding < 0) {
        std::size_t n = 0;
        bool cut = false;
        if (convertEncoding(source.encoding, source.data, source.length, BaseEncodingUtf8, scratch, sizeof scratch, &n,
                            &cut, *j.cx.pool, false)) {
            return 1;
        }
        source = {ValueClass::Text, BaseEncodingUtf8, scratch, n, 0};
    }
    if (j.converter.convertNumericValue(source, target, BaseTruncIgnore, j.flags)) {
        return 1;
    }
    std::size_t written = std::min(reported, room);
    if (reported > room) {
        written = unsignedWhenZero(static_cast<char*>(j.out.buffer), written);
    }
    if (limited) {
        reported = written;
    }
    if (trim && reported == written) {
        written = reported = trimFraction(static_cast<char*>(j.out.buffer), written);
    }
    return finishFormatted(j, written, reported);
}

int floatText(Job& j) {
    std::size_t limit = 13;
    if (j.col.sqlType != SQL_REAL) {
        int precision = j.cx.settings.doubleToStringPrecision;
        limit = precision > 0 ? static_cast<std::size_t>(precision) + 7 : 22;
    }
    return numberText(j, limit, j.cx.trimFractionZeros, 0);
}

int exactText(Job& j) {
    const bool decimal = j.col.sqlType == SQL_NUMERIC || j.col.sqlType == SQL_DECIMAL;
    return numberText(j, 0, decimal && j.cx.trimFractionZeros, decimal ? j.col.scale : 0);
}

void putTwoDigits(char* out, unsigned v) {
    out[0] = static_cast<char>('0' + v / 10);
    out[1] = static_cast<char>('0' + v % 10);
}

// A valid date, time or timestamp of the column's own class written straight into a
// single-byte buffer that takes all of its text: the bytes, terminator and length the
// general road writes. False for anything it would cut, warn of or refuse, and for every
// other form of buffer, so that road keeps all of its messages.
bool dateTimeTextWritten(Job& j, ValueClass c, const TextForm& f) {
    if (f.unit != 1 || f.encoding < 0 || !j.value.data || (j.piece && j.piece->offset)) {
        return false;
    }
    SQL_TIMESTAMP_STRUCT t{};
    if (c == ValueClass::Timestamp && j.value.length >= sizeof(SQL_TIMESTAMP_STRUCT)) {
        std::memcpy(&t, j.value.data, sizeof t);
    } else if (c == ValueClass::Date && j.value.length >= sizeof(SQL_DATE_STRUCT)) {
        SQL_DATE_STRUCT d;
        std::memcpy(&d, j.value.data, sizeof d);
        t.year = d.year;
        t.month = d.month;
        t.day = d.day;
    } else if (c == ValueClass::Time && j.value.length >= sizeof(SQL_TIME_STRUCT)) {
        SQL_TIME_STRUCT d;
        std::memcpy(&d, j.value.data, sizeof d);
        t.hour = d.hour;
        t.minute = d.minute;
        t.second = d.second;
    } else {
        return false;
    }
    char text[32];
    std::size_t n = 0;
    if (c != ValueClass::Time) {
        static const unsigned char monthDays[13] = {0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        const int y = t.year;
        if (y < 1 || y > 9999 || t.month < 1 || t.month > 12 || t.day < 1 || t.day > monthDays[t.month] ||
            (t.month == 2 && t.day == 29 && !(y % 4 == 0 && (y % 100 != 0 || y % 400 == 0)))) {
            return false;
        }
        putTwoDigits(text, static_cast<unsigned>(y / 100));
        putTwoDigits(text + 2, static_cast<unsigned>(y % 100));
        text[4] = '-';
        putTwoDigits(text + 5, t.month);
        text[7] = '-';
        putTwoDigits(text + 8, t.day);
        n = 10;
        if (c == ValueClass::Timestamp) {
            text[n++] = ' ';
        }
    }
    if (c != ValueClass::Date) {
        if (t.hour > 99 || t.minute > 99 || t.second > 99) {
            return false;
        }
        putTwoDigits(text + n, t.hour);
        text[n + 2] = ':';
        putTwoDigits(text + n + 3, t.minute);
        text[n + 5] = ':';
        putTwoDigits(text + n + 6, t.second);
        n += 8;
    }
    if (c == ValueClass::Timestamp) {
        // The digits the column's scale asks for, and only when those hold the whole fraction.
        const std::int32_t scale = j.col.scale;
        const std::size_t digits = scale <= 0 ? 0 : scale < 9 ? static_cast<std::size_t>(scale) : 9;
        static const std::uint32_t cut[10] = {1000000000, 100000000, 10000000, 1000000, 100000,
                                              10000,      1000,      100,      10,      1};
        if (t.fraction >= 1000000000u || t.fraction % cut[digits]) {
            return false;
        }
        if (digits) {
            text[n++] = '.';
            std::uint32_t v = t.fraction / cut[digits];
            for (std::size_t i = digits; i-- > 0; v /= 10) {
                text[n + i] = static_cast<char>('0' + v % 10);
            }
            n += digits;
        }
    }
    if (n + f.terminator > j.room()) {
        return false;
    }
    unsigned char* buffer = j.buffer();
    std::memcpy(buffer, text, n);
    if (f.terminator) {
        buffer[n] = 0;
    }
    j.storeLength(static_cast<SQLLEN>(n));
    return true;
}

// A date, time or timestamp written as the column's class, from whatever class it came in.
int dateTimeText(Job& j, ValueClass columnClass, std::size_t minimum) {
    const TextForm f = textFormOf(j.cx, j.cType);
    if (j.room() < minimum * f.unit) {
        postBufferTooSmall();
        return 1;
    }
    if (j.value.valueClass == columnClass && dateTimeTextWritten(j, columnClass, f)) {
        return 0;
    }
    if (j.value.valueClass == ValueClass::Text) {
        return textCopy(j, j.col.valueEncoding);
    }
    BaseCvtSource source = j.source();
    alignas(8) unsigned char local[16];
    if (j.value.valueClass != columnClass) {
        std::size_t n = 0;
        BaseCvtTarget as{columnClass, 0, local, &n, 9, 0};
        if (j.converter.convertDateTimeValue(source, as, BaseTruncIgnore, j.flags)) {
            return 1;
        }
        source = {columnClass, 0, local, n, 0};
    }
    std::size_t reported = 0;
    BaseCvtTarget target{
        ValueClass::Text, BaseEncodingUtf8, j.out.buffer, &reported, static_cast<std::int32_t>(textRoom(j)),
        j.col.scale};
    if (j.converter.convertDateTimeValue(source, target, BaseTruncWarn, j.flags)) {
        return 1;
    }
    return finishFormatted(j, reported, reported);
}

int dateText(Job& j) { return dateTimeText(j, ValueClass::Date, 11); }
int timeText(Job& j) { return dateTimeText(j, ValueClass::Time, 9); }
int timestampText(Job& j) { return dateTimeText(j, ValueClass::Timestamp, 20); }

const char hexDigits[] = "0123456789ABCDEF";

// 36 upper-case hexadecimal characters in the groups 8-4-4-4-12.
void formatGuid(const unsigned char* bytes, char* text) {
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
        if (i == 2) {
            text[n++] = '-';
        }
        put(g.Data4[i], 2);
    }
}

int guidText(Job& j) {
    if (j.value.valueClass == ValueClass::Text) {
        return textCopy(j, j.col.valueEncoding);
    }
    if (j.value.valueClass != ValueClass::Guid || j.value.length < sizeof(SQLGUID)) {
        postNotConvertible(j.column, j.col.sqlType, j.cType);
        return 1;
    }
    const TextForm f = textFormOf(j.cx, j.cType);
    if (j.room() < 36 * f.unit + f.terminator) {
        // Nothing is written: half a GUID is no GUID. ODBC 2 only ever knew the warning.
        if (j.cx.odbc2) {
            postTruncated();
        } else {
            postState(Index::S22001);
        }
        return 1;
    }
    formatGuid(static_cast<const unsigned char*>(j.value.data), static_cast<char*>(j.out.buffer));
    return finishFormatted(j, 36, 36);
}

// Bytes as upper-case hexadecimal digits, whole bytes only.
int hexText(Job& j) {
    const TextForm f = textFormOf(j.cx, j.cType);
    const auto* data = static_cast<const unsigned char*>(j.value.data);
    // Under a limit, the bytes whose digits it takes.
    const std::size_t limit = j.limit();
    const std::size_t length = limit ? std::min(j.value.length, limit / (2 * f.unit)) : j.value.length;
    const std::size_t offset = std::min(j.offset(), length);
    const std::size_t rest = length - offset;
    const std::size_t chars = static_cast<std::size_t>(usableTextLength(j.cx, j.cType, j.out.bufferLength)) / f.unit;
    const std::size_t bytes = std::min(rest, chars / 2);
    auto* buffer = j.buffer();
    const bool bigEndian = f.encoding == BaseEncodingUtf16BE;
    std::size_t n = 0;
    auto put = [&](char c) {
        if (f.unit == 2) {
            buffer[n++] = bigEndian ? 0 : static_cast<unsigned char>(c);
            buffer[n++] = bigEndian ? static_cast<unsigned char>(c) : 0;
        } else {
            buffer[n++] = static_cast<unsigned char>(c);
        }
    };
    for (std::size_t i = 0; i < bytes; ++i) {
        put(hexDigits[data[offset + i] >> 4]);
        put(hexDigits[data[offset + i] & 15]);
    }
    if (f.terminator && j.room() >= n + f.terminator) {
        std::memset(buffer + n, 0, f.terminator);
    }
    j.storeLength(static_cast<SQLLEN>(2 * rest * f.unit));
    if (bytes < rest) {
        postTruncated();
        j.leaveRest(offset + bytes);
    }
    return 0;
}

// A character column's value: text as it is, anything else formatted by its class.
int charText(Job& j) {
    switch (j.value.valueClass) {
    case ValueClass::Text:
    case ValueClass::Binary:
        return textCopy(j, j.col.valueEncoding);
    case ValueClass::Guid:
        return guidText(j);
    case ValueClass::Date:
        return dateTimeText(j, ValueClass::Date, 11);
    case ValueClass::Time:
        return dateTimeText(j, ValueClass::Time, 9);
    case ValueClass::TimeFraction:
    case ValueClass::Timestamp:
        return dateTimeText(j, j.value.valueClass, j.value.valueClass == ValueClass::Timestamp ? 20 : 9);
    default:
        return numberText(j, 0, false, 0);
    }
}

// ---- SQL_C_BINARY ---------------------------------------------------------------------

int rawBinary(Job& j) {
    const auto* data = static_cast<const unsigned char*>(j.value.data);
    const std::size_t limit = j.limit();
    const std::size_t length = limit ? std::min(j.value.length, limit) : j.value.length;
    const std::size_t offset = std::min(j.offset(), length);
    if (length - offset > j.room() && !isPiecewiseSqlType(j.col.sqlType)) {
        postBufferTooSmall();
        return 1;
    }
    return serve(j, data, length, offset, nullptr);
}

// The natural binary form of the column's type; the buffer must take all of it.
int naturalBinary(Job& j) {
    const int t = j.col.sqlType;
    const bool u = j.col.isUnsigned;
    ValueClass c;
    std::size_t size;
    std::int32_t room = 0;
    switch (t) {
    case SQL_NUMERIC:
    case SQL_DECIMAL:
        c = ValueClass::PackedDecimal;
        room = static_cast<std::int32_t>(j.col.lengthOrPrecision);
        size = packedDecimalLength(room);
        break;
    case SQL_INTEGER:
        c = u ? ValueClass::UInteger : ValueClass::Integer;
        size = 4;
        break;
    case SQL_SMALLINT:
        c = u ? ValueClass::USmallInt : ValueClass::SmallInt;
        size = 2;
        break;
    case SQL_FLOAT:
    case SQL_DOUBLE:
        c = ValueClass::Double;
        size = 8;
        break;
    case SQL_REAL:
        c = ValueClass::Real;
        size = 4;
        break;
    case SQL_TYPE_DATE:
        c = ValueClass::Date;
        size = 6;
        break;
    case SQL_TYPE_TIME:
        c = ValueClass::Time;
        size = 6;
        break;
    case SQL_TYPE_TIMESTAMP:
        c = ValueClass::Timestamp;
        size = 16;
        room = 9;
        break;
    case SQL_BIT:
        c = ValueClass::Bit;
        size = 1;
        break;
    case SQL_TINYINT:
        c = u ? ValueClass::UTinyInt : ValueClass::TinyInt;
        size = 1;
        break;
    case SQL_BIGINT:
        c = u ? ValueClass::UBigInt : ValueClass::BigInt;
        size = 8;
        break;
    default:
        // An interval has no binary form of its own: its text goes out as it came.
        return rawBinary(j);
    }
    if (j.room() < size) {
        postBufferTooSmall();
        return 1;
    }
    std::size_t n = 0;
    BaseCvtTarget target{c, 0, j.out.buffer, &n, room, j.col.scale};
    if (j.converter.convertNumericValue(j.source(), target, BaseTruncWarn, j.flags)) {
        return 1;
    }
    j.storeLength(static_cast<SQLLEN>(n));
    return 0;
}

int binaryOf(Job& j) { return naturalBinary(j); }

// ---- numbers, numerics, dates, intervals and GUIDs ------------------------------------

// The size of a number class that numberOf copies as it is; 0 for the classes it converts.
std::size_t plainNumberSize(ValueClass c) {
    switch (c) {
    case ValueClass::TinyInt:
    case ValueClass::UTinyInt:
        return 1;
    case ValueClass::SmallInt:
    case ValueClass::USmallInt:
        return 2;
    case ValueClass::Integer:
    case ValueClass::UInteger:
        return 4;
    case ValueClass::BigInt:
    case ValueClass::UBigInt:
    case ValueClass::Double:
        return 8;
    default:
        return 0;
    }
}

int numberOf(Job& j) {
    ValueClass c;
    valueClassOfCType(j.cType, j.col.isUnsigned, &c);
    std::size_t n = 0;
    BaseCvtTarget target{c, 0, j.out.buffer, &n, 0, 0};
    // A value already of the target's class goes as it is: the general road would read it
    // and store the same bytes.
    if (j.value.valueClass == c) {
        std::size_t size = plainNumberSize(c);
        if (size && j.value.data) {
            std::memcpy(j.out.buffer, j.value.data, size);
            j.storeLength(static_cast<SQLLEN>(size));
            return 0;
        }
    }
    char scratch[1024];
    BaseCvtSource source = j.source();
    if (source.valueClass == ValueClass::Text && source.encoding < 0) {
        bool cut = false;
        std::size_t m = 0;
        if (convertEncoding(source.encoding, source.data, source.length, BaseEncodingUtf8, scratch, sizeof scratch, &m,
                            &cut, *j.cx.pool, false)) {
            return 1;
        }
        source = {ValueClass::Text, BaseEncodingUtf8, scratch, m, 0};
    }
    if (j.converter.convertNumericValue(source, target, BaseTruncWarn, j.flags)) {
        return 1;
    }
    j.storeLength(static_cast<SQLLEN>(n));
    return 0;
}

constexpr char maxMantissa[] = "340282366920938463463374607431768211455";

// 39 digits compared as text with the largest 128-bit value.
bool above128Bits(const char* digits) { return std::memcmp(digits, maxMantissa, 39) > 0; }

// The first m digits of the value (zeros beyond its digits) as an integer's digits: the
// mantissa of the value scaled to m - integerDigits fraction digits. lost tells whether a
// non-zero digit was left out. Returns false when the integer needs more than 128 bits.
bool scaledDigits(const DecimalDigitsValue& v, std::int32_t m, char* out, std::int32_t* n, bool* lost) {
    const std::int32_t count = v.digitCount;
    const char* d = v.digits();
    *lost = false;
    for (std::int32_t k = std::max(m, 0); k < count; ++k) {
        if (d[k] != '0') {
            *lost = true;
            break;
        }
    }
    if (m <= 0) {
        out[0] = '0';
        *n = 1;
        return true;
    }
    if (m > 39) {
        return false;
    }
    for (std::int32_t k = 0; k < m; ++k) {
        out[k] = k < count ? d[k] : '0';
    }
    *n = m;
    return !(m == 39 && above128Bits(out));
}

int numericOf(Job& j) {
    DecimalDigitsScratch scratch;
    DecimalDigitsValue& v = scratch.value();
    v.approximate = 1; // the value as it is: precision and scale are settled here
    std::size_t length = 0;
    BaseCvtTarget target{ValueClass::DecimalDigits, 0, &v, &length, DecimalDigitsValue::MaxDigits, 0};
    if (j.converter.convertNumericValue(j.source(), target, BaseTruncIgnore, j.flags)) {
        return 1;
    }
    const std::int32_t count = v.digitCount;
    const std::int32_t e = v.integerDigits;
    std::int32_t precision;
    std::int32_t scale;
    bool lost = false;
    char digits[40];
    std::int32_t n = 0;
    if (j.out.numericBound) {
        // The record's precision and scale describe every value of the column, zero too.
        precision = j.out.precision;
        scale = j.out.scale;
        if (!v.isZero() && e > 0 && e > precision - scale) {
            postBufferTooSmall();
            return 1;
        }
    } else if (v.isZero()) {
        precision = 1;
        scale = 0;
    } else {
        scale = count - e;
        precision = count;
        if (e < 0) {
            // Below 0.1: zeros in front of the digits until the precision equals the scale.
            if (-e >= 39) {
                // Nothing of the value is left in 38 digits.
                precision = 1;
                scale = 0;
                lost = true;
            } else {
                scale = std::min(scale, 39);
                precision = scale;
            }
        } else if (e > count && j.cx.usePositiveScale != 0) {
            scale = 0;
            precision = e;
        }
        if (e > 0 && precision > 38) {
            if (e > 39) {
                postBufferTooSmall();
                return 1;
            }
            scale = std::min(scale, 39 - e);
            bool dropped = false;
            if (!scaledDigits(v, e + scale, digits, &n, &dropped)) {
                if (scale <= 0) {
                    postBufferTooSmall();
                    return 1;
                }
                --scale;
            }
            precision = e + scale;
        }
    }
    bool dropped = false;
    if (lost) {
        digits[0] = '0';
        n = 1;
    } else if (!v.isZero() && !scaledDigits(v, e + scale, digits, &n, &dropped)) {
        postBufferTooSmall();
        return 1;
    } else if (v.isZero()) {
        digits[0] = '0';
        n = 1;
    }
    lost = lost || dropped;
    SQL_NUMERIC_STRUCT result;
    std::memset(&result, 0, sizeof result);
    if (decimalDigitsToMantissa(digits, static_cast<std::size_t>(n), result.val)) {
        return 1;
    }
    result.precision = static_cast<SQLCHAR>(precision);
    result.scale = static_cast<SQLSCHAR>(scale);
    // A value whose digits were all cut away is zero, which is never negative.
    const bool zero = std::all_of(digits, digits + n, [](char d) { return d == '0'; });
    result.sign = v.negative && !zero ? 0 : 1;
    std::memcpy(j.out.buffer, &result, sizeof result);
    j.storeLength(static_cast<SQLLEN>(sizeof result));
    if (lost) {
        postMessageWarning(zuSqlStateTextMessage(Index::S01S07))->setSqlState(Index::S01S07);
    }
    return 0;
}

int dateTimeOf(Job& j) {
    ValueClass c;
    valueClassOfCType(j.cType, false, &c);
    // A timestamp into a timestamp keeps every field; only hour 24 may have to move on.
    if (c == ValueClass::Timestamp && j.value.valueClass == ValueClass::Timestamp && j.value.data &&
        j.value.length >= sizeof(SQL_TIMESTAMP_STRUCT)) {
        SQL_TIMESTAMP_STRUCT t;
        std::memcpy(&t, j.value.data, sizeof t);
        if (t.hour != 24 || j.cx.settings.allowHH24) {
            std::memcpy(j.out.buffer, &t, sizeof t);
            j.storeLength(static_cast<SQLLEN>(sizeof t));
            return 0;
        }
    }
    BaseCvtSource source = j.source();
    alignas(8) unsigned char local[16];
    if (source.valueClass == ValueClass::Text) {
        ValueClass own = c;
        switch (j.col.sqlType) {
        case SQL_TYPE_DATE:
            own = ValueClass::Date;
            break;
        case SQL_TYPE_TIME:
            own = ValueClass::TimeFraction;
            break;
        case SQL_TYPE_TIMESTAMP:
            own = ValueClass::Timestamp;
            break;
        default:
            break;
        }
        if (own != c) {
            std::size_t n = 0;
            BaseCvtTarget as{own, 0, local, &n, 9, 0};
            if (j.converter.convertDateTimeValue(source, as, BaseTruncWarn, j.flags)) {
                return 1;
            }
            source = {own, 0, local, n, 0};
        }
    }
    std::size_t n = 0;
    BaseCvtTarget target{c, 0, j.out.buffer, &n, 9, 0};
    if (j.converter.convertDateTimeValue(source, target, BaseTruncWarn, j.flags)) {
        return 1;
    }
    j.storeLength(static_cast<SQLLEN>(n));
    return 0;
}

// Text as ASCII in scratch (UTF-16 narrowed; anything else outside ASCII makes it no value).
bool narrowText(Job& j, char* scratch, std::size_t size, std::size_t* length) {
    const auto* p = static_cast<const unsigned char*>(j.value.data);
    const std::int32_t e = j.col.valueEncoding;
    if (isUtf16Encoding(e)) {
        std::size_t units = j.value.length / 2;
        if (units > size) {
            return false;
        }
        for (std::size_t i = 0; i < units; ++i) {
            unsigned u = e == BaseEncodingUtf16BE ? (p[2 * i] << 8 | p[2 * i + 1]) : (p[2 * i + 1] << 8 | p[2 * i]);
            if (u >= 0x80) {
                return false;
            }
            scratch[i] = static_cast<char>(u);
        }
        *length = units;
        return true;
    }
    if (e < 0) {
        bool cut = false;
        return convertEncoding(e, p, j.value.length, BaseEncodingUtf8, scratch, size, length, &cut, *j.cx.pool,
                               false) == 0 &&
               !cut;
    }
    if (j.value.length > size) {
        return false;
    }
    std::memcpy(scratch, p, j.value.length);
    *length = j.value.length;
    return true;
}

int intervalOf(Job& j) {
    const int code = j.cType - 100;
    char text[256];
    std::size_t length = 0;
    const ValueClass vc = j.value.valueClass;
    if (vc == ValueClass::Text) {
        if (!narrowText(j, text, sizeof text, &length)) {
            discardCurrentError();
            postState(Index::S22018);
            return 1;
        }
    } else if (code <= 6 && static_cast<int>(vc) >= static_cast<int>(ValueClass::TinyInt) &&
               static_cast<int>(vc) <= static_cast<int>(ValueClass::DecimalDigits)) {
        std::size_t n = 0;
        BaseCvtTarget target{ValueClass::Text, BaseEncodingUtf8, text + 1, &n, sizeof text - 2, 0};
        if (j.converter.convertNumericValue(j.source(), target, BaseTruncIgnore, j.flags)) {
            return 1;
        }
        text[0] = '\'';
        text[n + 1] = '\'';
        length = n + 2;
    } else {
        postNotConvertible(j.column, j.col.sqlType, j.cType);
        return 1;
    }
    SQL_INTERVAL_STRUCT result;
    std::memset(&result, 0, sizeof result);
    const int columnCode = intervalCodeOfType(j.col.sqlType);
    if (columnCode == 0 || columnCode == code) {
        if (parseIntervalText(code, text, length, result)) {
            return 1;
        }
    } else {
        SQL_INTERVAL_STRUCT asColumn;
        if (parseIntervalText(columnCode, text, length, asColumn)) {
            return 1;
        }
        std::uint32_t errorsBefore = currentErrorList() ? currentErrorList()->errorCount : 0;
        if (convertIntervalValue(columnCode, asColumn, code, result)) {
            if (!currentErrorList() || currentErrorList()->errorCount == errorsBefore) {
                postNotConvertible(j.column, j.col.sqlType, j.cType);
            }
            return 1;
        }
    }
    std::memcpy(j.out.buffer, &result, sizeof result);
    j.storeLength(static_cast<SQLLEN>(sizeof result));
    return 0;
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

int guidOf(Job& j) {
    // A fixed-size type: a length of 0 means the application left it to the type.
    if (j.out.bufferLength > 0 && j.out.bufferLength < 16) {
        postBufferTooSmall();
        return 1;
    }
    if (j.value.valueClass == ValueClass::Guid && j.value.length >= 16) {
        std::memcpy(j.out.buffer, j.value.data, 16);
        j.storeLength(16);
        return 0;
    }
    char text[36];
    std::size_t length = 0;
    if (j.value.valueClass != ValueClass::Text) {
        postNotConvertible(j.column, j.col.sqlType, j.cType);
        return 1;
    }
    if (!narrowText(j, text, sizeof text, &length) || length != 36) {
        discardCurrentError();
        postState(Index::S22018);
        return 1;
    }
    auto group = [&](std::size_t from, std::size_t digits, std::uint64_t* out) {
        std::uint64_t v = 0;
        for (std::size_t i = from; i < from + digits; ++i) {
            int h = hexValue(static_cast<unsigned char>(text[i]));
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
    SQLGUID g;
    g.Data1 = static_cast<std::uint32_t>(d1);
    g.Data2 = static_cast<std::uint16_t>(d2);
    g.Data3 = static_cast<std::uint16_t>(d3);
    g.Data4[0] = static_cast<unsigned char>(d4a >> 8);
    g.Data4[1] = static_cast<unsigned char>(d4a);
    for (int i = 0; i < 6; ++i) {
        g.Data4[2 + i] = static_cast<unsigned char>(d4b >> (8 * (5 - i)));
    }
    std::memcpy(j.out.buffer, &g, sizeof g);
    j.storeLength(16);
    return 0;
}

// The converter of each (C type group, SQL type group); null where there is none.
constexpr Converter converters[CGroupCount][SGroupCount] = {
    // SChar      SFloat     SExact     SDate      STime      STimestamp     SGuid     SBinary   SInterval
    {charText, floatText, exactText, dateText, timeText, timestampText, guidText, hexText, charText}, // CText
    {binaryOf, binaryOf, binaryOf, binaryOf, binaryOf, binaryOf, binaryOf, binaryOf, binaryOf}, // CBinary
    {numberOf, numberOf, numberOf, nullptr, nullptr, nullptr, nullptr, nullptr, numberOf}, // CNumber
    {numericOf, numericOf, numericOf, nullptr, nullptr, nullptr, nullptr, nullptr, numericOf}, // CNumeric
    {dateTimeOf, nullptr, nullptr, dateTimeOf, dateTimeOf, dateTimeOf, nullptr, nullptr, nullptr}, // CDateTime
    {intervalOf, nullptr, intervalOf, nullptr, nullptr, nullptr, nullptr, nullptr, intervalOf}, // CInterval
    {guidOf, nullptr, nullptr, nullptr, nullptr, nullptr, guidOf, nullptr, nullptr}, // CGuid
};

int convertColumnValue(const BaseCvtContext& cx, int column, const BaseColumnInfo& col, const BaseColumnValue& value,
                       const BaseCOutput& out, BasePieceState* piece) {
    if (piece) {
        piece->more = false;
        piece->consumed = 0;
    }
    int cType = out.cType;
    if (cType == SQL_C_DEFAULT) {
        cType = defaultCTypeForSqlType(col.sqlType, cx.narrowApplication);
    }
    Job j{cx, col, value, out, piece, cType, column, cx.columnFlags(), BaseValueConverter(cx.settings)};
    if (!out.buffer) {
        postState(Index::SHY000);
        return 1;
    }
    if (!value.data && value.length) {
        postState(Index::SHY000);
        return 1;
    }
    if (!cx.pool) {
        postState(Index::SHY000);
        return 1;
    }
    // Character, binary and GUID data, and a driver's own types it vouches for, go as they are.
    if (cType == SQL_C_BINARY && (cx.acceptsRaw(col.sqlType) || isRawCopySqlType(col.sqlType))) {
        return rawBinary(j);
    }
    const int cg = cGroupOf(cType);
    const int sg = sGroupOf(col.sqlType, cx.longCharacters);
    Converter f = cg >= 0 && sg >= 0 ? converters[cg][sg] : nullptr;
    const bool checked = out.checkedCType != 0 && cType == out.checkedCType && col.sqlType == out.checkedSqlType;
    if (!f || (!checked && !columnConversionAllowed(col.sqlType, cType, cx.longCharacters))) {
        postNotConvertible(column, col.sqlType, cType);
        return 1;
    }
    return f(j);
}

} // namespace

void planColumnConversion(const BaseCvtContext& cx, const BaseColumnInfo& col, BaseCOutput& out) {
    out.direct = BaseDirectKind::None;
    out.directCType = out.cType;
    if (!cx.pool) {
        return;
    }
    const int t = col.sqlType;
    // convertColumnToC's own road for character data, taken before any converter.
    if (out.cType == SQL_C_CHAR && (t == SQL_CHAR || t == SQL_VARCHAR)) {
        if (textFormOf(cx, SQL_C_CHAR).unit == 1) {
            out.direct = BaseDirectKind::Text;
        }
        return;
    }
    if (out.cType == SQL_C_WCHAR && (t == SQL_WCHAR || t == SQL_WVARCHAR)) {
        if (textFormOf(cx, SQL_C_WCHAR).unit == 2) {
            out.direct = BaseDirectKind::WideText;
        }
        return;
    }
    int cType = out.cType;
    if (cType == SQL_C_DEFAULT) {
        cType = defaultCTypeForSqlType(t, cx.narrowApplication);
    }
    // The general converter's choice, made as it makes it.
    if (cType == SQL_C_BINARY && (cx.acceptsRaw(t) || isRawCopySqlType(t))) {
        return;
    }
    const int cg = cGroupOf(cType);
    const int sg = sGroupOf(t, cx.longCharacters);
    Converter f = cg >= 0 && sg >= 0 ? converters[cg][sg] : nullptr;
    const bool checked = out.checkedCType != 0 && cType == out.checkedCType && t == out.checkedSqlType;
    if (!f || (!checked && !columnConversionAllowed(t, cType, cx.longCharacters))) {
        return;
    }
    ValueClass c;
    if (f == numberOf && valueClassOfCType(cType, col.isUnsigned, &c)) {
        // The classes numberOf copies as they are, and their sizes.
        auto size = std::uint8_t(plainNumberSize(c));
        if (size) {
            out.direct = BaseDirectKind::Number;
            out.directClass = c;
            out.directSize = size;
        }
    } else if (f == dateTimeOf && valueClassOfCType(cType, false, &c) && c == ValueClass::Timestamp) {
        out.direct = BaseDirectKind::Timestamp;
    }
}

BasePieceState::~BasePieceState() { zuFree(copy); }

int BasePieceState::reserveCopy(std::size_t n) {
    if (n <= copyCapacity) {
        return 0;
    }
    // Grown by half again, so that a column of slowly growing values does not reallocate per row.
    std::size_t capacity = std::max(n, copyCapacity + copyCapacity / 2);
    void* block = zuRealloc(copy, capacity);
    if (!block) {
        return 1;
    }
    copy = static_cast<unsigned char*>(block);
    copyCapacity = capacity;
    return 0;
}

SQLLEN usableTextLength(const BaseCvtContext& context, int cType, SQLLEN bufferLength) {
    if (bufferLength <= 0) {
        return 0;
    }
    if (cType == SQL_C_CHAR) {
        return bufferLength - 1;
    }
    if (cType == SQL_C_WCHAR) {
        SQLLEN t = isUtf16Encoding(context.wideCodePage) ? 2 : 1;
        return bufferLength > t ? bufferLength - t : 0;
    }
    return bufferLength;
}

int cTypeUnitSize(const BaseCvtContext& context, int cType) {
    switch (cType) {
    case SQL_C_CHAR:
        return 1;
    case SQL_C_WCHAR:
        return context.wideCodePage == BaseEncodingUtf16LE ? 2 : 1;
    case SQL_C_LONG:
    case SQL_C_FLOAT:
        return 4;
    case SQL_C_SHORT:
        return 2;
    case SQL_C_DOUBLE:
        return 8;
    default:
        return 0;
    }
}

int convertValueToC(const BaseCvtContext& context, const BaseColumnInfo& column, const BaseColumnValue& value,
                    const BaseCOutput& out, BasePieceState* piece) {
    return convertColumnValue(context, 0, column, value, out, piece);
}

int convertColumnToC(const BaseCvtContext& context, int columnNumber, const BaseColumnInfo& column,
                     const BaseColumnValue& value, const BaseCOutput& out, BasePieceState* piece) {
    // The list cannot change during the conversion: it is looked up (or taken from the
    // caller) once, and read again only when records were posted.
    ZuErrorList* list = out.errors ? out.errors : currentErrorList();
    const std::uint32_t before = list ? list->count : 0;
    int rc;
    const int t = column.sqlType;
    const bool fast = column.directCopyEncoding != 0 && out.buffer && value.valueClass == ValueClass::Text &&
                      ((out.cType == SQL_C_CHAR && (t == SQL_CHAR || t == SQL_VARCHAR) &&
                        sameEncoding(column.directCopyEncoding, context.appCodePage)) ||
                       (out.cType == SQL_C_WCHAR && (t == SQL_WCHAR || t == SQL_WVARCHAR) &&
                        sameEncoding(column.directCopyEncoding, context.wideCodePage))) &&
                      context.pool;
    if (fast) {
        if (piece) {
            piece->more = false;
            piece->consumed = 0;
        }
        Job j{context,
              column,
              value,
              out,
              piece,
              out.cType,
              columnNumber,
              context.columnFlags(),
              BaseValueConverter(context.settings)};
        const TextForm f = textFormOf(context, out.cType);
        const auto* data = static_cast<const unsigned char*>(value.data);
        rc = serve(j, data, prefixWithin(f.encoding, f.unit, data, value.length, j.limit(), *context.pool), j.offset(),
                   &f);
    } else {
        rc = convertColumnValue(context, columnNumber, column, value, out, piece);
    }
    if (list && list->count != before) {
        for (std::uint32_t i = before; i < list->count; ++i) {
            appendMessageToErrorAt(BaseMsgColumnValue, i)->addSignedParam(columnNumber);
        }
    }
    return rc;
}
