/*
 * Pins down how the UTF-16 scanner and its 8-bit counterpart cut SQL-like text into tokens, mostly
 * through tables of cases that feed parameterized tests. A case holds a text, its settings and the
 * expected tokens; helpers build a scanner over the text, copy the settings into it, pull tokens
 * until the end token and compare the list. ASCII cases of the shared tables run through both
 * scanners, so the two must agree. Later parts cover reading up to a terminator, matching
 * multi-word phrases, custom character sets, failed allocations and editing the scanned string in
 * place. Tokens are views into the text, so the text must outlive the scanner.
 */
#include "zuscanne.h"

#include "zutesthelp.h"

#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {
// Settings shared by both scanners, with defaults that stand for a plain scan: no nesting,
// comments left as operators, dots read as part of numbers. The mode is not stored in the scanner
// by apply; scanAll hands it to each nextToken call.
struct Options {
    bool paren = false;
    bool brace = false;
    bool returnComments = false;
    bool skipComments = false;
    bool dotNumbers = true;
    // Reaches the UTF-16 scanner only; the 8-bit overload of apply has nothing to set for it, so
    // cases that use it are skipped there.
    bool bracket = false;
    std::int32_t mode = ZuScanNormal;
};

using Tokens = std::vector<std::pair<std::u16string, std::uint32_t>>;

// Gives the expected type of a two-character operator. Single-character operators appear in the
// tables as their own character code, such as ',' or '('.
constexpr std::uint32_t op(char a, char b = 0) { return zuOperatorType(a, b); }

// The UTF-16 scanner keeps each switch in a member of its own, while the 8-bit one packs them into
// a flags word. A new option has to be added to both overloads, or the shared tables stop testing
// the same settings.
void apply(ZuScannerW& s, const Options& o) {
    s.parenNesting = o.paren;
    s.braceNesting = o.brace;
    s.returnComments = o.returnComments;
    s.skipComments = o.skipComments;
    s.dotNumbers = o.dotNumbers;
    s.bracketQuoting = o.bracket;
}

// Assigns the whole flags word instead of adding to it, so whatever the constructor had set is
// replaced. That is why dot numbers, which are on by default in Options, must be passed here
// explicitly.
void apply(ZuScanner& s, const Options& o) {
    s.flags = (o.brace ? std::uint32_t(ZuScanner::BraceNesting) : 0u) |
              (o.paren ? std::uint32_t(ZuScanner::ParenNesting) : 0u) |
              (o.returnComments ? std::uint32_t(ZuScanner::ReturnComments) : 0u) |
              (o.skipComments ? std::uint32_t(ZuScanner::SkipComments) : 0u) |
              (o.dotNumbers ? std::uint32_t(ZuScanner::DotNumbers) : 0u);
}

// Every token up to and including the end token, with a check that each view starts at its
// start index.
template <class Scanner, class Token, class Unit> Tokens scanAll(Scanner& s, const Unit* text, std::int32_t mode) {
    Tokens out;
    // The limit of 100 calls turns a scanner that never reaches its end into a wrong token list
    // instead of a hanging test. A case with 100 tokens or more would be cut short, so texts must
    // stay small.
    for (int guard = 0; guard < 100; ++guard) {
        Token t;
        std::uint32_t type = s.nextToken(t, mode);
        // The type is reported twice, as the return value and in the token, and callers may use
        // either, so both must agree.
        EXPECT_EQ(type, t.type);
        // Compares addresses, not content: the token must point into the caller's text. This holds
        // for the end token too, which points just past the last unit.
        EXPECT_EQ(t.data, text + t.start);
        if (t.type == ZuTokenEnd) {
            // The end token is checked here but not added to the list, so expected lists leave it
            // out and an empty text expects an empty list.
            EXPECT_EQ(t.start, s.length);
            EXPECT_EQ(t.length, 0u);
            break;
        }
        std::u16string seen;
        for (std::uint32_t i = 0; i < t.length; ++i) {
            // Goes through the unsigned type because plain char may be signed: byte 0xC3 would
            // otherwise widen to 0xFFC3 instead of 0x00C3.
            seen += char16_t(static_cast<std::make_unsigned_t<Unit>>(t.data[i]));
        }
        out.emplace_back(seen, t.type);
    }
    return out;
}

Tokens scanWide(const std::u16string& text, const Options& o) {
    // The length is passed explicitly, so a NUL inside the text is scanned as a character and does
    // not end it.
    ZuScannerW s(text.data(), static_cast<std::uint32_t>(text.size()));
    apply(s, o);
    return scanAll<ZuScannerW, ZuTokenW>(s, text.data(), o.mode);
}

Tokens scanNarrow(const std::string& text, const Options& o, ZuCharSetMode mode = ZuCharSetAnsi) {
    ZuScanner s(ZuSubString(text.data(), static_cast<std::uint32_t>(text.size()), mode));
    apply(s, o);
    // Scanner and Token are spelled out because Token appears in no parameter and cannot be
    // deduced; Unit follows from the text pointer.
    return scanAll<ZuScanner, ZuToken>(s, text.data(), o.mode);
}

// Guards the conversion to 8-bit text: below 128 each UTF-16 unit becomes one equal byte, so both
// scanners see the same characters. NUL counts as ASCII here. An empty text returns true.
bool asciiOnly(const std::u16string& text) {
    for (char16_t c : text) {
        if (c >= 128) {
            return false;
        }
    }
    return true;
}

// One row of the main table, run by both the wide and the narrow test.
struct ScanCase {
    // Becomes the last part of the test's name, so it must be unique in the table and use only
    // letters, digits and underscores, as GoogleTest requires.
    const char* name;
    std::u16string text;
    Options options;
    // Token texts with their types, in reading order. For "f(a,(b)" with paren nesting, "f" comes
    // out as type 2; the depth then goes to 1, to 2 and back to 1, the text ends with a group
    // still open, and "(a,(b)" is type 4.
    Tokens expected;
};

// This helper and those after it return default options with one or two settings changed, so that
// a table row shows only what differs from a plain scan.
Options paren() {
    Options o;
    o.paren = true;
    return o;
}
Options brace() {
    Options o;
    o.brace = true;
    return o;
}
Options returning() {
    Options o;
    o.returnComments = true;
    return o;
}
Options skipping() {
    Options o;
    o.skipComments = true;
    return o;
}
Options noDots() {
    Options o;
    o.dotNumbers = false;
    return o;
}
Options brackets() {
    Options o;
    o.bracket = true;
    return o;
}
Options parenComments() {
    Options o;
    o.paren = true;
    o.returnComments = true;
    return o;
}
Options braceSkipping() {
    Options o;
    o.brace = true;
    o.skipComments = true;
    return o;
}
Options inMode(std::int32_t mode, bool skip = false) {
    Options o;
    o.mode = mode;
    o.skipComments = skip;
    return o;
}

// Types are written as numbers here: 2 is a word, 3 a closed quote or group, 4 one still open at
// the end, 5 a number, 10 an unknown character, 11 a comment and 12 the "(+)" sign. Type 9 is a
// number with a dot that runs up to the end of the text: "1.2.3" gives "1.2" as 5, because a
// number takes one dot, then ".3" as 9.
const ScanCase scanCases[] = {
    // Quotes of every kind, doubled and unterminated.
    {"apostrophe_doubled", u"'it''s' x", {}, {{u"'it''s'", 3}, {u"x", 2}}},
    {"double_quote", u"\"my col\".x", {}, {{u"\"my col\"", 3}, {u".", '.'}, {u"x", 2}}},
    {"double_quote_doubled", u"\"a\"\"b\"", {}, {{u"\"a\"\"b\"", 3}}},
    {"grave", u"`t`=1", {}, {{u"`t`", 3}, {u"=", '='}, {u"1", 5}}},
    {"other_quote_inside", u"'a\"b`c'", {}, {{u"'a\"b`c'", 3}}},
    {"empty_quotes", u"'' ''''", {}, {{u"''", 3}, {u"''''", 3}}},
    {"unterminated", u"x 'open", {}, {{u"x", 2}, {u"'open", 4}}},
    {"unterminated_after_doubled", u"\"ab\"\"", {}, {{u"\"ab\"\"", 4}}},
    // Brackets and nesting.
    {"paren_nested", u"(a,(b))", paren(), {{u"(a,(b))", 3}}},
    {"paren_off",
     u"(a,(b))",
     {},
     {{u"(", '('}, {u"a", 2}, {u",", ','}, {u"(", '('}, {u"b", 2}, {u")", ')'}, {u")", ')'}}},
    {"paren_quote_inside", u"(a,')') b", paren(), {{u"(a,')')", 3}, {u"b", 2}}},
    {"paren_unterminated", u"f(a,(b)", paren(), {{u"f", 2}, {u"(a,(b)", 4}}},
    {"paren_quote_unterminated", u"(a,')", paren(), {{u"(a,')", 4}}},
    {"brace_nested", u"{fn x({a})} y", brace(), {{u"{fn x({a})}", 3}, {u"y", 2}}},
    {"brace_off", u"{d}", {}, {{u"{", '{'}, {u"d", 2}, {u"}", '}'}}},
    {"outer_join", u"a(+)=b", {}, {{u"a", 2}, {u"(+)", 12}, {u"=", '='}, {u"b", 2}}},
    {"outer_join_spaced", u"(+ )", {}, {{u"(", '('}, {u"+", '+'}, {u")", ')'}}},
    {"outer_join_under_nesting", u"(+)", paren(), {{u"(+)", 3}}},
    // Comments.
    {"line_comment_skipped", u"a --note\nb", skipping(), {{u"a", 2}, {u"b", 2}}},
    {"line_comment_returned", u"a --note\nb", returning(), {{u"a", 2}, {u"--note", 11}, {u"b", 2}}},
    {"line_comment_keeps_cr", u"a--b\r\nc", returning(), {{u"a", 2}, {u"--b\r", 11}, {u"c", 2}}},
    {"line_comment_at_end", u"-- only", returning(), {{u"-- only", 11}}},
    {"comments_off", u"a --n\nb", {}, {{u"a", 2}, {u"--", op('-', '-')}, {u"n", 2}, {u"b", 2}}},
    {"block_comment_skipped", u"a /* x */ b", skipping(), {{u"a", 2}, {u"b", 2}}},
    {"block_comment_returned", u"a/* x */b", returning(), {{u"a", 2}, {u"/* x */", 11}, {u"b", 2}}},
    {"block_comment_empty", u"/**/x", returning(), {{u"/**/", 11}, {u"x", 2}}},
    {"block_opening_does_not_close", u"/*/ x", returning(), {{u"/*/ x", 11}}},
    {"block_unterminated_skipped", u"a /* x", skipping(), {{u"a", 2}}},
    {"block_comments_off", u"a/*b*/", {}, {{u"a", 2}, {u"/", '/'}, {u"*", '*'}, {u"b", 2}, {u"*", '*'}, {u"/", '/'}}},
    {"quote_hides_comment", u"'--x' b", skipping(), {{u"'--x'", 3}, {u"b", 2}}},
    // A comment start that follows an operator's first character is the comment's.
    {"slash_before_block_comment", u"4//*?*/2", skipping(), {{u"4", 5}, {u"/", '/'}, {u"2", 5}}},
    {"slash_before_block_comment_returned", u"a//*x*/", returning(), {{u"a", 2}, {u"/", '/'}, {u"/*x*/", 11}}},
    {"double_slash_with_comments_read", u"a//b", skipping(), {{u"a", 2}, {u"//", op('/', '/')}, {u"b", 2}}},
    {"double_slash_before_star_comments_off", u"a//*b", {}, {{u"a", 2}, {u"//", op('/', '/')}, {u"*", '*'}, {u"b", 2}}},
    {"minus_before_block_comment", u"-/*?*/-", returning(), {{u"-", '-'}, {u"/*?*/", 11}, {u"-", '-'}}},
    // Comments inside a nested group are passed over whole, as its quotes are.
    {"paren_block_comment_inside", u"(a /* ) */ b) c", parenComments(), {{u"(a /* ) */ b)", 3}, {u"c", 2}}},
    {"paren_line_comment_inside", u"(a -- )\n) c", parenComments(), {{u"(a -- )\n)", 3}, {u"c", 2}}},
    {"paren_comment_quote_inside", u"(a /* ' */ b) c", parenComments(), {{u"(a /* ' */ b)", 3}, {u"c", 2}}},
    {"brace_comment_inside", u"{fn f(a -- }\n)} x", braceSkipping(), {{u"{fn f(a -- }\n)}", 3}, {u"x", 2}}},
    {"paren_comment_unterminated", u"(a /* )", parenComments(), {{u"(a /* )", 4}}},
    {"paren_comments_not_read",
     u"(a /* ) */ b)",
     paren(),
     {{u"(a /* )", 3}, {u"*", '*'}, {u"/", '/'}, {u"b", 2}, {u")", ')'}}},
    // Numbers.
    {"number_then_word", u"12.5e", {}, {{u"12.5", 5}, {u"e", 2}}},
    {"dot_number_at_end", u".5", {}, {{u".5", 9}}},
    {"dot_number_then_blank", u".5 ", {}, {{u".5", 5}}},
    {"dot_at_end", u"12.", {}, {{u"12.", 9}}},
    {"dot_then_blank", u"12. ", {}, {{u"12.", 5}}},
    {"two_dots", u"1.2.3", {}, {{u"1.2", 5}, {u".3", 9}}},
    {"exponent_is_no_part", u"1.5E+3", {}, {{u"1.5", 5}, {u"E", 2}, {u"+", '+'}, {u"3", 5}}},
    {"digits_then_letters", u"1e10 1a", {}, {{u"1", 5}, {u"e10", 2}, {u"1", 5}, {u"a", 2}}},
    {"dot_numbers_off", u"12.5 .5", noDots(), {{u"12", 5}, {u".", '.'}, {u"5", 5}, {u".", '.'}, {u"5", 5}}},
    {"dot_between_words", u"a.b", {}, {{u"a", 2}, {u".", '.'}, {u"b", 2}}},
    {"other_digits", u"\u0661\u0662.\u0663", {}, {{u"\u0661\u0662.\u0663", 9}}},
    // Words and white space.
    {"words", u" _a x1_y\t\r\nZ ", {}, {{u"_a", 2}, {u"x1_y", 2}, {u"Z", 2}}},
    {"icu_white_space", u"a\x1F\u3000b", {}, {{u"a", 2}, {u"b", 2}}},
    {"letters_beyond_ascii", u"\u00E9t\u00E9 \u0416", {}, {{u"\u00E9t\u00E9", 2}, {u"\u0416", 2}}},
    {"empty", u"", {}, {}},
    {"blanks_only", u"   ", {}, {}},
    // Surrogate pairs stay whole.
    {"pair_not_a_letter", u"a\U0001F600b", {}, {{u"a", 2}, {u"\U0001F600", 10}, {u"b", 2}}},
    {"pair_letter_in_word", u"x\U00010400y", {}, {{u"x\U00010400y", 2}}},
    {"pair_in_quotes", u"'\U0001F600'", {}, {{u"'\U0001F600'", 3}}},
    {"lone_high_at_end", u"a\xD800", {}, {{u"a", 2}, {u"\xD800", 10}}},
    // A high surrogate without its low half is one unknown unit and takes nothing after it.
    {"lone_high_keeps_next_unit", u"\xD800'x", {}, {{u"\xD800", 10}, {u"'x", 4}}},
    {"lone_high_before_high", u"\xD800\xD83D\xDE00}", {}, {{u"\xD800", 10}, {u"\U0001F600", 10}, {u"}", '}'}}},
    // Bracket quoting (UTF-16 scanner only).
    {"bracket", u"[my col] x", brackets(), {{u"[my col]", 3}, {u"x", 2}}},
    {"bracket_doubled", u"[a]]b]", brackets(), {{u"[a]]b]", 3}}},
    {"bracket_unterminated", u"[open", brackets(), {{u"[open", 4}}},
    {"bracket_off", u"[a]", {}, {{u"[", 10}, {u"a", 2}, {u"]", 10}}},
    // Modes.
    {"runs",
     u"ab.c/d e|f",
     inMode(ZuScanRuns),
     {{u"ab.c", 6}, {u"/", '/'}, {u"d", 6}, {u"e", 6}, {u"|", '|'}, {u"f", 6}}},
    {"runs_stop_at_controls",
     u"a\x01"
     u"b",
     inMode(ZuScanRuns),
     {{u"a", 6},
      {u"\x01"
       u"b",
       6}}},
    {"names", u"#tmp$1 _x.y 1", inMode(ZuScanNames), {{u"#tmp$1", 7}, {u"_x", 7}, {u".", '.'}, {u"y", 7}, {u"1", 5}}},
    {"skipped_comment_ends_mode", u"/*c*/a,b", inMode(ZuScanRuns, true), {{u"a", 2}, {u",", ','}, {u"b", 6}}},
    {"mode_applies_without_comment", u"a,b", inMode(ZuScanRuns), {{u"a", 6}, {u",", ','}, {u"b", 6}}},
};

class ScanTable : public ::testing::TestWithParam<ScanCase> {};

// Runs every row, including those with surrogate pairs and bracket quoting, which the 8-bit test
// leaves out.
TEST_P(ScanTable, WideTokens) {
    const ScanCase& c = GetParam();
    EXPECT_EQ(scanWide(c.text, c.options), c.expected);
}

TEST_P(ScanTable, NarrowTokensAgreeOnAsciiText) {
    const ScanCase& c = GetParam();
    // Bracket rows are pure ASCII but still cannot run here, since the 8-bit scanner is given no
    // such setting.
    if (!asciiOnly(c.text) || c.options.bracket) {
        GTEST_SKIP() << "UTF-16 only";
    }
    std::string narrow(c.text.begin(), c.text.end());
    EXPECT_EQ(scanNarrow(narrow, c.options), c.expected);
    // The second run uses UTF-8 mode with the same expectations: for bytes below 128 the character
    // set must not change where tokens begin and end.
    EXPECT_EQ(scanNarrow(narrow, c.options, ZuCharSetUtf8), c.expected);
}

// The lambda names each test after its row, as in Sql/ScanTable.WideTokens/grave, so that a
// failure points at a row instead of an index.
INSTANTIATE_TEST_SUITE_P(Sql, ScanTable, ::testing::ValuesIn(scanCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Each operator of the table alone, and pairs that are not two-character operators.
struct OperatorCase {
    std::u16string text;
    // Only types are compared, one per token, so the number of entries also checks how the text
    // was split.
    std::vector<std::uint32_t> types;
};

// Longest match from the left decides the split: "===" is "==" then "=", while "<<>" is "<" then
// "<>" because "<<" is no operator. Rows run with default options, where comments are off, so "--"
// and "//" are operators. The last row passes its length, since the NUL would otherwise cut the
// literal after "a".
const OperatorCase operatorCases[] = {
    {u"?", {'?'}},
    {u",", {','}},
    {u"(", {'('}},
    {u")", {')'}},
    {u".", {'.'}},
    {u"=", {'='}},
    {u"==", {op('=', '=')}},
    {u"=*", {op('=', '*')}},
    {u"=<", {op('=', '<')}},
    {u"=>", {op('=', '>')}},
    {u"+", {'+'}},
    {u"++", {op('+', '+')}},
    {u"&", {'&'}},
    {u"&&", {op('&', '&')}},
    {u"|", {'|'}},
    {u"||", {op('|', '|')}},
    {u"-", {'-'}},
    {u"--", {op('-', '-')}},
    {u"/", {'/'}},
    {u"//", {op('/', '/')}},
    {u"*", {'*'}},
    {u"**", {op('*', '*')}},
    {u"*=", {op('*', '=')}},
    {u">", {'>'}},
    {u">=", {op('>', '=')}},
    {u"<", {'<'}},
    {u"<=", {op('<', '=')}},
    {u"<>", {op('<', '>')}},
    {u"!", {'!'}},
    {u"!=", {op('!', '=')}},
    {u"!<", {op('!', '<')}},
    {u"!>", {op('!', '>')}},
    {u";", {';'}},
    {u":", {':'}},
    {u"{", {'{'}},
    {u"}", {'}'}},
    {u"$", {'$'}},
    {u"#", {'#'}},
    {u"%", {'%'}},
    {u"@", {'@'}},
    {u"a<>b", {2, op('<', '>'), 2}},
    {u"x=*y", {2, op('=', '*'), 2}},
    {u"x=+y", {2, '=', '+', 2}},
    {u"<<>", {'<', op('<', '>')}},
    {u"->", {'-', '>'}},
    {u"!!=", {'!', op('!', '=')}},
    {u"===", {op('=', '='), '='}},
    {u"^~\\[]", {10, 10, 10, 10, 10}},
    {u"\u20AC", {10}},
    // U+033D has 0x3D ('=') as its low byte: it must not pair with '='.
    {u"=\u033D", {'=', 10}},
    {std::u16string(u"a\0b", 3), {2, 10, 2}},
};

// Letters and digits as they are, every other character by its name: "aLessGreaterb", "EqualsU033D".
std::string operatorName(const OperatorCase& c) {
    // GoogleTest accepts only letters, digits and underscores in a test name, so punctuation needs
    // a spelling. The spellings must differ from one another, or two rows could end up with the
    // same name.
    static const std::pair<char16_t, const char*> names[] = {
        {u'?', "Question"},   {u',', "Comma"},       {u'(', "LeftParen"},    {u')', "RightParen"}, {u'.', "Dot"},
        {u'=', "Equals"},     {u'*', "Star"},        {u'<', "Less"},         {u'>', "Greater"},    {u'+', "Plus"},
        {u'&', "Amp"},        {u'|', "Bar"},         {u'-', "Minus"},        {u'/', "Slash"},      {u'!', "Bang"},
        {u';', "Semicolon"},  {u':', "Colon"},       {u'{', "LeftBrace"},    {u'}', "RightBrace"}, {u'$', "Dollar"},
        {u'#', "Hash"},       {u'%', "Percent"},     {u'@', "At"},           {u'^', "Caret"},      {u'~', "Tilde"},
        {u'\\', "Backslash"}, {u'[', "LeftBracket"}, {u']', "RightBracket"}, {u'\0', "Nul"},
    };
    std::string name;
    for (char16_t ch : c.text) {
        if ((ch >= u'a' && ch <= u'z') || (ch >= u'A' && ch <= u'Z') || (ch >= u'0' && ch <= u'9')) {
            name += static_cast<char>(ch);
            continue;
        }
        // Stays null when the character is not in the list above, which selects the hexadecimal
        // form below.
        const char* spelt = nullptr;
        for (const auto& n : names) {
            if (n.first == ch) {
                spelt = n.second;
            }
        }
        if (spelt) {
            name += spelt;
        } else {
            // A UTF-16 unit needs at most four hex digits, so the longest result is "U", four
            // digits and the NUL: six of the eight bytes.
            char hex[8];
            std::snprintf(hex, sizeof hex, "U%04X", static_cast<unsigned>(ch));
            name += hex;
        }
    }
    return name;
}

// GoogleTest finds this by argument lookup, which is why it sits in the same namespace as the
// type. Without it a failure would show the raw bytes of the case.
void PrintTo(const OperatorCase& c, std::ostream* os) { *os << operatorName(c); }

class OperatorTable : public ::testing::TestWithParam<OperatorCase> {};

TEST_P(OperatorTable, Types) {
    const OperatorCase& c = GetParam();
    std::vector<std::uint32_t> wide;
    // Empty braces mean default options, the setting under which the table's types hold.
    for (const auto& t : scanWide(c.text, {})) {
        wide.push_back(t.second);
    }
    EXPECT_EQ(wide, c.types);
    // The row with an embedded NUL passes this check too, and the iterator pair keeps the NUL in
    // the 8-bit copy.
    if (asciiOnly(c.text)) {
        std::vector<std::uint32_t> narrow;
        for (const auto& t : scanNarrow(std::string(c.text.begin(), c.text.end()), {})) {
            narrow.push_back(t.second);
        }
        EXPECT_EQ(narrow, c.types);
    }
}

INSTANTIATE_TEST_SUITE_P(Operators, OperatorTable, ::testing::ValuesIn(operatorCases),
                         [](const auto& info) { return operatorName(info.param); });

// With all three slots cleared, a quote character is returned by itself under its own character
// code, and the text between two of them is scanned as ordinary words.
TEST(ScannerQuotes, DisabledSlotsMakeQuotesOperators) {
    std::u16string text = u"'a' \"b\" `c`";
    ZuScannerW s(text.data(), static_cast<std::uint32_t>(text.size()));
    s.quoteChars[0] = 0;
    s.quoteChars[1] = 0;
    s.quoteChars[2] = 0;
    Tokens expected = {{u"'", '\''}, {u"a", 2},   {u"'", '\''}, {u"\"", '"'}, {u"b", 2},
                       {u"\"", '"'}, {u"`", '`'}, {u"c", 2},    {u"`", '`'}};
    // The extra parentheses keep the comma between the template arguments from splitting the
    // macro's arguments.
    EXPECT_EQ((scanAll<ZuScannerW, ZuTokenW>(s, text.data(), 0)), expected);
}

// With both settings on, the comment must appear as a token of type 11 instead of vanishing.
TEST(ScannerQuotes, ReturnCommentsWinsOverSkip) {
    Options o;
    o.returnComments = true;
    o.skipComments = true;
    Tokens expected = {{u"a", 2}, {u"/*x*/", 11}};
    EXPECT_EQ(scanWide(u"a/*x*/", o), expected);
}

// Adds '<' and '>' as one more nesting pair. In "<a<'>'>> c" the depth goes to 1, then 2; the '>'
// inside the quotes does not count, and the last two bring it back to 0. All eight units form one
// token of type 3.
TEST(ScannerOptions, ExtraBracketPair) {
    std::u16string text = u"<a<'>'>> c";
    ZuScannerW s(text.data(), static_cast<std::uint32_t>(text.size()));
    s.extraOpen = u'<';
    s.extraClose = u'>';
    Tokens expected = {{u"<a<'>'>>", 3}, {u"c", 2}};
    EXPECT_EQ((scanAll<ZuScannerW, ZuTokenW>(s, text.data(), 0)), expected);
}

// A null pointer leaves the matching set as the constructor made it; the other pointers are
// NUL-terminated lists of characters.
struct CharSetCase {
    const char* name;
    const char16_t* identifierChars; // both sets
    // Characters that may begin a word but not continue it.
    const char16_t* startOnly;
    const char16_t* partOnly;
    // When given, words run on through blanks until one of these characters, so "DRIVER x=y"
    // yields the word "DRIVER x".
    const char16_t* delimiters;
    std::u16string text;
    Tokens expected;
};

// Start and part sets are separate: in "$a$" with '$' as start only, the second '$' ends the first
// word and begins another. A blank in the start set wins over skipping white space. In the pair
// row both characters share the high surrogate D83D, yet only the listed one joins the word, so
// sets must match whole characters and not single units.
const CharSetCase charSetCases[] = {
    {"identifier_chars", u"@", nullptr, nullptr, nullptr, u"@v@r x", {{u"@v@r", 2}, {u"x", 2}}},
    {"part_only", nullptr, nullptr, u"-", nullptr, u"-a-b", {{u"-", '-'}, {u"a-b", 2}}},
    {"start_only", nullptr, u"$", nullptr, nullptr, u"$a$", {{u"$a", 2}, {u"$", 2}}},
    {"blank_as_start", nullptr, u" ", nullptr, nullptr, u" a", {{u" a", 2}}},
    {"delimiters",
     nullptr,
     nullptr,
     nullptr,
     u";=",
     u" DRIVER x=y z;w",
     {{u"DRIVER x", 2}, {u"=", '='}, {u"y z", 2}, {u";", ';'}, {u"w", 2}}},
    {"pair_in_set",
     u"\U0001F600",
     nullptr,
     nullptr,
     nullptr,
     u"a\U0001F600 \U0001F601",
     {{u"a\U0001F600", 2}, {u"\U0001F601", 10}}},
};

class ScannerCharSets : public ::testing::TestWithParam<CharSetCase> {};

TEST_P(ScannerCharSets, Words) {
    const CharSetCase& c = GetParam();
    ZuScannerW s(c.text.data(), static_cast<std::uint32_t>(c.text.size()));
    // The sets must be filled before the first token is read. These calls return 0 on success;
    // ASSERT stops the case there, because a scan with a half-built set would only give misleading
    // differences.
    if (c.identifierChars) {
        ASSERT_EQ(s.addIdentifierChars(c.identifierChars), 0);
    }
    if (c.startOnly) {
        ASSERT_EQ(s.identStartChars.append(c.startOnly), 0);
    }
    if (c.partOnly) {
        ASSERT_EQ(s.identPartChars.append(c.partOnly), 0);
    }
    if (c.delimiters) {
        ASSERT_EQ(s.delimiterChars.set(c.delimiters), 0);
    }
    EXPECT_EQ((scanAll<ZuScannerW, ZuTokenW>(s, c.text.data(), 0)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Sets, ScannerCharSets, ::testing::ValuesIn(charSetCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Takes its error list handling from the base class, which the out-of-memory check below relies
// on.
class ScannerOom : public CurrentListTest {};

TEST_F(ScannerOom, CharSetKeepsItsContentWhenGrowingFails) {
    std::u16string text = u"@a";
    ZuScannerW s(text.data(), 2);
    ASSERT_EQ(s.addIdentifierChars(u"#"), 0);
    // From here the next allocation fails, so adding '@' cannot get the memory it needs. Normal
    // allocation is restored before the checks, which leaves just the one call running under
    // failure.
    zutest::zuFailAllocationAfter(0);
    EXPECT_EQ(s.addIdentifierChars(u"@"), 1);
    zutest::zuStopFailingAllocations();
    expectSingleOutOfMemory();
    // The failed call must leave the set usable with its earlier content: '#' is still there and
    // '@' was not added. The next check confirms it from the outside, as '@' is read as an
    // operator and not as the start of "@a".
    EXPECT_EQ(std::u16string(s.identStartChars.units, s.identStartChars.length), u"#");
    ZuTokenW t;
    EXPECT_EQ(s.nextToken(t), u'@');
}

// Once the end is reached, further calls keep returning the end token at the same place, here
// index 1. Only new text clears the flag; indexes then count from the start of that text, so "b"
// in "  b" is at 2.
TEST(ScannerState, EndIsStickyAndSetTextRestarts) {
    std::u16string text = u"a";
    ZuScannerW s(text.data(), 1);
    ZuTokenW t;
    EXPECT_EQ(s.nextToken(t), 2u);
    EXPECT_EQ(s.nextToken(t), 1u);
    EXPECT_EQ(s.atEnd, 1);
    EXPECT_EQ(s.nextToken(t), 1u);
    EXPECT_EQ(t.start, 1u);
    std::u16string other = u"  b";
    s.setText(other.data(), 3);
    EXPECT_EQ(s.atEnd, 0);
    EXPECT_EQ(s.nextToken(t), 2u);
    EXPECT_EQ(t.start, 2u);
    EXPECT_EQ(t.data, other.data() + 2);
}

// Covers three ways to give a text. A NUL-terminated one is measured, a view is read only up to
// its own length ("abc" with length 2 yields "ab"), and a null pointer counts as empty text,
// giving the end token on the first call.
TEST(ScannerState, NulTerminatedAndViewConstructors) {
    ZuScannerW fromText(u"x y");
    EXPECT_EQ(fromText.length, 3u);
    ZuSubStringW view(u"abc", 2);
    ZuScannerW fromView(view);
    ZuTokenW t;
    fromView.nextToken(t);
    EXPECT_EQ(std::u16string(t.data, t.length), u"ab");
    ZuScannerW none(nullptr);
    EXPECT_EQ(none.nextToken(t), 1u);
}

// One call of scanUntil with ';' as terminator, plus the token read after it.
struct UntilCase {
    const char* name;
    std::u16string text;
    // Not part of Options, so the two tests set it on the scanner themselves.
    std::uint32_t braceValueMode;
    Options options;
    std::u16string value;
    // 8 is a value and 0 an empty one, where the terminator comes first. 1 means the text ended
    // with nothing but blanks, and 4 is a brace value that was never closed.
    std::uint32_t type;
    std::uint32_t start;
    std::uint32_t nextType; // what nextToken reads afterwards
};

Options parenBrace() {
    Options o;
    o.paren = true;
    o.brace = true;
    return o;
}

// Blanks around a value are dropped, those inside are kept, and the terminator stays unread: "
// ;x" gives an empty value at index 2, and nextToken then returns ';'. With brace values on,
// "{a;b}}c};x" gives "{a;b}}c}", because "}}" stands for a brace inside the value and only the
// single one closes it. A brace that is not first has no such effect, so "x{a;b}" stops at "x{a".
const UntilCase untilCases[] = {
    {"terminator_first", u"  ;x", 0, {}, u"", 0, 2, ';'},
    {"trailing_blanks", u"abc  ;", 0, {}, u"abc", 8, 0, ';'},
    {"empty_text", u"", 0, {}, u"", 1, 0, 1},
    {"blanks_only", u"   ", 0, {}, u"", 1, 3, 1},
    {"no_terminator", u" abc ", 0, {}, u"abc", 8, 1, 1},
    {"inner_blanks_kept", u"a b\tc ;", 0, {}, u"a b\tc", 8, 0, ';'},
    {"quoted_terminator", u"a 'b;c' d;e", 0, {}, u"a 'b;c' d", 8, 0, ';'},
    {"doubled_quotes", u"'it''s;' ;", 0, {}, u"'it''s;'", 8, 0, ';'},
    {"unterminated_quote", u"x'a;b", 0, {}, u"x'a;b", 8, 0, 1},
    {"brace_value", u"{a;b}}c};x", 1, {}, u"{a;b}}c}", 8, 0, ';'},
    {"brace_value_unterminated", u"{a;b", 1, {}, u"{a;b", 4, 0, 1},
    {"brace_value_not_first", u"x{a;b}", 1, {}, u"x{a", 8, 0, ';'},
    {"brace_nesting", u"{a;{b;}} c;d", 0, parenBrace(), u"{a;{b;}} c", 8, 0, ';'},
    {"paren_nesting", u"f(a;b) ;", 0, parenBrace(), u"f(a;b)", 8, 0, ';'},
    {"paren_off", u"f(a;b)", 0, {}, u"f(a", 8, 0, ';'},
    {"pair_before_blanks", u"x\U0001F600 \u3000;", 0, {}, u"x\U0001F600", 8, 0, ';'},
};

class ScanUntil : public ::testing::TestWithParam<UntilCase> {};

// Shared by both scanners. The terminator has the text's own unit type, so the same checks run
// with u';' and with ';'.
template <class Scanner, class Token, class Unit>
void checkUntil(Scanner& s, const UntilCase& c, const Unit* text, Unit terminator) {
    Token t;
    EXPECT_EQ(s.scanUntil(t, terminator), c.type);
    EXPECT_EQ(t.type, c.type);
    EXPECT_EQ(t.start, c.start);
    EXPECT_EQ(t.data, text + c.start);
    std::u16string got;
    for (std::uint32_t i = 0; i < t.length; ++i) {
        got += char16_t(static_cast<std::make_unsigned_t<Unit>>(t.data[i]));
    }
    EXPECT_EQ(got, c.value);
    Token next;
    // A further read proves where scanUntil stopped: at the terminator, which is not consumed, or
    // at the end of the text.
    EXPECT_EQ(s.nextToken(next), c.nextType);
}

TEST_P(ScanUntil, Wide) {
    const UntilCase& c = GetParam();
    ZuScannerW s(c.text.data(), static_cast<std::uint32_t>(c.text.size()));
    apply(s, c.options);
    s.braceValueMode = c.braceValueMode;
    checkUntil<ZuScannerW, ZuTokenW>(s, c, c.text.data(), u';');
}

TEST_P(ScanUntil, Narrow) {
    const UntilCase& c = GetParam();
    if (!asciiOnly(c.text)) {
        GTEST_SKIP() << "UTF-16 only";
    }
    std::string text(c.text.begin(), c.text.end());
    ZuScanner s(ZuSubString(text.data(), static_cast<std::uint32_t>(text.size())));
    apply(s, c.options);
    s.braceValueMode = c.braceValueMode;
    checkUntil<ZuScanner, ZuToken>(s, c, text.data(), ';');
}

INSTANTIATE_TEST_SUITE_P(Values, ScanUntil, ::testing::ValuesIn(untilCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The scanner reads one token first; the phrase match then tries to extend that token over the
// words that follow.
struct PhraseCase {
    const char* name;
    std::u16string text;
    std::u16string phrases; // NUL-separated, ended by an empty phrase
    int result;
    // Keeps the spelling and blanks of the text, not those of the phrase: "ORDER \t BY" stays as
    // written. Without a match it is the first word, unchanged.
    std::u16string widened; // the first token afterwards
    std::u16string next; // the token read after the call
};

// Lengths are explicit because a plain literal would stop at its first NUL: "GROUP BY" and "ORDER
// BY" with one NUL each make 18. The string's own terminating NUL then supplies the empty phrase
// that ends the list. Order matters: "FOR UPDATE" stands before "FOR UPDATE OF" and matches first,
// so "of" is left as the next token.
const PhraseCase phraseCases[] = {
    {"order_by", u"order by x", std::u16string(u"GROUP BY\0ORDER BY\0", 18), 1, u"order by", u"x"},
    {"group_by_first", u"Group By", std::u16string(u"GROUP BY\0ORDER BY\0", 18), 1, u"Group By", u""},
    {"blanks_between", u"ORDER \t BY", std::u16string(u"ORDER BY\0", 9), 1, u"ORDER \t BY", u""},
    {"second_word_differs", u"order x", std::u16string(u"ORDER BY\0", 9), 0, u"order", u"x"},
    {"longer_word", u"order byx", std::u16string(u"ORDER BY\0", 9), 0, u"order", u"byx"},
    {"text_ends", u"order", std::u16string(u"ORDER BY\0", 9), 0, u"order", u""},
    {"three_words", u"for update of t", std::u16string(u"FOR UPDATE\0FOR UPDATE OF\0", 25), 1, u"for update", u"of"},
    {"first_word_differs", u"select a", std::u16string(u"ORDER BY\0", 9), 0, u"select", u"a"},
    {"empty_list", u"order by", std::u16string(u"\0", 1), 0, u"order", u"by"},
};

class MatchPhrase : public ::testing::TestWithParam<PhraseCase> {};

TEST_P(MatchPhrase, WidensOrRestores) {
    const PhraseCase& c = GetParam();
    ZuScannerW s(c.text.data(), static_cast<std::uint32_t>(c.text.size()));
    ZuTokenW t;
    // Must come before the match, which starts from a token already read and not from the text
    // itself.
    s.nextToken(t);
    std::uint32_t before = s.position;
    EXPECT_EQ(s.matchAnyPhrase(t, c.phrases.data()), c.result);
    EXPECT_EQ(std::u16string(t.data, t.length), c.widened);
    if (!c.result) {
        // A failed match may have read ahead to compare words, so it has to put the position back;
        // otherwise the next token would be lost.
        EXPECT_EQ(s.position, before);
    }
    ZuTokenW next;
    s.nextToken(next);
    EXPECT_EQ(std::u16string(next.data, next.length), c.next);
}

INSTANTIATE_TEST_SUITE_P(Phrases, MatchPhrase, ::testing::ValuesIn(phraseCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MatchPhraseSingle, NulTerminatedForm) {
    std::u16string text = u"where current of c1";
    ZuScannerW s(text.data(), static_cast<std::uint32_t>(text.size()));
    ZuTokenW t;
    s.nextToken(t);
    EXPECT_EQ(s.matchPhrase(t, u"WHERE CURRENT OF"), 1);
    // "where current of" is 5 + 1 + 7 + 1 + 2 = 16 units. The widened token keeps its start and
    // its word type.
    EXPECT_EQ(t.length, 16u);
    EXPECT_EQ(t.start, 0u);
    EXPECT_EQ(t.type, 2u);
}

// 8-bit text: characters are stepped whole in the scanner's mode.
struct NarrowCase {
    const char* name;
    std::string text;
    ZuCharSetMode mode;
    // Token bytes as they stand in the text, not widened, so that multi-byte characters can be
    // compared directly.
    std::vector<std::pair<std::string, std::uint32_t>> expected;
};

// Some literals are split because a hex escape takes every hex digit after it: "\x80a" would be a
// single escape. A sequence cut short is given up byte by byte, so "\xE2\x82" at the end makes two
// unknown tokens of one byte each.
const NarrowCase narrowCases[] = {
    {"utf8_letters", "\xC3\xA9t\xC3\xA9 'x'", ZuCharSetUtf8, {{"\xC3\xA9t\xC3\xA9", 2}, {"'x'", 3}}},
    {"utf8_four_bytes",
     "a\xF0\x9F\x98\x80"
     "b",
     ZuCharSetUtf8,
     {{"a\xF0\x9F\x98\x80"
       "b",
       2}}},
    // A lead byte without its continuation bytes is one unknown byte and takes nothing after it.
    {"utf8_lone_lead_keeps_quote", "\xC3'x'", ZuCharSetUtf8, {{"\xC3", 10}, {"'x'", 3}}},
    {"utf8_lone_leads_keep_ascii",
     "\xF0"
     "a}\xE0;\xC1",
     ZuCharSetUtf8,
     {{"\xF0", 10}, {"a", 2}, {"}", '}'}, {"\xE0", 10}, {";", ';'}, {"\xC1", 10}}},
    {"utf8_cut_at_end", "a \xE2\x82", ZuCharSetUtf8, {{"a", 2}, {"\xE2", 10}, {"\x82", 10}}},
    {"utf8_stray_continuation",
     "\x80"
     "a",
     ZuCharSetUtf8,
     {{"\x80", 10}, {"a", 2}}},
    {"ansi_single_bytes", "\xE9t", ZuCharSetAnsi, {{"\xE9", 10}, {"t", 2}}},
};

class NarrowScan : public ::testing::TestWithParam<NarrowCase> {};

TEST_P(NarrowScan, Tokens) {
    const NarrowCase& c = GetParam();
    // Starts without a text, so the case also covers giving text and mode together through
    // setText.
    ZuScanner s;
    s.setText(c.text.data(), static_cast<std::uint32_t>(c.text.size()), c.mode);
    std::vector<std::pair<std::string, std::uint32_t>> got;
    for (;;) {
        ZuToken t;
        if (s.nextToken(t) == ZuTokenEnd) {
            break;
        }
        // Each token carries the mode of its scanner, so its bytes can be interpreted without
        // going back to the scanner.
        EXPECT_EQ(t.charSetMode, c.mode);
        got.emplace_back(std::string(t.data, t.length), t.type);
    }
    EXPECT_EQ(got, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Modes, NarrowScan, ::testing::ValuesIn(narrowCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Both comparisons ignore case but need equal lengths. The counted form looks at the first 6
// characters of "selectx" and matches, while "sel" with 3 does not, so a prefix of the token is
// not enough.
TEST(NarrowToken, EqualsNoCase) {
    std::string text = "Select x";
    ZuScanner s(ZuSubString(text.data(), static_cast<std::uint32_t>(text.size())));
    ZuToken t;
    s.nextToken(t);
    EXPECT_EQ(t.equalsNoCase("SELECT"), 1);
    EXPECT_EQ(t.equalsNoCase("SELECTX"), 0);
    EXPECT_EQ(t.equalsNoCaseN("selectx", 6), 1);
    EXPECT_EQ(t.equalsNoCaseN("sel", 3), 0);
}

// The length comes from the first byte alone: continuation bytes such as 0xBF count as 1, and even
// 0xFF counts as 4. Whether the following bytes really belong to the character is a separate
// matter, covered by the lone lead bytes in narrowCases. In ANSI mode 0x81 is a single byte.
TEST(LeadBytes, Utf8LeadsAndAnsiSingles) {
    EXPECT_EQ(zuScanCharLen(0x41, ZuCharSetUtf8), 1u);
    EXPECT_EQ(zuScanCharLen(0xBF, ZuCharSetUtf8), 1u);
    EXPECT_EQ(zuScanCharLen(0xC2, ZuCharSetUtf8), 2u);
    EXPECT_EQ(zuScanCharLen(0xE2, ZuCharSetUtf8), 3u);
    EXPECT_EQ(zuScanCharLen(0xF0, ZuCharSetUtf8), 4u);
    EXPECT_EQ(zuScanCharLen(0xFF, ZuCharSetUtf8), 4u);
    EXPECT_EQ(zuScanCharLen(0x81, ZuCharSetAnsi), 1u);
}
} // namespace

namespace {
// The scanner answers ASCII classes from its own table; they must be ICU's answers.
TEST(ScannerClasses, AsciiAgreesWithIcu) {
    for (char16_t c = 1; c < 128; ++c) {
        // A quote character opens a quoted token, so its result says nothing about character
        // classes.
        if (c == '\'' || c == '"' || c == '`') {
            continue;
        }
        char16_t text[1] = {c};
        // Each character is scanned as a whole text of its own, so the type of the first token
        // reveals its class.
        ZuScannerW s(text, 1);
        ZuTokenW t;
        std::uint32_t type = s.nextToken(t);
        if (u_isWhitespace(c)) {
            // White space is skipped, so a text of one blank gives the end token at once.
            EXPECT_EQ(type, 1u) << int(c);
        } else if (u_isalpha(c) || c == '_') {
            EXPECT_EQ(type, 2u) << int(c);
        } else if (u_isdigit(c)) {
            EXPECT_EQ(type, 5u) << int(c);
        } else {
            // Everything else, control characters included, must be neither blank, word nor
            // number, and must still be returned as a token of one unit. The streamed number names
            // the character on failure.
            EXPECT_NE(type, 1u) << int(c);
            EXPECT_NE(type, 2u) << int(c);
            EXPECT_NE(type, 5u) << int(c);
            EXPECT_EQ(t.length, 1u) << int(c);
        }
    }
}
} // namespace

namespace {
// ---- replacing tokens in an editable string ---------------------------------------------

struct ReplaceCase {
    const char* name;
    std::u16string source;
    // Compared with the whole token text; the first token equal to it is replaced.
    std::u16string word; // the token to replace
    std::u16string replacement;
    std::u16string expected;
    Tokens after; // what the scanner reads after the replacement
};

// Combines the error list fixture with table parameters, so the test can also check that an edit
// recorded no error.
class ReplaceToken : public CurrentListTest, public ::testing::WithParamInterface<ReplaceCase> {};

TEST_P(ReplaceToken, EditsTheSourceAndScansOn) {
    const ReplaceCase& c = GetParam();
    ZuStringW source;
    ASSERT_EQ(source.assign(c.source.data(), std::uint32_t(c.source.size())), 0);
    // Built on the string object itself, which the scanner remembers as its source; replaceToken
    // needs it to edit the text.
    ZuScannerW s(source);
    EXPECT_EQ(s.source, &source);
    ZuTokenW t;
    while (s.nextToken(t) != ZuTokenEnd && std::u16string(t.data, t.length) != c.word) {
    }
    // The loop above also stops at the end of the text, so this rejects a row whose word does not
    // occur before anything is edited.
    ASSERT_NE(t.type, std::uint32_t(ZuTokenEnd));
    ASSERT_EQ(s.replaceToken(t, ZuSubStringW(c.replacement.data(), std::uint32_t(c.replacement.size()))), 0);
    EXPECT_EQ(std::u16string(source.data, source.length), c.expected);
    // An edit can move or resize the string's buffer, so the scanner must take over the new
    // address and length; otherwise it would go on reading the old text.
    EXPECT_EQ(s.text, source.data);
    EXPECT_EQ(s.length, source.length);
    Tokens rest;
    // Scanning resumes after the replacement, not inside it. In the first row "a" at index 7
    // becomes the ten units "col1, col2", so reading goes on at 17 and "col1" is not returned as a
    // token. Later tokens must point into the edited text.
    while (s.nextToken(t) != ZuTokenEnd) {
        rest.emplace_back(std::u16string(t.data, t.length), t.type);
        EXPECT_EQ(t.data, source.data + t.start);
    }
    EXPECT_EQ(rest, c.after);
    EXPECT_EQ(list.count, 0u);
}

// Covers growing, shrinking, deleting, replacing the last token and surrogate pairs on both sides.
// Deleting removes the token only, so both blanks around it remain and "a junk b" becomes "a  b".
const ReplaceCase replaceCases[] = {
    {"longer", u"SELECT a FROM t", u"a", u"col1, col2", u"SELECT col1, col2 FROM t", {{u"FROM", 2}, {u"t", 2}}},
    {"shorter", u"SELECT abcdef FROM t", u"abcdef", u"x", u"SELECT x FROM t", {{u"FROM", 2}, {u"t", 2}}},
    {"deleted", u"a junk b", u"junk", u"", u"a  b", {{u"b", 2}}},
    {"lastToken", u"x = ?", u"?", u"'v'", u"x = 'v'", {}},
    {"pairsKept", u"\xD83D\xDE00 ? z", u"?", u"\xD83D\xDE01", u"\xD83D\xDE00 \xD83D\xDE01 z", {{u"z", 2}}},
};

INSTANTIATE_TEST_SUITE_P(Editable, ReplaceToken, ::testing::ValuesIn(replaceCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Without a string object behind the text, replaceToken returns 1 and leaves the position at 1,
// just after "a".
TEST(ReplaceTokenState, APlainTextHasNoSourceToEdit) {
    const char16_t text[] = u"a b";
    ZuScannerW s(text, 3);
    ZuTokenW t;
    s.nextToken(t);
    EXPECT_EQ(s.replaceToken(t, ZuSubStringW(u"z")), 1);
    EXPECT_EQ(s.position, 1u);
    ZuStringW editable;
    ASSERT_EQ(editable.assign(u"q"), 0);
    ZuScannerW e(editable);
    e.setText(text, 3); // a new plain text drops the source
    EXPECT_EQ(e.source, nullptr);
}

TEST(ReplaceTokenState, ABorrowedSourceThatCannotGrowReports2716) {
    ZuErrorList list;
    // Makes this list the one that receives errors; popCurrent at the end of the test undoes it.
    list.pushCurrent();
    char16_t buffer[4] = {u'a', u' ', u'b', 0};
    ZuStringW source;
    // The string uses the caller's buffer of 4 units, 3 of them text, instead of memory of its
    // own. Replacing "a" by "longer" needs 8 units of text, which cannot fit, so the edit must
    // fail.
    source.borrow(buffer, 4, 3);
    ZuScannerW s(source);
    s.parenNesting = 1;
    ZuTokenW t;
    s.nextToken(t);
    EXPECT_EQ(s.replaceToken(t, ZuSubStringW(u"longer")), 1);
    ASSERT_EQ(list.count, 1u);
    EXPECT_EQ(list.at(0)->messageNumber, ZuMsgBufferCannotGrow);
    // After the failed edit the scan goes on as if nothing had been tried, and "b" is the next
    // word.
    EXPECT_EQ(s.nextToken(t), 2u);
    EXPECT_EQ(std::u16string(t.data, t.length), u"b");
    list.popCurrent();
}
} // namespace
