// libcloudrv.so under the unixODBC Driver Manager, configured by the odbcinst.ini and odbc.ini
// that the build writes (ODBCSYSINI and ODBCINI point there): the library loads, makes its
// environment and connection, and a connect reaches the driver's connection, which has no
// engine connect yet and says so.
#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <fstream>
#include <functional>
#include <string>

namespace {

std::u16string u16(const SQLWCHAR* text) {
    std::u16string out;
    for (; text && *text; ++text) {
        out.push_back(char16_t(*text));
    }
    return out;
}

std::basic_string<SQLWCHAR> wide(const char* text) {
    std::basic_string<SQLWCHAR> out;
    for (; *text; ++text) {
        out.push_back(SQLWCHAR(*text));
    }
    return out;
}

bool mapped(const char* name) {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        if (line.find(name) != std::string::npos) {
            return true;
        }
    }
    return false;
}

struct Outcome {
    SQLRETURN connect;
    SQLRETURN diag;
    std::u16string state;
    std::u16string message;
};

// One application session with one connect call; everything freed.
Outcome session(const std::function<SQLRETURN(SQLHDBC)>& connect) {
    Outcome o{};
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
    EXPECT_EQ(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQLLEN(SQL_OV_ODBC3)), 0),
              SQL_SUCCESS);
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
    o.connect = connect(dbc);
    SQLWCHAR state[6] = {}, message[512] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    o.diag = SQLGetDiagRecW(SQL_HANDLE_DBC, dbc, 1, state, &native, message, 512, &length);
    o.state = u16(state);
    o.message = u16(message);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, dbc), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, env), SQL_SUCCESS);
    return o;
}

TEST(CloudDriverManager, ConnectThroughADataSourceLoadsTheDriverAndStopsAtTheMissingEngineConnect) {
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        Outcome o = session([](SQLHDBC dbc) {
            auto dsn = wide("ZuCloudDsn");
            auto user = wide("someone");
            auto password = wide("secret");
            return SQLConnectW(dbc, dsn.data(), SQL_NTS, user.data(), SQL_NTS, password.data(), SQL_NTS);
        });
        EXPECT_EQ(o.connect, SQL_ERROR);
        EXPECT_EQ(o.diag, SQL_SUCCESS);
        EXPECT_EQ(o.state, u"HYC00");
        EXPECT_EQ(o.message.rfind(u"[unixODBC][Brightwell][ODBC Salesforce driver]", 0), 0u)
            << std::string(o.message.begin(), o.message.end());
        // The Driver Manager unloads the driver and its resource library with the last handle.
        EXPECT_FALSE(mapped("libcloudrv.so"));
        EXPECT_FALSE(mapped("libcloudrvR.so"));
    }
}

TEST(CloudDriverManager, DriverConnectNamingTheDriverStopsAtTheMissingEngineConnect) {
    Outcome o = session([](SQLHDBC dbc) {
        auto text = wide("DRIVER={ZuCloudDriver};UID=someone;PWD=secret;WSFetchSize=10");
        SQLWCHAR out[256] = {};
        SQLSMALLINT outLength = 0;
        return SQLDriverConnectW(dbc, nullptr, text.data(), SQL_NTS, out, 256, &outLength, SQL_DRIVER_NOPROMPT);
    });
    EXPECT_EQ(o.connect, SQL_ERROR);
    EXPECT_EQ(o.diag, SQL_SUCCESS);
    EXPECT_EQ(o.state, u"HYC00");
}

} // namespace
