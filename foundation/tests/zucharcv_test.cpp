#include "zucharcv.h"
#include "zuresour.h"
#include "zustring.h"
#include "zutesthelp.h"

#include <unicode/ucnv.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cctype>
#include <cstring>
#include <dlfcn.h>
#include <map>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// Code pages of table 1 that name character sets ICU 72 has no converter for (mostly the
// national ISO 646 variants, teletext, HP and Ventura sets, and the EBCDIC national sets
// of the IANA registry). Preparing one posts 2739.
// clang-format off
const std::set<std::uint32_t> unavailableInIcu72 = {
    14, 15, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 31, 32, 33, 34, 35, 41, 42, 43, 44, 45, 46, 47,
    48, 49, 50, 51, 52, 53, 54, 55, 56, 58, 59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 69, 70, 71, 72, 73,
    74, 75, 76, 77, 78, 79, 80, 83, 86, 87, 88, 89, 90, 91, 92, 93, 94, 95, 96, 97, 98, 99, 100, 101,
    102, 112, 115, 116, 117, 118, 119, 1002, 1003, 1004, 1005, 1006, 1007, 1008, 1009, 1010, 2000,
    2001, 2002, 2003, 2006, 2007, 2008, 2012, 2014, 2015, 2017, 2018, 2019, 2020, 2021, 2022, 2023,
    2029, 2031, 2032, 2036, 2042, 2057, 2058, 2059, 2060, 2061, 2064, 2065, 2066, 2067, 2068, 2069,
    2070, 2071, 2072, 2073, 2074, 2075, 2076, 2077, 2078, 2079, 2080, 2081, 2082, 2083, 2090, 2103,
    2104, 2105, 2106, 2107, 2108, 2260, 2000004396};
// clang-format on

std::u16string state(const ZuError* e) { return std::u16string(e->sqlState); }
std::u16string param(const ZuError* e, std::uint32_t i) {
    const char16_t* p = e->param(i);
    return p ? std::u16string(p) : std::u16string();
}

std::string lower(const char* s) {
    std::string r(s);
    for (char& c : r) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return r;
}

template <typename Row> const Row* rowsOf(ZuCodePageTable t, std::size_t* n) {
    return static_cast<const Row*>(codePageTable(t, n));
}

bool opensInIcu(std::uint32_t id, UErrorCode* why = nullptr) {
    UErrorCode err = U_ZERO_ERROR;
    UConverter* c = ucnv_open(ianaNameOf(id), &err);
    if (c) {
        ucnv_close(c);
    }
    if (why) {
        *why = err;
    }
    return U_SUCCESS(err);
}

// ---------------------------------------------------------------------------------------
// Tables

TEST(CodePageTables, SortedOnTheirFirstColumn) {
    std::size_t n = 0;
    for (ZuCodePageTable t : {ZuCodePageTable::IcuNames, ZuCodePageTable::PreferredNameOfId}) {
        const ZuCodePageName* rows = rowsOf<ZuCodePageName>(t, &n);
        for (std::size_t i = 1; i < n; ++i) {
            EXPECT_LT(rows[i - 1].id, rows[i].id) << int(t) << " row " << i;
        }
    }
    for (ZuCodePageTable t : {ZuCodePageTable::Names, ZuCodePageTable::PreferredNames}) {
        const ZuNamedCodePage* rows = rowsOf<ZuNamedCodePage>(t, &n);
        for (std::size_t i = 1; i < n; ++i) {
            EXPECT_LT(lower(rows[i - 1].name), lower(rows[i].name)) << int(t) << " row " << i;
        }
    }
    for (ZuCodePageTable t : {ZuCodePageTable::AppCodePages, ZuCodePageTable::WindowsCodePages}) {
        const ZuNumberedCodePage* rows = rowsOf<ZuNumberedCodePage>(t, &n);
        for (std::size_t i = 1; i < n; ++i) {
            EXPECT_LT(rows[i - 1].number, rows[i].number) << int(t) << " row " << i;
        }
    }
}

// The lookups halve the sorted tables: each reaches every row, the first and the last among
// them. A name of the preferred table reads as its code page there, before table 2.
TEST(CodePageTables, EveryRowIsFoundByItsKey) {
    std::size_t n = 0;
    const ZuCodePageName* icu = rowsOf<ZuCodePageName>(ZuCodePageTable::IcuNames, &n);
    for (std::size_t i = 0; i < n; ++i) {
        const char* name = ianaNameOf(icu[i].id);
        ASSERT_NE(name, nullptr) << icu[i].id;
        EXPECT_STREQ(name, icu[i].name) << icu[i].id;
    }
    std::map<std::string, std::uint32_t> preferredIds;
    const ZuNamedCodePage* preferred = rowsOf<ZuNamedCodePage>(ZuCodePageTable::PreferredNames, &n);
    for (std::size_t i = 0; i < n; ++i) {
        preferredIds[lower(preferred[i].name)] = preferred[i].id;
        EXPECT_EQ(codePageFromName(preferred[i].name), preferred[i].id) << preferred[i].name;
    }
    const ZuNamedCodePage* names = rowsOf<ZuNamedCodePage>(ZuCodePageTable::Names, &n);
    for (std::size_t i = 0; i < n; ++i) {
        auto first = preferredIds.find(lower(names[i].name));
        EXPECT_EQ(codePageFromName(names[i].name), first != preferredIds.end() ? first->second : names[i].id)
            << names[i].name;
    }
    const ZuCodePageName* written = rowsOf<ZuCodePageName>(ZuCodePageTable::PreferredNameOfId, &n);
    for (std::size_t i = 0; i < n; ++i) {
        const char* name = preferredCharsetName(written[i].id);
        ASSERT_NE(name, nullptr) << written[i].id;
        EXPECT_STREQ(name, written[i].name) << written[i].id;
    }
    const ZuNumberedCodePage* app = rowsOf<ZuNumberedCodePage>(ZuCodePageTable::AppCodePages, &n);
    for (std::size_t i = 0; i < n; ++i) {
        EXPECT_EQ(codePageFromAppCodePage(app[i].number), app[i].id) << app[i].number;
    }
    const ZuNumberedCodePage* windows = rowsOf<ZuNumberedCodePage>(ZuCodePageTable::WindowsCodePages, &n);
    for (std::size_t i = 0; i < n; ++i) {
        EXPECT_EQ(codePageFromWindows(std::uint32_t(windows[i].number)), windows[i].id) << windows[i].number;
    }
}

TEST(CodePageTables, EveryIcuNameOpensOrIsKnownUnavailable) {
    std::size_t n = 0;
    const ZuCodePageName* rows = rowsOf<ZuCodePageName>(ZuCodePageTable::IcuNames, &n);
    std::size_t unavailable = 0;
    for (std::size_t i = 0; i < n; ++i) {
        UErrorCode err = U_ZERO_ERROR;
        bool opens = opensInIcu(rows[i].id, &err);
        if (unavailableInIcu72.count(rows[i].id)) {
            ++unavailable;
            EXPECT_EQ(err, U_FILE_ACCESS_ERROR) << rows[i].id << " " << rows[i].name;
        } else {
            EXPECT_TRUE(opens) << rows[i].id << " " << rows[i].name << " error " << err;
        }
    }
    EXPECT_EQ(unavailable, unavailableInIcu72.size());
}

// Ids that the other tables give out are all in table 1, and those of the preferred-name,
// AppCodePage and Windows tables (the ones settings and files actually name) all open.
TEST(CodePageTables, EveryIdOfTheOtherTablesIsInTableOne) {
    std::size_t n = 0;
    for (ZuCodePageTable t : {ZuCodePageTable::Names, ZuCodePageTable::PreferredNames}) {
        const ZuNamedCodePage* rows = rowsOf<ZuNamedCodePage>(t, &n);
        for (std::size_t i = 0; i < n; ++i) {
            EXPECT_NE(ianaNameOf(rows[i].id), nullptr) << rows[i].name;
        }
    }
    const ZuCodePageName* preferred = rowsOf<ZuCodePageName>(ZuCodePageTable::PreferredNameOfId, &n);
    for (std::size_t i = 0; i < n; ++i) {
        EXPECT_TRUE(opensInIcu(preferred[i].id)) << preferred[i].id;
        // The name written into a file reads back as the same code page.
        EXPECT_EQ(codePageFromName(preferred[i].name), preferred[i].id) << preferred[i].name;
    }
    for (ZuCodePageTable t : {ZuCodePageTable::AppCodePages, ZuCodePageTable::WindowsCodePages}) {
        const ZuNumberedCodePage* rows = rowsOf<ZuNumberedCodePage>(t, &n);
        for (std::size_t i = 0; i < n; ++i) {
            EXPECT_TRUE(opensInIcu(rows[i].id)) << int(t) << " number " << rows[i].number << " id " << rows[i].id;
        }
    }
}

struct NumberCase {
    bool windows;
    std::int64_t number;
    std::uint32_t id;
};
TEST(CodePageLookups, NumbersToIds) {
    const NumberCase cases[] = {
        {false, -1, zucp::Utf16},   {false, 0, zucp::UsAscii},   {false, 8, zucp::NoCodePage},
        {false, 6, zucp::ShiftJis}, {false, 874, 2000000038},    {false, 923, 111},
        {false, 1149, 2100},        {false, 1258, 2258},         {false, 1259, zucp::NoCodePage},
        {true, 65001, zucp::Utf8},  {true, 874, 2000000038},     {true, 1200, zucp::Utf16LE},
        {true, 28599, 12},          {true, 1, zucp::NoCodePage}, {true, 0xFFFFFFFF, zucp::NoCodePage},
    };
    for (const NumberCase& c : cases) {
        std::uint32_t got = c.windows ? codePageFromWindows(static_cast<std::uint32_t>(c.number))
                                      : codePageFromAppCodePage(static_cast<std::int32_t>(c.number));
        EXPECT_EQ(got, c.id) << c.windows << " " << c.number;
    }
}

struct NameCase {
    const char* name;
    std::uint32_t id;
};
TEST(CodePageLookups, NamesToIds) {
    const NameCase cases[] = {
        {"Shift_JIS", 17},
        {"shift_jis", 17},
        {"SHIFT_JIS", 17},
        {"utf-8", 106},
        {"latin1", 4},
        {"ISO-8859-1", 4},
        {"windows-1252", 2252},
        {"KS_C_5601", 2000000036},
        {"IBM-939", 2000000939},
        {"IBM-5035", 2000000939},
        {"windows-949", 2000000036},
        {"no-such-charset", zucp::UnknownName},
        {"", zucp::UnknownName},
    };
    for (const NameCase& c : cases) {
        EXPECT_EQ(codePageFromName(c.name), c.id) << c.name;
    }
    EXPECT_EQ(codePageFromName(nullptr), zucp::UnknownName);
}

TEST(CodePageLookups, PreferredAndIcuNames) {
    EXPECT_STREQ(preferredCharsetName(1015), "UTF-16LE"); // from table 1
    EXPECT_STREQ(preferredCharsetName(17), "Shift_JIS");
    EXPECT_STREQ(preferredCharsetName(2000000943), "IBM-943_P14A-2000");
    EXPECT_EQ(preferredCharsetName(5), std::string("iso-8859-2"));
    EXPECT_EQ(preferredCharsetName(999999), nullptr);
    EXPECT_STREQ(ianaNameOf(3), "ANSI_X3.4-1968");
    EXPECT_STREQ(ianaNameOf(2252), "windows-1252");
    EXPECT_STREQ(ianaNameOf(1014), "UTF-16LE");
    EXPECT_EQ(ianaNameOf(7777), nullptr);
    std::size_t v = 13;
    alignUp(v, 8);
    EXPECT_EQ(v, 16u);
    alignUp(v, 8);
    EXPECT_EQ(v, 16u);
}

// ---------------------------------------------------------------------------------------
// Length helpers

struct Utf8Case {
    const char* bytes;
    std::size_t length;
    std::size_t complete;
};
TEST(Utf8CompleteLength, DropsAnIncompleteLastSequence) {
    const Utf8Case cases[] = {
        {"", 0, 0},
        {"\xE2\x82", 2, 0},
        {"abcd\xE2\x82", 6, 4}, // a longer text is trimmed too
        {"abcd\xE2\x82\xAC", 7, 7},
        {"\xC3", 1, 0},
        {"\xC3\xA9", 2, 2},
        {"abc\xF0\x9F\x98", 6, 3},
        {"abc\xF0\x9F\x98\x80", 7, 7},
        {"abcdefgh\xF0", 9, 8},
        {"abc", 3, 3},
        {"\x82", 1, 0},
    };
    for (const Utf8Case& c : cases) {
        EXPECT_EQ(utf8CompleteLength(c.bytes, c.length), c.complete) << c.length;
    }
}

TEST(Utf16Helpers, SwapAndBoundedLength) {
    const char16_t source[] = u"\x0102\x0304\x0506\x0708\x090A\x0B0C";
    char16_t out[6];
    swapUtf16Bytes(out, source, 6);
    EXPECT_EQ(std::u16string(out, 6), u"\x0201\x0403\x0605\x0807\x0A09\x0C0B");
    swapUtf16Bytes(out, out, 6);
    EXPECT_EQ(std::u16string(out, 6), std::u16string(source, 6));
    EXPECT_EQ(strNLenW(u"abc", 10), 3u);
    EXPECT_EQ(strNLenW(u"abc", 2), 2u);
    EXPECT_EQ(strNLenW(nullptr, 2), 0u);
}

// ---------------------------------------------------------------------------------------
// Conversions through the context

class CharConverterTest : public CurrentListTest {
protected:
    void SetUp() override {
        CurrentListTest::SetUp();
        ASSERT_EQ(cv.open(31), 0);
    }
    std::string toMb(std::uint32_t id, const std::u16string& text, int expectResult = 0) {
        std::vector<char> out(text.size() * 4 + 8);
        std::size_t written = 0, read = 0;
        EXPECT_EQ(cv.fromUtf16(out.data(), out.size(), text.data(), text.size(), &written, &read, id, false),
                  expectResult);
        return std::string(out.data(), written);
    }
    std::u16string toWide(std::uint32_t id, const std::string& bytes) {
        std::vector<char16_t> out(bytes.size() + 8);
        std::size_t written = 0, read = 0;
        EXPECT_EQ(cv.toUtf16(out.data(), out.size(), bytes.data(), bytes.size(), &written, &read, id, false), 0);
        EXPECT_EQ(read, bytes.size());
        return std::u16string(out.data(), written);
    }
    void expectOnly(std::uint16_t message, const char16_t* sqlState) {
        ASSERT_EQ(list.count, 1u);
        EXPECT_EQ(list.at(0)->messageNumber, message);
        EXPECT_EQ(state(list.at(0)), sqlState);
    }
    ZuCharConverter cv;
};

TEST_F(CharConverterTest, AbcFromWindows1252IntoTwoBytes) {
    char out[2] = {'#', '#'};
    std::size_t written = 9, read = 9;
    EXPECT_EQ(cv.convert(out, 2, "abc", 3, &written, &read, zucp::Windows1252), 0);
    EXPECT_EQ(std::string(out, 2), "ab");
    EXPECT_EQ(written, 2u);
    EXPECT_EQ(read, 2u);
    expectOnly(ZuMsgConvTruncated, u"01004");
    EXPECT_TRUE(list.at(0)->isWarning());
}

// Texts of several thousand characters, so the pivot runs in more than one piece.
struct RoundTrip {
    std::uint32_t id;
    std::u16string text;
};
std::u16string repeat(const std::u16string& piece, std::size_t times) {
    std::u16string r;
    for (std::size_t i = 0; i < times; ++i) {
        r += piece;
    }
    return r;
}

TEST_F(CharConverterTest, RoundTripsThroughEachCodePage) {
    const RoundTrip cases[] = {
        {zucp::Utf8, repeat(u"ab\u00E9\u20AC\U0001F600\u4E00", 700)},
        {zucp::Utf16BE, repeat(u"x\u00E9\U0001F600", 900)},
        {zucp::Windows1252, repeat(u"Caf\u00E9 \u20AC\u2019", 600)},
        {zucp::ShiftJis, repeat(u"abc\u3042\u4E00\uFF71\u6F22\u5B57", 500)},
        {zucp::Latin1, repeat(u"\u00C0\u00FF\u00E9 plain", 500)},
    };
    for (const RoundTrip& c : cases) {
        std::string bytes = toMb(c.id, c.text);
        EXPECT_EQ(toWide(c.id, bytes), c.text) << c.id;
        if (c.id == zucp::Utf16BE) {
            continue;
        }
        // Any code page to UTF-8: the pivot (with the ASCII shortcut first) must agree
        // with the direct conversion of the UTF-16 text.
        std::string utf8 = toMb(zucp::Utf8, c.text);
        std::vector<char> out(utf8.size() + 1);
        std::size_t written = 0, read = 0;
        ASSERT_EQ(cv.convert(out.data(), out.size(), bytes.data(), static_cast<std::ptrdiff_t>(bytes.size()), &written,
                             &read, c.id),
                  0);
        EXPECT_EQ(std::string(out.data(), written), utf8) << c.id;
        EXPECT_EQ(read, bytes.size());
        // And between two code pages without the shortcut.
        std::vector<char> back(bytes.size() + 2);
        ASSERT_EQ(
            cv.convertBetween(back.data(), back.size(), utf8.data(), utf8.size(), &written, &read, zucp::Utf8, c.id),
            0);
        EXPECT_EQ(std::string(back.data(), written), bytes) << c.id;
    }
    EXPECT_EQ(list.count, 0u);
}

TEST_F(CharConverterTest, Utf16LeToUtf8CountsWhatWasRead) {
    const std::u16string text = u"a\u20AC\U0001F600b";
    struct Case {
        std::size_t size;
        std::size_t written;
        std::size_t readBytes;
        bool truncated;
    };
    const Case cases[] = {
        {16, 9, 10, false}, {9, 9, 10, true}, {8, 8, 8, true}, {7, 4, 4, true},
        {4, 4, 4, true},    {3, 1, 2, true},  {1, 1, 2, true},
    };
    for (const Case& c : cases) {
        list.clear();
        std::vector<char> out(c.size, '#');
        std::size_t written = 0, read = 0;
        EXPECT_EQ(cv.convert(out.data(), c.size, reinterpret_cast<const char*>(text.data()),
                             static_cast<std::ptrdiff_t>(text.size() * 2), &written, &read, zucp::Utf16LE),
                  0);
        EXPECT_EQ(written, c.written) << c.size;
        EXPECT_EQ(read, c.readBytes) << c.size;
        EXPECT_EQ(list.count, c.truncated ? 1u : 0u) << c.size;
        if (c.truncated && list.count) {
            EXPECT_EQ(list.at(0)->messageNumber, ZuMsgConvTruncated);
        }
    }
}

TEST_F(CharConverterTest, Utf8SourceIsCutOnACharacterBoundary) {
    const char text[] = "ab\xE2\x82\xAC"
                        "c";
    char out[4] = {'#', '#', '#', '#'};
    std::size_t written = 0, read = 0;
    EXPECT_EQ(cv.convert(out, 4, text, -1, &written, &read, zucp::Utf8), 0);
    EXPECT_EQ(written, 2u);
    EXPECT_EQ(read, 2u);
    EXPECT_EQ(out[2], '\0');
    expectOnly(ZuMsgConvTruncated, u"01004");
}

struct CutCase {
    std::uint32_t id;
    std::u16string text;
    std::size_t size; // bytes of the 8-bit destination
};
// A destination that ends inside a character: the warning, and an output that already
// ends on a whole character, so the complete-length has nothing left to trim.
TEST_F(CharConverterTest, CutMidCharacterWarnsAndEndsOnAWholeCharacter) {
    const CutCase cases[] = {
        {zucp::Utf8, u"ab\u20AC\u20AC", 6},
        {zucp::ShiftJis, u"a\u3042\u4E00\u3044", 4},
        {zucp::ShiftJis, u"\u4E00\u4E00\u4E00", 5},
        {18, u"a\u4E02\u3042", 5},
    };
    for (const CutCase& c : cases) {
        list.clear();
        std::string whole = toMb(c.id, c.text);
        ASSERT_GT(whole.size(), c.size);
        std::vector<char> out(c.size);
        std::size_t written = 0, read = 0;
        EXPECT_EQ(cv.fromUtf16(out.data(), c.size, c.text.data(), c.text.size(), &written, &read, c.id, false), 0);
        expectOnly(ZuMsgConvTruncated, u"01004");
        EXPECT_LT(written, c.size) << c.id;
        EXPECT_EQ(std::string(out.data(), written), whole.substr(0, written));
        UConverter* converter = nullptr;
        ASSERT_EQ(cv.prepare(c.id, &converter), 0);
        std::size_t complete = 0;
        if (c.id == zucp::Utf8) {
            complete = utf8CompleteLength(out.data(), written);
        } else {
            ASSERT_EQ(codePageCompleteLength(cv.leadByteCache, converter, c.id, out.data(), written, &complete), 0);
        }
        // The output decodes to a prefix of the text, with nothing replaced, and the read
        // count is exactly that prefix.
        std::u16string prefix = toWide(c.id, std::string(out.data(), complete));
        EXPECT_EQ(c.text.compare(0, prefix.size(), prefix), 0) << c.id << " " << complete;
        EXPECT_EQ(toMb(c.id, prefix).size(), complete) << c.id;
        EXPECT_EQ(complete, written) << c.id;
        EXPECT_EQ(read, prefix.size()) << c.id;
    }
}

// ---------------------------------------------------------------------------------------
// Cut conversions: every destination size, and a caller that resumes from the read count

// The reference conversion, straight through ICU into a buffer that always fits.
std::string encodeWithIcu(std::uint32_t id, const std::u16string& text) {
    UErrorCode err = U_ZERO_ERROR;
    UConverter* c = ucnv_open(ianaNameOf(id), &err);
    std::string out(text.size() * 4 + 16, '\0');
    std::int32_t n = ucnv_fromUChars(c, out.data(), static_cast<std::int32_t>(out.size()), text.data(),
                                     static_cast<std::int32_t>(text.size()), &err);
    ucnv_close(c);
    EXPECT_TRUE(U_SUCCESS(err)) << id;
    out.resize(U_SUCCESS(err) ? static_cast<std::size_t>(n) : 0);
    return out;
}

enum class CutPath { MbToMb, Pivot, FromUtf16, FromUtf16Swapped, ToUtf16, ToUtf16Swapped };

// The UTF-16 forms a UTF-16 target is written in, plain and byte-swapped.
constexpr std::uint32_t hostUtf16 = std::endian::native == std::endian::little ? zucp::Utf16LE : zucp::Utf16BE;
constexpr std::uint32_t swappedUtf16 = std::endian::native == std::endian::little ? zucp::Utf16BE : zucp::Utf16LE;

struct CutRow {
    CutPath path;
    std::uint32_t from; // source code page of the 8-bit paths
    std::uint32_t to; // for a UTF-16 target, the form its bytes are compared in
    std::u16string text;
};

std::ostream& operator<<(std::ostream& os, const CutRow& row) {
    static const char* const names[] = {"mb-to-mb",           "pivot",    "from-utf16",
                                        "from-utf16-swapped", "to-utf16", "to-utf16-swapped"};
    return os << names[int(row.path)] << " " << row.from << "->" << row.to << " (" << row.text.size() << " units)";
}

class CutConversionTest : public CharConverterTest {
protected:
    static constexpr std::size_t Guard = 8;

    // The source text of a row and, for every k, the source and target lengths of its first
    // k characters. Target lengths are bytes; sizes are given in units of the target.
    struct Layout {
        std::size_t unit = 1; // bytes of a target unit
        std::string bytes; // 8-bit paths
        std::u16string units; // UTF-16 paths, byte-swapped for the swapped one
        std::size_t length = 0; // bytes or units
        std::string full;
        std::vector<std::size_t> sourceBounds;
        std::vector<std::size_t> targetBounds;
        std::vector<std::size_t> unitStarts; // of each character in the row's text
    };

    static bool fromUtf16(const CutRow& row) {
        return row.path == CutPath::FromUtf16 || row.path == CutPath::FromUtf16Swapped;
    }
    static bool toUtf16(const CutRow& row) {
        return row.path == CutPath::ToUtf16 || row.path == CutPath::ToUtf16Swapped;
    }

    Layout layoutOf(const CutRow& row) {
        Layout l;
        l.unit = toUtf16(row) ? 2 : 1;
        l.full = encodeWithIcu(row.to, row.text);
        if (fromUtf16(row)) {
            l.units = row.text;
            if (row.path == CutPath::FromUtf16Swapped) {
                swapUtf16Bytes(l.units.data(), row.text.data(), row.text.size());
            }
            l.length = l.units.size();
        } else {
            l.bytes = encodeWithIcu(row.from, row.text);
            l.length = l.bytes.size();
        }
        l.sourceBounds.push_back(0);
        l.targetBounds.push_back(0);
        for (std::size_t i = 0; i < row.text.size();) {
            l.unitStarts.push_back(i);
            std::size_t n = U16_IS_LEAD(row.text[i]) && i + 1 < row.text.size() ? 2 : 1;
            std::u16string one = row.text.substr(i, n);
            i += n;
            l.sourceBounds.push_back(fromUtf16(row) ? i : l.sourceBounds.back() + encodeWithIcu(row.from, one).size());
            l.targetBounds.push_back(l.targetBounds.back() + encodeWithIcu(row.to, one).size());
        }
        l.unitStarts.push_back(row.text.size());
        // Stateless code pages only: the whole is the sum of its characters.
        EXPECT_EQ(l.sourceBounds.back(), l.length) << row;
        EXPECT_EQ(l.targetBounds.back(), l.full.size()) << row;
        return l;
    }

    struct Outcome {
        ZuConvStatus status = ZuConvStatus::Failed;
        int contextResult = -1; // -1: the path has no context entry for this pair
        std::string out;
        std::size_t read = 0;
    };

    // The primitive and, where the path has one, the context entry, from offset into size
    // units with guard units behind them; both must agree. The context's records stay in
    // the list.
    Outcome run(const CutRow& row, const Layout& l, std::size_t offset, std::size_t size) {
        Outcome o;
        UConverter* from = nullptr;
        UConverter* to = nullptr;
        if (!toUtf16(row)) {
            EXPECT_EQ(cv.prepare(row.to, &to), 0);
        }
        if (!fromUtf16(row)) {
            EXPECT_EQ(cv.prepare(row.from, &from), 0);
        }
        const char* bytes = l.bytes.data() + (fromUtf16(row) ? 0 : offset);
        const char16_t* units = l.units.data() + (fromUtf16(row) ? offset : 0);
        const std::size_t length = l.length - offset;
        const bool swap = row.path == CutPath::FromUtf16Swapped || row.path == CutPath::ToUtf16Swapped;
        std::vector<char> buffer(size + Guard, '#');
        std::vector<char16_t> wide(size + Guard, u'#');
        std::size_t written = 0;
        switch (row.path) {
        case CutPath::MbToMb:
            o.status = convertMbToMb(buffer.data(), size, bytes, length, &written, &o.read, from, to);
            break;
        case CutPath::Pivot:
            o.status = convertMbToMbPivot(buffer.data(), size, bytes, length, &written, &o.read, from, to);
            break;
        case CutPath::ToUtf16:
        case CutPath::ToUtf16Swapped:
            o.status = convertMbToUtf16(wide.data(), size, bytes, length, &written, &o.read, from, swap);
            break;
        default:
            o.status = convertUtf16ToMb(buffer.data(), size, units, length, &written, &o.read, to, swap);
            break;
        }
        if (toUtf16(row)) {
            for (std::size_t i = size; i < wide.size(); ++i) {
                EXPECT_EQ(wide[i], u'#') << row << " size " << size << " guard " << i - size;
            }
            if (written < size) {
                EXPECT_EQ(wide[written], 0) << row << " size " << size;
            }
            o.out.assign(reinterpret_cast<const char*>(wide.data()), written * 2);
        } else {
            for (std::size_t i = size; i < buffer.size(); ++i) {
                EXPECT_EQ(buffer[i], '#') << row << " size " << size << " guard " << i - size;
            }
            if (written < size) {
                EXPECT_EQ(buffer[written], '\0') << row << " size " << size;
            }
            o.out.assign(buffer.data(), written);
        }

        std::vector<char> again(size + Guard, '#');
        std::vector<char16_t> wideAgain(size + Guard, u'#');
        std::size_t written2 = 0, read2 = 0;
        std::string out2;
        switch (row.path) {
        case CutPath::MbToMb:
            if (row.to != zucp::Utf8) {
                return o;
            }
            o.contextResult =
                cv.convert(again.data(), size, bytes, static_cast<std::ptrdiff_t>(length), &written2, &read2, row.from);
            break;
        case CutPath::Pivot:
            o.contextResult = cv.convertBetween(again.data(), size, bytes, length, &written2, &read2, row.from, row.to);
            break;
        case CutPath::ToUtf16:
        case CutPath::ToUtf16Swapped:
            o.contextResult = cv.toUtf16(wideAgain.data(), size, bytes, length, &written2, &read2, row.from, swap);
            out2.assign(reinterpret_cast<const char*>(wideAgain.data()), written2 * 2);
            break;
        default:
            o.contextResult = cv.fromUtf16(again.data(), size, units, length, &written2, &read2, row.to, swap);
            break;
        }
        if (!toUtf16(row)) {
            out2.assign(again.data(), written2);
        }
        if (o.contextResult == 0) {
            EXPECT_EQ(out2, o.out) << row << " size " << size;
            EXPECT_EQ(read2, o.read) << row << " size " << size;
        }
        return o;
    }

    // Cut into size units: the longest prefix of whole characters, the read count of exactly
    // those characters, the truncation status and warning, and a caller that goes on from
    // the read count (once into room enough, and piece by piece into size units) ends with
    // the whole conversion.
    void checkCut(const CutRow& row, const Layout& l, std::size_t size, bool piecewise) {
        list.clear();
        Outcome o = run(row, l, 0, size);
        if (size == 0) {
            EXPECT_EQ(o.status, ZuConvStatus::Failed) << row;
            EXPECT_EQ(o.contextResult == -1 ? 1 : o.contextResult, 1) << row;
            if (o.contextResult != -1) {
                expectOnly(ZuMsgConvFailed, u"HY000");
            }
            return;
        }
        std::size_t k = 0;
        while (k + 1 < l.targetBounds.size() && l.targetBounds[k + 1] <= size * l.unit) {
            ++k;
        }
        const bool cut = l.targetBounds[k] < l.full.size();
        EXPECT_EQ(o.out.size(), l.targetBounds[k]) << row << " size " << size;
        EXPECT_EQ(o.out, l.full.substr(0, o.out.size())) << row << " size " << size;
        EXPECT_EQ(o.read, l.sourceBounds[k]) << row << " size " << size;
        EXPECT_EQ(o.status, cut ? ZuConvStatus::Truncated : ZuConvStatus::Complete) << row << " size " << size;
        if (o.contextResult != -1) {
            EXPECT_EQ(o.contextResult, 0) << row << " size " << size;
            if (cut) {
                expectOnly(ZuMsgConvTruncated, u"01004");
                EXPECT_TRUE(list.count && list.at(0)->isWarning());
            } else {
                EXPECT_EQ(list.count, 0u) << row << " size " << size;
            }
        }
        if (!cut || o.read > l.length) {
            return;
        }
        Outcome rest = run(row, l, o.read, l.full.size() / l.unit + 1);
        EXPECT_EQ(rest.status, ZuConvStatus::Complete) << row << " size " << size;
        EXPECT_EQ(o.out + rest.out, l.full) << row << " size " << size;
        EXPECT_EQ(o.read + rest.read, l.length) << row << " size " << size;
        if (!piecewise) {
            return;
        }
        std::string joined;
        std::size_t offset = 0;
        for (std::size_t pieces = 0; pieces <= l.full.size(); ++pieces) {
            Outcome piece = run(row, l, offset, size);
            joined += piece.out;
            offset += piece.read;
            if (piece.status != ZuConvStatus::Truncated || piece.out.empty() || offset > l.length) {
                break;
            }
        }
        EXPECT_EQ(joined, l.full) << row << " size " << size << " piece by piece";
        EXPECT_EQ(offset, l.length) << row << " size " << size << " piece by piece";
    }
};

TEST_F(CutConversionTest, EveryCutEndsOnACharacterAndResumesWithoutLoss) {
    const std::u16string latin = u"ab\u00E9\u20AC\u2019cd\u00FC";
    const std::u16string japanese = u"x\u65E5\u672Cy\u3042\uFF71z";
    const std::u16string supplementary = u"a\U0001F600\u00E9\u65E5b";
    const CutRow rows[] = {
        {CutPath::MbToMb, zucp::Windows1252, zucp::Utf8, u"\u00E9t\u00E9"},
        {CutPath::MbToMb, zucp::Windows1252, zucp::Utf8, latin},
        {CutPath::MbToMb, zucp::ShiftJis, zucp::Utf8, u"\u65E5\u65E5"},
        {CutPath::MbToMb, zucp::ShiftJis, zucp::Utf8, u"abcde" + japanese},
        {CutPath::MbToMb, zucp::Utf8, zucp::ShiftJis, japanese},
        {CutPath::MbToMb, zucp::Utf8, zucp::Windows1252, latin},
        {CutPath::Pivot, zucp::Windows1252, zucp::Utf8, u"\u00E9t\u00E9"},
        {CutPath::Pivot, zucp::Windows1252, zucp::Utf8, latin},
        {CutPath::Pivot, zucp::Utf8, zucp::ShiftJis, u"\u65E5\u65E5"},
        {CutPath::Pivot, zucp::Utf8, zucp::ShiftJis, japanese},
        {CutPath::Pivot, zucp::ShiftJis, zucp::Utf8, japanese},
        {CutPath::Pivot, zucp::Utf8, zucp::Windows1252, latin},
        {CutPath::FromUtf16, 0, zucp::Utf8, u"\u00E9t\u00E9"},
        {CutPath::FromUtf16, 0, zucp::Utf8, supplementary},
        {CutPath::FromUtf16, 0, zucp::ShiftJis, u"\u65E5\u65E5"},
        {CutPath::FromUtf16, 0, zucp::ShiftJis, japanese},
        {CutPath::FromUtf16, 0, zucp::Windows1252, latin},
        {CutPath::FromUtf16Swapped, 0, zucp::Utf8, supplementary},
        {CutPath::FromUtf16Swapped, 0, zucp::ShiftJis, japanese},
        {CutPath::ToUtf16, zucp::Utf8, hostUtf16, supplementary},
        {CutPath::ToUtf16, zucp::Utf8, hostUtf16, u"\U0001F600\U0001F600"},
        {CutPath::ToUtf16, 114, hostUtf16, supplementary}, // GB18030: four bytes for a pair
        {CutPath::ToUtf16, zucp::Windows1252, hostUtf16, latin},
        {CutPath::ToUtf16, zucp::ShiftJis, hostUtf16, japanese},
        {CutPath::ToUtf16Swapped, zucp::Utf8, swappedUtf16, supplementary},
        {CutPath::ToUtf16Swapped, zucp::Windows1252, swappedUtf16, latin},
        {CutPath::ToUtf16Swapped, zucp::ShiftJis, swappedUtf16, japanese},
        // Longer than the part of a UTF-16 target that is converted with offsets.
        {CutPath::ToUtf16, zucp::Utf8, hostUtf16, repeat(supplementary, 20)},
        {CutPath::ToUtf16Swapped, zucp::ShiftJis, swappedUtf16, repeat(japanese + u"\u30AB", 12)},
    };
    for (const CutRow& row : rows) {
        Layout l = layoutOf(row);
        for (std::size_t size = 0; size <= l.full.size() / l.unit + 1; ++size) {
            checkCut(row, l, size, size >= 4);
        }
        // Room to spare: the whole text in one go.
        checkCut(row, l, (l.length + 10) * 4 + l.full.size(), false);
    }
}

// A compressing code page gives more than one unit a byte: a target with room for what a
// unit a byte would give still ends on a whole character, with the read count of exactly
// what it holds, into UTF-8 and into UTF-16.
TEST_F(CutConversionTest, CompressedSourceOutgrowsAUnitAByte) {
    const std::uint32_t scsu = 1011;
    const std::u16string text = u"ab" + repeat(u"\U0001F600", 100);
    const std::string bytes = encodeWithIcu(scsu, text);
    const std::string full = encodeWithIcu(zucp::Utf8, text);
    ASSERT_LT(bytes.size(), text.size());
    UConverter* from = nullptr;
    UConverter* to = nullptr;
    ASSERT_EQ(cv.prepare(scsu, &from), 0);
    ASSERT_EQ(cv.prepare(zucp::Utf8, &to), 0);
    auto decoded = [&](std::size_t n) {
        UErrorCode err = U_ZERO_ERROR;
        UConverter* c = ucnv_open("SCSU", &err);
        std::u16string out(n * 2 + 4, u'\0');
        std::int32_t k = ucnv_toUChars(c, out.data(), static_cast<std::int32_t>(out.size()), bytes.data(),
                                       static_cast<std::int32_t>(n), &err);
        ucnv_close(c);
        out.resize(U_SUCCESS(err) ? static_cast<std::size_t>(k) : 0);
        return out;
    };
    // The pivot alone (below 0x80 this code page has tags, not ASCII), and the UTF-16 target
    // with a unit for every byte and one or two to spare, ending inside a surrogate pair.
    enum class Into { Pivot, Between, Utf16, ContextUtf16 };
    for (Into into : {Into::Pivot, Into::Between, Into::Utf16, Into::ContextUtf16}) {
        SCOPED_TRACE(int(into));
        list.clear();
        const bool wide = into == Into::Utf16 || into == Into::ContextUtf16;
        const std::size_t size = wide ? bytes.size() + 1 + bytes.size() % 2
                                      : (bytes.size() + 10) * static_cast<std::size_t>(ucnv_getMaxCharSize(to));
        const std::size_t perCharacter = wide ? 2 : 4;
        ASSERT_LT(size, wide ? text.size() : full.size());
        const std::size_t characters = (size - 2) / perCharacter;
        std::vector<char> out(size + Guard, '#');
        std::vector<char16_t> units(size + Guard, u'#');
        std::size_t written = 0, read = 0;
        switch (into) {
        case Into::Pivot:
            EXPECT_EQ(convertMbToMbPivot(out.data(), size, bytes.data(), bytes.size(), &written, &read, from, to),
                      ZuConvStatus::Truncated);
            break;
        case Into::Between:
            EXPECT_EQ(
                cv.convertBetween(out.data(), size, bytes.data(), bytes.size(), &written, &read, scsu, zucp::Utf8), 0);
            expectOnly(ZuMsgConvTruncated, u"01004");
            break;
        case Into::Utf16:
            EXPECT_EQ(convertMbToUtf16(units.data(), size, bytes.data(), bytes.size(), &written, &read, from, false),
                      ZuConvStatus::Truncated);
            break;
        case Into::ContextUtf16:
            EXPECT_EQ(cv.toUtf16(units.data(), size, bytes.data(), bytes.size(), &written, &read, scsu, false), 0);
            expectOnly(ZuMsgConvTruncated, u"01004");
            break;
        }
        EXPECT_EQ(written, 2 + perCharacter * characters);
        if (wide) {
            EXPECT_EQ(std::u16string(units.data(), written), text.substr(0, written));
            EXPECT_EQ(std::u16string(units.data() + size, Guard), std::u16string(Guard, u'#'));
        } else {
            EXPECT_EQ(std::string(out.data(), written), full.substr(0, written));
            EXPECT_EQ(std::string(out.data() + size, Guard), std::string(Guard, '#'));
        }
        EXPECT_EQ(decoded(read), text.substr(0, 2 + 2 * characters));
        EXPECT_EQ(decoded(read + 1), text.substr(0, 4 + 2 * characters));
    }
}

// Texts of several conversion pieces (UTF-16 pivot pieces, swap pieces), cut just before,
// at and after the points where one piece ends, a surrogate pair straddling some of them.
TEST_F(CutConversionTest, CutsAcrossConversionPieces) {
    const std::u16string pairs = u"ab" + repeat(u"a\U0001F600\u00E9", 1100);
    const CutRow rows[] = {
        {CutPath::Pivot, zucp::Windows1252, zucp::Utf8, repeat(u"ab\u00E9\u20AC", 1200)},
        {CutPath::Pivot, zucp::Utf8, zucp::ShiftJis, repeat(u"x\u65E5\u3042\uFF71", 1100)},
        {CutPath::MbToMb, zucp::ShiftJis, zucp::Utf8, repeat(u"\u65E5a\u3042", 1500)},
        {CutPath::Pivot, zucp::Utf8, 114, pairs}, // GB18030: four bytes for a pair
        {CutPath::MbToMb, 114, zucp::Utf8, pairs},
        {CutPath::FromUtf16, 0, zucp::Utf8, pairs},
        {CutPath::FromUtf16Swapped, 0, zucp::Utf8, pairs},
        {CutPath::FromUtf16Swapped, 0, zucp::ShiftJis, repeat(u"x\u65E5\u3042", 1100)},
        {CutPath::ToUtf16, zucp::Utf8, hostUtf16, pairs},
        {CutPath::ToUtf16Swapped, 114, swappedUtf16, pairs},
        {CutPath::ToUtf16, zucp::Windows1252, hostUtf16, repeat(u"ab\u00E9\u20AC", 1200)},
    };
    const std::size_t pieceEnds[] = {512, 1024, 1536, 2000, 4000};
    for (const CutRow& row : rows) {
        Layout l = layoutOf(row);
        std::set<std::size_t> sizes;
        for (std::size_t k = 0; k + 1 < l.unitStarts.size(); ++k) {
            for (std::size_t end : pieceEnds) {
                if (l.unitStarts[k] + 3 >= end && l.unitStarts[k] <= end + 3) {
                    for (std::size_t s = l.targetBounds[k] / l.unit - 3; s <= l.targetBounds[k] / l.unit + 4; ++s) {
                        sizes.insert(s);
                    }
                }
            }
        }
        for (std::size_t s = l.full.size() / l.unit - 6; s <= l.full.size() / l.unit + 1; ++s) {
            sizes.insert(s);
        }
        ASSERT_GT(sizes.size(), 20u) << row;
        for (std::size_t size : sizes) {
            checkCut(row, l, size, size >= 1000);
        }
    }
}

// The ASCII shortcut copies only bytes that the source reads and the target writes as the
// ASCII characters they look like. Where the low bytes are tags, escapes or shifts (SCSU,
// UTF-7, ISO-2022, HZ), EBCDIC, or controls a table moves, the text converts as ICU converts
// it, whole and cut at every size, and the read count is the source of what was written.
std::u16string decodeWithIcu(std::uint32_t id, const std::string& bytes) {
    UErrorCode err = U_ZERO_ERROR;
    UConverter* c = ucnv_open(ianaNameOf(id), &err);
    std::u16string out(bytes.size() * 2 + 16, u'\0');
    std::int32_t n = ucnv_toUChars(c, out.data(), static_cast<std::int32_t>(out.size()), bytes.data(),
                                   static_cast<std::int32_t>(bytes.size()), &err);
    ucnv_close(c);
    EXPECT_TRUE(U_SUCCESS(err)) << id;
    out.resize(U_SUCCESS(err) ? static_cast<std::size_t>(n) : 0);
    return out;
}

TEST_F(CharConverterTest, AsciiShortcutOnlyWhereLowBytesAreAscii) {
    const std::uint32_t scsu = 1011, utf7 = 1012, iso2022jp = 39, hz = 2085, ibm037 = 2028;
    struct Row {
        std::uint32_t from;
        std::uint32_t to;
        std::u16string text;
    };
    const Row rows[] = {
        {scsu, zucp::Utf8, u"\u041C\u043E\u0441\u043A\u0432\u0430 abc"}, // a window tag first
        {scsu, zucp::Utf8, u"ab\u3042\u3044\u3046 cd \U0001F600"},
        {utf7, zucp::Utf8, u"\u00E9t\u00E9 a+b"},
        {utf7, zucp::Utf8, u"x+y \u65E5\u672C"},
        {iso2022jp, zucp::Utf8, u"ab\u65E5\u672Ccd"},
        {hz, zucp::Utf8, u"a\u4E2D\u6587b~"},
        {ibm037, zucp::Utf8, u" .<(+|abc"},
        {zucp::ShiftJis, zucp::Utf8, u"ab\u001A\u001C\u007Fcd\u3042"}, // IBM's PC controls
        {zucp::Windows1252, zucp::Utf8, u"plain text \u00E9"},
        {zucp::Utf8, zucp::ShiftJis, u"a\u001Ab\u007F\u3042"},
        {zucp::Utf8, utf7, u"a+b~c\\d"},
        {zucp::Utf8, ibm037, u"abc .<"},
        {zucp::Utf8, zucp::Windows1252, u"plain text \u00E9"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.from << "->" << row.to);
        const std::string bytes = encodeWithIcu(row.from, row.text);
        const std::string expected = encodeWithIcu(row.to, row.text);
        ASSERT_LT(static_cast<unsigned char>(bytes[0]), 0x80u);
        UConverter* from = nullptr;
        UConverter* to = nullptr;
        ASSERT_EQ(cv.prepare(row.from, &from), 0);
        ASSERT_EQ(cv.prepare(row.to, &to), 0);
        const std::size_t last = row.to == zucp::Utf8 ? expected.size() + 1 : expected.size() + 8;
        for (std::size_t size = row.to == zucp::Utf8 ? 1 : last; size <= last; ++size) {
            list.clear();
            std::vector<char> out(size, '#');
            std::size_t written = 0, read = 0;
            const ZuConvStatus status =
                convertMbToMb(out.data(), size, bytes.data(), bytes.size(), &written, &read, from, to);
            const std::string got(out.data(), written);
            if (size >= expected.size()) {
                EXPECT_EQ(status, ZuConvStatus::Complete) << size;
                EXPECT_EQ(got, expected) << size;
                EXPECT_EQ(read, bytes.size()) << size;
            } else {
                EXPECT_EQ(status, ZuConvStatus::Truncated) << size;
                EXPECT_EQ(got, expected.substr(0, written)) << size;
                EXPECT_LT(read, bytes.size()) << size;
                // UTF-7 packs its characters into base64 across byte boundaries: no byte count
                // is the source of a prefix there.
                if (row.from != utf7 && read <= bytes.size()) {
                    EXPECT_EQ(encodeWithIcu(zucp::Utf8, decodeWithIcu(row.from, bytes.substr(0, read))), got) << size;
                }
            }
            if (row.to != zucp::Utf8) {
                continue;
            }
            std::vector<char> again(size, '#');
            std::size_t written2 = 0, read2 = 0;
            EXPECT_EQ(cv.convert(again.data(), size, bytes.data(), static_cast<std::ptrdiff_t>(bytes.size()), &written2,
                                 &read2, row.from),
                      0);
            EXPECT_EQ(std::string(again.data(), written2), got) << size;
            EXPECT_EQ(read2, read) << size;
        }
    }
}

struct LeadCase {
    std::uint32_t id;
    const char* bytes;
    std::size_t length;
    std::size_t complete;
};
TEST_F(CharConverterTest, CodePageCompleteLength) {
    const LeadCase cases[] = {
        {17, "\x88\xEA", 2, 2}, // the trail byte EA is also a lead byte
        {17, "\x88", 1, 0},
        {17, "a", 1, 1},
        {17, "a\x82\xA0\x88", 4, 3},
        {17, "\x82\xA0\x88\xEA", 4, 4},
        {17, "", 0, 0},
        {2252, "\xE9\xE9", 2, 2}, // single-byte: always complete
        {18, "a\x8F\xB0\xA1", 4, 4}, // EUC-JP three-byte character
        {18, "a\x8F\xB0", 3, 1},
        {18, "a\xA4\xA2", 3, 3},
    };
    for (const LeadCase& c : cases) {
        UConverter* converter = nullptr;
        ASSERT_EQ(cv.prepare(c.id, &converter), 0);
        std::size_t complete = 99;
        EXPECT_EQ(codePageCompleteLength(cv.leadByteCache, converter, c.id, c.bytes, c.length, &complete), 0);
        EXPECT_EQ(complete, c.complete) << c.id << " length " << c.length;
    }
    UConverter* converter = nullptr;
    ASSERT_EQ(cv.prepare(17, &converter), 0);
    std::size_t complete = 0;
    EXPECT_EQ(codePageCompleteLength(nullptr, converter, 17, "\x88\xEA", 2, &complete), 1);
    ASSERT_EQ(cv.prepare(39, &converter), 0); // ISO-2022-JP is stateful: no lead bytes
    EXPECT_EQ(codePageCompleteLength(cv.leadByteCache, converter, 39, "\x1B$B", 3, &complete), 1);
    EXPECT_EQ(list.count, 0u);
}

// Characters the target code page lacks, under each substitution mode.
struct ModeCase {
    std::uint32_t id;
    std::u16string text;
    std::int32_t mode;
    std::size_t written;
    int result;
    std::uint16_t message; // 0: none
    const char16_t* sqlState;
};
TEST_F(CharConverterTest, UnmappableCharactersUnderEachMode) {
    const ModeCase cases[] = {
        {zucp::Latin1, u"a\u4E00b", 0, 3, 0, 0, u""},
        {zucp::Latin1, u"a\u4E00b", 1, 3, 1, ZuMsgConvFailed, u"HY000"},
        {zucp::Latin1, u"a\u4E00b", 2, 3, 0, ZuMsgConvSubstituted, u"01000"},
        {zucp::Windows1252, u"\u0E01x", 0, 2, 0, 0, u""},
        {zucp::Windows1252, u"\u0E01x", 1, 2, 1, ZuMsgConvFailed, u"HY000"},
        {zucp::Windows1252, u"\u0E01x", 3, 2, 0, ZuMsgConvSubstituted, u"01000"},
        {zucp::ShiftJis, u"\u0E01\u3042", 0, 4, 0, 0, u""},
        {zucp::ShiftJis, u"\u0E01\u3042", 1, 4, 1, ZuMsgConvFailed, u"HY000"},
        {zucp::ShiftJis, u"\u0E01\u3042", 2, 4, 0, ZuMsgConvSubstituted, u"01000"},
    };
    for (const ModeCase& c : cases) {
        list.clear();
        cv.substitution.mode = c.mode;
        char out[16];
        std::size_t written = 0, read = 0;
        EXPECT_EQ(cv.fromUtf16(out, sizeof out, c.text.data(), c.text.size(), &written, &read, c.id, false), c.result)
            << c.id << " mode " << c.mode;
        if (c.message) {
            ASSERT_EQ(list.count, 1u) << c.id << " mode " << c.mode;
            EXPECT_EQ(list.at(0)->messageNumber, c.message);
            EXPECT_EQ(state(list.at(0)), c.sqlState);
        } else {
            EXPECT_EQ(list.count, 0u);
        }
        if (c.result == 0) {
            EXPECT_EQ(read, c.text.size());
            EXPECT_EQ(written, c.written);
        }
        EXPECT_EQ(cv.substitution.substituted, 0);
    }
    // Between two 8-bit code pages the target's substitution is reported the same way.
    list.clear();
    cv.substitution.mode = 2;
    char out[8];
    std::size_t written = 0, read = 0;
    EXPECT_EQ(cv.convertBetween(out, sizeof out, "\xE3\x81\x82z", 4, &written, &read, zucp::Utf8, zucp::Latin1), 0);
    expectOnly(ZuMsgConvSubstituted, u"01000");
    EXPECT_EQ(written, 2u);
    EXPECT_EQ(out[1], 'z');
}

TEST_F(CharConverterTest, SwappedSourceIsLeftAsTheCallerGaveIt) {
    std::u16string big = repeat(u"\u00E9a\u20AC", 400); // longer than one scratch piece
    std::u16string swapped(big.size(), 0);
    swapUtf16Bytes(swapped.data(), big.data(), big.size());
    const std::u16string before = swapped;
    std::vector<char> out(big.size() * 3 + 1);
    std::size_t written = 0, read = 0;
    ASSERT_EQ(
        cv.fromUtf16(out.data(), out.size(), swapped.data(), swapped.size(), &written, &read, zucp::Windows1252, true),
        0);
    EXPECT_EQ(swapped, before);
    EXPECT_EQ(std::string(out.data(), written), toMb(zucp::Windows1252, big));
    EXPECT_EQ(read, big.size());
    // A surrogate pair split between two scratch pieces survives.
    std::u16string pairs = repeat(u"a\U0001F600", 400);
    std::u16string swappedPairs(pairs.size(), 0);
    swapUtf16Bytes(swappedPairs.data(), pairs.data(), pairs.size());
    std::vector<char> utf8(pairs.size() * 3);
    ASSERT_EQ(cv.fromUtf16(utf8.data(), utf8.size(), swappedPairs.data(), swappedPairs.size(), &written, &read,
                           zucp::Utf8, true),
              0);
    EXPECT_EQ(std::string(utf8.data(), written), toMb(zucp::Utf8, pairs));
    // The way back swaps the written units.
    std::vector<char16_t> wide(pairs.size() + 1);
    std::string bytes = toMb(zucp::Utf8, pairs);
    ASSERT_EQ(cv.toUtf16(wide.data(), wide.size(), bytes.data(), bytes.size(), &written, &read, zucp::Utf8, true), 0);
    EXPECT_EQ(std::u16string(wide.data(), written), swappedPairs);
}

TEST_F(CharConverterTest, PrepareFailuresAndDefaults) {
    UConverter* c = nullptr;
    // An id unknown to table 1 opens ICU's default converter.
    ASSERT_EQ(cv.prepare(7777, &c), 0);
    UErrorCode err = U_ZERO_ERROR;
    UConverter* def = ucnv_open(nullptr, &err);
    EXPECT_STREQ(ucnv_getName(c, &err), ucnv_getName(def, &err));
    ucnv_close(def);
    UConverter* again = nullptr;
    ASSERT_EQ(cv.prepare(7777, &again), 0);
    EXPECT_EQ(again, c);
    EXPECT_EQ(list.count, 0u);

    EXPECT_EQ(cv.prepare(31, &c), 1); // NATS-SEFI: no ICU data
    expectOnly(ZuMsgConvNoData, u"HY000");
    EXPECT_EQ(param(list.at(0), 0), u"31");
    EXPECT_FALSE(list.at(0)->isWarning());

    list.clear();
    EXPECT_EQ(cv.prepareByName("no-such-converter", 17, &c), 1);
    expectOnly(ZuMsgConvNoData, u"HY000");
    EXPECT_EQ(param(list.at(0), 0), u"no-such-converter");

    list.clear();
    UConverter* byName = nullptr;
    ASSERT_EQ(cv.prepareByName("windows-1252xx", 12, &byName), 0); // the length counts
    ASSERT_EQ(cv.prepareByName("windows-1252", 12, &c), 0);
    EXPECT_EQ(c, byName);
    EXPECT_EQ(list.count, 0u);

    EXPECT_EQ(cv.minCharSize(zucp::Utf16LE), 2u);
    EXPECT_EQ(cv.minCharSize(zucp::ShiftJis), 1u);
    list.clear();
    EXPECT_EQ(cv.minCharSize(31), 0u);
    expectOnly(ZuMsgConvNoData, u"HY000");
}

// The texts as a driver's resource library gives them: the missing character set is named
// by whichever way it was asked for.
class NoConversionDataText : public CharConverterTest {
protected:
    void SetUp() override {
        CharConverterTest::SetUp();
        resources = dlopen(ZU_CLOUD_RESOURCES, RTLD_NOW);
        ASSERT_NE(resources, nullptr);
        setMessageLoader([](std::uint16_t number, char16_t* buffer, std::size_t units) {
            loadStringW(resources, number, buffer, units);
            return buffer[0] ? 0 : 1;
        });
    }
    void TearDown() override {
        setMessageLoader(nullptr);
        if (resources) {
            dlclose(resources);
            resources = nullptr;
        }
        CharConverterTest::TearDown();
    }
    std::u16string onlyText() {
        EXPECT_EQ(list.count, 1u);
        if (list.count != 1) {
            return u"";
        }
        EXPECT_EQ(list.at(0)->messageNumber, ZuMsgConvNoData);
        EXPECT_EQ(list.at(0)->sqlStateIndex, zuIndex(ZuSqlStateIndex::SHY000));
        char16_t effective[6];
        list.at(0)->effectiveSqlState(effective);
        EXPECT_EQ(std::u16string(effective), u"HY000");
        EXPECT_FALSE(list.at(0)->isWarning());
        std::u16string text = list.at(0)->getText();
        list.clear();
        return text;
    }
    static ZuModule resources;
};
ZuModule NoConversionDataText::resources = nullptr;

TEST_F(NoConversionDataText, NamesTheCharacterSet) {
    const std::u16string lead = u"No conversion data was found for the character set ";
    UConverter* c = nullptr;
    EXPECT_EQ(cv.prepare(31, &c), 1);
    EXPECT_EQ(onlyText(), lead + u"31");
    EXPECT_EQ(cv.prepareByName("no-such-converter", 17, &c), 1);
    EXPECT_EQ(onlyText(), lead + u"no-such-converter");
    ZuConverterPool pool;
    ZuSubstitutionContext* context = nullptr;
    EXPECT_EQ(pool.acquire(2000004396, &context), nullptr);
    EXPECT_EQ(onlyText(), lead + u"2000004396");
    ZuStringW wide;
    EXPECT_EQ(wide.assignFromCodePage("abc", 3, 31), 1);
    EXPECT_EQ(onlyText(), lead + u"31");
    // Where the character set is not known, nothing stands in for it.
    EXPECT_EQ(postIcuStatus(U_FILE_ACCESS_ERROR), 1);
    EXPECT_EQ(onlyText(), lead);
    EXPECT_EQ(postConversionStatus(ZuConvStatus::DataMissing), 1);
    EXPECT_EQ(onlyText(), lead);
}

TEST_F(CharConverterTest, MissingBuffersFail) {
    std::size_t written = 0, read = 0;
    char out[4];
    EXPECT_EQ(cv.convert(nullptr, 4, "abc", 3, &written, &read, zucp::Windows1252), 1);
    expectOnly(ZuMsgConvFailed, u"HY000");
    list.clear();
    EXPECT_EQ(cv.convert(out, 0, "abc", 3, &written, &read, zucp::Windows1252), 1);
    expectOnly(ZuMsgConvFailed, u"HY000");
    EXPECT_EQ(convertMbToMb(out, 4, nullptr, 3, &written, &read, nullptr, nullptr), ZuConvStatus::Failed);
    EXPECT_EQ(utf8ToUtf16(nullptr, 4, "a", 1, &written, false), ZuConvStatus::Failed);
    EXPECT_EQ(utf16ToUtf8(out, 4, nullptr, 1, &written, false), ZuConvStatus::Failed);
}

TEST_F(CharConverterTest, FallbackAppliesToHeldConverters) {
    UConverter* c = nullptr;
    ASSERT_EQ(cv.prepare(zucp::Latin1, &c), 0);
    EXPECT_FALSE(ucnv_usesFallback(c));
    cv.setFallback(true);
    EXPECT_TRUE(ucnv_usesFallback(c));
    UConverter* later = nullptr;
    ASSERT_EQ(cv.prepare(zucp::ShiftJis, &later), 0);
    EXPECT_TRUE(ucnv_usesFallback(later));
}

TEST_F(CharConverterTest, OpenRunsOutOfMemory) {
    ZuCharConverter fresh;
    zutest::zuFailAllocationAfter(0);
    EXPECT_EQ(fresh.open(31), 1);
    zutest::zuStopFailingAllocations();
    expectSingleOutOfMemory();
}

// ---------------------------------------------------------------------------------------
// Primitive conversions and the status mapping

TEST(ConvStatus, IcuCodesAndPosting) {
    struct Case {
        UErrorCode icu;
        ZuConvStatus status;
        int posted; // result of postIcuStatus
        std::uint16_t message;
    };
    const Case cases[] = {
        {U_ZERO_ERROR, ZuConvStatus::Complete, 0, 0},
        {U_AMBIGUOUS_ALIAS_WARNING, ZuConvStatus::Complete, 0, 0},
        {U_STRING_NOT_TERMINATED_WARNING, ZuConvStatus::Truncated, 0, 0},
        {U_BUFFER_OVERFLOW_ERROR, ZuConvStatus::Truncated, 0, ZuMsgConvTruncated},
        {U_ILLEGAL_CHAR_FOUND, ZuConvStatus::Substituted, 0, ZuMsgConvSubstituted},
        {U_INVALID_TABLE_FORMAT, ZuConvStatus::BadTable, 1, ZuMsgConvBadTable},
        {U_INVALID_TABLE_FILE, ZuConvStatus::BadTable, 1, ZuMsgConvBadTable},
        {U_FILE_ACCESS_ERROR, ZuConvStatus::DataMissing, 1, ZuMsgConvNoData},
        {U_INVALID_CHAR_FOUND, ZuConvStatus::Failed, 1, ZuMsgConvFailed},
        {U_MEMORY_ALLOCATION_ERROR, ZuConvStatus::Failed, 1, ZuMsgConvFailed},
    };
    for (const Case& c : cases) {
        ZuErrorList list;
        list.pushCurrent();
        EXPECT_EQ(convStatusOfIcu(c.icu), c.status) << c.icu;
        EXPECT_EQ(postIcuStatus(c.icu), c.posted) << c.icu;
        if (c.message) {
            ASSERT_EQ(list.count, 1u) << c.icu;
            EXPECT_EQ(list.at(0)->messageNumber, c.message);
            EXPECT_EQ(list.at(0)->isWarning(), c.posted == 0);
        } else {
            EXPECT_EQ(list.count, 0u) << c.icu;
        }
        list.popCurrent();
    }
    struct StatusCase {
        ZuConvStatus status;
        int result;
        std::uint16_t message;
        const char16_t* sqlState;
    };
    const StatusCase statuses[] = {
        {ZuConvStatus::Complete, 0, 0, u""},
        {ZuConvStatus::Truncated, 0, ZuMsgConvTruncated, u"01004"},
        {ZuConvStatus::Substituted, 0, ZuMsgConvSubstituted, u"01000"},
        {ZuConvStatus::Failed, 1, ZuMsgConvFailed, u"HY000"},
        {ZuConvStatus::BadTable, 1, ZuMsgConvBadTable, u"HY000"},
        {ZuConvStatus::DataMissing, 1, ZuMsgConvNoData, u"HY000"},
    };
    for (const StatusCase& c : statuses) {
        ZuErrorList list;
        list.pushCurrent();
        EXPECT_EQ(postConversionStatus(c.status), c.result);
        if (c.message) {
            ASSERT_EQ(list.count, 1u);
            EXPECT_EQ(list.at(0)->messageNumber, c.message);
            EXPECT_EQ(state(list.at(0)), c.sqlState);
        } else {
            EXPECT_EQ(list.count, 0u);
        }
        list.popCurrent();
    }
}

TEST(Utf8Utf16, CutsAndTermination) {
    // The cut never leaves half a surrogate pair behind.
    char16_t out[4] = {u'#', u'#', u'#', u'#'};
    std::size_t written = 0;
    EXPECT_EQ(utf8ToUtf16(out, 2,
                          "a\xF0\x9F\x98\x80"
                          "b",
                          ZuNts, &written, false),
              ZuConvStatus::Truncated);
    EXPECT_EQ(written, 1u);
    EXPECT_EQ(out[0], u'a');
    EXPECT_EQ(utf8ToUtf16(out, 4, "a\xF0\x9F\x98\x80", ZuNts, &written, false), ZuConvStatus::Complete);
    EXPECT_EQ(written, 3u);
    EXPECT_EQ(out[3], 0);
    EXPECT_EQ(utf8ToUtf16(out, 4, "ab", 2, &written, true), ZuConvStatus::Complete);
    EXPECT_EQ(out[0], char16_t(0x6100));
    char bytes[8];
    EXPECT_EQ(utf16ToUtf8(bytes, 8, u"a\u20AC", ZuNts, &written, false), ZuConvStatus::Complete);
    EXPECT_EQ(written, 4u);
    EXPECT_EQ(bytes[4], 0);
    EXPECT_EQ(utf16ToUtf8(bytes, 4, u"a\u20AC", 2, &written, false), ZuConvStatus::Truncated); // no room for NUL
    EXPECT_EQ(utf16ToUtf8(bytes, 3, u"a\u20AC", 2, &written, false), ZuConvStatus::Truncated);
    EXPECT_EQ(written, 1u);
    EXPECT_EQ(bytes[1], 0);
    const char16_t swapped[] = {0x6100, 0xAC20};
    EXPECT_EQ(utf16ToUtf8(bytes, 8, swapped, 2, &written, true), ZuConvStatus::Complete);
    EXPECT_EQ(std::string(bytes, written), "a\xE2\x82\xAC");
    EXPECT_EQ(swapped[0], 0x6100);
}

TEST(ConvertMbToMb, AsciiShortcutAndTermination) {
    UErrorCode err = U_ZERO_ERROR;
    UConverter* from = ucnv_open("windows-1252", &err);
    UConverter* to = ucnv_open("UTF-8", &err);
    ASSERT_TRUE(U_SUCCESS(err));
    struct Case {
        const char* source;
        std::size_t size;
        ZuConvStatus status;
        const char* expect;
        std::size_t read;
    };
    const Case cases[] = {
        {"abcdefghi", 16, ZuConvStatus::Complete, "abcdefghi", 9},
        {"abcdefghi", 9, ZuConvStatus::Complete, "abcdefghi", 9},
        {"abcdefghi", 5, ZuConvStatus::Truncated, "abcde", 5},
        {"abcde\xE9", 16, ZuConvStatus::Complete, "abcde\xC3\xA9", 6},
        {"abcde\xE9", 6, ZuConvStatus::Truncated, "abcde", 6},
    };
    for (const Case& c : cases) {
        char out[16];
        std::memset(out, '#', sizeof out);
        std::size_t written = 0, read = 0;
        EXPECT_EQ(convertMbToMb(out, c.size, c.source, std::strlen(c.source), &written, &read, from, to), c.status)
            << c.source << " " << c.size;
        EXPECT_EQ(std::string(out, std::min(written, std::strlen(c.expect))), c.expect);
        if (c.status == ZuConvStatus::Complete) {
            EXPECT_EQ(read, c.read);
            EXPECT_EQ(written < c.size ? out[written] : 0, 0);
        }
    }
    char two[8];
    std::memset(two, '#', sizeof two);
    std::size_t written = 0, read = 0;
    EXPECT_EQ(convertMbToMbPivot(two, 8, "ab", 2, &written, &read, from, to), ZuConvStatus::Complete);
    EXPECT_EQ(two[2], 0);
    EXPECT_EQ(two[3], 0);
    EXPECT_EQ(two[4], '#');
    ucnv_close(from);
    ucnv_close(to);
}

// ---------------------------------------------------------------------------------------
// Converter pool

class ConverterPoolTest : public CurrentListTest {
protected:
    void expectOnly(std::uint16_t message, const char16_t* sqlState) {
        ASSERT_EQ(list.count, 1u);
        EXPECT_EQ(list.at(0)->messageNumber, message);
        EXPECT_EQ(state(list.at(0)), sqlState);
    }
    ZuConverterPool pool;
};

TEST_F(ConverterPoolTest, CodePageSizes) {
    struct Case {
        std::uint32_t id;
        std::uint32_t maxBytes;
        std::uint32_t minBytes;
    };
    const Case cases[] = {
        {zucp::Utf16LE, 2, 2},  {zucp::Utf16, 2, 2}, {zucp::ShiftJis, 2, 1}, {zucp::Windows1252, 1, 1},
        {zucp::Utf8, 3, 1},     {31, 2, 1}, // no ICU data: the fallback sizes, nothing registered
        {zucp::ShiftJis, 2, 1},
    };
    for (const Case& c : cases) {
        std::uint32_t maxBytes = 0, minBytes = 0;
        pool.addCodePage(c.id, &maxBytes, &minBytes);
        EXPECT_EQ(maxBytes, c.maxBytes) << c.id;
        EXPECT_EQ(minBytes, c.minBytes) << c.id;
    }
    EXPECT_EQ(pool.codePageCount, 3u);
    EXPECT_EQ(list.count, 0u);
}

TEST_F(ConverterPoolTest, ReusesUpToThreeConvertersPerCodePage) {
    pool.addCodePage(zucp::Windows1252, nullptr, nullptr);
    ZuSubstitutionContext* ctx = nullptr;
    UConverter* a = pool.acquire(zucp::Windows1252, &ctx);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(ctx, nullptr); // mode 0 needs no context
    UConverter* b = pool.acquire(zucp::Windows1252, &ctx);
    UConverter* c = pool.acquire(zucp::Windows1252, &ctx);
    UConverter* d = pool.acquire(zucp::Windows1252, &ctx);
    ASSERT_TRUE(b && c && d);
    EXPECT_NE(a, b);
    pool.release(zucp::Windows1252, a, nullptr);
    pool.release(zucp::Windows1252, b, nullptr);
    pool.release(zucp::Windows1252, c, nullptr);
    pool.release(zucp::Windows1252, d, nullptr); // a fourth is closed
    EXPECT_EQ(pool.rows[0].pooled, 3u);
    EXPECT_EQ(pool.acquire(zucp::Windows1252, &ctx), c); // the most recently pooled first
    pool.release(zucp::Windows1252, c, nullptr);
    pool.closeAll();
    EXPECT_EQ(pool.rows[0].pooled, 0u);
    EXPECT_EQ(pool.codePageCount, 1u);

    EXPECT_EQ(pool.acquire(31, &ctx), nullptr);
    expectOnly(ZuMsgConvNoData, u"HY000");
    EXPECT_EQ(param(list.at(0), 0), u"31");
    EXPECT_EQ(pool.codePageCount, 1u);
}

TEST_F(ConverterPoolTest, FullPoolHandsOutOneOffConverters) {
    const std::uint32_t ids[] = {3, 4, 5, 6, 7, 8, 9, 10};
    for (std::uint32_t id : ids) {
        pool.addCodePage(id, nullptr, nullptr);
    }
    EXPECT_EQ(pool.codePageCount, 8u);
    std::uint32_t maxBytes = 0, minBytes = 0;
    pool.addCodePage(zucp::ShiftJis, &maxBytes, &minBytes);
    EXPECT_EQ(maxBytes, 2u);
    EXPECT_EQ(minBytes, 1u);
    ZuSubstitutionContext* ctx = nullptr;
    UConverter* extra = pool.acquire(zucp::ShiftJis, &ctx);
    ASSERT_NE(extra, nullptr);
    pool.release(zucp::ShiftJis, extra, ctx); // closed, not pooled
    EXPECT_EQ(pool.codePageCount, 8u);
    EXPECT_EQ(list.count, 0u);
}

TEST_F(ConverterPoolTest, SubstitutionContextAndFallback) {
    pool.substitutionMode = 2;
    ZuSubstitutionContext* ctx = nullptr;
    UConverter* c = pool.acquire(zucp::Latin1, &ctx);
    ASSERT_NE(c, nullptr);
    ASSERT_NE(ctx, nullptr);
    char out[8];
    std::size_t written = 0, read = 0;
    const std::u16string text = u"a\u4E00";
    EXPECT_EQ(convertUtf16ToMb(out, sizeof out, text.data(), text.size(), &written, &read, c, false),
              ZuConvStatus::Complete);
    EXPECT_EQ(ctx->substituted, 1);
    EXPECT_EQ(written, 2u);
    pool.release(zucp::Latin1, c, ctx);
    pool.setFallback(true);
    ZuSubstitutionContext* again = nullptr;
    UConverter* same = pool.acquire(zucp::Latin1, &again);
    EXPECT_EQ(same, c);
    EXPECT_EQ(again, ctx);
    EXPECT_EQ(again->substituted, 0); // a borrower starts clean
    EXPECT_TRUE(ucnv_usesFallback(same));
    pool.release(zucp::Latin1, same, again);

    pool.substitutionMode = 1;
    pool.closeAll();
    c = pool.acquire(zucp::Latin1, &ctx);
    EXPECT_EQ(convertUtf16ToMb(out, sizeof out, text.data(), text.size(), &written, &read, c, false),
              ZuConvStatus::Failed);
    pool.release(zucp::Latin1, c, ctx);
}

// A pooled converter behaves as a fresh one: whatever its last borrower converted or
// changed, the next borrower gets the bytes and units a newly opened converter gives.

std::string hexOf(const std::string& bytes) {
    std::string r;
    static const char digits[] = "0123456789ABCDEF";
    for (unsigned char b : bytes) {
        if (!r.empty()) {
            r += ' ';
        }
        r += digits[b >> 4];
        r += digits[b & 15];
    }
    return r;
}

TEST_F(ConverterPoolTest, ASkippedSoftHyphenLeavesNoOneByteSubstituteBehind) {
    // The soft hyphen has no Shift_JIS form and is dropped as ignorable, which leaves ICU's
    // choice of the one-byte substitute standing for the next unmappable character.
    pool.addCodePage(zucp::Windows1252, nullptr, nullptr);
    pool.addCodePage(zucp::ShiftJis, nullptr, nullptr);
    ZuSubstitutionContext* fromContext = nullptr;
    ZuSubstitutionContext* toContext = nullptr;
    UConverter* from = pool.acquire(zucp::Windows1252, &fromContext);
    UConverter* to = pool.acquire(zucp::ShiftJis, &toContext);
    ASSERT_TRUE(from && to);
    char out[8];
    std::size_t written = 9, read = 9;
    EXPECT_EQ(convertMbToMbPivot(out, sizeof out, "\xAD", 1, &written, &read, from, to), ZuConvStatus::Complete);
    EXPECT_EQ(written, 0u);
    pool.release(zucp::Windows1252, from, fromContext);
    pool.release(zucp::ShiftJis, to, toContext);

    UConverter* again = pool.acquire(zucp::ShiftJis, &toContext);
    ASSERT_EQ(again, to);
    const char16_t lone = 0xD90A;
    EXPECT_EQ(convertUtf16ToMb(out, sizeof out, &lone, 1, &written, &read, again, false), ZuConvStatus::Complete);
    EXPECT_EQ(hexOf(std::string(out, written)), "FC FC");
    pool.release(zucp::ShiftJis, again, toContext);

    UErrorCode err = U_ZERO_ERROR;
    UConverter* fresh = ucnv_open(ianaNameOf(zucp::ShiftJis), &err);
    ASSERT_TRUE(U_SUCCESS(err));
    EXPECT_EQ(convertUtf16ToMb(out, sizeof out, &lone, 1, &written, &read, fresh, false), ZuConvStatus::Complete);
    EXPECT_EQ(hexOf(std::string(out, written)), "FC FC");
    ucnv_close(fresh);
    EXPECT_EQ(list.count, 0u);
}

enum class Way { FromUnicode, ToUnicode };

// What a borrower changes on the converter and does not put back.
enum class Change { Nothing, StopToUnicode, StopFromUnicode, SubstituteBytes };

struct PoolUse {
    Way way;
    std::u16string units; // FromUnicode
    std::string bytes; // ToUnicode
    std::size_t room;
};

struct PoolReuseCase {
    const char* name;
    std::uint32_t id;
    std::int32_t mode; // the pool's substitution mode for the first borrower
    PoolUse first;
    Change change;
    std::int32_t laterMode; // and for the second: closeAll and a new mode between the two
    PoolUse second;
};

void PrintTo(const PoolReuseCase& c, std::ostream* os) { *os << c.name; }

struct PoolOutcome {
    ZuConvStatus status;
    std::string output; // bytes, or UTF-16 units as their bytes
    std::size_t read;
    std::int32_t substituted;
};

PoolOutcome runUse(const PoolUse& use, UConverter* converter, ZuSubstitutionContext* context) {
    PoolOutcome o{};
    std::size_t written = 0;
    if (use.way == Way::FromUnicode) {
        std::vector<char> out(use.room + 1);
        o.status = convertUtf16ToMb(out.data(), use.room, use.units.data(), use.units.size(), &written, &o.read,
                                    converter, false);
        o.output.assign(out.data(), written);
    } else {
        std::vector<char16_t> out(use.room + 1);
        o.status = convertMbToUtf16(out.data(), use.room, use.bytes.data(), use.bytes.size(), &written, &o.read,
                                    converter, false);
        o.output.assign(reinterpret_cast<const char*>(out.data()), written * sizeof(char16_t));
    }
    o.substituted = context ? context->substituted : -1;
    return o;
}

void applyChange(Change change, UConverter* converter) {
    UErrorCode err = U_ZERO_ERROR;
    switch (change) {
    case Change::Nothing:
        return;
    case Change::StopToUnicode:
        ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
        break;
    case Change::StopFromUnicode:
        ucnv_setFromUCallBack(converter, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
        break;
    case Change::SubstituteBytes:
        ucnv_setSubstChars(converter, "\x81\x48", 2, &err);
        break;
    }
    ASSERT_TRUE(U_SUCCESS(err));
}

PoolUse fromU(std::u16string units, std::size_t room = 16) { return {Way::FromUnicode, std::move(units), {}, room}; }
PoolUse toU(std::string bytes, std::size_t room = 16) { return {Way::ToUnicode, {}, std::move(bytes), room}; }

const PoolReuseCase poolReuseCases[] = {
    {"softHyphenThenLoneSurrogate", zucp::ShiftJis, 0, fromU(u"\u00AD"), Change::Nothing, 0, fromU(u"\xD90A")},
    {"softHyphenThenLoneSurrogateSubstituting", zucp::ShiftJis, 2, fromU(u"a\u00AD"), Change::Nothing, 2,
     fromU(u"\xD90Az")},
    {"softHyphenThenUnmappable", zucp::ShiftJis, 0, fromU(u"\u00AD"), Change::Nothing, 0, fromU(u"\u0E01")},
    {"unmappableThenLoneSurrogate", zucp::ShiftJis, 0, fromU(u"\u0E01"), Change::Nothing, 0, fromU(u"\xD90A")},
    {"substitutedThenClean", zucp::Latin1, 2, fromU(u"a\u4E00"), Change::Nothing, 2, fromU(u"abc")},
    {"cutMidTextThenWhole", zucp::ShiftJis, 0, fromU(u"\u3042\u3044\u3046", 3), Change::Nothing, 0, fromU(u"\u3048")},
    {"cleanThenLoneSurrogate", zucp::ShiftJis, 0, fromU(u"abc"), Change::Nothing, 0, fromU(u"\xD90A")},
    {"incompleteLeadByteThenText", zucp::ShiftJis, 0, toU("a\x82"), Change::Nothing, 0, toU("\xA0z")},
    {"unassignedBytesThenText", zucp::ShiftJis, 0, toU("\x85\x40"), Change::Nothing, 0, toU("\x82\xA0")},
    {"cutMidBytesThenWhole", zucp::ShiftJis, 0, toU("\x82\xA0\x82\xA2", 1), Change::Nothing, 0, toU("\x82\xA4")},
    {"bytesThenUnits", zucp::ShiftJis, 0, toU("\x85\x40"), Change::Nothing, 0, fromU(u"\xD90A")},
    {"unitsThenBytes", zucp::ShiftJis, 0, fromU(u"\u00AD\u0E01"), Change::Nothing, 0, toU("\x85\x40")},
    {"toUnicodeStopLeftSet", zucp::ShiftJis, 0, toU("a"), Change::StopToUnicode, 0, toU("\x85\x40")},
    {"fromUnicodeStopLeftSet", zucp::ShiftJis, 0, fromU(u"a"), Change::StopFromUnicode, 0, fromU(u"\u0E01")},
    {"fromUnicodeStopLeftSetSubstituting", zucp::Latin1, 2, fromU(u"a"), Change::StopFromUnicode, 2, fromU(u"\u4E00")},
    {"substituteBytesLeftChanged", zucp::ShiftJis, 0, fromU(u"a"), Change::SubstituteBytes, 0, fromU(u"\u0E01")},
    {"modeChangedWhileBorrowed", zucp::Latin1, 2, fromU(u"a"), Change::Nothing, 1, fromU(u"\u4E00")},
    {"modeSetWhileBorrowed", zucp::Latin1, 0, fromU(u"a"), Change::Nothing, 2, fromU(u"\u4E00")},
    {"modeClearedWhileBorrowed", zucp::Latin1, 2, fromU(u"a"), Change::Nothing, 0, fromU(u"\u4E00")},
};

class PooledConverterReuse : public ConverterPoolTest, public ::testing::WithParamInterface<PoolReuseCase> {};

TEST_P(PooledConverterReuse, SecondBorrowerSeesAFreshConverter) {
    const PoolReuseCase& c = GetParam();
    pool.substitutionMode = c.mode;
    pool.addCodePage(c.id, nullptr, nullptr);
    ZuSubstitutionContext* context = nullptr;
    UConverter* converter = pool.acquire(c.id, &context);
    ASSERT_NE(converter, nullptr);
    runUse(c.first, converter, context);
    applyChange(c.change, converter);
    if (c.laterMode != c.mode) {
        pool.closeAll();
        pool.substitutionMode = c.laterMode;
    }
    pool.release(c.id, converter, context);

    UConverter* again = pool.acquire(c.id, &context);
    ASSERT_NE(again, nullptr);
    if (c.change == Change::Nothing && c.laterMode == c.mode) {
        EXPECT_EQ(again, converter); // the row tests a converter that was pooled
    }
    const PoolOutcome pooled = runUse(c.second, again, context);
    pool.release(c.id, again, context);

    ZuConverterPool freshPool;
    freshPool.substitutionMode = c.laterMode;
    ZuSubstitutionContext* freshContext = nullptr;
    UConverter* fresh = freshPool.acquire(c.id, &freshContext);
    ASSERT_NE(fresh, nullptr);
    const PoolOutcome expected = runUse(c.second, fresh, freshContext);
    freshPool.release(c.id, fresh, freshContext);

    EXPECT_EQ(pooled.status, expected.status);
    EXPECT_EQ(hexOf(pooled.output), hexOf(expected.output));
    EXPECT_EQ(pooled.read, expected.read);
    EXPECT_EQ(pooled.substituted, expected.substituted);
    EXPECT_EQ(list.count, 0u);
}

INSTANTIATE_TEST_SUITE_P(Sequences, PooledConverterReuse, ::testing::ValuesIn(poolReuseCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// Several threads at once

TEST(ConcurrentConversion, ContextsOnSeveralThreads) {
    const std::uint32_t ids[] = {zucp::Utf8, zucp::Windows1252, zucp::ShiftJis, zucp::Latin1, 18, 2025, 2000000036};
    const std::u16string text = repeat(u"a\u00E9", 1500);
    const std::u16string japanese = repeat(u"\u3042\u4E00x", 1000);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            ZuErrorList list;
            list.pushCurrent();
            ZuCharConverter cv;
            if (cv.open(31)) {
                ++failures;
            }
            for (int round = 0; round < 20; ++round) {
                std::uint32_t id = ids[(t + round) % 7];
                const std::u16string& s = (id == zucp::Windows1252 || id == zucp::Latin1) ? text : japanese;
                std::vector<char> bytes(s.size() * 4);
                std::vector<char16_t> back(s.size() + 1);
                std::size_t w = 0, r = 0, w2 = 0;
                if (cv.fromUtf16(bytes.data(), bytes.size(), s.data(), s.size(), &w, &r, id, false) ||
                    cv.toUtf16(back.data(), back.size(), bytes.data(), w, &w2, &r, id, false) ||
                    std::u16string(back.data(), w2) != s) {
                    ++failures;
                }
            }
            if (list.count != 0) {
                ++failures;
            }
            list.popCurrent();
        });
    }
    for (auto& th : threads) {
        th.join();
    }
    EXPECT_EQ(failures.load(), 0);
}

TEST(ConcurrentConversion, PoolSharedBySeveralThreads) {
    ZuConverterPool pool;
    pool.substitutionMode = 2;
    const std::uint32_t ids[] = {zucp::Windows1252, zucp::ShiftJis, zucp::Latin1};
    const std::u16string text = u"abc\u00E9\u4E00";
    std::mutex heldLock;
    std::set<UConverter*> held;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            ZuErrorList list;
            list.pushCurrent();
            for (int round = 0; round < 300; ++round) {
                std::uint32_t id = ids[(t + round) % 3];
                ZuSubstitutionContext* ctx = nullptr;
                UConverter* c = pool.acquire(id, &ctx);
                if (!c || !ctx) {
                    ++failures;
                    continue;
                }
                {
                    std::lock_guard<std::mutex> g(heldLock);
                    if (!held.insert(c).second) {
                        ++failures; // handed to two borrowers at once
                    }
                }
                char out[32];
                std::size_t w = 0, r = 0;
                ZuConvStatus s = convertUtf16ToMb(out, sizeof out, text.data(), text.size(), &w, &r, c, false);
                // Latin-1 and windows-1252 lack U+4E00, Shift_JIS lacks U+00E9.
                if (s != ZuConvStatus::Complete || ctx->substituted != 1 || r != text.size()) {
                    ++failures;
                }
                {
                    std::lock_guard<std::mutex> g(heldLock);
                    held.erase(c);
                }
                pool.release(id, c, ctx);
            }
            if (list.count != 0) {
                ++failures;
            }
            list.popCurrent();
        });
    }
    for (auto& th : threads) {
        th.join();
    }
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(pool.codePageCount, 3u);
    for (std::uint32_t r = 0; r < pool.codePageCount; ++r) {
        EXPECT_LE(pool.rows[r].pooled, ZuConverterPool::MaxPooled);
    }
}

} // namespace
