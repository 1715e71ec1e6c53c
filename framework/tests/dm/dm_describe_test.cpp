// Result description, cursor names and statement attributes of the scripted test driver
// through the unixODBC Driver Manager and its 8-bit entry points.
#include "testdrv.h"

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

std::string stateOf(SQLSMALLINT type, SQLHANDLE handle) {
    SQLCHAR state[6] = {};
    if (!SQL_SUCCEEDED(SQLGetDiagRec(type, handle, 1, state, nullptr, nullptr, 0, nullptr))) {
        return "";
    }
    return reinterpret_cast<char*>(state);
}

class DmDescribe : public ::testing::Test {
protected:
    void TearDown() override {
        for (SQLHSTMT s : {stmt, second}) {
            if (s) {
                EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, s), SQL_SUCCESS);
            }
        }
        if (dbc) {
            EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
            EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, dbc), SQL_SUCCESS);
        }
        if (env) {
            EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, env), SQL_SUCCESS);
        }
        unsetenv(TestDriverScriptVariable);
        std::remove(scriptPath.c_str());
    }
    void open(const std::string& script) {
        scriptPath = "/tmp/zudmdesc.XXXXXX";
        int fd = mkstemp(scriptPath.data());
        ASSERT_GE(fd, 0);
        close(fd);
        std::ofstream(scriptPath) << script << "\n";
        setenv(TestDriverScriptVariable, scriptPath.c_str(), 1);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
        ASSERT_EQ(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQLLEN(SQL_OV_ODBC3)), 0),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
        SQLCHAR dsn[] = "ZuTestDsn";
        ASSERT_TRUE(SQL_SUCCEEDED(SQLConnect(dbc, dsn, SQL_NTS, nullptr, 0, nullptr, 0)));
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &second), SQL_SUCCESS);
    }
    SQLRETURN execDirect(SQLHSTMT s) {
        SQLCHAR text[] = "X";
        return SQLExecDirect(s, text, SQL_NTS);
    }

    std::string scriptPath;
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    SQLHSTMT stmt = nullptr;
    SQLHSTMT second = nullptr;
};

TEST_F(DmDescribe, ColumnsAreDescribedThroughTheNarrowEntries) {
    open("result 2\ncolumn 1 12 length=40 octet=40 name=CUSTOMER table=ACCOUNTS nullable=1\n"
         "column 2 3 precision=10 scale=2 octet=12 name=BALANCE");
    ASSERT_EQ(execDirect(stmt), SQL_SUCCESS);
    SQLSMALLINT count = 0;
    ASSERT_EQ(SQLNumResultCols(stmt, &count), SQL_SUCCESS);
    EXPECT_EQ(count, 2);
    SQLCHAR name[16];
    std::memset(name, 'Z', sizeof name);
    SQLSMALLINT length = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    EXPECT_EQ(SQLDescribeCol(stmt, 1, name, 5, &length, &type, &size, &digits, &nullable), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(stateOf(SQL_HANDLE_STMT, stmt), "01004");
    EXPECT_STREQ(reinterpret_cast<char*>(name), "CUST");
    EXPECT_EQ(length, 8);
    EXPECT_EQ(type, SQL_VARCHAR);
    EXPECT_EQ(size, 40u);
    EXPECT_EQ(nullable, SQL_NULLABLE);
    EXPECT_EQ(SQLDescribeCol(stmt, 2, name, sizeof name, &length, &type, &size, &digits, &nullable), SQL_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char*>(name), "BALANCE");
    EXPECT_EQ(type, SQL_DECIMAL);
    EXPECT_EQ(size, 10u);
    EXPECT_EQ(digits, 2);
    SQLCHAR text[32] = {};
    EXPECT_EQ(SQLColAttribute(stmt, 1, SQL_DESC_TABLE_NAME, text, sizeof text, &length, nullptr), SQL_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char*>(text), "ACCOUNTS");
    SQLLEN n = 0;
    EXPECT_EQ(SQLColAttribute(stmt, 2, SQL_DESC_DISPLAY_SIZE, nullptr, 0, nullptr, &n), SQL_SUCCESS);
    EXPECT_EQ(n, 12);
    EXPECT_EQ(SQLColAttribute(stmt, 3, SQL_DESC_TYPE, nullptr, 0, nullptr, &n), SQL_ERROR);
    EXPECT_EQ(stateOf(SQL_HANDLE_STMT, stmt), "07009");
}

TEST_F(DmDescribe, CursorNamesAreOneRuleWithoutRegardToCase) {
    open("result 1\ninfo 31 0 18");
    ASSERT_EQ(execDirect(stmt), SQL_SUCCESS);
    SQLCHAR name[32] = {};
    SQLSMALLINT length = 0;
    ASSERT_EQ(SQLGetCursorName(stmt, name, sizeof name, &length), SQL_SUCCESS);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(name)).substr(0, 7), "SQL_CUR");
    EXPECT_EQ(length, 15);
    // The Driver Manager lets no name be set while a cursor is open.
    ASSERT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
    SQLCHAR chosen[] = "Orders", other[] = "ORDERS", reserved[] = "sqlcur1";
    ASSERT_EQ(SQLSetCursorName(second, chosen, SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(SQLSetCursorName(stmt, other, SQL_NTS), SQL_ERROR);
    EXPECT_EQ(stateOf(SQL_HANDLE_STMT, stmt), "3C000");
    EXPECT_EQ(SQLSetCursorName(stmt, reserved, SQL_NTS), SQL_ERROR);
    EXPECT_EQ(stateOf(SQL_HANDLE_STMT, stmt), "34000");
}

TEST_F(DmDescribe, AttributesTheDriverCannotGiveAreReplaced) {
    open("info 43 2 9\ninfo 44 2 25\ninfo 146 2 1\ninfo 167 2 1");
    EXPECT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_KEYSET_DRIVEN), 0),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(stateOf(SQL_HANDLE_STMT, stmt), "01S02");
    SQLULEN v = 0;
    ASSERT_EQ(SQLGetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE, &v, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(v, SQLULEN(SQL_CURSOR_STATIC));
    EXPECT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_KEYSET_SIZE, reinterpret_cast<SQLPOINTER>(10), 0), SQL_SUCCESS_WITH_INFO);
    ASSERT_EQ(SQLGetStmtAttr(stmt, SQL_ATTR_KEYSET_SIZE, &v, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(v, 0u);
}

} // namespace
