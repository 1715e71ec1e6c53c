/*
 * Exercises the wide ZuValueParserW and the 8-bit ZuValueParser on keyword=value strings: parsing,
 * lookups, read tracking, changes and writing back. Many tests run a table of cases through one
 * body, which parses a text, copies the entry table into pairs of strings and compares them with
 * the row. Round-trip tests go on to build a string from the entries and parse it with a second
 * parser set up the same way. Errors are read from list, which comes with the base fixture, so a
 * record count checked late in a test also covers the calls before it. Quote, brace and identifier
 * settings are applied before parse.
 */
#include "zuvaluep.h"

#include "zutesthelp.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace {
// The parsers and secretText must use the same bytes, otherwise entriesOf could not show what a
// protected entry holds.
const unsigned char key[8] = {0x31, 0x07, 0xA4, 0x5C, 0x90, 0x2E, 0xF1, 0x68};
const unsigned char otherKey[8] = {1, 2, 3, 4, 5, 6, 7, 8};

// A value of a protected entry is written "<secret:...>" in the expectations.
using Entries = std::vector<std::pair<std::u16string, std::u16string>>;

// A null pointer turns into the text <null>, so a lookup that finds nothing can be compared like
// any other result and a failed expectation prints something readable.
std::u16string str(const ZuSubStringW* v) { return v ? std::u16string(v->data, v->length) : u"<null>"; }
std::string str8(const ZuSubString* v) { return v ? std::string(v->data, v->length) : "<null>"; }
std::u16string param(const ZuError* e, std::uint32_t i) {
    const char16_t* p = e->param(i);
    return p ? std::u16string(p) : u"<none>";
}
// Five characters of SQL state and the terminator fill the six units exactly.
std::u16string state(const ZuError* e) {
    char16_t s[6];
    e->effectiveSqlState(s);
    return s;
}

// Unprotects into a second buffer. A failure becomes a marker text instead of a test failure, so a
// wrong key passes an inequality check whether the call fails or merely yields other text.
std::u16string secretText(ZuMemoryBuffer& protectedCopy, const unsigned char* k = key) {
    ZuMemoryBuffer plain;
    if (plain.unprotectFrom(protectedCopy, k)) {
        return u"<unprotect failed>";
    }
    return std::u16string(plain.data, plain.length);
}

// Walks the table by index instead of calling getValue, so looking at the entries does not mark
// them as read; the table test for parsing relies on this when it counts unused keywords
// afterwards. An entry without a plain string is taken to be protected, and its buffer is opened
// with the default key.
Entries entriesOf(ZuValueParserW& p) {
    Entries out;
    for (std::uint32_t i = 0; i < p.entryCount(); ++i) {
        auto* object = static_cast<AttributeObject*>(p.entries.valueAt(i));
        std::u16string value =
            object->plain ? str(object->plain) : u"<secret:" + secretText(*object->protectedBuffer) + u">";
        out.emplace_back(str(p.keywordAt(i)), value);
    }
    return out;
}

// The reader's grammar, written independently of the writer: braces, '}' doubled.
std::u16string braced(const std::u16string& v) {
    // For example, a}b becomes {a}}b}: the inner brace is doubled and the last one closes the
    // value.
    std::u16string out = u"{";
    for (char16_t c : v) {
        out += c;
        if (c == u'}') {
            out += u'}';
        }
    }
    return out + u"}";
}

// Appends two letters that count in base 26: with prefix K, 0 gives Kaa, 25 gives Kaz and 26 gives
// Kba. The names stay distinct and purely alphabetic up to index 675.
std::u16string keyName(const char16_t* prefix, std::size_t i) {
    return prefix + std::u16string(1, char16_t(u'a' + i / 26)) + std::u16string(1, char16_t(u'a' + i % 26));
}

class ValueParserTest : public CurrentListTest {};

// ---------------------------------------------------------------- parsing

struct ParseCase {
    const char* label;
    std::u16string text;
    // Nonzero makes a repeated keyword legal, and the first value is then the one that stays.
    std::uint32_t duplicatesAllowed;
    int rc;
    Entries entries; // on success
    std::uint16_t message; // on failure: 2704 or 2705
    // Zero-based offset into the text, as decimal digits, because it is compared with a message
    // parameter.
    std::u16string position;
    std::u16string appended; // the parameter of an appended 2706, if any
};

// Whichever of DSN and DRIVER comes first wins and the other is dropped without an error.
// Positions point at the place where parsing could not go on: in UID=x;UID=y the second equals
// sign is at 9, in DSN=a;X the missing one is noticed at the end, 7, and for X={a;Y=1 the position
// is that of the unclosed brace, 2. Quotes stay part of a value, while braces are removed and a
// doubled closing brace becomes one.
const ParseCase parseCases[] = {
    {"DsnFirstDropsDriver", u"DSN=a;DRIVER={x}", 0, 0, {{u"DSN", u"a"}}, 0, u"", u""},
    {"DriverFirstDropsDsn", u"DRIVER={x};DSN=a", 0, 0, {{u"DRIVER", u"x"}}, 0, u"", u""},
    {"LaterDriverIgnored",
     u"driver={x};Driver={y};UID=u",
     0,
     0,
     {{u"driver", u"x"}, {u"UID", u"<secret:u>"}},
     0,
     u"",
     u""},
    {"DroppedDriverNeverStored", u"DSN=a;DRIVER=b;DRIVER=c", 0, 0, {{u"DSN", u"a"}}, 0, u"", u""},
    {"OdbcPrefixIgnored", u"ODBC;DSN=a", 0, 0, {{u"DSN", u"a"}}, 0, u"", u""},
    {"RepeatedSeparators", u"DSN=a;;;X=b;", 0, 0, {{u"DSN", u"a"}, {u"X", u"b"}}, 0, u"", u""},
    {"Empty", u"", 0, 0, {}, 0, u"", u""},
    {"OnlySeparators", u" ; ;", 0, 0, {}, 0, u"", u""},
    {"BlankInKeyword",
     u"Extended Properties={a=1;b=2};DSN=q",
     0,
     0,
     {{u"Extended Properties", u"a=1;b=2"}, {u"DSN", u"q"}},
     0,
     u"",
     u""},
    {"BlanksKeptBetweenWords", u"Extended   Properties = v", 0, 0, {{u"Extended   Properties", u"v"}}, 0, u"", u""},
    {"DoubledClosingBrace", u"X={a}}b};Y=1", 0, 0, {{u"X", u"a}b"}, {u"Y", u"1"}}, 0, u"", u""},
    {"BlanksInsideBracesKept", u"X={ a ;b };Y=1", 0, 0, {{u"X", u" a ;b "}, {u"Y", u"1"}}, 0, u"", u""},
    {"BlanksAroundTrimmed", u"X =  v w  ;Y=1", 0, 0, {{u"X", u"v w"}, {u"Y", u"1"}}, 0, u"", u""},
    {"EmptyValues", u"X=;Y=", 0, 0, {{u"X", u""}, {u"Y", u""}}, 0, u"", u""},
    {"DoubleEqualsStartsValue", u"X==y;Z=*w", 0, 0, {{u"X", u"=y"}, {u"Z", u"*w"}}, 0, u"", u""},
    {"QuotedValueKeptWhole", u"X='a;b';Y=\"c;d\"", 0, 0, {{u"X", u"'a;b'"}, {u"Y", u"\"c;d\""}}, 0, u"", u""},
    {"UnterminatedBraceIsAnError", u"X={a;Y=1", 0, 1, {}, 2704, u"2", u""},
    {"SecretsProtected",
     u"pwd=secret;PASSWORD={p;w}}};uid=me;LogonID=you",
     0,
     0,
     {{u"pwd", u"<secret:secret>"},
      {u"PASSWORD", u"<secret:p;w}>"},
      {u"uid", u"<secret:me>"},
      {u"LogonID", u"<secret:you>"}},
     0,
     u"",
     u""},
    {"DuplicateAllowedFirstWins", u"UID=x;UID=y;A=1;a=2", 1, 0, {{u"UID", u"<secret:x>"}, {u"A", u"1"}}, 0, u"", u""},
    {"DuplicateRefused", u"UID=x;UID=y", 0, 1, {}, 2704, u"9", u"="},
    {"DuplicateIgnoresCase", u"dsn=A;Dsn=B", 0, 1, {}, 2704, u"9", u"="},
    {"MissingKeyword", u"DSN=a;=b", 0, 1, {}, 2704, u"6", u""},
    {"MissingEquals", u"DSN=a;X", 0, 1, {}, 2704, u"7", u""},
    {"NumberIsNoKeyword", u"1=2", 0, 1, {}, 2704, u"0", u""},
    {"TextAfterBracedValue", u"X={a}b;Y=1", 0, 1, {}, 2704, u"5", u""},
};

class ParseTable : public ValueParserTest, public ::testing::WithParamInterface<ParseCase> {};

TEST_P(ParseTable, Wide) {
    const ParseCase& c = GetParam();
    ZuValueParserW p(ZuSubStringW(c.text.data(), static_cast<std::uint32_t>(c.text.size())), u';', nullptr,
                     c.duplicatesAllowed);
    ASSERT_EQ(p.parse(key), c.rc);
    if (c.rc == 0) {
        EXPECT_EQ(entriesOf(p), c.entries);
        EXPECT_EQ(list.count, 0u);
        // Right after parsing every stored entry counts as unused, so neither parse nor entriesOf
        // may set a read flag.
        EXPECT_EQ(p.countUnusedKeywords(), c.entries.size());
        return;
    }
    // One record is expected even for duplicates, whose extra text arrives as a second parameter
    // of the same error and not as a record of its own.
    ASSERT_EQ(list.count, 1u);
    ZuError* e = list.at(0);
    EXPECT_EQ(e->messageNumber, c.message);
    EXPECT_FALSE(e->isWarning());
    EXPECT_EQ(state(e), u"HY000");
    EXPECT_EQ(param(e, 0), c.position);
    EXPECT_EQ(param(e, 1), c.appended.empty() ? u"<none>" : c.appended);
}

// The label becomes part of the test name, so it has to be unique within the table and limited to
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(ConnectionStrings, ParseTable, ::testing::ValuesIn(parseCases),
                         [](const auto& info) { return std::string(info.param.label); });

// Giving the text a name switches the syntax error from 2704 to 2705 and adds the name as the
// second parameter. The position is 5, the end of A=1;B, where the equals sign of B is missing.
TEST_F(ValueParserTest, NamedTextReportsItsName) {
    std::u16string text = u"A=1;B";
    ZuValueParserW p(ZuSubStringW(text.data(), 5), u';', u"TraceSettings", 0);
    EXPECT_EQ(p.parse(key), 1);
    ASSERT_EQ(list.count, 1u);
    EXPECT_EQ(list.at(0)->messageNumber, 2705);
    EXPECT_EQ(param(list.at(0), 0), u"5");
    EXPECT_EQ(param(list.at(0), 1), u"TraceSettings");
}

// With a bar as separator a semicolon is ordinary value text, so x;y stays whole. The added
// characters are what lets Opt.A(1) and B_2 pass as keywords, so they must be registered before
// parse runs.
TEST_F(ValueParserTest, OtherSeparatorAndIdentifierChars) {
    std::u16string text = u"Opt.A(1)=x;y|B_2=z";
    ZuValueParserW p(ZuSubStringW(text.data(), static_cast<std::uint32_t>(text.size())), u'|', nullptr, 0);
    ASSERT_EQ(p.addIdentifierChars(u"_.()"), 0);
    p.setQuoteChars(0, 0, 0);
    ASSERT_EQ(p.parse(key), 0);
    EXPECT_EQ(entriesOf(p), (Entries{{u"Opt.A(1)", u"x;y"}, {u"B_2", u"z"}}));
}

// In this mode closing braces are matched by nesting and not read as doubled. In X={a;{b}} the
// outer pair is removed and the inner one stays, giving a;{b}; parentheses also shield their
// semicolon but remain in the value.
TEST_F(ValueParserTest, WithoutBraceModeBracesAreDroppedAndNestingKeepsSeparators) {
    std::u16string text = u"X={a;{b}};Y=(c;d)";
    ZuValueParserW p(ZuSubStringW(text.data(), static_cast<std::uint32_t>(text.size())), u';', nullptr, 0);
    p.scanner.braceValueMode = 0;
    ASSERT_EQ(p.parse(key), 0);
    EXPECT_EQ(entriesOf(p), (Entries{{u"X", u"a;{b}"}, {u"Y", u"(c;d)"}}));
}

// ---------------------------------------------------------------- secrets

struct SecretCase {
    const char* label;
    std::u16string text;
    // The name used for the lookup. Several rows spell it in another case than the text does,
    // because lookups ignore case.
    const char16_t* keyword;
    std::u16string value;
};

// GoogleTest finds this overload through the namespace of the argument type, so it has to live
// beside the struct. Without it a failing case would be printed as raw bytes instead of its label.
void PrintTo(const SecretCase& c, std::ostream* os) { *os << c.label; }

const SecretCase secretCases[] = {
    {"LowerCaseKeyword", u"pwd=secret", u"PWD", u"secret"},
    {"BracedWithSeparatorAndBrace", u"PWD={a;b}}c}", u"PWD", u"a;b}c"},
    {"BlanksAroundTheValue", u"Password= p w ", u"PASSWORD", u"p w"},
    {"EmptyBraces", u"UID={}", u"uid", u""},
    {"DoubleQuotesKept", u"logonid=\"x;y\"", u"LOGONID", u"\"x;y\""},
};

class SecretTable : public ValueParserTest, public ::testing::WithParamInterface<SecretCase> {};

// Follows one protected entry through the whole interface: the plain getter returns null, the
// secret getter hands out a copy that is still protected, and the plain writer refuses the string.
// The single record expected at the end also shows that the earlier calls, including the refused
// getValue, reported nothing.
TEST_P(SecretTable, NeverReadableAsPlainValue) {
    const SecretCase& c = GetParam();
    ZuValueParserW p(ZuSubStringW(c.text.data(), static_cast<std::uint32_t>(c.text.size())), u';', nullptr, 0);
    ASSERT_EQ(p.parse(key), 0);
    EXPECT_EQ(p.getValue(c.keyword), nullptr);
    int present = 0;
    ZuMemoryBuffer copy;
    ASSERT_EQ(p.getSecretValue(c.keyword, present, copy), 0);
    EXPECT_EQ(present, 1);
    EXPECT_EQ(copy.state, static_cast<std::uint32_t>(ZuMemoryBuffer::Protected));
    EXPECT_EQ(secretText(copy), c.value);
    // An empty value has no characters that another key could change, so the inequality is asked
    // only of values with text.
    if (!c.value.empty()) {
        EXPECT_NE(secretText(copy, otherKey), c.value);
    }
    // Fetching the secret counts as reading the entry, just as getValue does for a plain one.
    EXPECT_EQ(p.countUnusedKeywords(), 0u);

    ZuStringW out;
    // One protected entry is enough to make the plain writer fail, and it must leave the output
    // empty instead of holding the part written so far.
    EXPECT_EQ(p.buildAttributeString(out, u';'), 1);
    ASSERT_EQ(list.count, 1u);
    EXPECT_EQ(list.at(0)->messageNumber, 2807);
    EXPECT_EQ(state(list.at(0)), u"HY000");
    EXPECT_EQ(out.length, 0u);
}

INSTANTIATE_TEST_SUITE_P(Keywords, SecretTable, ::testing::ValuesIn(secretCases),
                         [](const auto& info) { return std::string(info.param.label); });

// An absent keyword is a normal answer: success, present 0 and no record. A keyword that exists
// but holds a plain value is an error, 2808, so a caller cannot mistake readable text for a
// secret.
TEST_F(ValueParserTest, SecretReadsOfPlainOrAbsentEntries) {
    std::u16string text = u"DSN=a";
    ZuValueParserW p(ZuSubStringW(text.data(), 5), u';', nullptr, 0);
    ASSERT_EQ(p.parse(key), 0);
    // Starts at a value the call does not produce, so the 0 checked below must have been written
    // by getSecretValue.
    int present = -1;
    ZuMemoryBuffer copy;
    EXPECT_EQ(p.getSecretValue(u"PWD", present, copy), 0);
    EXPECT_EQ(present, 0);
    EXPECT_EQ(list.count, 0u);
    EXPECT_EQ(p.getSecretValue(u"DSN", present, copy), 1);
    ASSERT_EQ(list.count, 1u);
    EXPECT_EQ(list.at(0)->messageNumber, 2808);
    EXPECT_EQ(state(list.at(0)), u"HY000");
}

// A secret keyword cannot be stored without a key, and the parser does not fall back to keeping
// the value as plain text: parse fails and no entry is left behind.
TEST_F(ValueParserTest, SecretWithoutKeyIsRefused) {
    std::u16string text = u"PWD=x";
    ZuValueParserW p(ZuSubStringW(text.data(), 5), u';', nullptr, 0);
    EXPECT_EQ(p.parse(nullptr), 1);
    ASSERT_EQ(list.count, 1u);
    EXPECT_EQ(list.at(0)->messageNumber, 2807);
    EXPECT_EQ(p.entryCount(), 0u);
}

TEST_F(ValueParserTest, BuildWithSecretsFailsOnWrongState) {
    std::u16string text = u"PWD=x";
    ZuValueParserW p(ZuSubStringW(text.data(), 5), u';', nullptr, 0);
    ASSERT_EQ(p.parse(key), 0);
    // A buffer that is not protected cannot be unprotected: 2809 from the buffer, then 2807.
    static_cast<AttributeObject*>(p.entries.valueAt(0))->protectedBuffer->state = ZuMemoryBuffer::Plain;
    ZuStringWEx out;
    EXPECT_EQ(p.buildAttributeStringWithSecrets(out, key, u';'), 1);
    // Order matters here: the buffer reports the cause first, then the writer adds its own error
    // for the entry it could not write.
    ASSERT_EQ(list.count, 2u);
    EXPECT_EQ(list.at(0)->messageNumber, 2809);
    EXPECT_EQ(list.at(1)->messageNumber, 2807);
    EXPECT_EQ(out.length, 0u);
    // Puts the state back in line with what the buffer really holds before the parser goes out of
    // scope.
    static_cast<AttributeObject*>(p.entries.valueAt(0))->protectedBuffer->state = ZuMemoryBuffer::Protected;
}

// ---------------------------------------------------------------- synonyms

struct EitherCase {
    const char* label;
    std::u16string text;
    int rc;
    std::u16string value;
    // Number of records the wide parser leaves. The narrow test reads it merely as a flag that
    // both names occur in the text.
    int records;
    bool warning;
};

// Two names with equal values give the value plus a warning; different values are an error and
// give null. The comparison is case-sensitive, so h and H count as different although keywords
// themselves ignore case.
const EitherCase eitherCases[] = {
    {"KeywordOnly", u"Host=h", 0, u"h", 0, false},
    {"SynonymOnly", u"Server=s", 0, u"s", 0, false},
    {"Neither", u"X=1", 0, u"<null>", 0, false},
    {"BothEqual", u"Host=h;Server=h", 0, u"h", 1, true},
    {"BothDifferent", u"Host=h;Server=H", 1, u"<null>", 1, false},
};

class EitherTable : public ValueParserTest, public ::testing::WithParamInterface<EitherCase> {};

TEST_P(EitherTable, Wide) {
    const EitherCase& c = GetParam();
    ZuValueParserW p(ZuSubStringW(c.text.data(), static_cast<std::uint32_t>(c.text.size())), u';', nullptr, 0);
    ASSERT_EQ(p.parse(key), 0);
    ZuStringW* out = nullptr;
    EXPECT_EQ(p.getValueOfEither(u"HOST", u"SERVER", out), c.rc);
    EXPECT_EQ(str(out), c.value);
    ASSERT_EQ(list.count, static_cast<std::uint32_t>(c.records));
    if (c.records) {
        ZuError* e = list.at(0);
        EXPECT_EQ(e->messageNumber, 2704);
        EXPECT_EQ(e->isWarning(), c.warning);
        // The parameters repeat the names as the caller passed them, HOST and SERVER, not the
        // spelling found in the text.
        EXPECT_EQ(param(e, 1), u"HOST");
        EXPECT_EQ(param(e, 2), u"SERVER");
    }
    // Both names are read whichever is there; only the unrelated X stays unread.
    EXPECT_EQ(p.countUnusedKeywords(), p.hasKeyword(u"X") ? 1u : 0u);
}

// The 8-bit parser is stricter than the wide one: finding both names is always an error, and the
// values are not compared. BothEqual therefore gives h with a warning in the wide test but null
// with an error here.
TEST_P(EitherTable, NarrowRefusesBothEvenWhenEqual) {
    const EitherCase& c = GetParam();
    // Copying unit by unit narrows the text correctly because the rows hold nothing but ASCII.
    std::string text(c.text.begin(), c.text.end());
    ZuValueParser p(ZuSubString(text.data(), static_cast<std::uint32_t>(text.size()), ZuCharSetUtf8), ';', nullptr, 0);
    ASSERT_EQ(p.parse(), 0);
    ZuString* out = nullptr;
    int both = c.records != 0;
    EXPECT_EQ(p.getValueOfEither("HOST", "SERVER", out), both);
    std::string expected = both ? "<null>" : std::string(c.value.begin(), c.value.end());
    EXPECT_EQ(str8(out), expected);
    ASSERT_EQ(list.count, static_cast<std::uint32_t>(both));
    if (both) {
        EXPECT_EQ(list.at(0)->messageNumber, 2704);
        EXPECT_FALSE(list.at(0)->isWarning());
    }
}

INSTANTIATE_TEST_SUITE_P(Synonyms, EitherTable, ::testing::ValuesIn(eitherCases),
                         [](const auto& info) { return std::string(info.param.label); });

// Expected result of looking up a secret under two names. A message of 0 means that no record may
// appear at all.
struct SecretEitherCase {
    const char* label;
    std::u16string text;
    int rc;
    int present;
    std::u16string value;
    std::uint16_t message;
};

void PrintTo(const SecretEitherCase& c, std::ostream* os) { *os << c.label; }

// For secrets, equal values do not excuse the second name: PWD=a;PASSWORD=a is refused and present
// is 0, whereas the plain lookup accepts such a pair with a warning.
const SecretEitherCase secretEitherCases[] = {
    {"KeywordOnly", u"PWD=a", 0, 1, u"a", 0},
    {"SynonymOnly", u"PASSWORD=b", 0, 1, u"b", 0},
    {"Neither", u"DSN=x", 0, 0, u"", 0},
    {"BothEqual", u"PWD=a;PASSWORD=a", 1, 0, u"", 2704},
};

class SecretEitherTable : public ValueParserTest, public ::testing::WithParamInterface<SecretEitherCase> {};

TEST_P(SecretEitherTable, Wide) {
    const SecretEitherCase& c = GetParam();
    ZuValueParserW p(ZuSubStringW(c.text.data(), static_cast<std::uint32_t>(c.text.size())), u';', nullptr, 0);
    ASSERT_EQ(p.parse(key), 0);
    // The value -1 shows that present is written on each path, including the one that fails.
    int present = -1;
    ZuMemoryBuffer copy;
    EXPECT_EQ(p.getSecretValueOfEither(u"PWD", u"PASSWORD", present, copy), c.rc);
    EXPECT_EQ(present, c.present);
    if (c.present) {
        EXPECT_EQ(secretText(copy), c.value);
    }
    if (c.message) {
        ASSERT_EQ(list.count, 1u);
        EXPECT_EQ(list.at(0)->messageNumber, c.message);
        EXPECT_EQ(param(list.at(0), 1), u"PWD");
        EXPECT_EQ(param(list.at(0), 2), u"PASSWORD");
    } else {
        EXPECT_EQ(list.count, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Synonyms, SecretEitherTable, ::testing::ValuesIn(secretEitherCases),
                         [](const auto& info) { return std::string(info.param.label); });

// ---------------------------------------------------------------- read tracking

TEST_F(ValueParserTest, UnusedKeywordsInOrder) {
    std::u16string text = u"DSN=a;UID=b;X=1";
    ZuValueParserW p(ZuSubStringW(text.data(), static_cast<std::uint32_t>(text.size())), u';', nullptr, 0);
    ASSERT_EQ(p.parse(key), 0);
    EXPECT_EQ(str(p.getValue(u"dsn")), u"a");
    EXPECT_EQ(p.hasKeyword(u"X"), 1); // asking does not count as reading
    EXPECT_EQ(p.countUnusedKeywords(), 2u);
    EXPECT_EQ(str(p.nextUnusedKeyword()), u"UID");
    EXPECT_EQ(str(p.nextUnusedKeyword()), u"X");
    EXPECT_EQ(p.nextUnusedKeyword(), nullptr);
    // Asked again past the end, the cursor stays there and does not wrap round to the first unused
    // entry.
    EXPECT_EQ(p.nextUnusedKeyword(), nullptr);
    // Resetting clears the read flags and also rewinds the cursor, which is why all 3 entries
    // count as unused and DSN is returned first.
    ASSERT_EQ(p.resetUsage(), 0);
    EXPECT_EQ(p.countUnusedKeywords(), 3u);
    EXPECT_EQ(str(p.nextUnusedKeyword()), u"DSN");
}

// Parsing sizes the read flags for a single entry, then 40 more are added. A sits at index 0 and
// key number i at index i + 1, so the table ends at index 40 and the flags have to grow along with
// it.
TEST_F(ValueParserTest, EntriesSetAfterParsingAreTrackedSafely) {
    std::u16string text = u"A=1";
    ZuValueParserW p(ZuSubStringW(text.data(), 3), u';', nullptr, 0);
    ASSERT_EQ(p.parse(key), 0);
    std::vector<std::u16string> keys;
    for (int i = 0; i < 40; ++i) {
        keys.push_back(keyName(u"K", std::size_t(i)));
        ASSERT_EQ(p.setValue(keys.back().c_str(), u"v"), 0);
    }
    // Reading the last ones marks bits far past what parse sized.
    for (auto it = keys.rbegin(); it != keys.rbegin() + 20; ++it) {
        EXPECT_EQ(str(p.getValue(it->c_str())), u"v");
    }
    // The 20 keys read are numbers 20 to 39. That leaves A and the first 20 keys, 21 in all.
    EXPECT_EQ(p.countUnusedKeywords(), 21u);
    EXPECT_EQ(str(p.nextUnusedKeyword()), u"A");
    EXPECT_EQ(str(p.nextUnusedKeyword()), u"Kaa");
    // Index 40 belongs to the last key, which was read; index 20 belongs to key number 19, the
    // last one that was not.
    EXPECT_EQ(p.readFlags.test(40), true);
    EXPECT_EQ(p.readFlags.test(20), false);
}

// Entries move down when one is removed, so flags and cursor must move with them. C is read at
// index 2 and lands at 1 once A is gone; if its flag stayed at 2, D would look read and C unread.
TEST_F(ValueParserTest, RemovingKeepsTheOtherEntriesFlags) {
    std::u16string text = u"A=1;B=2;C=3;D=4";
    ZuValueParserW p(ZuSubStringW(text.data(), static_cast<std::uint32_t>(text.size())), u';', nullptr, 0);
    ASSERT_EQ(p.parse(key), 0);
    p.getValue(u"C");
    // Moves the cursor past index 0. After A is removed B takes that index, so the cursor has to
    // step back as well or B would be skipped below.
    EXPECT_EQ(str(p.nextUnusedKeyword()), u"A");
    p.removeKeyword(u"a");
    // Removing a keyword that does not exist changes nothing, neither the entries nor the flags.
    p.removeKeyword(u"missing");
    EXPECT_EQ(p.entryCount(), 3u);
    EXPECT_EQ(p.countUnusedKeywords(), 2u);
    EXPECT_EQ(str(p.nextUnusedKeyword()), u"B");
    EXPECT_EQ(str(p.nextUnusedKeyword()), u"D");
    EXPECT_EQ(p.nextUnusedKeyword(), nullptr);
}

// Covers the flag storage behind the read tracking. Growing keeps the bits already set and adds
// clear ones, removing shifts the higher bits down by one, and resizing starts again with all bits
// clear.
TEST(BitArray, GrowKeepsAndRemoveShifts) {
    ZuBitArray bits;
    ASSERT_EQ(bits.resize(3), 0);
    bits.set(0);
    bits.set(2);
    // Valid indexes are 0 to 2 here. The write must also leave no trace that would turn up after
    // the array grows.
    bits.set(3); // beyond: ignored
    EXPECT_FALSE(bits.test(3));
    ASSERT_EQ(bits.grow(20), 0);
    EXPECT_EQ(bits.bitCount, 20u);
    EXPECT_TRUE(bits.test(0));
    EXPECT_FALSE(bits.test(1));
    EXPECT_TRUE(bits.test(2));
    bits.set(17);
    // Bits 0, 2 and 17 are set before the call. Bit 0 stays, 2 moves to 1 and 17 moves to 16,
    // across a byte boundary's worth of clear bits, and the count drops from 20 to 19.
    bits.removeAt(1);
    EXPECT_EQ(bits.bitCount, 19u);
    EXPECT_TRUE(bits.test(0));
    EXPECT_TRUE(bits.test(1));
    EXPECT_TRUE(bits.test(16));
    EXPECT_FALSE(bits.test(17));
    EXPECT_FALSE(bits.test(18));
    ASSERT_EQ(bits.grow(30), 0);
    EXPECT_FALSE(bits.test(19)); // the vacated bit came back clear
    // Unlike grow, resize discards the content: bit 0 was set until this call.
    ASSERT_EQ(bits.resize(5), 0);
    EXPECT_FALSE(bits.test(0));
}

// ---------------------------------------------------------------- setting values

struct SetCase {
    const char* label;
    std::u16string value;
    // What the table holds after setting, including any quotes that were added.
    std::u16string stored;
};

void PrintTo(const SetCase& c, std::ostream* os) { *os << c.label; }

// A value with a separator or a quote is wrapped in single quotes, and single quotes inside are
// doubled, so it's is stored as 'it''s'. Braced and empty values are stored unchanged.
const SetCase setCases[] = {
    {"Plain", u"plain", u"plain"},        {"Separator", u"a;b", u"'a;b'"},
    {"SingleQuote", u"it's", u"'it''s'"}, {"DoubleQuotes", u"say \"x\"", u"'say \"x\"'"},
    {"Braces", u"{a}", u"{a}"},           {"Empty", u"", u""},
};

class SetTable : public ValueParserTest, public ::testing::WithParamInterface<SetCase> {};

// Setting x replaces the value of X in place and keeps its spelling and position, while New goes
// to the end. The second parser must return the stored form, quotes included, because reading does
// not strip quotes.
TEST_P(SetTable, QuotedAndReadBackAsStored) {
    const SetCase& c = GetParam();
    std::u16string text = u"DSN=d;X=old;Y=y";
    ZuValueParserW p(ZuSubStringW(text.data(), static_cast<std::uint32_t>(text.size())), u';', nullptr, 0);
    ASSERT_EQ(p.parse(key), 0);
    ASSERT_EQ(p.setValueN(u"x", 1, c.value.data(), static_cast<std::uint32_t>(c.value.size()), nullptr, 0), 0);
    ASSERT_EQ(p.setValue(u"New", c.value.c_str()), 0);
    EXPECT_EQ(entriesOf(p), (Entries{{u"DSN", u"d"}, {u"X", c.stored}, {u"Y", u"y"}, {u"New", c.stored}}));

    ZuStringW out;
    ASSERT_EQ(p.buildAttributeString(out, u';'), 0);
    ZuValueParserW again(out, u';', nullptr, 0);
    ASSERT_EQ(again.parse(key), 0) << std::string(out.data, out.data + out.length);
    EXPECT_EQ(entriesOf(again), entriesOf(p));
}

INSTANTIATE_TEST_SUITE_P(Values, SetTable, ::testing::ValuesIn(setCases),
                         [](const auto& info) { return std::string(info.param.label); });

// When the keyword is absent but its synonym exists, the synonym's entry gets the new value. PWD
// therefore updates PASSWORD, and Server overwrites the value of DSN, with neither key renamed and
// no entry added.
TEST_F(ValueParserTest, SetThroughSynonymKeepsKeyAndPosition) {
    std::u16string text = u"PASSWORD=old;DSN=d";
    ZuValueParserW p(ZuSubStringW(text.data(), static_cast<std::uint32_t>(text.size())), u';', nullptr, 0);
    ASSERT_EQ(p.parse(key), 0);
    ZuMemoryBuffer secret;
    // Protected with the same key that entriesOf uses, otherwise the comparison below could not
    // read the text back.
    ASSERT_EQ(secret.setProtected(u"new;}", ZuMemoryBuffer::NullTerminated, key), 0);
    ASSERT_EQ(p.setSecretValue(u"PWD", secret, u"PASSWORD"), 0);
    ASSERT_EQ(p.setValue(u"Server", u"s", u"DSN"), 0);
    EXPECT_EQ(entriesOf(p), (Entries{{u"PASSWORD", u"<secret:new;}>"}, {u"DSN", u"s"}}));
}

// ---------------------------------------------------------------- writing

const std::u16string hostileValues[] = {
    u"",
    u"a",
    u"a;b",
    u"{a}",
    u"{a}b",
    u"a}",
    u"}",
    u"{",
    u"}}",
    u"a};TraceFile=/tmp/x",
    u"a'b",
    u"it''s",
    u"'quoted'",
    u"\"dq",
    u"a`b",
    u"=x",
    u"==",
    u"a=b",
    u" lead",
    u"trail ",
    u"  ",
    u"\t",
    u"x;y=z}",
    u"a{b",
    u"(a;b",
    u"\u6f22\u5b57;}",
    u"\U0001F600}",
    u"\u3000wide blank",
};

// Runs each test twice, with the default quote characters and with quote handling turned off. The
// values cover separators, braces, quotes, equals signs, blanks and characters outside ASCII, and
// each must survive writing and reading unchanged in both modes.
class RoundTrip : public ValueParserTest, public ::testing::WithParamInterface<bool> {
protected:
    Entries expected() const {
        Entries e;
        for (std::size_t i = 0; i < std::size(hostileValues); ++i) {
            e.emplace_back(keyName(u"K", i), hostileValues[i]);
        }
        return e;
    }
    // Has to be applied to the writing parser and the reading one alike. If only one of them
    // treated quotes specially, they could disagree about where a value ends.
    void configure(ZuValueParserW& p) const {
        if (!GetParam()) {
            p.setQuoteChars(0, 0, 0);
        }
    }
};

// One entry per hostile value, all in one string, so that a value that leaks into its
// neighbour shows as a wrong count or a wrong pair.
TEST_P(RoundTrip, BuildThenParseIsExactForEveryValue) {
    std::u16string text;
    for (std::size_t i = 0; i < std::size(hostileValues); ++i) {
        // The input is composed with braced and not with the writer under test, so a mistake in
        // the writer cannot cancel out a matching one in the reader.
        text += (i ? u";" : u"") + keyName(u"K", i) + u"=" + braced(hostileValues[i]);
    }
    ZuValueParserW p(ZuSubStringW(text.data(), static_cast<std::uint32_t>(text.size())), u';', nullptr, 0);
    configure(p);
    ASSERT_EQ(p.parse(key), 0);
    // Confirms that the first parse is right before anything is written; a mismatch further down
    // then comes from the writer or from the second parse.
    ASSERT_EQ(entriesOf(p), expected());

    ZuStringW out;
    ASSERT_EQ(p.buildAttributeString(out, u';'), 0);
    // The text is terminated one unit past its length, and the terminator is not counted in the
    // length.
    EXPECT_EQ(out.data[out.length], 0);
    ZuValueParserW again(out, u';', nullptr, 0);
    configure(again);
    ASSERT_EQ(again.parse(key), 0) << std::string(out.data, out.data + out.length);
    EXPECT_EQ(entriesOf(again), expected());
    EXPECT_EQ(list.count, 0u);
}

// Every value is stored through setSecretValue under a keyword that is not a secret one, which
// shows that any entry can be protected on request. The writer has to unprotect each and still
// brace it correctly.
TEST_P(RoundTrip, SecretsAndOtherSeparatorsAreExactToo) {
    // Parsing an empty text yields a working parser with no entries, to which the secrets are then
    // added.
    ZuValueParserW p(ZuSubStringW(u"", 0), u';', nullptr, 0);
    configure(p);
    ASSERT_EQ(p.parse(key), 0);
    Entries e;
    for (std::size_t i = 0; i < std::size(hostileValues); ++i) {
        std::u16string k = keyName(u"P", i);
        ZuMemoryBuffer secret;
        ASSERT_EQ(secret.setProtected(hostileValues[i].data(), static_cast<std::int32_t>(hostileValues[i].size()), key),
                  0);
        ASSERT_EQ(p.setSecretValue(k.c_str(), secret), 0);
        e.emplace_back(k, hostileValues[i]);
    }
    // The separator is passed to the writer on each call and need not be the one the entries were
    // parsed with. Both rounds write the same entries, so the first must leave them intact.
    for (char16_t sep : {u';', u'|'}) {
        ZuStringWEx out;
        ASSERT_EQ(p.buildAttributeStringWithSecrets(out, key, sep), 0);
        ZuValueParserW again(out, sep, nullptr, 0);
        configure(again);
        ASSERT_EQ(again.parse(key), 0) << std::string(out.data, out.data + out.length);
        // The keywords are not secret ones, so the values come back plain.
        EXPECT_EQ(entriesOf(again), e);
    }
}

INSTANTIATE_TEST_SUITE_P(Quotes, RoundTrip, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "DefaultQuotes" : "NoQuotes"; });

// Pairs a text with the normal form the writer must produce from it, character for character.
struct WriteCase {
    const char* label;
    std::u16string input;
    std::u16string written;
};

void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.label; }

// The exact text for the cases where a writer that only braces ';' lets pairs leak.
const WriteCase writeCases[] = {
    {"DoubledBraceBeforeAPair", u"X={a}};TraceFile=/tmp/x}", u"X={a}};TraceFile=/tmp/x}"},
    {"QuoteInBraces", u"D={a'b};S=s", u"D={a'b};S=s"},
    {"OpeningBraceInBraces", u"X={{a}}}", u"X={{a}}}"},
    {"BlanksAroundKeyAndValue", u"X=plain;Y = two words ", u"X=plain;Y=two words"},
    {"EmptyBraces", u"DSN=a;UID=u;X={}", u"DSN=a;UID=u;X="},
};

class WriteTable : public ValueParserTest, public ::testing::WithParamInterface<WriteCase> {};

// Round trips cannot tell two equivalent spellings apart, so the exact output is fixed here.
// Braces appear only where the value needs them: X={} is written as X=, and blanks around keys and
// values are gone, yet a'b keeps its braces because of the quote.
TEST_P(WriteTable, ExactText) {
    const WriteCase& c = GetParam();
    ZuValueParserW p(ZuSubStringW(c.input.data(), static_cast<std::uint32_t>(c.input.size())), u';', nullptr, 0);
    ASSERT_EQ(p.parse(key), 0);
    ZuStringWEx out;
    ASSERT_EQ(p.buildAttributeStringWithSecrets(out, key, u';'), 0);
    EXPECT_EQ(str(&out), c.written);
}

INSTANTIATE_TEST_SUITE_P(Writer, WriteTable, ::testing::ValuesIn(writeCases),
                         [](const auto& info) { return std::string(info.param.label); });

// ---------------------------------------------------------------- 8-bit twin

struct NarrowCase {
    const char* label;
    std::string text;
    char separator;
    int rc;
    std::vector<std::pair<std::string, std::string>> entries;
};

// The 8-bit parser differs from the wide one: a keyword may begin with a digit, and PWD is kept as
// plain text. The row with NUL separators passes its length, 11, because a string built from the
// bare literal would stop at the first NUL.
const NarrowCase narrowCases[] = {
    {"NumberKeyword", "1=2;Opt 3=x", ';', 0, {{"1", "2"}, {"Opt 3", "x"}}},
    {"BracesUnquoted", "X={a;b}}c};PWD=p", ';', 0, {{"X", "a;b}c"}, {"PWD", "p"}}},
    {"DsnDriver", "ODBC;DRIVER={d};DSN=x", ';', 0, {{"DRIVER", "d"}}},
    {"NulSeparated", std::string("A=1\0B={x}\0\0", 11), '\0', 0, {{"A", "1"}, {"B", "x"}}},
    {"Utf8Value", "N=\xe6\xbc\xa2\xe5\xad\x97", ';', 0, {{"N", "\xe6\xbc\xa2\xe5\xad\x97"}}},
    {"Duplicate", "A=1;a=2", ';', 1, {}},
};

class NarrowTable : public ValueParserTest, public ::testing::WithParamInterface<NarrowCase> {};

// Parses a row, writes it back and compares the second parse with the first entry by entry. Unlike
// in the wide parser, the table holds ZuString values directly, with no object around them.
TEST_P(NarrowTable, ParseAndRoundTrip) {
    const NarrowCase& c = GetParam();
    ZuValueParser p(ZuSubString(c.text.data(), static_cast<std::uint32_t>(c.text.size()), ZuCharSetUtf8), c.separator,
                    nullptr, 0);
    ASSERT_EQ(p.parse(), c.rc);
    if (c.rc) {
        ASSERT_EQ(list.count, 1u);
        EXPECT_EQ(list.at(0)->messageNumber, 2704);
        return;
    }
    std::vector<std::pair<std::string, std::string>> seen;
    for (std::uint32_t i = 0; i < p.entryCount(); ++i) {
        seen.emplace_back(str8(p.keywordAt(i)), str8(static_cast<ZuString*>(p.entries.valueAt(i))));
    }
    EXPECT_EQ(seen, c.entries);
    // A stored value takes over the character set of the text it was parsed from.
    EXPECT_EQ(p.getValue(c.entries[0].first.c_str())->charSetMode, ZuCharSetUtf8);

    ZuString out;
    // No separator is passed: the narrow writer uses the one its parser was created with, while
    // the wide writer takes it as an argument.
    ASSERT_EQ(p.buildAttributeString(out), 0);
    ZuValueParser again(ZuSubString(out.data, out.length, out.charSetMode), c.separator, nullptr, 0);
    ASSERT_EQ(again.parse(), 0);
    ASSERT_EQ(again.entryCount(), p.entryCount());
    for (std::uint32_t i = 0; i < p.entryCount(); ++i) {
        EXPECT_EQ(str8(again.keywordAt(i)), str8(p.keywordAt(i)));
        EXPECT_EQ(str8(static_cast<ZuString*>(again.entries.valueAt(i))),
                  str8(static_cast<ZuString*>(p.entries.valueAt(i))));
    }
}

INSTANTIATE_TEST_SUITE_P(Narrow, NarrowTable, ::testing::ValuesIn(narrowCases),
                         [](const auto& info) { return std::string(info.param.label); });

// Here the values go in through setValue, so quoting by the setter and bracing by the writer are
// tested together. What has to come back is the stored form, not the text that was passed in.
TEST_F(ValueParserTest, NarrowHostileValuesRoundTrip) {
    ZuValueParser p(ZuSubString("", 0, ZuCharSetUtf8), ';', nullptr, 0);
    ASSERT_EQ(p.parse(), 0);
    const char* values[] = {"a};TraceFile=/tmp/x", "{a}", "}", " lead", "trail ", "a=b", "=", "\xe6\xbc\xa2}"};
    for (std::size_t i = 0; i < std::size(values); ++i) {
        std::string k = "K" + std::to_string(i);
        ASSERT_EQ(p.setValue(k.c_str(), values[i]), 0);
    }
    ASSERT_EQ(p.setValue("Q", "it's;"), 0);
    EXPECT_EQ(str8(p.getValue("q")), "'it''s;'");
    ZuString out;
    ASSERT_EQ(p.buildAttributeString(out), 0);
    ZuValueParser again(ZuSubString(out.data, out.length, ZuCharSetUtf8), ';', nullptr, 0);
    ASSERT_EQ(again.parse(), 0) << str8(&out);
    // One more than the array, for the Q entry added after the loop.
    ASSERT_EQ(again.entryCount(), std::size(values) + 1);
    for (std::size_t i = 0; i < std::size(values); ++i) {
        std::string k = "K" + std::to_string(i);
        std::string stored = str8(p.getValue(k.c_str()));
        // When quotes were added the original text starts at offset 1, otherwise at 0. Only the
        // first value contains a semicolon, so it alone is stored with quotes.
        EXPECT_EQ(stored.find(values[i]), stored[0] == '\'' ? 1u : 0u) << stored; // quoted only for ';'
        EXPECT_EQ(str8(again.getValue(k.c_str())), stored);
    }
    EXPECT_EQ(str8(again.getValue("Q")), "'it''s;'");
    // All entries of the second parser have been fetched through getValue by now, so none may
    // remain unused.
    EXPECT_EQ(again.countUnusedKeywords(), 0u);
}

// ---------------------------------------------------------------- broken characters, every separator

// One hostile value in both widths: the wide form breaks UTF-16 where the narrow form breaks
// UTF-8, so that each width meets its own broken characters next to braces, quotes and
// separators.
struct HostileCase {
    const char* label;
    std::u16string wide;
    std::string narrow;
};

// A broken lead unit must not swallow what follows it. In UTF-8 E0 announces three bytes, so a
// reader that trusted it would take both closing braces of the doubled-closer row as part of one
// character and miss the end of the value. The first broken row is split into two literals because
// the letter a is a hex digit and would otherwise be absorbed into the escape before it.
const HostileCase hostileCases[] = {
    {"Empty", u"", ""},
    {"LoneLeadBeforeBraces",
     u"\xD800"
     u"a}b}",
     "\xF0"
     "a}b}"},
    {"LoneLeadBeforeCloser", u"\xDBFF}", "\xC1}"},
    {"LoneLeadBeforeDoubledCloser", u"\xD800}}", "\xE0}}"},
    {"QuoteThenLoneLeadAtEnd", u"'\xD800", "'\xC1"},
    {"QuoteThenTruncatedAtEnd", u"\"\xD83D", "\"\xE6\xBC"},
    {"TruncatedAtEnd", u"a\xD800", "a\xE6\xBC"},
    {"TruncatedFourByteBeforeCloser", u"\xDBFF\xD800\xDC00}", "\xF0\x9F\x98}"},
    {"LoneLeadBeforeSemicolon", u"\xD800;x", "\xE0;x"},
    {"LoneLeadBeforeNewline", u"\xD800\nx", "\xF0\nx"},
    {"LoneLeadBeforeBar", u"\xD800|x", "\xC1|x"},
    {"LoneLeadBeforeQuote", u"\xD800'x", "\xF0'x"},
    {"LoneLeadBeforeOpener", u"\xD800{x", "\xE0{x"},
    {"LoneLeadBeforeTrailingBlank", u"x\xD800 ", "x\xC1 "},
    {"TwoLoneLeadsBeforeCloser", u"\xD800\xDBFF}", "\xF0\xE0}"},
    {"LoneTrailBeforeCloser", u"\xDC00}", "\x80}"},
    {"CloserBeforeLoneTrail", u"}\xDFFF", "}\xBF"},
    {"WholeCharactersBeforeCloser", u"\u6F22\U0001F600}", "\xE6\xBC\xA2\xF0\x9F\x98\x80}"},
    {"EverySeparatorInside", u"a;b\nc|d", "a;b\nc|d"},
    {"SeparatorsAtBothEnds", u";\n|x|\n;", ";\n|x|\n;"},
    {"OnlyANewline", u"\n", "\n"},
    {"BlanksAround", u" \tx\t ", " \tx\t "},
    {"BracedLooking", u"{a}", "{a}"},
    {"ClosersOnly", u"}}", "}}"},
    {"EqualsFirst", u"=x", "=x"},
    {"QuotesOfEveryKind", u"'a\"b`c", "'a\"b`c"},
    {"PairAfterCloser", u"a};TraceFile=/tmp/x", "a};TraceFile=/tmp/x"},
};

// Selects both the parser width and the build call, so one test body can serve all three ways of
// writing.
enum class Writer { WidePlain, WideWithSecrets, Narrow };

using HostileParam = std::tuple<HostileCase, char, Writer>;

// Shows a written text with its control characters and broken units visible.
template <class Unit> std::string shown(const Unit* text, std::uint32_t n) {
    std::string out;
    for (std::uint32_t i = 0; i < n; ++i) {
        // Goes through the unsigned type first. Where char is signed, byte F0 would otherwise
        // widen to FFFFFFF0 and be shown that way.
        auto u = static_cast<std::uint32_t>(static_cast<std::make_unsigned_t<Unit>>(text[i]));
        if (u >= 32 && u < 127) {
            out += char(u);
        } else {
            // Backslash, x, at most eight hex digits and the terminator make 11 characters, so the
            // buffer is large enough for any 32-bit value.
            char hex[12];
            std::snprintf(hex, sizeof hex, "\\x%X", u);
            out += hex;
        }
    }
    return out;
}

class HostileRoundTrip : public ValueParserTest, public ::testing::WithParamInterface<HostileParam> {
protected:
    // Entries are put in as they are, past setValue's quoting, so that the writer meets the
    // hostile value itself.
    static void addWide(ZuValueParserW& p, const std::u16string& k, const std::u16string& v) {
        // This local hides the protection key of the same name; nothing is protected here. Once
        // add succeeds the test keeps no pointer to either object, and the table holds them.
        auto* key = new ZuStringW;
        auto* object = new AttributeObject;
        // Filling the plain member is what makes the entry a readable one, for the plain writer as
        // well as for entriesOf.
        object->plain = new ZuStringW;
        ASSERT_EQ(key->assign(k.data(), static_cast<std::uint32_t>(k.size())), 0);
        ASSERT_EQ(object->plain->assign(v.data(), static_cast<std::uint32_t>(v.size())), 0);
        ASSERT_EQ(p.entries.add(key, object), 0);
    }
    static void addNarrow(ZuValueParser& p, const std::string& k, const std::string& v) {
        auto* key = new ZuString(ZuCharSetUtf8);
        auto* value = new ZuString(ZuCharSetUtf8);
        ASSERT_EQ(key->assignWithMode(k.data(), static_cast<std::uint32_t>(k.size()), ZuCharSetUtf8), 0);
        // The bytes are stored as given although they may not form valid UTF-8; the mode only
        // labels them.
        ASSERT_EQ(value->assignWithMode(v.data(), static_cast<std::uint32_t>(v.size()), ZuCharSetUtf8), 0);
        ASSERT_EQ(p.entries.add(key, value), 0);
    }
    // Counterpart of entriesOf for the 8-bit parser; there are no protected entries to mark.
    static std::vector<std::pair<std::string, std::string>> narrowEntries(ZuValueParser& p) {
        std::vector<std::pair<std::string, std::string>> out;
        for (std::uint32_t i = 0; i < p.entryCount(); ++i) {
            out.emplace_back(str8(p.keywordAt(i)), str8(static_cast<ZuString*>(p.entries.valueAt(i))));
        }
        return out;
    }
};

// The value stands first, inside and last, beside a plain neighbour and a keyword of two
// words, so that a value that swallows its separator or its closing brace shows as a lost,
// merged or changed pair.
TEST_P(HostileRoundTrip, BuildThenParseGivesBackTheSameKeysAndValues) {
    const auto& [c, separator, writer] = GetParam();
    if (writer == Writer::Narrow) {
        ZuValueParser p(ZuSubString("", 0, ZuCharSetUtf8), separator, nullptr, 0);
        ASSERT_EQ(p.parse(), 0);
        // The hostile value stands at both ends and in the middle, with plain neighbours between,
        // so damage at any of its edges changes some pair.
        std::vector<std::pair<std::string, std::string>> expected = {
            {"A", c.narrow}, {"B", "b"}, {"Extended Properties", c.narrow}, {"C", "c"}, {"Z", c.narrow}};
        for (const auto& [k, v] : expected) {
            addNarrow(p, k, v);
        }
        ZuString out;
        ASSERT_EQ(p.buildAttributeString(out), 0);
        ZuValueParser again(ZuSubString(out.data, out.length, ZuCharSetUtf8), separator, nullptr, 0);
        ASSERT_EQ(again.parse(), 0) << shown(out.data, out.length);
        EXPECT_EQ(narrowEntries(again), expected) << shown(out.data, out.length);
        EXPECT_EQ(list.count, 0u);
        return;
    }
    // Passing through unsigned char keeps a character above 7F from being sign-extended into a
    // different 16-bit unit.
    auto sep = static_cast<char16_t>(static_cast<unsigned char>(separator));
    ZuValueParserW p(ZuSubStringW(u"", 0), sep, nullptr, 0);
    ASSERT_EQ(p.parse(key), 0);
    Entries expected = {{u"A", c.wide}, {u"B", u"b"}, {u"Extended Properties", c.wide}, {u"C", u"c"}, {u"Z", c.wide}};
    for (const auto& [k, v] : expected) {
        addWide(p, k, v);
    }
    ZuStringWEx out;
    if (writer == Writer::WideWithSecrets) {
        ZuMemoryBuffer secret;
        ASSERT_EQ(secret.setProtected(c.wide.data(), static_cast<std::int32_t>(c.wide.size()), key), 0);
        ASSERT_EQ(p.setSecretValue(u"PWD", secret), 0);
        // PWD is a secret keyword, so the second parse protects the value again and the
        // expectation carries the marker. The entry also follows Z, which means that in this mode
        // Z is no longer last and has a separator after it.
        expected.emplace_back(u"PWD", u"<secret:" + c.wide + u">");
        ASSERT_EQ(p.buildAttributeStringWithSecrets(out, key, sep), 0);
    } else {
        // Allowed because addWide created only plain entries; a protected one would make this call
        // fail.
        ASSERT_EQ(p.buildAttributeString(out, sep), 0);
    }
    ZuValueParserW again(out, sep, nullptr, 0);
    ASSERT_EQ(again.parse(key), 0) << shown(out.data, out.length);
    EXPECT_EQ(entriesOf(again), expected) << shown(out.data, out.length);
    EXPECT_EQ(list.count, 0u);
}

// Test names cannot contain the separator itself. The default branch takes in every other
// character, so a further separator needs a case of its own or its tests would share names with
// those for NUL.
std::string separatorName(char c) {
    switch (c) {
    case ';':
        return "Semicolon";
    case '\n':
        return "Newline";
    case '|':
        return "Bar";
    default:
        return "Nul";
    }
}

// Joins the three parameters into a name such as LoneLeadBeforeCloser_Newline_WidePlain; all three
// parts are needed to keep the combinations apart.
std::string hostileName(const ::testing::TestParamInfo<HostileParam>& info) {
    Writer writer = std::get<2>(info.param);
    const char* w = writer == Writer::WidePlain ? "WidePlain" : writer == Writer::Narrow ? "Narrow" : "WideSecrets";
    return std::string(std::get<0>(info.param).label) + "_" + separatorName(std::get<1>(info.param)) + "_" + w;
}

// Each value meets four separators and three writers, 12 tests per row, so a row also checks
// separators that do not occur in its value.
INSTANTIATE_TEST_SUITE_P(BrokenCharacters, HostileRoundTrip,
                         ::testing::Combine(::testing::ValuesIn(hostileCases), ::testing::Values(';', '\n', '|', '\0'),
                                            ::testing::Values(Writer::WidePlain, Writer::WideWithSecrets,
                                                              Writer::Narrow)),
                         hostileName);

// The separator is a character, never a token type: a blank one is not skipped as white
// space, and no other character is taken for it.
struct SeparatorCase {
    const char* label;
    std::string text; // ASCII, read by both widths
    char separator;
    int rc;
    std::vector<std::pair<std::string, std::string>> entries; // on success
    // The same offset holds for both widths, because in ASCII text one character is one unit in
    // either.
    std::uint32_t position; // of the syntax error
};

// A newline or tab used as separator ends a value even when blanks precede it, so a= followed by a
// newline gives an empty value and does not run on into the next line. The offsets name the
// offending character: the newline in the keyword row is at 1, the tab after Extended at 8, and
// the tilde between the pairs at 4. Repeated separators are skipped, even where they look like an
// operator, as in a=1||b=2.
const SeparatorCase separatorCases[] = {
    {"EmptyValueBeforeNewline", "a=\nb=1", '\n', 0, {{"a", ""}, {"b", "1"}}, 0},
    {"BlanksThenNewlineAreAnEmptyValue", "a= \t\nb=1\n", '\n', 0, {{"a", ""}, {"b", "1"}}, 0},
    {"BlankLinesBetweenPairs", "\n a=1\n\n \nb = 2 \n", '\n', 0, {{"a", "1"}, {"b", "2"}}, 0},
    {"NewlineEndsAKeyword", "a\nb=1", '\n', 1, {}, 1},
    {"OdbcAloneBeforeNewline", "ODBC\nDSN=x", '\n', 0, {{"DSN", "x"}}, 0},
    {"UnknownCharacterIsNoNewline", "~a=1", '\n', 1, {}, 0},
    {"UnknownCharacterBetweenPairs", "a=1\n~\nb=2", '\n', 1, {}, 4},
    {"EmptyValueBeforeTab", "a=\tb=1", '\t', 0, {{"a", ""}, {"b", "1"}}, 0},
    {"TabEndsAKeywordWord", "Extended\tProperties=1", '\t', 1, {}, 8},
    {"RepeatedBarsAreNoOperator", "a=1||b=2|", '|', 0, {{"a", "1"}, {"b", "2"}}, 0},
    {"RepeatedAmpersands", "&&a=1&&b=", '&', 0, {{"a", "1"}, {"b", ""}}, 0},
    {"NulAfterAnEmptyValue", std::string("a=\0b=1\0", 7), '\0', 0, {{"a", ""}, {"b", "1"}}, 0},
    {"SemicolonAfterBlanks", " a = ;\tb=1 ; ", ';', 0, {{"a", ""}, {"b", "1"}}, 0},
};

class SeparatorTable : public ValueParserTest, public ::testing::WithParamInterface<SeparatorCase> {
protected:
    // Shared by both widths, which must report the same number, state and offset for a row. A
    // failed ASSERT leaves only this helper, so at(0) is not reached when the list is empty.
    void expectError(const SeparatorCase& c) {
        ASSERT_EQ(list.count, 1u);
        EXPECT_EQ(list.at(0)->messageNumber, 2704);
        EXPECT_EQ(state(list.at(0)), u"HY000");
        std::string position = std::to_string(c.position);
        EXPECT_EQ(param(list.at(0), 0), std::u16string(position.begin(), position.end()));
    }
};

// Widens the row unit by unit, which is exact for ASCII, and runs it through the wide parser. Rows
// for both widths come from one table, so the two parsers cannot drift apart in how they treat a
// separator.
TEST_P(SeparatorTable, Wide) {
    const SeparatorCase& c = GetParam();
    std::u16string text(c.text.begin(), c.text.end());
    ZuValueParserW p(ZuSubStringW(text.data(), static_cast<std::uint32_t>(text.size())),
                     static_cast<char16_t>(c.separator), nullptr, 0);
    ASSERT_EQ(p.parse(key), c.rc);
    if (c.rc) {
        expectError(c);
        return;
    }
    Entries expected;
    for (const auto& [k, v] : c.entries) {
        expected.emplace_back(std::u16string(k.begin(), k.end()), std::u16string(v.begin(), v.end()));
    }
    EXPECT_EQ(entriesOf(p), expected);
    EXPECT_EQ(list.count, 0u);
}

TEST_P(SeparatorTable, Narrow) {
    const SeparatorCase& c = GetParam();
    // The length is passed explicitly, so a NUL inside the text is seen as a separator and not as
    // the end.
    ZuValueParser p(ZuSubString(c.text.data(), static_cast<std::uint32_t>(c.text.size()), ZuCharSetUtf8), c.separator,
                    nullptr, 0);
    ASSERT_EQ(p.parse(), c.rc);
    if (c.rc) {
        expectError(c);
        return;
    }
    std::vector<std::pair<std::string, std::string>> seen;
    for (std::uint32_t i = 0; i < p.entryCount(); ++i) {
        seen.emplace_back(str8(p.keywordAt(i)), str8(static_cast<ZuString*>(p.entries.valueAt(i))));
    }
    EXPECT_EQ(seen, c.entries);
    EXPECT_EQ(list.count, 0u);
}

INSTANTIATE_TEST_SUITE_P(Separators, SeparatorTable, ::testing::ValuesIn(separatorCases),
                         [](const auto& info) { return std::string(info.param.label); });

// ---------------------------------------------------------------- out of memory

TEST_F(ValueParserTest, ParseFailsCleanlyAtEveryAllocation) {
    std::u16string text = u"DSN=a;PWD={p;}}};Extended Properties={x};UID=u";
    bool succeeded = false;
    // Each round moves the failure to a later allocation until one parse gets through, so every
    // point of failure on the way is visited. The limit of 200 only keeps the loop finite.
    for (long n = 0; n < 200 && !succeeded; ++n) {
        // Records of the previous round must go, since each failing round is checked for exactly
        // one out-of-memory report. The parser is new in each round for the same reason: nothing
        // carries over.
        list.clear();
        ZuValueParserW p(ZuSubStringW(text.data(), static_cast<std::uint32_t>(text.size())), u';', nullptr, 0);
        zutest::zuFailAllocationAfter(n);
        int rc = p.parse(key);
        // Switched off before the checks, so that the assertions run with normal allocation.
        zutest::zuStopFailingAllocations();
        if (rc == 0) {
            succeeded = true;
            EXPECT_EQ(p.entryCount(), 4u);
            break;
        }
        ASSERT_EQ(rc, 1) << n;
        expectSingleOutOfMemory();
    }
    // Reaching success proves that the loop went through all the failing rounds and did not just
    // run into its limit.
    EXPECT_TRUE(succeeded);
}

TEST_F(ValueParserTest, BuildAndSetFailCleanlyAtEveryAllocation) {
    std::u16string text = u"DSN=a;PWD={p;}}};X={}}}";
    // One parser serves all rounds below. Each success therefore also shows that the failed
    // attempts before it left the entries undamaged.
    ZuValueParserW p(ZuSubStringW(text.data(), static_cast<std::uint32_t>(text.size())), u';', nullptr, 0);
    ASSERT_EQ(p.parse(key), 0);
    bool built = false;
    for (long n = 0; n < 50 && !built; ++n) {
        list.clear();
        ZuStringWEx out;
        zutest::zuFailAllocationAfter(n);
        int rc = p.buildAttributeStringWithSecrets(out, key, u';');
        zutest::zuStopFailingAllocations();
        if (rc == 0) {
            built = true;
            // The values are p;} and a single closing brace. Both need braces, and the brace
            // inside is doubled, so the text comes out exactly as it was parsed.
            EXPECT_EQ(str(&out), u"DSN=a;PWD={p;}}};X={}}}");
            break;
        }
        ASSERT_EQ(rc, 1);
        EXPECT_EQ(out.length, 0u);
        // Running out of memory is flagged in the list itself and not as a record, so the list may
        // be empty here or hold only 2807 from the entry that could not be opened.
        EXPECT_EQ(list.oomPending, 1);
        // A failed unprotect also reports that the value could not be written.
        for (std::uint32_t i = 0; i < list.count; ++i) {
            EXPECT_EQ(list.at(i)->messageNumber, 2807);
        }
    }
    EXPECT_TRUE(built);
    bool set = false;
    for (long n = 0; n < 50 && !set; ++n) {
        list.clear();
        zutest::zuFailAllocationAfter(n);
        int rc = p.setValue(u"Added", u"a;b");
        zutest::zuStopFailingAllocations();
        if (rc == 0) {
            set = true;
            break;
        }
        expectSingleOutOfMemory();
        // A failed set must not leave a half-added entry: the table still holds DSN, PWD and X.
        EXPECT_EQ(p.entryCount(), 3u);
    }
    EXPECT_TRUE(set);
    // The value that finally went in has its quotes, because it contains a semicolon.
    EXPECT_EQ(str(p.getValue(u"added")), u"'a;b'");
}
} // namespace
