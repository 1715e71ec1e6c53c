// Preparation, SQLNativeSqlW and SQLEndTran through the scripted test driver's exports,
// without a Driver Manager: what text reaches the driver, when a text is prepared again, and
// how a transaction's end leaves the statements of a connection and of an environment.
#include "directfixture.h"
#include "testdrv.h"

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

std::vector<SQLWCHAR> wide(const std::u16string& text) {
    std::vector<SQLWCHAR> out(text.begin(), text.end());
    out.push_back(0);
    return out;
}

SQLRETURN endTran(SQLSMALLINT type, SQLHANDLE h, SQLSMALLINT completion) {
    return ODBC(SQLEndTran, SQLSMALLINT, SQLHANDLE, SQLSMALLINT)(type, h, completion);
}

class Preparation : public DirectFixture {
protected:
    // An environment of this script with connections connected, a statement on the first.
    void open(const std::string& script, int count = 1, bool manualCommit = false) {
        writeScript("prep", script);
        ASSERT_NO_FATAL_FAILURE(allocEnv());
        for (int i = 0; i < count; ++i) {
            SQLHDBC d = nullptr;
            ASSERT_NO_FATAL_FAILURE(connectDsn(&d));
            if (manualCommit) {
                ASSERT_EQ(ODBC(SQLSetConnectAttrW, SQLHDBC, SQLINTEGER, SQLPOINTER, SQLINTEGER)(
                              d, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQLLEN(SQL_AUTOCOMMIT_OFF)), 0),
                          SQL_SUCCESS);
            }
        }
        dbc = connections[0];
        ASSERT_EQ(allocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
    }

    // Whether the statement is prepared: its IRD can be read only then.
    bool prepared(SQLHSTMT s) {
        SQLHDESC ird = nullptr;
        EXPECT_EQ(ODBC(SQLGetStmtAttrW, SQLHSTMT, SQLINTEGER, SQLPOINTER, SQLINTEGER,
                       SQLINTEGER*)(s, SQL_ATTR_IMP_ROW_DESC, &ird, 0, nullptr),
                  SQL_SUCCESS);
        SQLSMALLINT n = 0;
        return ODBC(SQLGetDescFieldW, SQLHDESC, SQLSMALLINT, SQLSMALLINT, SQLPOINTER, SQLINTEGER,
                    SQLINTEGER*)(ird, 0, SQL_DESC_COUNT, &n, 0, nullptr) == SQL_SUCCESS;
    }
};

// ---------------------------------------------------------------- SQLPrepareW

// The test driver's escape hook keeps each clause's value as it is: a date's digits without
// their quotes.
TEST_F(Preparation, PrepareExecuteAndPrepareAgain) {
    open("");
    ASSERT_EQ(prepare(stmt, u"SELECT {fn ucase(name)} FROM t WHERE d = {d '2024-01-31'}"), SQL_SUCCESS);
    EXPECT_EQ(log("sql"), std::vector<std::string>{"sql SELECT  ucase(name) FROM t WHERE d =  2024-01-31"});
    ASSERT_EQ(execute(stmt), SQL_SUCCESS);
    EXPECT_GE(lineAt("statement 12"), 0);
    // The same text again is prepared already.
    ASSERT_EQ(prepare(stmt, u"SELECT {fn ucase(name)} FROM t WHERE d = {d '2024-01-31'}"), SQL_SUCCESS);
    EXPECT_EQ(log("sql").size(), 1u);
    ASSERT_EQ(execute(stmt), SQL_SUCCESS);
    // Another text, then the first again: each reaches the driver.
    ASSERT_EQ(prepare(stmt, u"SELECT 2"), SQL_SUCCESS);
    ASSERT_EQ(prepare(stmt, u"SELECT {fn ucase(name)} FROM t WHERE d = {d '2024-01-31'}"), SQL_SUCCESS);
    EXPECT_EQ(log("sql"),
              (std::vector<std::string>{"sql SELECT  ucase(name) FROM t WHERE d =  2024-01-31", "sql SELECT 2",
                                        "sql SELECT  ucase(name) FROM t WHERE d =  2024-01-31"}));
    EXPECT_TRUE(prepared(stmt));
}

TEST_F(Preparation, ABadEscapeOrAnOpenCursorRefusesThePreparation) {
    open("result 1");
    EXPECT_EQ(prepare(stmt, u"SELECT {d '2024-1-31'}"), SQL_ERROR);
    EXPECT_EQ(stateOf(SQL_HANDLE_STMT, stmt), "42000");
    EXPECT_FALSE(prepared(stmt));
    ASSERT_EQ(execDirect(stmt), SQL_SUCCESS);
    EXPECT_EQ(prepare(stmt, u"SELECT 1"), SQL_ERROR);
    EXPECT_EQ(stateOf(SQL_HANDLE_STMT, stmt), "24000");
    EXPECT_TRUE(log("sql").empty());
}

// ---------------------------------------------------------------- SQLNativeSqlW

struct NativeCase {
    const char* name;
    const char16_t* in;
    SQLRETURN rc;
    const char16_t* out;
    const char* state;
};

class NativeSql : public Preparation, public ::testing::WithParamInterface<NativeCase> {};

TEST_P(NativeSql, EscapesAreTranslated) {
    const NativeCase& c = GetParam();
    open("");
    std::vector<SQLWCHAR> in = wide(c.in);
    SQLWCHAR out[128];
    std::fill(std::begin(out), std::end(out), SQLWCHAR(0xEEEE));
    SQLINTEGER length = -7;
    EXPECT_EQ(ODBC(SQLNativeSqlW, SQLHDBC, SQLWCHAR*, SQLINTEGER, SQLWCHAR*, SQLINTEGER,
                   SQLINTEGER*)(dbc, in.data(), SQL_NTS, out, 127, &length),
              c.rc);
    EXPECT_EQ(stateOf(SQL_HANDLE_DBC, dbc), c.state);
    if (c.out) {
        std::u16string got(reinterpret_cast<const char16_t*>(out));
        EXPECT_EQ(got, c.out);
        EXPECT_EQ(length, SQLINTEGER(got.size()));
    }
}

const NativeCase nativeCases[] = {
    {"DateAndFunction", u"SELECT {fn ucase(a)} FROM t WHERE d = {d '2024-01-31'}", SQL_SUCCESS,
     u"SELECT  ucase(a) FROM t WHERE d =  2024-01-31", ""},
    {"EscapesInLiteralsStay", u"SELECT '{d x}', \"{fn y}\" FROM t", SQL_SUCCESS, u"SELECT '{d x}', \"{fn y}\" FROM t",
     ""},
    {"CallWithReturnValue", u"{?= call p(?)}", SQL_SUCCESS, u" p(?)", ""},
    {"BadDate", u"SELECT {d '2024-1-31'}", SQL_ERROR, nullptr, "42000"},
    {"NoEnd", u"SELECT {fn ucase(a)", SQL_ERROR, nullptr, "42000"},
};
INSTANTIATE_TEST_SUITE_P(Cases, NativeSql, ::testing::ValuesIn(nativeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- SQLEndTran

struct EndCase {
    const char* name;
    const char* script;
    SQLSMALLINT completion;
    // After the end: whether the cursor is still open and whether the statement stays
    // prepared.
    bool open;
    bool prepared;
};

class EndTran : public Preparation, public ::testing::WithParamInterface<EndCase> {};

TEST_P(EndTran, OnTheConnectionAndOnTheEnvironment) {
    const EndCase& c = GetParam();
    for (SQLSMALLINT type : {SQL_HANDLE_DBC, SQL_HANDLE_ENV}) {
        SCOPED_TRACE(type);
        closeAll();
        open(std::string("result 1\n") + c.script, 1, true);
        ASSERT_EQ(prepare(stmt, u"SELECT 1"), SQL_SUCCESS);
        ASSERT_EQ(execute(stmt), SQL_SUCCESS);
        EXPECT_EQ(endTran(type, type == SQL_HANDLE_DBC ? dbc : env, c.completion), SQL_SUCCESS);
        EXPECT_EQ(log("endtran"), std::vector<std::string>{"endtran " + std::to_string(c.completion)});
        EXPECT_EQ(closeCursor(stmt), c.open ? SQL_SUCCESS : SQL_ERROR);
        EXPECT_EQ(prepared(stmt), c.prepared);
        if (c.prepared) {
            // Executed again without SQLPrepareW.
            EXPECT_EQ(execute(stmt), SQL_SUCCESS);
            EXPECT_EQ(log("sql").size(), 1u);
        }
        // Nothing is open now: a second end asks no driver.
        EXPECT_EQ(endTran(type, type == SQL_HANDLE_DBC ? dbc : env, c.completion), SQL_SUCCESS);
        EXPECT_EQ(log("endtran").size(), 1u);
    }
}

const EndCase endCases[] = {
    {"CommitPreserves", "info 23 0 2", SQL_COMMIT, true, true},
    {"CommitCloses", "info 23 0 1", SQL_COMMIT, false, true},
    {"CommitDeletes", "info 23 0 0", SQL_COMMIT, false, false},
    {"CommitDeletesWithTheKeepWorkaround", "info 23 0 0\nworkarounds 1", SQL_COMMIT, false, true},
    {"RollbackPreserves", "info 24 0 2", SQL_ROLLBACK, true, true},
    {"RollbackCloses", "info 24 0 1", SQL_ROLLBACK, false, true},
    {"RollbackDeletes", "info 24 0 0", SQL_ROLLBACK, false, false},
    {"RollbackDeletesWithTheKeepWorkaround", "info 24 0 0\nworkarounds 1", SQL_ROLLBACK, false, true},
};
INSTANTIATE_TEST_SUITE_P(Cases, EndTran, ::testing::ValuesIn(endCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Preparation, AutocommitOrNoWorkEndsNothing) {
    open("", 2);
    EXPECT_EQ(endTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT), SQL_SUCCESS);
    EXPECT_EQ(endTran(SQL_HANDLE_ENV, env, SQL_ROLLBACK), SQL_SUCCESS);
    ASSERT_EQ(ODBC(SQLSetConnectAttrW, SQLHDBC, SQLINTEGER, SQLPOINTER,
                   SQLINTEGER)(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQLLEN(SQL_AUTOCOMMIT_OFF)), 0),
              SQL_SUCCESS);
    EXPECT_EQ(endTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT), SQL_SUCCESS);
    EXPECT_EQ(endTran(SQL_HANDLE_ENV, env, SQL_COMMIT), SQL_SUCCESS);
    EXPECT_TRUE(log("endtran").empty());
}

TEST_F(Preparation, TheEnvironmentEndsEveryConnectionsTransaction) {
    open("", 2, true);
    SQLHSTMT other = nullptr;
    ASSERT_EQ(allocHandle(SQL_HANDLE_STMT, connections[1], &other), SQL_SUCCESS);
    ASSERT_EQ(prepare(stmt, u"SELECT 1"), SQL_SUCCESS);
    ASSERT_EQ(prepare(other, u"SELECT 2"), SQL_SUCCESS);
    EXPECT_EQ(endTran(SQL_HANDLE_ENV, env, SQL_COMMIT), SQL_SUCCESS);
    EXPECT_EQ(log("endtran"), (std::vector<std::string>{"endtran 0", "endtran 0"}));
}

// The environment's end closes statements only while it holds each connection's lock: a
// statement call running on another thread finishes first.
TEST_F(Preparation, TheEnvironmentWaitsForACallOnTheConnection) {
    open("threading 1\napp-threads 1\nstatement-delay 300 11\nresult 1\ninfo 23 0 1\nstatement-trace", 1, true);
    ASSERT_EQ(prepare(stmt, u"SELECT 1"), SQL_SUCCESS);
    SQLRETURN running = 0;
    std::thread call([&] { running = execDirect(stmt); });
    ASSERT_TRUE(waitFor("delay begin"));
    EXPECT_EQ(endTran(SQL_HANDLE_ENV, env, SQL_COMMIT), SQL_SUCCESS);
    call.join();
    EXPECT_EQ(running, SQL_SUCCESS);
    int finished = lineAt("delay end");
    int ended = lineAt("endtran 0");
    ASSERT_GE(finished, 0);
    ASSERT_GE(ended, 0);
    EXPECT_LT(finished, ended);
}

} // namespace
