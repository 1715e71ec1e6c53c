// The scripted test driver under the unixODBC Driver Manager, configured by the odbcinst.ini
// and odbc.ini that the build writes (ODBCSYSINI and ODBCINI point there).
#include "testdrv.h"

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// Runs a scripted ODBC driver behind the real Driver Manager, from calls in this process and from
// two client programs. Each test writes a script before it opens a handle or starts a client, and
// the driver finds that script through an environment variable set by the fixture. Results come
// back two ways: as return codes, diagnostic records or client output, and as the log file named
// in the script's first line, which the test reads once its calls are done. The fixture's
// temporary paths and the process environment are the state that ties these steps together.
std::u16string u16(const SQLWCHAR* text) {
    std::u16string out;
    for (; text && *text; ++text) {
        out.push_back(char16_t(*text));
    }
    return out;
}

// On Linux /proc/self/maps lists the path of a mapped library, so the library counts as loaded
// while some line contains the name. The match is a plain substring, and "libtestdrv.so" does not
// occur in "libtestdrvR.so", so the tests ask for the two separately.
bool mapped(const char* name) {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        if (line.find(name) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// Counts the lines that begin with "--- ". With start position 0, rfind can match at index 0
// alone, which makes it a prefix test. A file that cannot be opened gives 0.
int countLines(const std::string& path) {
    std::ifstream in(path);
    int n = 0;
    for (std::string line; std::getline(in, line);) {
        n += line.rfind("--- ", 0) == 0 ? 1 : 0;
    }
    return n;
}

class DriverManager : public ::testing::Test {
protected:
    void SetUp() override {
        scriptPath = temporary("/tmp/zudmscript.XXXXXX");
        assertsPath = temporary("/tmp/zudmasserts.XXXXXX");
        logPath = temporary("/tmp/zudmlog.XXXXXX");
        // The environment belongs to the whole process, and a client started with popen inherits
        // it, so the same script reaches isql and pyodbc without further setup.
        setenv(TestDriverScriptVariable, scriptPath.c_str(), 1);
        setenv("ZU_ASSERTS_FILE", assertsPath.c_str(), 1);
    }
    void TearDown() override {
        unsetenv(TestDriverScriptVariable);
        unsetenv("ZU_ASSERTS_FILE");
        std::remove(scriptPath.c_str());
        std::remove(assertsPath.c_str());
        std::remove(logPath.c_str());
    }
    // The records follow the log line directly, so they need their own line ends.
    std::string script(const std::string& records) { return "log " + logPath + "\n" + records; }
    // Puts ";" after each line, so a log of "enter 9" and "close" reads as "enter 9;close;" and
    // one search can check that two calls were adjacent and in that order. An empty or absent log
    // gives an empty string.
    std::string log() {
        std::ifstream in(logPath);
        std::string all, line;
        while (std::getline(in, line)) {
            all += line + ";";
        }
        return all;
    }
    static std::string temporary(const char* pattern) {
        std::string name = pattern;
        // mkstemp overwrites the X's of the pattern in place, which is why it works on a writable
        // copy. It also creates the file, so the name stays taken after the descriptor is closed.
        int fd = mkstemp(name.data());
        EXPECT_GE(fd, 0);
        close(fd);
        return name;
    }

    struct Outcome {
        SQLRETURN connect;
        SQLRETURN diag;
        std::u16string state;
        SQLINTEGER native;
        std::u16string message;
        SQLRETURN second;
    };

    // One application session: environment, connection handle, a failing connect whose
    // diagnostics are read back, everything freed.
    Outcome session(SQLINTEGER version) {
        Outcome o{};
        SQLHENV env = nullptr;
        SQLHDBC dbc = nullptr;
        EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
        // The version has to be set before a connection handle can be allocated from the
        // environment. It is an integer attribute, so the value itself travels in the pointer
        // argument, widened to pointer size first.
        EXPECT_EQ(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQLLEN(version)), 0),
                  SQL_SUCCESS);
        EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
        // SQLWCHAR is a 16-bit unit here while wchar_t on Linux has 32 bits, so an L"" literal
        // would not fit and the name is spelled out unit by unit.
        SQLWCHAR dsn[] = {'Z', 'u', 'T', 'e', 's', 't', 'D', 's', 'n', 0};
        o.connect = SQLConnectW(dbc, dsn, SQL_NTS, nullptr, 0, nullptr, 0);
        SQLWCHAR state[6] = {}, message[256] = {};
        SQLSMALLINT length = 0;
        o.diag = SQLGetDiagRecW(SQL_HANDLE_DBC, dbc, 1, state, &o.native, message, 256, &length);
        // Both texts are copied now because the request for record 2 below is given the same
        // buffers.
        o.state = u16(state);
        o.message = u16(message);
        o.second = SQLGetDiagRecW(SQL_HANDLE_DBC, dbc, 2, state, &o.native, message, 256, &length);
        // The connect is expected to fail, so there is no SQLDisconnect before this. The
        // connection goes before the environment it was allocated from.
        EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, dbc), SQL_SUCCESS);
        EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, env), SQL_SUCCESS);
        return o;
    }

    std::string scriptPath;
    std::string assertsPath;
    std::string logPath;
};

TEST_F(DriverManager, ConnectFailsWithTheDriversOwnDiagnosticAndTheDriverIsUnloadedTwice) {
    // The script's values can be followed into the checks below: param=srv and num=1 fill the
    // message "Scripted failure srv at step 1.", and native=77 is the native code.
    std::ofstream(scriptPath) << script("error at=connect state=21 message=20201 param=srv num=1 native=77\n");
    for (int round = 1; round <= 2; ++round) {
        // Without this check a library that was already loaded would make the unload checks after
        // the session meaningless. The second round also shows that the first one left nothing
        // mapped.
        ASSERT_FALSE(mapped("libtestdrv.so"));
        Outcome o = session(SQL_OV_ODBC3);
        EXPECT_EQ(o.connect, SQL_ERROR);
        EXPECT_EQ(o.diag, SQL_SUCCESS);
        EXPECT_EQ(o.state, u"08001");
        EXPECT_EQ(o.native, 77);
        EXPECT_EQ(o.message, u"[unixODBC][Brightwell][ODBC ]Scripted failure srv at step 1.");
        EXPECT_EQ(o.second, SQL_NO_DATA);
        EXPECT_FALSE(mapped("libtestdrv.so")) << "round " << round;
        EXPECT_FALSE(mapped("libtestdrvR.so")) << "round " << round;
        // The file is not emptied between rounds, so one "--- " line per session gives 1 and then
        // 2.
        EXPECT_EQ(countLines(assertsPath), round);
    }
    // Each connect made the driver's environment and gave it the application's version.
    EXPECT_EQ(log(), "initialize;setEnvAttr 200 3;initialize;setEnvAttr 200 3;");
}

// The Driver Manager hands the application's version to the driver's environment, and the
// application reads the ODBC 2 forms of the driver's states.
TEST_F(DriverManager, Odbc2ApplicationGetsTheDriversOdbc2States) {
    // One script serves both sessions, so the version the application asks for is what turns the
    // same scripted state into S0002 or 42S02.
    std::ofstream(scriptPath) << script("error at=connect state=53 message=20202\n");
    Outcome o = session(SQL_OV_ODBC2);
    EXPECT_EQ(o.connect, SQL_ERROR);
    EXPECT_EQ(o.state, u"S0002");
    EXPECT_EQ(o.message, u"[unixODBC][Brightwell][ODBC ]Scripted notice.");
    Outcome o3 = session(SQL_OV_ODBC3);
    EXPECT_EQ(o3.state, u"42S02");
    EXPECT_EQ(log(), "initialize;setEnvAttr 200 2;initialize;setEnvAttr 200 3;");
}

// Connected through the Driver Manager: it asks the driver which functions it has, and
// native SQL and disconnect reach the driver's connection.
TEST_F(DriverManager, ConnectedSessionReachesTheDriversConnection) {
    // The numbers are function identifiers from the ODBC headers: 62 is SQLNativeSql, which is
    // asked about below, 9 is SQLDisconnect and 44 is SQLGetFunctions.
    std::ofstream(scriptPath) << script("functions 0\nfunction 62 1\nfunction 9 1\nfunction 44 1\n");
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
    ASSERT_EQ(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQLLEN(SQL_OV_ODBC3)), 0),
              SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
    SQLWCHAR dsn[] = {'Z', 'u', 'T', 'e', 's', 't', 'D', 's', 'n', 0};
    ASSERT_EQ(SQLConnectW(dbc, dsn, SQL_NTS, nullptr, 0, nullptr, 0), SQL_SUCCESS);
    // Starts at a value that is neither SQL_TRUE nor SQL_FALSE, so the check shows that the call
    // wrote it.
    SQLUSMALLINT supported = 7;
    EXPECT_EQ(SQLGetFunctions(dbc, SQL_API_SQLNATIVESQL, &supported), SQL_SUCCESS);
    EXPECT_EQ(supported, SQL_TRUE);
    SQLWCHAR in[] = {'S', 'E', 'L', 'E', 'C', 'T', ' ', '1', 0};
    // Room for three characters and the terminator. "SELECT 1" has eight, so the call cuts it to
    // "SEL", still reports the full length 8, and leaves a 01004 record.
    SQLWCHAR out[4] = {};
    SQLINTEGER length = 0;
    EXPECT_EQ(SQLNativeSqlW(dbc, in, SQL_NTS, out, 4, &length), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(u16(out), u"SEL");
    EXPECT_EQ(length, 8);
    SQLWCHAR state[6] = {};
    EXPECT_EQ(SQLGetDiagRecW(SQL_HANDLE_DBC, dbc, 1, state, nullptr, nullptr, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(u16(state), u"01004");
    EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, dbc), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, env), SQL_SUCCESS);
    std::string calls = log();
    // Searches for single entries instead of comparing the whole log, so other calls made by the
    // Driver Manager do not matter.
    EXPECT_NE(calls.find("connect;"), std::string::npos) << calls;
    EXPECT_NE(calls.find("preprocess;"), std::string::npos) << calls;
    EXPECT_NE(calls.find("enter 9;"), std::string::npos) << calls;
    EXPECT_NE(calls.find("close;"), std::string::npos) << calls;
}

// Every handle kind through the Driver Manager: the statement and the descriptor reach the
// driver's objects, their records come back with the Driver Manager's prefix, and freeing in
// order ends with the driver's disconnect.
TEST_F(DriverManager, EveryHandleKindIsAllocatedReadAndFreed) {
    // One failing execution is scripted, so the first SQLExecDirectW below fails and the second
    // goes through.
    std::ofstream(scriptPath) << script("statement-fails 1\n"
                                        "error at=statement state=51 text=\"Scripted statement failure\"\n");
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    SQLHSTMT stmt = nullptr;
    SQLHDESC desc = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
    ASSERT_EQ(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQLLEN(SQL_OV_ODBC3)), 0),
              SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
    SQLWCHAR dsn[] = {'Z', 'u', 'T', 'e', 's', 't', 'D', 's', 'n', 0};
    ASSERT_EQ(SQLConnectW(dbc, dsn, SQL_NTS, nullptr, 0, nullptr, 0), SQL_SUCCESS);
    // One bit per function: SQL_FUNC_EXISTS takes word id >> 4 and bit id & 15, so SQLAllocHandle,
    // number 1001, is bit 9 of word 62.
    SQLUSMALLINT bitmap[SQL_API_ODBC3_ALL_FUNCTIONS_SIZE] = {};
    EXPECT_EQ(SQLGetFunctions(dbc, SQL_API_ODBC3_ALL_FUNCTIONS, bitmap), SQL_SUCCESS);
    for (SQLUSMALLINT function : {SQL_API_SQLALLOCHANDLE, SQL_API_SQLFREEHANDLE, SQL_API_SQLEXECDIRECT,
                                  SQL_API_SQLTABLES, SQL_API_SQLGETDESCFIELD, SQL_API_SQLFREESTMT}) {
        EXPECT_TRUE(SQL_FUNC_EXISTS(bitmap, function)) << function;
    }
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, dbc, &desc), SQL_SUCCESS);
    SQLWCHAR text[] = {'S', 'E', 'L', 'E', 'C', 'T', ' ', '1', 0};
    EXPECT_EQ(SQLExecDirectW(stmt, text, SQL_NTS), SQL_ERROR);
    SQLWCHAR state[6] = {}, message[256] = {};
    SQLINTEGER native = -1;
    SQLSMALLINT length = 0;
    EXPECT_EQ(SQLGetDiagRecW(SQL_HANDLE_STMT, stmt, 1, state, &native, message, 256, &length), SQL_SUCCESS);
    EXPECT_EQ(u16(state), u"42000");
    // The text begins with the driver's own prefix; the connect failures in the tests above have a
    // [unixODBC] part in front of theirs.
    EXPECT_EQ(u16(message), u"[Brightwell][ODBC Test driver]Scripted statement failure");
    EXPECT_EQ(SQLGetDiagRecW(SQL_HANDLE_STMT, stmt, 2, state, &native, message, 256, &length), SQL_NO_DATA);
    // The second execution succeeds: the statement keeps working after a failure.
    EXPECT_EQ(SQLExecDirectW(stmt, text, SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, desc), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, stmt), SQL_SUCCESS);
    EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, dbc), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, env), SQL_SUCCESS);
    std::string calls = log();
    // Two pairs side by side match the statement and the descriptor, which are allocated one after
    // the other.
    EXPECT_NE(calls.find("enter 1001;leave 1001;enter 1001;leave 1001;"), std::string::npos) << calls;
    EXPECT_NE(calls.find("statement 11;statement 11;"), std::string::npos) << calls;
    EXPECT_NE(calls.find("enter 9;close;"), std::string::npos) << calls;
}

// The added redirection belongs to the last command of a pipeline, and so does the exit status
// that pclose returns: for "printf | isql" both concern isql. If popen fails, the empty output
// makes the caller's searches fail.
std::string runClient(const std::string& command) {
    std::string output;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) {
        return output;
    }
    char buffer[512];
    // A line longer than 511 characters arrives in several chunks, which the append joins again.
    // Reading to the end before pclose keeps the client from blocking on a full pipe.
    while (std::fgets(buffer, sizeof buffer, pipe)) {
        output += buffer;
    }
    EXPECT_EQ(pclose(pipe), 0) << output;
    return output;
}

// The two clients of the tests: isql (an ODBC 2 application, narrow calls mapped by the
// Driver Manager) and pyodbc (ODBC 3, wide calls and SQLDriverConnectW).
TEST_F(DriverManager, IsqlRunsAStatementAndShowsItsRecord) {
    std::ofstream(scriptPath) << script("statement-fails 1\n"
                                        "error at=statement state=51 text=\"Scripted statement failure\"\n");
    // The doubled backslash leaves \n for the shell's printf to expand, which gives isql the
    // statement and "quit" on separate lines. With -e isql executes directly instead of preparing.
    std::string output = runClient("printf 'SELECT 1\\nquit\\n' | isql -v -e ZuTestDsn");
    EXPECT_NE(output.find("Connected!"), std::string::npos) << output;
    // 37000 is the ODBC 2 form of the 42000 that pyodbc gets from the same script.
    EXPECT_NE(output.find("[37000][Brightwell][ODBC Test driver]Scripted statement failure"), std::string::npos)
        << output;
    std::string calls = log();
    EXPECT_NE(calls.find("enter 1001;leave 1001;statement 11;"), std::string::npos) << calls;
    EXPECT_NE(calls.find("enter 9;close;"), std::string::npos) << calls;
}

TEST_F(DriverManager, PyodbcRunsAStatementAndRaisesItsRecord) {
    std::ofstream(scriptPath) << script("statement-fails 1\n"
                                        "error at=statement state=51 text=\"Scripted statement failure\"\n");
    // autocommit=True keeps pyodbc from switching autocommit off when it connects. Both executions
    // catch their errors and print them, so the program still exits with 0 and runClient's status
    // check passes.
    const std::string program = "import pyodbc\n"
                                "c = pyodbc.connect('DSN=ZuTestDsn', autocommit=True)\n"
                                "cur = c.cursor()\n"
                                "try:\n"
                                "    cur.execute('SELECT 1')\n"
                                "except pyodbc.Error as e:\n"
                                "    print('raised', e.args[0], e.args[1])\n"
                                "try:\n"
                                "    cur.execute('SELECT 1')\n"
                                "except pyodbc.Error as e:\n"
                                "    print('then', e.args[0], e.args[1])\n"
                                "cur.close()\n"
                                "c.close()\n";
    // This path is not one of the fixture's, so TearDown does not know it and the test removes the
    // file itself.
    std::string path = temporary("/tmp/zudmpy.XXXXXX");
    std::ofstream(path) << program;
    std::string output = runClient(std::string(ZU_PYTHON3) + " " + path);
    std::remove(path.c_str());
    EXPECT_NE(output.find("raised 42000 [42000] [Brightwell][ODBC Test driver]Scripted statement failure"),
              std::string::npos)
        << output;
    // The execution itself succeeds, and so does the row count that pyodbc asks for next.
    EXPECT_EQ(output.find("(SQLExecDirectW)", output.find("then")), std::string::npos) << output;
    // pyodbc ends an error's text with the name of the ODBC function that failed, so a failed row
    // count would show up here.
    EXPECT_EQ(output.find("(SQLRowCount)"), std::string::npos) << output;
    std::string calls = log();
    EXPECT_NE(calls.find("statement 11;statement 11;"), std::string::npos) << calls;
    EXPECT_NE(calls.find("enter 9;close;"), std::string::npos) << calls;
}

} // namespace
