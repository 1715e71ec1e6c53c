// Asynchronous execution of the scripted test driver through its exports: a hook that
// answers "still executing" makes the entry return SQL_STILL_EXECUTING, and the repeated call
// goes on where it stopped. Each case runs once synchronously and once with the hooks
// pending, and both runs must give the same return codes, diagnostics, driver calls and
// output (rows, row counts, parameter statuses, fetched values).
#include "directfixture.h"
#include "testdrv.h"

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Every record of the statement's diagnostics, as "STATE" words.
std::string allStates(SQLHSTMT s) {
    std::string out;
    for (SQLSMALLINT i = 1; i <= 8; ++i) {
        std::string state = stateOf(s, i);
        if (state.empty()) {
            break;
        }
        out += " " + state;
    }
    return out;
}

// One run of a scenario: each call is repeated while it answers SQL_STILL_EXECUTING, and what
// it finally returned, with the diagnostics, goes into the transcript.
struct CallLog {
    SQLHSTMT stmt = nullptr;
    std::vector<std::string> transcript;
    int stills = 0;

    SQLRETURN call(const std::string& what, const std::function<SQLRETURN()>& f) {
        SQLRETURN rc = f();
        for (int guard = 0; rc == SQL_STILL_EXECUTING && guard < 100; ++guard) {
            ++stills;
            rc = f();
        }
        transcript.push_back(what + " " + std::to_string(rc) + allStates(stmt));
        return rc;
    }
    void note(const std::string& line) { transcript.push_back(line); }
    void noteRowCount() {
        SQLLEN rows = -7;
        SQLRETURN rc = rowCount(stmt, &rows);
        note("rows " + std::to_string(rc) + " " + std::to_string(rows));
    }
};

// Three VARCHAR(10) values bound column-wise with status and processed arrays; set 3 is sent
// at execution when atExecution is given.
struct ArrayBinding {
    char texts[3][11] = {"a", "b", "c"};
    SQLLEN lengths[3] = {SQL_NTS, SQL_NTS, SQL_NTS};
    SQLUSMALLINT statuses[3] = {99, 99, 99};
    SQLUSMALLINT operations[3] = {SQL_PARAM_PROCEED, SQL_PARAM_IGNORE, SQL_PARAM_PROCEED};
    SQLULEN processed = 99;

    void bind(SQLHSTMT s, bool atExecution, bool withOperations) {
        if (atExecution) {
            lengths[2] = SQL_DATA_AT_EXEC;
        }
        ASSERT_EQ(setStmtAttr(s, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(3)), SQL_SUCCESS);
        ASSERT_EQ(setStmtAttr(s, SQL_ATTR_PARAM_STATUS_PTR, statuses), SQL_SUCCESS);
        ASSERT_EQ(setStmtAttr(s, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed), SQL_SUCCESS);
        if (withOperations) {
            ASSERT_EQ(setStmtAttr(s, SQL_ATTR_PARAM_OPERATION_PTR, operations), SQL_SUCCESS);
        }
        ASSERT_EQ(bindParameter(s, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, texts, sizeof texts[0], lengths),
                  SQL_SUCCESS);
    }
    void note(CallLog& r) const {
        r.note("statuses " + std::to_string(statuses[0]) + " " + std::to_string(statuses[1]) + " " +
               std::to_string(statuses[2]) + " processed " + std::to_string(processed));
    }
};

// ---------------------------------------------------------------- scenarios

void prepareAndExecute(CallLog& r) {
    r.call("prepare", [&] { return prepare(r.stmt, "INSERT INTO t VALUES ({d '2020-01-02'})"); });
    r.call("execute", [&] { return execute(r.stmt); });
    r.noteRowCount();
    // The prepared statement runs again.
    r.call("execute", [&] { return execute(r.stmt); });
}

void execDirectOnce(CallLog& r) {
    r.call("execdirect", [&] { return execDirect(r.stmt, "INSERT INTO t VALUES ({d '2020-01-02'})"); });
    r.noteRowCount();
}

void arrayOfSets(CallLog& r, bool withOperations) {
    ArrayBinding a;
    r.call("prepare", [&] { return prepare(r.stmt, "INSERT INTO t VALUES (?)"); });
    a.bind(r.stmt, false, withOperations);
    r.call("execute", [&] { return execute(r.stmt); });
    a.note(r);
    r.noteRowCount();
}
void arrayOfSets(CallLog& r) { arrayOfSets(r, false); }
void arrayWithIgnoredSet(CallLog& r) { arrayOfSets(r, true); }

// Set 3 is sent at execution: the call stops for its data after the earlier sets ran.
void arrayWithDataAtExecution(CallLog& r) {
    ArrayBinding a;
    r.call("prepare", [&] { return prepare(r.stmt, "INSERT INTO t VALUES (?)"); });
    a.bind(r.stmt, true, false);
    r.call("execute", [&] { return execute(r.stmt); });
    SQLPOINTER value = nullptr;
    r.call("paramdata", [&] { return paramData(r.stmt, &value); });
    r.note(std::string("value is set 3: ") + (value == a.texts[2] ? "yes" : "no"));
    r.call("putdata", [&] { return putData(r.stmt, "z", 1); });
    r.call("paramdata", [&] { return paramData(r.stmt, &value); });
    a.note(r);
    r.noteRowCount();
}

// A rowset of three rows bound column-wise, then the end of the result.
void fetchRowset(CallLog& r) {
    SQLINTEGER values[3] = {-1, -1, -1};
    SQLLEN indicators[3] = {-9, -9, -9};
    SQLUSMALLINT rowStatus[3] = {99, 99, 99};
    SQLULEN fetched = 99;
    r.call("execdirect", [&] { return execDirect(r.stmt, "SELECT a FROM t"); });
    setStmtAttr(r.stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(3));
    setStmtAttr(r.stmt, SQL_ATTR_ROW_STATUS_PTR, rowStatus);
    setStmtAttr(r.stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched);
    bindCol(r.stmt, 1, SQL_C_LONG, values, sizeof values[0], indicators);
    for (int k = 0; k < 2; ++k) {
        r.call("fetch", [&] { return fetch(r.stmt); });
        std::string line = "fetched " + std::to_string(fetched);
        for (int i = 0; i < 3; ++i) {
            line += " [" + std::to_string(values[i]) + " " + std::to_string(indicators[i]) + " " +
                    std::to_string(rowStatus[i]) + "]";
        }
        r.note(line);
    }
}

// One row at a time to the end.
void fetchRows(CallLog& r) {
    SQLINTEGER value = -1;
    SQLLEN indicator = -9;
    r.call("execdirect", [&] { return execDirect(r.stmt, "SELECT a FROM t"); });
    bindCol(r.stmt, 1, SQL_C_LONG, &value, sizeof value, &indicator);
    for (int k = 0; k < 4; ++k) {
        if (r.call("fetch", [&] { return fetch(r.stmt); }) == SQL_NO_DATA) {
            break;
        }
        r.note("value " + std::to_string(value) + " " + std::to_string(indicator));
    }
}

void walkResults(CallLog& r) {
    r.call("execdirect", [&] { return execDirect(r.stmt, "DELETE FROM t"); });
    r.noteRowCount();
    for (int k = 0; k < 3; ++k) {
        r.call("moreresults", [&] { return moreResults(r.stmt); });
        r.noteRowCount();
    }
}

// Rows bound row-wise behind a bind offset of one row: the rowset lands in slots 1 to 3.
void fetchRowWise(CallLog& r) {
    struct Row {
        SQLINTEGER value;
        SQLLEN indicator;
    } rows[4] = {{-1, -9}, {-1, -9}, {-1, -9}, {-1, -9}};
    SQLLEN offset = sizeof(Row);
    r.call("execdirect", [&] { return execDirect(r.stmt, "SELECT a FROM t"); });
    setStmtAttr(r.stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(3));
    setStmtAttr(r.stmt, SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(sizeof(Row)));
    setStmtAttr(r.stmt, SQL_ATTR_ROW_BIND_OFFSET_PTR, &offset);
    bindCol(r.stmt, 1, SQL_C_LONG, &rows[0].value, sizeof rows[0].value, &rows[0].indicator);
    r.call("fetch", [&] { return fetch(r.stmt); });
    std::string line = "rows";
    for (const Row& row : rows) {
        line += " [" + std::to_string(row.value) + " " + std::to_string(row.indicator) + "]";
    }
    r.note(line);
}

struct AsyncCase {
    const char* name;
    // Lines of both runs, and the lines that make hooks pending in the second.
    const char* script;
    const char* async;
    // SQL_STILL_EXECUTING answers of the second run, in all.
    int stills;
    void (*scenario)(CallLog&);
};

// The driver lets statements run asynchronously.
const char* const Framework = "framework-execution\ncapabilities 0 0x300\n";

class AsyncFixture : public DirectFixture {
protected:
    void open(const std::string& script, bool asyncOn) {
        writeScript("async", Framework + script);
        ASSERT_NO_FATAL_FAILURE(openStatement());
        if (asyncOn) {
            ASSERT_EQ(setStmtAttr(stmt, SQL_ATTR_ASYNC_ENABLE, reinterpret_cast<SQLPOINTER>(SQL_ASYNC_ENABLE_ON)),
                      SQL_SUCCESS)
                << stateOf(stmt) << messageOf(stmt);
        }
    }
    // What the driver was handed and asked to do, without the pending answers, which are
    // counted into stillLines.
    std::vector<std::string> driverLines(int* stillLines = nullptr) {
        std::vector<std::string> lines;
        for (const std::string& line : log()) {
            if (line.rfind("still ", 0) == 0) {
                if (stillLines) {
                    ++*stillLines;
                }
            } else if (line.rfind("param ", 0) == 0 || line.rfind("execute ", 0) == 0 || line.rfind("sql ", 0) == 0 ||
                       line.rfind("sql8 ", 0) == 0 || line == "next result") {
                lines.push_back(line);
            }
        }
        return lines;
    }
};

class Async : public AsyncFixture, public ::testing::WithParamInterface<AsyncCase> {};

TEST_P(Async, PendingCallsEndAsTheSynchronousRun) {
    const AsyncCase& c = GetParam();
    open(c.script, false);
    CallLog sync;
    sync.stmt = stmt;
    c.scenario(sync);
    std::vector<std::string> syncLines = driverLines();
    closeAll();
    EXPECT_EQ(sync.stills, 0);

    open(std::string(c.script) + "\n" + c.async, true);
    CallLog pending;
    pending.stmt = stmt;
    c.scenario(pending);
    int stillLines = 0;
    std::vector<std::string> pendingLines = driverLines(&stillLines);
    EXPECT_EQ(pending.stills, c.stills);
    EXPECT_EQ(stillLines, c.stills);
    EXPECT_EQ(pending.transcript, sync.transcript);
    EXPECT_EQ(pendingLines, syncLines);
    EXPECT_FALSE(syncLines.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Execution, Async,
    ::testing::Values(
        // The escape is translated once: the resumed hand-over gets the text it had.
        AsyncCase{"PrepareHandOver", "", "async handover 2", 2, prepareAndExecute},
        AsyncCase{"ExecuteEveryTime", "", "async execute 2", 4, prepareAndExecute},
        AsyncCase{"ExecDirectPreparesAndExecutes", "affected 3", "async handover 1\nasync execute 1", 2,
                  execDirectOnce},
        // The third set's execution is pending: the repeated call goes on with that set.
        AsyncCase{"ThirdSetPending", "affected 1 2 4", "async execute 1 3", 1, arrayOfSets},
        AsyncCase{"FirstSetPendingTwice", "", "async execute 2 1", 2, arrayOfSets},
        AsyncCase{"IgnoredSetThenPending", "", "async execute 1 2", 1, arrayWithIgnoredSet},
        AsyncCase{"BatchedSetsPending", "exec-capabilities 1", "async execute 2", 2, arrayWithIgnoredSet},
        AsyncCase{"WholeArrayPending", "exec-capabilities 2", "async execute 1", 1, arrayOfSets},
        AsyncCase{"LaterSetFailsAfterPending", "exec-fails 3", "async execute 1 2", 1, arrayOfSets},
        // SQL_NEED_DATA after a resumed execution, and a pending execution under SQLParamData.
        AsyncCase{"NeedDataAfterPendingSet", "", "async execute 1 2", 1, arrayWithDataAtExecution},
        AsyncCase{"ParamDataPending", "", "async execute 2 3", 2, arrayWithDataAtExecution},
        AsyncCase{"SecondRowOfRowsetPending", "rows 3 integer", "async fetch 1 2", 1, fetchRowset},
        AsyncCase{"EveryRowPending", "rows 3 integer", "async fetch 1", 4, fetchRowset},
        AsyncCase{"FailedRowKeptAcrossPending", "rows 3 integer\nrow-error 2 1 34", "async fetch 1 3", 1, fetchRowset},
        AsyncCase{"RowWiseBehindAnOffset", "rows 3 integer", "async fetch 2 3", 2, fetchRowWise},
        AsyncCase{"SingleRowsPending", "rows 2 integer\nrow-null 2 1", "async fetch 2", 6, fetchRows},
        AsyncCase{"NextResultPending", "more-results 2\naffected 4", "async next-result 1", 3, walkResults}),
    [](const ::testing::TestParamInfo<AsyncCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- calls in between

struct BetweenCase {
    const char* name;
    std::function<SQLRETURN(SQLHSTMT)> call;
};

class CallWhilePending : public AsyncFixture {};
class Between : public AsyncFixture, public ::testing::WithParamInterface<BetweenCase> {};

// Any other function on the statement is a function sequence error while an execution is
// pending; the pending call then completes as if nothing had come in between.
TEST_P(Between, IsAFunctionSequenceError) {
    const BetweenCase& c = GetParam();
    open("async execute 1 1", true);
    char text[11] = "a";
    SQLLEN length = SQL_NTS;
    ASSERT_EQ(prepare(stmt, "INSERT INTO t VALUES (?)"), SQL_SUCCESS);
    ASSERT_EQ(bindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, text, sizeof text, &length),
              SQL_SUCCESS);
    ASSERT_EQ(execute(stmt), SQL_STILL_EXECUTING);
    EXPECT_EQ(c.call(stmt), SQL_ERROR);
    EXPECT_EQ(stateOf(stmt), "HY010");
    EXPECT_EQ(stateOf(stmt, 2), "");
    EXPECT_EQ(execute(stmt), SQL_SUCCESS);
    EXPECT_EQ(stateOf(stmt), "");
    SQLLEN rows = -7;
    EXPECT_EQ(rowCount(stmt, &rows), SQL_SUCCESS);
    EXPECT_EQ(rows, 1);
    EXPECT_EQ(driverLines(), (std::vector<std::string>{"sql INSERT INTO t VALUES (?)", "param 1 'a'",
                                                       "execute INSERT INTO t VALUES (?)"}));
}

INSTANTIATE_TEST_SUITE_P(
    Execution, Between,
    ::testing::Values(BetweenCase{"ExecDirect", [](SQLHSTMT s) { return execDirect(s, "DELETE FROM t"); }},
                      BetweenCase{"Prepare", [](SQLHSTMT s) { return prepare(s, "DELETE FROM t"); }},
                      BetweenCase{"Fetch", [](SQLHSTMT s) { return fetch(s); }},
                      BetweenCase{"MoreResults", [](SQLHSTMT s) { return moreResults(s); }},
                      BetweenCase{"RowCount",
                                  [](SQLHSTMT s) {
                                      SQLLEN rows = 0;
                                      return rowCount(s, &rows);
                                  }},
                      BetweenCase{"NumResultCols",
                                  [](SQLHSTMT s) {
                                      SQLSMALLINT n = 0;
                                      return numResultCols(s, &n);
                                  }},
                      BetweenCase{"ParamData",
                                  [](SQLHSTMT s) {
                                      SQLPOINTER value = nullptr;
                                      return paramData(s, &value);
                                  }},
                      BetweenCase{"GetStmtAttr",
                                  [](SQLHSTMT s) {
                                      SQLULEN value = 0;
                                      return getStmtAttr(s, SQL_ATTR_QUERY_TIMEOUT, &value);
                                  }},
                      BetweenCase{"CloseCursor", [](SQLHSTMT s) { return freeStmt(s, SQL_CLOSE); }},
                      // The handle is not freed under the pending call.
                      BetweenCase{"FreeHandle", [](SQLHSTMT s) { return freeHandle(SQL_HANDLE_STMT, s); }}),
    [](const ::testing::TestParamInfo<BetweenCase>& info) { return std::string(info.param.name); });

// A diagnostic the pending call posted before it stopped is still there when it completes.
TEST_F(CallWhilePending, WarningsOfEarlierSetsSurvive) {
    open("async execute 1 2\nexec-fails 3", true);
    ArrayBinding a;
    ASSERT_EQ(prepare(stmt, "INSERT INTO t VALUES (?)"), SQL_SUCCESS);
    a.bind(stmt, false, false);
    ASSERT_EQ(execute(stmt), SQL_STILL_EXECUTING);
    ASSERT_EQ(execute(stmt), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(stateOf(stmt), "HY000");
    EXPECT_EQ(a.statuses[2], SQL_PARAM_ERROR);
}

// A positioned statement needs its cursor's columns: while the cursor's own call is pending,
// its preparation is pending too, and it completes once the cursor's call has.
TEST_F(CallWhilePending, PositionedPreparationWaitsForItsCursor) {
    open("rows 3 varchar(20) varchar(20)\ncolumn 1 12 name=a searchable=3\ncolumn 2 12 name=b searchable=3\n"
         "async fetch 1 1",
         true);
    SQLHSTMT cursor = stmt;
    SQLHSTMT change = nullptr;
    ASSERT_EQ(allocHandle(SQL_HANDLE_STMT, dbc, &change), SQL_SUCCESS);
    SQLWCHAR name[] = {'C', '1', 0};
    ASSERT_EQ(ODBC(SQLSetCursorNameW, SQLHSTMT, SQLWCHAR*, SQLSMALLINT)(cursor, name, SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(execDirect(cursor, "SELECT a, b FROM t FOR UPDATE"), SQL_SUCCESS);
    ASSERT_EQ(fetch(cursor), SQL_STILL_EXECUTING);
    const char* text = "UPDATE t SET a = 'x' WHERE CURRENT OF C1";
    EXPECT_EQ(prepare(change, text), SQL_STILL_EXECUTING);
    EXPECT_EQ(prepare(change, text), SQL_STILL_EXECUTING);
    // The other statement's call is no call in between for this one.
    ASSERT_EQ(fetch(cursor), SQL_SUCCESS);
    EXPECT_EQ(prepare(change, text), SQL_SUCCESS) << stateOf(change);
    // The change runs on the cursor's current row.
    EXPECT_EQ(execute(change), SQL_SUCCESS) << stateOf(change);
    const std::string conditions = "WHERE (a =     ?) AND (b =     ?)";
    EXPECT_EQ(driverLines(),
              (std::vector<std::string>{
                  "sql SELECT a, b FROM t", "execute SELECT a, b FROM t", "sql UPDATE t SET a = 'x' " + conditions,
                  "sql SELECT COUNT(*) FROM t " + conditions, "param 1 'cdefghijklmnopqrstuv'",
                  "param 2 'defghijklmnopqrstuvw'", "execute SELECT COUNT(*) FROM t " + conditions,
                  "param 1 'cdefghijklmnopqrstuv'", "param 2 'defghijklmnopqrstuvw'", "sql SELECT a FROM t WHERE 0=1 ",
                  "execute UPDATE t SET a = 'x' " + conditions}));
}

} // namespace
