// Result description, cursor names and statement attributes of the scripted test driver
// through the unixODBC Driver Manager and its 8-bit entry points.
#include "dmfixture.h"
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

// Checks column descriptions, cursor names and statement attributes against results that a test
// writes as a script. A test calls open first, which writes the script, connects and allocates a
// second statement beside the inherited stmt. It then calls ODBC functions and compares return
// codes, SQLSTATEs and output buffers. TearDown frees both statements before the base class takes
// the connection down.
class DmDescribe : public DmFixture {
protected:
    void TearDown() override {
        if (stmt) {
            EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, stmt), SQL_SUCCESS);
            stmt = nullptr;
        }
        if (second) {
            EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, second), SQL_SUCCESS);
        }
        DmFixture::TearDown();
    }
    void open(const std::string& script) {
        writeScript("desc", script);
        ASSERT_NO_FATAL_FAILURE(connect());
        // The second statement lives on the same connection as stmt, which the cursor name test
        // needs, since names must be unique within a connection.
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &second), SQL_SUCCESS);
    }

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
    // The filler shows a missing terminator: without a null after the copied part, the string
    // comparison would run on into Z characters.
    std::memset(name, 'Z', sizeof name);
    SQLSMALLINT length = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    // CUSTOMER has 8 characters and the buffer 5 bytes, so 4 characters and the null fit. The
    // length still reports the full 8, from which an application can size a second call.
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
    // A decimal of precision 10 displays in 12 characters, as the sign and the decimal point count
    // too.
    EXPECT_EQ(SQLColAttribute(stmt, 2, SQL_DESC_DISPLAY_SIZE, nullptr, 0, nullptr, &n), SQL_SUCCESS);
    EXPECT_EQ(n, 12);
    // The result has two columns, so 3 is just past the end and gives the invalid descriptor index
    // state.
    EXPECT_EQ(SQLColAttribute(stmt, 3, SQL_DESC_TYPE, nullptr, 0, nullptr, &n), SQL_ERROR);
    EXPECT_EQ(stateOf(SQL_HANDLE_STMT, stmt), "07009");
}

TEST_F(DmDescribe, CursorNamesAreOneRuleWithoutRegardToCase) {
    open("result 1\ninfo 31 0 18");
    ASSERT_EQ(execDirect(stmt), SQL_SUCCESS);
    SQLCHAR name[32] = {};
    SQLSMALLINT length = 0;
    ASSERT_EQ(SQLGetCursorName(stmt, name, sizeof name, &length), SQL_SUCCESS);
    // The generated name is checked by its prefix and total length: 7 known characters and 8 more
    // that may vary.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(name)).substr(0, 7), "SQL_CUR");
    EXPECT_EQ(length, 15);
    // The Driver Manager lets no name be set while a cursor is open.
    ASSERT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
    SQLCHAR chosen[] = "Orders", other[] = "ORDERS", reserved[] = "sqlcur1";
    ASSERT_EQ(SQLSetCursorName(second, chosen, SQL_NTS), SQL_SUCCESS);
    // Orders already belongs to the second statement, so ORDERS is a duplicate although the case
    // differs. The reserved prefix below is likewise recognised in lower case.
    EXPECT_EQ(SQLSetCursorName(stmt, other, SQL_NTS), SQL_ERROR);
    EXPECT_EQ(stateOf(SQL_HANDLE_STMT, stmt), "3C000");
    EXPECT_EQ(SQLSetCursorName(stmt, reserved, SQL_NTS), SQL_ERROR);
    EXPECT_EQ(stateOf(SQL_HANDLE_STMT, stmt), "34000");
}

TEST_F(DmDescribe, AttributesTheDriverCannotGiveAreReplaced) {
    open("info 43 2 9\ninfo 44 2 25\ninfo 146 2 1\ninfo 167 2 1");
    // The value travels in the pointer argument itself. A keyset cursor is requested, a static one
    // is put in its place, and the warning is the application's notice to read the attribute back.
    EXPECT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_KEYSET_DRIVEN), 0),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(stateOf(SQL_HANDLE_STMT, stmt), "01S02");
    SQLULEN v = 0;
    ASSERT_EQ(SQLGetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE, &v, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(v, SQLULEN(SQL_CURSOR_STATIC));
    // The requested size of 10 is replaced by 0. Since v still holds the cursor type, a read that
    // wrote nothing would fail the comparison.
    EXPECT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_KEYSET_SIZE, reinterpret_cast<SQLPOINTER>(10), 0), SQL_SUCCESS_WITH_INFO);
    ASSERT_EQ(SQLGetStmtAttr(stmt, SQL_ATTR_KEYSET_SIZE, &v, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(v, 0u);
}

} // namespace
