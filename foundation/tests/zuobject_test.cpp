#include "zutesthelp.h"

#include <cstring>
#include <string>

namespace {

struct ByteCase {
    const char* a;
    const char* b;
    std::size_t n;
    int expected;
};

TEST(Primitives, CompareBytesIsUnsignedThreeWay) {
    const ByteCase cases[] = {
        {"\x61\x62", "\x61\xFF", 2, -1}, {"\x61\xFF", "\x61\x62", 2, 1}, {"abc", "abd", 2, 0}, {"abc", "xyz", 0, 0},
        {"\x80", "\x7F", 1, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(compareBytes(c.a, c.b, c.n), c.expected) << c.a << " vs " << c.b;
    }
}

TEST(Primitives, EqualBytesAtEveryAlignment) {
    alignas(8) char a[40];
    alignas(8) char b[40];
    for (int i = 0; i < 40; ++i) {
        a[i] = b[i] = static_cast<char>('a' + i % 26);
    }
    for (std::size_t offA = 0; offA < 4; ++offA) {
        for (std::size_t offB = 0; offB < 4; ++offB) {
            EXPECT_EQ(equalBytes(a + offA, a + offB, 0), 1);
            if (offA == offB) {
                EXPECT_EQ(equalBytes(a + offA, b + offB, 33), 1);
            }
        }
    }
    b[37] = 'X';
    EXPECT_EQ(equalBytes(a + 1, b + 1, 36), 1);
    EXPECT_EQ(equalBytes(a + 1, b + 1, 37), 0);
}

TEST(Primitives, CopyBytesBackwardOpensAGap) {
    char buffer[] = "0123456789xyz";
    copyBytesBackward(buffer + 3, buffer, 10);
    EXPECT_STREQ(buffer, "0120123456789");
}

TEST(Primitives, SwapBytesAcrossSeveralSteps) {
    std::string a(1300, 'a'), b(1300, 'b');
    a[1299] = 'A';
    swapBytes(a.data(), b.data(), a.size());
    EXPECT_EQ(a, std::string(1300, 'b'));
    EXPECT_EQ(b.substr(0, 1299), std::string(1299, 'a'));
    EXPECT_EQ(b[1299], 'A');
}

TEST(Primitives, TextHelpers) {
    char buffer[32];
    char* end = copyStr(buffer, "abc");
    EXPECT_EQ(end, buffer + 3);
    EXPECT_EQ(*end, '\0');
    appendStr(buffer, "def");
    EXPECT_STREQ(buffer, "abcdef");
    EXPECT_EQ(strLen(buffer), 6u);
    EXPECT_EQ(compareStr("ab", "\xE9"), -1);
    EXPECT_EQ(compareStr("b", "a"), 1);
    EXPECT_EQ(compareStr("", ""), 0);
    EXPECT_EQ(strLenW(u""), 0u);
    EXPECT_EQ(strLenW(u"h\xE9llo"), 5u);
    fillBytes(buffer, 'z', 3);
    EXPECT_EQ(std::string(buffer, 6), "zzzdef");
    zeroBytes(buffer, 6);
    EXPECT_EQ(std::memcmp(buffer, "\0\0\0\0\0\0", 6), 0);
}

TEST(Primitives, Duplicates) {
    char16_t* empty = dupWidenStrNClamped("abc", -5);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(strLenW(empty), 0u);
    zuFree(empty);

    char16_t* wide = dupWidenStrN("a\xE9z", 3);
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(std::u16string(wide), u"a\u00E9z");
    zuFree(wide);

    const char16_t text[] = {u'a', 0x1234, 0xFF, 0};
    char* narrow = dupNarrowStrN(text, 3);
    ASSERT_NE(narrow, nullptr);
    EXPECT_EQ(std::string(narrow), std::string("a\x34\xFF"));
    zuFree(narrow);
}

class Allocation : public CurrentListTest {};

TEST_F(Allocation, ZeroByteRequestGivesAUsableBlock) {
    void* block = zuMalloc(0);
    ASSERT_NE(block, nullptr);
    *static_cast<char*>(block) = 'x';
    zuFree(block);
    EXPECT_EQ(list.errorCount, 0u);
}

struct Counted : ZuObject {
    Counted() { ++constructed; }
    static int constructed;
};
int Counted::constructed = 0;

TEST_F(Allocation, FailedNewSkipsTheConstructorAndFlagsOnce) {
    Counted::constructed = 0;
    zutest::zuFailAllocationAfter(0, 2);
    Counted* first = new Counted;
    char16_t* second = dupWidenStrN("abc", 3);
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(Counted::constructed, 0);
    expectSingleOutOfMemory();
    ZuError* record = list.removeFirst();
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(record->flags & ZuError::OutOfMemory);
    EXPECT_TRUE(record->isStatic());
    EXPECT_EQ(list.errorCount, 0u);
    EXPECT_EQ(list.removeFirst(), nullptr);
}

TEST_F(Allocation, InjectorCountsAndSkips) {
    zutest::zuFailAllocationAfter(2);
    void* a = zuMalloc(4);
    void* b = zuMalloc(4);
    void* c = zuMalloc(4);
    void* d = zuMalloc(4);
    EXPECT_NE(a, nullptr);
    EXPECT_NE(b, nullptr);
    EXPECT_EQ(c, nullptr);
    EXPECT_NE(d, nullptr);
    EXPECT_EQ(zutest::zuAllocationsSeen(), 4);
    zuFree(a);
    zuFree(b);
    zuFree(d);
    expectSingleOutOfMemory();
}

TEST_F(Allocation, FailedReallocKeepsTheOldBlock) {
    char* block = static_cast<char*>(zuMalloc(4));
    ASSERT_NE(block, nullptr);
    std::memcpy(block, "abc", 4);
    zutest::zuFailAllocationAfter(0);
    EXPECT_EQ(zuRealloc(block, 1 << 20), nullptr);
    EXPECT_STREQ(block, "abc");
    zuFree(block);
    expectSingleOutOfMemory();
}

TEST(AllocationWithoutList, OutOfMemoryWithNoCurrentListIsHarmless) {
    ASSERT_EQ(currentErrorList(), nullptr);
    zutest::zuFailAllocationAfter(0);
    EXPECT_EQ(zuMalloc(8), nullptr);
    zutest::zuStopFailingAllocations();
}

} // namespace
