// Connection attributes and information answers through the test driver's exports, before
// and after a connect, without a Driver Manager in between.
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

namespace {

using AllocHandleFn = SQLRETURN (*)(SQLSMALLINT, SQLHANDLE, SQLHANDLE*);
using FreeHandleFn = SQLRETURN (*)(SQLSMALLINT, SQLHANDLE);
using SetEnvAttrFn = SQLRETURN (*)(SQLHENV, SQLINTEGER, SQLPOINTER, SQLINTEGER);
using GetDiagRecWFn = SQLRETURN (*)(SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLWCHAR*, SQLINTEGER*, SQLWCHAR*, SQLSMALLINT,
                                    SQLSMALLINT*);
using ConnectWFn = SQLRETURN (*)(SQLHDBC, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT);
using DriverConnectWFn = SQLRETURN (*)(SQLHDBC, SQLHWND, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLSMALLINT*,
                                       SQLUSMALLINT);
using DisconnectFn = SQLRETURN (*)(SQLHDBC);
using SetConnectAttrWFn = SQLRETURN (*)(SQLHDBC, SQLINTEGER, SQLPOINTER, SQLINTEGER);
using GetConnectAttrWFn = SQLRETURN (*)(SQLHDBC, SQLINTEGER, SQLPOINTER, SQLINTEGER, SQLINTEGER*);
using GetInfoWFn = SQLRETURN (*)(SQLHDBC, SQLUSMALLINT, SQLPOINTER, SQLSMALLINT, SQLSMALLINT*);

struct Exports {
    void* library = nullptr;
    AllocHandleFn allocHandle;
    FreeHandleFn freeHandle;
    SetEnvAttrFn setEnvAttr;
    GetDiagRecWFn getDiagRecW;
    ConnectWFn connectW;
    DriverConnectWFn driverConnectW;
    DisconnectFn disconnect;
    SetConnectAttrWFn setConnectAttrW;
    GetConnectAttrWFn getConnectAttrW;
    GetInfoWFn getInfoW;

    template <typename T> bool bind(T& fn, const char* name) {
        fn = reinterpret_cast<T>(dlsym(library, name));
        return fn != nullptr;
    }
    bool load() {
        library = dlopen(ZU_TESTDRV, RTLD_NOW | RTLD_LOCAL);
        return library && bind(allocHandle, "SQLAllocHandle") && bind(freeHandle, "SQLFreeHandle") &&
               bind(setEnvAttr, "SQLSetEnvAttr") && bind(getDiagRecW, "SQLGetDiagRecW") &&
               bind(connectW, "SQLConnectW") && bind(driverConnectW, "SQLDriverConnectW") &&
               bind(disconnect, "SQLDisconnect") && bind(setConnectAttrW, "SQLSetConnectAttrW") &&
               bind(getConnectAttrW, "SQLGetConnectAttrW") && bind(getInfoW, "SQLGetInfoW");
    }
};

Exports driver;

std::u16string u16(const SQLWCHAR* text) {
    std::u16string out;
    for (; text && *text; ++text) {
        out.push_back(char16_t(*text));
    }
    return out;
}

enum class Connect { Plain, Driver };

class AttrInfo : public ::testing::TestWithParam<Connect> {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(driver.load()) << dlerror(); }
    static void TearDownTestSuite() { dlclose(driver.library); }

    void SetUp() override {
        char pattern[] = "/tmp/zuattrinfo.XXXXXX";
        int fd = mkstemp(pattern);
        ASSERT_GE(fd, 0);
        close(fd);
        scriptPath = pattern;
        setenv(TestDriverScriptVariable, scriptPath.c_str(), 1);
    }
    void TearDown() override {
        if (dbc) {
            driver.disconnect(dbc);
            driver.freeHandle(SQL_HANDLE_DBC, dbc);
        }
        if (env) {
            driver.freeHandle(SQL_HANDLE_ENV, env);
        }
        unsetenv(TestDriverScriptVariable);
        std::remove(scriptPath.c_str());
    }
    void handles(const std::string& script) {
        std::ofstream(scriptPath) << script;
        ASSERT_EQ(driver.allocHandle(SQL_HANDLE_ENV, nullptr, &env), SQL_SUCCESS);
        ASSERT_EQ(driver.setEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQLLEN(SQL_OV_ODBC3)), 0),
                  SQL_SUCCESS);
        ASSERT_EQ(driver.allocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
    }
    SQLRETURN connect() {
        SQLWCHAR dsn[] = {'Z', 'u', 'T', 'e', 's', 't', 'D', 's', 'n', 0};
        if (GetParam() == Connect::Plain) {
            return driver.connectW(dbc, dsn, SQL_NTS, nullptr, 0, nullptr, 0);
        }
        SQLWCHAR in[] = {'D', 'S', 'N', '=', 'Z', 'u', 'T', 'e', 's', 't', 'D', 's', 'n', ';', 0};
        SQLWCHAR out[256];
        SQLSMALLINT outLength = 0;
        return driver.driverConnectW(dbc, nullptr, in, SQL_NTS, out, 256, &outLength, SQL_DRIVER_NOPROMPT);
    }
    std::u16string state(SQLSMALLINT n = 1) {
        SQLWCHAR s[6] = {};
        if (driver.getDiagRecW(SQL_HANDLE_DBC, dbc, n, s, nullptr, nullptr, 0, nullptr) == SQL_NO_DATA) {
            return u"";
        }
        return u16(s);
    }
    SQLRETURN set(SQLINTEGER attribute, SQLULEN value) {
        return driver.setConnectAttrW(dbc, attribute, reinterpret_cast<SQLPOINTER>(value), 0);
    }
    SQLULEN get(SQLINTEGER attribute, SQLRETURN* rc) {
        SQLULEN value = 0;
        *rc = driver.getConnectAttrW(dbc, attribute, &value, sizeof value, nullptr);
        return value;
    }

    std::string scriptPath;
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
};

TEST_P(AttrInfo, BeforeConnectAttributesAreKeptAndInfoComesFromTheStaticTable) {
    // Login time-outs are supported.
    handles("capabilities 0 0x20\n");
    SQLRETURN rc = 0;
    EXPECT_EQ(get(SQL_ATTR_AUTOCOMMIT, &rc), 0u);
    EXPECT_EQ(rc, SQL_NO_DATA);
    EXPECT_EQ(set(SQL_ATTR_ANSI_APP, SQL_AA_TRUE), SQL_ERROR);
    EXPECT_EQ(state(), u"HYC00");
    EXPECT_EQ(driver.setConnectAttrW(dbc, SQL_ATTR_CURRENT_CATALOG, const_cast<char16_t*>(u"c"), -5), SQL_ERROR);
    EXPECT_EQ(state(), u"HY090");
    EXPECT_EQ(set(SQL_ATTR_LOGIN_TIMEOUT, 30), SQL_SUCCESS);
    EXPECT_EQ(set(SQL_ATTR_LOGIN_TIMEOUT, 45), SQL_SUCCESS);

    SQLWCHAR text[16];
    SQLSMALLINT length = 0;
    EXPECT_EQ(driver.getInfoW(dbc, SQL_DRIVER_ODBC_VER, text, sizeof text, &length), SQL_SUCCESS);
    EXPECT_EQ(u16(text), u"03.52");
    EXPECT_EQ(length, 10);
    EXPECT_EQ(driver.getInfoW(dbc, SQL_DRIVER_ODBC_VER, text, 4, &length), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(state(), u"01004");
    EXPECT_EQ(length, 10);
    SQLUSMALLINT behavior = 0;
    EXPECT_EQ(driver.getInfoW(dbc, SQL_CURSOR_COMMIT_BEHAVIOR, &behavior, sizeof behavior, &length), SQL_SUCCESS);
    EXPECT_EQ(behavior, SQL_CB_PRESERVE);
    EXPECT_EQ(length, 2);
    EXPECT_EQ(driver.getInfoW(dbc, 9999, text, sizeof text, &length), SQL_ERROR);
    EXPECT_EQ(state(), u"HYC00");

    ASSERT_EQ(connect(), SQL_SUCCESS);
    // The later of the two values is in force; it cannot be changed on the open connection.
    EXPECT_EQ(get(SQL_ATTR_LOGIN_TIMEOUT, &rc), 45u);
    EXPECT_EQ(rc, SQL_SUCCESS);
    EXPECT_EQ(set(SQL_ATTR_LOGIN_TIMEOUT, 10), SQL_ERROR);
    EXPECT_EQ(state(), u"HY011");
    EXPECT_EQ(driver.getInfoW(dbc, SQL_DRIVER_NAME, text, sizeof text, &length), SQL_SUCCESS);
    EXPECT_EQ(length, 26);
    EXPECT_EQ(u16(text), u"libtestdrv.so");
    EXPECT_EQ(driver.getInfoW(dbc, SQL_USER_NAME, text, sizeof text, &length), SQL_SUCCESS);
    EXPECT_EQ(u16(text), u"");
    EXPECT_EQ(length, 0);
}

TEST_P(AttrInfo, AfterConnectEachAttributeIsSetAndReadBack) {
    handles("capabilities 0 0x80000840\n");
    ASSERT_EQ(connect(), SQL_SUCCESS);
    const struct {
        SQLINTEGER attribute;
        SQLULEN value;
        SQLRETURN rc;
        const char16_t* state;
        SQLULEN got;
    } cases[] = {
        {SQL_ATTR_ACCESS_MODE, SQL_MODE_READ_ONLY, SQL_SUCCESS, u"", 1},
        {SQL_ATTR_TXN_ISOLATION, SQL_TXN_SERIALIZABLE, SQL_SUCCESS, u"", SQL_TXN_SERIALIZABLE},
        {SQL_ATTR_CONNECTION_TIMEOUT, 9, SQL_SUCCESS, u"", 9},
        {SQL_ATTR_QUERY_TIMEOUT, 5, SQL_SUCCESS, u"", 5},
        {1061, 2, SQL_SUCCESS, u"", 2},
        {1062, 7, SQL_SUCCESS, u"", 1},
        {SQL_ATTR_PACKET_SIZE, 512, SQL_ERROR, u"HY011", 0},
        {SQL_ATTR_TRANSLATE_OPTION, 4, SQL_SUCCESS, u"", 4},
        {SQL_BIND_TYPE, 4, SQL_ERROR, u"HY092", 0},
        {9999, 4, SQL_ERROR, u"HYC00", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("attribute " + std::to_string(c.attribute));
        EXPECT_EQ(set(c.attribute, c.value), c.rc);
        EXPECT_EQ(state(), c.state);
        if (c.rc == SQL_SUCCESS) {
            SQLRETURN rc = 0;
            EXPECT_EQ(get(c.attribute, &rc), c.got);
            EXPECT_EQ(rc, SQL_SUCCESS);
        }
    }
    // The cursor type steps down to what the driver offers.
    EXPECT_EQ(set(SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_DYNAMIC), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(state(), u"01S02");
    EXPECT_EQ(set(SQL_ATTR_CONCURRENCY, SQL_CONCUR_LOCK), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(state(), u"01S02");
}

TEST_P(AttrInfo, AutocommitSwitchedOnCommitsTheOpenTransaction) {
    std::string log = scriptPath + ".log";
    handles("transaction\nlog " + log + "\n");
    ASSERT_EQ(connect(), SQL_SUCCESS);
    EXPECT_EQ(set(SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF), SQL_SUCCESS);
    EXPECT_EQ(set(SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_ON), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(state(), u"01000");
    SQLRETURN rc = 0;
    EXPECT_EQ(get(SQL_ATTR_AUTOCOMMIT, &rc), 1u);
    std::ifstream in(log);
    std::string line;
    int commits = 0;
    while (std::getline(in, line)) {
        commits += line == "endtran 0";
    }
    EXPECT_EQ(commits, 1);
    // Nothing is open any more: switching it on again commits nothing.
    EXPECT_EQ(set(SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF), SQL_SUCCESS);
    EXPECT_EQ(set(SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_ON), SQL_SUCCESS);
    std::remove(log.c_str());
}

INSTANTIATE_TEST_SUITE_P(Connects, AttrInfo, ::testing::Values(Connect::Plain, Connect::Driver), [](const auto& info) {
    return info.param == Connect::Plain ? "SQLConnectW" : "SQLDriverConnectW";
});

} // namespace
