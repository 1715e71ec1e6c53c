#include "zuarray.h"
#include "zudict.h"
#include "zutesthelp.h"

#include <random>
#include <vector>

namespace {

std::vector<int> keys(const ZuArray& array) {
    std::vector<int> out;
    for (std::uint32_t i = 0; i < array.count; ++i) {
        out.push_back(static_cast<Keyed*>(array.at(i))->key);
    }
    return out;
}

struct GrowthCase {
    std::uint32_t growBy;
    std::uint32_t inserts;
    std::vector<std::uint32_t> capacities; // after each insert
};

TEST(ZuArrayTest, GrowthFollowsGrowBy) {
    const GrowthCase cases[] = {
        {16, 17, {16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 32}},
        {0, 5, {1, 2, 4, 4, 8}},
        {3, 7, {3, 3, 3, 6, 6, 6, 9}},
    };
    for (const auto& c : cases) {
        ZuArray array;
        array.growBy = c.growBy;
        array.flags = ZuArray::OwnsElements;
        for (std::uint32_t i = 0; i < c.inserts; ++i) {
            ASSERT_EQ(array.append(new Keyed(int(i))), 0);
            EXPECT_EQ(array.capacity, c.capacities[i]) << "growBy " << c.growBy << " insert " << i;
        }
        EXPECT_EQ(array.count, c.inserts);
    }
}

TEST(ZuArrayTest, AllocateClearsEverySlot) {
    ZuArray array;
    ASSERT_EQ(array.allocate(70000), 0);
    EXPECT_EQ(array.capacity, 70000u);
    EXPECT_TRUE(array.flags & ZuArray::OwnsBlock);
    for (std::uint32_t i = 0; i < 70000; ++i) {
        ASSERT_EQ(array.data[i], nullptr) << i;
    }
}

TEST(ZuArrayTest, InsertDetachRemoveAndDeleteAll) {
    int deaths = 0;
    ZuArray array;
    array.flags = ZuArray::OwnsElements;
    array.append(new Keyed(1, 0, &deaths));
    array.append(new Keyed(3, 0, &deaths));
    array.insertAt(new Keyed(2, 0, &deaths), 1);
    array.insertAt(new Keyed(0, 0, &deaths), 0);
    EXPECT_EQ(keys(array), (std::vector<int>{0, 1, 2, 3}));

    ZuObject* detached = array.detachAt(1);
    EXPECT_EQ(deaths, 0);
    EXPECT_EQ(keys(array), (std::vector<int>{0, 2, 3}));
    delete detached;
    array.removeAt(0);
    EXPECT_EQ(deaths, 2);
    EXPECT_EQ(keys(array), (std::vector<int>{2, 3}));
    array.deleteAll();
    EXPECT_EQ(deaths, 4);
    EXPECT_EQ(array.count, 0u);
}

TEST(ZuArrayTest, ResizeAndGrowWithoutKeeping) {
    ZuArray array;
    ASSERT_EQ(array.resize(5), 0);
    EXPECT_EQ(array.capacity, 5u);
    EXPECT_EQ(array.count, 5u);
    ASSERT_EQ(array.resize(0), 0);
    EXPECT_EQ(array.data, nullptr);
    EXPECT_EQ(array.capacity, 0u);

    Keyed k(9);
    array.append(&k);
    ASSERT_EQ(array.grow(4, false), 0);
    EXPECT_EQ(array.capacity, 20u);
    EXPECT_EQ(array.data[0], nullptr);
    array.count = 0;
}

TEST(ZuArrayTest, ValueVariantsNeverDeleteTheirSlots) {
    ZuArrayZUSIZE_T sizes;
    sizes.flags = ZuArray::OwnsElements; // must be ignored: the slots are numbers
    sizes.appendValue(SIZE_MAX);
    sizes.appendValue(7);
    EXPECT_EQ(sizes.valueAt(0), SIZE_MAX);
    EXPECT_EQ(sizes.valueAt(1), 7u);

    ZuArrayZUSSIZE_T signedSizes;
    signedSizes.flags = ZuArray::OwnsElements;
    signedSizes.appendValue(-3);
    EXPECT_EQ(signedSizes.valueAt(0), -3);

    ZuArrayPVoid blocks;
    blocks.flags = ZuArray::OwnsElements;
    blocks.appendBlock(zuMalloc(16));
    blocks.appendBlock(zuMalloc(32));
    EXPECT_EQ(blocks.count, 2u); // released with free by the destructor (checked under the sanitizer build)
}

class ZuArrayMemory : public CurrentListTest {};

TEST_F(ZuArrayMemory, FailedGrowthLeavesTheArrayAsItWas) {
    int deaths = 0;
    ZuArray array;
    array.flags = ZuArray::OwnsElements;
    array.growBy = 2;
    array.append(new Keyed(1, 0, &deaths));
    array.append(new Keyed(2, 0, &deaths));
    void** before = array.data;

    auto* extra = new Keyed(3, 0, &deaths);
    zutest::zuFailAllocationAfter(0);
    EXPECT_EQ(array.append(extra), 1);
    EXPECT_EQ(array.data, before);
    EXPECT_EQ(array.capacity, 2u);
    EXPECT_EQ(keys(array), (std::vector<int>{1, 2}));
    expectSingleOutOfMemory();
    zutest::zuStopFailingAllocations();
    EXPECT_EQ(array.append(extra), 0);
    EXPECT_EQ(keys(array), (std::vector<int>{1, 2, 3}));
}

TEST_F(ZuArrayMemory, FailedAllocateAndResizeChangeNothing) {
    ZuArray array;
    ASSERT_EQ(array.allocate(4), 0);
    void** before = array.data;
    zutest::zuFailAllocationAfter(0, 2);
    EXPECT_EQ(array.allocate(8), 1);
    EXPECT_EQ(array.resize(100), 1);
    EXPECT_EQ(array.data, before);
    EXPECT_EQ(array.capacity, 4u);
    expectSingleOutOfMemory();
}

TEST(ZuSortedArrayTest, EqualElementsKeepTheirInsertionOrder) {
    ZuSortedArray array;
    array.flags = ZuArray::OwnsElements;
    const int input[][2] = {{5, 0}, {1, 1}, {5, 2}, {3, 3}, {5, 4}, {1, 5}, {9, 6}};
    for (const auto& in : input) {
        ASSERT_EQ(array.add(new Keyed(in[0], in[1])), 0);
    }
    std::vector<std::pair<int, int>> got;
    for (std::uint32_t i = 0; i < array.count; ++i) {
        auto* k = static_cast<Keyed*>(array.at(i));
        got.emplace_back(k->key, k->serial);
    }
    EXPECT_EQ(got, (std::vector<std::pair<int, int>>{{1, 1}, {1, 5}, {3, 3}, {5, 0}, {5, 2}, {5, 4}, {9, 6}}));
}

TEST(ZuSortedArrayTest, LargeCompareResultsAreNotTakenForEqual) {
    // Key differences of 65536 have zero low 16 bits.
    ZuSortedArray array;
    array.flags = ZuArray::OwnsElements;
    for (int k : {65536, 0, 131072, 65536 * 3, 1}) {
        array.add(new Keyed(k));
    }
    EXPECT_EQ(keys(array), (std::vector<int>{0, 1, 65536, 131072, 65536 * 3}));
}

TEST(ZuSortedArrayTest, AppendOnlyWhileASortFlagIsSetThenSort) {
    ZuSortedArray array;
    array.flags = ZuArray::OwnsElements;
    array.sortFlags = ZuSortedArray::AppendOnly;
    std::mt19937 rng(7);
    std::vector<int> expected;
    for (int i = 0; i < 500; ++i) {
        int k = int(rng() % 1000) * 70000; // differences far beyond 16 bits
        expected.push_back(k);
        array.add(new Keyed(k));
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_NE(keys(array), expected);
    array.sortFlags = 0;
    ASSERT_EQ(array.sort(), 0);
    EXPECT_EQ(keys(array), expected);
}

TEST(ZuSortedArrayTest, RemoveDuplicatesDeletesThem) {
    int deaths = 0;
    ZuSortedArray array;
    array.flags = ZuArray::OwnsElements;
    for (int k : {1, 1, 2, 2, 2, 3}) {
        array.add(new Keyed(k, 0, &deaths));
    }
    array.removeDuplicates();
    EXPECT_EQ(keys(array), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(deaths, 3);
}

struct Value : ZuObject {
    explicit Value(int* deaths) : deathCounter(deaths) {}
    ~Value() override { ++*deathCounter; }
    int* deathCounter;
};

TEST(ZuSeqDictionaryTest, LookupsWithAndWithoutCase) {
    int deaths = 0;
    ZuSeqDictionaryW dict;
    auto* dsnKey = new ZuSubStringW(u"dsn", 3);
    auto* uidKey = new ZuSubStringW(u"Uid", 3);
    ASSERT_EQ(dict.add(dsnKey, new Value(&deaths)), 0);
    ASSERT_EQ(dict.add(uidKey, new Value(&deaths)), 0);

    ZuSubStringW upper(u"DSN");
    ZuSubStringW exact(u"dsn");
    ZuSubStringW longer(u"dsnx");
    EXPECT_EQ(dict.indexOf(upper), dict.count);
    EXPECT_EQ(dict.indexOf(exact), 0u);
    dict.noCase = 1;
    EXPECT_EQ(dict.indexOf(upper), 0u);
    EXPECT_EQ(dict.indexOf(ZuSubStringW(u"UID")), 1u);
    EXPECT_EQ(dict.indexOf(longer), dict.count);
    EXPECT_EQ(dict.keyAt(1), uidKey);

    auto* replacement = new Value(&deaths);
    ZuObject* old = dict.valueAt(0);
    dict.setValue(upper, replacement);
    EXPECT_EQ(dict.valueAt(0), replacement);
    EXPECT_EQ(deaths, 0);
    delete old;

    dict.removeAt(0);
    EXPECT_EQ(deaths, 2);
    EXPECT_EQ(dict.count, 1u);
    dict.removeAll();
    EXPECT_EQ(deaths, 3);
}

TEST(ZuSeqDictionaryTest, NarrowDictionaryAndDestructorKeepsKeysAndValues) {
    int deaths = 0;
    ZuSubString key("Driver");
    Value value(&deaths);
    {
        ZuSeqDictionary dict;
        dict.noCase = 1;
        ASSERT_EQ(dict.add(&key, &value), 0);
        EXPECT_EQ(dict.indexOf(ZuSubString("DRIVER")), 0u);
        EXPECT_TRUE(dict.contains(ZuSubString("driver")));
        EXPECT_FALSE(dict.contains(ZuSubString("drive")));
        EXPECT_EQ(dict.association(0)->hash(), ZuSubString("DRIVEX").hash()); // five bytes, no case
    }
    EXPECT_EQ(deaths, 0);
}

TEST(ZuAssociationTest, EqualsUsesTheKeyOfItsOwnWidth) {
    ZuSubStringW a(u"Key"), b(u"KEY");
    ZuSubString n("Key");
    ZuSubPtrKeyW wa(&a, nullptr), wb(&b, nullptr);
    ZuSubPtrKey na(&n, nullptr);
    EXPECT_EQ(wa.equals(wb), 0);
    EXPECT_EQ(wa.equalsNoCase(wb), 1);
    EXPECT_EQ(wa.equals(na), 0); // the narrow association has no wide key test
    EXPECT_EQ(wa.hash(), wb.hash());
    EXPECT_EQ(wa.key(), nullptr);
}

class ZuSeqDictionaryMemory : public CurrentListTest {};

TEST_F(ZuSeqDictionaryMemory, EveryFailingAllocationOfAddIsReportedOnceAndLeaksNothing) {
    int deaths = 0;
    ZuSeqDictionaryW dict;
    dict.growBy = 1;
    // add allocates the association and, when full, a larger block: fail each in turn.
    for (long nth = 0;; ++nth) {
        list.clear();
        auto* key = new ZuSubStringW(u"k", 1);
        ASSERT_NE(key, nullptr);
        zutest::zuFailAllocationAfter(nth);
        std::uint32_t before = dict.count;
        int rc = dict.add(key, nullptr);
        bool injected = zutest::zuAllocationsSeen() > nth;
        zutest::zuStopFailingAllocations();
        if (!injected) {
            EXPECT_EQ(rc, 0);
            break;
        }
        EXPECT_EQ(rc, 1) << nth;
        EXPECT_EQ(dict.count, before);
        expectSingleOutOfMemory();
        delete key;
    }
    dict.removeAll();
    EXPECT_EQ(deaths, 0);
}

} // namespace
