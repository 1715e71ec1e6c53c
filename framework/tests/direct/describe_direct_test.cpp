// Result description, cursor names and statement attributes of the scripted test driver,
// called through its exports without a Driver Manager: SQLColAttributeW for each SQL type,
// SQLDescribeColW with names cut to the buffer, the long-data options, generated and chosen
// cursor names, every statement attribute set and read back with the values the driver cannot
// give replaced (01S02), and SQLSetScrollOptions.
#include "directfixture.h"
#include "testdrv.h"

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fstream>
#include <set>
#include <string>
#include <unistd.h>

namespace {

SQLWCHAR* w(std::u16string& text) { return reinterpret_cast<SQLWCHAR*>(text.data()); }

SQLRETURN colAttribute(SQLHSTMT s, SQLUSMALLINT column, SQLUSMALLINT field, SQLPOINTER text, SQLSMALLINT length,
                       SQLSMALLINT* textLength, SQLLEN* number) {
    return ODBC(SQLColAttributeW, SQLHSTMT, SQLUSMALLINT, SQLUSMALLINT, SQLPOINTER, SQLSMALLINT, SQLSMALLINT*,
                SQLLEN*)(s, column, field, text, length, textLength, number);
}
SQLRETURN describeCol(SQLHSTMT s, SQLUSMALLINT column, SQLWCHAR* name, SQLSMALLINT length, SQLSMALLINT* nameLength,
                      SQLSMALLINT* type, SQLULEN* size, SQLSMALLINT* digits, SQLSMALLINT* nullable) {
    return ODBC(SQLDescribeColW, SQLHSTMT, SQLUSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLSMALLINT*, SQLSMALLINT*, SQLULEN*,
                SQLSMALLINT*, SQLSMALLINT*)(s, column, name, length, nameLength, type, size, digits, nullable);
}
SQLRETURN setCursorName(SQLHSTMT s, std::u16string name, SQLSMALLINT length = SQL_NTS) {
    return ODBC(SQLSetCursorNameW, SQLHSTMT, SQLWCHAR*, SQLSMALLINT)(s, w(name), length);
}
SQLRETURN getCursorName(SQLHSTMT s, SQLWCHAR* name, SQLSMALLINT length, SQLSMALLINT* nameLength) {
    return ODBC(SQLGetCursorNameW, SQLHSTMT, SQLWCHAR*, SQLSMALLINT, SQLSMALLINT*)(s, name, length, nameLength);
}
SQLRETURN setStmtAttr(SQLHSTMT s, SQLINTEGER attribute, SQLULEN value) {
    return ODBC(SQLSetStmtAttrW, SQLHSTMT, SQLINTEGER, SQLPOINTER, SQLINTEGER)(s, attribute,
                                                                               reinterpret_cast<SQLPOINTER>(value), 0);
}
SQLRETURN setScrollOptions(SQLHSTMT s, SQLUSMALLINT concurrency, SQLLEN keyset, SQLUSMALLINT rowset) {
    return ODBC(SQLSetScrollOptions, SQLHSTMT, SQLUSMALLINT, SQLLEN, SQLUSMALLINT)(s, concurrency, keyset, rowset);
}

std::string narrow(const SQLWCHAR* text, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n && text[i]; ++i) {
        out.push_back(char(text[i]));
    }
    return out;
}

class Describe : public DirectFixture {
protected:
    static void SetUpTestSuite() { loadTestDriver(true); }

    // An environment of this script, one connection (through SQLDriverConnectW with the
    // options given) and one statement on it.
    void open(const std::string& script, const std::string& options = "", SQLINTEGER version = SQL_OV_ODBC3) {
        writeScript("desc", script, false);
        ASSERT_NO_FATAL_FAILURE(allocEnv(version));
        dbc = connect(options);
        stmt = statement(dbc);
    }
    SQLHDBC connect(const std::string& options) {
        SQLHDBC c = nullptr;
        EXPECT_EQ(allocHandle(SQL_HANDLE_DBC, env, &c), SQL_SUCCESS);
        connections.push_back(c);
        std::u16string text = u16(("DSN=D;" + options).c_str());
        SQLRETURN rc =
            ODBC(SQLDriverConnectW, SQLHDBC, SQLHWND, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLSMALLINT*,
                 SQLUSMALLINT)(c, nullptr, w(text), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
        EXPECT_TRUE(rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) << rc << " " << stateOf(SQL_HANDLE_DBC, c);
        return c;
    }
    SQLHSTMT statement(SQLHDBC c) {
        SQLHSTMT s = nullptr;
        EXPECT_EQ(allocHandle(SQL_HANDLE_STMT, c, &s), SQL_SUCCESS);
        return s;
    }
    SQLLEN number(SQLUSMALLINT column, SQLUSMALLINT field) {
        SQLLEN n = -12345;
        EXPECT_EQ(colAttribute(stmt, column, field, nullptr, 0, nullptr, &n), SQL_SUCCESS) << column << "/" << field;
        return n;
    }
    std::string text(SQLUSMALLINT column, SQLUSMALLINT field) {
        SQLWCHAR buffer[64] = {};
        SQLSMALLINT length = -1;
        EXPECT_EQ(colAttribute(stmt, column, field, buffer, sizeof buffer, &length, nullptr), SQL_SUCCESS)
            << column << "/" << field;
        std::string out = narrow(buffer, 64);
        EXPECT_EQ(length, SQLSMALLINT(out.size() * 2));
        return out;
    }
    SQLULEN attribute(SQLHSTMT s, SQLINTEGER a) {
        SQLULEN v = 0xDEADBEEFu;
        EXPECT_EQ(getStmtAttr(s, a, &v), SQL_SUCCESS) << a << " " << stateOf(SQL_HANDLE_STMT, s);
        return v;
    }
};

// ---------------------------------------------------------------- SQLColAttributeW by type

// What the numeric fields of a column of each SQL type say, the defaults of precision and
// scale applied.
struct TypeCase {
    const char* name;
    const char* column; // the fields of the script's column line after the type
    SQLSMALLINT type;
    SQLLEN concise, verbose, length, octetLength, precision, scale, displaySize, radix, isUnsigned, columnLength,
        columnPrecision;
};

const TypeCase typeCases[] = {
    {"Char", "length=10 octet=10", SQL_CHAR, SQL_CHAR, SQL_CHAR, 10, 10, 0, 0, 10, 0, SQL_TRUE, 10, 10},
    {"Varchar", "length=300 octet=300", SQL_VARCHAR, SQL_VARCHAR, SQL_VARCHAR, 300, 300, 0, 0, 300, 0, SQL_TRUE, 300,
     300},
    {"WVarchar", "length=20 octet=40", SQL_WVARCHAR, SQL_WVARCHAR, SQL_WVARCHAR, 20, 40, 0, 0, 20, 0, SQL_TRUE, 40, 20},
    {"LongVarbinary", "length=100 octet=100", SQL_LONGVARBINARY, SQL_LONGVARBINARY, SQL_LONGVARBINARY, 100, 100, 0, 0,
     200, 0, SQL_TRUE, 100, 100},
    {"Varbinary", "length=8 octet=8 scale=3", SQL_VARBINARY, SQL_VARBINARY, SQL_VARBINARY, 8, 8, 0, 0, 16, 0, SQL_TRUE,
     8, 8},
    {"Decimal", "precision=10 scale=2 octet=12", SQL_DECIMAL, SQL_DECIMAL, SQL_DECIMAL, 0, 12, 10, 2, 12, 10, SQL_FALSE,
     12, 10},
    {"DecimalUnsigned", "precision=10 scale=2 octet=12 flags=1", SQL_DECIMAL, SQL_DECIMAL, SQL_DECIMAL, 0, 12, 10, 2,
     11, 10, SQL_TRUE, 11, 10},
    {"NumericNegativeScale", "precision=10 scale=-2 octet=13", SQL_NUMERIC, SQL_NUMERIC, SQL_NUMERIC, 0, 13, 10, -2, 13,
     10, SQL_FALSE, 13, 10},
    {"IntegerUnsigned", "octet=4 flags=1", SQL_INTEGER, SQL_INTEGER, SQL_INTEGER, 0, 4, 10, 0, 10, 10, SQL_TRUE, 4, 10},
    {"SmallInt", "octet=2 scale=4", SQL_SMALLINT, SQL_SMALLINT, SQL_SMALLINT, 0, 2, 5, 0, 6, 10, SQL_FALSE, 2, 5},
    {"BigIntUnsigned", "octet=8 flags=1", SQL_BIGINT, SQL_BIGINT, SQL_BIGINT, 0, 8, 20, 0, 20, 10, SQL_TRUE, 8, 20},
    {"BigInt", "octet=8", SQL_BIGINT, SQL_BIGINT, SQL_BIGINT, 0, 8, 19, 0, 20, 10, SQL_FALSE, 8, 19},
    {"TinyInt", "octet=1", SQL_TINYINT, SQL_TINYINT, SQL_TINYINT, 0, 1, 3, 0, 4, 10, SQL_FALSE, 1, 3},
    {"Bit", "octet=1", SQL_BIT, SQL_BIT, SQL_BIT, 1, 1, 1, 0, 1, 10, SQL_TRUE, 1, 1},
    {"Double", "octet=8", SQL_DOUBLE, SQL_DOUBLE, SQL_DOUBLE, 0, 8, 53, 0, 22, 2, SQL_FALSE, 8, 53},
    {"Float", "octet=8", SQL_FLOAT, SQL_FLOAT, SQL_FLOAT, 0, 8, 53, 0, 22, 2, SQL_FALSE, 8, 53},
    {"Real", "octet=4", SQL_REAL, SQL_REAL, SQL_REAL, 0, 4, 24, 0, 13, 2, SQL_FALSE, 4, 24},
    {"Date", "interval=1 octet=6", SQL_TYPE_DATE, SQL_TYPE_DATE, SQL_DATETIME, 10, 6, 10, 0, 10, 0, SQL_TRUE, 6, 10},
    {"Time", "interval=2 octet=6", SQL_TYPE_TIME, SQL_TYPE_TIME, SQL_DATETIME, 8, 6, 0, 0, 8, 0, SQL_TRUE, 6, 0},
    {"TimestampNegativeScale", "interval=3 precision=23 scale=-1 octet=16", SQL_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP,
     SQL_DATETIME, 19, 16, 23, 0, 19, 0, SQL_TRUE, 16, 23},
    {"Timestamp", "interval=3 precision=23 scale=3 octet=16", SQL_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, SQL_DATETIME, 23,
     16, 23, 3, 23, 0, SQL_TRUE, 16, 23},
    {"Guid", "octet=16", SQL_GUID, SQL_GUID, SQL_GUID, 36, 16, 36, 0, 36, 0, SQL_TRUE, 0, 36},
    {"IntervalDayToSecond", "interval=10 iprecision=2 scale=6 octet=28", SQL_INTERVAL_DAY_TO_SECOND,
     SQL_INTERVAL_DAY_TO_SECOND, SQL_INTERVAL, 18, 28, 0, 6, 18, 0, SQL_TRUE, 28, 0},
    {"IntervalYear", "interval=1 iprecision=4 octet=28", SQL_INTERVAL_YEAR, SQL_INTERVAL_YEAR, SQL_INTERVAL, 4, 28, 0,
     0, 4, 0, SQL_TRUE, 28, 0},
};

class ColumnTypes : public Describe, public ::testing::WithParamInterface<TypeCase> {};

TEST_P(ColumnTypes, EveryNumericFieldFollowsTheType) {
    const TypeCase& c = GetParam();
    open("result 1\ncolumn 1 " + std::to_string(c.type) + " name=V " + c.column);
    ASSERT_EQ(execDirect(stmt), SQL_SUCCESS);
    EXPECT_EQ(number(1, SQL_DESC_CONCISE_TYPE), c.concise);
    EXPECT_EQ(number(1, SQL_DESC_TYPE), c.verbose);
    EXPECT_EQ(number(1, SQL_DESC_LENGTH), c.length);
    EXPECT_EQ(number(1, SQL_DESC_OCTET_LENGTH), c.octetLength);
    EXPECT_EQ(number(1, SQL_DESC_PRECISION), c.precision);
    EXPECT_EQ(number(1, SQL_DESC_SCALE), c.scale);
    EXPECT_EQ(number(1, SQL_COLUMN_SCALE), c.scale);
    EXPECT_EQ(number(1, SQL_DESC_DISPLAY_SIZE), c.displaySize);
    EXPECT_EQ(number(1, SQL_DESC_NUM_PREC_RADIX), c.radix);
    EXPECT_EQ(number(1, SQL_DESC_UNSIGNED), c.isUnsigned);
    EXPECT_EQ(number(1, SQL_COLUMN_LENGTH), c.columnLength);
    EXPECT_EQ(number(1, SQL_COLUMN_PRECISION), c.columnPrecision);
    EXPECT_EQ(number(1, SQL_DESC_COUNT), 1);
    // SQLDescribeColW agrees on the type, the size and the digits.
    SQLSMALLINT type = 0, digits = -1, nullable = -1;
    SQLULEN size = 0;
    ASSERT_EQ(describeCol(stmt, 1, nullptr, 0, nullptr, &type, &size, &digits, &nullable), SQL_SUCCESS);
    EXPECT_EQ(type, c.concise);
    bool variable = c.type == SQL_CHAR || c.type == SQL_VARCHAR || c.type == SQL_WVARCHAR ||
                    c.type == SQL_LONGVARBINARY || c.type == SQL_VARBINARY;
    EXPECT_EQ(SQLLEN(size), variable ? c.columnPrecision : c.precision);
    EXPECT_EQ(digits, c.scale);
}

INSTANTIATE_TEST_SUITE_P(Types, ColumnTypes, ::testing::ValuesIn(typeCases),
                         [](const ::testing::TestParamInfo<TypeCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- names, flags and texts

TEST_F(Describe, TextAndFlagFieldsComeFromTheRecord) {
    open("result 4\n"
         "column 1 12 length=30 octet=30 name=NAME base=BASE label=LABEL table=T schema=S catalog=K "
         "typename=VARCHAR prefix=' suffix=' searchable=3 updatable=2 nullable=1 flags=28 mark=1 value=77\n"
         "column 2 4 octet=4 base=ONLYBASE\n"
         "column 3 4 octet=4 updatable=2\n"
         "hidden 1");
    ASSERT_EQ(execDirect(stmt), SQL_SUCCESS);
    const struct {
        SQLUSMALLINT column, field;
        const char* expected;
    } texts[] = {{1, SQL_DESC_NAME, "NAME"},
                 {1, SQL_DESC_BASE_COLUMN_NAME, "BASE"},
                 {1, SQL_DESC_LABEL, "LABEL"},
                 {1, SQL_DESC_TABLE_NAME, "T"},
                 {1, SQL_DESC_BASE_TABLE_NAME, "T"},
                 {1, SQL_DESC_SCHEMA_NAME, "S"},
                 {1, SQL_DESC_CATALOG_NAME, "K"},
                 {1, SQL_DESC_TYPE_NAME, "VARCHAR"},
                 {1, SQL_DESC_LOCAL_TYPE_NAME, "VARCHAR"},
                 {1, SQL_DESC_LITERAL_PREFIX, "'"},
                 {1, SQL_DESC_LITERAL_SUFFIX, "'"},
                 {2, SQL_DESC_NAME, "ONLYBASE"},
                 {2, SQL_DESC_LABEL, ""},
                 {2, SQL_DESC_TYPE_NAME, ""},
                 {2, SQL_DESC_LITERAL_PREFIX, ""}};
    for (const auto& t : texts) {
        EXPECT_EQ(text(t.column, t.field), t.expected) << t.column << "/" << t.field;
    }
    const struct {
        SQLUSMALLINT column, field;
        SQLLEN expected;
    } numbers[] = {{1, SQL_DESC_CASE_SENSITIVE, SQL_TRUE},
                   {1, SQL_DESC_FIXED_PREC_SCALE, SQL_TRUE},
                   {1, SQL_DESC_AUTO_UNIQUE_VALUE, SQL_TRUE},
                   {1, SQL_DESC_SEARCHABLE, SQL_PRED_SEARCHABLE},
                   {1, SQL_DESC_UPDATABLE, SQL_ATTR_READWRITE_UNKNOWN},
                   {1, SQL_DESC_NULLABLE, SQL_NULLABLE},
                   {1, SQL_DESC_UNNAMED, SQL_NAMED},
                   {1, 1902, 1},
                   {1, 1903, 77},
                   {2, SQL_DESC_CASE_SENSITIVE, SQL_FALSE},
                   {2, SQL_DESC_UNNAMED, SQL_NAMED},
                   {2, 1902, 0},
                   // A column without a name cannot be written to.
                   {3, SQL_DESC_UNNAMED, SQL_UNNAMED},
                   {3, SQL_DESC_UPDATABLE, SQL_ATTR_READONLY},
                   // The count is the visible columns', for any column number.
                   {99, SQL_DESC_COUNT, 3}};
    for (const auto& n : numbers) {
        EXPECT_EQ(number(n.column, n.field), n.expected) << n.column << "/" << n.field;
    }
    SQLSMALLINT count = 0;
    EXPECT_EQ(numResultCols(stmt, &count), SQL_SUCCESS);
    EXPECT_EQ(count, 3);
    // The hidden column is out of reach, as are column 0 without bookmarks and fields no one
    // defines.
    SQLLEN n = 0;
    for (SQLUSMALLINT column : {4, 0}) {
        EXPECT_EQ(colAttribute(stmt, column, SQL_DESC_NAME, nullptr, 0, nullptr, &n), SQL_ERROR);
        EXPECT_EQ(stateOf(SQL_HANDLE_STMT, stmt), "07009");
    }
    EXPECT_EQ(colAttribute(stmt, 1, 4321, nullptr, 0, nullptr, &n), SQL_ERROR);
    EXPECT_EQ(stateOf(SQL_HANDLE_STMT, stmt), "HY091");
}

TEST_F(Describe, CharacterFieldsAreCutWithTheFullLengthReturned) {
    open("result 1\ncolumn 1 12 length=5 octet=5 name=ABCDEF");
    ASSERT_EQ(execDirect(stmt), SQL_SUCCESS);
    // Bytes: the name takes 12 and its terminator 2.
    const struct {
        SQLSMALLINT room;
        SQLRETURN rc;
        const char* kept;
    } cases[] = {{0, SQL_SUCCESS_WITH_INFO, ""},       {2, SQL_SUCCESS_WITH_INFO, ""},
                 {3, SQL_SUCCESS_WITH_INFO, ""},       {12, SQL_SUCCESS_WITH_INFO, "ABCDE"},
                 {13, SQL_SUCCESS_WITH_INFO, "ABCDE"}, {14, SQL_SUCCESS, "ABCDEF"}};
    for (const auto& c : cases) {
        SQLWCHAR buffer[12];
        std::memset(buffer, 0x5A, sizeof buffer);
        SQLSMALLINT length = -1;
        EXPECT_EQ(colAttribute(stmt, 1, SQL_DESC_NAME, buffer + 1, c.room, &length, nullptr), c.rc) << c.room;
        EXPECT_EQ(length, 12) << c.room;
        if (c.rc == SQL_SUCCESS_WITH_INFO) {
            EXPECT_EQ(stateOf(SQL_HANDLE_STMT, stmt), "01004");
        }
        EXPECT_EQ(buffer[0], 0x5A5A);
        if (c.room >= 2) {
            EXPECT_EQ(narrow(buffer + 1, 11), c.kept) << c.room;
        }
        // Nothing beyond the room the caller gave.
        const auto* bytes = reinterpret_cast<const unsigned char*>(buffer + 1);
        for (std::size_t i = std::size_t(c.room); i < sizeof buffer - 2; ++i) {
            EXPECT_EQ(bytes[i], 0x5A) << c.room << " at " << i;
        }
    }
}

TEST_F(Describe, ResultlessStatementsAndOdbc2ApplicationsAreAnsweredApart) {
    open("result 1\ncolumn 1 93 interval=3 precision=19 octet=16 name=D mark=1", "", SQL_OV_ODBC2);
    SQLLEN n = 0;
    SQLSMALLINT count = -1;
    // No result yet: no columns to describe.
    EXPECT_EQ(numResultCols(stmt, &count), SQL_SUCCESS);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(numResultCols(stmt, nullptr), SQL_SUCCESS);
    // (07005 in its ODBC 2 form.)
    EXPECT_EQ(colAttribute(stmt, 1, SQL_DESC_COUNT, nullptr, 0, nullptr, &n), SQL_ERROR);
    EXPECT_EQ(stateOf(SQL_HANDLE_STMT, stmt), "24000");
    SQLSMALLINT type = 0;
    EXPECT_EQ(describeCol(stmt, 1, nullptr, 0, nullptr, &type, nullptr, nullptr, nullptr), SQL_ERROR);
    EXPECT_EQ(stateOf(SQL_HANDLE_STMT, stmt), "24000");
    ASSERT_EQ(execDirect(stmt), SQL_SUCCESS);
    // An ODBC 2 application knows the date and time types by their old numbers.
    EXPECT_EQ(number(1, SQL_DESC_CONCISE_TYPE), SQL_TIMESTAMP);
    EXPECT_EQ(describeCol(stmt, 1, nullptr, 0, nullptr, &type, nullptr, nullptr, nullptr), SQL_SUCCESS);
    EXPECT_EQ(type, SQL_TIMESTAMP);
    EXPECT_EQ(number(1, SQL_DESC_TYPE), 1);
}

// ---------------------------------------------------------------- SQLDescribeColW

TEST_F(Describe, NamesAreCutToTheBufferInCharacters) {
    open("result 2\ncolumn 1 4 octet=4 nullable=1 name=ABCDEF");
    // Nothing to describe before the execution.
    EXPECT_EQ(describeCol(stmt, 1, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr), SQL_ERROR);
    EXPECT_EQ(stateOf(SQL_HANDLE_STMT, stmt), "07005");
    SQLLEN n = 0;
    EXPECT_EQ(colAttribute(stmt, 1, SQL_DESC_COUNT, nullptr, 0, nullptr, &n), SQL_ERROR);
    EXPECT_EQ(stateOf(SQL_HANDLE_STMT, stmt), "07005");
    ASSERT_EQ(execDirect(stmt), SQL_SUCCESS);
    const struct {
        SQLSMALLINT room; // characters
        SQLRETURN rc;
        const char* kept;
    } cases[] = {{1, SQL_SUCCESS_WITH_INFO, ""},
                 {2, SQL_SUCCESS_WITH_INFO, "A"},
                 {6, SQL_SUCCESS_WITH_INFO, "ABCDE"},
                 {7, SQL_SUCCESS, "ABCDEF"},
                 {8, SQL_SUCCESS, "ABCDEF"}};
    for (const auto& c : cases) {
        SQLWCHAR buffer[10];
        std::memset(buffer, 0x5A, sizeof buffer);
        SQLSMALLINT length = -1, type = 0, digits = -1, nullable = -1;
        SQLULEN size = 0;
        EXPECT_EQ(describeCol(stmt, 1, buffer + 1, c.room, &length, &type, &size, &digits, &nullable), c.rc);
        EXPECT_EQ(length, 6);
        if (c.rc == SQL_SUCCESS_WITH_INFO) {
            EXPECT_EQ(stateOf(SQL_HANDLE_STMT, stmt), "01004");
        }
        EXPECT_EQ(narrow(buffer + 1, 9), c.kept) << c.room;
        EXPECT_EQ(buffer[0], 0x5A5A);
        EXPECT_EQ(buffer[1 + c.room], 0x5A5A) << c.room;
        EXPECT_EQ(type, SQL_INTEGER);
        EXPECT_EQ(size, 10u);
        EXPECT_EQ(digits, 0);
        EXPECT_EQ(nullable, SQL_NULLABLE);
    }
    SQLSMALLINT length = -1;
    EXPECT_EQ(describeCol(stmt, 2, nullptr, 0, &length, nullptr, nullptr, nullptr, nullptr), SQL_SUCCESS);
    EXPECT_EQ(length, 0);
    for (SQLUSMALLINT column : {0, 3}) {
        EXPECT_EQ(describeCol(stmt, column, nullptr, 0, &length, nullptr, nullptr, nullptr, nullptr), SQL_ERROR);
        EXPECT_EQ(stateOf(SQL_HANDLE_STMT, stmt), "07009");
    }
}

TEST_F(Describe, UnnamedColumnsAreNamedByNumberWhenTheConnectionAsks) {
    open("workarounds 64\nresult 4");
    ASSERT_EQ(execDirect(stmt), SQL_SUCCESS);
    SQLWCHAR name[8] = {};
    SQLSMALLINT length = 0;
    ASSERT_EQ(describeCol(stmt, 4, name, 8, &length, nullptr, nullptr, nullptr, nullptr), SQL_SUCCESS);
    EXPECT_EQ(narrow(name, 8), "C4");
    EXPECT_EQ(length, 2);
    EXPECT_EQ(text(4, SQL_DESC_NAME), "C4");
    EXPECT_EQ(number(4, SQL_DESC_UNNAMED), SQL_UNNAMED);
}

TEST_F(Describe, LongDataOptionsChangeWhatSizesAreReported) {
    open("result 3\ncolumn 1 12 length=5000 octet=5000\ncolumn 2 -1 length=2147483647 octet=2147483647\n"
         "column 3 12 length=300 octet=300",
         "VarcharThreshold=4000;MinLongVarcharSize=8000;LongDataDescriptorLimit=1000");
    ASSERT_EQ(execDirect(stmt), SQL_SUCCESS);
    SQLSMALLINT type = 0;
    SQLULEN size = 0;
    ASSERT_EQ(describeCol(stmt, 1, nullptr, 0, nullptr, &type, &size, nullptr, nullptr), SQL_SUCCESS);
    EXPECT_EQ(type, SQL_LONGVARCHAR);
    EXPECT_EQ(size, 8000u);
    ASSERT_EQ(describeCol(stmt, 3, nullptr, 0, nullptr, &type, &size, nullptr, nullptr), SQL_SUCCESS);
    EXPECT_EQ(type, SQL_VARCHAR);
    EXPECT_EQ(size, 300u);
    EXPECT_EQ(number(2, SQL_DESC_OCTET_LENGTH), 1000);
    EXPECT_EQ(number(2, SQL_DESC_LENGTH), 1000);
    EXPECT_EQ(number(2, SQL_DESC_DISPLAY_SIZE), 1000);
    EXPECT_EQ(number(3, SQL_DESC_OCTET_LENGTH), 300);
}

TEST_F(Describe, ANegativeLongDataLimitReportsNothing) {
    open("result 1\ncolumn 1 -1 length=2147483647 octet=2147483647", "LongDataDescriptorLimit=-1000");
    ASSERT_EQ(execDirect(stmt), SQL_SUCCESS);
    EXPECT_EQ(number(1, SQL_DESC_OCTET_LENGTH), 0);
}

// ---------------------------------------------------------------- cursor names

const char* const cursorScript = "result 1\ninfo 31 0 18";

TEST_F(Describe, AnExecutedResultNamesItsCursorOnceAndUniquely) {
    open(cursorScript);
    SQLWCHAR name[32] = {};
    SQLSMALLINT length = -1;
    // Nothing is made before an execution.
    EXPECT_EQ(getCursorName(stmt, name, 32, &length), SQL_ERROR);
    EXPECT_EQ(stateOf(SQL_HANDLE_STMT, stmt), "HY015");
    std::set<std::string> names;
    std::vector<SQLHSTMT> statements{stmt};
    for (int i = 0; i < 5; ++i) {
        statements.push_back(statement(dbc));
    }
    for (SQLHSTMT s : statements) {
        ASSERT_EQ(execDirect(s), SQL_SUCCESS);
        ASSERT_EQ(getCursorName(s, name, 32, &length), SQL_SUCCESS);
        std::string text = narrow(name, 32);
        ASSERT_EQ(length, 15);
        EXPECT_EQ(text.substr(0, 7), "SQL_CUR");
        EXPECT_EQ(text.find_first_not_of("0123456789ABCDEF", 7), std::string::npos) << text;
        names.insert(text);
        // A second execution keeps the name.
        ASSERT_EQ(execDirect(s), SQL_SUCCESS);
        ASSERT_EQ(getCursorName(s, name, 32, &length), SQL_SUCCESS);
        EXPECT_EQ(narrow(name, 32), text);
    }
    EXPECT_EQ(names.size(), statements.size());
    // Cut to the buffer, the full length returned.
    std::memset(name, 0x5A, sizeof name);
    EXPECT_EQ(getCursorName(stmt, name, 4, &length), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(stateOf(SQL_HANDLE_STMT, stmt), "01004");
    EXPECT_EQ(length, 15);
    EXPECT_EQ(narrow(name, 4), "SQL");
    EXPECT_EQ(name[4], 0x5A5A);
}

TEST_F(Describe, ChosenCursorNamesFollowOneRuleWithoutRegardToCase) {
    open(cursorScript);
    SQLHSTMT second = statement(dbc);
    const struct {
        const char* name;
        SQLSMALLINT length;
        SQLRETURN rc;
        const char* state;
    } cases[] = {
        {"SQLCURSOR1", SQL_NTS, SQL_ERROR, "34000"},
        {"SQL_CUR0001", SQL_NTS, SQL_ERROR, "34000"},
        {"sqlcur_x", SQL_NTS, SQL_ERROR, "34000"},
        {"Sql_Cur00000001", SQL_NTS, SQL_ERROR, "34000"},
        {"ABCDEFGHIJKLMNOPQRS", SQL_NTS, SQL_ERROR, "34000"},
        {"X", 0, SQL_ERROR, "HY090"},
        {"X", -7, SQL_ERROR, "HY090"},
        {"SQLXYZ", SQL_NTS, SQL_SUCCESS, ""},
        {"ABCDEFGHIJKLMNOPQR", SQL_NTS, SQL_SUCCESS, ""},
        {"c1xyz", 2, SQL_SUCCESS, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(setCursorName(second, u16(c.name), c.length), c.rc) << c.name;
        if (c.rc == SQL_ERROR) {
            EXPECT_EQ(stateOf(SQL_HANDLE_STMT, second), c.state) << c.name;
        }
    }
    SQLWCHAR name[32] = {};
    SQLSMALLINT length = -1;
    ASSERT_EQ(getCursorName(second, name, 32, &length), SQL_SUCCESS);
    EXPECT_EQ(narrow(name, 32), "c1");
    // Another statement of the connection may not take the name in any case; the statement
    // that has it may set it again.
    for (const char* taken : {"c1", "C1"}) {
        EXPECT_EQ(setCursorName(stmt, u16(taken)), SQL_ERROR) << taken;
        EXPECT_EQ(stateOf(SQL_HANDLE_STMT, stmt), "3C000") << taken;
    }
    EXPECT_EQ(setCursorName(second, u16("C1")), SQL_SUCCESS);
    // A statement of another connection may.
    SQLHSTMT elsewhere = statement(connect(""));
    EXPECT_EQ(setCursorName(elsewhere, u16("c1")), SQL_SUCCESS);
    // Once the name is given up, it is free again.
    EXPECT_EQ(setCursorName(second, u16("OTHER")), SQL_SUCCESS);
    EXPECT_EQ(setCursorName(stmt, u16("c1")), SQL_SUCCESS);
    // A chosen name stays through an execution.
    ASSERT_EQ(execDirect(stmt), SQL_SUCCESS);
    ASSERT_EQ(getCursorName(stmt, name, 32, &length), SQL_SUCCESS);
    EXPECT_EQ(narrow(name, 32), "c1");
}

// ---------------------------------------------------------------- statement attributes

// A driver with forward-only and static cursors, read-only and optimistic-by-value
// concurrency, bookmarks on static cursors, and maxima for rows (100) and rowsets (50).
const char* const attributeScript = "info 43 2 9\ninfo 44 2 17\ncursors 0 0 0 0x400001\n"
                                    "maxima 0 100 0 0 0\ncapabilities 0 0x800\n"
                                    "info 146 2 1\ninfo 147 2 1\ninfo 167 2 1\ninfo 168 2 1\n"
                                    "info 144 2 0\ninfo 145 2 0\ninfo 150 2 0\ninfo 151 2 0";

struct AttributeCase {
    const char* name;
    SQLINTEGER attribute;
    SQLULEN value;
    SQLRETURN rc;
    const char* state;
    SQLINTEGER readAttribute;
    SQLULEN read;
};

SQLUSMALLINT statusArray[4];
SQLULEN processed;
SQLLEN offset;
SQLCHAR bookmark[8];

SQLULEN address(const void* p) { return reinterpret_cast<SQLULEN>(p); }

const AttributeCase attributeCases[] = {
    {"DynamicBecomesStatic", SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_DYNAMIC, SQL_SUCCESS_WITH_INFO, "01S02",
     SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_STATIC},
    {"KeysetBecomesStatic", SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_KEYSET_DRIVEN, SQL_SUCCESS_WITH_INFO, "01S02",
     SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_STATIC},
    {"StaticStays", SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_STATIC, SQL_SUCCESS, "", SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_STATIC},
    {"StaticIsScrollable", SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_STATIC, SQL_SUCCESS, "", SQL_ATTR_CURSOR_SCROLLABLE,
     SQL_SCROLLABLE},
    {"UnknownCursorType", SQL_ATTR_CURSOR_TYPE, 9, SQL_ERROR, "HY024", SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_FORWARD_ONLY},
    {"LockBecomesValues", SQL_ATTR_CONCURRENCY, SQL_CONCUR_LOCK, SQL_SUCCESS_WITH_INFO, "01S02", SQL_ATTR_CONCURRENCY,
     SQL_CONCUR_VALUES},
    {"RowVersionsBecomeValues", SQL_ATTR_CONCURRENCY, SQL_CONCUR_ROWVER, SQL_SUCCESS_WITH_INFO, "01S02",
     SQL_ATTR_CONCURRENCY, SQL_CONCUR_VALUES},
    {"ValuesStay", SQL_ATTR_CONCURRENCY, SQL_CONCUR_VALUES, SQL_SUCCESS, "", SQL_ATTR_CONCURRENCY, SQL_CONCUR_VALUES},
    {"UnknownConcurrency", SQL_ATTR_CONCURRENCY, 0, SQL_ERROR, "HY024", SQL_ATTR_CONCURRENCY, SQL_CONCUR_READ_ONLY},
    {"ScrollableMakesStatic", SQL_ATTR_CURSOR_SCROLLABLE, SQL_SCROLLABLE, SQL_SUCCESS, "", SQL_ATTR_CURSOR_TYPE,
     SQL_CURSOR_STATIC},
    {"NonScrollableStays", SQL_ATTR_CURSOR_SCROLLABLE, SQL_NONSCROLLABLE, SQL_SUCCESS, "", SQL_ATTR_CURSOR_TYPE,
     SQL_CURSOR_FORWARD_ONLY},
    {"KeysetSizeIsNotKept", SQL_ATTR_KEYSET_SIZE, 10, SQL_SUCCESS_WITH_INFO, "01S02", SQL_ATTR_KEYSET_SIZE, 0},
    {"MaxRowsAboveTheMaximum", SQL_ATTR_MAX_ROWS, 500, SQL_SUCCESS_WITH_INFO, "01S02", SQL_ATTR_MAX_ROWS, 100},
    {"MaxRows", SQL_ATTR_MAX_ROWS, 5, SQL_SUCCESS, "", SQL_ATTR_MAX_ROWS, 5},
    {"MaxLength", SQL_ATTR_MAX_LENGTH, 4096, SQL_SUCCESS, "", SQL_ATTR_MAX_LENGTH, 4096},
    {"QueryTimeout", SQL_ATTR_QUERY_TIMEOUT, 30, SQL_SUCCESS, "", SQL_ATTR_QUERY_TIMEOUT, 30},
    {"RowsetSizeAboveTheMaximum", SQL_ROWSET_SIZE, 60, SQL_SUCCESS_WITH_INFO, "01S02", SQL_ROWSET_SIZE, 50},
    {"RowArraySize", SQL_ATTR_ROW_ARRAY_SIZE, 20, SQL_SUCCESS, "", SQL_ATTR_ROW_ARRAY_SIZE, 20},
    {"RowArraySizeZero", SQL_ATTR_ROW_ARRAY_SIZE, 0, SQL_ERROR, "HY024", SQL_ATTR_ROW_ARRAY_SIZE, 1},
    {"ParamsetSize", SQL_ATTR_PARAMSET_SIZE, 3, SQL_SUCCESS, "", SQL_ATTR_PARAMSET_SIZE, 3},
    {"NoScan", SQL_ATTR_NOSCAN, SQL_NOSCAN_ON, SQL_SUCCESS, "", SQL_ATTR_NOSCAN, SQL_NOSCAN_ON},
    {"NoScanOutOfRange", SQL_ATTR_NOSCAN, 2, SQL_ERROR, "HY024", SQL_ATTR_NOSCAN, SQL_NOSCAN_OFF},
    {"RetrieveDataOff", SQL_ATTR_RETRIEVE_DATA, SQL_RD_OFF, SQL_SUCCESS, "", SQL_ATTR_RETRIEVE_DATA, SQL_RD_OFF},
    {"SimulateCursorIsNotOffered", SQL_ATTR_SIMULATE_CURSOR, SQL_SC_TRY_UNIQUE, SQL_SUCCESS_WITH_INFO, "01S02",
     SQL_ATTR_SIMULATE_CURSOR, SQL_SC_NON_UNIQUE},
    {"BookmarksOfAnUnknownKind", SQL_ATTR_USE_BOOKMARKS, 5, SQL_SUCCESS_WITH_INFO, "01S02", SQL_ATTR_USE_BOOKMARKS,
     SQL_UB_OFF},
    // Beside scrollable cursors the framework keeps bookmarks of forward-only ones too.
    {"BookmarksOnAForwardOnlyCursor", SQL_ATTR_USE_BOOKMARKS, SQL_UB_VARIABLE, SQL_SUCCESS, "", SQL_ATTR_USE_BOOKMARKS,
     SQL_UB_VARIABLE},
    {"MetadataId", SQL_ATTR_METADATA_ID, SQL_TRUE, SQL_SUCCESS, "", SQL_ATTR_METADATA_ID, SQL_TRUE},
    {"RowBindType", SQL_ATTR_ROW_BIND_TYPE, 24, SQL_SUCCESS, "", SQL_ATTR_ROW_BIND_TYPE, 24},
    {"ParamBindType", SQL_ATTR_PARAM_BIND_TYPE, 16, SQL_SUCCESS, "", SQL_ATTR_PARAM_BIND_TYPE, 16},
    {"RowStatusPointer", SQL_ATTR_ROW_STATUS_PTR, address(statusArray), SQL_SUCCESS, "", SQL_ATTR_ROW_STATUS_PTR,
     address(statusArray)},
    {"RowOperationPointer", SQL_ATTR_ROW_OPERATION_PTR, address(statusArray), SQL_SUCCESS, "",
     SQL_ATTR_ROW_OPERATION_PTR, address(statusArray)},
    {"RowsFetchedPointer", SQL_ATTR_ROWS_FETCHED_PTR, address(&processed), SQL_SUCCESS, "", SQL_ATTR_ROWS_FETCHED_PTR,
     address(&processed)},
    {"RowBindOffsetPointer", SQL_ATTR_ROW_BIND_OFFSET_PTR, address(&offset), SQL_SUCCESS, "",
     SQL_ATTR_ROW_BIND_OFFSET_PTR, address(&offset)},
    {"ParamStatusPointer", SQL_ATTR_PARAM_STATUS_PTR, address(statusArray), SQL_SUCCESS, "", SQL_ATTR_PARAM_STATUS_PTR,
     address(statusArray)},
    {"ParamOperationPointer", SQL_ATTR_PARAM_OPERATION_PTR, address(statusArray), SQL_SUCCESS, "",
     SQL_ATTR_PARAM_OPERATION_PTR, address(statusArray)},
    {"ParamsProcessedPointer", SQL_ATTR_PARAMS_PROCESSED_PTR, address(&processed), SQL_SUCCESS, "",
     SQL_ATTR_PARAMS_PROCESSED_PTR, address(&processed)},
    {"ParamBindOffsetPointer", SQL_ATTR_PARAM_BIND_OFFSET_PTR, address(&offset), SQL_SUCCESS, "",
     SQL_ATTR_PARAM_BIND_OFFSET_PTR, address(&offset)},
    {"FetchBookmarkPointer", SQL_ATTR_FETCH_BOOKMARK_PTR, address(bookmark), SQL_SUCCESS, "",
     SQL_ATTR_FETCH_BOOKMARK_PTR, address(bookmark)},
    // Without asynchronous support, and for attributes nobody keeps.
    {"AsyncEnable", SQL_ATTR_ASYNC_ENABLE, SQL_ASYNC_ENABLE_ON, SQL_ERROR, "HYC00", SQL_ATTR_CURSOR_TYPE,
     SQL_CURSOR_FORWARD_ONLY},
    {"EnableAutoIpd", SQL_ATTR_ENABLE_AUTO_IPD, SQL_TRUE, SQL_ERROR, "HYC00", SQL_ATTR_CURSOR_TYPE,
     SQL_CURSOR_FORWARD_ONLY},
    {"RowNumberIsReadOnly", SQL_ATTR_ROW_NUMBER, 3, SQL_ERROR, "HYC00", SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_FORWARD_ONLY},
    {"CursorSensitivityNotAtThisConnection", SQL_ATTR_CURSOR_SENSITIVITY, SQL_INSENSITIVE, SQL_ERROR, "HYC00",
     SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_FORWARD_ONLY},
};

class Attributes : public Describe, public ::testing::WithParamInterface<AttributeCase> {};

TEST_P(Attributes, SetAndReadBack) {
    const AttributeCase& c = GetParam();
    open(attributeScript, "MAXROWSETSIZE=50");
    EXPECT_EQ(setStmtAttr(stmt, c.attribute, c.value), c.rc);
    EXPECT_EQ(stateOf(SQL_HANDLE_STMT, stmt), c.state);
    EXPECT_EQ(attribute(stmt, c.readAttribute), c.read);
}

INSTANTIATE_TEST_SUITE_P(Statement, Attributes, ::testing::ValuesIn(attributeCases),
                         [](const ::testing::TestParamInfo<AttributeCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(Describe, ANewStatementStartsFromTheConnectionsDefaults) {
    open(attributeScript);
    const struct {
        SQLINTEGER attribute;
        SQLULEN value;
    } defaults[] = {{SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_FORWARD_ONLY},
                    {SQL_ATTR_CONCURRENCY, SQL_CONCUR_READ_ONLY},
                    {SQL_ATTR_CURSOR_SCROLLABLE, SQL_NONSCROLLABLE},
                    {SQL_ATTR_ROW_ARRAY_SIZE, 1},
                    {SQL_ROWSET_SIZE, 1},
                    {SQL_ATTR_PARAMSET_SIZE, 1},
                    {SQL_ATTR_RETRIEVE_DATA, SQL_RD_ON},
                    {SQL_ATTR_NOSCAN, SQL_NOSCAN_OFF},
                    {SQL_ATTR_KEYSET_SIZE, 0},
                    {SQL_ATTR_MAX_ROWS, 0},
                    {SQL_ATTR_MAX_LENGTH, 0},
                    {SQL_ATTR_USE_BOOKMARKS, SQL_UB_OFF},
                    {SQL_ATTR_ROW_BIND_TYPE, SQL_BIND_BY_COLUMN},
                    {SQL_ATTR_ROW_STATUS_PTR, 0},
                    {SQL_ATTR_METADATA_ID, SQL_FALSE}};
    for (const auto& d : defaults) {
        EXPECT_EQ(attribute(stmt, d.attribute), d.value) << d.attribute;
    }
    // What the connection is given for its statements reaches the ones it has and the ones
    // it makes later.
    auto setConnectAttr = ODBC(SQLSetConnectAttrW, SQLHDBC, SQLINTEGER, SQLPOINTER, SQLINTEGER);
    ASSERT_EQ(setConnectAttr(dbc, SQL_ATTR_MAX_ROWS, reinterpret_cast<SQLPOINTER>(7), 0), SQL_SUCCESS);
    ASSERT_EQ(setConnectAttr(dbc, SQL_ATTR_RETRIEVE_DATA, reinterpret_cast<SQLPOINTER>(SQL_RD_OFF), 0), SQL_SUCCESS);
    ASSERT_EQ(setConnectAttr(dbc, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_STATIC), 0),
              SQL_SUCCESS);
    SQLHSTMT later = statement(dbc);
    for (SQLHSTMT s : {stmt, later}) {
        EXPECT_EQ(attribute(s, SQL_ATTR_MAX_ROWS), 7u);
        EXPECT_EQ(attribute(s, SQL_ATTR_RETRIEVE_DATA), SQLULEN(SQL_RD_OFF));
        EXPECT_EQ(attribute(s, SQL_ATTR_CURSOR_TYPE), SQLULEN(SQL_CURSOR_STATIC));
    }
}

TEST_F(Describe, SensitivityChoosesTheCursorAndItsConcurrency) {
    open(std::string(attributeScript) + "\nstate-flags 0x2000");
    // Insensitive: a static read-only cursor.
    ASSERT_EQ(setStmtAttr(stmt, SQL_ATTR_CONCURRENCY, SQL_CONCUR_VALUES), SQL_SUCCESS);
    EXPECT_EQ(setStmtAttr(stmt, SQL_ATTR_CURSOR_SENSITIVITY, SQL_INSENSITIVE), SQL_SUCCESS);
    EXPECT_EQ(attribute(stmt, SQL_ATTR_CURSOR_SENSITIVITY), SQLULEN(SQL_INSENSITIVE));
    EXPECT_EQ(attribute(stmt, SQL_ATTR_CURSOR_TYPE), SQLULEN(SQL_CURSOR_STATIC));
    EXPECT_EQ(attribute(stmt, SQL_ATTR_CONCURRENCY), SQLULEN(SQL_CONCUR_READ_ONLY));
    // Sensitive: the forward-only cursor and the first concurrency that sees changes.
    EXPECT_EQ(setStmtAttr(stmt, SQL_ATTR_CURSOR_SENSITIVITY, SQL_SENSITIVE), SQL_SUCCESS);
    EXPECT_EQ(attribute(stmt, SQL_ATTR_CURSOR_TYPE), SQLULEN(SQL_CURSOR_FORWARD_ONLY));
    EXPECT_EQ(attribute(stmt, SQL_ATTR_CONCURRENCY), SQLULEN(SQL_CONCUR_VALUES));
    EXPECT_EQ(attribute(stmt, SQL_ATTR_CURSOR_SENSITIVITY), SQLULEN(SQL_SENSITIVE));
    EXPECT_EQ(setStmtAttr(stmt, SQL_ATTR_CURSOR_SENSITIVITY, SQL_UNSPECIFIED), SQL_SUCCESS);
    EXPECT_EQ(attribute(stmt, SQL_ATTR_CONCURRENCY), SQLULEN(SQL_CONCUR_READ_ONLY));
    EXPECT_EQ(setStmtAttr(stmt, SQL_ATTR_CURSOR_SENSITIVITY, 3), SQL_ERROR);
    EXPECT_EQ(stateOf(SQL_HANDLE_STMT, stmt), "HY024");
}

TEST_F(Describe, SensitivityTheDriverCannotGiveIsReplaced) {
    // Only forward-only cursors, read-only: nothing is insensitive or sees changes.
    open("info 43 2 1\ninfo 44 2 1\nstate-flags 0x2000\ninfo 146 2 1\ninfo 147 2 1\ninfo 167 2 1\ninfo 168 2 0\n"
         "info 144 2 0\ninfo 145 2 0\ninfo 150 2 0\ninfo 151 2 0");
    EXPECT_EQ(setStmtAttr(stmt, SQL_ATTR_CURSOR_SENSITIVITY, SQL_INSENSITIVE), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(stateOf(SQL_HANDLE_STMT, stmt), "01S02");
    EXPECT_EQ(attribute(stmt, SQL_ATTR_CURSOR_SENSITIVITY), SQLULEN(SQL_UNSPECIFIED));
    EXPECT_EQ(setStmtAttr(stmt, SQL_ATTR_CURSOR_SENSITIVITY, SQL_SENSITIVE), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(stateOf(SQL_HANDLE_STMT, stmt), "01S02");
    EXPECT_EQ(attribute(stmt, SQL_ATTR_CURSOR_SENSITIVITY), SQLULEN(SQL_UNSPECIFIED));
    // A scrollable cursor cannot be had either.
    EXPECT_EQ(setStmtAttr(stmt, SQL_ATTR_CURSOR_SCROLLABLE, SQL_SCROLLABLE), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(attribute(stmt, SQL_ATTR_CURSOR_TYPE), SQLULEN(SQL_CURSOR_FORWARD_ONLY));
}

TEST_F(Describe, BookmarksOnACursorThatHasThem) {
    open(attributeScript);
    ASSERT_EQ(setStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_STATIC), SQL_SUCCESS);
    EXPECT_EQ(setStmtAttr(stmt, SQL_ATTR_USE_BOOKMARKS, SQL_UB_VARIABLE), SQL_SUCCESS);
    EXPECT_EQ(attribute(stmt, SQL_ATTR_USE_BOOKMARKS), SQLULEN(SQL_UB_VARIABLE));
    // Row numbers and bookmarks need a current row.
    SQLULEN v = 0;
    for (SQLINTEGER a : {SQL_ATTR_ROW_NUMBER, SQL_GET_BOOKMARK}) {
        EXPECT_EQ(getStmtAttr(stmt, a, &v), SQL_ERROR);
        EXPECT_EQ(stateOf(SQL_HANDLE_STMT, stmt), "24000");
    }
}

TEST_F(Describe, ScrollOptionsSetTheCursorInOneCall) {
    open("info 43 2 9\ninfo 44 2 9\ncursors 0 1 0 0");
    const struct {
        SQLUSMALLINT concurrency;
        SQLLEN keyset;
        SQLUSMALLINT rowset;
        SQLRETURN rc;
        SQLULEN cursorType, keysetSize, rowsetSize;
    } cases[] = {
        {SQL_CONCUR_READ_ONLY, 5, 10, SQL_SUCCESS, SQL_CURSOR_KEYSET_DRIVEN, 5, 10},
        {SQL_CONCUR_VALUES, SQL_SCROLL_FORWARD_ONLY, 3, SQL_SUCCESS, SQL_CURSOR_FORWARD_ONLY, 0, 3},
        // Not offered: locking, static cursors, a keyset of one row.
        {SQL_CONCUR_LOCK, 5, 10, SQL_ERROR, 0, 0, 0},
        {SQL_CONCUR_READ_ONLY, SQL_SCROLL_STATIC, 10, SQL_ERROR, 0, 0, 0},
        {SQL_CONCUR_READ_ONLY, 1, 10, SQL_ERROR, 0, 0, 0},
        {7, 5, 10, SQL_ERROR, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SQLHSTMT s = statement(dbc);
        EXPECT_EQ(setScrollOptions(s, c.concurrency, c.keyset, c.rowset), c.rc) << c.concurrency << " " << c.keyset;
        if (c.rc == SQL_ERROR) {
            EXPECT_EQ(stateOf(SQL_HANDLE_STMT, s), "HYC00");
            continue;
        }
        EXPECT_EQ(attribute(s, SQL_ATTR_CONCURRENCY), SQLULEN(c.concurrency));
        EXPECT_EQ(attribute(s, SQL_ATTR_CURSOR_TYPE), c.cursorType);
        EXPECT_EQ(attribute(s, SQL_ATTR_KEYSET_SIZE), c.keysetSize);
        EXPECT_EQ(attribute(s, SQL_ROWSET_SIZE), c.rowsetSize);
        EXPECT_EQ(attribute(s, SQL_ATTR_ROW_ARRAY_SIZE), c.rowsetSize);
    }
}

} // namespace
