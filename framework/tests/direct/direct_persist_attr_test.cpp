// The statement attributes that persist a result as XML (1053, with its format 1054) and
// export it to a bulk file (1055, with its options record 1056), through the scripted test
// driver's exports: each refusal with its SQLSTATE, and the services behind them, which answer
// that they are not offered.
#include "directcalls.h"
#include "testdrv.h"

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

enum : SQLINTEGER { PersistAsXml = 1053, XmlFormat = 1054, ExportToFile = 1055, ExportOptions = 1056 };

// The record attribute 1056 points at.
struct Options {
    std::uint32_t version;
    std::uint32_t codePage;
    std::uint32_t writeLog;
    std::uint32_t first;
    std::uint32_t second;
};
static_assert(sizeof(Options) == 20);

SQLRETURN setStmtAttr(SQLHSTMT s, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length) {
    return ODBC(SQLSetStmtAttrW, SQLHSTMT, SQLINTEGER, SQLPOINTER, SQLINTEGER)(s, attribute, value, length);
}
SQLRETURN freeStmt(SQLHSTMT s, SQLUSMALLINT option) { return ODBC(SQLFreeStmt, SQLHSTMT, SQLUSMALLINT)(s, option); }

// What the statement holds when the attribute is set.
enum class Holds {
    ForwardOnlyResult,
    StaticResult,
    // A static cursor whose result was closed.
    ClosedStatic,
    // A static cursor executed without a result set.
    StaticWithoutResult,
};

enum class Value { FileName, Null, Number, GoodOptions, OptionsOfVersionTwo };

struct PersistCase {
    const char* name;
    Holds holds;
    SQLINTEGER attribute;
    Value value;
    SQLINTEGER length;
    // Good options are set first; with a version after, the record then changes to it.
    bool optionsFirst;
    std::uint32_t versionAfter;
    SQLRETURN rc;
    const char* state;
};

constexpr SQLINTEGER OptionsLength = SQL_LEN_BINARY_ATTR(20);

const PersistCase persistCases[] = {
    {"PersistForwardOnly", Holds::ForwardOnlyResult, PersistAsXml, Value::FileName, SQL_NTS, false, 1, SQL_ERROR,
     "HY000"},
    {"PersistClosedStatic", Holds::ClosedStatic, PersistAsXml, Value::FileName, SQL_NTS, false, 1, SQL_ERROR, "24000"},
    {"PersistWithoutName", Holds::StaticResult, PersistAsXml, Value::Null, SQL_NTS, false, 1, SQL_ERROR, "HY009"},
    {"PersistNotOfferedYet", Holds::StaticResult, PersistAsXml, Value::FileName, SQL_NTS, false, 1, SQL_ERROR, "HYC00"},
    {"PersistExecutedWithoutResult", Holds::StaticWithoutResult, PersistAsXml, Value::FileName, 14, false, 1, SQL_ERROR,
     "HYC00"},
    {"FormatForwardOnly", Holds::ForwardOnlyResult, XmlFormat, Value::Number, 0, false, 1, SQL_ERROR, "HY000"},
    {"FormatClosedStatic", Holds::ClosedStatic, XmlFormat, Value::Number, 0, false, 1, SQL_ERROR, "24000"},
    {"FormatStatic", Holds::StaticResult, XmlFormat, Value::Number, 0, false, 1, SQL_SUCCESS, ""},
    {"FormatExecutedWithoutResult", Holds::StaticWithoutResult, XmlFormat, Value::Number, 0, false, 1, SQL_SUCCESS, ""},
    {"OptionsOfAnotherLength", Holds::StaticResult, ExportOptions, Value::GoodOptions, SQL_LEN_BINARY_ATTR(16), false,
     1, SQL_ERROR, "HY090"},
    {"OptionsAsAPointer", Holds::StaticResult, ExportOptions, Value::GoodOptions, SQL_IS_POINTER, false, 1, SQL_ERROR,
     "HY090"},
    {"OptionsNull", Holds::StaticResult, ExportOptions, Value::Null, OptionsLength, false, 1, SQL_ERROR, "HY009"},
    {"OptionsOfVersionTwo", Holds::StaticResult, ExportOptions, Value::OptionsOfVersionTwo, OptionsLength, false, 1,
     SQL_ERROR, "HY092"},
    {"OptionsWithoutAResult", Holds::ClosedStatic, ExportOptions, Value::GoodOptions, OptionsLength, false, 1,
     SQL_SUCCESS, ""},
    {"ExportWithoutOptions", Holds::StaticResult, ExportToFile, Value::FileName, SQL_NTS, false, 1, SQL_ERROR, "HY009"},
    {"ExportWithoutName", Holds::StaticResult, ExportToFile, Value::Null, SQL_NTS, true, 1, SQL_ERROR, "HY009"},
    {"ExportOfLengthZero", Holds::StaticResult, ExportToFile, Value::FileName, 0, true, 1, SQL_ERROR, "HY090"},
    {"ExportOfANegativeLength", Holds::StaticResult, ExportToFile, Value::FileName, -5, true, 1, SQL_ERROR, "HY090"},
    {"ExportAfterTheOptionsChangedVersion", Holds::StaticResult, ExportToFile, Value::FileName, SQL_NTS, true, 2,
     SQL_ERROR, "HY092"},
    {"ExportOfAClosedResult", Holds::ClosedStatic, ExportToFile, Value::FileName, SQL_NTS, true, 1, SQL_ERROR, "24000"},
    {"ExportWithoutResultColumns", Holds::StaticWithoutResult, ExportToFile, Value::FileName, SQL_NTS, true, 1,
     SQL_ERROR, "24000"},
    {"ExportNotOfferedYet", Holds::StaticResult, ExportToFile, Value::FileName, 14, true, 1, SQL_ERROR, "HYC00"},
    {"ExportOfAForwardOnlyCursorNotOfferedYet", Holds::ForwardOnlyResult, ExportToFile, Value::FileName, SQL_NTS, true,
     1, SQL_ERROR, "HYC00"},
};

class PersistAttributes : public ::testing::TestWithParam<PersistCase> {
protected:
    static void SetUpTestSuite() {
        // Connecting reads the profiles through the installer, which caches what it read: it
        // stays loaded so that the cache stays reachable when the driver is unloaded.
        static void* const installer = dlopen("libodbcinst.so.2", RTLD_NOW | RTLD_LOCAL);
        (void)installer;
        library = dlopen(ZU_TESTDRV, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
    }
    static void TearDownTestSuite() { dlclose(library); }

    void TearDown() override {
        if (stmt) {
            EXPECT_EQ(freeHandle(SQL_HANDLE_STMT, stmt), SQL_SUCCESS);
        }
        if (dbc) {
            EXPECT_EQ(ODBC(SQLDisconnect, SQLHDBC)(dbc), SQL_SUCCESS);
            EXPECT_EQ(freeHandle(SQL_HANDLE_DBC, dbc), SQL_SUCCESS);
        }
        if (env) {
            EXPECT_EQ(freeHandle(SQL_HANDLE_ENV, env), SQL_SUCCESS);
        }
        unsetenv(TestDriverScriptVariable);
        std::remove(scriptPath.c_str());
    }

    void open(const std::string& script) {
        scriptPath = "/tmp/zupersistscript.XXXXXX";
        int fd = mkstemp(scriptPath.data());
        ASSERT_GE(fd, 0);
        close(fd);
        std::ofstream(scriptPath) << script << "\n";
        setenv(TestDriverScriptVariable, scriptPath.c_str(), 1);
        ASSERT_EQ(allocHandle(SQL_HANDLE_ENV, nullptr, &env), SQL_SUCCESS);
        ASSERT_EQ(ODBC(SQLSetEnvAttr, SQLHENV, SQLINTEGER, SQLPOINTER,
                       SQLINTEGER)(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQLLEN(SQL_OV_ODBC3)), 0),
                  SQL_SUCCESS);
        ASSERT_EQ(allocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
        SQLWCHAR dsn[] = {'D', 0};
        ASSERT_EQ(ODBC(SQLConnectW, SQLHDBC, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*,
                       SQLSMALLINT)(dbc, dsn, SQL_NTS, nullptr, 0, nullptr, 0),
                  SQL_SUCCESS);
        ASSERT_EQ(allocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
    }

    void hold(Holds holds) {
        switch (holds) {
        case Holds::ForwardOnlyResult:
            open("rows 3 integer varchar(8)");
            ASSERT_EQ(execDirect(stmt, "SELECT a, b FROM t"), SQL_SUCCESS);
            break;
        case Holds::StaticResult:
        case Holds::ClosedStatic:
            open("rows 3 integer varchar(8)\ncursor-type 3");
            ASSERT_EQ(execDirect(stmt, "SELECT a, b FROM t"), SQL_SUCCESS);
            if (holds == Holds::ClosedStatic) {
                ASSERT_EQ(freeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
            }
            break;
        case Holds::StaticWithoutResult:
            // The driver offers forward-only and static cursors; its execution leaves no result.
            open("info 44 2 17");
            ASSERT_EQ(
                setStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQLULEN(SQL_CURSOR_STATIC)), 0),
                SQL_SUCCESS);
            ASSERT_EQ(execDirect(stmt, "UPDATE t SET a = 1"), SQL_SUCCESS);
            break;
        }
    }

    std::string scriptPath;
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    SQLHSTMT stmt = nullptr;
    Options options{1, 106, 1, 0, 0};
    std::u16string fileName = u"out.csv";
};

TEST_P(PersistAttributes, EachCheckAnswersWithItsState) {
    const PersistCase& c = GetParam();
    hold(c.holds);
    if (c.optionsFirst) {
        ASSERT_EQ(setStmtAttr(stmt, ExportOptions, &options, OptionsLength), SQL_SUCCESS);
        options.version = c.versionAfter;
    }
    Options second{2, 106, 0, 0, 0};
    SQLPOINTER value = nullptr;
    switch (c.value) {
    case Value::FileName:
        value = fileName.data();
        break;
    case Value::Null:
        break;
    case Value::Number:
        value = reinterpret_cast<SQLPOINTER>(SQLULEN(2));
        break;
    case Value::GoodOptions:
        value = &options;
        break;
    case Value::OptionsOfVersionTwo:
        value = &second;
        break;
    }
    EXPECT_EQ(setStmtAttr(stmt, c.attribute, value, c.length), c.rc);
    EXPECT_EQ(stateOf(stmt), c.state);
    if (std::string(c.state) == "HY000") {
        EXPECT_NE(messageOf(stmt).find("Only the result of a static cursor can be persisted."), std::string::npos)
            << messageOf(stmt);
    }
    // A refusal leaves the statement as it was: its result still reads.
    if (c.holds == Holds::StaticResult || c.holds == Holds::ForwardOnlyResult) {
        EXPECT_EQ(ODBC(SQLFetch, SQLHSTMT)(stmt), SQL_SUCCESS);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PersistAttributes, ::testing::ValuesIn(persistCases),
                         [](const ::testing::TestParamInfo<PersistCase>& info) {
                             return std::string(info.param.name);
                         });

// An export asking for UTF-16LE switches the application code page for its call only: the
// next result's character data comes in the code page it came in before.
class PersistCodePage : public PersistAttributes {};

TEST_F(PersistCodePage, TheApplicationCodePageComesBackAfterAnExport) {
    hold(Holds::StaticResult);
    auto firstValue = [this](std::string* out) {
        ASSERT_EQ(ODBC(SQLFetch, SQLHSTMT)(stmt), SQL_SUCCESS);
        char text[32] = {};
        SQLLEN length = 0;
        ASSERT_EQ(ODBC(SQLGetData, SQLHSTMT, SQLUSMALLINT, SQLSMALLINT, SQLPOINTER, SQLLEN,
                       SQLLEN*)(stmt, 2, SQL_C_CHAR, text, sizeof text, &length),
                  SQL_SUCCESS);
        ASSERT_GE(length, 0);
        *out = std::string(text, std::size_t(length));
    };
    std::string before, after;
    firstValue(&before);
    ASSERT_EQ(before.size(), 8u);
    for (std::uint32_t codePage : {1014u, 1013u, 106u}) {
        options.codePage = codePage;
        ASSERT_EQ(setStmtAttr(stmt, ExportOptions, &options, OptionsLength), SQL_SUCCESS);
        EXPECT_EQ(setStmtAttr(stmt, ExportToFile, fileName.data(), SQL_NTS), SQL_ERROR);
        EXPECT_EQ(stateOf(stmt), "HYC00");
        ASSERT_EQ(freeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
        ASSERT_EQ(execDirect(stmt, "SELECT a, b FROM t"), SQL_SUCCESS);
        firstValue(&after);
        EXPECT_EQ(after, before) << codePage;
    }
}

} // namespace
