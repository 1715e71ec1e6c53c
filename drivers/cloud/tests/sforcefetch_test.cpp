// Results of cloud statements against the stand-in engine, in the process's Java VM and over
// TCP to an engine server on loopback: rows across engine fetch blocks (the engine's request
// log shows each fetch and the rows it asked for), long values read in pieces, nulls and
// numerics, the description of each column type, a prepared query executed again and again,
// and the type table a connect refines from the engine's own. A fake engine on loopback sends
// replies the stand-in engine does not: a full block whose more-rows flag promises rows that
// are not there, decimals of negative scale, and executions of one prepared query answered
// with other columns each time. ctest runs each case in a process of its own: a process holds
// one VM.
#include "enginefixture.h"
#include "sforceconnection.h"
#include "sforcestatement.h"
#include "sforcetypes.h"

#include "basedsc.h"
#include "baseerr.h"
#include "baselib.h"
#include "zuresour.h"
#include "zuvaluep.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

[[maybe_unused]] ::testing::Environment* const process =
    ::testing::AddGlobalTestEnvironment(new EngineProcess("/tmp/zucloudfetchXXXXXX"));

using Bytes = std::vector<unsigned char>;

// Hex digits with white space and "#" comments, as the byte fixtures are written; stops at
// the first line holding `until` when it is given.
Bytes hexBytes(const std::string& text, const std::string& until = "") {
    Bytes out;
    int high = -1;
    std::size_t end = until.empty() ? text.size() : text.find(until);
    if (end != std::string::npos && !until.empty()) {
        end = text.rfind('\n', end);
        end = end == std::string::npos ? 0 : end;
    }
    bool comment = false;
    for (std::size_t i = 0; i < end && i < text.size(); ++i) {
        char ch = text[i];
        if (comment || ch == '#') {
            comment = ch != '\n';
            continue;
        }
        int digit = ch >= '0' && ch <= '9' ? ch - '0' : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10 : -1;
        if (digit < 0) {
            continue;
        }
        if (high < 0) {
            high = digit;
        } else {
            out.push_back(static_cast<unsigned char>(high * 16 + digit));
            high = -1;
        }
    }
    return out;
}

std::string fixtureText(const std::string& name) {
    std::ifstream in(std::string(ZU_CLOUD_FIXTURES) + "/" + name);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_FALSE(text.empty()) << name;
    return text;
}

Bytes loadFixture(const std::string& name) { return hexBytes(fixtureText(name)); }

void putWord(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b[at + std::size_t(i)] = static_cast<unsigned char>(v >> (24 - 8 * i));
    }
}

class FetchTest : public EngineTest {
protected:
    SforceConnection* connected(const std::u16string& options = u"", int port = 0) {
        SforceConnection* c = connectedTo(port, options);
        // What the common options give when none is set: no variable type reported as long.
        c->varcharThreshold = c->wvarcharThreshold = 0xFFFFFFFFu;
        c->minLongVarcharSize = c->minWLongVarcharSize = 0xFFFFFFFFu;
        c->longDataDescriptorLimit = 0x80000000u;
        return c;
    }
    void run(SforceStatement* s, const std::u16string& sql) {
        SQLRETURN rc = s->execDirect(sql.c_str(), SQL_NTS);
        EXPECT_TRUE(SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA) << narrow(sql.c_str()) << "\n"
                                                            << describeList(s->errorList);
        s->freeStmt(SQL_CLOSE);
    }
    // Rows 1..n of table R (ID INTEGER, TAG VARCHAR(12)), inserted as one parameter array.
    void fillRows(SforceConnection* c, int n) {
        SforceStatement* s = statement(c);
        // The engine keeps its tables for as long as the process runs, and every case that
        // fills R wants its own rows.
        run(s, u"DROP TABLE R IF EXISTS");
        run(s, u"CREATE TABLE R (ID INTEGER PRIMARY KEY, TAG VARCHAR(12))");
        const std::size_t sets = std::size_t(n);
        std::vector<std::int32_t> ids(sets);
        std::vector<SQLLEN> idLengths(sets, 4);
        std::vector<std::array<char, 12>> tags(sets);
        std::vector<SQLLEN> tagLengths(sets, SQL_NTS);
        for (int i = 0; i < n; ++i) {
            ids[std::size_t(i)] = i + 1;
            std::snprintf(tags[std::size_t(i)].data(), 12, "row%d", (i + 1) % 100000);
        }
        ASSERT_EQ(s->setStmtAttr(SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(SQLULEN(n)), 0), SQL_SUCCESS);
        ASSERT_EQ(s->prepare(u"INSERT INTO R VALUES (?, ?)", SQL_NTS), SQL_SUCCESS);
        ASSERT_EQ(
            s->bindParameter(1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, ids.data(), 4, idLengths.data()),
            SQL_SUCCESS);
        ASSERT_EQ(
            s->bindParameter(2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 12, 0, tags.data(), 12, tagLengths.data()),
            SQL_SUCCESS);
        ASSERT_EQ(s->execute(), SQL_SUCCESS) << describeList(s->errorList);
        SQLLEN rows = 0;
        EXPECT_EQ(s->rowCount(&rows), SQL_SUCCESS);
        EXPECT_EQ(rows, n);
    }
    std::vector<std::string> fetchRequests() const { return engineLogLines(engineLog(), "mode=12 "); }
};

class BothTransports : public FetchTest {};
INSTANTIATE_TEST_SUITE_P(Engine, BothTransports, ::testing::Values(Transport::InProcess, Transport::Tcp),
                         transportName);

std::string wantedOf(const std::string& line) {
    auto at = line.find("rowsWanted=");
    return at == std::string::npos ? "?" : line.substr(at + 11, line.find(' ', at + 11) - at - 11);
}

// ---------------------------------------------------------------- blocks

TEST_P(BothTransports, RowsAcrossFetchBlocks) {
    SforceConnection* c = connected(u"FetchSize=100;");
    fillRows(c, 300);
    struct Case {
        const char16_t* sql;
        SQLULEN maxRows;
        int rows;
        // What the execution asks for, then what each fetch request asks for.
        std::string executeWants;
        std::vector<std::string> fetchWants;
    } cases[] = {
        // The block after the last full one comes back short: the result ends there.
        {u"SELECT ID, TAG FROM R WHERE ID <= 250 ORDER BY ID", 0, 250, "100", {"100", "100"}},
        // A first block smaller than the fetch size is the whole result.
        {u"SELECT ID, TAG FROM R WHERE ID <= 40 ORDER BY ID", 0, 40, "100", {}},
        // Exactly one block: the engine reads ahead, so its more-rows flag is already clear.
        {u"SELECT ID, TAG FROM R WHERE ID <= 100 ORDER BY ID", 0, 100, "100", {}},
        // The row limit: 150 rows left after the first block, then 50, asked for as such.
        {u"SELECT ID, TAG FROM R ORDER BY ID", 250, 250, "100", {"100", "50"}},
        {u"SELECT ID, TAG FROM R WHERE ID <= 250 ORDER BY ID", 250, 250, "100", {"100", "50"}},
        // A limit below the fetch size caps the first block.
        {u"SELECT ID, TAG FROM R ORDER BY ID", 30, 30, "30", {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(narrow(k.sql) + " max " + std::to_string(k.maxRows));
        SforceStatement* s = statement(c);
        ASSERT_EQ(s->setStmtAttr(SQL_ATTR_MAX_ROWS, reinterpret_cast<SQLPOINTER>(k.maxRows), 0), SQL_SUCCESS);
        std::size_t fetchesBefore = fetchRequests().size();
        ASSERT_EQ(s->execDirect(k.sql, SQL_NTS), SQL_SUCCESS) << describeList(s->errorList);
        std::string executed = engineLogLines(engineLog(), "mode=21 ").back();
        EXPECT_EQ(wantedOf(executed), k.executeWants) << executed;
        EXPECT_NE(executed.find("maxRows=" + std::to_string(k.maxRows) + " "), std::string::npos) << executed;
        std::int32_t id = 0;
        char tag[16] = {};
        SQLLEN idLength = 0, tagLength = 0;
        ASSERT_EQ(s->bindCol(1, SQL_C_SLONG, &id, 4, &idLength), SQL_SUCCESS);
        ASSERT_EQ(s->bindCol(2, SQL_C_CHAR, tag, sizeof tag, &tagLength), SQL_SUCCESS);
        int n = 0;
        SQLRETURN rc;
        while ((rc = s->fetch()) == SQL_SUCCESS) {
            ++n;
            if (id != n || std::string(tag) != "row" + std::to_string(n)) {
                ADD_FAILURE() << "row " << n << " holds " << id << " " << tag;
                break;
            }
        }
        EXPECT_EQ(rc, SQL_NO_DATA) << describeList(s->errorList);
        EXPECT_EQ(n, k.rows);
        // Once at the end, a further fetch asks the engine nothing.
        EXPECT_EQ(s->fetch(), SQL_NO_DATA);
        auto fetches = fetchRequests();
        std::vector<std::string> wants;
        for (std::size_t i = fetchesBefore; i < fetches.size(); ++i) {
            wants.push_back(wantedOf(fetches[i]));
        }
        EXPECT_EQ(wants, k.fetchWants);
        EXPECT_EQ(s->freeStmt(SQL_DROP), SQL_SUCCESS);
        statements.pop_back();
    }
}

// ---------------------------------------------------------------- column data

// Long values read with SQLGetData in pieces much smaller than the value, into each C type.
TEST_P(BothTransports, LongValuesInPieces) {
    SforceConnection* c = connected(u"EWS=1;");
    SforceStatement* s = statement(c);
    run(s, u"CREATE TABLE L (V VARCHAR(200), LV CLOB(1000), VB VARBINARY(200), LB BLOB(1000))");
    // Two- and three-byte characters, so that a piece boundary falls inside a character.
    std::u16string text;
    for (int i = 0; i < 9; ++i) {
        text += u"Gr\u00fc\u00dfe \u20ac" + wide(std::to_string(i));
    }
    std::string ascii;
    for (int i = 0; i < 30; ++i) {
        ascii += "abc" + std::to_string(i);
    }
    Bytes bytes;
    for (int i = 0; i < 77; ++i) {
        bytes.push_back(static_cast<unsigned char>(i * 37));
    }
    ASSERT_EQ(s->prepare(u"INSERT INTO L VALUES (?, ?, ?, ?)", SQL_NTS), SQL_SUCCESS);
    SQLLEN textLength = SQL_NTS, asciiLength = SQL_NTS, bytesLength = SQLLEN(bytes.size());
    SQLLEN bytesLength2 = bytesLength;
    ASSERT_EQ(s->bindParameter(1, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 200, 0, text.data(), 0, &textLength),
              SQL_SUCCESS);
    ASSERT_EQ(s->bindParameter(2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, 1000, 0, ascii.data(), 0, &asciiLength),
              SQL_SUCCESS);
    ASSERT_EQ(s->bindParameter(3, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_VARBINARY, 200, 0, bytes.data(), 0, &bytesLength),
              SQL_SUCCESS);
    ASSERT_EQ(
        s->bindParameter(4, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_LONGVARBINARY, 1000, 0, bytes.data(), 0, &bytesLength2),
        SQL_SUCCESS);
    ASSERT_EQ(s->execute(), SQL_SUCCESS) << describeList(s->errorList);

    std::string hex;
    for (unsigned char b : bytes) {
        char two[3];
        std::snprintf(two, sizeof two, "%02X", b);
        hex += two;
    }
    std::string utf8Text;
    for (char16_t ch : text) {
        if (ch < 0x80) {
            utf8Text += char(ch);
        } else if (ch < 0x800) {
            utf8Text += char(0xC0 | (ch >> 6));
            utf8Text += char(0x80 | (ch & 0x3F));
        } else {
            utf8Text += char(0xE0 | (ch >> 12));
            utf8Text += char(0x80 | ((ch >> 6) & 0x3F));
            utf8Text += char(0x80 | (ch & 0x3F));
        }
    }
    struct Case {
        SQLUSMALLINT column;
        SQLSMALLINT cType;
        SQLLEN piece; // buffer bytes per call
        std::string expected; // the bytes of the whole value, without terminators
    } cases[] = {
        {1, SQL_C_WCHAR, 10, std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2)},
        {1, SQL_C_CHAR, 7, utf8Text},
        {2, SQL_C_CHAR, 16, ascii},
        {2, SQL_C_WCHAR, 16,
         [&] {
             std::u16string w = wide(ascii);
             return std::string(reinterpret_cast<const char*>(w.data()), w.size() * 2);
         }()},
        {3, SQL_C_BINARY, 10, std::string(bytes.begin(), bytes.end())},
        {3, SQL_C_CHAR, 9, hex},
        {4, SQL_C_BINARY, 32, std::string(bytes.begin(), bytes.end())},
        {4, SQL_C_WCHAR, 30,
         [&] {
             std::u16string w = wide(hex);
             return std::string(reinterpret_cast<const char*>(w.data()), w.size() * 2);
         }()},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE("column " + std::to_string(k.column) + " as C type " + std::to_string(k.cType));
        ASSERT_EQ(s->execDirect(u"SELECT V, LV, VB, LB FROM L", SQL_NTS), SQL_SUCCESS) << describeList(s->errorList);
        ASSERT_EQ(s->fetch(), SQL_SUCCESS) << describeList(s->errorList);
        const std::size_t terminator = k.cType == SQL_C_WCHAR ? 2 : k.cType == SQL_C_CHAR ? 1 : 0;
        std::string got;
        int calls = 0;
        for (;;) {
            std::vector<char> buffer(std::size_t(k.piece) + 4, '\x7F');
            SQLLEN indicator = -99;
            SQLRETURN rc = s->sqlGetData(k.column, k.cType, buffer.data(), k.piece, &indicator);
            if (rc == SQL_NO_DATA) {
                break;
            }
            ASSERT_TRUE(rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) << rc << describeList(s->errorList);
            ASSERT_LT(++calls, 200);
            ASSERT_TRUE(indicator == SQL_NO_TOTAL || indicator >= 0) << indicator;
            std::size_t room = std::size_t(k.piece) - terminator;
            std::size_t part;
            if (rc == SQL_SUCCESS_WITH_INFO) {
                ASSERT_EQ(stateOf(s->errorList, 0), "01004") << describeList(s->errorList);
                // What remains is at least what did not fit.
                if (indicator != SQL_NO_TOTAL) {
                    EXPECT_GT(std::size_t(indicator), room);
                    EXPECT_EQ(std::size_t(indicator), k.expected.size() - got.size());
                }
                // A cut character is not handed over in halves: the piece may end short, but
                // it is terminated right after its last whole character.
                part = room;
                if (terminator == 1) {
                    part = std::strlen(buffer.data());
                } else if (terminator == 2) {
                    part = 0;
                    while (part + 1 < room + 2 && (buffer[part] || buffer[part + 1])) {
                        part += 2;
                    }
                }
                EXPECT_LE(part, room);
                EXPECT_GT(part, 0u);
            } else {
                part = std::size_t(indicator);
                ASSERT_LE(part, room);
                EXPECT_EQ(part, k.expected.size() - got.size());
            }
            got.append(buffer.data(), part);
            for (std::size_t t = 0; t < terminator; ++t) {
                EXPECT_EQ(buffer[part + t], 0) << "terminator after " << part;
            }
        }
        EXPECT_EQ(got, k.expected);
        EXPECT_GT(calls, 1);
        // Read to its end, the column answers no data again.
        char rest[8];
        SQLLEN indicator = 0;
        EXPECT_EQ(s->sqlGetData(k.column, k.cType, rest, sizeof rest, &indicator), SQL_NO_DATA);
        EXPECT_EQ(s->freeStmt(SQL_CLOSE), SQL_SUCCESS);
    }
}

// A row of nulls, one column per stored type: each reads as SQL_NULL_DATA.
TEST_P(BothTransports, NullOfEveryType) {
    SforceConnection* c = connected();
    SforceStatement* s = statement(c);
    struct Case {
        const char16_t* type;
        SQLSMALLINT cType;
    } cases[] = {
        {u"BOOLEAN", SQL_C_BIT},      {u"TINYINT", SQL_C_STINYINT},      {u"SMALLINT", SQL_C_SSHORT},
        {u"INTEGER", SQL_C_SLONG},    {u"BIGINT", SQL_C_SBIGINT},        {u"REAL", SQL_C_FLOAT},
        {u"DOUBLE", SQL_C_DOUBLE},    {u"DECIMAL(20,4)", SQL_C_NUMERIC}, {u"NUMERIC(10,2)", SQL_C_CHAR},
        {u"CHAR(5)", SQL_C_CHAR},     {u"VARCHAR(20)", SQL_C_WCHAR},     {u"CLOB(100)", SQL_C_CHAR},
        {u"BINARY(4)", SQL_C_BINARY}, {u"VARBINARY(8)", SQL_C_BINARY},   {u"BLOB(100)", SQL_C_CHAR},
        {u"DATE", SQL_C_TYPE_DATE},   {u"TIME", SQL_C_TYPE_TIME},        {u"TIMESTAMP", SQL_C_TYPE_TIMESTAMP},
    };
    std::u16string create = u"CREATE TABLE N (ID INTEGER";
    std::u16string select = u"SELECT ID";
    int i = 0;
    for (const Case& k : cases) {
        std::u16string name = u"C" + wide(std::to_string(++i));
        create += u", " + name + u" " + k.type;
        select += u", " + name;
    }
    run(s, create + u")");
    run(s, u"INSERT INTO N (ID) VALUES (1)");
    ASSERT_EQ(s->execDirect((select + u" FROM N").c_str(), SQL_NTS), SQL_SUCCESS) << describeList(s->errorList);
    ASSERT_EQ(s->fetch(), SQL_SUCCESS) << describeList(s->errorList);
    i = 1;
    for (const Case& k : cases) {
        SCOPED_TRACE(narrow(k.type));
        unsigned char buffer[64];
        std::memset(buffer, 0x5A, sizeof buffer);
        SQLLEN indicator = 0;
        EXPECT_EQ(s->sqlGetData(SQLUSMALLINT(++i), k.cType, buffer, sizeof buffer, &indicator), SQL_SUCCESS)
            << describeList(s->errorList);
        EXPECT_EQ(indicator, SQL_NULL_DATA);
        // Nothing is written into the buffer of a null.
        EXPECT_EQ(buffer[0], 0x5A);
    }
    // A null without an indicator to say so.
    unsigned char buffer[8];
    EXPECT_EQ(s->sqlGetData(2, SQL_C_BIT, buffer, sizeof buffer, nullptr), SQL_ERROR);
    ASSERT_GE(s->errorList.count, 1u);
    EXPECT_EQ(stateOf(s->errorList, 0), "22002");
}

TEST_P(BothTransports, NumericFromDecimal) {
    SforceConnection* c = connected();
    SforceStatement* s = statement(c);
    run(s, u"CREATE TABLE D (ID INTEGER, A DECIMAL(20,4), B DECIMAL(38,0), E NUMERIC(5,2))");
    run(s, u"INSERT INTO D VALUES (1, -128.5, 1329227995784915872903807060280344576, 0)");
    run(s, u"INSERT INTO D VALUES (2, 0.0012, -1, -999.99)");
    struct Expected {
        SQLUSMALLINT column;
        SQLCHAR precision;
        SQLSCHAR scale;
        SQLCHAR sign;
        Bytes magnitude; // least significant byte first
        const char* text;
    } rows[2][3] = {
        {{2, 20, 4, 0, {0x88, 0x9B, 0x13}, "-128.5000"},
         {3, 38, 0, 1, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01}, "1329227995784915872903807060280344576"},
         {4, 5, 2, 1, {}, "0.00"}},
        {{2, 20, 4, 1, {0x0C}, ".0012"}, {3, 38, 0, 0, {0x01}, "-1"}, {4, 5, 2, 0, {0x9F, 0x86, 0x01}, "-999.99"}},
    };
    ASSERT_EQ(s->execDirect(u"SELECT ID, A, B, E FROM D ORDER BY ID", SQL_NTS), SQL_SUCCESS)
        << describeList(s->errorList);
    for (auto& row : rows) {
        ASSERT_EQ(s->fetch(), SQL_SUCCESS) << describeList(s->errorList);
        for (const Expected& k : row) {
            SCOPED_TRACE(k.text);
            SQL_NUMERIC_STRUCT n;
            std::memset(&n, 0xEE, sizeof n);
            SQLLEN indicator = 0;
            ASSERT_EQ(s->sqlGetData(k.column, SQL_C_NUMERIC, &n, sizeof n, &indicator), SQL_SUCCESS)
                << describeList(s->errorList);
            EXPECT_EQ(indicator, SQLLEN(sizeof n));
            EXPECT_EQ(n.precision, k.precision);
            EXPECT_EQ(n.scale, k.scale);
            EXPECT_EQ(n.sign, k.sign);
            Bytes magnitude(n.val, n.val + SQL_MAX_NUMERIC_LEN);
            Bytes expected = k.magnitude;
            expected.resize(SQL_MAX_NUMERIC_LEN);
            EXPECT_EQ(magnitude, expected);
        }
    }
    // The same values as text; the statement starts over.
    EXPECT_EQ(s->freeStmt(SQL_CLOSE), SQL_SUCCESS);
    ASSERT_EQ(s->execDirect(u"SELECT ID, A, B, E FROM D ORDER BY ID", SQL_NTS), SQL_SUCCESS);
    for (auto& row : rows) {
        ASSERT_EQ(s->fetch(), SQL_SUCCESS);
        for (const Expected& k : row) {
            char text[64] = {};
            SQLLEN indicator = 0;
            ASSERT_EQ(s->sqlGetData(k.column, SQL_C_CHAR, text, sizeof text, &indicator), SQL_SUCCESS)
                << describeList(s->errorList);
            EXPECT_EQ(std::string(text), k.text);
        }
    }
}

// ---------------------------------------------------------------- description

struct ColumnCase {
    const char16_t* declared;
    SQLSMALLINT narrowType;
    SQLSMALLINT wideType;
    SQLULEN size;
    SQLSMALLINT digits;
    SQLLEN narrowOctets; // -1: not checked
    SQLLEN wideOctets;
    const char* typeName;
    SQLLEN rowIdentifying; // field 1902
    SQLLEN caseSensitive; // from the type row: the text rows in front of the table
};

const ColumnCase columnCases[] = {
    {u"INTEGER", SQL_INTEGER, SQL_INTEGER, 10, 0, -1, -1, "INT", 1, 0},
    {u"SMALLINT", SQL_SMALLINT, SQL_SMALLINT, 5, 0, -1, -1, "INT", 1, 0},
    {u"BIGINT", SQL_BIGINT, SQL_BIGINT, 19, 0, -1, -1, "INT", 1, 0},
    {u"DOUBLE", SQL_DOUBLE, SQL_DOUBLE, 15, 0, -1, -1, "INT", 1, 0},
    {u"DECIMAL(20,4)", SQL_DECIMAL, SQL_DECIMAL, 20, 4, -1, -1, "NUMBER", 1, 0},
    {u"NUMERIC(7,0)", SQL_NUMERIC, SQL_NUMERIC, 7, 0, -1, -1, "NUMBER", 1, 0},
    {u"CHAR(10)", SQL_CHAR, SQL_WCHAR, 10, 0, 40, 20, "TEXT", 1, 1},
    {u"VARCHAR(30)", SQL_VARCHAR, SQL_WVARCHAR, 30, 0, 120, 60, "TEXT", 1, 1},
    // The engine's long types; its LONGVARCHAR and LONGVARBINARY are 16M variable ones.
    {u"CLOB(1000)", SQL_LONGVARCHAR, SQL_WLONGVARCHAR, 1000, 0, 4000, 2000, "LONGTEXTAREA", 0, 1},
    {u"LONGVARCHAR", SQL_VARCHAR, SQL_WVARCHAR, 16777216, 0, -1, -1, "TEXT", 1, 1},
    {u"BINARY(4)", SQL_BINARY, SQL_BINARY, 4, 0, 4, 4, "BINARY", 1, 0},
    {u"VARBINARY(8)", SQL_VARBINARY, SQL_VARBINARY, 8, 0, 8, 8, "BINARY", 1, 0},
    {u"BLOB(1000)", SQL_LONGVARBINARY, SQL_LONGVARBINARY, 1000, 0, 1000, 1000, "BINARY", 0, 0},
    {u"LONGVARBINARY", SQL_VARBINARY, SQL_VARBINARY, 16777216, 0, -1, -1, "BINARY", 1, 0},
    {u"BOOLEAN", SQL_BIT, SQL_BIT, 1, 0, -1, -1, "CHECKBOX", 1, 0},
    {u"DATE", SQL_TYPE_DATE, SQL_TYPE_DATE, 10, 0, -1, -1, "DATE", 1, 0},
    {u"TIME", SQL_TYPE_TIME, SQL_TYPE_TIME, 8, 0, -1, -1, "TIME", 1, 0},
    {u"TIMESTAMP(0)", SQL_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 19, 0, -1, -1, "DATETIME", 1, 0},
    {u"TIMESTAMP(3)", SQL_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 23, 3, -1, -1, "DATETIME", 1, 0},
};

class Description : public FetchTest {};
INSTANTIATE_TEST_SUITE_P(Engine, Description, ::testing::Values(Transport::InProcess, Transport::Tcp), transportName);

std::string textAttribute(BaseStatement* s, SQLUSMALLINT column, SQLUSMALLINT field) {
    char16_t text[128] = {};
    SQLSMALLINT length = 0;
    SQLLEN number = 0;
    EXPECT_TRUE(SQL_SUCCEEDED(s->colAttribute(column, field, text, sizeof text, &length, &number)));
    return narrow(text);
}

SQLLEN numberAttribute(BaseStatement* s, SQLUSMALLINT column, SQLUSMALLINT field) {
    SQLLEN number = -12345;
    SQLSMALLINT length = 0;
    EXPECT_TRUE(SQL_SUCCEEDED(s->colAttribute(column, field, nullptr, 0, &length, &number))) << field;
    return number;
}

TEST_P(Description, EveryColumnTypeNarrowAndWide) {
    for (bool wideSupport : {false, true}) {
        SCOPED_TRACE(wideSupport ? "EnableWCharSupport on" : "EnableWCharSupport off");
        SforceConnection* c = connected(wideSupport ? u"EWS=1;" : u"EWS=0;");
        SforceStatement* s = statement(c);
        std::u16string table = wideSupport ? u"DW" : u"DN";
        std::u16string create = u"CREATE TABLE " + table + u" (";
        int i = 0;
        for (const ColumnCase& k : columnCases) {
            create += (i ? u", C" : u"C") + wide(std::to_string(i + 1)) + u" " + k.declared;
            ++i;
        }
        run(s, create + u")");
        // Described from the prepare, before any execution, and the same after it.
        for (bool executed : {false, true}) {
            SCOPED_TRACE(executed ? "executed" : "prepared");
            std::u16string sql = u"SELECT * FROM " + table;
            if (executed) {
                ASSERT_EQ(s->execDirect(sql.c_str(), SQL_NTS), SQL_SUCCESS) << describeList(s->errorList);
            } else {
                ASSERT_EQ(s->prepare(sql.c_str(), SQL_NTS), SQL_SUCCESS) << describeList(s->errorList);
            }
            SQLSMALLINT count = 0;
            ASSERT_EQ(s->numResultCols(&count), SQL_SUCCESS);
            ASSERT_EQ(count, SQLSMALLINT(sizeof columnCases / sizeof columnCases[0]));
            SQLUSMALLINT n = 0;
            for (const ColumnCase& k : columnCases) {
                ++n;
                SCOPED_TRACE(narrow(k.declared));
                char16_t name[32] = {};
                SQLSMALLINT nameLength = 0, type = 0, digits = -1, nullable = -1;
                SQLULEN size = 0;
                ASSERT_EQ(s->describeCol(n, name, 32, &nameLength, &type, &size, &digits, &nullable), SQL_SUCCESS)
                    << describeList(s->errorList);
                EXPECT_EQ(narrow(name), "C" + std::to_string(n));
                EXPECT_EQ(type, wideSupport ? k.wideType : k.narrowType);
                EXPECT_EQ(size, k.size);
                EXPECT_EQ(digits, k.digits);
                EXPECT_EQ(nullable, SQL_NULLABLE);
                EXPECT_EQ(numberAttribute(s, n, SQL_DESC_CONCISE_TYPE), wideSupport ? k.wideType : k.narrowType);
                EXPECT_EQ(textAttribute(s, n, SQL_DESC_TYPE_NAME), k.typeName);
                EXPECT_EQ(numberAttribute(s, n, 1902), k.rowIdentifying);
                EXPECT_EQ(numberAttribute(s, n, SQL_DESC_CASE_SENSITIVE), k.caseSensitive);
                EXPECT_EQ(textAttribute(s, n, SQL_DESC_BASE_COLUMN_NAME), "C" + std::to_string(n));
                EXPECT_EQ(textAttribute(s, n, SQL_DESC_BASE_TABLE_NAME), narrow(table.c_str()));
                SQLLEN octets = wideSupport ? k.wideOctets : k.narrowOctets;
                if (octets >= 0) {
                    EXPECT_EQ(numberAttribute(s, n, SQL_DESC_OCTET_LENGTH), octets);
                }
            }
            EXPECT_EQ(s->freeStmt(SQL_CLOSE), SQL_SUCCESS);
        }
    }
}

// A column the engine knows the cloud field type of is described by that type's row; the
// same raw type without one by the raw type's row.
TEST_P(Description, FieldTypeCodeChoosesTheTypeRow) {
    SforceConnection* c = connected();
    SforceStatement* s = statement(c);
    run(s, u"CREATE TABLE F (N DOUBLE, I DOUBLE, T VARCHAR(20))");
    run(s, u"INSERT INTO SFORCE_META.FIELD_TYPES VALUES ('SFORCE', 'F', 'N', 'NUMBER', 'NO')");
    run(s, u"INSERT INTO SFORCE_META.FIELD_TYPES VALUES ('SFORCE', 'F', 'T', 'PICKLIST', 'NO')");
    // Creating the sample objects makes the engine read the field types again.
    run(s, u"ENGINE CREATE SAMPLE");
    ASSERT_EQ(s->execDirect(u"SELECT N, I, T, N + 1 AS X FROM F", SQL_NTS), SQL_SUCCESS) << describeList(s->errorList);
    struct Case {
        SQLUSMALLINT column;
        const char* typeName;
        SQLLEN conciseType;
    } cases[] = {
        {1, "NUMBER", SQL_DOUBLE}, {2, "INT", SQL_DOUBLE}, {3, "PICKLIST", SQL_WVARCHAR}, {4, "INT", SQL_DOUBLE}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.column);
        EXPECT_EQ(textAttribute(s, k.column, SQL_DESC_TYPE_NAME), k.typeName);
        EXPECT_EQ(numberAttribute(s, k.column, SQL_DESC_CONCISE_TYPE), k.conciseType);
    }
    EXPECT_EQ(textAttribute(s, 4, SQL_DESC_LABEL), "X");
    // The sample's objects: a currency and a text column by their field types.
    SforceStatement* sample = statement(c);
    ASSERT_EQ(sample->execDirect(u"SELECT ANNUALREVENUE, NUMBEROFEMPLOYEES, DESCRIPTION FROM ACCOUNT", SQL_NTS),
              SQL_SUCCESS)
        << describeList(sample->errorList);
    EXPECT_EQ(textAttribute(sample, 1, SQL_DESC_TYPE_NAME), "CURRENCY");
    EXPECT_EQ(textAttribute(sample, 2, SQL_DESC_TYPE_NAME), "INT");
    EXPECT_EQ(textAttribute(sample, 3, SQL_DESC_TYPE_NAME), "LONGTEXTAREA");
}

TEST_P(Description, StatementWithoutResultColumns) {
    SforceConnection* c = connected();
    SforceStatement* s = statement(c);
    run(s, u"CREATE TABLE Z (ID INTEGER)");
    for (const char16_t* sql : {u"INSERT INTO Z VALUES (?)", u"UPDATE Z SET ID = 2"}) {
        SCOPED_TRACE(narrow(sql));
        ASSERT_EQ(s->prepare(sql, SQL_NTS), SQL_SUCCESS) << describeList(s->errorList);
        SQLSMALLINT count = -1;
        EXPECT_EQ(s->numResultCols(&count), SQL_SUCCESS) << describeList(s->errorList);
        EXPECT_EQ(count, 0);
        EXPECT_EQ(s->ird->recordCount(), 0u);
        char16_t name[8];
        SQLSMALLINT length = 0, type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        EXPECT_EQ(s->describeCol(1, name, 8, &length, &type, &size, &digits, &nullable), SQL_ERROR);
        ASSERT_GE(s->errorList.count, 1u);
        // An INSERT opens no cursor: there is no column to describe.
        EXPECT_EQ(stateOf(s->errorList, 0), "07005");
    }
    // Executed, there is no cursor to fetch from.
    ASSERT_EQ(s->execDirect(u"INSERT INTO Z VALUES (1)", SQL_NTS), SQL_SUCCESS) << describeList(s->errorList);
    EXPECT_EQ(s->fetch(), SQL_ERROR);
    ASSERT_GE(s->errorList.count, 1u);
    EXPECT_EQ(stateOf(s->errorList, 0), "24000");
}

// Each execution of a query with markers prepares it again and replaces its description:
// names and rows stay right, with the cursor borrowing the description's names and with a
// static cursor holding copies of its own.
TEST_P(Description, PreparedQueryExecutedAgain) {
    SforceConnection* c = connected();
    fillRows(c, 12);
    for (SQLULEN cursor : {SQLULEN(SQL_CURSOR_FORWARD_ONLY), SQLULEN(SQL_CURSOR_STATIC)}) {
        SCOPED_TRACE(cursor == SQL_CURSOR_STATIC ? "static" : "forward only");
        SforceStatement* s = statement(c);
        ASSERT_TRUE(SQL_SUCCEEDED(s->setStmtAttr(SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(cursor), 0)));
        ASSERT_EQ(
            s->prepare(u"SELECT ID AS FIRST_COLUMN_WITH_A_LONG_LABEL, TAG AS SECOND FROM R WHERE ID > ? ORDER BY ID",
                       SQL_NTS),
            SQL_SUCCESS)
            << describeList(s->errorList);
        std::int32_t above = 0;
        SQLLEN aboveLength = 4;
        ASSERT_EQ(s->bindParameter(1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, &above, 4, &aboveLength),
                  SQL_SUCCESS);
        auto names = [&] {
            std::string out;
            for (SQLUSMALLINT n = 1; n <= 2; ++n) {
                char16_t name[64] = {};
                SQLSMALLINT length = 0, type = 0, digits = 0, nullable = 0;
                SQLULEN size = 0;
                EXPECT_TRUE(SQL_SUCCEEDED(s->describeCol(n, name, 64, &length, &type, &size, &digits, &nullable)))
                    << describeList(s->errorList);
                out += narrow(name) + "/" + textAttribute(s, n, SQL_DESC_BASE_COLUMN_NAME) + "/" +
                       textAttribute(s, n, SQL_DESC_BASE_TABLE_NAME) + " ";
            }
            return out;
        };
        const std::string expected = "FIRST_COLUMN_WITH_A_LONG_LABEL/ID/R SECOND/TAG/R ";
        EXPECT_EQ(names(), expected);
        for (int round = 0; round < 4; ++round) {
            SCOPED_TRACE(round);
            above = round * 3;
            ASSERT_TRUE(SQL_SUCCEEDED(s->execute())) << describeList(s->errorList);
            EXPECT_EQ(names(), expected);
            if (cursor == SQL_CURSOR_STATIC) {
                // Its rows come from the framework's cursor emulation, which a connection
                // opened without the framework's connect does not set up.
                EXPECT_EQ(s->freeStmt(SQL_CLOSE), SQL_SUCCESS);
                EXPECT_EQ(names(), expected);
                continue;
            }
            std::int32_t id = 0;
            SQLLEN idLength = 0;
            int rows = 0;
            SQLRETURN rc;
            while ((rc = s->fetch()) == SQL_SUCCESS) {
                ASSERT_EQ(s->sqlGetData(1, SQL_C_SLONG, &id, 4, &idLength), SQL_SUCCESS) << describeList(s->errorList);
                EXPECT_EQ(id, above + 1 + rows);
                ++rows;
            }
            EXPECT_EQ(rc, SQL_NO_DATA) << describeList(s->errorList);
            EXPECT_EQ(rows, 12 - above);
            EXPECT_EQ(names(), expected);
            EXPECT_EQ(s->freeStmt(SQL_CLOSE), SQL_SUCCESS);
            EXPECT_EQ(names(), expected);
        }
    }
}

// ---------------------------------------------------------------- type information

// The table a connect made, leading rows included, against the built-in one of its width
// with the given changes; a difference names the row and field.
std::string compareTypeTable(const SforceConnection& c, bool wideSupport,
                             const std::map<std::pair<int, std::string>, long>& changes) {
    std::uint16_t count = 0;
    const DriverTypeRow* builtIn = sforceTypeTable(wideSupport, &count) - 2;
    std::string out;
    if (c.typeInfoCount != count) {
        out += "count " + std::to_string(c.typeInfoCount) + "\n";
        return out;
    }
    const DriverTypeRow* loaded = c.typeInfoTable - 2;
    if (c.typeInfoTable == builtIn + 2) {
        return "the built-in table\n";
    }
    for (int i = 0; i < count + 2; ++i) {
        const DriverTypeRow& a = loaded[i];
        const DriverTypeRow& b = builtIn[i];
        auto want = [&](const char* field, long builtInValue) {
            auto it = changes.find({i, field});
            return it == changes.end() ? builtInValue : it->second;
        };
        auto check = [&](const char* field, long got, long builtInValue) {
            long expected = want(field, builtInValue);
            if (got != expected) {
                out += "row " + std::to_string(i) + " " + narrow(b.typeName) + " " + field + " " + std::to_string(got) +
                       " (expected " + std::to_string(expected) + ")\n";
            }
        };
        if (narrow(a.typeName) != narrow(b.typeName) || a.sqlType != b.sqlType) {
            out += "row " + std::to_string(i) + " is " + narrow(a.typeName) + "\n";
        }
        check("columnSize", long(a.columnSize), long(b.columnSize));
        check("nullable", a.nullable, b.nullable);
        check("searchable", a.searchable, b.searchable);
        check("flags", a.flags, b.flags);
        check("minimumScale", a.minimumScale, b.minimumScale);
        check("maximumScale", a.maximumScale, b.maximumScale);
        check("localTypeName", a.localTypeName, b.localTypeName);
        check("createParams", a.createParams, b.createParams);
    }
    return out;
}

int rowOf(bool wideSupport, const char* name, std::int16_t sqlType) {
    std::uint16_t count = 0;
    const DriverTypeRow* builtIn = sforceTypeTable(wideSupport, &count) - 2;
    for (int i = 2; i < count + 2; ++i) {
        if (narrow(builtIn[i].typeName) == name && builtIn[i].sqlType == sqlType) {
            return i;
        }
    }
    return -1;
}

class TypeInformation : public FetchTest {};
INSTANTIATE_TEST_SUITE_P(Engine, TypeInformation, ::testing::Values(Transport::InProcess, Transport::Tcp),
                         transportName);

TEST_P(TypeInformation, RefinedFromTheEnginesTypes) {
    // The stand-in engine reports the built-in values: a load changes nothing, and its nulls
    // (no unsigned attribute for the character types) keep the case sensitivity of the
    // leading text rows.
    for (bool wideSupport : {false, true}) {
        SCOPED_TRACE(wideSupport ? "wide" : "narrow");
        SforceConnection* c = connected(wideSupport ? u"EWS=1;" : u"EWS=0;");
        EXPECT_EQ(compareTypeTable(*c, wideSupport, {}), "");
        EXPECT_EQ(c->request.typeTable, c->typeInfoTable);
        EXPECT_EQ(c->reply.typeTable, c->typeInfoTable);
    }
    SforceStatement* s = statement(connections.front().get());
    const char16_t* updates[] = {
        u"UPDATE SFORCE_META.SYSTEM_TYPEINFO SET PRECISION = 77, SEARCHABLE = 2 WHERE TYPE_NAME = 'URL'",
        // A name in another case.
        u"UPDATE SFORCE_META.SYSTEM_TYPEINFO SET TYPE_NAME = 'Email', NULLABLE = 0 WHERE TYPE_NAME = 'EMAIL'",
        // Not a character type: only the first row of the name.
        u"UPDATE SFORCE_META.SYSTEM_TYPEINFO SET DATA_TYPE = 4, PRECISION = 41 WHERE TYPE_NAME = 'PHONE'",
        u"UPDATE SFORCE_META.SYSTEM_TYPEINFO SET CASE_SENSITIVE = TRUE, AUTO_INCREMENT = TRUE, UNSIGNED_ATTRIBUTE = "
        u"TRUE"
        u" WHERE TYPE_NAME = 'AUTONUMBER'",
        // A null leaves the built-in value.
        u"UPDATE SFORCE_META.SYSTEM_TYPEINFO SET PRECISION = NULL, MINIMUM_SCALE = -3, MAXIMUM_SCALE = NULL"
        u" WHERE TYPE_NAME = 'NUMBER'",
        u"UPDATE SFORCE_META.SYSTEM_TYPEINFO SET PRECISION = 12345 WHERE TYPE_NAME = 'TEXT'",
        u"INSERT INTO SFORCE_META.SYSTEM_TYPEINFO (TYPE_NAME, DATA_TYPE, PRECISION) VALUES ('NOSUCHTYPE', 12, 5)",
    };
    for (const char16_t* sql : updates) {
        run(s, sql);
    }
    for (bool wideSupport : {false, true}) {
        SCOPED_TRACE(wideSupport ? "wide" : "narrow");
        SforceConnection* c = connected(wideSupport ? u"EWS=1;" : u"EWS=0;");
        const std::int16_t text = wideSupport ? SQL_WVARCHAR : SQL_VARCHAR;
        std::map<std::pair<int, std::string>, long> changes;
        // Without wide types a name stands for its first row; with them, a character type's
        // name for its rows of both widths.
        auto change = [&](const char* name, const char* field, long value, bool everyWidth) {
            changes[{rowOf(wideSupport, name, text), field}] = value;
            if (wideSupport && everyWidth) {
                changes[{rowOf(wideSupport, name, SQL_VARCHAR), field}] = value;
            }
        };
        change("URL", "columnSize", 77, true);
        change("URL", "searchable", 2, true);
        change("EMAIL", "nullable", 0, true);
        change("PHONE", "columnSize", 41, false);
        change("AUTONUMBER", "flags",
               DriverTypeFlag::Unsigned | DriverTypeFlag::CaseSensitive | DriverTypeFlag::AutoUnique, true);
        changes[{rowOf(wideSupport, "NUMBER", SQL_DOUBLE), "minimumScale"}] = -3;
        // The first TEXT row is the leading one.
        changes[{1, "columnSize"}] = 12345;
        if (wideSupport) {
            change("TEXT", "columnSize", 12345, true);
        }
        EXPECT_EQ(compareTypeTable(*c, wideSupport, changes), "");
    }
}

// ---------------------------------------------------------------- a reply the engine never sends

Bytes multiOf(const std::vector<Bytes>& parts) {
    Bytes out = hexBytes("00000000 0000001A 00000001 00000002 00000000");
    std::uint32_t k = std::uint32_t(parts.size());
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<unsigned char>(k >> shift));
    }
    for (const Bytes& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    putWord(out, 0, std::uint32_t(out.size()));
    return out;
}

// A block of exactly the fetch size whose more-rows flag is set: the next fetch asks the
// engine, which has no more rows, and that is the end of the result.
TEST(FakeEngineFetch, FullBlockWithMoreRowsThenNone) {
    BaseErrorList list;
    list.pushCurrent();
    const std::string dataText = fixtureText("rep-data.hex");
    Bytes data = hexBytes(dataText); // three rows, more rows flagged
    // The same columns and no rows, nothing more to come.
    Bytes none = hexBytes(dataText, "# row count");
    const std::size_t moreAt = hexBytes(dataText, "# more rows can be fetched").size();
    putWord(none, moreAt, 0);
    none.insert(none.end(), {0, 0, 0, 0});
    putWord(none, 0, std::uint32_t(none.size()));
    const Bytes noParameters = hexBytes("00000020 00000005 00000001 00000002 00000000 00000000 00000000 00000000");
    FakeEngine engine({{0, loadFixture("rep-updatecount.hex")},
                       {17, loadFixture("rep-connectack.hex")},
                       {18, loadFixture("rep-ack18.hex")},
                       {22, loadFixture("rep-stmtid22.hex")},
                       {23, multiOf({loadFixture("rep-stmtid.hex"), data, noParameters})},
                       {21, data},
                       {12, none}});
    DummyEnv env;
    BaseConnection* made = nullptr;
    ASSERT_EQ(env.createConnection(&made, 0), 0);
    std::unique_ptr<SforceConnection> c(static_cast<SforceConnection*>(made));
    // FetchSize 0 sends the type-information query unprepared, and the update count that
    // answers it leaves the built-in table.
    std::u16string text = u"DRIVER={CloudEngineTest};JVMClasspath=" + wide(ZU_ENGINE_JAR) +
                          u";SEM=1;SHN=127.0.0.1;FS=0;SPN=" + wide(std::to_string(engine.port)) + u";";
    unsigned char key[ZuMemoryBuffer::KeyBytes] = {};
    ZuValueParserW parser(ZuSubStringW(text.data(), std::uint32_t(text.size())), u';', nullptr, 0);
    ASSERT_EQ(parser.parse(key), 0);
    ASSERT_EQ(c->readDriverOptionsW(&parser), 0);
    c->foldConnectionKey(key);
    ASSERT_EQ(c->userIdStore.setProtected(u"tester", ZuMemoryBuffer::NullTerminated, key), 0);
    ASSERT_EQ(c->passwordStore.setProtected(u"pw", ZuMemoryBuffer::NullTerminated, key), 0);
    ASSERT_EQ(c->openDriverConnection(), 0) << describeList(list);
    c->flagsA |= BaseConnection::Connected;
    c->fetchSize = 3;
    BaseStatement* made2 = nullptr;
    ASSERT_EQ(c->createStatement(&made2), 0);
    ASSERT_EQ(made2->initialize(), 0);
    auto* s = static_cast<SforceStatement*>(made2);
    // The block's own warning comes with it.
    ASSERT_EQ(s->execDirect(u"SELECT * FROM T", SQL_NTS), SQL_SUCCESS_WITH_INFO) << describeList(s->errorList);
    std::int32_t expectedIds[] = {7, std::numeric_limits<std::int32_t>::min()};
    for (int row = 0; row < 3; ++row) {
        ASSERT_EQ(s->fetch(), SQL_SUCCESS) << row << describeList(s->errorList);
        std::int32_t id = 0;
        SQLLEN indicator = 0;
        ASSERT_EQ(s->sqlGetData(1, SQL_C_SLONG, &id, 4, &indicator), SQL_SUCCESS) << describeList(s->errorList);
        if (row < 2) {
            EXPECT_EQ(id, expectedIds[row]);
        } else {
            EXPECT_EQ(indicator, SQL_NULL_DATA);
        }
    }
    EXPECT_EQ(engine.count(12), 0);
    EXPECT_EQ(s->fetch(), SQL_NO_DATA) << describeList(s->errorList);
    EXPECT_EQ(engine.count(12), 1);
    EXPECT_EQ(s->fetch(), SQL_NO_DATA);
    EXPECT_EQ(engine.count(12), 1);
    EXPECT_EQ(s->freeStmt(SQL_DROP), SQL_SUCCESS);
    EXPECT_EQ(c->closeDriverConnection(), 0);
    c->flagsA &= ~std::uint32_t(BaseConnection::Connected);
    list.popCurrent();
}

// ---------------------------------------------------------------- replies of a fake engine

// Hex as the fixtures are written, its first word patched to the frame's length.
Bytes frameOf(const std::string& text) {
    Bytes b = hexBytes(text);
    putWord(b, 0, std::uint32_t(b.size()));
    return b;
}

// A prepare's answer describing the columns of a data reply, without parameters.
Bytes preparedAs(const Bytes& data) {
    return multiOf({loadFixture("rep-stmtid.hex"), data,
                    hexBytes("00000020 00000005 00000001 00000002 00000000 00000000 00000000 00000000")});
}

// A connect's replies and those of a statement's close, with the statement's own.
std::map<std::uint32_t, Bytes> withSession(std::map<std::uint32_t, Bytes> own) {
    own.insert({{0, loadFixture("rep-updatecount.hex")},
                {17, loadFixture("rep-connectack.hex")},
                {18, loadFixture("rep-ack18.hex")},
                {22, loadFixture("rep-stmtid22.hex")}});
    return own;
}

// An engine on loopback whose k-th request of a mode gets the k-th frame given for it (the
// last one from then on); modes without frames get those of mode 0.
class ScriptedEngine {
public:
    explicit ScriptedEngine(std::map<std::uint32_t, std::vector<Bytes>> script) : script(std::move(script)) {
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        ::bind(listener, reinterpret_cast<sockaddr*>(&address), size);
        ::listen(listener, 1);
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
        port = ntohs(address.sin_port);
        thread = std::thread([this] { serve(); });
    }
    ~ScriptedEngine() {
        ::shutdown(listener, SHUT_RDWR);
        ::close(listener);
        if (peer >= 0) {
            ::shutdown(peer, SHUT_RDWR);
        }
        thread.join();
        if (peer >= 0) {
            ::close(peer);
        }
    }
    ScriptedEngine(const ScriptedEngine&) = delete;
    ScriptedEngine& operator=(const ScriptedEngine&) = delete;
    int count(std::uint32_t mode) const { return seen[mode % 64].load(); }
    int port = 0;

private:
    bool readAll(unsigned char* to, std::size_t n) {
        for (ssize_t got; n; to += got, n -= std::size_t(got)) {
            if ((got = ::recv(peer, to, n, 0)) <= 0) {
                return false;
            }
        }
        return true;
    }
    void serve() {
        if ((peer = ::accept(listener, nullptr, nullptr)) < 0) {
            return;
        }
        for (;;) {
            unsigned char head[8];
            if (!readAll(head, 8)) {
                return;
            }
            std::uint32_t length = (std::uint32_t(head[0]) << 24) | (head[1] << 16) | (head[2] << 8) | head[3];
            std::uint32_t mode = (std::uint32_t(head[4]) << 24) | (head[5] << 16) | (head[6] << 8) | head[7];
            Bytes rest(length > 8 ? length - 8 : 0);
            if (!rest.empty() && !readAll(rest.data(), rest.size())) {
                return;
            }
            const std::size_t k = std::size_t(seen[mode % 64]++);
            auto it = script.find(mode);
            const std::vector<Bytes>& frames = it != script.end() ? it->second : script.at(0);
            const Bytes& reply = frames[k < frames.size() ? k : frames.size() - 1];
            if (::send(peer, reply.data(), reply.size(), MSG_NOSIGNAL) != ssize_t(reply.size())) {
                return;
            }
        }
    }
    std::map<std::uint32_t, std::vector<Bytes>> script;
    std::atomic<int> seen[64] = {};
    int listener = -1;
    int peer = -1;
    std::thread thread;
};

// Cases against an engine on loopback that answers with frames the test gives; the engine
// outlives the connections, which the tear-down closes.
class FakeTransport : public FetchTest {
protected:
    SforceConnection* connectedTo(int port) {
        // FetchSize 0 sends the type-information query unprepared, and the update count that
        // answers it leaves the built-in table; the statements then prepare their queries.
        SforceConnection* c = connected(u"FS=0;", port);
        c->fetchSize = 100;
        return c;
    }
    std::unique_ptr<FakeEngine> fake;
    std::unique_ptr<ScriptedEngine> scripted;
};
INSTANTIATE_TEST_SUITE_P(Engine, FakeTransport, ::testing::Values(Transport::Fake),
                         [](const ::testing::TestParamInfo<Transport>&) { return std::string("Fake"); });

// A value's scale is its own, and a negative one stands for zeros left of the point: 1 of
// scale -3 is 1000 through every conversion, up to the ends of the scale's range.
TEST_P(FakeTransport, DecimalsOfNegativeScaleReadAsTheirValue) {
    const Bytes data = loadFixture("rep-decimal-scales.hex");
    fake = std::make_unique<FakeEngine>(withSession({{23, preparedAs(data)}, {21, data}}));
    SforceStatement* s = statement(connectedTo(fake->port));
    ASSERT_EQ(s->prepare(u"SELECT A FROM T", SQL_NTS), SQL_SUCCESS) << describeList(s->errorList);
    struct Row {
        std::string text;
        double real;
        SQLSCHAR scale;
        SQLCHAR sign;
        Bytes magnitude; // least significant byte first
        SQLRETURN integerRc;
        std::int32_t integer;
    } rows[] = {
        {"1000", 1000.0, -3, 1, {0x01}, SQL_SUCCESS, 1000},
        {"-1200000", -1.2e6, -5, 0, {0x0C}, SQL_SUCCESS, -1200000},
        {"123.45", 123.45, 2, 1, {0x39, 0x30}, SQL_SUCCESS_WITH_INFO, 123},
        {"." + std::string(126, '0') + "7", 7e-127, 127, 1, {0x07}, SQL_SUCCESS_WITH_INFO, 0},
        {"-1" + std::string(128, '0'), -1e128, -128, 0, {0x01}, SQL_ERROR, 0},
    };
    for (SQLSMALLINT cType : {SQL_C_CHAR, SQL_C_DOUBLE, SQL_C_NUMERIC, SQL_C_SLONG}) {
        SCOPED_TRACE(cType);
        ASSERT_EQ(s->execute(), SQL_SUCCESS) << describeList(s->errorList);
        for (const Row& k : rows) {
            SCOPED_TRACE(k.text);
            ASSERT_EQ(s->fetch(), SQL_SUCCESS) << describeList(s->errorList);
            SQLLEN indicator = 0;
            switch (cType) {
            case SQL_C_CHAR: {
                char text[256] = {};
                ASSERT_EQ(s->sqlGetData(1, cType, text, sizeof text, &indicator), SQL_SUCCESS)
                    << describeList(s->errorList);
                EXPECT_EQ(std::string(text), k.text);
                EXPECT_EQ(indicator, SQLLEN(k.text.size()));
                break;
            }
            case SQL_C_DOUBLE: {
                double real = 0;
                ASSERT_EQ(s->sqlGetData(1, cType, &real, sizeof real, &indicator), SQL_SUCCESS)
                    << describeList(s->errorList);
                EXPECT_DOUBLE_EQ(real, k.real);
                break;
            }
            case SQL_C_NUMERIC: {
                SQL_NUMERIC_STRUCT n;
                std::memset(&n, 0xEE, sizeof n);
                ASSERT_EQ(s->sqlGetData(1, cType, &n, sizeof n, &indicator), SQL_SUCCESS) << describeList(s->errorList);
                EXPECT_EQ(n.precision, 38);
                EXPECT_EQ(n.scale, k.scale);
                EXPECT_EQ(n.sign, k.sign);
                Bytes expected = k.magnitude;
                expected.resize(SQL_MAX_NUMERIC_LEN);
                EXPECT_EQ(Bytes(n.val, n.val + SQL_MAX_NUMERIC_LEN), expected);
                break;
            }
            default: {
                std::int32_t integer = -7;
                SQLRETURN rc = s->sqlGetData(1, cType, &integer, sizeof integer, &indicator);
                ASSERT_EQ(rc, k.integerRc) << describeList(s->errorList);
                if (rc == SQL_ERROR) {
                    EXPECT_EQ(stateOf(s->errorList, 0), "22003");
                } else {
                    EXPECT_EQ(integer, k.integer);
                    if (rc == SQL_SUCCESS_WITH_INFO) {
                        EXPECT_EQ(stateOf(s->errorList, 0), "01S07");
                    }
                }
                break;
            }
            }
        }
        EXPECT_EQ(s->fetch(), SQL_NO_DATA);
        EXPECT_EQ(s->freeStmt(SQL_CLOSE), SQL_SUCCESS);
    }
    EXPECT_EQ(fake->count(23), 1);
}

// The engine may answer an execution of a prepared query with other columns than before (its
// tables changed in between): each execution's result is described, and read, as it came.
TEST_P(FakeTransport, AnExecutionWithOtherColumnsIsDescribedAsItCame) {
    const Bytes integers = frameOf("00000000 00000003 00000001 00000002 00000000 00000000 00000001"
                                   // INTEGER(10) "ID" of table "T", no nulls
                                   "0004 0000000A 00000000 00000000 00000002 4944 00000001 54 00000002 4944"
                                   "00000000 00000000 00000000"
                                   "00000002 01 00000007 01 00000008");
    // VARCHAR(20) "NAME" and DECIMAL(10,2) "PRICE", both nullable: a first block of two rows
    // with more to come, and the block a fetch gets.
    const std::string textAndDecimalColumns =
        "00000002"
        "000C 00000014 00000000 00000000 00000004 4E414D45 00000000 00000000 00000000 00000001 00000000"
        "0003 0000000A 00000002 00000000 00000005 5052494345 00000000 00000000 00000000 00000001 00000000";
    const Bytes textAndDecimal =
        frameOf("00000000 00000003 00000001 00000002 00000000 00000001" + textAndDecimalColumns +
                "00000002 01 00000003 616263 01 00000002 04D2 00000002 01 00000000 00");
    const Bytes textAndDecimalRest =
        frameOf("00000000 00000003 00000001 00000002 00000000 00000000" + textAndDecimalColumns +
                "00000001 01 00000003 78797A 01 00000002 FE0C 00000002");
    std::map<std::uint32_t, std::vector<Bytes>> script;
    for (auto& [mode, frame] : withSession({{23, preparedAs(integers)}, {12, textAndDecimalRest}})) {
        script[mode] = {frame};
    }
    script[21] = {integers, textAndDecimal, textAndDecimal, integers};
    scripted = std::make_unique<ScriptedEngine>(std::move(script));
    SforceConnection* c = connectedTo(scripted->port);
    c->fetchSize = 2;
    SforceStatement* s = statement(c);
    ASSERT_EQ(s->prepare(u"SELECT * FROM T", SQL_NTS), SQL_SUCCESS) << describeList(s->errorList);
    struct Column {
        std::string name;
        SQLSMALLINT type;
        SQLULEN size;
        SQLSMALLINT digits;
        SQLSMALLINT nullable;
    };
    struct Layout {
        std::vector<Column> columns;
        std::vector<std::vector<std::string>> rows; // as text, "<null>" for NULL
    };
    const Layout first{{{"ID", SQL_INTEGER, 10, 0, SQL_NO_NULLS}}, {{"7"}, {"8"}}};
    // Wide character support is on: text columns are described as wide.
    const Layout second{{{"NAME", SQL_WVARCHAR, 20, 0, SQL_NULLABLE}, {"PRICE", SQL_DECIMAL, 10, 2, SQL_NULLABLE}},
                        {{"abc", "12.34"}, {"", "<null>"}, {"xyz", "-5.00"}}};
    const Layout* executions[] = {&first, &second, &second, &first};
    for (std::size_t e = 0; e < std::size(executions); ++e) {
        SCOPED_TRACE(e);
        const Layout& layout = *executions[e];
        ASSERT_EQ(s->execute(), SQL_SUCCESS) << describeList(s->errorList);
        SQLSMALLINT count = -1;
        ASSERT_EQ(s->numResultCols(&count), SQL_SUCCESS);
        ASSERT_EQ(std::size_t(count), layout.columns.size());
        for (SQLUSMALLINT n = 1; n <= count; ++n) {
            const Column& k = layout.columns[n - 1u];
            char16_t name[32] = {};
            SQLSMALLINT length = 0, type = 0, digits = -1, nullable = -1;
            SQLULEN size = 0;
            ASSERT_EQ(s->describeCol(n, name, 32, &length, &type, &size, &digits, &nullable), SQL_SUCCESS)
                << describeList(s->errorList);
            EXPECT_EQ(narrow(name), k.name);
            EXPECT_EQ(type, k.type) << k.name;
            EXPECT_EQ(size, k.size) << k.name;
            EXPECT_EQ(digits, k.digits) << k.name;
            EXPECT_EQ(nullable, k.nullable) << k.name;
        }
        for (const std::vector<std::string>& row : layout.rows) {
            ASSERT_EQ(s->fetch(), SQL_SUCCESS) << describeList(s->errorList);
            for (SQLUSMALLINT n = 1; n <= count; ++n) {
                char text[32] = {};
                SQLLEN indicator = 0;
                ASSERT_EQ(s->sqlGetData(n, SQL_C_CHAR, text, sizeof text, &indicator), SQL_SUCCESS)
                    << describeList(s->errorList);
                EXPECT_EQ(indicator == SQL_NULL_DATA ? std::string("<null>") : std::string(text), row[n - 1u]);
            }
        }
        EXPECT_EQ(s->fetch(), SQL_NO_DATA) << describeList(s->errorList);
        EXPECT_EQ(s->freeStmt(SQL_CLOSE), SQL_SUCCESS);
    }
    EXPECT_EQ(scripted->count(21), 4);
    EXPECT_EQ(scripted->count(12), 2);
    EXPECT_EQ(scripted->count(23), 1) << "the statement is not prepared again";
}

} // namespace

#if defined(__SANITIZE_ADDRESS__)
extern "C" [[gnu::visibility("default"), gnu::used]] const char* __lsan_default_suppressions() {
    return "leak:libjvm.so\nleak:libjava.so\nleak:libzip.so\nleak:libz.so.1\nleak:libnio.so\nleak:libnet.so\n";
}
#endif
