// Statements and descriptors of the scripted test driver, called through its exports without
// a Driver Manager: allocation and freeing, every descriptor field on each descriptor kind,
// explicit descriptors shared by statements, column binding, the SQLFreeStmt options,
// SQLCloseCursor and SQLCancel from another thread.
#include "directfixture.h"
#include "testdrv.h"

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The out pointer defaults to null because fixed-size fields need no returned length; only the
// text field tests pass it. The types listed for ODBC shape the call, so they have to match the
// declaration of SQLGetDescFieldW one for one.
SQLRETURN getDescField(SQLHDESC d, SQLSMALLINT rec, SQLSMALLINT field, SQLPOINTER value, SQLINTEGER length,
                       SQLINTEGER* out = nullptr) {
    return ODBC(SQLGetDescFieldW, SQLHDESC, SQLSMALLINT, SQLSMALLINT, SQLPOINTER, SQLINTEGER,
                SQLINTEGER*)(d, rec, field, value, length, out);
}
// The value travels as a pointer whatever the field is: callers cast integers to SQLPOINTER and
// pass buffers or names as they are. The length matters for text fields such as SQL_DESC_NAME, and
// the other callers pass 0.
SQLRETURN setDescField(SQLHDESC d, SQLSMALLINT rec, SQLSMALLINT field, SQLPOINTER value, SQLINTEGER length) {
    return ODBC(SQLSetDescFieldW, SQLHDESC, SQLSMALLINT, SQLSMALLINT, SQLPOINTER, SQLINTEGER)(d, rec, field, value,
                                                                                              length);
}
SQLRETURN cancel(SQLHSTMT s) { return ODBC(SQLCancel, SQLHSTMT)(s); }

// Reads the count from the header, record 0. It expects success, so it cannot be used on the IRD
// of a statement that is not prepared: that read ends in HY007 and would fail the test here.
SQLSMALLINT countOf(SQLHDESC d) {
    // Starts at -1 so that a failed read cannot pass for an empty descriptor, whose count is 0.
    SQLSMALLINT n = -1;
    EXPECT_EQ(getDescField(d, 0, SQL_DESC_COUNT, &n, 0), SQL_SUCCESS);
    return n;
}

// Base of the parameterised fixtures below, which add only their case type. Each test calls open
// first, because descriptor and the checks work on the stmt and dbc handles it leaves in the
// fixture.
class Statements : public DirectFixture {
protected:
    // A connected connection of this script and one statement on it.
    void open(const std::string& script, SQLINTEGER version = SQL_OV_ODBC3) {
        writeScript("stmt", script);
        // A failed ASSERT inside openStatement returns from that function only; the wrapper makes
        // open return as well.
        ASSERT_NO_FATAL_FAILURE(openStatement(version));
    }

    // Fetches the descriptor a statement uses now for the given attribute, which may be an
    // explicit one set earlier. Since it returns a value it cannot use ASSERT; a failed call is
    // recorded and normally yields null.
    SQLHDESC descriptor(SQLHSTMT s, SQLINTEGER attribute) {
        SQLHDESC d = nullptr;
        EXPECT_EQ(getStmtAttr(s, attribute, &d), SQL_SUCCESS);
        return d;
    }
};

// ---------------------------------------------------------------- allocation and free

TEST_F(Statements, EachStatementHasFourDescriptorsOfItsOwnThatOnlyItFrees) {
    open("");
    SQLHSTMT second = nullptr;
    ASSERT_EQ(allocHandle(SQL_HANDLE_STMT, dbc, &second), SQL_SUCCESS);
    // Filled in loop order: entries 0 to 3 belong to stmt and 4 to 7 to second, each group
    // starting with the ARD. The checks after the loop rely on this when they use seen[0] and
    // seen[4].
    std::vector<SQLHDESC> seen;
    for (SQLHSTMT s : {stmt, second}) {
        for (SQLINTEGER a :
             {SQL_ATTR_APP_ROW_DESC, SQL_ATTR_APP_PARAM_DESC, SQL_ATTR_IMP_ROW_DESC, SQL_ATTR_IMP_PARAM_DESC}) {
            SQLHDESC d = descriptor(s, a);
            ASSERT_NE(d, nullptr);
            // Comparing with every handle seen so far proves the descriptors distinct both within
            // one statement and across the two.
            for (SQLHDESC other : seen) {
                EXPECT_NE(d, other);
            }
            seen.push_back(d);
            if (a == SQL_ATTR_IMP_ROW_DESC) {
                // The IRD of a statement that is not prepared cannot be read.
                EXPECT_EQ(getDescField(d, 0, SQL_DESC_ALLOC_TYPE, nullptr, 0), SQL_ERROR);
                EXPECT_EQ(stateOf(SQL_HANDLE_DESC, d), "HY007");
                // The allocation type is a field of the same unreadable descriptor, so the check
                // below would fail for the IRD.
                continue;
            }
            SQLSMALLINT allocType = 0;
            EXPECT_EQ(getDescField(d, 0, SQL_DESC_ALLOC_TYPE, &allocType, 0), SQL_SUCCESS);
            EXPECT_EQ(allocType, SQL_DESC_ALLOC_AUTO);
        }
    }
    // An implicit descriptor stays with its statement.
    EXPECT_EQ(freeHandle(SQL_HANDLE_DESC, seen[0]), SQL_ERROR);
    EXPECT_EQ(stateOf(SQL_HANDLE_DESC, seen[0]), "HY017");
    // The refused free left the descriptor alive: it still answers, with no records.
    EXPECT_EQ(countOf(seen[0]), 0);
    // Setting an implementation descriptor is refused.
    EXPECT_EQ(setStmtAttr(stmt, SQL_ATTR_IMP_ROW_DESC, nullptr), SQL_ERROR);
    EXPECT_EQ(stateOf(SQL_HANDLE_STMT, stmt), "HY017");
    // Another statement's implicit ARD cannot become this one's.
    EXPECT_EQ(setStmtAttr(stmt, SQL_ATTR_APP_ROW_DESC, seen[4]), SQL_ERROR);
    EXPECT_EQ(stateOf(SQL_HANDLE_STMT, stmt), "HY017");
    // The Driver Manager refuses other options; the driver changes nothing.
    EXPECT_EQ(freeStmt(stmt, 4), SQL_SUCCESS);
    EXPECT_EQ(freeHandle(SQL_HANDLE_STMT, second), SQL_SUCCESS);
    EXPECT_EQ(freeStmt(stmt, SQL_DROP), SQL_SUCCESS);
    // SQL_DROP freed the handle, so the fixture must not keep it and use it again.
    stmt = nullptr;
}

// ---------------------------------------------------------------- descriptor fields

enum class Kind { Ard, Apd, Ird, Ipd, Explicit };

// One read or write of one field on a fresh statement. A case is positional, so a new member has
// to be added to every row of the table.
struct FieldCase {
    const char* name;
    Kind kind;
    // True writes value through setDescField; false reads the field.
    bool set;
    SQLSMALLINT record;
    SQLSMALLINT field;
    // The value set, or the value expected back (checked when check is set).
    SQLLEN value;
    // The return code and the SQLSTATE are checked separately, because SQL_NO_DATA comes without a
    // state. An empty state means that no diagnostic is expected.
    SQLRETURN rc;
    const char* state;
    bool check;
    // The descriptor's count afterwards; -1: not checked.
    SQLSMALLINT countAfter;
};

class Fields : public Statements, public ::testing::WithParamInterface<FieldCase> {};

// Every case opens its own statement, so what one case writes cannot show up in another.
TEST_P(Fields, ReadAndWriteRules) {
    const FieldCase& c = GetParam();
    // A result of three columns makes the IRD readable.
    open("result 3");
    // Executed rather than only allocated: the IRD cases expect a count of 3 and fields of records
    // 1 to 3, and the other descriptor kinds are not touched by it.
    ASSERT_EQ(execDirect(stmt), SQL_SUCCESS);
    SQLHDESC d = nullptr;
    switch (c.kind) {
    case Kind::Ard:
        d = descriptor(stmt, SQL_ATTR_APP_ROW_DESC);
        break;
    case Kind::Apd:
        d = descriptor(stmt, SQL_ATTR_APP_PARAM_DESC);
        break;
    case Kind::Ird:
        d = descriptor(stmt, SQL_ATTR_IMP_ROW_DESC);
        break;
    case Kind::Ipd:
        d = descriptor(stmt, SQL_ATTR_IMP_PARAM_DESC);
        break;
    case Kind::Explicit:
        // Comes from the connection and is not attached to the statement, so only the case itself
        // acts on it.
        ASSERT_EQ(allocHandle(SQL_HANDLE_DESC, dbc, &d), SQL_SUCCESS);
        break;
    }
    // A filler unlike any expected value: a driver that reports success without writing would
    // leave 0x7E7E in a small field, that is 32382, and fail the comparison.
    SQLLEN got = 0x7E7E7E7E;
    // A write carries the number itself in the pointer argument, a read the address of got with
    // its size.
    SQLRETURN rc = c.set ? setDescField(d, c.record, c.field, reinterpret_cast<SQLPOINTER>(c.value), 0)
                         : getDescField(d, c.record, c.field, &got, sizeof got);
    EXPECT_EQ(rc, c.rc);
    // Read before countOf below, since the next call on a handle replaces its diagnostics.
    EXPECT_EQ(stateOf(SQL_HANDLE_DESC, d), c.state);
    if (c.check) {
        SQLLEN wanted = c.value;
        // Small fields fill two bytes and integer fields four of the eight.
        SQLLEN value = got;
        // A field narrower than SQLLEN must be listed here or in the branch below. Otherwise the
        // filler stays in the comparison: on a little-endian machine a count of 3 written over
        // 0x7E7E7E7E reads as 0x7E7E0003. Fields not listed, such as SQL_DESC_ARRAY_SIZE and
        // SQL_DESC_DISPLAY_SIZE, are compared at full width.
        if (c.field == SQL_DESC_COUNT || c.field == SQL_DESC_CONCISE_TYPE || c.field == SQL_DESC_TYPE ||
            c.field == SQL_DESC_ALLOC_TYPE || c.field == SQL_DESC_UNSIGNED || c.field == SQL_DESC_PARAMETER_TYPE ||
            c.field == SQL_DESC_NULLABLE || c.field == SQL_DESC_UNNAMED) {
            SQLSMALLINT small;
            std::memcpy(&small, &got, sizeof small);
            value = small;
        } else if (c.field == SQL_DESC_DATETIME_INTERVAL_PRECISION || c.field == SQL_DESC_NUM_PREC_RADIX ||
                   c.field == SQL_DESC_BIND_TYPE) {
            SQLINTEGER integer;
            std::memcpy(&integer, &got, sizeof integer);
            value = integer;
        }
        EXPECT_EQ(value, wanted);
    }
    // For a write this shows whether a record was made. OctetLengthMakesTheRecord writes record 3
    // of an empty ARD and the count goes from 0 to 3, while a refused write to record 1 leaves it
    // at 0.
    if (c.countAfter >= 0) {
        EXPECT_EQ(countOf(d), c.countAfter);
    }
}

// Reads come first, then writes. A negative record is an error with 07009, but a record above the
// count is SQL_NO_DATA with no state. The address 0x1000 is only a non-null value: after storing
// it a case does no more than read the count, so nothing is written through it.
const FieldCase fieldCases[] = {
    // The count is a header field: record 0 only.
    {"CountOfAnEmptyArd", Kind::Ard, false, 0, SQL_DESC_COUNT, 0, SQL_SUCCESS, "", true, 0},
    {"CountWithARecordNumber", Kind::Ard, false, 1, SQL_DESC_COUNT, 0, SQL_ERROR, "07009", false, 0},
    {"NegativeRecord", Kind::Ard, false, -1, SQL_DESC_CONCISE_TYPE, 0, SQL_ERROR, "07009", false, -1},
    {"RecordAboveTheCount", Kind::Ard, false, 4, SQL_DESC_CONCISE_TYPE, 0, SQL_NO_DATA, "", false, 0},
    {"BookmarkRecordStartsAsDefault", Kind::Ard, false, 0, SQL_DESC_CONCISE_TYPE, SQL_C_DEFAULT, SQL_SUCCESS, "", true,
     0},
    {"BookmarkIntervalPrecision", Kind::Apd, false, 0, SQL_DESC_DATETIME_INTERVAL_PRECISION, 2, SQL_SUCCESS, "", true,
     0},
    {"ArraySizeStartsAtOne", Kind::Apd, false, 0, SQL_DESC_ARRAY_SIZE, 1, SQL_SUCCESS, "", true, -1},
    {"BindTypeIsColumnWise", Kind::Explicit, false, 0, SQL_DESC_BIND_TYPE, SQL_BIND_BY_COLUMN, SQL_SUCCESS, "", true,
     -1},
    {"ExplicitIsAllocatedByTheUser", Kind::Explicit, false, 0, SQL_DESC_ALLOC_TYPE, SQL_DESC_ALLOC_USER, SQL_SUCCESS,
     "", true, -1},
    {"DisplaySizeOnlyOnTheIrd", Kind::Ard, false, 0, SQL_DESC_DISPLAY_SIZE, 0, SQL_ERROR, "HY091", false, -1},
    {"ParameterTypeOnlyOnTheIpd", Kind::Apd, false, 0, SQL_DESC_PARAMETER_TYPE, 0, SQL_ERROR, "HY091", false, -1},
    {"DataPointerNotOnTheIpd", Kind::Ipd, false, 0, SQL_DESC_DATA_PTR, 0, SQL_ERROR, "HY091", false, -1},
    {"ArraySizeNotOnTheIpd", Kind::Ipd, false, 0, SQL_DESC_ARRAY_SIZE, 0, SQL_ERROR, "HY091", false, -1},
    {"UnknownFieldOnTheArd", Kind::Ard, false, 0, 9999, 0, SQL_ERROR, "HY091", false, -1},
    {"UnknownFieldGoesToTheDriver", Kind::Ird, false, 1, 9999, 0, SQL_ERROR, "HY091", false, -1},
    {"IrdCountIsTheResult", Kind::Ird, false, 0, SQL_DESC_COUNT, 3, SQL_SUCCESS, "", true, 3},
    {"IrdDisplaySizeOfASignedInteger", Kind::Ird, false, 2, SQL_DESC_DISPLAY_SIZE, 11, SQL_SUCCESS, "", true, 3},
    {"IrdIntegerIsSigned", Kind::Ird, false, 2, SQL_DESC_UNSIGNED, SQL_FALSE, SQL_SUCCESS, "", true, 3},
    {"IrdRadixOfAnInteger", Kind::Ird, false, 1, SQL_DESC_NUM_PREC_RADIX, 10, SQL_SUCCESS, "", true, 3},
    {"IrdNullable", Kind::Ird, false, 3, SQL_DESC_NULLABLE, SQL_NULLABLE, SQL_SUCCESS, "", true, 3},
    {"IrdWithoutANameIsUnnamed", Kind::Ird, false, 1, SQL_DESC_UNNAMED, SQL_UNNAMED, SQL_SUCCESS, "", true, 3},
    {"IpdParameterTypeIsInput", Kind::Ipd, false, 0, SQL_DESC_PARAMETER_TYPE, SQL_PARAM_INPUT, SQL_SUCCESS, "", true,
     0},
    // Writes. A refused write leaves the count as it was.
    {"IrdArrayStatusPointer", Kind::Ird, true, 0, SQL_DESC_ARRAY_STATUS_PTR, 0x1000, SQL_SUCCESS, "", false, 3},
    {"IrdRowsProcessedPointer", Kind::Ird, true, 0, SQL_DESC_ROWS_PROCESSED_PTR, 0x1000, SQL_SUCCESS, "", false, 3},
    {"IrdNameIsRefused", Kind::Ird, true, 1, SQL_DESC_NAME, 0x1000, SQL_ERROR, "HY016", false, 3},
    {"IrdRecordAboveTheCountIsNotMade", Kind::Ird, true, 7, SQL_DESC_CONCISE_TYPE, SQL_INTEGER, SQL_ERROR, "HY016",
     false, 3},
    {"NegativeCount", Kind::Ard, true, 0, SQL_DESC_COUNT, -1, SQL_ERROR, "HY024", false, 0},
    {"CountMakesRecords", Kind::Explicit, true, 0, SQL_DESC_COUNT, 4, SQL_SUCCESS, "", false, 4},
    {"HeaderFieldWithARecordMakesNone", Kind::Ard, true, 2, SQL_DESC_ARRAY_SIZE, 5, SQL_ERROR, "07009", false, 0},
    {"ReadOnlyFieldIsRefused", Kind::Ard, true, 1, SQL_DESC_DISPLAY_SIZE, 5, SQL_ERROR, "HY091", false, 0},
    {"NameOnlyOnImplementation", Kind::Apd, true, 1, SQL_DESC_NAME, 0x1000, SQL_ERROR, "HY091", false, 0},
    {"NullNameIsRefused", Kind::Ipd, true, 1, SQL_DESC_NAME, 0, SQL_ERROR, "07009", false, 0},
    {"DataPointerOfAnUntypedIpdRecord", Kind::Ipd, true, 2, SQL_DESC_DATA_PTR, 0x1000, SQL_ERROR, "HY021", false, 0},
    {"ParameterTypeNotOnTheApd", Kind::Apd, true, 1, SQL_DESC_PARAMETER_TYPE, 1, SQL_ERROR, "HY091", false, 0},
    {"OctetLengthMakesTheRecord", Kind::Ard, true, 3, SQL_DESC_OCTET_LENGTH, 8, SQL_SUCCESS, "", false, 3},
};

// The lambda takes the test name from the case. GoogleTest needs these names to be unique within
// the table and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, Fields, ::testing::ValuesIn(fieldCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A datetime or interval type is held in three fields: the verbose type, the code and the concise
// type. Setting one of them has to bring the others into line, whichever comes first.
TEST_F(Statements, TypesKeepTheirIntervalCodesConsistent) {
    open("");
    SQLHDESC ard = descriptor(stmt, SQL_ATTR_APP_ROW_DESC);
    SQLHDESC ipd = descriptor(stmt, SQL_ATTR_IMP_PARAM_DESC);
    auto set = [](SQLHDESC d, SQLSMALLINT rec, SQLSMALLINT field, SQLLEN v) {
        return setDescField(d, rec, field, reinterpret_cast<SQLPOINTER>(v), 0);
    };
    // Reads a two-byte field. The -99 is none of the values expected below, so an unwritten result
    // fails.
    auto small = [](SQLHDESC d, SQLSMALLINT rec, SQLSMALLINT field) {
        SQLSMALLINT v = -99;
        EXPECT_EQ(getDescField(d, rec, field, &v, 0), SQL_SUCCESS);
        return v;
    };
    // The code comes before the type here, so it must be kept until the type gives it a meaning.
    // Code 10 with SQL_INTERVAL then makes the concise type 100 + 10 = 110,
    // SQL_INTERVAL_DAY_TO_SECOND.
    ASSERT_EQ(set(ard, 1, SQL_DESC_DATETIME_INTERVAL_CODE, 10), SQL_SUCCESS);
    ASSERT_EQ(set(ard, 1, SQL_DESC_TYPE, SQL_INTERVAL), SQL_SUCCESS);
    EXPECT_EQ(small(ard, 1, SQL_DESC_CONCISE_TYPE), SQL_INTERVAL_DAY_TO_SECOND);
    // The other direction: concise type 109 is split into the verbose type SQL_INTERVAL and the
    // code 9.
    ASSERT_EQ(set(ard, 2, SQL_DESC_CONCISE_TYPE, SQL_INTERVAL_DAY_TO_MINUTE), SQL_SUCCESS);
    EXPECT_EQ(small(ard, 2, SQL_DESC_DATETIME_INTERVAL_CODE), 9);
    EXPECT_EQ(small(ard, 2, SQL_DESC_TYPE), SQL_INTERVAL);
    // Changing only the code of a typed record recomputes the concise type: 100 + 3 = 103,
    // SQL_INTERVAL_DAY.
    ASSERT_EQ(set(ard, 2, SQL_DESC_DATETIME_INTERVAL_CODE, 3), SQL_SUCCESS);
    EXPECT_EQ(small(ard, 2, SQL_DESC_CONCISE_TYPE), SQL_INTERVAL_DAY);
    // The same rule for datetimes, on the IPD: code 3 with SQL_DATETIME gives 93,
    // SQL_TYPE_TIMESTAMP.
    ASSERT_EQ(set(ipd, 1, SQL_DESC_DATETIME_INTERVAL_CODE, SQL_CODE_TIMESTAMP), SQL_SUCCESS);
    ASSERT_EQ(set(ipd, 1, SQL_DESC_TYPE, SQL_DATETIME), SQL_SUCCESS);
    EXPECT_EQ(small(ipd, 1, SQL_DESC_CONCISE_TYPE), SQL_TYPE_TIMESTAMP);
    ASSERT_EQ(set(ipd, 2, SQL_DESC_LENGTH, 50), SQL_SUCCESS);
    ASSERT_EQ(set(ipd, 2, SQL_DESC_PRECISION, 7), SQL_SUCCESS);
    // Setting the type resets the fields that depend on it: the length goes from 50 to 1 and the
    // precision from 7 to 0. Whoever wants other values has to set them after the type.
    ASSERT_EQ(set(ipd, 2, SQL_DESC_CONCISE_TYPE, SQL_CHAR), SQL_SUCCESS);
    // The length is a SQLULEN field, too wide for the two-byte helper.
    SQLULEN length = 0;
    EXPECT_EQ(getDescField(ipd, 2, SQL_DESC_LENGTH, &length, 0), SQL_SUCCESS);
    EXPECT_EQ(length, 1u);
    EXPECT_EQ(small(ipd, 2, SQL_DESC_PRECISION), 0);
    // Now typed, the IPD record takes a data pointer (nothing is stored).
    EXPECT_EQ(set(ipd, 2, SQL_DESC_DATA_PTR, 0x1000), SQL_SUCCESS);
}

// ---------------------------------------------------------------- the consistency check

struct Setting {
    // Always written to record 1, as a plain number cast to a pointer.
    SQLSMALLINT field;
    SQLLEN value;
};

// A list of fields followed by the data pointer, the step that triggers the check. The settings
// are an ordered vector because setting a type resets the precision, so the type has to stand
// before it.
struct ConsistencyCase {
    const char* name;
    Kind kind;
    // Set in order on record 1 before its data pointer.
    std::vector<Setting> settings;
    // The data pointer set last; 0 unbinds.
    SQLLEN data;
    SQLRETURN rc;
    const char* state;
};

class Consistency : public Statements, public ::testing::WithParamInterface<ConsistencyCase> {};

TEST_P(Consistency, SettingTheDataPointerChecksTheRecord) {
    const ConsistencyCase& c = GetParam();
    open("");
    SQLHDESC d = nullptr;
    if (c.kind == Kind::Explicit) {
        ASSERT_EQ(allocHandle(SQL_HANDLE_DESC, dbc, &d), SQL_SUCCESS);
    } else {
        // Any kind other than Explicit, Ard and Apd ends at the IPD, so a case with Kind::Ird
        // would quietly test the wrong descriptor.
        d = descriptor(stmt, c.kind == Kind::Ard   ? SQL_ATTR_APP_ROW_DESC
                             : c.kind == Kind::Apd ? SQL_ATTR_APP_PARAM_DESC
                                                   : SQL_ATTR_IMP_PARAM_DESC);
    }
    for (const Setting& s : c.settings) {
        // Each single setting has to succeed, even a nonsensical one: type 4711 is accepted here,
        // and HY021 comes only with the data pointer. The field number is printed to tell which
        // setting failed.
        ASSERT_EQ(setDescField(d, 1, s.field, reinterpret_cast<SQLPOINTER>(s.value), 0), SQL_SUCCESS) << s.field;
    }
    EXPECT_EQ(setDescField(d, 1, SQL_DESC_DATA_PTR, reinterpret_cast<SQLPOINTER>(c.data), 0), c.rc);
    EXPECT_EQ(stateOf(SQL_HANDLE_DESC, d), c.state);
    // The IPD is left out because its data pointer cannot be read; that read is refused with
    // HY091.
    if (c.kind != Kind::Ipd) {
        // A refused pointer does not bind the record.
        SQLPOINTER data = reinterpret_cast<SQLPOINTER>(0x7E7E);
        EXPECT_EQ(getDescField(d, 1, SQL_DESC_DATA_PTR, &data, 0), SQL_SUCCESS);
        EXPECT_EQ(data, c.rc == SQL_SUCCESS ? reinterpret_cast<SQLPOINTER>(c.data) : nullptr);
    }
}

// Stands for a buffer in the cases below. No statement is executed there, so the address is never
// used for data.
constexpr SQLLEN Bound = 0x1000;

// The cases sit on the edges of the accepted ranges. Numeric precision runs from 1 to 38, and the
// scale from 0 to the precision: 38 with 38 passes, 5 with 6 does not. Time, timestamp and
// day-time intervals take a precision of at most 9, and hour to minute refuses 10 as well, while
// date and year to month take even 12. The leading precision of an interval runs from 1 to 9.
const ConsistencyCase consistencyCases[] = {
    {"NewRecordTakesTheDefaultType", Kind::Ard, {}, Bound, SQL_SUCCESS, ""},
    {"CharacterType", Kind::Ard, {{SQL_DESC_CONCISE_TYPE, SQL_C_CHAR}}, Bound, SQL_SUCCESS, ""},
    {"WideCharacterType", Kind::Apd, {{SQL_DESC_TYPE, SQL_C_WCHAR}}, Bound, SQL_SUCCESS, ""},
    {"AnSqlTypeIsNoCType", Kind::Ard, {{SQL_DESC_CONCISE_TYPE, SQL_VARCHAR}}, Bound, SQL_ERROR, "HY021"},
    {"DecimalIsNoCType", Kind::Apd, {{SQL_DESC_TYPE, SQL_DECIMAL}}, Bound, SQL_ERROR, "HY021"},
    {"UnknownType", Kind::Explicit, {{SQL_DESC_TYPE, 4711}}, Bound, SQL_ERROR, "HY021"},
    {"NullPointerUnbindsUnchecked", Kind::Ard, {{SQL_DESC_TYPE, 4711}}, 0, SQL_SUCCESS, ""},
    {"NumericWithPrecisionAndScale",
     Kind::Ard,
     {{SQL_DESC_TYPE, SQL_C_NUMERIC}, {SQL_DESC_PRECISION, 10}, {SQL_DESC_SCALE, 2}},
     Bound,
     SQL_SUCCESS,
     ""},
    {"NumericOfAllThirtyEightDigits",
     Kind::Apd,
     {{SQL_DESC_TYPE, SQL_C_NUMERIC}, {SQL_DESC_PRECISION, 38}, {SQL_DESC_SCALE, 38}},
     Bound,
     SQL_SUCCESS,
     ""},
    {"NumericTakesItsDefaultsUntilGiven", Kind::Ard, {{SQL_DESC_TYPE, SQL_C_NUMERIC}}, Bound, SQL_SUCCESS, ""},
    {"NumericOfPrecisionZero",
     Kind::Ard,
     {{SQL_DESC_TYPE, SQL_C_NUMERIC}, {SQL_DESC_PRECISION, 0}},
     Bound,
     SQL_ERROR,
     "HY021"},
    {"NumericOfPrecision39",
     Kind::Apd,
     {{SQL_DESC_TYPE, SQL_C_NUMERIC}, {SQL_DESC_PRECISION, 39}},
     Bound,
     SQL_ERROR,
     "HY021"},
    {"NumericScaleAboveItsPrecision",
     Kind::Ard,
     {{SQL_DESC_TYPE, SQL_C_NUMERIC}, {SQL_DESC_PRECISION, 5}, {SQL_DESC_SCALE, 6}},
     Bound,
     SQL_ERROR,
     "HY021"},
    {"NumericNegativeScale",
     Kind::Ard,
     {{SQL_DESC_TYPE, SQL_C_NUMERIC}, {SQL_DESC_PRECISION, 5}, {SQL_DESC_SCALE, -1}},
     Bound,
     SQL_ERROR,
     "HY021"},
    {"NumericScaleAloneAboveAnyPrecision",
     Kind::Ard,
     {{SQL_DESC_TYPE, SQL_C_NUMERIC}, {SQL_DESC_SCALE, 39}},
     Bound,
     SQL_ERROR,
     "HY021"},
    {"TimestampOfNineFractionDigits",
     Kind::Ard,
     {{SQL_DESC_CONCISE_TYPE, SQL_C_TYPE_TIMESTAMP}, {SQL_DESC_PRECISION, 9}},
     Bound,
     SQL_SUCCESS,
     ""},
    {"TimestampOfTenFractionDigits",
     Kind::Ard,
     {{SQL_DESC_CONCISE_TYPE, SQL_C_TYPE_TIMESTAMP}, {SQL_DESC_PRECISION, 10}},
     Bound,
     SQL_ERROR,
     "HY021"},
    {"TimeOfNegativeSecondsPrecision",
     Kind::Apd,
     {{SQL_DESC_CONCISE_TYPE, SQL_C_TYPE_TIME}, {SQL_DESC_PRECISION, -1}},
     Bound,
     SQL_ERROR,
     "HY021"},
    {"DateHasNoSecondsPrecision",
     Kind::Ard,
     {{SQL_DESC_CONCISE_TYPE, SQL_C_TYPE_DATE}, {SQL_DESC_PRECISION, 12}},
     Bound,
     SQL_SUCCESS,
     ""},
    {"DatetimeWithTheDateCode",
     Kind::Ard,
     {{SQL_DESC_TYPE, SQL_DATETIME}, {SQL_DESC_DATETIME_INTERVAL_CODE, SQL_CODE_DATE}},
     Bound,
     SQL_SUCCESS,
     ""},
    {"DatetimeWithAnIntervalCode",
     Kind::Ard,
     {{SQL_DESC_TYPE, SQL_DATETIME}, {SQL_DESC_DATETIME_INTERVAL_CODE, SQL_CODE_DAY_TO_SECOND}},
     Bound,
     SQL_ERROR,
     "HY021"},
    {"IntervalWithACodeBeyondTheLast",
     Kind::Apd,
     {{SQL_DESC_TYPE, SQL_INTERVAL}, {SQL_DESC_DATETIME_INTERVAL_CODE, 14}},
     Bound,
     SQL_ERROR,
     "HY021"},
    {"IntervalWithSecondsOfSixDigits",
     Kind::Ard,
     {{SQL_DESC_CONCISE_TYPE, SQL_C_INTERVAL_DAY_TO_SECOND}, {SQL_DESC_PRECISION, 6}},
     Bound,
     SQL_SUCCESS,
     ""},
    {"IntervalWithSecondsOfTenDigits",
     Kind::Ard,
     {{SQL_DESC_CONCISE_TYPE, SQL_C_INTERVAL_HOUR_TO_MINUTE}, {SQL_DESC_PRECISION, 10}},
     Bound,
     SQL_ERROR,
     "HY021"},
    {"YearIntervalHasNoSecondsPrecision",
     Kind::Ard,
     {{SQL_DESC_CONCISE_TYPE, SQL_C_INTERVAL_YEAR_TO_MONTH}, {SQL_DESC_PRECISION, 12}},
     Bound,
     SQL_SUCCESS,
     ""},
    {"IntervalLeadingPrecisionOfNine",
     Kind::Ard,
     {{SQL_DESC_CONCISE_TYPE, SQL_C_INTERVAL_DAY}, {SQL_DESC_DATETIME_INTERVAL_PRECISION, 9}},
     Bound,
     SQL_SUCCESS,
     ""},
    {"IntervalLeadingPrecisionOfZero",
     Kind::Ard,
     {{SQL_DESC_CONCISE_TYPE, SQL_C_INTERVAL_DAY}, {SQL_DESC_DATETIME_INTERVAL_PRECISION, 0}},
     Bound,
     SQL_ERROR,
     "HY021"},
    {"IntervalLeadingPrecisionOfTen",
     Kind::Apd,
     {{SQL_DESC_CONCISE_TYPE, SQL_C_INTERVAL_MINUTE}, {SQL_DESC_DATETIME_INTERVAL_PRECISION, 10}},
     Bound,
     SQL_ERROR,
     "HY021"},
    {"IpdOfAnSqlType", Kind::Ipd, {{SQL_DESC_CONCISE_TYPE, SQL_VARCHAR}}, Bound, SQL_SUCCESS, ""},
    // The IPD keeps a timestamp's column size in its precision; the driver judges it.
    {"IpdPrecisionIsTheDrivers",
     Kind::Ipd,
     {{SQL_DESC_CONCISE_TYPE, SQL_TYPE_TIMESTAMP}, {SQL_DESC_PRECISION, 23}},
     Bound,
     SQL_SUCCESS,
     ""},
    {"IpdDatetimeWithAnIntervalCode",
     Kind::Ipd,
     {{SQL_DESC_TYPE, SQL_DATETIME}, {SQL_DESC_DATETIME_INTERVAL_CODE, SQL_CODE_HOUR}},
     Bound,
     SQL_ERROR,
     "HY021"},
};
// The same prefix can be used for each table, as the fixture name keeps the full test names apart.
INSTANTIATE_TEST_SUITE_P(Cases, Consistency, ::testing::ValuesIn(consistencyCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The arguments of one SQLSetDescRec call that vary; the buffer, its length and the indicator are
// the same for every case.
struct RecordCase {
    const char* name;
    Kind kind;
    // Goes in as the verbose type, so datetimes and intervals can be given as SQL_DATETIME or
    // SQL_INTERVAL with their code in subType. A concise type such as SQL_C_TYPE_TIMESTAMP is also
    // taken, with a subType of 0.
    SQLSMALLINT type;
    SQLSMALLINT subType;
    SQLSMALLINT precision;
    SQLSMALLINT scale;
    SQLRETURN rc;
    const char* state;
};

class RecordConsistency : public Statements, public ::testing::WithParamInterface<RecordCase> {};

// SQLSetDescRec is checked on the fields it gives, and a refused call makes no record.
TEST_P(RecordConsistency, SetDescRecChecksWhatItSets) {
    const RecordCase& c = GetParam();
    open("");
    // Only Ard, Apd and Ipd are told apart here; Explicit would end at the IPD.
    SQLHDESC d = descriptor(stmt, c.kind == Kind::Ard   ? SQL_ATTR_APP_ROW_DESC
                                  : c.kind == Kind::Apd ? SQL_ATTR_APP_PARAM_DESC
                                                        : SQL_ATTR_IMP_PARAM_DESC);
    auto setDescRec = ODBC(SQLSetDescRec, SQLHDESC, SQLSMALLINT, SQLSMALLINT, SQLSMALLINT, SQLLEN, SQLSMALLINT,
                           SQLSMALLINT, SQLPOINTER, SQLLEN*, SQLLEN*);
    char buffer[32];
    SQLLEN indicator = 0;
    // The same variable serves as octet length and as indicator, as it does after SQLBindCol.
    // Nothing is fetched, so it is not written.
    EXPECT_EQ(setDescRec(d, 1, c.type, c.subType, sizeof buffer, c.precision, c.scale, buffer, &indicator, &indicator),
              c.rc);
    EXPECT_EQ(stateOf(SQL_HANDLE_DESC, d), c.state);
    // The descriptor is new, so record 1 would be its first: the count shows directly whether the
    // call made it.
    EXPECT_EQ(countOf(d), c.rc == SQL_SUCCESS ? 1 : 0);
}

// The call gives every field at once, so no default stands in for a missing one. A numeric of
// precision 0 is refused here, whereas in the table above a numeric whose precision was never set
// is accepted. Interval code 14 is just past the last one, 13 for minute to second.
const RecordCase recordCases[] = {
    {"Character", Kind::Ard, SQL_C_CHAR, 0, 0, 0, SQL_SUCCESS, ""},
    {"Numeric", Kind::Apd, SQL_C_NUMERIC, 0, 10, 2, SQL_SUCCESS, ""},
    {"NumericWithoutPrecision", Kind::Ard, SQL_C_NUMERIC, 0, 0, 0, SQL_ERROR, "HY021"},
    {"NumericScaleAboveItsPrecision", Kind::Ard, SQL_C_NUMERIC, 0, 5, 6, SQL_ERROR, "HY021"},
    {"DatetimeWithTheTimestampCode", Kind::Ard, SQL_DATETIME, SQL_CODE_TIMESTAMP, 6, 0, SQL_SUCCESS, ""},
    {"DatetimeWithoutACode", Kind::Ard, SQL_DATETIME, 0, 0, 0, SQL_ERROR, "HY021"},
    {"TimestampOfTenFractionDigits", Kind::Apd, SQL_C_TYPE_TIMESTAMP, 0, 10, 0, SQL_ERROR, "HY021"},
    {"IntervalWithItsCode", Kind::Ard, SQL_INTERVAL, SQL_CODE_DAY_TO_SECOND, 6, 0, SQL_SUCCESS, ""},
    {"IntervalWithACodeBeyondTheLast", Kind::Ard, SQL_INTERVAL, 14, 0, 0, SQL_ERROR, "HY021"},
    {"AnSqlTypeIsNoCType", Kind::Apd, SQL_VARCHAR, 0, 0, 0, SQL_ERROR, "HY021"},
    {"IpdOfAnSqlType", Kind::Ipd, SQL_VARCHAR, 0, 0, 0, SQL_SUCCESS, ""},
    {"IpdWithoutAType", Kind::Ipd, 0, 0, 0, 0, SQL_ERROR, "HY021"},
    {"IpdDatetimeWithoutACode", Kind::Ipd, SQL_DATETIME, 0, 0, 0, SQL_ERROR, "HY021"},
};
INSTANTIATE_TEST_SUITE_P(Cases, RecordConsistency, ::testing::ValuesIn(recordCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Only the C type varies; buffers, length and column are fixed in the test.
struct BoundCase {
    const char* name;
    SQLSMALLINT cType;
};

class BoundThenRepointed : public Statements, public ::testing::WithParamInterface<BoundCase> {};

// SQLBindCol keeps the buffer length in the precision; pointing the bound record at another
// buffer through its descriptor passes the check all the same.
TEST_P(BoundThenRepointed, ABindingOfAValidTypeTakesANewBuffer) {
    open("");
    SQLHDESC ard = descriptor(stmt, SQL_ATTR_APP_ROW_DESC);
    // The size of 64 matters: it lies above the numeric limit of 38 and the seconds limit of 9. If
    // the check took the stored buffer length for a precision, the numeric, timestamp and interval
    // cases would be refused.
    char first[64], second[64];
    SQLLEN indicator = 0;
    ASSERT_EQ(bindCol(stmt, 1, GetParam().cType, first, sizeof first, &indicator), SQL_SUCCESS);
    EXPECT_EQ(setDescField(ard, 1, SQL_DESC_DATA_PTR, second, 0), SQL_SUCCESS);
    EXPECT_EQ(stateOf(SQL_HANDLE_DESC, ard), "");
    // Null at first, so the comparison below holds only if the read delivers the new address.
    SQLPOINTER data = nullptr;
    EXPECT_EQ(getDescField(ard, 1, SQL_DESC_DATA_PTR, &data, 0), SQL_SUCCESS);
    EXPECT_EQ(data, second);
}

const BoundCase boundCases[] = {
    {"Char", SQL_C_CHAR},
    {"WideChar", SQL_C_WCHAR},
    {"Long", SQL_C_LONG},
    {"Double", SQL_C_DOUBLE},
    {"Numeric", SQL_C_NUMERIC},
    {"Date", SQL_C_TYPE_DATE},
    {"Timestamp", SQL_C_TYPE_TIMESTAMP},
    {"IntervalDayToSecond", SQL_C_INTERVAL_DAY_TO_SECOND},
    {"Binary", SQL_C_BINARY},
    {"Default", SQL_C_DEFAULT},
};
INSTANTIATE_TEST_SUITE_P(Cases, BoundThenRepointed, ::testing::ValuesIn(boundCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Checks the two ways text is measured: SQLGetDescFieldW and SQLSetDescFieldW count bytes,
// SQLGetDescRecW counts characters.
TEST_F(Statements, TextFieldsAreCutOnWholeUnitsWithTheirFullLength) {
    open("");
    SQLHDESC ipd = descriptor(stmt, SQL_ATTR_IMP_PARAM_DESC);
    SQLWCHAR name[] = {'a', 'b', 'c', 'd', 0};
    ASSERT_EQ(setDescField(ipd, 1, SQL_DESC_NAME, name, SQL_NTS), SQL_SUCCESS);
    // Bytes rather than SQLWCHAR, so that an odd length can be given and a single overwritten byte
    // is seen. The 0xEE marks what the driver did not touch.
    unsigned char buffer[8];
    std::memset(buffer, 0xEE, sizeof buffer);
    SQLINTEGER length = 0;
    EXPECT_EQ(getDescField(ipd, 1, SQL_DESC_NAME, buffer, 5, &length), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(stateOf(SQL_HANDLE_DESC, ipd), "01004");
    // The length is that of the whole name and not of the part copied: four characters of two
    // bytes, without the terminator.
    EXPECT_EQ(length, 8);
    // Two whole units fit in five bytes: one character and the terminator.
    EXPECT_EQ(buffer[0], 'a');
    EXPECT_EQ(buffer[2], 0);
    EXPECT_EQ(buffer[3], 0);
    // Byte 4 is within the length given, but only half a unit would fit there, so it has to stay
    // as it was.
    EXPECT_EQ(buffer[4], 0xEE);
    // A byte length names as many units as it holds.
    ASSERT_EQ(setDescField(ipd, 1, SQL_DESC_NAME, name, 4), SQL_SUCCESS);
    SQLWCHAR whole[8] = {};
    EXPECT_EQ(getDescField(ipd, 1, SQL_DESC_NAME, whole, sizeof whole, &length), SQL_SUCCESS);
    // The name was set again with a length of 4 bytes, so it is now "ab", and this buffer takes it
    // whole with no warning.
    EXPECT_EQ(length, 4);
    EXPECT_EQ(whole[0], 'a');
    EXPECT_EQ(whole[1], 'b');
    EXPECT_EQ(whole[2], 0);
    // SQL_NAMED is 0, so the start value of -1 is what tells a real answer from none.
    SQLSMALLINT unnamed = -1;
    ASSERT_EQ(setDescField(ipd, 1, SQL_DESC_UNNAMED, reinterpret_cast<SQLPOINTER>(SQL_NAMED), 0), SQL_SUCCESS);
    EXPECT_EQ(getDescField(ipd, 1, SQL_DESC_UNNAMED, &unnamed, 0), SQL_SUCCESS);
    EXPECT_EQ(unnamed, SQL_NAMED);
    // SQLGetDescRecW counts characters.
    SQLWCHAR recName[2] = {};
    SQLSMALLINT nameLength = 0;
    auto getDescRec = ODBC(SQLGetDescRecW, SQLHDESC, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLSMALLINT*, SQLSMALLINT*,
                           SQLSMALLINT*, SQLLEN*, SQLSMALLINT*, SQLSMALLINT*, SQLSMALLINT*);
    // Two characters of room hold 'a' and the terminator, so the name "ab" is cut although
    // nameLength is also 2. The outputs that are not wanted are passed as null.
    EXPECT_EQ(getDescRec(ipd, 1, recName, 2, &nameLength, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(nameLength, 2);
    EXPECT_EQ(recName[0], 'a');
    EXPECT_EQ(recName[1], 0);
    // Only record 1 exists, so record 5 lies above the count: that is no data and not an error.
    EXPECT_EQ(getDescRec(ipd, 5, recName, 2, &nameLength, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              SQL_NO_DATA);
}

TEST_F(Statements, AnUnnamedResultColumnIsNamedByItsNumberUnderTheWorkaround) {
    for (const char* script : {"result 3", "result 3\nworkarounds 64"}) {
        SCOPED_TRACE(script);
        // The loop runs two connections in one test, so it ends the previous one by hand. The
        // handles are then cleared, and open starts from an empty fixture; the last round is ended
        // by GoogleTest's own call.
        TearDown();
        env = dbc = stmt = nullptr;
        open(script);
        ASSERT_EQ(execDirect(stmt), SQL_SUCCESS);
        SQLHDESC ird = descriptor(stmt, SQL_ATTR_IMP_ROW_DESC);
        // Prefilled with text, because the expected name without the workaround is empty: the
        // driver has to write a terminator to pass.
        SQLWCHAR name[8] = {'x', 'x', 0};
        SQLINTEGER length = -1;
        EXPECT_EQ(getDescField(ird, 3, SQL_DESC_NAME, name, sizeof name, &length), SQL_SUCCESS);
        std::u16string got;
        // Copied unit by unit, since SQLWCHAR and char16_t are different types and the arrays
        // cannot be compared directly.
        for (SQLWCHAR* p = name; *p; ++p) {
            got.push_back(char16_t(*p));
        }
        // The letter w tells the scripts apart: it is in "workarounds" and not in "result 3". A
        // script added to the loop has to keep that so.
        EXPECT_EQ(got, std::strchr(script, 'w') ? u"C3" : u"");
    }
}

TEST_F(Statements, CopyNeedsAPreparedSourceAndNeverWritesAnIrd) {
    open("result 2");
    SQLHDESC ird = descriptor(stmt, SQL_ATTR_IMP_ROW_DESC);
    SQLHDESC ard = descriptor(stmt, SQL_ATTR_APP_ROW_DESC);
    SQLHDESC copy = nullptr;
    ASSERT_EQ(allocHandle(SQL_HANDLE_DESC, dbc, &copy), SQL_SUCCESS);
    auto copyDesc = ODBC(SQLCopyDesc, SQLHDESC, SQLHDESC);
    // The source is at fault, but the diagnostic is read from the target: SQLCopyDesc reports on
    // the handle it was to write.
    EXPECT_EQ(copyDesc(ird, copy), SQL_ERROR);
    EXPECT_EQ(stateOf(SQL_HANDLE_DESC, copy), "HY007");
    EXPECT_EQ(getDescField(ird, 0, SQL_DESC_COUNT, nullptr, 0), SQL_ERROR);
    EXPECT_EQ(stateOf(SQL_HANDLE_DESC, ird), "HY007");
    // Here the IRD is the target, so it holds the state, and HY016 takes the place of the HY007
    // left by the read above.
    EXPECT_EQ(copyDesc(ard, ird), SQL_ERROR);
    EXPECT_EQ(stateOf(SQL_HANDLE_DESC, ird), "HY016");
    SQLINTEGER value = 0;
    SQLLEN indicator = 0;
    // Binding column 2 gives the ARD two records, and the copy has to have both.
    ASSERT_EQ(bindCol(stmt, 2, SQL_C_LONG, &value, 0, &indicator), SQL_SUCCESS);
    EXPECT_EQ(copyDesc(ard, copy), SQL_SUCCESS);
    EXPECT_EQ(countOf(copy), 2);
    SQLPOINTER data = nullptr;
    EXPECT_EQ(getDescField(copy, 2, SQL_DESC_DATA_PTR, &data, 0), SQL_SUCCESS);
    // The copy holds the application's address itself, so both descriptors now point at the same
    // variable.
    EXPECT_EQ(data, &value);
    // From the IRD of an executed statement: its records, not its describe state.
    ASSERT_EQ(execDirect(stmt), SQL_SUCCESS);
    // The target is not empty: it still holds the ARD's records, and the type read next shows that
    // record 1 was replaced.
    EXPECT_EQ(copyDesc(ird, copy), SQL_SUCCESS);
    SQLSMALLINT type = 0;
    EXPECT_EQ(getDescField(copy, 1, SQL_DESC_CONCISE_TYPE, &type, 0), SQL_SUCCESS);
    EXPECT_EQ(type, SQL_INTEGER);
    // Source and target may be the same handle.
    EXPECT_EQ(copyDesc(copy, copy), SQL_SUCCESS);
    EXPECT_EQ(freeHandle(SQL_HANDLE_DESC, copy), SQL_SUCCESS);
}

// ---------------------------------------------------------------- explicit descriptors

TEST_F(Statements, AnExplicitDescriptorIsSharedAndItsFreeingGivesEachStatementItsOwnBack) {
    open("");
    SQLHSTMT second = nullptr;
    ASSERT_EQ(allocHandle(SQL_HANDLE_STMT, dbc, &second), SQL_SUCCESS);
    // The implicit handles are noted before the attributes change, because afterwards the
    // attributes return the shared one.
    SQLHDESC implicitFirst = descriptor(stmt, SQL_ATTR_APP_ROW_DESC);
    SQLHDESC implicitSecond = descriptor(second, SQL_ATTR_APP_ROW_DESC);
    SQLHDESC apdSecond = descriptor(second, SQL_ATTR_APP_PARAM_DESC);
    SQLHDESC shared = nullptr;
    ASSERT_EQ(allocHandle(SQL_HANDLE_DESC, dbc, &shared), SQL_SUCCESS);
    // One descriptor now fills three places: the ARD of both statements and also the APD of the
    // second. Freeing it has to restore all three.
    ASSERT_EQ(setStmtAttr(stmt, SQL_ATTR_APP_ROW_DESC, shared), SQL_SUCCESS);
    ASSERT_EQ(setStmtAttr(second, SQL_ATTR_APP_ROW_DESC, shared), SQL_SUCCESS);
    ASSERT_EQ(setStmtAttr(second, SQL_ATTR_APP_PARAM_DESC, shared), SQL_SUCCESS);
    EXPECT_EQ(descriptor(second, SQL_ATTR_APP_ROW_DESC), shared);
    // A binding through one statement is the other's too.
    SQLINTEGER value = 0;
    SQLLEN indicator = 0;
    ASSERT_EQ(bindCol(stmt, 3, SQL_C_LONG, &value, 0, &indicator), SQL_SUCCESS);
    EXPECT_EQ(countOf(shared), 3);
    SQLPOINTER data = nullptr;
    EXPECT_EQ(getDescField(descriptor(second, SQL_ATTR_APP_ROW_DESC), 3, SQL_DESC_DATA_PTR, &data, 0), SQL_SUCCESS);
    EXPECT_EQ(data, &value);
    // While the shared descriptor was set, the binding went there and the statement's own ARD
    // stayed empty.
    EXPECT_EQ(countOf(implicitFirst), 0);
    // Freed under both statements.
    ASSERT_EQ(freeHandle(SQL_HANDLE_DESC, shared), SQL_SUCCESS);
    EXPECT_EQ(descriptor(stmt, SQL_ATTR_APP_ROW_DESC), implicitFirst);
    EXPECT_EQ(descriptor(second, SQL_ATTR_APP_ROW_DESC), implicitSecond);
    EXPECT_EQ(descriptor(second, SQL_ATTR_APP_PARAM_DESC), apdSecond);
    // The restored ARD has to be usable and not merely returned: this bind makes its record 1.
    EXPECT_EQ(bindCol(second, 1, SQL_C_LONG, &value, 0, &indicator), SQL_SUCCESS);
    EXPECT_EQ(countOf(implicitSecond), 1);
    // A null handle also gives the statement its own back.
    SQLHDESC other = nullptr;
    ASSERT_EQ(allocHandle(SQL_HANDLE_DESC, dbc, &other), SQL_SUCCESS);
    ASSERT_EQ(setStmtAttr(stmt, SQL_ATTR_APP_PARAM_DESC, other), SQL_SUCCESS);
    ASSERT_EQ(setStmtAttr(stmt, SQL_ATTR_APP_PARAM_DESC, nullptr), SQL_SUCCESS);
    EXPECT_NE(descriptor(stmt, SQL_ATTR_APP_PARAM_DESC), other);
    // A statement freed first leaves the descriptor alive.
    ASSERT_EQ(setStmtAttr(second, SQL_ATTR_APP_PARAM_DESC, other), SQL_SUCCESS);
    ASSERT_EQ(freeHandle(SQL_HANDLE_STMT, second), SQL_SUCCESS);
    // Still readable after the statement that used it as APD is gone, so the statement freed only
    // its own descriptors.
    EXPECT_EQ(countOf(other), 0);
    EXPECT_EQ(freeHandle(SQL_HANDLE_DESC, other), SQL_SUCCESS);
}

// ---------------------------------------------------------------- binding and SQLFreeStmt

TEST_F(Statements, BindingFillsTheArdRecordOfTheColumn) {
    open("");
    SQLHDESC ard = descriptor(stmt, SQL_ATTR_APP_ROW_DESC);
    char buffer[100];
    SQLLEN indicator = 0;
    // No scrollable cursor: no bookmark column.
    EXPECT_EQ(bindCol(stmt, 0, SQL_C_BOOKMARK, buffer, 4, &indicator), SQL_ERROR);
    EXPECT_EQ(stateOf(SQL_HANDLE_STMT, stmt), "HYC00");
    // Column 7 is bound first, so the count jumps from 0 to 7 and records 1 to 6 come into being
    // unbound. The length of 100 is ignored for a fixed-size type, which is why the octet length
    // below is 4.
    ASSERT_EQ(bindCol(stmt, 7, SQL_C_LONG, buffer, 100, &indicator), SQL_SUCCESS);
    EXPECT_EQ(countOf(ard), 7);
    SQLLEN octets = 0;
    EXPECT_EQ(getDescField(ard, 7, SQL_DESC_OCTET_LENGTH, &octets, 0), SQL_SUCCESS);
    EXPECT_EQ(octets, 4);
    SQLPOINTER pointer = nullptr;
    // SQLBindCol has a single length and indicator argument, which therefore has to turn up in
    // both pointer fields.
    EXPECT_EQ(getDescField(ard, 7, SQL_DESC_INDICATOR_PTR, &pointer, 0), SQL_SUCCESS);
    EXPECT_EQ(pointer, &indicator);
    EXPECT_EQ(getDescField(ard, 7, SQL_DESC_OCTET_LENGTH_PTR, &pointer, 0), SQL_SUCCESS);
    EXPECT_EQ(pointer, &indicator);
    for (SQLSMALLINT rec = 1; rec < 7; ++rec) {
        SQLSMALLINT type = 0;
        EXPECT_EQ(getDescField(ard, rec, SQL_DESC_CONCISE_TYPE, &type, 0), SQL_SUCCESS);
        EXPECT_EQ(type, SQL_C_DEFAULT) << rec;
    }
    // Each row binds with a length of 100. Only the character type keeps it; the others get the
    // size of their C type, for example 16 for a timestamp and 28 for an interval. The last column
    // is the code derived from the type: 3 for a timestamp, 10 for day to second.
    struct {
        SQLSMALLINT type;
        SQLLEN length;
        SQLLEN octets;
        SQLSMALLINT code;
    } sizes[] = {{SQL_C_CHAR, 100, 100, 0},          {SQL_C_TINYINT, 100, 1, 0},
                 {SQL_C_DOUBLE, 100, 8, 0},          {SQL_C_SHORT, 100, 2, 0},
                 {SQL_C_GUID, 100, 16, 0},           {SQL_C_TYPE_DATE, 100, 6, SQL_CODE_DATE},
                 {SQL_C_TYPE_TIMESTAMP, 100, 16, 3}, {SQL_C_INTERVAL_DAY_TO_SECOND, 100, 28, 10}};
    for (const auto& s : sizes) {
        // Binding the same column again replaces the record. Column 2 is still bound after the
        // loop, and the unbinding checks below depend on that.
        ASSERT_EQ(bindCol(stmt, 2, s.type, buffer, s.length, &indicator), SQL_SUCCESS);
        EXPECT_EQ(getDescField(ard, 2, SQL_DESC_OCTET_LENGTH, &octets, 0), SQL_SUCCESS);
        EXPECT_EQ(octets, s.octets) << s.type;
        SQLSMALLINT code = -1;
        EXPECT_EQ(getDescField(ard, 2, SQL_DESC_DATETIME_INTERVAL_CODE, &code, 0), SQL_SUCCESS);
        EXPECT_EQ(code, s.code) << s.type;
    }
    // A null buffer unbinds the one column.
    ASSERT_EQ(bindCol(stmt, 7, SQL_C_LONG, nullptr, 0, nullptr), SQL_SUCCESS);
    // Reading record 7 still succeeds: unbinding clears the pointer but leaves the record.
    EXPECT_EQ(getDescField(ard, 7, SQL_DESC_DATA_PTR, &pointer, 0), SQL_SUCCESS);
    EXPECT_EQ(pointer, nullptr);
    EXPECT_EQ(getDescField(ard, 2, SQL_DESC_DATA_PTR, &pointer, 0), SQL_SUCCESS);
    EXPECT_EQ(pointer, buffer);
    // SQL_UNBIND clears every data pointer.
    ASSERT_EQ(freeStmt(stmt, SQL_UNBIND), SQL_SUCCESS);
    EXPECT_EQ(getDescField(ard, 2, SQL_DESC_DATA_PTR, &pointer, 0), SQL_SUCCESS);
    EXPECT_EQ(pointer, nullptr);
}

TEST_F(Statements, Odbc2DateTypesBindAsTheirOdbc3Forms) {
    open("", SQL_OV_ODBC2);
    SQLHDESC ard = descriptor(stmt, SQL_ATTR_APP_ROW_DESC);
    char buffer[16];
    // The length of 3 is smaller than the structure but does not matter for a fixed-size type.
    ASSERT_EQ(bindCol(stmt, 1, SQL_C_TIMESTAMP, buffer, 3, nullptr), SQL_SUCCESS);
    SQLSMALLINT type = 0;
    EXPECT_EQ(getDescField(ard, 1, SQL_DESC_CONCISE_TYPE, &type, 0), SQL_SUCCESS);
    // The older type code is not kept: the record holds the ODBC 3 code even though the
    // application asked for version 2.
    EXPECT_EQ(type, SQL_C_TYPE_TIMESTAMP);
}

struct FreeCase {
    const char* name;
    const char* script;
    // True takes SQLPrepareW and SQLExecute, false SQLExecDirectW. The difference decides what
    // SQL_CLOSE goes back to: the prepared or the allocated state.
    bool prepared;
    SQLUSMALLINT option;
    SQLRETURN rc;
    // After the option: whether the IRD is readable (the statement is prepared), the ARD's
    // data pointer is still set, and the APD's count.
    bool irdReadable;
    bool stillBound;
    SQLSMALLINT apdCount;
};

class FreeOptions : public Statements, public ::testing::WithParamInterface<FreeCase> {};

TEST_P(FreeOptions, WhatEachOptionLeaves) {
    const FreeCase& c = GetParam();
    open(c.script);
    SQLINTEGER value = 0;
    ASSERT_EQ(bindCol(stmt, 1, SQL_C_LONG, &value, 0, nullptr), SQL_SUCCESS);
    SQLHDESC apd = descriptor(stmt, SQL_ATTR_APP_PARAM_DESC);
    // A data pointer on record 2 gives the APD a count of 2, and the new record passes the
    // consistency check with its default type. This is the 2 expected for each option that leaves
    // parameters alone.
    ASSERT_EQ(setDescField(apd, 2, SQL_DESC_DATA_PTR, &value, 0), SQL_SUCCESS);
    if (c.prepared) {
        ASSERT_EQ(prepare(stmt), SQL_SUCCESS);
        ASSERT_EQ(execute(stmt), SQL_SUCCESS);
    } else {
        ASSERT_EQ(execDirect(stmt), SQL_SUCCESS);
    }
    EXPECT_EQ(freeStmt(stmt, c.option), c.rc);
    SQLHDESC ird = descriptor(stmt, SQL_ATTR_IMP_ROW_DESC);
    SQLSMALLINT n = 0;
    // Only the return code counts: success means the statement still has a description, an error
    // that it is back in its allocated state.
    EXPECT_EQ(getDescField(ird, 0, SQL_DESC_COUNT, &n, 0), c.irdReadable ? SQL_SUCCESS : SQL_ERROR);
    SQLPOINTER data = nullptr;
    EXPECT_EQ(getDescField(descriptor(stmt, SQL_ATTR_APP_ROW_DESC), 1, SQL_DESC_DATA_PTR, &data, 0), SQL_SUCCESS);
    // The ARD record can be read in either case, so bound and unbound differ only in the pointer.
    EXPECT_EQ(data != nullptr, c.stillBound);
    EXPECT_EQ(countOf(apd), c.apdCount);
}

// SQL_CLOSE ends the result, SQL_UNBIND the column bindings, and SQL_RESET_PARAMS takes the APD
// from 2 to 0; each leaves the other parts alone. The row with workarounds 32 is the exception,
// where closing unbinds too. Option 9 is none of the defined ones and is answered with success.
const FreeCase freeCases[] = {
    {"CloseOfAnExecDirectForgetsIt", "result 1", false, SQL_CLOSE, SQL_SUCCESS, false, true, 2},
    {"CloseOfAPreparedStatementKeepsItPrepared", "result 1\nprepare", true, SQL_CLOSE, SQL_SUCCESS, true, true, 2},
    {"CloseUnbindsUnderTheWorkaround", "result 1\nworkarounds 32", false, SQL_CLOSE, SQL_SUCCESS, false, false, 2},
    {"UnbindKeepsTheResult", "result 1", false, SQL_UNBIND, SQL_SUCCESS, true, false, 2},
    {"ResetParamsEmptiesTheApd", "result 1", false, SQL_RESET_PARAMS, SQL_SUCCESS, true, true, 0},
    {"OtherOptionsChangeNothing", "result 1", false, 9, SQL_SUCCESS, true, true, 2},
};

INSTANTIATE_TEST_SUITE_P(Cases, FreeOptions, ::testing::ValuesIn(freeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- SQLCloseCursor

struct CloseCase {
    const char* name;
    const char* script;
    // 0 nothing, 1 SQLExecDirectW, 2 SQLPrepareW then SQLExecute, 3 SQLPrepareW only.
    int run;
    // What the first SQLCloseCursor returns. The second one always has to fail, so it needs no
    // member.
    SQLRETURN first;
    const char* state;
    // Whether the IRD can be read after the close (the statement is not back in its
    // allocated state).
    bool prepared;
};

class CloseCursor : public Statements, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CloseCursor, OnlyAnOpenCursorCloses) {
    const CloseCase& c = GetParam();
    open(std::string(c.script) + "\nstatement-trace");
    if (c.run == 1) {
        ASSERT_EQ(execDirect(stmt), SQL_SUCCESS);
    } else if (c.run >= 2) {
        ASSERT_EQ(prepare(stmt), SQL_SUCCESS);
        // Run 3 stops after the prepare: the statement then has a description but no cursor.
        if (c.run == 2) {
            ASSERT_EQ(execute(stmt), SQL_SUCCESS);
        }
    }
    EXPECT_EQ(closeCursor(stmt), c.first);
    // Has to be read before the second close, which replaces the diagnostics.
    EXPECT_EQ(stateOf(SQL_HANDLE_STMT, stmt), c.state);
    // A second close finds no cursor.
    EXPECT_EQ(closeCursor(stmt), SQL_ERROR);
    EXPECT_EQ(stateOf(SQL_HANDLE_STMT, stmt), "24000");
    SQLSMALLINT n = 0;
    EXPECT_EQ(getDescField(descriptor(stmt, SQL_ATTR_IMP_ROW_DESC), 0, SQL_DESC_COUNT, &n, 0),
              c.prepared ? SQL_SUCCESS : SQL_ERROR);
}

// Having no cursor and having no description are different things. A statement executed without a
// result fails to close with 24000, yet its IRD stays readable. Closing the result of a direct
// execution makes the IRD unreadable, and a prepared one keeps it.
const CloseCase closeCases[] = {
    {"Allocated", "result 2", 0, SQL_ERROR, "24000", false},
    {"PreparedOnly", "result 2\nprepare", 3, SQL_ERROR, "24000", true},
    {"ExecutedWithoutAResult", "", 1, SQL_ERROR, "24000", true},
    {"ExecDirectResultCloses", "result 2", 1, SQL_SUCCESS, "", false},
    {"PreparedResultClosesAndStaysPrepared", "result 2\nprepare", 2, SQL_SUCCESS, "", true},
};

INSTANTIATE_TEST_SUITE_P(Cases, CloseCursor, ::testing::ValuesIn(closeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- SQLCancel

// The delay would hold the call 16 s: ended within 8 s, it was the cancel that ended it.
TEST_F(Statements, CancelFromAnotherThreadEndsTheRunningCall) {
    open("threading 1\napp-threads 1\nstatement-delay 16000 11");
    // Written by the thread and read only after join, which makes the access ordered without an
    // atomic.
    SQLRETURN running = 0;
    auto started = std::chrono::steady_clock::now();
    // Until join no ASSERT may be used: returning early would destroy a joinable std::thread, and
    // that ends the whole process.
    std::thread call([&] { running = execDirect(stmt); });
    // The call is cancelled and joined whatever the wait found.
    EXPECT_TRUE(waitFor("delay begin"));
    // Must come after the delay has begun. A cancel that arrives before the call finds an idle
    // statement and is lost, and the call would then run its full 16 seconds.
    EXPECT_EQ(cancel(stmt), SQL_SUCCESS);
    call.join();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(8));
    EXPECT_EQ(running, SQL_ERROR);
    EXPECT_EQ(stateOf(SQL_HANDLE_STMT, stmt), "HY008");
    // The trace confirms both halves: the cancel found a call running, and the delay itself ended
    // because of it.
    EXPECT_GE(lineAt("cancel running"), 0);
    EXPECT_GE(lineAt("delay cancelled"), 0);
    // The next call is not cancelled.
    EXPECT_EQ(freeStmt(stmt, SQL_UNBIND), SQL_SUCCESS);
}

// A call that waits for the lock the running call holds takes nothing from the cancel meant
// for the running call, which looks at it only when its delay is over.
TEST_F(Statements, ACallWaitingForTheLockLeavesTheCancelToTheRunningCall) {
    // The delay of one second leaves the waiter time to reach the lock while the first call still
    // holds it. As the delay is not cut short, the cancel is pending during that wait.
    open("threading 1\napp-threads 1\nstatement-delay 1000 11\ndelay-uninterrupted\nstatement-trace");
    SQLRETURN running = 0;
    std::thread call([&] { running = execDirect(stmt); });
    EXPECT_TRUE(waitFor("delay begin"));
    EXPECT_EQ(cancel(stmt), SQL_SUCCESS);
    SQLRETURN waiting = 0;
    // Started after the cancel, so a driver that let any entering call pick up a pending cancel
    // would end this one instead.
    std::thread waiter([&] { waiting = freeStmt(stmt, SQL_UNBIND); });
    call.join();
    waiter.join();
    EXPECT_EQ(running, SQL_ERROR);
    EXPECT_GE(lineAt("delay cancelled"), 0);
    // The waiting call ran after the cancelled one, and was not cancelled itself.
    EXPECT_EQ(waiting, SQL_SUCCESS);
    // The "call 16" line is the trace of the waiting SQLFreeStmt. It has to come after the end of
    // the first call, which shows that it really waited.
    EXPECT_GT(lineAt("call 16"), lineAt("delay cancelled"));
}

// A cancel while no call runs has nothing to cancel: the next call runs its whole course.
TEST_F(Statements, ACancelOfAnIdleStatementLeavesTheNextCallAlone) {
    open("threading 1\napp-threads 1\nstatement-delay 50 11\ndelay-uninterrupted");
    EXPECT_EQ(cancel(stmt), SQL_SUCCESS);
    EXPECT_EQ(execDirect(stmt), SQL_SUCCESS);
    // The delay reports its end differently when cancelled, so this line shows that no earlier
    // cancel was left over.
    EXPECT_GE(lineAt("delay end"), 0);
}

TEST_F(Statements, CancelWithoutARunningCallClosesOnlyForOdbc2) {
    for (SQLINTEGER version : {SQL_OV_ODBC3, SQL_OV_ODBC2}) {
        SCOPED_TRACE(version);
        TearDown();
        env = dbc = stmt = nullptr;
        open("result 1", version);
        ASSERT_EQ(execDirect(stmt), SQL_SUCCESS);
        bool odbc2 = version == SQL_OV_ODBC2;
        // With an open cursor and no running call, an ODBC 2 application gets the old meaning of
        // SQLCancel: the cursor is closed and 01S05 says so. For ODBC 3 nothing happens.
        EXPECT_EQ(cancel(stmt), odbc2 ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS);
        EXPECT_EQ(stateOf(SQL_HANDLE_STMT, stmt), odbc2 ? "01S05" : "");
        // Tells whether the cancel closed the cursor: the close fails if it is already gone and
        // succeeds if it was left open.
        EXPECT_EQ(closeCursor(stmt), odbc2 ? SQL_ERROR : SQL_SUCCESS);
    }
}

// Without a connection lock (threading model 0) the statement's own lock keeps another
// thread's call out while SQLCancel closes the statement.
TEST_F(Statements, CancelThatClosesHoldsTheStatementLockInModelZero) {
    // Version 2 is needed, since only there does a cancel without a running call close the
    // statement. The close delay of 200 holds it inside that step long enough for the other thread
    // to try to enter.
    open("threading 0\napp-threads 1\nclose-delay 200\nstatement-trace", SQL_OV_ODBC2);
    SQLRETURN cancelled = 0;
    std::thread closer([&] { cancelled = cancel(stmt); });
    // The close has begun and the lock is held from here on; calling SQLFreeStmt earlier could let
    // it run first and prove nothing.
    EXPECT_TRUE(waitFor("closed 0"));
    EXPECT_EQ(freeStmt(stmt, SQL_UNBIND), SQL_SUCCESS);
    closer.join();
    EXPECT_EQ(cancelled, SQL_SUCCESS_WITH_INFO);
    int closedEnd = lineAt("closed end");
    int entered = lineAt("call 16");
    // Both lines have to exist before their order means anything: a missing "closed end" would be
    // negative and pass the comparison below. ASSERT may be used here because the thread is
    // already joined.
    ASSERT_GE(closedEnd, 0);
    ASSERT_GE(entered, 0);
    EXPECT_LT(closedEnd, entered);
}

} // namespace
