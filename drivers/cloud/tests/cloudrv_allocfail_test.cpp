// Every allocation of a whole ODBC session through the cloud driver's exports failed in turn,
// against the stand-in engine over TCP and in the process's VM: each call either does its work
// or fails with HY001, and what it leaves can be freed. The library is the driver built once
// more with the allocation hook exported (allochook.cpp); the hook counts on this thread.
#include "allochook.h"
#include "engineserver.h"

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

void* library = nullptr;

template <typename F> F entry(const char* name) {
    auto* f = reinterpret_cast<F>(dlsym(library, name));
    EXPECT_NE(f, nullptr) << name;
    return f;
}
#define ODBC(name, ...) entry<SQLRETURN (*)(__VA_ARGS__)>(#name)

std::u16string wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// The first record of a handle as "SQLSTATE text".
std::string stateOf(SQLSMALLINT type, SQLHANDLE handle) {
    SQLWCHAR state[6] = {};
    SQLWCHAR text[256] = {};
    SQLSMALLINT length = 0;
    SQLRETURN rc = ODBC(SQLGetDiagRecW, SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLWCHAR*, SQLINTEGER*, SQLWCHAR*,
                        SQLSMALLINT, SQLSMALLINT*)(type, handle, 1, state, nullptr, text, 256, &length);
    std::string out;
    for (int i = 0; SQL_SUCCEEDED(rc) && i < 5; ++i) {
        out.push_back(char(state[i]));
    }
    if (SQL_SUCCEEDED(rc)) {
        out.push_back(' ');
        for (int i = 0; i < length && i < 255 && text[i]; ++i) {
            out.push_back(text[i] < 0x80 ? char(text[i]) : '?');
        }
    }
    return out;
}

// The rows the session reads: three, in order (the engine gives the literals as CHAR(5)).
const char* const query = "SELECT K, V FROM (VALUES (1, 'one'), (2, 'two'), (3, 'three')) AS T(K, V) ORDER BY K";
const char* const wantedText[] = {"one  ", "two  ", "three"};

enum class Transport { Tcp, InProcess };
struct Mode {
    const char* name;
    Transport transport;
    long count; // how many allocations fail from the n-th on
};
const Mode modes[] = {
    {"TcpAllLaterAllocationsFail", Transport::Tcp, 1L << 30},
    {"TcpOneAllocationFails", Transport::Tcp, 1},
    {"InProcessAllLaterAllocationsFail", Transport::InProcess, 1L << 30},
    {"InProcessOneAllocationFails", Transport::InProcess, 1},
};

struct SessionRun {
    std::string failedCall; // "none": every call succeeded although an allocation failed
    std::string fault;
    std::string warnedCall; // a call that did its work and warned HY001
    bool injected = false;
};

class CloudAllocationFailure : public ::testing::TestWithParam<Mode> {
protected:
    static void SetUpTestSuite() {
        // Kept loaded: the installer caches what it read in memory of its own.
        static void* const installer = dlopen("libodbcinst.so.2", RTLD_NOW | RTLD_LOCAL);
        (void)installer;
        char pattern[] = "/tmp/zucloudallocXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory = pattern;
        // No system profile reaches these connections.
        std::ofstream(directory + "/odbcinst.ini") << "[ODBC]\n";
        std::ofstream(directory + "/odbc.ini") << "[Default]\n";
        setenv("ODBCSYSINI", directory.c_str(), 1);
        setenv("ODBCINI", (directory + "/odbc.ini").c_str(), 1);
        library = dlopen(ZU_CLOUDRV_ALLOCHOOK, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
    }
    static void TearDownTestSuite() {
        server().stop();
        std::filesystem::remove_all(directory);
    }
    static EngineServer& server() {
        static EngineServer& s = *new EngineServer;
        return s;
    }

    std::string connectionString() {
        std::string text = "DRIVER={CloudAllocTest};UID=tester;PWD=pw;JVMClasspath=" + std::string(ZU_ENGINE_JAR) + ";";
        if (GetParam().transport == Transport::Tcp) {
            int port = server().port(directory + "/server.log");
            EXPECT_NE(port, 0);
            return text + "SEM=1;SHN=127.0.0.1;SPN=" + std::to_string(port) + ";";
        }
        return text + "JVMArgs=-Xmx128m -XX:TieredStopAtLevel=1 -Dsforce.engine.log=" + directory + "/inprocess.log;";
    }

    SessionRun session(long n, long count, const std::u16string& connect) {
        SessionRun run;
        SQLHENV e = nullptr;
        SQLHDBC c = nullptr;
        SQLHSTMT s = nullptr;
        bool connected = false;
        auto failed = [&](const char* call, SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle) {
            if (rc == SQL_SUCCESS_WITH_INFO && run.warnedCall.empty()) {
                // The work done, the warning it owed lost: the out-of-memory stands in for it.
                // A disconnect whose request to the engine failed says so (01002).
                std::string state = stateOf(type, handle);
                if (state.rfind("HY001", 0) == 0 ||
                    (std::strcmp(call, "SQLDisconnect") == 0 && state.rfind("01002", 0) == 0)) {
                    run.warnedCall = call;
                }
            }
            if (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) {
                return false;
            }
            stop();
            run.failedCall = call;
            std::string state = stateOf(type, handle);
            if (rc != SQL_ERROR || state.rfind("HY001", 0) != 0) {
                run.fault = std::string(call) + " answered " + std::to_string(rc) + " [" + state + "]";
            }
            return true;
        };
        failAfter(n, count);
        [&] {
            SQLRETURN rc = ODBC(SQLAllocHandle, SQLSMALLINT, SQLHANDLE, SQLHANDLE*)(SQL_HANDLE_ENV, nullptr, &e);
            if (rc != SQL_SUCCESS) {
                stop();
                run.failedCall = "SQLAllocHandle(ENV)";
                if (rc != SQL_ERROR || e != nullptr) {
                    run.fault = "SQLAllocHandle(ENV) answered " + std::to_string(rc);
                }
                e = nullptr;
                return;
            }
            rc = ODBC(SQLSetEnvAttr, SQLHENV, SQLINTEGER, SQLPOINTER,
                      SQLINTEGER)(e, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQLLEN(SQL_OV_ODBC3)), 0);
            if (failed("SQLSetEnvAttr", rc, SQL_HANDLE_ENV, e)) {
                return;
            }
            rc = ODBC(SQLAllocHandle, SQLSMALLINT, SQLHANDLE, SQLHANDLE*)(SQL_HANDLE_DBC, e, &c);
            if (failed("SQLAllocHandle(DBC)", rc, SQL_HANDLE_ENV, e)) {
                c = nullptr;
                return;
            }
            std::u16string in = connect;
            SQLWCHAR out[1024];
            SQLSMALLINT length = 0;
            rc = ODBC(SQLDriverConnectW, SQLHDBC, SQLHWND, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLSMALLINT*,
                      SQLUSMALLINT)(c, nullptr, reinterpret_cast<SQLWCHAR*>(in.data()), SQL_NTS, out, 1024, &length,
                                    SQL_DRIVER_NOPROMPT);
            if (failed("SQLDriverConnectW", rc, SQL_HANDLE_DBC, c)) {
                return;
            }
            connected = true;
            rc = ODBC(SQLAllocHandle, SQLSMALLINT, SQLHANDLE, SQLHANDLE*)(SQL_HANDLE_STMT, c, &s);
            if (failed("SQLAllocHandle(STMT)", rc, SQL_HANDLE_DBC, c)) {
                s = nullptr;
                return;
            }
            std::u16string text = wide(query);
            rc = ODBC(SQLExecDirectW, SQLHSTMT, SQLWCHAR*, SQLINTEGER)(s, reinterpret_cast<SQLWCHAR*>(text.data()),
                                                                       SQL_NTS);
            if (failed("SQLExecDirectW", rc, SQL_HANDLE_STMT, s)) {
                return;
            }
            auto bindCol = ODBC(SQLBindCol, SQLHSTMT, SQLUSMALLINT, SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN*);
            SQLINTEGER key = 0;
            char value[16] = {};
            SQLLEN keyLength = 0, valueLength = 0;
            if (failed("SQLBindCol(1)", bindCol(s, 1, SQL_C_SLONG, &key, 0, &keyLength), SQL_HANDLE_STMT, s) ||
                failed("SQLBindCol(2)", bindCol(s, 2, SQL_C_CHAR, value, sizeof value, &valueLength), SQL_HANDLE_STMT,
                       s)) {
                return;
            }
            constexpr int rows = 3;
            for (int row = 1; row <= rows + 1; ++row) {
                std::memset(value, 0, sizeof value);
                rc = ODBC(SQLFetch, SQLHSTMT)(s);
                if (row > rows && rc == SQL_NO_DATA) {
                    break;
                }
                if (failed("SQLFetch", rc, SQL_HANDLE_STMT, s)) {
                    return;
                }
                if (row > rows || key != row || std::strcmp(value, wantedText[row - 1]) != 0) {
                    run.failedCall = "SQLFetch";
                    run.fault = "row " + std::to_string(row) + " came as " + std::to_string(key) + " '" + value +
                                "' with " + std::to_string(rc);
                    return;
                }
            }
            if (failed("SQLFreeStmt(CLOSE)", ODBC(SQLFreeStmt, SQLHSTMT, SQLUSMALLINT)(s, SQL_CLOSE), SQL_HANDLE_STMT,
                       s)) {
                return;
            }
            if (failed("SQLDisconnect", ODBC(SQLDisconnect, SQLHDBC)(c), SQL_HANDLE_DBC, c)) {
                return;
            }
            // Disconnecting freed the statement.
            connected = false;
            s = nullptr;
        }();
        run.injected = n >= 0 && seen() > n;
        stop();
        if (run.failedCall.empty() && run.warnedCall.empty() && run.injected) {
            run.failedCall = "none";
        }
        auto freeHandle = ODBC(SQLFreeHandle, SQLSMALLINT, SQLHANDLE);
        if (s) {
            EXPECT_EQ(freeHandle(SQL_HANDLE_STMT, s), SQL_SUCCESS) << "n = " << n;
        }
        if (connected) {
            // A reply that could not be read whole drops the link: the disconnect warns.
            SQLRETURN rc = ODBC(SQLDisconnect, SQLHDBC)(c);
            EXPECT_TRUE(rc == SQL_SUCCESS || (rc == SQL_SUCCESS_WITH_INFO && run.failedCall != "none"))
                << "n = " << n << ": " << rc << " " << stateOf(SQL_HANDLE_DBC, c);
        }
        if (c) {
            EXPECT_EQ(freeHandle(SQL_HANDLE_DBC, c), SQL_SUCCESS) << "n = " << n;
        }
        if (e) {
            EXPECT_EQ(freeHandle(SQL_HANDLE_ENV, e), SQL_SUCCESS) << "n = " << n;
        }
        return run;
    }

    void failAfter(long n, long count) {
        reinterpret_cast<ZuFailAllocationAfterFn>(dlsym(library, "ZuTestFailAllocationAfter"))(n, count);
    }
    void stop() { reinterpret_cast<ZuStopFailingAllocationsFn>(dlsym(library, "ZuTestStopFailingAllocations"))(); }
    long seen() { return reinterpret_cast<ZuAllocationsSeenFn>(dlsym(library, "ZuTestAllocationsSeen"))(); }

    static inline std::string directory;
};

// Fails allocation n for n = 0, 1, ... until the session makes fewer than n + 1. A failed
// allocation must be reported as HY001 by the call it spoilt: none is absorbed on the way.
TEST_P(CloudAllocationFailure, FailsWithHY001OrDoesItsWork) {
    ASSERT_NE(dlsym(library, "ZuTestFailAllocationAfter"), nullptr);
    std::u16string connect = wide(connectionString());
    // The session once with nothing failing: the VM of an in-process case starts here.
    SessionRun clean = session(-1, 0, connect);
    ASSERT_EQ(clean.failedCall, "") << clean.fault;
    constexpr long limit = 50000;
    long n = 0;
    int reported = 0;
    for (; n < limit; ++n) {
        SessionRun run = session(n, GetParam().count, connect);
        if (!run.injected) {
            EXPECT_EQ(run.failedCall, "") << "n = " << n << ": " << run.fault;
            break;
        }
        if (!run.fault.empty() || run.failedCall == "none") {
            ADD_FAILURE() << "n = " << n << ": " << (run.fault.empty() ? "every call succeeded" : run.fault);
            if (++reported == 10) {
                break;
            }
        }
    }
    EXPECT_LT(n, limit);
}

INSTANTIATE_TEST_SUITE_P(Modes, CloudAllocationFailure, ::testing::ValuesIn(modes),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
