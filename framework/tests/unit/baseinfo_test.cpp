/*
 * Asks database connections for their information types and checks every part of what comes back:
 * return code, length in bytes, value and the bytes behind it. Each question goes through a helper
 * that fills a buffer with guard bytes, calls the connection and hands back an Answer, which
 * further helpers decode as UTF-16 text or as a number. Expected values come from the static table
 * itself, from small maps that override it once a connection is open, or from tables of cases that
 * first bring a connection into a given state with a script or a callback. The lookup chain is
 * tested both directly and through connections, so a change to a table entry can show up in
 * several tests.
 */
#include "attrhelp.h"

#include "basestr.h"

#include <sqlext.h>
#include <sqlucode.h>

#include <cstring>
#include <functional>
#include <map>
#include <set>

namespace {

// Fills the answer buffer before each call. A byte that still holds it was not written, which is
// how the tests see that a two-byte number did not spill into a third byte. As it is not zero, a
// text left without a terminator also shows, because decoding then runs on into guard units.
constexpr unsigned char Guard = 0xEE;

// One reply with all that the tests look at. The buffer has 256 bytes while the helpers offer 250
// by default, so the last six lie outside the room the connection is told of.
struct Answer {
    SQLRETURN rc;
    std::int16_t length;
    unsigned char bytes[256];
};

// Keeps the outcome of one question in a value of its own, so a test can hold several answers side
// by side. The default room of 250 bytes takes a text of 124 characters and its terminator; a
// longer text would come back cut and fail the tests that expect SQL_SUCCESS.
Answer ask(BaseConnection& connection, std::uint16_t type, std::int16_t room = 250) {
    Answer a{};
    std::memset(a.bytes, Guard, sizeof a.bytes);
    // A length that no answer has: if the call leaves it alone, the length checks fail instead of
    // passing on a leftover zero.
    a.length = -99;
    a.rc = connection.getInfo(type, a.bytes, room, &a.length);
    return a;
}

// The counterpart of ask for a handle that has no connection yet. Buffer and length are prepared
// in the same way, so the decoding helpers work on either answer.
Answer askBeforeConnect(BaseStubConnection& stub, std::uint16_t type, std::int16_t room = 250) {
    Answer a{};
    std::memset(a.bytes, Guard, sizeof a.bytes);
    a.length = -99;
    a.rc = stub.getInfoBeforeConnect(type, a.bytes, room, &a.length);
    return a;
}

// Puts each unit together from two bytes, low byte first, and stops at the first zero unit. The
// bytes 30 00 33 00 00 00 give "03". Without a terminator it reads on to the end of the buffer and
// the result holds units of 0xEEEE, so a comparison fails rather than reading past the array.
std::u16string wideOf(const Answer& a) {
    std::u16string out;
    for (std::size_t i = 0; i + 1 < sizeof a.bytes; i += 2) {
        char16_t unit = char16_t(a.bytes[i] | (a.bytes[i + 1] << 8));
        if (!unit) {
            break;
        }
        out.push_back(unit);
    }
    return out;
}

// The kind decides how many bytes count. A two-byte answer of 128 leaves 80 00 EE EE in the
// buffer: read as a small integer it is 128, read as four bytes it would be 0xEEEE0080. Callers
// therefore have to pass the kind that fits the answer, not merely any numeric one.
std::uint32_t numberOf(const Answer& a, std::uint32_t kind) {
    if (kind == BaseInfoSmallInt) {
        return std::uint32_t(a.bytes[0] | (a.bytes[1] << 8));
    }
    std::uint32_t n;
    std::memcpy(&n, a.bytes, sizeof n);
    return n;
}

// Resolves a message entry, whose value is a message number and not a pointer, through the
// connection under test. The expected text thus comes from the same source as the answer, whatever
// wording is loaded.
std::u16string messageOf(BaseConnection& connection, std::uintptr_t id) {
    char16_t text[ZuMessageBufferUnits] = {};
    connection.getDriverMessage(std::uint16_t(id), text);
    return text;
}

// The computed answers of a connection without any capability or driver table of its own.
const std::map<std::uint16_t, std::uintptr_t> computedNumbers = {
    {SQL_SCHEMA_USAGE, 0}, {SQL_CATALOG_USAGE, 0}, {SQL_CATALOG_LOCATION, 0}, {SQL_QUOTED_IDENTIFIER_CASE, 0}};
// This map and the one before it replace the static entry as the expected value once a connection
// is open. A new answer computed from connection state needs a line here if its plain result
// differs from the table; the test of the unconnected handle does not consult either map.
const std::map<std::uint16_t, std::u16string> computedTexts = {{SQL_PROCEDURES, u"N"},
                                                               {SQL_PROCEDURE_TERM, u""},
                                                               {SQL_SCHEMA_TERM, u""},
                                                               {SQL_CATALOG_NAME_SEPARATOR, u""},
                                                               {SQL_CATALOG_TERM, u""}};

// What an application reads an answer as: a text, an SQLUSMALLINT, or an SQLUINTEGER (a
// number or a bit mask).
enum class Width { Text, Small, Word };

// Ties a type to its width independently of the static table, so that a wrong kind in that table
// is noticed instead of being used to check itself.
struct OdbcType {
    std::uint16_t type;
    Width width;
};

// The information types of ODBC 3, each with the width ODBC gives its answer.
const OdbcType odbcTypes[] = {
    {SQL_MAX_DRIVER_CONNECTIONS, Width::Small},
    {SQL_MAX_CONCURRENT_ACTIVITIES, Width::Small},
    {SQL_DATA_SOURCE_NAME, Width::Text},
    {SQL_DRIVER_HDBC, Width::Word},
    {SQL_DRIVER_HENV, Width::Word},
    {SQL_DRIVER_HSTMT, Width::Word},
    {SQL_DRIVER_NAME, Width::Text},
    {SQL_DRIVER_VER, Width::Text},
    {SQL_FETCH_DIRECTION, Width::Word},
    {SQL_ODBC_API_CONFORMANCE, Width::Small},
    {SQL_ODBC_VER, Width::Text},
    {SQL_ROW_UPDATES, Width::Text},
    {SQL_ODBC_SAG_CLI_CONFORMANCE, Width::Small},
    {SQL_SERVER_NAME, Width::Text},
    {SQL_SEARCH_PATTERN_ESCAPE, Width::Text},
    {SQL_ODBC_SQL_CONFORMANCE, Width::Small},
    {SQL_DATABASE_NAME, Width::Text},
    {SQL_DBMS_NAME, Width::Text},
    {SQL_DBMS_VER, Width::Text},
    {SQL_ACCESSIBLE_TABLES, Width::Text},
    {SQL_ACCESSIBLE_PROCEDURES, Width::Text},
    {SQL_PROCEDURES, Width::Text},
    {SQL_CONCAT_NULL_BEHAVIOR, Width::Small},
    {SQL_CURSOR_COMMIT_BEHAVIOR, Width::Small},
    {SQL_CURSOR_ROLLBACK_BEHAVIOR, Width::Small},
    {SQL_DATA_SOURCE_READ_ONLY, Width::Text},
    {SQL_DEFAULT_TXN_ISOLATION, Width::Word},
    {SQL_EXPRESSIONS_IN_ORDERBY, Width::Text},
    {SQL_IDENTIFIER_CASE, Width::Small},
    {SQL_IDENTIFIER_QUOTE_CHAR, Width::Text},
    {SQL_MAX_COLUMN_NAME_LEN, Width::Small},
    {SQL_MAX_CURSOR_NAME_LEN, Width::Small},
    {SQL_MAX_SCHEMA_NAME_LEN, Width::Small},
    {SQL_MAX_PROCEDURE_NAME_LEN, Width::Small},
    {SQL_MAX_CATALOG_NAME_LEN, Width::Small},
    {SQL_MAX_TABLE_NAME_LEN, Width::Small},
    {SQL_MULT_RESULT_SETS, Width::Text},
    {SQL_MULTIPLE_ACTIVE_TXN, Width::Text},
    {SQL_OUTER_JOINS, Width::Text},
    {SQL_SCHEMA_TERM, Width::Text},
    {SQL_PROCEDURE_TERM, Width::Text},
    {SQL_CATALOG_NAME_SEPARATOR, Width::Text},
    {SQL_CATALOG_TERM, Width::Text},
    {SQL_SCROLL_CONCURRENCY, Width::Word},
    {SQL_SCROLL_OPTIONS, Width::Word},
    {SQL_TABLE_TERM, Width::Text},
    {SQL_TXN_CAPABLE, Width::Small},
    {SQL_USER_NAME, Width::Text},
    {SQL_CONVERT_FUNCTIONS, Width::Word},
    {SQL_NUMERIC_FUNCTIONS, Width::Word},
    {SQL_STRING_FUNCTIONS, Width::Word},
    {SQL_SYSTEM_FUNCTIONS, Width::Word},
    {SQL_TIMEDATE_FUNCTIONS, Width::Word},
    {SQL_CONVERT_BIGINT, Width::Word},
    {SQL_CONVERT_BINARY, Width::Word},
    {SQL_CONVERT_BIT, Width::Word},
    {SQL_CONVERT_CHAR, Width::Word},
    {SQL_CONVERT_DATE, Width::Word},
    {SQL_CONVERT_DECIMAL, Width::Word},
    {SQL_CONVERT_DOUBLE, Width::Word},
    {SQL_CONVERT_FLOAT, Width::Word},
    {SQL_CONVERT_INTEGER, Width::Word},
    {SQL_CONVERT_LONGVARCHAR, Width::Word},
    {SQL_CONVERT_NUMERIC, Width::Word},
    {SQL_CONVERT_REAL, Width::Word},
    {SQL_CONVERT_SMALLINT, Width::Word},
    {SQL_CONVERT_TIME, Width::Word},
    {SQL_CONVERT_TIMESTAMP, Width::Word},
    {SQL_CONVERT_TINYINT, Width::Word},
    {SQL_CONVERT_VARBINARY, Width::Word},
    {SQL_CONVERT_VARCHAR, Width::Word},
    {SQL_CONVERT_LONGVARBINARY, Width::Word},
    {SQL_TXN_ISOLATION_OPTION, Width::Word},
    {SQL_INTEGRITY, Width::Text},
    {SQL_CORRELATION_NAME, Width::Small},
    {SQL_NON_NULLABLE_COLUMNS, Width::Small},
    {SQL_DRIVER_HLIB, Width::Word},
    {SQL_DRIVER_ODBC_VER, Width::Text},
    {SQL_LOCK_TYPES, Width::Word},
    {SQL_POS_OPERATIONS, Width::Word},
    {SQL_POSITIONED_STATEMENTS, Width::Word},
    {SQL_GETDATA_EXTENSIONS, Width::Word},
    {SQL_BOOKMARK_PERSISTENCE, Width::Word},
    {SQL_STATIC_SENSITIVITY, Width::Word},
    {SQL_FILE_USAGE, Width::Small},
    {SQL_NULL_COLLATION, Width::Small},
    {SQL_ALTER_TABLE, Width::Word},
    {SQL_COLUMN_ALIAS, Width::Text},
    {SQL_GROUP_BY, Width::Small},
    {SQL_KEYWORDS, Width::Text},
    {SQL_ORDER_BY_COLUMNS_IN_SELECT, Width::Text},
    {SQL_SCHEMA_USAGE, Width::Word},
    {SQL_CATALOG_USAGE, Width::Word},
    {SQL_QUOTED_IDENTIFIER_CASE, Width::Small},
    {SQL_SPECIAL_CHARACTERS, Width::Text},
    {SQL_SUBQUERIES, Width::Word},
    {SQL_UNION, Width::Word},
    {SQL_MAX_COLUMNS_IN_GROUP_BY, Width::Small},
    {SQL_MAX_COLUMNS_IN_INDEX, Width::Small},
    {SQL_MAX_COLUMNS_IN_ORDER_BY, Width::Small},
    {SQL_MAX_COLUMNS_IN_SELECT, Width::Small},
    {SQL_MAX_COLUMNS_IN_TABLE, Width::Small},
    {SQL_MAX_INDEX_SIZE, Width::Word},
    {SQL_MAX_ROW_SIZE_INCLUDES_LONG, Width::Text},
    {SQL_MAX_ROW_SIZE, Width::Word},
    {SQL_MAX_STATEMENT_LEN, Width::Word},
    {SQL_MAX_TABLES_IN_SELECT, Width::Small},
    {SQL_MAX_USER_NAME_LEN, Width::Small},
    {SQL_MAX_CHAR_LITERAL_LEN, Width::Word},
    {SQL_TIMEDATE_ADD_INTERVALS, Width::Word},
    {SQL_TIMEDATE_DIFF_INTERVALS, Width::Word},
    {SQL_NEED_LONG_DATA_LEN, Width::Text},
    {SQL_MAX_BINARY_LITERAL_LEN, Width::Word},
    {SQL_LIKE_ESCAPE_CLAUSE, Width::Text},
    {SQL_CATALOG_LOCATION, Width::Small},
    {SQL_OJ_CAPABILITIES, Width::Word},
    {SQL_ACTIVE_ENVIRONMENTS, Width::Small},
    {SQL_ALTER_DOMAIN, Width::Word},
    {SQL_SQL_CONFORMANCE, Width::Word},
    {SQL_DATETIME_LITERALS, Width::Word},
    {SQL_BATCH_ROW_COUNT, Width::Word},
    {SQL_BATCH_SUPPORT, Width::Word},
    {SQL_CONVERT_WCHAR, Width::Word},
    {SQL_CONVERT_INTERVAL_DAY_TIME, Width::Word},
    {SQL_CONVERT_INTERVAL_YEAR_MONTH, Width::Word},
    {SQL_CONVERT_WLONGVARCHAR, Width::Word},
    {SQL_CONVERT_WVARCHAR, Width::Word},
    {SQL_CREATE_ASSERTION, Width::Word},
    {SQL_CREATE_CHARACTER_SET, Width::Word},
    {SQL_CREATE_COLLATION, Width::Word},
    {SQL_CREATE_DOMAIN, Width::Word},
    {SQL_CREATE_SCHEMA, Width::Word},
    {SQL_CREATE_TABLE, Width::Word},
    {SQL_CREATE_TRANSLATION, Width::Word},
    {SQL_CREATE_VIEW, Width::Word},
    {SQL_DRIVER_HDESC, Width::Word},
    {SQL_DROP_ASSERTION, Width::Word},
    {SQL_DROP_CHARACTER_SET, Width::Word},
    {SQL_DROP_COLLATION, Width::Word},
    {SQL_DROP_DOMAIN, Width::Word},
    {SQL_DROP_SCHEMA, Width::Word},
    {SQL_DROP_TABLE, Width::Word},
    {SQL_DROP_TRANSLATION, Width::Word},
    {SQL_DROP_VIEW, Width::Word},
    {SQL_DYNAMIC_CURSOR_ATTRIBUTES1, Width::Word},
    {SQL_DYNAMIC_CURSOR_ATTRIBUTES2, Width::Word},
    {SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1, Width::Word},
    {SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES2, Width::Word},
    {SQL_INDEX_KEYWORDS, Width::Word},
    {SQL_INFO_SCHEMA_VIEWS, Width::Word},
    {SQL_KEYSET_CURSOR_ATTRIBUTES1, Width::Word},
    {SQL_KEYSET_CURSOR_ATTRIBUTES2, Width::Word},
    {SQL_ODBC_INTERFACE_CONFORMANCE, Width::Word},
    {SQL_PARAM_ARRAY_ROW_COUNTS, Width::Word},
    {SQL_PARAM_ARRAY_SELECTS, Width::Word},
    {SQL_SQL92_DATETIME_FUNCTIONS, Width::Word},
    {SQL_SQL92_FOREIGN_KEY_DELETE_RULE, Width::Word},
    {SQL_SQL92_FOREIGN_KEY_UPDATE_RULE, Width::Word},
    {SQL_SQL92_GRANT, Width::Word},
    {SQL_SQL92_NUMERIC_VALUE_FUNCTIONS, Width::Word},
    {SQL_SQL92_PREDICATES, Width::Word},
    {SQL_SQL92_RELATIONAL_JOIN_OPERATORS, Width::Word},
    {SQL_SQL92_REVOKE, Width::Word},
    {SQL_SQL92_ROW_VALUE_CONSTRUCTOR, Width::Word},
    {SQL_SQL92_STRING_FUNCTIONS, Width::Word},
    {SQL_SQL92_VALUE_EXPRESSIONS, Width::Word},
    {SQL_STANDARD_CLI_CONFORMANCE, Width::Word},
    {SQL_STATIC_CURSOR_ATTRIBUTES1, Width::Word},
    {SQL_STATIC_CURSOR_ATTRIBUTES2, Width::Word},
    {SQL_AGGREGATE_FUNCTIONS, Width::Word},
    {SQL_DDL_INDEX, Width::Word},
    {SQL_DM_VER, Width::Text},
    {SQL_INSERT_STATEMENT, Width::Word},
    {SQL_XOPEN_CLI_YEAR, Width::Text},
    {SQL_CURSOR_SENSITIVITY, Width::Word},
    {SQL_DESCRIBE_PARAMETER, Width::Text},
    {SQL_CATALOG_NAME, Width::Text},
    {SQL_COLLATION_SEQ, Width::Text},
    {SQL_MAX_IDENTIFIER_LEN, Width::Small},
    {SQL_ASYNC_MODE, Width::Word},
    {SQL_MAX_ASYNC_CONCURRENT_STATEMENTS, Width::Word},
};

// Of those, what the Driver Manager answers itself (the handles, its own version and the
// ODBC version it offers), and what only the driver knows of its DBMS: a connection whose
// driver has no table of its own refuses them rather than make them up.
const std::set<std::uint16_t> notTheFrameworks = {
    SQL_DRIVER_HDBC,        SQL_DRIVER_HENV,        SQL_DRIVER_HSTMT,       SQL_DRIVER_HLIB,
    SQL_DRIVER_HDESC,       SQL_ODBC_VER,           SQL_DM_VER,             SQL_DBMS_VER,
    SQL_DEFAULT_TXN_ISOLATION, SQL_TXN_ISOLATION_OPTION, SQL_MAX_COLUMN_NAME_LEN, SQL_MAX_TABLE_NAME_LEN,
    SQL_NUMERIC_FUNCTIONS,  SQL_STRING_FUNCTIONS,   SQL_SYSTEM_FUNCTIONS,   SQL_TIMEDATE_FUNCTIONS,
};

// Null means that the type is not in the list above, which is no error: the static table also
// holds types of the framework's own, and for those the caller skips the width check.
const OdbcType* odbcTypeOf(std::uint16_t type) {
    for (const OdbcType& t : odbcTypes) {
        if (t.type == type) {
            return &t;
        }
    }
    return nullptr;
}

// Several kinds share a width. Text, message and text list all reach the application as text, and
// mask and integer both fill four bytes, so swapping two kinds of one group passes here. An
// unknown kind agrees with no width.
bool widthAgrees(Width width, std::uint32_t kind) {
    switch (width) {
    case Width::Text:
        return kind == BaseInfoText || kind == BaseInfoMessage || kind == BaseInfoTextList;
    case Width::Small:
        return kind == BaseInfoSmallInt;
    case Width::Word:
        return kind == BaseInfoMask || kind == BaseInfoInteger;
    }
    return false;
}

// ---------------------------------------------------------------- the static table

TEST(StaticInfo, HoldsEveryListedTypeOnceInOrder) {
    // The lookup halves the table: each type once, in ascending order.
    for (std::uint16_t i = 1; i < baseStaticInfoTable.count; ++i) {
        // The strict comparison catches a duplicate as well as a wrong order. Either could make a
        // halving search miss an entry that is plainly in the table.
        EXPECT_LT(baseStaticInfoTable.entries[i - 1].infoType, baseStaticInfoTable.entries[i].infoType);
    }
    for (std::uint16_t i = 0; i < baseStaticInfoTable.count; ++i) {
        const BaseInfoEntry& e = baseStaticInfoTable.entries[i];
        SCOPED_TRACE("info type " + std::to_string(e.infoType));
        // The lookup reaches every entry, the first and the last among them.
        std::uintptr_t value = ~std::uintptr_t(0);
        // Both outputs are set anew for each entry. A lookup that finds nothing leaves the value
        // as it was, so a variable shared by all rounds could carry the previous entry's result
        // into this one.
        std::uint32_t kind = BaseInfoUnknown;
        findInfoEntry(&baseStaticInfoTable, e.infoType, &value, &kind);
        EXPECT_EQ(kind, e.kind);
        // For texts this compares the pointers, not the characters: the lookup has to hand out the
        // entry's own value unchanged.
        EXPECT_EQ(value, e.value);
        // An ODBC type's answer has the width ODBC gives it; the others are the framework's own.
        if (const OdbcType* odbc = odbcTypeOf(e.infoType)) {
            EXPECT_TRUE(widthAgrees(odbc->width, e.kind)) << "kind " << e.kind;
            // The static table is the last place searched, after the driver's own. An entry here
            // for one of these types would answer for every driver that says nothing about it,
            // where the application should get a refusal.
            EXPECT_EQ(notTheFrameworks.count(e.infoType), 0u) << "the table answers what is not the framework's";
        }
    }
}

// A connection of a driver that tells little of its own (the test driver's table holds its
// isolation levels only) answers every ODBC type that is the framework's, each in its width:
// an application reading an SQLUSMALLINT gets two bytes and no more, a text comes whole with
// its terminator. What is neither the framework's nor in the driver's table is refused.
TEST(StaticInfo, EveryOdbcTypeOfTheFrameworkAnswersInItsWidth) {
    OpenConnection h("");
    for (const OdbcType& t : odbcTypes) {
        SCOPED_TRACE("info type " + std::to_string(t.type));
        Answer a = ask(*h.connection, t.type);
        if (notTheFrameworks.count(t.type)) {
            std::uintptr_t value = 0;
            std::uint32_t kind = BaseInfoUnknown;
            // The lookup goes on from the driver's table into the static one, which holds none of
            // these types, so an unknown kind means that the driver is silent. The isolation types
            // are in the test driver's table; they are found here and fall through to the normal
            // checks below.
            findInfoEntry(static_cast<const BaseInfoTable*>(h.connection->driverTable), t.type, &value, &kind);
            if (kind == BaseInfoUnknown) {
                EXPECT_EQ(a.rc, SQL_ERROR);
                EXPECT_EQ(h.firstState(), u"HYC00");
                // A refused type has no answer to measure, so the width checks are left out for
                // it.
                continue;
            }
        }
        ASSERT_EQ(a.rc, SQL_SUCCESS) << std::string(h.firstState().begin(), h.firstState().end());
        switch (t.width) {
        case Width::Text:
            // The length serves as an index into the buffer a few lines below. It has to stop the
            // test here when negative, since the preset -99 would reach in front of the array.
            ASSERT_GE(a.length, 0);
            EXPECT_EQ(a.length % 2, 0);
            // The length counts bytes and leaves the terminator out: "03.52" has five units and
            // reports 10. The terminator is then expected in bytes 10 and 11.
            EXPECT_EQ(a.length, std::int16_t(wideOf(a).size() * 2));
            EXPECT_EQ(a.bytes[a.length], 0);
            EXPECT_EQ(a.bytes[a.length + 1], 0);
            break;
        case Width::Small:
            EXPECT_EQ(a.length, 2);
            // The byte right behind the number must still be the guard. An answer written as four
            // bytes would overwrite it even if its low half were right, and in an application it
            // would damage whatever follows a two-byte variable. The four-byte case does the same
            // with byte 4.
            EXPECT_EQ(a.bytes[2], Guard);
            break;
        case Width::Word:
            EXPECT_EQ(a.length, 4);
            EXPECT_EQ(a.bytes[4], Guard);
            break;
        }
    }
    // A type ODBC does not have is refused as well.
    EXPECT_EQ(ask(*h.connection, 9999).rc, SQL_ERROR);
    EXPECT_EQ(h.firstState(), u"HYC00");
}

// What the driver's own table says of its DBMS reaches the application.
TEST(StaticInfo, WhatIsNotTheFrameworksComesFromTheDriversTable) {
    // Each script line gives a type number, a kind and a value. Kind 3 is a text, kind 1 a
    // four-byte number and kind 0 a two-byte one, which is why type 26 is expected with length 4
    // and type 30 with length 2. Type 50 is SQL_STRING_FUNCTIONS, and its 0x7 comes back as 7.
    OpenConnection h("info 18 3 07.01.0002\ninfo 26 1 8\ninfo 30 0 128\ninfo 50 1 0x7\n");
    EXPECT_EQ(wideOf(ask(*h.connection, SQL_DBMS_VER)), u"07.01.0002");
    Answer isolation = ask(*h.connection, SQL_DEFAULT_TXN_ISOLATION);
    EXPECT_EQ(isolation.length, 4);
    EXPECT_EQ(numberOf(isolation, BaseInfoMask), std::uint32_t(SQL_TXN_SERIALIZABLE));
    Answer columnName = ask(*h.connection, SQL_MAX_COLUMN_NAME_LEN);
    EXPECT_EQ(columnName.length, 2);
    EXPECT_EQ(numberOf(columnName, BaseInfoSmallInt), 128u);
    EXPECT_EQ(numberOf(ask(*h.connection, SQL_STRING_FUNCTIONS), BaseInfoMask), 7u);
}

// Walks the static table and asks an open connection for each type. Texts are asked for twice,
// once with ample room and once without room for the terminator; numbers are asked for once and
// checked for value, width and the guard behind them.
TEST(StaticInfo, EveryTypeAnswersItsValueLengthAndTruncation) {
    OpenConnection h("");
    for (std::uint16_t i = 0; i < baseStaticInfoTable.count; ++i) {
        const BaseInfoEntry& e = baseStaticInfoTable.entries[i];
        SCOPED_TRACE("info type " + std::to_string(e.infoType));
        if (e.kind == BaseInfoText || e.kind == BaseInfoMessage) {
            // The value of a text entry is a pointer to zero-terminated UTF-16, while a message
            // entry holds the number of a message. Reading one as the other would follow a number
            // as an address, so the kind has to be looked at first.
            std::u16string expected = e.kind == BaseInfoMessage
                                          ? messageOf(*h.connection, e.value)
                                          : std::u16string(reinterpret_cast<const char16_t*>(e.value));
            if (auto found = computedTexts.find(e.infoType); found != computedTexts.end()) {
                expected = found->second;
            }
            Answer a = ask(*h.connection, e.infoType);
            EXPECT_EQ(a.rc, SQL_SUCCESS);
            EXPECT_EQ(wideOf(a), expected);
            EXPECT_EQ(a.length, std::int16_t(expected.size() * 2));
            // No room for the terminator: cut by one character, the full length still told.
            Answer cut = ask(*h.connection, e.infoType, std::int16_t(expected.size() * 2));
            EXPECT_EQ(cut.rc, SQL_SUCCESS_WITH_INFO);
            EXPECT_EQ(h.firstState(), u"01004");
            EXPECT_EQ(cut.length, std::int16_t(expected.size() * 2));
            // With "03.52" the second call offers 10 bytes: four characters and a terminator fit,
            // so "03.5" comes back, the length stays 10 and byte 10 keeps its guard. An empty text
            // offers 0 bytes, where not even a terminator can be written. The warning and the
            // length 0 are still expected, but there is no text in the buffer to compare.
            if (!expected.empty()) {
                EXPECT_EQ(wideOf(cut), expected.substr(0, expected.size() - 1));
                EXPECT_EQ(cut.bytes[expected.size() * 2], Guard);
            }
            continue;
        }
        // For the numeric kinds the entry's value is the answer itself, unless the connection
        // computes another one from its state.
        std::uintptr_t expected = e.value;
        if (auto found = computedNumbers.find(e.infoType); found != computedNumbers.end()) {
            expected = found->second;
        }
        Answer a = ask(*h.connection, e.infoType);
        EXPECT_EQ(a.rc, SQL_SUCCESS);
        EXPECT_EQ(numberOf(a, e.kind), expected);
        // Derived from the kind in the table and not from the answer, so a connection that returns
        // the right number in the wrong width fails here.
        std::int16_t width = e.kind == BaseInfoSmallInt ? 2 : 4;
        EXPECT_EQ(a.length, width);
        EXPECT_EQ(a.bytes[width], Guard);
    }
}

// Before connecting there is no connection state and no driver table to consult, so the raw table
// values are expected even for the types that the computed maps replace elsewhere.
TEST(StaticInfo, AHandleWithoutAConnectionAnswersFromTheStaticTable) {
    // The environment is declared before the stub because the stub is built with its address; in
    // this order it is also destroyed after the stub.
    TestDriverEnv env(attrScriptOf(""));
    BaseStubConnection stub(&env);
    for (std::uint16_t i = 0; i < baseStaticInfoTable.count; ++i) {
        const BaseInfoEntry& e = baseStaticInfoTable.entries[i];
        SCOPED_TRACE("info type " + std::to_string(e.infoType));
        Answer a = askBeforeConnect(stub, e.infoType);
        EXPECT_EQ(a.rc, SQL_SUCCESS);
        if (e.kind == BaseInfoText) {
            std::u16string expected = reinterpret_cast<const char16_t*>(e.value);
            EXPECT_EQ(wideOf(a), expected);
            EXPECT_EQ(a.length, std::int16_t(expected.size() * 2));
        } else if (e.kind == BaseInfoMessage) {
            char16_t text[ZuMessageBufferUnits] = {};
            // With no connection to ask, the message is loaded directly by its number.
            loadMessageText(text, std::uint16_t(e.value));
            EXPECT_EQ(wideOf(a), std::u16string(text));
        } else {
            EXPECT_EQ(numberOf(a, e.kind), e.value);
            EXPECT_EQ(a.length, e.kind == BaseInfoSmallInt ? 2 : 4);
        }
    }
    Answer version = askBeforeConnect(stub, SQL_DRIVER_ODBC_VER);
    EXPECT_EQ(wideOf(version), u"03.52");
    EXPECT_EQ(version.length, 10);
    // Four bytes hold one character and its terminator, so "0" arrives while the length still
    // tells the 10 bytes of the whole text. An application can size a second call from that
    // length.
    Answer cut = askBeforeConnect(stub, SQL_DRIVER_ODBC_VER, 4);
    EXPECT_EQ(cut.rc, SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(cut.length, 10);
    EXPECT_EQ(wideOf(cut), u"0");
    Answer unknown = askBeforeConnect(stub, 9999);
    EXPECT_EQ(unknown.rc, SQL_ERROR);
    // Five characters of state and a terminator. The stub is not wrapped in the helper that the
    // other tests use to read states, so the first record is taken straight from its error list;
    // the null arguments leave the other parts of the record out.
    char16_t state[6] = {};
    stub.errorList.getDiagRec(1, state, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(std::u16string(state), u"HYC00");
}

// Accepts the ten ASCII digits and nothing else. An empty text is refused, so a missing part of a
// version or year does not count as a well-formed number.
bool isDigits(const std::u16string& text) {
    for (char16_t c : text) {
        if (c < u'0' || c > u'9') {
            return false;
        }
    }
    return !text.empty();
}

// The framework's answers take the forms ODBC gives them, whatever their values.
TEST(StaticInfo, AnswersTakeTheFormsOdbcGivesThem) {
    OpenConnection h("");
    // The ODBC version is that of the interface the framework is built on.
    const std::string spec = SQL_SPEC_STRING;
    // The macro is narrow ASCII text, so widening it character by character gives its UTF-16 form.
    EXPECT_EQ(wideOf(ask(*h.connection, SQL_DRIVER_ODBC_VER)), std::u16string(spec.begin(), spec.end()));
    // ##.##.####, and a year of four digits.
    std::u16string version = wideOf(ask(*h.connection, SQL_DRIVER_VER));
    // The checks below index positions 2 and 5 and take the rest from 6, so the length must be
    // settled first. The form adds up to 2 + 1 + 2 + 1 + 4 = 10 characters.
    ASSERT_EQ(version.size(), 10u) << std::string(version.begin(), version.end());
    EXPECT_TRUE(isDigits(version.substr(0, 2)) && version[2] == u'.' && isDigits(version.substr(3, 2)) &&
                version[5] == u'.' && isDigits(version.substr(6)))
        << std::string(version.begin(), version.end());
    std::u16string year = wideOf(ask(*h.connection, SQL_XOPEN_CLI_YEAR));
    EXPECT_TRUE(year.size() == 4 && isDigits(year)) << std::string(year.begin(), year.end());
    // The texts that say yes or no say "Y" or "N" and nothing else.
    for (std::uint16_t type :
         {SQL_ROW_UPDATES, SQL_ACCESSIBLE_TABLES, SQL_ACCESSIBLE_PROCEDURES, SQL_PROCEDURES, SQL_DATA_SOURCE_READ_ONLY,
          SQL_EXPRESSIONS_IN_ORDERBY, SQL_MULT_RESULT_SETS, SQL_MULTIPLE_ACTIVE_TXN, SQL_OUTER_JOINS, SQL_INTEGRITY,
          SQL_COLUMN_ALIAS, SQL_ORDER_BY_COLUMNS_IN_SELECT, SQL_MAX_ROW_SIZE_INCLUDES_LONG, SQL_NEED_LONG_DATA_LEN,
          SQL_LIKE_ESCAPE_CLAUSE, SQL_DESCRIBE_PARAMETER, SQL_CATALOG_NAME}) {
        std::u16string answer = wideOf(ask(*h.connection, type));
        EXPECT_TRUE(answer == u"Y" || answer == u"N") << type << ": " << std::string(answer.begin(), answer.end());
    }
    // A pattern escape and a quote are one character each; a blank quote is none.
    EXPECT_EQ(wideOf(ask(*h.connection, SQL_SEARCH_PATTERN_ESCAPE)).size(), 1u);
    EXPECT_EQ(wideOf(ask(*h.connection, SQL_IDENTIFIER_QUOTE_CHAR)).size(), 1u);
    // The numbers that name one of a few cases name one of ODBC's.
    const std::pair<std::uint16_t, std::set<std::uint32_t>> cases[] = {
        {SQL_TXN_CAPABLE, {SQL_TC_NONE, SQL_TC_DML, SQL_TC_ALL, SQL_TC_DDL_COMMIT, SQL_TC_DDL_IGNORE}},
        {SQL_CURSOR_COMMIT_BEHAVIOR, {SQL_CB_DELETE, SQL_CB_CLOSE, SQL_CB_PRESERVE}},
        {SQL_CURSOR_ROLLBACK_BEHAVIOR, {SQL_CB_DELETE, SQL_CB_CLOSE, SQL_CB_PRESERVE}},
        {SQL_CONCAT_NULL_BEHAVIOR, {SQL_CB_NULL, SQL_CB_NON_NULL}},
        {SQL_NULL_COLLATION, {SQL_NC_HIGH, SQL_NC_LOW, SQL_NC_START, SQL_NC_END}},
        {SQL_IDENTIFIER_CASE, {SQL_IC_UPPER, SQL_IC_LOWER, SQL_IC_SENSITIVE, SQL_IC_MIXED}},
        {SQL_CORRELATION_NAME, {SQL_CN_NONE, SQL_CN_DIFFERENT, SQL_CN_ANY}},
        {SQL_NON_NULLABLE_COLUMNS, {SQL_NNC_NULL, SQL_NNC_NON_NULL}},
        {SQL_FILE_USAGE, {SQL_FILE_NOT_SUPPORTED, SQL_FILE_TABLE, SQL_FILE_CATALOG}},
        {SQL_GROUP_BY,
         {SQL_GB_NOT_SUPPORTED, SQL_GB_GROUP_BY_EQUALS_SELECT, SQL_GB_GROUP_BY_CONTAINS_SELECT, SQL_GB_NO_RELATION,
          SQL_GB_COLLATE}},
        {SQL_SQL_CONFORMANCE,
         {SQL_SC_SQL92_ENTRY, SQL_SC_FIPS127_2_TRANSITIONAL, SQL_SC_SQL92_FULL, SQL_SC_SQL92_INTERMEDIATE}},
        {SQL_ODBC_INTERFACE_CONFORMANCE, {SQL_OIC_CORE, SQL_OIC_LEVEL1, SQL_OIC_LEVEL2}},
        {SQL_CURSOR_SENSITIVITY, {SQL_UNSPECIFIED, SQL_INSENSITIVE, SQL_SENSITIVE}},
        {SQL_ASYNC_MODE, {SQL_AM_NONE, SQL_AM_CONNECTION, SQL_AM_STATEMENT}},
    };
    // The width is taken from the length the connection reports, since the list mixes two-byte and
    // four-byte types. Reading a two-byte answer as four would mix guard bytes into the number,
    // and no set would contain it.
    for (const auto& [type, allowed] : cases) {
        Answer a = ask(*h.connection, type);
        std::uint32_t n = numberOf(a, a.length == 2 ? BaseInfoSmallInt : BaseInfoMask);
        EXPECT_EQ(allowed.count(n), 1u) << type << ": " << n;
    }
    // Outer joins are described only where they are said to be there.
    bool outerJoins = wideOf(ask(*h.connection, SQL_OUTER_JOINS)) == u"Y";
    // This holds in both directions: a mask of zero beside a "Y" fails just as a non-zero mask
    // beside an "N" does.
    EXPECT_EQ(numberOf(ask(*h.connection, SQL_OJ_CAPABILITIES), BaseInfoMask) != 0, outerJoins);
}

// ---------------------------------------------------------------- computed answers

struct ComputedCase {
    // One connection state and the single answer expected from it. The script is applied when the
    // connection is opened, and setUp then changes fields that a script does not set here. The
    // flag isText selects which of number and text is compared; the other one is a filler.
    const char* name;
    const char* script;
    std::function<void(TestDriverConnection&)> setUp;
    std::uint16_t type;
    bool isText;
    std::uint32_t number;
    const char16_t* text;
};

// A fixture without state, which carries the parameter alone. GoogleTest lists its cases under
// Cases/Computed, apart from the plain tests further down that use the bare suite name.
class Computed : public ::testing::TestWithParam<ComputedCase> {};

TEST_P(Computed, AnswerOfTheConnectionsState) {
    const ComputedCase& c = GetParam();
    OpenConnection h(c.script);
    // Cases that need no more than their script pass nullptr, which makes an empty function;
    // calling that would throw.
    if (c.setUp) {
        c.setUp(*h.connection);
    }
    Answer a = ask(*h.connection, c.type);
    ASSERT_EQ(a.rc, SQL_SUCCESS) << std::string(h.firstState().begin(), h.firstState().end());
    if (c.isText) {
        EXPECT_EQ(wideOf(a), c.text);
        EXPECT_EQ(a.length, std::int16_t(std::u16string(c.text).size() * 2));
    } else {
        EXPECT_EQ(numberOf(a, a.length == 2 ? BaseInfoSmallInt : BaseInfoMask), c.number);
    }
}

// Builds a setUp callback that assigns one member. The member pointer and the value are captured
// by copy because the callback runs long after this call has returned. It has to be defined ahead
// of the case table, whose initialisation calls it.
auto set = [](auto field, auto value) { return [=](TestDriverConnection& c) { c.*field = value; }; };

// The four numbers of a cursors line belong to the forward-only, keyset, dynamic and static
// cursor, in that order. LockTypes sets 0x20, 0x100 and 0x80 in three of them, and one answer, 7,
// gathers all three. A name length acts as a switch: "info 33 0 30" turns SQL_PROCEDURES from "N"
// to "Y", and a length for type 34 does the same for the catalog answers. Flags can override a
// driver's entry, as in ActivitiesWithoutLimit, where the 5 from the table becomes 0.
const ComputedCase computedCases[] = {
    {"ThreadingModel", "threading 2\n", nullptr, 1028, false, 2, nullptr},
    {"DataSourceName", "", [](TestDriverConnection& c) { c.dataSourceName.assign(u"dsnX", 4); }, SQL_DATA_SOURCE_NAME,
     true, 0, u"dsnX"},
    {"ServerNameOfEightBitForm", "",
     [](TestDriverConnection& c) {
         c.serverNameBehavior = 1;
         // Four bytes take "srv" and its terminator. The name is stored in 8-bit form, yet the
         // answer is expected as UTF-16, so the conversion is part of what this case checks.
         c.serverNameA = static_cast<char*>(zuMalloc(4));
         std::memcpy(c.serverNameA, "srv", 4);
     },
     SQL_SERVER_NAME, true, 0, u"srv"},
    {"ServerNameOtherwiseFromTheTable", "", nullptr, SQL_SERVER_NAME, true, 0, u""},
    {"DatabaseOfADriverWithoutCatalogs", "driver-flags 0x800000\ninfo 16 3 db\n", nullptr, SQL_DATABASE_NAME, true, 0,
     u""},
    {"DatabaseFromTheConnection", "database sales\n", nullptr, SQL_DATABASE_NAME, true, 0, u"sales"},
    {"DatabaseUnknown", "", nullptr, SQL_DATABASE_NAME, true, 0, u""},
    {"ProceduresWithNames", "info 33 0 30\n", nullptr, SQL_PROCEDURES, true, 0, u"Y"},
    {"ProcedureTermWithNames", "info 33 0 30\ninfo 40 3 proc\n", nullptr, SQL_PROCEDURE_TERM, true, 0, u"proc"},
    {"AccessibleProceduresWithoutNames", "info 20 3 Y\n", nullptr, SQL_ACCESSIBLE_PROCEDURES, true, 0, u"N"},
    {"SchemaUsageWithNames", "info 32 0 30\n", nullptr, SQL_SCHEMA_USAGE, false, 0x1F, nullptr},
    {"CatalogNameWithout", "", nullptr, SQL_CATALOG_NAME, true, 0, u"N"},
    {"CatalogNameWith", "info 34 0 128\n", nullptr, SQL_CATALOG_NAME, true, 0, u"Y"},
    {"CatalogNameWithLongQualifiers", "state-flags 0x100\n", nullptr, SQL_CATALOG_NAME, true, 0, u"Y"},
    {"CatalogLengthWithLongQualifiers", "state-flags 0x100\n", nullptr, SQL_MAX_CATALOG_NAME_LEN, false, 254, nullptr},
    {"CatalogLengthOfADriverWithoutNames", "info 34 0 128\ndriver-flags 2\n", nullptr, SQL_MAX_CATALOG_NAME_LEN, false,
     0, nullptr},
    {"CatalogSeparatorWithNames", "info 34 0 128\n", nullptr, SQL_CATALOG_NAME_SEPARATOR, true, 0, u"."},
    {"CatalogLocationWithNames", "info 34 0 128\n", nullptr, SQL_CATALOG_LOCATION, false, 1, nullptr},
    {"QuotedIdentifierCaseWithAQuote", "info 29 3 \"\\\"\"\n", nullptr, SQL_QUOTED_IDENTIFIER_CASE, false, 3, nullptr},
    {"OuterJoinsRefused", "info 38 3 N\n", nullptr, SQL_OJ_CAPABILITIES, false, 0, nullptr},
    {"LockTypes", "cursors 0 0x20 0x100 0x80\n", nullptr, SQL_LOCK_TYPES, false, 7, nullptr},
    {"LockTypesEmulated", "cursors 0 0x200000 0 0\n", nullptr, SQL_LOCK_TYPES, false, 1, nullptr},
    {"PosOperations", "cursors 0x100000 0x2 0x80000 0x4\n", nullptr, SQL_POS_OPERATIONS, false, 8 | 1 | 2 | 16,
     nullptr},
    {"ScrollConcurrencyOfSimulatedCursors", "state-flags 0x100000\n", nullptr, SQL_SCROLL_CONCURRENCY, false, 3,
     nullptr},
    {"ScrollConcurrencyOfTheDriver", "info 43 1 5\n", nullptr, SQL_SCROLL_CONCURRENCY, false, 5, nullptr},
    {"ScrollConcurrencyOfRealCursors", "", nullptr, SQL_SCROLL_CONCURRENCY, false,
     SQL_SCCO_READ_ONLY | SQL_SCCO_OPT_VALUES, nullptr},
    {"UserNameMissing", "", nullptr, SQL_USER_NAME, true, 0, u""},
    {"UserNameFromTheStore", "",
     [](TestDriverConnection& c) {
         // The connection's key has to exist before it can be folded, and the folded key is what
         // the user name is stored under. The answer must be the plain name again, so the
         // connection has to arrive at the same key when it is asked.
         c.makeConnectionKey();
         unsigned char key[ZuMemoryBuffer::KeyBytes];
         c.foldConnectionKey(key);
         c.userIdStore.setProtected(u"scott", ZuMemoryBuffer::NullTerminated, key);
     },
     SQL_USER_NAME, true, 0, u"scott"},
    {"UserNameOfTheDriver", "info 47 5 0\ndriver-info 47 3 drv\n", nullptr, SQL_USER_NAME, true, 0, u"drv"},
    {"MaxUserNameAsSchemaName", "info 32 0 20\n", nullptr, SQL_MAX_USER_NAME_LEN, false, 20, nullptr},
    {"DriverName", "", nullptr, SQL_DRIVER_NAME, true, 0, u"libtestdrv.so"},
    {"BackQuote", "driver-flags 0 1\n", nullptr, SQL_IDENTIFIER_QUOTE_CHAR, true, 0, u"`"},
    {"KeywordsUnderTheirOtherNumber", "info 89 3 ALPHA,BETA\n", nullptr, 1011, true, 0, u"ALPHA,BETA"},
    {"FileUsageUnderItsOtherNumber", "info 84 0 2\n", nullptr, 65002, false, 2, nullptr},
    {"OneDriverConnectionMeansNoLimit", "info 0 0 1\ndriver-flags 4\n", nullptr, SQL_MAX_DRIVER_CONNECTIONS, false, 0,
     nullptr},
    {"MaxDriverConnectionsOfAPool", "", set(&TestDriverConnection::poolNumber, 0), SQL_MAX_DRIVER_CONNECTIONS, false, 0,
     nullptr},
    {"ActivitiesWithoutLimit", "info 1 0 5\ndriver-flags 0 0x80\n", nullptr, SQL_MAX_CONCURRENT_ACTIVITIES, false, 0,
     nullptr},
    {"FetchDirectionWithBookmarksAndScrolling", "cursors 0 0 0 0x400000\nscroll-flags 8\n", nullptr,
     SQL_FETCH_DIRECTION, false, 1 | 128 | 62, nullptr},
    {"CommitClosesCursors", "info 23 0 0\ndriver-flags 1\n", nullptr, SQL_CURSOR_COMMIT_BEHAVIOR, false, 1, nullptr},
    {"EnlistedDeletesCursors", "", set(&TestDriverConnection::distributedState, std::uint32_t(1)),
     SQL_CURSOR_ROLLBACK_BEHAVIOR, false, 0, nullptr},
    {"SingleResultSets", "info 36 3 Y\ndriver-flags 0 0x400\n", nullptr, SQL_MULT_RESULT_SETS, true, 0, u"N"},
    {"SingleResultSetsLeaveOtherYesAlone", "driver-flags 0 0x400\n", nullptr, SQL_MULTIPLE_ACTIVE_TXN, true, 0, u"Y"},
    {"ScrollOptionsWithStatic", "scroll-flags 8\n", nullptr, SQL_SCROLL_OPTIONS, false, 17, nullptr},
    {"BookmarkPersistence", "cursors 0 0x400000 0 0\n", nullptr, SQL_BOOKMARK_PERSISTENCE, false, 0x50, nullptr},
    {"DynamicAttributes", "cursors 0 0 0x610000 0\n", nullptr, SQL_DYNAMIC_CURSOR_ATTRIBUTES1, false,
     0x400 | 0x40 | 0x8, nullptr},
    {"KeysetAttributes", "cursors 0 0x1E0000 0 0\n", nullptr, SQL_KEYSET_CURSOR_ATTRIBUTES1, false,
     0x800 | 0x1000 | 0x200 | 0x10000, nullptr},
    {"StaticAttributesWithPositionedStatements", "cursors 0 0 0 0x800000\n",
     [](TestDriverConnection& c) { c.staticPositioned[0] = 0xFFFF; }, SQL_STATIC_CURSOR_ATTRIBUTES1, false, 0xE000 | 7,
     nullptr},
    {"StaticAttributes2WithPositionedStatements", "cursors 0 0 0 0x800000\n",
     [](TestDriverConnection& c) { c.staticPositioned[1] = 0xFFFF; }, SQL_STATIC_CURSOR_ATTRIBUTES2, false,
     0x8008 | 0x1001, nullptr},
    {"ForwardOnlyAttributes", "cursors 0x100000 0 0 0\n", nullptr, SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1, false,
     0x10000 | 1, nullptr},
    {"EverythingAskedOfTheDriver", "state-flags 0x20000000\ndriver-info 46 0 2\n", nullptr, SQL_TXN_CAPABLE, false, 2,
     nullptr},
    {"ListOfTextsJoined", "",
     [](TestDriverConnection& c) {
         // The null pointer ends the list, while an empty part does not: "AB", "" and "CD" join to
         // "ABCD" with nothing in between. List, entry and table are static because the connection
         // keeps a pointer to the table after this callback has returned.
         static const char* const parts[] = {"AB", "", "CD", nullptr};
         static const BaseInfoEntry entry{SQL_KEYWORDS, reinterpret_cast<std::uintptr_t>(parts), BaseInfoTextList};
         static const BaseInfoTable table{1, nullptr, &entry};
         c.driverTable = &table;
     },
     SQL_KEYWORDS, true, 0, u"ABCD"},
};
// The name field becomes part of the test name, so it has to be unique within the table and made
// of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, Computed, ::testing::ValuesIn(computedCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Computed, UnknownTypesAndFailingDriversFail) {
    // This flag sends the question to the driver itself, as in the case
    // EverythingAskedOfTheDriver. The driver's failure then surfaces as HY000, whereas the
    // connection below finds no entry in its own tables and reports HYC00.
    OpenConnection h("state-flags 0x20000000\n");
    EXPECT_EQ(ask(*h.connection, 9999).rc, SQL_ERROR);
    EXPECT_EQ(h.firstState(), u"HY000");
    OpenConnection plain("");
    EXPECT_EQ(ask(*plain.connection, 9999).rc, SQL_ERROR);
    EXPECT_EQ(plain.firstState(), u"HYC00");
}

// Follows one lookup through two linked tables, into the static table behind them and finally to a
// miss. The last table has a null link, so reaching the static one does not depend on a driver
// linking to it.
TEST(Computed, TheChainEndsInTheStaticTable) {
    static const BaseInfoEntry second[] = {{SQL_DBMS_VER, reinterpret_cast<std::uintptr_t>(u"2.0"), BaseInfoText}};
    static const BaseInfoTable tail{1, nullptr, second};
    static const BaseInfoEntry first[] = {{SQL_DBMS_NAME, reinterpret_cast<std::uintptr_t>(u"Db"), BaseInfoText}};
    static const BaseInfoTable head{1, &tail, first};
    std::uintptr_t value = 0;
    std::uint32_t kind = 0;
    // The head does not hold this type, so the answer has to come from the second table.
    findInfoEntry(&head, SQL_DBMS_VER, &value, &kind);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(value)), u"2.0");
    findInfoEntry(&head, SQL_DRIVER_ODBC_VER, &value, &kind);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(value)), u"03.52");
    // After a miss the caller's value must be untouched, which the 5 makes visible. The kind,
    // still that of a text from the lookup before, must be reset to unknown, because it is the one
    // sign that nothing was found.
    value = 5;
    findInfoEntry(&head, 9999, &value, &kind);
    EXPECT_EQ(kind, std::uint32_t(BaseInfoUnknown));
    EXPECT_EQ(value, 5u);
}

// ---------------------------------------------------------------- ANSI and Unicode texts

struct TextCase {
    // One question of an application with a given code page. The length is the full size in bytes
    // in the encoding delivered, even when the room is too small. An empty wide text means that
    // the narrow one is compared, so a case expecting an empty narrow answer leaves both empty.
    const char* name;
    std::uint16_t type;
    std::uint32_t codePage;
    std::int16_t room;
    SQLRETURN rc;
    std::int16_t length;
    std::string narrow;
    std::u16string wide;
};

class AnsiText : public ::testing::TestWithParam<TextCase> {};

// The encoding depends on the type asked for. The cases for 1012 and 1016 are converted to the
// application's code page, while 77, 10000 and 10003 stay UTF-16 even for an ANSI application; a
// higher number alone does not mean conversion.
TEST_P(AnsiText, AnAnsiApplicationGetsItsEncodingFromTypeOnAndUtf16Below) {
    const TextCase& c = GetParam();
    OpenConnection h("info 1012 3 é\n");
    // Added with an or, so that the flags set while opening remain. Flag and code page are in
    // place before the question, as the answer is converted when it is asked for.
    h.connection->flagsA |= BaseConnection::AnsiApplication;
    h.connection->codePage = c.codePage;
    Answer a = ask(*h.connection, c.type, c.room);
    EXPECT_EQ(a.rc, c.rc);
    EXPECT_EQ(a.length, c.length);
    // A complete answer must leave no diagnostic behind, so an empty state is expected then; a cut
    // one has to record the truncation warning.
    EXPECT_EQ(h.firstState(), c.rc == SQL_SUCCESS_WITH_INFO ? u"01004" : u"");
    if (c.wide.empty()) {
        // Reading up to the first zero byte also proves the terminator: without it, guard bytes
        // would be added to the text and the comparison would fail.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(a.bytes)), c.narrow);
    } else {
        EXPECT_EQ(wideOf(a), c.wide);
    }
}

// Five bytes of room for "_0123456789" leave four characters and a terminator, and the length
// still says 11. The letter é is one byte in code page 2252 and two in 106, which delivers UTF-8.
// With two bytes of room the terminator leaves space for half of it, so the cut moves back to the
// start of the character: the text is empty and the length is 2.
const TextCase textCases[] = {
    {"SpecialCharacters", 1016, 2252, 60, SQL_SUCCESS, 11, "_0123456789", u""},
    {"SpecialCharactersCut", 1016, 2252, 5, SQL_SUCCESS_WITH_INFO, 11, "_012", u""},
    {"SingleByteCodePage", 1012, 2252, 60, SQL_SUCCESS, 1, "\xE9", u""},
    {"Utf8", 1012, 106, 60, SQL_SUCCESS, 2, "\xC3\xA9", u""},
    {"Utf8CutOnACharacter", 1012, 106, 2, SQL_SUCCESS_WITH_INFO, 2, "", u""},
    {"BelowTheAnsiRangeStaysUtf16", SQL_DRIVER_ODBC_VER, 2252, 60, SQL_SUCCESS, 10, "", u"03.52"},
    {"CliYearStaysUtf16", SQL_XOPEN_CLI_YEAR, 2252, 60, SQL_SUCCESS, 8, "", u"1995"},
    {"CatalogNameStaysUtf16", SQL_CATALOG_NAME, 2252, 60, SQL_SUCCESS, 2, "", u"N"},
};
INSTANTIATE_TEST_SUITE_P(Cases, AnsiText, ::testing::ValuesIn(textCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The same entry without the ANSI flag: type 1012 comes as one UTF-16 unit of two bytes, so the
// conversion hangs on the flag and not on the type alone.
TEST(AnsiText, AUnicodeApplicationGetsUtf16Everywhere) {
    OpenConnection h("info 1012 3 é\n");
    Answer a = ask(*h.connection, 1012);
    EXPECT_EQ(wideOf(a), u"é");
    EXPECT_EQ(a.length, 2);
}

} // namespace
