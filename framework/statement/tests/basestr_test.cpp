#include "basestr.h"

#include "zutesthelp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

constexpr unsigned char Fill = 0xAB;
constexpr std::size_t Guard = 16;
constexpr std::size_t Room = 64;

// An output buffer with guard bytes on both sides. Everything starts as Fill; a check
// compares the whole block, so a byte changed outside the stated length is caught as well
// as a wrong byte inside it.
struct GuardedBuffer {
    GuardedBuffer() { std::memset(block, Fill, sizeof block); }
    unsigned char* data() { return block + Guard; }
    // The first bytes of the buffer are expected; every other byte of the block is Fill.
    void expectOnly(const Bytes& expected) const {
        Bytes wanted(sizeof block, Fill);
        std::copy(expected.begin(), expected.end(), wanted.begin() + Guard);
        EXPECT_EQ(Bytes(block, block + sizeof block), wanted);
    }
    alignas(8) unsigned char block[Guard + Room + Guard];
};

Bytes utf16Bytes(const std::u16string& text, bool withNul) {
    Bytes out;
    for (char16_t unit : text) {
        out.push_back(static_cast<unsigned char>(unit & 0xFF));
        out.push_back(static_cast<unsigned char>(unit >> 8));
    }
    if (withNul) {
        out.push_back(0);
        out.push_back(0);
    }
    return out;
}

std::string stateOf(ZuError* record) {
    char16_t state[6];
    record->effectiveSqlState(state);
    return std::string(state, state + 5);
}

// Either exactly one 01004 warning whose text is the SQLSTATE's own, or nothing at all.
void expectTruncation(ZuErrorList& list, bool truncated) {
    if (!truncated) {
        EXPECT_EQ(list.count, 0u);
        return;
    }
    ASSERT_EQ(list.count, 1u);
    ZuError* record = list.at(0);
    EXPECT_TRUE(record->isWarning());
    EXPECT_EQ(stateOf(record), "01004");
    EXPECT_EQ(record->sqlStateIndex, zuIndex(ZuSqlStateIndex::S01004));
    EXPECT_EQ(record->messageNumber, zuSqlStateTextMessage(ZuSqlStateIndex::S01004));
    EXPECT_EQ(list.warningCount, 1u);
    EXPECT_EQ(list.errorCount, 0u);
}

// ---- setWide ------------------------------------------------------------------------

struct WideCase {
    const char* name;
    std::u16string text;
    std::int32_t bufferLength;
    Bytes expected; // the buffer's first bytes afterwards
    bool truncated;
};

const std::u16string Abc = u"ABC";
// "A", a surrogate pair, "B": four units.
const std::u16string Pair = u"A\U0001F600B";

const WideCase wideCases[] = {
    {"zeroLength", Abc, 0, {}, true},
    {"negativeLength", Abc, -4, {}, true},
    {"oneByte", Abc, 1, {0}, true},
    {"oneUnit", Abc, 2, utf16Bytes(u"", true), true},
    {"exactFit", Abc, 8, utf16Bytes(u"ABC", true), false},
    {"roomToSpare", Abc, 20, utf16Bytes(u"ABC", true), false},
    {"oneUnitShort", Abc, 6, utf16Bytes(u"AB", true), true},
    {"oneByteShort", Abc, 7, utf16Bytes(u"AB", true), true},
    {"oddRoomForOneUnit", Abc, 5, utf16Bytes(u"A", true), true},
    {"threeBytes", Abc, 3, utf16Bytes(u"", true), true},
    {"oddRoomThatFits", Abc, 9, utf16Bytes(u"ABC", true), false},
    {"emptyTextTwoBytes", u"", 2, utf16Bytes(u"", true), false},
    {"emptyTextNoRoom", u"", 0, {}, true},
    {"pairAtTheCut", Pair, 6, utf16Bytes(u"A", true), true},
    {"pairAtTheCutOddRoom", Pair, 7, utf16Bytes(u"A", true), true},
    {"pairBeforeTheCut", Pair, 8, utf16Bytes(u"A\U0001F600", true), true},
    {"pairFits", Pair, 10, utf16Bytes(Pair, true), false},
    {"pairAtTheStart", u"\U0001F600A", 4, utf16Bytes(u"", true), true},
};

void PrintTo(const WideCase& c, std::ostream* os) { *os << c.name; }

class SetWide : public CurrentListTest, public ::testing::WithParamInterface<WideCase> {};

TEST_P(SetWide, CopiesWholeUnitsAndReturnsTheFullLength) {
    const WideCase& c = GetParam();
    GuardedBuffer out;
    SQLSMALLINT length = 77;
    BaseOutString target(out.data(), static_cast<SQLSMALLINT>(c.bufferLength), &length);
    target.setWide(c.text.data(), static_cast<std::uint32_t>(c.text.size()));
    EXPECT_EQ(length, static_cast<SQLSMALLINT>(c.text.size()));
    out.expectOnly(c.expected);
    expectTruncation(list, c.truncated);
}

INSTANTIATE_TEST_SUITE_P(Cases, SetWide, ::testing::ValuesIn(wideCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- setData and setDataSwapped -----------------------------------------------------

struct DataCase {
    const char* name;
    Bytes source;
    bool terminate;
    int width;
    bool swap;
    std::int32_t bufferLength;
    Bytes expected;
    bool truncated;
};

const Bytes abcd = {'a', 'b', 'c', 'd'};
const Bytes wideAbc = utf16Bytes(u"ABC", false);
const Bytes widePair = utf16Bytes(Pair, false);
// The same texts with the bytes of each unit in the other order.
const Bytes swappedAb = {0, 'A', 0, 'B'};
const Bytes swappedPair = {0, 'A', 0xD8, 0x3D, 0xDE, 0x00, 0, 'B'};

const DataCase dataCases[] = {
    {"wideTerminatorIntoOneByte", abcd, true, 2, false, 1, {0}, true},
    {"narrowExactFit", abcd, true, 1, false, 5, {'a', 'b', 'c', 'd', 0}, false},
    {"narrowOneShort", abcd, true, 1, false, 4, {'a', 'b', 'c', 0}, true},
    {"narrowOneByteRoom", abcd, true, 1, false, 1, {0}, true},
    {"bytesExactFit", abcd, false, 0, false, 4, abcd, false},
    {"bytesOneShort", abcd, false, 0, false, 3, {'a', 'b', 'c'}, true},
    {"bytesZeroRoom", abcd, false, 0, false, 0, {}, true},
    {"bytesNegativeRoom", abcd, true, 1, false, -1, {}, true},
    {"nothingIntoZeroRoom", {}, false, 0, false, 0, {}, false},
    {"terminatorOnlyIntoZeroRoom", {}, true, 1, false, 0, {}, true},
    {"threeByteTerminatorIntoTwo", abcd, true, 3, false, 2, {0, 0}, true},
    {"threeByteTerminatorFits", abcd, true, 3, false, 7, {'a', 'b', 'c', 'd', 0, 0, 0}, false},
    {"utf16ExactFit", wideAbc, true, 2, false, 8, utf16Bytes(u"ABC", true), false},
    {"utf16OneUnitShort", wideAbc, true, 2, false, 6, utf16Bytes(u"AB", true), true},
    {"utf16OddRoom", wideAbc, true, 2, false, 7, utf16Bytes(u"AB", true), true},
    {"utf16OddRoomForOneUnit", wideAbc, true, 2, false, 5, utf16Bytes(u"A", true), true},
    {"utf16ThreeBytes", wideAbc, true, 2, false, 3, {0, 0}, true},
    {"utf16PairAtTheCut", widePair, true, 2, false, 6, utf16Bytes(u"A", true), true},
    {"utf16PairBeforeTheCut", widePair, true, 2, false, 8, utf16Bytes(u"A\U0001F600", true), true},
    {"swappedFits", swappedAb, true, 2, true, 6, utf16Bytes(u"AB", true), false},
    {"swappedOneShort", swappedAb, true, 2, true, 5, utf16Bytes(u"A", true), true},
    {"swappedUnterminatedOddRoom", swappedAb, false, 0, true, 3, utf16Bytes(u"A", false), true},
    {"swappedOddFinalByte", {1, 2, 3}, false, 0, true, 8, {2, 1, 3}, false},
    {"swappedPairAtTheCut", swappedPair, true, 2, true, 6, utf16Bytes(u"A", true), true},
    {"swappedPairFits", swappedPair, true, 2, true, 10, utf16Bytes(Pair, true), false},
};

void PrintTo(const DataCase& c, std::ostream* os) { *os << c.name; }

class SetData : public CurrentListTest, public ::testing::WithParamInterface<DataCase> {};

TEST_P(SetData, CopiesWhatFitsAndReturnsTheFullLength) {
    const DataCase& c = GetParam();
    GuardedBuffer out;
    SQLINTEGER length = 77;
    SQLINTEGER flag = 77;
    BaseOutString target(out.data(), c.bufferLength, &length, &flag);
    if (c.swap) {
        target.setDataSwapped(c.source.data(), c.source.size(), c.terminate, c.width, true);
    } else {
        target.setData(c.source.data(), c.source.size(), c.terminate, c.width);
    }
    EXPECT_EQ(length, static_cast<SQLINTEGER>(c.source.size()));
    EXPECT_EQ(flag, 0);
    out.expectOnly(c.expected);
    expectTruncation(list, c.truncated);
}

INSTANTIATE_TEST_SUITE_P(Cases, SetData, ::testing::ValuesIn(dataCases),
                         [](const auto& info) { return std::string(info.param.name); });

using OutString = CurrentListTest;

TEST_F(OutString, NullTerminatedTextsAndNullTexts) {
    struct {
        const char* name;
        const char16_t* text;
        bool asData;
        SQLINTEGER length;
        Bytes expected;
    } cases[] = {
        {"wideNts", u"AB", false, 2, utf16Bytes(u"AB", true)},
        {"wideNull", nullptr, false, 0, utf16Bytes(u"", true)},
        {"dataNts", u"AB", true, 4, utf16Bytes(u"AB", true)},
        {"dataNull", nullptr, true, 0, utf16Bytes(u"", true)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GuardedBuffer out;
        SQLINTEGER length = 77;
        BaseOutString target(out.data(), 16, &length, nullptr);
        if (c.asData) {
            target.setDataNts(c.text);
        } else {
            target.setWideNts(c.text);
        }
        EXPECT_EQ(length, c.length);
        out.expectOnly(c.expected);
    }
    EXPECT_EQ(list.count, 0u);
}

// Without a buffer only the length travels, and nothing is truncated.
TEST_F(OutString, NullBufferReturnsOnlyTheLength) {
    SQLINTEGER length = 77;
    SQLINTEGER flag = 77;
    BaseOutString target(nullptr, 0, &length, &flag);
    target.setWide(u"ABC", 3);
    EXPECT_EQ(length, 3);
    EXPECT_EQ(flag, 0);
    target.setData("abcdef", 6, true, 1);
    EXPECT_EQ(length, 6);
    EXPECT_EQ(target.setNull(1), 0);
    EXPECT_EQ(length, SQL_NULL_DATA);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(list.count, 0u);
}

// The flag and the length are one variable: data leaves the length there, not the flag's 0.
TEST_F(OutString, FlagPointerEqualToTheLengthPointerIsNoFlag) {
    SQLINTEGER both = 77;
    unsigned char buffer[8];
    BaseOutString target(buffer, sizeof buffer, &both, &both);
    EXPECT_EQ(target.nullFlag, nullptr);
    target.setWide(u"AB", 2);
    EXPECT_EQ(both, 2);
    EXPECT_EQ(target.setNull(2), 0);
    EXPECT_EQ(both, SQL_NULL_DATA);
    EXPECT_EQ(list.count, 0u);
}

// ---- setNull ------------------------------------------------------------------------

enum class LengthKind { None, Short, Long, Wide };
enum class FlagKind { None, Separate, SameAsLength, Second };

struct NullCase {
    const char* name;
    LengthKind lengthKind;
    FlagKind flagKind;
    bool withBuffer;
    std::int32_t bufferLength;
    int width;
    int rc;
    Bytes expected;
};

const NullCase nullCases[] = {
    {"oneByteZeroed", LengthKind::Long, FlagKind::Separate, true, 8, 0, 0, {0}},
    {"widthZeroed", LengthKind::Long, FlagKind::Separate, true, 8, 2, 0, {0, 0}},
    {"widthClampedToTheRoom", LengthKind::Long, FlagKind::Separate, true, 3, 4, 0, {0, 0, 0}},
    {"zeroRoomUntouched", LengthKind::Long, FlagKind::Separate, true, 0, 2, 0, {}},
    {"negativeRoomUntouched", LengthKind::Long, FlagKind::Separate, true, -2, 2, 0, {}},
    {"nullBuffer", LengthKind::Long, FlagKind::Separate, false, 8, 2, 0, {}},
    {"flagIsTheLength", LengthKind::Long, FlagKind::SameAsLength, true, 8, 1, 0, {0}},
    {"secondFlag", LengthKind::Long, FlagKind::Second, true, 8, 1, 0, {0}},
    {"shortLength", LengthKind::Short, FlagKind::None, true, 8, 2, 0, {0, 0}},
    {"wideLength", LengthKind::Wide, FlagKind::Separate, true, 8, 1, 0, {0}},
    {"noLengthPointer", LengthKind::None, FlagKind::Separate, true, 8, 2, 1, {}},
    {"noLengthPointerNoFlag", LengthKind::None, FlagKind::None, true, 8, 2, 1, {}},
};

void PrintTo(const NullCase& c, std::ostream* os) { *os << c.name; }

class SetNull : public CurrentListTest, public ::testing::WithParamInterface<NullCase> {};

TEST_P(SetNull, MarksNullOrRefusesWithoutAnIndicator) {
    const NullCase& c = GetParam();
    GuardedBuffer out;
    SQLSMALLINT shortLength = 77;
    SQLINTEGER longLength = 77;
    SQLLEN wideLength = 0x5555555555555555;
    SQLINTEGER flag = 77;
    void* buffer = c.withBuffer ? out.data() : nullptr;
    std::unique_ptr<BaseOutString> target;
    if (c.lengthKind == LengthKind::Short) {
        target = std::make_unique<BaseOutString>(buffer, static_cast<SQLSMALLINT>(c.bufferLength), &shortLength);
    } else {
        SQLINTEGER* lengthPointer = c.lengthKind == LengthKind::Long ? &longLength : nullptr;
        SQLINTEGER* flagPointer = c.flagKind == FlagKind::Separate       ? &flag
                                  : c.flagKind == FlagKind::SameAsLength ? lengthPointer
                                                                         : nullptr;
        target = std::make_unique<BaseOutString>(buffer, c.bufferLength, lengthPointer, flagPointer);
        if (c.lengthKind == LengthKind::Wide) {
            target->wideLength = &wideLength;
        }
        if (c.flagKind == FlagKind::Second) {
            target->secondNullFlag = &flag;
        }
    }
    ASSERT_EQ(target->setNull(c.width), c.rc);
    out.expectOnly(c.expected);
    if (c.rc) {
        // Nothing written anywhere; the record names 22002 with its own text.
        EXPECT_EQ(flag, 77);
        ASSERT_EQ(list.count, 1u);
        ZuError* record = list.at(0);
        EXPECT_FALSE(record->isWarning());
        EXPECT_EQ(stateOf(record), "22002");
        EXPECT_EQ(record->sqlStateIndex, zuIndex(ZuSqlStateIndex::S22002));
        EXPECT_EQ(record->messageNumber, zuSqlStateTextMessage(ZuSqlStateIndex::S22002));
        EXPECT_EQ(list.errorCount, 1u);
        return;
    }
    EXPECT_EQ(list.count, 0u);
    switch (c.lengthKind) {
    case LengthKind::Short:
        EXPECT_EQ(shortLength, SQL_NULL_DATA);
        break;
    case LengthKind::Long:
        EXPECT_EQ(longLength, SQL_NULL_DATA);
        break;
    case LengthKind::Wide:
        EXPECT_EQ(wideLength, SQLLEN(-1));
        break;
    case LengthKind::None:
        break;
    }
    if (c.flagKind == FlagKind::Separate || c.flagKind == FlagKind::Second) {
        EXPECT_EQ(flag, 1);
    } else {
        EXPECT_EQ(flag, 77);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SetNull, ::testing::ValuesIn(nullCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the three length widths --------------------------------------------------------

// Each width receives the full length through its own pointer and nothing beside it:
// the 64-bit one in all its bits, sign-extended, the narrower ones without touching their
// neighbours.
TEST_F(OutString, EachLengthWidthGetsTheFullLength) {
    for (LengthKind kind : {LengthKind::Short, LengthKind::Long, LengthKind::Wide}) {
        SCOPED_TRACE(static_cast<int>(kind));
        SQLSMALLINT shorts[3] = {77, 77, 77};
        SQLINTEGER longs[3] = {77, 77, 77};
        SQLLEN wides[3] = {0x5555555555555555, 0x5555555555555555, 0x5555555555555555};
        GuardedBuffer out;
        std::unique_ptr<BaseOutString> target;
        if (kind == LengthKind::Short) {
            target = std::make_unique<BaseOutString>(out.data(), SQLSMALLINT(4), &shorts[1]);
        } else if (kind == LengthKind::Long) {
            target = std::make_unique<BaseOutString>(out.data(), SQLINTEGER(4), &longs[1], nullptr);
        } else {
            target = std::make_unique<BaseOutString>(out.data(), SQLINTEGER(4), nullptr, nullptr);
            target->wideLength = &wides[1];
        }
        auto stored = [&]() -> SQLLEN {
            return kind == LengthKind::Short ? shorts[1] : kind == LengthKind::Long ? longs[1] : wides[1];
        };

        target->setWide(u"ABCDE", 5);
        EXPECT_EQ(stored(), 5);
        EXPECT_EQ(target->lengthAt(0), 5);
        EXPECT_EQ(target->isLengthZero(), 0);
        out.expectOnly(utf16Bytes(u"A", true));

        target->setLength(SQL_NO_TOTAL);
        EXPECT_EQ(stored(), SQL_NO_TOTAL);
        EXPECT_EQ(target->lengthAt(0), SQL_NO_TOTAL);

        target->setData("", 0, false, 0);
        EXPECT_EQ(stored(), 0);
        EXPECT_EQ(target->isLengthZero(), 1);

        ASSERT_EQ(target->setNull(1), 0);
        EXPECT_EQ(stored(), SQLLEN(-1));
        EXPECT_EQ(target->lengthAt(0), -1);

        // The neighbours of the length and the other widths are untouched.
        EXPECT_EQ(shorts[0], 77);
        EXPECT_EQ(shorts[2], 77);
        EXPECT_EQ(longs[0], 77);
        EXPECT_EQ(longs[2], 77);
        EXPECT_EQ(wides[0], 0x5555555555555555);
        EXPECT_EQ(wides[2], 0x5555555555555555);
        if (kind != LengthKind::Short) {
            EXPECT_EQ(shorts[1], 77);
        }
        if (kind != LengthKind::Long) {
            EXPECT_EQ(longs[1], 77);
        }
        if (kind != LengthKind::Wide) {
            EXPECT_EQ(wides[1], 0x5555555555555555);
        }
    }
    EXPECT_EQ(list.count, 3u); // the one cut of "ABCDE" per width
}

TEST_F(OutString, LengthsAreReadBackFromAnArray) {
    SQLSMALLINT shorts[3] = {4, -1, 0};
    SQLINTEGER longs[3] = {7, SQL_NULL_DATA, 0};
    SQLLEN wides[3] = {SQLLEN(1) << 40, SQL_NO_TOTAL, 0};
    BaseOutString byShort(nullptr, SQLSMALLINT(0), shorts);
    BaseOutString byLong(nullptr, SQLINTEGER(0), longs, nullptr);
    BaseOutString byWide(nullptr, SQLINTEGER(0), nullptr, nullptr);
    byWide.wideLength = wides;
    BaseOutString none(nullptr, SQLINTEGER(0), nullptr, nullptr);
    EXPECT_EQ(byShort.lengthAt(1), -1);
    EXPECT_EQ(byShort.lengthAt(0), 4);
    EXPECT_EQ(byLong.lengthAt(0), 7);
    EXPECT_EQ(byLong.lengthAt(1), SQL_NULL_DATA);
    EXPECT_EQ(byWide.lengthAt(0), SQLLEN(1) << 40);
    EXPECT_EQ(byWide.lengthAt(1), SQL_NO_TOTAL);
    EXPECT_EQ(none.lengthAt(0), -1);
    EXPECT_EQ(byShort.isLengthZero(), 0);
    EXPECT_EQ(none.isLengthZero(), 0);
    // A 64-bit length whose low word is 0 is not a zero length.
    EXPECT_EQ(byWide.isLengthZero(), 0);
}

TEST_F(OutString, TerminateFitsTheTerminatorIntoTheBuffer) {
    struct {
        const char* name;
        std::int32_t bufferLength;
        SQLLEN at;
        int width;
        Bytes expected;
    } cases[] = {
        {"inside", 8, 2, 1, {Fill, Fill, 0}},
        {"movedBack", 4, 9, 1, {Fill, Fill, Fill, 0}},
        {"wideMovedBackToAUnit", 5, 9, 2, {Fill, Fill, 0, 0}},
        {"widerThanTheBuffer", 2, 0, 3, {0, 0}},
        {"negativeOffset", 4, -3, 1, {0}},
        {"noRoom", 0, 0, 1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GuardedBuffer out;
        BaseOutString target(out.data(), c.bufferLength, nullptr, nullptr);
        target.terminate(c.at, c.width);
        out.expectOnly(c.expected);
    }
}

// ---- input strings ------------------------------------------------------------------

struct InCase {
    const char* name;
    const char* text; // ASCII; null for a null pointer
    std::int32_t length;
    std::string expected;
};

const InCase inCases[] = {
    {"nts", "abc", SQL_NTS, "abc"},         {"explicitShorter", "abcdef", 3, "abc"}, {"explicitZero", "abc", 0, ""},
    {"emptyNts", "", SQL_NTS, ""},          {"nullNts", nullptr, SQL_NTS, ""},       {"nullWithLength", nullptr, 5, ""},
    {"otherNegativeLength", "abc", -7, ""},
};

// The caller's text in a block of exactly its size (NUL included), so that any write into
// it or past it, and any free of it, shows under the sanitizers.
template <class U> std::unique_ptr<U[]> callerCopy(const char* text) {
    if (!text) {
        return nullptr;
    }
    std::size_t n = std::strlen(text) + 1;
    auto block = std::make_unique<U[]>(n);
    for (std::size_t i = 0; i < n; ++i) {
        block[i] = static_cast<U>(text[i]);
    }
    return block;
}

template <class U> std::string asAscii(const U* text, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        out.push_back(static_cast<char>(text[i]));
    }
    return out;
}

void PrintTo(const InCase& c, std::ostream* os) { *os << c.name; }

class InString : public CurrentListTest, public ::testing::WithParamInterface<InCase> {
protected:
    template <class S, class U> void check() {
        const InCase& c = GetParam();
        auto caller = callerCopy<U>(c.text);
        {
            S in(caller.get(), c.length);
            EXPECT_EQ(in.length, c.expected.size());
            EXPECT_EQ(asAscii(in.data, in.length), c.expected);
            EXPECT_EQ(in.callerText, caller.get());
            EXPECT_EQ(in.callerLength, c.length);
            EXPECT_EQ(in.terminatedCopy, 0u);
            if (caller) {
                // A view, not a copy, and one that cannot grow into the caller's memory.
                EXPECT_EQ(in.data, caller.get());
                EXPECT_EQ(in.ownsBuffer, 0u);
                EXPECT_EQ(in.reserve(in.length + 1), 1);
                ASSERT_EQ(list.count, 1u);
                EXPECT_EQ(list.at(0)->messageNumber, ZuMsgBufferCannotGrow);
                EXPECT_EQ(in.data, caller.get());
            }
        }
        if (caller) {
            EXPECT_EQ(asAscii(caller.get(), std::strlen(c.text)), std::string(c.text));
        }
    }
};

TEST_P(InString, ViewsTheCallersTextWide) { check<BaseInStringW, char16_t>(); }
TEST_P(InString, ViewsTheCallersTextNarrow) { check<BaseInString, char>(); }

INSTANTIATE_TEST_SUITE_P(Cases, InString, ::testing::ValuesIn(inCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct TerminatedCase {
    const char* name;
    const char* text;
    std::int32_t length;
    std::uint32_t index;
    bool copies; // an own copy, not the caller's memory
    std::string expected; // the terminated text from the index on
};

const TerminatedCase terminatedCases[] = {
    {"explicitLength", "abcdef", 3, 0, true, "abc"},
    {"explicitLengthFromAnIndex", "abcdef", 3, 1, true, "bc"},
    {"explicitLengthOfTheWholeText", "abc", 3, 2, true, "c"},
    {"explicitLengthEmpty", "abc", 0, 0, true, ""},
    {"ntsIsTheCallersText", "abc", SQL_NTS, 1, false, "bc"},
    {"indexBeyondTheText", "abcdef", 3, 9, true, ""},
    {"nullText", nullptr, SQL_NTS, 0, true, ""},
};

void PrintTo(const TerminatedCase& c, std::ostream* os) { *os << c.name; }

class TerminatedAt : public CurrentListTest, public ::testing::WithParamInterface<TerminatedCase> {
protected:
    template <class S, class U> void check() {
        const TerminatedCase& c = GetParam();
        auto caller = callerCopy<U>(c.text);
        // An explicit length ends the caller's block right after the text: there is no room
        // for a NUL, and nothing may be written into it.
        std::unique_ptr<U[]> exact;
        const U* text = caller.get();
        if (caller && c.length >= 0) {
            exact = std::make_unique<U[]>(std::max<std::int32_t>(c.length, 1));
            std::copy(caller.get(), caller.get() + c.length, exact.get());
            text = exact.get();
        }
        S in(text, c.length);
        U* at = in.terminatedAt(c.index);
        ASSERT_NE(at, nullptr);
        std::size_t n = 0;
        while (at[n]) {
            ++n;
        }
        EXPECT_EQ(asAscii(at, n), c.expected);
        EXPECT_EQ(in.terminatedCopy, c.copies ? 1u : 0u);
        if (c.copies) {
            EXPECT_EQ(in.ownsBuffer, 1u);
            if (text) {
                EXPECT_NE(in.data, text);
            }
        } else {
            EXPECT_EQ(at, text + c.index);
        }
        // A second call terminates the same storage again instead of copying once more.
        const U* first = in.data;
        EXPECT_EQ(in.terminatedAt(0), in.data);
        EXPECT_EQ(in.data, first);
        EXPECT_EQ(list.count, 0u);
    }
};

TEST_P(TerminatedAt, Wide) { check<BaseInStringW, char16_t>(); }
TEST_P(TerminatedAt, Narrow) { check<BaseInString, char>(); }

INSTANTIATE_TEST_SUITE_P(Cases, TerminatedAt, ::testing::ValuesIn(terminatedCases),
                         [](const auto& info) { return std::string(info.param.name); });

using TerminatedCopy = CurrentListTest;

// The copy cannot be had: null, one out-of-memory note, and the view still on the caller.
TEST_F(TerminatedCopy, FailsWithoutLosingTheView) {
    char16_t wide[3] = {u'a', u'b', u'c'};
    char narrow[3] = {'a', 'b', 'c'};
    BaseInStringW inW(wide, 3);
    BaseInString in(narrow, 3);
    zutest::zuFailAllocationAfter(0, 2);
    EXPECT_EQ(inW.terminatedAt(0), nullptr);
    EXPECT_EQ(in.terminatedAt(0), nullptr);
    zutest::zuStopFailingAllocations();
    expectSingleOutOfMemory();
    EXPECT_EQ(inW.data, wide);
    EXPECT_EQ(inW.length, 3u);
    EXPECT_EQ(inW.terminatedCopy, 0u);
    EXPECT_EQ(in.data, narrow);
    EXPECT_EQ(in.length, 3u);
    EXPECT_EQ(in.charSetMode, ZuCharSetAnsi);
    // Once memory is back the copy is made.
    ASSERT_NE(inW.terminatedAt(1), nullptr);
    EXPECT_EQ(std::u16string(inW.terminatedAt(1)), u"bc");
}

// Storage the string took on later is its own and goes with it; the caller's never does.
TEST_F(TerminatedCopy, OwnStorageGrownLaterIsFreed) {
    char16_t wide[] = u"abc";
    {
        BaseInStringW in(wide, SQL_NTS);
        ASSERT_EQ(in.assign(u"longer text"), 0);
        EXPECT_EQ(in.ownsBuffer, 1u);
        EXPECT_EQ(std::u16string(in.terminatedAt(0)), u"longer text");
    }
    EXPECT_EQ(std::u16string(wide), u"abc");
    EXPECT_EQ(list.count, 0u);
}

} // namespace
