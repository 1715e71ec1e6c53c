// Preparation, SQLNativeSqlW and SQLEndTran through the scripted test driver's exports,
// without a Driver Manager: what text reaches the driver, when a text is prepared again, and
// how a transaction's end leaves the statements of a connection and of an environment.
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

void* library = nullptr;

template <typename F> F entry(const char* name) {
    auto* f = reinterpret_cast<F>(dlsym(library, name));
    EXPECT_NE(f, nullptr) << name;
    return f;
}

#define ODBC(name, ...) entry<SQLRETURN (*)(__VA_ARGS__)>(#name)

std::vector<SQLWCHAR> wide(const std::u16string& text) {
    std::vector<SQLWCHAR> out(text.begin(), text.end());
    out.push_back(0);
    return out;
}

SQLRETURN prepare(SQLHSTMT s, const std::u16string& text) {
    std::vector<SQLWCHAR> w = wide(text);
    return ODBC(SQLPrepareW, SQLHSTMT, SQLWCHAR*, SQLINTEGER)(s, w.data(), SQL_NTS);
}
SQLRETURN execute(SQLHSTMT s) { return ODBC(SQLExecute, SQLHSTMT)(s); }
SQLRETURN execDirect(SQLHSTMT s) {
    SQLWCHAR text[] = {'X', 0};
    return ODBC(SQLExecDirectW, SQLHSTMT, SQLWCHAR*, SQLINTEGER)(s, text, SQL_NTS);
}
SQLRETURN closeCursor(SQLHSTMT s) { return ODBC(SQLCloseCursor, SQLHSTMT)(s); }
SQLRETURN endTran(SQLSMALLINT type, SQLHANDLE h, SQLSMALLINT completion) {
    return ODBC(SQLEndTran, SQLSMALLINT, SQLHANDLE, SQLSMALLINT)(type, h, completion);
}
SQLRETURN allocHandle(SQLSMALLINT type, SQLHANDLE in, SQLHANDLE* out) {
    return ODBC(SQLAllocHandle, SQLSMALLINT, SQLHANDLE, SQLHANDLE*)(type, in, out);
}
SQLRETURN freeHandle(SQLSMALLINT type, SQLHANDLE handle) {
    return ODBC(SQLFreeHandle, SQLSMALLINT, SQLHANDLE)(type, handle);
}

std::string stateOf(SQLSMALLINT type, SQLHANDLE handle) {
    SQLWCHAR state[6] = {};
    SQLRETURN rc = ODBC(SQLGetDiagRecW, SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLWCHAR*, SQLINTEGER*, SQLWCHAR*,
                        SQLSMALLINT, SQLSMALLINT*)(type, handle, 1, state, nullptr, nullptr, 0, nullptr);
    std::string out;
    for (int i = 0; rc == SQL_SUCCESS && i < 5; ++i) {
        out.push_back(char(state[i]));
    }
    return out;
}

class Preparation : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        library = dlopen(ZU_TESTDRV, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
    }
    static void TearDownTestSuite() { dlclose(library); }

    void TearDown() override {
        for (SQLHDBC d : dbcs) {
            EXPECT_EQ(freeHandle(SQL_HANDLE_DBC, d), SQL_SUCCESS);
        }
        if (env) {
            EXPECT_EQ(freeHandle(SQL_HANDLE_ENV, env), SQL_SUCCESS);
        }
        unsetenv(TestDriverScriptVariable);
        std::remove(scriptPath.c_str());
        std::remove(logPath.c_str());
    }

    static std::string temporary(const char* pattern) {
        std::string name = pattern;
        int fd = mkstemp(name.data());
        EXPECT_GE(fd, 0);
        close(fd);
        return name;
    }

    // An environment of this script with connections connected, a statement on the first.
    void open(const std::string& script, int connections = 1, bool manualCommit = false) {
        scriptPath = temporary("/tmp/zuprepscript.XXXXXX");
        logPath = temporary("/tmp/zupreplog.XXXXXX");
        std::ofstream(scriptPath) << script << "\nlog " << logPath << "\n";
        setenv(TestDriverScriptVariable, scriptPath.c_str(), 1);
        ASSERT_EQ(allocHandle(SQL_HANDLE_ENV, nullptr, &env), SQL_SUCCESS);
        ASSERT_EQ(ODBC(SQLSetEnvAttr, SQLHENV, SQLINTEGER, SQLPOINTER,
                       SQLINTEGER)(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQLLEN(SQL_OV_ODBC3)), 0),
                  SQL_SUCCESS);
        for (int i = 0; i < connections; ++i) {
            SQLHDBC d = nullptr;
            ASSERT_EQ(allocHandle(SQL_HANDLE_DBC, env, &d), SQL_SUCCESS);
            dbcs.push_back(d);
            SQLWCHAR dsn[] = {'D', 0};
            ASSERT_EQ(ODBC(SQLConnectW, SQLHDBC, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*,
                           SQLSMALLINT)(d, dsn, SQL_NTS, nullptr, 0, nullptr, 0),
                      SQL_SUCCESS);
            if (manualCommit) {
                ASSERT_EQ(ODBC(SQLSetConnectAttrW, SQLHDBC, SQLINTEGER, SQLPOINTER, SQLINTEGER)(
                              d, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQLLEN(SQL_AUTOCOMMIT_OFF)), 0),
                          SQL_SUCCESS);
            }
        }
        dbc = dbcs[0];
        ASSERT_EQ(allocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
    }

    std::vector<std::string> log(const char* prefix = "") {
        std::ifstream in(logPath);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) {
            if (line.rfind(prefix, 0) == 0) {
                lines.push_back(line);
            }
        }
        return lines;
    }
    int lineAt(const std::string& wanted) {
        std::vector<std::string> lines = log();
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (lines[i] == wanted) {
                return int(i);
            }
        }
        return -1;
    }
    bool waitFor(const std::string& line) {
        for (int i = 0; i < 500; ++i) {
            if (lineAt(line) >= 0) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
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

    std::string scriptPath, logPath;
    SQLHENV env = nullptr;
    std::vector<SQLHDBC> dbcs;
    SQLHDBC dbc = nullptr;
    SQLHSTMT stmt = nullptr;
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
        TearDown();
        env = dbc = stmt = nullptr;
        dbcs.clear();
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
    ASSERT_EQ(allocHandle(SQL_HANDLE_STMT, dbcs[1], &other), SQL_SUCCESS);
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
