#include "zucallmap.h"
#include "zulock.h"
#include "zustate.h"
#include "zutesthelp.h"

#include <atomic>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <thread>

namespace {

bool lockedElsewhere(ZuCriticalSection& section) {
    bool got = false;
    std::thread([&] {
        got = section.tryEnter();
        if (got) {
            section.leave();
        }
    }).join();
    return !got;
}

TEST(ZuCriticalSectionTest, RecursiveAndExclusive) {
    ZuCriticalSection section;
    EXPECT_EQ(section.initialised, 1);
    section.enter();
    section.enter(); // the same thread may re-enter
    EXPECT_TRUE(lockedElsewhere(section));
    section.leave();
    EXPECT_TRUE(lockedElsewhere(section));
    section.leave();
    EXPECT_FALSE(lockedElsewhere(section));
}

TEST(ZuCriticalSectionTest, NoLockModeNeverBlocks) {
    ZuCriticalSection off(true);
    EXPECT_EQ(off.initialised, 0);
    off.enter();
    EXPECT_FALSE(lockedElsewhere(off));
    off.leave();
}

TEST(ZuCriticalSectionTest, SingleThreadedModeSwitchesOffOnlyTheThreadListLock) {
    setSingleThreaded();
    EXPECT_EQ(zuThreadListLock().noLock, 1);
    EXPECT_EQ(zuProfileLock().noLock, 0);
    EXPECT_EQ(zuCallMapperCacheLock().noLock, 0);
    zuThreadListLock().noLock = 0; // the rest of this process runs multi-threaded
}

const ZuEntryPointRow alphaRows[] = {{"zuTestAlpha", 0}};
const ZuEntryPointTable alphaTable = {alphaRows, 1};
const ZuEntryPointRow betaRows[] = {{"zuTestBeta", 0}, {"zuTestAlpha", 1}};
const ZuEntryPointTable betaTable = {betaRows, 2};
const ZuEntryPointRow missingRows[] = {{"zuTestAlpha", 0}, {"zuTestGamma", 1}};
const ZuEntryPointTable missingTable = {missingRows, 2};
const ZuEntryPointTable emptyTable = {nullptr, 0};

struct CountingMapper : UtlLibCallMapper {
    CountingMapper(const ZuEntryPointTable* table, const char* name) {
        entryTable = table;
        setLibraryName(name);
    }
    int initLibrary() override {
        ++inits;
        return failInit ? 1 : 0;
    }
    static int inits;
    bool failInit = false;
};
int CountingMapper::inits = 0;

using IntFn = int (*)(int);

bool libraryLoaded() {
    void* handle = dlopen(ZU_TEST_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
    if (handle) {
        dlclose(handle);
    }
    return handle != nullptr;
}

std::string upperBaseName(const char* path) {
    std::string s(path);
    std::size_t slash = s.rfind('/');
    for (std::size_t i = slash + 1; i < s.size(); ++i) {
        s[i] = char(std::toupper(static_cast<unsigned char>(s[i])));
    }
    return s;
}

class CallMapperTest : public CurrentListTest {
protected:
    void SetUp() override {
        CurrentListTest::SetUp();
        emptyCache();
        CountingMapper::inits = 0;
    }
    void TearDown() override {
        emptyCache();
        CurrentListTest::TearDown();
    }
    static void emptyCache() {
        ZuLock lock(zuCallMapperCacheLock());
        zuCallMapperCache().deleteAll();
    }
};

TEST_F(CallMapperTest, TwoTablesShareOneLoadAndOneNameIgnoresCase) {
    ASSERT_FALSE(libraryLoaded());
    CountingMapper first(&alphaTable, ZU_TEST_LIBRARY);
    ASSERT_EQ(first.load(), 0);
    ASSERT_TRUE(libraryLoaded());
    EXPECT_EQ(reinterpret_cast<IntFn>(first.entry(0))(41), 42);
    EXPECT_EQ(first.bound->ready, 1);

    // Same table, name in other letters: the cached binding, no load, no second init.
    std::string shouted = upperBaseName(ZU_TEST_LIBRARY);
    CountingMapper again(&alphaTable, shouted.c_str());
    ASSERT_EQ(again.load(), 0);
    EXPECT_EQ(again.bound, first.bound);

    // Another table: resolved against the library already loaded, which it borrows.
    CountingMapper second(&betaTable, ZU_TEST_LIBRARY);
    ASSERT_EQ(second.load(), 0);
    EXPECT_NE(second.bound, first.bound);
    EXPECT_EQ(second.bound->module, nullptr);
    EXPECT_EQ(reinterpret_cast<IntFn>(second.entry(0))(21), 42);
    EXPECT_EQ(reinterpret_cast<IntFn>(second.entry(1))(1), 2);
    EXPECT_EQ(CountingMapper::inits, 2);
    EXPECT_EQ(zuCallMapperCache().count, 2u);
    EXPECT_EQ(list.count, 0u);

    emptyCache();
    EXPECT_FALSE(libraryLoaded());
}

TEST_F(CallMapperTest, MissingEntryNamesEntryAndLibraryAndCachesNothing) {
    CountingMapper mapper(&missingTable, ZU_TEST_LIBRARY);
    EXPECT_EQ(mapper.load(), 1);
    EXPECT_EQ(mapper.bound, nullptr);
    EXPECT_EQ(zuCallMapperCache().count, 0u);
    EXPECT_FALSE(libraryLoaded());
    ASSERT_EQ(list.count, 1u);
    EXPECT_EQ(list.at(0)->messageNumber, 2734);
    ASSERT_EQ(list.at(0)->paramCount(), 2u);
    EXPECT_EQ(std::u16string(list.at(0)->param(0)), u"zuTestGamma");
    std::string library(ZU_TEST_LIBRARY);
    EXPECT_EQ(std::u16string(list.at(0)->param(1)), std::u16string(library.begin(), library.end()));
    EXPECT_EQ(CountingMapper::inits, 0);
}

TEST_F(CallMapperTest, RefusalsAndFailures) {
    CountingMapper absent(&alphaTable, "libzu-no-such-library.so");
    EXPECT_EQ(absent.load(), 1);
    ASSERT_EQ(list.count, 1u);
    EXPECT_EQ(list.at(0)->messageNumber, 2733);
    EXPECT_EQ(std::u16string(list.at(0)->param(0)), u"libzu-no-such-library.so");
    list.clear();

    std::string longName(261, 'a');
    CountingMapper tooLong(&alphaTable, longName.c_str());
    EXPECT_EQ(tooLong.load(), 1);
    EXPECT_EQ(list.count, 0u);

    CountingMapper refused(&alphaTable, ZU_TEST_LIBRARY);
    refused.failInit = true;
    EXPECT_EQ(refused.load(), 1);
    EXPECT_EQ(refused.bound, nullptr);
    EXPECT_EQ(zuCallMapperCache().count, 0u);
    EXPECT_FALSE(libraryLoaded());

    CountingMapper noTable(nullptr, ZU_TEST_LIBRARY);
    EXPECT_EQ(noTable.load(), 1);

    CountingMapper empty(&emptyTable, ZU_TEST_LIBRARY);
    EXPECT_EQ(empty.load(), 0);
    EXPECT_EQ(empty.bound->ready, 1);
}

TEST_F(CallMapperTest, OutOfMemoryWhileBindingCachesNothing) {
    for (long nth = 0;; ++nth) {
        list.clear();
        CountingMapper mapper(&alphaTable, ZU_TEST_LIBRARY);
        zutest::zuFailAllocationAfter(nth);
        int rc = mapper.load();
        bool injected = zutest::zuAllocationsSeen() > nth;
        zutest::zuStopFailingAllocations();
        if (!injected) {
            EXPECT_EQ(rc, 0);
            break;
        }
        EXPECT_EQ(rc, 1) << nth;
        EXPECT_EQ(zuCallMapperCache().count, 0u);
        expectSingleOutOfMemory();
        EXPECT_FALSE(libraryLoaded());
    }
}

} // namespace
