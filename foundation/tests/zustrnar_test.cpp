#include "zustring.h"

#include "zuansi.h"
#include "zutesthelp.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

class ForcedCodePage {
public:
    explicit ForcedCodePage(std::uint32_t cp) { EXPECT_EQ(zutest::zuForceAnsiCodePage(cp), 0); }
    ~ForcedCodePage() { zutest::zuForceAnsiCodePage(0); }
};

std::string text(const ZuSubString& s) { return s.data ? std::string(s.data, s.length) : std::string(); }

using NarrowString = CurrentListTest;

// ---- views by mode ----------------------------------------------------------------------

struct SearchCase {
    const char* name;
    std::uint32_t codePage;
    ZuCharSetMode mode;
    std::string haystack;
    std::string needle; // one byte: indexOfChar, else indexOfText
    std::uint32_t start;
    std::uint32_t expected;
};

class ViewSearch : public ::testing::TestWithParam<SearchCase> {};

TEST_P(ViewSearch, NeverMatchesInsideACharacter) {
    const SearchCase& c = GetParam();
    ForcedCodePage page(c.codePage);
    ZuSubString view(c.haystack.data(), std::uint32_t(c.haystack.size()), c.mode);
    std::uint32_t got =
        c.needle.size() == 1 ? view.indexOfChar(c.needle[0], c.start) : view.indexOfText(c.needle.c_str(), c.start);
    EXPECT_EQ(got, c.expected);
}

const SearchCase searchCases[] = {
    // 0x82 0x60 is one double-byte character whose trail byte is the grave accent.
    {"trailByteIsNotMatched", 932, ZuCharSetAnsi, "\x82\x60x`", "`", 0, 3},
    {"trailByteAloneAbsent", 932, ZuCharSetAnsi, "\x82\x60xy", "`", 0, 4},
    {"sameBytesInSingleByteCodePage", 1252, ZuCharSetAnsi, "\x82\x60x`", "`", 0, 1},
    {"textAfterDoubleByte", 932, ZuCharSetAnsi, "\x82\x60`a`b", "`b", 0, 4},
    {"textNotInsideDoubleByte", 932, ZuCharSetAnsi,
     "\x82\x60"
     "a",
     "\x60"
     "a",
     0, 3},
    {"utf8TrailNotMatched", 1252, ZuCharSetUtf8, "\xC3\xA9\xA9", "\xA9", 0, 2},
    // A lead byte takes only the continuation bytes that really follow it.
    {"utf8LoneLeadKeepsAscii", 1252, ZuCharSetUtf8,
     "\xF0"
     "a;b",
     ";", 0, 2},
    {"utf8CutLeadKeepsText", 1252, ZuCharSetUtf8, "\xE2\x82%d1", "%d1", 0, 2},
    {"utf8LeadBeforeACharacter", 1252, ZuCharSetUtf8, "\xC3\xE2\x82\xAC", "\xE2\x82\xAC", 0, 1},
    {"utf8WholeCharacterSkipped", 1252, ZuCharSetUtf8, "\xE2\x82\xAC%d1", "%d1", 0, 3},
    {"ansiUtf8LoneLeadKeepsAscii", 65001, ZuCharSetAnsi,
     "\xF0"
     "a;b",
     ";", 0, 2},
    {"ansiUtf8TrailNotMatched", 65001, ZuCharSetAnsi, "\xC3\xA9\xA9", "\xA9", 0, 2},
    {"dbcsLeadBeforeNulStandsAlone", 932, ZuCharSetAnsi, std::string("\x81\0x", 3), std::string(1, '\0'), 0, 1},
    {"dbcsLeadAtTheEnd", 932, ZuCharSetAnsi, "ab\x81", "\x81", 0, 2},
    {"startPastEnd", 1252, ZuCharSetAnsi, "abc", "a", 5, 3},
    {"emptyNeedle", 1252, ZuCharSetAnsi, "abc", "", 0, 3},
    {"needleLongerThanRest", 1252, ZuCharSetAnsi, "abc", "bcd", 0, 3},
};

INSTANTIATE_TEST_SUITE_P(Narrow, ViewSearch, ::testing::ValuesIn(searchCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(NarrowString, CompareHashAndModes) {
    ZuSubString a("abc"), b("ABCD"), c("ABC");
    EXPECT_LT(a.compare(&b), 0);
    EXPECT_EQ(a.compare(&c), 0);
    EXPECT_EQ(ZuSubString("abcdefg").hash(), ZuSubString("ABCDE").hash());
    EXPECT_EQ(ZuSubString().charSetMode, ZuCharSetAnsi);
    EXPECT_EQ(ZuSubString(ZuCharSetUtf8).charSetMode, ZuCharSetUtf8);
    ZuSubString v;
    v.setWithMode("xyz", 2, ZuCharSetUtf16);
    EXPECT_EQ(v.assignedLength, 2u);
    EXPECT_EQ(v.charSetMode, ZuCharSetUtf16);
    v.set("q", 1);
    EXPECT_EQ(v.charSetMode, ZuCharSetAnsi);
    EXPECT_EQ(v.assignedLength, 1u);
}

TEST_F(NarrowString, UnquoteToKeepsDoubleByteCharactersWhole) {
    ForcedCodePage page(932);
    struct Case {
        std::string view;
        char quote;
        std::string expected;
    } cases[] = {
        {"'it''s'", '\'', "it's"},
        {"'", '\'', ""},
        // 0x83 0x7C is one character whose trail byte is '|', the quote here.
        {"|\x83\x7C|", '|', "\x83\x7C"},
        {"|a||b|", '|', "a|b"},
    };
    for (const auto& c : cases) {
        ZuString target;
        ASSERT_EQ(ZuSubString(c.view.data(), std::uint32_t(c.view.size())).unquoteTo(target, c.quote), 0);
        EXPECT_EQ(text(target), c.expected) << c.view;
    }
}

// ---- owned 8-bit strings --------------------------------------------------------------

TEST_F(NarrowString, GrowthIsExact) {
    ZuString s;
    ASSERT_EQ(s.assign("abcde"), 0);
    EXPECT_EQ(s.capacity, 6u);
    EXPECT_EQ(s.assignedLength, 5u);
    ASSERT_EQ(s.appendChar('f'), 0);
    EXPECT_EQ(s.capacity, 7u);
    const char* before = s.data;
    ASSERT_EQ(s.reserve(9), 0);
    before = s.data;
    ASSERT_EQ(s.appendChar('g'), 0);
    EXPECT_EQ(s.data, before);
    EXPECT_EQ(s.capacity, 9u);
    ASSERT_EQ(s.append("hi"), 0);
    EXPECT_EQ(s.capacity, 10u);
    EXPECT_EQ(text(s), "abcdefghi");
    EXPECT_EQ(s.assignedLength, 5u); // appends leave it
    ASSERT_EQ(s.assignWithMode("\xC3\xA9", 2, ZuCharSetUtf8), 0);
    EXPECT_EQ(s.charSetMode, ZuCharSetUtf8);
    EXPECT_EQ(s.capacity, 3u);
    ASSERT_EQ(s.assign("x", 1), 0);
    EXPECT_EQ(s.charSetMode, ZuCharSetAnsi);
    ASSERT_EQ(s.allocate(4, ZuCharSetUtf8), 0);
    EXPECT_EQ(s.capacity, 5u);
    EXPECT_EQ(s.length, 0u);
    EXPECT_EQ(list.count, 0u);
}

TEST_F(NarrowString, AppendUnsignedFitsEverySixtyFourBitValue) {
    struct Case {
        const char* initial;
        std::uint64_t value;
        std::string expected;
        std::uint32_t capacity;
    } cases[] = {
        {nullptr, 0, "0", 21},
        {nullptr, 18446744073709551615ull, "18446744073709551615", 21},
        {"ab", 4294967296ull, "ab4294967296", 23},
        {"n=", 10000000000000000000ull, "n=10000000000000000000", 23},
    };
    for (const auto& c : cases) {
        ZuString s;
        if (c.initial) {
            ASSERT_EQ(s.assign(c.initial), 0);
        }
        ASSERT_EQ(s.appendUnsigned(c.value), 0);
        EXPECT_EQ(text(s), c.expected);
        EXPECT_EQ(s.data[s.length], 0);
        EXPECT_EQ(s.capacity, c.capacity);
    }
}

TEST_F(NarrowString, ReplaceTwins) {
    struct Case {
        const char* initial;
        std::uint32_t index, count;
        const char* replacement;
        std::uint32_t replacementLength;
        std::string expected;
    } cases[] = {
        {"abcdef", 2, 2, "XYZ", 3, "abXYZef"},
        {"abcdef", 2, 2, "X", 1, "abXef"},
        {"abcdef", 1, 3, "nul", 0, "anulef"},
        {"abcdef", 1, 3, nullptr, 0, "aef"},
    };
    for (const auto& c : cases) {
        ZuString s;
        ASSERT_EQ(s.assign(c.initial), 0);
        ASSERT_EQ(s.replace(c.index, c.count, c.replacement, c.replacementLength), 0);
        EXPECT_EQ(text(s), c.expected);
        EXPECT_EQ(s.data[s.length], 0);
    }
    ZuString all;
    ASSERT_EQ(all.assign("xab-ab"), 0);
    ASSERT_EQ(all.replaceAll("ab", "abab"), 0);
    EXPECT_EQ(text(all), "xabab-abab");
    ASSERT_EQ(all.replaceAll("-", nullptr), 0);
    EXPECT_EQ(text(all), "xabababab");
}

TEST_F(NarrowString, ReplaceAllStepsWholeCharacters) {
    ForcedCodePage page(932);
    ZuString s;
    // The second byte of 0x82 0x60 must not start a match of "`".
    ASSERT_EQ(s.assign("\x82\x60`"), 0);
    ASSERT_EQ(s.replaceAll("`", "'"), 0);
    EXPECT_EQ(text(s), "\x82\x60'");
}

TEST_F(NarrowString, BorrowedBufferPosts2716) {
    char buffer[4] = {'a', 0, 0, 0};
    ZuString s;
    s.borrow(buffer, 4, ZuCharSetAnsi, 1);
    EXPECT_EQ(s.append("bc"), 0);
    EXPECT_EQ(s.append("de"), 1);
    ASSERT_EQ(list.count, 1u);
    EXPECT_EQ(list.at(0)->messageNumber, ZuMsgBufferCannotGrow);
    EXPECT_EQ(text(s), "abc");
}

TEST_F(NarrowString, OutOfMemoryKeepsTheText) {
    ZuString s;
    ASSERT_EQ(s.assign("ab"), 0);
    zutest::zuFailAllocationAfter(0);
    EXPECT_EQ(s.appendUnsigned(12345), 1);
    zutest::zuStopFailingAllocations();
    EXPECT_EQ(text(s), "ab");
    EXPECT_EQ(s.capacity, 3u);
    expectSingleOutOfMemory();
}

TEST_F(NarrowString, RewriterTwin) {
    ZuString target;
    ASSERT_EQ(target.assign("SELECT ? FROM t"), 0);
    {
        ZuReplaceString r(target);
        r.keepChars(7);
        r.skipChars(1);
        ASSERT_EQ(r.writeText("col1, col2"), 0);
        std::uint32_t mark = r.writePosition;
        ASSERT_EQ(r.writeText(" /*x*/"), 0);
        r.rewind(mark);
        r.skipChars(6);
        r.keepChars(r.length);
    }
    EXPECT_EQ(text(target), "SELECT col1, col2 FROM t");
    EXPECT_EQ(target.capacity, target.length + 1);
}

} // namespace
