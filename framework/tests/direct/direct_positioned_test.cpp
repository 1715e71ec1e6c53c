// Positioned UPDATE and DELETE emulated by the framework, through the scripted test driver's
// exports: the cursor's current row becomes the values of the conditions, a count over the
// same conditions runs first on a helper statement, and a change that would reach more than
// the cursor's row is refused before anything changes.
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
#include <string>
#include <unistd.h>
#include <vector>

namespace {

SQLRETURN setCursorName(SQLHSTMT s, const char* name) {
    std::u16string t = u16(name);
    return ODBC(SQLSetCursorNameW, SQLHSTMT, SQLWCHAR*, SQLSMALLINT)(s, reinterpret_cast<SQLWCHAR*>(t.data()), SQL_NTS);
}

// The cursor selects a and b of t; both columns can single out a row, a only with LIKE.
constexpr const char* Cursor = "framework-execution\nprepare\n"
                               "rows 3 varchar(20) varchar(20)\n"
                               "column 1 12 name=a searchable=1\n"
                               "column 2 12 name=b searchable=3\n"
                               "row-value 1 1 \"50%_off!\"\n"
                               "row-value 1 2 \"it's\"\n";

class Positioned : public DirectFixture {
protected:
    // A connection with a cursor statement standing on row 1 under the name C1, and the
    // statement that changes it.
    void open(const std::string& script) {
        writeScript("pos", Cursor + script);
        ASSERT_NO_FATAL_FAILURE(allocEnv());
        ASSERT_NO_FATAL_FAILURE(connectDsn(&dbc));
        ASSERT_EQ(allocHandle(SQL_HANDLE_STMT, dbc, &cursor), SQL_SUCCESS);
        ASSERT_EQ(allocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
        ASSERT_EQ(setCursorName(cursor, "C1"), SQL_SUCCESS);
        ASSERT_EQ(execDirect(cursor, "SELECT a, b FROM t FOR UPDATE"), SQL_SUCCESS);
        ASSERT_EQ(fetch(cursor), SQL_SUCCESS);
    }
    // What the driver received after the cursor was opened: the texts handed over, the
    // values and the executions.
    std::vector<std::string> driverLines() {
        std::vector<std::string> lines;
        bool opened = false;
        for (const std::string& line : log()) {
            if (!opened) {
                opened = line.rfind("execute SELECT a, b FROM t", 0) == 0;
                continue;
            }
            if (opened &&
                (line.rfind("sql ", 0) == 0 || line.rfind("param ", 0) == 0 || line.rfind("execute ", 0) == 0)) {
                lines.push_back(line);
            }
        }
        return lines;
    }

    SQLHSTMT cursor = nullptr;
};

struct PositionedCase {
    const char* name;
    const char* script;
    const char* text;
    SQLRETURN rc;
    const char* state;
    std::vector<std::string> lines;
};

class PositionedChanges : public Positioned, public ::testing::WithParamInterface<PositionedCase> {};

TEST_P(PositionedChanges, TheCurrentRowAloneIsChanged) {
    const PositionedCase& c = GetParam();
    open(c.script);
    char value[] = "new";
    SQLLEN length = SQL_NTS;
    ASSERT_EQ(bindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, value, 0, &length), SQL_SUCCESS);
    EXPECT_EQ(execDirect(stmt, c.text), c.rc);
    EXPECT_EQ(stateOf(stmt), c.state);
    EXPECT_EQ(driverLines(), c.lines);
}

const std::string updateText = "UPDATE t SET c = ? WHERE (a LIKE  ? ESCAPE '!') AND (b =     ?)";
const std::string guardText = "SELECT COUNT(*) FROM t WHERE (a LIKE  ? ESCAPE '!') AND (b =     ?)";

INSTANTIATE_TEST_SUITE_P(
    Cases, PositionedChanges,
    ::testing::Values(
        // The wildcards and the escape character of the LIKE value match only themselves;
        // the quote is a value, not text.
        PositionedCase{"WildcardsAndQuotesAreValues",
                       "",
                       "UPDATE t SET c = ? WHERE CURRENT OF C1",
                       SQL_SUCCESS,
                       "",
                       {"sql " + updateText, "sql " + guardText, "param 1 '50!%!_off!!'", "param 2 'it's'",
                        "execute " + guardText, "param 1 'new'", "param 2 '50!%!_off!!'", "param 3 'it's'",
                        "execute " + updateText}},
        // A driver that splices the values into its text gets them as literals.
        PositionedCase{"SplicedValuesAreLiterals",
                       "splice\n",
                       "UPDATE t SET c = ? WHERE CURRENT OF C1",
                       SQL_SUCCESS,
                       "",
                       {"sql " + updateText, "sql " + guardText, "param 1 '50!%!_off!!'", "param 2 'it's'",
                        "execute SELECT COUNT(*) FROM t WHERE (a LIKE  '50!%!_off!!' ESCAPE '!') AND (b =     'it''s')",
                        "param 1 'new'", "param 2 '50!%!_off!!'", "param 3 'it's'",
                        "execute UPDATE t SET c = 'new' WHERE (a LIKE  '50!%!_off!!' ESCAPE '!') AND (b =     "
                        "'it''s')"}},
        // A NULL compares with IS NULL and takes no marker, in the change and in the count.
        PositionedCase{"ANullComparesWithIsNull",
                       "row-null 1 2\n",
                       "DELETE FROM t WHERE CURRENT OF C1",
                       SQL_SUCCESS,
                       "",
                       {"sql DELETE FROM t WHERE (a LIKE  ? ESCAPE '!') AND (b IS NULL)",
                        "sql SELECT COUNT(*) FROM t WHERE (a LIKE  ? ESCAPE '!') AND (b IS NULL)",
                        "param 1 '50!%!_off!!'",
                        "execute SELECT COUNT(*) FROM t WHERE (a LIKE  ? ESCAPE '!') AND (b IS NULL)",
                        "param 1 '50!%!_off!!'", "execute DELETE FROM t WHERE (a LIKE  ? ESCAPE '!') AND (b IS NULL)"}},
        // Another row holds the same values: the change is refused and never executed, with
        // an error of the error class (01001 is the warning of a change that ran).
        PositionedCase{"ADuplicateRowIsRefused",
                       "match-count 2\n",
                       "DELETE FROM t WHERE CURRENT OF C1",
                       SQL_ERROR,
                       "HY000",
                       {"sql DELETE FROM t WHERE (a LIKE  ? ESCAPE '!') AND (b =     ?)",
                        "sql SELECT COUNT(*) FROM t WHERE (a LIKE  ? ESCAPE '!') AND (b =     ?)",
                        "param 1 '50!%!_off!!'", "param 2 'it's'",
                        "execute SELECT COUNT(*) FROM t WHERE (a LIKE  ? ESCAPE '!') AND (b =     ?)"}},
        // The row is gone: nothing to change, nothing changed.
        PositionedCase{"AVanishedRowIsRefused",
                       "match-count 0\n",
                       "DELETE FROM t WHERE CURRENT OF C1",
                       SQL_ERROR,
                       "HY000",
                       {"sql DELETE FROM t WHERE (a LIKE  ? ESCAPE '!') AND (b =     ?)",
                        "sql SELECT COUNT(*) FROM t WHERE (a LIKE  ? ESCAPE '!') AND (b =     ?)",
                        "param 1 '50!%!_off!!'", "param 2 'it's'",
                        "execute SELECT COUNT(*) FROM t WHERE (a LIKE  ? ESCAPE '!') AND (b =     ?)"}}),
    [](const ::testing::TestParamInfo<PositionedCase>& info) { return std::string(info.param.name); });

TEST_F(Positioned, TheRefusalNamesTheRowsItWouldHaveChanged) {
    open("match-count 3\n");
    EXPECT_EQ(execDirect(stmt, "DELETE FROM t WHERE CURRENT OF C1"), SQL_ERROR);
    EXPECT_EQ(stateOf(stmt), "HY000");
    EXPECT_NE(messageOf(stmt).find("3 rows"), std::string::npos) << messageOf(stmt);
}

TEST_F(Positioned, ACursorOffItsRowsChangesNothing) {
    open("");
    // Past the last row the cursor stands on no row.
    while (fetch(cursor) == SQL_SUCCESS) {
    }
    EXPECT_EQ(execDirect(stmt, "DELETE FROM t WHERE CURRENT OF C1"), SQL_ERROR);
    EXPECT_EQ(stateOf(stmt), "24000");
    for (const std::string& line : driverLines()) {
        EXPECT_EQ(line.rfind("execute", 0), std::string::npos) << line;
    }
}

// Each execution reads the row the cursor stands on now.
TEST_F(Positioned, APreparedChangeFollowsTheCursor) {
    open("row-value 2 1 \"x_y\"\nrow-value 2 2 z\n");
    ASSERT_EQ(prepare(stmt, "DELETE FROM t WHERE CURRENT OF C1"), SQL_SUCCESS);
    ASSERT_EQ(execute(stmt), SQL_SUCCESS);
    ASSERT_EQ(fetch(cursor), SQL_SUCCESS);
    ASSERT_EQ(execute(stmt), SQL_SUCCESS);
    std::vector<std::string> values;
    for (const std::string& line : driverLines()) {
        if (line.rfind("param ", 0) == 0) {
            values.push_back(line);
        }
    }
    EXPECT_EQ(values, (std::vector<std::string>{"param 1 '50!%!_off!!'", "param 2 'it's'", "param 1 '50!%!_off!!'",
                                                "param 2 'it's'", "param 1 'x!_y'", "param 2 'z'", "param 1 'x!_y'",
                                                "param 2 'z'"}));
}

// ---------------------------------------------------------------- the diagnostics header

struct DynamicFunctionCase {
    const char* name;
    const char* script;
    const char* text;
    const char* function;
    SQLINTEGER code;
};

class DynamicFunction : public Positioned, public ::testing::WithParamInterface<DynamicFunctionCase> {};

// The header names the kind of statement the execution ran.
TEST_P(DynamicFunction, NamesTheStatementThatRan) {
    const DynamicFunctionCase& c = GetParam();
    open(c.script);
    char value[] = "new";
    SQLLEN length = SQL_NTS;
    ASSERT_EQ(bindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, value, 0, &length), SQL_SUCCESS);
    for (bool prepared : {false, true}) {
        SCOPED_TRACE(prepared ? "SQLExecute" : "SQLExecDirectW");
        SQLRETURN rc = prepared ? prepare(stmt, c.text) : execDirect(stmt, c.text);
        if (prepared && rc == SQL_SUCCESS) {
            rc = execute(stmt);
        }
        ASSERT_EQ(rc, SQL_SUCCESS);
        SQLWCHAR function[64] = {};
        SQLSMALLINT length = 0;
        ASSERT_EQ(
            ODBC(SQLGetDiagFieldW, SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLSMALLINT, SQLPOINTER, SQLSMALLINT,
                 SQLSMALLINT*)(SQL_HANDLE_STMT, stmt, 0, SQL_DIAG_DYNAMIC_FUNCTION, function, sizeof function, &length),
            SQL_SUCCESS);
        std::string name;
        for (int i = 0; function[i]; ++i) {
            name.push_back(char(function[i]));
        }
        EXPECT_EQ(name, c.function);
        SQLINTEGER code = -99;
        ASSERT_EQ(ODBC(SQLGetDiagFieldW, SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLSMALLINT, SQLPOINTER, SQLSMALLINT,
                       SQLSMALLINT*)(SQL_HANDLE_STMT, stmt, 0, SQL_DIAG_DYNAMIC_FUNCTION_CODE, &code, 0, nullptr),
                  SQL_SUCCESS);
        EXPECT_EQ(code, c.code);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DynamicFunction,
    ::testing::Values(
        DynamicFunctionCase{"PositionedUpdate", "", "UPDATE t SET c = ? WHERE CURRENT OF C1", "DYNAMIC UPDATE CURSOR",
                            SQL_DIAG_DYNAMIC_UPDATE_CURSOR},
        DynamicFunctionCase{"PositionedDelete", "", "DELETE FROM t WHERE CURRENT OF C1", "DYNAMIC DELETE CURSOR",
                            SQL_DIAG_DYNAMIC_DELETE_CURSOR},
        // A driver that takes WHERE CURRENT OF itself runs a positioned statement all the same.
        DynamicFunctionCase{"NativePositionedUpdate", "state-flags 0x80000\n", "UPDATE t SET c = ? WHERE CURRENT OF C1",
                            "DYNAMIC UPDATE CURSOR", SQL_DIAG_DYNAMIC_UPDATE_CURSOR},
        DynamicFunctionCase{"SearchedUpdate", "", "UPDATE t SET c = ? WHERE a = 1", "UPDATE WHERE",
                            SQL_DIAG_UPDATE_WHERE},
        DynamicFunctionCase{"SearchedDelete", "", "DELETE FROM t WHERE a = ?", "DELETE WHERE", SQL_DIAG_DELETE_WHERE},
        DynamicFunctionCase{"ProcedureCall", "", "{call p(?)}", "CALL", SQL_DIAG_CALL}),
    [](const ::testing::TestParamInfo<DynamicFunctionCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- finding the cursor

SQLRETURN getCursorName(SQLHSTMT s, std::string* name) {
    SQLWCHAR text[64] = {};
    SQLSMALLINT length = 0;
    SQLRETURN rc = ODBC(SQLGetCursorNameW, SQLHSTMT, SQLWCHAR*, SQLSMALLINT, SQLSMALLINT*)(s, text, 64, &length);
    name->clear();
    for (int i = 0; i < length; ++i) {
        name->push_back(char(text[i]));
    }
    return rc;
}

// The lookup compares names without regard to case and gives no statement a name.
TEST_F(Positioned, TheCursorIsFoundByItsNameInAnyCase) {
    open("");
    SQLHSTMT other = nullptr;
    ASSERT_EQ(allocHandle(SQL_HANDLE_STMT, dbc, &other), SQL_SUCCESS);
    EXPECT_EQ(execDirect(stmt, "DELETE FROM t WHERE CURRENT OF c1"), SQL_SUCCESS);
    std::string name;
    EXPECT_EQ(getCursorName(other, &name), SQL_ERROR);
    EXPECT_EQ(stateOf(other), "HY015");
    EXPECT_EQ(execDirect(stmt, "DELETE FROM t WHERE CURRENT OF C2"), SQL_ERROR);
    EXPECT_EQ(stateOf(stmt), "34000");
}

// An execution that opens a cursor names it; a positioned statement finds it by that name.
TEST_F(Positioned, TheNameAnExecutionGaveFindsTheCursor) {
    open("");
    SQLHSTMT unnamed = nullptr;
    ASSERT_EQ(allocHandle(SQL_HANDLE_STMT, dbc, &unnamed), SQL_SUCCESS);
    ASSERT_EQ(execDirect(unnamed, "SELECT a, b FROM t FOR UPDATE"), SQL_SUCCESS);
    ASSERT_EQ(fetch(unnamed), SQL_SUCCESS);
    std::string name;
    ASSERT_EQ(getCursorName(unnamed, &name), SQL_SUCCESS);
    EXPECT_EQ(name.rfind("SQL_CUR", 0), 0u) << name;
    EXPECT_EQ(execDirect(stmt, ("DELETE FROM t WHERE CURRENT OF " + name).c_str()), SQL_SUCCESS);
}

} // namespace

// What the change itself reports: one row is the plain success; several is still a success,
// with a warning, and none is "no data" with the same kind of warning; a failure names the
// positioned statement.
struct OutcomeCase {
    const char* name;
    const char* script;
    SQLRETURN rc;
    const char* state;
    const char* text;
};

class PositionedOutcomes : public Positioned, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(PositionedOutcomes, TheChangeReportsWhatItChanged) {
    const OutcomeCase& c = GetParam();
    open(c.script);
    EXPECT_EQ(execDirect(stmt, "DELETE FROM t WHERE CURRENT OF C1"), c.rc);
    EXPECT_EQ(stateOf(stmt), c.state);
    EXPECT_NE(messageOf(stmt).find(c.text), std::string::npos) << messageOf(stmt);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PositionedOutcomes,
    ::testing::Values(OutcomeCase{"OneRow", "affected 1\n", SQL_SUCCESS, "", ""},
                      OutcomeCase{"NoRow", "affected 0\n", SQL_NO_DATA, "01001", "changed no row"},
                      OutcomeCase{"SeveralRows", "affected 2\n", SQL_SUCCESS_WITH_INFO, "01001", "more than one row"},
                      OutcomeCase{"Failure", "param-fails 1\n", SQL_ERROR, "HY000", "(positioned statement)"}),
    [](const ::testing::TestParamInfo<OutcomeCase>& info) { return std::string(info.param.name); });
