/*
 * Follows environments through their life: the lock table they share, handles allocated and freed
 * through a driver descriptor, and the error list between entering and leaving a function. The
 * environment count and the lock table are shared by the tests, so each has to free what it makes
 * or a later one starts from a wrong count. Failing allocations are switched on just before the
 * step under test and off right after it.
 */
#include "unithelp.h"

#include "basedispatch.h"

#include <sqlext.h>

namespace {

BaseEnv* makeUnitEnv() { return new UnitEnv; }
// Lets the environment object be made and fails the allocation after it: the lock table.
BaseEnv* makeUnitEnvWithoutTable() {
    zutest::zuFailAllocationAfter(1, 1000);
    BaseEnv* env = new UnitEnv;
    zutest::zuStopFailingAllocations();
    return env;
}
const BaseDriverDescriptor unitDriver{&makeUnitEnv, true};
const BaseDriverDescriptor noTableDriver{&makeUnitEnvWithoutTable, true};

TEST(Environment, FirstMakesTheLockTableAndLastFreesIt) {
    ASSERT_EQ(BaseEnv::environmentCount(), 0u);
    EXPECT_EQ(BaseEnv::tableLock(34), nullptr);
    auto* first = new UnitEnv;
    auto* second = new UnitEnv;
    EXPECT_EQ(BaseEnv::environmentCount(), 2u);
    ZuCriticalSection* lock = BaseEnv::tableLock(34);
    ASSERT_NE(lock, nullptr);
    // Numbers map to table entries from 34 on: 38 is 38 - 34 = 4 entries further, and 39 gives
    // null.
    EXPECT_EQ(BaseEnv::tableLock(38), lock + 4);
    EXPECT_EQ(BaseEnv::tableLock(39), nullptr);
    // The table lives by the count and not by its maker: it stays as long as the second
    // environment does.
    delete first;
    EXPECT_EQ(BaseEnv::tableLock(34), lock);
    delete second;
    EXPECT_EQ(BaseEnv::tableLock(34), nullptr);
    EXPECT_EQ(BaseEnv::environmentCount(), 0u);
    auto* third = new UnitEnv;
    EXPECT_NE(BaseEnv::tableLock(34), nullptr);
    delete third;
}

TEST(Environment, NoLockTableFailsTheAllocationWithOutOfMemory) {
    BaseErrorList outer;
    // The environment's constructor fails while this list is current, so the out-of-memory mark
    // lands where the test can read it.
    outer.pushCurrent();
    {
        // The environment stands on the stack here, so the first allocation is already the lock
        // table and none may pass; the factory above passes 1 because the object itself is
        // allocated.
        zutest::zuFailAllocationAfter(0, 1000);
        UnitEnv env;
        zutest::zuStopFailingAllocations();
        EXPECT_FALSE(env.constructed());
        EXPECT_EQ(outer.oomPending, 1);
        char16_t state[6];
        EXPECT_EQ(outer.getDiagRec(1, state, nullptr, nullptr, 0, nullptr), SQL_SUCCESS);
        EXPECT_EQ(u16(state), u"HY001");
    }
    outer.popCurrent();
    EXPECT_EQ(BaseEnv::environmentCount(), 0u);

    // A non-null start value shows that the failing call itself writes null.
    SQLHANDLE handle = reinterpret_cast<SQLHANDLE>(1);
    EXPECT_EQ(baseAllocHandle(noTableDriver, SQL_HANDLE_ENV, nullptr, &handle), SQL_ERROR);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(BaseEnv::environmentCount(), 0u);
}

struct AllocCase {
    const char* name;
    SQLSMALLINT type;
    SQLRETURN rc;
    bool made;
};

void PrintTo(const AllocCase& c, std::ostream* os) { *os << c.name; }

class Alloc : public ::testing::TestWithParam<AllocCase> {};

TEST_P(Alloc, HandleTypes) {
    SQLHANDLE env = nullptr;
    ASSERT_EQ(baseAllocHandle(unitDriver, SQL_HANDLE_ENV, nullptr, &env), SQL_SUCCESS);
    SQLHANDLE handle = reinterpret_cast<SQLHANDLE>(1);
    EXPECT_EQ(baseAllocHandle(unitDriver, GetParam().type, env, &handle), GetParam().rc);
    EXPECT_EQ(handle != nullptr, GetParam().made);
    // Only the connection case gets here. The connection is freed before its environment, and the
    // count goes from 1 back to 0.
    if (handle) {
        EXPECT_EQ(baseObjectOf<BaseEnv>(env)->connectionCount, 1u);
        EXPECT_EQ(baseFreeHandle(GetParam().type, handle), SQL_SUCCESS);
        EXPECT_EQ(baseObjectOf<BaseEnv>(env)->connectionCount, 0u);
    }
    EXPECT_EQ(baseFreeHandle(SQL_HANDLE_ENV, env), SQL_SUCCESS);
    EXPECT_EQ(BaseEnv::environmentCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, Alloc,
                         ::testing::Values(AllocCase{"TypeZero", 0, SQL_ERROR, false},
                                           AllocCase{"TypeFive", 5, SQL_ERROR, false},
                                           AllocCase{"Connection", SQL_HANDLE_DBC, SQL_SUCCESS, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Environment, NullOutputPointerIsRefused) {
    EXPECT_EQ(baseAllocHandle(unitDriver, SQL_HANDLE_ENV, nullptr, nullptr), SQL_ERROR);
    EXPECT_EQ(BaseEnv::environmentCount(), 0u);
}

TEST(Environment, LeavingSortsAndReportsWarnings) {
    UnitEnv env;
    env.enterFunction(BaseApi::SetEnvAttr);
    EXPECT_EQ(currentErrorList(), &env.errorList);
    postSqlStateWarning(ZuSqlStateIndex::S01000);
    postSqlStateWarning(ZuSqlStateIndex::S01S01);
    // Warnings raise SQL_SUCCESS to SQL_SUCCESS_WITH_INFO, and leaving puts 01S01 ahead of the
    // 01000 that was posted first.
    EXPECT_EQ(env.leaveFunction(SQL_SUCCESS), SQL_SUCCESS_WITH_INFO);
    EXPECT_NE(currentErrorList(), &env.errorList);
    char16_t state[6];
    env.errorList.getDiagRec(1, state, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(u16(state), u"01S01");

    // Entering empties the list; an error keeps SQL_SUCCESS as the operation gave it.
    env.enterFunction(BaseApi::SetEnvAttr);
    EXPECT_EQ(env.errorList.recordCount(), 0u);
    postSqlStateError(ZuSqlStateIndex::SHY000);
    postSqlStateWarning(ZuSqlStateIndex::S01000);
    EXPECT_EQ(env.leaveFunction(SQL_SUCCESS), SQL_SUCCESS);
    EXPECT_EQ(env.errorList.apiId, BaseApi::SetEnvAttr);
    EXPECT_EQ(env.errorList.entered, 1);
}

} // namespace
