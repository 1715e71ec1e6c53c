#include "baseenc.h"

#include "zutesthelp.h"

#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr std::int32_t Utf8 = 106;
constexpr std::int32_t Le = 1014;
constexpr std::int32_t Be = 1013;
constexpr std::int32_t Sjis = 17; // the application code page 932 maps here
constexpr std::int32_t Win31j = 2024; // and Windows code page 932 here
constexpr std::int32_t Latin = 2252; // windows-1252
constexpr std::int32_t Ebcdic = -2028; // IBM037, not a superset of ASCII
constexpr unsigned char Guard = 0xAB;

const char* icuName(std::int32_t encoding) {
    return ianaNameOf(static_cast<std::uint32_t>(encoding < 0 ? -encoding : encoding));
}

// An independent reference: ICU's one-shot conversion.
std::string icuConvert(std::int32_t to, std::int32_t from, const std::string& text) {
    char buffer[512];
    UErrorCode err = U_ZERO_ERROR;
    std::int32_t n = ucnv_convert(icuName(to), icuName(from), buffer, sizeof buffer, text.data(),
                                  static_cast<std::int32_t>(text.size()), &err);
    EXPECT_TRUE(U_SUCCESS(err)) << u_errorName(err);
    return std::string(buffer, static_cast<std::size_t>(n));
}

// A text as the characters of one encoding: the bytes and where each character ends.
struct Encoded {
    std::string bytes;
    std::vector<std::size_t> ends{0}; // ends[k]: bytes of the first k characters
};

Encoded encode(const std::vector<std::string>& utf8Chars, std::int32_t encoding) {
    Encoded e;
    for (const std::string& c : utf8Chars) {
        e.bytes += icuConvert(encoding, Utf8, c);
        e.ends.push_back(e.bytes.size());
    }
    return e;
}

std::string hex(const std::string& s) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string stateOf(ZuError* record) {
    char16_t state[6];
    record->effectiveSqlState(state);
    return std::string(state, state + 5);
}

class Encoding : public CurrentListTest {
protected:
    void SetUp() override {
        CurrentListTest::SetUp();
        pool.substitutionMode = 2;
    }
    // "" when nothing was posted, else message number, state and "!" for a warning.
    std::string posted() {
        std::string r;
        for (std::uint32_t i = 0; i < list.count; ++i) {
            ZuError* e = list.at(i);
            r += (r.empty() ? "" : " ") + std::to_string(e->messageNumber) + "/" + stateOf(e) +
                 (e->isWarning() ? "!" : "");
        }
        list.clear();
        return r;
    }
    ZuConverterPool pool;
};

// ---- every capacity, every pair --------------------------------------------------------

struct Text {
    const char* name;
    std::vector<std::string> chars; // UTF-8, one character each
    std::vector<std::int32_t> encodings;
};

const Text texts[] = {
    {"latin", {"A", "\xC3\xA9", "\xE2\x82\xAC", " ", "b", "\xC3\xBF"}, {Utf8, Le, Be, Latin}},
    {"japanese",
     {"x", "\xE6\x97\xA5", "\xE6\x9C\xAC", "\xEF\xBD\xB1", "\xE8\xAA\x9E", " ", "y"},
     {Utf8, Le, Be, Sjis, Win31j}},
    {"surrogates", {"a", "b", "\xF0\x9F\x98\x80", "c", "\xF0\x9F\x98\x80"}, {Utf8, Le, Be}},
    {"ascii", {"a", "b", "c", "d", "e", "f", "g", "h", "i"}, {Utf8, Le, Be, Latin, Sjis}},
    {"ebcdic", {"A", "b", " ", "9", "\xC3\xA9"}, {Utf8, Le, Ebcdic, Latin}},
};

std::size_t terminatorOf(std::int32_t encoding) {
    if (isUtf16Encoding(encoding)) {
        return 2;
    }
    UErrorCode err = U_ZERO_ERROR;
    UConverter* c = ucnv_open(icuName(encoding), &err);
    std::size_t n = static_cast<std::size_t>(ucnv_getMinCharSize(c));
    ucnv_close(c);
    return n;
}

// Characters of a target whose first k take at most room bytes.
std::size_t fitting(const Encoded& e, std::size_t room) {
    std::size_t k = 0;
    while (k + 1 < e.ends.size() && e.ends[k + 1] <= room) {
        ++k;
    }
    return k;
}

TEST_F(Encoding, EveryCapacityOfEveryPairEndsOnAWholeCharacter) {
    for (const Text& t : texts) {
        for (std::int32_t from : t.encodings) {
            for (std::int32_t to : t.encodings) {
                const Encoded src = encode(t.chars, from);
                const Encoded dst = encode(t.chars, to);
                const std::size_t n = t.chars.size();
                const std::size_t full = dst.bytes.size();
                const std::size_t term = terminatorOf(to);
                for (std::size_t cap = 0; cap <= full + term + 2; ++cap) {
                    SCOPED_TRACE(std::string(t.name) + " " + std::to_string(from) + "->" + std::to_string(to) +
                                 " capacity " + std::to_string(cap));
                    std::vector<unsigned char> buffer(cap + 8, Guard);
                    // No terminator.
                    std::size_t written = 99;
                    std::size_t read = 99;
                    bool truncated = false;
                    ASSERT_EQ(convertEncoding(from, src.bytes.data(), src.bytes.size(), to, buffer.data(), cap,
                                              &written, &truncated, pool, false, &read),
                              0);
                    std::size_t k = fitting(dst, cap);
                    EXPECT_EQ(written, dst.ends[k]);
                    EXPECT_EQ(read, src.ends[k]);
                    EXPECT_EQ(truncated, k < n);
                    EXPECT_EQ(hex(std::string(buffer.begin(), buffer.begin() + static_cast<long>(written))),
                              hex(dst.bytes.substr(0, dst.ends[k])));
                    for (std::size_t g = cap; g < buffer.size(); ++g) {
                        ASSERT_EQ(buffer[g], Guard) << "byte " << g;
                    }
                    // With a terminator, the written and the full length.
                    for (bool fullLength : {false, true}) {
                        std::fill(buffer.begin(), buffer.end(), Guard);
                        std::size_t length = 99;
                        ASSERT_EQ(convertEncodingResumable(from, src.bytes.data(), src.bytes.size(), to, buffer.data(),
                                                           cap, fullLength, &length, &truncated, pool, &read),
                                  0);
                        if (cap < term) {
                            EXPECT_TRUE(truncated);
                            EXPECT_EQ(length, fullLength ? full : 0u);
                            EXPECT_EQ(read, 0u);
                            for (std::size_t i = 0; i < cap; ++i) {
                                EXPECT_EQ(buffer[i], 0);
                            }
                        } else {
                            k = fitting(dst, cap - term);
                            EXPECT_EQ(truncated, k < n);
                            EXPECT_EQ(length, fullLength ? full : dst.ends[k]);
                            EXPECT_EQ(read, src.ends[k]);
                            EXPECT_EQ(hex(std::string(buffer.begin(), buffer.begin() + static_cast<long>(dst.ends[k]))),
                                      hex(dst.bytes.substr(0, dst.ends[k])));
                            for (std::size_t i = 0; i < term; ++i) {
                                EXPECT_EQ(buffer[dst.ends[k] + i], 0);
                            }
                        }
                        for (std::size_t g = cap; g < buffer.size(); ++g) {
                            ASSERT_EQ(buffer[g], Guard) << "byte " << g;
                        }
                    }
                    ASSERT_EQ(posted(), "");
                }
            }
        }
    }
}

// A value handed out piece by piece, as repeated reads of one column do: each piece starts
// where the last one's read count stopped, and together they are the whole text.
TEST_F(Encoding, PiecesOfEveryBufferSizeMakeTheWholeText) {
    for (const Text& t : texts) {
        for (std::int32_t from : t.encodings) {
            for (std::int32_t to : t.encodings) {
                const Encoded src = encode(t.chars, from);
                const Encoded dst = encode(t.chars, to);
                const std::size_t term = terminatorOf(to);
                for (std::size_t cap = term + 4; cap <= dst.bytes.size() + term; ++cap) {
                    SCOPED_TRACE(std::string(t.name) + " " + std::to_string(from) + "->" + std::to_string(to) +
                                 " capacity " + std::to_string(cap));
                    std::string joined;
                    std::size_t offset = 0;
                    int pieces = 0;
                    for (;;) {
                        ASSERT_LT(++pieces, 50);
                        std::vector<unsigned char> buffer(cap, Guard);
                        std::size_t length = 0;
                        std::size_t read = 0;
                        bool truncated = false;
                        ASSERT_EQ(convertEncodingResumable(from, src.bytes.data() + offset, src.bytes.size() - offset,
                                                           to, buffer.data(), cap, true, &length, &truncated, pool,
                                                           &read),
                                  0);
                        // The full length is what is left of the value.
                        EXPECT_EQ(length, dst.bytes.size() - joined.size());
                        std::size_t written = 0;
                        std::size_t readAgain = 0;
                        bool cutAgain = false;
                        std::fill(buffer.begin(), buffer.end(), Guard);
                        ASSERT_EQ(convertEncodingResumable(from, src.bytes.data() + offset, src.bytes.size() - offset,
                                                           to, buffer.data(), cap, false, &written, &cutAgain, pool,
                                                           &readAgain),
                                  0);
                        EXPECT_EQ(readAgain, read);
                        EXPECT_EQ(cutAgain, truncated);
                        ASSERT_LE(written + term, cap);
                        std::string piece(buffer.begin(), buffer.begin() + static_cast<long>(written));
                        // What was written ends on a character boundary of the target, as late as fits.
                        EXPECT_EQ(dst.ends[fitting(dst, joined.size() + written)], joined.size() + written);
                        if (truncated) {
                            EXPECT_EQ(dst.ends[fitting(dst, joined.size() + cap - term)], joined.size() + written);
                        }
                        joined += piece;
                        offset += read;
                        if (!truncated) {
                            break;
                        }
                        ASSERT_GT(read, 0u);
                    }
                    EXPECT_EQ(hex(joined), hex(dst.bytes));
                    EXPECT_EQ(offset, src.bytes.size());
                }
            }
        }
    }
}

// A source that arrives cut at any byte: the incomplete character waits for the rest.
TEST_F(Encoding, SourceCutAtEveryPositionIsCarriedOver) {
    for (const Text& t : texts) {
        for (std::int32_t from : t.encodings) {
            for (std::int32_t to : t.encodings) {
                const Encoded src = encode(t.chars, from);
                const Encoded dst = encode(t.chars, to);
                auto run = [&](const std::vector<std::size_t>& cuts, std::size_t cap) {
                    BaseEncodingCarry carry;
                    std::string joined;
                    std::size_t start = 0;
                    for (std::size_t c = 0; c <= cuts.size(); ++c) {
                        const std::size_t end = c < cuts.size() ? cuts[c] : src.bytes.size();
                        const bool last = c == cuts.size();
                        std::size_t at = start;
                        int rounds = 0;
                        do {
                            ASSERT_LT(++rounds, 100);
                            std::vector<unsigned char> buffer(cap + 4, Guard);
                            std::size_t written = 0;
                            std::size_t read = 0;
                            bool truncated = false;
                            ASSERT_EQ(carry.convert(from, src.bytes.data() + at, end - at, last, to, buffer.data(), cap,
                                                    &written, &read, &truncated, pool),
                                      0);
                            for (std::size_t g = cap; g < buffer.size(); ++g) {
                                ASSERT_EQ(buffer[g], Guard);
                            }
                            joined.append(buffer.begin(), buffer.begin() + static_cast<long>(written));
                            // Every output ends on a character of the target.
                            std::size_t k = fitting(dst, joined.size());
                            ASSERT_EQ(dst.ends[k], joined.size()) << hex(joined);
                            at += read;
                            if (truncated) {
                                ASSERT_TRUE(read > 0 || written > 0 || cap < 4) << "no progress";
                            }
                        } while (at < end);
                        start = end;
                    }
                    EXPECT_EQ(carry.pending(), 0u);
                    EXPECT_EQ(hex(joined), hex(dst.bytes));
                };
                for (std::size_t p = 0; p <= src.bytes.size(); ++p) {
                    SCOPED_TRACE(std::string(t.name) + " " + std::to_string(from) + "->" + std::to_string(to) +
                                 " cut at " + std::to_string(p));
                    run({p}, 64);
                    run({p}, 4);
                }
                std::vector<std::size_t> everyByte;
                for (std::size_t p = 1; p < src.bytes.size(); ++p) {
                    everyByte.push_back(p);
                }
                SCOPED_TRACE(std::string(t.name) + " " + std::to_string(from) + "->" + std::to_string(to) +
                             " one byte a piece");
                run(everyByte, 64);
                run(everyByte, 4);
                ASSERT_EQ(posted(), "");
            }
        }
    }
}

// ---- the cases a reader would check first --------------------------------------------

struct ResumableCase {
    const char* name;
    std::int32_t from;
    std::string source;
    std::int32_t to;
    std::size_t capacity;
    bool fullLength;
    std::string expected; // bytes up to the capacity
    std::size_t length;
    bool truncated;
};

const ResumableCase resumableCases[] = {
    {"pair not split", Le, std::string("a\0b\0\x3D\xD8\x00\xDE", 8), Le, 8, false, std::string("a\0b\0\0\0", 6), 4,
     true},
    {"pair not split, full length", Le, std::string("a\0b\0\x3D\xD8\x00\xDE", 8), Le, 8, true,
     std::string("a\0b\0\0\0", 6), 8, true},
    {"utf-8 tail dropped", Utf8, "ab\xE6\x97", Utf8, 10, false, std::string("ab\0", 3), 2, false},
    {"utf-8 sequence not split", Utf8, "ab\xE6\x97\xA5", Utf8, 5, false, std::string("ab\0", 3), 2, true},
    {"one byte for utf-16", Utf8, "abc", Le, 1, false, std::string("\0", 1), 0, true},
    {"one byte for utf-16, full length", Utf8, "abc", Le, 1, true, std::string("\0", 1), 6, true},
    {"no room for the terminator", Utf8, "abc", Utf8, 0, true, "", 3, true},
    {"be to le", Be, std::string("\0a\x30\x42", 4), Le, 6, false, std::string("a\0\x42\x30\0\0", 6), 4, false},
    {"le to be odd capacity", Le, std::string("a\0b\0", 4), Be, 5, false, std::string("\0a\0\0", 4), 2, true},
    {"double-byte not split", Sjis, "a\x93\xFA\x96\x7B", Sjis, 5, false, std::string("a\x93\xFA\0", 4), 3, true},
    {"double-byte to utf-8", Sjis, "a\x93\xFA\x96\x7B", Utf8, 6, true, std::string("a\xE6\x97\xA5\0", 5), 7, true},
    {"ascii run then more", Latin, "abcd\xE9", Utf8, 7, false, std::string("abcd\xC3\xA9\0", 7), 6, false},
    {"ascii run cut", Latin, "abcdefgh\xE9", Le, 9, true, std::string("a\0b\0c\0\0\0", 8), 18, true},
    {"utf-16 through its converter", Utf8, "a\xF0\x9F\x98\x80", 1015, 7, false, std::string("a\0\0\0", 4), 2, true},
    {"shifted text is no ascii run", 39, "a\x1B$BF|\x1B(Bb", Utf8, 10, false,
     std::string("a\xE6\x97\xA5"
                 "b\0",
                 6),
     5, false},
    {"ebcdic to utf-8", Ebcdic, "\xC1\x40\x81", Utf8, 10, false, std::string("A a\0", 4), 3, false},
};

TEST_F(Encoding, ResumableCases) {
    for (const ResumableCase& c : resumableCases) {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> buffer(c.capacity + 4, Guard);
        std::size_t length = 99;
        bool truncated = !c.truncated;
        ASSERT_EQ(convertEncodingResumable(c.from, c.source.data(), c.source.size(), c.to, buffer.data(), c.capacity,
                                           c.fullLength, &length, &truncated, pool),
                  0);
        EXPECT_EQ(hex(std::string(buffer.begin(), buffer.begin() + static_cast<long>(c.expected.size()))),
                  hex(c.expected));
        EXPECT_EQ(length, c.length);
        EXPECT_EQ(truncated, c.truncated);
        for (std::size_t g = c.capacity; g < buffer.size(); ++g) {
            EXPECT_EQ(buffer[g], Guard);
        }
        EXPECT_EQ(posted(), "");
    }
}

struct BlanksCase {
    const char* name;
    std::int32_t from;
    std::string source;
    std::int32_t to;
    std::size_t capacity;
    bool blanks;
    std::string expected;
    bool truncated;
};

const BlanksCase blanksCases[] = {
    {"same, blanks accepted", Utf8, "abc   ", Utf8, 3, true, "abc", false},
    {"same, without the flag", Utf8, "abc   ", Utf8, 3, false, "abc", true},
    {"same, a letter after the blanks", Utf8, "abc  d", Utf8, 3, true, "abc", true},
    {"utf-16 blanks", Le, std::string("a\0 \0 \0", 6), Le, 2, true, std::string("a\0", 2), false},
    {"utf-16be blanks", Be, std::string("\0a\0 \0 ", 6), Be, 2, true, std::string("\0a", 2), false},
    {"a half blank unit is no blank", Le, std::string("a\0 \0 \x01", 6), Le, 2, true, std::string("a\0", 2), true},
    {"swapped", Be, std::string("\0a\0 ", 4), Le, 2, true, std::string("a\0", 2), false},
    {"to utf-16", Utf8, "ab  ", Le, 4, true, std::string("a\0b\0", 4), false},
    {"to utf-16, not blank", Utf8, "ab \xC3\xA9", Le, 4, true, std::string("a\0b\0", 4), true},
    {"other pair", Latin, "\xE9  ", Utf8, 2, true, "\xC3\xA9", false},
    {"other pair, not blank", Latin, "\xE9 x", Utf8, 2, true, "\xC3\xA9", true},
    {"ebcdic blanks", Ebcdic, "\xC1\x40\x40", Ebcdic, 1, true, "\xC1", false},
    {"0x20 is no ebcdic blank", Ebcdic, "\xC1\x20", Ebcdic, 1, true, "\xC1", true},
    {"fits", Utf8, "ab", Utf8, 3, false, "ab", false},
};

TEST_F(Encoding, BlankPaddingBeyondTheCapacity) {
    for (const BlanksCase& c : blanksCases) {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> buffer(c.capacity + 4, Guard);
        std::size_t written = 99;
        bool truncated = !c.truncated;
        ASSERT_EQ(convertEncoding(c.from, c.source.data(), c.source.size(), c.to, buffer.data(), c.capacity, &written,
                                  &truncated, pool, c.blanks),
                  0);
        EXPECT_EQ(hex(std::string(buffer.begin(), buffer.begin() + static_cast<long>(written))), hex(c.expected));
        EXPECT_EQ(truncated, c.truncated);
        for (std::size_t g = c.capacity; g < buffer.size(); ++g) {
            EXPECT_EQ(buffer[g], Guard);
        }
        EXPECT_EQ(posted(), "");
    }
}

// ---- characters the target cannot hold --------------------------------------------------

struct SubstitutionCase {
    const char* name;
    std::int32_t mode;
    std::int32_t from;
    std::string source;
    std::int32_t to;
    bool resumable;
    int rc;
    std::string expected;
    const char* posted;
};

const SubstitutionCase substitutionCases[] = {
    {"utf-8 to 1252", 2, Utf8,
     "a\xC5\x81"
     "b",
     Latin, false, 0,
     "a\x1A"
     "b",
     "2736/01000!"},
    {"utf-16 to 1252", 2, Le, std::string("a\0\x41\x01", 4), Latin, false, 0, "a\x1A", "2736/01000!"},
    {"utf-16be to shift_jis", 2, Be, std::string("\0a\x01\x41", 4), Sjis, true, 0, std::string("a\xFC\xFC\0", 4),
     "2736/01000!"},
    {"resumable after an ascii run", 2, Utf8, "abcd\xC5\x81", Latin, true, 0, std::string("abcd\x1A\0", 6),
     "2736/01000!"},
    {"silent mode", 0, Utf8, "a\xC5\x81", Latin, false, 0, "a\x1A", ""},
    {"stop mode", 1, Utf8, "a\xC5\x81", Latin, false, 1, "", "2737/HY000"},
    {"mappable", 2, Utf8, "a\xC3\xA9", Latin, false, 0, "a\xE9", ""},
};

TEST_F(Encoding, AReplacedCharacterIsAWarning) {
    for (const SubstitutionCase& c : substitutionCases) {
        SCOPED_TRACE(c.name);
        ZuConverterPool local;
        local.substitutionMode = c.mode;
        char buffer[32];
        std::memset(buffer, Guard, sizeof buffer);
        std::size_t written = 0;
        bool truncated = true;
        int rc = c.resumable ? convertEncodingResumable(c.from, c.source.data(), c.source.size(), c.to, buffer,
                                                        sizeof buffer, false, &written, &truncated, local)
                             : convertEncoding(c.from, c.source.data(), c.source.size(), c.to, buffer, sizeof buffer,
                                               &written, &truncated, local, false);
        EXPECT_EQ(rc, c.rc);
        EXPECT_EQ(posted(), c.posted);
        if (rc == 0) {
            EXPECT_FALSE(truncated);
            EXPECT_EQ(hex(std::string(buffer, c.expected.size())), hex(c.expected));
        }
        // The flag is cleared: the next conversion on the same pool posts nothing.
        ASSERT_EQ(convertEncoding(Utf8, "ab", 2, c.to, buffer, sizeof buffer, &written, &truncated, local, false), 0);
        EXPECT_EQ(posted(), "");
    }
}

TEST_F(Encoding, MissingConverterFails) {
    char buffer[8];
    std::size_t written = 0;
    bool truncated = false;
    EXPECT_EQ(convertEncoding(Utf8, "ab", 2, 19, buffer, sizeof buffer, &written, &truncated, pool, false), 1);
    EXPECT_EQ(posted(), "2739/HY000");
}

// ---- small helpers ------------------------------------------------------------------

TEST_F(Encoding, BigEndianCharacterUnits) {
    const unsigned char high[] = {0xD8, 0x3D};
    const unsigned char low[] = {0xDE, 0x00};
    const unsigned char letter[] = {0x00, 0x41};
    const unsigned char swappedHigh[] = {0x3D, 0xD8};
    EXPECT_EQ(utf16beCharUnits(high), 2);
    EXPECT_EQ(utf16beCharUnits(low), 1);
    EXPECT_EQ(utf16beCharUnits(letter), 1);
    EXPECT_EQ(utf16beCharUnits(swappedHigh), 1);
}

struct CompleteCase {
    std::int32_t encoding;
    std::string text;
    std::size_t length;
};

const CompleteCase completeCases[] = {
    {Utf8, "ab\xE6\x97", 2},
    {Utf8, "abcd\xE6\x97", 4},
    {Utf8, "\xE6\x97\xA5", 3},
    {Le, std::string("a\0\x3D\xD8", 4), 2},
    {Le, std::string("a\0b", 3), 2},
    {Be, std::string("\xD8\x3D", 2), 0},
    {Sjis, "a\x93", 1},
    {Sjis, "\x93\xFA\x96", 2},
    {Sjis, "\x93\x93", 2},
    {Win31j, "\x81\x40\x81", 2},
    {Latin, "\xE9\xE9", 2},
    {Utf8, "", 0},
};

TEST_F(Encoding, CompleteTextLength) {
    for (const CompleteCase& c : completeCases) {
        SCOPED_TRACE(std::to_string(c.encoding) + " " + hex(c.text));
        EXPECT_EQ(completeTextLength(c.encoding, c.text.data(), c.text.size(), pool), c.length);
    }
}

// ---- connection-level strings ----------------------------------------------------------

TEST_F(Encoding, ConnectionEncodingByCharacterMode) {
    BaseConnectionEncoding e = connectionEncodingOf(ZuCharSetUtf16, Latin, pool);
    EXPECT_EQ(e.encoding, Le);
    EXPECT_EQ(e.maxBytesPerChar, 2u);
    EXPECT_EQ(e.terminatorSize, 2u);
    e = connectionEncodingOf(ZuCharSetUtf8, Latin, pool);
    EXPECT_EQ(e.encoding, Utf8);
    EXPECT_EQ(e.maxBytesPerChar, 3u);
    EXPECT_EQ(e.terminatorSize, 1u);
    e = connectionEncodingOf(ZuCharSetAnsi, Sjis, pool);
    EXPECT_EQ(e.encoding, Sjis);
    EXPECT_EQ(e.maxBytesPerChar, 2u);
    EXPECT_EQ(e.terminatorSize, 1u);
    e = connectionEncodingOf(ZuCharSetAnsi, Latin, pool);
    EXPECT_EQ(e.maxBytesPerChar, 1u);
}

TEST_F(Encoding, WideToEncodingAndBack) {
    struct Case {
        std::int32_t encoding;
        std::uint32_t maxBytes;
        std::uint32_t terminator;
        std::string bytes;
    };
    const std::u16string wide = u"a\u00E9\u65E5";
    const Case cases[] = {
        {Utf8, 3, 1, "a\xC3\xA9\xE6\x97\xA5"},
        {Be, 2, 2, std::string("\0a\0\xE9\x65\xE5", 6)},
        {Le, 2, 2, std::string("a\0\xE9\0\xE5\x65", 6)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.encoding);
        char* out = nullptr;
        std::size_t length = 0;
        ASSERT_EQ(wideToEncoding(wide.data(), SQL_NTS, c.encoding, &out, &length, c.maxBytes, c.terminator, pool), 0);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(hex(std::string(out, length)), hex(c.bytes));
        for (std::uint32_t i = 0; i < c.terminator; ++i) {
            EXPECT_EQ(out[length + i], 0);
        }
        char16_t* back = nullptr;
        std::size_t units = 0;
        ASSERT_EQ(encodingToWide(c.encoding, out, static_cast<std::ptrdiff_t>(length), &back, &units, pool), 0);
        EXPECT_EQ(std::u16string(back, units), wide);
        EXPECT_EQ(back[units], 0);
        zuFree(back);
        // SQL_NTS reads up to the terminator.
        ASSERT_EQ(encodingToWide(c.encoding, out, SQL_NTS, &back, &units, pool), 0);
        EXPECT_EQ(std::u16string(back, units), wide);
        zuFree(back);
        zuFree(out);
    }
    char* out = reinterpret_cast<char*>(1);
    std::size_t length = 99;
    ASSERT_EQ(wideToEncoding(u"", 0, Utf8, &out, &length, 3, 1, pool), 0);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(out[0], 0);
    zuFree(out);
    EXPECT_EQ(posted(), "");
}

TEST_F(Encoding, ConnectionStringsFailWithoutABuffer) {
    char* out = reinterpret_cast<char*>(1);
    std::size_t length = 0;
    EXPECT_EQ(wideToEncoding(u"ab", 2, 19, &out, &length, 2, 1, pool), 1);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(posted(), "2739/HY000");
    char16_t* wide = reinterpret_cast<char16_t*>(1);
    std::size_t units = 0;
    EXPECT_EQ(encodingToWide(19, "ab", 2, &wide, &units, pool), 1);
    EXPECT_EQ(wide, nullptr);
    EXPECT_EQ(posted(), "2739/HY000");
    zutest::zuFailAllocationAfter(0);
    EXPECT_EQ(wideToEncoding(u"ab", 2, Utf8, &out, &length, 3, 1, pool), 1);
    EXPECT_EQ(out, nullptr);
    zutest::zuStopFailingAllocations();
    expectSingleOutOfMemory();
}

} // namespace

namespace {

// Texts longer than the conversions' internal pieces: a cut falls wherever the target
// fills, also on a piece boundary and inside a surrogate pair the source splits there.
TEST_F(Encoding, LongTextsCrossTheInternalPieces) {
    std::vector<std::string> chars;
    for (int i = 0; i < 1500; ++i) {
        chars.push_back(i % 3 == 0 ? "\xE6\x97\xA5" : i % 3 == 1 ? "q" : "\xEF\xBD\xB1");
    }
    std::vector<std::string> pairs;
    for (int i = 0; i < 1500; ++i) {
        pairs.push_back(i % 2 ? "\xF0\x9F\x98\x80" : "z");
    }
    struct Run {
        const std::vector<std::string>* chars;
        std::int32_t from;
        std::int32_t to;
    };
    const Run runs[] = {{&chars, Sjis, Utf8}, {&chars, Utf8, Sjis}, {&chars, Le, Sjis}, {&chars, Sjis, Be},
                        {&pairs, Le, Utf8},   {&pairs, Be, Utf8},   {&pairs, Utf8, Le}, {&pairs, Utf8, Be}};
    for (const Run& run : runs) {
        const Encoded src = encode(*run.chars, run.from);
        const Encoded dst = encode(*run.chars, run.to);
        for (std::size_t cap : {dst.bytes.size() + 2, dst.bytes.size() / 2 + 1, std::size_t{2049}, std::size_t{2050},
                                std::size_t{3001}}) {
            SCOPED_TRACE(std::to_string(run.from) + "->" + std::to_string(run.to) + " capacity " + std::to_string(cap));
            std::vector<unsigned char> buffer(cap + 4, Guard);
            std::size_t length = 0;
            std::size_t read = 0;
            bool truncated = false;
            ASSERT_EQ(convertEncodingResumable(run.from, src.bytes.data(), src.bytes.size(), run.to, buffer.data(), cap,
                                               true, &length, &truncated, pool, &read),
                      0);
            const std::size_t term = terminatorOf(run.to);
            const std::size_t k = fitting(dst, cap - term);
            EXPECT_EQ(length, dst.bytes.size());
            EXPECT_EQ(truncated, k < run.chars->size());
            EXPECT_EQ(read, src.ends[k]);
            EXPECT_EQ(std::memcmp(buffer.data(), dst.bytes.data(), dst.ends[k]), 0);
            EXPECT_EQ(buffer[dst.ends[k]], 0);
            for (std::size_t g = cap; g < buffer.size(); ++g) {
                ASSERT_EQ(buffer[g], Guard);
            }
        }
    }
    EXPECT_EQ(posted(), "");
}

// Once the pool holds its converters, converting a value allocates nothing.
TEST_F(Encoding, ConvertingAValueAllocatesNothing) {
    const std::string sjis = "a\x93\xFA\x96\x7B\xB1 xyz";
    const std::string wide = icuConvert(Le, Sjis, sjis);
    char buffer[64];
    std::size_t length = 0;
    std::size_t read = 0;
    bool truncated = false;
    auto convertAll = [&] {
        EXPECT_EQ(convertEncodingResumable(Sjis, sjis.data(), sjis.size(), Utf8, buffer, 5, true, &length, &truncated,
                                           pool, &read),
                  0);
        EXPECT_EQ(convertEncodingResumable(Le, wide.data(), wide.size(), Sjis, buffer, sizeof buffer, false, &length,
                                           &truncated, pool),
                  0);
        EXPECT_EQ(convertEncoding(Sjis, sjis.data(), sjis.size(), Be, buffer, 7, &length, &truncated, pool, true), 0);
        EXPECT_EQ(
            convertEncodingResumable(Sjis, sjis.data(), sjis.size(), Sjis, buffer, 5, false, &length, &truncated, pool),
            0);
        BaseEncodingCarry carry;
        EXPECT_EQ(
            carry.convert(Sjis, sjis.data(), 2, false, Utf8, buffer, sizeof buffer, &length, &read, &truncated, pool),
            0);
    };
    convertAll();
    zutest::zuFailAllocationAfter(0, 1000);
    convertAll();
    EXPECT_EQ(zutest::zuAllocationsSeen(), 0);
    zutest::zuStopFailingAllocations();
    EXPECT_EQ(posted(), "");
}

} // namespace
