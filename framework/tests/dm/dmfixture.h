// What a test of the scripted test driver under the unixODBC Driver Manager stands on: a
// script (and a log) in temporary files, and an environment, a connection to the test data
// source and a statement that the fixture frees after each test.
#pragma once

#include "testdrv.h"

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

inline std::string temporaryFile(const std::string& pattern) {
    std::string name = pattern;
    int fd = mkstemp(name.data());
    EXPECT_GE(fd, 0);
    close(fd);
    return name;
}

// The SQLSTATE of the first record; empty when there is none.
inline std::string stateOf(SQLSMALLINT type, SQLHANDLE handle) {
    SQLCHAR state[6] = {};
    if (!SQL_SUCCEEDED(SQLGetDiagRec(type, handle, 1, state, nullptr, nullptr, 0, nullptr))) {
        return "";
    }
    return reinterpret_cast<char*>(state);
}

class DmFixture : public ::testing::Test {
protected:
    void TearDown() override {
        if (stmt) {
            EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, stmt), SQL_SUCCESS);
        }
        if (dbc) {
            EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
            EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, dbc), SQL_SUCCESS);
        }
        if (env) {
            EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, env), SQL_SUCCESS);
        }
        stmt = dbc = env = nullptr;
        unsetenv(TestDriverScriptVariable);
        std::remove(scriptPath.c_str());
        if (!logPath.empty()) {
            std::remove(logPath.c_str());
        }
    }

    // The driver's script in /tmp/zudm<tag>.XXXXXX; with a log, the script ends by naming
    // /tmp/zudm<tag>log.XXXXXX as the driver's log.
    void writeScript(const std::string& tag, const std::string& script, bool withLog = false) {
        scriptPath = temporaryFile("/tmp/zudm" + tag + ".XXXXXX");
        if (withLog) {
            logPath = temporaryFile("/tmp/zudm" + tag + "log.XXXXXX");
            std::ofstream(scriptPath) << script << "\nlog " << logPath << "\n";
        } else {
            std::ofstream(scriptPath) << script << "\n";
        }
        setenv(TestDriverScriptVariable, scriptPath.c_str(), 1);
    }
    // The environment, a connection to the test data source and one statement on it.
    void connect(SQLINTEGER version = SQL_OV_ODBC3) {
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
        ASSERT_EQ(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQLLEN(version)), 0),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
        SQLCHAR dsn[] = "ZuTestDsn";
        ASSERT_TRUE(SQL_SUCCEEDED(SQLConnect(dbc, dsn, SQL_NTS, nullptr, 0, nullptr, 0)));
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
    }
    // The scripted driver answers any text; "X" stands where the text does not matter.
    static SQLRETURN execDirect(SQLHSTMT s) {
        SQLCHAR text[] = "X";
        return SQLExecDirect(s, text, SQL_NTS);
    }

    std::string scriptPath, logPath;
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    SQLHSTMT stmt = nullptr;
};
