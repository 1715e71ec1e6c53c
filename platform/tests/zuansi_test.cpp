#include "zuansi.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Forces a code page for one test and returns to the environment's afterwards.
class ForcedCodePage {
public:
    explicit ForcedCodePage(std::uint32_t cp) { EXPECT_EQ(zutest::zuForceAnsiCodePage(cp), 0); }
    ~ForcedCodePage() { zutest::zuForceAnsiCodePage(0); }
};

TEST(AnsiCodePage, ForcingReportsNumbersAndKind) {
    struct Case {
        std::uint32_t cp;
        std::uint32_t mib;
        bool dbcs;
        bool utf8;
    } cases[] = {{1252, 2252, false, false}, {932, 2024, true, false}, {65001, 106, false, true}};
    for (const Case& c : cases) {
        ForcedCodePage forced(c.cp);
        EXPECT_EQ(zuAnsiCodePage(), c.cp);
        EXPECT_EQ(zuAnsiCodePageMib(), c.mib);
        EXPECT_EQ(zuAnsiIsDbcs(), c.dbcs);
        EXPECT_EQ(zuAnsiIsUtf8(), c.utf8);
    }
    EXPECT_EQ(zutest::zuForceAnsiCodePage(437), 1);
}

TEST(AnsiCodePage, PlainOrUtf8EnvironmentGivesUtf8) {
    const char* name = nullptr;
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value && *value) {
            name = value;
            break;
        }
    }
    std::string locale = name ? name : "";
    bool plain = locale.empty() || locale == "C" || locale == "POSIX" || locale.rfind("C.", 0) == 0;
    bool utf8 = locale.find("UTF-8") != std::string::npos || locale.find("utf8") != std::string::npos;
    if (!plain && !utf8) {
        GTEST_SKIP() << "environment locale " << locale << " is neither plain nor UTF-8";
    }
    EXPECT_EQ(zuAnsiCodePage(), 65001u);
    EXPECT_EQ(zuAnsiCodePageMib(), 106u);
    EXPECT_FALSE(zuIsDbcsLeadByte(0x81));
}

TEST(AnsiCodePage, LeadBytesOf932) {
    ForcedCodePage forced(932);
    struct Case {
        unsigned char byte;
        bool lead;
    } cases[] = {{0x41, false}, {0x7F, false}, {0x80, false}, {0x81, true}, {0x9F, true},
                 {0xA0, false}, {0xA1, false}, {0xDF, false}, {0xE0, true}, {0xFC, true}};
    for (const Case& c : cases) {
        EXPECT_EQ(zuIsDbcsLeadByte(c.byte), c.lead) << int(c.byte);
    }
    ForcedCodePage back(1252);
    EXPECT_FALSE(zuIsDbcsLeadByte(0x81));
}

TEST(AnsiCodePage, CaseMappingSkipsDoubleByteCharacters) {
    {
        ForcedCodePage forced(1252);
        char text[] = "ab\xE9\xFF\xDF";
        zuCharUpperBuff(text, 5);
        // y-diaeresis upper-cases to 0x9F, where 1252 keeps its capital; sharp s has no
        // single-character upper form.
        EXPECT_EQ(std::string(text, 3), "AB\xC9");
        EXPECT_EQ(static_cast<unsigned char>(text[3]), 0x9F);
        EXPECT_EQ(static_cast<unsigned char>(text[4]), 0xDF);
        EXPECT_EQ(zuCharLowerByte(0xC9), 0xE9);
    }
    {
        ForcedCodePage forced(932);
        // 0x82 0x61 is a double-byte character whose trail byte looks like 'a'.
        char text[] = "a\x82\x61z";
        zuCharUpper(text);
        EXPECT_STREQ(text, "A\x82\x61Z");
    }
}

TEST(AnsiCodePage, CharPrevScansFromTheStart) {
    ForcedCodePage forced(932);
    const char text[] = "a\x81\x40\x82\x61"
                        "b";
    struct Case {
        int from;
        int expected;
    } cases[] = {{0, 0}, {1, 0}, {3, 1}, {5, 3}, {6, 5}};
    for (const Case& c : cases) {
        EXPECT_EQ(zuCharPrev(text, text + c.from) - text, c.expected) << c.from;
    }
    EXPECT_EQ(zuCharNext(text + 1) - text, 3);
    EXPECT_EQ(zuCharNext(text + 6) - text, 6);
}

TEST(AnsiCodePage, ConversionsRoundTrip) {
    struct Case {
        std::uint32_t cp;
        const char* bytes;
        std::u16string wide;
    } cases[] = {
        {1252, "caf\xE9 \x80", u"café €"},
        {932,
         "\x93\xFA\x96\x7B"
         "A",
         u"日本A"},
        {65001, "caf\xC3\xA9", u"café"},
    };
    for (const Case& c : cases) {
        ForcedCodePage forced(c.cp);
        std::int32_t n = static_cast<std::int32_t>(std::strlen(c.bytes));
        ZuAnsiOutcome outcome{};
        std::int32_t need = zuMultiByteToWide(ZuCodePageAnsi, c.bytes, n, nullptr, 0, &outcome);
        EXPECT_EQ(need, std::int32_t(c.wide.size()));
        char16_t wide[32] = {};
        EXPECT_EQ(zuMultiByteToWide(ZuCodePageAnsi, c.bytes, n, wide, 32, &outcome), need);
        EXPECT_EQ(outcome, ZuAnsiOutcome::Complete);
        EXPECT_EQ(std::u16string(wide, need), c.wide);
        char back[32] = {};
        EXPECT_EQ(zuWideToMultiByte(ZuCodePageAnsi, wide, need, back, 32, &outcome), n);
        EXPECT_EQ(outcome, ZuAnsiOutcome::Complete);
        EXPECT_EQ(std::string(back, n), c.bytes);
        // One unit too small writes nothing usable and reports it.
        EXPECT_EQ(zuMultiByteToWide(ZuCodePageAnsi, c.bytes, n, wide, need - 1, &outcome), 0);
        EXPECT_EQ(outcome, ZuAnsiOutcome::NoRoom);
    }
}

TEST(AnsiCodePage, TerminatedSourceCountsTheTerminator) {
    ForcedCodePage forced(1252);
    char16_t wide[8];
    EXPECT_EQ(zuMultiByteToWide(ZuCodePageAnsi, "ab", -1, wide, 8), 3);
    EXPECT_EQ(wide[2], 0);
    char narrow[8];
    EXPECT_EQ(zuWideToMultiByte(ZuCodePageAnsi, u"ab", -1, narrow, 8), 3);
    EXPECT_STREQ(narrow, "ab");
}

TEST(AnsiCodePage, LoneLeadByteIsDroppedAndUnmappableBecomesQuestionMark) {
    ForcedCodePage forced(932);
    char16_t wide[8] = {};
    ZuAnsiOutcome outcome{};
    EXPECT_EQ(zuMultiByteToWide(ZuCodePageAnsi, "A\x81", 2, wide, 8, &outcome), 1);
    EXPECT_EQ(wide[0], u'A');
    EXPECT_EQ(zuMultiByteToWide(ZuCodePageAnsi, "A\x81", -1, wide, 8, &outcome), 2);
    EXPECT_EQ(wide[1], 0);
    char narrow[8] = {};
    EXPECT_EQ(zuWideToMultiByte(ZuCodePageAnsi, u"\u00E9x", 2, narrow, 8, &outcome), 2);
    EXPECT_EQ(outcome, ZuAnsiOutcome::Replaced);
    EXPECT_STREQ(narrow, "?x");
    const char16_t lone[] = {0xD800, u'y'};
    EXPECT_EQ(zuWideToMultiByte(ZuCodePageUtf8, lone, 2, narrow, 8, &outcome), 4);
    EXPECT_EQ(outcome, ZuAnsiOutcome::Replaced);
    EXPECT_EQ(zuMultiByteToWide(4711, "a", 1, wide, 8, &outcome), 0);
    EXPECT_EQ(outcome, ZuAnsiOutcome::Failed);
}

TEST(AnsiCodePage, CollationPutsCaseVariantsTogether) {
    ForcedCodePage forced(1252);
    struct Case {
        const char* a;
        const char* b;
        int expected;
    } cases[] = {{"a", "B", -1}, {"B", "a", 1}, {"abc", "abc", 0}, {"a", "A", -1}, {"\xE9", "f", -1}};
    for (const Case& c : cases) {
        EXPECT_EQ(zuLstrcmp(c.a, c.b), c.expected) << c.a << " " << c.b;
    }
    std::string longA(600, 'x'), longB(600, 'x');
    longB.back() = 'y';
    EXPECT_EQ(zuLstrcmp(longA.c_str(), longB.c_str()), -1);
}

TEST(AnsiCodePage, ClassesOfSingleBytes) {
    ForcedCodePage forced(1252);
    EXPECT_TRUE(zuAnsiIsAlpha(0xE9));
    EXPECT_FALSE(zuAnsiIsDigit(0xB2));
    EXPECT_TRUE(zuAnsiIsSpace('\t'));
    EXPECT_FALSE(zuAnsiIsSpace(0xA0));
}

} // namespace
