// Statements and descriptors of the scripted test driver through the unixODBC Driver Manager.
#include "dmfixture.h"
#include "testdrv.h"

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

class DmStatements : public DmFixture {
protected:
    void open(const std::string& script, SQLINTEGER version = SQL_OV_ODBC3) {
        writeScript("stmt", script, true);
        ASSERT_NO_FATAL_FAILURE(connect(version));
    }
    SQLHDESC descriptor(SQLHSTMT s, SQLINTEGER attribute) {
        SQLHDESC d = nullptr;
        EXPECT_EQ(SQLGetStmtAttr(s, attribute, &d, 0, nullptr), SQL_SUCCESS);
        return d;
    }
    SQLSMALLINT countOf(SQLHDESC d) {
        SQLSMALLINT n = -1;
        EXPECT_EQ(SQLGetDescField(d, 0, SQL_DESC_COUNT, &n, 0, nullptr), SQL_SUCCESS);
        return n;
    }
    bool logged(const std::string& wanted) {
        std::ifstream in(logPath);
        for (std::string line; std::getline(in, line);) {
            if (line == wanted) {
                return true;
            }
        }
        return false;
    }
    bool waitFor(const std::string& line) {
        for (int i = 0; i < 500 && !logged(line); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return logged(line);
    }
};

TEST_F(DmStatements, StatementsAndTheirDescriptorsAreMadeAndFreed) {
    open("");
    SQLHSTMT second = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &second), SQL_SUCCESS);
    SQLHDESC ard = descriptor(stmt, SQL_ATTR_APP_ROW_DESC);
    ASSERT_NE(ard, nullptr);
    EXPECT_NE(ard, descriptor(second, SQL_ATTR_APP_ROW_DESC));
    SQLSMALLINT allocType = 0;
    EXPECT_EQ(SQLGetDescField(ard, 0, SQL_DESC_ALLOC_TYPE, &allocType, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(allocType, SQL_DESC_ALLOC_AUTO);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, second), SQL_SUCCESS);
}

struct DmFieldCase {
    const char* name;
    SQLINTEGER descriptor;
    bool set;
    SQLSMALLINT record;
    SQLSMALLINT field;
    SQLLEN value;
    SQLRETURN rc;
    const char* state;
    SQLSMALLINT countAfter;
};

class DmFields : public DmStatements, public ::testing::WithParamInterface<DmFieldCase> {};

TEST_P(DmFields, ReadAndWriteRules) {
    const DmFieldCase& c = GetParam();
    open("result 3");
    ASSERT_EQ(execDirect(stmt), SQL_SUCCESS);
    SQLHDESC d = descriptor(stmt, c.descriptor);
    SQLLEN got = 0;
    SQLRETURN rc = c.set ? SQLSetDescField(d, c.record, c.field, reinterpret_cast<SQLPOINTER>(c.value), 0)
                         : SQLGetDescField(d, c.record, c.field, &got, sizeof got, nullptr);
    EXPECT_EQ(rc, c.rc);
    EXPECT_EQ(stateOf(SQL_HANDLE_DESC, d), c.state);
    EXPECT_EQ(countOf(d), c.countAfter);
}

const DmFieldCase dmFieldCases[] = {
    {"ArdCount", SQL_ATTR_APP_ROW_DESC, false, 0, SQL_DESC_COUNT, 0, SQL_SUCCESS, "", 0},
    {"ArdRecordAboveTheCount", SQL_ATTR_APP_ROW_DESC, false, 2, SQL_DESC_TYPE, 0, SQL_NO_DATA, "", 0},
    {"DisplaySizeNotOnTheArd", SQL_ATTR_APP_ROW_DESC, false, 0, SQL_DESC_DISPLAY_SIZE, 0, SQL_ERROR, "HY091", 0},
    {"IrdDisplaySize", SQL_ATTR_IMP_ROW_DESC, false, 1, SQL_DESC_DISPLAY_SIZE, 0, SQL_SUCCESS, "", 3},
    {"IrdNameIsRefusedAndMakesNoRecord", SQL_ATTR_IMP_ROW_DESC, true, 5, SQL_DESC_CONCISE_TYPE, 4, SQL_ERROR, "HY016",
     3},
    {"IrdArrayStatusPointer", SQL_ATTR_IMP_ROW_DESC, true, 0, SQL_DESC_ARRAY_STATUS_PTR, 0x1000, SQL_SUCCESS, "", 3},
    {"IpdDataPointerOfAnUntypedRecord", SQL_ATTR_IMP_PARAM_DESC, true, 1, SQL_DESC_DATA_PTR, 0x1000, SQL_ERROR, "HY021",
     0},
    {"ApdOctetLengthMakesRecords", SQL_ATTR_APP_PARAM_DESC, true, 2, SQL_DESC_OCTET_LENGTH, 8, SQL_SUCCESS, "", 2},
};

INSTANTIATE_TEST_SUITE_P(Cases, DmFields, ::testing::ValuesIn(dmFieldCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DmStatements, AnExplicitArdSharedByTwoStatementsIsFreedUnderThem) {
    open("");
    SQLHSTMT second = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &second), SQL_SUCCESS);
    SQLHDESC own = descriptor(second, SQL_ATTR_APP_ROW_DESC);
    SQLHDESC shared = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, dbc, &shared), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_APP_ROW_DESC, shared, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(second, SQL_ATTR_APP_ROW_DESC, shared, 0), SQL_SUCCESS);
    SQLINTEGER value = 0;
    SQLLEN indicator = 0;
    ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_LONG, &value, 0, &indicator), SQL_SUCCESS);
    EXPECT_EQ(countOf(shared), 2);
    ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, shared), SQL_SUCCESS);
    EXPECT_EQ(descriptor(second, SQL_ATTR_APP_ROW_DESC), own);
    ASSERT_EQ(SQLBindCol(second, 1, SQL_C_LONG, &value, 0, &indicator), SQL_SUCCESS);
    EXPECT_EQ(countOf(own), 1);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, second), SQL_SUCCESS);
}

TEST_F(DmStatements, BindingAndEachFreeStmtOption) {
    open("result 1");
    SQLHDESC ard = descriptor(stmt, SQL_ATTR_APP_ROW_DESC);
    SQLHDESC apd = descriptor(stmt, SQL_ATTR_APP_PARAM_DESC);
    char buffer[100];
    SQLLEN indicator = 0;
    ASSERT_EQ(SQLBindCol(stmt, 3, SQL_C_LONG, buffer, 100, &indicator), SQL_SUCCESS);
    SQLLEN octets = 0;
    EXPECT_EQ(SQLGetDescField(ard, 3, SQL_DESC_OCTET_LENGTH, &octets, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(octets, 4);
    ASSERT_EQ(SQLSetDescField(apd, 2, SQL_DESC_DATA_PTR, buffer, 0), SQL_SUCCESS);
    ASSERT_EQ(execDirect(stmt), SQL_SUCCESS);
    ASSERT_EQ(SQLFreeStmt(stmt, SQL_UNBIND), SQL_SUCCESS);
    SQLPOINTER data = buffer;
    EXPECT_EQ(SQLGetDescField(ard, 3, SQL_DESC_DATA_PTR, &data, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(data, nullptr);
    ASSERT_EQ(SQLFreeStmt(stmt, SQL_RESET_PARAMS), SQL_SUCCESS);
    EXPECT_EQ(countOf(apd), 0);
    // The cursor is still open until SQL_CLOSE.
    ASSERT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
    EXPECT_EQ(SQLCloseCursor(stmt), SQL_ERROR);
    EXPECT_EQ(stateOf(SQL_HANDLE_STMT, stmt), "24000");
}

TEST_F(DmStatements, CloseCursorClosesOnlyAnOpenCursor) {
    open("result 2");
    EXPECT_EQ(SQLCloseCursor(stmt), SQL_ERROR);
    EXPECT_EQ(stateOf(SQL_HANDLE_STMT, stmt), "24000");
    ASSERT_EQ(execDirect(stmt), SQL_SUCCESS);
    EXPECT_EQ(SQLCloseCursor(stmt), SQL_SUCCESS);
    EXPECT_EQ(SQLCloseCursor(stmt), SQL_ERROR);
    EXPECT_EQ(stateOf(SQL_HANDLE_STMT, stmt), "24000");
}

TEST_F(DmStatements, CancelFromAnotherThreadEndsTheScriptedDelay) {
    open("app-threads 1\nstatement-delay 3000 11");
    SQLRETURN running = 0;
    auto started = std::chrono::steady_clock::now();
    std::thread call([&] { running = execDirect(stmt); });
    ASSERT_TRUE(waitFor("delay begin"));
    EXPECT_EQ(SQLCancel(stmt), SQL_SUCCESS);
    call.join();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(2500));
    EXPECT_EQ(running, SQL_ERROR);
    EXPECT_EQ(stateOf(SQL_HANDLE_STMT, stmt), "HY008");
    EXPECT_TRUE(logged("cancel running"));
}

} // namespace
