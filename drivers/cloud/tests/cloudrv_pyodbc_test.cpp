// libcloudrv.so under the unixODBC Driver Manager, driven by pyodbc programs, DBD::ODBC
// programs and the Driver Manager's own calls, against the stand-in engine in the program's
// Java VM and over TCP to an engine server the test starts on loopback: every SQL type
// round-tripped as parameter and column, timestamp fractions kept or their cut said,
// fetchmany across the engine's fetch blocks, cursor.description, and
// what a connect checks: the options of a running VM, a user id that tries to carry
// properties, and the disconnect of a connection that reached the engine or did not.
#include "engineserver.h"

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string workDirectory() {
    static std::string directory = [] {
        char pattern[] = "/tmp/zucloudpyXXXXXX";
        return std::string(mkdtemp(pattern) ? pattern : "/tmp");
    }();
    return directory;
}

// Runs a program with its interpreter and gives back what it printed (standard error too); a
// program that hangs fails its case instead of the run, and one that fails says so.
std::string runProgram(const std::string& interpreter, const std::string& path) {
    std::string output;
    FILE* pipe = popen(("timeout 120 " + interpreter + " " + path + " 2>&1").c_str(), "r");
    EXPECT_NE(pipe, nullptr) << interpreter << " " << path;
    if (!pipe) {
        return output;
    }
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe)) {
        output += buffer;
    }
    EXPECT_EQ(pclose(pipe), 0) << output;
    return output;
}

std::vector<std::string> linesOf(const std::string& text, const std::string& prefix) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string line = text.substr(at, end - at);
        if (line.rfind(prefix, 0) == 0) {
            out.push_back(line.substr(prefix.size()));
        }
        at = end + 1;
    }
    return out;
}

enum class Transport { InProcess, Tcp };

class Pyodbc : public ::testing::TestWithParam<Transport> {
protected:
    static void TearDownTestSuite() { std::filesystem::remove_all(workDirectory()); }
    void TearDown() override { server.stop(); }
    bool tcp() const { return GetParam() == Transport::Tcp; }
    std::string engineLog() const { return workDirectory() + (tcp() ? "/server.log" : "/inprocess.log"); }
    std::string connectionString(const std::string& options = "") {
        std::string text = "DRIVER={ZuCloudDriver};UID=tester;PWD=pw;" + options;
        if (tcp()) {
            int port = server.port(engineLog());
            EXPECT_NE(port, 0);
            text += "SEM=1;SHN=127.0.0.1;SPN=" + std::to_string(port) + ";";
        } else {
            text += "JVMArgs=-Xmx128m -XX:TieredStopAtLevel=1 -Dsforce.engine.log=" + engineLog() + ";";
        }
        return text;
    }
    // Runs the program after a connect with the options; its output, which ends in "done"
    // when the program ran to its end.
    std::string run(const std::string& options, const std::string& program) {
        std::string path = workDirectory() + "/program.py";
        std::ofstream(path) << "import datetime, decimal, pyodbc\n"
                               "c = pyodbc.connect(r'''"
                            << connectionString(options)
                            << "''', autocommit=True)\n"
                               "cur = c.cursor()\n"
                            << program << "cur.close()\nc.close()\nprint('done')\n";
        std::string output = runProgram(ZU_PYTHON3, path);
        EXPECT_NE(output.find("\ndone\n"), std::string::npos) << output;
        return output;
    }
    EngineServer server;
};

std::string transportName(const ::testing::TestParamInfo<Transport>& info) {
    return info.param == Transport::Tcp ? "Tcp" : "InProcess";
}
INSTANTIATE_TEST_SUITE_P(Engine, Pyodbc, ::testing::Values(Transport::InProcess, Transport::Tcp), transportName);

// Each type of the cloud type table as a parameter and back as a column; the engine's own
// names for the long types too. A value is compared in Python, where the program also says
// how the column was described.
TEST_P(Pyodbc, EveryTypeRoundTrips) {
    struct Case {
        const char* declared;
        const char* value; // a Python expression
        const char* expected; // what comes back, when not the value
        const char* typeCode; // cursor.description's type code
    } cases[] = {
        {"INTEGER", "-2147483648", nullptr, "int"},
        {"SMALLINT", "-32768", nullptr, "int"},
        {"TINYINT", "127", nullptr, "int"},
        {"BIGINT", "9000000000123", nullptr, "int"},
        {"DOUBLE", "2.5e-300", nullptr, "float"},
        {"REAL", "1.5", nullptr, "float"},
        {"FLOAT", "-0.125", nullptr, "float"},
        {"DECIMAL(20,4)", "decimal.Decimal('-128.5000')", nullptr, "Decimal"},
        // pyodbc sends a decimal as text: all 38 digits may stand before the point.
        {"NUMERIC(38,0)", "decimal.Decimal('-12345678901234567890123456789012345678')", nullptr, "Decimal"},
        {"DECIMAL(38,18)", "decimal.Decimal('12345678901234567890.123456789012345678')", nullptr, "Decimal"},
        {"DECIMAL(10,4)", "decimal.Decimal('0.0012')", nullptr, "Decimal"},
        {"CHAR(5)", "'ab'", "'ab   '", "str"},
        {"VARCHAR(40)", "'Gr\\u00fc\\u00dfe \\u20ac \\U0001F600'", nullptr, "str"},
        {"LONGVARCHAR", "'long \\u20ac ' * 3000", nullptr, "str"},
        {"CLOB(100000)", "'clob \\u00e9 ' * 5000", nullptr, "str"},
        {"BINARY(3)", "b'\\x00\\x01\\xff'", nullptr, "bytearray"},
        {"VARBINARY(10)", "b'\\x0a\\x00'", nullptr, "bytearray"},
        {"LONGVARBINARY", "bytes(range(256)) * 40", nullptr, "bytearray"},
        {"BLOB(100000)", "bytes(range(255, -1, -1)) * 50", nullptr, "bytearray"},
        {"BOOLEAN", "True", nullptr, "bool"},
        {"BIT", "False", nullptr, "bool"},
        {"DATE", "datetime.date(2026, 12, 27)", nullptr, "date"},
        {"TIME", "datetime.time(13, 14, 15)", nullptr, "time"},
        // pyodbc takes the precision of its timestamp parameters from SQLGetTypeInfo, which
        // the driver does not offer yet: without it the parameter has no fraction digits.
        {"TIMESTAMP", "datetime.datetime(2026, 12, 27, 13, 14, 15, 123456)",
         "datetime.datetime(2026, 12, 27, 13, 14, 15)", "datetime"},
        {"TIMESTAMP(0)", "datetime.datetime(1999, 12, 31, 23, 59, 58)", nullptr, "datetime"},
    };
    // One statement per value: pyodbc's plain executemany binds each set anew, and a DECIMAL
    // parameter whose precision differs from the prepared one is refused (message 6000).
    std::string program = "cases = [\n";
    for (const Case& k : cases) {
        program +=
            std::string("    ('") + k.declared + "', " + k.value + ", " + (k.expected ? k.expected : k.value) + "),\n";
    }
    program += "]\n"
               "for i, (declared, value, expected) in enumerate(cases):\n"
               "    table = 'T%d' % i\n"
               "    try:\n"
               "        cur.execute('CREATE TABLE %s (ID INTEGER, V %s)' % (table, declared))\n"
               "    except pyodbc.Error as e:\n"
               "        print('refused %s: %s' % (declared, e))\n"
               "        continue\n"
               "    cur.execute('INSERT INTO %s VALUES (?, ?)' % table, i, value)\n"
               // pyodbc binds None with the described type and a size of 1.
               "    try:\n"
               "        cur.execute('INSERT INTO %s VALUES (?, ?)' % table, -i, None)\n"
               "    except pyodbc.Error as e:\n"
               "        print('null refused %s: %s' % (declared, e.args[1]))\n"
               "        cur.execute('INSERT INTO %s (ID) VALUES (?)' % table, -i)\n"
               "    rows = cur.execute('SELECT V, ID FROM %s ORDER BY ID DESC' % table).fetchall()\n"
               "    got = rows[0][0]\n"
               "    same = got == expected and type(got) == type(expected) or "
               "(isinstance(got, bytearray) and bytes(got) == expected)\n"
               "    print('type %s %s %s %s' % (declared, 'same' if same else 'differs: %r' % (got,),\n"
               "          cur.description[0][1].__name__, 'null' if rows[1][0] is None else repr(rows[1][0])))\n";
    std::string output = run("TSTFS=0;", program);
    auto lines = linesOf(output, "type ");
    std::vector<std::string> expected;
    for (const Case& k : cases) {
        expected.push_back(std::string(k.declared) + " same " + k.typeCode + " null");
    }
    EXPECT_EQ(lines, expected) << output;
    EXPECT_TRUE(linesOf(output, "refused ").empty()) << output;
    // pyodbc binds a NULL with size 1, no valid timestamp precision: a NULL is taken anyway.
    EXPECT_TRUE(linesOf(output, "null refused ").empty()) << output;
}

// fetchmany over 250 rows with a fetch size of 100: three blocks, the last short, so two
// fetch requests after the execution, asking for 100 rows each.
TEST_P(Pyodbc, FetchmanyAcrossEngineBlocks) {
    std::string program =
        "cur.execute('CREATE TABLE R (ID INTEGER PRIMARY KEY, TAG VARCHAR(12), AMOUNT DECIMAL(12,2))')\n"
        // One parameter array: the decimals all have the precision of the column.
        "cur.fast_executemany = True\n"
        "cur.executemany('INSERT INTO R VALUES (?, ?, ?)',\n"
        "                [(i, 'row%d' % i, decimal.Decimal(i) / 4) for i in range(1, 251)])\n"
        "cur.fast_executemany = False\n"
        "cur.execute('SELECT ID, TAG, AMOUNT FROM R ORDER BY ID')\n"
        "seen = []\n"
        "while True:\n"
        "    rows = cur.fetchmany(60)\n"
        "    if not rows:\n"
        "        break\n"
        "    print('batch', len(rows))\n"
        "    seen += rows\n"
        "bad = [r for n, r in enumerate(seen, 1)\n"
        "       if r[0] != n or r[1] != 'row%d' % n or r[2] != decimal.Decimal(n) / 4]\n"
        "print('rows', len(seen), 'wrong', len(bad), bad[:3])\n";
    std::size_t before = engineLogLines(engineLog(), "mode=12 ").size();
    std::string output = run("FetchSize=100;", program);
    EXPECT_EQ(linesOf(output, "batch "), (std::vector<std::string>{"60", "60", "60", "60", "10"})) << output;
    EXPECT_EQ(linesOf(output, "rows "), (std::vector<std::string>{"250 wrong 0 []"})) << output;
    auto fetches = engineLogLines(engineLog(), "mode=12 ");
    ASSERT_EQ(fetches.size(), before + 2) << output;
    for (std::size_t i = before; i < fetches.size(); ++i) {
        EXPECT_NE(fetches[i].find("rowsWanted=100"), std::string::npos) << fetches[i];
    }
}

TEST_P(Pyodbc, CursorDescription) {
    std::string program = "cur.execute('CREATE TABLE D (ID INTEGER NOT NULL, NAME VARCHAR(30), AMOUNT DECIMAL(12,3),"
                          " MADE TIMESTAMP(3), DAY DATE, OK BOOLEAN, DATA VARBINARY(16), NOTE CLOB(2000))')\n"
                          "cur.execute('SELECT ID, NAME AS LABEL, AMOUNT, MADE, DAY, OK, DATA, NOTE FROM D')\n"
                          "for d in cur.description:\n"
                          "    print('column', d[0], d[1].__name__, d[3], d[4], d[5], d[6])\n"
                          "print('rows', cur.fetchall())\n"
                          "cur.execute('INSERT INTO D (ID) VALUES (1)')\n"
                          "print('after change', cur.description, cur.rowcount)\n";
    std::string output = run("", program);
    EXPECT_EQ(linesOf(output, "column "), (std::vector<std::string>{
                                              "ID int 10 10 0 False",
                                              "LABEL str 30 30 0 True",
                                              "AMOUNT Decimal 12 12 3 True",
                                              "MADE datetime 23 23 3 True",
                                              "DAY date 10 10 0 True",
                                              "OK bool 1 1 0 True",
                                              "DATA bytearray 16 16 0 True",
                                              "NOTE str 2000 2000 0 True",
                                          }))
        << output;
    EXPECT_EQ(linesOf(output, "rows "), (std::vector<std::string>{"[]"})) << output;
    EXPECT_EQ(linesOf(output, "after change "), (std::vector<std::string>{"None 1"})) << output;
}

// Timestamps of 0, 3, 6 and 9 fraction digits into a TIMESTAMP(9) column, with the option
// that drops fractions on and off: what is stored (read as text), what comes back, and that
// every dropped fraction says 01S07 in cursor.messages. pyodbc says nothing of a fetch's
// warnings (the Driver Manager test checks those), and cuts a datetime's microseconds itself
// before it binds it while the driver offers no SQLGetTypeInfo: the datetime rows say so.
TEST_P(Pyodbc, TimestampFractionsAreKeptOrTheirCutIsSaid) {
    struct Case {
        const char* name;
        const char* options;
        std::vector<std::string> inserts; // what each insert said
        std::vector<std::string> rows; // each row: the fetched microseconds and the stored text
    } cases[] = {
        {"Truncating",
         "",
         {"0 quiet", "3 01S07", "6 01S07", "9 01S07", "datetime quiet", "kept quiet"},
         {"0 0 2024-01-02 03:04:05.000000000", "3 0 2024-01-02 03:04:05.000000000", "6 0 2024-01-02 03:04:05.000000000",
          "9 0 2024-01-02 03:04:05.000000000", "datetime 0 2024-01-02 03:04:05.000000000",
          "kept 0 2024-01-02 03:04:05.123456789"}},
        {"Keeping",
         "TSTFS=0;",
         {"0 quiet", "3 quiet", "6 quiet", "9 quiet", "datetime quiet", "kept quiet"},
         {"0 0 2024-01-02 03:04:05.000000000", "3 123000 2024-01-02 03:04:05.123000000",
          "6 123456 2024-01-02 03:04:05.123456000", "9 123456 2024-01-02 03:04:05.123456789",
          "datetime 0 2024-01-02 03:04:05.000000000", "kept 123456 2024-01-02 03:04:05.123456789"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::string table = std::string("PF_") + k.name;
        std::string program =
            "cur.execute('CREATE TABLE " + table + " (K INTEGER, NAME VARCHAR(10), V TIMESTAMP(9))')\n"
            "keeping = pyodbc.connect(r'''" + connectionString("TSTFS=0;") + "''', autocommit=True).cursor()\n"
            "stamp = '2024-01-02 03:04:05'\n"
            "values = [(cur, '0', stamp), (cur, '3', stamp + '.123'), (cur, '6', stamp + '.123456'),\n"
            "          (cur, '9', stamp + '.123456789'),\n"
            "          (cur, 'datetime', datetime.datetime(2024, 1, 2, 3, 4, 5, 123456)),\n"
            // Written whole, to be fetched through the connection under test.
            "          (keeping, 'kept', stamp + '.123456789')]\n"
            "for n, (writer, name, value) in enumerate(values):\n"
            "    writer.execute('INSERT INTO " + table + " VALUES (?, ?, ?)', n, name, value)\n"
            "    print('insert', name, ' '.join(m[0][1:6] for m in writer.messages) or 'quiet')\n"
            "for name, v, text in cur.execute('SELECT NAME, V, CAST(V AS VARCHAR(40)) FROM " + table +
            " ORDER BY K'):\n"
            "    print('row', name, v.microsecond, text)\n"
            "keeping.connection.close()\n";
        std::string output = run(k.options, program);
        EXPECT_EQ(linesOf(output, "insert "), k.inserts) << output;
        EXPECT_EQ(linesOf(output, "row "), k.rows) << output;
    }
}

// The same engine driven by Perl programs through DBI and DBD::ODBC, which binds each value as
// text with the type, size and digits that SQLDescribeParam and its own rules give.
class DbdOdbc : public Pyodbc {
protected:
    // Runs the program with $dbh connected with the options; its output, which ends in "done"
    // when the program ran to its end.
    std::string runPerl(const std::string& options, const std::string& program) {
        std::string path = workDirectory() + "/program.pl";
        std::ofstream(path) << "use strict;\nuse warnings;\nuse DBI;\n"
                               "my $dbh = DBI->connect(q{dbi:ODBC:"
                            << connectionString(options)
                            << "}, '', '', {RaiseError => 1, PrintError => 0, AutoCommit => 1});\n"
                            << program << "$dbh->disconnect;\nprint \"done\\n\";\n";
        std::string output = runProgram(ZU_PERL, path);
        EXPECT_NE(output.find("\ndone\n"), std::string::npos) << output;
        return output;
    }
};

INSTANTIATE_TEST_SUITE_P(Engine, DbdOdbc, ::testing::Values(Transport::InProcess, Transport::Tcp), transportName);

// DBD::ODBC binds a timestamp's text with the size 23 whatever its digits; each of 0, 3, 6 and
// 9 fraction digits goes into a TIMESTAMP(9) and a TIMESTAMP (of six) column, with the option
// that drops fractions on and off. What each insert said (its state: 01S07 for every dropped
// fraction, the one the six-digit column drops too), what each column returns and what it
// stores. DBD::ODBC keeps a fetch's warnings to itself (the Driver Manager test checks those).
TEST_P(DbdOdbc, TimestampTextParametersKeepTheirFractionOrSayItsCut) {
    struct Case {
        const char* name;
        const char* options;
        std::vector<std::string> inserts;
        std::vector<std::string> rows; // each row: both columns fetched, then both as stored
    } cases[] = {
        {"Truncating",
         "",
         {"0 quiet", "3 01S07", "6 01S07", "9 01S07", "kept 01S07"},
         {"0 05.000000000 05.000000 05.000000000 05.000000", "3 05.000000000 05.000000 05.000000000 05.000000",
          "6 05.000000000 05.000000 05.000000000 05.000000", "9 05.000000000 05.000000 05.000000000 05.000000",
          "kept 05.000000000 05.000000 05.123456789 05.123456"}},
        {"Keeping",
         "TSTFS=0;",
         {"0 quiet", "3 quiet", "6 quiet", "9 01S07", "kept 01S07"},
         {"0 05.000000000 05.000000 05.000000000 05.000000", "3 05.123000000 05.123000 05.123000000 05.123000",
          "6 05.123456000 05.123456 05.123456000 05.123456", "9 05.123456789 05.123456 05.123456789 05.123456",
          "kept 05.123456789 05.123456 05.123456789 05.123456"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::string table = std::string("DF_") + k.name;
        std::string program =
            "my $keeping = DBI->connect(q{dbi:ODBC:" + connectionString("TSTFS=0;") +
            "}, '', '', {RaiseError => 1, PrintError => 0, AutoCommit => 1});\n"
            "$dbh->do('CREATE TABLE " + table + " (K INTEGER, NAME VARCHAR(10), V9 TIMESTAMP(9), V6 TIMESTAMP)');\n"
            "my $stamp = '2024-01-02 03:04:05';\n"
            "my @values = ([$dbh, '0', $stamp], [$dbh, '3', \"$stamp.123\"], [$dbh, '6', \"$stamp.123456\"],\n"
            "              [$dbh, '9', \"$stamp.123456789\"], [$keeping, 'kept', \"$stamp.123456789\"]);\n"
            "my $n = 0;\n"
            "for my $v (@values) {\n"
            "    my ($h, $name, $text) = @$v;\n"
            "    my $s = $h->prepare('INSERT INTO " + table + " VALUES (?, ?, ?, ?)');\n"
            "    $s->execute($n++, $name, $text, $text);\n"
            "    print 'insert ', $name, ' ', ($s->state || 'quiet'), \"\\n\";\n"
            "}\n"
            "my $rows = $dbh->selectall_arrayref('SELECT NAME, V9, V6, CAST(V9 AS VARCHAR(40)), CAST(V6 AS VARCHAR(40))"
            " FROM " + table + " ORDER BY K');\n"
            // The seconds and what follows them.
            "print 'row ', join(' ', shift @$_, map { substr($_, 17) } @$_), \"\\n\" for @$rows;\n"
            "$keeping->disconnect;\n";
        std::string output = runPerl(k.options, program);
        EXPECT_EQ(linesOf(output, "insert "), k.inserts) << output;
        EXPECT_EQ(linesOf(output, "row "), k.rows) << output;
    }
}

// ---------------------------------------------------------------- what a connect checks

std::basic_string<SQLWCHAR> wide(const std::string& text) { return {text.begin(), text.end()}; }

std::string narrow(const SQLWCHAR* text) {
    std::string out;
    for (; text && *text; ++text) {
        out += *text < 0x80 ? char(*text) : '?';
    }
    return out;
}

class Session {
public:
    Session() {
        EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
        EXPECT_EQ(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQLLEN(SQL_OV_ODBC3)), 0),
                  SQL_SUCCESS);
        EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
    }
    ~Session() {
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
    }
    SQLRETURN connect(const std::string& text) {
        auto in = wide(text);
        SQLWCHAR out[1024] = {};
        SQLSMALLINT length = 0;
        return SQLDriverConnectW(dbc, nullptr, in.data(), SQL_NTS, out, 1024, &length, SQL_DRIVER_NOPROMPT);
    }
    // The records as "[state] text" lines.
    std::string records() {
        std::string out;
        for (SQLSMALLINT i = 1;; ++i) {
            SQLWCHAR state[6] = {}, message[1024] = {};
            SQLINTEGER native = 0;
            SQLSMALLINT length = 0;
            if (!SQL_SUCCEEDED(SQLGetDiagRecW(SQL_HANDLE_DBC, dbc, i, state, &native, message, 1024, &length))) {
                return out;
            }
            out += "[" + narrow(state) + "] " + narrow(message) + "\n";
        }
    }
    std::string infoText(SQLUSMALLINT type) {
        SQLWCHAR buffer[256] = {};
        SQLSMALLINT length = 0;
        EXPECT_EQ(SQLGetInfoW(dbc, type, buffer, sizeof buffer, &length), SQL_SUCCESS) << type;
        return narrow(buffer);
    }
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
};

class CloudConnect : public ::testing::Test {
protected:
    static void TearDownTestSuite() { std::filesystem::remove_all(workDirectory()); }
    void TearDown() override { server.stop(); }
    std::string serverLog() { return workDirectory() + "/connect-server.log"; }
    std::string tcpOptions() {
        int port = server.port(serverLog());
        EXPECT_NE(port, 0);
        return "SEM=1;SHN=127.0.0.1;SPN=" + std::to_string(port) + ";";
    }
    EngineServer server;
};

// A second in-process connection that wants other VM options than the running VM's: refused
// with 1260, or let through with the same message as a warning when CheckJVMChanged is 2.
TEST_F(CloudConnect, OtherOptionsOfTheRunningVm) {
    static void* const resident = dlopen(ZU_CLOUDRV, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(resident, nullptr) << dlerror();
    const std::string base = "DRIVER={ZuCloudDriver};UID=tester;PWD=pw;JVMArgs=-Xmx128m -XX:TieredStopAtLevel=1";
    Session first;
    ASSERT_EQ(first.connect(base + ";"), SQL_SUCCESS) << first.records();
    const std::string changed = "The running Java VM was started with other options. Wanted: {JVMArgs=-Xmx96m";
    struct Case {
        const char* check;
        SQLRETURN rc;
        const char* state;
    } cases[] = {{"", SQL_ERROR, "[HY000] "},
                 {"CheckJVMChanged=1;", SQL_ERROR, "[HY000] "},
                 {"CheckJVMChanged=2;", SQL_SUCCESS_WITH_INFO, "[01000] "}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.check);
        Session other;
        EXPECT_EQ(other.connect("DRIVER={ZuCloudDriver};UID=tester;PWD=pw;JVMArgs=-Xmx96m;" + std::string(k.check)),
                  k.rc);
        std::string records = other.records();
        EXPECT_NE(records.find(changed), std::string::npos) << records;
        EXPECT_NE(records.find("Running: {JVMArgs=-Xmx128m -XX:TieredStopAtLevel=1"), std::string::npos) << records;
        EXPECT_EQ(records.rfind(k.state, 0), 0u) << records;
        if (k.rc == SQL_SUCCESS_WITH_INFO) {
            EXPECT_EQ(SQLDisconnect(other.dbc), SQL_SUCCESS);
        }
    }
    // No check at all.
    Session unchecked;
    EXPECT_EQ(unchecked.connect("DRIVER={ZuCloudDriver};UID=tester;PWD=pw;JVMArgs=-Xmx96m;CheckJVMChanged=0;"),
              SQL_SUCCESS)
        << unchecked.records();
    EXPECT_EQ(SQLDisconnect(unchecked.dbc), SQL_SUCCESS);
    EXPECT_EQ(SQLDisconnect(first.dbc), SQL_SUCCESS);
}

// A user id holding properties of the engine's property text stays one value: the database
// is still the one named after the cloud user.
TEST_F(CloudConnect, UserIdCannotChangeTheDatabase) {
    std::string tcp = tcpOptions();
    for (const char* uid : {"{u;database=x}", "{u;database=x;shutdown=true}"}) {
        SCOPED_TRACE(uid);
        Session s;
        ASSERT_EQ(s.connect("DRIVER={ZuCloudDriver};" + tcp + "UID=" + uid + ";PWD=pw;"), SQL_SUCCESS) << s.records();
        EXPECT_NE(s.infoText(SQL_DATABASE_NAME), "x");
        auto sent = engineLogLines(serverLog(), "mode=17 ");
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.back().find(" database=x "), std::string::npos) << sent.back();
        EXPECT_EQ(SQLDisconnect(s.dbc), SQL_SUCCESS);
    }
    // A quote that would end the quoted user id is refused.
    Session quoted;
    EXPECT_EQ(quoted.connect("DRIVER={ZuCloudDriver};" + tcp + "UID={u\";database=x;\"};PWD=pw;"), SQL_ERROR);
    EXPECT_NE(quoted.records().find("the value of UID may not hold a double quote character"), std::string::npos)
        << quoted.records();
    // A sibling connection finds its tables where it left them: no engine was shut down.
    Session a;
    ASSERT_EQ(a.connect("DRIVER={ZuCloudDriver};" + tcp + "UID=u;PWD=pw;"), SQL_SUCCESS) << a.records();
    EXPECT_EQ(a.infoText(SQL_DATABASE_NAME), "u");
    EXPECT_EQ(SQLDisconnect(a.dbc), SQL_SUCCESS);
}

// The disconnect request goes to the engine once for a connection that reached it (also when
// its connect failed after the engine took it: the session would stay open in the engine),
// and never for one whose connect failed before the engine acknowledged it.
TEST_F(CloudConnect, DisconnectOnlyWhenConnected) {
    std::string tcp = tcpOptions();
    std::size_t disconnects = engineLogLines(serverLog(), "mode=18 ").size();
    {
        Session s;
        ASSERT_EQ(s.connect("DRIVER={ZuCloudDriver};" + tcp + "UID=tester;PWD=pw;"), SQL_SUCCESS) << s.records();
        EXPECT_EQ(SQLDisconnect(s.dbc), SQL_SUCCESS);
        EXPECT_EQ(engineLogLines(serverLog(), "mode=18 ").size(), disconnects + 1);
        // Not connected any more: refused without a word to the engine.
        EXPECT_EQ(SQLDisconnect(s.dbc), SQL_ERROR);
        EXPECT_EQ(engineLogLines(serverLog(), "mode=18 ").size(), disconnects + 1);
    }
    {
        // Reached the engine, then failed: the failed connect ends the engine's session, and
        // the connection never counted as open, so SQLDisconnect sends nothing more.
        std::size_t connects = engineLogLines(serverLog(), "mode=17 ").size();
        Session s;
        EXPECT_EQ(s.connect("DRIVER={ZuCloudDriver};" + tcp + "UID=tester;PWD=pw;InitializationString=NO SUCH SQL;"),
                  SQL_ERROR);
        EXPECT_NE(s.records().find("The initialization SQL failed: NO SUCH SQL"), std::string::npos) << s.records();
        EXPECT_EQ(engineLogLines(serverLog(), "mode=17 ").size(), connects + 1);
        EXPECT_EQ(engineLogLines(serverLog(), "mode=18 ").size(), disconnects + 2);
        EXPECT_EQ(SQLDisconnect(s.dbc), SQL_ERROR);
        EXPECT_EQ(engineLogLines(serverLog(), "mode=18 ").size(), disconnects + 2);
    }
    {
        // No engine on the port: the connect fails and nothing is sent.
        int port = server.port(serverLog());
        server.stop();
        Session s;
        EXPECT_EQ(
            s.connect("DRIVER={ZuCloudDriver};SEM=1;SHN=127.0.0.1;SPN=" + std::to_string(port) + ";UID=tester;PWD=pw;"),
            SQL_ERROR);
        EXPECT_FALSE(s.records().empty());
        EXPECT_EQ(SQLDisconnect(s.dbc), SQL_ERROR);
    }
}

} // namespace

// pyodbc binds every value with its own type, precision and scale, and executes the same text
// again without preparing it anew: each loop rebinds one prepared INSERT between executions.
TEST_P(Pyodbc, APreparedStatementTakesParametersBoundAnew) {
    std::string program =
        "D = decimal.Decimal\n"
        "cur.execute('CREATE TABLE B (K INTEGER, D DECIMAL(12,3), I BIGINT)')\n"
        "loops = [('decimals', 'D', [D('1.5'), D('12.25'), D('-1234.125')]),\n"
        "         ('int then None', 'I', [1, None]),\n"
        "         ('None then int', 'I', [None, 7]),\n"
        "         ('int then 2**40', 'I', [3, 2**40])]\n"
        "k = 0\n"
        "for name, column, values in loops:\n"
        "    for v in values:\n"
        "        k += 1\n"
        "        cur.execute('INSERT INTO B (K, %s) VALUES (?, ?)' % column, k, v)\n"
        "cur.executemany('INSERT INTO B (K, D) VALUES (?, ?)', [(100, D('1.5')), (101, D('100.25')), (102, D('3'))])\n"
        "for row in cur.execute('SELECT K, D, I FROM B ORDER BY K').fetchall():\n"
        "    print('row', row[0], row[1], row[2])\n";
    std::string output = run("", program);
    EXPECT_EQ(linesOf(output, "row "),
              (std::vector<std::string>{"1 1.500 None", "2 12.250 None", "3 -1234.125 None", "4 None 1",
                                        "5 None None", "6 None None", "7 None 7", "8 None 3",
                                        "9 None 1099511627776", "100 1.500 None", "101 100.250 None",
                                        "102 3.000 None"}))
        << output;
}

// A Java VM that cannot start must not end the application's process: options the driver can
// tell are fatal are refused before the VM is tried, a VM that gives up while it starts is a
// diagnostic with what it printed, and a later connect of the process says why no VM comes.
TEST(PyodbcJvm, AVmThatCannotStartIsADiagnosticNotTheEndOfTheProcess) {
    std::string path = workDirectory() + "/jvmargs.py";
    std::ofstream(path) << "import pyodbc\n"
                           "for args in ['-Xmx1k', '-XX:+UseG1GC -XX:+UseSerialGC', '-Xmx64m']:\n"
                           "    try:\n"
                           "        pyodbc.connect('DRIVER={ZuCloudDriver};UID=tester;PWD=pw;JVMArgs=' + args + ';',\n"
                           "                       autocommit=True, ansi=True)\n"
                           "        print('connected', args)\n"
                           "    except pyodbc.Error as e:\n"
                           "        print('refused', e.args[0], e.args[1])\n"
                           "print('survived')\n";
    std::string output = runProgram(ZU_PYTHON3, path);
    std::vector<std::string> refused = linesOf(output, "refused ");
    ASSERT_EQ(refused.size(), 3u) << output;
    EXPECT_NE(refused[0].find("HY000"), std::string::npos) << refused[0];
    EXPECT_NE(refused[0].find("JVMArgs option -Xmx1k: a heap needs at least 8m"), std::string::npos) << refused[0];
    EXPECT_NE(refused[1].find("The Java VM could not start"), std::string::npos) << refused[1];
    EXPECT_NE(refused[1].find("Multiple garbage collectors selected"), std::string::npos) << refused[1];
    EXPECT_NE(refused[2].find("failed to start earlier"), std::string::npos) << refused[2];
    EXPECT_NE(output.find("\nsurvived\n"), std::string::npos) << output;
}

// What SQLEndTran answers is what happened: each transaction mode, with the engine's own
// mode in ConfigOptions agreeing or not, committed and rolled back, checked through a second
// connection that connects while the first holds its transaction open. The commit-only mode
// cannot take the second row back: it is committed after the refused rollback.
struct TransactionCase {
    const char* name;
    const char* options;
    std::vector<std::string> results; // each line begins so; a refusal's line holds the text
};

const TransactionCase transactionCases[] = {
    {"NoTransactions", "TM=0;", {"refused HYC00", "TransactionMode=1 or 2 turns them on"}},
    {"CommitOnly", "TM=1;", {"commit 1", "rollback HYC00", "seen 1"}},
    {"CommitAndRollBack", "TM=2;", {"commit 1", "rollback done", "seen 0"}},
    {"EngineModeAgrees", "TM=2;ConfigOptions={TransactionMode=2};", {"commit 1", "rollback done", "seen 0"}},
    {"EngineModeAloneIsRefused", "ConfigOptions={TransactionMode=2};",
     {"refused HY000", "TransactionMode=0 and the TransactionMode of ConfigOptions (2) disagree"}},
    {"EngineModeDisagrees", "TM=1;ConfigOptions={TransactionMode=2};",
     {"refused HY000", "TransactionMode=1 and the TransactionMode of ConfigOptions (2) disagree"}},
};

class PyodbcTransactions : public Pyodbc {};

TEST_P(PyodbcTransactions, EndTranAnswersWhatHappened) {
    for (const TransactionCase& k : transactionCases) {
        SCOPED_TRACE(k.name);
        std::string table = std::string("TX_") + k.name;
        std::string program =
            "import time\n"
            "try:\n"
            "    t = pyodbc.connect(r'''" + connectionString(k.options) + "''', autocommit=False)\n"
            "except pyodbc.Error as e:\n"
            "    print('result refused', e.args[0], e.args[1])\n"
            "    t = None\n"
            "if t:\n"
            "    cur.execute('CREATE TABLE " + table + " (K INTEGER)')\n"
            "    w = t.cursor()\n"
            "    w.execute('INSERT INTO " + table + " VALUES (1)')\n"
            "    t.commit()\n"
            "    print('result commit', cur.execute('SELECT COUNT(*) FROM " + table + "').fetchone()[0])\n"
            "    w.execute('INSERT INTO " + table + " VALUES (2)')\n"
            "    start = time.monotonic()\n"
            "    other = pyodbc.connect(r'''" + connectionString() + "''', autocommit=True, timeout=5)\n"
            "    print('connect took %.3f' % (time.monotonic() - start))\n"
            "    try:\n"
            "        t.rollback()\n"
            "        print('result rollback done')\n"
            "    except pyodbc.Error as e:\n"
            "        print('result rollback', e.args[0], e.args[1])\n"
            "        t.commit()\n"
            "    print('result seen', other.cursor().execute('SELECT COUNT(*) FROM " + table +
            " WHERE K = 2').fetchone()[0])\n"
            "    other.close()\n"
            "    t.close()\n";
        std::string output = run("", program);
        std::vector<std::string> results = linesOf(output, "result ");
        if (k.results[0].rfind("refused", 0) == 0) {
            ASSERT_EQ(results.size(), 1u) << output;
            EXPECT_EQ(results[0].rfind(k.results[0], 0), 0u) << output;
            EXPECT_NE(results[0].find(k.results[1]), std::string::npos) << output;
            continue;
        }
        ASSERT_EQ(results.size(), k.results.size()) << output;
        for (std::size_t i = 0; i < results.size(); ++i) {
            EXPECT_EQ(results[i].rfind(k.results[i], 0), 0u) << k.results[i] << "\n" << output;
        }
        // A connect that waited for the open transaction would take the engine's wait for
        // it, two seconds, and then be refused.
        std::vector<std::string> took = linesOf(output, "connect took ");
        EXPECT_EQ(took.size(), 1u) << output;
        if (took.size() == 1) {
            EXPECT_LT(std::atof(took[0].c_str()), 1.0) << output;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Engine, PyodbcTransactions, ::testing::Values(Transport::InProcess, Transport::Tcp),
                         transportName);

// A database directory serves one process at a time: a second process is told at once which
// directory is taken, instead of after the database's own lock gives up.
TEST(PyodbcJvm, ADataDirectoryInUseIsSaidAtOnce) {
    std::string data = workDirectory() + "/shared-data";
    std::string connect = "DRIVER={ZuCloudDriver};UID=tester;PWD=pw;JVMArgs=-Xmx64m -XX:TieredStopAtLevel=1 "
                          "-Dsforce.engine.dataDir=" + data + ";";
    std::string second = workDirectory() + "/second.py";
    std::ofstream(second) << "import time, pyodbc\n"
                             "start = time.time()\n"
                             "try:\n"
                             "    pyodbc.connect(r'''" << connect << "''', autocommit=True, ansi=True)\n"
                             "    print('second connected')\n"
                             "except pyodbc.Error as e:\n"
                             "    print('second refused', e.args[0], round(time.time() - start), e.args[1])\n";
    std::string first = workDirectory() + "/first.py";
    std::ofstream(first) << "import subprocess, sys, pyodbc\n"
                            "c = pyodbc.connect(r'''" << connect << "''', autocommit=True)\n"
                            "sys.stdout.write(subprocess.run([sys.executable, r'''" << second
                         << "'''], capture_output=True, text=True, timeout=60).stdout)\n"
                            "c.close()\n"
                            "print('done')\n";
    std::string output = runProgram(ZU_PYTHON3, first);
    std::vector<std::string> refused = linesOf(output, "second refused ");
    ASSERT_EQ(refused.size(), 1u) << output;
    // Well within the database lock's own twenty seconds, the start of a VM on a loaded
    // machine included.
    EXPECT_EQ(refused[0].rfind("08004 ", 0), 0u) << refused[0];
    EXPECT_LT(std::atoi(refused[0].c_str() + 6), 10) << refused[0];
    EXPECT_NE(refused[0].find("data directory " + data + "/"), std::string::npos) << refused[0];
    EXPECT_NE(refused[0].find("is in use by another process"), std::string::npos) << refused[0];
}
