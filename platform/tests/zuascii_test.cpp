#include "zuascii.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

struct AsciiCase {
    const char* a;
    const char* b;
    bool equal;
    int order; // sign of zuAsciiCompareNoCase(a, b)
};

// Only A-Z and a-z fold; bytes above 0x7F and the punctuation between the two letter ranges
// never do, whatever the process's locale.
const AsciiCase asciiCases[] = {
    {"DSN", "dsn", true, 0},
    {"Driver", "dRIVER", true, 0},
    {"a_b", "A_B", true, 0},
    {"\xC9t\xE9", "\xE9t\xE9", false, -1},
    {"[", "{", false, -1},
    {"_", "a", false, -1},
    {"ibm-943", "IBM-942", false, 1},
    {"abc", "abcd", false, -1},
};

TEST(AsciiNoCase, OnlyAsciiLettersFold) {
    for (const AsciiCase& c : asciiCases) {
        SCOPED_TRACE(c.a);
        std::size_t n = std::strlen(c.a);
        bool equal = n == std::strlen(c.b) && zuAsciiEqualNoCase(c.a, c.b, n);
        EXPECT_EQ(equal, c.equal);
        int order = zuAsciiCompareNoCase(c.a, c.b);
        EXPECT_EQ(order < 0 ? -1 : order > 0 ? 1 : 0, c.order);
    }
}

TEST(AsciiNoCase, WideTextAgainstAnAsciiPrefix) {
    const char16_t text[] = u"IanaAppCodePage=106";
    EXPECT_TRUE(zuAsciiStartsWithNoCase(text, 19, "IANAAPPCODEPAGE"));
    EXPECT_FALSE(zuAsciiStartsWithNoCase(text, 3, "IANA"));
    const char16_t fullWidth[] = u"\uFF21CP"; // a full-width A is not an A
    EXPECT_FALSE(zuAsciiStartsWithNoCase(fullWidth, 3, "ACP"));
    const char16_t wrapped[] = {char16_t(0x0141), u'C', u'P'}; // its low byte is 'A'
    EXPECT_FALSE(zuAsciiStartsWithNoCase(wrapped, 3, "ACP"));
}

} // namespace
