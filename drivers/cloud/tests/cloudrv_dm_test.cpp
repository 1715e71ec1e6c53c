// libcloudrv.so under the unixODBC Driver Manager, configured by the odbcinst.ini and odbc.ini
// that the build writes (ODBCSYSINI and ODBCINI point there): credentials refused before the
// engine is sought, the options with their checks and messages, and connects to the stand-in
// engine, in the process's Java VM and over TCP to an engine server the test starts on
// loopback. A process holds one Java VM, and ctest runs each case in a process of its own.
#include "engineserver.h"

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cctype>
#include <cstring>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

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

struct Record {
    std::u16string state;
    SQLINTEGER native;
    std::u16string message;
};

std::string narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

// One application's environment and connection, freed at the end.
class Session {
public:
    explicit Session(SQLLEN version = SQL_OV_ODBC3) {
        EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
        EXPECT_EQ(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(version), 0), SQL_SUCCESS);
        EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
    }
    ~Session() {
        EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, dbc), SQL_SUCCESS);
        EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, env), SQL_SUCCESS);
    }
    SQLRETURN driverConnect(const std::string& text) {
        auto in = wide(text.c_str());
        SQLWCHAR out[1024] = {};
        SQLSMALLINT length = 0;
        SQLRETURN rc = SQLDriverConnectW(dbc, nullptr, in.data(), SQL_NTS, out, 1024, &length, SQL_DRIVER_NOPROMPT);
        output = u16(out);
        return rc;
    }
    SQLRETURN connect(const char* dsn, const char* uid, const char* pwd) {
        auto d = wide(dsn), u = wide(uid), p = wide(pwd);
        return SQLConnectW(dbc, d.data(), SQL_NTS, u.data(), SQL_NTS, p.data(), SQL_NTS);
    }
    std::vector<Record> records(SQLSMALLINT type = SQL_HANDLE_DBC) {
        std::vector<Record> out;
        for (SQLSMALLINT i = 1;; ++i) {
            SQLWCHAR state[6] = {}, message[1024] = {};
            SQLINTEGER native = 0;
            SQLSMALLINT length = 0;
            if (!SQL_SUCCEEDED(SQLGetDiagRecW(type, dbc, i, state, &native, message, 1024, &length))) {
                return out;
            }
            out.push_back({u16(state), native, u16(message)});
        }
    }
    std::string describe() {
        std::string out;
        for (const Record& r : records()) {
            out += "[" + narrow(r.state) + "] " + std::to_string(r.native) + " " + narrow(r.message) + "\n";
        }
        return out;
    }
    std::u16string infoText(SQLUSMALLINT type) {
        SQLWCHAR buffer[256] = {};
        SQLSMALLINT length = 0;
        EXPECT_EQ(SQLGetInfoW(dbc, type, buffer, sizeof buffer, &length), SQL_SUCCESS) << type;
        return u16(buffer);
    }
    SQLUSMALLINT infoSmall(SQLUSMALLINT type) {
        SQLUSMALLINT value = 0xFFFF;
        EXPECT_EQ(SQLGetInfoW(dbc, type, &value, sizeof value, nullptr), SQL_SUCCESS) << type;
        return value;
    }

    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    std::u16string output;
};

// The driver's records carry their message number in their text only: the record whose text
// ends with the message, or null.
const Record* withText(const std::vector<Record>& records, const std::u16string& message) {
    for (const Record& r : records) {
        if (r.message.size() >= message.size() &&
            r.message.compare(r.message.size() - message.size(), message.size(), message) == 0) {
            return &r;
        }
    }
    return nullptr;
}

constexpr const char16_t* Prefix = u"[Brightwell][ODBC Salesforce driver]";
constexpr const char16_t* NoUserId = u"No user id was given.";
constexpr const char16_t* NoPassword = u"No password was given.";
constexpr const char16_t* CannotPrompt =
    u"The user id or the password is missing, and the connection may not prompt for it.";

// ---------------------------------------------------------------- before the engine

// A missing user id or password is refused before any engine is sought; the driver and its
// resource library go with the last handle.
TEST(CloudDriverManager, MissingCredentialsAreRefusedBeforeTheEngine) {
    struct Case {
        const char* uid;
        const char* pwd;
        const char16_t* message;
    } cases[] = {{"", "secret", NoUserId}, {"someone", "", NoPassword}, {"", "", NoUserId}};
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.uid) + "/" + k.pwd);
        {
            Session s;
            EXPECT_EQ(s.connect("ZuCloudDsn", k.uid, k.pwd), SQL_ERROR);
            std::vector<Record> r = s.records();
            ASSERT_EQ(r.size(), 1u) << s.describe();
            EXPECT_EQ(r[0].message, u"[unixODBC]" + std::u16string(Prefix) + k.message) << narrow(r[0].message);
            EXPECT_EQ(r[0].state, u"HY000");
        }
        EXPECT_FALSE(mapped("libcloudrv.so"));
        EXPECT_FALSE(mapped("libcloudrvR.so"));
    }
}

// Without a prompt a missing credential cannot be asked for.
TEST(CloudDriverManager, NoPromptWithoutAPasswordIsRefused) {
    Session s;
    EXPECT_EQ(s.driverConnect("DRIVER={ZuCloudDriver};UID=someone"), SQL_ERROR);
    std::vector<Record> r = s.records();
    ASSERT_EQ(r.size(), 1u) << s.describe();
    EXPECT_NE(withText(r, CannotPrompt), nullptr) << s.describe();
    EXPECT_EQ(r[0].state, u"28000");
}

struct OptionCase {
    const char* options;
    SQLRETURN rc;
    bool warning;
    const char16_t* state;
    const char16_t* text; // the message after the prefix
};

void PrintTo(const OptionCase& k, std::ostream* out) { *out << k.options; }

// The options as a test name: "WSFetchSize=2001" is "WSFetchSize_2001".
std::string optionsName(const OptionCase& k) {
    std::string name;
    for (const char* p = k.options; *p; ++p) {
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    }
    return name;
}

// The options are read before the engine is sought: each check gives its message. Without a
// password the connect stops right after the options, so a warning comes with the refusal.
const OptionCase optionCases[] = {
    {"WSFetchSize=2001", SQL_ERROR, false, u"08001",
     u"The web service fetch size 2001 is larger than 2000, the most WSFetchSize allows."},
    {"WSFS=123456", SQL_ERROR, false, u"08001",
     u"The web service fetch size 123456 is larger than 2000, the most WSFetchSize allows."},
    {"BulkLoadConcurrencyMode=2", SQL_ERROR, false, u"08001",
     u"The value '2' of BulkLoadConcurrencyMode is not valid: it must be a number from 0 to 1."},
    {"CreateDB=abc", SQL_ERROR, false, u"08001",
     u"The value 'abc' of CreateDB is not valid: it must be a number from 0 to 2."},
    {"TM=3", SQL_ERROR, false, u"08001",
     u"The value '3' of TransactionMode is not valid: it must be a number from 0 to 2."},
    {"StmtCallLimitBehavior=0", SQL_ERROR, false, u"08001",
     u"The value '0' of StmtCallLimitBehavior is not valid: it must be a number from 1 to 2."},
    {"ScrollableResults=4", SQL_ERROR, false, u"08001",
     u"The value '4' of ScrollableResults is not valid: it must be a number from 0 to 3."},
    {"ScrollableResults=2", SQL_ERROR, true, u"01000", u"ScrollableResults 2 is not supported; 1 is used instead."},
    {"SR=3", SQL_ERROR, true, u"01000", u"ScrollableResults 3 is not supported; 1 is used instead."},
    {"FetchSize=x", SQL_ERROR, false, u"HY000", u"The value 'x' is not a valid number."},
    // Accepted values go on to the credentials check.
    {"WSFS=0;SR=1;TM=2;CDB=0;BLCM=0;SCLB=2", SQL_ERROR, false, u"28000", CannotPrompt},
};

class CloudOptions : public ::testing::TestWithParam<OptionCase> {};

TEST_P(CloudOptions, EachCheckGivesItsMessage) {
    const OptionCase& k = GetParam();
    Session s;
    EXPECT_EQ(s.driverConnect(std::string("DRIVER={ZuCloudDriver};UID=someone;") + k.options), k.rc);
    std::vector<Record> r = s.records();
    const Record* found = withText(r, std::u16string(Prefix) + k.text);
    ASSERT_NE(found, nullptr) << s.describe();
    EXPECT_EQ(found->state, k.state);
    // A refused option is the only record; the warning comes with the refusal that follows.
    ASSERT_EQ(r.size(), k.warning ? 2u : 1u) << s.describe();
    if (k.warning) {
        EXPECT_NE(withText(r, CannotPrompt), nullptr) << s.describe();
    }
}

INSTANTIATE_TEST_SUITE_P(Options, CloudOptions, ::testing::ValuesIn(optionCases),
                         [](const ::testing::TestParamInfo<OptionCase>& info) { return optionsName(info.param); });

// A connect that cannot reach the engine says where it looked and why it gave up: the host
// and port it tried, the resolver's own words, the class path the VM searched, and, without
// the resource library, which library holds the texts.
struct FailureCase {
    const char* name;
    const char* options; // after the driver and the credentials; "@" stands for a copy of the driver
    const char16_t* state;
    const char16_t* prefix;
    const char16_t* text; // what the message holds after the prefix
};

const FailureCase failureCases[] = {
    {"PortNotANumber", "SEM=1;SHN=127.0.0.1;SPN=abc;", u"08001", Prefix,
     u"Client unable to establish connection ServerPortNumber abc is not a port number (1 to 65535)."},
    {"PortOutOfRange", "SEM=1;SHN=127.0.0.1;SPN=70000;", u"08001", Prefix,
     u"Client unable to establish connection ServerPortNumber 70000 is not a port number (1 to 65535)."},
    {"NothingListens", "SEM=1;SHN=127.0.0.1;SPN=1;", u"08001", Prefix,
     u"The server could not be reached, or its host name could not be resolved. (ServerHostName 127.0.0.1, "
     u"ServerPortNumber 1) Verify that the Salesforce service is running."},
    {"HostUnknown", "SEM=1;SHN=no-such-host.invalid;SPN=5;", u"08001", Prefix,
     u"The host name no-such-host.invalid could not be resolved: "},
    {"NoResourceLibrary", "@SEM=1;SHN=127.0.0.1;SPN=1;", u"08001", u"[Brightwell][ODBC libcloudrv.so driver]",
     u"(message 7505: its text is in libcloudrvR.so, which was found neither beside the driver nor on the library "
     u"path) (ServerHostName 127.0.0.1, ServerPortNumber 1) Verify that the Salesforce service is running."},
    {"EngineJarMissing", "JVMClasspath=/nonexistent/engine.jar;", u"HY000", Prefix,
     u"java.lang.NoClassDefFoundError: com/pelmar/sforcecloud/sql/JniCommunicator The engine's classes were looked "
     u"for on the class path /nonexistent/engine.jar."},
};

class CloudConnectFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(CloudConnectFailure, SaysWhatWentWrong) {
    const FailureCase& k = GetParam();
    std::string driver = "{ZuCloudDriver}";
    std::string options = k.options;
    std::string lonely;
    if (options[0] == '@') {
        // The driver alone in a directory of its own, reached by its path.
        char pattern[] = "/tmp/zucloudloneXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        lonely = pattern;
        std::filesystem::copy_file(ZU_CLOUDRV, lonely + "/libcloudrv.so");
        driver = lonely + "/libcloudrv.so";
        options = options.substr(1);
    }
    {
        Session s;
        // The login time-out only keeps a hang from holding the case: every failure here is
        // known at once, and one that came at a short time-out would say HYT00 instead.
        EXPECT_EQ(s.driverConnect("DRIVER=" + driver + ";UID=u;PWD=p;LoginTimeout=30;" + options), SQL_ERROR);
        std::vector<Record> r = s.records();
        ASSERT_FALSE(r.empty());
        EXPECT_EQ(r[0].state, k.state) << s.describe();
        EXPECT_EQ(r[0].message.rfind(k.prefix, 0), 0u) << s.describe();
        EXPECT_NE(r[0].message.find(k.text), std::u16string::npos) << s.describe();
    }
    if (!lonely.empty()) {
        std::filesystem::remove_all(lonely);
    }
}

INSTANTIATE_TEST_SUITE_P(Connect, CloudConnectFailure, ::testing::ValuesIn(failureCases),
                         [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

#ifdef ZU_ENGINE_JAR

// ---------------------------------------------------------------- against the stand-in engine

std::string workDirectory() {
    static std::string directory = [] {
        char pattern[] = "/tmp/zuclouddmXXXXXX";
        return std::string(mkdtemp(pattern) ? pattern : "/tmp");
    }();
    return directory;
}

class CloudEngine : public ::testing::Test {
protected:
    void TearDown() override { server.stop(); }
    std::string serverLog() { return workDirectory() + "/server.log"; }
    std::string tcpOptions() {
        int port = server.port(serverLog());
        EXPECT_NE(port, 0);
        return "SEM=1;SHN=127.0.0.1;SPN=" + std::to_string(port) + ";";
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(workDirectory()); }
    EngineServer server;
};

// The engine's failures carry the states an ODBC application knows, in the form of the ODBC
// version it asked for, and a change that meets no row is no warning.
TEST_F(CloudEngine, EngineFailuresCarryOdbcStates) {
    std::string tcp = tcpOptions();
    struct Case {
        const char* sql;
        const char16_t* odbc3;
        const char16_t* odbc2;
    } cases[] = {
        {"SELECT * FROM NO_SUCH_TABLE", u"42S02", u"S0002"},
        {"SELECT NO_SUCH_COLUMN FROM STATES", u"42S22", u"S0022"},
        {"SELEKT 1", u"42000", u"37000"},
        {"INSERT INTO STATES VALUES (1)", u"23000", u"23000"},
    };
    for (SQLLEN version : {SQLLEN(SQL_OV_ODBC3), SQLLEN(SQL_OV_ODBC2)}) {
        Session s(version);
        ASSERT_EQ(s.driverConnect("DRIVER={ZuCloudDriver};" + tcp + "UID=tester;PWD=pw"), SQL_SUCCESS) << s.describe();
        SQLHSTMT stmt = nullptr;
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, s.dbc, &stmt), SQL_SUCCESS);
        auto run = [&](const char* sql) {
            auto text = wide(sql);
            return SQLExecDirectW(stmt, text.data(), SQL_NTS);
        };
        auto state = [&] {
            SQLWCHAR code[6] = {}, message[512] = {};
            SQLINTEGER native = 0;
            SQLSMALLINT length = 0;
            SQLGetDiagRecW(SQL_HANDLE_STMT, stmt, 1, code, &native, message, 512, &length);
            return u16(code);
        };
        if (version == SQL_OV_ODBC3) {
            ASSERT_EQ(run("CREATE TABLE STATES (ID INTEGER PRIMARY KEY)"), SQL_SUCCESS);
            ASSERT_EQ(run("INSERT INTO STATES VALUES (1)"), SQL_SUCCESS);
        }
        for (const Case& k : cases) {
            EXPECT_EQ(run(k.sql), SQL_ERROR) << k.sql;
            EXPECT_EQ(state(), version == SQL_OV_ODBC3 ? k.odbc3 : k.odbc2) << k.sql;
            SQLFreeStmt(stmt, SQL_CLOSE);
        }
        // ODBC 3 says SQL_NO_DATA, ODBC 2 a plain success; neither a warning.
        EXPECT_EQ(run("DELETE FROM STATES WHERE ID = 99"), version == SQL_OV_ODBC3 ? SQL_NO_DATA : SQL_SUCCESS);
        EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, stmt), SQL_SUCCESS);
        EXPECT_EQ(SQLDisconnect(s.dbc), SQL_SUCCESS);
    }
}

// Nothing given: every option's default reaches the engine's connect request, and the
// information answers follow the defaults.
TEST_F(CloudEngine, TheDefaultsReachTheEngineOverTcp) {
    std::string tcp = tcpOptions();
    Session s;
    ASSERT_EQ(s.driverConnect("DRIVER={ZuCloudDriver};" + tcp + "UID=9ab.c@x;PWD=pw"), SQL_SUCCESS) << s.describe();
    auto sent = engineLogLines(serverLog(), "mode=17 ");
    ASSERT_EQ(sent.size(), 1u);
    for (const char* expected :
         {"cloudschema=SFORCE;", "cloudcreatedb=NotExist;", "clouduser=ABC;", "userid=9ab.c@x;",
          "loginhost=login.salesforce.com;", "wstimeout=120;", "wscompressdata=compress;", "wsfetchsize=2000;",
          "wsretrycount=0;", "bulkloadpollinterval=10;", "bulkloadconcurrencymode=Parallel;", "bulkloadasync=0;",
          "refreshdirtycache=1;", "SerializeCreateColumns=0", "database=abc;", "readOnly=0"}) {
        EXPECT_NE(sent[0].find(expected), std::string::npos) << expected << " in " << sent[0];
    }
    for (const char* absent : {"refreshschema", "enablehttpchunking", "MaxSoqlLength", "cloudappworkarounds",
                               "cloudconfigoptions", "ProxyHost", "pw"}) {
        EXPECT_EQ(sent[0].find(absent), std::string::npos) << absent << " in " << sent[0];
    }
    EXPECT_EQ(s.infoText(SQL_DBMS_NAME), u"Salesforce");
    EXPECT_EQ(s.infoText(SQL_DRIVER_VER), u"07.16.0257 (B0411, U0270, S0.1)");
    EXPECT_EQ(s.infoText(SQL_SERVER_NAME), u"login.salesforce.com");
    EXPECT_EQ(s.infoText(SQL_DATABASE_NAME), u"abc");
    EXPECT_EQ(s.infoText(SQL_DATA_SOURCE_READ_ONLY), u"N");
    EXPECT_EQ(s.infoSmall(SQL_TXN_CAPABLE), SQL_TC_NONE);
    EXPECT_EQ(s.infoSmall(SQL_QUOTED_IDENTIFIER_CASE), SQL_IC_SENSITIVE);
    // Without transactions autocommit stays on.
    EXPECT_EQ(
        SQLSetConnectAttrW(s.dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQLULEN(SQL_AUTOCOMMIT_OFF)), 0),
        SQL_ERROR);
    ASSERT_FALSE(s.records().empty());
    EXPECT_EQ(s.records()[0].state, u"HYC00");
    // Escapes go to the engine's dialect.
    auto in = wide("SELECT {fn CONVERT(x, SQL_VARCHAR)}, {d '2001-02-03'} FROM t");
    SQLWCHAR out[256] = {};
    SQLINTEGER length = 0;
    ASSERT_EQ(SQLNativeSqlW(s.dbc, in.data(), SQL_NTS, out, 256, &length), SQL_SUCCESS) << s.describe();
    EXPECT_EQ(u16(out), u"SELECT  CONVERT(x,VARCHAR),  '2001-02-03' FROM t");
    auto bad = wide("SELECT {fn TIMESTAMPADD(SQL_TSI_DAY, 1, d)}");
    EXPECT_EQ(SQLNativeSqlW(s.dbc, bad.data(), SQL_NTS, out, 256, &length), SQL_ERROR);
    ASSERT_FALSE(s.records().empty());
    EXPECT_NE(withText(s.records(), u"The escape clause or scalar function is not supported by this driver."), nullptr)
        << s.describe();
    EXPECT_EQ(s.records()[0].state, u"42000");

    EXPECT_EQ(SQLDisconnect(s.dbc), SQL_SUCCESS) << s.describe();
    EXPECT_EQ(engineLogLines(serverLog(), "mode=18 ").size(), 1u);
}

// Every option given reaches the engine as given.
TEST_F(CloudEngine, GivenOptionsReachTheEngineOverTcp) {
    std::string tcp = tcpOptions();
    Session s;
    ASSERT_EQ(s.driverConnect("DRIVER={ZuCloudDriver};" + tcp +
                              "UID=u1;PWD=pw;WST=7;WSCD=0;WSFS=10;WSRC=3;BLPI=1;BLCM=0;BLA=1;RDC=0;SCC=1;RS=1;"
                              "EHC=0;MSL=99;CDB=1;AWA=5;Host=login.example.com;DB=mydb;RO=1;TM=2;"
                              "ConfigOptions={UppercaseIdentifiers=0}"),
              SQL_SUCCESS)
        << s.describe();
    auto sent = engineLogLines(serverLog(), "mode=17 ");
    ASSERT_EQ(sent.size(), 1u);
    for (const char* expected :
         {"cloudcreatedb=ForceNew;", "loginhost=login.example.com;", "wstimeout=7;", "wscompressdata=none;",
          "wsfetchsize=10;", "wsretrycount=3;", "bulkloadpollinterval=1;", "bulkloadconcurrencymode=Serial;",
          "bulkloadasync=1;", "refreshdirtycache=0;", "SerializeCreateColumns=1", "refreshschema=true",
          "enablehttpchunking=false", "MaxSoqlLength=99", "cloudappworkarounds=5;",
          // The engine's session takes the driver's transaction mode.
          "cloudconfigoptions=\"UppercaseIdentifiers=0;TransactionMode=2\"", "database=mydb;", "readOnly=1"}) {
        EXPECT_NE(sent[0].find(expected), std::string::npos) << expected << " in " << sent[0];
    }
    EXPECT_EQ(s.infoText(SQL_SERVER_NAME), u"login.example.com");
    EXPECT_EQ(s.infoText(SQL_DATABASE_NAME), u"mydb");
    EXPECT_EQ(s.infoText(SQL_DATA_SOURCE_READ_ONLY), u"Y");
    EXPECT_EQ(s.infoSmall(SQL_TXN_CAPABLE), SQL_TC_ALL);
    EXPECT_EQ(s.infoSmall(SQL_QUOTED_IDENTIFIER_CASE), SQL_IC_UPPER);
    EXPECT_EQ(
        SQLSetConnectAttrW(s.dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQLULEN(SQL_AUTOCOMMIT_OFF)), 0),
        SQL_SUCCESS)
        << s.describe();
    EXPECT_EQ(
        SQLSetConnectAttrW(s.dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQLULEN(SQL_AUTOCOMMIT_ON)), 0),
        SQL_SUCCESS)
        << s.describe();
    EXPECT_EQ(SQLDisconnect(s.dbc), SQL_SUCCESS) << s.describe();
    EXPECT_EQ(engineLogLines(serverLog(), "mode=18 ").size(), 1u);
}

// How the application asks SQLGetFunctions: one id at a time, the ODBC 2 array, the bitmap.
enum class Asked { Single, All, Odbc3 };

struct FunctionsCase {
    const char* name;
    Asked asked;
};

class CloudFunctions : public CloudEngine, public ::testing::WithParamInterface<FunctionsCase> {};

// What an application that checks before it calls is told. The Driver Manager answers a
// function with a wide form itself, from the wide entry the driver exports, so the catalog
// functions and SQLGetTypeInfo read as supported whatever the driver says; SQLSetPos and
// SQLBulkOperations, which have none, carry the driver's answer.
TEST_P(CloudFunctions, WhatAnApplicationThatAsksIsTold) {
    std::string tcp = tcpOptions();
    Session s;
    ASSERT_EQ(s.driverConnect("DRIVER={ZuCloudDriver};" + tcp + "UID=u1;PWD=pw"), SQL_SUCCESS) << s.describe();
    // Ids below 100, so that the ODBC 2 array holds each of them.
    struct Expected {
        SQLUSMALLINT id;
        bool supported;
    } expected[] = {
        {SQL_API_SQLSETPOS, false}, {SQL_API_SQLBULKOPERATIONS, false}, {SQL_API_SQLTABLES, true},
        {SQL_API_SQLCOLUMNS, true}, {SQL_API_SQLGETTYPEINFO, true},     {SQL_API_SQLEXECUTE, true},
        {SQL_API_SQLFETCH, true},   {SQL_API_SQLGETDATA, true},
    };
    SQLUSMALLINT answer[SQL_API_ODBC3_ALL_FUNCTIONS_SIZE] = {};
    if (GetParam().asked == Asked::All) {
        ASSERT_EQ(SQLGetFunctions(s.dbc, SQL_API_ALL_FUNCTIONS, answer), SQL_SUCCESS) << s.describe();
    } else if (GetParam().asked == Asked::Odbc3) {
        ASSERT_EQ(SQLGetFunctions(s.dbc, SQL_API_ODBC3_ALL_FUNCTIONS, answer), SQL_SUCCESS) << s.describe();
    }
    for (const Expected& e : expected) {
        SQLUSMALLINT value = 7;
        switch (GetParam().asked) {
        case Asked::Single:
            ASSERT_EQ(SQLGetFunctions(s.dbc, e.id, &value), SQL_SUCCESS) << e.id;
            break;
        case Asked::All:
            value = answer[e.id];
            break;
        case Asked::Odbc3:
            value = SQL_FUNC_EXISTS(answer, e.id);
            break;
        }
        EXPECT_EQ(value, e.supported ? SQL_TRUE : SQL_FALSE) << e.id;
    }
    EXPECT_EQ(SQLDisconnect(s.dbc), SQL_SUCCESS) << s.describe();
}

INSTANTIATE_TEST_SUITE_P(Forms, CloudFunctions,
                         ::testing::Values(FunctionsCase{"OneIdAtATime", Asked::Single},
                                           FunctionsCase{"Odbc2Array", Asked::All},
                                           FunctionsCase{"Odbc3Bitmap", Asked::Odbc3}),
                         [](const auto& info) { return std::string(info.param.name); });

// The states of a statement's records, in order, each after a space.
std::string statesOf(SQLHSTMT stmt) {
    std::string out;
    for (SQLSMALLINT i = 1;; ++i) {
        SQLWCHAR state[6] = {}, message[512] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        if (!SQL_SUCCEEDED(SQLGetDiagRecW(SQL_HANDLE_STMT, stmt, i, state, &native, message, 512, &length))) {
            return out;
        }
        out += " " + narrow(u16(state));
    }
}

const char* answerName(SQLRETURN rc) {
    return rc == SQL_SUCCESS ? "ok" : rc == SQL_SUCCESS_WITH_INFO ? "info" : rc == SQL_NO_DATA ? "no data" : "error";
}

// Under TSTruncateFractionalSeconds=1 a fetched timestamp loses its fraction, and each value
// that had one says so with 01S07, in whatever way it is fetched: a bound column, SQLGetData
// as a structure or as text, a rowset, whose row statuses tell the rows apart. A fraction of
// zero loses nothing; with the option off fractions come whole.
TEST_F(CloudEngine, FetchedFractionsThatAreCutSaySo) {
    std::string tcp = tcpOptions();
    Session keeping, truncating;
    ASSERT_EQ(keeping.driverConnect("DRIVER={ZuCloudDriver};" + tcp + "UID=tester;PWD=pw;TSTFS=0"), SQL_SUCCESS)
        << keeping.describe();
    ASSERT_EQ(truncating.driverConnect("DRIVER={ZuCloudDriver};" + tcp + "UID=tester;PWD=pw"), SQL_SUCCESS)
        << truncating.describe();
    SQLHSTMT writer = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, keeping.dbc, &writer), SQL_SUCCESS);
    for (const char* sql : {"CREATE TABLE FR (K INTEGER, V TIMESTAMP(9))",
                            "INSERT INTO FR VALUES (1, TIMESTAMP '2024-01-02 03:04:05'), "
                            "(2, TIMESTAMP '2024-01-02 03:04:05.123'), (3, TIMESTAMP '2024-01-02 03:04:05.123456'), "
                            "(4, TIMESTAMP '2024-01-02 03:04:05.123456789')"}) {
        auto text = wide(sql);
        ASSERT_EQ(SQLExecDirectW(writer, text.data(), SQL_NTS), SQL_SUCCESS) << sql << statesOf(writer);
    }
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, writer), SQL_SUCCESS);

    enum class Way { Bound, GetData, Text, Rowset };
    struct Case {
        const char* name;
        Session* session;
        Way way;
        std::vector<std::string> rows; // each row's answer, what it holds and its states
    } cases[] = {
        {"BoundTruncating", &truncating, Way::Bound, {"ok 0", "info 0 01S07", "info 0 01S07", "info 0 01S07"}},
        {"GetDataTruncating", &truncating, Way::GetData, {"ok 0", "info 0 01S07", "info 0 01S07", "info 0 01S07"}},
        {"TextTruncating",
         &truncating,
         Way::Text,
         {"ok 2024-01-02 03:04:05.000000000", "info 2024-01-02 03:04:05.000000000 01S07",
          "info 2024-01-02 03:04:05.000000000 01S07", "info 2024-01-02 03:04:05.000000000 01S07"}},
        {"RowsetTruncating", &truncating, Way::Rowset, {"info 0 0 0 0 ok info info info"}},
        {"BoundKeeping", &keeping, Way::Bound, {"ok 0", "ok 123000000", "ok 123456000", "ok 123456789"}},
        {"GetDataKeeping", &keeping, Way::GetData, {"ok 0", "ok 123000000", "ok 123456000", "ok 123456789"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        SQLHSTMT stmt = nullptr;
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, k.session->dbc, &stmt), SQL_SUCCESS);
        SQL_TIMESTAMP_STRUCT stamps[4] = {};
        SQLLEN lengths[4] = {};
        SQLUSMALLINT statuses[4] = {};
        SQLULEN fetched = 0;
        if (k.way == Way::Rowset) {
            ASSERT_EQ(SQLSetStmtAttrW(stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(4), 0), SQL_SUCCESS);
            ASSERT_EQ(SQLSetStmtAttrW(stmt, SQL_ATTR_ROW_STATUS_PTR, statuses, 0), SQL_SUCCESS);
            ASSERT_EQ(SQLSetStmtAttrW(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
        }
        if (k.way == Way::Bound || k.way == Way::Rowset) {
            ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_TYPE_TIMESTAMP, stamps, sizeof stamps[0], lengths), SQL_SUCCESS);
        }
        auto text = wide("SELECT V FROM FR ORDER BY K");
        ASSERT_EQ(SQLExecDirectW(stmt, text.data(), SQL_NTS), SQL_SUCCESS) << statesOf(stmt);
        std::vector<std::string> rows;
        for (SQLRETURN rc; (rc = SQLFetch(stmt)) != SQL_NO_DATA;) {
            ASSERT_TRUE(SQL_SUCCEEDED(rc)) << statesOf(stmt);
            std::string row;
            if (k.way == Way::Bound) {
                row = std::string(answerName(rc)) + " " + std::to_string(stamps[0].fraction) + statesOf(stmt);
            } else if (k.way == Way::GetData) {
                SQL_TIMESTAMP_STRUCT stamp{};
                SQLRETURN got = SQLGetData(stmt, 1, SQL_C_TYPE_TIMESTAMP, &stamp, sizeof stamp, nullptr);
                row = std::string(answerName(got)) + " " + std::to_string(stamp.fraction) + statesOf(stmt);
            } else if (k.way == Way::Text) {
                char value[40] = {};
                SQLLEN length = 0;
                SQLRETURN got = SQLGetData(stmt, 1, SQL_C_CHAR, value, sizeof value, &length);
                row = std::string(answerName(got)) + " " + value + statesOf(stmt);
            } else {
                row = std::string(answerName(rc));
                for (SQLULEN i = 0; i < fetched; ++i) {
                    row += " " + std::to_string(stamps[i].fraction);
                }
                for (SQLULEN i = 0; i < fetched; ++i) {
                    row += std::string(" ") + (statuses[i] == SQL_ROW_SUCCESS             ? "ok"
                                               : statuses[i] == SQL_ROW_SUCCESS_WITH_INFO ? "info"
                                                                                          : "?");
                }
            }
            rows.push_back(row);
        }
        EXPECT_EQ(rows, k.rows);
        EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, stmt), SQL_SUCCESS);
    }
    EXPECT_EQ(SQLDisconnect(keeping.dbc), SQL_SUCCESS);
    EXPECT_EQ(SQLDisconnect(truncating.dbc), SQL_SUCCESS);
}

// What the connection's conversion settings and the statement's MAX_LENGTH change is what the
// application reads back: RoundingMode rounds a parameter half up, WORKAROUNDS 0x10000 trims
// a decimal's fraction zeros, and SQL_ATTR_MAX_LENGTH cuts a long value without a warning.
TEST_F(CloudEngine, ConversionSettingsReachWhatTheApplicationReads) {
    std::string tcp = tcpOptions();
    Session plain, tuned;
    ASSERT_EQ(plain.driverConnect("DRIVER={ZuCloudDriver};" + tcp + "UID=tester;PWD=pw"), SQL_SUCCESS)
        << plain.describe();
    ASSERT_EQ(tuned.driverConnect("DRIVER={ZuCloudDriver};" + tcp + "UID=tester;PWD=pw;RM=1;WA=65536"), SQL_SUCCESS)
        << tuned.describe();
    auto run = [](Session& s, const char* sql) {
        SQLHSTMT stmt = nullptr;
        EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, s.dbc, &stmt), SQL_SUCCESS);
        auto text = wide(sql);
        EXPECT_TRUE(SQL_SUCCEEDED(SQLExecDirectW(stmt, text.data(), SQL_NTS))) << sql << statesOf(stmt);
        EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, stmt), SQL_SUCCESS);
    };
    run(plain, "CREATE TABLE CS (K INTEGER, D DECIMAL(6,3), C CLOB)");
    // Each session stores a number under its own key, and a 100-character text beside it; the
    // tuned one's 9.9995 is rounded to the column's scale, where the plain one's would be cut
    // with 22001.
    std::string longText(100, 'x');
    for (Session* s : {&plain, &tuned}) {
        SQLHSTMT stmt = nullptr;
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, s->dbc, &stmt), SQL_SUCCESS);
        auto sql = wide("INSERT INTO CS VALUES (?, ?, ?)");
        ASSERT_EQ(SQLPrepareW(stmt, sql.data(), SQL_NTS), SQL_SUCCESS) << statesOf(stmt);
        SQLINTEGER key = s == &plain ? 1 : 2;
        char value[8];
        std::strcpy(value, s == &plain ? "9.99" : "9.9995");
        SQLLEN valueLength = SQL_NTS, textLength = SQLLEN(longText.size());
        ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &key, 0, nullptr),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_DECIMAL, 6, 3, value, 0, &valueLength),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLBindParameter(stmt, 3, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, longText.size(), 0,
                                   longText.data(), 0, &textLength),
                  SQL_SUCCESS);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(stmt))) << statesOf(stmt);
        EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, stmt), SQL_SUCCESS);
    }
    struct Case {
        const char* name;
        Session* session;
        std::vector<std::string> rows; // per row: D as text, the length of C read whole
    } cases[] = {
        {"Plain", &plain, {"9.990 100", "10.000 100"}},
        {"Tuned", &tuned, {"9.99 10", "10 10"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        SQLHSTMT stmt = nullptr;
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, k.session->dbc, &stmt), SQL_SUCCESS);
        if (k.session == &tuned) {
            ASSERT_EQ(SQLSetStmtAttrW(stmt, SQL_ATTR_MAX_LENGTH, reinterpret_cast<SQLPOINTER>(10), 0), SQL_SUCCESS);
        }
        auto sql = wide("SELECT D, C FROM CS ORDER BY K");
        ASSERT_EQ(SQLExecDirectW(stmt, sql.data(), SQL_NTS), SQL_SUCCESS) << statesOf(stmt);
        std::vector<std::string> rows;
        while (SQLFetch(stmt) == SQL_SUCCESS) {
            char decimal[16] = {}, text[200] = {};
            SQLLEN decimalLength = 0, textLength = 0;
            EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, decimal, sizeof decimal, &decimalLength), SQL_SUCCESS);
            EXPECT_EQ(SQLGetData(stmt, 2, SQL_C_CHAR, text, sizeof text, &textLength), SQL_SUCCESS) << statesOf(stmt);
            rows.push_back(std::string(decimal) + " " + std::to_string(textLength));
        }
        EXPECT_EQ(rows, k.rows);
        EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, stmt), SQL_SUCCESS);
    }
    EXPECT_EQ(SQLDisconnect(plain.dbc), SQL_SUCCESS);
    EXPECT_EQ(SQLDisconnect(tuned.dbc), SQL_SUCCESS);
}

// In the process's own Java VM, started with the engine's jar found from the driver's place.
// The driver stays loaded: the Java VM it started cannot be unloaded.
TEST_F(CloudEngine, ConnectsInProcessAndDisconnects) {
    static void* const resident = dlopen(ZU_CLOUDRV, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(resident, nullptr) << dlerror();
    std::string log = workDirectory() + "/inprocess.log";
    Session s;
    ASSERT_EQ(s.driverConnect("DRIVER={ZuCloudDriver};UID=tester;PWD=pw;JVMArgs=-Xmx128m -XX:TieredStopAtLevel=1 "
                              "-Dsforce.engine.log=" +
                              log),
              SQL_SUCCESS)
        << s.describe();
    EXPECT_EQ(s.infoText(SQL_DRIVER_VER), u"07.16.0257 (B0411, U0270, S0.1)");
    EXPECT_EQ(engineLogLines(log, "mode=17 ").size(), 1u);
    EXPECT_EQ(SQLDisconnect(s.dbc), SQL_SUCCESS) << s.describe();
    EXPECT_EQ(engineLogLines(log, "mode=18 ").size(), 1u);
    // A second connection joins the running VM.
    Session again;
    ASSERT_EQ(again.driverConnect("DRIVER={ZuCloudDriver};UID=tester;PWD=pw;JVMArgs=-Xmx128m "
                                  "-XX:TieredStopAtLevel=1 -Dsforce.engine.log=" +
                                  log),
              SQL_SUCCESS)
        << again.describe();
    EXPECT_EQ(SQLDisconnect(again.dbc), SQL_SUCCESS);
    EXPECT_EQ(engineLogLines(log, "mode=17 ").size(), 2u);
}

#endif

} // namespace
