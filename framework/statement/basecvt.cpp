/*
 * Converts single values between numbers, exact decimal digits, packed decimals, text, dates and
 * times, and also parses, prints and converts intervals. convertNumericValue reads a source into
 * an integer, a floating value or decimal digits and writes the target from that;
 * convertDateTimeValue does the same through a BaseDateTime, and each hands the other the type
 * pairs that are not its own. Functions with an int result return 0 on success and 1 on failure,
 * mostly after posting a message with an SQLSTATE. A truncation is reported last, after the cut
 * value has been stored.
 */
#include "basecvt.h"

#include "zuerror.h"
#include "zufile.h"
#include "zunumber.h"
#include "zusqlstate.h"

#include <unicode/uchar.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

namespace {

using Index = ZuSqlStateIndex;

void postError(Index index) { postMessageError(zuSqlStateTextMessage(index))->setSqlState(index); }
void postWarning(Index index) { postMessageWarning(zuSqlStateTextMessage(index))->setSqlState(index); }
void postOutOfRange() { postError(Index::S22003); }
// Shares SQLSTATE 22003 with postOutOfRange but carries the message BaseMsgValueOutOfRange instead
// of the state's own text.
void postBufferTooSmall() { postMessageError(BaseMsgValueOutOfRange)->setSqlState(Index::S22003); }
// Text that is not a value of the target type: 22018, or 22008 for an ODBC 2 date or time.
void postUnreadable(std::uint32_t flags, bool dateTime) {
    postError(dateTime && (flags & BaseCvtOdbc2) ? Index::S22008 : Index::S22018);
}

// ODBC 3 behaviour is the default: it holds whenever the ODBC 2 flag is absent.
bool isOdbc3(std::uint32_t flags) { return !(flags & BaseCvtOdbc2); }
bool isParameter(std::uint32_t flags) { return flags & BaseCvtParameter; }

// The range 0x09 to 0x0D covers tab, line feed, vertical tab, form feed and carriage return. The
// parameter is unsigned so that bytes from 0x80 up compare as large values and are not taken for
// control characters.
bool isAsciiSpace(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The Japanese code pages, in which 0x81 0x40 is the ideographic blank. In the Chinese and
// Korean ones the same bytes are a letter or nothing, so they are never trimmed there.
bool hasIdeographicBlank(std::int32_t encoding) { return encoding == 17 || encoding == 2024; }

// Moves the pointer and shortens the length without touching the bytes. The front is finished
// first, so text made of blanks alone ends with length 0 and the second loop has nothing left to
// read.
void trimNarrow(const char*& text, std::size_t& length, std::int32_t encoding) {
    bool wide = hasIdeographicBlank(encoding);
    for (;;) {
        if (length && isAsciiSpace(static_cast<unsigned char>(*text))) {
            ++text;
            --length;
        } else if (wide && length >= 2 && static_cast<unsigned char>(text[0]) == 0x81 && text[1] == 0x40) {
            text += 2;
            length -= 2;
        } else {
            break;
        }
    }
    for (;;) {
        if (length && isAsciiSpace(static_cast<unsigned char>(text[length - 1]))) {
            --length;
        } else if (wide && length >= 2 && static_cast<unsigned char>(text[length - 2]) == 0x81 &&
                   text[length - 1] == 0x40) {
            length -= 2;
        } else {
            break;
        }
    }
}

// Builds the unit from single bytes, so the source needs no alignment and the machine's own byte
// order plays no part. The bytes 0x00 0x41 read as 'A' when bigEndian is set and as 0x4100
// otherwise.
char16_t unitAt(const unsigned char* bytes, std::size_t i, bool bigEndian) {
    return bigEndian ? static_cast<char16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1])
                     : static_cast<char16_t>(bytes[2 * i + 1] << 8 | bytes[2 * i]);
}

// The source text as trimmed ASCII. UTF-16 is narrowed into scratch (at most scratchSize
// characters): a non-ASCII unit either makes the text unreadable (returns false) or, with
// replace set, becomes '*'. Returns false for an encoding that must be converted first and
// for UTF-16 text too long for the scratch.
bool sourceAscii(const BaseCvtSource& source, char* scratch, std::size_t scratchSize, bool replace, const char** text,
                 std::size_t* length) {
    if (source.encoding < 0) {
        return false;
    }
    // Text that is not UTF-16 is used where it lies: the result points into the source buffer, not
    // into scratch, and its bytes are not checked for being ASCII. The parsers that follow refuse
    // what they cannot read.
    if (!isUtf16Encoding(source.encoding)) {
        *text = static_cast<const char*>(source.data);
        *length = source.length;
        trimNarrow(*text, *length, source.encoding);
        return true;
    }
    const auto* bytes = static_cast<const unsigned char*>(source.data);
    bool bigEndian = source.encoding == BaseEncodingUtf16BE;
    std::size_t first = 0;
    // Counts whole 16-bit units, so an odd last byte is ignored.
    std::size_t last = source.length / 2;
    while (first < last && u_isWhitespace(unitAt(bytes, first, bigEndian))) {
        ++first;
    }
    while (last > first && u_isWhitespace(unitAt(bytes, last - 1, bigEndian))) {
        --last;
    }
    // The limit applies after trimming: long padding around a short value does no harm.
    if (last - first > scratchSize) {
        return false;
    }
    for (std::size_t i = first; i < last; ++i) {
        char16_t u = unitAt(bytes, i, bigEndian);
        if (u >= 0x80) {
            if (!replace) {
                return false;
            }
            u = '*';
        }
        scratch[i - first] = static_cast<char>(u);
    }
    *text = scratch;
    *length = last - first;
    return true;
}

// Characters of a text room: bytes, or UTF-16 units.
std::size_t roomInCharacters(const BaseCvtTarget& target) {
    // A zero or negative room counts as no room at all. Without this a negative value would turn
    // into a huge unsigned size.
    std::size_t room = target.room > 0 ? static_cast<std::size_t>(target.room) : 0;
    return isUtf16Encoding(target.encoding) ? room / 2 : room;
}

// Widens ASCII written at the start of the buffer into UTF-16 of the target's byte order,
// from the end so that nothing is read after it is overwritten.
void widenInPlace(unsigned char* buffer, std::size_t n, bool bigEndian) {
    for (std::size_t i = n; i-- > 0;) {
        unsigned char c = buffer[i];
        buffer[2 * i] = bigEndian ? 0 : c;
        buffer[2 * i + 1] = bigEndian ? c : 0;
    }
}

// Completes text that was written as ASCII at the start of the target buffer: widens it for a
// UTF-16 target and reports the length in bytes. Five characters report 5, or 10 in UTF-16. The
// caller must have made sure that the widened form fits, since nothing is checked here.
void finishText(const BaseCvtTarget& target, std::size_t n) {
    if (isUtf16Encoding(target.encoding)) {
        widenInPlace(static_cast<unsigned char*>(target.data), n, target.encoding == BaseEncodingUtf16BE);
        n *= 2;
    }
    if (target.outLength) {
        *target.outLength = n;
    }
}

// ---- exact decimal text --------------------------------------------------------------

// Writes characters up to a room and counts all of them.
struct Emitter {
    // The buffer holds the first room characters at most, while count goes on past them. A caller
    // must therefore take the smaller of count and room as the length of the text.
    char* out;
    std::size_t room;
    std::size_t count = 0;
    void put(char c) {
        if (count < room) {
            out[count] = c;
        }
        ++count;
    }
    void zeros(std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            put('0');
        }
    }
    void text(const char* s, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            put(s[i]);
        }
    }
};

// Cut means that leading characters were written and the rest dropped. NoRoom means that not even
// the integer part fits, so that nothing usable was written.
enum class TextResult { Whole, Cut, NoRoom };

// Writes the number without a plus sign, padding or terminator and returns its length. The digits
// are produced from the low end into a local array and then copied in reverse: -10 gives '0', '1'
// and comes out as "-10".
std::size_t writeExponent(std::int32_t exponent, char* out) {
    char digits[12];
    std::size_t n = 0;
    bool negative = exponent < 0;
    std::uint32_t magnitude = negative ? static_cast<std::uint32_t>(-exponent) : static_cast<std::uint32_t>(exponent);
    do {
        digits[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    std::size_t w = 0;
    if (negative) {
        out[w++] = '-';
    }
    while (n) {
        out[w++] = digits[--n];
    }
    return w;
}

// First digit, '.', as many further digits as fit, 'E' and the exponent.
TextResult writeExponentForm(const DecimalDigitsValue& v, char* out, std::size_t room, std::size_t* written,
                             bool* cut) {
    char exponent[16];
    // The stored form reads as 0.ddd times ten to integerDigits, while this notation has one digit
    // before the point, hence the exponent is one less. For 1234 integerDigits is 4 and the
    // exponent 3.
    std::size_t exponentLength = writeExponent(v.integerDigits - 1, exponent);
    bool negative = v.negative && !v.isZero();
    // The parts that cannot be dropped: the sign, the first digit, the 'E' and the exponent.
    std::size_t fixed = (negative ? 1 : 0) + 1 + 1 + exponentLength;
    if (fixed > room) {
        return TextResult::NoRoom;
    }
    std::size_t further = v.digitCount - 1u;
    // Further digits need room for the point as well, so a single spare character is left unused.
    // Digits 12345 with integerDigits -9 in a room of 8: the exponent "-10" makes fixed 5, 3
    // characters are spare, 2 digits fit, and the text is 1.23E-10 with cut set.
    std::size_t fits = room - fixed > 1 ? room - fixed - 1 : 0;
    std::size_t used = further < fits ? further : fits;
    std::size_t w = 0;
    if (negative) {
        out[w++] = '-';
    }
    out[w++] = v.digits()[0];
    if (used) {
        out[w++] = '.';
        std::memcpy(out + w, v.digits() + 1, used);
        w += used;
    }
    out[w++] = 'E';
    std::memcpy(out + w, exponent, exponentLength);
    w += exponentLength;
    *written = w;
    *cut = used < further;
    return TextResult::Whole;
}

} // namespace

// Number text cut where no digit but zeros is left reads zero, and zero has no sign: the
// sign goes, and a cut that left no digit at all reads 0. The length of the text.
std::size_t unsignedWhenZero(char* text, std::size_t n) {
    // Text without a leading minus is returned as it stands, and so is text in which a digit from
    // 1 to 9 is found.
    if (!n || text[0] != '-') {
        return n;
    }
    for (std::size_t i = 1; i < n; ++i) {
        if (text[i] >= '1' && text[i] <= '9') {
            return n;
        }
    }
    // "-0.00" becomes "0.00". "-." loses its sign, holds no zero and is replaced by "0". The
    // buffer needs room for one character even when the text was just "-".
    std::memmove(text, text + 1, --n);
    if (!std::memchr(text, '0', n)) {
        text[0] = '0';
        n = 1;
    }
    return n;
}

namespace {

// The text form of an exact or approximate decimal value. A value below 1 has no digit
// before the point, except that a negative value whose first digit follows the point
// directly gets a 0 there; fraction zeros up to the scale unless unpadded or approximate.
TextResult writeDigitsText(const DecimalDigitsValue& v, char* out, std::size_t room, std::int32_t scale, bool pad,
                           std::size_t* written, std::size_t* fullLength, bool* cut) {
    *cut = false;
    const bool negative = v.negative && !v.isZero();
    const std::int32_t e = v.integerDigits;
    const std::int32_t n = v.digitCount;
    const char* d = v.digits();
    // Characters before the point. 123.45 has 3, .05 has none, -0.5 has one for the added 0, and
    // -.05 has none again because its first digit does not follow the point directly.
    const std::size_t intLength = e > 0 ? static_cast<std::size_t>(e) : (negative && e == 0 ? 1 : 0);
    const std::size_t leadLength = (negative ? 1 : 0) + intLength;
    // Zeros between the point and the first stored digit: 0.005 is kept as digit 5 with
    // integerDigits -2, which gives two.
    std::size_t fractionZeros = e < 0 ? static_cast<std::size_t>(-e) : 0;
    std::size_t fractionDigits = n > e ? static_cast<std::size_t>(n - (e > 0 ? e : 0)) : 0;
    std::size_t fractionTotal = fractionDigits ? fractionZeros + fractionDigits : 0;
    std::size_t padding = 0;
    // Pads exact values up to the scale. 123.45 with scale 4 has 2 fraction digits, gets 2 zeros
    // and reads 123.4500. A scale smaller than the digits present removes nothing here.
    if (pad && !v.approximate && scale > 0 && static_cast<std::size_t>(scale) > fractionTotal) {
        padding = static_cast<std::size_t>(scale) - fractionTotal;
    }
    bool point = fractionTotal + padding > 0;
    std::size_t full = leadLength + (point ? 1 + fractionTotal + padding : 0);
    if (full == 0) {
        full = 1;
    }
    *fullLength = full;
    // Text that is too long may lose fraction digits but no integer digits. 12.345 in a room of 4
    // gives 12.3 and Cut. An exact .125 in a room of 3 is refused, because nothing stands before
    // its point. An approximate value in that position changes to exponent form, and fullLength is
    // set to 0 to tell the caller that there is no longer plain text to measure.
    if (full > room) {
        if (leadLength == 0 || leadLength > room) {
            if (v.approximate) {
                *fullLength = 0;
                return writeExponentForm(v, out, room, written, cut);
            }
            return TextResult::NoRoom;
        }
        // A negative float below one whose cut would keep nothing but its sign and zeros
        // reads as its positive twin does, with an exponent, where that fits.
        if (v.approximate && e <= 0 && room <= leadLength + 1 + fractionZeros &&
            writeExponentForm(v, out, room, written, cut) != TextResult::NoRoom) {
            *fullLength = 0;
            return TextResult::Whole;
        }
        *cut = true;
    }
    // The writer is given the whole value even when it will be cut; it stops storing at the room
    // by itself. This keeps one path for whole and cut text.
    Emitter w{out, room};
    if (negative) {
        w.put('-');
    }
    if (e > 0) {
        // Integer digits that are not stored are trailing zeros: digits 15 with integerDigits 4
        // write 15 and then two zeros, giving 1500.
        std::size_t k = static_cast<std::size_t>(e < n ? e : n);
        w.text(d, k);
        w.zeros(static_cast<std::size_t>(e) - k);
    } else if (negative && e == 0) {
        w.put('0');
    }
    if (point) {
        w.put('.');
        if (fractionDigits) {
            w.zeros(fractionZeros);
            w.text(d + (e > 0 ? e : 0), fractionDigits);
        }
        w.zeros(padding);
    }
    // A value with neither integer digits nor a fraction to show still reads as 0.
    if (w.count == 0) {
        w.put('0');
    }
    std::size_t length = w.count < room ? w.count : room;
    // A cut can fall just behind the point. 12.345 in a room of 3 would end as "12.", so the point
    // is dropped and the text is 12.
    if (length && out[length - 1] == '.') {
        --length;
    }
    *written = length;
    return *cut ? TextResult::Cut : TextResult::Whole;
}

// ---- integers ------------------------------------------------------------------------

struct IntegerValue {
    // Sign and magnitude apart let one type hold both the lowest signed and the highest unsigned
    // 64-bit value.
    bool negative = false;
    std::uint64_t magnitude = 0;
};

// maxNegative is the largest magnitude allowed below zero, so unsigned classes have 0 there; size
// is the number of bytes stored.
struct ClassRange {
    std::uint64_t maxPositive;
    std::uint64_t maxNegative;
    std::size_t size;
};

// Returns false, leaving the range alone, for a class that is not an integer. isIntegerClass uses
// just that answer to tell integer targets from the others.
bool integerRange(ValueClass c, ClassRange* r) {
    switch (c) {
    case ValueClass::Bit:
        *r = {1, 0, 1};
        return true;
    case ValueClass::TinyInt:
        *r = {127, 128, 1};
        return true;
    case ValueClass::UTinyInt:
        *r = {255, 0, 1};
        return true;
    case ValueClass::SmallInt:
        *r = {32767, 32768, 2};
        return true;
    case ValueClass::USmallInt:
        *r = {65535, 0, 2};
        return true;
    case ValueClass::Integer:
        *r = {2147483647u, 2147483648u, 4};
        return true;
    case ValueClass::UInteger:
        *r = {4294967295u, 0, 4};
        return true;
    case ValueClass::BigInt:
        *r = {9223372036854775807ull, 9223372036854775808ull, 8};
        return true;
    case ValueClass::UBigInt:
        *r = {18446744073709551615ull, 0, 8};
        return true;
    default:
        return false;
    }
}

// Returns false for a class that is not an integer, which sends convertNumericValue on to the next
// form. The unsigned cases do not set negative, so the caller must pass a fresh IntegerValue. A
// Bit source gives its raw byte; it is not reduced to 0 or 1.
bool readInteger(const BaseCvtSource& s, IntegerValue* v) {
    auto signedValue = [v](std::int64_t x) {
        v->negative = x < 0;
        // Negating in unsigned arithmetic also works for the lowest 64-bit value, whose positive
        // counterpart does not fit a signed type: -9223372036854775808 gives magnitude
        // 9223372036854775808.
        v->magnitude = x < 0 ? 0 - static_cast<std::uint64_t>(x) : static_cast<std::uint64_t>(x);
    };
    const void* p = s.data;
    switch (s.valueClass) {
    case ValueClass::Bit:
    case ValueClass::UTinyInt:
        v->magnitude = *static_cast<const std::uint8_t*>(p);
        return true;
    case ValueClass::TinyInt:
        signedValue(*static_cast<const std::int8_t*>(p));
        return true;
    case ValueClass::SmallInt: {
        // The copy allows a source address that is not aligned for the type; the wider cases below
        // do the same.
        std::int16_t x;
        std::memcpy(&x, p, 2);
        signedValue(x);
        return true;
    }
    case ValueClass::USmallInt: {
        std::uint16_t x;
        std::memcpy(&x, p, 2);
        v->magnitude = x;
        return true;
    }
    case ValueClass::Integer: {
        std::int32_t x;
        std::memcpy(&x, p, 4);
        signedValue(x);
        return true;
    }
    case ValueClass::UInteger: {
        std::uint32_t x;
        std::memcpy(&x, p, 4);
        v->magnitude = x;
        return true;
    }
    case ValueClass::BigInt: {
        std::int64_t x;
        std::memcpy(&x, p, 8);
        signedValue(x);
        return true;
    }
    case ValueClass::UBigInt:
        std::memcpy(&v->magnitude, p, 8);
        return true;
    default:
        return false;
    }
}

// Stores the low bytes of the two's complement form: -2 becomes a 64-bit pattern ending in 0xFE,
// and a TinyInt takes that one byte. Nothing is checked here, so fitsClass must have accepted the
// value for the same class.
void storeInteger(const IntegerValue& v, ValueClass c, void* out) {
    std::uint64_t bits = v.negative ? 0 - v.magnitude : v.magnitude;
    ClassRange r{};
    integerRange(c, &r);
    switch (r.size) {
    case 1: {
        auto x = static_cast<std::uint8_t>(bits);
        std::memcpy(out, &x, 1);
        break;
    }
    case 2: {
        auto x = static_cast<std::uint16_t>(bits);
        std::memcpy(out, &x, 2);
        break;
    }
    case 4: {
        auto x = static_cast<std::uint32_t>(bits);
        std::memcpy(out, &x, 4);
        break;
    }
    default:
        std::memcpy(out, &bits, 8);
        break;
    }
}

// The class must be an integer class, because for another one the range stays at zeros. Zero is
// accepted before the sign is looked at.
bool fitsClass(const IntegerValue& v, ValueClass c) {
    ClassRange r{};
    integerRange(c, &r);
    if (v.magnitude == 0) {
        return true;
    }
    return v.negative ? v.magnitude <= r.maxNegative : v.magnitude <= r.maxPositive;
}

// The integer part of a decimal value; *fraction tells whether non-zero digits follow the
// point. False when the integer part exceeds 18446744073709551615.
bool digitsToInteger(const DecimalDigitsValue& d, IntegerValue* v, bool* fraction) {
    // Digits 12345 with integerDigits 3 give 123 and set fraction. -0.5 gives 0 with the sign
    // removed and fraction set, so it also fits an unsigned target, where it counts as a
    // truncation and not as out of range.
    v->negative = d.negative && !d.isZero();
    v->magnitude = 0;
    std::int32_t e = d.integerDigits;
    *fraction = !d.isZero() && d.digitCount > (e > 0 ? e : 0);
    // 18446744073709551615 has 20 digits, so a longer integer part cannot fit and need not be
    // read.
    if (e > 20) {
        return false;
    }
    for (std::int32_t i = 0; i < e; ++i) {
        // Positions past the stored digits stand for dropped trailing zeros: digit 5 with
        // integerDigits 3 is read as 500.
        unsigned digit = i < d.digitCount ? static_cast<unsigned>(d.digits()[i] - '0') : 0u;
        // Tests before multiplying, so the magnitude cannot wrap. With 1844674407370955161 read so
        // far, a next digit of 5 still passes and 6 is refused.
        if (v->magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
            return false;
        }
        v->magnitude = v->magnitude * 10 + digit;
    }
    if (v->magnitude == 0) {
        v->negative = false;
    }
    return true;
}

// The magnitude has at most 20 digits, which fit the 24 characters. With as many integer digits as
// digits the value is a whole number; normalizing comes last, once all fields are set. A zero
// loses its sign.
void integerToDigits(const IntegerValue& v, DecimalDigitsValue& out) {
    char text[24];
    auto r = std::to_chars(text, text + sizeof text, v.magnitude);
    std::size_t n = static_cast<std::size_t>(r.ptr - text);
    std::memcpy(out.digits(), text, n);
    out.digitCount = static_cast<std::uint16_t>(n);
    out.integerDigits = static_cast<std::int16_t>(n);
    out.negative = v.negative && v.magnitude;
    out.approximate = 0;
    normalizeDecimalDigits(out);
}

// ---- floating point ------------------------------------------------------------------

void copyValue(const DecimalDigitsValue& from, DecimalDigitsValue& to) {
    // The fixed part and the digits are copied in two steps, the digits as far as digitCount
    // tells. The target must have storage for that many digits behind it. The target's approximate
    // flag is overwritten too.
    std::memcpy(&to, &from, sizeof(DecimalDigitsValue));
    std::memmove(to.digits(), from.digits(), from.digitCount);
}

// The form for digits leaves the point out, because integerDigits 1 already places it behind the
// first character. Callers sort out finite values first, since the default branch would give those
// the signaling NaN text.
const char* specialText(BaseFloatKind kind, bool negative, bool forDigits) {
    switch (kind) {
    case BaseFloatKind::Infinity:
        return forDigits ? (negative ? "-1#INF0" : "1#INF0") : (negative ? "-1.#INF" : "1.#INF");
    case BaseFloatKind::QuietNaN:
        return forDigits ? (negative ? "-1#QNAN0" : "1#QNAN0") : (negative ? "-1.#QNAN" : "1.#QNAN");
    default:
        return forDigits ? (negative ? "-1#SNAN0" : "1#SNAN0") : (negative ? "-1.#SNAN" : "1.#SNAN");
    }
}

struct FloatSource {
    double value;
    BaseFloatKind kind;
    bool isFloat;
};

bool readFloat(const BaseCvtSource& s, FloatSource* f) {
    if (s.valueClass == ValueClass::Real) {
        // The kind is taken from the 4-byte value itself and not from the widened double, whose
        // NaN bits may differ. isFloat later selects 7 significant digits in place of 15.
        float x;
        std::memcpy(&x, s.data, 4);
        *f = {static_cast<double>(x), classifyFloat(x), true};
        return true;
    }
    if (s.valueClass == ValueClass::Double) {
        double x;
        std::memcpy(&x, s.data, 8);
        *f = {x, classifyDouble(x), false};
        return true;
    }
    return false;
}

// Plain notation of a rounded floating value: no zero before the point below 1.
bool writePlainFloat(const DecimalDigitsValue& v, char* out, std::size_t room, std::size_t* written) {
    const std::int32_t e = v.integerDigits;
    const std::int32_t n = v.digitCount;
    // Works out the exact length first, so that the target is untouched when the text does not fit
    // and the caller can try another form. Digits 125 with integerDigits -2 need 1 + 2 + 3 = 6
    // characters for .00125; digits 15 with integerDigits 4 need 4 for 1500.
    std::size_t full = (v.negative ? 1 : 0);
    if (v.isZero()) {
        full += 1;
    } else {
        full += e > 0 ? static_cast<std::size_t>(e) : 0;
        if (n > e) {
            full += 1 + static_cast<std::size_t>(e < 0 ? -e : 0) + static_cast<std::size_t>(n - (e > 0 ? e : 0));
        }
    }
    if (full > room) {
        return false;
    }
    Emitter w{out, room};
    if (v.negative) {
        w.put('-');
    }
    if (v.isZero()) {
        w.put('0');
    } else {
        if (e > 0) {
            std::size_t k = static_cast<std::size_t>(e < n ? e : n);
            w.text(v.digits(), k);
            w.zeros(static_cast<std::size_t>(e) - k);
        }
        if (n > e) {
            w.put('.');
            w.zeros(static_cast<std::size_t>(e < 0 ? -e : 0));
            w.text(v.digits() + (e > 0 ? e : 0), static_cast<std::size_t>(n - (e > 0 ? e : 0)));
        }
    }
    *written = w.count;
    return true;
}

// ---- packed decimal ------------------------------------------------------------------

int packDigits(const DecimalDigitsValue& v, std::int32_t precision, std::int32_t scale, unsigned char* out,
               std::size_t* length, bool* fractionLost) {
    // A precision below 1 is treated as 1, so there is room for one digit and the sign.
    if (precision < 1) {
        precision = 1;
    }
    const std::size_t bytes = packedDecimalLength(precision);
    // Each byte holds two half-bytes and the very last one is the sign, which leaves an odd number
    // of digit positions, counted from 0 at the left.
    const std::int32_t nibbles = static_cast<std::int32_t>(2 * bytes - 1);
    // Precision 5 with scale 2 leaves three places before the point, so 1234.5 with its four
    // integer digits is refused. This comes before the buffer is cleared, so the target is
    // untouched in that case.
    if (!v.isZero() && v.integerDigits > precision - scale) {
        postOutOfRange();
        return 1;
    }
    std::memset(out, 0, bytes);
    *fractionLost = false;
    if (!v.isZero()) {
        for (std::int32_t i = 0; i < v.digitCount; ++i) {
            // Digit i stands for 10^(e - 1 - i); the unit digit sits just before the scale.
            std::int32_t exponent = v.integerDigits - 1 - i;
            // For 123.45 with precision 5 and scale 2, three bytes give 5 positions. The digit 1
            // has exponent 2 and lands at 5 - 1 - 2 - 2 = 0, the digit 5 has exponent -2 and lands
            // at 4. The bytes read 12 34 5C.
            std::int32_t position = nibbles - 1 - scale - exponent;
            unsigned digit = static_cast<unsigned>(v.digits()[i] - '0');
            // The digit lies beyond the scale and is dropped. 1.239 with scale 2 loses its 9, and
            // the caller learns of it through fractionLost; dropped zeros do not count as a loss.
            if (position >= nibbles) {
                *fractionLost = *fractionLost || digit != 0;
                continue;
            }
            if (position < 0) {
                postOutOfRange();
                return 1;
            }
            // Even positions are the high half of a byte and odd ones the low half. The buffer was
            // cleared before, so each digit can simply be merged in.
            out[position / 2] =
                static_cast<unsigned char>(out[position / 2] | (position % 2 == 0 ? digit << 4 : digit));
        }
    }
    // The low half of the last byte is the sign: C for plus and zero, D for minus. It is written
    // after the digits and leaves the digit in the high half alone.
    out[bytes - 1] = static_cast<unsigned char>((out[bytes - 1] & 0xF0) | (v.negative && !v.isZero() ? 0x0D : 0x0C));
    *length = bytes;
    return 0;
}

// Rounds half up so that at most keep digits remain (keep may be 0 or negative: the value
// then rounds to 0 or to one unit of the position just above the kept digits).
void roundDigitsHalfUp(DecimalDigitsValue& v, std::int32_t keep) {
    if (keep >= v.digitCount) {
        return;
    }
    bool up = keep >= 0 && v.digits()[keep] >= '5';
    // Nothing is kept, so the result is zero or a single 1 one place higher. 0.7 rounded to scale
    // 0 has digit 7, integerDigits 0 and keep 0: it becomes digit 1 with integerDigits 1, which is
    // 1.
    if (keep <= 0) {
        if (up) {
            v.integerDigits = static_cast<std::int16_t>(v.integerDigits + 1);
            v.digits()[0] = '1';
            v.digitCount = 1;
        } else {
            v.setZero();
        }
        return;
    }
    v.digitCount = static_cast<std::uint16_t>(keep);
    if (up) {
        std::int32_t i = keep - 1;
        // The carry runs left over nines. 1.96 kept to two digits has 19 and rounds up to 20,
        // which normalizing then shortens.
        while (i >= 0 && v.digits()[i] == '9') {
            v.digits()[i] = '0';
            --i;
        }
        // Nines throughout: 9.96 kept to two digits becomes a lone 1 with one integer digit more,
        // which is 10.
        if (i < 0) {
            v.digits()[0] = '1';
            v.digitCount = 1;
            v.integerDigits = static_cast<std::int16_t>(v.integerDigits + 1);
        } else {
            ++v.digits()[i];
        }
    }
    normalizeDecimalDigits(v);
}

bool isIntegerClass(ValueClass c) {
    ClassRange r{};
    return integerRange(c, &r);
}
bool isDateTimeClass(ValueClass c) {
    return c == ValueClass::Date || c == ValueClass::Time || c == ValueClass::Timestamp ||
           c == ValueClass::TimeFraction;
}

} // namespace

// ---- public helpers ------------------------------------------------------------------

BaseFloatKind classifyDouble(double value) {
    if (std::isinf(value)) {
        return BaseFloatKind::Infinity;
    }
    if (!std::isnan(value)) {
        return BaseFloatKind::Finite;
    }
    // For a NaN the highest fraction bit tells the quiet kind from the signaling one. The bits are
    // copied out because a NaN cannot be told apart by comparing values.
    std::uint64_t bits;
    std::memcpy(&bits, &value, 8);
    return (bits & (std::uint64_t{1} << 51)) ? BaseFloatKind::QuietNaN : BaseFloatKind::SignalingNaN;
}

BaseFloatKind classifyFloat(float value) {
    if (std::isinf(value)) {
        return BaseFloatKind::Infinity;
    }
    if (!std::isnan(value)) {
        return BaseFloatKind::Finite;
    }
    std::uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return (bits & (1u << 22)) ? BaseFloatKind::QuietNaN : BaseFloatKind::SignalingNaN;
}

// Rounds a finite double to the given number of significant digits, half away from zero, and
// strips trailing zeros. The caller must have dealt with infinities and NaNs before, since their
// text has no exponent to read. The count is held between 1 and 17.
void formatDoubleDigits(double value, int significantDigits, DecimalDigitsValue& out) {
    out.approximate = 1;
    out.negative = std::signbit(value) ? 1 : 0;
    // Zero returns early as a single digit 0, with the sign bit already recorded, so a negative
    // zero keeps its mark.
    if (value == 0) {
        out.integerDigits = 1;
        out.digitCount = 1;
        out.digits()[0] = '0';
        return;
    }
    if (significantDigits < 1) {
        significantDigits = 1;
    }
    if (significantDigits > 17) {
        significantDigits = 17;
    }
    // Nine digits beyond the cut decide the rounding unless they read exactly 500000000; only
    // then is the exact expansion (at most 767 significant digits) written out.
    char text[800];
    double magnitude = std::fabs(value);
    // Leaves 1 + precision digits at the front of text, without the point, and returns their
    // number. Each call overwrites the digits of the one before. It relies on the point being
    // there, so precision must be at least 1; the calls below pass 9 or more.
    auto expand = [&](int precision, int* exponent) -> std::size_t {
        auto r = std::to_chars(text, text + sizeof text, magnitude, std::chars_format::scientific, precision);
        char* e = static_cast<char*>(std::memchr(text, 'e', static_cast<std::size_t>(r.ptr - text)));
        // from_chars does not accept a leading plus sign, so it is skipped, while a minus is left
        // for it to read.
        std::from_chars(e + (e[1] == '+' ? 2 : 1), r.ptr, *exponent);
        // The digits without the point, moved to the front.
        std::size_t n = 1;
        for (char* p = text + 2; p < e; ++p) {
            text[n++] = *p;
        }
        return n;
    };
    int exponent = 0;
    expand(significantDigits - 1 + 9, &exponent);
    const char* rest = text + significantDigits;
    // The nine extra digits were themselves rounded, so 500000000 may stand for slightly less than
    // a half. Other digits leave no doubt, and the long expansion is avoided for them.
    bool up = rest[0] > '5' || (rest[0] == '5' && std::memcmp(rest + 1, "00000000", 8) != 0);
    if (rest[0] == '5' && !up) {
        // Half or a hair either side of it: the exact digits decide, and an exact half rounds up.
        expand(766, &exponent);
        // rest still points just behind the kept digits, which now hold the exact expansion. 0.125
        // cut to two digits has an exact half left over and goes up to 0.13.
        up = rest[0] >= '5';
    }
    char* d = out.digits();
    std::memcpy(d, text, static_cast<std::size_t>(significantDigits));
    std::int32_t count = significantDigits;
    std::int32_t integerDigits = exponent + 1;
    if (up) {
        // 9.99 at two digits keeps 99 and rounds up: both nines turn to 0, the carry runs out at
        // the left, and a single 1 with integerDigits 2 remains, which is 10.
        std::int32_t i = count - 1;
        while (i >= 0 && d[i] == '9') {
            d[i] = '0';
            --i;
        }
        if (i < 0) {
            d[0] = '1';
            count = 1;
            ++integerDigits;
        } else {
            ++d[i];
        }
    }
    while (count > 1 && d[count - 1] == '0') {
        --count;
    }
    out.digitCount = static_cast<std::uint16_t>(count);
    out.integerDigits = static_cast<std::int16_t>(integerDigits);
}

// Reads an optional sign, digits with at most one point, and an optional exponent; blanks are
// allowed at the ends but not inside. " -0.00120 " gives digits 12, integerDigits -2 and the
// negative mark. A posted error goes with each return of 1. The output's digit storage may already
// be partly written on failure.
int parseDecimalText(const char* text, std::size_t length, DecimalDigitsValue& out) {
    trimNarrow(text, length, 0);
    std::size_t i = 0;
    bool negative = false;
    if (i < length && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    char* d = out.digits();
    std::int32_t count = 0;
    std::int32_t pendingZeros = 0; // zeros after the last significant digit, not yet stored
    std::int32_t integerDigits = 0;
    bool anyDigit = false;
    bool afterPoint = false;
    for (; i < length; ++i) {
        char c = text[i];
        if (c == '.') {
            if (afterPoint) {
                postError(Index::S22018);
                return 1;
            }
            afterPoint = true;
            continue;
        }
        if (!isDigit(c)) {
            break;
        }
        anyDigit = true;
        // Leading zeros are not stored. Behind the point each one moves the first significant
        // digit a place lower, so .001 reaches its 1 with integerDigits -2.
        if (count == 0 && c == '0') {
            if (afterPoint) {
                --integerDigits;
            }
            continue;
        }
        if (!afterPoint) {
            ++integerDigits;
        }
        // A zero is held back until another digit follows. 100 therefore stores just the 1 with
        // integerDigits 3, while 1002 stores both zeros when the 2 arrives. Trailing zeros thus do
        // not count against MaxDigits.
        if (c == '0') {
            ++pendingZeros;
            continue;
        }
        if (count + pendingZeros + 1 > DecimalDigitsValue::MaxDigits) {
            postError(Index::S22018);
            return 1;
        }
        for (; pendingZeros; --pendingZeros) {
            d[count++] = '0';
        }
        d[count++] = c;
    }
    bool approximate = false;
    std::int32_t exponent = 0;
    if (anyDigit && i < length && (text[i] == 'E' || text[i] == 'e')) {
        ++i;
        bool negativeExponent = false;
        if (i < length && (text[i] == '+' || text[i] == '-')) {
            negativeExponent = text[i] == '-';
            ++i;
        }
        std::size_t start = i;
        // Reads up to six digits so that a sixth can be noticed and refused below; the value stays
        // far from overflowing.
        while (i < length && isDigit(text[i]) && i - start < 6) {
            exponent = exponent * 10 + (text[i] - '0');
            ++i;
        }
        if (i == start || i - start > 5 || exponent > (negativeExponent ? 32768 : 32767)) {
            postError(Index::S22018);
            return 1;
        }
        if (negativeExponent) {
            exponent = -exponent;
        }
        approximate = true;
    }
    // Catches text without a single digit, such as "." or a lone sign, and anything left over
    // behind the number.
    if (!anyDigit || i != length) {
        postError(Index::S22018);
        return 1;
    }
    out.approximate = approximate;
    if (count == 0) {
        out.setZero();
        return 0;
    }
    // An exponent just moves the point: 1.5E3 has digits 15, integerDigits 1 + 3 = 4 and reads
    // 1500. The sum must fit the 16-bit field. Above it the value is out of range, while far below
    // it the value is taken as zero.
    std::int32_t position = integerDigits + exponent;
    if (position > 32767) {
        postOutOfRange();
        return 1;
    }
    if (position < -32767) {
        out.setZero();
        return 0;
    }
    out.digitCount = static_cast<std::uint16_t>(count);
    out.integerDigits = static_cast<std::int16_t>(position);
    out.negative = negative;
    return 0;
}

// Returns the length written, or 0 when the text does not fit whole. The value is copied first
// because normalizing changes it and the caller's value is const. At most MaxDigits digits are
// taken over.
std::size_t decimalDigitsWholeText(const DecimalDigitsValue& value, char* out, std::size_t room, std::int32_t scale,
                                   bool pad) {
    // The working copy the converter makes of exact digits, normalized the same way.
    DecimalDigitsScratch scratch;
    DecimalDigitsValue& digits = scratch.value();
    std::memcpy(&digits, &value, sizeof(DecimalDigitsValue));
    std::size_t n = value.digitCount < DecimalDigitsValue::MaxDigits ? value.digitCount : DecimalDigitsValue::MaxDigits;
    std::memcpy(digits.digits(), value.digits(), n);
    digits.digitCount = static_cast<std::uint16_t>(n);
    normalizeDecimalDigits(digits);
    std::size_t written = 0;
    std::size_t fullLength = 0;
    bool cut = false;
    return writeDigitsText(digits, out, room, scale, pad, &written, &fullLength, &cut) == TextResult::Whole ? written
                                                                                                            : 0;
}

// Gives the digits' value as 16 bytes, lowest byte first: "258" fills the first two bytes with 02
// 01. No digits at all give zero. The characters must be digits, as they are not checked.
int decimalDigitsToMantissa(const char* digits, std::size_t count, unsigned char out[16]) {
    // 128 bits as two 64-bit halves; each step multiplies by ten and adds one digit.
    unsigned __int128 value = 0;
    const unsigned __int128 limit = ~static_cast<unsigned __int128>(0);
    for (std::size_t i = 0; i < count; ++i) {
        unsigned digit = static_cast<unsigned>(digits[i] - '0');
        // The test runs before the step, so the value cannot wrap past 2^128 - 1. On failure the
        // output bytes have not been touched.
        if (value > (limit - digit) / 10) {
            postBufferTooSmall();
            return 1;
        }
        value = value * 10 + digit;
    }
    for (int i = 0; i < 16; ++i) {
        out[i] = static_cast<unsigned char>(value >> (8 * i));
    }
    return 0;
}

namespace {

// Two digits at a time from the low end of a 64-bit value; at least one digit is written.
// Returns where the digits begin in the buffer that ends at end.
char* writeUint64Backwards(std::uint64_t value, char* end) {
    // Holds the two characters of each number from 00 to 99, found at twice the number. One
    // division by 100 then yields two digits.
    static constexpr char Pairs[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                                    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                                    "8081828384858687888990919293949596979899";
    char* p = end;
    // 12345 takes the pairs 45 and 23 and leaves 1, which the last branch writes as one digit. The
    // space before end must hold up to 20 characters.
    while (value >= 100) {
        unsigned pair = unsigned(value % 100) * 2;
        value /= 100;
        *--p = Pairs[pair + 1];
        *--p = Pairs[pair];
    }
    if (value >= 10) {
        unsigned pair = unsigned(value) * 2;
        *--p = Pairs[pair + 1];
        *--p = Pairs[pair];
    } else {
        *--p = static_cast<char>('0' + value);
    }
    return p;
}

// Exactly nineteen digits, leading zeros kept: the lower part of a wider number.
void writeNineteenDigits(std::uint64_t value, char* end) {
    char* p = end;
    for (int i = 0; i < 19; ++i) {
        *--p = static_cast<char>('0' + value % 10);
        value /= 10;
    }
}

} // namespace

// Takes an unsigned number with its lowest byte first, writes its decimal text with a terminating
// zero byte and returns the length without it. Sixteen bytes can need 39 digits, so out must hold
// 40 characters for them. A zero value reads "0".
std::size_t mantissaToDecimalText(const unsigned char* bytes, std::size_t byteCount, char* out) {
    if (byteCount <= 16) {
        // The usual mantissa fits a 128-bit integer: its digits come in 19-digit chunks.
        std::uint64_t halves[2] = {0, 0};
        // On a little-endian machine the bytes already lie in the order of the two halves.
        // Otherwise each byte is shifted to its place: byte 9 goes to the second half, moved by 8
        // bits.
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(halves, bytes, byteCount);
        } else {
            for (std::size_t i = 0; i < byteCount; ++i) {
                halves[i / 8] |= std::uint64_t(bytes[i]) << (8 * (i % 8));
            }
        }
        unsigned __int128 value = static_cast<unsigned __int128>(halves[1]) << 64 | halves[0];
        constexpr std::uint64_t Chunk = 10000000000000000000ull;
        char buffer[48];
        char* end = buffer + sizeof buffer;
        char* begin;
        if (value >> 64 == 0) {
            begin = writeUint64Backwards(static_cast<std::uint64_t>(value), end);
        } else {
            // Splits off the lowest 19 digits, the most that surely fit 64 bits.
            // 18446744073709551616 leaves 8446744073709551616 as the low part and 1 above it. The
            // low part must keep its leading zeros, because digits stand in front of it.
            auto low = static_cast<std::uint64_t>(value % Chunk);
            value /= Chunk;
            writeNineteenDigits(low, end);
            end -= 19;
            if (value >> 64 == 0) {
                begin = writeUint64Backwards(static_cast<std::uint64_t>(value), end);
            } else {
                // Even after one division the rest can exceed 64 bits, as 2^128 / 10^19 is about
                // 3.4 * 10^19. A second chunk is split off, and one digit remains before it.
                auto middle = static_cast<std::uint64_t>(value % Chunk);
                writeNineteenDigits(middle, end);
                begin = writeUint64Backwards(static_cast<std::uint64_t>(value / Chunk), end - 19);
            }
            // end was moved back to write the upper part. It has to point to the end of the buffer
            // again or the length would miss the lowest 19 digits.
            end = buffer + sizeof buffer;
        }
        std::size_t digits = static_cast<std::size_t>(end - begin);
        std::memcpy(out, begin, digits);
        out[digits] = '\0';
        return digits;
    }
    // Wider numbers: repeated division by ten of the little-endian number, kept in a copy.
    unsigned char work[64];
    // The copy takes at most 64 bytes. Their largest value has 155 digits, which fit in reversed.
    std::size_t n = byteCount < sizeof work ? byteCount : sizeof work;
    std::memcpy(work, bytes, n);
    char reversed[160];
    std::size_t digits = 0;
    bool nonZero = true;
    while (nonZero) {
        unsigned remainder = 0;
        nonZero = false;
        // One long division by ten from the highest byte down. The remainder is carried into the
        // next byte and ends up as the next digit, lowest first. The loop stops once the quotient
        // is zero, so at least one digit is produced.
        for (std::size_t i = n; i-- > 0;) {
            unsigned current = remainder << 8 | work[i];
            work[i] = static_cast<unsigned char>(current / 10);
            remainder = current % 10;
            nonZero = nonZero || work[i];
        }
        reversed[digits++] = static_cast<char>('0' + remainder);
    }
    for (std::size_t i = 0; i < digits; ++i) {
        out[i] = reversed[digits - 1 - i];
    }
    out[digits] = '\0';
    return digits;
}

// ---- the numeric converter -----------------------------------------------------------

int BaseValueConverter::reportNumericTruncation(const BaseCvtTarget& target, int truncationMode, std::uint32_t flags,
                                                bool fractionLost) const {
    // The result decides what convertNumericValue returns: 0 lets the cut value stand, 1 makes the
    // conversion fail although the target has been written.
    if (truncationMode == BaseTruncIgnore) {
        return 0;
    }
    // An ODBC 2 caller gets the warning even where the mode asks for a failure.
    if (truncationMode == BaseTruncWarn || !isOdbc3(flags)) {
        postWarning(Index::S01S07);
        return 0;
    }
    bool stringLike = target.valueClass == ValueClass::Bit || target.valueClass == ValueClass::Text;
    // 22001 is kept for parameters that lose a fraction or go to a Bit or Text target. The other
    // failures, results among them, read 22003.
    postError(isParameter(flags) && (fractionLost || stringLike) ? Index::S22001 : Index::S22003);
    return 1;
}

// Neither the room is checked nor a terminator written. The callers compare the length first,
// counting characters, because the text is widened in place afterwards for UTF-16.
int BaseValueConverter::writeText(const char* ascii, std::size_t length, const BaseCvtTarget& target) const {
    std::memcpy(target.data, ascii, length);
    finishText(target, length);
    return 0;
}

// Works in two stages: the source becomes one of three working forms, then the target class picks
// how that form is written. Integer and floating targets accept all three forms directly, the rest
// work from decimal digits. source.data and target.data must be valid; outLength may be null.
int BaseValueConverter::convertNumericValue(const BaseCvtSource& source, const BaseCvtTarget& target,
                                            int truncationMode, std::uint32_t flags) const {
    // A date or time on either side belongs to the other converter. That one calls back with
    // numbers alone, or when neither side is a date or time, so the two cannot call each other
    // endlessly.
    if (isDateTimeClass(source.valueClass) || isDateTimeClass(target.valueClass)) {
        return convertDateTimeValue(source, target, truncationMode, flags);
    }
    // The working forms: an integer, a floating value, or exact digits.
    enum class Form { Integer, Float, Digits } form;
    IntegerValue integer;
    FloatSource floating{};
    DecimalDigitsScratch scratch;
    DecimalDigitsValue& digits = scratch.value();

    if (readInteger(source, &integer)) {
        form = Form::Integer;
    } else if (readFloat(source, &floating)) {
        form = Form::Float;
    } else if (source.valueClass == ValueClass::Text) {
        char narrowed[1024];
        const char* text;
        std::size_t length;
        // Characters outside ASCII make UTF-16 text unreadable here instead of being replaced. A
        // negative encoding gives HY000, since such text cannot be read in this place at all.
        if (!sourceAscii(source, narrowed, sizeof narrowed, false, &text, &length)) {
            postError(source.encoding < 0 ? Index::SHY000 : Index::S22018);
            return 1;
        }
        if (parseDecimalText(text, length, digits)) {
            return 1;
        }
        form = Form::Digits;
    } else if (source.valueClass == ValueClass::PackedDecimal) {
        unpackDecimal(static_cast<const unsigned char*>(source.data), source.length, source.scale, digits);
        form = Form::Digits;
    } else if (source.valueClass == ValueClass::DecimalDigits) {
        const auto* given = static_cast<const DecimalDigitsValue*>(source.data);
        // Works on a copy, because rounding and cutting below change the digits and the source
        // must stay as it was.
        std::memcpy(&digits, given, sizeof(DecimalDigitsValue));
        std::size_t n =
            given->digitCount < DecimalDigitsValue::MaxDigits ? given->digitCount : DecimalDigitsValue::MaxDigits;
        std::memcpy(digits.digits(), given->digits(), n);
        digits.digitCount = static_cast<std::uint16_t>(n);
        normalizeDecimalDigits(digits);
        form = Form::Digits;
    } else {
        postMessageError(BaseMsgColumnConversion)->setSqlState(Index::S07006);
        return 1;
    }

    const ValueClass tc = target.valueClass;
    bool truncated = false; // digits or text were cut
    bool fractionLost = false; // and among them non-zero fraction digits

    if (isIntegerClass(tc)) {
        IntegerValue value;
        if (form == Form::Integer) {
            value = integer;
        } else if (form == Form::Float) {
            double v = floating.value;
            if (floating.kind != BaseFloatKind::Finite) {
                postOutOfRange();
                return 1;
            }
            double whole = std::trunc(v);
            // The bound is 2^64. It has to be tested before the cast, as converting a larger
            // double to a 64-bit integer is undefined. The class's own range is checked afterwards
            // by fitsClass.
            if (std::fabs(whole) >= 18446744073709551616.0) {
                postOutOfRange();
                return 1;
            }
            value.negative = whole < 0;
            value.magnitude = static_cast<std::uint64_t>(std::fabs(whole));
            if (value.magnitude == 0) {
                value.negative = false;
            }
            // 300.7 stores 300 and counts as a lost fraction. -0.4 ends as a plain 0, also with a
            // lost fraction.
            fractionLost = whole != v;
        } else if (!digitsToInteger(digits, &value, &fractionLost)) {
            postOutOfRange();
            return 1;
        }
        if (!fitsClass(value, tc)) {
            postOutOfRange();
            return 1;
        }
        // The value is stored before the truncation is reported, so a caller that gets a warning
        // has the shortened value.
        storeInteger(value, tc, target.data);
        if (target.outLength) {
            ClassRange r{};
            integerRange(tc, &r);
            *target.outLength = r.size;
        }
        return fractionLost ? reportNumericTruncation(target, truncationMode, flags, true) : 0;
    }

    if (tc == ValueClass::Real || tc == ValueClass::Double) {
        double v;
        if (form == Form::Integer) {
            v = integer.negative ? -static_cast<double>(integer.magnitude) : static_cast<double>(integer.magnitude);
        } else if (form == Form::Float) {
            v = floating.value;
        } else if (digits.isZero()) {
            // Whole numbers of at most nine digits are exact in a double, so the integer path
            // gives the same result without going through text.
            v = 0;
        } else if (digits.integerDigits > 0 && digits.integerDigits < 10 && digits.digitCount <= digits.integerDigits) {
            IntegerValue whole;
            bool fraction;
            digitsToInteger(digits, &whole, &fraction);
            v = whole.negative ? -static_cast<double>(whole.magnitude) : static_cast<double>(whole.magnitude);
        } else {
            // The largest double is about 1.8 * 10^308, so a first digit above the 308th power
            // cannot fit. Values close to the limit are left to from_chars.
            if (digits.integerDigits - 1 > 308) {
                postOutOfRange();
                return 1;
            }
            // Every digit is read unless the precision setting asks for fewer: cutting the
            // text at sixteen digits would turn a value written with seventeen (the form that
            // reads back exactly) into a different double.
            std::size_t significant =
                settings.doubleToStringPrecision > 0
                    ? std::size_t(settings.doubleToStringPrecision < 17 ? settings.doubleToStringPrecision : 17)
                    : std::size_t(digits.digitCount);
            std::size_t n = digits.digitCount < significant ? digits.digitCount : significant;
            char text[DecimalDigitsValue::MaxDigits + 48];
            std::size_t w = 0;
            // Writes the value in its stored form, for 123.45 the text 0.12345e3, and lets
            // from_chars round it correctly. The sign is left out and applied afterwards.
            text[w++] = '0';
            text[w++] = '.';
            std::memcpy(text + w, digits.digits(), n);
            w += n;
            text[w++] = 'e';
            w += writeExponent(digits.integerDigits, text + w);
            auto r = std::from_chars(text, text + w, v);
            // from_chars does not set v in this case, so the size of the number tells the two
            // apart: with integer digits it is too large, otherwise too small and taken as zero.
            if (r.ec == std::errc::result_out_of_range) {
                if (digits.integerDigits > 0) {
                    postOutOfRange();
                    return 1;
                }
                v = 0;
            }
            if (std::isinf(v)) {
                postOutOfRange();
                return 1;
            }
            if (digits.negative) {
                v = -v;
            }
        }
        if (tc == ValueClass::Real) {
            // The bound is the largest finite float. Infinities and NaNs skip the test and are
            // passed on as they are.
            if (std::isfinite(v) && std::fabs(v) > 3.4028234663852886E38) {
                postOutOfRange();
                return 1;
            }
            auto f = static_cast<float>(v);
            std::memcpy(target.data, &f, 4);
            if (target.outLength) {
                *target.outLength = 4;
            }
        } else {
            std::memcpy(target.data, &v, 8);
            if (target.outLength) {
                *target.outLength = 8;
            }
        }
        return 0;
    }

    // The remaining targets read exact digits.
    if (form == Form::Integer) {
        integerToDigits(integer, digits);
    }

    if (tc == ValueClass::Text) {
        if (form == Form::Integer) {
            // Integers are written whole or refused, not cut. The room counts as bytes and is
            // halved for UTF-16, unless columnSizeAsCharacter says that it already counts
            // characters.
            std::size_t room = target.room > 0 ? static_cast<std::size_t>(target.room) : 0;
            if (isUtf16Encoding(target.encoding) && !settings.columnSizeAsCharacter) {
                room /= 2;
            }
            char text[24];
            std::int64_t value = integer.negative ? static_cast<std::int64_t>(0 - integer.magnitude)
                                                  : static_cast<std::int64_t>(integer.magnitude);
            // The signed routine serves negative values and those up to the signed 64-bit maximum;
            // a larger magnitude needs the unsigned one. A length of 0 is handled as a number that
            // did not fit.
            std::uint32_t n = (integer.negative || integer.magnitude <= 9223372036854775807ull)
                                  ? int64ToDigits(value, text, room < sizeof text ? room : sizeof text)
                                  : uint64ToDigits(integer.magnitude, text, room < sizeof text ? room : sizeof text);
            if (n == 0) {
                postOutOfRange();
                return 1;
            }
            return writeText(text, n, target);
        }
        const std::size_t room = roomInCharacters(target);
        char* out = static_cast<char*>(target.data);
        std::size_t written = 0;
        std::size_t fullLength = 0;
        bool cut = false;
        TextResult result;
        if (form == Form::Float) {
            if (floating.kind != BaseFloatKind::Finite) {
                const char* text = specialText(floating.kind, std::signbit(floating.value), false);
                std::size_t n = std::strlen(text);
                if (n > room) {
                    postOutOfRange();
                    return 1;
                }
                return writeText(text, n, target);
            }
            // Without a precision setting, a Real is shown with 7 significant digits and a Double
            // with 15, in plain notation if that fits. With the setting, the digits go straight to
            // writeDigitsText below.
            int significant = floating.isFloat ? 7 : 15;
            if (settings.doubleToStringPrecision > 0) {
                formatDoubleDigits(floating.value, settings.doubleToStringPrecision, digits);
            } else {
                formatDoubleDigits(floating.value, significant, digits);
                if (writePlainFloat(digits, out, room, &written)) {
                    finishText(target, written);
                    return 0;
                }
                // Reached when the plain text does not fit. A room of exactly 38 characters gets
                // one digit more for the form that follows.
                if (room == 38) {
                    formatDoubleDigits(floating.value, floating.isFloat ? 8 : 16, digits);
                }
            }
        }
        result =
            writeDigitsText(digits, out, room, target.scale, !settings.unpaddedFraction, &written, &fullLength, &cut);
        // The integer part, or for a small exact value the first fraction digit, has no place.
        // This fails in each truncation mode; the mode and the ODBC version merely choose the
        // state.
        if (result == TextResult::NoRoom) {
            bool asError = truncationMode == BaseTruncFail && isOdbc3(flags);
            postError(asError ? Index::S22001 : Index::S22003);
            return 1;
        }
        // The cut text is completed and its length stored before anything is reported, so the
        // caller has it even with a warning.
        finishText(target, written);
        if (cut) {
            if (truncationMode == BaseTruncIgnore) {
                // The caller reports the cut as 01004 from the whole length.
                if (target.outLength && fullLength) {
                    *target.outLength = isUtf16Encoding(target.encoding) ? 2 * fullLength : fullLength;
                }
                return 0;
            }
            return reportNumericTruncation(target, truncationMode, flags, true);
        }
        return 0;
    }

    if (form == Form::Float) {
        if (floating.kind != BaseFloatKind::Finite) {
            if (tc != ValueClass::DecimalDigits) {
                postOutOfRange();
                return 1;
            }
            auto* out = static_cast<DecimalDigitsValue*>(target.data);
            const char* text = specialText(floating.kind, std::signbit(floating.value), true);
            std::size_t n = std::strlen(text);
            // The special value travels as characters in the digit area. Its minus sign is part of
            // that text, so the negative mark stays 0.
            out->integerDigits = 1;
            out->digitCount = static_cast<std::uint16_t>(n);
            out->negative = 0;
            out->approximate = 1;
            std::memcpy(out->digits(), text, n);
            if (target.outLength) {
                *target.outLength = out->byteLength();
            }
            return 0;
        }
        int significant =
            settings.doubleToStringPrecision > 0 ? settings.doubleToStringPrecision : (floating.isFloat ? 7 : 15);
        formatDoubleDigits(floating.value, significant, digits);
    }

    if (tc == ValueClass::DecimalDigits) {
        auto* out = static_cast<DecimalDigitsValue*>(target.data);
        const std::int32_t precision = target.room;
        const std::int32_t scale = target.scale;
        // The target's approximate flag is an input here: a caller that presets it gets the digits
        // without any check of precision and scale. The target must therefore be initialized
        // before the call.
        if (!(digits.approximate || out->approximate || digits.isZero())) {
            if (settings.roundingMode == 1) {
                roundDigitsHalfUp(digits, digits.integerDigits + scale);
            }
            // With precision 5 and scale 2 three integer digits are allowed. The test follows the
            // rounding, because 999.995 rounded to 1000.00 no longer fits.
            if (digits.integerDigits > precision - scale) {
                postOutOfRange();
                return 1;
            }
            // The number of digits that survive the scale: 12.345 has integerDigits 2, scale 2
            // keeps 4 and gives 12.34. For 0.001 keep is 0 and the value becomes zero.
            std::int32_t keep = digits.integerDigits + scale;
            // A negative scale drops integer digits: 1234 with scale -2 would keep just 12. That
            // is out of range, unless the mode is BaseTruncFail, where the truncation report below
            // answers.
            if (scale < 0 && truncationMode != BaseTruncFail && keep < digits.digitCount) {
                postOutOfRange();
                return 1;
            }
            if (keep < digits.digitCount) {
                truncated = true;
                fractionLost = true;
                if (keep <= 0) {
                    digits.setZero();
                } else {
                    digits.digitCount = static_cast<std::uint16_t>(keep);
                    normalizeDecimalDigits(digits);
                }
            }
        }
        // Saved first, because copyValue overwrites the target's flag with that of the source.
        bool preset = out->approximate;
        copyValue(digits, *out);
        out->approximate = digits.approximate || preset;
        if (target.outLength) {
            *target.outLength = out->byteLength();
        }
        return truncated ? reportNumericTruncation(target, truncationMode, flags, fractionLost) : 0;
    }

    if (tc == ValueClass::PackedDecimal) {
        std::size_t length = 0;
        if (packDigits(digits, target.room, target.scale, static_cast<unsigned char*>(target.data), &length,
                       &fractionLost)) {
            return 1;
        }
        if (target.outLength) {
            *target.outLength = length;
        }
        return fractionLost ? reportNumericTruncation(target, truncationMode, flags, true) : 0;
    }

    postMessageError(BaseMsgColumnConversion)->setSqlState(Index::S07006);
    return 1;
}

// ---- dates and times -----------------------------------------------------------------

namespace {

// There is no year 0, so year -1 directly precedes year 1. 399 - year maps -1 to 400 and -5 to
// 404, both leap years, which continues the four-year rhythm backwards.
bool isLeapYear(std::int32_t year) {
    if (year < 0) {
        year = 399 - year;
    }
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

bool readTwo(const char* p, std::uint32_t* value) {
    if (!isDigit(p[0]) || !isDigit(p[1])) {
        return false;
    }
    *value = static_cast<std::uint32_t>((p[0] - '0') * 10 + (p[1] - '0'));
    return true;
}

// Fills just the date, so that a time can be completed to a timestamp without losing its hours.
// The array starts with the day, then the month, then the year.
void today(BaseDateTime& value) {
    std::uint16_t now[7];
    getLocalDateTime(now);
    value.day = now[0];
    value.month = now[1];
    value.year = now[2];
}

// These four mirror the layout callers pass in memory, and the size checks below guard it:
// changing a member or its order would break the copies in readDateTime and storeDateTime.
struct DateStruct {
    std::int16_t year;
    std::uint16_t month, day;
};
struct TimeStruct {
    std::uint16_t hour, minute, second;
};
struct TimeFractionStruct {
    std::uint16_t hour, minute, second, pad;
    std::uint32_t fraction;
};
struct TimestampStruct {
    std::int16_t year;
    std::uint16_t month, day, hour, minute, second;
    std::uint32_t fraction;
};
static_assert(sizeof(DateStruct) == 6 && sizeof(TimeStruct) == 6);
static_assert(sizeof(TimeFractionStruct) == 12 && sizeof(TimestampStruct) == 16);

// Sets just the fields that the source class has and leaves the others as they were. A class not
// named in a case is read as a timestamp of 16 bytes, so callers must pass date and time classes
// alone.
void readDateTime(const BaseCvtSource& s, BaseDateTime& v) {
    switch (s.valueClass) {
    case ValueClass::Date: {
        DateStruct d;
        std::memcpy(&d, s.data, sizeof d);
        v.year = d.year;
        v.month = d.month;
        v.day = d.day;
        break;
    }
    case ValueClass::Time: {
        TimeStruct t;
        std::memcpy(&t, s.data, sizeof t);
        v.hour = t.hour;
        v.minute = t.minute;
        v.second = t.second;
        break;
    }
    case ValueClass::TimeFraction: {
        TimeFractionStruct t;
        std::memcpy(&t, s.data, sizeof t);
        v.hour = t.hour;
        v.minute = t.minute;
        v.second = t.second;
        v.fraction = t.fraction;
        break;
    }
    default: {
        TimestampStruct t;
        std::memcpy(&t, s.data, sizeof t);
        v.year = t.year;
        v.month = t.month;
        v.day = t.day;
        v.hour = t.hour;
        v.minute = t.minute;
        v.second = t.second;
        v.fraction = t.fraction;
        break;
    }
    }
}

// Returns the number of bytes written. The fields are narrowed to 16 bits without a check, so
// their ranges must be settled before.
std::size_t storeDateTime(const BaseDateTime& v, ValueClass c, void* out) {
    switch (c) {
    case ValueClass::Date: {
        DateStruct d{static_cast<std::int16_t>(v.year), static_cast<std::uint16_t>(v.month),
                     static_cast<std::uint16_t>(v.day)};
        std::memcpy(out, &d, sizeof d);
        return sizeof d;
    }
    case ValueClass::Time: {
        TimeStruct t{static_cast<std::uint16_t>(v.hour), static_cast<std::uint16_t>(v.minute),
                     static_cast<std::uint16_t>(v.second)};
        std::memcpy(out, &t, sizeof t);
        return sizeof t;
    }
    case ValueClass::TimeFraction: {
        TimeFractionStruct t{static_cast<std::uint16_t>(v.hour), static_cast<std::uint16_t>(v.minute),
                             static_cast<std::uint16_t>(v.second), 0, v.fraction};
        std::memcpy(out, &t, sizeof t);
        return sizeof t;
    }
    default: {
        TimestampStruct t{static_cast<std::int16_t>(v.year),
                          static_cast<std::uint16_t>(v.month),
                          static_cast<std::uint16_t>(v.day),
                          static_cast<std::uint16_t>(v.hour),
                          static_cast<std::uint16_t>(v.minute),
                          static_cast<std::uint16_t>(v.second),
                          v.fraction};
        std::memcpy(out, &t, sizeof t);
        return sizeof t;
    }
    }
}

// Scales a fraction to nanoseconds: a fraction given with k digits is multiplied by entry 9 - k,
// and k must not exceed 9.
constexpr std::uint32_t powersOfTen[10] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};

} // namespace

// Posts 22007 itself when it refuses a date. Callers that owe a different state discard that error
// and post their own. 2000-02-29 passes and 1900-02-29 does not; with negative years allowed, year
// 0 is still refused.
int validateDate(std::int32_t year, std::uint32_t month, std::uint32_t day, bool negativeYears) {
    bool yearOk = negativeYears ? (year >= -9999 && year <= 9999 && year != 0) : (year >= 1 && year <= 9999);
    bool ok = yearOk && month >= 1 && month <= 12 && day >= 1 && day <= 31;
    if (ok && day == 31 && (month == 4 || month == 6 || month == 9 || month == 11)) {
        ok = false;
    }
    if (ok && month == 2 && (day > 29 || (day == 29 && !isLeapYear(year)))) {
        ok = false;
    }
    if (!ok) {
        postError(Index::S22007);
        return 1;
    }
    return 0;
}

// Looks at the length and the punctuation, not at the digits. It just decides which parser is
// tried, and that parser judges the values.
bool looksLikeTimeText(const char* text, std::size_t length) {
    return length >= 8 && text[2] == ':' && text[5] == ':' &&
           (length == 8 || text[8] == '.' || text[8] == '-' || text[8] == '+');
}

bool looksLikeTimestampText(const char* text, std::size_t length) {
    if (length < 11) {
        return false;
    }
    // Text of 11 to 16 characters passes without a look at its colons, as parseTimestampText
    // completes a short time part. From 17 characters on both colons must be in place.
    if (length >= 17 && (text[13] != ':' || text[16] != ':')) {
        return false;
    }
    return length <= 19 || text[19] == '.' || text[19] == '-' || text[19] == '+';
}

// Always writes two characters, without a terminator. A value too large for them shows as
// asterisks, so the layout of the surrounding text is kept.
void formatTwoDigits(std::uint32_t value, char* out) {
    if (value > 99) {
        std::memcpy(out, "**", 2);
        return;
    }
    out[0] = static_cast<char>('0' + value / 10);
    out[1] = static_cast<char>('0' + value % 10);
}

void formatThreeDigits(std::uint32_t value, char* out) {
    if (value > 999) {
        std::memcpy(out, "***", 3);
        return;
    }
    out[0] = static_cast<char>('0' + value / 100);
    formatTwoDigits(value % 100, out + 1);
}

void formatFourDigits(std::uint32_t value, char* out) {
    if (value > 9999) {
        std::memcpy(out, "****", 4);
        return;
    }
    formatTwoDigits(value / 100, out);
    formatTwoDigits(value % 100, out + 2);
}

// Writes the leading digits of the nine-digit fraction and returns how many. 5000000 nanoseconds
// read 005000000, and a room of 3 gives 005. The rest is cut off, not rounded.
std::size_t formatFraction(std::uint32_t nanoseconds, char* out, std::size_t room) {
    char nine[9];
    if (nanoseconds >= 1000000000u) {
        std::memset(nine, '*', 9);
    } else {
        formatThreeDigits(nanoseconds / 1000000, nine);
        formatThreeDigits(nanoseconds / 1000 % 1000, nine + 3);
        formatThreeDigits(nanoseconds % 1000, nine + 6);
    }
    std::size_t n = room < 9 ? room : 9;
    std::memcpy(out, nine, n);
    return n;
}

int BaseValueConverter::parseDateText(const char* text, std::size_t length, BaseDateTime& out,
                                      std::uint32_t flags) const {
    // A leading minus shifts all positions by one, but just where negative years are allowed.
    // Otherwise the minus is met as the first digit and the text is refused.
    std::size_t at = settings.negativeYears && length && text[0] == '-' ? 1 : 0;
    std::uint32_t century, year, month, day;
    bool read = length >= at + 10 && readTwo(text + at, &century) && readTwo(text + at + 2, &year) &&
                readTwo(text + at + 5, &month) && readTwo(text + at + 8, &day);
    if (read) {
        std::int32_t y = static_cast<std::int32_t>(century * 100 + year);
        if (at) {
            y = -y;
        }
        if (validateDate(y, month, day, settings.negativeYears) == 0) {
            out.year = y;
            out.month = month;
            out.day = day;
            return 0;
        }
        // Replaces the 22007 of validateDate by the state for unreadable text. Without the discard
        // two errors would be left for one value. The output is filled only once the date is
        // accepted.
        discardCurrentError();
    }
    postUnreadable(flags, true);
    return 1;
}

int BaseValueConverter::parseTimeText(const char* text, std::size_t length, BaseDateTime& out, ValueClass targetClass,
                                      std::uint32_t flags, bool report, bool allowHour24, bool* fractionLost) const {
    std::uint32_t hour, minute, second;
    std::uint32_t fraction = 0;
    bool lost = false;
    // Hour, minute and second are read at fixed positions 0, 3 and 6. The largest second comes
    // from the settings; the hour is judged further down, where the fraction is known.
    bool ok = length >= 8 && readTwo(text, &hour) && readTwo(text + 3, &minute) && readTwo(text + 6, &second) &&
              minute <= 59 && second <= settings.largestSecond;
    std::size_t i = 8;
    if (ok && i < length && text[i] == '.') {
        ++i;
        std::size_t used = 0;
        for (; i < length && isDigit(text[i]); ++i) {
            // Nine digits fill the nanoseconds. Further ones are read past, and a non-zero one
            // among them counts as lost.
            if (used < 9) {
                fraction = fraction * 10 + static_cast<std::uint32_t>(text[i] - '0');
                ++used;
            } else if (text[i] != '0') {
                lost = true;
            }
        }
        // ".5" was read as 5 with one digit used and becomes 500000000.
        fraction *= powersOfTen[9 - used];
    }
    // Text after the seconds or fraction is passed over unread if it begins with a sign. Anything
    // else there is refused, unless the target is a plain time.
    if (ok && i < length && text[i] != '-' && text[i] != '+' && targetClass != ValueClass::Time) {
        ok = false;
    }
    // Hour 24 is accepted just as 24:00:00 exactly, and just if the caller allows it.
    // normalizeHour24 later turns it into hour 0.
    if (ok && !(hour < 24 || (hour == 24 && allowHour24 && minute == 0 && second == 0 && fraction == 0))) {
        ok = false;
    }
    if (!ok) {
        postUnreadable(flags, true);
        return 1;
    }
    // A plain time has no place for a fraction, so it is dropped and marked as lost.
    if (targetClass == ValueClass::Time && fraction) {
        lost = true;
        fraction = 0;
    }
    out.hour = hour;
    out.minute = minute;
    out.second = second;
    out.fraction = fraction;
    if (fractionLost) {
        *fractionLost = lost;
    }
    // Callers that pass report as false take the loss from fractionLost and report it by their own
    // truncation mode, which avoids a second message.
    if (lost && report && (isOdbc3(flags) || isParameter(flags))) {
        postWarning(Index::S01S07);
    }
    return 0;
}

int BaseValueConverter::parseTimestampText(const char* text, std::size_t length, BaseDateTime& out, std::uint32_t flags,
                                           bool report, bool* fractionLost) const {
    std::size_t at = settings.negativeYears && length && text[0] == '-' ? 1 : 0;
    // 29 characters hold nine fraction digits, and the sign of a year before 1 is one more.
    if (length >= at + 30 && isParameter(flags) && isOdbc3(flags) && settings.timestampTruncationBehavior != 1) {
        postError(Index::S22008);
        return 1;
    }
    // The date parser gets the sign together with the ten characters of the date and posts its own
    // error, so a message is needed here just for text that is too short.
    if (length < at + 10 || parseDateText(text, at + 10, out, flags)) {
        if (length < at + 10) {
            postUnreadable(flags, true);
        }
        return 1;
    }
    // A short time part is completed from midnight.
    const char* time = text + at + 11;
    std::size_t timeLength = length > at + 11 ? length - at - 11 : 0;
    char completed[8];
    if (timeLength < 8) {
        static const char midnight[] = "00:00:00";
        std::memcpy(completed, time, timeLength);
        // "2024-01-05 10:30" has the time part "10:30". The last three characters of midnight are
        // appended, which gives 10:30:00; a missing time part becomes midnight.
        std::memcpy(completed + timeLength, midnight + timeLength, 8 - timeLength);
        time = completed;
        timeLength = 8;
    }
    return parseTimeText(time, timeLength, out, ValueClass::TimeFraction, flags, report, settings.driverAcceptsHour24,
                         fractionLost);
}

// Turns hour 24 into hour 0, for a timestamp on the following day: 2023-12-31 24:00:00 becomes
// 2024-01-01 00:00:00. Going through the day number takes care of month and year ends. With
// allowHH24 the value is left as it is. Must run before the value is stored.
int BaseValueConverter::normalizeHour24(BaseDateTime& value, ValueClass valueClass) const {
    if (settings.allowHH24) {
        return 0;
    }
    if (valueClass == ValueClass::Time || valueClass == ValueClass::TimeFraction) {
        if (value.hour > 23) {
            value.hour = 0;
        }
    } else if (valueClass == ValueClass::Timestamp && value.hour == 24) {
        std::int32_t year, month, day;
        dayNumberToDate(
            dateToDayNumber(value.year, static_cast<std::int32_t>(value.month), static_cast<std::int32_t>(value.day)) +
                1,
            &year, &month, &day);
        // The day after 9999-12-31 is past the last date a value may hold.
        if (validateDate(year, static_cast<std::uint32_t>(month), static_cast<std::uint32_t>(day),
                         settings.negativeYears)) {
            discardCurrentError();
            postError(Index::S22008);
            return 1;
        }
        value.year = year;
        value.month = static_cast<std::uint32_t>(month);
        value.day = static_cast<std::uint32_t>(day);
        value.hour = 0;
    }
    return 0;
}

// The date and time counterpart of reportNumericTruncation. Here a cut text warns with 01004
// instead of 01S07, and fails with 22001 if it is a parameter.
int BaseValueConverter::reportDateTimeTruncation(const BaseCvtTarget& target, int truncationMode,
                                                 std::uint32_t flags) const {
    if (truncationMode == BaseTruncIgnore) {
        return 0;
    }
    bool text = target.valueClass == ValueClass::Text;
    if (truncationMode == BaseTruncWarn || !isOdbc3(flags)) {
        postWarning(text ? Index::S01004 : Index::S01S07);
        return 0;
    }
    postError(text && isParameter(flags) ? Index::S22001 : Index::S22003);
    return 1;
}

int BaseValueConverter::dateTimeToText(const BaseDateTime& v, ValueClass sourceClass, const BaseCvtTarget& target,
                                       bool* truncated) const {
    // The longest text, with a negative year and nine fraction digits, has 30 characters.
    char text[40];
    std::size_t n = 0;
    const std::size_t room = roomInCharacters(target);
    if (sourceClass == ValueClass::Date || sourceClass == ValueClass::Timestamp) {
        if (v.year < 0) {
            text[n++] = '-';
        }
        formatFourDigits(static_cast<std::uint32_t>(v.year < 0 ? -v.year : v.year), text + n);
        n += 4;
        text[n++] = '-';
        formatTwoDigits(v.month, text + n);
        n += 2;
        text[n++] = '-';
        formatTwoDigits(v.day, text + n);
        n += 2;
        if (sourceClass == ValueClass::Timestamp) {
            text[n++] = ' ';
        }
    }
    if (sourceClass != ValueClass::Date) {
        formatTwoDigits(v.hour, text + n);
        text[n + 2] = ':';
        formatTwoDigits(v.minute, text + n + 3);
        text[n + 5] = ':';
        formatTwoDigits(v.second, text + n + 6);
        n += 8;
    }
    // Date and whole seconds are written completely or not at all. Just the fraction behind them
    // may be shortened, which the rest of the method works out.
    if (n > room) {
        postBufferTooSmall();
        return 1;
    }
    if (sourceClass == ValueClass::Timestamp || sourceClass == ValueClass::TimeFraction) {
        std::int32_t precision = sourceClass == ValueClass::TimeFraction ? 9 : target.scale;
        char nine[9];
        formatFraction(v.fraction, nine, 9);
        std::size_t significant = 9;
        // Counts the digits up to the last non-zero one: 123456000 nanoseconds have 6.
        while (significant && nine[significant - 1] == '0') {
            --significant;
        }
        std::size_t digits = 0;
        if (precision <= 0) {
            *truncated = v.fraction != 0;
        } else if (precision < 9) {
            digits = static_cast<std::size_t>(precision);
            if (significant > digits) {
                digits = significant;
                *truncated = settings.timestampTruncationBehavior != 1;
            }
        } else {
            digits = 9;
            // At full precision, trailing zeros go first when room is short, as this loses
            // nothing. Further digits are given up below and count as a truncation.
            while (digits && n + 1 + digits > room && nine[digits - 1] == '0') {
                --digits;
            }
        }
        if (digits && n + 1 + digits > room) {
            // Room for the whole seconds only: the fraction is cut to what fits.
            digits = room > n + 1 ? room - n - 1 : 0;
            *truncated = true;
        }
        if (digits) {
            text[n++] = '.';
            std::memcpy(text + n, nine, digits);
            n += digits;
        }
    }
    return writeText(text, n, target);
}

// Sorts the pairs into four cases: date or time to number, text to date or time, date or time to
// text or to another such class, and number to date or time. The last three fill value and, except
// for text targets, meet again at the end, where hour 24 is settled and the result stored.
int BaseValueConverter::convertDateTimeValue(const BaseCvtSource& source, const BaseCvtTarget& target,
                                             int truncationMode, std::uint32_t flags) const {
    const ValueClass sc = source.valueClass;
    const ValueClass tc = target.valueClass;
    if (!isDateTimeClass(sc) && !isDateTimeClass(tc)) {
        return convertNumericValue(source, target, truncationMode, flags);
    }
    BaseDateTime value;
    bool truncated = false;

    if (isDateTimeClass(sc) && !isDateTimeClass(tc) && tc != ValueClass::Text) {
        // Numbers of a date: the day number, the seconds of a time, both in one for a timestamp.
        readDateTime(source, value);
        std::int64_t whole = 0;
        double fractional = 0;
        bool isDouble = false;
        if (sc == ValueClass::Date) {
            whole = dateToDayNumber(value.year, static_cast<std::int32_t>(value.month),
                                    static_cast<std::int32_t>(value.day));
        } else if (sc == ValueClass::Time) {
            // A plain time counts in seconds, so 06:00:00 is 21600. The other classes with a time
            // count in days: a timestamp at noon adds 0.5 to its day number, and a TimeFraction of
            // 06:00:00 is 0.25.
            whole = value.hour * 3600 + value.minute * 60 + value.second;
        } else {
            isDouble = true;
            std::int64_t day = sc == ValueClass::Timestamp
                                   ? dateToDayNumber(value.year, static_cast<std::int32_t>(value.month),
                                                     static_cast<std::int32_t>(value.day))
                                   : 0;
            fractional = static_cast<double>(day) +
                         (value.hour * 3600.0 + value.minute * 60.0 + value.second) / 86400.0 +
                         value.fraction / 86400e9;
        }
        // Wraps the number as a source of its own, so range checks, formatting and truncation
        // reports are those of the numeric converter.
        BaseCvtSource number{isDouble ? ValueClass::Double : ValueClass::BigInt, 0,
                             isDouble ? static_cast<const void*>(&fractional) : static_cast<const void*>(&whole), 8};
        return convertNumericValue(number, target, truncationMode, flags);
    }

    if (sc == ValueClass::Text) {
        char narrowed[32];
        const char* text;
        std::size_t length;
        // Other than for numbers, characters outside ASCII become asterisks here, and the parsers
        // refuse those wherever a digit is needed. UTF-16 text of more than 32 characters after
        // trimming is unreadable.
        if (!sourceAscii(source, narrowed, sizeof narrowed, true, &text, &length)) {
            if (source.encoding < 0) {
                postError(Index::SHY000);
            } else {
                postUnreadable(flags, true);
            }
            return 1;
        }
        bool lost = false;
        if (tc == ValueClass::Date) {
            // Text of exactly a date's length is parsed as a date. Longer text is read as a
            // timestamp, and a time other than midnight is then dropped as a truncation.
            if (length == 10 || (settings.negativeYears && length == 11 && text[0] == '-')) {
                if (parseDateText(text, length, value, flags)) {
                    return 1;
                }
            } else {
                if (length < 10) {
                    postUnreadable(flags, true);
                    return 1;
                }
                if (parseTimestampText(text, length, value, flags, false, &lost)) {
                    return 1;
                }
                truncated = value.hour || value.minute || value.second || value.fraction;
            }
        } else if (tc == ValueClass::Time || tc == ValueClass::TimeFraction) {
            // The layout test counts positions from the first digit of the year, so a sign is
            // skipped for it. The parser itself gets the text with its sign.
            const std::size_t sign = settings.negativeYears && length && text[0] == '-' ? 1 : 0;
            if (looksLikeTimeText(text, length)) {
                if (parseTimeText(text, length, value, tc, flags, false, false, &lost)) {
                    return 1;
                }
                truncated = lost;
            } else if (looksLikeTimestampText(text + sign, length - sign)) {
                if (parseTimestampText(text, length, value, flags, false, &lost)) {
                    return 1;
                }
                truncated = lost || (tc == ValueClass::Time && value.fraction);
                if (tc == ValueClass::Time) {
                    value.fraction = 0;
                }
            } else {
                postUnreadable(flags, true);
                return 1;
            }
        } else if (tc == ValueClass::Timestamp) {
            if (length == 10) {
                if (parseDateText(text, length, value, flags)) {
                    return 1;
                }
            } else if (looksLikeTimeText(text, length)) {
                if (parseTimeText(text, length, value, ValueClass::TimeFraction, flags, false, false, &lost)) {
                    return 1;
                }
                // A time alone gets the current local date, and just after the time has been read
                // successfully.
                today(value);
                truncated = lost;
            } else {
                if (parseTimestampText(text, length, value, flags, false, &lost)) {
                    return 1;
                }
                truncated = lost;
            }
        } else {
            postMessageError(BaseMsgColumnConversion)->setSqlState(Index::S07006);
            return 1;
        }
    } else if (isDateTimeClass(sc)) {
        readDateTime(source, value);
        bool hasDate = sc == ValueClass::Date || sc == ValueClass::Timestamp;
        bool hasTime = sc != ValueClass::Date;
        if (tc == ValueClass::Text) {
            // A structure from the caller may hold an impossible date. It is refused with 22008
            // before any text is written, in place of the 22007 that validateDate posts.
            if (hasDate && validateDate(value.year, value.month, value.day, settings.negativeYears)) {
                discardCurrentError();
                postError(Index::S22008);
                return 1;
            }
            if (dateTimeToText(value, sc, target, &truncated)) {
                return 1;
            }
            return truncated ? reportDateTimeTruncation(target, truncationMode, flags) : 0;
        }
        if (tc == ValueClass::Date) {
            if (!hasDate) {
                postMessageError(BaseMsgColumnConversion)->setSqlState(Index::S07006);
                return 1;
            }
            if (value.hour || value.minute || value.second || value.fraction) {
                // An ODBC 3 parameter may not lose its time part, whatever the truncation mode
                // says. In the other cases the time is dropped and reported like any other
                // truncation.
                if (isParameter(flags) && isOdbc3(flags)) {
                    postError(Index::S22008);
                    return 1;
                }
                truncated = true;
            }
        } else if (tc == ValueClass::Time || tc == ValueClass::TimeFraction) {
            if (!hasTime) {
                postMessageError(BaseMsgColumnConversion)->setSqlState(Index::S07006);
                return 1;
            }
            if (tc == ValueClass::Time && value.fraction) {
                truncated = true;
                value.fraction = 0;
            }
        } else if (tc == ValueClass::Timestamp) {
            if (!hasDate) {
                today(value);
            }
            // For this target room carries a precision. Values from 0 to 8 are fraction digits,
            // and negative ones demand zero seconds, -4 zero minutes as well.
            if (sc == ValueClass::Timestamp && target.room >= -4 && target.room <= 8) {
                std::int32_t p = target.room;
                bool exact = p >= 0 ? value.fraction % powersOfTen[9 - p] == 0
                                    : value.fraction == 0 && value.second == 0 && (p != -4 || value.minute == 0);
                if (!exact) {
                    if (settings.timestampTruncationBehavior != 1) {
                        postError(Index::S22008);
                        return 1;
                    }
                    if (p >= 0) {
                        // With precision 3 the remainder is taken by 10^6, so 123456789
                        // nanoseconds become 123000000. Nothing is reported here, as truncated
                        // stays unset.
                        value.fraction -= value.fraction % powersOfTen[9 - p];
                    }
                }
            }
        }
    } else {
        // A number as a day number, seconds of a day, or both.
        double number;
        std::size_t ignored;
        // The numeric converter turns any number, including decimals, into a double, so just one
        // form has to be split into a date and a time. Its precision loss is ignored on purpose of
        // the mode passed.
        BaseCvtTarget asDouble{ValueClass::Double, 0, &number, &ignored, 0, 0};
        if (convertNumericValue(source, asDouble, BaseTruncIgnore, flags)) {
            return 1;
        }
        // Day numbers must fit the 32-bit argument of dayNumberToDate, and seconds must stay
        // within one day.
        double limit = tc == ValueClass::Date || tc == ValueClass::Timestamp ? 2147483648.0 : 86400.0;
        // Written as a negated condition so that a NaN, for which each comparison is false, is
        // refused too.
        if (!(number >= 0 && number < limit)) {
            postOutOfRange();
            return 1;
        }
        double seconds = number;
        if (tc == ValueClass::Date || tc == ValueClass::Timestamp) {
            double day = std::floor(number);
            std::int32_t year, month, dayOfMonth;
            dayNumberToDate(static_cast<std::int32_t>(day), &year, &month, &dayOfMonth);
            // Day numbers run on past 9999 and, without negative years, start before year 1.
            if (validateDate(year, static_cast<std::uint32_t>(month), static_cast<std::uint32_t>(dayOfMonth),
                             settings.negativeYears)) {
                discardCurrentError();
                postOutOfRange();
                return 1;
            }
            value.year = year;
            value.month = static_cast<std::uint32_t>(month);
            value.day = static_cast<std::uint32_t>(dayOfMonth);
            // The part behind the point is the share of a day: 0.25 gives 21600 seconds, which is
            // 06:00:00. For a time target the number already is seconds, so 3661 reads 01:01:01.
            seconds = (number - day) * 86400.0;
            if (tc == ValueClass::Date) {
                seconds = 0;
            }
        }
        auto whole = static_cast<std::uint32_t>(seconds);
        value.hour = whole / 3600;
        value.minute = whole / 60 % 60;
        value.second = whole % 60;
        if (tc == ValueClass::Timestamp || tc == ValueClass::TimeFraction) {
            value.fraction = static_cast<std::uint32_t>((seconds - whole) * 1e9);
        }
    }

    // Comes after all the branches that fill value and before storing, because each of them may
    // leave hour 24 behind.
    if (normalizeHour24(value, tc)) {
        return 1;
    }
    std::size_t length = storeDateTime(value, tc, target.data);
    if (target.outLength) {
        *target.outLength = length;
    }
    return truncated ? reportDateTimeTruncation(target, truncationMode, flags) : 0;
}

// ---- intervals -----------------------------------------------------------------------

namespace {

// The fields from the largest: their mask bit, the separator that precedes them, their
// upper bound when not leading, and their size in the smallest unit of their kind.
struct IntervalField {
    std::uint32_t bit;
    char separator;
    // Zero for year and day, which can stand just in the leading place, where the limit is not
    // applied.
    std::uint32_t limit;
    // Months for the year and month fields, seconds for the others. The two kinds must therefore
    // not be added together.
    std::uint64_t unit;
};
// The order matters: parsing, printing and converting all walk this table from the largest field
// to the smallest. formatIntervalLiteral also pairs it by position with its list of names.
constexpr IntervalField intervalFields[] = {
    {BaseIntervalYear, 0, 0, 12},      {BaseIntervalMonth, '-', 11, 1},   {BaseIntervalDay, 0, 0, 86400},
    {BaseIntervalHour, ' ', 23, 3600}, {BaseIntervalMinute, ':', 59, 60}, {BaseIntervalSecond, ':', 59, 1},
};

// The year and month fields share their memory with the day and time fields, so the bit must
// belong to the kind of interval that the structure holds.
std::uint32_t* fieldOf(SQL_INTERVAL_STRUCT& v, std::uint32_t bit) {
    switch (bit) {
    case BaseIntervalYear:
        return reinterpret_cast<std::uint32_t*>(&v.intval.year_month.year);
    case BaseIntervalMonth:
        return reinterpret_cast<std::uint32_t*>(&v.intval.year_month.month);
    case BaseIntervalDay:
        return reinterpret_cast<std::uint32_t*>(&v.intval.day_second.day);
    case BaseIntervalHour:
        return reinterpret_cast<std::uint32_t*>(&v.intval.day_second.hour);
    case BaseIntervalMinute:
        return reinterpret_cast<std::uint32_t*>(&v.intval.day_second.minute);
    default:
        return reinterpret_cast<std::uint32_t*>(&v.intval.day_second.second);
    }
}
std::uint32_t fieldValue(const SQL_INTERVAL_STRUCT& v, std::uint32_t bit) {
    return *fieldOf(const_cast<SQL_INTERVAL_STRUCT&>(v), bit);
}

bool readField(const char* text, std::size_t length, std::size_t& i, std::uint32_t* value) {
    // Blanks before a number are skipped, so "3  04" is readable too. At least one digit must
    // follow, and a number beyond 32 bits is refused before it can wrap.
    while (i < length && text[i] == ' ') {
        ++i;
    }
    std::size_t start = i;
    std::uint64_t v = 0;
    while (i < length && isDigit(text[i])) {
        v = v * 10 + static_cast<std::uint64_t>(text[i] - '0');
        if (v > 4294967295u) {
            return false;
        }
        ++i;
    }
    *value = static_cast<std::uint32_t>(v);
    return i > start;
}

} // namespace

// Accepts a full literal or the bare fields. For a day to second interval, "3 04:05:06.5" gives 3
// days, 4 hours, 5 minutes, 6 seconds and a fraction of 500000000. The code, not the text, decides
// which fields are expected. On failure the output may be partly filled.
int parseIntervalText(int code, const char* text, std::size_t length, SQL_INTERVAL_STRUCT& out) {
    int kind;
    std::uint32_t mask;
    if (intervalFieldMask(code, &kind, &mask)) {
        postError(Index::S22018);
        return 1;
    }
    std::memset(&out, 0, sizeof out);
    out.interval_type = static_cast<SQLINTERVAL>(code);
    trimNarrow(text, length, 0);
    std::size_t i = 0;
    const void* quote = std::memchr(text, '\'', length);
    bool quoted = quote != nullptr;
    // What stands before the opening quote is skipped without being checked, and reading starts
    // right behind it.
    if (quoted) {
        i = static_cast<std::size_t>(static_cast<const char*>(quote) - text) + 1;
    }
    while (i < length && text[i] == ' ') {
        ++i;
    }
    if (i < length && (text[i] == '+' || text[i] == '-')) {
        out.interval_sign = text[i] == '-' ? SQL_TRUE : SQL_FALSE;
        ++i;
    }
    bool leading = true;
    bool outOfRange = false;
    for (const IntervalField& field : intervalFields) {
        if (!(mask & field.bit)) {
            continue;
        }
        if (!leading) {
            // The separator belongs to the field that follows it, and the leading field has none:
            // in a minute to second interval the text starts with the minutes and the first colon
            // comes before the seconds.
            if (i >= length || text[i] != field.separator) {
                postError(Index::S22018);
                return 1;
            }
            ++i;
        }
        std::uint32_t v;
        if (!readField(text, length, i, &v)) {
            postError(Index::S22018);
            return 1;
        }
        if (!leading && v > field.limit) {
            // Noted but not reported yet, so that text which turns out malformed later on is still
            // answered with 22018 and not with 22015. The leading field may be of any size here,
            // such as 100 hours.
            outOfRange = true;
        }
        *fieldOf(out, field.bit) = v;
        leading = false;
    }
    if ((mask & BaseIntervalSecond) && i < length && text[i] == '.') {
        ++i;
        std::uint32_t fraction = 0;
        std::size_t used = 0;
        while (i < length && isDigit(text[i])) {
            // A tenth fraction digit is refused even if it is a zero, because nanoseconds hold
            // nine.
            if (used == 9) {
                postError(Index::S22018);
                return 1;
            }
            fraction = fraction * 10 + static_cast<std::uint32_t>(text[i] - '0');
            ++used;
            ++i;
        }
        out.intval.day_second.fraction = fraction * powersOfTen[9 - used];
    }
    while (i < length && text[i] == ' ') {
        ++i;
    }
    // Quoted text must end at its closing quote, and what follows that is not looked at. Unquoted
    // text must be used up completely.
    if (quoted ? (i >= length || text[i] != '\'') : i != length) {
        postError(Index::S22018);
        return 1;
    }
    if (outOfRange) {
        postError(Index::S22015);
        return 1;
    }
    return 0;
}

// Builds the literal in a local buffer and copies it at the end, so out is untouched on failure.
// Days 3, hours 4 and minutes 5 with leading precision 2 read INTERVAL '3 04:05' DAY(2) TO MINUTE.
// No terminator is written, and outLength must not be null.
int formatIntervalLiteral(int code, const SQL_INTERVAL_STRUCT& value, char* out, std::size_t room,
                          std::size_t* outLength, int leadingPrecision, int fractionPrecision) {
    int kind;
    std::uint32_t mask;
    if (intervalFieldMask(code, &kind, &mask)) {
        postError(Index::S22015);
        return 1;
    }
    char text[128];
    std::size_t n = 0;
    auto put = [&](const char* s) {
        std::size_t k = std::strlen(s);
        std::memcpy(text + n, s, k);
        n += k;
    };
    auto putNumber = [&](std::uint32_t v) {
        auto r = std::to_chars(text + n, text + sizeof text, v);
        n = static_cast<std::size_t>(r.ptr - text);
    };
    put("INTERVAL '");
    if (value.interval_sign == SQL_TRUE) {
        put("-");
    }
    bool leading = true;
    const char* names[6] = {"YEAR", "MONTH", "DAY", "HOUR", "MINUTE", "SECOND"};
    const char* first = nullptr;
    const char* last = nullptr;
    for (std::size_t f = 0; f < 6; ++f) {
        const IntervalField& field = intervalFields[f];
        if (!(mask & field.bit)) {
            continue;
        }
        std::uint32_t v = fieldValue(value, field.bit);
        if (leading) {
            putNumber(v);
            first = names[f];
        } else {
            // Must be checked before printing, since two characters is all that a field behind the
            // leading one gets.
            if (v > field.limit) {
                postError(Index::S22015);
                return 1;
            }
            text[n++] = field.separator;
            formatTwoDigits(v, text + n);
            n += 2;
            last = names[f];
        }
        leading = false;
    }
    if ((mask & BaseIntervalSecond) && fractionPrecision > 0) {
        std::uint32_t fraction = value.intval.day_second.fraction;
        if (fraction > 999999999u) {
            postError(Index::S22015);
            return 1;
        }
        text[n++] = '.';
        // The fraction is cut to the precision, not rounded: 987654321 with precision 3 prints
        // .987.
        n +=
            formatFraction(fraction, text + n, static_cast<std::size_t>(fractionPrecision < 9 ? fractionPrecision : 9));
    }
    put("' ");
    put(first);
    put("(");
    putNumber(static_cast<std::uint32_t>(leadingPrecision));
    // last stays null for an interval of a single field, which then ends behind its leading
    // precision, as in INTERVAL '15' MONTH(3).
    if (last) {
        put(") TO ");
        put(last);
        if (mask & BaseIntervalSecond) {
            put("(");
            putNumber(static_cast<std::uint32_t>(fractionPrecision));
            put(")");
        }
    } else {
        put(")");
    }
    if (n > room) {
        postBufferTooSmall();
        return 1;
    }
    std::memcpy(out, text, n);
    *outLength = n;
    return 0;
}

// Adds up the source in the smallest unit of its kind and deals it out again to the target's
// fields. 1 day and 2 hours are 93600 seconds, which makes 26 hours and 0 minutes as hour to
// minute. An unknown code or a mix of the two kinds returns 1 without posting anything here.
int convertIntervalValue(int fromCode, const SQL_INTERVAL_STRUCT& from, int toCode, SQL_INTERVAL_STRUCT& to) {
    int fromKind, toKind;
    std::uint32_t fromMask, toMask;
    if (intervalFieldMask(fromCode, &fromKind, &fromMask) || intervalFieldMask(toCode, &toKind, &toMask) ||
        fromKind != toKind) {
        return 1;
    }
    std::uint64_t total = 0;
    for (const IntervalField& field : intervalFields) {
        if (fromMask & field.bit) {
            total += fieldValue(from, field.bit) * field.unit;
        }
    }
    SQL_INTERVAL_STRUCT result;
    std::memset(&result, 0, sizeof result);
    result.interval_type = static_cast<SQLINTERVAL>(toCode);
    result.interval_sign = from.interval_sign;
    for (const IntervalField& field : intervalFields) {
        if (!(toMask & field.bit)) {
            continue;
        }
        // Each field takes as much as it can and leaves the rest to the smaller ones, so a field
        // behind the leading one stays within its limit by itself. The leading one can outgrow 32
        // bits when large days become seconds.
        std::uint64_t v = total / field.unit;
        if (v > 4294967295u) {
            postError(Index::S22015);
            return 1;
        }
        *fieldOf(result, field.bit) = static_cast<std::uint32_t>(v);
        total -= v * field.unit;
    }
    // What the smallest target field cannot express is dropped with a warning: 100 minutes as
    // hours give 1 and leave 2400 seconds over.
    bool remainder = total != 0;
    if ((fromMask & BaseIntervalSecond) && fromKind == BaseIntervalDayTime) {
        if (toMask & BaseIntervalSecond) {
            // Fractions of a second take no part in the total. They are carried over unchanged if
            // the target has seconds, and otherwise count as dropped when not zero.
            result.intval.day_second.fraction = from.intval.day_second.fraction;
        } else if (from.intval.day_second.fraction) {
            remainder = true;
        }
    }
    // Assigned at the end, so to may be the same structure as from and keeps its old value on
    // failure.
    to = result;
    if (remainder) {
        postWarning(Index::S01S07);
    }
    return 0;
}
