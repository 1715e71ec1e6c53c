// Parameters and execution of the scripted test driver through its exports, without a Driver
// Manager (which answers several of these errors itself): parameter arrays set by set and as
// one array with status and operation arrays, data at execution in pieces and its end by
// SQLCancel, row counts, more results, output parameters, literals spliced into the text, and
// the error paths.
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
#include <initializer_list>
#include <string>
#include <sys/mman.h>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace {

SQLRETURN numParams(SQLHSTMT s, SQLSMALLINT* n) { return ODBC(SQLNumParams, SQLHSTMT, SQLSMALLINT*)(s, n); }
SQLRETURN cancel(SQLHSTMT s) { return ODBC(SQLCancel, SQLHSTMT)(s); }
SQLRETURN describeParam(SQLHSTMT s, SQLUSMALLINT n, SQLSMALLINT* type, SQLULEN* size, SQLSMALLINT* digits,
                        SQLSMALLINT* nullable) {
    return ODBC(SQLDescribeParam, SQLHSTMT, SQLUSMALLINT, SQLSMALLINT*, SQLULEN*, SQLSMALLINT*,
                SQLSMALLINT*)(s, n, type, size, digits, nullable);
}

constexpr const char* Framework = "framework-execution\nprepare\n";

class Execution : public DirectFixture {
protected:
    void open(const std::string& script, SQLINTEGER version = SQL_OV_ODBC3) {
        writeScript("exec", Framework + script);
        ASSERT_NO_FATAL_FAILURE(openStatement(version));
    }
    // The lines of the log that the execution hooks wrote, and the commits and rollbacks.
    std::vector<std::string> driverLines() {
        std::vector<std::string> lines;
        for (const std::string& line : log()) {
            if (line.rfind("param ", 0) == 0 || line.rfind("execute ", 0) == 0 || line.rfind("endtran", 0) == 0 ||
                line == "next result") {
                lines.push_back(line);
            }
        }
        return lines;
    }
    // A parameter array of three VARCHAR(10) values bound column-wise, with its status,
    // processed and operation arrays.
    void bindArray(const char* const values[3], bool withOperations) {
        for (int r = 0; r < 3; ++r) {
            std::strncpy(texts[r], values[r], sizeof texts[r]);
            lengths[r] = SQL_NTS;
        }
        ASSERT_EQ(setStmtAttr(stmt, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(3)), SQL_SUCCESS);
        ASSERT_EQ(setStmtAttr(stmt, SQL_ATTR_PARAM_STATUS_PTR, statuses), SQL_SUCCESS);
        ASSERT_EQ(setStmtAttr(stmt, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed), SQL_SUCCESS);
        if (withOperations) {
            ASSERT_EQ(setStmtAttr(stmt, SQL_ATTR_PARAM_OPERATION_PTR, operations), SQL_SUCCESS);
        }
        ASSERT_EQ(
            bindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, texts, sizeof texts[0], lengths),
            SQL_SUCCESS);
    }

    char texts[3][11] = {};
    SQLLEN lengths[3] = {};
    SQLUSMALLINT statuses[3] = {99, 99, 99};
    SQLUSMALLINT operations[3] = {SQL_PARAM_PROCEED, SQL_PARAM_IGNORE, SQL_PARAM_PROCEED};
    SQLULEN processed = 99;
};

const char* const abc[3] = {"a", "b", "c"};

// ---------------------------------------------------------------- parameter arrays

struct ArrayCase {
    const char* name;
    const char* script;
    bool operations;
    SQLRETURN rc;
    SQLUSMALLINT statuses[3];
    SQLULEN processed;
    SQLLEN rows;
    std::vector<std::string> lines;
    // The set whose length is bad (-7); -1: none.
    int refusedSet = -1;
    // The first record's state when the call does not simply succeed.
    const char* state = "HY000";
};

class ParameterArrays : public Execution, public ::testing::WithParamInterface<ArrayCase> {};

TEST_P(ParameterArrays, RunAsTheDriverTakesThem) {
    const ArrayCase& c = GetParam();
    open(c.script);
    ASSERT_EQ(prepare(stmt, "INSERT INTO t VALUES (?)"), SQL_SUCCESS);
    bindArray(abc, c.operations);
    if (c.refusedSet >= 0) {
        lengths[c.refusedSet] = -7;
    }
    EXPECT_EQ(execute(stmt), c.rc);
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(statuses[r], c.statuses[r]) << "set " << r;
    }
    // Every set reached is counted, the failing one too.
    EXPECT_EQ(processed, c.processed);
    EXPECT_EQ(driverLines(), c.lines);
    if (c.rc != SQL_SUCCESS) {
        // A later set's failure is reported as a warning of that set when earlier sets ran,
        // as an error otherwise.
        EXPECT_EQ(stateOf(stmt), c.state);
    }
    if (SQL_SUCCEEDED(c.rc)) {
        SQLLEN rows = -7;
        EXPECT_EQ(rowCount(stmt, &rows), SQL_SUCCESS);
        EXPECT_EQ(rows, c.rows);
    }
}

const std::string insert = "execute INSERT INTO t VALUES (?)";

INSTANTIATE_TEST_SUITE_P(
    Execution, ParameterArrays,
    ::testing::Values(
        ArrayCase{"SetBySet",
                  "",
                  false,
                  SQL_SUCCESS,
                  {0, 0, 0},
                  3,
                  3,
                  {"param 1 'a'", insert, "param 1 'b'", insert, "param 1 'c'", insert}},
        ArrayCase{"IgnoredSetsAreNotRun",
                  "",
                  true,
                  SQL_SUCCESS,
                  {0, 7, 0},
                  3,
                  2,
                  {"param 1 'a'", insert, "param 1 'c'", insert}},
        // Set 2 fails after set 1 changed a row: the call succeeds with the error as a
        // warning, and set 3 is not run.
        ArrayCase{"LaterSetFails",
                  "exec-fails 2",
                  false,
                  SQL_SUCCESS_WITH_INFO,
                  {0, 5, 7},
                  2,
                  1,
                  {"param 1 'a'", insert, "param 1 'b'", insert}},
        // Set 2 fails after set 1 ran without changing a row: set 1 succeeded all the same.
        ArrayCase{"LaterSetFailsAfterASetWithoutRows",
                  "exec-fails 2\naffected 0",
                  false,
                  SQL_SUCCESS_WITH_INFO,
                  {0, 5, 7},
                  2,
                  0,
                  {"param 1 'a'", insert, "param 1 'b'", insert}},
        ArrayCase{"FirstSetFails", "exec-fails 1", false, SQL_ERROR, {5, 7, 7}, 1, 0, {"param 1 'a'", insert}},
        ArrayCase{"ParameterFails", "param-fails 1", false, SQL_ERROR, {5, 7, 7}, 1, 0, {}},
        // The sum of the rows is not bound to 32 bits.
        ArrayCase{"RowsBeyondThirtyOneBits",
                  "affected 2000000000",
                  false,
                  SQL_SUCCESS,
                  {0, 0, 0},
                  3,
                  6000000000,
                  {"param 1 'a'", insert, "param 1 'b'", insert, "param 1 'c'", insert}},
        ArrayCase{"WholeArray",
                  "exec-capabilities 2",
                  false,
                  SQL_SUCCESS,
                  {0, 0, 0},
                  3,
                  1,
                  {"param 1 array", "param 1 set 0 'a'", "param 1 set 1 'b'", "param 1 set 2 'c'", insert}},
        ArrayCase{"WholeArrayWithIgnoredSet",
                  "exec-capabilities 2",
                  true,
                  SQL_SUCCESS,
                  {0, 7, 0},
                  3,
                  1,
                  {"param 1 array", "param 1 set 0 'a'", "param 1 set 2 'c'", insert}},
        // No set of the array ran; the one whose value was refused is the one processed.
        ArrayCase{"WholeArrayRefusesAValue", "exec-capabilities 2", false, SQL_ERROR, {7, 5, 7}, 2, 0, {}, 1, "HY090"},
        // With SQL_CB_DELETE the loop runs in a transaction of its own; the set that was
        // reported done is committed before autocommit comes back.
        ArrayCase{"CommitsWhatItReportsDone",
                  "exec-fails 2\ninfo 23 0 0\ninfo 46 0 2",
                  false,
                  SQL_SUCCESS_WITH_INFO,
                  {0, 5, 7},
                  2,
                  1,
                  {"param 1 'a'", insert, "param 1 'b'", insert, "endtran 0"}},
        ArrayCase{"CommitsAWholeLoop",
                  "info 23 0 0\ninfo 46 0 2",
                  false,
                  SQL_SUCCESS,
                  {0, 0, 0},
                  3,
                  3,
                  {"param 1 'a'", insert, "param 1 'b'", insert, "param 1 'c'", insert, "endtran 0"}}),
    [](const ::testing::TestParamInfo<ArrayCase>& info) { return std::string(info.param.name); });

TEST_F(Execution, ASelectArrayRunsItsFirstSetOnly) {
    open("result 1");
    ASSERT_EQ(prepare(stmt, "SELECT a FROM t WHERE b = ?"), SQL_SUCCESS);
    bindArray(abc, false);
    EXPECT_EQ(execute(stmt), SQL_SUCCESS);
    EXPECT_EQ(driverLines(), (std::vector<std::string>{"param 1 'a'", "execute SELECT a FROM t WHERE b = ?"}));
    EXPECT_EQ(statuses[0], SQL_PARAM_SUCCESS);
    EXPECT_EQ(statuses[1], SQL_PARAM_UNUSED);
    SQLLEN rows = 0;
    EXPECT_EQ(rowCount(stmt, &rows), SQL_SUCCESS);
    EXPECT_EQ(rows, -1);
}

struct SingleSetCase {
    const char* name;
    const char* script;
    SQLRETURN rc;
    SQLUSMALLINT status;
};

class SingleSet : public Execution, public ::testing::WithParamInterface<SingleSetCase> {};

// A parameter set size of 1 is an array of one set, with its status and count.
TEST_P(SingleSet, HasItsStatusAndCount) {
    const SingleSetCase& c = GetParam();
    open(c.script);
    ASSERT_EQ(prepare(stmt, "INSERT INTO t VALUES (?)"), SQL_SUCCESS);
    SQLUSMALLINT status = 99;
    SQLULEN done = 99;
    ASSERT_EQ(setStmtAttr(stmt, SQL_ATTR_PARAM_STATUS_PTR, &status), SQL_SUCCESS);
    ASSERT_EQ(setStmtAttr(stmt, SQL_ATTR_PARAMS_PROCESSED_PTR, &done), SQL_SUCCESS);
    char value[] = "a";
    SQLLEN nts = SQL_NTS;
    ASSERT_EQ(bindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, value, sizeof value, &nts),
              SQL_SUCCESS);
    EXPECT_EQ(execute(stmt), c.rc);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(done, 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Execution, SingleSet,
    ::testing::Values(SingleSetCase{"Succeeds", "", SQL_SUCCESS, SQL_PARAM_SUCCESS},
                      SingleSetCase{"ExecutionFails", "exec-fails 1", SQL_ERROR, SQL_PARAM_ERROR},
                      SingleSetCase{"ParameterFails", "param-fails 1", SQL_ERROR, SQL_PARAM_ERROR}),
    [](const ::testing::TestParamInfo<SingleSetCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- data at execution

TEST_F(Execution, DataAtExecutionArrivesInPiecesBeforeTheRest) {
    open("");
    ASSERT_EQ(prepare(stmt, "INSERT INTO t VALUES (?, ?)"), SQL_SUCCESS);
    SQLLEN atExec = SQL_DATA_AT_EXEC;
    char second[] = "z";
    SQLLEN nts = SQL_NTS;
    int token = 0;
    ASSERT_EQ(bindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, &token, 0, &atExec), SQL_SUCCESS);
    ASSERT_EQ(bindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, second, 2, &nts), SQL_SUCCESS);
    EXPECT_EQ(execute(stmt), SQL_NEED_DATA);
    SQLPOINTER which = nullptr;
    EXPECT_EQ(paramData(stmt, &which), SQL_NEED_DATA);
    EXPECT_EQ(which, &token);
    EXPECT_TRUE(driverLines().empty());
    EXPECT_EQ(putData(stmt, "abc", 3), SQL_SUCCESS);
    EXPECT_EQ(putData(stmt, "de", SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(paramData(stmt, &which), SQL_SUCCESS);
    EXPECT_EQ(driverLines(),
              (std::vector<std::string>{"param 1 'abcde'", "param 2 'z'", "execute INSERT INTO t VALUES (?, ?)"}));
    SQLLEN rows = 0;
    EXPECT_EQ(rowCount(stmt, &rows), SQL_SUCCESS);
    EXPECT_EQ(rows, 1);
}

TEST_F(Execution, WideTerminatedPiecesAreMeasuredInUnits) {
    open("");
    ASSERT_EQ(prepare(stmt, "INSERT INTO t VALUES (?)"), SQL_SUCCESS);
    SQLLEN atExec = SQL_LEN_DATA_AT_EXEC(0);
    int token = 0;
    ASSERT_EQ(bindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 10, 0, &token, 0, &atExec),
              SQL_SUCCESS);
    EXPECT_EQ(execute(stmt), SQL_NEED_DATA);
    SQLPOINTER which = nullptr;
    EXPECT_EQ(paramData(stmt, &which), SQL_NEED_DATA);
    const char16_t wide[] = u"AB";
    EXPECT_EQ(putData(stmt, wide, SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(paramData(stmt, &which), SQL_SUCCESS);
    EXPECT_EQ(driverLines(), (std::vector<std::string>{"param 1 'AB'", "execute INSERT INTO t VALUES (?)"}));
}

struct PieceCase {
    const char* name;
    SQLINTEGER version;
    // Two pieces for a CHAR(4) parameter bound as SQL_C_CHAR (or SQL_C_LONG).
    SQLSMALLINT cType;
    const char* first;
    SQLLEN firstLength;
    const char* second;
    SQLLEN secondLength;
    SQLRETURN firstRc, secondRc;
    const char* state;
    const char* received;
};

class Pieces : public Execution, public ::testing::WithParamInterface<PieceCase> {};

TEST_P(Pieces, FollowTheRulesOfTheirType) {
    const PieceCase& c = GetParam();
    open("", c.version);
    ASSERT_EQ(prepare(stmt, "INSERT INTO t VALUES (?)"), SQL_SUCCESS);
    SQLLEN atExec = SQL_DATA_AT_EXEC;
    int token = 0;
    ASSERT_EQ(bindParameter(stmt, 1, SQL_PARAM_INPUT, c.cType, c.cType == SQL_C_LONG ? SQL_INTEGER : SQL_CHAR, 4, 0,
                            &token, 0, &atExec),
              SQL_SUCCESS);
    EXPECT_EQ(execute(stmt), SQL_NEED_DATA);
    SQLPOINTER which = nullptr;
    EXPECT_EQ(paramData(stmt, &which), SQL_NEED_DATA);
    EXPECT_EQ(putData(stmt, c.first, c.firstLength), c.firstRc);
    EXPECT_EQ(putData(stmt, c.second, c.secondLength), c.secondRc);
    EXPECT_EQ(stateOf(stmt), c.state);
    if (c.received) {
        EXPECT_EQ(paramData(stmt, &which), SQL_SUCCESS);
        EXPECT_EQ(driverLines().front(), c.received);
    }
}

const std::int32_t seven = 7;

INSTANTIATE_TEST_SUITE_P(
    Execution, Pieces,
    ::testing::Values(PieceCase{"TooLongUnderOdbc3", SQL_OV_ODBC3, SQL_C_CHAR, "abc", 3, "de", 2, SQL_SUCCESS,
                                SQL_ERROR, "22001", nullptr},
                      PieceCase{"CutUnderOdbc2", SQL_OV_ODBC2, SQL_C_CHAR, "abc", 3, "de", 2, SQL_SUCCESS,
                                SQL_SUCCESS_WITH_INFO, "01004", "param 1 'abcd'"},
                      PieceCase{"NullAfterData", SQL_OV_ODBC3, SQL_C_CHAR, "ab", 2, nullptr, SQL_NULL_DATA, SQL_SUCCESS,
                                SQL_ERROR, "HY020", nullptr},
                      PieceCase{"DataAfterNull", SQL_OV_ODBC3, SQL_C_CHAR, nullptr, SQL_NULL_DATA, "ab", 2, SQL_SUCCESS,
                                SQL_ERROR, "HY020", nullptr},
                      PieceCase{"BadLength", SQL_OV_ODBC3, SQL_C_CHAR, "ab", 2, "cd", -7, SQL_SUCCESS, SQL_ERROR,
                                "HY090", nullptr},
                      PieceCase{"NumberInTwoPieces", SQL_OV_ODBC3, SQL_C_LONG, reinterpret_cast<const char*>(&seven), 4,
                                reinterpret_cast<const char*>(&seven), 4, SQL_SUCCESS, SQL_ERROR, "HY019", nullptr}),
    [](const ::testing::TestParamInfo<PieceCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- SQLCancel during data at execution

struct CancelCase {
    const char* name;
    SQLINTEGER version;
    const char* script;
    bool prepared;
    // How far the sequence got: 2 the execution asked for data, 3 SQLParamData named the
    // parameter, 4 a piece of its value arrived.
    int stage;
    SQLRETURN rc;
    const char* state;
    // The driver was asked to let go of what it had ("data cancelled").
    bool driverAsked;
    // SQLParamData, then SQLExecute, after the cancel.
    SQLRETURN paramDataRc;
    const char* paramDataState;
    SQLRETURN executeRc;
};

class CancelDuringDataAtExecution : public Execution, public ::testing::WithParamInterface<CancelCase> {};

TEST_P(CancelDuringDataAtExecution, EndsTheSequence) {
    const CancelCase& c = GetParam();
    open(c.script, c.version);
    const char* text = "INSERT INTO t VALUES (?)";
    if (c.prepared) {
        ASSERT_EQ(prepare(stmt, text), SQL_SUCCESS);
    }
    SQLLEN atExec = SQL_DATA_AT_EXEC;
    int token = 0;
    ASSERT_EQ(bindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, &token, 0, &atExec), SQL_SUCCESS);
    ASSERT_EQ(c.prepared ? execute(stmt) : execDirect(stmt, text), SQL_NEED_DATA);
    SQLPOINTER which = nullptr;
    if (c.stage >= 3) {
        ASSERT_EQ(paramData(stmt, &which), SQL_NEED_DATA);
    }
    if (c.stage >= 4) {
        ASSERT_EQ(putData(stmt, "abc", 3), SQL_SUCCESS);
    }
    EXPECT_EQ(cancel(stmt), c.rc);
    EXPECT_EQ(stateOf(stmt), c.state);
    EXPECT_EQ(lineAt("data cancelled") >= 0, c.driverAsked);
    EXPECT_EQ(paramData(stmt, &which), c.paramDataRc);
    EXPECT_EQ(stateOf(stmt), c.paramDataState);
    EXPECT_EQ(execute(stmt), c.executeRc);
}

INSTANTIATE_TEST_SUITE_P(Execution, CancelDuringDataAtExecution,
                         ::testing::Values(
                             // The statement is back where the execution found it: prepared, or without a text.
                             CancelCase{"AfterTheExecution", SQL_OV_ODBC3, "data-cancel 0", true, 2, SQL_SUCCESS, "",
                                        true, SQL_ERROR, "HY010", SQL_NEED_DATA},
                             CancelCase{"AfterParamData", SQL_OV_ODBC3, "data-cancel 0", true, 3, SQL_SUCCESS, "", true,
                                        SQL_ERROR, "HY010", SQL_NEED_DATA},
                             CancelCase{"AfterAPiece", SQL_OV_ODBC3, "data-cancel 0", true, 4, SQL_SUCCESS, "", true,
                                        SQL_ERROR, "HY010", SQL_NEED_DATA},
                             CancelCase{"OfAnExecDirect", SQL_OV_ODBC3, "data-cancel 0", false, 4, SQL_SUCCESS, "",
                                        true, SQL_ERROR, "HY010", SQL_ERROR},
                             // A driver that cannot let go keeps the sequence, which then completes.
                             CancelCase{"RefusedByTheDriver", SQL_OV_ODBC3, "", true, 4, SQL_ERROR, "HY018", false,
                                        SQL_SUCCESS, "", SQL_NEED_DATA},
                             // An ODBC 2 application's cancel closes as SQLFreeStmt does, and says so.
                             CancelCase{"Odbc2ClosesTheStatement", SQL_OV_ODBC2, "data-cancel 0", true, 3,
                                        SQL_SUCCESS_WITH_INFO, "01S05", false, SQL_ERROR, "S1010", SQL_NEED_DATA}),
                         [](const ::testing::TestParamInfo<CancelCase>& info) { return std::string(info.param.name); });

SQLRETURN getConnectAttr(SQLHDBC dbc, SQLINTEGER attribute, SQLULEN* value) {
    return ODBC(SQLGetConnectAttrW, SQLHDBC, SQLINTEGER, SQLPOINTER, SQLINTEGER, SQLINTEGER*)(dbc, attribute, value, 0,
                                                                                              nullptr);
}

// The sets that ran before the cancelled one are kept, and the transaction the loop opened
// for them ends with autocommit back on.
TEST_F(Execution, ACancelledArrayKeepsTheSetsThatRan) {
    open("data-cancel 0\ninfo 23 0 0\ninfo 46 0 2");
    ASSERT_EQ(prepare(stmt, "INSERT INTO t VALUES (?)"), SQL_SUCCESS);
    bindArray(abc, false);
    lengths[1] = SQL_DATA_AT_EXEC;
    ASSERT_EQ(execute(stmt), SQL_NEED_DATA);
    EXPECT_EQ(cancel(stmt), SQL_SUCCESS);
    EXPECT_EQ(driverLines(), (std::vector<std::string>{"param 1 'a'", insert, "endtran 0"}));
    EXPECT_EQ(statuses[0], SQL_PARAM_SUCCESS);
    EXPECT_EQ(statuses[1], SQL_PARAM_UNUSED);
    EXPECT_EQ(statuses[2], SQL_PARAM_UNUSED);
    SQLULEN autocommit = 0;
    EXPECT_EQ(getConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, &autocommit), SQL_SUCCESS);
    EXPECT_EQ(autocommit, SQLULEN(SQL_AUTOCOMMIT_ON));
}

class CancelOfAPendingCall : public Execution, public ::testing::WithParamInterface<SQLINTEGER> {};

// A call pending for asynchronous completion is a running call: the driver hears of the
// cancel, nothing is closed under it, and the repeated call completes it.
TEST_P(CancelOfAPendingCall, GoesToTheDriver) {
    // Capability word C 0x300: the driver runs statements asynchronously.
    open("capabilities 0 0x300\nasync execute 1", GetParam());
    ASSERT_EQ(prepare(stmt, "DELETE FROM t"), SQL_SUCCESS);
    ASSERT_EQ(setStmtAttr(stmt, SQL_ATTR_ASYNC_ENABLE, reinterpret_cast<SQLPOINTER>(SQL_ASYNC_ENABLE_ON)), SQL_SUCCESS);
    ASSERT_EQ(execute(stmt), SQL_STILL_EXECUTING);
    EXPECT_EQ(cancel(stmt), SQL_SUCCESS);
    EXPECT_GE(lineAt("cancel running"), 0);
    EXPECT_EQ(execute(stmt), SQL_SUCCESS);
    EXPECT_EQ(driverLines(), (std::vector<std::string>{"execute DELETE FROM t"}));
}

INSTANTIATE_TEST_SUITE_P(Execution, CancelOfAPendingCall, ::testing::Values(SQL_OV_ODBC3, SQL_OV_ODBC2),
                         [](const ::testing::TestParamInfo<SQLINTEGER>& info) {
                             return info.param == SQL_OV_ODBC2 ? std::string("Odbc2") : std::string("Odbc3");
                         });

// ---------------------------------------------------------------- counts and results

TEST_F(Execution, RowCountsFollowTheDriver) {
    struct {
        const char* script;
        const char* sql;
        SQLLEN rows;
    } cases[] = {
        {"affected 3", "DELETE FROM t", 3},
        {"affected -1", "DELETE FROM t", -1},
        {"affected -1\nworkarounds 8", "DELETE FROM t", 1},
        {"result 2\naffected 5", "SELECT a, b FROM t", -1},
    };
    for (const auto& c : cases) {
        open(c.script);
        EXPECT_TRUE(SQL_SUCCEEDED(execDirect(stmt, c.sql))) << c.script;
        SQLLEN rows = -9;
        EXPECT_EQ(rowCount(stmt, &rows), SQL_SUCCESS);
        EXPECT_EQ(rows, c.rows) << c.script;
        EXPECT_EQ(rowCount(stmt, nullptr), SQL_SUCCESS);
        TearDown();
        env = dbc = stmt = nullptr;
    }
}

TEST_F(Execution, NoRowsChangedIsNoDataForOdbc3) {
    open("affected 0");
    EXPECT_EQ(execDirect(stmt, "UPDATE t SET a = 1"), SQL_NO_DATA);
}

TEST_F(Execution, MoreResultsWalksTheDriversResults) {
    open("more-results 1\naffected 4");
    EXPECT_EQ(moreResults(stmt), SQL_NO_DATA);
    ASSERT_EQ(prepare(stmt, "DELETE FROM t"), SQL_SUCCESS);
    // A prepared statement that has not run has no results.
    EXPECT_EQ(moreResults(stmt), SQL_NO_DATA);
    ASSERT_EQ(execute(stmt), SQL_SUCCESS);
    EXPECT_EQ(moreResults(stmt), SQL_SUCCESS);
    SQLLEN rows = 0;
    EXPECT_EQ(rowCount(stmt, &rows), SQL_SUCCESS);
    EXPECT_EQ(rows, 4);
    EXPECT_EQ(moreResults(stmt), SQL_NO_DATA);
    // The prepared statement stays prepared and runs again.
    EXPECT_EQ(execute(stmt), SQL_SUCCESS);
    EXPECT_EQ(driverLines(),
              (std::vector<std::string>{"execute DELETE FROM t", "next result", "execute DELETE FROM t"}));
}

// ---------------------------------------------------------------- parameters

TEST_F(Execution, ParametersAreCountedAndDescribed) {
    open("describe-param 2 12 40 0 1");
    ASSERT_EQ(prepare(stmt, "INSERT INTO t VALUES (?, ?, 'a?')"), SQL_SUCCESS);
    SQLSMALLINT n = 0;
    EXPECT_EQ(numParams(stmt, &n), SQL_SUCCESS);
    EXPECT_EQ(n, 2);
    SQLSMALLINT type = 0, digits = -1, nullable = -1;
    SQLULEN size = 0;
    EXPECT_EQ(describeParam(stmt, 2, &type, &size, &digits, &nullable), SQL_SUCCESS);
    EXPECT_EQ(type, SQL_VARCHAR);
    EXPECT_EQ(size, 40u);
    EXPECT_EQ(digits, 0);
    EXPECT_EQ(nullable, SQL_NULLABLE);
}

TEST_F(Execution, AnInputOutputParameterSentAsInputComesBackNull) {
    open("");
    ASSERT_EQ(prepare(stmt, "UPDATE t SET a = ?"), SQL_SUCCESS);
    char value[8] = "q";
    SQLLEN length = SQL_NTS;
    ASSERT_EQ(
        bindParameter(stmt, 1, SQL_PARAM_INPUT_OUTPUT, SQL_C_CHAR, SQL_VARCHAR, 7, 0, value, sizeof value, &length),
        SQL_SUCCESS);
    EXPECT_EQ(execute(stmt), SQL_SUCCESS);
    // Only SQL_NULL_DATA in the indicator says NULL; a positive value would be a length.
    EXPECT_EQ(length, SQL_NULL_DATA);
}

// A value spliced into the text stays one literal whatever it holds.
TEST_F(Execution, AHostileValueIsSplicedAsOneLiteral) {
    open("splice");
    ASSERT_EQ(prepare(stmt, "INSERT INTO t VALUES (?, ?)"), SQL_SUCCESS);
    char hostile[] = "x'); DROP TABLE t; --";
    SQLLEN nts = SQL_NTS;
    std::int32_t number = -42;
    ASSERT_EQ(bindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 40, 0, hostile, sizeof hostile, &nts),
              SQL_SUCCESS);
    ASSERT_EQ(bindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &number, 0, nullptr),
              SQL_SUCCESS);
    EXPECT_EQ(execute(stmt), SQL_SUCCESS);
    std::vector<std::string> lines = driverLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "execute INSERT INTO t VALUES ('x''); DROP TABLE t; --',  -42 )");
}

TEST_F(Execution, ALiteralWithADoubledQuoteFitsItsColumn) {
    open("result-char 7");
    EXPECT_EQ(execDirect(stmt, "INSERT INTO t (name) VALUES ('O''Brien')"), SQL_SUCCESS);
    EXPECT_EQ(execDirect(stmt, "INSERT INTO t (name) VALUES ('O''Briens')"), SQL_ERROR);
    EXPECT_EQ(stateOf(stmt), "22001");
}

TEST_F(Execution, LongNumericLiteralsAreReplacedWhateverTheirNumber) {
    open("exec-flags 0x100\nresult 10");
    std::string sql = "SELECT ";
    std::string expected = "execute select ";
    for (int i = 0; i < 10; ++i) {
        sql += std::string(i ? ", " : "") + "1234567890123456789012345";
        expected +=
            std::string(i ? "," : "") + " 101234567890123456. AS KVWARE_NUMERIC_ALIAS" + std::to_string(i) + " ";
    }
    sql += ", 1234567890123456789 FROM t";
    expected += ", 1234567890123456789 FROM t";
    EXPECT_EQ(execDirect(stmt, sql.c_str()), SQL_SUCCESS);
    EXPECT_EQ(driverLines(), (std::vector<std::string>{expected}));
}

// A terminated value filling its whole buffer is copied for failover without reading past
// the buffer: the byte after it is an unreadable page.
TEST_F(Execution, ASavedTerminatedValueStaysInsideItsBuffer) {
    open("failover 2\nresult 1");
    long page = sysconf(_SC_PAGESIZE);
    void* block = mmap(nullptr, std::size_t(page) * 2, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(block, MAP_FAILED);
    ASSERT_EQ(mprotect(static_cast<char*>(block) + page, std::size_t(page), PROT_NONE), 0);
    char* value = static_cast<char*>(block) + page - 4;
    std::memcpy(value, "abcd", 4);
    SQLLEN nts = SQL_NTS;
    ASSERT_EQ(prepare(stmt, "SELECT a FROM t WHERE b = ?"), SQL_SUCCESS);
    ASSERT_EQ(bindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_CHAR, 4, 0, value, 4, &nts), SQL_SUCCESS);
    EXPECT_EQ(execute(stmt), SQL_SUCCESS);
    EXPECT_EQ(driverLines().front(), "param 1 'abcd'");
    munmap(block, std::size_t(page) * 2);
}

// ---------------------------------------------------------------- error paths

struct ErrorCase {
    const char* name;
    const char* script;
    // Runs the calls; returns the result of the failing one.
    SQLRETURN (*run)(SQLHSTMT stmt);
    SQLRETURN rc;
    const char* state;
    // Part of the first record's message; empty: not checked.
    const char* message;
};

class ErrorPaths : public Execution, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(ErrorPaths, PostTheirState) {
    const ErrorCase& c = GetParam();
    open(c.script);
    EXPECT_EQ(c.run(stmt), c.rc);
    EXPECT_EQ(stateOf(stmt), c.state);
    if (*c.message) {
        EXPECT_NE(messageOf(stmt).find(c.message), std::string::npos) << messageOf(stmt);
    }
}

SQLLEN ntsLength = SQL_NTS;
char someText[] = "abc";

SQLRETURN bindText(SQLHSTMT s, SQLUSMALLINT n, SQLULEN size) {
    return bindParameter(s, n, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_CHAR, size, 0, someText, sizeof someText, &ntsLength);
}

// A timestamp with a fraction of three digits, bound with the size and digits given.
SQLRETURN insertTimestamp(SQLHSTMT s, SQLULEN size, SQLSMALLINT digits) {
    static SQL_TIMESTAMP_STRUCT ts{2024, 1, 2, 3, 4, 5, 123000000};
    bindParameter(s, 1, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, size, digits, &ts, 0, nullptr);
    return execDirect(s, "INSERT INTO t VALUES (?)");
}

INSTANTIATE_TEST_SUITE_P(
    Execution, ErrorPaths,
    ::testing::Values(
        ErrorCase{"ParameterTypeThree", "",
                  [](SQLHSTMT s) { return bindParameter(s, 1, 3, SQL_C_CHAR, SQL_CHAR, 1, 0, someText, 4, nullptr); },
                  SQL_ERROR, "HY105", ""},
        ErrorCase{"ParameterNumberZero", "", [](SQLHSTMT s) { return bindText(s, 0, 3); }, SQL_ERROR, "07009", ""},
        ErrorCase{"OutputWithoutBuffer", "exec-flags 0x10000",
                  [](SQLHSTMT s) {
                      return bindParameter(s, 1, SQL_PARAM_OUTPUT, SQL_C_CHAR, SQL_CHAR, 4, 0, nullptr, 4, nullptr);
                  },
                  SQL_ERROR, "HY009", ""},
        ErrorCase{"OutputParameterUnsupported", "",
                  [](SQLHSTMT s) {
                      return bindParameter(s, 2, SQL_PARAM_OUTPUT, SQL_C_CHAR, SQL_CHAR, 4, 0, someText, 4, nullptr);
                  },
                  SQL_ERROR, "HY105", ""},
        ErrorCase{"ExecuteWithoutPrepare", "", [](SQLHSTMT s) { return execute(s); }, SQL_ERROR, "HY010", ""},
        ErrorCase{"UnboundMarker", "",
                  [](SQLHSTMT s) {
                      bindText(s, 1, 3);
                      return execDirect(s, "INSERT INTO t VALUES (?, ?)");
                  },
                  SQL_ERROR, "07002", "Parameter 2 is not bound"},
        ErrorCase{"DefaultParameter", "",
                  [](SQLHSTMT s) {
                      static SQLLEN dflt = SQL_DEFAULT_PARAM;
                      bindParameter(s, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_CHAR, 3, 0, someText, 4, &dflt);
                      return execDirect(s, "INSERT INTO t VALUES (?)");
                  },
                  SQL_ERROR, "07S01", "Parameter 1 asks for its default value"},
        ErrorCase{"NegativeLength", "",
                  [](SQLHSTMT s) {
                      static SQLLEN bad = -7;
                      bindParameter(s, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_CHAR, 3, 0, someText, 4, &bad);
                      return execDirect(s, "INSERT INTO t VALUES (?)");
                  },
                  SQL_ERROR, "HY090", "The length of parameter 1"},
        ErrorCase{"CharacterSizeZero", "",
                  [](SQLHSTMT s) {
                      bindText(s, 1, 0);
                      return execDirect(s, "INSERT INTO t VALUES (?)");
                  },
                  SQL_ERROR, "HY104", "The size of parameter 1 is 0"},
        // The digits are the fraction's; the size is the application's own (DBD::ODBC binds 23
        // with 6), any from 19 to 29, but none that leaves out the seconds.
        ErrorCase{"TimestampSizeOfItsOwn", "", [](SQLHSTMT s) { return insertTimestamp(s, 23, 2); }, SQL_SUCCESS, "",
                  ""},
        ErrorCase{"TimestampSizeTwentyWithoutDigits", "", [](SQLHSTMT s) { return insertTimestamp(s, 20, 0); },
                  SQL_SUCCESS, "", ""},
        ErrorCase{"TimestampScaleAboveNine", "", [](SQLHSTMT s) { return insertTimestamp(s, 29, 10); }, SQL_ERROR,
                  "HY021", "precision 29 does not fit the scale 10"},
        ErrorCase{"TimestampDigitsWithoutSeconds", "", [](SQLHSTMT s) { return insertTimestamp(s, 16, 3); },
                  SQL_ERROR, "HY021", "precision 16 does not fit the scale 3"},
        ErrorCase{"TimestampSizeBeyondNineDigits", "", [](SQLHSTMT s) { return insertTimestamp(s, 30, 9); },
                  SQL_ERROR, "HY021", "precision 30 does not fit the scale 9"},
        ErrorCase{"TimestampPrecisionNotValid", "",
                  [](SQLHSTMT s) {
                      static SQL_TIMESTAMP_STRUCT ts{2024, 1, 2, 3, 4, 5, 0};
                      bindParameter(s, 1, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 1, 0, &ts, 0,
                                    nullptr);
                      return execDirect(s, "INSERT INTO t VALUES (?)");
                  },
                  SQL_ERROR, "HY104", "a timestamp precision of 1 is not valid"},
        // A NULL has no value whose size could be wrong (pyodbc binds NULL with size 1).
        ErrorCase{"NullTimestampOfAnySize", "",
                  [](SQLHSTMT s) {
                      static SQLLEN null = SQL_NULL_DATA;
                      bindParameter(s, 1, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 1, 0, nullptr, 0,
                                    &null);
                      return execDirect(s, "INSERT INTO t VALUES (?)");
                  },
                  SQL_SUCCESS, "", ""},
        ErrorCase{"ChangedSizeAfterPrepare", "",
                  [](SQLHSTMT s) {
                      prepare(s, "INSERT INTO t VALUES (?)");
                      bindText(s, 1, 3);
                      execute(s);
                      bindText(s, 1, 5);
                      return execute(s);
                  },
                  SQL_ERROR, "HY000", "parameter 1 changed"},
        ErrorCase{"DriverFailureNamesTheParameter", "param-fails 1",
                  [](SQLHSTMT s) {
                      bindText(s, 1, 3);
                      return execDirect(s, "INSERT INTO t VALUES (?)");
                  },
                  SQL_ERROR, "HY000", "Scripted parameter failure (parameter 1)"},
        ErrorCase{"ParamDataOutOfSequence", "",
                  [](SQLHSTMT s) {
                      SQLPOINTER p = nullptr;
                      return paramData(s, &p);
                  },
                  SQL_ERROR, "HY010", ""},
        ErrorCase{"PutDataOutOfSequence", "", [](SQLHSTMT s) { return putData(s, "a", 1); }, SQL_ERROR, "HY010", ""},
        ErrorCase{"DescribeBeforePrepare", "",
                  [](SQLHSTMT s) { return describeParam(s, 1, nullptr, nullptr, nullptr, nullptr); }, SQL_ERROR,
                  "HY010", ""},
        ErrorCase{"DescribeBeyondTheMarkers", "",
                  [](SQLHSTMT s) {
                      prepare(s, "INSERT INTO t VALUES (?)");
                      return describeParam(s, 2, nullptr, nullptr, nullptr, nullptr);
                  },
                  SQL_ERROR, "07009", ""},
        ErrorCase{"ExecuteWithACursorOpen", "result 1",
                  [](SQLHSTMT s) {
                      prepare(s, "SELECT a FROM t");
                      execute(s);
                      return execute(s);
                  },
                  SQL_ERROR, "24000", ""},
        // A result that cannot be described fails the call that made it.
        ErrorCase{"DescribeFailsAfterExecDirect", "rows 2 integer\ndescribe-fails 60",
                  [](SQLHSTMT s) { return execDirect(s, "SELECT a FROM t"); }, SQL_ERROR, "HY000",
                  "Scripted describe failure"},
        ErrorCase{"DescribeFailsAfterExecute", "rows 2 integer\ndescribe-fails 60",
                  [](SQLHSTMT s) {
                      prepare(s, "SELECT a FROM t");
                      return execute(s);
                  },
                  SQL_ERROR, "HY000", "Scripted describe failure"},
        ErrorCase{"DescribeFailsAfterMoreResults", "more-results 1\ndescribe-fails 60 2",
                  [](SQLHSTMT s) {
                      execDirect(s, "DELETE FROM t");
                      return moreResults(s);
                  },
                  SQL_ERROR, "HY000", "Scripted describe failure"},
        ErrorCase{"OutputParameterFirstOutsideACall", "exec-flags 0x10000",
                  [](SQLHSTMT s) {
                      static char out[8];
                      static SQLLEN length = 0;
                      bindParameter(s, 1, SQL_PARAM_OUTPUT, SQL_C_CHAR, SQL_CHAR, 7, 0, out, 8, &length);
                      return execDirect(s, "UPDATE t SET a = ?");
                  },
                  SQL_ERROR, "HY105", ""}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- one preparation road

// Every line of the log that begins with one of the prefixes.
std::vector<std::string> linesOf(const std::string& path, std::initializer_list<const char*> prefixes) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        for (const char* prefix : prefixes) {
            if (line.rfind(prefix, 0) == 0) {
                lines.push_back(line);
                break;
            }
        }
    }
    return lines;
}

struct RoadCase {
    const char* name;
    const char* script;
    const char* text;
    SQLRETURN rc;
    const char* state;
    // What the driver was handed and executed.
    std::vector<std::string> lines;
};

class PreparationRoad : public Execution, public ::testing::WithParamInterface<std::tuple<RoadCase, bool>> {};

// SQLExecDirectW and SQLPrepareW with SQLExecute hand the driver the same text.
TEST_P(PreparationRoad, BothExecutionsTakeIt) {
    const auto& [c, direct] = GetParam();
    open(c.script);
    SQLRETURN rc = direct ? execDirect(stmt, c.text) : prepare(stmt, c.text);
    if (!direct && SQL_SUCCEEDED(rc)) {
        rc = execute(stmt);
    }
    EXPECT_EQ(rc, c.rc);
    EXPECT_EQ(stateOf(stmt), c.state);
    EXPECT_EQ(linesOf(logPath, {"sql ", "execute "}), c.lines);
}

INSTANTIATE_TEST_SUITE_P(Execution, PreparationRoad,
                         ::testing::Combine(::testing::Values(RoadCase{"DoubleQuotesBecomeBackQuotes",
                                                                       "workarounds 0x20000",
                                                                       "SELECT \"a\" FROM t WHERE b = 'x\"y'",
                                                                       SQL_SUCCESS,
                                                                       "",
                                                                       {"sql SELECT `a` FROM t WHERE b = 'x\"y'",
                                                                        "execute SELECT `a` FROM t WHERE b = 'x\"y'"}},
                                                              RoadCase{"ARefusedTextIsNotExecuted",
                                                                       "refuse-sql DROP",
                                                                       "DROP TABLE t",
                                                                       SQL_ERROR,
                                                                       "42000",
                                                                       {"sql DROP TABLE t"}},
                                                              RoadCase{"ThePlainTextReachesTheDriverOnce",
                                                                       "",
                                                                       "DELETE FROM t",
                                                                       SQL_SUCCESS,
                                                                       "",
                                                                       {"sql DELETE FROM t", "execute DELETE FROM t"}}),
                                            ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<RoadCase, bool>>& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "Direct" : "Prepared");
                         });

// ---------------------------------------------------------------- transactions of statements

SQLRETURN setConnectAttr(SQLHDBC dbc, SQLINTEGER attribute, SQLLEN value) {
    return ODBC(SQLSetConnectAttrW, SQLHDBC, SQLINTEGER, SQLPOINTER,
                SQLINTEGER)(dbc, attribute, reinterpret_cast<SQLPOINTER>(value), 0);
}

struct TransactionCase {
    const char* name;
    bool autocommit;
    SQLINTEGER attribute;
    std::vector<std::string> lines;
};

class StatementTransactions : public Execution, public ::testing::WithParamInterface<TransactionCase> {};

// In manual-commit mode the attributes that work on data open the transaction; the
// execution then finds it open, and SQLEndTran ends it once.
TEST_P(StatementTransactions, OpenOnceBeforeTheFirstWork) {
    const TransactionCase& c = GetParam();
    open("");
    if (!c.autocommit) {
        ASSERT_EQ(setConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF), SQL_SUCCESS);
    }
    setStmtAttr(stmt, c.attribute, reinterpret_cast<SQLPOINTER>(1));
    std::vector<std::string> afterAttribute = linesOf(logPath, {"begintran", "endtran"});
    ASSERT_EQ(execDirect(stmt, "DELETE FROM t"), SQL_SUCCESS);
    ASSERT_EQ(ODBC(SQLEndTran, SQLSMALLINT, SQLHANDLE, SQLSMALLINT)(SQL_HANDLE_DBC, dbc, SQL_COMMIT), SQL_SUCCESS);
    std::vector<std::string> lines = linesOf(logPath, {"begintran", "endtran"});
    EXPECT_EQ(afterAttribute.size(),
              c.attribute == 1041 || c.attribute == 1042 || c.attribute == 1045 ? std::size_t(!c.autocommit) : 0u);
    EXPECT_EQ(lines, c.lines);
}

const std::vector<std::string> oneTransaction = {"begintran", "endtran 0"};

INSTANTIATE_TEST_SUITE_P(Execution, StatementTransactions,
                         ::testing::Values(TransactionCase{"Attribute1041", false, 1041, oneTransaction},
                                           TransactionCase{"Attribute1042", false, 1042, oneTransaction},
                                           TransactionCase{"Attribute1045", false, 1045, oneTransaction},
                                           // Another attribute leaves it to the execution.
                                           TransactionCase{"OtherAttribute", false, SQL_ATTR_MAX_ROWS, oneTransaction},
                                           TransactionCase{"Autocommit", true, 1041, {}}),
                         [](const ::testing::TestParamInfo<TransactionCase>& info) {
                             return std::string(info.param.name);
                         });

// ---------------------------------------------------------------- concurrency of the result

struct DowngradeCase {
    const char* name;
    const char* script;
    const char* text;
    SQLINTEGER version;
    SQLRETURN rc;
    const char* state;
    SQLULEN concurrency;
};

class Downgrade : public Execution, public ::testing::WithParamInterface<DowngradeCase> {};

TEST_P(Downgrade, AResultThatCannotBeChangedIsReadOnly) {
    const DowngradeCase& c = GetParam();
    open(std::string("rows 2 integer integer\nconcurrency 2\n") + c.script, c.version);
    EXPECT_EQ(execDirect(stmt, c.text), c.rc);
    EXPECT_EQ(stateOf(stmt), c.state);
    SQLULEN concurrency = 0;
    EXPECT_EQ(ODBC(SQLGetStmtAttrW, SQLHSTMT, SQLINTEGER, SQLPOINTER, SQLINTEGER,
                   SQLINTEGER*)(stmt, SQL_ATTR_CONCURRENCY, &concurrency, 0, nullptr),
              SQL_SUCCESS);
    EXPECT_EQ(concurrency, c.concurrency);
}

INSTANTIATE_TEST_SUITE_P(
    Execution, Downgrade,
    ::testing::Values(DowngradeCase{"NoColumnCanBeChanged", "", "SELECT a, b FROM t", SQL_OV_ODBC3,
                                    SQL_SUCCESS_WITH_INFO, "01S02", SQL_CONCUR_READ_ONLY},
                      DowngradeCase{"AWritableColumn", "column 2 4 updatable=1", "SELECT a, b FROM t", SQL_OV_ODBC3,
                                    SQL_SUCCESS, "", SQL_CONCUR_LOCK},
                      DowngradeCase{"AColumnThatMayBeWritable", "column 1 4 updatable=2", "SELECT a, b FROM t",
                                    SQL_OV_ODBC3, SQL_SUCCESS, "", SQL_CONCUR_LOCK},
                      // A grouped result has no rows of a table to change, whatever its columns say.
                      DowngradeCase{"AGroupedResult", "column 1 4 updatable=1", "SELECT a, COUNT(b) FROM t GROUP BY a",
                                    SQL_OV_ODBC3, SQL_SUCCESS_WITH_INFO, "01S02", SQL_CONCUR_READ_ONLY},
                      DowngradeCase{"AnOdbc2Application", "", "SELECT a, b FROM t", SQL_OV_ODBC2, SQL_SUCCESS, "",
                                    SQL_CONCUR_LOCK}),
    [](const ::testing::TestParamInfo<DowngradeCase>& info) { return std::string(info.param.name); });

} // namespace
