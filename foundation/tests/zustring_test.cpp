#include "zustring.h"

#include "zuansi.h"
#include "zucharcv.h"
#include "zutesthelp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

class ForcedCodePage {
public:
    explicit ForcedCodePage(std::uint32_t cp) { EXPECT_EQ(zutest::zuForceAnsiCodePage(cp), 0); }
    ~ForcedCodePage() { zutest::zuForceAnsiCodePage(0); }
};

std::u16string text(const ZuSubStringW& s) { return s.data ? std::u16string(s.data, s.length) : std::u16string(); }

// Asserts the one record the failed call posted.
void expectSingle(ZuErrorList& list, std::uint16_t number, const char* state) {
    ASSERT_EQ(list.count, 1u);
    EXPECT_EQ(list.at(0)->messageNumber, number);
    if (state) {
        std::u16string expected(state, state + 5);
        EXPECT_EQ(std::u16string(list.at(0)->sqlState), expected);
    }
}

using StringW = CurrentListTest;

// ---- growth ---------------------------------------------------------------------------

struct GrowthCase {
    const char* name;
    std::function<void(ZuStringW&)> setup;
    std::function<int(ZuStringW&)> operation;
    std::uint32_t capacity; // expected afterwards
    bool sameBuffer; // no reallocation expected
    std::u16string result;
};

// A string of the given text whose buffer holds exactly room units.
std::function<void(ZuStringW&)> withRoom(std::u16string t, std::uint32_t room) {
    return [t, room](ZuStringW& s) {
        ASSERT_EQ(s.allocate(room - 1), 0);
        ASSERT_EQ(s.append(t.data(), std::uint32_t(t.size())), 0);
        ASSERT_EQ(s.capacity, room);
    };
}

class Growth : public CurrentListTest, public ::testing::WithParamInterface<GrowthCase> {};

TEST_P(Growth, AsksForExactlyTheRoomNeeded) {
    const GrowthCase& c = GetParam();
    ZuStringW s;
    c.setup(s);
    const char16_t* before = s.data;
    ASSERT_EQ(c.operation(s), 0);
    EXPECT_EQ(s.capacity, c.capacity);
    if (c.sameBuffer) {
        EXPECT_EQ(s.data, before);
    }
    EXPECT_EQ(text(s), c.result);
    EXPECT_LE(s.length, s.capacity);
    EXPECT_EQ(list.count, 0u);
}

const GrowthCase growthCases[] = {
    {"appendCharGrowsByOne", withRoom(u"abcde", 6), [](ZuStringW& s) { return s.appendChar(u'f'); }, 7, false,
     u"abcdef"},
    {"appendCharFitsInPlace", withRoom(u"abcde", 7), [](ZuStringW& s) { return s.appendChar(u'f'); }, 7, true,
     u"abcdef"},
    {"appendOnEmpty", [](ZuStringW&) {}, [](ZuStringW& s) { return s.append(u"abc", 3); }, 4, false, u"abc"},
    {"appendTextExact", withRoom(u"ab", 3), [](ZuStringW& s) { return s.appendText(u"cd"); }, 5, false, u"abcd"},
    {"appendTextFits", withRoom(u"ab", 5), [](ZuStringW& s) { return s.appendText(u"cd"); }, 5, true, u"abcd"},
    {"appendAsciiWidens", withRoom(u"ab", 3), [](ZuStringW& s) { return s.appendAscii("\xE9z", 2); }, 5, false,
     u"ab\u00E9z"},
    {"appendUnsignedAsksSixteen", withRoom(u"ab", 3), [](ZuStringW& s) { return s.appendUnsigned(4294967295u); }, 18,
     false, u"ab4294967295"},
    {"appendUnsignedFits", withRoom(u"ab", 18), [](ZuStringW& s) { return s.appendUnsigned(7); }, 18, true, u"ab7"},
    {"appendQuotedCountsQuotes", withRoom(u"x", 2),
     [](ZuStringW& s) { return s.appendQuoted(ZuSubStringW(u"a'b"), u'\''); }, 8, false, u"x'a''b'"},
    {"quoteCountsQuotes", [](ZuStringW& s) { ASSERT_EQ(s.assign(u"a'b"), 0); },
     [](ZuStringW& s) { return s.quote(u'\''); }, 7, false, u"'a''b'"},
    {"replaceGrowsByTheDifference", [](ZuStringW& s) { ASSERT_EQ(s.assign(u"abc"), 0); },
     [](ZuStringW& s) { return s.replace(1, 1, u"XYZ", 3); }, 6, false, u"aXYZc"},
    {"replaceShrinkingKeepsTheBuffer", [](ZuStringW& s) { ASSERT_EQ(s.assign(u"abc"), 0); },
     [](ZuStringW& s) { return s.replace(0, 2, u"Q", 1); }, 4, true, u"Qc"},
    {"assignIsExact", [](ZuStringW&) {}, [](ZuStringW& s) { return s.assign(u"abcd"); }, 5, false, u"abcd"},
    {"allocateAddsTheTerminator", [](ZuStringW&) {}, [](ZuStringW& s) { return s.allocate(10); }, 11, false, u""},
    {"reserveShrinks", [](ZuStringW& s) { ASSERT_EQ(s.allocate(20), 0); }, [](ZuStringW& s) { return s.reserve(3); }, 3,
     false, u""},
};

INSTANTIATE_TEST_SUITE_P(Strings, Growth, ::testing::ValuesIn(growthCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StringW, AssignWritesTheTerminatorAndAppendDoesNot) {
    ZuStringW s;
    ASSERT_EQ(s.assign(u"abc"), 0);
    EXPECT_EQ(s.data[3], 0);
    ASSERT_EQ(s.reserve(10), 0);
    s.buffer()[4] = u'#';
    ASSERT_EQ(s.append(u"d", 1), 0);
    EXPECT_EQ(s.data[4], u'#'); // an append leaves the unit after the text alone
    ASSERT_EQ(s.appendUnsigned(5), 0);
    EXPECT_EQ(s.data[5], 0);
}

TEST_F(StringW, UnquoteToGrowsTheTargetByTheViewLength) {
    ZuStringW target;
    ZuSubStringW view(u"'it''s'");
    ASSERT_EQ(view.unquoteTo(target, u'\''), 0);
    EXPECT_EQ(target.capacity, 8u);
    EXPECT_EQ(text(target), u"it's");
}

// ---- borrowed buffers -----------------------------------------------------------------

TEST_F(StringW, ABorrowedBufferNeverGrows) {
    char16_t buffer[6] = {u'a', u'b', 0, u'#', u'#', u'#'};
    ZuStringW s;
    s.borrow(buffer, 4, 2);
    ASSERT_EQ(s.appendChar(u'c'), 0); // room for c: length 3 in capacity 4
    EXPECT_EQ(s.data, buffer);
    EXPECT_EQ(s.append(u"de", 2), 1);
    expectSingle(list, ZuMsgBufferCannotGrow, nullptr);
    EXPECT_EQ(text(s), u"abc");
    EXPECT_EQ(s.capacity, 4u);
    EXPECT_EQ(buffer[4], u'#');
    EXPECT_EQ(s.reserve(8), 1);
    EXPECT_EQ(list.count, 2u);
    // A builder that replaces the whole text takes a buffer of its own.
    ASSERT_EQ(s.assign(u"xyz"), 0);
    EXPECT_NE(s.data, buffer);
    EXPECT_EQ(s.ownsBuffer, 1u);
    EXPECT_EQ(buffer[0], u'a');
}

TEST_F(StringW, ResetReturnsToAnOwningEmptyString) {
    char16_t buffer[4] = {};
    ZuStringW s;
    s.borrow(buffer, 4, 0);
    s.reset();
    EXPECT_EQ(s.ownsBuffer, 1u);
    EXPECT_EQ(s.data, nullptr);
    EXPECT_EQ(s.appendChar(u'x'), 0);
    EXPECT_EQ(list.count, 0u);
}

// ---- replace --------------------------------------------------------------------------

TEST_F(StringW, ReplaceTakesTextDeletionAndGaps) {
    struct Case {
        const char16_t* initial;
        std::uint32_t index, count;
        const char16_t* replacement;
        std::uint32_t replacementLength;
        std::u16string expected;
    } cases[] = {
        {u"abcdef", 2, 2, u"XYZ", 3, u"abXYZef"}, {u"abcdef", 2, 2, u"X", 1, u"abXef"},
        {u"abcdef", 2, 2, u"XY", 2, u"abXYef"},   {u"abcdef", 0, 0, u"<", 1, u"<abcdef"},
        {u"abcdef", 6, 0, u">", 1, u"abcdef>"},   {u"abcdef", 1, 3, u"NUL-terminated", 0, u"aNUL-terminatedef"},
        {u"abcdef", 1, 3, nullptr, 0, u"aef"},    {u"abcdef", 0, 6, nullptr, 0, u""},
        {u"abcdef", 4, 9, u"!", 1, u"abcd!"}, // the count is cut at the end
    };
    for (const auto& c : cases) {
        ZuStringW s;
        ASSERT_EQ(s.assign(c.initial), 0);
        ASSERT_EQ(s.replace(c.index, c.count, c.replacement, c.replacementLength), 0);
        EXPECT_EQ(text(s), c.expected) << std::string(c.initial, c.initial + 6) << " at " << c.index;
        EXPECT_EQ(s.data[s.length], 0);
    }
    ZuStringW gap;
    ASSERT_EQ(gap.assign(u"ad"), 0);
    ASSERT_EQ(gap.replace(1, 0, nullptr, 2), 0);
    EXPECT_EQ(gap.length, 4u);
    gap.buffer()[1] = u'b';
    gap.buffer()[2] = u'c';
    EXPECT_EQ(text(gap), u"abcd");
}

TEST_F(StringW, ReplaceWithTextFromItsOwnBuffer) {
    ZuStringW s;
    ASSERT_EQ(s.assign(u"abc"), 0);
    ASSERT_EQ(s.replace(0, 1, s.data + 1, 2), 0);
    EXPECT_EQ(text(s), u"bcbc");
    ZuSubStringW tail(s.data + 2, 2);
    ASSERT_EQ(s.replacePart(tail, u"XYZW", 4), 0);
    EXPECT_EQ(text(s), u"bcXYZW");
}

TEST_F(StringW, ReplaceAllNeverSearchesInsertedText) {
    struct Case {
        const char16_t* initial;
        const char16_t* find;
        const char16_t* replacement;
        std::u16string expected;
    } cases[] = {
        {u"xab", u"ab", u"abab", u"xabab"}, {u"abab", u"ab", u"abab", u"abababab"}, {u"aaa", u"a", u"aa", u"aaaaaa"},
        {u"a-b-c", u"-", nullptr, u"abc"},  {u"a-b-c", u"-", u"", u"abc"},          {u"tail%", u"%", u"%%", u"tail%%"},
        {u"none", u"xyz", u"!", u"none"},   {u"ab", u"abc", u"!", u"ab"},
    };
    for (const auto& c : cases) {
        ZuStringW s;
        ASSERT_EQ(s.assign(c.initial), 0);
        ASSERT_EQ(s.replaceAll(c.find, c.replacement), 0);
        EXPECT_EQ(text(s), c.expected) << std::u16string(c.initial).size();
    }
    ZuStringW empty;
    EXPECT_EQ(empty.replaceAll(u"a", u"b"), 0);
    EXPECT_EQ(empty.data, nullptr);
}

// ---- searches, surrogate pairs --------------------------------------------------------

TEST_F(StringW, SearchesStepOverSurrogatePairs) {
    // a, U+1F600 (D83D DE00), b, U+1F600
    const char16_t t[] = u"a\xD83D\xDE00"
                         u"b\xD83D\xDE00";
    ZuSubStringW v(t, 6);
    struct Case {
        char16_t unit;
        std::uint32_t start, expected;
    } chars[] = {
        {u'a', 0, 0}, {u'b', 0, 3}, {0xD83D, 0, 1}, {0xD83D, 2, 4}, {0xDE00, 0, 6}, {u'b', 4, 6}, {u'a', 9, 6},
    };
    for (const auto& c : chars) {
        EXPECT_EQ(v.indexOfChar(c.unit, c.start), c.expected) << int(c.unit) << " from " << c.start;
    }
    EXPECT_EQ(v.indexOfText(u"b"), 3u);
    EXPECT_EQ(v.indexOfText(u"\xDE00"
                            u"b"),
              6u); // would start inside a pair
    EXPECT_EQ(v.indexOfText(u"\xD83D\xDE00"), 1u);
    EXPECT_EQ(v.indexOfText(u"\xD83D\xDE00", 2), 4u);
    EXPECT_EQ(v.indexOfText(u""), 6u);
    EXPECT_EQ(v.indexOfText(u"b\xD83D\xDE00x"), 6u);
    EXPECT_EQ(ZuSubStringW().indexOfText(u"a"), 0u);
    EXPECT_EQ(v.countChar(0xDE00), 0u);
    EXPECT_EQ(v.countChar(0xD83D), 2u);
    EXPECT_EQ(ZuSubStringW(u"a;a\0a", 5).countChar(u'a'), 2u); // stops at the NUL
}

TEST_F(StringW, SearchesTakeALoneSurrogateAsOneUnit) {
    // lone high, %s1, lone high, ';', lone low, ';', lone high at the end
    const char16_t t[] = u"\xD800%s1\xDBFF;\xDC00;\xD800";
    ZuSubStringW v(t, 9);
    struct Case {
        char16_t unit;
        std::uint32_t start, expected;
    } chars[] = {
        {u'%', 0, 1}, {u';', 0, 5}, {u';', 6, 7}, {0xDC00, 0, 6}, {0xD800, 1, 8}, {0xDBFF, 0, 4},
    };
    for (const auto& c : chars) {
        EXPECT_EQ(v.indexOfChar(c.unit, c.start), c.expected) << int(c.unit) << " from " << c.start;
    }
    EXPECT_EQ(v.indexOfText(u"%s1"), 1u);
    EXPECT_EQ(v.indexOfText(u";\xDC00"), 5u);
    EXPECT_EQ(v.indexOfText(u";\xD800"), 7u);
    EXPECT_EQ(v.countChar(u';'), 2u);
    EXPECT_EQ(ZuSubStringW(u"\xD800;", 2).needsBraces(), 1);

    ZuStringW s;
    ASSERT_EQ(s.assign(u"\xD800%s1\xD800%s1"), 0);
    ASSERT_EQ(s.replaceAll(u"%s1", u"x"), 0);
    EXPECT_EQ(text(s), u"\xD800x\xD800x");
}

TEST_F(StringW, QuotingKeepsPairsWholeAtEveryCut) {
    const std::u16string full = u"x\xD83D\xDE00y";
    // Every cut of the text: a cut between the two units of the pair drops the high half.
    struct Case {
        std::uint32_t cut;
        std::u16string quoted;
        std::u16string unquotedBack;
    } cases[] = {
        {0, u"''", u""},
        {1, u"'x'", u"x"},
        {2, u"'x'", u"x"},
        {3, u"'x\xD83D\xDE00'", u"x\xD83D\xDE00"},
        {4, u"'x\xD83D\xDE00y'", u"x\xD83D\xDE00y"},
    };
    for (const auto& c : cases) {
        ZuStringW s;
        ASSERT_EQ(s.appendQuoted(ZuSubStringW(full.data(), c.cut), u'\''), 0);
        EXPECT_EQ(text(s), c.quoted) << c.cut;
        ZuStringW q;
        ASSERT_EQ(q.assign(full.data(), c.cut), 0);
        ASSERT_EQ(q.quote(u'\''), 0);
        EXPECT_EQ(text(q), c.quoted) << c.cut;
        EXPECT_EQ(q.data[q.length], 0);
        ASSERT_EQ(q.unquote(), 0);
        EXPECT_EQ(text(q), c.unquotedBack) << c.cut;
    }
}

TEST_F(StringW, UnquoteToTable) {
    struct Case {
        const char16_t* view;
        std::u16string expected;
    } cases[] = {
        {u"'it''s'", u"it's"},
        {u"'", u""},
        {u"", u""},
        {u"''", u""},
        {u"'a", u"a"},
        {u"''''", u"'"},
        {u"'\xD83D''", u"\xD83D'"},
        // A lone high half is one unit: the quote after it still counts as one.
        {u"'\xD800'''", u"\xD800'"},
        {u"'\xD83D\xDE00'''", u"\xD83D\xDE00'"},
    };
    for (const auto& c : cases) {
        ZuStringW target;
        ASSERT_EQ(target.assign(u"old"), 0);
        ASSERT_EQ(ZuSubStringW(c.view).unquoteTo(target, u'\''), 0);
        EXPECT_EQ(text(target), c.expected);
    }
}

TEST_F(StringW, LargeQuoteUsesAHeapCopy) {
    std::u16string big(1000, u'q');
    big[500] = u'\'';
    ZuStringW s;
    ASSERT_EQ(s.assign(big.data(), std::uint32_t(big.size())), 0);
    ASSERT_EQ(s.quote(u'\''), 0);
    EXPECT_EQ(s.length, 1003u);
    EXPECT_EQ(s.capacity, 1004u);
    EXPECT_EQ(s.data[501], u'\'');
    EXPECT_EQ(s.data[502], u'\'');
}

// ---- comparisons ----------------------------------------------------------------------

TEST_F(StringW, CompareHashAndBraces) {
    struct Case {
        const char16_t* a;
        const char16_t* b;
        int sign;
    } order[] = {
        {u"abc", u"ABCD", -1}, {u"abc", u"ABC", 0}, {u"abd", u"ABC", 1}, {u"", u"a", -1}, {u"\u00E9", u"\u00C9", 0},
    };
    for (const auto& c : order) {
        ZuSubStringW a(c.a), b(c.b);
        int r = a.compare(&b);
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << std::u16string(c.a).size();
    }
    EXPECT_EQ(ZuSubStringW(u"abcdefgh").hash(), ZuSubStringW(u"ABCDEF").hash());
    EXPECT_NE(ZuSubStringW(u"abcdeg").hash(), ZuSubStringW(u"ABCDEF").hash());
    EXPECT_TRUE(ZuSubStringW(u"ab").equals(ZuSubStringW(u"abc", 2)));
    EXPECT_FALSE(ZuSubStringW(u"ab").equals(ZuSubStringW(u"AB")));

    struct Braces {
        const char16_t* t;
        int braced, needs;
    } braces[] = {
        {u"{a}", 1, 1}, {u"{a", 0, 1}, {u"a;b", 0, 1}, {u"a}", 0, 0}, {u"", 0, 0}, {u"}", 0, 0}, {u"plain", 0, 0},
    };
    for (const auto& c : braces) {
        EXPECT_EQ(ZuSubStringW(c.t).isBraced(), c.braced) << std::u16string(c.t).size();
        EXPECT_EQ(ZuSubStringW(c.t).needsBraces(), c.needs);
    }
    EXPECT_EQ(ZuSubStringW().isBraced(), 0);
}

// ---- 8-bit conversions ----------------------------------------------------------------

struct NarrowCase {
    const char* name;
    std::uint32_t codePage; // forced ANSI code page
    std::string bytes;
    ZuCharSetMode mode;
    std::u16string expected;
};

class FromNarrow : public CurrentListTest, public ::testing::WithParamInterface<NarrowCase> {};

TEST_P(FromNarrow, BuildsTheWideText) {
    const NarrowCase& c = GetParam();
    ForcedCodePage page(c.codePage);
    ZuStringW s;
    std::uint32_t n = std::uint32_t(c.mode == ZuCharSetUtf16 ? c.bytes.size() / 2 : c.bytes.size());
    ASSERT_EQ(s.assignFromNarrow(c.bytes.data(), n, c.mode), 0);
    EXPECT_EQ(text(s), c.expected);
    EXPECT_EQ(s.data[s.length], 0);
    EXPECT_EQ(list.count, 0u);
}

const NarrowCase narrowCases[] = {
    {"ansi932LoneLeadDropped", 932, "A\x81", ZuCharSetAnsi, u"A"},
    {"ansi932DoubleByte", 932, "a\x82\xA0z", ZuCharSetAnsi, u"a\u3042z"},
    {"ansi932HalfWidthKatakana", 932, "\xB1", ZuCharSetAnsi, u"\uFF71"},
    {"ansi1252", 1252, "caf\xE9 \x80", ZuCharSetAnsi, u"caf\u00E9 \u20AC"},
    {"ansiUtf8CodePage", 65001, "caf\xC3\xA9", ZuCharSetAnsi, u"caf\u00E9"},
    {"ansiUtf8IncompleteLastDropped", 65001, "a\xC3", ZuCharSetAnsi, u"a"},
    {"utf8TwoBytes", 1252, "\xC3\xA9", ZuCharSetUtf8, u"\u00E9"},
    {"utf8Supplementary", 1252, "\xF0\x9F\x98\x80!", ZuCharSetUtf8, u"\xD83D\xDE00!"},
    {"utf8Empty", 1252, "", ZuCharSetUtf8, u""},
    {"utf16InBytes", 1252, std::string("h\0i\0", 4), ZuCharSetUtf16, u"hi"},
};

INSTANTIATE_TEST_SUITE_P(Strings, FromNarrow, ::testing::ValuesIn(narrowCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StringW, InvalidUtf8Posts2737WithTruncationState) {
    ZuStringW s;
    EXPECT_EQ(s.assignFromNarrow("ok\xFF", 3, ZuCharSetUtf8), 1);
    expectSingle(list, ZuMsgConvFailed, "01004");
    EXPECT_EQ(list.at(0)->sqlStateIndex, 4);
    EXPECT_EQ(s.length, 0u);
}

TEST_F(StringW, ConverterAndCodePageForms) {
    ZuStringW s;
    ASSERT_EQ(s.assignFromCodePage("\x80 caf\xE9", 6, zucp::Windows1252), 0);
    EXPECT_EQ(text(s), u"\u20AC caf\u00E9");
    EXPECT_EQ(s.data[s.length], 0);
    UErrorCode status = U_ZERO_ERROR;
    UConverter* sjis = ucnv_open("Shift_JIS", &status);
    ASSERT_TRUE(U_SUCCESS(status));
    ASSERT_EQ(s.assignWithConverter("\x82\xA0!", 3, sjis), 0);
    EXPECT_EQ(text(s), u"\u3042!");
    ucnv_close(sjis);
    EXPECT_EQ(list.count, 0u);
}

struct ToNarrowCase {
    const char* name;
    std::uint32_t codePage;
    std::u16string wide;
    ZuCharSetMode mode;
    std::string expected;
};

class ToNarrow : public CurrentListTest, public ::testing::WithParamInterface<ToNarrowCase> {};

TEST_P(ToNarrow, MakesTheOwnedCopy) {
    const ToNarrowCase& c = GetParam();
    ForcedCodePage page(c.codePage);
    ZuStringW s;
    ASSERT_EQ(s.assign(c.wide.data(), std::uint32_t(c.wide.size())), 0);
    const char* copy = s.toNarrow(c.mode);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy, s.narrowCopy);
    EXPECT_EQ(std::string(copy), c.expected);
}

const ToNarrowCase toNarrowCases[] = {
    {"emptyAnsi", 1252, u"", ZuCharSetAnsi, ""},
    {"emptyUtf16", 1252, u"", ZuCharSetUtf16, ""},
    {"emptyUtf8", 1252, u"", ZuCharSetUtf8, ""},
    {"utf8", 1252, u"caf\u00E9\xD83D\xDE00", ZuCharSetUtf8, "caf\xC3\xA9\xF0\x9F\x98\x80"},
    {"utf8LoneSurrogateFallsBackToLowBytes", 1252, u"a\xD841", ZuCharSetUtf8, "aA"},
    {"ansi1252", 1252, u"caf\u00E9\u20AC", ZuCharSetAnsi, "caf\xE9\x80"},
    {"ansi932", 932, u"a\u3042", ZuCharSetAnsi, "a\x82\xA0"},
    {"ansiUtf8NeedsThreeBytesAUnit", 65001, u"\u3042\u3044", ZuCharSetAnsi, "\xE3\x81\x82\xE3\x81\x84"},
};

INSTANTIATE_TEST_SUITE_P(Strings, ToNarrow, ::testing::ValuesIn(toNarrowCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StringW, ToNarrowReportsOutOfMemoryInsteadOfText) {
    ZuStringW s;
    ASSERT_EQ(s.assign(u"abc"), 0);
    ASSERT_NE(s.toNarrow(ZuCharSetUtf8), nullptr);
    zutest::zuFailAllocationAfter(0);
    EXPECT_EQ(s.toNarrow(ZuCharSetUtf8), nullptr);
    zutest::zuStopFailingAllocations();
    EXPECT_EQ(s.narrowCopy, nullptr);
    EXPECT_EQ(text(s), u"abc");
    expectSingleOutOfMemory();
}

// ---- the wiping string ----------------------------------------------------------------

TEST_F(StringW, WipingStringNeverReallocatesInPlace) {
    ZuStringWEx secret;
    ASSERT_EQ(secret.assign(u"pw"), 0);
    const char16_t* first = secret.data;
    ASSERT_EQ(secret.appendText(u"d"), 0);
    EXPECT_NE(secret.data, first);
    EXPECT_EQ(text(secret), u"pwd");
    EXPECT_EQ(secret.capacity, 4u);
    ASSERT_NE(secret.toNarrow(ZuCharSetUtf8), nullptr);
    EXPECT_STREQ(secret.toNarrow(ZuCharSetAnsi), "pwd");
    ASSERT_EQ(secret.reserve(2), 0);
    EXPECT_EQ(secret.length, 2u);
    char16_t mine[4] = {u'a', 0, 0, 0};
    ZuStringWEx borrowed;
    borrowed.borrow(mine, 4, 1);
    EXPECT_EQ(borrowed.appendText(u"bcdef"), 1);
    expectSingle(list, ZuMsgBufferCannotGrow, nullptr);
}

// ---- the rewriter ---------------------------------------------------------------------

// A script step: k keep n, s skip n, w write text, q quoted write of n units of text,
// r rewind to the write position recorded by the last m step, m mark.
struct Step {
    char op;
    std::uint32_t n;
    const char16_t* text;
};

struct RewriteCase {
    const char* name;
    std::u16string initial;
    std::vector<Step> steps;
    std::u16string expected;
};

class Rewrite : public CurrentListTest, public ::testing::WithParamInterface<RewriteCase> {};

TEST_P(Rewrite, RewritesInPlace) {
    const RewriteCase& c = GetParam();
    ZuStringW target;
    ASSERT_EQ(target.assign(c.initial.data(), std::uint32_t(c.initial.size())), 0);
    {
        ZuReplaceStringW r(target);
        std::uint32_t mark = 0;
        for (const Step& s : c.steps) {
            switch (s.op) {
            case 'k':
                r.keepChars(s.n);
                break;
            case 's':
                r.skipChars(s.n);
                break;
            case 'w':
                ASSERT_EQ(r.writeText(s.text), 0);
                break;
            case 'q':
                ASSERT_EQ(r.writeQuoted(s.text, std::int32_t(s.n), u'\''), 0);
                break;
            case 'm':
                mark = r.writePosition;
                break;
            case 'r':
                r.rewind(mark);
                break;
            }
            ASSERT_LE(r.writePosition, r.readPosition);
            ASSERT_EQ(r.data, target.data + r.readPosition);
        }
        r.keepChars(r.length);
    }
    EXPECT_EQ(text(target), c.expected);
    EXPECT_EQ(target.capacity, target.length + 1);
    EXPECT_EQ(list.count, 0u);
}

const RewriteCase rewriteCases[] = {
    {"equalLength", u"a?c", {{'k', 1, nullptr}, {'s', 1, nullptr}, {'w', 0, u"X"}}, u"aXc"},
    {"longer", u"a?c", {{'k', 1, nullptr}, {'s', 1, nullptr}, {'w', 0, u"LONGER"}}, u"aLONGERc"},
    {"shorter", u"aXYZc", {{'k', 1, nullptr}, {'s', 3, nullptr}, {'w', 0, u"q"}}, u"aqc"},
    {"deleteOnly", u"aXYZc", {{'k', 1, nullptr}, {'s', 3, nullptr}}, u"ac"},
    {"severalInOnePass",
     u"?+?+?",
     {{'s', 1, nullptr},
      {'w', 0, u"first"},
      {'k', 1, nullptr},
      {'s', 1, nullptr},
      {'k', 1, nullptr},
      {'s', 1, nullptr},
      {'w', 0, u"xx"}},
     u"first++xx"},
    {"rewindHandsOutputBack",
     u"abc",
     {{'k', 1, nullptr}, {'m', 0, nullptr}, {'w', 0, u"XY"}, {'r', 0, nullptr}, {'s', 1, nullptr}},
     u"aYbc"},
    {"rewindWithoutGap", u"abc", {{'m', 0, nullptr}, {'k', 2, nullptr}, {'r', 0, nullptr}, {'s', 1, nullptr}}, u"bc"},
    {"quoted", u"rest", {{'q', 4, u"it's"}}, u"'it''s'rest"},
    {"quotedEmpty", u"x", {{'k', 1, nullptr}, {'q', 0, u""}}, u"x''"},
    {"quotedPair", u"", {{'q', 3, u"\xD83D\xDE00'"}}, u"'\xD83D\xDE00'''"},
    {"quotedAfterSkip", u"[old]", {{'s', 5, nullptr}, {'q', 3, u"new"}}, u"'new'"},
};

INSTANTIATE_TEST_SUITE_P(Strings, Rewrite, ::testing::ValuesIn(rewriteCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StringW, RewriterTextFromTheUnreadRemainderFollowsTheMove) {
    ZuStringW target;
    ASSERT_EQ(target.assign(u"abc"), 0);
    {
        ZuReplaceStringW r(target);
        ASSERT_EQ(r.write(r.data + 1, 2), 0); // "bc" from the unread input, which moves
        EXPECT_GE(r.readPosition - r.writePosition, 512u);
        ASSERT_EQ(r.write(target.data, 1), 0); // "b" from the written part
        r.keepChars(3);
    }
    EXPECT_EQ(text(target), u"bcbabc");
}

TEST_F(StringW, RewriterLongOutputWidensTheGapRarely) {
    ZuStringW target;
    ASSERT_EQ(target.assign(u"xy"), 0);
    std::u16string expected;
    {
        ZuReplaceStringW r(target);
        r.keepChars(1);
        std::uint32_t widenings = 0;
        const char16_t* last = target.data + r.readPosition;
        for (int i = 0; i < 300; ++i) {
            ASSERT_EQ(r.write(u"0123456789", 10), 0);
            if (target.data + r.readPosition != last) {
                ++widenings;
                last = target.data + r.readPosition;
            }
        }
        EXPECT_LE(widenings, 6u);
        r.keepChars(1);
    }
    expected = u"x";
    for (int i = 0; i < 300; ++i) {
        expected += u"0123456789";
    }
    expected += u"y";
    EXPECT_EQ(text(target), expected);
}

TEST_F(StringW, QuotedWriteThatEndsInsideAPairChangesNothing) {
    // Every count that cuts the pair: the output and the input stay as they were.
    const std::u16string raw = u"a\xD83D\xDE00z";
    for (std::int32_t cut : {2}) {
        ZuErrorList local;
        local.pushCurrent();
        ZuStringW target;
        ASSERT_EQ(target.assign(u"<rest>"), 0);
        {
            ZuReplaceStringW r(target);
            r.keepChars(1);
            std::uint32_t before = r.writePosition;
            EXPECT_EQ(r.writeQuoted(raw.data(), cut, u'\''), 1);
            EXPECT_EQ(r.writePosition, before);
            EXPECT_EQ(text(r), u"rest>");
            r.keepChars(r.length);
        }
        EXPECT_EQ(text(target), u"<rest>");
        expectSingle(local, ZuMsgConvFailed, "01004");
        local.popCurrent();
    }
    // The counts that do not cut it succeed.
    for (std::int32_t cut : {0, 1, 3, 4}) {
        ZuStringW target;
        ASSERT_EQ(target.assign(u""), 0);
        {
            ZuReplaceStringW r(target);
            ASSERT_EQ(r.writeQuoted(raw.data(), cut, u'\''), 0);
        }
        EXPECT_EQ(text(target), u"'" + raw.substr(0, std::size_t(cut)) + u"'") << cut;
    }
    EXPECT_EQ(list.count, 0u);
}

TEST_F(StringW, QuotedWriteTakesALoneHighSurrogateAsOneUnit) {
    // The raw text goes in ahead of the unread rest, so the unit after the text's last one
    // is the rest's first: the text's characters are measured on its own units, and a high
    // surrogate that ends the count is half a pair that the count cut off, whatever follows.
    struct Case {
        const char* name;
        std::u16string raw;
        std::u16string rest;
        int rc;
        std::u16string expected; // the whole target after the pass
    } cases[] = {
        {"quoteAfterLoneHigh", u"\xD800'", u"z", 0, u"'\xD800'''z"},
        {"quoteAfterLoneHighAtTheEnd", u"\xD800'", u"", 0, u"'\xD800'''"},
        {"quoteAndLetterAfterLoneHigh", u"\xD800'x", u"", 0, u"'\xD800''x'"},
        {"loneHighBeforePairAndQuote", u"\xD800\xD83D\xDE00'", u"", 0, u"'\xD800\xD83D\xDE00'''"},
        {"quoteAfterLoneLow", u"\xDC00'", u"", 0, u"'\xDC00'''"},
        {"highEndsTheCountBeforeRest", u"a\xD800", u"z", 1, u"z"},
        {"highEndsTheCountAtTheEnd", u"x\xD800", u"", 1, u""},
        {"highEndsTheCountAfterLoneHigh", u"\xD800\xD83D", u"", 1, u""},
        {"pairAcrossTheEnd", u"a\xD83D", u"\xDE00z", 1, u"\xDE00z"},
    };
    for (const Case& c : cases) {
        ZuErrorList local;
        local.pushCurrent();
        ZuStringW target;
        ASSERT_EQ(target.assign(c.rest.data(), std::uint32_t(c.rest.size())), 0);
        {
            ZuReplaceStringW r(target);
            EXPECT_EQ(r.writeQuoted(c.raw.data(), std::int32_t(c.raw.size()), u'\''), c.rc) << c.name;
            r.keepChars(r.length);
        }
        EXPECT_EQ(text(target), c.expected) << c.name;
        if (c.rc) {
            expectSingle(local, ZuMsgConvFailed, "01004");
        } else {
            EXPECT_EQ(local.count, 0u) << c.name;
        }
        local.popCurrent();
    }
    EXPECT_EQ(list.count, 0u);
}

TEST_F(StringW, CommitWithoutAGapKeepsTheBuffer) {
    ZuStringW target;
    ASSERT_EQ(target.allocate(10), 0);
    ASSERT_EQ(target.append(u"abc", 3), 0);
    const char16_t* before = target.data;
    {
        ZuReplaceStringW r(target);
        r.keepChars(3);
    }
    EXPECT_EQ(target.data, before);
    EXPECT_EQ(target.capacity, 11u);
    ZuReplaceStringW empty;
    EXPECT_EQ(empty.write(u"x", 1), 0); // no target: nothing to write into
}

// ---- out of memory at every allocation ------------------------------------------------

struct OomCase {
    const char* name;
    std::function<void(ZuStringW&)> setup;
    std::function<int(ZuStringW&)> operation;
    bool unchanged; // a failure leaves the text as it was
};

class OutOfMemory : public CurrentListTest, public ::testing::WithParamInterface<OomCase> {};

TEST_P(OutOfMemory, EachFailedAllocationLeavesTheStringValid) {
    const OomCase& c = GetParam();
    long allocations;
    {
        ZuStringW probe;
        c.setup(probe);
        zutest::zuFailAllocationAfter(-1);
        ASSERT_EQ(c.operation(probe), 0);
        allocations = zutest::zuAllocationsSeen();
    }
    ASSERT_GT(allocations, 0);
    for (long k = 0; k < allocations; ++k) {
        ZuErrorList local;
        local.pushCurrent();
        {
            ZuStringW s;
            c.setup(s);
            std::u16string before = text(s);
            zutest::zuFailAllocationAfter(k);
            EXPECT_EQ(c.operation(s), 1) << "allocation " << k;
            zutest::zuStopFailingAllocations();
            EXPECT_EQ(local.oomPending, 1);
            EXPECT_EQ(local.errorCount, 1u);
            EXPECT_EQ(local.count, 0u);
            if (s.data) {
                EXPECT_LE(s.length, s.capacity);
            }
            if (c.unchanged) {
                EXPECT_EQ(text(s), before) << "allocation " << k;
            }
            // Still usable.
            EXPECT_EQ(s.appendChar(u'!'), 0);
        }
        local.popCurrent();
    }
}

std::function<void(ZuStringW&)> start(std::u16string t) {
    return [t](ZuStringW& s) { ASSERT_EQ(s.assign(t.data(), std::uint32_t(t.size())), 0); };
}

const OomCase oomCases[] = {
    {"assign", start(u"old"), [](ZuStringW& s) { return s.assign(u"a longer new text"); }, true},
    {"append", start(u"ab"), [](ZuStringW& s) { return s.append(u"cd", 2); }, true},
    {"appendChar", start(u"ab"), [](ZuStringW& s) { return s.appendChar(u'c'); }, true},
    {"appendUnsigned", start(u"ab"), [](ZuStringW& s) { return s.appendUnsigned(99); }, true},
    {"appendQuoted", start(u"ab"), [](ZuStringW& s) { return s.appendQuoted(ZuSubStringW(u"x'y"), u'\''); }, true},
    {"quoteLong", start(std::u16string(300, u'q').append(u"'")), [](ZuStringW& s) { return s.quote(u'\''); }, true},
    {"replace", start(u"abc"), [](ZuStringW& s) { return s.replace(1, 1, u"XYZ", 3); }, true},
    {"replaceAll", start(u"a.b.c.d"), [](ZuStringW& s) { return s.replaceAll(u".", u"<->"); }, false},
    {"fromNarrowUtf8", start(u"old"), [](ZuStringW& s) { return s.assignFromNarrow("caf\xC3\xA9", 5, ZuCharSetUtf8); },
     true},
    {"fromNarrowAnsi", start(u"old"), [](ZuStringW& s) { return s.assignFromNarrow("abc", 3, ZuCharSetAnsi); }, true},
    {"unquoteTo", start(u"old"), [](ZuStringW& s) { return ZuSubStringW(u"'a longer text'").unquoteTo(s, u'\''); },
     true},
    {"rewriterWrite", start(u"abc"),
     [](ZuStringW& s) {
         ZuReplaceStringW r(s);
         r.keepChars(1);
         int rc = r.writeText(u"inserted");
         r.keepChars(r.length);
         // The commit's own shrink reports a failure through the handler alone.
         r.commit();
         return rc || currentErrorList()->oomPending ? 1 : 0;
     },
     false},
};

INSTANTIATE_TEST_SUITE_P(Strings, OutOfMemory, ::testing::ValuesIn(oomCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StringW, RequestsBeyondThirtyTwoBitsFailAsOutOfMemory) {
    ZuStringW s;
    ASSERT_EQ(s.assign(u"ab"), 0);
    s.length = 0xFFFFFFF0u; // as if the text were that long
    EXPECT_EQ(s.append(u"0123456789abcdefghij", 20), 1);
    s.length = 2;
    EXPECT_EQ(text(s), u"ab");
    expectSingleOutOfMemory();
}

} // namespace
