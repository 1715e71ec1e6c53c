// Cloud statements against the stand-in engine, in the process's Java VM and over TCP to an
// engine server started on loopback: prepare and execute with every parameter type,
// parameter arrays, data at execution, named procedure parameters, the engine's errors and
// two threads on one connection. What a statement stored is checked by a DELETE with
// literals, whose row count says whether the row holds the value, so that these cases do not
// depend on the fetch path (sforcefetch_test.cpp tests that). A fake engine on loopback
// answers a prepare with replies the real one never sends. ctest runs each case in a process
// of its own: a process holds one Java VM.
#include "enginefixture.h"
#include "sforceconnection.h"
#include "sforcestatement.h"

#include "basedsc.h"
#include "baseerr.h"
#include "baselib.h"
#include "zuresour.h"
#include "zuvaluep.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

[[maybe_unused]] ::testing::Environment* const process =
    ::testing::AddGlobalTestEnvironment(new EngineProcess("/tmp/zucloudstmtXXXXXX"));

using Bytes = std::vector<unsigned char>;

// Hex digits with white space and "#" comments, as the byte fixtures are written.
Bytes hexBytes(const std::string& text) {
    Bytes out;
    // Holds the first digit of a pair until the second arrives, and -1 when no digit is waiting.
    // White space may therefore fall inside a pair as well as between pairs.
    int high = -1;
    bool comment = false;
    for (char ch : text) {
        // A "#" sets the flag because it is not a line feed, and the flag stays set until the line
        // feed that ends the comment. Digits inside a comment are thus never taken for data.
        if (comment || ch == '#') {
            comment = ch != '\n';
            continue;
        }
        // Upper-case letters count as digits and everything else gives -1 and is skipped,
        // lower-case letters included. A fixture must therefore write FF, since "ff" would add
        // nothing to the result.
        int digit = ch >= '0' && ch <= '9' ? ch - '0' : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10 : -1;
        if (digit < 0) {
            continue;
        }
        if (high < 0) {
            high = digit;
        } else {
            // The first digit is the high half: "1A" gives 1 * 16 + 10 = 26.
            out.push_back(static_cast<unsigned char>(high * 16 + digit));
            high = -1;
        }
    }
    // A single digit left over at the end is dropped, so "0A1" yields the one byte 0x0A.
    return out;
}

// Reads the whole file and converts it. A file that is missing or empty records a failure with its
// name, yet the function still returns, with no bytes, because a fatal assertion cannot be used in
// a function that returns a value.
Bytes loadFixture(const std::string& name) {
    std::ifstream in(std::string(ZU_CLOUD_FIXTURES) + "/" + name);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_FALSE(text.empty()) << name;
    return hexBytes(text);
}

class StatementTest : public EngineTest {
protected:
    SforceConnection* connected(int port = 0, const std::u16string& options = u"") {
        return connectedTo(port, options);
    }
    // The newest request in the log, or an empty string when nothing has been logged. It is added
    // to failure messages, so that a failed statement shows what last went to the engine.
    std::string lastRequest() const {
        auto lines = engineLogLines(engineLog(), "mode=");
        return lines.empty() ? std::string() : lines.back();
    }
    // A direct execution that must succeed; its row count.
    SQLLEN run(SforceStatement* s, const std::u16string& sql) {
        // Goes through execDirect, so the text must hold literals and no markers. The statement is
        // closed on both paths out, which lets a case call this again and again on the same
        // statement.
        SQLRETURN rc = s->execDirect(sql.c_str(), SQL_NTS);
        // A change that finds no row answers SQL_NO_DATA.
        if (rc == SQL_NO_DATA) {
            s->freeStmt(SQL_CLOSE);
            return 0;
        }
        EXPECT_TRUE(SQL_SUCCEEDED(rc)) << narrow(sql.c_str()) << "\n" << describeList(s->errorList) << lastRequest();
        // Starts at a number that is no row count, so a rowCount call that succeeds without
        // writing its result makes the caller's comparison fail.
        SQLLEN n = -7;
        EXPECT_EQ(s->rowCount(&n), SQL_SUCCESS);
        s->freeStmt(SQL_CLOSE);
        return n;
    }
};

// Adds nothing of its own. It exists so that these cases can be instantiated for the two real
// transports while FakeTransport, derived from the same base, gets a different list.
class BothTransports : public StatementTest {};
// Each TEST_P of this suite runs twice, once per transport, with transportName supplying the
// suffix of the test's name.
INSTANTIATE_TEST_SUITE_P(Engine, BothTransports, ::testing::Values(Transport::InProcess, Transport::Tcp),
                         transportName);

// ---------------------------------------------------------------- parameter types

TEST_P(BothTransports, EveryParameterType) {
    // Fractions of seconds are kept, so that the whole timestamp travels.
    SforceConnection* c = connected(0, u"TSTFS=0;");
    // The checking statement is separate from the one under test, so creating tables and deleting
    // rows cannot disturb the bindings or errors being examined.
    SforceStatement* check = statement(c);
    static const unsigned char bytes[] = {0x0A, 0x00, 0xFF};
    static const SQL_DATE_STRUCT date{2026, 12, 27};
    static const SQL_TIME_STRUCT time{13, 14, 15};
    static const SQL_TIMESTAMP_STRUCT stamp{2026, 12, 27, 13, 14, 15, 123456789};
    static const std::int32_t one = 1;
    static const std::int32_t fortyTwo = 42;
    static const std::int16_t seven = 7;
    static const std::int64_t big = 9000000000LL;
    static const double twoAndAHalf = 2.5;
    // A negative zero is zero; 128 needs a leading zero byte to stay positive.
    static const SQL_NUMERIC_STRUCT negativeZero{20, 0, 0, {}};
    // The members are precision, scale, sign and magnitude, the magnitude with its least
    // significant byte first. Sign 1 is positive and 0 is negative.
    static const SQL_NUMERIC_STRUCT hundredTwentyEight{20, 0, 1, {0x80}};
    // The 0x01 stands in the sixteenth byte, so the magnitude is 2 to the power 120, which is the
    // 1329227995784915872903807060280344576 of the matching condition.
    static const SQL_NUMERIC_STRUCT minusBig{20, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01}};
    struct Case {
        // The column's SQL type, pasted into CREATE TABLE. It can differ from the type the
        // parameter is bound with: the VARCHAR case with SQL_C_SLONG sends the integer 42 and
        // expects the text '42'.
        const char16_t* column;
        SQLSMALLINT cType;
        SQLSMALLINT sqlType;
        SQLULEN size;
        SQLSMALLINT digits;
        const void* value;
        // Handed over as the length and indicator value: a byte count, SQL_NTS for terminated
        // text, or SQL_NULL_DATA, which makes the parameter NULL even though the value pointer is
        // set.
        SQLLEN length;
        // A predicate over V that holds only if the value arrived as intended; it becomes part of
        // the DELETE that checks the row.
        const char16_t* condition;
    } cases[] = {
        {u"BOOLEAN", SQL_C_SLONG, SQL_BIT, 1, 0, &one, 4, u"V = TRUE"},
        {u"TINYINT", SQL_C_SSHORT, SQL_TINYINT, 3, 0, &seven, 2, u"V = 7"},
        {u"SMALLINT", SQL_C_CHAR, SQL_SMALLINT, 5, 0, "-12", SQL_NTS, u"V = -12"},
        {u"INTEGER", SQL_C_SLONG, SQL_INTEGER, 10, 0, &fortyTwo, 4, u"V = 42"},
        {u"INTEGER", SQL_C_SLONG, SQL_INTEGER, 10, 0, &fortyTwo, SQL_NULL_DATA, u"V IS NULL"},
        {u"BIGINT", SQL_C_SBIGINT, SQL_BIGINT, 19, 0, &big, 8, u"V = 9000000000"},
        {u"DOUBLE", SQL_C_DOUBLE, SQL_DOUBLE, 15, 0, &twoAndAHalf, 8, u"V = 2.5"},
        {u"DECIMAL(20,4)", SQL_C_CHAR, SQL_DECIMAL, 20, 4, "-128.5", SQL_NTS, u"V = -128.5"},
        {u"DECIMAL(20,4)", SQL_C_CHAR, SQL_DECIMAL, 20, 4, "0.0012", SQL_NTS, u"V = 0.0012"},
        {u"DECIMAL(20,4)", SQL_C_NUMERIC, SQL_DECIMAL, 20, 0, &negativeZero, 19, u"V = 0"},
        {u"DECIMAL(20,4)", SQL_C_NUMERIC, SQL_DECIMAL, 20, 0, &hundredTwentyEight, 19, u"V = 128"},
        {u"DECIMAL(38,0)", SQL_C_NUMERIC, SQL_DECIMAL, 38, 0, &minusBig, 19,
         u"V = -1329227995784915872903807060280344576"},
        {u"VARCHAR(20)", SQL_C_CHAR, SQL_VARCHAR, 20, 0, "it's", SQL_NTS, u"V = 'it''s'"},
        {u"VARCHAR(20)", SQL_C_WCHAR, SQL_WVARCHAR, 20, 0, u"Gr\u00fc\u00dfe \u20ac", SQL_NTS,
         u"V = 'Gr\u00fc\u00dfe \u20ac'"},
        {u"VARCHAR(20)", SQL_C_SLONG, SQL_VARCHAR, 20, 0, &fortyTwo, 4, u"V = '42'"},
        {u"VARBINARY(8)", SQL_C_BINARY, SQL_VARBINARY, 8, 0, bytes, 3, u"V = X'0A00FF'"},
        {u"VARBINARY(8)", SQL_C_CHAR, SQL_VARBINARY, 8, 0, "0A0B", SQL_NTS, u"V = X'0A0B'"},
        {u"DATE", SQL_C_TYPE_DATE, SQL_TYPE_DATE, 10, 0, &date, 6, u"V = DATE '2026-12-27'"},
        {u"TIME", SQL_C_TYPE_TIME, SQL_TYPE_TIME, 8, 0, &time, 6, u"V = TIME '13:14:15'"},
        {u"TIMESTAMP(9)", SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 29, 9, &stamp, 16,
         u"V = TIMESTAMP '2026-12-27 13:14:15.123456789'"},
        {u"TIMESTAMP(9)", SQL_C_CHAR, SQL_TYPE_TIMESTAMP, 29, 9, "2026-12-27 01:02:03.5", SQL_NTS,
         u"V = TIMESTAMP '2026-12-27 01:02:03.5'"},
    };
    // The space after the number keeps a mode from matching a longer number that starts with the
    // same digits. Both counts are taken before the loop because the log keeps growing for the
    // whole process.
    std::size_t prepares = engineLogLines(engineLog(), "mode=23 ").size();
    std::size_t executes = engineLogLines(engineLog(), "mode=21 ").size();
    int n = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(narrow(k.column) + " " + narrow(k.condition));
        // The column type changes from case to case, so the table is dropped and made again each
        // time.
        run(check, u"DROP TABLE T IF EXISTS");
        run(check, u"CREATE TABLE T (ID INTEGER, V " + std::u16string(k.column) + u")");
        SforceStatement* insert = statement(c);
        ASSERT_EQ(insert->prepare(u"INSERT INTO T VALUES (?, ?)", SQL_NTS), SQL_SUCCESS)
            << describeList(insert->errorList);
        // The row's own number goes into the checking DELETE together with the condition, so both
        // parameters must have arrived, and in the right columns.
        std::int32_t id = ++n;
        SQLLEN idLength = 4;
        SQLLEN length = k.length;
        ASSERT_EQ(insert->bindParameter(1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, &id, 4, &idLength),
                  SQL_SUCCESS);
        // The cast only satisfies the signature: this is an input parameter, and the bound values
        // are constants. The length variable is bound by address, so it has to live until execute
        // has read it.
        ASSERT_EQ(insert->bindParameter(2, SQL_PARAM_INPUT, k.cType, k.sqlType, k.size, k.digits,
                                        const_cast<void*>(k.value), 64, &length),
                  SQL_SUCCESS)
            << describeList(insert->errorList);
        ASSERT_EQ(insert->execute(), SQL_SUCCESS) << describeList(insert->errorList);
        SQLLEN rows = 0;
        EXPECT_EQ(insert->rowCount(&rows), SQL_SUCCESS);
        EXPECT_EQ(rows, 1);
        // One deleted row means the value compared equal inside the engine. Zero would mean that
        // it was stored as something else, even though the INSERT reported success.
        EXPECT_EQ(run(check, u"DELETE FROM T WHERE ID = " + wide(std::to_string(id)) + u" AND " + k.condition), 1);
    }
    // Each execution with markers is prepared first and then executed as a prepared statement.
    std::size_t count = sizeof cases / sizeof cases[0];
    // Exact equality also shows that the statements sent through run, which have no markers, cause
    // no prepare; otherwise the drops, creates and deletes would raise this count.
    EXPECT_EQ(engineLogLines(engineLog(), "mode=23 ").size(), prepares + count);
    auto sent = engineLogLines(engineLog(), "mode=21 ");
    ASSERT_EQ(sent.size(), executes + count);
    // Two markers and a single parameter set.
    EXPECT_NE(sent.back().find("parameters=2 rows=1"), std::string::npos) << sent.back();
}

// A timestamp parameter keeps the fraction digits of the scale the engine described it with
// (TIMESTAMP is TIMESTAMP(6)), whatever decimal digits the application bound, and none under
// TSTruncateFractionalSeconds=1. Every cut is said with 01S07, and the row is stored with the
// fraction cut; a fraction that loses nothing is no warning.
TEST_P(BothTransports, TimestampParametersKeepTheFractionTheEngineTakes) {
    struct Case {
        const char* name;
        // The fraction setting belongs to the connection, which is why the loop below opens a
        // connection for each case.
        const char16_t* options;
        const char16_t* column;
        std::uint32_t fraction; // bound as a structure with size 19 and no digits, as pyodbc binds
        const char* text; // or bound as text with size 29 and nine digits
        // The time of day expected in the row. It is appended to '2024-01-02 ' to form the
        // timestamp literal of the checking DELETE.
        const char16_t* stored;
        // Whether digits other than zero are lost. Cutting .120000 to three digits loses only
        // zeros and gives false; cutting .123456 to three loses 456 and gives true.
        bool cut;
    } cases[] = {
        {"TruncatingNothing", u"TSTFS=1;", u"TIMESTAMP(9)", 0, nullptr, u"03:04:05", false},
        {"TruncatingMilliseconds", u"TSTFS=1;", u"TIMESTAMP(9)", 123000000, nullptr, u"03:04:05", true},
        {"TruncatingNanosecondText", u"TSTFS=1;", u"TIMESTAMP(9)", 0, "2024-01-02 03:04:05.123456789", u"03:04:05",
         true},
        {"MicrosecondsWholeInTheDefaultSix", u"TSTFS=0;", u"TIMESTAMP", 123456000, nullptr, u"03:04:05.123456", false},
        {"NanosecondsCutToTheDefaultSix", u"TSTFS=0;", u"TIMESTAMP", 123456789, nullptr, u"03:04:05.123456", true},
        {"NanosecondTextCutToSix", u"TSTFS=0;", u"TIMESTAMP", 0, "2024-01-02 03:04:05.123456789", u"03:04:05.123456",
         true},
        {"MillisecondsWholeInThree", u"TSTFS=0;", u"TIMESTAMP(3)", 123000000, nullptr, u"03:04:05.123", false},
        {"TrailingZerosAreNoCut", u"TSTFS=0;", u"TIMESTAMP(3)", 0, "2024-01-02 03:04:05.120000", u"03:04:05.12", false},
        {"MicrosecondsCutToThree", u"TSTFS=0;", u"TIMESTAMP(3)", 123456000, nullptr, u"03:04:05.123", true},
        {"MillisecondsCutToZero", u"TSTFS=0;", u"TIMESTAMP(0)", 123000000, nullptr, u"03:04:05", true},
        {"NanosecondsWholeInNine", u"TSTFS=0;", u"TIMESTAMP(9)", 123456789, nullptr, u"03:04:05.123456789", false},
    };
    int n = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        SforceConnection* c = connected(0, k.options);
        SforceStatement* check = statement(c);
        // Every case gets a table of its own, TS1, TS2 and so on, so no row of an earlier case can
        // satisfy a later DELETE and a single column is enough.
        std::u16string table = u"TS" + wide(std::to_string(++n));
        run(check, u"CREATE TABLE " + table + u" (V " + k.column + u")");
        SforceStatement* s = statement(c);
        ASSERT_EQ(s->prepare((u"INSERT INTO " + table + u" VALUES (?)").c_str(), SQL_NTS), SQL_SUCCESS);
        SQL_TIMESTAMP_STRUCT stamp{2024, 1, 2, 3, 4, 5, k.fraction};
        // SQL_NTS lets the driver measure the text; the structure is passed with its real size.
        SQLLEN length = k.text ? SQL_NTS : SQLLEN(sizeof stamp);
        // The two bindings differ on purpose. The text is declared with nine digits and the
        // structure with none, yet the expected fraction follows the column's scale in both forms:
        // 123456789 bound with 0 digits still arrives as .123456 in a TIMESTAMP column.
        ASSERT_EQ(k.text ? s->bindParameter(1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_TYPE_TIMESTAMP, 29, 9,
                                            const_cast<char*>(k.text), 0, &length)
                         : s->bindParameter(1, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 19, 0, &stamp,
                                            sizeof stamp, &length),
                  SQL_SUCCESS)
            << describeList(s->errorList);
        SQLRETURN rc = s->execute();
        // A cut gives exactly one warning, naming parameter 1. Without a cut the result must be
        // plain SQL_SUCCESS, so a needless warning fails the case too.
        if (k.cut) {
            EXPECT_EQ(rc, SQL_SUCCESS_WITH_INFO);
            ASSERT_EQ(s->errorList.count, 1u) << describeList(s->errorList);
            EXPECT_EQ(stateOf(s->errorList, 0), "01S07");
            EXPECT_EQ(s->errorList.at(0)->columnNumber, 1);
        } else {
            EXPECT_EQ(rc, SQL_SUCCESS) << describeList(s->errorList);
        }
        // Runs for the cut cases as well, because the warning must not keep the row from being
        // stored.
        EXPECT_EQ(run(check, u"DELETE FROM " + table + u" WHERE V = TIMESTAMP '2024-01-02 " + k.stored + u"'"), 1);
    }
}

// In an array the set whose fraction was cut is the one that says so.
TEST_P(BothTransports, TimestampCutInAnArrayNamesItsSet) {
    SforceConnection* c = connected(0, u"TSTFS=0;");
    SforceStatement* check = statement(c);
    run(check, u"CREATE TABLE TA (ID INTEGER, V TIMESTAMP(3))");
    SforceStatement* s = statement(c);
    std::int32_t ids[3] = {1, 2, 3};
    SQLLEN idLengths[3] = {4, 4, 4};
    // Against TIMESTAMP(3) the first set has no fraction and the third has .5, so both fit. The
    // second has .123456 and loses its last three digits.
    SQL_TIMESTAMP_STRUCT stamps[3] = {
        {2024, 1, 2, 3, 4, 5, 0}, {2024, 1, 2, 3, 4, 5, 123456000}, {2024, 1, 2, 3, 4, 5, 500000000}};
    SQLLEN stampLengths[3] = {16, 16, 16};
    // 99 is none of the status values ODBC defines, so an entry the driver failed to write is
    // noticed.
    SQLUSMALLINT status[3] = {99, 99, 99};
    // The attribute takes an integer, so the number 3 itself travels in the pointer argument and
    // nothing is read through it. The status array below is a real address and is written during
    // execute.
    ASSERT_EQ(s->setStmtAttr(SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(3), 0), SQL_SUCCESS);
    ASSERT_EQ(s->setStmtAttr(SQL_ATTR_PARAM_STATUS_PTR, status, 0), SQL_SUCCESS);
    ASSERT_EQ(s->prepare(u"INSERT INTO TA VALUES (?, ?)", SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(s->bindParameter(1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, ids, 4, idLengths), SQL_SUCCESS);
    ASSERT_EQ(s->bindParameter(2, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 23, 3, stamps,
                               sizeof stamps[0], stampLengths),
              SQL_SUCCESS);
    EXPECT_EQ(s->execute(), SQL_SUCCESS_WITH_INFO);
    ASSERT_EQ(s->errorList.count, 1u) << describeList(s->errorList);
    EXPECT_EQ(stateOf(s->errorList, 0), "01S07");
    // Rows and parameters are counted from 1 in a record, so array index 1 is row 2 and the
    // timestamp is column 2.
    EXPECT_EQ(s->errorList.at(0)->rowNumber, 2);
    EXPECT_EQ(s->errorList.at(0)->columnNumber, 2);
    EXPECT_EQ(status[0], SQL_PARAM_SUCCESS);
    EXPECT_EQ(status[1], SQL_PARAM_SUCCESS_WITH_INFO);
    EXPECT_EQ(status[2], SQL_PARAM_SUCCESS);
    // AND binds more tightly than OR, so each line describes one whole row. Three deleted rows
    // show that the set with the warning was stored beside the other two.
    EXPECT_EQ(run(check, u"DELETE FROM TA WHERE ID = 1 AND V = TIMESTAMP '2024-01-02 03:04:05' OR "
                         u"ID = 2 AND V = TIMESTAMP '2024-01-02 03:04:05.123' OR "
                         u"ID = 3 AND V = TIMESTAMP '2024-01-02 03:04:05.5'"),
              3);
}

// A value that the parameter's declared length cannot hold, and a decimal beyond the wire's
// range: refused before anything is executed.
TEST_P(BothTransports, ValuesThatDoNotFit) {
    SforceConnection* c = connected();
    SforceStatement* s = statement(c);
    SforceStatement* check = statement(c);
    run(check, u"CREATE TABLE W (V VARCHAR(40), D DECIMAL(38,0))");
    // The top byte 0x81 makes the magnitude 129 times 2^120 plus nothing else, while the lowest
    // value that fits in sixteen bytes is -2^127, which is -128 times 2^120.
    static const SQL_NUMERIC_STRUCT tooNegative{38, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x81}};
    ASSERT_EQ(s->prepare(u"INSERT INTO W VALUES (?, ?)", SQL_NTS), SQL_SUCCESS);
    // Sixteen characters fit the declared 40, so the decimal in parameter 2 is what the execution
    // is refused for.
    char text[] = "0123456789ABCDEF";
    SQLLEN textLength = SQL_NTS;
    SQLLEN numericLength = 19;
    ASSERT_EQ(s->bindParameter(1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 40, 0, text, 0, &textLength), SQL_SUCCESS);
    ASSERT_EQ(s->bindParameter(2, SQL_PARAM_INPUT, SQL_C_NUMERIC, SQL_DECIMAL, 38, 0,
                               const_cast<SQL_NUMERIC_STRUCT*>(&tooNegative), 19, &numericLength),
              SQL_SUCCESS);
    EXPECT_EQ(s->execute(), SQL_ERROR);
    ASSERT_GE(s->errorList.count, 1u);
    EXPECT_EQ(stateOf(s->errorList, 0), "22003") << describeList(s->errorList);
    // Zero rows come back through the SQL_NO_DATA branch of run, and show that the valid first
    // parameter was not stored alone.
    EXPECT_EQ(run(check, u"DELETE FROM W"), 0);
}

// ---------------------------------------------------------------- parameter arrays

TEST_P(BothTransports, ParameterArrayWithStatusArray) {
    SforceConnection* c = connected();
    SforceStatement* s = statement(c);
    SforceStatement* check = statement(c);
    run(check, u"CREATE TABLE P (ID INTEGER PRIMARY KEY, NAME VARCHAR(10))");
    // This row causes the duplicate key errors all through the case. None of the checking DELETEs
    // matches it, so the key 2 stays taken to the end.
    run(check, u"INSERT INTO P VALUES (2, 'taken')");
    // An array execution is logged under a mode of its own, apart from the single execution's 21.
    // One more line per execute means that all sets travelled in one request.
    std::size_t batches = engineLogLines(engineLog(), "mode=9 ").size();

    std::int32_t ids[3] = {1, 2, 3};
    SQLLEN idLengths[3] = {4, 4, 4};
    // The arrays are bound by column: the buffer length 10 given to bindParameter is also the step
    // from one name to the next, so it must equal the size of a row here.
    char names[3][10] = {"one", "two", "three"};
    SQLLEN nameLengths[3] = {SQL_NTS, SQL_NTS, SQL_NTS};
    SQLUSMALLINT status[3] = {99, 99, 99};
    SQLULEN processed = 0;
    ASSERT_EQ(s->setStmtAttr(SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(3), 0), SQL_SUCCESS);
    ASSERT_EQ(s->setStmtAttr(SQL_ATTR_PARAM_STATUS_PTR, status, 0), SQL_SUCCESS);
    ASSERT_EQ(s->setStmtAttr(SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0), SQL_SUCCESS);
    ASSERT_EQ(s->prepare(u"INSERT INTO P VALUES (?, ?)", SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(s->bindParameter(1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, ids, 4, idLengths), SQL_SUCCESS);
    ASSERT_EQ(s->bindParameter(2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, names, 10, nameLengths),
              SQL_SUCCESS);
    // The engine refuses the second set (a duplicate key): the others are applied.
    EXPECT_EQ(s->execute(), SQL_SUCCESS_WITH_INFO) << describeList(s->errorList);
    EXPECT_EQ(status[0], SQL_PARAM_SUCCESS);
    EXPECT_EQ(status[1], SQL_PARAM_ERROR);
    EXPECT_EQ(status[2], SQL_PARAM_SUCCESS);
    // The refused set counts as processed too, so the number is 3 although only two rows were
    // stored.
    EXPECT_EQ(processed, 3u);
    ASSERT_EQ(s->errorList.count, 1u) << describeList(s->errorList);
    EXPECT_EQ(stateOf(s->errorList, 0), "23000");
    EXPECT_EQ(s->errorList.at(0)->nativeError, -104);
    // The record names the set it belongs to.
    EXPECT_EQ(s->errorList.at(0)->rowNumber, 2);
    SQLLEN rows = 0;
    EXPECT_EQ(s->rowCount(&rows), SQL_SUCCESS);
    // The row count adds up the sets that were applied: sets 1 and 3.
    EXPECT_EQ(rows, 2);
    auto sent = engineLogLines(engineLog(), "mode=9 ");
    ASSERT_EQ(sent.size(), batches + 1);
    EXPECT_NE(sent.back().find("parameters=2 rows=3"), std::string::npos) << sent.back();
    // Removes the two new rows, which leaves the table with key 2 alone for the next round.
    EXPECT_EQ(run(check, u"DELETE FROM P WHERE ID = 1 AND NAME = 'one' OR ID = 3 AND NAME = 'three'"), 2);

    // A set marked to be ignored is not sent, and the answers go to the sets that were.
    SQLUSMALLINT operations[3] = {SQL_PARAM_PROCEED, SQL_PARAM_IGNORE, SQL_PARAM_PROCEED};
    // The operation array is read at each execute. Changing its entries, or those of ids, is
    // enough to set up the next round without binding or preparing again.
    ASSERT_EQ(s->setStmtAttr(SQL_ATTR_PARAM_OPERATION_PTR, operations, 0), SQL_SUCCESS);
    // Key 2 is still in the table, so set 1 is now the one that fails, set 2 is skipped, and set 3
    // with key 5 succeeds.
    ids[0] = 2;
    ids[2] = 5;
    status[0] = status[1] = status[2] = 99;
    EXPECT_EQ(s->execute(), SQL_SUCCESS_WITH_INFO) << describeList(s->errorList);
    EXPECT_EQ(status[0], SQL_PARAM_ERROR);
    EXPECT_EQ(status[1], SQL_PARAM_UNUSED);
    EXPECT_EQ(status[2], SQL_PARAM_SUCCESS);
    sent = engineLogLines(engineLog(), "mode=9 ");
    ASSERT_EQ(sent.size(), batches + 2);
    // Two sets were sent although the array size is still 3.
    EXPECT_NE(sent.back().find("parameters=2 rows=2"), std::string::npos) << sent.back();
    EXPECT_EQ(run(check, u"DELETE FROM P WHERE ID = 5 AND NAME = 'three'"), 1);

    // The set after an ignored one refused: its own status says so, and its record names it.
    ids[0] = 6;
    // The refusal now falls on the third set, which is the second one actually sent. Numbering by
    // what was sent would give row 2; the record must say 3, the position in the application's
    // array.
    ids[2] = 2;
    status[0] = status[1] = status[2] = 99;
    EXPECT_EQ(s->execute(), SQL_SUCCESS_WITH_INFO) << describeList(s->errorList);
    EXPECT_EQ(status[0], SQL_PARAM_SUCCESS);
    EXPECT_EQ(status[1], SQL_PARAM_UNUSED);
    EXPECT_EQ(status[2], SQL_PARAM_ERROR);
    ASSERT_EQ(s->errorList.count, 1u) << describeList(s->errorList);
    EXPECT_EQ(s->errorList.at(0)->rowNumber, 3);
    EXPECT_EQ(run(check, u"DELETE FROM P WHERE ID = 6 AND NAME = 'one'"), 1);

    // Every set refused: the execution fails.
    operations[1] = SQL_PARAM_PROCEED;
    // All three sets collide with the stored key. A single success would have made the result
    // SQL_SUCCESS_WITH_INFO, as in the rounds above.
    ids[0] = ids[1] = ids[2] = 2;
    EXPECT_EQ(s->execute(), SQL_ERROR);
    EXPECT_EQ(s->errorList.count, 3u) << describeList(s->errorList);
    EXPECT_EQ(status[0], SQL_PARAM_ERROR);
    EXPECT_EQ(status[2], SQL_PARAM_ERROR);

    // A query cannot take more than one set.
    ASSERT_EQ(s->prepare(u"SELECT * FROM P WHERE ID = ? AND NAME = ?", SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(s->execute(), SQL_ERROR);
    ASSERT_EQ(s->errorList.count, 1u) << describeList(s->errorList);
    EXPECT_EQ(s->errorList.at(0)->messageNumber, SforceMessage::SelectWithParameterArray);
    EXPECT_EQ(stateOf(s->errorList, 0), "HY000");
}

// The values next to the edges of what travels without the converter: in the second set of
// an array, either stored as given, or refused with the converter's state naming the set and
// the parameter before anything is sent.
TEST_P(BothTransports, ParameterArrayValuesAtTheConverterEdges) {
    SforceConnection* c = connected(0, u"TSTFS=0;");
    SforceStatement* check = statement(c);
    // The engine keeps its tables for as long as the process runs: another case makes an E of
    // its own.
    run(check, u"DROP TABLE E IF EXISTS");
    // The column limits match the bindings below: nine fraction digits, and six characters of
    // text.
    run(check, u"CREATE TABLE E (ID INTEGER, S TIMESTAMP(9), V VARCHAR(6))");
    const SQL_TIMESTAMP_STRUCT plain{2026, 1, 1, 0, 0, 0, 0};
    struct Case {
        // The dates probe the calendar rules. 2000 is a leap year because 400 divides it, 1900 is
        // not because only 100 does, and 2027 is not divisible by 4. The remaining bad stamps put
        // one field just past its range, such as hour 24 or a fraction of 1000000000.
        SQL_TIMESTAMP_STRUCT stamp;
        // Narrow text in UTF-8. Six times the two-byte letter is twelve bytes but six characters,
        // so it fits a parameter of six, while "seven!!" with seven characters does not.
        const char* text;
        const char* state; // null: stored
        // The parameter number the error record must carry: 2 for the timestamp, 3 for the text,
        // and 0 where the set is stored and no record is expected.
        std::int32_t column;
        const char16_t* condition;
    } cases[] = {
        {{2028, 2, 29, 23, 59, 59, 999999999},
         "abc",
         nullptr,
         0,
         u"S = TIMESTAMP '2028-02-29 23:59:59.999999999' AND V = 'abc'"},
        {{2000, 2, 29, 0, 0, 0, 0},
         "\xc3\xa9t\xc3\xa9",
         nullptr,
         0,
         u"S = TIMESTAMP '2000-02-29 00:00:00' AND V = '\u00e9t\u00e9'"},
        {{9999, 12, 31, 0, 0, 0, 0}, "sixsix", nullptr, 0, u"YEAR(S) = 9999 AND V = 'sixsix'"},
        {{2027, 2, 29, 0, 0, 0, 0}, "a", "22007", 2, nullptr},
        {{1900, 2, 29, 0, 0, 0, 0}, "a", "22007", 2, nullptr},
        {{2026, 4, 31, 0, 0, 0, 0}, "a", "22007", 2, nullptr},
        {{0, 1, 1, 0, 0, 0, 0}, "a", "22007", 2, nullptr},
        {{2026, 13, 1, 0, 0, 0, 0}, "a", "22007", 2, nullptr},
        {{2026, 1, 1, 24, 0, 0, 0}, "a", "22007", 2, nullptr},
        {{2026, 1, 1, 0, 60, 0, 0}, "a", "22007", 2, nullptr},
        {{2026, 1, 1, 0, 0, 60, 0}, "a", "22007", 2, nullptr},
        {{2026, 1, 1, 0, 0, 0, 1000000000}, "a", "22007", 2, nullptr},
        // Seven characters in a parameter of six; multi-byte text counts characters.
        {plain, "seven!!", "22001", 3, nullptr},
        {plain, "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", nullptr, 0,
         u"V = '\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9'"},
    };
    int n = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.text) + " " + std::to_string(k.stamp.year) + "-" + std::to_string(k.stamp.month) +
                     "-" + std::to_string(k.stamp.day));
        SforceStatement* s = statement(c);
        // Ids run on from case to case. In the first, n is 0 and the ids are 1, 2 and 3; n then
        // becomes 3, so n - 1 = 2 is the middle set and n - 3 = 0 lies just below the array.
        std::int32_t ids[3] = {n + 1, n + 2, n + 3};
        n += 3;
        SQLLEN idLengths[3] = {4, 4, 4};
        // Plain sets stand on both sides of the value under test, so an error can belong to set 2
        // alone, and a driver that sent the first set before checking the second would leave a row
        // behind.
        SQL_TIMESTAMP_STRUCT stamps[3] = {plain, k.stamp, plain};
        SQLLEN stampLengths[3] = {16, 16, 16};
        char texts[3][32] = {"x", "", "y"};
        // Each text sits in its own 32-byte slot, and that slot size is the buffer length bound
        // below.
        std::snprintf(texts[1], sizeof texts[1], "%s", k.text);
        SQLLEN textLengths[3] = {SQL_NTS, SQL_NTS, SQL_NTS};
        SQLUSMALLINT status[3] = {99, 99, 99};
        ASSERT_EQ(s->setStmtAttr(SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(3), 0), SQL_SUCCESS);
        ASSERT_EQ(s->setStmtAttr(SQL_ATTR_PARAM_STATUS_PTR, status, 0), SQL_SUCCESS);
        ASSERT_EQ(s->prepare(u"INSERT INTO E VALUES (?, ?, ?)", SQL_NTS), SQL_SUCCESS);
        ASSERT_EQ(s->bindParameter(1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, ids, 4, idLengths),
                  SQL_SUCCESS);
        ASSERT_EQ(s->bindParameter(2, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 29, 9, stamps,
                                   sizeof stamps[0], stampLengths),
                  SQL_SUCCESS);
        ASSERT_EQ(
            s->bindParameter(3, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 6, 0, texts, sizeof texts[0], textLengths),
            SQL_SUCCESS);
        SQLRETURN rc = s->execute();
        if (!k.state) {
            EXPECT_EQ(rc, SQL_SUCCESS) << describeList(s->errorList);
            EXPECT_EQ(status[1], SQL_PARAM_SUCCESS);
            // Deletes only the middle row. The outer two stay in the table, so later checks must
            // not look at the table as a whole.
            EXPECT_EQ(run(check, u"DELETE FROM E WHERE ID = " + wide(std::to_string(n - 1)) + u" AND " + k.condition),
                      1);
            continue;
        }
        EXPECT_EQ(rc, SQL_ERROR);
        ASSERT_EQ(s->errorList.count, 1u) << describeList(s->errorList);
        EXPECT_EQ(stateOf(s->errorList, 0), k.state);
        EXPECT_EQ(s->errorList.at(0)->rowNumber, 2);
        EXPECT_EQ(s->errorList.at(0)->columnNumber, k.column);
        // The array failed before it was sent: no set was used.
        EXPECT_EQ(status[1], SQL_PARAM_UNUSED);
        // Nothing of the array reached the table.
        EXPECT_EQ(run(check, u"DELETE FROM E WHERE ID > " + wide(std::to_string(n - 3))), 0);
    }
}

// ---------------------------------------------------------------- data at execution

TEST_P(BothTransports, DataAtExecutionInPieces) {
    SforceConnection* c = connected();
    SforceStatement* s = statement(c);
    SforceStatement* check = statement(c);
    run(check, u"CREATE TABLE D (ID INTEGER, TXT VARCHAR(40))");
    ASSERT_EQ(s->prepare(u"INSERT INTO D VALUES (?, ?)", SQL_NTS), SQL_SUCCESS);
    // The indicator, not the data pointer, announces that the value comes later. It is bound by
    // address and read again when the statement is executed a second time below.
    SQLLEN atExecution[2] = {SQL_DATA_AT_EXEC, SQL_DATA_AT_EXEC};
    // No buffer is bound. The pointer argument is a token that the driver hands back from
    // paramData, and the numbers 1 and 2 let the case tell which parameter is being asked for.
    ASSERT_EQ(s->bindParameter(1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, reinterpret_cast<SQLPOINTER>(1), 0,
                               &atExecution[0]),
              SQL_SUCCESS);
    ASSERT_EQ(s->bindParameter(2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 40, 0, reinterpret_cast<SQLPOINTER>(2), 0,
                               &atExecution[1]),
              SQL_SUCCESS);
    // From here the order is fixed: paramData names a parameter, putData supplies its value, and
    // the next paramData closes that value and names the following one. The paramData after the
    // last value executes the statement.
    ASSERT_EQ(s->execute(), SQL_NEED_DATA) << describeList(s->errorList);
    SQLPOINTER token = nullptr;
    ASSERT_EQ(s->paramData(&token), SQL_NEED_DATA) << describeList(s->errorList);
    EXPECT_EQ(token, reinterpret_cast<SQLPOINTER>(1));
    {
        // The application's variable is gone by the time the statement runs.
        std::int32_t id = 77;
        ASSERT_EQ(s->putData(&id, 4), SQL_SUCCESS) << describeList(s->errorList);
        // Overwriting the variable after putData shows that the value was copied: a driver that
        // kept the address would store -1 or rubbish instead of 77.
        id = -1;
    }
    ASSERT_EQ(s->paramData(&token), SQL_NEED_DATA) << describeList(s->errorList);
    EXPECT_EQ(token, reinterpret_cast<SQLPOINTER>(2));
    char piece[8];
    for (const char* text : {"abc", "def", "ghi"}) {
        std::strcpy(piece, text);
        ASSERT_EQ(s->putData(piece, SQL_NTS), SQL_SUCCESS) << describeList(s->errorList);
        // The same buffer is reused for every piece, so the pieces must be copied and joined as
        // they arrive. Keeping the address would give a text made of "xxx".
        std::strcpy(piece, "xxx");
    }
    // This call runs the statement, so its result is the execution's own result.
    EXPECT_EQ(s->paramData(&token), SQL_SUCCESS) << describeList(s->errorList);
    SQLLEN rows = 0;
    EXPECT_EQ(s->rowCount(&rows), SQL_SUCCESS);
    EXPECT_EQ(rows, 1);
    EXPECT_EQ(run(check, u"DELETE FROM D WHERE ID = 77 AND TXT = 'abcdefghi'"), 1);

    // Cancelled before the last piece: nothing reaches the engine.
    std::size_t executes = engineLogLines(engineLog(), "mode=21 ").size();
    // The bindings and indicators still ask for data at execution, so the statement stops for data
    // again with no new prepare or bind.
    ASSERT_EQ(s->execute(), SQL_NEED_DATA);
    ASSERT_EQ(s->paramData(&token), SQL_NEED_DATA);
    // Cancelling while a value is awaited abandons the execution. The unchanged count of execute
    // requests proves that nothing was sent.
    EXPECT_TRUE(SQL_SUCCEEDED(s->cancel())) << describeList(s->errorList);
    EXPECT_EQ(engineLogLines(engineLog(), "mode=21 ").size(), executes);
}

// Data in pieces for a driver that streams long values: kept up to the record's limit.
TEST(ParameterChunks, AppendUpToTheLimit) {
    // Builds environment, connection and statement by hand without connecting. The owners are
    // declared in that order, so destruction takes the statement first, then the connection, then
    // the environment.
    DummyEnv env;
    BaseConnection* made = nullptr;
    ASSERT_EQ(env.createConnection(&made, 0), 0);
    std::unique_ptr<SforceConnection> c(static_cast<SforceConnection*>(made));
    BaseStatement* made2 = nullptr;
    ASSERT_EQ(c->createStatement(&made2), 0);
    std::unique_ptr<SforceStatement> s(static_cast<SforceStatement*>(made2));
    ASSERT_EQ(s->initialize(), 0);
    char buffer[8] = {};
    SQLLEN length = 0;
    ASSERT_EQ(s->bindParameter(1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, 100, 0, buffer, 8, &length),
              SQL_SUCCESS);
    // A small limit set directly on the record, so that two pieces of three bytes fill it exactly
    // and one further byte is too many.
    s->paramRecord(1)->longDataLimit = 6;
    BaseErrorList& list = s->errorList;
    // Errors raised by the calls below are collected in the list made current here. Each push
    // needs its matching pop at the end of the case.
    list.pushCurrent();
    // Looks the value up afresh at every call and keeps no pointer, since the data may be moved
    // when a piece is appended or be gone after a release.
    auto value = [&] {
        const SforceParamValues* v = s->parameterValues(1);
        return v ? std::string(static_cast<const char*>(v->values[0].data), std::size_t(v->values[0].length))
                 : std::string("<none>");
    };
    EXPECT_EQ(s->sendParamData(1, "abc", 3, BaseStatement::PieceFirst), 0);
    EXPECT_EQ(value(), "abc");
    EXPECT_EQ(s->sendParamData(1, "def", 3, BaseStatement::PieceNext), 0);
    EXPECT_EQ(value(), "abcdef");
    // A value put together from pieces lives in memory that belongs to the parameter values, not
    // to the application, and must therefore be given back by releaseParameterValues.
    EXPECT_TRUE(s->parameterValues(1)->values[0].owned);
    // Beyond the limit: refused under ODBC 3 behaviour, the value as it was.
    EXPECT_EQ(s->sendParamData(1, "g", 1, BaseStatement::PieceNext), 1);
    ASSERT_EQ(list.count, 1u);
    EXPECT_EQ(stateOf(list, 0), "22001");
    EXPECT_EQ(value(), "abcdef");
    list.clear();
    // 9 stands for no kind of piece. The list was cleared just before, so the single record found
    // belongs to this call.
    EXPECT_EQ(s->sendParamData(1, nullptr, 0, 9), 1);
    ASSERT_EQ(list.count, 1u);
    EXPECT_NE(narrow(list.at(0)->getText()).find("Unknown chunk type"), std::string::npos);
    // Freeing the values leaves nothing owned.
    s->releaseParameterValues();
    EXPECT_FALSE(s->parameterValues(1)->values[0].owned);
    EXPECT_EQ(s->parameterValues(1)->values[0].data, nullptr);
    list.popCurrent();
}

// ---------------------------------------------------------------- named parameters

TEST_P(BothTransports, NamedProcedureParameters) {
    SforceConnection* c = connected();
    SforceStatement* s = statement(c);
    SforceStatement* check = statement(c);
    run(check, u"CREATE TABLE N (A INTEGER, B VARCHAR(20))");
    // The two procedures do the same work but declare their parameters in opposite order, so a
    // value passed by position to the wrong one would end up in the wrong column.
    run(check, u"CREATE PROCEDURE ADDN(IN A INTEGER, IN B VARCHAR(20)) MODIFIES SQL DATA INSERT INTO N VALUES (A, B)");
    run(check, u"CREATE PROCEDURE ADDB(IN B VARCHAR(20), IN A INTEGER) MODIFIES SQL DATA INSERT INTO N VALUES (A, B)");
    struct Case {
        const char16_t* sql;
        // The text expected in the engine's log once the names have been written in front of the
        // markers.
        const char16_t* wire;
        const char16_t* condition;
    } cases[] = {
        // The names in another order than the procedure's: the engine maps them.
        {u"call ADDN(?, ?)", u"call ADDN(B = ?, A = ?)", u"A = 7 AND B = 'x'"},
        // A marker inside quoted text or a comment is no parameter.
        {u"call ADDB('?', ?)", u"call ADDB('?', A = ?)", u"A = 7 AND B = '?'"},
    };
    std::int32_t a = 7;
    char b[] = "x";
    SQLLEN aLength = 4;
    SQLLEN bLength = SQL_NTS;
    for (const Case& k : cases) {
        SCOPED_TRACE(narrow(k.sql));
        std::size_t prepares = engineLogLines(engineLog(), "mode=23 ").size();
        ASSERT_EQ(s->prepare(k.sql, SQL_NTS), SQL_SUCCESS) << describeList(s->errorList);
        // True for the first text, which has two markers. In the second the first question mark is
        // followed by a closing quote, so the search fails and one parameter is bound.
        bool two = std::u16string(k.sql).find(u"?, ?") != std::u16string::npos;
        if (two) {
            ASSERT_EQ(s->bindParameter(1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, b, 2, &bLength),
                      SQL_SUCCESS);
            ASSERT_EQ(s->bindParameter(2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, &a, 4, &aLength),
                      SQL_SUCCESS);
            // The name is set on the parameter's record after binding. It is what makes the driver
            // rewrite the call, since the prepared text itself contains no names.
            ASSERT_EQ(s->paramRecord(1)->setName(u"B", SQL_NTS), 0);
            ASSERT_EQ(s->paramRecord(2)->setName(u"A", SQL_NTS), 0);
        } else {
            ASSERT_EQ(s->bindParameter(1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, &a, 4, &aLength),
                      SQL_SUCCESS);
            ASSERT_EQ(s->paramRecord(1)->setName(u"A", SQL_NTS), 0);
        }
        // Two rounds on one prepare: a rewrite applied to text already rewritten would show up in
        // the second round. The DELETE empties the table between rounds.
        for (int round = 0; round < 2; ++round) {
            EXPECT_EQ(s->execute(), SQL_SUCCESS) << describeList(s->errorList);
            EXPECT_EQ(run(check, u"DELETE FROM N WHERE " + std::u16string(k.condition)), 1);
        }
        // The rewrite is made once; each execution prepares the rewritten text.
        auto sent = engineLogLines(engineLog(), "mode=23 ");
        // At least two new prepares are required, and the last two are compared, one for each
        // round.
        ASSERT_GE(sent.size(), prepares + 2);
        std::string wire = "sql=" + narrow(k.wire);
        EXPECT_NE(sent.back().find(wire), std::string::npos) << sent.back();
        EXPECT_NE(sent[sent.size() - 2].find(wire), std::string::npos) << sent[sent.size() - 2];
        // Clears the bindings before the next text, which may have fewer markers. The mixed case
        // further down also relies on parameter 1 having no name left over.
        s->freeStmt(SQL_RESET_PARAMS);
    }
    // Named and unnamed parameters mixed.
    ASSERT_EQ(s->prepare(u"call ADDN(?, ?)", SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(s->bindParameter(1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, &a, 4, &aLength), SQL_SUCCESS);
    ASSERT_EQ(s->bindParameter(2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, b, 2, &bLength), SQL_SUCCESS);
    // Only the second parameter is named, so neither passing by name nor by position would cover
    // both; the execution is refused with 07009.
    ASSERT_EQ(s->paramRecord(2)->setName(u"B", SQL_NTS), 0);
    EXPECT_EQ(s->execute(), SQL_ERROR);
    ASSERT_EQ(s->errorList.count, 1u) << describeList(s->errorList);
    EXPECT_EQ(stateOf(s->errorList, 0), "07009");
}

TEST(NameParameters, RewriteSkipsQuotesAndComments) {
    std::vector<ZuStringW> names(2);
    ASSERT_EQ(names[0].assign(u"a"), 0);
    ASSERT_EQ(names[1].assign(u"b"), 0);
    struct Case {
        const char16_t* text;
        const char16_t* rewritten;
    } cases[] = {
        {u"call p(?, ?)", u"call p(a = ?, b = ?)"},
        {u"call p('?''?', ?, \"?\", ?)", u"call p('?''?', a = ?, \"?\", b = ?)"},
        {u"call p(? -- ?\n, ?)", u"call p(a = ? -- ?\n, b = ?)"},
        {u"call p(/* ? */ ?, ?) /* ?", u"call p(/* ? */ a = ?, b = ?) /* ?"},
    };
    BaseErrorList list;
    list.pushCurrent();
    for (const Case& k : cases) {
        ZuStringW out;
        std::u16string text(k.text);
        // The length is passed explicitly, and the result is likewise read by its length.
        ASSERT_EQ(sforceNameParameters(text.data(), std::uint32_t(text.size()), names, out), 0) << narrow(k.text);
        EXPECT_EQ(std::u16string(out.data, out.length), std::u16string(k.rewritten)) << narrow(k.text);
    }
    // Fewer markers than names.
    ZuStringW out;
    // The only real marker takes the first name and leaves the second unused, which is an error
    // and not a partial rewrite.
    std::u16string text(u"call p('?', ?)");
    EXPECT_EQ(sforceNameParameters(text.data(), std::uint32_t(text.size()), names, out), 1);
    ASSERT_EQ(list.count, 1u);
    EXPECT_EQ(stateOf(list, 0), "07009");
    list.popCurrent();
}

// The wire form is big-endian two's complement with no more bytes than the sign needs. For -129
// the magnitude 0081 is inverted to FF7E and increased by one, giving FF7F; one byte reaches down
// only to -128, which is why 80 is enough for that value and 129 needs two.
TEST(NumericWireForm, TwosComplementInFewestBytes) {
    struct Case {
        std::uint8_t sign;
        std::vector<std::uint8_t> magnitude; // least significant byte first
        std::string wire;
    } cases[] = {
        {1, {0x80}, "0080"},
        {0, {0x80}, "80"},
        {1, {}, "00"},
        // Negative zero is zero.
        {0, {}, "00"},
        {0, {0x81}, "FF7F"},
        {1, {0x7F}, "7F"},
        {1, {0x00, 0x01}, "0100"},
        // 2^127 negated still fits, as does b times 2^120.
        {0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80}, "80000000000000000000000000000000"},
        {0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01}, "FF000000000000000000000000000000"},
        {1,
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
         "00FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"},
    };
    BaseErrorList list;
    list.pushCurrent();
    for (const Case& k : cases) {
        SQL_NUMERIC_STRUCT n{};
        n.sign = k.sign;
        for (std::size_t i = 0; i < k.magnitude.size(); ++i) {
            n.val[i] = k.magnitude[i];
        }
        // Seventeen bytes, because a positive magnitude that fills all sixteen needs a zero byte
        // in front, as the last case shows.
        unsigned char out[17];
        std::uint32_t count = 0;
        ASSERT_EQ(numericToUnscaledBytes(n, out, &count), 0) << k.wire;
        char hex[40] = {};
        for (std::uint32_t i = 0; i < count; ++i) {
            // Writes two digits and a terminator, and the next round overwrites that terminator.
            // Seventeen bytes need 34 characters plus the last terminator, which fits in 40.
            std::snprintf(hex + 2 * i, 3, "%02X", out[i]);
        }
        EXPECT_EQ(std::string(hex), k.wire);
    }
    EXPECT_EQ(list.count, 0u);
    // A negative magnitude above 2^127 has no 16-byte form.
    SQL_NUMERIC_STRUCT n{};
    n.sign = 0;
    // 0x80 in the top byte is 2^127, the largest negative magnitude that fits; the 1 in the lowest
    // byte takes it one past that limit.
    n.val[15] = 0x80;
    n.val[0] = 1;
    unsigned char out[17];
    std::uint32_t count = 0;
    EXPECT_EQ(numericToUnscaledBytes(n, out, &count), 1);
    ASSERT_EQ(list.count, 1u);
    EXPECT_EQ(stateOf(list, 0), "22003");
    list.popCurrent();
}

// ---------------------------------------------------------------- engine errors

TEST_P(BothTransports, EngineErrorReplyOnTheStatement) {
    SforceConnection* c = connected();
    SforceStatement* s = statement(c);
    SforceStatement* control = statement(c);
    // The engine keeps its tables for as long as the process runs: another case makes an E of
    // its own.
    run(control, u"DROP TABLE E IF EXISTS");
    run(control, u"CREATE TABLE E (ID INTEGER)");
    struct Case {
        // The control text gives the request mode to fail and how often, then the state, native
        // code and message of the reply. The other fields of the case repeat those three as the
        // expected record.
        const char16_t* fault;
        const char* state;
        std::int32_t native;
        const char* text;
    } cases[] = {
        {u"ENGINE FAULT error@23*1:42S02:17:no such table", "42S02", 17, "no such table"},
        {u"ENGINE FAULT error@21*1:40001:-9:serialization failure", "40001", -9, "serialization failure"},
    };
    std::int32_t id = 1;
    SQLLEN idLength = 4;
    for (const Case& k : cases) {
        SCOPED_TRACE(narrow(k.fault));
        run(control, k.fault);
        // Succeeds even when the fault is set for the prepare request: that request is sent as
        // part of execute, so the error appears there.
        ASSERT_EQ(s->prepare(u"INSERT INTO E VALUES (?)", SQL_NTS), SQL_SUCCESS);
        ASSERT_EQ(s->bindParameter(1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, &id, 4, &idLength),
                  SQL_SUCCESS);
        EXPECT_EQ(s->execute(), SQL_ERROR);
        ASSERT_EQ(s->errorList.count, 1u) << describeList(s->errorList);
        EXPECT_EQ(stateOf(s->errorList, 0), k.state);
        EXPECT_EQ(s->errorList.at(0)->nativeError, k.native);
        EXPECT_NE(narrow(s->errorList.at(0)->getText()).find(k.text), std::string::npos);
        // The statement goes on.
        EXPECT_EQ(s->execute(), SQL_SUCCESS) << describeList(s->errorList);
    }
    // The engine's own failure of a statement.
    EXPECT_EQ(s->execDirect(u"INSERT INTO NO_SUCH_TABLE VALUES (1)", SQL_NTS), SQL_ERROR);
    ASSERT_EQ(s->errorList.count, 1u) << describeList(s->errorList);
    EXPECT_EQ(stateOf(s->errorList, 0), "42S02");
    EXPECT_EQ(s->errorList.at(0)->nativeError, -5501);
    // Two rows, one from the successful second execution of each fault case. The failed attempts
    // stored nothing.
    EXPECT_EQ(run(control, u"DELETE FROM E WHERE ID = 1"), 2);
}

// A SELECT executes; without a parameter description SQLDescribeParam answers the default.
TEST_P(BothTransports, QueriesAndParameterDescriptions) {
    // Fetch size 0 is a connection option, so the two ways of sending a query need two
    // connections.
    SforceConnection* direct = connected(0, u"FetchSize=0;");
    SforceConnection* c = connected();
    SforceStatement* s = statement(c);
    SforceStatement* check = statement(c);
    run(check, u"CREATE TABLE Q (ID INTEGER, NAME VARCHAR(30), AMOUNT DOUBLE)");
    run(check, u"INSERT INTO Q VALUES (1, 'a', 1.5)");
    struct Case {
        SforceConnection* connection;
        const char* mode;
    } cases[] = {
        // FetchSize 0: the query goes directly; otherwise it is prepared and then executed.
        {direct, "mode=20 "},
        {c, "mode=21 "},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.mode);
        SforceStatement* query = statement(k.connection);
        std::size_t prepares = engineLogLines(engineLog(), "mode=23 ").size();
        std::size_t sent = engineLogLines(engineLog(), k.mode).size();
        std::u16string sql =
            k.connection == direct ? u"SELECT * FROM INFORMATION_SCHEMA.SYSTEM_USERS" : u"SELECT * FROM Q";
        EXPECT_TRUE(SQL_SUCCEEDED(query->execDirect(sql.c_str(), SQL_NTS))) << describeList(query->errorList);
        // Both queries are without markers, so the fetch size alone decides whether a prepare
        // comes first.
        EXPECT_EQ(engineLogLines(engineLog(), "mode=23 ").size(), prepares + (k.connection == direct ? 0 : 1));
        EXPECT_EQ(engineLogLines(engineLog(), k.mode).size(), sent + 1);
        EXPECT_EQ(query->rowsToFetch, 0u);
        EXPECT_EQ(query->freeStmt(SQL_CLOSE), SQL_SUCCESS);
    }

    // The three markers are compared with columns of different types, so the expected descriptions
    // also show that each answer belongs to the right marker.
    ASSERT_EQ(s->prepare(u"SELECT NAME FROM Q WHERE ID = ? AND NAME = ? AND AMOUNT > ?", SQL_NTS), SQL_SUCCESS);
    SQLSMALLINT type = 0, digits = -1, nullable = -1;
    SQLULEN size = 0;
    // The VARCHAR(30) column is described with the wide character type and its length in
    // characters. The 53 for DOUBLE is a precision in bits.
    struct Expected {
        SQLSMALLINT type;
        SQLULEN size;
    } expected[] = {{SQL_INTEGER, 10}, {SQL_WVARCHAR, 30}, {SQL_DOUBLE, 53}};
    for (SQLUSMALLINT p = 1; p <= 3; ++p) {
        ASSERT_EQ(s->describeParam(p, &type, &size, &digits, &nullable), SQL_SUCCESS) << describeList(s->errorList);
        EXPECT_EQ(type, expected[p - 1].type) << p;
        EXPECT_EQ(size, expected[p - 1].size) << p;
        EXPECT_EQ(digits, 0) << p;
    }
    // The row limit caps the block the execution asks for.
    SforceStatement* limited = statement(c);
    ASSERT_EQ(limited->setStmtAttr(SQL_ATTR_MAX_ROWS, reinterpret_cast<SQLPOINTER>(30), 0), SQL_SUCCESS);
    EXPECT_TRUE(SQL_SUCCEEDED(limited->execDirect(u"SELECT * FROM Q", SQL_NTS))) << describeList(limited->errorList);
    std::string last = engineLogLines(engineLog(), "mode=21 ").back();
    // The limit of 30 shows up twice in the request, as the total and as the size of the first
    // block.
    EXPECT_NE(last.find("maxRows=30 rowsWanted=30"), std::string::npos) << last;
    // A parameter the engine did not describe.
    EXPECT_EQ(s->describeParameter(4, &type, &size, &digits, &nullable), 0);
    EXPECT_EQ(type, SQL_VARCHAR);
    EXPECT_EQ(size, 256u);
    EXPECT_EQ(digits, 0);
    EXPECT_EQ(nullable, SQL_NULLABLE_UNKNOWN);
}

// ---------------------------------------------------------------- threads

// Two threads run statements of one connection at once, which threading model 0 allows:
// each round trip keeps the connection's request and reply to itself.
TEST_P(BothTransports, TwoThreadsOnTwoStatements) {
    SforceConnection* c = connected();
    // Without the connection's lock the statements really do overlap, so any request or reply
    // buffer shared between round trips would be exposed.
    c->threadingModel = BaseConnectionThreadingModel::NoLock;
    SforceStatement* check = statement(c);
    // Created on the main thread before the workers start, so that only prepare, bind and execute
    // run concurrently. The array hides the fixture's member of the same name.
    SforceStatement* statements[2] = {statement(c), statement(c)};
    run(check, u"CREATE TABLE T0 (N INTEGER, TAG VARCHAR(10))");
    run(check, u"CREATE TABLE T1 (N INTEGER, TAG VARCHAR(10))");
    constexpr int Rounds = 60;
    // The workers count failures and do not assert, and the main thread checks the total after
    // joining. The counter is atomic because both workers write to it.
    std::atomic<int> failures{0};
    auto worker = [&](int id) {
        SforceStatement* s = statements[id];
        std::u16string sql = u"INSERT INTO T" + wide(std::to_string(id)) + u" VALUES (?, ?)";
        if (s->prepare(sql.c_str(), SQL_NTS) != SQL_SUCCESS) {
            ++failures;
            return;
        }
        std::int32_t n = 0;
        SQLLEN nLength = 4;
        char tag[10];
        SQLLEN tagLength = SQL_NTS;
        // Bound once by address; the loop then changes n and tag in place, and each execute reads
        // the current values.
        s->bindParameter(1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, &n, 4, &nLength);
        s->bindParameter(2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, tag, 10, &tagLength);
        for (int i = 0; i < Rounds; ++i) {
            n = i;
            // The tag carries the worker's number. If one thread's request were mixed with the
            // other's, a row would land in a table with the wrong tag and the final counts would
            // miss 60.
            std::snprintf(tag, sizeof tag, "t%d", id);
            SQLLEN rows = 0;
            if (s->execute() != SQL_SUCCESS || s->rowCount(&rows) != SQL_SUCCESS || rows != 1) {
                ++failures;
            }
        }
    };
    // The workers hold references to locals of this case, so both must be joined before it may
    // return.
    std::thread a(worker, 0), b(worker, 1);
    a.join();
    b.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(run(check, u"DELETE FROM T0 WHERE TAG = 't0'"), Rounds);
    EXPECT_EQ(run(check, u"DELETE FROM T1 WHERE TAG = 't1'"), Rounds);
}

// ---------------------------------------------------------------- replies the engine never sends

// A multi reply of the given frames.
Bytes multiOf(const std::vector<Bytes>& parts) {
    // Five four-byte words of header. The first is a placeholder for the total length, which is
    // not known until the parts have been added.
    Bytes out = hexBytes("00000000 0000001A 00000001 00000002 00000000");
    // The number of parts follows the header as a four-byte big-endian word. It counts the
    // messages, not their bytes.
    std::uint32_t k = std::uint32_t(parts.size());
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<unsigned char>(k >> shift));
    }
    for (const Bytes& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    // The length covers the whole message, its own four bytes included. With no parts that is 20
    // bytes of header and 4 of count, so the first word becomes 00000018.
    std::uint32_t n = std::uint32_t(out.size());
    for (int i = 0; i < 4; ++i) {
        out[std::size_t(i)] = static_cast<unsigned char>(n >> (24 - 8 * i));
    }
    return out;
}

// A suite of its own, so that these cases run once against scripted replies and not on the two
// real transports.
class FakeTransport : public StatementTest {};
INSTANTIATE_TEST_SUITE_P(Engine, FakeTransport, ::testing::Values(Transport::Fake),
                         [](const ::testing::TestParamInfo<Transport>&) { return std::string("Fake"); });

TEST_P(FakeTransport, MalformedPrepareRepliesAreRefused) {
    // Well-formed single replies, used as building blocks: the cases differ only in which of them
    // are put into the multi reply and in what order.
    Bytes stmtId = loadFixture("rep-stmtid.hex");
    Bytes updateCount = loadFixture("rep-updatecount.hex");
    Bytes parameters = loadFixture("rep-paramdesc.hex");
    struct Case {
        const char* name;
        Bytes reply;
    } cases[] = {
        {"not a multi reply", stmtId},
        {"an empty multi reply", multiOf({})},
        {"two messages", multiOf({stmtId, updateCount})},
        {"no parameter description", multiOf({stmtId, updateCount, updateCount})},
        {"no statement id", multiOf({updateCount, updateCount, parameters})},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Pairs a request mode with the reply to give. All of them are valid except the one for
        // mode 23, so connecting works and the prepare alone meets the bad reply. A new engine is
        // made for every case.
        FakeEngine engine({{0, loadFixture("rep-updatecount.hex")},
                           {17, loadFixture("rep-connectack.hex")},
                           {18, loadFixture("rep-ack18.hex")},
                           {22, loadFixture("rep-stmtid22.hex")},
                           {23, k.reply}});
        // FetchSize 0 sends the type-information query unprepared: the fake engine answers
        // it with an update count, and only the statement's own prepare meets the case.
        SforceConnection* c = connected(engine.port, u"FS=0;");
        SforceStatement* s = statement(c);
        ASSERT_EQ(s->prepare(u"INSERT INTO X VALUES (?)", SQL_NTS), SQL_SUCCESS);
        std::int32_t v = 1;
        SQLLEN length = 4;
        ASSERT_EQ(s->bindParameter(1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, &v, 4, &length), SQL_SUCCESS);
        // The prepare call above did not contact the engine, so the refusal comes out here.
        EXPECT_EQ(s->execute(), SQL_ERROR);
        // The reply's own warnings may stand beside the refusal.
        std::uint32_t refusals = 0;
        for (std::uint32_t i = 0; i < s->errorList.count; ++i) {
            if (stateOf(s->errorList, i) == "HY000") {
                ++refusals;
                EXPECT_NE(narrow(s->errorList.at(i)->getText()).find("prepareOnEngine invalid reply"),
                          std::string::npos)
                    << describeList(s->errorList);
            }
        }
        EXPECT_EQ(refusals, 1u) << describeList(s->errorList);
        // One prepare request was seen, so a malformed reply does not make the driver try again.
        EXPECT_EQ(engine.count(23), 1);
        // Zero means that no engine statement was adopted, even in the cases whose reply did
        // contain a valid statement id.
        EXPECT_EQ(s->engineStatementId, 0);
        EXPECT_EQ(s->freeStmt(SQL_DROP), SQL_SUCCESS);
        // Statements go before their connection, and the connection is closed while this round's
        // engine still exists; the engine is destroyed at the end of the loop body.
        statements.clear();
        EXPECT_EQ(c->closeDriverConnection(), 0);
        // The driver connection was closed directly, so the flag is cleared by hand and the
        // connection no longer counts as connected when it is cleaned up later.
        c->flagsA &= ~std::uint32_t(BaseConnection::Connected);
    }
}

} // namespace

#if defined(__SANITIZE_ADDRESS__)
// The leak checker's runtime looks this function up by its exact name, hence the C linkage, the
// default visibility and the attribute that keeps it although nothing here calls it. Each line of
// the string suppresses leaks whose call stack passes through the named Java or zlib library, so
// that they do not fail the tests.
extern "C" [[gnu::visibility("default"), gnu::used]] const char* __lsan_default_suppressions() {
    return "leak:libjvm.so\nleak:libjava.so\nleak:libzip.so\nleak:libz.so.1\nleak:libnio.so\nleak:libnet.so\n";
}
#endif
