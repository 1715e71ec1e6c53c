// Value conversions of the scripted test driver through its exports: SQL_ATTR_MAX_LENGTH on
// the character and binary columns a fetch and SQLGetData hand out, the workarounds that say
// what an empty value reads as, zero as SQL_C_NUMERIC and as text, and the connection's
// conversion settings as the parameter values reach the driver.
#include "directfixture.h"
#include "testrows.h"

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

SQLRETURN getData(SQLHSTMT s, SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER value, SQLLEN length,
                  SQLLEN* indicator) {
    return ODBC(SQLGetData, SQLHSTMT, SQLUSMALLINT, SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN*)(s, column, cType, value,
                                                                                              length, indicator);
}
SQLRETURN setDescField(SQLHDESC d, SQLSMALLINT record, SQLSMALLINT field, SQLPOINTER value) {
    return ODBC(SQLSetDescFieldW, SQLHDESC, SQLSMALLINT, SQLSMALLINT, SQLPOINTER, SQLINTEGER)(d, record, field, value,
                                                                                              0);
}

// The first n characters of column 1 of row 1, as the scripted rows make them.
std::string letters(std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        out.push_back(testRowLetter(1, 1, i));
    }
    return out;
}
std::string bytes(std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        out.push_back(char(testRowByte(1, 1, i)));
    }
    return out;
}

class Conversions : public DirectFixture {
protected:
    static void SetUpTestSuite() { loadTestDriver(true); }

    void TearDown() override {
        if (stmt) {
            EXPECT_EQ(freeHandle(SQL_HANDLE_STMT, stmt), SQL_SUCCESS);
        }
        if (dbc) {
            EXPECT_EQ(ODBC(SQLDisconnect, SQLHDBC)(dbc), SQL_SUCCESS);
        }
        DirectFixture::TearDown();
    }

    // An environment of the script, one connection through SQLDriverConnectW with the
    // options given, and one statement on it.
    void open(const std::string& script, const std::string& options = "", SQLINTEGER version = SQL_OV_ODBC3) {
        writeScript("cvt", script);
        ASSERT_NO_FATAL_FAILURE(allocEnv(version));
        ASSERT_EQ(allocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
        connections.push_back(dbc);
        std::u16string text = u16(("DSN=D;" + options).c_str());
        SQLRETURN rc = ODBC(SQLDriverConnectW, SQLHDBC, SQLHWND, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT,
                            SQLSMALLINT*, SQLUSMALLINT)(dbc, nullptr, reinterpret_cast<SQLWCHAR*>(text.data()), SQL_NTS,
                                                        nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
        ASSERT_TRUE(SQL_SUCCEEDED(rc)) << rc << " " << stateOf(SQL_HANDLE_DBC, dbc);
        ASSERT_EQ(allocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
    }
    SQLHDESC ard() {
        SQLHDESC d = nullptr;
        EXPECT_EQ(getStmtAttr(stmt, SQL_ATTR_APP_ROW_DESC, &d), SQL_SUCCESS);
        return d;
    }
    // The lines of the driver's log that show the parameter values it received.
    std::vector<std::string> parameterLines() { return log("param "); }
};

// What a call left in an application buffer: narrow bytes as they are, wide text narrowed.
std::string handedOut(const std::vector<unsigned char>& buffer, SQLSMALLINT cType, SQLLEN length) {
    const std::size_t n = length < 0 ? 0 : std::size_t(length) < buffer.size() ? std::size_t(length) : buffer.size();
    if (cType != SQL_C_WCHAR) {
        return std::string(buffer.begin(), buffer.begin() + std::ptrdiff_t(n));
    }
    std::string out;
    for (std::size_t i = 0; i + 1 < n; i += 2) {
        out.push_back(char(buffer[i] | buffer[i + 1] << 8));
    }
    return out;
}

// ---------------------------------------------------------------- SQL_ATTR_MAX_LENGTH

// Column 1 of one scripted row under a maximum length, bound (one fetch) or read with
// SQLGetData in pieces: what each call hands out, the length it reports and its answer. The
// cut itself is silent: only a buffer smaller than the cut value says 01004.
struct MaxLengthCase {
    const char* name;
    const char* columns; // of the rows directive
    SQLSMALLINT cType;
    SQLLEN bufferLength;
    SQLULEN maxLength;
    bool getData;
    std::vector<std::string> pieces; // without the terminator; wide text narrowed
    std::vector<SQLLEN> lengths;
    std::vector<SQLRETURN> answers;
    const char* more = ""; // further script lines
};

constexpr SQLRETURN Ok = SQL_SUCCESS;
constexpr SQLRETURN Info = SQL_SUCCESS_WITH_INFO;

const MaxLengthCase maxLengthCases[] = {
    {"BoundLongCharacters", "longvarchar(40)", SQL_C_CHAR, 64, 10, false, {letters(10)}, {10}, {Ok}},
    {"BoundFixedCharacters", "char(20)", SQL_C_CHAR, 64, 5, false, {letters(5)}, {5}, {Ok}},
    {"BoundVariableCharacters", "varchar(20)", SQL_C_CHAR, 64, 5, false, {letters(5)}, {5}, {Ok}},
    {"BoundWithinTheLimit", "varchar(4)", SQL_C_CHAR, 64, 10, false, {letters(4)}, {4}, {Ok}},
    {"BoundIntoASmallerBuffer", "longvarchar(40)", SQL_C_CHAR, 6, 10, false, {letters(5)}, {10}, {Info}},
    {"BoundWideCharacters", "wlongvarchar(40)", SQL_C_WCHAR, 64, 10, false, {letters(5)}, {10}, {Ok}},
    {"BoundCharactersAsWide", "longvarchar(40)", SQL_C_WCHAR, 64, 10, false, {letters(5)}, {10}, {Ok}},
    {"BoundWideAsCharacters", "wvarchar(20)", SQL_C_CHAR, 64, 7, false, {letters(7)}, {7}, {Ok}},
    {"BoundBytes", "longvarbinary(40)", SQL_C_BINARY, 64, 10, false, {bytes(10)}, {10}, {Ok}},
    {"BoundThroughTheFullReader",
     "longvarchar(40)",
     SQL_C_CHAR,
     64,
     10,
     false,
     {letters(10)},
     {10},
     {Ok},
     "full-reader"},
    {"DoubleGoesWhole", "double", SQL_C_CHAR, 64, 2, false, {"1.25"}, {4}, {Ok}},
    {"GetDataInPieces",
     "longvarchar(40)",
     SQL_C_CHAR,
     4,
     10,
     true,
     {letters(10).substr(0, 3), letters(10).substr(3, 3), letters(10).substr(6, 3), letters(10).substr(9)},
     {10, 7, 4, 1},
     {Info, Info, Info, Ok}},
    {"GetDataWideInPieces",
     "wlongvarchar(40)",
     SQL_C_WCHAR,
     6,
     10,
     true,
     {letters(5).substr(0, 2), letters(5).substr(2, 2), letters(5).substr(4)},
     {10, 6, 2},
     {Info, Info, Ok}},
    {"GetDataCharactersAsWideInPieces",
     "longvarchar(40)",
     SQL_C_WCHAR,
     6,
     8,
     true,
     {letters(4).substr(0, 2), letters(4).substr(2)},
     {8, 4},
     {Info, Ok}},
    {"GetDataBytesInPieces",
     "varbinary(30)",
     SQL_C_BINARY,
     4,
     6,
     true,
     {bytes(6).substr(0, 4), bytes(6).substr(4)},
     {6, 2},
     {Info, Ok}},
    {"GetDataWhole", "longvarchar(40)", SQL_C_CHAR, 64, 10, true, {letters(10)}, {10}, {Ok}},
};

class MaxLength : public Conversions, public ::testing::WithParamInterface<MaxLengthCase> {};

TEST_P(MaxLength, TheCutStandsForTheValue) {
    const MaxLengthCase& c = GetParam();
    open(std::string("rows 1 ") + c.columns + "\n" + c.more);
    ASSERT_EQ(setStmtAttr(stmt, SQL_ATTR_MAX_LENGTH, reinterpret_cast<SQLPOINTER>(c.maxLength)), SQL_SUCCESS);
    SQLULEN readBack = 0;
    ASSERT_EQ(getStmtAttr(stmt, SQL_ATTR_MAX_LENGTH, &readBack), SQL_SUCCESS);
    EXPECT_EQ(readBack, c.maxLength);
    ASSERT_EQ(execDirect(stmt), SQL_SUCCESS) << stateOf(stmt);
    std::vector<unsigned char> buffer(std::size_t(c.bufferLength), 0xAB);
    SQLLEN length = -77;
    // What call i left: its bytes, its terminator, its length and its record.
    auto check = [&](std::size_t i, SQLRETURN answer) {
        EXPECT_EQ(answer, c.answers[i]);
        EXPECT_EQ(stateOf(stmt), c.answers[i] == Info ? "01004" : "");
        EXPECT_EQ(length, c.lengths[i]);
        const std::size_t end = c.pieces[i].size() * (c.cType == SQL_C_WCHAR ? 2 : 1);
        EXPECT_EQ(handedOut(buffer, c.cType, SQLLEN(end)), c.pieces[i]);
        if (c.cType != SQL_C_BINARY) {
            ASSERT_LT(end, buffer.size());
            EXPECT_EQ(buffer[end], 0);
        }
    };
    if (!c.getData) {
        ASSERT_EQ(bindCol(stmt, 1, c.cType, buffer.data(), c.bufferLength, &length), SQL_SUCCESS);
        check(0, fetch(stmt));
        return;
    }
    ASSERT_EQ(fetch(stmt), SQL_SUCCESS);
    for (std::size_t i = 0; i < c.pieces.size(); ++i) {
        SCOPED_TRACE("piece " + std::to_string(i));
        std::fill(buffer.begin(), buffer.end(), 0xAB);
        check(i, getData(stmt, 1, c.cType, buffer.data(), c.bufferLength, &length));
    }
    EXPECT_EQ(getData(stmt, 1, c.cType, buffer.data(), c.bufferLength, &length), SQL_NO_DATA);
}

INSTANTIATE_TEST_SUITE_P(Cases, MaxLength, ::testing::ValuesIn(maxLengthCases),
                         [](const ::testing::TestParamInfo<MaxLengthCase>& info) {
                             return std::string(info.param.name);
                         });

// ---------------------------------------------------------------- empty values

// Column 2 of the first row holds an empty text. WORKAROUNDS 0x80 reads it as NULL;
// WORKAROUNDS2 0x1000 as one zero byte of length 1; both hold for bound columns and for
// SQLGetData of any C type, not only for SQL_ARD_TYPE.
struct EmptyCase {
    const char* name;
    const char* options;
    bool getData;
    SQLSMALLINT cType;
    SQLLEN length;
};

const EmptyCase emptyCases[] = {
    {"BoundStaysEmpty", "", false, SQL_C_CHAR, 0},
    {"BoundReadsNull", "WORKAROUNDS=128", false, SQL_C_CHAR, SQL_NULL_DATA},
    {"BoundBinaryReadsNull", "WORKAROUNDS=128", false, SQL_C_BINARY, SQL_NULL_DATA},
    {"GetDataReadsNull", "WORKAROUNDS=128", true, SQL_C_CHAR, SQL_NULL_DATA},
    {"BoundReadsAZeroByte", "WORKAROUNDS2=4096", false, SQL_C_CHAR, 1},
    {"GetDataReadsAZeroByte", "WORKAROUNDS2=4096", true, SQL_C_BINARY, 1},
};

class EmptyValues : public Conversions, public ::testing::WithParamInterface<EmptyCase> {};

TEST_P(EmptyValues, ReadAsTheWorkaroundsSay) {
    const EmptyCase& c = GetParam();
    open("rows 2 integer varchar(8)\nrow-value 1 2 \"\"", c.options);
    ASSERT_EQ(execDirect(stmt), SQL_SUCCESS);
    unsigned char buffer[16];
    std::memset(buffer, 0xAB, sizeof buffer);
    SQLLEN length = -77;
    if (c.getData) {
        ASSERT_EQ(fetch(stmt), SQL_SUCCESS);
        EXPECT_EQ(getData(stmt, 2, c.cType, buffer, sizeof buffer, &length), SQL_SUCCESS);
    } else {
        ASSERT_EQ(bindCol(stmt, 2, c.cType, buffer, sizeof buffer, &length), SQL_SUCCESS);
        EXPECT_EQ(fetch(stmt), SQL_SUCCESS);
    }
    EXPECT_EQ(length, c.length);
    if (c.length >= 0) {
        EXPECT_EQ(buffer[0], 0);
    }
    // A value that is not empty reads as it is.
    if (c.getData) {
        ASSERT_EQ(fetch(stmt), SQL_SUCCESS);
        EXPECT_EQ(getData(stmt, 2, SQL_C_CHAR, buffer, sizeof buffer, &length), SQL_SUCCESS);
    } else {
        ASSERT_EQ(fetch(stmt), SQL_SUCCESS);
    }
    EXPECT_EQ(length, 8);
}

INSTANTIATE_TEST_SUITE_P(Cases, EmptyValues, ::testing::ValuesIn(emptyCases),
                         [](const ::testing::TestParamInfo<EmptyCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- zero

// A value of column 1 as SQL_C_NUMERIC with the ARD record's precision and scale, bound or
// read with SQL_ARD_TYPE: zero takes them as every other value does, and a value whose
// digits the scale cuts away is zero, which has no sign.
struct NumericCase {
    const char* name;
    const char* script;
    bool getData;
    SQLRETURN answer;
    SQLCHAR sign;
    SQLCHAR firstByte; // of the mantissa
};

const NumericCase numericCases[] = {
    {"BoundZero", "rows 1 integer\nrow-value 1 1 0", false, SQL_SUCCESS, 1, 0},
    {"ZeroThroughTheArdType", "rows 1 integer\nrow-value 1 1 0", true, SQL_SUCCESS, 1, 0},
    {"BoundNegativeCutToZero", "rows 1 double\nrow-value 1 1 -0.004", false, SQL_SUCCESS_WITH_INFO, 1, 0},
    {"NegativeCutToZeroThroughTheArdType", "rows 1 double\nrow-value 1 1 -0.004", true, SQL_SUCCESS_WITH_INFO, 1, 0},
    {"BoundNegativeKeepsItsSign", "rows 1 double\nrow-value 1 1 -1.25", false, SQL_SUCCESS, 0, 125},
};

class ZeroAsNumeric : public Conversions, public ::testing::WithParamInterface<NumericCase> {};

TEST_P(ZeroAsNumeric, TakesTheRecordsPrecisionAndIsNeverNegative) {
    const NumericCase& c = GetParam();
    open(c.script);
    ASSERT_EQ(execDirect(stmt), SQL_SUCCESS);
    SQL_NUMERIC_STRUCT n;
    std::memset(&n, 0xAB, sizeof n);
    SQLLEN length = -77;
    if (!c.getData) {
        ASSERT_EQ(bindCol(stmt, 1, SQL_C_NUMERIC, &n, sizeof n, &length), SQL_SUCCESS);
    }
    SQLHDESC d = ard();
    ASSERT_EQ(setDescField(d, 1, SQL_DESC_TYPE, reinterpret_cast<SQLPOINTER>(SQL_C_NUMERIC)), SQL_SUCCESS);
    ASSERT_EQ(setDescField(d, 1, SQL_DESC_PRECISION, reinterpret_cast<SQLPOINTER>(10)), SQL_SUCCESS);
    ASSERT_EQ(setDescField(d, 1, SQL_DESC_SCALE, reinterpret_cast<SQLPOINTER>(2)), SQL_SUCCESS);
    if (c.getData) {
        ASSERT_EQ(fetch(stmt), SQL_SUCCESS);
        EXPECT_EQ(getData(stmt, 1, SQL_ARD_TYPE, &n, sizeof n, &length), c.answer);
    } else {
        ASSERT_EQ(setDescField(d, 1, SQL_DESC_DATA_PTR, &n), SQL_SUCCESS);
        EXPECT_EQ(fetch(stmt), c.answer);
    }
    EXPECT_EQ(stateOf(stmt), c.answer == SQL_SUCCESS ? "" : "01S07");
    EXPECT_EQ(length, SQLLEN(sizeof n));
    EXPECT_EQ(n.precision, 10);
    EXPECT_EQ(n.scale, 2);
    EXPECT_EQ(n.sign, c.sign);
    EXPECT_EQ(n.val[0], c.firstByte);
    for (int i = 1; i < SQL_MAX_NUMERIC_LEN; ++i) {
        EXPECT_EQ(n.val[i], 0) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ZeroAsNumeric, ::testing::ValuesIn(numericCases),
                         [](const ::testing::TestParamInfo<NumericCase>& info) {
                             return std::string(info.param.name);
                         });

// A number column's text into a buffer that takes only its whole digits: a cut that leaves
// only zeros reads zero, without the sign.
struct ZeroTextCase {
    const char* name;
    const char* value;
    const char* text;
    SQLLEN length;
};

const ZeroTextCase zeroTextCases[] = {
    {"NegativeHalf", "-0.5", "0", 4},
    {"NegativeOneAndAHalf", "-1.5", "-1", 4},
};

class ZeroAsText : public Conversions, public ::testing::WithParamInterface<ZeroTextCase> {};

TEST_P(ZeroAsText, HasNoSign) {
    const ZeroTextCase& c = GetParam();
    open(std::string("rows 1 double\nrow-value 1 1 ") + c.value);
    ASSERT_EQ(execDirect(stmt), SQL_SUCCESS);
    char text[3];
    SQLLEN length = -77;
    ASSERT_EQ(bindCol(stmt, 1, SQL_C_CHAR, text, sizeof text, &length), SQL_SUCCESS);
    EXPECT_EQ(fetch(stmt), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(stateOf(stmt), "01004");
    EXPECT_EQ(std::string(text), c.text);
    EXPECT_EQ(length, c.length);
}

INSTANTIATE_TEST_SUITE_P(Cases, ZeroAsText, ::testing::ValuesIn(zeroTextCases),
                         [](const ::testing::TestParamInfo<ZeroTextCase>& info) {
                             return std::string(info.param.name);
                         });

// ---------------------------------------------------------------- parameters

// One input parameter under the connection's options, as the driver received it.
struct ParameterCase {
    const char* name;
    const char* options;
    SQLINTEGER version;
    SQLSMALLINT cType;
    SQLSMALLINT sqlType;
    SQLULEN size;
    SQLSMALLINT digits;
    std::string value; // the application's bytes
    SQLRETURN answer;
    const char* line;
};

std::string doubleBytes(double v) { return std::string(reinterpret_cast<const char*>(&v), sizeof v); }

const ParameterCase parameterCases[] = {
    {"RoundingModeRoundsHalfUp", "RoundingMode=1", SQL_OV_ODBC3, SQL_C_CHAR, SQL_DECIMAL, 5, 2, "9.995", SQL_SUCCESS,
     "param 1 '10.00'"},
    {"RoundingModeUnderOdbc2", "RoundingMode=1", SQL_OV_ODBC2, SQL_C_CHAR, SQL_DECIMAL, 5, 2, "9.995", SQL_SUCCESS,
     "param 1 '10.00'"},
    {"Odbc2CutsWithoutRoundingMode", "", SQL_OV_ODBC2, SQL_C_CHAR, SQL_DECIMAL, 5, 2, "9.995", SQL_SUCCESS_WITH_INFO,
     "param 1 '9.99'"},
    {"DoubleToStringPrecision", "DoubleToStringPrecision=5", SQL_OV_ODBC3, SQL_C_DOUBLE, SQL_VARCHAR, 40, 0,
     doubleBytes(1.0 / 3), SQL_SUCCESS, "param 1 '.33333'"},
    // A number cut to the column's size where only zeros are left is zero, without a sign.
    {"NegativeCutToZeroUnderOdbc2", "", SQL_OV_ODBC2, SQL_C_DOUBLE, SQL_VARCHAR, 2, 0, doubleBytes(-0.004),
     SQL_SUCCESS_WITH_INFO, "param 1 '0'"},
    {"NegativeCutKeepsItsDigits", "", SQL_OV_ODBC2, SQL_C_DOUBLE, SQL_VARCHAR, 2, 0, doubleBytes(-1.5),
     SQL_SUCCESS_WITH_INFO, "param 1 '-1'"},
};

class ParameterSettings : public Conversions, public ::testing::WithParamInterface<ParameterCase> {};

TEST_P(ParameterSettings, ReachTheValueTheDriverReceives) {
    const ParameterCase& c = GetParam();
    open("framework-execution\nprepare", c.options, c.version);
    ASSERT_EQ(prepare(stmt, "INSERT INTO t VALUES (?)"), SQL_SUCCESS);
    std::string value = c.value;
    SQLLEN length = SQLLEN(value.size());
    ASSERT_EQ(
        bindParameter(stmt, 1, SQL_PARAM_INPUT, c.cType, c.sqlType, c.size, c.digits, value.data(), length, &length),
        SQL_SUCCESS);
    EXPECT_EQ(execute(stmt), c.answer) << stateOf(stmt);
    EXPECT_EQ(stateOf(stmt), c.answer == SQL_SUCCESS ? "" : "01004");
    EXPECT_EQ(parameterLines(), std::vector<std::string>{c.line});
}

INSTANTIATE_TEST_SUITE_P(Cases, ParameterSettings, ::testing::ValuesIn(parameterCases),
                         [](const ::testing::TestParamInfo<ParameterCase>& info) {
                             return std::string(info.param.name);
                         });

// With attribute 1061 at 2 the application's wide text is UTF-8, for parameters as for
// columns.
TEST_F(Conversions, WideParametersAreInTheConnectionsWideEncoding) {
    open("framework-execution\nprepare\ncapabilities 0 0x80000000");
    ASSERT_EQ(ODBC(SQLSetConnectAttrW, SQLHDBC, SQLINTEGER, SQLPOINTER,
                   SQLINTEGER)(dbc, 1061, reinterpret_cast<SQLPOINTER>(2), SQL_IS_UINTEGER),
              SQL_SUCCESS);
    ASSERT_EQ(prepare(stmt, "INSERT INTO t VALUES (?)"), SQL_SUCCESS);
    char value[] = "h\xC3\xA9!";
    SQLLEN length = 4;
    ASSERT_EQ(bindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 10, 0, value, sizeof value, &length),
              SQL_SUCCESS);
    EXPECT_EQ(execute(stmt), SQL_SUCCESS) << stateOf(stmt);
    EXPECT_EQ(parameterLines(), std::vector<std::string>{"param 1 'h\xC3\xA9!'"});
}

} // namespace
