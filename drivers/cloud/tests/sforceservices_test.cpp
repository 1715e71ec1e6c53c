// What the cloud connection answers itself: SQLGetInfo through the framework's entry, the
// escape clauses through its SQLNativeSql entry, the logon dialog played by a scripted user in
// each completion mode, and, against the stand-in engine's server on loopback, the
// transactions of each TransactionMode and the connection attributes.
#include "dummyenv.h"
#include "engineserver.h"
#include "sforceconnection.h"

#include "baseerr.h"
#include "baselib.h"
#include "zuprofile.h"
#include "zuresour.h"
#include "zuscript.h"
#include "zuvaluep.h"

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string workDirectory;

std::string narrow(const char16_t* text) {
    std::string out;
    for (; text && *text; ++text) {
        out += *text < 0x80 ? char(*text) : '?';
    }
    return out;
}
std::string narrow(const std::u16string& text) { return narrow(text.c_str()); }
std::u16string u16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// The installer tree as every test starts with it: a logon writes what was typed into the data
// source's section, and the tests after it in the process must not read that back.
void writeProfiles() {
    std::ofstream(workDirectory + "/odbcinst.ini")
        << "[ODBC]\n\n[CloudSvc]\nDriver=/x/libcloudrv.so\nHelpRootDirectory=" << workDirectory << "/help\n";
    std::ofstream(workDirectory + "/odbc.ini") << "[CloudDsn]\nDriver=CloudSvc\n";
    // The installer answers a key it was asked before from its cache until something is
    // written: removing a section that is not there empties the cache.
    writeProfileString("ZuNoSuchSection", nullptr, nullptr, "ODBC.INI");
}

// The message texts and the dialog templates come from the resource library beside the
// program, which the first environment loads as a driver's loads its own; the profiles from an
// installer tree of this process.
class ServicesProcess : public ::testing::Environment {
public:
    void SetUp() override {
        ASSERT_EQ(baseAttachLibrary(), 0);
        static void* const resident = dlopen("libodbcinst.so.2", RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(resident, nullptr);
        char pattern[] = "/tmp/zucloudsvcXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        workDirectory = pattern;
        setenv("ODBCSYSINI", workDirectory.c_str(), 1);
        setenv("ODBCINI", (workDirectory + "/odbc.ini").c_str(), 1);
        setenv("TMPDIR", workDirectory.c_str(), 1);
        writeProfiles();
    }
    void TearDown() override { fs::remove_all(workDirectory); }
};
[[maybe_unused]] ::testing::Environment* const process = ::testing::AddGlobalTestEnvironment(new ServicesProcess);

std::u16string profileValue(const char16_t* section, const char16_t* key) {
    char16_t buffer[512] = {};
    getProfileStringW(section, key, u"<absent>", buffer, 512, u"ODBC.INI");
    return buffer;
}

class Services : public ::testing::Test {
protected:
    void SetUp() override {
        writeProfiles();
        list.pushCurrent();
    }
    void TearDown() override {
        if (connection && (connection->flagsA & BaseConnection::Connected)) {
            connection->closeDriverConnection();
        }
        connection.reset();
        list.popCurrent();
    }
    // A connection with the options of a connection string read as a connect reads them, the
    // credentials given (null: none) and, for a data source, its name and driver section.
    SforceConnection* make(const std::u16string& options, const char16_t* uid = nullptr, const char16_t* pwd = nullptr,
                           const char16_t* dsn = u"CloudDsn") {
        BaseConnection* made = nullptr;
        EXPECT_EQ(env.createConnection(&made, 0), 0);
        connection.reset(static_cast<SforceConnection*>(made));
        SforceConnection* c = connection.get();
        EXPECT_EQ(c->makeConnectionKey(), 0);
        if (dsn) {
            EXPECT_EQ(c->lookupDsnDriver(dsn, std::uint32_t(std::char_traits<char16_t>::length(dsn))), 0);
            c->driverSection = static_cast<char16_t*>(zuMalloc(sizeof u"CloudSvc"));
            std::memcpy(c->driverSection, u"CloudSvc", sizeof u"CloudSvc");
        }
        std::u16string text =
            (dsn ? u"DSN=" + std::u16string(dsn) : std::u16string(u"DRIVER={CloudSvc}")) + u";" + options;
        unsigned char key[ZuMemoryBuffer::KeyBytes] = {};
        ZuValueParserW parser(ZuSubStringW(text.data(), std::uint32_t(text.size())), u';', nullptr, 0);
        EXPECT_EQ(parser.parse(key), 0);
        EXPECT_EQ(c->readDriverOptionsW(&parser), 0) << describe();
        if (uid) {
            EXPECT_EQ(c->setUserIdNts(uid), 0);
        }
        if (pwd) {
            EXPECT_EQ(c->setPassword(pwd), 0);
        }
        list.clear();
        return c;
    }
    // Over TCP to the engine server this test starts.
    std::u16string serverOptions() {
        int port = server.port(serverLog());
        EXPECT_NE(port, 0);
        return u"SEM=1;SHN=127.0.0.1;SPN=" + u16(std::to_string(port)) + u";";
    }
    std::string serverLog() const { return workDirectory + "/server.log"; }

public:
    static std::string stateOf(ZuError* record) {
        if (!record) {
            return "<no record>";
        }
        char16_t state[6];
        record->effectiveSqlState(state);
        return narrow(state);
    }
    // The records of the entry calls (they land on the environment's list) or of the hooks.
    static std::string describe(ZuErrorList& from) {
        std::string out;
        for (std::uint32_t i = 0; i < from.count; ++i) {
            out += "[" + stateOf(from.at(i)) + "] " + narrow(from.at(i)->getText()) + "\n";
        }
        return out;
    }
    std::string describe() { return describe(list); }

protected:
    DummyEnv env;
    std::unique_ptr<SforceConnection> connection;
    BaseErrorList list;
    EngineServer server;
};

// ---------------------------------------------------------------- SQLGetInfo

struct InfoCase {
    std::uint16_t type;
    std::uint32_t kind; // BaseInfoSmallInt, BaseInfoInteger (32 bits) or BaseInfoText
    std::uint32_t number;
    const char16_t* text;
};

const InfoCase tableCases[] = {
    {SQL_MAX_CONCURRENT_ACTIVITIES, BaseInfoSmallInt, 1, nullptr},
    {SQL_ODBC_API_CONFORMANCE, BaseInfoSmallInt, 1, nullptr},
    {SQL_ODBC_SQL_CONFORMANCE, BaseInfoSmallInt, 1, nullptr},
    {SQL_DBMS_NAME, BaseInfoText, 0, u"Salesforce"},
    {SQL_ACCESSIBLE_TABLES, BaseInfoText, 0, u"Y"},
    {SQL_ACCESSIBLE_PROCEDURES, BaseInfoText, 0, u"Y"},
    {SQL_CONCAT_NULL_BEHAVIOR, BaseInfoSmallInt, 1, nullptr},
    {SQL_CURSOR_COMMIT_BEHAVIOR, BaseInfoSmallInt, 2, nullptr},
    {SQL_CURSOR_ROLLBACK_BEHAVIOR, BaseInfoSmallInt, 2, nullptr},
    {SQL_EXPRESSIONS_IN_ORDERBY, BaseInfoText, 0, u"Y"},
    {SQL_IDENTIFIER_QUOTE_CHAR, BaseInfoText, 0, u"\""},
    {SQL_MAX_COLUMN_NAME_LEN, BaseInfoSmallInt, 128, nullptr},
    {SQL_MAX_CURSOR_NAME_LEN, BaseInfoSmallInt, 128, nullptr},
    {SQL_MAX_SCHEMA_NAME_LEN, BaseInfoSmallInt, 128, nullptr},
    {SQL_MAX_PROCEDURE_NAME_LEN, BaseInfoSmallInt, 134, nullptr},
    {SQL_MAX_CATALOG_NAME_LEN, BaseInfoSmallInt, 0, nullptr},
    {SQL_MAX_TABLE_NAME_LEN, BaseInfoSmallInt, 128, nullptr},
    {SQL_MULT_RESULT_SETS, BaseInfoText, 0, u"Y"},
    {SQL_OUTER_JOINS, BaseInfoText, 0, u"F"},
    {SQL_CATALOG_TERM, BaseInfoText, 0, u""},
    {SQL_SCROLL_CONCURRENCY, BaseInfoInteger, 0xF, nullptr},
    {SQL_SCROLL_OPTIONS, BaseInfoInteger, 0x11, nullptr},
    {SQL_CONVERT_FUNCTIONS, BaseInfoInteger, 0x3, nullptr},
    {SQL_NUMERIC_FUNCTIONS, BaseInfoInteger, 0xFFFFFF, nullptr},
    {SQL_STRING_FUNCTIONS, BaseInfoInteger, 0x4FFFFF, nullptr},
    {SQL_SYSTEM_FUNCTIONS, BaseInfoInteger, 0x7, nullptr},
    {SQL_TIMEDATE_FUNCTIONS, BaseInfoInteger, 0x119FFF, nullptr},
    {SQL_CONVERT_BIGINT, BaseInfoInteger, 0xA0717F, nullptr},
    {SQL_CONVERT_BINARY, BaseInfoInteger, 0xA46D1F, nullptr},
    {SQL_CONVERT_BIT, BaseInfoInteger, 0xA0717F, nullptr},
    {SQL_CONVERT_CHAR, BaseInfoInteger, 31883135, nullptr},
    {SQL_CONVERT_DECIMAL, BaseInfoInteger, 0xA0717F, nullptr},
    {SQL_CONVERT_FLOAT, BaseInfoInteger, 0xA0717F, nullptr},
    {SQL_CONVERT_INTEGER, BaseInfoInteger, 0xA0717F, nullptr},
    {SQL_CONVERT_LONGVARCHAR, BaseInfoInteger, 0xE00301, nullptr},
    {SQL_CONVERT_NUMERIC, BaseInfoInteger, 0xA0717F, nullptr},
    {SQL_CONVERT_REAL, BaseInfoInteger, 0xA0717F, nullptr},
    {SQL_CONVERT_SMALLINT, BaseInfoInteger, 0xA0717F, nullptr},
    {SQL_CONVERT_TIMESTAMP, BaseInfoInteger, 0xA20101, nullptr},
    {SQL_CONVERT_TINYINT, BaseInfoInteger, 0xA0717F, nullptr},
    {SQL_CONVERT_VARBINARY, BaseInfoInteger, 0xA46D1F, nullptr},
    {SQL_CONVERT_VARCHAR, BaseInfoInteger, 0x1E67F7F, nullptr},
    {SQL_CONVERT_LONGVARBINARY, BaseInfoInteger, 0x40C00, nullptr},
    {SQL_TXN_ISOLATION_OPTION, BaseInfoInteger, 0x1, nullptr},
    {SQL_INTEGRITY, BaseInfoText, 0, u"Y"},
    {SQL_GETDATA_EXTENSIONS, BaseInfoInteger, 0xF, nullptr},
    {SQL_BOOKMARK_PERSISTENCE, BaseInfoInteger, 0x52, nullptr},
    {SQL_STATIC_SENSITIVITY, BaseInfoInteger, 0x5, nullptr},
    {SQL_ALTER_TABLE, BaseInfoInteger, 0x9869, nullptr},
    {SQL_COLUMN_ALIAS, BaseInfoText, 0, u"Y"},
    {SQL_KEYWORDS, BaseInfoText, 0, u"FOO,BAR"},
    {SQL_ORDER_BY_COLUMNS_IN_SELECT, BaseInfoText, 0, u"N"},
    {SQL_CATALOG_USAGE, BaseInfoInteger, 0, nullptr},
    {SQL_SPECIAL_CHARACTERS, BaseInfoText, 0, u"#$"},
    {SQL_MAX_COLUMNS_IN_INDEX, BaseInfoSmallInt, 16, nullptr},
    {SQL_MAX_COLUMNS_IN_SELECT, BaseInfoSmallInt, 4096, nullptr},
    {SQL_MAX_COLUMNS_IN_TABLE, BaseInfoSmallInt, 500, nullptr},
    {SQL_MAX_INDEX_SIZE, BaseInfoInteger, 0, nullptr},
    {SQL_MAX_ROW_SIZE, BaseInfoInteger, 8060, nullptr},
    {SQL_MAX_STATEMENT_LEN, BaseInfoInteger, 0, nullptr},
    {SQL_MAX_TABLES_IN_SELECT, BaseInfoSmallInt, 32, nullptr},
    {SQL_MAX_CHAR_LITERAL_LEN, BaseInfoInteger, 0, nullptr},
    {SQL_TIMEDATE_ADD_INTERVALS, BaseInfoInteger, 0x1FF, nullptr},
    {SQL_TIMEDATE_DIFF_INTERVALS, BaseInfoInteger, 0x1FF, nullptr},
    {SQL_MAX_BINARY_LITERAL_LEN, BaseInfoInteger, 524288, nullptr},
    {SQL_LIKE_ESCAPE_CLAUSE, BaseInfoText, 0, u"Y"},
    {SQL_CATALOG_LOCATION, BaseInfoSmallInt, 0, nullptr},
    {SQL_OJ_CAPABILITIES, BaseInfoInteger, 127, nullptr},
    {SQL_BATCH_ROW_COUNT, BaseInfoInteger, 0x6, nullptr},
    {SQL_BATCH_SUPPORT, BaseInfoInteger, 0x2, nullptr},
    {SQL_CONVERT_WCHAR, BaseInfoInteger, 0x1E67F7F, nullptr},
    {SQL_CONVERT_WLONGVARCHAR, BaseInfoInteger, 0xE00301, nullptr},
    {SQL_CONVERT_WVARCHAR, BaseInfoInteger, 0x1E67F7F, nullptr},
    {SQL_CREATE_SCHEMA, BaseInfoInteger, 0x3, nullptr},
    {SQL_CREATE_TABLE, BaseInfoInteger, 0x1, nullptr},
    {SQL_DROP_TABLE, BaseInfoInteger, 0x7, nullptr},
    {SQL_DROP_VIEW, BaseInfoInteger, 0x7, nullptr},
    {SQL_DYNAMIC_CURSOR_ATTRIBUTES1, BaseInfoInteger, 0xF247, nullptr},
    {SQL_DYNAMIC_CURSOR_ATTRIBUTES2, BaseInfoInteger, 0x10FDF, nullptr},
    {SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1, BaseInfoInteger, 0xE001, nullptr},
    {SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES2, BaseInfoInteger, 0xF8F, nullptr},
    {SQL_KEYSET_CURSOR_ATTRIBUTES1, BaseInfoInteger, 0xEF247, nullptr},
    {SQL_KEYSET_CURSOR_ATTRIBUTES2, BaseInfoInteger, 0x11FFF, nullptr},
    {SQL_ODBC_INTERFACE_CONFORMANCE, BaseInfoInteger, 2, nullptr},
    {SQL_PARAM_ARRAY_ROW_COUNTS, BaseInfoInteger, 0x2, nullptr},
    {SQL_PARAM_ARRAY_SELECTS, BaseInfoInteger, 0x3, nullptr},
    {SQL_SQL92_GRANT, BaseInfoInteger, 0x10, nullptr},
    {SQL_SQL92_PREDICATES, BaseInfoInteger, 0x7, nullptr},
    {SQL_SQL92_RELATIONAL_JOIN_OPERATORS, BaseInfoInteger, 0x35A, nullptr},
    {SQL_SQL92_ROW_VALUE_CONSTRUCTOR, BaseInfoInteger, 0xF, nullptr},
    {SQL_SQL92_STRING_FUNCTIONS, BaseInfoInteger, 0x6, nullptr},
    {SQL_SQL92_VALUE_EXPRESSIONS, BaseInfoInteger, 0xF, nullptr},
    {SQL_STANDARD_CLI_CONFORMANCE, BaseInfoInteger, 0x2, nullptr},
    {SQL_CURSOR_SENSITIVITY, BaseInfoInteger, 0x2, nullptr},
    {SQL_DESCRIBE_PARAMETER, BaseInfoText, 0, u"Y"},
    {SQL_MAX_IDENTIFIER_LEN, BaseInfoSmallInt, 128, nullptr},
    // What the driver computes with its defaults: no engine yet, TransactionMode 0, writable,
    // no UppercaseIdentifiers.
    {SQL_DRIVER_VER, BaseInfoText, 0, u"07.16.0257 (B0411, U0270, S)"},
    {SQL_SERVER_NAME, BaseInfoText, 0, u"login.salesforce.com"},
    {SQL_DATABASE_NAME, BaseInfoText, 0, u""},
    {SQL_DBMS_VER, BaseInfoText, 0, u""},
    {SQL_DATA_SOURCE_READ_ONLY, BaseInfoText, 0, u"N"},
    {SQL_DEFAULT_TXN_ISOLATION, BaseInfoInteger, 0, nullptr},
    {SQL_TXN_CAPABLE, BaseInfoSmallInt, 0, nullptr},
    {SQL_QUOTED_IDENTIFIER_CASE, BaseInfoSmallInt, 3, nullptr},
};

// The answer of SQLGetInfoW through the framework's entry, its value checked with its length,
// and the byte after it untouched.
void expectAnswer(SforceConnection& c, const InfoCase& k) {
    SCOPED_TRACE(k.type);
    unsigned char buffer[256];
    std::memset(buffer, 0xAB, sizeof buffer);
    std::int16_t length = -1;
    ASSERT_EQ(c.getInfo(k.type, buffer, 200, &length), SQL_SUCCESS) << Services::describe(c.environment->errorList);
    if (k.kind == BaseInfoText) {
        std::u16string expected = k.text;
        ASSERT_EQ(length, std::int16_t(expected.size() * 2));
        EXPECT_EQ(std::memcmp(buffer, expected.c_str(), (expected.size() + 1) * 2), 0)
            << narrow(reinterpret_cast<const char16_t*>(buffer));
        EXPECT_EQ(buffer[expected.size() * 2 + 2], 0xAB);
    } else if (k.kind == BaseInfoSmallInt) {
        ASSERT_EQ(length, 2);
        std::uint16_t value;
        std::memcpy(&value, buffer, 2);
        EXPECT_EQ(value, k.number);
        EXPECT_EQ(buffer[2], 0xAB);
    } else {
        ASSERT_EQ(length, 4);
        std::uint32_t value;
        std::memcpy(&value, buffer, 4);
        EXPECT_EQ(value, k.number);
        EXPECT_EQ(buffer[4], 0xAB);
    }
}

TEST_F(Services, EveryAnswerOfTheTableWithItsLength) {
    for (std::uint16_t i = 1; i < sforceInfoTable.count; ++i) {
        EXPECT_LT(sforceInfoTable.entries[i - 1].infoType, sforceInfoTable.entries[i].infoType) << i;
    }
    SforceConnection* c = make(u"");
    for (const InfoCase& k : tableCases) {
        expectAnswer(*c, k);
    }
}

// The answers the driver computes from its options and from what the engine said.
TEST_F(Services, ComputedAnswersFollowTheOptionsAndTheEngine) {
    struct Case {
        const char16_t* options;
        const char16_t* engineVersion;
        const char16_t* dbmsVersion;
        std::vector<InfoCase> answers;
    } cases[] = {
        {u"TM=1;RO=1;Host=login.example.com;DB=sales;CO={UI=0}",
         u"1.2.3",
         u"2.7.1",
         {{SQL_DRIVER_VER, BaseInfoText, 0, u"07.16.0257 (B0411, U0270, S2.3)"},
          {SQL_SERVER_NAME, BaseInfoText, 0, u"login.example.com"},
          {SQL_DATABASE_NAME, BaseInfoText, 0, u"sales"},
          {SQL_DBMS_VER, BaseInfoText, 0, u"2.7.1"},
          {SQL_DATA_SOURCE_READ_ONLY, BaseInfoText, 0, u"Y"},
          {SQL_DEFAULT_TXN_ISOLATION, BaseInfoInteger, 1, nullptr},
          {SQL_TXN_CAPABLE, BaseInfoSmallInt, 2, nullptr},
          {SQL_QUOTED_IDENTIFIER_CASE, BaseInfoSmallInt, 1, nullptr}}},
        // An engine version without a full stop adds nothing after the S.
        {u"TM=2;CO={UppercaseIdentifiers=1}",
         u"17",
         nullptr,
         {{SQL_DRIVER_VER, BaseInfoText, 0, u"07.16.0257 (B0411, U0270, S)"},
          {SQL_DEFAULT_TXN_ISOLATION, BaseInfoInteger, 2, nullptr},
          {SQL_TXN_CAPABLE, BaseInfoSmallInt, 2, nullptr},
          {SQL_QUOTED_IDENTIFIER_CASE, BaseInfoSmallInt, 3, nullptr}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(narrow(k.options));
        SforceConnection* c = make(k.options);
        for (auto [field, value] : {std::pair{&SforceConnection::engineVersion, k.engineVersion},
                                    std::pair{&SforceConnection::dbmsVersion, k.dbmsVersion}}) {
            if (value) {
                std::size_t bytes = (std::char_traits<char16_t>::length(value) + 1) * 2;
                c->*field = static_cast<char16_t*>(zuMalloc(bytes));
                std::memcpy(c->*field, value, bytes);
            }
        }
        for (const InfoCase& answer : k.answers) {
            expectAnswer(*c, answer);
        }
    }
}

// A text answer cut to the caller's buffer: 01004 with the full length.
TEST_F(Services, ATextAnswerCutToTheBufferSaysSo) {
    SforceConnection* c = make(u"");
    char16_t buffer[8];
    std::memset(buffer, 0xAB, sizeof buffer);
    std::int16_t length = 0;
    EXPECT_EQ(c->getInfo(SQL_DBMS_NAME, buffer, 8, &length), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(length, 20);
    EXPECT_EQ(std::u16string(buffer), u"Sal");
    EXPECT_EQ(stateOf(env.errorList.at(0)), "01004");
}

// ---------------------------------------------------------------- escapes

struct EscapeCase {
    const char16_t* in;
    const char16_t* out; // null: refused
    std::uint16_t message;
    const char* state;
};

const EscapeCase escapeCases[] = {
    {u"SELECT {d '2001-02-03'}", u"SELECT  '2001-02-03'", 0, ""},
    {u"SELECT {t '10:11:12'}", u"SELECT  '10:11:12'", 0, ""},
    {u"SELECT {ts '2001-02-03 10:11:12.5'}", u"SELECT  '2001-02-03 10:11:12.5'", 0, ""},
    {u"SELECT {fn UCASE(name)} FROM t", u"SELECT  UCASE(name) FROM t", 0, ""},
    {u"SELECT {fn ucase( name )} FROM t", u"SELECT  UCASE( name ) FROM t", 0, ""},
    {u"SELECT {fn CONVERT(x, SQL_VARCHAR)}", u"SELECT  CONVERT(x,VARCHAR)", 0, ""},
    {u"SELECT {fn CONVERT(x,sql_integer)}", u"SELECT  CONVERT(x,integer)", 0, ""},
    {u"SELECT {fn CONVERT('a,b', SQL_CHAR)}", u"SELECT  CONVERT('a,b',CHAR)", 0, ""},
    {u"SELECT {fn CONVERT(f(a, b), SQL_DOUBLE)}", u"SELECT  CONVERT(f(a, b),DOUBLE)", 0, ""},
    // Four characters are no prefix: the type stays as written.
    {u"SELECT {fn CONVERT(x, SQL_)}", u"SELECT  CONVERT(x,SQL_)", 0, ""},
    {u"SELECT {fn CONVERT(x)}", nullptr, SforceMessage::BadConvert, "42000"},
    {u"SELECT {fn CONVERT(x, )}", nullptr, SforceMessage::BadConvert, "42000"},
    {u"SELECT {fn TIMESTAMPADD(SQL_TSI_DAY, 1, d)}", nullptr, SforceMessage::UnsupportedEscape, "42000"},
    {u"SELECT {fn TIMESTAMPDIFF(SQL_TSI_DAY, a, b)}", nullptr, SforceMessage::UnsupportedEscape, "42000"},
    {u"SELECT {fn CURRENT_DATE()}", nullptr, SforceMessage::UnsupportedEscape, "42000"},
    {u"SELECT {fn CURRENT_TIMESTAMP()}", nullptr, SforceMessage::UnsupportedEscape, "42000"},
    {u"{call p(?)}", u" CALL p(?)", 0, ""},
    {u"{?=call p(?)}", u" CALL p(?)", 0, ""},
    {u"SELECT * FROM {oj a LEFT OUTER JOIN b ON a.x = b.x}", u"SELECT * FROM  a LEFT OUTER JOIN b ON a.x = b.x", 0, ""},
    {u"SELECT * FROM t WHERE a LIKE 'x!_%' {escape '!'}", nullptr, SforceMessage::UnsupportedEscape, "42000"},
    {u"SELECT {INTERVAL '1' DAY}", nullptr, SforceMessage::UnsupportedEscape, "42000"},
    // Text outside escapes, quoted braces included, goes through as it is.
    {u"SELECT '{d 1}' FROM t", u"SELECT '{d 1}' FROM t", 0, ""},
};

TEST_F(Services, EscapesThroughNativeSql) {
    SforceConnection* c = make(u"");
    for (const EscapeCase& k : escapeCases) {
        SCOPED_TRACE(narrow(k.in));
        char16_t out[256];
        std::int32_t length = -1;
        std::int16_t rc = c->nativeSql(k.in, SQL_NTS, out, 256, &length);
        ZuErrorList& records = env.errorList;
        if (k.out) {
            ASSERT_EQ(rc, SQL_SUCCESS) << describe(records);
            EXPECT_EQ(narrow(out), narrow(k.out));
            EXPECT_EQ(length, std::int32_t(std::char_traits<char16_t>::length(k.out)));
        } else {
            EXPECT_EQ(rc, SQL_ERROR);
            ASSERT_EQ(records.count, 1u) << describe(records);
            EXPECT_EQ(records.at(0)->messageNumber, k.message);
            EXPECT_EQ(stateOf(records.at(0)), k.state);
        }
    }
}

// ---------------------------------------------------------------- the logon dialog

// What the scripted user sees when the dialog opens.
struct Opened {
    std::u16string userId, password, database, host, dataSource;
    int focus = 0;
};

void look(ZuHwnd dialog, std::uint16_t, void* context) {
    auto* seen = static_cast<Opened*>(context);
    auto textOf = [&](int id) {
        char16_t buffer[512] = {};
        zuGetDlgItemText(dialog, id, buffer, 512);
        return std::u16string(buffer);
    };
    seen->userId = textOf(SforceLogon::UserId);
    seen->password = textOf(SforceLogon::Password);
    seen->database = textOf(SforceLogon::Database);
    seen->host = textOf(SforceLogon::Host);
    seen->dataSource = textOf(SforceLogon::DataSourceName);
    seen->focus = zuGetDlgCtrlId(zuGetFocus());
}

class Logon : public Services {
protected:
    void SetUp() override {
        Services::SetUp();
        user.inspect = &look;
        user.inspectContext = &opened;
    }
    int prompt(std::uint16_t completion) {
        ZuHostScope scope(&user);
        return connection->connectWithPromptW(ZuDesktopWindow, completion, nullptr);
    }
    bool connected() const { return (connection->flagsA & BaseConnection::Connected) != 0; }

    ZuScriptedHost user;
    Opened opened;
};

TEST_F(Logon, NoPromptWithACredentialMissingShowsNothing) {
    struct Case {
        const char16_t* uid;
        const char16_t* pwd;
    } cases[] = {{u"u", nullptr}, {nullptr, u"p"}, {nullptr, nullptr}};
    for (const Case& k : cases) {
        make(u"", k.uid, k.pwd);
        EXPECT_EQ(prompt(SQL_DRIVER_NOPROMPT), 1);
        ASSERT_EQ(list.count, 1u) << describe();
        EXPECT_EQ(list.at(0)->messageNumber, SforceMessage::CannotPrompt);
        EXPECT_EQ(stateOf(list.at(0)), "28000");
        EXPECT_TRUE(user.dialogs.empty());
    }
}

// Without anybody at a screen the dialog cannot be shown.
TEST_F(Logon, NoDialogHostCannotShowTheDialog) {
    for (std::uint16_t completion : {SQL_DRIVER_COMPLETE, SQL_DRIVER_PROMPT, SQL_DRIVER_COMPLETE_REQUIRED}) {
        make(u"", u"u");
        EXPECT_EQ(connection->connectWithPromptW(ZuDesktopWindow, completion, nullptr), 1);
        ASSERT_EQ(list.count, 1u) << describe();
        EXPECT_EQ(list.at(0)->messageNumber, 9999);
        EXPECT_EQ(stateOf(list.at(0)), "IM008");
    }
}

// Prompt asks even when nothing is missing; the fields show what the connection has, and the
// focus is on OK. Cancel leaves the connection unconnected and writes nothing.
TEST_F(Logon, PromptShowsTheDialogWithEverythingFilledAndCancelConnectsNothing) {
    make(u"DB=salesdb;Host=login.example.com", u"tester", u"pw");
    user.click(SforceLogon::Cancel);
    EXPECT_EQ(prompt(SQL_DRIVER_PROMPT), 0);
    ASSERT_EQ(user.dialogs.size(), 1u);
    EXPECT_EQ(user.dialogs[0].templateId, SforceLogon::Template);
    EXPECT_EQ(opened.userId, u"tester");
    EXPECT_EQ(opened.password, u"pw");
    EXPECT_EQ(opened.database, u"salesdb");
    EXPECT_EQ(opened.host, u"login.example.com");
    EXPECT_EQ(opened.dataSource, u"CloudDsn");
    EXPECT_EQ(opened.focus, SforceLogon::Ok);
    EXPECT_FALSE(connected());
    EXPECT_EQ(list.count, 0u) << describe();
    EXPECT_EQ(profileValue(u"CloudDsn", u"LOGONID"), u"<absent>");
}

// The focus goes to the first field the user most likely has to fill.
TEST_F(Logon, TheFocusGoesToWhatIsMissing) {
    struct Case {
        const char16_t* options;
        const char16_t* uid;
        const char16_t* pwd;
        int focus;
    } cases[] = {
        {u"Host=", u"u", u"p", SforceLogon::Host},
        {u"", u"u", u"p", SforceLogon::Database},
        {u"DB=d", nullptr, nullptr, SforceLogon::UserId},
        {u"DB=d", u"u", nullptr, SforceLogon::Password},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(narrow(k.options));
        make(k.options, k.uid, k.pwd);
        user.script.clear();
        user.next = 0;
        user.click(SforceLogon::Cancel);
        EXPECT_EQ(prompt(SQL_DRIVER_PROMPT), 0);
        EXPECT_EQ(opened.focus, k.focus);
    }
}

// A logon that fails keeps the dialog open with the reason in a box; what was typed is in the
// data source's section ("DEFAULT" for a connection that names its driver), the password never.
// An empty host field leaves the connection's host as it was.
TEST_F(Logon, AFailedLogonStaysInTheDialogAndStoresWhatWasTyped) {
    make(u"", nullptr, nullptr, nullptr);
    user.setText(SforceLogon::UserId, u"typed.user")
        .setText(SforceLogon::Password, u"")
        .setText(SforceLogon::Database, u"typeddb")
        .setText(SforceLogon::Host, u"")
        .click(SforceLogon::Ok)
        .setText(SforceLogon::UserId, u"")
        .setText(SforceLogon::Password, u"secret-pw")
        .click(SforceLogon::Ok)
        .click(SforceLogon::Cancel);
    EXPECT_EQ(prompt(SQL_DRIVER_COMPLETE), 0);
    EXPECT_TRUE(user.refused.empty());
    EXPECT_EQ(opened.dataSource, u"Default");
    ASSERT_EQ(user.boxes.size(), 2u);
    EXPECT_NE(user.boxes[0].text.find(u"No password was given."), std::u16string::npos) << narrow(user.boxes[0].text);
    EXPECT_NE(user.boxes[1].text.find(u"No user id was given."), std::u16string::npos) << narrow(user.boxes[1].text);
    EXPECT_FALSE(connected());
    // The boxes took the records.
    EXPECT_EQ(list.count, 0u) << describe();
    EXPECT_EQ(profileValue(u"DEFAULT", u"LOGONID"), u"<absent>");
    EXPECT_EQ(profileValue(u"DEFAULT", u"DATABASE"), u"typeddb");
    EXPECT_EQ(profileValue(u"DEFAULT", u"HostName"), u"<absent>");
    EXPECT_EQ(profileValue(u"DEFAULT", u"PWD"), u"<absent>");
    EXPECT_EQ(profileValue(u"DEFAULT", u"PASSWORD"), u"<absent>");
    std::ifstream ini(workDirectory + "/odbc.ini");
    std::string all((std::istreambuf_iterator<char>(ini)), std::istreambuf_iterator<char>());
    EXPECT_EQ(all.find("secret-pw"), std::string::npos) << all;
    EXPECT_EQ(narrow(connection->hostName), "login.salesforce.com");
    EXPECT_EQ(narrow(connection->database), "typeddb");
    EXPECT_EQ(connection->userIdStore.data, nullptr);
}

TEST_F(Logon, HelpShowsTheLogonTopicAndTheDialogStays) {
    make(u"", u"u", u"p");
    user.click(SforceLogon::Help).click(SforceLogon::Cancel);
    EXPECT_EQ(prompt(SQL_DRIVER_PROMPT), 0);
    ASSERT_EQ(user.helpPages.size(), 1u);
    std::ifstream page(user.helpPages[0]);
    std::string text((std::istreambuf_iterator<char>(page)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("context=ODBC&topic=salesforcelogon"), std::string::npos) << text;
    EXPECT_TRUE(user.refused.empty());
}

#ifdef ZU_ENGINE_JAR

// Complete and complete-required ask only for what is missing; the dialog's OK connects, and
// a failed try can be corrected in the same dialog.
TEST_F(Logon, CompleteAsksWhenMissingAndTheDialogConnects) {
    std::u16string tcp = serverOptions();
    struct Case {
        std::uint16_t completion;
        const char16_t* uid;
        const char16_t* pwd;
        bool dialog;
    } cases[] = {{SQL_DRIVER_COMPLETE, nullptr, nullptr, true},
                 {SQL_DRIVER_COMPLETE_REQUIRED, u"9ab.c@x", nullptr, true},
                 {SQL_DRIVER_COMPLETE, u"9ab.c@x", u"pw", false},
                 {SQL_DRIVER_NOPROMPT, u"9ab.c@x", u"pw", false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.completion);
        std::size_t connects = engineLogLines(serverLog(), "mode=17 ").size();
        make(tcp, k.uid, k.pwd);
        user = ZuScriptedHost{};
        user.inspect = &look;
        user.inspectContext = &opened;
        // The first try lacks the password, the second has it.
        user.setText(SforceLogon::UserId, u"9ab.c@x")
            .setText(SforceLogon::Password, u"")
            .setText(SforceLogon::Host, u"login.example.com")
            .click(SforceLogon::Ok)
            .setText(SforceLogon::Password, u"pw")
            .click(SforceLogon::Ok);
        EXPECT_EQ(prompt(k.completion), 0) << describe();
        EXPECT_TRUE(connected()) << describe();
        EXPECT_EQ(user.dialogs.size(), k.dialog ? 1u : 0u);
        EXPECT_EQ(user.boxes.size(), k.dialog ? 1u : 0u);
        auto sent = engineLogLines(serverLog(), "mode=17 ");
        ASSERT_EQ(sent.size(), connects + 1);
        if (k.dialog) {
            EXPECT_NE(sent.back().find("loginhost=login.example.com;"), std::string::npos) << sent.back();
            EXPECT_EQ(profileValue(u"CloudDsn", u"LOGONID"), u"9ab.c@x");
            EXPECT_EQ(profileValue(u"CloudDsn", u"HostName"), u"login.example.com");
        }
        EXPECT_NE(sent.back().find("userid=9ab.c@x;"), std::string::npos) << sent.back();
        EXPECT_EQ(connection->closeDriverConnection(), 0);
        connection->flagsA &= ~std::uint32_t(BaseConnection::Connected);
    }
}

// ---------------------------------------------------------------- transactions and attributes

TEST_F(Services, TransactionsFollowTheTransactionMode) {
    std::u16string tcp = serverOptions();
    struct Case {
        const char16_t* mode;
        int begin;
        int commit;
        const char* commitState;
        int rollback;
        const char* rollbackState;
    } cases[] = {{u"TM=0", 1, 1, "HYC00", 1, "HYC00"}, {u"TM=1", 0, 0, "", 1, "HYC00"}, {u"TM=2", 0, 0, "", 0, ""}};
    for (const Case& k : cases) {
        SCOPED_TRACE(narrow(k.mode));
        SforceConnection* c = make(tcp + k.mode, u"tester", u"pw");
        ASSERT_EQ(c->openDriverConnection(), 0) << describe();
        c->flagsA |= BaseConnection::Connected;
        list.clear();
        EXPECT_EQ(c->beginTransaction(), k.begin);
        EXPECT_EQ(stateOf(list.at(0)), k.begin ? "HYC00" : "<no record>");
        for (std::int16_t completion : {SQL_COMMIT, SQL_ROLLBACK}) {
            bool commit = completion == SQL_COMMIT;
            list.clear();
            std::size_t ends = engineLogLines(serverLog(), "mode=19 ").size();
            EXPECT_EQ(c->endTransaction(completion), commit ? k.commit : k.rollback);
            const char* state = commit ? k.commitState : k.rollbackState;
            auto sent = engineLogLines(serverLog(), "mode=19 ");
            if (state[0]) {
                ASSERT_EQ(list.count, 1u) << describe();
                EXPECT_EQ(stateOf(list.at(0)), state);
                EXPECT_EQ(sent.size(), ends) << "a refused end was sent";
            } else {
                ASSERT_EQ(sent.size(), ends + 1);
                EXPECT_NE(sent.back().find(commit ? "argument=0 " : "argument=1 "), std::string::npos) << sent.back();
            }
        }
    }
}

TEST_F(Services, ConnectionAttributesWithTheirStates) {
    std::u16string tcp = serverOptions();
    struct Case {
        const char16_t* mode;
        std::int32_t attribute;
        std::uintptr_t number;
        const char16_t* text;
        std::int16_t rc;
        const char* state;
    } cases[] = {
        {u"TM=0", SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF, nullptr, SQL_ERROR, "HYC00"},
        {u"TM=0", SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_ON, nullptr, SQL_SUCCESS, ""},
        {u"TM=1", SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF, nullptr, SQL_SUCCESS, ""},
        {u"TM=2", SQL_ATTR_TXN_ISOLATION, SQL_TXN_READ_UNCOMMITTED, nullptr, SQL_SUCCESS, ""},
        // The only isolation offered is read uncommitted.
        {u"TM=2", SQL_ATTR_TXN_ISOLATION, SQL_TXN_READ_COMMITTED, nullptr, SQL_ERROR, "HYC00"},
        {u"TM=2", SforceSavepointAttribute, 0, u"sp1", SQL_SUCCESS, ""},
        {u"TM=0", SQL_ATTR_ACCESS_MODE, SQL_MODE_READ_ONLY, nullptr, SQL_SUCCESS, ""},
        {u"TM=0", SQL_ATTR_CONNECTION_TIMEOUT, 5, nullptr, SQL_SUCCESS, ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.attribute) + " " + narrow(k.mode));
        SforceConnection* c = make(tcp + k.mode, u"tester", u"pw");
        ASSERT_EQ(c->openDriverConnection(), 0) << describe();
        c->flagsA |= BaseConnection::Connected;
        std::size_t sets = engineLogLines(serverLog(), "mode=24 ").size();
        void* value = k.text ? const_cast<char16_t*>(k.text) : reinterpret_cast<void*>(k.number);
        EXPECT_EQ(c->setConnectAttr(k.attribute, value, k.text ? SQL_NTS : 0), k.rc) << describe(env.errorList);
        EXPECT_EQ(stateOf(env.errorList.at(0)), k.state[0] ? k.state : "<no record>");
        auto sent = engineLogLines(serverLog(), "mode=24 ");
        if (k.attribute == SforceSavepointAttribute) {
            ASSERT_EQ(sent.size(), sets + 1);
            EXPECT_NE(sent.back().find("argument=10027 "), std::string::npos) << sent.back();
        } else {
            EXPECT_EQ(sent.size(), sets);
        }
        if (k.attribute == SQL_ATTR_AUTOCOMMIT) {
            EXPECT_EQ(c->autocommit, k.rc == SQL_SUCCESS ? k.number : SQL_AUTOCOMMIT_ON);
        }
        EXPECT_EQ(c->closeDriverConnection(), 0);
        c->flagsA &= ~std::uint32_t(BaseConnection::Connected);
    }
    // The driver's own hook refuses autocommit off without transactions whoever calls it.
    SforceConnection* c = make(u"TM=0");
    EXPECT_EQ(
        c->setDriverConnectAttr(SQL_ATTR_AUTOCOMMIT, reinterpret_cast<void*>(std::uintptr_t(SQL_AUTOCOMMIT_OFF)), 0),
        1);
    EXPECT_EQ(stateOf(list.at(0)), "HYC00");
}

// Once connected, SQL_DRIVER_VER ends with the version of the engine it reached.
TEST_F(Services, TheDriverVersionNamesTheEngineReached) {
    SforceConnection* c = make(serverOptions(), u"tester", u"pw");
    ASSERT_EQ(c->openDriverConnection(), 0) << describe();
    c->flagsA |= BaseConnection::Connected;
    ASSERT_EQ(narrow(c->engineVersion), "1.0.1");
    expectAnswer(*c, {SQL_DRIVER_VER, BaseInfoText, 0, u"07.16.0257 (B0411, U0270, S0.1)"});
    expectAnswer(*c, {SQL_DATABASE_NAME, BaseInfoText, 0, u"tester"});
}

#endif

} // namespace
