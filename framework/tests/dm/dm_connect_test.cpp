// Connecting through the unixODBC Driver Manager: SQLConnectW, SQLDriverConnectW with every
// completion mode, SQLBrowseConnectW, the setup library's file data source, and the server
// loop over alternate servers. The scripted test driver refuses servers, checks passwords and
// plays the user at its logon dialog as each case's script says.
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
#include <vector>

namespace {

// Stops at the first NUL and takes a null pointer as an empty text.
std::u16string u16(const SQLWCHAR* text) {
    std::u16string out;
    for (; text && *text; ++text) {
        out.push_back(char16_t(*text));
    }
    return out;
}

// The NUL added here is what lets callers pass SQL_NTS, and the vector is writable because the
// ODBC entries take SQLWCHAR* without const.
std::vector<SQLWCHAR> wide(const std::u16string& text) {
    std::vector<SQLWCHAR> out(text.begin(), text.end());
    out.push_back(0);
    return out;
}

// Serves the failure messages only. Comparisons are made on the UTF-16 text, so the '?' for a
// character outside ASCII cannot hide a difference.
std::string narrow(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) {
        out.push_back(c < 128 ? char(c) : '?');
    }
    return out;
}

struct Record {
    std::u16string state;
    std::u16string message;
};

// A window number the headless dialog layer takes for the application's.
SQLHWND const Window = reinterpret_cast<SQLHWND>(std::uintptr_t(7));

// Gives each test its own script, driver log and setup log, and one allocated but unconnected
// connection. A test writes its script first, then connects through driverConnect, browse or
// SQLConnectW, and checks the return code, `output`, the diagnostic records and the log. The log
// is what shows whether the driver really opened a connection, asked in a dialog or tried a
// server.
class Connecting : public ::testing::Test {
protected:
    void SetUp() override {
        scriptPath = temporary("/tmp/zudmcscript.XXXXXX");
        logPath = temporary("/tmp/zudmclog.XXXXXX");
        setupLogPath = temporary("/tmp/zudmcsetup.XXXXXX");
        // The variables are set before any handle exists, so the driver and the setup library find
        // their files whenever they look.
        setenv(TestDriverScriptVariable, scriptPath.c_str(), 1);
        setenv("ZU_TESTSETUP_LOG", setupLogPath.c_str(), 1);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
        // The version travels as an integer inside the pointer argument. It has to be set before
        // the next call, since the Driver Manager allocates no connection on an environment
        // without a version.
        ASSERT_EQ(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQLLEN(SQL_OV_ODBC3)), 0),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
    }
    // Runs after a fatal failure in SetUp too, hence the null checks. Handles go from child to
    // parent, as an environment cannot be freed while it has connections. The result of
    // SQLDisconnect is ignored because many tests end unconnected.
    void TearDown() override {
        if (dbc) {
            SQLDisconnect(dbc);
            SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        }
        if (env) {
            SQLFreeHandle(SQL_HANDLE_ENV, env);
        }
        unsetenv(TestDriverScriptVariable);
        unsetenv("ZU_TESTSETUP_LOG");
        // Set only by the tests of the setup library, but cleared after each test so that the
        // answer does not leak into the next one in the same process.
        unsetenv("ZU_TESTSETUP_ANSWER");
        for (const std::string& path : {scriptPath, logPath, setupLogPath}) {
            std::remove(path.c_str());
        }
    }
    // The log directive comes first and is written even for an empty script, so that log() has
    // something to read in every test. The temporary stream closes at the end of the statement,
    // which puts the script on disk before the test connects. A second call replaces the whole
    // script.
    void script(const std::string& lines) { std::ofstream(scriptPath) << "log " << logPath << "\n" << lines; }
    static std::string readAll(const std::string& path) {
        std::ifstream in(path);
        std::string all, line;
        while (std::getline(in, line)) {
            // Each line ends in ';' instead of a newline, so that one search can check a run of
            // steps: the lines "connect" and "open" read as "connect;open;". A file that cannot be
            // opened gives an empty string.
            all += line + ";";
        }
        return all;
    }
    std::string log() const { return readAll(logPath); }
    // The log's lines that start with the prefix, in order.
    std::vector<std::string> logLines(const std::string& prefix) const {
        std::ifstream in(logPath);
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);) {
            // Searching backwards from position 0 can match only at the start of the line.
            if (line.rfind(prefix, 0) == 0) {
                out.push_back(line);
            }
        }
        return out;
    }
    static std::string temporary(const char* pattern) {
        std::string name = pattern;
        // mkstemp replaces the X's in place, so `name` holds the real path afterwards. It also
        // creates the file, which is why the descriptor is closed and only the path kept.
        int fd = mkstemp(name.data());
        EXPECT_GE(fd, 0);
        close(fd);
        return name;
    }
    // Connects `dbc` and leaves the completed string in `output` and its reported length in
    // `outLength`. Both are overwritten by each call, also by one that fails, so a test that needs
    // the earlier string has to copy it.
    SQLRETURN driverConnect(const std::u16string& in, SQLUSMALLINT completion, SQLHWND window = Window) {
        std::vector<SQLWCHAR> text = wide(in);
        SQLWCHAR out[1024] = {};
        // No valid length is negative, so a call that never writes the length shows up in a
        // comparison.
        SQLSMALLINT length = -1;
        SQLRETURN rc =
            SQLDriverConnectW(dbc, window, text.data(), SQL_NTS, out, SQLSMALLINT(1024), &length, completion);
        output = u16(out);
        outLength = length;
        return rc;
    }
    // One step of a browse. The connection handle carries the session from call to call, so a test
    // calls this again with the next answers for as long as it returns SQL_NEED_DATA. `outLength`
    // is left alone.
    SQLRETURN browse(const std::u16string& in) {
        std::vector<SQLWCHAR> text = wide(in);
        SQLWCHAR out[1024] = {};
        SQLSMALLINT length = -1;
        SQLRETURN rc = SQLBrowseConnectW(dbc, text.data(), SQL_NTS, out, SQLSMALLINT(1024), &length);
        output = u16(out);
        return rc;
    }
    // Reads the records from number 1 until a read gives something other than SQL_SUCCESS,
    // normally SQL_NO_DATA after the last. Reading does not use them up, but the next ODBC call on
    // the connection discards them, so they have to be fetched right after the call under test.
    std::vector<Record> records() {
        std::vector<Record> out;
        for (SQLSMALLINT n = 1;; ++n) {
            SQLWCHAR state[6] = {}, message[512] = {};
            SQLINTEGER native = 0;
            SQLSMALLINT length = 0;
            if (SQLGetDiagRecW(SQL_HANDLE_DBC, dbc, n, state, &native, message, 512, &length) != SQL_SUCCESS) {
                break;
            }
            out.push_back({u16(state), u16(message)});
        }
        return out;
    }
    static bool holds(const std::u16string& text, const std::u16string& part) {
        return text.find(part) != std::u16string::npos;
    }

    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    std::u16string output;
    SQLSMALLINT outLength = 0;
    std::string scriptPath, logPath, setupLogPath;
};

// ---------------------------------------------------------------- SQLConnect and DRIVER=

TEST_F(Connecting, ByDataSourceNameTheDriverReadsTheProfileAndConnects) {
    // The driver will take only this password, so the success below also shows that it arrived.
    script("password p\n");
    std::vector<SQLWCHAR> dsn = wide(u"ZuHostDsn"), uid = wide(u"u"), pwd = wide(u"p");
    ASSERT_EQ(SQLConnectW(dbc, dsn.data(), SQL_NTS, uid.data(), SQL_NTS, pwd.data(), SQL_NTS), SQL_SUCCESS);
    // The data source's section names the host the driver read.
    EXPECT_NE(log().find("options dsnhost;connect;server dsnhost;open;"), std::string::npos) << log();
    // The same handle connects again below, which ODBC allows only after a disconnect.
    EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
    std::vector<SQLWCHAR> wrong = wide(u"q");
    EXPECT_EQ(SQLConnectW(dbc, dsn.data(), SQL_NTS, uid.data(), SQL_NTS, wrong.data(), SQL_NTS), SQL_ERROR);
    std::vector<Record> r = records();
    // Exactly one record: a refused password must not bring further ones along.
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].state, u"28000");
}

// A connection string and the completed string expected for it. Every input has to name the host
// h, because the test looks for that server in the log.
struct OutputCase {
    const char* name;
    const char16_t* in;
    const char16_t* out;
};

class ConnectionStrings : public Connecting, public ::testing::WithParamInterface<OutputCase> {};

TEST_P(ConnectionStrings, TheOutputNamesWhatWasUsed) {
    script("");
    ASSERT_EQ(driverConnect(GetParam().in, SQL_DRIVER_NOPROMPT), SQL_SUCCESS);
    EXPECT_EQ(output, GetParam().out);
    // The reported length counts characters without the NUL: 24 for "DSN=ZuTestDsn;HostName=h".
    EXPECT_EQ(outLength, SQLSMALLINT(output.size()));
    EXPECT_NE(log().find("server h;open;"), std::string::npos) << log();
}

// The output keeps the keyword as the application spelled it, HostName or Host, although both lead
// the driver to the same server.
const OutputCase outputCases[] = {
    {"ByDsn", u"DSN=ZuTestDsn;HostName=h", u"DSN=ZuTestDsn;HostName=h"},
    // The Driver Manager hands the driver DRIVER without its braces.
    {"ByDriver", u"DRIVER={ZuTestDriver};Host=h", u"DRIVER=ZuTestDriver;Host=h"},
    {"GivenCredentialsAreEchoed", u"DSN=ZuTestDsn;Host=h;UID=u;PWD=p", u"DSN=ZuTestDsn;Host=h;UID=u;PWD=p"},
    // A password that holds the separator and braces comes back braced, its '}' doubled.
    {"PasswordWithSeparatorAndBraces", u"DSN=ZuTestDsn;Host=h;PWD={a;b}}c{d}", u"DSN=ZuTestDsn;Host=h;PWD={a;b}}c{d}"},
};
// The case's name becomes the suffix of the test's name, so it has to be unique in the table and
// made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Cases, ConnectionStrings, ::testing::ValuesIn(outputCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The password reaches the driver whole, and the output string connects again as it stands:
// neither adds a keyword of its own.
TEST_F(Connecting, APasswordWithSeparatorAndBracesRoundTrips) {
    // The script holds the password as it really is, with a single '}'. In the connection string
    // the braces around the value protect the ';', and only the '}' inside is doubled: a;b}c{d is
    // written {a;b}}c{d}.
    script("password \"a;b}c{d;TRANSLATIONDLL=/nonexistent/libx.so\"\n");
    ASSERT_EQ(
        driverConnect(u"DSN=ZuTestDsn;Host=h;PWD={a;b}}c{d;TRANSLATIONDLL=/nonexistent/libx.so}", SQL_DRIVER_NOPROMPT),
        SQL_SUCCESS);
    // Copied because the second driverConnect overwrites `output`.
    std::u16string first = output;
    EXPECT_EQ(first, u"DSN=ZuTestDsn;Host=h;PWD={a;b}}c{d;TRANSLATIONDLL=/nonexistent/libx.so}");
    ASSERT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
    ASSERT_EQ(driverConnect(first, SQL_DRIVER_NOPROMPT), SQL_SUCCESS);
    EXPECT_EQ(output, first);
}

// A credential the data source's profile holds is used but never written into the output.
TEST_F(Connecting, AProfilePasswordStaysOutOfTheOutput) {
    script("password profilesecret\n");
    // The input carries no password while the script demands one, so success proves that the
    // profile's password was used.
    ASSERT_EQ(driverConnect(u"DSN=ZuProfileDsn", SQL_DRIVER_NOPROMPT), SQL_SUCCESS);
    EXPECT_EQ(output, u"DSN=ZuProfileDsn");
    EXPECT_FALSE(holds(output, u"profilesecret"));
}

TEST_F(Connecting, UnusedKeywordsAreWarnings) {
    script("");
    // An unknown keyword does not stop the connection. Each gives one 01S00 record, in the order
    // of the string, and a name with a space in it is taken whole.
    ASSERT_EQ(driverConnect(u"DSN=ZuTestDsn;Host=h;FOO=1;Bar Baz=2", SQL_DRIVER_NOPROMPT), SQL_SUCCESS_WITH_INFO);
    std::vector<Record> r = records();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].state, u"01S00");
    EXPECT_TRUE(holds(r[0].message, u"attribute FOO is not supported")) << narrow(r[0].message);
    EXPECT_EQ(r[1].state, u"01S00");
    EXPECT_TRUE(holds(r[1].message, u"attribute Bar Baz is not supported")) << narrow(r[1].message);
}

// ---------------------------------------------------------------- completion modes

struct CompletionCase {
    const char* name;
    const char* script;
    const char16_t* in;
    SQLUSMALLINT completion;
    bool window;
    SQLRETURN rc;
    const char16_t* state; // first record; empty for none
    bool dialog;
    const char16_t* output; // null: not checked
};

class CompletionModes : public Connecting, public ::testing::WithParamInterface<CompletionCase> {};

TEST_P(CompletionModes, PromptAsTheModeSays) {
    const CompletionCase& c = GetParam();
    script(c.script);
    EXPECT_EQ(driverConnect(c.in, c.completion, c.window ? Window : nullptr), c.rc);
    std::vector<Record> r = records();
    // An empty state demands that there are no records at all, not merely that the first is left
    // unchecked.
    if (c.state[0]) {
        ASSERT_FALSE(r.empty());
        EXPECT_EQ(r[0].state, c.state) << narrow(r[0].message);
    } else {
        // The streamed text is evaluated only when the expectation fails, and then r[0] exists.
        EXPECT_TRUE(r.empty()) << narrow(r[0].message);
    }
    // Compared as two truth values, so a dialog that appears where none is expected fails as well
    // as a missing one.
    EXPECT_EQ(log().find("dialog;") != std::string::npos, c.dialog) << log();
    // Only the retry case may log a refused logon. It is recognised by its name, so renaming it in
    // the table means changing it here too.
    EXPECT_EQ(log().find("logon failed;") != std::string::npos,
              std::string(c.name) == "AFailedLogonIsTriedAgainInTheDialog")
        << log();
    if (c.output) {
        EXPECT_EQ(output, c.output);
    }
}

// With "login" the driver insists on credentials. The host-set and host-click lines are the user's
// actions, in order: 1001 ends up as UID, 1002 as PWD, click 1 accepts and click 2 cancels. In the
// retry case the first click sends u with "wrong", then only 1002 is typed again, and the second
// click connects with u and "right". A script without a click leaves nobody to answer, which gives
// IM008 although the dialog was logged.
const CompletionCase completionCases[] = {
    {"NoPromptWithoutCredentials", "login\n", u"DSN=ZuTestDsn", SQL_DRIVER_NOPROMPT, true, SQL_ERROR, u"28000", false,
     nullptr},
    {"NoPromptWithCredentials", "login\n", u"DSN=ZuTestDsn;UID=u;PWD=p", SQL_DRIVER_NOPROMPT, true, SQL_SUCCESS, u"",
     false, u"DSN=ZuTestDsn;UID=u;PWD=p"},
    {"CompleteWithCredentialsDoesNotAsk", "login\n", u"DSN=ZuTestDsn;UID=u;PWD=p", SQL_DRIVER_COMPLETE, true,
     SQL_SUCCESS, u"", false, u"DSN=ZuTestDsn;UID=u;PWD=p"},
    {"CompleteAsksTheScriptedUser", "login\nhost-set 1001 typed\nhost-set 1002 secret\nhost-click 1\n",
     u"DSN=ZuTestDsn", SQL_DRIVER_COMPLETE, true, SQL_SUCCESS, u"", true, u"DSN=ZuTestDsn;UID=typed;PWD=secret"},
    {"CompleteRequiredAsksTheScriptedUser", "login\npassword secret\nhost-set 1002 secret\nhost-click 1\n",
     u"DSN=ZuTestDsn;UID=u", SQL_DRIVER_COMPLETE_REQUIRED, true, SQL_SUCCESS, u"", true,
     u"DSN=ZuTestDsn;UID=u;PWD=secret"},
    {"PromptAsksEvenWithCredentials", "login\nhost-click 1\n", u"DSN=ZuTestDsn;UID=u;PWD=p", SQL_DRIVER_PROMPT, true,
     SQL_SUCCESS, u"", true, nullptr},
    {"CancelledPromptIsNoData", "host-click 2\n", u"DSN=ZuTestDsn", SQL_DRIVER_PROMPT, true, SQL_NO_DATA, u"", true,
     nullptr},
    {"AFailedLogonIsTriedAgainInTheDialog",
     "login\npassword right\nhost-set 1001 u\nhost-set 1002 wrong\nhost-click 1\nhost-set 1002 right\nhost-click 1\n",
     u"DSN=ZuTestDsn", SQL_DRIVER_COMPLETE, true, SQL_SUCCESS, u"", true, u"DSN=ZuTestDsn;UID=u;PWD=right"},
    {"CompleteWithoutAHostCannotShowTheDialog", "login\n", u"DSN=ZuTestDsn", SQL_DRIVER_COMPLETE, true, SQL_ERROR,
     u"IM008", true, nullptr},
    {"PromptWithoutAHostCannotShowTheDialog", "", u"DSN=ZuTestDsn", SQL_DRIVER_PROMPT, true, SQL_ERROR, u"IM008", true,
     nullptr},
    // Without a window the Driver Manager refuses a prompt itself; the driver's own answer is
    // a unit test's.
    {"PromptWithoutAWindowIsRefusedByTheDriverManager", "host-click 1\n", u"DSN=ZuTestDsn", SQL_DRIVER_PROMPT, false,
     SQL_ERROR, u"HY092", false, nullptr},
    {"DriverCompatibilityNeverPrompts", "login\n", u"DSN=ZuTestDsn;UID=u;PWD=p;DRIVERCOMPATIBILITY=1",
     SQL_DRIVER_PROMPT, true, SQL_SUCCESS, u"", false, nullptr},
};
INSTANTIATE_TEST_SUITE_P(Cases, CompletionModes, ::testing::ValuesIn(completionCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- SQLBrowseConnect

TEST_F(Connecting, BrowseAsksLevelByLevelUntilComplete) {
    script("browse\npassword p\n");
    // The '*' marks a keyword that may be left out, so the next call goes on with HOST alone and
    // never gives a port.
    EXPECT_EQ(browse(u"DSN=ZuTestDsn"), SQL_NEED_DATA);
    EXPECT_EQ(output, u"HOST:HostName=?;*PORT:PortNumber=?;");
    EXPECT_EQ(browse(u"HOST=h1"), SQL_NEED_DATA);
    EXPECT_EQ(output, u"UID:Login ID=?;DB:Database={main,test};PWD:Password=?;");
    // While the browse still asks for data, no connection may have been opened.
    EXPECT_EQ(log().find("open;"), std::string::npos) << log();
    EXPECT_EQ(browse(u"UID=u;DB=main;PWD={p}"), SQL_SUCCESS);
    // The final string gathers the values of all three calls under the long keyword names: HOST=h1
    // from the second call comes back as HostName=h1, DB=main from the third as Database=main.
    EXPECT_EQ(output, u"HostName=h1;Database=main;DSN=ZuTestDsn;UID=u;PWD=p;");
    EXPECT_NE(log().find("browse 2;options h1;connect;server h1;open;"), std::string::npos) << log();
    // Connected: the session is over and the connection works.
    SQLHSTMT stmt = nullptr;
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, stmt), SQL_SUCCESS);
}

TEST_F(Connecting, BrowseWithoutKeywordsCompletesAtOnce) {
    script("");
    // Without "browse" in the script there is no level to ask for, so the first call already
    // connects.
    EXPECT_EQ(browse(u"DSN=ZuTestDsn;Host=h"), SQL_SUCCESS);
    EXPECT_EQ(output, u"Host=h;DSN=ZuTestDsn;");
    EXPECT_NE(log().find("server h;open;"), std::string::npos) << log();
}

TEST_F(Connecting, ABrowseThatFailsToConnectEndsWithTheDriversError) {
    script("browse\nrefuse 21\n");
    // Giving the host at once answers the first level only, so the logon level is still asked for.
    // The refusal can show up only in the second call, the one that connects.
    EXPECT_EQ(browse(u"DSN=ZuTestDsn;HOST=h1"), SQL_NEED_DATA);
    EXPECT_EQ(browse(u"UID=u;DB=test;PWD=p"), SQL_ERROR);
    std::vector<Record> r = records();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].state, u"08001");
}

// ---------------------------------------------------------------- the setup library

TEST_F(Connecting, AFileDataSourceIsHandedToTheSetupLibrary) {
    script("");
    // The answer differs from the application's string in its UID, saved instead of u, so the
    // output shows that it came from the setup library and not from the input.
    setenv("ZU_TESTSETUP_ANSWER", "DRIVER={ZuTestDriver};UID=saved", 1);
    // The application sends an OutStrAddr of its own; the checks below make sure that this value
    // is not the one passed on.
    ASSERT_EQ(driverConnect(u"DRIVER={ZuTestDriver};SAVEFILE=/tmp/zu.dsn;UID=u;PWD={p;q};OutStrAddr=0x4141414141414141",
                            SQL_DRIVER_COMPLETE),
              SQL_SUCCESS);
    EXPECT_EQ(output, u"DRIVER={ZuTestDriver};UID=saved");
    std::string setup = readAll(setupLogPath);
    // The driver exports no ConfigDSNW: its setup library (name plus "s") answered.
    ASSERT_EQ(setup.rfind("ConfigDSNW ZuTestDriver;", 0), 0u) << setup;
    std::string attributes = setup.substr(std::string("ConfigDSNW ZuTestDriver;").size());
    // The '|' stands where the attribute list has a NUL. DRIVER has lost its braces on the way,
    // while the password keeps them, since its value holds a ';'.
    const std::string head = "DRIVER=ZuTestDriver|SAVEFILE=/tmp/zu.dsn|UID=u|PWD={p;q}|OutStrAddr=0x";
    ASSERT_EQ(attributes.rfind(head, 0), 0u) << attributes;
    // Only the framework's own address, with every byte of the pointer, then the two NULs.
    std::string digits = attributes.substr(head.size());
    // With 8-byte pointers these are 16 digits plus "||;", 19 characters at least. The check is
    // fatal because substr below throws when the start lies past the end.
    ASSERT_GE(digits.size(), 2 * sizeof(void*) + 3);
    EXPECT_EQ(digits.substr(2 * sizeof(void*)), "||;");
    EXPECT_NE(digits.substr(0, 2 * sizeof(void*)), "4141414141414141");
    // The first character that is no hexadecimal digit must be the one right after the pointer, so
    // its digits are upper case and filled up to the full width.
    EXPECT_EQ(digits.find_first_not_of("0123456789ABCDEF"), 2 * sizeof(void*));
    // No physical connection.
    EXPECT_EQ(log().find("open;"), std::string::npos) << log();
}

TEST_F(Connecting, ARefusedSetupDialogIsNoData) {
    script("");
    setenv("ZU_TESTSETUP_ANSWER", "0", 1);
    // A refusal in the setup library reaches the application as a cancelled dialog does:
    // SQL_NO_DATA, an empty output and nothing opened.
    EXPECT_EQ(driverConnect(u"DRIVER={ZuTestDriver};SAVEFILE=/tmp/zu.dsn", SQL_DRIVER_PROMPT), SQL_NO_DATA);
    EXPECT_EQ(output, u"");
    EXPECT_EQ(log().find("open;"), std::string::npos) << log();
}

// ---------------------------------------------------------------- alternate servers

struct ServerCase {
    const char* name;
    const char* script;
    const char16_t* in;
    SQLRETURN rc;
    std::vector<std::u16string> states;
    const char16_t* firstText; // part of the first record's text; empty for any
    std::vector<std::string> servers; // the hosts tried, in order
};

class AlternateServers : public Connecting, public ::testing::WithParamInterface<ServerCase> {};

TEST_P(AlternateServers, AreTriedInOrder) {
    const ServerCase& c = GetParam();
    script(c.script);
    // Without a prompt, since a prompting connect refuses a list of alternate servers.
    EXPECT_EQ(driverConnect(c.in, SQL_DRIVER_NOPROMPT), c.rc);
    std::vector<Record> r = records();
    std::vector<std::u16string> states;
    for (const Record& record : r) {
        states.push_back(record.state);
    }
    EXPECT_EQ(states, c.states);
    // The guard only avoids reading a record that is not there; a missing one has already failed
    // the comparison of the states.
    if (c.firstText[0] && !r.empty()) {
        EXPECT_TRUE(holds(r[0].message, c.firstText)) << narrow(r[0].message);
    }
    std::vector<std::string> tried;
    for (const std::string& line : logLines("server ")) {
        // Cuts off "server ", which is 7 characters: "server h1" leaves "h1".
        tried.push_back(line.substr(7));
    }
    EXPECT_EQ(tried, c.servers);
}

// "refuse-host" turns away one host, "refuse" every host, and a second number limits how often.
// Refusals 21 and 27 send the loop on, while 46 ends it at the first server with 28000. The retry
// count adds rounds to the first: with one alternate and a count of 1 the hosts are h0, h1, h0,
// h1, and a count of 2 without alternates tries h0 three times. A delay of 0 keeps the rounds from
// waiting. Malformed lists fail before h0 is tried.
const ServerCase serverCases[] = {
    {"PrimaryRefusedTheFirstAlternateAnswers",
     "refuse-host h0 21\n",
     u"DSN=ZuTestDsn;HostName=h0;AlternateServers=(HostName=h1:PortNumber=1, HostName=h2)",
     SQL_SUCCESS_WITH_INFO,
     {u"01000"},
     u"Connected to the alternate server HostName=h1:PortNumber=1.",
     {"h0", "h1"}},
    {"TwoRefusedTheThirdAnswers",
     "refuse-host h0 21\nrefuse-host h1 27\n",
     u"DSN=ZuTestDsn;Host=h0;ASRV=(Host=h1,Host=\"h2 \":DB=x)",
     SQL_SUCCESS_WITH_INFO,
     {u"01000"},
     u"HostName=h2:Database=x",
     {"h0", "h1", "h2"}},
    {"EveryRoundRefusedEndsWith08001",
     "refuse 21\n",
     u"DSN=ZuTestDsn;Host=h0;AlternateServers=(Host=h1);ConnectionRetryCount=1;ConnectionRetryDelay=0",
     SQL_ERROR,
     {u"08001"},
     u"No server of (Host=h1) accepted the connection.",
     {"h0", "h1", "h0", "h1"}},
    {"WithoutAlternatesTheLastRefusalStays",
     "refuse 21\n",
     u"DSN=ZuTestDsn;Host=h0;CRC=2;CRD=0",
     SQL_ERROR,
     {u"08001"},
     u"",
     {"h0", "h0", "h0"}},
    {"ARetryAfterOneRefusalConnects",
     "refuse 27 1\n",
     u"DSN=ZuTestDsn;Host=h0;CRC=1;CRD=0",
     SQL_SUCCESS,
     {},
     u"",
     {"h0", "h0"}},
    {"AnotherErrorEndsTheLoopAtOnce",
     "refuse 46\n",
     u"DSN=ZuTestDsn;Host=h0;AlternateServers=(Host=h1)",
     SQL_ERROR,
     {u"28000"},
     u"",
     {"h0"}},
    {"AnEntryWithoutHostName",
     "",
     u"DSN=ZuTestDsn;Host=h0;AlternateServers=(Host=h1,PortNumber=2)",
     SQL_ERROR,
     {u"HY000"},
     u"lacks the required keyword HostName",
     {}},
    {"AnUnknownKeyword",
     "",
     u"DSN=ZuTestDsn;Host=h0;AlternateServers=(Host=h1:Colour=red)",
     SQL_ERROR,
     {u"HY000"},
     u"unknown keyword Colour",
     {}},
    {"AKeywordTwice",
     "",
     u"DSN=ZuTestDsn;Host=h0;AlternateServers=(Host=h1:HostName=h2)",
     SQL_ERROR,
     {u"HY000"},
     u"gives the keyword HostName more than once",
     {}},
    {"ASyntaxError",
     "",
     u"DSN=ZuTestDsn;Host=h0;AlternateServers=Host=h1",
     SQL_ERROR,
     {u"HY000"},
     u"Syntax error in AlternateServers at: Host=h1",
     {}},
};
INSTANTIATE_TEST_SUITE_P(Cases, AlternateServers, ::testing::ValuesIn(serverCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The output string names the server that answered.
TEST_F(Connecting, TheOutputNamesTheAlternateServerUsed) {
    script("refuse-host h0 21\n");
    ASSERT_EQ(driverConnect(u"DSN=ZuTestDsn;Host=h0;AlternateServers=(HostName=h1:Port=9)", SQL_DRIVER_NOPROMPT),
              SQL_SUCCESS_WITH_INFO);
    // The refused h0 is gone from the output. The server that answered stands at the end under the
    // long keyword names, Port=9 as PortNumber=9, while the list itself stays as it was written.
    EXPECT_EQ(output, u"DSN=ZuTestDsn;AlternateServers=(HostName=h1:Port=9);HostName=h1;PortNumber=9");
}

TEST_F(Connecting, APromptingConnectRefusesAlternateServers) {
    script("");
    // The script asks for no login and refuses no server, so the mode together with the list is
    // enough for the error, and it has to come before anything is opened.
    EXPECT_EQ(driverConnect(u"DSN=ZuTestDsn;Host=h0;AlternateServers=(Host=h1)", SQL_DRIVER_COMPLETE), SQL_ERROR);
    std::vector<Record> r = records();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_TRUE(holds(r[0].message, u"cannot use AlternateServers")) << narrow(r[0].message);
    EXPECT_EQ(log().find("open;"), std::string::npos) << log();
}

} // namespace
