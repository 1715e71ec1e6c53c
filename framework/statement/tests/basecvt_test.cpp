/*
 * Tests conversion between ODBC value classes (integers, doubles, exact digits, text, dates,
 * times) and the free functions for digits, mantissas and intervals. A typical test points a
 * BaseCvtSource and a BaseCvtTarget at local memory, runs convertNumericValue or
 * convertDateTimeValue, and checks return code, posted state and bytes written. The Converter
 * fixture holds the settings and works with an error list: settings are changed before converter()
 * is called, and result() reads and empties the list, so it must follow a conversion before the
 * next one posts. Expected floating-point digits come from separate long arithmetic written here.
 */
#include "basecvt.h"

#include "zutesthelp.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Direction and ODBC version are combined because both change the expected outcome. Cutting
// "123.456" to an integer with BaseTruncFail is 22001 for Param3, 22003 for Column3, and just a
// 01S07 warning for Param2 and Column2.
constexpr std::uint32_t Column3 = BaseCvtColumn | BaseCvtOdbc3;
constexpr std::uint32_t Column2 = BaseCvtColumn | BaseCvtOdbc2;
constexpr std::uint32_t Param3 = BaseCvtParameter | BaseCvtOdbc3;
constexpr std::uint32_t Param2 = BaseCvtParameter | BaseCvtOdbc2;

std::string stateOf(ZuError* record) {
    // Six elements are handed over but five are copied, so the last one never reaches the string.
    // Narrowing char16_t to char loses nothing because an SQLSTATE consists of ASCII digits and
    // capital letters.
    char16_t state[6];
    record->effectiveSqlState(state);
    return std::string(state, state + 5);
}

// "" when nothing was posted, else the one record's state, with "!" after a warning's.
std::string posted(ZuErrorList& list) {
    if (list.count == 0) {
        return "";
    }
    // EXPECT is used because an ASSERT cannot appear in a function that returns a value. With two
    // records the test is marked failed here, and the state of the first one is still returned.
    EXPECT_EQ(list.count, 1u);
    ZuError* record = list.at(0);
    return stateOf(record) + (record->isWarning() ? "!" : "");
}

// The source points into the string's own bytes, so the string must outlive the conversion. Tests
// therefore hold it in a local or a table row, or pass a temporary that lives until the end of the
// full expression containing the call.
BaseCvtSource text(const std::string& s) { return {ValueClass::Text, BaseEncodingUtf8, s.data(), s.size()}; }

// Fixture for tests that go through BaseValueConverter. The error list named list is inherited,
// and records posted by a conversion are expected to arrive in it.
class Converter : public CurrentListTest {
protected:
    BaseCvtSettings settings;
    // A new converter is built from the current settings at each call, which lets a loop change a
    // setting per row and see it in the next conversion.
    BaseValueConverter converter() const { return BaseValueConverter(settings); }
    // The list is emptied after it is read. Without that, a second conversion in the same test
    // would find the earlier record still there, and the count check in posted() would fail.
    std::string result() {
        std::string r = posted(list);
        list.clear();
        return r;
    }
};

// ---- text to integers ----------------------------------------------------------------

struct IntegerCase {
    const char* text;
    ValueClass target;
    int mode;
    std::uint32_t flags;
    // A warning still counts as success: 0 goes with "" or a state marked "!", and 1 goes with an
    // error state.
    int rc;
    // Compared as a signed 64-bit pattern, so the largest UBigInt, 18446744073709551615, is
    // written here as -1. Rows with rc 1 do not have this value checked.
    std::int64_t value;
    // In the notation of posted(): "" for no record, "22018" for an error, "01S07!" for a warning.
    const char* state;
};

// GoogleTest finds this overload by the argument's namespace and uses it to describe a row in
// failure output, instead of dumping the bytes of the structure.
void PrintTo(const IntegerCase& c, std::ostream* os) { *os << '"' << c.text << "\" " << static_cast<int>(c.target); }

// The text spelt out, the class it is read into, and the mode and kind of value where they are
// not a warning for a column under ODBC 3: "Minus12Point5_SmallInt_Ignore", "12a_Integer_Column2".
std::string integerName(const IntegerCase& c) {
    // GoogleTest accepts only letters, digits and underscores in parameter names, and wants them
    // unique. The empty text gets a word of its own so that its row does not begin with the bare
    // class suffix.
    std::string name = *c.text ? "" : "Empty";
    for (const char* p = c.text; *p; ++p) {
        switch (*p) {
        case '-':
            name += "Minus";
            break;
        case '+':
            name += "Plus";
            break;
        case '.':
            name += "Point";
            break;
        case ' ':
            name += "Blank";
            break;
        default:
            // Other characters go into the name unchanged, which suits the digits and letters used
            // in the table. A new row containing, say, a slash needs a case of its own above, or
            // the name becomes invalid.
            name += *p;
        }
    }
    switch (c.target) {
    case ValueClass::Bit:
        name += "_Bit";
        break;
    case ValueClass::TinyInt:
        name += "_TinyInt";
        break;
    case ValueClass::UTinyInt:
        name += "_UTinyInt";
        break;
    case ValueClass::SmallInt:
        name += "_SmallInt";
        break;
    case ValueClass::USmallInt:
        name += "_USmallInt";
        break;
    case ValueClass::Integer:
        name += "_Integer";
        break;
    case ValueClass::UInteger:
        name += "_UInteger";
        break;
    case ValueClass::BigInt:
        name += "_BigInt";
        break;
    case ValueClass::UBigInt:
        name += "_UBigInt";
        break;
    default:
        // A class without its own case still gives a usable name, built from its numeric value.
        name += "_Class" + std::to_string(static_cast<int>(c.target));
    }
    // Suffixes appear only for what differs from a warning for an ODBC 3 column. They keep names
    // apart where the text and class repeat: " -12.50 " read as SmallInt occurs once with
    // BaseTruncWarn and once with BaseTruncIgnore.
    name += c.mode == BaseTruncIgnore ? "_Ignore" : c.mode == BaseTruncFail ? "_Fail" : "";
    name += c.flags == Column2 ? "_Column2" : c.flags == Param3 ? "_Param3" : c.flags == Param2 ? "_Param2" : "";
    return name;
}

// Widens the stored integer to 64 bits by its class, so one comparison serves the whole table. The
// wider classes are copied with memcpy because a byte buffer promises no alignment for them.
std::int64_t readBack(const unsigned char* buffer, ValueClass c) {
    switch (c) {
    case ValueClass::Bit:
    case ValueClass::UTinyInt:
        return buffer[0];
    case ValueClass::TinyInt:
        // The cast restores the sign: byte 0x80 must come back as -128, whereas the unsigned
        // classes above would read it as 128.
        return static_cast<std::int8_t>(buffer[0]);
    case ValueClass::SmallInt: {
        std::int16_t v;
        std::memcpy(&v, buffer, 2);
        return v;
    }
    case ValueClass::USmallInt: {
        std::uint16_t v;
        std::memcpy(&v, buffer, 2);
        return v;
    }
    case ValueClass::Integer: {
        std::int32_t v;
        std::memcpy(&v, buffer, 4);
        return v;
    }
    case ValueClass::UInteger: {
        std::uint32_t v;
        std::memcpy(&v, buffer, 4);
        return v;
    }
    // BigInt and UBigInt both end up here. An unsigned value above the signed maximum therefore
    // comes back negative, matching the way the table writes it.
    default: {
        std::int64_t v;
        std::memcpy(&v, buffer, 8);
        return v;
    }
    }
}

// Malformed text is 22018 and a well-formed number that does not fit is 22003. An exponent can be
// either: "1e32767" is read and found too large, "1e123456" is refused as text, and "1e-32768"
// becomes 0 with a warning. Range is judged after the fraction is cut, so "-0.5" fits an unsigned
// class as 0 while "-1" does not. Lost digits are reported only when they are not zeros:
// "000120.000" posts nothing. The 123 beside a return code of 1 is not compared.
const IntegerCase integerCases[] = {
    {" -12.50 ", ValueClass::SmallInt, BaseTruncWarn, Column3, 0, -12, "01S07!"},
    {" -12.50 ", ValueClass::SmallInt, BaseTruncIgnore, Column3, 0, -12, ""},
    {"1e3", ValueClass::Integer, BaseTruncWarn, Column3, 0, 1000, ""},
    {"1.5E+2", ValueClass::Integer, BaseTruncWarn, Column3, 0, 150, ""},
    {"12a", ValueClass::Integer, BaseTruncWarn, Column3, 1, 0, "22018"},
    {"12a", ValueClass::Integer, BaseTruncWarn, Column2, 1, 0, "22018"},
    {"", ValueClass::Integer, BaseTruncWarn, Column3, 1, 0, "22018"},
    {"-", ValueClass::Integer, BaseTruncWarn, Column3, 1, 0, "22018"},
    {".", ValueClass::Integer, BaseTruncWarn, Column3, 1, 0, "22018"},
    {"1.2.3", ValueClass::Integer, BaseTruncWarn, Column3, 1, 0, "22018"},
    {"1e", ValueClass::Integer, BaseTruncWarn, Column3, 1, 0, "22018"},
    {"1e123456", ValueClass::Integer, BaseTruncWarn, Column3, 1, 0, "22018"},
    {"1 2", ValueClass::Integer, BaseTruncWarn, Column3, 1, 0, "22018"},
    {"1e32767", ValueClass::Integer, BaseTruncWarn, Column3, 1, 0, "22003"},
    {"1e-32768", ValueClass::Integer, BaseTruncWarn, Column3, 0, 0, "01S07!"},
    {"4294967296", ValueClass::UInteger, BaseTruncWarn, Column3, 1, 0, "22003"},
    {"-1", ValueClass::UTinyInt, BaseTruncWarn, Column3, 1, 0, "22003"},
    {"-0", ValueClass::UTinyInt, BaseTruncWarn, Column3, 0, 0, ""},
    {"-0.5", ValueClass::UTinyInt, BaseTruncWarn, Column3, 0, 0, "01S07!"},
    {"123.4", ValueClass::Integer, BaseTruncWarn, Column3, 0, 123, "01S07!"},
    {".5", ValueClass::Integer, BaseTruncWarn, Column3, 0, 0, "01S07!"},
    {"-.05", ValueClass::Integer, BaseTruncWarn, Column3, 0, 0, "01S07!"},
    {"000120.000", ValueClass::Integer, BaseTruncWarn, Column3, 0, 120, ""},
    {"2", ValueClass::Bit, BaseTruncWarn, Column3, 1, 0, "22003"},
    {"1.5", ValueClass::Bit, BaseTruncWarn, Column3, 0, 1, "01S07!"},
    // The truncation modes: ignored, a warning, or an error under ODBC 3 only.
    {"123.456", ValueClass::Integer, BaseTruncIgnore, Param3, 0, 123, ""},
    {"123.456", ValueClass::Integer, BaseTruncWarn, Param3, 0, 123, "01S07!"},
    {"123.456", ValueClass::Integer, BaseTruncFail, Param2, 0, 123, "01S07!"},
    {"123.456", ValueClass::Integer, BaseTruncFail, Column2, 0, 123, "01S07!"},
    {"123.456", ValueClass::Integer, BaseTruncFail, Param3, 1, 123, "22001"},
    {"123.456", ValueClass::Integer, BaseTruncFail, Column3, 1, 123, "22003"},
    // The limits of every integer class and one step beyond them.
    {"-128", ValueClass::TinyInt, 1, Column3, 0, -128, ""},
    {"127", ValueClass::TinyInt, 1, Column3, 0, 127, ""},
    {"-129", ValueClass::TinyInt, 1, Column3, 1, 0, "22003"},
    {"128", ValueClass::TinyInt, 1, Column3, 1, 0, "22003"},
    {"255", ValueClass::UTinyInt, 1, Column3, 0, 255, ""},
    {"256", ValueClass::UTinyInt, 1, Column3, 1, 0, "22003"},
    {"-32768", ValueClass::SmallInt, 1, Column3, 0, -32768, ""},
    {"32767", ValueClass::SmallInt, 1, Column3, 0, 32767, ""},
    {"-32769", ValueClass::SmallInt, 1, Column3, 1, 0, "22003"},
    {"32768", ValueClass::SmallInt, 1, Column3, 1, 0, "22003"},
    {"65535", ValueClass::USmallInt, 1, Column3, 0, 65535, ""},
    {"65536", ValueClass::USmallInt, 1, Column3, 1, 0, "22003"},
    {"-1", ValueClass::USmallInt, 1, Column3, 1, 0, "22003"},
    {"-2147483648", ValueClass::Integer, 1, Column3, 0, -2147483648LL, ""},
    {"2147483647", ValueClass::Integer, 1, Column3, 0, 2147483647, ""},
    {"-2147483649", ValueClass::Integer, 1, Column3, 1, 0, "22003"},
    {"2147483648", ValueClass::Integer, 1, Column3, 1, 0, "22003"},
    {"4294967295", ValueClass::UInteger, 1, Column3, 0, 4294967295LL, ""},
    {"-1", ValueClass::UInteger, 1, Column3, 1, 0, "22003"},
    {"-9223372036854775808", ValueClass::BigInt, 1, Column3, 0, std::numeric_limits<std::int64_t>::min(), ""},
    {"9223372036854775807", ValueClass::BigInt, 1, Column3, 0, std::numeric_limits<std::int64_t>::max(), ""},
    {"-9223372036854775809", ValueClass::BigInt, 1, Column3, 1, 0, "22003"},
    {"9223372036854775808", ValueClass::BigInt, 1, Column3, 1, 0, "22003"},
    {"18446744073709551615", ValueClass::UBigInt, 1, Column3, 0, -1, ""},
    {"18446744073709551616", ValueClass::UBigInt, 1, Column3, 1, 0, "22003"},
    {"123456789012345678901", ValueClass::UBigInt, 1, Column3, 1, 0, "22003"},
    {"-1", ValueClass::UBigInt, 1, Column3, 1, 0, "22003"},
    {"0", ValueClass::Bit, 1, Column3, 0, 0, ""},
    {"1", ValueClass::Bit, 1, Column3, 0, 1, ""},
    {"-1", ValueClass::Bit, 1, Column3, 1, 0, "22003"},
};

// Joins the fixture with a table row, so GetParam() and the inherited settings and list are
// available in the same test body.
class TextToInteger : public Converter, public ::testing::WithParamInterface<IntegerCase> {};

TEST_P(TextToInteger, ValueOrState) {
    const IntegerCase& c = GetParam();
    // Eight bytes hold the widest integer class in the table, and a narrower class fills just the
    // first of them.
    unsigned char buffer[8] = {};
    std::size_t length = 0;
    std::string source = c.text;
    // The fifth and sixth values depend on the class: room in bytes and scale for text, precision
    // and scale for decimals, fraction digits in the fifth for a timestamp. Integer targets pass 0
    // for both.
    BaseCvtTarget target{c.target, 0, buffer, &length, 0, 0};
    EXPECT_EQ(converter().convertNumericValue(text(source), target, c.mode, c.flags), c.rc);
    EXPECT_EQ(result(), c.state);
    // After a refusal the buffer has no promised content, so it is left unchecked.
    if (c.rc == 0) {
        EXPECT_EQ(readBack(buffer, c.target), c.value);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, TextToInteger, ::testing::ValuesIn(integerCases),
                         [](const auto& info) { return integerName(info.param); });

TEST_F(Converter, Utf16TextIsReadInEitherByteOrder) {
    // Plain BaseEncodingUtf16 is expected to be read like the little-endian form; only
    // BaseEncodingUtf16BE gets its bytes swapped below.
    for (std::int32_t encoding : {BaseEncodingUtf16LE, BaseEncodingUtf16, BaseEncodingUtf16BE}) {
        // The leading U+3000 is the ideographic space. It must be skipped like an ordinary blank,
        // so trimming has to look at whole UTF-16 units and not just at ASCII.
        std::u16string value = u"\u3000 -42 ";
        std::vector<unsigned char> bytes;
        for (char16_t u : value) {
            // Each unit is split by shifting, which makes the bytes independent of the host's own
            // order. U+3000 becomes 00 30 in little-endian form and 30 00 in big-endian form.
            unsigned char lo = static_cast<unsigned char>(u), hi = static_cast<unsigned char>(u >> 8);
            bytes.push_back(encoding == BaseEncodingUtf16BE ? hi : lo);
            bytes.push_back(encoding == BaseEncodingUtf16BE ? lo : hi);
        }
        std::int32_t out = 0;
        // The length pointer is null here and the conversion still has to succeed, so reporting a
        // length is optional for the caller.
        BaseCvtTarget target{ValueClass::Integer, 0, &out, nullptr, 0, 0};
        BaseCvtSource source{ValueClass::Text, encoding, bytes.data(), bytes.size()};
        EXPECT_EQ(converter().convertNumericValue(source, target, 1, Column3), 0) << encoding;
        EXPECT_EQ(out, -42);
        EXPECT_EQ(result(), "");
    }
    // The middle unit, U+00E9, has a zero high byte but is not ASCII, so a check of the high byte
    // alone would miss it. Six bytes are passed for three units, which leaves out the terminator.
    const char16_t nonAscii[] = u"4\u00e92";
    std::int32_t out = 0;
    BaseCvtTarget target{ValueClass::Integer, 0, &out, nullptr, 0, 0};
    BaseCvtSource source{ValueClass::Text, BaseEncodingUtf16LE, nonAscii, 6};
    EXPECT_EQ(converter().convertNumericValue(source, target, 1, Column3), 1);
    EXPECT_EQ(result(), "22018");
}

// As in the integer table, expected is compared only when rc is 0, so refused rows carry a plain 0
// there.
struct DoubleToIntegerCase {
    double value;
    ValueClass target;
    int rc;
    std::int64_t expected;
    const char* state;
};

TEST_F(Converter, ADoubleCutForAnOdbc3ParameterIsAnError) {
    const double value = 3.75;
    std::int32_t out = 0;
    BaseCvtSource source{ValueClass::Double, 0, &value, 8};
    BaseCvtTarget target{ValueClass::Integer, 0, &out, nullptr, 0, 0};
    // The same source and target are used for both modes, which shows that the mode alone turns
    // the lost .75 from the error 22001 into a warning with 3 stored.
    EXPECT_EQ(converter().convertNumericValue(source, target, BaseTruncFail, Param3), 1);
    EXPECT_EQ(result(), "22001");
    EXPECT_EQ(converter().convertNumericValue(source, target, BaseTruncWarn, Param3), 0);
    EXPECT_EQ(result(), "01S07!");
    EXPECT_EQ(out, 3);
}

TEST_F(Converter, DoublesGoToIntegersTowardZero) {
    const double inf = std::numeric_limits<double>::infinity();
    // The limits are doubles that hold their value exactly, so both sides of a border can be
    // tested: -2^63 fits BigInt and 2^63 is one too many. A negative fraction may go to an
    // unsigned class because -0.25 is cut to 0 first. NaN matters for range checks: it compares
    // false with both limits, so a test written as "below the minimum or above the maximum" would
    // let it through.
    const DoubleToIntegerCase cases[] = {
        {3.75, ValueClass::Integer, 0, 3, "01S07!"},
        {-3.75, ValueClass::Integer, 0, -3, "01S07!"},
        {-0.25, ValueClass::UInteger, 0, 0, "01S07!"},
        {2147483647.0, ValueClass::Integer, 0, 2147483647, ""},
        {2147483648.0, ValueClass::Integer, 1, 0, "22003"},
        {-9223372036854775808.0, ValueClass::BigInt, 0, std::numeric_limits<std::int64_t>::min(), ""},
        {9223372036854775808.0, ValueClass::BigInt, 1, 0, "22003"},
        {1e30, ValueClass::UBigInt, 1, 0, "22003"},
        {inf, ValueClass::Integer, 1, 0, "22003"},
        {std::nan(""), ValueClass::Integer, 1, 0, "22003"},
        {0.5, ValueClass::Bit, 0, 0, "01S07!"},
    };
    for (const DoubleToIntegerCase& c : cases) {
        unsigned char buffer[8] = {};
        BaseCvtSource source{ValueClass::Double, 0, &c.value, 8};
        BaseCvtTarget target{c.target, 0, buffer, nullptr, 0, 0};
        EXPECT_EQ(converter().convertNumericValue(source, target, BaseTruncWarn, Column3), c.rc) << c.value;
        EXPECT_EQ(result(), c.state) << c.value;
        // Integers are compared after a success or a warning; a refused double leaves nothing to
        // read.
        if (c.rc == 0) {
            EXPECT_EQ(readBack(buffer, c.target), c.expected) << c.value;
        }
    }
}

// ---- exact decimals ------------------------------------------------------------------

struct DigitsCase {
    const char* text;
    // Precision is the number of decimal digits the target may hold and scale the number after the
    // point. A negative scale counts places before the point: with -2, 12300 is kept as hundreds,
    // while 12345 would lose whole-number digits and is refused with 22003.
    std::int32_t precision;
    std::int32_t scale;
    // With 0 the surplus digits are cut and reported. With 1 they are rounded half up and nothing
    // is posted, so "123.456" at scale 2 gives 12345 with a warning or 12346 without one.
    int roundingMode;
    int mode;
    std::uint32_t flags;
    int rc;
    // Significant digits without leading or trailing zeros; 100.00 is just "1".
    const char* digits;
    // Places the point relative to the first digit: the value is 0.digits times ten to this power.
    // "12345" with 3 is 123.45, "1" with 3 is 100, and "1" with -1 is 0.01.
    int integerDigits;
    bool negative;
    const char* state;
};

TEST_F(Converter, TextToDecimalDigitsKeepsPrecisionAndScale) {
    // Rounding may add a digit, so the precision is checked afterwards: "99.995" at scale 2
    // becomes 100.00, which fits precision 5 and is refused at 4. A negative number that is cut to
    // zero loses its sign, as "-0.001" shows, whereas "-0.005" rounds to -0.01 and keeps it.
    const DigitsCase cases[] = {
        {"123.456", 5, 2, 0, BaseTruncWarn, Column3, 0, "12345", 3, false, "01S07!"},
        {"123.456", 5, 2, 1, BaseTruncWarn, Column3, 0, "12346", 3, false, ""},
        {"99.995", 5, 2, 1, BaseTruncWarn, Column3, 0, "1", 3, false, ""},
        {"99.995", 4, 2, 1, BaseTruncWarn, Column3, 1, "", 0, false, "22003"},
        {"123.456", 4, 2, 0, BaseTruncWarn, Column3, 1, "", 0, false, "22003"},
        {"-0.001", 5, 2, 0, BaseTruncWarn, Column3, 0, "0", 1, false, "01S07!"},
        {"-0.005", 5, 2, 1, BaseTruncWarn, Column3, 0, "1", -1, true, ""},
        {"12300", 5, -2, 0, BaseTruncWarn, Column3, 0, "123", 5, false, ""},
        {"12345", 5, -2, 0, BaseTruncWarn, Column3, 1, "", 0, false, "22003"},
        {"1.5e3", 2, 0, 0, BaseTruncWarn, Column3, 0, "15", 4, false, ""},
        {"0", 1, 0, 0, BaseTruncWarn, Column3, 0, "0", 1, false, ""},
        {"-000.0100", 5, 4, 0, BaseTruncWarn, Column3, 0, "1", -1, true, ""},
        // Cut fraction digits are reported in every direction, ODBC 3 parameters included.
        {"1.25", 5, 1, 0, BaseTruncWarn, Param3, 0, "12", 1, false, "01S07!"},
        {"1.25", 5, 1, 0, BaseTruncFail, Param3, 1, "", 0, false, "22001"},
        {"1.25", 5, 1, 0, BaseTruncFail, Param2, 0, "12", 1, false, "01S07!"},
        {"1.25", 5, 1, 0, BaseTruncIgnore, Param3, 0, "12", 1, false, ""},
    };
    for (const DigitsCase& c : cases) {
        SCOPED_TRACE(c.text);
        settings.roundingMode = c.roundingMode;
        DecimalDigitsScratch scratch;
        // The flag is set to 0 before the value is handed over, so the converter does not meet
        // whatever the scratch memory held.
        scratch.value().approximate = 0;
        std::size_t length = 0;
        std::string source = c.text;
        BaseCvtTarget target{ValueClass::DecimalDigits, 0, &scratch.value(), &length, c.precision, c.scale};
        EXPECT_EQ(converter().convertNumericValue(text(source), target, c.mode, c.flags), c.rc);
        EXPECT_EQ(result(), c.state);
        if (c.rc == 0) {
            const DecimalDigitsValue& v = scratch.value();
            EXPECT_EQ(std::string(v.digits(), v.digitCount), c.digits);
            EXPECT_EQ(v.integerDigits, c.integerDigits);
            EXPECT_EQ(v.negative != 0, c.negative);
            // The reported length covers an eight-byte header and one byte per digit. For
            // "123.456" cut to 12345 that is 13.
            EXPECT_EQ(length, 8u + v.digitCount);
        }
    }
}

// An application's exact value (an unpacked numeric structure) cut to the column's scale.
TEST_F(Converter, CutDigitsOfAnExactParameterAreReported) {
    // Built by hand as 1.25: three digits, one of them before the point. At scale 1 the final 5
    // has to go, which is the loss these rows look for.
    DecimalDigitsScratch source;
    DecimalDigitsValue& value = source.value();
    value.integerDigits = 1;
    value.digitCount = 3;
    value.negative = 0;
    value.approximate = 0;
    std::memcpy(value.digits(), "125", 3);
    BaseCvtSource exact{ValueClass::DecimalDigits, 0, &value, value.byteLength()};
    struct Case {
        ValueClass target;
        int mode;
        std::uint32_t flags;
        int rc;
        const char* state;
    };
    const Case cases[] = {
        {ValueClass::DecimalDigits, BaseTruncWarn, Param3, 0, "01S07!"},
        {ValueClass::DecimalDigits, BaseTruncFail, Param3, 1, "22001"},
        {ValueClass::DecimalDigits, BaseTruncIgnore, Param3, 0, ""},
        {ValueClass::PackedDecimal, BaseTruncWarn, Param3, 0, "01S07!"},
        {ValueClass::PackedDecimal, BaseTruncFail, Param3, 1, "22001"},
        {ValueClass::PackedDecimal, BaseTruncFail, Param2, 0, "01S07!"},
    };
    for (const Case& c : cases) {
        // Packs class, mode and flags into one number so that a failure message tells the rows
        // apart.
        SCOPED_TRACE(static_cast<int>(c.target) * 100 + c.mode * 10 + static_cast<int>(c.flags));
        DecimalDigitsScratch out;
        out.value().approximate = 0;
        // The scratch value also serves as plain memory for the packed decimal, which needs three
        // bytes at precision 5. Just the return code and the state are compared here, since the
        // digits themselves are covered by the other decimal tests.
        BaseCvtTarget target{c.target, 0, &out.value(), nullptr, 5, 1};
        EXPECT_EQ(converter().convertNumericValue(exact, target, c.mode, c.flags), c.rc);
        EXPECT_EQ(result(), c.state);
    }
}

TEST_F(Converter, TextToPackedDecimal) {
    struct Case {
        const char* text;
        std::int32_t precision, scale;
        int rc;
        // Packed decimal stores two digits per byte and the sign in the last half byte, C for plus
        // and D for minus, over precision / 2 + 1 bytes. At precision 5 and scale 2, -12.5 is the
        // digits 01250 followed by D, hence 01 25 0D.
        std::vector<unsigned char> bytes;
        const char* state;
    };
    // "1234" at precision 5 and scale 2 would need the six digits 123400, so it is refused.
    // Precision 4 fills an odd number of half bytes, so its first half byte is a zero.
    const Case cases[] = {
        {"-12.5", 5, 2, 0, {0x01, 0x25, 0x0D}, ""},
        {"12.5", 4, 2, 0, {0x01, 0x25, 0x0C}, ""},
        {"123.456", 5, 2, 0, {0x12, 0x34, 0x5C}, "01S07!"},
        {"1234", 5, 2, 1, {}, "22003"},
        {"0", 3, 0, 0, {0x00, 0x0C}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        unsigned char out[8];
        // The filler makes a write past the reported length visible: the byte just after the
        // result must still be 0xAB.
        std::memset(out, 0xAB, sizeof out);
        std::size_t length = 0;
        std::string source = c.text;
        BaseCvtTarget target{ValueClass::PackedDecimal, 0, out, &length, c.precision, c.scale};
        EXPECT_EQ(converter().convertNumericValue(text(source), target, BaseTruncWarn, Column3), c.rc);
        EXPECT_EQ(result(), c.state);
        if (c.rc == 0) {
            EXPECT_EQ(std::vector<unsigned char>(out, out + length), c.bytes);
            EXPECT_EQ(out[length], 0xAB);
        }
    }
}

struct TextCase {
    const char* name;
    std::string source;
    // Room for the text in bytes. The byte at this offset must stay untouched.
    std::int32_t room;
    // A number without an exponent is padded with zeros to this many fraction digits, unless
    // unpadded is set; "-12.50" becomes "-12.500" or "-12.5" at scale 3. Text with an exponent is
    // not padded.
    std::int32_t scale;
    bool unpadded;
    int mode;
    std::uint32_t flags;
    int rc;
    std::string text;
    // May be greater than the size of the written text. When a cut is ignored, "123.456" in 5
    // bytes writes "123.4" and reports 7, the length of the whole; with a warning it reports the 5
    // bytes written.
    std::size_t length;
    const char* state;
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

// Only fraction digits may be cut. "123.456" in 4 bytes gives "123", because a point with nothing
// behind it is dropped, but "123456" in 5 bytes is refused. Source text with an exponent counts as
// approximate and may switch to exponent form instead: "1.5e10" needs 11 bytes in full and fits 6
// as "1.5E10", and "1.25e10" gives up a digit to do the same.
const TextCase textCases[] = {
    {"half", ".5", 20, 0, false, 0, Column3, 0, ".5", 2, ""},
    {"halfWithZero", "0.5", 20, 0, false, 0, Column3, 0, ".5", 2, ""},
    {"minusHalf", "-0.5", 20, 0, false, 0, Column3, 0, "-0.5", 4, ""},
    {"minusTwentieth", "-.05", 20, 0, false, 0, Column3, 0, "-.05", 4, ""},
    {"negativeDecimal", "-12.50", 20, 0, false, 0, Column3, 0, "-12.5", 5, ""},
    {"padded", "-12.50", 20, 3, false, 0, Column3, 0, "-12.500", 7, ""},
    {"unpadded", "-12.50", 20, 3, true, 0, Column3, 0, "-12.5", 5, ""},
    {"padsAWholeNumber", "7", 20, 2, false, 0, Column3, 0, "7.00", 4, ""},
    {"trailingZerosBeforePoint", "1.2e3", 20, 0, false, 0, Column3, 0, "1200", 4, ""},
    {"zero", "-0.000", 20, 2, false, 0, Column3, 0, "0.00", 4, ""},
    {"exponentNotPadded", "1.5e1", 20, 3, false, 0, Column3, 0, "15", 2, ""},
    {"cutWholeLength", "123.456", 5, 0, false, 0, Column3, 0, "123.4", 7, ""},
    {"cutWarns", "123.456", 5, 0, false, 1, Column3, 0, "123.4", 5, "01S07!"},
    {"cutFailsOdbc3Parameter", "123.456", 5, 0, false, 2, Param3, 1, "", 0, "22001"},
    {"cutAtThePoint", "123.456", 4, 0, false, 0, Column3, 0, "123", 7, ""},
    {"noRoomForTheWhole", "123456", 5, 0, false, 0, Column3, 1, "", 0, "22003"},
    {"noRoomAsError", "123456", 5, 0, false, 2, Param3, 1, "", 0, "22001"},
    {"approximateToExponent", "1.5e10", 6, 0, false, 0, Column3, 0, "1.5E10", 6, ""},
    {"approximateExponentCut", "1.25e10", 6, 0, false, 0, Column3, 0, "1.2E10", 6, ""},
    {"approximateSmall", "1.5e-30", 8, 0, false, 0, Column3, 0, "1.5E-30", 7, ""},
    {"approximateNegative", "-1.5e10", 7, 0, false, 0, Column3, 0, "-1.5E10", 7, ""},
    {"exactBelowOneNoRoom", ".5", 1, 0, false, 0, Column3, 1, "", 0, "22003"},
};

class DigitsToText : public Converter, public ::testing::WithParamInterface<TextCase> {};

TEST_P(DigitsToText, Writes) {
    const TextCase& c = GetParam();
    // Must come before converter(), which reads the settings when it is called.
    settings.unpaddedFraction = c.unpadded;
    char out[64];
    std::memset(out, '#', sizeof out);
    std::size_t length = 0;
    BaseCvtTarget target{ValueClass::Text, BaseEncodingUtf8, out, &length, c.room, c.scale};
    EXPECT_EQ(converter().convertNumericValue(text(c.source), target, c.mode, c.flags), c.rc);
    EXPECT_EQ(result(), c.state);
    if (c.rc == 0) {
        // The expected text gives the number of bytes to compare, since the reported length can
        // exceed what was written.
        EXPECT_EQ(std::string(out, c.text.size()), c.text);
        EXPECT_EQ(length, c.length);
        // The byte just past the room still holds the filler, so neither a digit nor a terminator
        // went beyond the limit.
        EXPECT_EQ(out[c.room], '#');
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DigitsToText, ::testing::ValuesIn(textCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Converter, IntegersToText) {
    struct Case {
        ValueClass c;
        // Carried as a 64-bit pattern and copied into the source buffer; -1 therefore stands for
        // the largest UBigInt.
        std::int64_t value;
        std::int32_t room;
        std::int32_t encoding;
        int rc;
        std::string expected; // ASCII; UTF-16 targets get it widened
    };
    // Room is counted in bytes, not characters: "-32768" takes 12 bytes in UTF-16 and is refused
    // with 10. An integer is refused rather than cut, as the smallest BigInt shows with 19 bytes
    // for its 20 characters.
    const Case cases[] = {
        {ValueClass::BigInt, std::numeric_limits<std::int64_t>::min(), 20, BaseEncodingUtf8, 0, "-9223372036854775808"},
        {ValueClass::BigInt, std::numeric_limits<std::int64_t>::min(), 19, BaseEncodingUtf8, 1, ""},
        {ValueClass::UBigInt, -1, 20, BaseEncodingUtf8, 0, "18446744073709551615"},
        {ValueClass::SmallInt, -32768, 12, BaseEncodingUtf16LE, 0, "-32768"},
        {ValueClass::SmallInt, -32768, 10, BaseEncodingUtf16LE, 1, ""},
        {ValueClass::Integer, 120, 6, BaseEncodingUtf16BE, 0, "120"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        unsigned char value[8];
        std::memcpy(value, &c.value, 8);
        unsigned char out[64];
        std::memset(out, 0xEE, sizeof out);
        std::size_t length = 0;
        BaseCvtSource source{c.c, 0, value, 8};
        BaseCvtTarget target{ValueClass::Text, c.encoding, out, &length, c.room, 0};
        EXPECT_EQ(converter().convertNumericValue(source, target, 1, Column3), c.rc);
        // Every refused row lacks room, so one state serves them, and there is no text to compare.
        if (c.rc) {
            EXPECT_EQ(result(), "22003");
            continue;
        }
        EXPECT_EQ(result(), "");
        // Widens the ASCII text by hand, with the zero byte after the character for little-endian
        // and before it for big-endian. "120" in big-endian form is 00 31 00 32 00 30.
        std::vector<unsigned char> expected;
        for (char ch : c.expected) {
            if (c.encoding == BaseEncodingUtf16BE) {
                expected.push_back(0);
            }
            expected.push_back(static_cast<unsigned char>(ch));
            if (c.encoding == BaseEncodingUtf16LE) {
                expected.push_back(0);
            }
        }
        EXPECT_EQ(std::vector<unsigned char>(out, out + length), expected);
    }
}

TEST_F(Converter, TextToFloatingPoint) {
    struct Case {
        const char* text;
        ValueClass target;
        int rc;
        double expected;
    };
    // Too large is an error but too small is not: "1e309" is refused with 22003, while "1e-400"
    // quietly becomes 0. The range is that of the target, so "3.5e38" fits a double but lies above
    // the largest float. Expected floats are widened to double, which is exact.
    const Case cases[] = {
        {"1e3", ValueClass::Double, 0, 1000.0},
        {"0.1", ValueClass::Double, 0, 0.1},
        {"-2.5e-3", ValueClass::Double, 0, -0.0025},
        {"123456789", ValueClass::Double, 0, 123456789.0},
        {"1e309", ValueClass::Double, 1, 0},
        // Every digit is read: the shortest text that reads back exactly comes back exact.
        {"1.7976931348623157e308", ValueClass::Double, 0, 1.7976931348623157e308},
        {"0.30000000000000004", ValueClass::Double, 0, 0.30000000000000004},
        {"2.2250738585072014e-308", ValueClass::Double, 0, 2.2250738585072014e-308},
        {"1e-400", ValueClass::Double, 0, 0},
        {"3.4e38", ValueClass::Real, 0, static_cast<double>(3.4e38f)},
        {"3.5e38", ValueClass::Real, 1, 0},
        {"0.1", ValueClass::Real, 0, static_cast<double>(0.1f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        unsigned char out[8] = {};
        std::string source = c.text;
        BaseCvtTarget target{c.target, 0, out, nullptr, 0, 0};
        EXPECT_EQ(converter().convertNumericValue(text(source), target, 1, Column3), c.rc);
        EXPECT_EQ(result(), c.rc ? "22003" : "");
        if (c.rc == 0) {
            double got;
            // A float takes up four bytes of the buffer, so it is read as a float first and then
            // widened for the comparison.
            if (c.target == ValueClass::Real) {
                float f;
                std::memcpy(&f, out, 4);
                got = f;
            } else {
                std::memcpy(&got, out, 8);
            }
            // Exact equality is intended: a result that is off by the last bit counts as a
            // failure.
            EXPECT_EQ(got, c.expected);
        }
    }
}

// ---- floating-point digits -----------------------------------------------------------

// The exact decimal expansion of a finite non-zero double by long multiplication:
// mantissa times 2^e, or mantissa times 5^-e with the point moved -e places.
std::string exactDigits(double value, int* integerDigits) {
    int exponent;
    // frexp gives a fraction from 0.5 up to but not including 1. A double has at most 53
    // significant bits, so scaling the fraction by 2^53 gives a whole number with nothing lost.
    // For 0.125 the fraction is 0.5 and the exponent -2, which leaves the mantissa 2^52 and the
    // exponent -55.
    double fraction = std::frexp(std::fabs(value), &exponent);
    auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
    exponent -= 53;
    // This order lets a carry run forward through the vector and new high digits be appended at
    // the end.
    std::vector<int> digits; // least significant first
    for (std::uint64_t m = mantissa; m; m /= 10) {
        digits.push_back(static_cast<int>(m % 10));
    }
    // Multiplies the whole number in place. With a factor of at most 5 the carry stays at 4 or
    // below, since 9 * 5 + 4 is 49, so int has ample range however long the number grows.
    auto multiply = [&digits](int factor) {
        int carry = 0;
        for (int& d : digits) {
            int v = d * factor + carry;
            d = v % 10;
            carry = v / 10;
        }
        while (carry) {
            digits.push_back(carry % 10);
            carry /= 10;
        }
    };
    // Dividing by 2 is the same as multiplying by 5 and moving the point one place left, which
    // keeps the arithmetic in whole numbers. For 0.125, 2^52 times 5^55 is 125 followed by 52
    // zeros. That is 55 digits, and moving the point 55 places gives 0 integer digits: 0.125.
    for (int i = 0; i < std::abs(exponent); ++i) {
        multiply(exponent > 0 ? 2 : 5);
    }
    std::string text;
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        text.push_back(static_cast<char>('0' + *it));
    }
    *integerDigits = static_cast<int>(text.size()) + (exponent < 0 ? exponent : 0);
    std::size_t first = text.find_first_not_of('0');
    *integerDigits -= static_cast<int>(first);
    text = text.substr(first);
    return text;
}

// Half up to n significant digits, trailing zeros dropped.
std::string roundHalfUp(std::string digits, int n, int* integerDigits) {
    if (static_cast<int>(digits.size()) > n) {
        // Looking at a single digit is enough for rounding half up, because the input is the exact
        // expansion: whatever follows a 5 can only make it larger, and whatever follows a 4 cannot
        // reach the half.
        bool up = digits[static_cast<std::size_t>(n)] >= '5';
        digits.resize(static_cast<std::size_t>(n));
        if (up) {
            int i = n - 1;
            // A carry passes through a run of nines. "1995" cut to three digits becomes "200", and
            // the zeros are then dropped to leave "2".
            while (i >= 0 && digits[static_cast<std::size_t>(i)] == '9') {
                digits[static_cast<std::size_t>(i--)] = '0';
            }
            if (i < 0) {
                // All the kept digits were nines, so the number reaches the next power of ten:
                // "9995" at three digits becomes "1", and the point moves one place to the right.
                digits = "1";
                ++*integerDigits;
            } else {
                ++digits[static_cast<std::size_t>(i)];
            }
        }
    }
    // At least one digit is kept, so a lone "0" is not emptied.
    while (digits.size() > 1 && digits.back() == '0') {
        digits.pop_back();
    }
    return digits;
}

void expectRoundedDigits(double value, int n, const std::string& exact, int exactIntegerDigits) {
    // A copy is needed because roundHalfUp may increase the count, and the caller uses the same
    // exact expansion again for the next precision.
    int integerDigits = exactIntegerDigits;
    std::string expected = roundHalfUp(exact, n, &integerDigits);
    DecimalDigitsScratch scratch;
    formatDoubleDigits(value, n, scratch.value());
    const DecimalDigitsValue& got = scratch.value();
    EXPECT_EQ(std::string(got.digits(), got.digitCount), expected) << value << " at " << n;
    EXPECT_EQ(got.integerDigits, integerDigits) << value << " at " << n;
    // The sign is checked separately from the digits, because exactDigits works on the absolute
    // value.
    EXPECT_EQ(got.negative != 0, std::signbit(value)) << value;
    EXPECT_EQ(got.approximate, 1);
}

TEST(FormatDoubleDigits, RoundsTheExactBinaryValueHalfUp) {
    // Numbers such as 1234567890123455.0 have 16 digits ending in 5 and are exact halves at 15
    // digits. The others cover the largest and smallest doubles, subnormals, and values like 1.005
    // whose binary value is not the decimal that was typed.
    std::vector<double> values = {
        0.1,
        0.5,
        1.0 / 3,
        2.0 / 3,
        -0.25,
        1e15 + 5,
        1234567890123455.0,
        1234567890123445.0,
        9007199254740991.0,
        0.125,
        std::ldexp(1.0, -30),
        1.0000000000000002,
        std::numeric_limits<double>::max(),
        std::numeric_limits<double>::min(),
        std::numeric_limits<double>::denorm_min(),
        123456.7890123455,
        0.30000000000000004,
        999999999999999.5,
        9999999999999995.0,
        1e23,
        5e-324,
        2.5,
        0.15,
        1.005,
    };
    // The neighbours of exact halves are not halves.
    for (double tie : {1e15 + 5, 1234567890123455.0, 999999999999999.5, 10000005.0}) {
        // The neighbour just below 1e15 + 5 is 1000000000000004.875 and must go down at 15 digits.
        // Rounding in two steps, first to 16 digits and then to 15, would pass through ...005 and
        // go up wrongly, which these values detect.
        values.push_back(std::nextafter(tie, 0.0));
        values.push_back(std::nextafter(tie, 1e300));
    }
    // The fixed starting value gives the same sequence in each run, so a failure can be repeated.
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    for (int i = 0; i < 1000; ++i) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        std::uint64_t bits = state;
        double v;
        // The bits are taken as a double directly, which spreads the values over the whole
        // exponent range instead of clustering them around a few sizes.
        std::memcpy(&v, &bits, 8);
        // Zero, infinity and NaN are left out because exactDigits needs a finite value other than
        // zero.
        if (std::isfinite(v) && v != 0) {
            values.push_back(v);
        }
    }
    for (double v : values) {
        int integerDigits;
        // The expansion does not depend on the precision, so it is worked out once and shared by
        // the five roundings below.
        std::string exact = exactDigits(v, &integerDigits);
        for (int n : {1, 7, 15, 16, 17}) {
            expectRoundedDigits(v, n, exact, integerDigits);
        }
    }
    // Floats round their own exact value to seven digits.
    for (float f : {0.1f, 10000005.0f, 1.2345675f, 16777215.0f, 3.4028235e38f, 1e-45f, -7.5e-8f}) {
        int integerDigits;
        // Widening a float to double changes nothing, so these are the float's own digits. 0.1f is
        // 0.10000000149..., which at seven digits rounds to a plain "1" with no integer digits.
        std::string exact = exactDigits(f, &integerDigits);
        expectRoundedDigits(f, 7, exact, integerDigits);
    }
}

TEST(FormatDoubleDigits, ExactHalvesGoUp) {
    struct Case {
        double value;
        int n;
        const char* digits;
        int integerDigits;
    };
    // These rows separate rounding half up from rounding half to even: 2.5 gives 3 and not 2,
    // 0.125 gives 13 and not 12, and 1234567890123445 ends in 45 and not 44. Zero is one digit "0"
    // with one integer digit.
    const Case cases[] = {
        {1e15 + 5, 15, "100000000000001", 16},
        {1234567890123455.0, 15, "123456789012346", 16},
        {1234567890123445.0, 15, "123456789012345", 16},
        {2.5, 1, "3", 1},
        {-2.5, 1, "3", 1},
        {0.125, 2, "13", 0},
        {10000005.0, 7, "1000001", 8},
        {0.0, 15, "0", 1},
    };
    for (const Case& c : cases) {
        DecimalDigitsScratch scratch;
        formatDoubleDigits(c.value, c.n, scratch.value());
        const DecimalDigitsValue& got = scratch.value();
        EXPECT_EQ(std::string(got.digits(), got.digitCount), c.digits) << c.value;
        EXPECT_EQ(got.integerDigits, c.integerDigits) << c.value;
    }
    DecimalDigitsScratch scratch;
    // Negative zero has no non-zero digit to carry its sign, so the flag itself must be set.
    formatDoubleDigits(-0.0, 15, scratch.value());
    EXPECT_EQ(scratch.value().negative, 1);
}

struct DoubleTextCase {
    double value;
    // When set, the value is narrowed and passed as a four-byte Real, which is written with seven
    // significant digits instead of fifteen.
    bool isFloat;
    std::int32_t room;
    int rc;
    const char* text;
    // Can exceed the written text when fraction digits are cut: 123456.789 in 8 bytes writes
    // "123456.7" and reports 10.
    std::size_t length;
};

TEST_F(Converter, DoublesToText) {
    const double inf = std::numeric_limits<double>::infinity();
    double signalingNaN = std::numeric_limits<double>::signaling_NaN();
    // Fifteen digits are produced and then placed, so 1e15 + 5 prints as 1000000000000010, with a
    // zero filling the sixteenth place. The exponent form is used when the plain form does not
    // fit: 1e20 is written in full with 40 bytes and as "1E20" with 10. With 5 bytes, 123456.789
    // becomes "1.2E5". The special values are not shortened, so infinity needs its 6 characters
    // and is refused with 5.
    const DoubleTextCase cases[] = {
        {0.5, false, 40, 0, ".5", 2},
        {-0.25, false, 40, 0, "-.25", 4},
        {-0.05, false, 40, 0, "-.05", 4},
        {1000.0, false, 40, 0, "1000", 4},
        {12.5, false, 40, 0, "12.5", 4},
        {0.0, false, 40, 0, "0", 1},
        {-0.0, false, 40, 0, "-0", 2},
        {0.1, false, 40, 0, ".1", 2},
        {1.0 / 3, false, 40, 0, ".333333333333333", 16},
        {2.0 / 3, false, 40, 0, ".666666666666667", 16},
        {-2.0 / 3, false, 40, 0, "-.666666666666667", 17},
        {1e15 + 5, false, 40, 0, "1000000000000010", 16},
        {123456789012345678.0, false, 40, 0, "123456789012346000", 18},
        {1e20, false, 40, 0, "100000000000000000000", 21},
        {1.5e-10, false, 40, 0, ".00000000015", 12},
        {1e300, false, 40, 0, "1E300", 5},
        {-1.5e300, false, 40, 0, "-1.5E300", 8},
        {1.5e-300, false, 40, 0, "1.5E-300", 8},
        {1e20, false, 10, 0, "1E20", 4},
        {1.0 / 3, false, 38, 0, ".333333333333333", 16},
        {123456.789, false, 8, 0, "123456.7", 10},
        {123456.789, false, 5, 0, "1.2E5", 5},
        {0.1, true, 40, 0, ".1", 2},
        {1.2345678, true, 40, 0, "1.234568", 8},
        {16777216.0, true, 40, 0, "16777220", 8},
        {inf, false, 40, 0, "1.#INF", 6},
        {-inf, false, 40, 0, "-1.#INF", 7},
        {std::numeric_limits<double>::quiet_NaN(), false, 40, 0, "1.#QNAN", 7},
        {-std::numeric_limits<double>::quiet_NaN(), false, 40, 0, "-1.#QNAN", 8},
        {signalingNaN, false, 40, 0, "1.#SNAN", 7},
        {inf, false, 5, 1, "", 0},
        {1234.5, false, 2, 1, "", 0},
    };
    for (const DoubleTextCase& c : cases) {
        SCOPED_TRACE(c.text);
        char out[64];
        std::memset(out, '#', sizeof out);
        std::size_t length = 0;
        float f = static_cast<float>(c.value);
        BaseCvtSource source{c.isFloat ? ValueClass::Real : ValueClass::Double, 0,
                             c.isFloat ? static_cast<const void*>(&f) : static_cast<const void*>(&c.value),
                             c.isFloat ? 4u : 8u};
        BaseCvtTarget target{ValueClass::Text, BaseEncodingUtf8, out, &length, c.room, 0};
        // Cuts are ignored in this test, so the only state that can be expected is 22003 for a
        // lack of room.
        EXPECT_EQ(converter().convertNumericValue(source, target, BaseTruncIgnore, Column3), c.rc);
        EXPECT_EQ(result(), c.rc ? "22003" : "");
        if (c.rc == 0) {
            std::size_t n = std::strlen(c.text);
            EXPECT_EQ(std::string(out, n), c.text);
            EXPECT_EQ(length, c.length);
            // The byte right after the text keeps its filler, so no terminator is written.
            EXPECT_EQ(out[n], '#');
        }
    }
    // The special values as exact digits.
    DecimalDigitsScratch scratch;
    scratch.value().approximate = 0;
    BaseCvtSource source{ValueClass::Double, 0, &inf, 8};
    BaseCvtTarget target{ValueClass::DecimalDigits, 0, &scratch.value(), nullptr, 38, 0};
    EXPECT_EQ(converter().convertNumericValue(source, target, 1, Column3), 0);
    // For an infinity the digit bytes hold letters and a hash sign. Code that reads such a value
    // cannot assume that every byte is a decimal digit.
    EXPECT_EQ(std::string(scratch.value().digits(), scratch.value().digitCount), "1#INF0");
}

TEST_F(Converter, PrecisionSettingReadsSeventeenDigits) {
    settings.doubleToStringPrecision = 17;
    for (double expected : {1.7976931348623157e308, 0.30000000000000004}) {
        char source[32];
        // to_chars writes the shortest text that reads back to the same double, which is at most
        // 24 characters, and adds no terminator. The size therefore comes from the returned end
        // pointer.
        auto end = std::to_chars(source, source + sizeof source, expected).ptr;
        double got = 0;
        BaseCvtTarget target{ValueClass::Double, 0, &got, nullptr, 0, 0};
        // This local variable hides the helper function text() for the rest of the loop body.
        BaseCvtSource text{ValueClass::Text, BaseEncodingUtf8, source, static_cast<std::size_t>(end - source)};
        EXPECT_EQ(converter().convertNumericValue(text, target, 1, Column3), 0);
        EXPECT_EQ(got, expected);
    }
}

TEST_F(Converter, DoubleToStringPrecisionSetsTheDigits) {
    settings.doubleToStringPrecision = 17;
    double v = 0.1;
    char out[64];
    std::size_t length = 0;
    BaseCvtSource source{ValueClass::Double, 0, &v, 8};
    BaseCvtTarget target{ValueClass::Text, BaseEncodingUtf8, out, &length, 40, 0};
    EXPECT_EQ(converter().convertNumericValue(source, target, 0, Column3), 0);
    // The stored double is slightly above 0.1, and its seventeenth digit rounds up to 1. With
    // fifteen digits, as DoublesToText shows, the same value is written as ".1".
    EXPECT_EQ(std::string(out, length), ".10000000000000001");
}

TEST(Mantissa, DigitsToLittleEndianAndBack) {
    // These tests have no Converter fixture, so a list is made and put in place by hand to receive
    // posted records, and taken off again at the end.
    ZuErrorList list;
    list.pushCurrent();
    unsigned char bytes[16];
    // This is 2^128 - 1, the largest value sixteen bytes can hold, so each byte must come out as
    // 0xFF.
    const std::string max = "340282366920938463463374607431768211455";
    ASSERT_EQ(decimalDigitsToMantissa(max.data(), max.size(), bytes), 0);
    for (unsigned char b : bytes) {
        EXPECT_EQ(b, 0xFF);
    }
    // The largest value has 39 digits, and the terminator that the string comparison relies on
    // needs one more byte.
    char text[48];
    EXPECT_EQ(mantissaToDecimalText(bytes, 16, text), max.size());
    EXPECT_EQ(std::string(text), max);
    // One more than the maximum, 2^128. It must be refused with a record, not wrapped round to
    // zero.
    const std::string over = "340282366920938463463374607431768211456";
    EXPECT_EQ(decimalDigitsToMantissa(over.data(), over.size(), bytes), 1);
    ASSERT_EQ(list.count, 1u);
    EXPECT_EQ(list.at(0)->messageNumber, 6071);
    EXPECT_EQ(stateOf(list.at(0)), "22003");
    const std::string v = "1250";
    ASSERT_EQ(decimalDigitsToMantissa(v.data(), v.size(), bytes), 0);
    // 1250 is 0x04E2, and the least significant byte comes first.
    EXPECT_EQ(bytes[0], 0xE2);
    EXPECT_EQ(bytes[1], 0x04);
    std::memset(bytes, 0, sizeof bytes);
    // Zero has to give the single character "0" and the length 1, not an empty text.
    EXPECT_EQ(mantissaToDecimalText(bytes, 16, text), 1u);
    EXPECT_EQ(std::string(text), "0");
    list.popCurrent();
}

// Every digit count up to the largest 16-byte magnitude, around each 19-digit chunk border
// and the 64-bit border, read back through a different mantissa width too.
TEST(Mantissa, TextOfEveryWidthRoundTrips) {
    ZuErrorList list;
    list.pushCurrent();
    std::vector<std::string> cases = {"1",
                                      "9",
                                      "10",
                                      "99",
                                      "100",
                                      "18446744073709551615",
                                      "18446744073709551616",
                                      "9999999999999999999",
                                      "10000000000000000000",
                                      "10000000000000000001",
                                      "99999999999999999999999999999999999999",
                                      "100000000000000000000000000000000000000",
                                      "100000000000000000000000000000000000009",
                                      "340282366920938463463374607431768211455"};
    // A fixed seed keeps the generated numbers the same from run to run.
    std::uint64_t seed = 0x9E3779B97F4A7C15ull;
    // The widths stop at 38 because every 38-digit number is below 2^128, while many 39-digit ones
    // are not and would be refused.
    for (std::size_t width = 1; width <= 38; ++width) {
        for (int k = 0; k < 20; ++k) {
            std::string digits;
            for (std::size_t i = 0; i < width; ++i) {
                seed = seed * 6364136223846793005ull + 1442695040888963407ull;
                // The digit is taken from the higher bits, since the low bits of a
                // multiply-and-add generator repeat after short periods.
                int d = int((seed >> 33) % 10);
                // A leading zero is turned into 1. Otherwise the text read back would be shorter
                // than the input and the comparison would fail.
                digits += char('0' + (i == 0 && d == 0 ? 1 : d));
            }
            cases.push_back(digits);
        }
    }
    for (const std::string& c : cases) {
        // Twenty-four zeroed bytes for a sixteen-byte result: the upper eight stay zero, so
        // reading all 24 as one number must give the same value.
        unsigned char bytes[24] = {};
        ASSERT_EQ(decimalDigitsToMantissa(c.data(), c.size(), bytes), 0) << c;
        char text[48];
        // With the buffer filled with x, the string comparison below succeeds only if a terminator
        // was written.
        std::memset(text, 'x', sizeof text);
        EXPECT_EQ(mantissaToDecimalText(bytes, 16, text), c.size()) << c;
        EXPECT_EQ(std::string(text), c);
        // Wider than 16 bytes (zero above) and, where the value allows it, narrower.
        EXPECT_EQ(mantissaToDecimalText(bytes, 24, text), c.size()) << c;
        EXPECT_EQ(std::string(text), c);
        std::size_t used = 16;
        // Drops zero bytes at the top but keeps at least one. "1" ends with a width of 1, and
        // 18446744073709551616, which is 2^64, with a width of 9.
        while (used > 1 && bytes[used - 1] == 0) {
            --used;
        }
        EXPECT_EQ(mantissaToDecimalText(bytes, used, text), c.size()) << c;
        EXPECT_EQ(std::string(text), c);
    }
    list.popCurrent();
    // Counting at the end shows that none of the successful conversions left a record behind.
    EXPECT_EQ(list.count, 0u);
}

// ---- dates and times -----------------------------------------------------------------

TEST_F(Converter, ValidateDateKnowsLeapYears) {
    struct Case {
        std::int32_t year;
        std::uint32_t month, day;
        bool negativeYears;
        bool valid;
    };
    // There is no year 0: it is refused with and without negative years. Since -1 stands for the
    // year directly before 1, the leap rule is applied to the year plus one: -1 counts as 0 and -5
    // as -4, both leap years, while -2 counts as -1 and is not.
    const Case cases[] = {
        {2000, 2, 29, false, true},   {1900, 2, 29, false, false}, {2000, 2, 30, false, false},
        {2004, 2, 29, false, true},   {2100, 2, 29, false, false}, {2400, 2, 29, false, true},
        {2023, 2, 29, false, false},  {2021, 4, 31, false, false}, {2021, 5, 31, false, true},
        {2021, 11, 31, false, false}, {2021, 12, 31, false, true}, {2021, 13, 1, false, false},
        {2021, 0, 1, false, false},   {2021, 1, 0, false, false},  {0, 1, 1, false, false},
        {1, 1, 1, false, true},       {9999, 12, 31, false, true}, {10000, 1, 1, false, false},
        {-1, 2, 29, true, true},      {-2, 2, 29, true, false},    {-5, 2, 29, true, true},
        {0, 1, 1, true, false},       {-9999, 1, 1, true, true},   {-1, 1, 1, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(validateDate(c.year, c.month, c.day, c.negativeYears), c.valid ? 0 : 1)
            << c.year << "-" << c.month << "-" << c.day;
        // Called directly, the check posts 22007. When a bad date comes from text, the tables
        // below expect 22018 or 22008 instead.
        EXPECT_EQ(result(), c.valid ? "" : "22007");
    }
}

// A common form for date, time and timestamp results. Fields that a class does not have are set to
// 0, so one set of comparisons serves all three.
struct DateTimeOut {
    std::int32_t year;
    std::uint32_t month, day, hour, minute, second, fraction;
};

// The bytes are copied into a real structure because the buffer is only an array of bytes without
// the structure's alignment.
DateTimeOut readTimestamp(const unsigned char* b) {
    SQL_TIMESTAMP_STRUCT t;
    std::memcpy(&t, b, sizeof t);
    return {t.year, t.month, t.day, t.hour, t.minute, t.second, t.fraction};
}

struct TextDateCase {
    // Becomes part of the test name, so it must be unique in the table and made of letters and
    // digits.
    const char* name;
    std::string text;
    ValueClass target;
    std::uint32_t flags;
    int rc;
    // Left empty in refused rows, where it is not compared.
    DateTimeOut value;
    const char* state;
};

void PrintTo(const TextDateCase& c, std::ostream* os) { *os << c.name; }

// A fraction is read as nanoseconds, so ".1" becomes 100000000. A tenth digit is dropped silently
// if it is zero and with 01S07 if not, but an ODBC 3 parameter with 30 characters is refused with
// 22008. A zone is accepted and not applied: 10:20:30.5+01:00 keeps hour 10. Reading a date from a
// timestamp warns only if the time is not midnight. Bad text is 22018 under ODBC 3 and 22008 under
// ODBC 2.
const TextDateCase textDateCases[] = {
    {"date", "2021-03-04", ValueClass::Date, Column3, 0, {2021, 3, 4, 0, 0, 0, 0}, ""},
    {"leapDay", "2000-02-29", ValueClass::Date, Column3, 0, {2000, 2, 29, 0, 0, 0, 0}, ""},
    {"badLeapDayOdbc3", "1900-02-29", ValueClass::Date, Column3, 1, {}, "22018"},
    {"badLeapDayOdbc2", "1900-02-29", ValueClass::Date, Column2, 1, {}, "22008"},
    {"thirtiethOfFebruary", "2000-02-30", ValueClass::Date, Column3, 1, {}, "22018"},
    {"shortDate", "2021-3-4", ValueClass::Date, Column3, 1, {}, "22018"},
    {"lettersOdbc2", "abcdefghij", ValueClass::Date, Param2, 1, {}, "22008"},
    {"dateFromTimestampText", "2021-03-04 10:20:30", ValueClass::Date, Column3, 0, {2021, 3, 4, 0, 0, 0, 0}, "01S07!"},
    {"dateFromMidnight", "2021-03-04 00:00:00", ValueClass::Date, Column3, 0, {2021, 3, 4, 0, 0, 0, 0}, ""},
    {"timestamp", "2021-03-04 10:20:30", ValueClass::Timestamp, Column3, 0, {2021, 3, 4, 10, 20, 30, 0}, ""},
    {"fraction1", "2021-03-04 10:20:30.1", ValueClass::Timestamp, Column3, 0, {2021, 3, 4, 10, 20, 30, 100000000}, ""},
    {"fraction2", "2021-03-04 10:20:30.12", ValueClass::Timestamp, Column3, 0, {2021, 3, 4, 10, 20, 30, 120000000}, ""},
    {"fraction3",
     "2021-03-04 10:20:30.123",
     ValueClass::Timestamp,
     Column3,
     0,
     {2021, 3, 4, 10, 20, 30, 123000000},
     ""},
    {"fraction4",
     "2021-03-04 10:20:30.1234",
     ValueClass::Timestamp,
     Column3,
     0,
     {2021, 3, 4, 10, 20, 30, 123400000},
     ""},
    {"fraction5",
     "2021-03-04 10:20:30.12345",
     ValueClass::Timestamp,
     Column3,
     0,
     {2021, 3, 4, 10, 20, 30, 123450000},
     ""},
    {"fraction6",
     "2021-03-04 10:20:30.123456",
     ValueClass::Timestamp,
     Column3,
     0,
     {2021, 3, 4, 10, 20, 30, 123456000},
     ""},
    {"fraction7",
     "2021-03-04 10:20:30.1234567",
     ValueClass::Timestamp,
     Column3,
     0,
     {2021, 3, 4, 10, 20, 30, 123456700},
     ""},
    {"fraction8",
     "2021-03-04 10:20:30.12345678",
     ValueClass::Timestamp,
     Column3,
     0,
     {2021, 3, 4, 10, 20, 30, 123456780},
     ""},
    {"fraction9",
     "2021-03-04 10:20:30.123456789",
     ValueClass::Timestamp,
     Column3,
     0,
     {2021, 3, 4, 10, 20, 30, 123456789},
     ""},
    {"fraction10Zero",
     "2021-03-04 10:20:30.1234567890",
     ValueClass::Timestamp,
     Column3,
     0,
     {2021, 3, 4, 10, 20, 30, 123456789},
     ""},
    {"fraction10Lost",
     "2021-03-04 10:20:30.1234567891",
     ValueClass::Timestamp,
     Column3,
     0,
     {2021, 3, 4, 10, 20, 30, 123456789},
     "01S07!"},
    {"thirtyCharactersOdbc3Parameter", "2021-03-04 10:20:30.1234567891", ValueClass::Timestamp, Param3, 1, {}, "22008"},
    {"zone", "2021-03-04 10:20:30.5+01:00", ValueClass::Timestamp, Column3, 0, {2021, 3, 4, 10, 20, 30, 500000000}, ""},
    {"shortTimePart", "2021-03-04 10:20", ValueClass::Timestamp, Column3, 0, {2021, 3, 4, 10, 20, 0, 0}, ""},
    {"dateOnly", "2021-03-04", ValueClass::Timestamp, Column3, 0, {2021, 3, 4, 0, 0, 0, 0}, ""},
    {"badHour", "2021-03-04 25:00:00", ValueClass::Timestamp, Column3, 1, {}, "22018"},
    {"badMinuteOdbc2", "2021-03-04 10:60:00", ValueClass::Timestamp, Column2, 1, {}, "22008"},
    {"leapSecondRefused", "2021-03-04 10:20:60", ValueClass::Timestamp, Column3, 1, {}, "22018"},
    {"hour24Refused", "2021-03-04 24:00:00", ValueClass::Timestamp, Column3, 1, {}, "22018"},
    {"junkAfterFraction", "2021-03-04 10:20:30.5x", ValueClass::Timestamp, Column3, 1, {}, "22018"},
    {"timeFromTimestampText",
     "2021-03-04 10:20:30.5",
     ValueClass::Time,
     Column3,
     0,
     {0, 0, 0, 10, 20, 30, 0},
     "01S07!"},
    {"time", "10:20:30", ValueClass::Time, Column3, 0, {0, 0, 0, 10, 20, 30, 0}, ""},
    {"timeWithFraction", "10:20:30.25", ValueClass::Time, Column3, 0, {0, 0, 0, 10, 20, 30, 0}, "01S07!"},
    {"timeWithZone", "10:20:30-05", ValueClass::Time, Column3, 0, {0, 0, 0, 10, 20, 30, 0}, ""},
    {"timeHour24", "24:00:00", ValueClass::Time, Column3, 1, {}, "22018"},
    {"notATime", "10.20.30", ValueClass::Time, Column3, 1, {}, "22018"},
    {"notATimeOdbc2", "10.20.30", ValueClass::Time, Column2, 1, {}, "22008"},
};

class TextToDateTime : public Converter, public ::testing::WithParamInterface<TextDateCase> {};

TEST_P(TextToDateTime, ReadsFieldsAndPostsTheState) {
    const TextDateCase& c = GetParam();
    // Sixteen bytes, the size of a timestamp structure and the largest of the three results.
    unsigned char out[16] = {};
    std::size_t length = 0;
    BaseCvtTarget target{c.target, 0, out, &length, 9, 0};
    EXPECT_EQ(converter().convertDateTimeValue(text(c.text), target, BaseTruncWarn, c.flags), c.rc);
    EXPECT_EQ(result(), c.state);
    // A refused row has no value to compare, and its expected fields are just zeros.
    if (c.rc) {
        return;
    }
    DateTimeOut got{};
    if (c.target == ValueClass::Date) {
        SQL_DATE_STRUCT d;
        // Date and time structures are three 16-bit fields each, hence the six bytes copied and
        // the length of 6.
        std::memcpy(&d, out, 6);
        got = {d.year, d.month, d.day, 0, 0, 0, 0};
        EXPECT_EQ(length, 6u);
    } else if (c.target == ValueClass::Time) {
        SQL_TIME_STRUCT t;
        std::memcpy(&t, out, 6);
        got = {0, 0, 0, t.hour, t.minute, t.second, 0};
        EXPECT_EQ(length, 6u);
    } else {
        got = readTimestamp(out);
        EXPECT_EQ(length, 16u);
    }
    EXPECT_EQ(got.year, c.value.year);
    EXPECT_EQ(got.month, c.value.month);
    EXPECT_EQ(got.day, c.value.day);
    EXPECT_EQ(got.hour, c.value.hour);
    EXPECT_EQ(got.minute, c.value.minute);
    EXPECT_EQ(got.second, c.value.second);
    EXPECT_EQ(got.fraction, c.value.fraction);
}

INSTANTIATE_TEST_SUITE_P(Cases, TextToDateTime, ::testing::ValuesIn(textDateCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Converter, Hour24MovesToTheNextDayUnlessKept) {
    // Without this setting hour 24 in a timestamp is refused, as the row hour24Refused in the
    // table above expects.
    settings.driverAcceptsHour24 = true;
    struct Case {
        std::string text;
        bool allowHH24;
        DateTimeOut expected;
    };
    // Moving to the next day has to follow the calendar: 28 February leads to the 29th in 2000 but
    // to 1 March in 1900, and the last day of 2021 leads into 2022. With allowHH24 the date stays
    // and the hour is left at 24.
    const Case cases[] = {
        {"2021-12-31 24:00:00", false, {2022, 1, 1, 0, 0, 0, 0}},
        {"2000-02-28 24:00:00", false, {2000, 2, 29, 0, 0, 0, 0}},
        {"1900-02-28 24:00:00", false, {1900, 3, 1, 0, 0, 0, 0}},
        {"2021-12-31 24:00:00", true, {2021, 12, 31, 24, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        settings.allowHH24 = c.allowHH24;
        unsigned char out[16];
        BaseCvtTarget target{ValueClass::Timestamp, 0, out, nullptr, 9, 0};
        ASSERT_EQ(converter().convertDateTimeValue(text(c.text), target, 1, Column3), 0);
        EXPECT_EQ(result(), "");
        DateTimeOut got = readTimestamp(out);
        EXPECT_EQ(got.year, c.expected.year);
        EXPECT_EQ(got.month, c.expected.month);
        EXPECT_EQ(got.day, c.expected.day);
        EXPECT_EQ(got.hour, c.expected.hour);
    }
    // Not with a minute past it, and never in time text.
    unsigned char out[16];
    BaseCvtTarget target{ValueClass::Timestamp, 0, out, nullptr, 9, 0};
    // The temporary string lives until the whole expression has been evaluated, so the source's
    // pointer is still valid while the conversion runs.
    EXPECT_EQ(converter().convertDateTimeValue(text("2021-12-31 24:00:01"), target, 1, Column3), 1);
    EXPECT_EQ(result(), "22018");
    BaseCvtTarget time{ValueClass::Time, 0, out, nullptr, 9, 0};
    EXPECT_EQ(converter().convertDateTimeValue(text("24:00:00"), time, 1, Column3), 1);
    EXPECT_EQ(result(), "22018");
}

// ---- years before 1 -------------------------------------------------------------------

// Text with a year before 1: read when the driver allows such years (-1 being the year
// before 1, and a leap year), refused otherwise; hour 24 moves on across every boundary.
struct NegativeYearTextCase {
    const char* name;
    std::string text;
    ValueClass target;
    std::uint32_t flags;
    // Copied into the settings for the row. It decides whether a leading minus in the year is read
    // or refused.
    bool negativeYears;
    int rc;
    DateTimeOut value;
    const char* state;
};

void PrintTo(const NegativeYearTextCase& c, std::ostream* os) { *os << c.name; }

// The sign is not counted against the length limit of an ODBC 3 parameter: 30 characters pass with
// a minus and are refused without one. Hour 24 on the last day of -1 leads to 1 January of year 1,
// as no year 0 lies between. The leap rule uses the year plus one, so -401 has a 29 February and
// -101 has none. Past 9999-12-31 there is no next day, and the result is 22008 under either
// setting.
const NegativeYearTextCase negativeYearTextCases[] = {
    {"date", "-0513-03-15", ValueClass::Date, Column3, true, 0, {-513, 3, 15, 0, 0, 0, 0}, ""},
    {"dateRefusedWithoutTheSetting", "-0513-03-15", ValueClass::Date, Column3, false, 1, {}, "22018"},
    {"dateForATimestamp", "-0513-03-15", ValueClass::Timestamp, Param3, true, 0, {-513, 3, 15, 0, 0, 0, 0}, ""},
    {"thirtyCharactersWithTheSign",
     "-0513-03-15 00:00:00.000000000",
     ValueClass::Timestamp,
     Param3,
     true,
     0,
     {-513, 3, 15, 0, 0, 0, 0},
     ""},
    {"thirtyOneCharactersWithTheSign",
     "-0513-03-15 00:00:00.0000000000",
     ValueClass::Timestamp,
     Param3,
     true,
     1,
     {},
     "22008"},
    {"thirtyCharactersWithoutASign",
     "2021-03-04 10:20:30.1234567890",
     ValueClass::Timestamp,
     Param3,
     true,
     1,
     {},
     "22008"},
    {"yearMinusOne", "-0001-01-01", ValueClass::Date, Column3, true, 0, {-1, 1, 1, 0, 0, 0, 0}, ""},
    {"yearZero", "0000-01-01", ValueClass::Date, Column3, true, 1, {}, "22018"},
    {"yearMinusZero", "-0000-01-01", ValueClass::Date, Column3, true, 1, {}, "22018"},
    {"firstYear", "-9999-01-01", ValueClass::Date, Column3, true, 0, {-9999, 1, 1, 0, 0, 0, 0}, ""},
    {"leapDayOfMinusOne", "-0001-02-29", ValueClass::Date, Column3, true, 0, {-1, 2, 29, 0, 0, 0, 0}, ""},
    {"leapDayOfMinusFive", "-0005-02-29", ValueClass::Date, Column3, true, 0, {-5, 2, 29, 0, 0, 0, 0}, ""},
    {"noLeapDayInMinusFour", "-0004-02-29", ValueClass::Date, Column3, true, 1, {}, "22018"},
    {"timeOfANegativeTimestamp",
     "-2021-08-31 10:20:30",
     ValueClass::Time,
     Column3,
     true,
     0,
     {0, 0, 0, 10, 20, 30, 0},
     ""},
    {"dateOfANegativeTimestamp",
     "-2021-08-31 10:20:30",
     ValueClass::Date,
     Column3,
     true,
     0,
     {-2021, 8, 31, 0, 0, 0, 0},
     "01S07!"},
    {"hour24IntoSeptember",
     "-2021-08-31 24:00:00",
     ValueClass::Timestamp,
     Column3,
     true,
     0,
     {-2021, 9, 1, 0, 0, 0, 0},
     ""},
    {"hour24IntoTheNextYear",
     "-0002-12-31 24:00:00",
     ValueClass::Timestamp,
     Column3,
     true,
     0,
     {-1, 1, 1, 0, 0, 0, 0},
     ""},
    {"hour24FromMinusOneToOne",
     "-0001-12-31 24:00:00",
     ValueClass::Timestamp,
     Column3,
     true,
     0,
     {1, 1, 1, 0, 0, 0, 0},
     ""},
    {"hour24OntoTheLeapDayOfMinusOne",
     "-0001-02-28 24:00:00",
     ValueClass::Timestamp,
     Column3,
     true,
     0,
     {-1, 2, 29, 0, 0, 0, 0},
     ""},
    {"hour24PastFebruaryOfMinusFour",
     "-0004-02-28 24:00:00",
     ValueClass::Timestamp,
     Column3,
     true,
     0,
     {-4, 3, 1, 0, 0, 0, 0},
     ""},
    {"hour24PastFebruaryOfMinus101",
     "-0101-02-28 24:00:00",
     ValueClass::Timestamp,
     Column3,
     true,
     0,
     {-101, 3, 1, 0, 0, 0, 0},
     ""},
    {"hour24OntoTheLeapDayOfMinus401",
     "-0401-02-28 24:00:00",
     ValueClass::Timestamp,
     Column3,
     true,
     0,
     {-401, 2, 29, 0, 0, 0, 0},
     ""},
    {"hour24OntoTheLastDay",
     "9999-12-30 24:00:00",
     ValueClass::Timestamp,
     Column3,
     true,
     0,
     {9999, 12, 31, 0, 0, 0, 0},
     ""},
    {"hour24PastTheLastDay", "9999-12-31 24:00:00", ValueClass::Timestamp, Column3, true, 1, {}, "22008"},
    {"hour24PastTheLastDayWithoutTheSetting",
     "9999-12-31 24:00:00",
     ValueClass::Timestamp,
     Column3,
     false,
     1,
     {},
     "22008"},
};

class NegativeYearText : public Converter, public ::testing::WithParamInterface<NegativeYearTextCase> {};

TEST_P(NegativeYearText, ReadsOrRefuses) {
    const NegativeYearTextCase& c = GetParam();
    settings.negativeYears = c.negativeYears;
    // Switched on for the whole table because several rows step over a day border with 24:00:00.
    settings.driverAcceptsHour24 = true;
    unsigned char out[16] = {};
    std::size_t length = 0;
    BaseCvtTarget target{c.target, 0, out, &length, 9, 0};
    EXPECT_EQ(converter().convertDateTimeValue(text(c.text), target, BaseTruncWarn, c.flags), c.rc);
    EXPECT_EQ(result(), c.state);
    if (c.rc) {
        return;
    }
    // Reading the full timestamp first is fine for the shorter classes too, since the buffer was
    // zeroed. The result is replaced below when the target is a date or a time.
    DateTimeOut got = readTimestamp(out);
    if (c.target == ValueClass::Date) {
        SQL_DATE_STRUCT d;
        std::memcpy(&d, out, 6);
        got = {d.year, d.month, d.day, 0, 0, 0, 0};
    } else if (c.target == ValueClass::Time) {
        SQL_TIME_STRUCT t;
        std::memcpy(&t, out, 6);
        got = {0, 0, 0, t.hour, t.minute, t.second, 0};
    }
    EXPECT_EQ(got.year, c.value.year);
    EXPECT_EQ(got.month, c.value.month);
    EXPECT_EQ(got.day, c.value.day);
    EXPECT_EQ(got.hour, c.value.hour);
    EXPECT_EQ(got.minute, c.value.minute);
    EXPECT_EQ(got.second, c.value.second);
    EXPECT_EQ(got.fraction, c.value.fraction);
}

INSTANTIATE_TEST_SUITE_P(Cases, NegativeYearText, ::testing::ValuesIn(negativeYearTextCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A date or timestamp written as text is read back, as a parameter, into the same value.
struct DateTimeRoundTripCase {
    const char* name;
    ValueClass valueClass;
    // Dates are kept in the timestamp structure as well, with their time fields at 0, so both
    // classes share one table.
    SQL_TIMESTAMP_STRUCT value;
    const char* text;
};

void PrintTo(const DateTimeRoundTripCase& c, std::ostream* os) { *os << c.name; }

// The rows sit at the ends of the range and around the change from -1 to 1. A timestamp with a
// negative year has 30 characters here, exactly the most that is accepted when it is read back as
// an ODBC 3 parameter.
const DateTimeRoundTripCase roundTripCases[] = {
    {"timestampOfMinus513", ValueClass::Timestamp, {-513, 3, 15, 0, 0, 0, 0}, "-0513-03-15 00:00:00.000000000"},
    {"lastNanosecondOfMinusOne",
     ValueClass::Timestamp,
     {-1, 12, 31, 23, 59, 59, 999999999},
     "-0001-12-31 23:59:59.999999999"},
    {"firstTimestamp", ValueClass::Timestamp, {-9999, 1, 1, 0, 0, 0, 1}, "-9999-01-01 00:00:00.000000001"},
    {"firstTimestampOfYearOne", ValueClass::Timestamp, {1, 1, 1, 0, 0, 0, 0}, "0001-01-01 00:00:00.000000000"},
    {"lastTimestamp", ValueClass::Timestamp, {9999, 12, 31, 23, 59, 59, 999999999}, "9999-12-31 23:59:59.999999999"},
    {"leapDayOfMinusOne", ValueClass::Date, {-1, 2, 29, 0, 0, 0, 0}, "-0001-02-29"},
    {"dateOfMinus9999", ValueClass::Date, {-9999, 12, 31, 0, 0, 0, 0}, "-9999-12-31"},
};

class DateTimeRoundTrip : public Converter, public ::testing::WithParamInterface<DateTimeRoundTripCase> {};

TEST_P(DateTimeRoundTrip, TextOutIsReadBackIn) {
    const DateTimeRoundTripCase& c = GetParam();
    settings.negativeYears = true;
    const bool date = c.valueClass == ValueClass::Date;
    SQL_DATE_STRUCT d{c.value.year, c.value.month, c.value.day};
    // One branch is cast to const void* so that both arms of the conditional have a common type;
    // pointers to two unrelated structures would not compile.
    BaseCvtSource source{c.valueClass, 0, date ? static_cast<const void*>(&d) : &c.value,
                         date ? sizeof d : sizeof c.value};
    char textOut[40];
    std::size_t length = 0;
    // The 9 asks for nine fraction digits, so a timestamp is written with all of them even when
    // they are zeros. A date has no fraction and ends after the day.
    BaseCvtTarget asText{ValueClass::Text, BaseEncodingUtf8, textOut, &length, 40, 9};
    // BaseTruncFail makes a lost digit an error, so both directions have to keep the whole value.
    ASSERT_EQ(converter().convertDateTimeValue(source, asText, BaseTruncFail, Param3), 0);
    EXPECT_EQ(result(), "");
    const std::string written(textOut, length);
    EXPECT_EQ(written, c.text);

    unsigned char back[16] = {};
    BaseCvtTarget target{c.valueClass, 0, back, &length, 9, 0};
    ASSERT_EQ(converter().convertDateTimeValue(text(written), target, BaseTruncFail, Param3), 0);
    EXPECT_EQ(result(), "");
    if (date) {
        SQL_DATE_STRUCT got;
        std::memcpy(&got, back, sizeof got);
        EXPECT_EQ(got.year, d.year);
        EXPECT_EQ(got.month, d.month);
        EXPECT_EQ(got.day, d.day);
    } else {
        DateTimeOut got = readTimestamp(back);
        EXPECT_EQ(got.year, c.value.year);
        EXPECT_EQ(got.month, c.value.month);
        EXPECT_EQ(got.day, c.value.day);
        EXPECT_EQ(got.hour, c.value.hour);
        EXPECT_EQ(got.minute, c.value.minute);
        EXPECT_EQ(got.second, c.value.second);
        EXPECT_EQ(got.fraction, c.value.fraction);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DateTimeRoundTrip, ::testing::ValuesIn(roundTripCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Day numbers into dates: a number whose date lies outside the years allowed is out of range.
struct DayNumberDateCase {
    const char* name;
    // A count of days in which 1721426 is 1 January of year 1. Each step is one day, so 1721425 is
    // 31 December of -1.
    std::int32_t number;
    bool negativeYears;
    int rc;
    std::int32_t year;
    std::uint32_t month, day;
    const char* state;
};

void PrintTo(const DayNumberDateCase& c, std::ostream* os) { *os << c.name; }

// Day 0 falls in -4714 and needs negative years. Without them the first number accepted is
// 1721426. At the other end 5373484 is 9999-12-31, and the next number is refused with 22003 even
// though negative years are allowed.
const DayNumberDateCase dayNumberDateCases[] = {
    {"firstDay", 1721426, false, 0, 1, 1, 1, ""},
    {"dayBeforeTheFirst", 1721425, true, 0, -1, 12, 31, ""},
    {"dayBeforeTheFirstRefused", 1721425, false, 1, 0, 0, 0, "22003"},
    {"dayNumberZero", 0, true, 0, -4714, 11, 24, ""},
    {"lastDay", 5373484, true, 0, 9999, 12, 31, ""},
    {"dayAfterTheLast", 5373485, true, 1, 0, 0, 0, "22003"},
};

class DayNumberToDate : public Converter, public ::testing::WithParamInterface<DayNumberDateCase> {};

TEST_P(DayNumberToDate, GivesTheDateOrRefuses) {
    const DayNumberDateCase& c = GetParam();
    settings.negativeYears = c.negativeYears;
    BaseCvtSource number{ValueClass::Integer, 0, &c.number, 4};
    // Starting from sevens rather than zeros shows that the conversion really writes all three
    // fields.
    SQL_DATE_STRUCT d{7, 7, 7};
    std::size_t length = 0;
    BaseCvtTarget target{ValueClass::Date, 0, &d, &length, 0, 0};
    EXPECT_EQ(converter().convertDateTimeValue(number, target, BaseTruncFail, Column3), c.rc);
    EXPECT_EQ(result(), c.state);
    if (c.rc) {
        return;
    }
    EXPECT_EQ(d.year, c.year);
    EXPECT_EQ(d.month, c.month);
    EXPECT_EQ(d.day, c.day);
    // And back to its number.
    std::int32_t again = 0;
    // Converts the date just produced, so an error that both directions do not share shows up as a
    // different number.
    BaseCvtSource dateSource{ValueClass::Date, 0, &d, sizeof d};
    BaseCvtTarget asNumber{ValueClass::Integer, 0, &again, &length, 0, 0};
    EXPECT_EQ(converter().convertDateTimeValue(dateSource, asNumber, BaseTruncFail, Column3), 0);
    EXPECT_EQ(again, c.number);
}

INSTANTIATE_TEST_SUITE_P(Cases, DayNumberToDate, ::testing::ValuesIn(dayNumberDateCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct TimestampTextCase {
    std::uint32_t fraction;
    // Fraction digits asked for. It is passed as the sixth value of the target, next to the room.
    std::int32_t precision;
    std::int32_t room;
    // With 1, fraction digits beyond the precision are no longer reported, though the text stays
    // the same.
    int truncationBehavior;
    const char* text;
    const char* state;
};

TEST_F(Converter, TimestampsToTextByPrecision) {
    // Zeros fill the fraction up to the precision, so 120000000 at 3 gives ".120". If more digits
    // are set than asked for, the text depends on the precision: at 0 the fraction is left out,
    // while at 1 the value .51 is still written in full, both with 01004. Room limits the fraction
    // too: 23 bytes at precision 9 end after ".120", and nothing is posted because the digits left
    // out are zeros.
    const TimestampTextCase cases[] = {
        {0, 0, 40, 0, "2021-03-04 10:20:30", ""},
        {120000000, 0, 40, 0, "2021-03-04 10:20:30", "01004!"},
        {500000000, 1, 40, 0, "2021-03-04 10:20:30.5", ""},
        {510000000, 1, 40, 0, "2021-03-04 10:20:30.51", "01004!"},
        {510000000, 1, 40, 1, "2021-03-04 10:20:30.51", ""},
        {120000000, 2, 40, 0, "2021-03-04 10:20:30.12", ""},
        {120000000, 3, 40, 0, "2021-03-04 10:20:30.120", ""},
        {123400000, 4, 40, 0, "2021-03-04 10:20:30.1234", ""},
        {123450000, 5, 40, 0, "2021-03-04 10:20:30.12345", ""},
        {123456000, 6, 40, 0, "2021-03-04 10:20:30.123456", ""},
        {123456700, 7, 40, 0, "2021-03-04 10:20:30.1234567", ""},
        {123456780, 8, 40, 0, "2021-03-04 10:20:30.12345678", ""},
        {123456789, 8, 40, 0, "2021-03-04 10:20:30.123456789", "01004!"},
        {123456789, 9, 40, 0, "2021-03-04 10:20:30.123456789", ""},
        {120000000, 9, 40, 0, "2021-03-04 10:20:30.120000000", ""},
        {120000000, 9, 23, 0, "2021-03-04 10:20:30.120", ""},
        {0, 9, 19, 0, "2021-03-04 10:20:30", ""},
        {7, 9, 40, 0, "2021-03-04 10:20:30.000000007", ""},
    };
    for (const TimestampTextCase& c : cases) {
        SCOPED_TRACE(c.text);
        settings.timestampTruncationBehavior = c.truncationBehavior;
        SQL_TIMESTAMP_STRUCT ts{2021, 3, 4, 10, 20, 30, c.fraction};
        char out[64];
        std::memset(out, '#', sizeof out);
        std::size_t length = 0;
        BaseCvtSource source{ValueClass::Timestamp, 0, &ts, sizeof ts};
        BaseCvtTarget target{ValueClass::Text, BaseEncodingUtf8, out, &length, c.room, c.precision};
        EXPECT_EQ(converter().convertDateTimeValue(source, target, BaseTruncWarn, Column3), 0);
        EXPECT_EQ(result(), c.state);
        EXPECT_EQ(std::string(out, length), c.text);
    }
    SQL_TIMESTAMP_STRUCT ts{2021, 3, 4, 10, 20, 30, 0};
    char out[64];
    std::size_t length = 0;
    BaseCvtSource source{ValueClass::Timestamp, 0, &ts, sizeof ts};
    // The text up to the seconds needs 19 bytes. With 18 the conversion is refused, because only
    // the fraction may be shortened.
    BaseCvtTarget target{ValueClass::Text, BaseEncodingUtf8, out, &length, 18, 0};
    EXPECT_EQ(converter().convertDateTimeValue(source, target, BaseTruncWarn, Column3), 1);
    // The message number must be read before result(), which empties the list.
    ASSERT_EQ(list.count, 1u);
    EXPECT_EQ(list.at(0)->messageNumber, 6071);
    EXPECT_EQ(result(), "22003");
}

TEST_F(Converter, DateTimeStructsToTextAndBetweenClasses) {
    SQL_DATE_STRUCT date{2021, 3, 4};
    char out[64];
    std::size_t length = 0;
    BaseCvtSource dateSource{ValueClass::Date, 0, &date, 6};
    // Ten bytes is the exact length of the text, so this row passes without space to spare, and
    // nine bytes below is one too few.
    BaseCvtTarget text10{ValueClass::Text, BaseEncodingUtf8, out, &length, 10, 0};
    EXPECT_EQ(converter().convertDateTimeValue(dateSource, text10, 1, Column3), 0);
    EXPECT_EQ(std::string(out, length), "2021-03-04");
    BaseCvtTarget text9{ValueClass::Text, BaseEncodingUtf8, out, &length, 9, 0};
    EXPECT_EQ(converter().convertDateTimeValue(dateSource, text9, 1, Column3), 1);
    EXPECT_EQ(result(), "22003");
    // A structure can hold a date that does not exist. It has to be caught before it is written as
    // text, and the state is 22008 rather than the 22018 used for bad text from a column.
    SQL_DATE_STRUCT impossible{2021, 2, 30};
    BaseCvtSource impossibleSource{ValueClass::Date, 0, &impossible, 6};
    EXPECT_EQ(converter().convertDateTimeValue(impossibleSource, text10, 1, Column3), 1);
    EXPECT_EQ(result(), "22008");

    SQL_TIMESTAMP_STRUCT ts{2021, 3, 4, 10, 20, 30, 0};
    BaseCvtSource tsSource{ValueClass::Timestamp, 0, &ts, 16};
    unsigned char buffer[16];
    BaseCvtTarget dateTarget{ValueClass::Date, 0, buffer, &length, 0, 0};
    // The time 10:20:30 is lost when a date is made from this timestamp. For a column that is a
    // warning; for an ODBC 3 parameter it is the error 22008, although the mode is the same.
    EXPECT_EQ(converter().convertDateTimeValue(tsSource, dateTarget, BaseTruncWarn, Column3), 0);
    EXPECT_EQ(result(), "01S07!");
    EXPECT_EQ(converter().convertDateTimeValue(tsSource, dateTarget, BaseTruncWarn, Param3), 1);
    EXPECT_EQ(result(), "22008");

    // A timestamp for a target precision: the fraction must fit it.
    ts.fraction = 123000000;
    // tsSource points at ts, so the fraction set just above is seen without building a new source.
    // Three digits hold .123 completely; the two digits of the next target do not.
    BaseCvtTarget precise{ValueClass::Timestamp, 0, buffer, &length, 3, 0};
    EXPECT_EQ(converter().convertDateTimeValue(tsSource, precise, BaseTruncWarn, Param3), 0);
    BaseCvtTarget coarse{ValueClass::Timestamp, 0, buffer, &length, 2, 0};
    EXPECT_EQ(converter().convertDateTimeValue(tsSource, coarse, BaseTruncWarn, Param3), 1);
    EXPECT_EQ(result(), "22008");
    // With this setting the same conversion succeeds without a record, and the fraction is cut
    // from .123 to .12, which is 120000000 nanoseconds.
    settings.timestampTruncationBehavior = 1;
    EXPECT_EQ(converter().convertDateTimeValue(tsSource, coarse, BaseTruncWarn, Param3), 0);
    EXPECT_EQ(readTimestamp(buffer).fraction, 120000000u);
    EXPECT_EQ(result(), "");

    // Day numbers.
    std::int32_t day = 0;
    BaseCvtTarget number{ValueClass::Integer, 0, &day, &length, 0, 0};
    SQL_DATE_STRUCT first{1, 1, 1};
    BaseCvtSource firstSource{ValueClass::Date, 0, &first, 6};
    EXPECT_EQ(converter().convertDateTimeValue(firstSource, number, 1, Column3), 0);
    EXPECT_EQ(day, 1721426);
    std::int32_t dayNumber = 2451604; // 2000-02-29
    // The number lands on a leap day of a century year that is divisible by 400, where a wrong
    // leap rule would give 1 March.
    BaseCvtSource numberSource{ValueClass::Integer, 0, &dayNumber, 4};
    BaseCvtTarget back{ValueClass::Date, 0, buffer, &length, 0, 0};
    EXPECT_EQ(converter().convertDateTimeValue(numberSource, back, 1, Column3), 0);
    SQL_DATE_STRUCT d;
    std::memcpy(&d, buffer, 6);
    EXPECT_EQ(d.year, 2000);
    EXPECT_EQ(d.month, 2);
    EXPECT_EQ(d.day, 29);
    EXPECT_EQ(result(), "");
}

TEST_F(Converter, LostTimeFractionIsReportedForOdbc3AndForParameters) {
    struct Case {
        std::uint32_t flags;
        // Passed to parseTimeText to ask for a record. The lost flag is set whether or not one is
        // posted, so a caller that turns posting off can still learn of the loss.
        bool report;
        const char* state;
    };
    // With reporting on, the loss is passed over silently only for a column under ODBC 2.
    const Case cases[] = {
        {Column3, true, "01S07!"}, {Param3, true, "01S07!"}, {Param2, true, "01S07!"},
        {Column2, true, ""},       {Column3, false, ""},
    };
    // Ten fraction digits with a last one that is not zero: nine are kept as 123456789 nanoseconds
    // and the tenth is lost in every row.
    const std::string time = "10:20:30.1234567891";
    for (const Case& c : cases) {
        BaseDateTime value;
        bool lost = false;
        EXPECT_EQ(converter().parseTimeText(time.data(), time.size(), value, ValueClass::TimeFraction, c.flags,
                                            c.report, false, &lost),
                  0);
        EXPECT_TRUE(lost);
        EXPECT_EQ(value.fraction, 123456789u);
        EXPECT_EQ(result(), c.state) << c.flags << " " << c.report;
    }
}

TEST(DigitFormatters, WriteLeadingZerosOrAsterisks) {
    char out[10] = {};
    formatTwoDigits(7, out);
    EXPECT_EQ(std::string(out, 2), "07");
    // A number too wide for its field gives asterisks in all places instead of its last digits,
    // which would look like a valid value.
    formatTwoDigits(100, out);
    EXPECT_EQ(std::string(out, 2), "**");
    formatThreeDigits(42, out);
    EXPECT_EQ(std::string(out, 3), "042");
    formatThreeDigits(1000, out);
    EXPECT_EQ(std::string(out, 3), "***");
    formatFourDigits(21, out);
    EXPECT_EQ(std::string(out, 4), "0021");
    formatFourDigits(10000, out);
    EXPECT_EQ(std::string(out, 4), "****");
    // The value is a count of nanoseconds, so it is filled with zeros on the left to nine places
    // and the first n digits are taken. 1234 gives "000001234", and 123456789 at four digits gives
    // "1234".
    EXPECT_EQ(formatFraction(1234, out, 9), 9u);
    EXPECT_EQ(std::string(out, 9), "000001234");
    EXPECT_EQ(formatFraction(1000000000, out, 9), 9u);
    EXPECT_EQ(std::string(out, 9), "*********");
    EXPECT_EQ(formatFraction(123456789, out, 4), 4u);
    EXPECT_EQ(std::string(out, 4), "1234");
    // These checks look at the shape of the text: its length, the separators in their places, and
    // what follows the seconds. A fraction may follow, but a letter may not, and a date alone is
    // not a timestamp.
    EXPECT_TRUE(looksLikeTimeText("10:20:30", 8));
    EXPECT_TRUE(looksLikeTimeText("10:20:30.5", 10));
    EXPECT_FALSE(looksLikeTimeText("10:20:30x", 9));
    EXPECT_FALSE(looksLikeTimeText("10:20:3", 7));
    EXPECT_TRUE(looksLikeTimestampText("2021-03-04 10:20:30.5", 21));
    EXPECT_FALSE(looksLikeTimestampText("2021-03-04 10-20-30", 19));
    EXPECT_FALSE(looksLikeTimestampText("2021-03-04", 10));
}

// ---- intervals -----------------------------------------------------------------------

struct IntervalCase {
    const char* name;
    // The interval kind: 1 year, 2 month, 3 day, 4 hour, 5 minute, 6 second, 7 year to month, and
    // 8 to 13 the ranges from day to hour up to minute to second. The same number goes into
    // interval_type.
    int code;
    std::string text;
    int rc;
    bool negative;
    std::uint32_t fields[5]; // year, month or day, hour, minute, second
    std::uint32_t fraction;
    const char* state;
    // Null in refused rows, where the test returns before it reads this.
    const char* literal; // with leading precision 9 and fraction precision 3
};

void PrintTo(const IntervalCase& c, std::ostream* os) { *os << c.code << " " << c.text; }

// The leading field is limited by 32 bits alone, so 61 seconds or 100 minutes are accepted. Later
// fields must stay within their unit: month 12, hour 25 and minute 60 are 22015. Text that cannot
// be read is 22018, which includes a missing closing quote, a tenth fraction digit and 4294967296
// as a number. Quotes may be left out altogether, as the row with a bare 12 shows.
const IntervalCase intervalCases[] = {
    {"Year", 1, "'5'", 0, false, {5}, 0, "", "INTERVAL '5' YEAR(9)"},
    {"NegativeMonth", 2, "'-7'", 0, true, {0, 7}, 0, "", "INTERVAL '-7' MONTH(9)"},
    {"DayAsLiteral", 3, "INTERVAL '400' DAY", 0, false, {400}, 0, "", "INTERVAL '400' DAY(9)"},
    {"HourWithBlanks", 4, "' 23 '", 0, false, {0, 23}, 0, "", "INTERVAL '23' HOUR(9)"},
    {"MinuteWithPlusAtMaximum",
     5,
     "'+4294967295'",
     0,
     false,
     {0, 0, 4294967295u},
     0,
     "",
     "INTERVAL '4294967295' MINUTE(9)"},
    {"SecondWithFraction", 6, "'61.5'", 0, false, {0, 0, 0, 61}, 500000000, "", "INTERVAL '61.500' SECOND(9)"},
    {"NegativeYearToMonth", 7, "'-1-11'", 0, true, {1, 11}, 0, "", "INTERVAL '-1-11' YEAR(9) TO MONTH"},
    {"YearToMonthWithMonth12", 7, "'1-12'", 1, false, {}, 0, "22015", nullptr},
    {"DayToHour", 8, "'2 05'", 0, false, {2, 5}, 0, "", "INTERVAL '2 05' DAY(9) TO HOUR"},
    {"DayToMinute", 9, "'2 05:06'", 0, false, {2, 5, 6}, 0, "", "INTERVAL '2 05:06' DAY(9) TO MINUTE"},
    {"DayToSecondWithNineFractionDigits",
     10,
     "'3 04:05:06.123456789'",
     0,
     false,
     {3, 4, 5, 6},
     123456789,
     "",
     "INTERVAL '3 04:05:06.123' DAY(9) TO SECOND(3)"},
    {"DayToSecondWithHour25", 10, "'3 25:00:00'", 1, false, {}, 0, "22015", nullptr},
    {"DayToSecondWithTenFractionDigits", 10, "'3 04:05:06.1234567891'", 1, false, {}, 0, "22018", nullptr},
    {"NegativeHourToMinute", 11, "'-10:59'", 0, true, {0, 10, 59}, 0, "", "INTERVAL '-10:59' HOUR(9) TO MINUTE"},
    {"HourToSecond", 12, "'10:00:01'", 0, false, {0, 10, 0, 1}, 0, "", "INTERVAL '10:00:01.000' HOUR(9) TO SECOND(3)"},
    {"HourToSecondWithMinute60", 12, "'10:60:01'", 1, false, {}, 0, "22015", nullptr},
    {"MinuteToSecondWithFraction",
     13,
     "'100:07.5'",
     0,
     false,
     {0, 0, 100, 7},
     500000000,
     "",
     "INTERVAL '100:07.500' MINUTE(9) TO SECOND(3)"},
    {"MinuteToSecondWithoutClosingQuote", 13, "'100:07", 1, false, {}, 0, "22018", nullptr},
    {"DayNotANumber", 3, "'x'", 1, false, {}, 0, "22018", nullptr},
    {"DayBeyond32Bits", 3, "'4294967296'", 1, false, {}, 0, "22018", nullptr},
    {"DayUnquoted", 3, "12", 0, false, {12}, 0, "", "INTERVAL '12' DAY(9)"},
};

// The two kinds share storage in a union, and the code decides which member is filled. Only the
// named fields are written, so the caller must zero the structure first. The fraction is ignored
// for codes 1, 2 and 7.
void setFields(SQL_INTERVAL_STRUCT& v, int code, const std::uint32_t* f, std::uint32_t fraction) {
    if (code == 1 || code == 2 || code == 7) {
        v.intval.year_month.year = f[0];
        v.intval.year_month.month = f[1];
    } else {
        v.intval.day_second.day = f[0];
        v.intval.day_second.hour = f[1];
        v.intval.day_second.minute = f[2];
        v.intval.day_second.second = f[3];
        v.intval.day_second.fraction = fraction;
    }
}

class IntervalText : public Converter, public ::testing::WithParamInterface<IntervalCase> {};

TEST_P(IntervalText, ParsesAndFormats) {
    const IntervalCase& c = GetParam();
    SQL_INTERVAL_STRUCT got;
    // Filling with 0x5A first shows whether the parser sets the entire structure. Stale bytes in
    // unused fields would make the memcmp below fail.
    std::memset(&got, 0x5A, sizeof got);
    EXPECT_EQ(parseIntervalText(c.code, c.text.data(), c.text.size(), got), c.rc);
    EXPECT_EQ(result(), c.state);
    if (c.rc) {
        return;
    }
    SQL_INTERVAL_STRUCT expected;
    // The comparison covers all bytes, so the expected structure starts from zero, including the
    // fields its kind does not use.
    std::memset(&expected, 0, sizeof expected);
    expected.interval_type = static_cast<SQLINTERVAL>(c.code);
    expected.interval_sign = c.negative ? SQL_TRUE : SQL_FALSE;
    setFields(expected, c.code, c.fields, c.fraction);
    EXPECT_EQ(std::memcmp(&got, &expected, sizeof got), 0);
    char out[128];
    std::size_t length = 0;
    ASSERT_EQ(formatIntervalLiteral(c.code, got, out, sizeof out, &length, 9, 3), 0);
    EXPECT_EQ(std::string(out, length), c.literal);
    // One byte less than the literal just written must be refused. The argument length - 1 is
    // worked out before the call, so passing the address of length as well does not disturb it.
    EXPECT_EQ(formatIntervalLiteral(c.code, got, out, length - 1, &length, 9, 3), 1);
    // The list must hold exactly one record here, so the first call posted nothing, even where it
    // shortened .123456789 to the three digits asked for.
    EXPECT_EQ(result(), "22003");
}

INSTANTIATE_TEST_SUITE_P(Cases, IntervalText, ::testing::ValuesIn(intervalCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Converter, IntervalLiteralRefusesFieldsOutOfRange) {
    SQL_INTERVAL_STRUCT v;
    std::memset(&v, 0, sizeof v);
    // Hour 24 is too large behind a day field. A structure filled in by hand can contain it, so
    // the formatter has to check the range itself instead of relying on the parser.
    v.intval.day_second.hour = 24;
    char out[128];
    std::size_t length;
    EXPECT_EQ(formatIntervalLiteral(10, v, out, sizeof out, &length, 2, 0), 1);
    EXPECT_EQ(result(), "22015");
}

TEST_F(Converter, IntervalsConvertWithinTheirKind) {
    struct Case {
        int from;
        std::uint32_t fromFields[5];
        std::uint32_t fromFraction;
        int to;
        int rc;
        std::uint32_t toFields[5];
        std::uint32_t toFraction;
        const char* state;
    };
    // Units are carried over where the target has no larger field: 1 day 2 hours becomes 26 hours,
    // and 25 months become 2 years 1 month. What is smaller than the last target field is dropped
    // with 01S07, such as the 15 seconds left when 4294967295 seconds become 71582788 minutes. A
    // result beyond 32 bits is 22015. Months cannot become days, and that refusal posts no record,
    // so the caller has just the return code.
    const Case cases[] = {
        {10, {1, 0, 0, 1}, 0, 4, 0, {0, 24}, 0, "01S07!"},
        {10, {1, 2, 3, 4}, 5, 12, 0, {0, 26, 3, 4}, 5, ""},
        {10, {0, 0, 0, 1}, 5, 9, 0, {0, 0, 0}, 0, "01S07!"},
        {7, {1, 11}, 0, 2, 0, {0, 23}, 0, ""},
        {2, {0, 25}, 0, 7, 0, {2, 1}, 0, ""},
        {2, {0, 25}, 0, 1, 0, {2}, 0, "01S07!"},
        {4, {0, 25}, 0, 8, 0, {1, 1}, 0, ""},
        {6, {0, 0, 0, 4294967295u}, 0, 5, 0, {0, 0, 71582788}, 0, "01S07!"},
        {3, {4294967295u}, 0, 4, 1, {}, 0, "22015"},
        {7, {1, 1}, 0, 3, 1, {}, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to));
        SQL_INTERVAL_STRUCT from;
        std::memset(&from, 0, sizeof from);
        from.interval_type = static_cast<SQLINTERVAL>(c.from);
        // All sources are negative, so each successful conversion must also carry the sign across.
        from.interval_sign = SQL_TRUE;
        setFields(from, c.from, c.fromFields, c.fromFraction);
        // Deliberately holds no set content: the conversion must fill in the whole structure,
        // because it is compared byte by byte with one that was zeroed.
        SQL_INTERVAL_STRUCT to;
        EXPECT_EQ(convertIntervalValue(c.from, from, c.to, to), c.rc);
        EXPECT_EQ(result(), c.state);
        if (c.rc) {
            continue;
        }
        SQL_INTERVAL_STRUCT expected;
        std::memset(&expected, 0, sizeof expected);
        expected.interval_type = static_cast<SQLINTERVAL>(c.to);
        expected.interval_sign = SQL_TRUE;
        setFields(expected, c.to, c.toFields, c.toFraction);
        EXPECT_EQ(std::memcmp(&to, &expected, sizeof to), 0);
    }
}

} // namespace
