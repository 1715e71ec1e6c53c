#include "zuarray.h"
#include "zusort.h"
#include "zutesthelp.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <random>
#include <vector>

namespace {

struct Record {
    std::uint32_t a;
    std::uint32_t b;
    char text[8];
};

std::vector<std::uint32_t> firstKeys(const std::vector<Record>& records) {
    std::vector<std::uint32_t> out;
    for (const auto& r : records) {
        out.push_back(r.a);
    }
    return out;
}

// Big-endian so that an unsigned byte compare orders the numbers.
void putKey(Record& r, std::uint32_t a, std::uint32_t b) {
    r.a = __builtin_bswap32(a);
    r.b = __builtin_bswap32(b);
}

enum class Shape { Sorted, Reversed, Equal, Random, Sawtooth, FewDistinct };

class ZuSortShapes : public ::testing::TestWithParam<Shape> {};

TEST_P(ZuSortShapes, HundredThousandPointersSortWithoutExhaustingTheStack) {
    const int n = 100000;
    std::vector<int> input(n);
    std::mt19937 rng(42);
    for (int i = 0; i < n; ++i) {
        switch (GetParam()) {
        case Shape::Sorted:
            input[i] = i;
            break;
        case Shape::Reversed:
            input[i] = n - i;
            break;
        case Shape::Equal:
            input[i] = 5;
            break;
        case Shape::Random:
            input[i] = int(rng() % 1000000);
            break;
        case Shape::Sawtooth:
            input[i] = i % 151;
            break;
        case Shape::FewDistinct:
            input[i] = int(rng() % 3) * 100000;
            break;
        }
    }
    ZuErrorList list;
    list.pushCurrent();
    ZuSortedArray array;
    array.flags = ZuArray::OwnsElements;
    array.sortFlags = ZuSortedArray::AppendOnly;
    for (int v : input) {
        ASSERT_EQ(array.add(new Keyed(v)), 0);
    }
    EXPECT_EQ(array.sort(), 0);
    EXPECT_EQ(list.count, 0u);
    std::sort(input.begin(), input.end());
    for (std::uint32_t i = 0; i < array.count; ++i) {
        ASSERT_EQ(static_cast<Keyed*>(array.at(i))->key, input[i]) << i;
    }
    list.popCurrent();
}

std::string shapeName(const ::testing::TestParamInfo<Shape>& info) {
    static const char* const names[] = {"Sorted", "Reversed", "Equal", "Random", "Sawtooth", "FewDistinct"};
    return names[int(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Shapes, ZuSortShapes,
                         ::testing::Values(Shape::Sorted, Shape::Reversed, Shape::Equal, Shape::Random, Shape::Sawtooth,
                                           Shape::FewDistinct),
                         shapeName);

TEST(ZuSortTest, SmallCountsAndRepeatedSort) {
    for (std::uint32_t n = 0; n <= 8; ++n) {
        std::vector<std::uint32_t> perm(n);
        std::iota(perm.begin(), perm.end(), 0u);
        do {
            std::vector<Record> records(n);
            for (std::uint32_t i = 0; i < n; ++i) {
                putKey(records[i], perm[i], 0);
            }
            ZuSort sorter(sizeof(Record));
            ASSERT_EQ(sorter.addKey(0, 0, 4), 0);
            sorter.useBlock(n, records.data());
            ASSERT_EQ(sorter.sort(), 0);
            EXPECT_TRUE(sorter.flags & ZuSort::Sorted);
            for (std::uint32_t i = 0; i < n; ++i) {
                ASSERT_EQ(__builtin_bswap32(records[i].a), i);
            }
        } while (n <= 6 && std::next_permutation(perm.begin(), perm.end()));
    }

    std::vector<Record> records(2);
    putKey(records[0], 2, 0);
    putKey(records[1], 1, 0);
    ZuSort sorter(sizeof(Record));
    sorter.addKey(0, 0, 4);
    sorter.useBlock(2, records.data());
    sorter.flags |= ZuSort::Sorted; // already sorted: nothing is touched
    EXPECT_EQ(sorter.sort(), 0);
    EXPECT_EQ(__builtin_bswap32(records[0].a), 2u);
}

TEST(ZuSortTest, DescendingAndSecondaryKeys) {
    std::vector<Record> records(300);
    std::mt19937 rng(3);
    for (auto& r : records) {
        putKey(r, rng() % 5, rng() % 1000);
    }
    ZuSort sorter(sizeof(Record));
    ASSERT_EQ(sorter.addKey(ZuSort::KeyDescending, 0, 4), 0);
    ASSERT_EQ(sorter.addKey(0, 4, 4), 0);
    sorter.useBlock(std::uint32_t(records.size()), records.data());
    ASSERT_EQ(sorter.sort(), 0);
    for (std::size_t i = 1; i < records.size(); ++i) {
        std::uint32_t pa = __builtin_bswap32(records[i - 1].a), ca = __builtin_bswap32(records[i].a);
        ASSERT_GE(pa, ca) << i;
        if (pa == ca) {
            ASSERT_LE(__builtin_bswap32(records[i - 1].b), __builtin_bswap32(records[i].b)) << i;
        }
    }
}

TEST(ZuSortTest, TextAndFunctionKeys) {
    std::vector<Record> records(4);
    const char* texts[] = {"pear", "apple", "app", "zoo"};
    for (int i = 0; i < 4; ++i) {
        std::memset(records[i].text, 0, 8);
        std::strcpy(records[i].text, texts[i]);
        records[i].a = std::uint32_t(10 - i);
    }
    ZuSort byText(sizeof(Record));
    byText.addKey(ZuSort::KeyLocaleText, offsetof(Record, text), 8);
    byText.useBlock(4, records.data());
    ASSERT_EQ(byText.sort(), 0);
    EXPECT_STREQ(records[0].text, "app");
    EXPECT_STREQ(records[1].text, "apple");
    EXPECT_STREQ(records[3].text, "zoo");

    // A function key returning a raw difference beyond 16 bits must still order correctly.
    auto rawDifference = [](std::uint32_t scale, const void* x, const void* y) {
        std::uint32_t a, b;
        std::memcpy(&a, x, 4);
        std::memcpy(&b, y, 4);
        return int(a * scale) - int(b * scale);
    };
    ZuSort byFunction(sizeof(Record));
    byFunction.addKey(ZuSort::KeyFunction, offsetof(Record, a), 4, rawDifference, 65536);
    byFunction.useBlock(4, records.data());
    ASSERT_EQ(byFunction.sort(), 0);
    EXPECT_EQ(firstKeys(records), (std::vector<std::uint32_t>{7, 8, 9, 10}));
}

TEST(ZuSortTest, TheSixtyFifthKeyIsRefused) {
    ZuErrorList list;
    list.pushCurrent();
    ZuSort sorter(8);
    for (int i = 0; i < 64; ++i) {
        ASSERT_EQ(sorter.addKey(0, 0, 1), 0);
    }
    EXPECT_EQ(sorter.addKey(0, 0, 1), 1);
    ASSERT_EQ(list.count, 1u);
    EXPECT_EQ(list.at(0)->messageNumber, 2710);
    list.popCurrent();
}

// A compare that is not a strict weak order must never make the sort leave its range or
// lose records; the order it leaves is unspecified.
TEST(ZuSortTest, InconsistentCompareStaysInBoundsAndKeepsEveryRecord) {
    for (int seed = 0; seed < 5; ++seed) {
        std::vector<Record> records(5000);
        for (std::uint32_t i = 0; i < records.size(); ++i) {
            records[i].a = i;
            records[i].b = 0;
        }
        static thread_local std::mt19937 rng;
        rng.seed(seed);
        auto coinFlip = [](std::uint32_t, const void*, const void*) { return int(rng() % 3) - 1; };
        ZuSort sorter(sizeof(Record));
        sorter.addKey(ZuSort::KeyFunction, 0, 4, coinFlip);
        sorter.useBlock(std::uint32_t(records.size()), records.data());
        ASSERT_EQ(sorter.sort(), 0);
        std::vector<std::uint32_t> seen = firstKeys(records);
        std::sort(seen.begin(), seen.end());
        for (std::uint32_t i = 0; i < seen.size(); ++i) {
            ASSERT_EQ(seen[i], i);
        }
    }
}

} // namespace
