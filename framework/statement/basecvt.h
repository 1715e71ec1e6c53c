// Conversions between value classes: exact decimal arithmetic, the text forms of numbers,
// dates, times, timestamps and intervals, and the range and truncation rules.
//
// Everything here runs on the fetch path of every row: nothing allocates, nothing reads a
// locale, and all digits are written by hand or by std::to_chars where its output is exact.
// Failures post one record into the thread's current error list and return 1; warnings
// return 0.
//
// Text in an encoding that is not a superset of ASCII (a negative encoding number) is not
// read here: the caller converts it to UTF-8 first and passes 106, and converts a text
// result back.
#pragma once

#include "basevalue.h"

#include <cstddef>
#include <cstdint>

// The connection's and the statement's settings that shape a conversion.
struct BaseCvtSettings {
    bool allowHH24 = false; // hour 24 is kept rather than moved to the next day
    bool driverAcceptsHour24 = false; // timestamp text may carry hour 24
    int timestampTruncationBehavior = 0; // 1: lost timestamp fraction digits are no failure
    bool columnSizeAsCharacter = false; // a UTF-16 room already counts characters
    int roundingMode = 0; // 1: exact decimals are rounded half up at the scale
    int doubleToStringPrecision = 0; // significant digits of a double as text; 0 = not set
    bool unpaddedFraction = false; // the statement leaves fractions unpadded to the scale
    std::uint16_t largestSecond = 59; // 61 when the driver allows leap seconds
    bool negativeYears = false;
};

// A source value: its class, encoding (text only), bytes, and the scale of a packed decimal.
struct BaseCvtSource {
    ValueClass valueClass;
    std::int32_t encoding;
    const void* data;
    std::size_t length;
    std::int32_t scale = 0;
};

// A target: class, encoding (text only), buffer and the out length in bytes. room is the
// buffer room in bytes for text, the most digits for class 12, the precision for packed
// decimal and for timestamps (9 or more: no limit); scale the digits after the point (for a
// text timestamp, the fraction precision). A class-12 target's approximate field is read
// before it is written: a caller that sets it asks for the value unchanged.
struct BaseCvtTarget {
    ValueClass valueClass;
    std::int32_t encoding;
    void* data;
    std::size_t* outLength;
    std::int32_t room;
    std::int32_t scale = 0;
};

// A date and a time of day with a fraction in nanoseconds: the working form of every
// date/time conversion.
struct BaseDateTime {
    std::int32_t year = 0;
    std::uint32_t month = 0, day = 0, hour = 0, minute = 0, second = 0, fraction = 0;
};

class BaseValueConverter {
public:
    explicit BaseValueConverter(const BaseCvtSettings& settings) : settings(settings) {}

    // Any numeric, text or date/time value into any numeric or text class.
    int convertNumericValue(const BaseCvtSource& source, const BaseCvtTarget& target, int truncationMode,
                            std::uint32_t flags) const;
    // Into and out of the date, time, timestamp and time-with-fraction classes; other pairs
    // go to convertNumericValue.
    int convertDateTimeValue(const BaseCvtSource& source, const BaseCvtTarget& target, int truncationMode,
                             std::uint32_t flags) const;

    // Fixed positions: year 0-3 (after a '-' when negative years are allowed), month 5-6,
    // day 8-9. A failure is 22018 under ODBC 3 and 22008 under ODBC 2.
    int parseDateText(const char* text, std::size_t length, BaseDateTime& out, std::uint32_t flags) const;
    // Two digits each at 0, 3 and 6, then an optional fraction; targetClass Time or
    // TimeFraction. Sets *fractionLost when non-zero digits could not be kept; reports it
    // as 01S07 when report is set and the behaviour is ODBC 3 or the value is a parameter.
    int parseTimeText(const char* text, std::size_t length, BaseDateTime& out, ValueClass targetClass,
                      std::uint32_t flags, bool report, bool allowHour24, bool* fractionLost) const;
    int parseTimestampText(const char* text, std::size_t length, BaseDateTime& out, std::uint32_t flags, bool report,
                           bool* fractionLost) const;
    // Hour 24 moves to 00:00 of the next day (a timestamp) or to hour 0 (a time) unless
    // AllowHH24 is on. A next day past the last date posts 22008 and returns 1.
    int normalizeHour24(BaseDateTime& value, ValueClass valueClass) const;

private:
    int writeText(const char* ascii, std::size_t length, const BaseCvtTarget& target) const;
    int reportNumericTruncation(const BaseCvtTarget& target, int truncationMode, std::uint32_t flags,
                                bool fractionLost) const;
    int reportDateTimeTruncation(const BaseCvtTarget& target, int truncationMode, std::uint32_t flags) const;
    int dateTimeToText(const BaseDateTime& value, ValueClass sourceClass, const BaseCvtTarget& target,
                       bool* truncated) const;

    BaseCvtSettings settings;
};

// 0 when the date exists: year 1 to 9999 (or -9999 to 9999 without 0 when negative years
// are allowed), month 1 to 12, the day within its month. Else posts 22007 and returns 1.
int validateDate(std::int32_t year, std::uint32_t month, std::uint32_t day, bool negativeYears);
bool looksLikeTimeText(const char* text, std::size_t length);
bool looksLikeTimestampText(const char* text, std::size_t length);

// A number as 2, 3 or 4 ASCII digits with leading zeros; too large a number is asterisks.
void formatTwoDigits(std::uint32_t value, char* out);
void formatThreeDigits(std::uint32_t value, char* out);
void formatFourDigits(std::uint32_t value, char* out);
// Nanoseconds as up to nine digits with leading zeros (at most room); 1000000000 or more is
// nine asterisks. Returns the digits written.
std::size_t formatFraction(std::uint32_t nanoseconds, char* out, std::size_t room);

// The special values of floating-point data.
enum class BaseFloatKind { Finite, Infinity, QuietNaN, SignalingNaN };
BaseFloatKind classifyDouble(double value);
BaseFloatKind classifyFloat(float value);

// The value rounded half up, on its exact binary value, to the given number of significant
// digits (at most 17), trailing zeros dropped. Marks the result approximate; zero is "0",
// negative zero "0" with the negative flag. Only for finite values.
void formatDoubleDigits(double value, int significantDigits, DecimalDigitsValue& out);

// Reads number text (ASCII): blanks, a sign, digits with at most one point, an exponent of
// at most 5 digits. 0, or 1 after posting 22018.
int parseDecimalText(const char* text, std::size_t length, DecimalDigitsValue& out);

// Number text cut where no digit but zeros is left reads zero, and zero has no sign: the
// sign goes, and a cut that left no digit at all reads 0. The length of the text.
std::size_t unsignedWhenZero(char* text, std::size_t n);

// Exact digits as the converter writes them into a text target of room characters with
// the given scale and padding, when the whole text fits: its length. 0 when it does not
// fit (nothing is posted; the converter then decides what a cut or a missing room is).
std::size_t decimalDigitsWholeText(const DecimalDigitsValue& value, char* out, std::size_t room, std::int32_t scale,
                                   bool pad);

// Up to 39 digits as a little-endian 128-bit integer; 2^128 or more posts 22003 (6071).
int decimalDigitsToMantissa(const char* digits, std::size_t count, unsigned char out[16]);
// A little-endian unsigned integer as decimal text with a terminator; returns the length.
std::size_t mantissaToDecimalText(const unsigned char* bytes, std::size_t byteCount, char* out);

// Intervals: the interval code of the text's type (1 to 13).
int parseIntervalText(int code, const char* text, std::size_t length, SQL_INTERVAL_STRUCT& out);
// "INTERVAL '...' qualifier" into out (room bytes, no terminator); *outLength the length.
int formatIntervalLiteral(int code, const SQL_INTERVAL_STRUCT& value, char* out, std::size_t room,
                          std::size_t* outLength, int leadingPrecision, int fractionPrecision);
// Between two codes of the same kind; a remainder no target field holds is 01S07.
int convertIntervalValue(int fromCode, const SQL_INTERVAL_STRUCT& from, int toCode, SQL_INTERVAL_STRUCT& to);
