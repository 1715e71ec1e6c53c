#include "zuparam.h"

#include "zuansi.h"
#include "zucharcv.h"
#include "zuerror.h"
#include "zutesthelp.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

std::u16string text(const ZuSubStringW& s) { return s.data ? std::u16string(s.data, s.length) : std::u16string(); }

// A parameter as a test adds it: 's' text, 'd' unsigned, 'i' signed.
struct Param {
    char kind;
    std::u16string value;
    long long number;
};

Param str(std::u16string v) { return {'s', std::move(v), 0}; }
Param num(std::uint32_t v) { return {'d', u"", v}; }
Param sgn(std::int32_t v) { return {'i', u"", v}; }

struct SubstitutionCase {
    const char* name;
    std::u16string message;
    std::vector<Param> params;
    std::u16string expected;
};

class Substitution : public CurrentListTest, public ::testing::WithParamInterface<SubstitutionCase> {};

TEST_P(Substitution, FillsNumberedPlaceholdersInCallOrder) {
    const SubstitutionCase& c = GetParam();
    ZuParamStringW p;
    ASSERT_EQ(p.setText(c.message.c_str()), 0);
    for (const Param& param : c.params) {
        int rc = param.kind == 's'   ? p.addStringParam(param.value.c_str())
                 : param.kind == 'd' ? p.addNumberParam(std::uint32_t(param.number))
                                     : p.addSignedParam(std::int32_t(param.number));
        ASSERT_EQ(rc, 0);
    }
    EXPECT_EQ(text(p), c.expected);
    EXPECT_EQ(p.data[p.length], 0);
    EXPECT_EQ(p.paramCounter, c.params.size());
    EXPECT_FALSE(p.failed());
    EXPECT_EQ(list.count, 0u);
}

std::vector<Param> numbered(int n) {
    std::vector<Param> out;
    for (int i = 1; i <= n; ++i) {
        out.push_back(str(u"p" + std::u16string(1, char16_t(u'a' + i - 1))));
    }
    return out;
}

const SubstitutionCase substitutionCases[] = {
    {"repeatedPlaceholder", u"%s1, %s2 and %s1 again", {str(u"a"), str(u"b")}, u"a, b and a again"},
    {"missingPlaceholderStillCounts", u"only %s2", {str(u"a"), str(u"b")}, u"only b"},
    {"missingParameterStays", u"%s1 %s2", {str(u"a")}, u"a %s2"},
    {"kindsAreDistinct", u"%s1/%d1/%d2", {num(7), str(u"t")}, u"%s1/7/%d2"},
    {"tenthUsesX", u"[%sx10][%s1]", numbered(10), u"[pj][pa]"},
    {"plainTenIsTakenByTheFirst", u"%s10", {str(u"P")}, u"P0"},
    {"largestUnsigned", u"n=%d1", {num(4294967295u)}, u"n=4294967295"},
    {"negative", u"%d1%d2", {sgn(-5), sgn(INT32_MIN)}, u"-5-2147483648"},
    {"emptyValueDeletes", u"<%s1>", {str(u"")}, u"<>"},
    {"valueHoldingItsOwnPlaceholder", u"%s1 %s1", {str(u"%s1")}, u"%s1 %s1"},
    {"pairsKept", u"%s1!", {str(u"\xD83D\xDE00")}, u"\xD83D\xDE00!"},
    {"loneSurrogatesBeforePlaceholders",
     u"\xD800%s1 \xDBFF%d2\xDC00%s1",
     {str(u"a"), num(7)},
     u"\xD800"
     u"a \xDBFF"
     u"7\xDC00"
     u"a"},
    {"noText", u"", {str(u"a")}, u""},
};

INSTANTIATE_TEST_SUITE_P(Params, Substitution, ::testing::ValuesIn(substitutionCases),
                         [](const auto& info) { return std::string(info.param.name); });

using ParamString = CurrentListTest;

TEST_F(ParamString, SetTextRestartsTheNumbering) {
    ZuParamStringW p;
    ASSERT_EQ(p.setText(u"%s1"), 0);
    ASSERT_EQ(p.addStringParam(u"x"), 0);
    ASSERT_EQ(p.setTextFromNarrow("caf\xC3\xA9 %s1", ZuCharSetUtf8), 0);
    EXPECT_EQ(p.paramCounter, 0u);
    ASSERT_EQ(p.addSubStringParam(ZuSubStringW(u"abc", 2)), 0);
    EXPECT_EQ(text(p), u"caf\u00E9 ab");
    ASSERT_EQ(p.setTextFromNarrow(std::string("h\0%\0s\0"
                                              "1\0\0\0",
                                              10)
                                      .data(),
                                  ZuCharSetUtf16),
              0);
    ASSERT_EQ(p.addStringParam(u"i"), 0);
    EXPECT_EQ(text(p), u"hi");
    ASSERT_EQ(p.setTextFromCodePage("\x80%s1", zucp::Windows1252), 0);
    ASSERT_EQ(p.addNumberParam(3), 0);
    EXPECT_EQ(text(p), u"\u20AC%s1");
}

TEST_F(ParamString, FailedSetAndSubstitutionSetTheFlag) {
    ZuParamStringW p;
    EXPECT_EQ(p.setTextFromNarrow("bad\xFF", ZuCharSetUtf8), 1);
    EXPECT_TRUE(p.failed());
    ASSERT_EQ(list.count, 1u);
    EXPECT_EQ(list.at(0)->messageNumber, ZuMsgConvFailed);
    list.clear();
    ASSERT_EQ(p.setText(u"x%s1y"), 0);
    EXPECT_FALSE(p.failed());
    zutest::zuFailAllocationAfter(0);
    EXPECT_EQ(p.addStringParam(u"a much longer value"), 1);
    zutest::zuStopFailingAllocations();
    EXPECT_TRUE(p.failed());
    EXPECT_EQ(p.paramCounter, 1u);
    EXPECT_EQ(text(p), u"x%s1y");
    expectSingleOutOfMemory();
}

TEST_F(ParamString, NarrowSignedParameters) {
    ZuParamString p(ZuCharSetUtf8);
    ASSERT_EQ(p.setText("%d1 and %d2 %dx10"), 0);
    EXPECT_EQ(p.charSetMode, ZuCharSetUtf8);
    ASSERT_EQ(p.addSignedParam(-5), 0);
    ASSERT_EQ(p.addSignedParam(INT32_MIN), 0);
    EXPECT_EQ(std::string(p.data, p.length), "-5 and -2147483648 %dx10");
    EXPECT_EQ(p.data[p.length], 0);
    for (int i = 3; i <= 10; ++i) {
        ASSERT_EQ(p.addSignedParam(i), 0);
    }
    EXPECT_EQ(std::string(p.data, p.length), "-5 and -2147483648 10");
}

TEST_F(ParamString, NarrowPlaceholdersAfterABrokenCharacter) {
    struct Case {
        const char* name;
        std::uint32_t codePage;
        ZuCharSetMode mode;
        const char* message;
        const char* expected; // after the first numeric parameter, 7
    } cases[] = {
        {"utf8LoneLead", 1252, ZuCharSetUtf8, "\xF0%d1",
         "\xF0"
         "7"},
        {"utf8CutLead", 1252, ZuCharSetUtf8, "\xE2\x82%d1 \xE2\x82\xAC%d1",
         "\xE2\x82"
         "7 \xE2\x82\xAC"
         "7"},
        {"utf8LeadBeforeLead", 1252, ZuCharSetUtf8, "\xC3\xC3\xA9%d1",
         "\xC3\xC3\xA9"
         "7"},
        {"ansiUtf8LoneLead", 65001, ZuCharSetAnsi, "\xC3%d1",
         "\xC3"
         "7"},
        {"dbcsLeadAtTheEnd", 932, ZuCharSetAnsi, "\x82\x60%d1\x81",
         "\x82\x60"
         "7\x81"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(zutest::zuForceAnsiCodePage(c.codePage), 0);
        ZuParamString p(c.mode);
        ASSERT_EQ(p.setText(c.message), 0) << c.name;
        ASSERT_EQ(p.addSignedParam(7), 0) << c.name;
        EXPECT_EQ(std::string(p.data, p.length), c.expected) << c.name;
        EXPECT_EQ(p.data[p.length], 0) << c.name;
    }
    zutest::zuForceAnsiCodePage(0);
}

// ---- record texts ---------------------------------------------------------------------

using RecordText = CurrentListTest;

ZuError* posted(ZuErrorList& list, const char16_t* message) {
    ZuError* e = list.newError(77, message, false, 0, 0);
    EXPECT_EQ(list.add(e), 0);
    return e;
}

TEST_F(RecordText, ParametersGoIntoTheTextAndAreRemembered) {
    ZuError* e = posted(list, u"Column %s1 of %s2: %d3 rows, %d4");
    e->addParam(u"C1")->addParamA("T\xC3\xA9")->addNumberParam(12)->addSignedParam(-1);
    EXPECT_EQ(std::u16string(e->getText()), u"Column C1 of T\u00E9: 12 rows, -1");
    ASSERT_EQ(e->paramCount(), 4u);
    EXPECT_EQ(std::u16string(e->param(1)), u"T\u00E9");
    EXPECT_EQ(std::u16string(e->param(2)), u"12");
    EXPECT_STREQ(e->getTextA(), "Column C1 of T\xC3\xA9: 12 rows, -1");
}

TEST_F(RecordText, UnknownAndConvertedParameters) {
    ZuError* e = posted(list, u"[%s1][%s2][%s3]");
    e->addParam(nullptr)->addConvertedParam(ZuSubString("x\xC3\xA9yz", 4, ZuCharSetUtf8))->addParamA(nullptr);
    EXPECT_EQ(std::u16string(e->getText()), u"[<unknown>][x\u00E9y][<unknown>]");
}

TEST_F(RecordText, InvalidUtf8LeavesNoConversionDiagnostic) {
    ZuError* e = posted(list, u"%s1");
    e->addParamA("a\xE9z");
    ASSERT_EQ(list.count, 1u);
    EXPECT_EQ(list.at(0), e);
    EXPECT_EQ(std::u16string(e->getText()), u"a\u00E9z");
}

TEST_F(RecordText, InvalidUtf8InADoubleByteCodePageIsReadThere) {
    EXPECT_EQ(zutest::zuForceAnsiCodePage(932), 0);
    ZuError* e = posted(list, u"%s1");
    e->addParamA("\x82\xA0!");
    zutest::zuForceAnsiCodePage(0);
    ASSERT_EQ(list.count, 1u);
    EXPECT_EQ(std::u16string(e->getText()), u"\u3042!");
}

TEST_F(RecordText, AppendedTextRestartsTheNumbering) {
    ZuError* e = posted(list, u"Outer %s1.");
    e->addParam(u"A");
    e->appendText(u" Inner %s1 %s2.");
    e->addParam(u"B")->addParam(u"C");
    EXPECT_EQ(std::u16string(e->getText()), u"Outer A. Inner B C.");
    e->appendTextA(" %d1");
    e->addNumberParam(9);
    EXPECT_EQ(std::u16string(e->getText()), u"Outer A. Inner B C. 9");
    EXPECT_EQ(e->paramCount(), 4u);
}

TEST_F(RecordText, FailedSubstitutionReturnsTheNullRecord) {
    ZuError* e = posted(list, u"%s1");
    zutest::zuFailAllocationAfter(0);
    ZuError* r = e->addParam(u"value");
    zutest::zuStopFailingAllocations();
    EXPECT_EQ(r, list.nullError());
    EXPECT_TRUE(e->textFailed());
    EXPECT_EQ(std::u16string(e->getText()), u"%s1");
    EXPECT_EQ(list.oomPending, 1);
}

TEST_F(RecordText, NarrowTextOfStaticAndFailedCopies) {
    recordOutOfMemory();
    EXPECT_STREQ(list.last()->getTextA(), "Out Of Memory");
    EXPECT_STREQ(list.nullError()->getTextA(), "");
    list.clear();
    ZuError* e = posted(list, u"text");
    zutest::zuFailAllocationAfter(0);
    EXPECT_EQ(e->getTextA(), nullptr);
    zutest::zuStopFailingAllocations();
    EXPECT_EQ(list.oomPending, 1);
}

TEST_F(RecordText, ConstructorsByModeConverterAndCodePage) {
    ZuError ansi(1, "caf\xC3\xA9", ZuCharSetUtf8, false);
    EXPECT_EQ(std::u16string(ansi.getText()), u"caf\u00E9");
    EXPECT_EQ(ansi.textMode, ZuCharSetUtf8);
    ZuError page(2, "\x80", std::uint32_t(zucp::Windows1252), true);
    EXPECT_EQ(std::u16string(page.getText()), u"\u20AC");
    UErrorCode status = U_ZERO_ERROR;
    UConverter* latin = ucnv_open("ISO-8859-1", &status);
    ASSERT_TRUE(U_SUCCESS(status));
    ZuError converted(3, "\xE9", latin, false);
    ucnv_close(latin);
    EXPECT_EQ(std::u16string(converted.getText()), u"\u00E9");
    EXPECT_EQ(list.count, 0u);
}

TEST_F(RecordText, CopiesKeepTheirParametersWithoutSubstitutingAgain) {
    ZuErrorList source;
    ZuError* a = source.newError(5, u"A %s1.", false, 0, 0);
    ASSERT_EQ(source.add(a), 0);
    a->addParam(u"x");
    a->appendText(u" B %s1.");
    list.appendCopiesOf(source);
    ZuError* copy = list.at(0);
    ASSERT_NE(copy, nullptr);
    // The appended message's placeholder is still open in the copy.
    EXPECT_EQ(std::u16string(copy->getText()), u"A x. B %s1.");
    ASSERT_EQ(copy->paramCount(), 1u);
    EXPECT_EQ(std::u16string(copy->param(0)), u"x");
    copy->addParam(u"y");
    EXPECT_EQ(std::u16string(copy->getText()), u"A x. B y.");
}

} // namespace
