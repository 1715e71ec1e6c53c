#include "zutext.h"

#include "zuansi.h"
#include "zustring.h"
#include "zutesthelp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Forces the ANSI code page for one test and returns to the environment's afterwards.
class ForcedCodePage {
public:
    explicit ForcedCodePage(std::uint32_t cp) { EXPECT_EQ(zutest::zuForceAnsiCodePage(cp), 0); }
    ~ForcedCodePage() { zutest::zuForceAnsiCodePage(0); }
};

std::size_t len(const char16_t* s) { return std::char_traits<char16_t>::length(s); }

// ---- copies and quoting -------------------------------------------------------------

TEST(TextCopies, BoundedWideCopyNeverKeepsHalfAPair) {
    struct Case {
        std::u16string source;
        std::size_t size;
        std::u16string expected;
    } cases[] = {
        {u"x\xD83D\xDE00", 3, u"x"}, {u"x\xD83D\xDE00", 4, u"x\xD83D\xDE00"}, {u"abc", 3, u"ab"}, {u"abc", 1, u""},
        {u"ab", 10, u"ab"},
    };
    for (const Case& c : cases) {
        char16_t buffer[12];
        std::fill(std::begin(buffer), std::end(buffer), u'#');
        char16_t* end = copyStrBoundedW(buffer, c.size, c.source.c_str());
        EXPECT_EQ(std::u16string(buffer), c.expected);
        EXPECT_EQ(end, buffer + c.expected.size());
        EXPECT_EQ(buffer[c.size], u'#'); // nothing past the bound
    }
    char16_t untouched = u'#';
    EXPECT_EQ(copyStrBoundedW(&untouched, 0, u"a"), &untouched);
    EXPECT_EQ(untouched, u'#');
}

TEST(TextCopies, NarrowBoundedCopies) {
    char buffer[8];
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(copyStrBounded(buffer, 4, "abcdef"), buffer + 3);
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(buffer[4], '#');
    EXPECT_EQ(copyStrNBounded(buffer, 8, "abcdef", 2), buffer + 2);
    EXPECT_STREQ(buffer, "ab");
    buffer[0] = '#';
    EXPECT_EQ(copyStrNBounded(buffer, 0, "abc", 3), buffer);
    EXPECT_EQ(buffer[0], '#');
    EXPECT_EQ(narrowStrNBounded(buffer, 3, u"\x141xyz", 4), buffer + 2);
    EXPECT_STREQ(buffer, "\x41x");
    char16_t wide[8];
    EXPECT_EQ(copyStrNWSwapped(wide, u"\x0102", 1), wide + 1);
    EXPECT_EQ(wide[0], 0x0201);
    EXPECT_EQ(widenStrN(wide, "\xE9z", 2), wide + 2);
    EXPECT_EQ(wide[0], 0x00E9);
}

TEST(TextCopies, QuoteAndUnquote) {
    char16_t buffer[32];
    char16_t* end = quoteToW(buffer, u"a'b\xD83D", 4, u'\'');
    EXPECT_EQ(std::u16string(buffer), u"'a''b'");
    EXPECT_EQ(end, buffer + 6);
    end = quoteToW(buffer, u"\xD83D\xDE00'", 3, u'\'');
    EXPECT_EQ(std::u16string(buffer), u"'\xD83D\xDE00'''");

    struct Case {
        std::u16string text;
        std::size_t length;
        std::u16string result;
    } cases[] = {
        {u"'a''b'", 3, u"a'b"}, {u"'ab", 3, u"'ab"}, {u"''", 0, u""}, {u"'", 1, u"'"}, {u"'''b'", 2, u"'b"},
    };
    for (const Case& c : cases) {
        std::u16string text = c.text;
        std::size_t n = unquoteW(text.data(), text.size(), u'\'');
        EXPECT_EQ(n, c.length) << std::string(c.text.begin(), c.text.end());
        EXPECT_EQ(text.substr(0, n), c.result);
    }
    end = unquoteToW(buffer, u"\"x\"\"y\"", 6);
    EXPECT_EQ(std::u16string(buffer), u"x\"y");
    EXPECT_EQ(end, buffer + 3);
    unquoteToW(buffer, u"'", 1);
    EXPECT_EQ(buffer[0], 0);
}

TEST_F(CurrentListTest, DupStrNCopiesAndReportsOutOfMemory) {
    char* copy = dupStrN("abcdef", 3);
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, "abc");
    zuFree(copy);
    zutest::zuFailAllocationAfter(0);
    EXPECT_EQ(dupStrN("abc", 3), nullptr);
    expectSingleOutOfMemory();
}

// ---- searches -----------------------------------------------------------------------

TEST(TextSearches, WideSearchesStepOverPairs) {
    const char16_t text[] = u"a\xD83D\xDE00"
                            u"b.c\\d.e";
    std::size_t n = len(text);
    EXPECT_EQ(findCharNW(text, n, 0xDE00), nullptr);
    EXPECT_EQ(findCharW(text, 0xD83D), nullptr);
    EXPECT_EQ(findCharW(text, u'b'), text + 3);
    EXPECT_EQ(findLastCharNW(text, n, u'.'), text + 8);
    EXPECT_EQ(findAnyCharNW(text, n, u"\\."), text + 4);
    EXPECT_EQ(findStrNW(text, n, u"c\\", 2), text + 5);
    EXPECT_EQ(findStrW(text, u"c\\", 2), text + 5);
    EXPECT_EQ(findStrW(text, u"", 0), nullptr);
    EXPECT_EQ(findStrW(text, u"e!", 2), nullptr);
    EXPECT_EQ(findStrNW(text, n, u"\xDE00", 1), nullptr);
    EXPECT_EQ(findExtensionW(text, n), text + 8);
    EXPECT_EQ(findExtensionW(u"dir.x/file", 10), nullptr);
    EXPECT_EQ(findExtensionW(u"dir.x\\file", 10), nullptr);
    // A lone surrogate is a character of its own and can be found.
    const char16_t lone[] = {u'a', 0xDE00, 0};
    EXPECT_EQ(findCharW(lone, 0xDE00), lone + 1);
}

TEST(TextSearches, WideSearchesIgnoringCase) {
    const char16_t text[] = u"Stra\u00DFe \u00E9T\xD801\xDC28x";
    std::size_t n = len(text);
    EXPECT_EQ(findCharNoCaseNW(text, n, u'\u00C9'), text + 7);
    EXPECT_EQ(findCharNoCaseW(text, u's'), text);
    EXPECT_EQ(findStrNoCaseNW(text, n, u"\u00C9t", 2), text + 7);
    // Deseret small letter long i matches its capital U+10400.
    EXPECT_EQ(findStrNoCaseW(text, u"\xD801\xDC00X", 3), text + 9);
    EXPECT_EQ(findStrNoCaseNW(text, n, u"ex", 2), nullptr);
}

TEST(TextSearches, EightBitSearchesNeverMatchInsideADoubleByteCharacter) {
    ForcedCodePage forced(932);
    const char text[] = "\x81\x40@\x82\x61"
                        "a\x82\x61";
    EXPECT_EQ(findCharMb(text, '@', 1), text + 2);
    EXPECT_EQ(findCharMb(text, 'a', 1), text + 5);
    EXPECT_EQ(findLastCharMb(text, 'a', 1), text + 5);
    EXPECT_EQ(findStrMb(text, "@\x82", 1), text + 2);
    EXPECT_EQ(findStrMb(text, "\x40@", 1), nullptr);
    EXPECT_EQ(findStrNoCaseMb(text, "A\x82\x61", 1), text + 5);
    // The trail byte 0x61 of a double-byte character is not upper-cased into 'A'.
    EXPECT_EQ(findStrNoCaseMb(text, "\x82\x41", 1), nullptr);
    EXPECT_EQ(findStrNMb(text, 4, "@\x82\x61", 3, 1), nullptr);
    // In a single-byte code page the same bytes are plain characters.
    ForcedCodePage single(1252);
    EXPECT_EQ(findCharMb(text, '@', 1), text + 1);
}

TEST(TextSearches, Utf8SearchesStepWholeCharacters) {
    // U+00E9 is C3 A9; searching for the byte 0xA9 must not find its second byte.
    const char text[] = "x\xC3\xA9y\xA9";
    EXPECT_EQ(findCharMb(text, '\xA9', 3), text + 4);
    EXPECT_EQ(findStrNoCaseMb(text, "\xC3\xA9Y", 3), text + 1);
}

// ---- comparisons --------------------------------------------------------------------

TEST(TextComparisons, WideNoCase) {
    struct Case {
        const char16_t* a;
        const char16_t* b;
        int expected;
    } cases[] = {
        {u"abc", u"ABD", -1},
        {u"ab", u"ABC", -1},
        {u"ABC", u"ab", 1},
        {u"\u00E9", u"\u00C9", 0},
        {u"", u"", 0},
        {u"a", u"", 1},
        {u"\xD801\xDC28", u"\xD801\xDC00", 0},
        {u"a", u"\xD801\xDC00", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(compareNoCaseNW(c.a, len(c.a), c.b, len(c.b)), c.expected);
        EXPECT_EQ(compareNoCaseW(c.a, c.b), c.expected);
        EXPECT_EQ(equalNoCaseW(c.a, c.b), c.expected == 0);
        EXPECT_EQ(equalNoCaseNW(c.a, len(c.a), c.b, len(c.b)), c.expected == 0);
        EXPECT_EQ(compareTextStrNoCaseW(c.a, len(c.a), c.b), c.expected);
    }
    EXPECT_EQ(compareTextStrNoCaseW(u"DRIVERS", 7, u"DRIVER"), 1);
    EXPECT_EQ(equalTextStrNoCaseW(u"driverX", 6, u"DRIVER"), 1);
    EXPECT_EQ(equalStrTextNoCaseW(u"DRIVER", u"driver", 5), 0);
    // The three-argument form keeps serving the dictionaries.
    EXPECT_EQ(equalNoCaseNW(u"Key", u"kEY", 3), 1);
}

TEST(TextComparisons, WideExactAndCodePointOrder) {
    const char16_t pair[] = u"\xD800\xDC00";
    const char16_t high[] = u"\xFFFD";
    // By code unit the pair sorts first; by code point it sorts above every BMP unit.
    EXPECT_EQ(compareStrW(pair, high), -1);
    EXPECT_EQ(compareStrNW(pair, 2, high, 1), 1);
    EXPECT_EQ(compareStrCodePointW(pair, high), 1);
    EXPECT_EQ(compareStrNW(u"ab", 2, u"abc", 3), -1);
    EXPECT_EQ(compareStrNW(u"abc", 3, u"abc", 3), 0);
    EXPECT_EQ(compareStrW(u"b", u"a"), 1);
    EXPECT_EQ(equalStrW(u"ab", u"ab"), 1);
    EXPECT_EQ(equalStrW(u"ab", u"abc"), 0);
    EXPECT_EQ(equalTextStrW(u"abc", 2, u"ab"), 1);
    EXPECT_EQ(equalTextStrW(u"abc", 2, u"abc"), 0);
    EXPECT_EQ(equalTextStrW(u"abc", 3, u"ab"), 0);
    EXPECT_EQ(equalStrTextW(u"ab", u"abX", 2), 1);
    EXPECT_EQ(equalUnitsW(u"abc", u"abd", 2), 1);
}

TEST(TextComparisons, AnsiNoCase) {
    struct Case {
        std::uint32_t cp;
        std::string a;
        std::string b;
        int expected;
    } cases[] = {
        {1252, "abc", "ABD", -1},
        {1252, "ab", "ABC", -1},
        {1252, "caf\xE9", "CAF\xC9", 0},
        {1252, "a", "", 1},
        // The trail bytes 0x61 and 0x41 differ; double-byte characters are not case-folded.
        {932, "\x82\x61", "\x82\x41", 1},
        {932, "x\x82\x61", "X\x82\x61", 0},
        // 0xE9 is a lead byte in 932: it is compared as it is, not as e-acute.
        {932, "\xE9\x40", "\xC9\x40", 1},
    };
    for (const Case& c : cases) {
        ForcedCodePage forced(c.cp);
        EXPECT_EQ(compareNoCaseN(c.a.data(), c.a.size(), c.b.data(), c.b.size()), c.expected) << c.a;
        EXPECT_EQ(compareNoCaseA(c.a.c_str(), c.b.c_str()), c.expected) << c.a;
        EXPECT_EQ(equalNoCaseN(c.a.data(), c.a.size(), c.b.data(), c.b.size()), c.expected == 0);
    }
    EXPECT_EQ(compareStrN("ab", 2, "abc", 3), -1);
    EXPECT_EQ(compareStrN("\xFF", 1, "a", 1), 1);
}

TEST(TextComparisons, LocaleOrderGroupsCaseVariants) {
    ForcedCodePage forced(1252);
    struct Case {
        std::string a;
        std::string b;
        int expected;
    } cases[] = {{"apple", "Banana", -1}, {"Banana", "apple", 1}, {"a", "a", 0}, {"ab", std::string("ab\0z", 4), 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(compareStrNLocale(c.a.data(), c.a.size(), c.b.data(), c.b.size()), c.expected) << c.a;
    }
    // Longer than the stack copies.
    std::string a(700, 'k'), b(700, 'k');
    b[699] = 'l';
    EXPECT_EQ(compareStrNLocale(a.data(), a.size(), b.data(), b.size()), -1);
}

TEST_F(CurrentListTest, LocaleOrderWithoutMemoryFallsBackToBytes) {
    std::string a(700, 'k'), b(700, 'k');
    b[699] = 'l';
    zutest::zuFailAllocationAfter(0);
    EXPECT_EQ(compareStrNLocale(a.data(), a.size(), b.data(), b.size()), -1);
    expectSingleOutOfMemory();
}

// ---- navigation ---------------------------------------------------------------------

TEST(TextNavigation, WideCharacters) {
    const char16_t text[] = u"a\xD83D\xDE00"
                            u"b";
    EXPECT_EQ(nextCharW(text + 1), text + 3);
    EXPECT_EQ(nextCharIndexW(text, 0), 1u);
    EXPECT_EQ(prevCharIndexW(text, 3), 1u);
    EXPECT_EQ(prevCharW(text, text + 1), text);
    EXPECT_EQ(lastCharIndexW(text, 3), 1u);
    EXPECT_EQ(lastCharIndexW(text, 0), 0u);
    EXPECT_EQ(countCharsW(text), 3u);
    const char16_t cut[] = {u'a', 0xD83D, 0};
    EXPECT_EQ(countCharsW(cut), 1u);
    // A low surrogate at the start is never stepped before.
    const char16_t low[] = {0xDE00, u'x', 0};
    EXPECT_EQ(prevCharIndexW(low, 1), 0u);
}

TEST(TextNavigation, WideClassesAndCase) {
    EXPECT_EQ(isSpaceW(u"\u3000"), 1);
    EXPECT_EQ(isSpaceW(u"x"), 0);
    const char16_t swapped[] = {0x0030, 0}; // U+3000 stored the other way round
    EXPECT_EQ(isSpaceWSwapped(swapped), 1);
    EXPECT_EQ(isAlphaW(u"\xD801\xDC00"), 1);
    EXPECT_EQ(isAlnumW(u"7"), 1);
    EXPECT_EQ(isAlnumW(u"_"), 0);
    EXPECT_EQ(isAlnumW(u"\u00E9"), 1);
    char16_t text[] = u"stra\u00DFe \xD801\xDC28\u00E9";
    upperCaseW(text);
    EXPECT_EQ(std::u16string(text), u"STRA\u00DFE \xD801\xDC00\u00C9");
    lowerCaseW(text);
    EXPECT_EQ(std::u16string(text), u"stra\u00DFe \xD801\xDC28\u00E9");
    char16_t part[] = u"abc";
    upperCaseNW(part, 2);
    EXPECT_EQ(std::u16string(part), u"ABc");
}

TEST(TextNavigation, Utf8CharactersStepForwardAndBack) {
    // 'a', U+00E9 (2 bytes), U+65E5 (3 bytes), U+1F600 (4 bytes), 'z'
    const char text[] = "a\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80z";
    const std::size_t starts[] = {0, 1, 3, 6, 10, 11};
    for (std::size_t k = 0; k + 1 < std::size(starts); ++k) {
        EXPECT_EQ(nextCharIndexMb(text, starts[k], 3), starts[k + 1]);
        EXPECT_EQ(prevCharIndexMb(text, starts[k + 1], 3), starts[k]) << starts[k + 1];
    }
    EXPECT_EQ(countCharsMb(text, 3, 0), 5u);
    EXPECT_EQ(lastCharMb(text, 3), text + 10);
    const char empty[] = "";
    EXPECT_EQ(lastCharMb(empty, 3), empty);
    // A stray continuation byte counts as the start of a two-byte character here.
    EXPECT_EQ(countCharsUtf8("\x80"
                             "ab",
                             3),
              2u);
    EXPECT_EQ(countCharsUtf8("a\xE6\x97", 3), 1u);
    // A lead byte before the terminator stops at the terminator.
    EXPECT_EQ(nextCharIndexMb("\xE6", 0, 3), 1u);
}

TEST(TextNavigation, WideSteppersTakeALoneSurrogateAsOneCharacter) {
    struct Case {
        const char* name;
        std::u16string text;
        std::vector<std::size_t> starts; // every character start, then the length
        std::size_t count; // countCharsW
    } cases[] = {
        {"pair",
         u"a\xD83D\xDE00"
         u"b",
         {0, 1, 3, 4},
         3},
        {"loneHighBeforeLetter", u"\xD800xy", {0, 1, 2, 3}, 3},
        {"loneHighBeforePair", u"\xD800\xD83D\xDE00", {0, 1, 3}, 2},
        {"loneHighBeforeLoneHigh",
         u"\xDBFF\xDBFF"
         u"a",
         {0, 1, 2, 3},
         3},
        {"loneLowAfterLetter",
         u"a\xDC00"
         u"b",
         {0, 1, 2, 3},
         3},
        {"loneLowFirst",
         u"\xDC00"
         u"a",
         {0, 1, 2},
         2},
        // A high surrogate before the terminator ends the count; stepping stops at the terminator.
        {"loneHighLast", u"a\xD800", {0, 1, 2}, 1},
    };
    for (const Case& c : cases) {
        const char16_t* t = c.text.c_str();
        for (std::size_t k = 0; k + 1 < c.starts.size(); ++k) {
            std::size_t at = c.starts[k], next = c.starts[k + 1];
            EXPECT_EQ(nextCharIndexW(t, at), next) << c.name << " after " << at;
            EXPECT_EQ(nextCharW(t + at), t + next) << c.name << " after " << at;
            EXPECT_EQ(prevCharIndexW(t, next), at) << c.name << " before " << next;
            EXPECT_EQ(prevCharW(t, t + next), t + at) << c.name << " before " << next;
        }
        EXPECT_EQ(lastCharIndexW(t, c.text.size()), c.starts[c.starts.size() - 2]) << c.name;
        EXPECT_EQ(countCharsW(t), c.count) << c.name;
    }
}

TEST(TextNavigation, EightBitSteppersTakeABrokenCharacterAsOneByte) {
    struct Case {
        const char* name;
        std::uint32_t codePage;
        int mode;
        std::string text;
        std::vector<std::size_t> starts; // every character start, then the length
    } cases[] = {
        {"utf8Valid", 1252, 3, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z", {0, 1, 3, 6, 10, 11}},
        {"utf8LoneLeadBeforeAscii",
         1252,
         3,
         "\xF0"
         "a;",
         {0, 1, 2, 3}},
        {"utf8LoneLeadBeforeQuote", 1252, 3, "\xC3'x", {0, 1, 2, 3}},
        {"utf8CutBeforeAscii",
         1252,
         3,
         "\xE2\x82"
         "a",
         {0, 1, 2, 3}},
        {"utf8LeadBeforeLead", 1252, 3, "\xC3\xE2\x82\xAC", {0, 1, 4}},
        {"utf8StrayContinuation", 1252, 3, "\xC3\xA9\xA9", {0, 2, 3}},
        {"utf8CutAtTheEnd", 1252, 3, "\xE6\x97", {0, 1, 2}},
        {"utf8TooFewForItsLead", 1252, 3, "\xF0\x9F\x98", {0, 1, 2, 3}},
        // Mode-1 text in a UTF-8 ANSI code page is the UTF-8 it is.
        {"ansiUtf8Valid",
         65001,
         1,
         "\xC3\xA9"
         "a",
         {0, 2, 3}},
        {"ansiUtf8LoneLead",
         65001,
         1,
         "\xF0"
         "a",
         {0, 1, 2}},
        {"dbcsPairs",
         932,
         1,
         "a\x81\x40"
         "b\x82\x61",
         {0, 1, 3, 4, 6}},
        {"dbcsLeadBeforeTheTerminator", 932, 1, "a\x81", {0, 1, 2}},
        {"singleByteCodePage", 1252, 1, "\xC3\xA9", {0, 1, 2}},
    };
    for (const Case& c : cases) {
        ForcedCodePage page(c.codePage);
        const char* t = c.text.c_str();
        for (std::size_t k = 0; k + 1 < c.starts.size(); ++k) {
            std::size_t at = c.starts[k], next = c.starts[k + 1];
            EXPECT_EQ(charLenMb(t + at, c.mode), next - at) << c.name << " at " << at;
            EXPECT_EQ(nextCharIndexMb(t, at, c.mode), next) << c.name << " after " << at;
            EXPECT_EQ(prevCharIndexMb(t, next, c.mode), at) << c.name << " before " << next;
        }
        EXPECT_EQ(countCharsMb(t, c.mode, 0), c.starts.size() - 1) << c.name;
        EXPECT_EQ(lastCharMb(t, c.mode), t + c.starts[c.starts.size() - 2]) << c.name;
    }
}

TEST(TextSearches, EightBitSearchesFindWhatFollowsABrokenCharacter) {
    struct Case {
        const char* name;
        std::uint32_t codePage;
        int mode;
        std::string text;
        std::string needle; // one byte: findCharMb, else findStrMb
        std::ptrdiff_t expected; // offset, -1 when absent
    } cases[] = {
        {"charAfterLoneLead", 1252, 3,
         "\xF0"
         "a;b",
         ";", 2},
        {"textAfterCutLead", 1252, 3, "\xE2\x82%d1", "%d1", 2},
        {"characterAfterLoneLead", 1252, 3, "\xC3\xE2\x82\xAC", "\xE2\x82\xAC", 1},
        {"trailStillHidden", 1252, 3, "\xC3\xA9", "\xA9", -1},
        {"ansiUtf8CharAfterLoneLead", 65001, 1,
         "\xF0"
         "a;b",
         ";", 2},
        {"ansiUtf8TrailHidden", 65001, 1, "\xC3\xA9", "\xA9", -1},
        {"dbcsTrailHidden", 932, 1, "\x82\x60`", "`", 2},
    };
    for (const Case& c : cases) {
        ForcedCodePage page(c.codePage);
        const char* t = c.text.c_str();
        const char* found =
            c.needle.size() == 1 ? findCharMb(t, c.needle[0], c.mode) : findStrMb(t, c.needle.c_str(), c.mode);
        EXPECT_EQ(found ? found - t : -1, c.expected) << c.name;
        const char* counted = findStrNMb(t, c.text.size(), c.needle.data(), c.needle.size(), c.mode);
        EXPECT_EQ(counted ? counted - t : -1, c.expected) << c.name;
    }
    // One character of the pattern per broken byte.
    EXPECT_EQ(matchLikePatternMb("\xF0"
                                 "a",
                                 2, "_a", 2, '%', '_', 0, 1, 1, 3),
              1);
    EXPECT_EQ(matchLikePatternMb("\xE2\x82"
                                 "a",
                                 3, "__a", 3, '%', '_', 0, 1, 1, 3),
              1);
    EXPECT_EQ(matchLikePatternMb("\xE2\x82\xAC"
                                 "a",
                                 4, "_a", 2, '%', '_', 0, 1, 1, 3),
              1);
}

TEST(TextNavigation, AnsiCharactersAndSpaces) {
    ForcedCodePage forced(932);
    const char text[] = "a\x81\x40"
                        "b\x82\x61";
    EXPECT_EQ(charLenMb(text + 1, 1), 2u);
    EXPECT_EQ(nextCharIndexMb(text, 1, 1), 3u);
    EXPECT_EQ(prevCharIndexMb(text, 6, 1), 4u);
    EXPECT_EQ(prevCharIndexMb(text, 4, 1), 3u);
    EXPECT_EQ(countCharsMb(text, 1, 0), 4u);
    EXPECT_EQ(lastCharMb(text, 1), text + 4);
    EXPECT_EQ(isLeadByteAt(text, 1), 1);
    EXPECT_EQ(isSpaceAtMb(text, 1), 1);
    const char spaces[] = "\x81\x40 \tq";
    EXPECT_EQ(skipSpaceMb(spaces, 1), spaces + 4);
    EXPECT_EQ(isAlphaMb("\x82\x61", 1), 1);
    EXPECT_EQ(isAlnumMb("5", 1), 1);
    {
        ForcedCodePage single(1252);
        EXPECT_EQ(isSpaceMb("\x81\x40"), 0);
        EXPECT_EQ(isAlphaMb("\xE9", 1), 1);
        EXPECT_EQ(isAlphaMb("\xE9", 3), 1);
        EXPECT_EQ(isAlphaMb("\xA9", 3), 0);
    }
    // UTF-16 in an 8-bit buffer is counted in units up to the maximum.
    const char16_t wide[] = u"abc";
    char bytes[8];
    std::memcpy(bytes, wide, sizeof wide);
    EXPECT_EQ(countCharsMb(bytes, 2, 10), 3u);
    EXPECT_EQ(countCharsMb(bytes, 2, 2), 2u);
}

// ---- trimming and LIKE --------------------------------------------------------------

TEST(TextTrimming, TrailingWhiteSpace) {
    EXPECT_EQ(trimmedLengthW(u"ab \u3000\t", 5), 2u);
    EXPECT_EQ(trimmedLengthW(u"   ", 3), 0u);
    EXPECT_EQ(trimmedLengthW(u"\xD83D\xDE00 ", 3), 2u);
    const char16_t loneLow[] = {0xDE00, u' ', 0};
    EXPECT_EQ(trimmedLengthW(loneLow, 2), 1u);
    const char16_t swapped[] = {0x6100, 0x2000, 0x0900, 0};
    EXPECT_EQ(trimmedLengthWSwapped(swapped, 3), 1u);
    char16_t text[] = u"xy  ";
    EXPECT_EQ(trimTrailingW(text), 2u);
    EXPECT_EQ(std::u16string(text), u"xy");
}

struct LikeCase {
    const char* text;
    const char* pattern;
    int caseSensitive;
    int exactLength;
    int expected;
};

const LikeCase likeCases[] = {
    {"abc", "a%", 1, 0, 1},
    {"abc", "%c", 1, 0, 1},
    {"abc", "_b_", 1, 0, 1},
    {"abc", "%%", 1, 0, 1},
    {"abc", "a%c%", 1, 0, 1},
    {"ab", "a_c", 1, 0, 0},
    {"50%", "50\\%", 1, 0, 1},
    {"500", "50\\%", 1, 0, 0},
    {"abc  ", "abc", 1, 0, 1},
    {"abc  ", "abc", 1, 1, 0},
    {"abc", "abc  ", 1, 0, 1},
    {"ABC", "a%", 1, 0, 0},
    {"ABC", "a%", 0, 0, 1},
    {"", "", 1, 0, 1},
    {"", "%", 1, 0, 1},
    {"", "_", 1, 0, 0},
    {"a", "", 1, 0, 0},
    {"abcbd", "%b_", 1, 0, 1},
    {"abcbd", "a%b", 1, 0, 0},
    {"abcbd", "a%%_d", 1, 0, 1},
    {"ab", "%_%_%", 1, 0, 1},
    {"a", "%_%_%", 1, 0, 0},
    {"a_b", "a\\_b", 1, 0, 1},
    {"axb", "a\\_b", 1, 0, 0},
    {"ab", "ab\\", 1, 0, 0},
    {"mississippi", "%iss%pi", 1, 0, 1},
    {"mississippi", "%iss%x", 1, 0, 0},
    {"abc", "%c_", 1, 0, 0},
    {"a\\b", "a\\\\b", 1, 0, 1},
};

void PrintTo(const LikeCase& c, std::ostream* os) { *os << '"' << c.text << "\" LIKE \"" << c.pattern << '"'; }

// Letters and digits as they are, the others spelt out: "50Percent_Like_50EscAny".
std::string likeName(const LikeCase& c) {
    auto spell = [](const char* p, bool pattern) {
        std::string out = *p ? "" : "Empty";
        for (; *p; ++p) {
            switch (*p) {
            case '%':
                out += pattern ? "Any" : "Percent";
                break;
            case '_':
                out += pattern ? "One" : "Underscore";
                break;
            case '\\':
                out += pattern ? "Esc" : "Backslash";
                break;
            case ' ':
                out += "Blank";
                break;
            default:
                out += *p;
            }
        }
        return out;
    };
    return spell(c.text, false) + "_Like_" + spell(c.pattern, true) + (c.caseSensitive ? "" : "_NoCase") +
           (c.exactLength ? "_Exact" : "");
}

class LikeTable : public ::testing::TestWithParam<LikeCase> {};

TEST_P(LikeTable, WideAndEightBitAgree) {
    const LikeCase& c = GetParam();
    std::u16string text(c.text, c.text + std::strlen(c.text));
    std::u16string pattern(c.pattern, c.pattern + std::strlen(c.pattern));
    EXPECT_EQ(matchLikePatternW(text.data(), text.size(), pattern.data(), pattern.size(), u'%', u'_', u'\\',
                                c.caseSensitive, c.exactLength),
              c.expected);
    for (int mode : {1, 3}) {
        EXPECT_EQ(matchLikePatternMb(c.text, std::strlen(c.text), c.pattern, std::strlen(c.pattern), '%', '_', '\\',
                                     c.caseSensitive, c.exactLength, mode),
                  c.expected)
            << "mode " << mode;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, LikeTable, ::testing::ValuesIn(likeCases),
                         [](const auto& info) { return likeName(info.param); });

TEST(TextLike, SurrogatePairIsOneCharacter) {
    const char16_t text[] = u"a\xD83D\xDE00"
                            u"c";
    EXPECT_EQ(matchLikePatternW(text, 4, u"a_c", 3, u'%', u'_', u'\\', 1, 0), 1);
    EXPECT_EQ(matchLikePatternW(text, 4, u"a__c", 4, u'%', u'_', u'\\', 1, 0), 0);
    EXPECT_EQ(matchLikePatternW(text, 4, u"%\xD83D\xDE00_", 4, u'%', u'_', u'\\', 1, 0), 1);
    EXPECT_EQ(matchLikePatternW(u"\xD801\xDC28", 2, u"\xD801\xDC00", 2, u'%', u'_', u'\\', 0, 0), 1);
    EXPECT_EQ(likeCharEqualsW(u"\xD801\xDC28", u"\xD801\xDC00", 0), 1);
    EXPECT_EQ(likeCharEqualsW(u"\xD801\xDC28", u"\xD801\xDC00", 1), 0);
    EXPECT_EQ(likeCharEqualsW(u"e", u"E", 0), 1);
}

TEST(TextLike, DoubleByteTextInCodePage932) {
    ForcedCodePage forced(932);
    struct Case {
        const char* text;
        const char* pattern;
        int caseSensitive;
        int expected;
    } cases[] = {
        // One wildcard takes a whole double-byte character.
        {"\x93\xFA\x96\x7B", "_\x96\x7B", 1, 1},
        {"\x93\xFA\x96\x7B", "__\x96\x7B", 1, 0},
        {"\x93\xFA\x96\x7B", "%\x7B", 1, 0},
        // The trail byte 0x5F of U+8868 (0x95 0x5F) is not the one wildcard, 0x25 not the many.
        {"\x95\x5F"
         "A",
         "\x95\x5F"
         "a",
         0, 1},
        {"\x95\x5F", "%_", 1, 1},
        {"x\x81\x40", "x", 1, 1}, // the ideographic space is trailing white space
        {"\x82\x61", "\x82\x41", 0, 0},
        {"a\x82\x61", "A%", 0, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(matchLikePatternMb(c.text, std::strlen(c.text), c.pattern, std::strlen(c.pattern), '%', '_', '\\',
                                     c.caseSensitive, 0, 1),
                  c.expected)
            << c.pattern;
    }
    // A trail byte equal to the escape does not escape.
    EXPECT_EQ(matchLikePatternMb("\x83\x5C"
                                 "%",
                                 3, "\x83\x5C\\%", 4, '%', '_', '\\', 1, 0, 1),
              1);
}

// ---- ZuStrUpper ---------------------------------------------------------------------

TEST(TextStrUpper, ShortSourceUsesItsUpperCaseCopy) {
    ZuSubStringW source(u"Select", 6);
    ZuStrUpper keyword(&source);
    EXPECT_EQ(keyword.upperReady, 0u);
    EXPECT_EQ(keyword.equals(u"Select", 6), 1); // an exact match needs no copy
    EXPECT_EQ(keyword.upperReady, 0u);
    EXPECT_EQ(keyword.equals(u"SELECT", 6), 1);
    EXPECT_EQ(keyword.upperReady, 1u);
    EXPECT_EQ(keyword.equals(u"select", 6), 0); // the text is expected in upper case
    EXPECT_EQ(keyword.equals(u"SELEC", 5), 0);
    EXPECT_EQ(keyword.compare(u"SELECT", 6), 0);
    EXPECT_EQ(keyword.compare(u"SELECTS", 7), -1);
    EXPECT_EQ(keyword.compare(u"SELA", 4), 1);
    EXPECT_EQ(keyword.firstChar(), u'S');
}

TEST(TextStrUpper, LongSourceComparesWithoutACopy) {
    std::u16string text = u"abcdefghijklmnopqrstuvwxyz";
    ZuSubStringW source(text.data(), static_cast<std::uint32_t>(text.size()));
    ZuStrUpper keyword(&source);
    EXPECT_EQ(keyword.equals(u"ABCDEFGHIJKLMNOPQRSTUVWXYZ", 26), 1);
    EXPECT_EQ(keyword.equals(u"abcdefghijklmnopqrstuvwxyZ", 26), 1);
    EXPECT_EQ(keyword.compare(u"ABCDEFGHIJKLMNOPQRSTUVWXYZ", 26), 0);
    EXPECT_EQ(keyword.compare(u"ABD", 3), -1);
    EXPECT_EQ(keyword.firstChar(), u'A');
    EXPECT_EQ(keyword.upperReady, 0u);
    ZuSubStringW empty(u"", 0);
    ZuStrUpper none(&empty);
    EXPECT_EQ(none.firstChar(), 0);
}

} // namespace
