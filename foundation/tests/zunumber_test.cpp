#include "zunumber.h"

#include "zuansi.h"
#include "zutesthelp.h"
#include "zutext.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace {

std::u16string widen(const char* s) { return std::u16string(s, s + std::strlen(s)); }
std::string asText(const char16_t* p) {
    std::string out;
    for (; p && *p; ++p) {
        out += static_cast<char>(*p);
    }
    return out;
}

// ---- digit writers ------------------------------------------------------------------

struct DigitsCase {
    std::int64_t value;
    bool isSigned;
    bool is64;
    const char* text;
};

const DigitsCase digitsCases[] = {
    {0, false, false, "0"},
    {12345, false, false, "12345"},
    {4294967295LL, false, false, "4294967295"},
    {0, true, false, "0"},
    {-1, true, false, "-1"},
    {std::numeric_limits<std::int32_t>::min(), true, false, "-2147483648"},
    {std::numeric_limits<std::int32_t>::max(), true, false, "2147483647"},
    {0, false, true, "0"},
    {-1, false, true, "18446744073709551615"}, // all ones as unsigned
    {std::numeric_limits<std::int64_t>::min(), true, true, "-9223372036854775808"},
    {std::numeric_limits<std::int64_t>::max(), true, true, "9223372036854775807"},
};

// The writer's width and sign, then the digits: "Int32_Minus1", "Uint64_18446744073709551615".
std::string digitsName(const DigitsCase& c) {
    std::string name = std::string(c.isSigned ? "Int" : "Uint") + (c.is64 ? "64_" : "32_");
    for (const char* p = c.text; *p; ++p) {
        name += *p == '-' ? std::string("Minus") : std::string(1, *p);
    }
    return name;
}

void PrintTo(const DigitsCase& c, std::ostream* os) { *os << digitsName(c); }

std::uint32_t writeNarrow(const DigitsCase& c, char* buffer, std::size_t size) {
    if (c.is64) {
        return c.isSigned ? int64ToDigits(c.value, buffer, size) : uint64ToDigits(std::uint64_t(c.value), buffer, size);
    }
    return c.isSigned ? int32ToDigits(std::int32_t(c.value), buffer, size)
                      : uint32ToDigits(std::uint32_t(c.value), buffer, size);
}

std::uint32_t writeWide(const DigitsCase& c, char16_t* buffer, std::size_t size, bool swapped) {
    if (c.is64) {
        if (c.isSigned) {
            return swapped ? int64ToDigitsWSwapped(c.value, buffer, size) : int64ToDigitsW(c.value, buffer, size);
        }
        auto u = std::uint64_t(c.value);
        return swapped ? uint64ToDigitsWSwapped(u, buffer, size) : uint64ToDigitsW(u, buffer, size);
    }
    if (c.isSigned) {
        auto v = std::int32_t(c.value);
        return swapped ? int32ToDigitsWSwapped(v, buffer, size) : int32ToDigitsW(v, buffer, size);
    }
    auto u = std::uint32_t(c.value);
    return swapped ? uint32ToDigitsWSwapped(u, buffer, size) : uint32ToDigitsW(u, buffer, size);
}

class DigitWriters : public ::testing::TestWithParam<DigitsCase> {};

TEST_P(DigitWriters, ExactFitWritesAndOneTooSmallWritesNothing) {
    const DigitsCase& c = GetParam();
    const std::size_t n = std::strlen(c.text);
    char narrow[32];
    std::memset(narrow, '#', sizeof narrow);
    EXPECT_EQ(writeNarrow(c, narrow, n), n);
    EXPECT_EQ(std::string(narrow, n), c.text);
    EXPECT_EQ(narrow[n], '#'); // no terminator
    std::memset(narrow, '#', sizeof narrow);
    EXPECT_EQ(writeNarrow(c, narrow, n - 1), 0u);
    EXPECT_EQ(narrow[0], '#');
    for (bool swapped : {false, true}) {
        char16_t wide[32];
        std::fill(std::begin(wide), std::end(wide), u'#');
        EXPECT_EQ(writeWide(c, wide, n + 5, swapped), n);
        for (std::size_t i = 0; i < n; ++i) {
            char16_t expected = static_cast<unsigned char>(c.text[i]);
            EXPECT_EQ(wide[i], swapped ? char16_t(expected << 8) : expected);
        }
        EXPECT_EQ(wide[n], u'#');
        std::fill(std::begin(wide), std::end(wide), u'#');
        EXPECT_EQ(writeWide(c, wide, n - 1, swapped), 0u);
        EXPECT_EQ(wide[0], u'#');
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DigitWriters, ::testing::ValuesIn(digitsCases),
                         [](const auto& info) { return digitsName(info.param); });

TEST(NumberToStr, TerminatedForms) {
    char16_t wide[33];
    EXPECT_EQ(int32ToStrW(std::numeric_limits<std::int32_t>::min(), wide), 11u);
    EXPECT_EQ(asText(wide), "-2147483648");
    EXPECT_EQ(uint32ToStrW(0, wide), 1u);
    EXPECT_EQ(asText(wide), "0");
    char narrow[33];
    EXPECT_EQ(uint64ToStr(std::numeric_limits<std::uint64_t>::max(), narrow), 20u);
    EXPECT_STREQ(narrow, "18446744073709551615");
    EXPECT_EQ(int64ToStr(std::numeric_limits<std::int64_t>::min(), narrow), 20u);
    EXPECT_STREQ(narrow, "-9223372036854775808");
}

TEST(NumberFixedField, AlignmentBlanksAndOverflow) {
    struct Case {
        std::int64_t value;
        bool isSigned;
        std::uint32_t width;
        bool left;
        const char* field;
        std::uint32_t result;
    } cases[] = {
        {42, false, 5, false, "   42", 2},
        {42, false, 5, true, "42   ", 2},
        {0, false, 3, false, "  0", 1},
        {0, false, 3, true, "0  ", 1},
        {12345, false, 5, false, "12345", 5},
        {123456, false, 5, false, "*****", 0},
        {123456, false, 5, true, "*****", 0},
        {42, false, 12, false, "          42", 2},
        {42, false, 12, true, "42          ", 2},
        {12345678901LL, false, 12, false, "  **********", 0},
        {9999999999LL, false, 12, true, "9999999999  ", 10},
        {-42, true, 5, false, "  -42", 3},
        {-42, true, 5, true, "-42  ", 3},
        {-1234, true, 4, false, "****", 0},
        {42, true, 4, false, "  42", 2},
    };
    for (const auto& c : cases) {
        char buffer[32];
        std::memset(buffer, '#', sizeof buffer);
        std::uint32_t r = c.isSigned ? int64ToFixedField(buffer, c.width, c.value, c.left)
                                     : uint64ToFixedField(buffer, c.width, std::uint64_t(c.value), c.left);
        EXPECT_EQ(r, c.result) << c.field;
        EXPECT_STREQ(buffer, c.field);
    }
}

// ---- parsers ------------------------------------------------------------------------

struct ParseCase {
    const char* text;
    std::uint32_t value; // when message is 0
    std::uint16_t message;
    const char* param;
};

using ParseTest = CurrentListTest;

void expectOutcome(ZuErrorList& list, int rc, const ParseCase& c, std::uint64_t value, std::uint64_t expected) {
    if (c.message == 0) {
        EXPECT_EQ(rc, 0) << c.text;
        EXPECT_EQ(value, expected) << c.text;
        EXPECT_EQ(list.count, 0u) << c.text;
        return;
    }
    EXPECT_EQ(rc, 1) << c.text;
    ASSERT_EQ(list.count, 1u) << c.text;
    EXPECT_EQ(list.at(0)->messageNumber, c.message) << c.text;
    EXPECT_EQ(list.at(0)->sqlState[0], 0) << c.text; // no SQLSTATE of its own
    EXPECT_EQ(asText(list.at(0)->param(0)), c.param) << c.text;
    list.clear();
}

TEST_F(ParseTest, ParseUInt32) {
    const ParseCase cases[] = {
        {"12", 12, 0, ""},
        {" 7", 7, 0, ""},
        {" 4294967295", 4294967295u, 0, ""},
        {" +12 ", 12, 0, ""},
        {"", 0, 0, ""},
        {"4294967296", 0, 2701, "4294967296"},
        {"  42949672950", 0, 2701, "42949672950"},
        {"-1", 0, 2702, "1"},
        {"-0", 0, 2702, "0"},
        {"12a", 0, 2702, "12a"},
        {" +x", 0, 2702, "x"},
        {"1 2", 0, 2702, "1 2"},
    };
    for (const auto& c : cases) {
        std::uint32_t value = 99;
        int rc = parseUInt32(c.text, &value);
        expectOutcome(list, rc, c, value, c.value);
    }
}

TEST_F(ParseTest, ParseUInt64) {
    struct Case {
        const char* text;
        std::uint64_t value;
        std::uint16_t message;
        const char* param;
    } cases[] = {
        {"18446744073709551615", 18446744073709551615ull, 0, ""},  {" ++ 12", 12, 0, ""},     {"  ", 0, 0, ""},
        {"18446744073709551616", 0, 2701, "18446744073709551616"}, {" +12a", 0, 2702, "12a"},
    };
    for (const auto& c : cases) {
        std::uint64_t value = 99;
        int rc = parseUInt64(c.text, &value);
        expectOutcome(list, rc, ParseCase{c.text, 0, c.message, c.param}, value, c.value);
    }
}

TEST_F(ParseTest, ParseCountedNarrow) {
    std::uint32_t value = 99;
    EXPECT_EQ(parseUInt32N("   ", 3, &value), 0);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(parseUInt32N("123456", 2, &value), 0); // only the first two bytes count
    EXPECT_EQ(value, 12u);
    const ParseCase errors[] = {
        {"4294967296", 0, 2701, "4294967296"},
        {" 12a", 0, 2702, " 12a"},
        {"-1", 0, 2702, "-1"},
    };
    for (const auto& c : errors) {
        int rc = parseUInt32N(c.text, std::strlen(c.text), &value);
        expectOutcome(list, rc, c, 0, 0);
    }
    std::uint16_t small = 0;
    EXPECT_EQ(parseUInt16N("65535", 5, &small), 0);
    EXPECT_EQ(small, 65535);
    int rc = parseUInt16N("65536", 5, &small);
    expectOutcome(list, rc, ParseCase{"65536", 0, 2701, "65536"}, 0, 0);
    std::uint64_t big = 0;
    EXPECT_EQ(parseUInt64N("18446744073709551615", 20, &big), 0);
    EXPECT_EQ(big, 18446744073709551615ull);
    // A long text is still named whole.
    std::string longText(300, '9');
    rc = parseUInt64N(longText.data(), longText.size(), &big);
    expectOutcome(list, rc, ParseCase{"long", 0, 2701, longText.c_str()}, 0, 0);
}

TEST_F(ParseTest, ParseWide) {
    const ParseCase cases[] = {
        {"12", 12, 0, ""},
        {" 7", 7, 0, ""},
        {"+ 7 ", 7, 0, ""},
        {"4294967295", 4294967295u, 0, ""},
        {"4294967296", 0, 2701, "4294967296"},
        {"   ", 0, 2702, "   "},
        {"12a", 0, 2702, "12a"},
        {"-0", 0, 2702, "-0"},
        {" +7", 0, 2702, " +7"},
        {"", 0, 2702, ""},
    };
    for (const auto& c : cases) {
        std::u16string text = widen(c.text);
        std::uint32_t value = 99;
        int rc = parseUInt32W(text.c_str(), &value);
        expectOutcome(list, rc, c, value, c.value);
        rc = parseUInt32NW(text.data(), text.size(), &value);
        expectOutcome(list, rc, c, value, c.value);
    }
    std::uint16_t small = 0;
    EXPECT_EQ(parseUInt16W(u"65535", &small), 0);
    EXPECT_EQ(small, 65535);
    int rc = parseUInt16W(u"65536", &small);
    expectOutcome(list, rc, ParseCase{"65536", 0, 2701, "65536"}, 0, 0);
    rc = parseUInt16NW(u"70000", 5, &small);
    expectOutcome(list, rc, ParseCase{"70000", 0, 2701, "70000"}, 0, 0);
    // Digits of other scripts are digits to ICU.
    std::uint32_t value = 0;
    EXPECT_EQ(parseUInt32W(u"\u0661\u0662", &value), 0);
    EXPECT_EQ(value, 12u);
}

TEST_F(ParseTest, ParseInt32W) {
    struct Case {
        const char* text;
        std::int32_t value;
        std::uint16_t message;
    } cases[] = {
        {"-2147483648", std::numeric_limits<std::int32_t>::min(), 0},
        {"2147483647", 2147483647, 0},
        {"  -12", -12, 0},
        {"-0", 0, 0},
        {"2147483648", 0, 2701},
        {"-2147483649", 0, 2701},
        {"-", 0, 2702},
        {"1-", 0, 2702},
    };
    for (const auto& c : cases) {
        std::u16string text = widen(c.text);
        std::int32_t value = 99;
        int rc = parseInt32W(text.c_str(), &value);
        expectOutcome(list, rc, ParseCase{c.text, 0, c.message, c.text}, std::uint64_t(std::int64_t(value)),
                      std::uint64_t(std::int64_t(c.value)));
    }
}

TEST_F(ParseTest, IdeographicSpaceIsABlankInCodePage932) {
    ASSERT_EQ(zutest::zuForceAnsiCodePage(932), 0);
    std::uint32_t value = 0;
    EXPECT_EQ(parseUInt32("\x81\x40"
                          "5\x81\x40",
                          &value),
              0);
    EXPECT_EQ(value, 5u);
    zutest::zuForceAnsiCodePage(1252);
    EXPECT_EQ(parseUInt32("\x81\x40"
                          "5",
                          &value),
              1);
    EXPECT_EQ(list.at(0)->messageNumber, 2702);
    zutest::zuForceAnsiCodePage(0);
}

TEST_F(ParseTest, OutOfMemoryWhileNamingTheText) {
    std::string longText(300, 'x');
    std::uint32_t value = 0;
    zutest::zuFailAllocationAfter(0, 100);
    EXPECT_EQ(parseUInt32N(longText.data(), longText.size(), &value), 1);
    zutest::zuStopFailingAllocations();
    EXPECT_EQ(list.oomPending, 1);
}

// ---- hexadecimal --------------------------------------------------------------------

TEST(NumberHex, InPlaceAndSeparateBuffers) {
    unsigned char buffer[8] = {0x0A, 0xFF};
    EXPECT_EQ(hexify(reinterpret_cast<char*>(buffer), buffer, 2), 4u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 4), "0AFF");
    const unsigned char bytes[] = {0x00, 0x7F, 0x80, 0xC3};
    char text[8];
    EXPECT_EQ(hexify(text, bytes, 4), 8u);
    EXPECT_EQ(std::string(text, 8), "007F80C3");
    char16_t wide[8];
    EXPECT_EQ(hexifyW(wide, bytes, 4), 16u);
    EXPECT_EQ(std::u16string(wide, 8), u"007F80C3");
    // In place in a UTF-16 buffer.
    char16_t inPlace[4];
    std::memcpy(inPlace, "\xAB\x01", 2);
    EXPECT_EQ(hexifyW(inPlace, inPlace, 2), 8u);
    EXPECT_EQ(std::u16string(inPlace, 4), u"AB01");
}

TEST_F(CurrentListTest, UnhexifyBothCasesOddDigitsAndErrors) {
    struct Case {
        const char* digits;
        std::string bytes;
        int rc;
    } cases[] = {
        {"0aff", std::string("\x0A\xFF", 2), 0},
        {"0AFF", std::string("\x0A\xFF", 2), 0},
        {"0AF", std::string("\x0A\xF0", 2), 0},
        {"", "", 0},
        {"0G", "", 1},
        {"0A1x", "\x0A", 1},
    };
    for (const auto& c : cases) {
        for (bool wide : {false, true}) {
            unsigned char out[8] = {};
            std::size_t n = std::strlen(c.digits);
            std::u16string w = widen(c.digits);
            int rc = wide ? unhexifyW(out, w.data(), n) : unhexify(out, c.digits, n);
            EXPECT_EQ(rc, c.rc) << c.digits;
            EXPECT_EQ(std::string(reinterpret_cast<char*>(out), c.bytes.size()), c.bytes) << c.digits;
            if (c.rc) {
                ASSERT_EQ(list.count, 1u);
                EXPECT_EQ(list.at(0)->messageNumber, 2708);
                EXPECT_EQ(list.at(0)->paramCount(), 0u);
                list.clear();
            } else {
                EXPECT_EQ(list.count, 0u);
            }
        }
    }
}

TEST(NumberHex, RoundTripOfEveryByte) {
    unsigned char bytes[256];
    for (int i = 0; i < 256; ++i) {
        bytes[i] = static_cast<unsigned char>(i);
    }
    char text[512];
    hexify(text, bytes, 256);
    unsigned char back[256];
    EXPECT_EQ(unhexify(back, text, 512), 0);
    EXPECT_EQ(std::memcmp(back, bytes, 256), 0);
}

// ---- scramble -----------------------------------------------------------------------

TEST(NumberScramble, EveryModeRoundTrips) {
    const std::u16string texts[] = {
        u"", u"p", u"pw", u"pwd", u"secret!", u"line1\r\nline2", u"\xD83D\xDE00\u00E9x", std::u16string(33, u'z')};
    const char16_t* keys[] = {nullptr, u"MyDataSource", u"", u"a key that is longer than fourteen units"};
    for (int mode : {0, 1, 2, 3, 4}) {
        for (const char16_t* key : keys) {
            for (const auto& original : texts) {
                std::u16string text = original;
                scrambleW(text.data(), text.size(), mode, key);
                if (mode == 3 && original.size() >= 2) {
                    EXPECT_NE(text, original);
                }
                if (mode == 0 || mode == 4) {
                    EXPECT_EQ(text, original);
                }
                unscrambleW(text.data(), text.size(), mode, key);
                EXPECT_EQ(text, original) << "mode " << mode << " length " << original.size();
            }
        }
    }
}

TEST(NumberScramble, ModesOneAndTwoComplement) {
    std::u16string text = u"a\r\n";
    scrambleW(text.data(), text.size(), 1, nullptr);
    EXPECT_EQ(text, (std::u16string{char16_t(~u'a'), char16_t(~u'\r'), char16_t(~u'\n')}));
    text = u"a\r\n";
    scrambleW(text.data(), text.size(), 2, nullptr);
    EXPECT_EQ(text, (std::u16string{char16_t(~u'a'), u'\r', u'\n'}));
}

// Each mode must undo itself on every unit, not only on text: the complements of the line
// ends would otherwise come back as line ends.
TEST(NumberScramble, ModesOneAndTwoAreTheirOwnInverseOverEveryUnit) {
    std::u16string all(0x10000, u'\0');
    for (std::size_t u = 0; u < all.size(); ++u) {
        all[u] = static_cast<char16_t>(u);
    }
    for (int mode : {1, 2}) {
        std::u16string text = all;
        scrambleW(text.data(), text.size(), mode, nullptr);
        std::size_t unchanged = 0;
        for (std::size_t u = 0; u < text.size(); ++u) {
            unchanged += text[u] == all[u];
        }
        EXPECT_EQ(unchanged, mode == 1 ? 0u : 4u) << "mode " << mode;
        if (mode == 2) {
            for (char16_t kept : {u'\r', u'\n', char16_t(0xFFF2), char16_t(0xFFF5)}) {
                EXPECT_EQ(text[kept], kept);
            }
        }
        std::u16string back = text;
        unscrambleW(back.data(), back.size(), mode, nullptr);
        EXPECT_EQ(back, all) << "unscramble, mode " << mode;
        scrambleW(text.data(), text.size(), mode, nullptr);
        EXPECT_EQ(text, all) << "scramble twice, mode " << mode;
    }
}

TEST(NumberScramble, KeyDecidesTheResult) {
    std::u16string a = u"password", b = a, c = a, d = a;
    scrambleW(a.data(), a.size(), 3, u"DSN1");
    scrambleW(b.data(), b.size(), 3, u"DSN2");
    EXPECT_NE(a, b);
    // Only the first four key units take part: a key that differs later scrambles alike.
    scrambleW(c.data(), c.size(), 3, u"abcdX");
    scrambleW(d.data(), d.size(), 3, u"abcdY");
    EXPECT_EQ(c, d);
    // A wrong key does not restore the text.
    unscrambleW(a.data(), a.size(), 3, u"DSN2");
    EXPECT_NE(a, u"password");
}

TEST(NumberScramble, OddLengthPairsTheLastUnitWithTheFirst) {
    // Changing only the last unit of an odd-length text must change the first unit too.
    std::u16string a = u"abc", b = u"abd";
    scrambleW(a.data(), 3, 3, nullptr);
    scrambleW(b.data(), 3, 3, nullptr);
    EXPECT_NE(a[0], b[0]);
    EXPECT_EQ(a[1], b[1]);
}

// The setting itself is read through the installer; the profile tests cover where from.
TEST(NumberScramble, KeySettingParses) {
    std::uint32_t words[8] = {};
    EXPECT_EQ(parseScrambleKeySetting("00000001000000020000000300000004000000050000000600000007FFFFFFFF", words), 0);
    EXPECT_EQ(words[0], 1u);
    EXPECT_EQ(words[7], 0xFFFFFFFFu);
    EXPECT_EQ(parseScrambleKeySetting("0001", words), 1);
    EXPECT_EQ(parseScrambleKeySetting("00000001000000020000000300000004000000050000000600000007FFFFFFFFF", words), 1);
    EXPECT_EQ(parseScrambleKeySetting("g0000001000000020000000300000004000000050000000600000007FFFFFFFF", words), 1);
    EXPECT_EQ(parseScrambleKeySetting("", words), 1);
}

// The stored password form of the data-source profile: "@01#$" or one 0xFF unit, then the
// hex digits of the bytes of the UTF-16 text scrambled in mode 3 with the built-in key.
std::u16string storePassword(const std::u16string& password) {
    std::u16string units = password;
    scrambleW(units.data(), units.size(), 3, nullptr);
    std::u16string hex(units.size() * 4, u'\0');
    EXPECT_EQ(hexifyW(hex.data(), units.data(), units.size() * 2), units.size() * 8);
    return u"@01#$" + hex;
}

int readStoredPassword(const std::u16string& stored, std::u16string& password) {
    std::size_t skip = stored.rfind(u"@01#$", 0) == 0 ? 5 : (!stored.empty() && stored[0] == 0xFF ? 1 : 0);
    if (skip == 0) {
        return 1;
    }
    std::size_t digits = stored.size() - skip;
    password.assign(digits / 4, u'\0');
    if (unhexifyW(password.data(), stored.data() + skip, digits)) {
        return 1;
    }
    unscrambleW(password.data(), password.size(), 3, nullptr);
    return 0;
}

TEST(NumberScramble, StoredPasswordFormReadsBack) {
    for (const std::u16string password : {u"s3cr\u00E9t", u"x", u"", u"Passw0rd!\xD83D\xDE00"}) {
        std::u16string stored = storePassword(password);
        EXPECT_EQ(stored.size(), 5 + password.size() * 4);
        for (std::size_t i = 5; i < stored.size(); ++i) {
            EXPECT_TRUE((stored[i] >= u'0' && stored[i] <= u'9') || (stored[i] >= u'A' && stored[i] <= u'F'));
        }
        std::u16string back;
        ASSERT_EQ(readStoredPassword(stored, back), 0);
        EXPECT_EQ(back, password);
        // The older marker, one 0xFF unit, carries the same digits.
        std::u16string legacy = u"\xFF" + stored.substr(5);
        ASSERT_EQ(readStoredPassword(legacy, back), 0);
        EXPECT_EQ(back, password);
    }
}

TEST(NumberScramble, BuiltInKeyAndStepAreFixed) {
    // Stored values depend on the built-in key and the round step: these pin both, so that
    // a change to either fails here before it makes stored passwords unreadable.
    struct Case {
        std::u16string text;
        const char16_t* key;
        std::u16string hex;
    } cases[] = {{u"pw", nullptr, u"0F2E1ED7"}, {u"abc", u"DSN", u"8E02F4754C07"}};
    for (const auto& c : cases) {
        std::u16string text = c.text;
        scrambleW(text.data(), text.size(), 3, c.key);
        std::u16string hex(text.size() * 4, u'\0');
        hexifyW(hex.data(), text.data(), text.size() * 2);
        EXPECT_EQ(hex, c.hex);
    }
    std::u16string one = u"p";
    scrambleW(one.data(), 1, 3, nullptr);
    EXPECT_EQ(one[0], char16_t(u'p' ^ 0x6A88)); // k0 is the low half of the first key word
}

// ---- CRC-32 -------------------------------------------------------------------------

TEST(NumberCrc32, CheckValueAndChaining) {
    const char text[] = "123456789";
    EXPECT_EQ(~crc32Update(0xFFFFFFFFu, text, 9), 0xCBF43926u);
    std::uint32_t fromZero = crc32Update(0, text, 9);
    EXPECT_NE(fromZero, 0xCBF43926u);
    EXPECT_EQ(crc32Update(crc32Update(0, text, 4), text + 4, 5), fromZero);
    EXPECT_EQ(crc32Update(0x12345678u, text, 0), 0x12345678u);
    EXPECT_EQ(~crc32Update(0xFFFFFFFFu, "", 0), 0u);
    EXPECT_EQ(~crc32Update(0xFFFFFFFFu, "a", 1), 0xE8B7BE43u);
}

} // namespace
