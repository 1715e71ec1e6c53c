// Every allocation of a whole ODBC session through the test driver's exports failed in turn:
// each call either does its work or fails with HY001, and what it leaves can be freed.
#include "allochook.h"
#include "directfixture.h"
#include "testrows.h"

#include <cstring>

namespace {

constexpr int RowCount = 3;
const char* const rowsScript = "rows 3 integer varchar(8)";

// The hook of the library the suite loaded.
struct AllocHook {
    ZuFailAllocationAfterFn failAfter = nullptr;
    ZuStopFailingAllocationsFn stop = nullptr;
    ZuAllocationsSeenFn seen = nullptr;
    bool found() const { return failAfter && stop && seen; }
};
AllocHook hookOf(void* library) {
    return {reinterpret_cast<ZuFailAllocationAfterFn>(dlsym(library, "ZuTestFailAllocationAfter")),
            reinterpret_cast<ZuStopFailingAllocationsFn>(dlsym(library, "ZuTestStopFailingAllocations")),
            reinterpret_cast<ZuAllocationsSeenFn>(dlsym(library, "ZuTestAllocationsSeen"))};
}

// What one run of the session came to: the call that failed (none when all did their work),
// and what was wrong, if anything.
struct SessionRun {
    std::string failedCall;
    std::string fault;
    std::string warnedCall; // a call that did its work and warned HY001
    bool injected = false; // an allocation was made to fail
};

class AllocationFailure : public DirectFixture {
protected:
    static void SetUpTestSuite() { loadTestDriver(true); }

    // The session with allocation n and the count - 1 after it failing; the hook is stopped
    // before anything is freed.
    SessionRun session(long n, long count) {
        SessionRun run;
        SQLHENV e = nullptr;
        SQLHDBC c = nullptr;
        SQLHSTMT s = nullptr;
        bool connected = false;
        // A call that did not do its work must fail with HY001 on the handle it was given.
        auto failed = [&](const char* call, SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle) {
            if (rc == SQL_SUCCESS_WITH_INFO && run.warnedCall.empty() && stateOf(type, handle) == "HY001") {
                // The work done, the warning it owed lost: the out-of-memory stands in for it.
                run.warnedCall = call;
            }
            if (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) {
                return false;
            }
            hook.stop();
            run.failedCall = call;
            std::string state = handle ? stateOf(type, handle) : "HY001";
            if (rc != SQL_ERROR || state != "HY001") {
                run.fault = std::string(call) + " answered " + std::to_string(rc) + " [" + state + "]";
            }
            return true;
        };
        hook.failAfter(n, count);
        [&] {
            SQLRETURN rc = allocHandle(SQL_HANDLE_ENV, nullptr, &e);
            if (rc != SQL_SUCCESS) {
                // No environment, so no record: the handle must say so.
                hook.stop();
                run.failedCall = "SQLAllocHandle(ENV)";
                if (rc != SQL_ERROR || e != nullptr) {
                    run.fault = "SQLAllocHandle(ENV) answered " + std::to_string(rc);
                }
                e = nullptr;
                return;
            }
            rc = ODBC(SQLSetEnvAttr, SQLHENV, SQLINTEGER, SQLPOINTER,
                      SQLINTEGER)(e, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQLLEN(SQL_OV_ODBC3)), 0);
            if (failed("SQLSetEnvAttr", rc, SQL_HANDLE_ENV, e)) {
                return;
            }
            if (failed("SQLAllocHandle(DBC)", allocHandle(SQL_HANDLE_DBC, e, &c), SQL_HANDLE_ENV, e)) {
                c = nullptr;
                return;
            }
            SQLWCHAR dsn[] = {'D', 0};
            rc = ODBC(SQLConnectW, SQLHDBC, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*,
                      SQLSMALLINT)(c, dsn, SQL_NTS, nullptr, 0, nullptr, 0);
            if (failed("SQLConnectW", rc, SQL_HANDLE_DBC, c)) {
                return;
            }
            connected = true;
            if (failed("SQLAllocHandle(STMT)", allocHandle(SQL_HANDLE_STMT, c, &s), SQL_HANDLE_DBC, c)) {
                s = nullptr;
                return;
            }
            if (failed("SQLExecDirectW", execDirect(s, "SELECT"), SQL_HANDLE_STMT, s)) {
                return;
            }
            SQLINTEGER id = 0;
            char text[16] = {};
            SQLLEN idLength = 0, textLength = 0;
            if (failed("SQLBindCol(1)", bindCol(s, 1, SQL_C_SLONG, &id, 0, &idLength), SQL_HANDLE_STMT, s) ||
                failed("SQLBindCol(2)", bindCol(s, 2, SQL_C_CHAR, text, sizeof text, &textLength), SQL_HANDLE_STMT,
                       s)) {
                return;
            }
            for (int row = 1; row <= RowCount + 1; ++row) {
                rc = fetch(s);
                if (row > RowCount && rc == SQL_NO_DATA) {
                    break;
                }
                if (failed("SQLFetch", rc, SQL_HANDLE_STMT, s)) {
                    return;
                }
                char wanted[9] = {};
                for (std::size_t i = 0; i < 8; ++i) {
                    wanted[i] = testRowLetter(row, 2, i);
                }
                if (row > RowCount || id != testRowInteger(row) || std::strcmp(text, wanted) != 0) {
                    run.failedCall = "SQLFetch";
                    run.fault = "row " + std::to_string(row) + " came as " + std::to_string(id) + " '" + text +
                                "' with " + std::to_string(rc);
                    return;
                }
            }
            if (failed("SQLFreeStmt(CLOSE)", freeStmt(s, SQL_CLOSE), SQL_HANDLE_STMT, s)) {
                return;
            }
            if (failed("SQLDisconnect", ODBC(SQLDisconnect, SQLHDBC)(c), SQL_HANDLE_DBC, c)) {
                return;
            }
            // Disconnecting freed the statement.
            connected = false;
            s = nullptr;
        }();
        run.injected = hook.seen() > n;
        hook.stop();
        if (run.failedCall.empty() && run.warnedCall.empty() && run.injected) {
            // Every call succeeded although an allocation failed: the failure was swallowed.
            run.failedCall = "none";
        }
        // The clean-up, with every allocation allowed again.
        if (s) {
            EXPECT_EQ(freeHandle(SQL_HANDLE_STMT, s), SQL_SUCCESS) << "n = " << n;
        }
        if (connected) {
            EXPECT_EQ(ODBC(SQLDisconnect, SQLHDBC)(c), SQL_SUCCESS) << "n = " << n;
        }
        if (c) {
            EXPECT_EQ(freeHandle(SQL_HANDLE_DBC, c), SQL_SUCCESS) << "n = " << n;
        }
        if (e) {
            EXPECT_EQ(freeHandle(SQL_HANDLE_ENV, e), SQL_SUCCESS) << "n = " << n;
        }
        return run;
    }

    AllocHook hook;
};

struct Mode {
    const char* name;
    long count; // how many allocations fail from the n-th on
};
// Every later allocation failing; one failing, the rest going through.
const Mode modes[] = {{"AllLaterAllocationsFail", 1L << 30}, {"OneAllocationFails", 1}};

class EachAllocation : public AllocationFailure, public ::testing::WithParamInterface<Mode> {};

// Fails allocation n for n = 0, 1, ... until the session makes fewer than n + 1. A failed
// allocation must be reported as HY001 by the call it spoilt: none is absorbed on the way.
TEST_P(EachAllocation, FailsWithHY001OrDoesItsWork) {
    hook = hookOf(library);
    ASSERT_TRUE(hook.found());
    writeScript("allocfail", rowsScript, false);
    // Bounded: the session makes a few thousand allocations at most.
    constexpr long limit = 20000;
    long n = 0;
    int reported = 0;
    for (; n < limit; ++n) {
        SessionRun run = session(n, GetParam().count);
        if (!run.injected) {
            EXPECT_EQ(run.failedCall, "") << "n = " << n << ": " << run.fault;
            break;
        }
        if (!run.fault.empty() || run.failedCall == "none") {
            ADD_FAILURE() << "n = " << n << ": " << (run.fault.empty() ? "every call succeeded" : run.fault);
            if (++reported == 10) {
                break;
            }
        }
    }
    EXPECT_LT(n, limit);
    // The whole session ran once with nothing failing.
    EXPECT_GT(n, 10);
}

INSTANTIATE_TEST_SUITE_P(Modes, EachAllocation, ::testing::ValuesIn(modes),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
