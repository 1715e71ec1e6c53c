/*
 * Pins down how an error list stores records and hands them out as ODBC diagnostics, from the
 * message prefix and the cutting to the caller's buffer to ODBC 2 states and the message box. The
 * posting functions write to the current list, which in these tests is the fixture's, and the
 * tests read the records back through getRecord and formatMessage or through getDiagRec and
 * getDiagField. getDiagRec measures buffers and lengths in UTF-16 units, but getDiagField measures
 * them in bytes. Out of memory is a mark on the list and not a stored record, yet it is counted
 * and numbered ahead of the stored ones.
 */
#include "unithelp.h"

#include "zuscript.h"
#include "zusqlstate.h"

#include <sqlext.h>

#include <cstring>
#include <vector>

namespace {

// Fills buffers and the units next to them before a call; a unit that still holds it afterwards
// was not written.
constexpr char16_t Guard = 0xFEFE;
// A list without a connection has no driver name to show, which leaves the blank in "[ODBC ]".
const std::u16string NoOwner = u"[Brightwell][ODBC ]";
const std::u16string Owned = u"[Brightwell][ODBC Test driver]";

// Formats record n, counted from 1, into a buffer with ample room. Each use also checks that the
// message was not cut and that the reported length ends at the terminator.
std::u16string messageOf(BaseErrorList& list, int n) {
    char16_t buffer[1024];
    std::int32_t length = 0;
    bool cut = false;
    list.formatMessage(list.getRecord(n), buffer, 1024, &length, &cut);
    EXPECT_FALSE(cut);
    EXPECT_EQ(std::size_t(length), strLenW(buffer));
    return buffer;
}

// ---------------------------------------------------------------- the prefix

struct PrefixCase {
    const char* name;
    bool owned;
    const char16_t* prefixName;
    const char16_t* server;
    const char16_t* driverName; // the connection's 20112; null keeps "Test"
    std::int32_t native;
    std::uint32_t flags;
    std::u16string expected;
};

class Prefix : public ListTest, public ::testing::WithParamInterface<PrefixCase> {};

TEST_P(Prefix, MessageIsPrefixedByVendorDriverAndServer) {
    const PrefixCase& c = GetParam();
    if (c.owned) {
        list.setConnection(&connection);
    }
    list.prefixName = c.prefixName;
    if (c.server) {
        connection.serverName.assign(c.server);
    }
    if (c.driverName) {
        connection.texts[20112] = c.driverName;
    }
    // The prefix is built when the message is formatted and not when the record is posted, so the
    // native error and the flags set on the record below still decide which parts appear.
    ZuError* record = postErrorMessage(ZuSqlStateIndex::S42S02, 20202);
    record->nativeError = c.native;
    record->flags |= c.flags;
    EXPECT_EQ(messageOf(list, 1), c.expected);
}

// The server part needs an owner and a native error other than 0: with server "srv", native 7
// gives "[Brightwell][ODBC Test driver][srv]" and native 0 stops after the driver. Without a
// server name the part reads "[Fallback]", and NoServerPart drops it even for native 7.
const PrefixCase prefixCases[] = {
    {"NoOwner", false, nullptr, nullptr, nullptr, 0, 0, NoOwner + u"Scripted notice."},
    {"NoOwnerNativeHasNoServer", false, nullptr, nullptr, nullptr, 7, 0, NoOwner + u"Scripted notice."},
    {"PrefixNameStandsForDriver", false, u"Pool", nullptr, nullptr, 0, 0, u"[Brightwell][ODBC Pool]Scripted notice."},
    {"OwnedNoNative", true, nullptr, u"srv", nullptr, 0, 0, Owned + u"Scripted notice."},
    {"OwnedNativeShowsServer", true, nullptr, u"srv", nullptr, 7, 0, Owned + u"[srv]Scripted notice."},
    {"OwnedNativeWithoutServerShowsFallback", true, nullptr, nullptr, nullptr, 7, 0,
     Owned + u"[Fallback]Scripted notice."},
    {"NoServerFlag", true, nullptr, u"srv", nullptr, 7, BaseError::NoServerPart, Owned + u"Scripted notice."},
    {"EmptyDriverNameTakesFallback", true, nullptr, nullptr, u"", 0, 0,
     u"[Brightwell][ODBC Fallback driver]Scripted notice."},
    {"CompleteTextHasNoPrefix", true, nullptr, u"srv", nullptr, 7, BaseError::CompleteText, u"Scripted notice."},
};
INSTANTIATE_TEST_SUITE_P(Cases, Prefix, ::testing::ValuesIn(prefixCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ListTest, EmptyTextHasNoPrefix) {
    list.setConnection(&connection);
    // newError only makes the record; it joins the list through addToCurrent.
    list.addToCurrent(list.newError(1, u"", false, 60, 0));
    EXPECT_EQ(messageOf(list, 1), u"");
}

TEST_F(ListTest, VendorPrefixIsTheSameOnEveryCall) {
    char16_t first[BaseVendorPrefixUnits], second[BaseVendorPrefixUnits];
    // The vendor prefix ends inside the second bracket, after "[ODBC ", because the driver's name
    // and the closing bracket are put behind it.
    getVendorPrefix(first);
    getVendorPrefix(second);
    EXPECT_EQ(u16(first), u"[Brightwell][ODBC ");
    EXPECT_EQ(u16(second), u16(first));
}

// ---------------------------------------------------------------- cutting the message

struct CutCase {
    const char* name;
    int extra; // capacity relative to P + L + 1 (the exact fit)
    int capacity; // used when extra is below -1000
    bool complete;
    bool noReport; // the driver flag that keeps cuts unreported
    std::int16_t rc;
};

class Cut : public ListTest, public ::testing::WithParamInterface<CutCase> {};

TEST_P(Cut, GetDiagRecCutsAndReportsTheFullLength) {
    const CutCase& c = GetParam();
    list.setConnection(&connection);
    if (c.noReport) {
        connection.driverFlags |= BaseConnection::NoTruncationReport;
    }
    ZuError* record = postErrorMessage(ZuSqlStateIndex::SHY000, 20203);
    if (c.complete) {
        record->flags |= BaseError::CompleteText;
    }
    std::u16string full = (c.complete ? u"" : Owned) + u16(record->getText());
    // OneShort has extra -1, so the capacity equals the text's length and the terminator pushes
    // out the last unit. An extra of -2000 lies below -1000 and takes the capacity column as it
    // stands, which allows sizes that do not depend on the text.
    int capacity = c.extra < -1000 ? c.capacity : int(full.size()) + 1 + c.extra;
    // One guard unit stands before the caller's room and one behind it, hence the 2 more; the call
    // gets the address of the second unit.
    std::vector<char16_t> buffer(std::size_t(capacity) + 2, Guard);
    std::int16_t length = -1;
    std::int32_t native = -1;
    char16_t state[6];
    EXPECT_EQ(list.getDiagRec(1, state, &native, buffer.data() + 1, std::int16_t(capacity), &length), c.rc);
    // The length is that of the full message in every case, cut or not, so a caller can learn how
    // much room it needs.
    EXPECT_EQ(length, std::int16_t(full.size()));
    EXPECT_EQ(buffer.front(), Guard);
    EXPECT_EQ(buffer[std::size_t(capacity) + 1], Guard);
    // Zero is handled apart: not even a terminator may be written, and capacity - 1 would wrap to
    // a huge number when turned into a size_t.
    if (capacity == 0) {
        EXPECT_EQ(buffer[1], Guard);
    } else {
        // One unit is kept back for the terminator. InsideThePrefix has capacity 10, so 9 units
        // remain and the text reads "[Brightwe"; OneUnit keeps nothing but the terminator.
        std::size_t kept = std::min(full.size(), std::size_t(capacity - 1));
        EXPECT_EQ(std::u16string(buffer.data() + 1), full.substr(0, kept));
    }
}

// DriverKeepsCutsQuiet loses a unit just as OneShort does but returns SQL_SUCCESS, so there only
// the length tells of the cut.
const CutCase cutCases[] = {
    {"ExactFit", 0, 0, false, false, SQL_SUCCESS},
    {"Roomy", 5, 0, false, false, SQL_SUCCESS},
    {"OneShort", -1, 0, false, false, SQL_SUCCESS_WITH_INFO},
    {"InsideThePrefix", -2000, 10, false, false, SQL_SUCCESS_WITH_INFO},
    {"OneUnit", -2000, 1, false, false, SQL_SUCCESS_WITH_INFO},
    {"ZeroLength", -2000, 0, false, false, SQL_SUCCESS_WITH_INFO},
    {"DriverKeepsCutsQuiet", -1, 0, false, true, SQL_SUCCESS},
    {"CompleteExactFit", 0, 0, true, false, SQL_SUCCESS},
    {"CompleteOneShort", -1, 0, true, false, SQL_SUCCESS_WITH_INFO},
};
INSTANTIATE_TEST_SUITE_P(Cases, Cut, ::testing::ValuesIn(cutCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ListTest, CutNeverLeavesHalfASurrogatePair) {
    list.addToCurrent(list.newError(1, u"ab\U0001F600c", false, 60, 0));
    // Prefix (19 units) + "ab" + the high half would fill 22 units: the pair goes whole.
    char16_t buffer[23];
    std::int16_t length = 0;
    EXPECT_EQ(list.getDiagRec(1, nullptr, nullptr, buffer, 23, &length), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(u16(buffer), NoOwner + u"ab");
    // The length counts UTF-16 units, and the pair counts as two: 19 for the prefix and 5 for the
    // text make 24.
    EXPECT_EQ(length, std::int16_t(NoOwner.size() + 5));
}

// ---------------------------------------------------------------- records

TEST_F(ListTest, OutOfMemoryAloneIsRecordOne) {
    list.setConnection(&connection);
    // Sets the list's oomPending mark instead of adding a record, which also works when no record
    // can be made. Reading still presents it as record 1, and the header's number field counts it.
    recordOutOfMemory();
    std::int32_t number = 0;
    EXPECT_EQ(list.getDiagField(0, SQL_DIAG_NUMBER, &number, 4, nullptr), SQL_SUCCESS);
    EXPECT_EQ(number, 1);
    char16_t state[6], message[128];
    std::int32_t native = 0;
    std::int16_t length = 0;
    EXPECT_EQ(list.getDiagRec(1, state, &native, message, 128, &length), SQL_SUCCESS);
    EXPECT_EQ(u16(state), u"HY001");
    EXPECT_EQ(native, 30190);
    EXPECT_EQ(u16(message), Owned + u"Out Of Memory");
    EXPECT_EQ(list.getDiagRec(2, state, &native, message, 128, &length), SQL_NO_DATA);
}

TEST_F(ListTest, OutOfMemoryComesBeforeStoredRecords) {
    // Posted first but read second: the out-of-memory mark takes number 1 whatever the list
    // already holds, and stored records move up by one.
    postSqlStateWarning(ZuSqlStateIndex::S01000);
    recordOutOfMemory();
    char16_t state[6];
    EXPECT_EQ(list.getDiagRec(1, state, nullptr, nullptr, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(u16(state), u"HY001");
    EXPECT_EQ(list.getDiagRec(2, state, nullptr, nullptr, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(u16(state), u"01000");
}

TEST_F(ListTest, GetDiagRecNumbersAndNatives) {
    postErrorMessage(ZuSqlStateIndex::S08S01, 20202)->nativeError = 99;
    // A peer's state without an index reports its message number as the native error.
    postErrorMessage(ZuSqlStateIndex::SHY000, 20202)->setSqlStateText("S9999");
    char16_t state[6];
    std::int32_t native = 0;
    std::int16_t length = 0;
    // Numbers below 1 are an error here, and one past the last record is SQL_NO_DATA. getDiagField
    // differs: it takes record 0 as the header and answers a negative number with SQL_NO_DATA.
    EXPECT_EQ(list.getDiagRec(0, state, &native, nullptr, 0, &length), SQL_ERROR);
    EXPECT_EQ(list.getDiagRec(-3, state, &native, nullptr, 0, &length), SQL_ERROR);
    EXPECT_EQ(list.getDiagRec(3, state, &native, nullptr, 0, &length), SQL_NO_DATA);
    EXPECT_EQ(list.getDiagRec(1, state, &native, nullptr, 0, &length), SQL_SUCCESS);
    EXPECT_EQ(u16(state), u"08S01");
    EXPECT_EQ(native, 99);
    // A null buffer asks for the length alone and is no cut, so the call returned SQL_SUCCESS; a
    // real buffer of zero units returns SQL_SUCCESS_WITH_INFO, as the ZeroLength case of Cut
    // shows. The length is 19 + 16 = 35 units.
    EXPECT_EQ(length, std::int16_t(NoOwner.size() + strLenW(u"Scripted notice.")));
    EXPECT_EQ(list.getDiagRec(2, state, &native, nullptr, 0, &length), SQL_SUCCESS);
    EXPECT_EQ(u16(state), u"S9999");
    EXPECT_EQ(native, 20202);
}

TEST_F(ListTest, RecordWithoutStateReportsGeneralError) {
    // The fourth argument is the index of the state. With 0 the record has none, and reading it
    // falls back to HY000.
    list.addToCurrent(list.newError(20202, u"x", false, 0, 0));
    char16_t state[6];
    EXPECT_EQ(list.getDiagRec(1, state, nullptr, nullptr, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(u16(state), u"HY000");
}

// ---------------------------------------------------------------- posting

TEST_F(ListTest, PostingFunctionsMakeTheirRecords) {
    list.setConnection(&connection);
    // The parameters fill the places of message 20201 in the order they are added; each call
    // returns the record, so they can be chained.
    postErrorMessage(ZuSqlStateIndex::S42S02, 20201)->addParam(u"x")->addNumberParam(4);
    // Message number 0 takes the text that belongs to the SQLSTATE, here "General warning".
    postWarningMessage(ZuSqlStateIndex::S01000, 0);
    postSqlStateError(ZuSqlStateIndex::SHYC00);
    postSqlStateWarning(ZuSqlStateIndex::S01S02);
    // The text is given ready-made, with a native error in place of a message number. A native
    // error of 12 is not 0, so the server part appears in the expected message.
    postErrorText(ZuSqlStateIndex::S08001, 12, u"peer said no");
    postWarningText(ZuSqlStateIndex::S01000, 0, u"peer warned");
    // A driver message comes from the owning connection.
    postErrorMessage(ZuSqlStateIndex::SHY000, 1300)->addParam(u"d");
    ASSERT_EQ(list.count, 7u);
    // The rows stand in posting order, since posting itself does not sort; the environment's
    // leaveFunction does that. Row i belongs to record i + 1.
    struct Expect {
        bool warning;
        const char16_t* state;
        std::uint16_t message;
        std::int32_t native;
        std::u16string text;
    } expected[] = {
        {false, u"42S02", 20201, 0, Owned + u"Scripted failure x at step 4."},
        {true, u"01000", 0, 0, Owned + u"General warning"},
        {false, u"HYC00", 0, 0, Owned + u"Optional feature not implemented"},
        {true, u"01S02", 0, 0, Owned + u"Option value changed"},
        {false, u"08001", 0, 12, Owned + u"[Fallback]peer said no"},
        {true, u"01000", 0, 0, Owned + u"peer warned"},
        {false, u"HY000", 1300, 0, Owned + u"Driver text d."},
    };
    for (int i = 0; i < 7; ++i) {
        BaseError* record = list.getRecord(i + 1);
        char16_t state[6];
        list.sqlStateOf(record, state);
        EXPECT_EQ(record->isWarning(), expected[i].warning) << i;
        EXPECT_EQ(u16(state), u16(expected[i].state)) << i;
        EXPECT_EQ(record->messageNumber, expected[i].message) << i;
        EXPECT_EQ(record->nativeError, expected[i].native) << i;
        EXPECT_EQ(messageOf(list, i + 1), expected[i].text) << i;
    }
    // Errors and warnings are counted apart and add up to the 7 records: 42S02, HYC00, 08001 and
    // HY000 are the errors.
    EXPECT_EQ(list.errorCount, 4u);
    EXPECT_EQ(list.warningCount, 3u);
}

TEST_F(ListTest, DriverMessageWithoutConnectionComesFromTheLibrary) {
    // The library has no text of that number: the record is made with an empty text.
    postErrorMessage(ZuSqlStateIndex::SHY000, 1300);
    EXPECT_EQ(list.count, 1u);
    // An empty text gets no prefix either, so the whole message is empty.
    EXPECT_EQ(messageOf(list, 1), u"");
}

TEST_F(ListTest, PostToAnotherListAndMakeWithoutAdding) {
    BaseErrorList other;
    // The record goes to the list that is named, although the fixture's list is the current one.
    postErrorMessageTo(&other, ZuSqlStateIndex::S28000, 0);
    EXPECT_EQ(list.count, 0u);
    ASSERT_EQ(other.count, 1u);
    EXPECT_EQ(messageOf(other, 1), NoOwner + u"Invalid user name or password");
    ZuError* made = makeErrorFromMessage(&list, ZuSqlStateIndex::S01004, 0, true);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(list.count, 0u);
    EXPECT_TRUE(made->isWarning());
    EXPECT_EQ(u16(made->getText()), u"String data, right truncated");
    // The record was made for the list but never added to it, so the test still owns it and has to
    // free it.
    delete made;
}

TEST_F(ListTest, NewRecordsTakeTheCurrentRowAndColumn) {
    std::int32_t row = 4;
    std::int16_t column = -2;
    // The list holds pointers and reads through them when a record is made. They are set back to
    // null below, before the second post and before the two local variables go away.
    list.currentRow = &row;
    list.currentColumn = &column;
    postSqlStateError(ZuSqlStateIndex::S22003);
    list.currentRow = nullptr;
    list.currentColumn = nullptr;
    postSqlStateError(ZuSqlStateIndex::S22003);
    std::int64_t rowNumber = 0;
    std::int32_t columnNumber = 0;
    std::int16_t length = 0;
    EXPECT_EQ(list.getDiagField(1, SQL_DIAG_ROW_NUMBER, &rowNumber, 8, &length), SQL_SUCCESS);
    // The current row counts from 0 and is reported counted from 1, so 4 becomes 5. The column is
    // passed on as it is, -2 included. Without a row pointer the record reports -1, which is
    // SQL_NO_ROW_NUMBER.
    EXPECT_EQ(rowNumber, 5);
    EXPECT_EQ(length, 8);
    EXPECT_EQ(list.getDiagField(1, SQL_DIAG_COLUMN_NUMBER, &columnNumber, 4, &length), SQL_SUCCESS);
    EXPECT_EQ(columnNumber, -2);
    EXPECT_EQ(length, 4);
    EXPECT_EQ(list.getDiagField(2, SQL_DIAG_ROW_NUMBER, &rowNumber, 8, &length), SQL_SUCCESS);
    EXPECT_EQ(rowNumber, -1);
}

TEST_F(ListTest, NoMemoryForARecordGivesTheNullRecord) {
    // The first allocation, that of the record, fails. The caller still gets an object to work on:
    // the list's null record, whose addParam returns the same record again. Chained calls after a
    // post therefore need no null check, and the failure shows as the out-of-memory mark.
    zutest::zuFailAllocationAfter(0);
    ZuError* record = postErrorMessage(ZuSqlStateIndex::SHY000, 20202);
    zutest::zuStopFailingAllocations();
    EXPECT_EQ(record, list.nullError());
    EXPECT_EQ(record->addParam(u"ignored"), record);
    EXPECT_EQ(list.recordCount(), 1u);
    EXPECT_EQ(list.oomPending, 1);
}

// ---------------------------------------------------------------- fields

struct FieldCase {
    // number is compared only when width is not 0, and text only when it is; for SQL_ERROR and
    // SQL_NO_DATA neither is looked at.
    const char* name;
    std::int16_t record;
    std::int16_t field;
    bool owned;
    bool odbc2;
    std::int16_t rc;
    // Text answers; empty with width set means an integer of that width.
    std::u16string text;
    int width;
    std::int64_t number;
};

class Field : public ListTest, public ::testing::WithParamInterface<FieldCase> {};

TEST_P(Field, GetDiagFieldAnswersEveryField) {
    const FieldCase& c = GetParam();
    if (c.owned) {
        list.setConnection(&connection);
        connection.dataSourceName.assign(u"MyDsn");
    }
    // The flag lies in the environment, which the list reaches through its connection. So
    // ClassOriginOfImWithoutConnection still answers "ODBC 3.0" with the flag set, while the same
    // record with a connection answers "ODBC 2.0".
    env.odbc2 = c.odbc2;
    list.rowCount = 17;
    list.cursorRowCount = -1;
    list.setDynamicFunction(6, 0, false, false);
    postErrorMessage(ZuSqlStateIndex::S42S02, 20202)->nativeError = 3;
    // Posting returns the base type, and the cast gives access to the row and column of this
    // list's own record type.
    BaseError* im = static_cast<BaseError*>(postSqlStateError(ZuSqlStateIndex::SIM006));
    im->rowNumber = 9;
    im->columnNumber = 2;

    // The answer is written from byte 8 on, so the 8 bytes before it show a write that starts too
    // early.
    unsigned char buffer[256];
    std::memset(buffer, 0xEE, sizeof buffer);
    std::int16_t length = -7;
    ASSERT_EQ(list.getDiagField(c.record, c.field, buffer + 8, 200, &length), c.rc);
    if (c.rc == SQL_ERROR || c.rc == SQL_NO_DATA) {
        // A refused call leaves both the length and the buffer as they were.
        EXPECT_EQ(length, -7);
        EXPECT_EQ(buffer[8], 0xEE);
        return;
    }
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(buffer[i], 0xEE);
    }
    if (c.width) {
        std::int64_t value = 0;
        if (c.width == 4) {
            std::int32_t v;
            std::memcpy(&v, buffer + 8, 4);
            value = v;
        } else {
            std::memcpy(&value, buffer + 8, 8);
        }
        EXPECT_EQ(value, c.number);
        EXPECT_EQ(length, c.width);
        // The byte behind the number must be untouched: an 8-byte write for a 4-byte field would
        // overwrite it and show up here.
        EXPECT_EQ(buffer[8 + c.width], 0xEE);
    } else {
        auto* text = reinterpret_cast<char16_t*>(buffer + 8);
        EXPECT_EQ(u16(text), c.text);
        // Text lengths are bytes without the terminator, so "42S02" gives 10.
        EXPECT_EQ(length, std::int16_t(c.text.size() * 2));
    }
}

// The header, record 0, and the numbered records answer different fields: the state on the header
// and the dynamic function on a record are both SQL_ERROR. Record 1 is the 42S02 error and record
// 2 the IM006 one, which is why the class origin differs between them; the subclass origin stays
// "ISO 9075" even for IM006.
const FieldCase fieldCases[] = {
    {"Number", 0, SQL_DIAG_NUMBER, false, false, SQL_SUCCESS, u"", 4, 2},
    {"RowCount", 0, SQL_DIAG_ROW_COUNT, false, false, SQL_SUCCESS, u"", 8, 17},
    {"CursorRowCount", 0, SQL_DIAG_CURSOR_ROW_COUNT, false, false, SQL_SUCCESS, u"", 8, -1},
    {"DynamicFunction", 0, SQL_DIAG_DYNAMIC_FUNCTION, false, false, SQL_SUCCESS, u"INSERT", 0, 0},
    {"DynamicFunctionCode", 0, SQL_DIAG_DYNAMIC_FUNCTION_CODE, false, false, SQL_SUCCESS, u"", 4, 50},
    {"ReturnCodeIsNotAnswered", 0, SQL_DIAG_RETURNCODE, false, false, SQL_ERROR, u"", 0, 0},
    {"RecordFieldOnHeader", 0, SQL_DIAG_SQLSTATE, false, false, SQL_ERROR, u"", 0, 0},
    {"NegativeRecord", -1, SQL_DIAG_NUMBER, false, false, SQL_NO_DATA, u"", 0, 0},
    {"SqlState", 1, SQL_DIAG_SQLSTATE, false, false, SQL_SUCCESS, u"42S02", 0, 0},
    {"Native", 1, SQL_DIAG_NATIVE, false, false, SQL_SUCCESS, u"", 4, 3},
    {"MessageText", 1, SQL_DIAG_MESSAGE_TEXT, true, false, SQL_SUCCESS, Owned + u"[Fallback]Scripted notice.", 0, 0},
    {"ClassOrigin", 1, SQL_DIAG_CLASS_ORIGIN, true, false, SQL_SUCCESS, u"ISO 9075", 0, 0},
    {"ClassOriginOfIm", 2, SQL_DIAG_CLASS_ORIGIN, true, false, SQL_SUCCESS, u"ODBC 3.0", 0, 0},
    {"ClassOriginOfImForOdbc2", 2, SQL_DIAG_CLASS_ORIGIN, true, true, SQL_SUCCESS, u"ODBC 2.0", 0, 0},
    {"ClassOriginOfImWithoutConnection", 2, SQL_DIAG_CLASS_ORIGIN, false, true, SQL_SUCCESS, u"ODBC 3.0", 0, 0},
    {"SubclassOrigin", 2, SQL_DIAG_SUBCLASS_ORIGIN, true, false, SQL_SUCCESS, u"ISO 9075", 0, 0},
    {"ConnectionName", 1, SQL_DIAG_CONNECTION_NAME, true, false, SQL_SUCCESS, u"Korvane ODBC Test driver", 0, 0},
    {"ConnectionNameWithoutConnection", 1, SQL_DIAG_CONNECTION_NAME, false, false, SQL_SUCCESS, u"", 0, 0},
    {"ServerName", 1, SQL_DIAG_SERVER_NAME, true, false, SQL_SUCCESS, u"MyDsn", 0, 0},
    {"ServerNameWithoutConnection", 1, SQL_DIAG_SERVER_NAME, false, false, SQL_SUCCESS, u"", 0, 0},
    {"RowNumber", 2, SQL_DIAG_ROW_NUMBER, false, false, SQL_SUCCESS, u"", 8, 9},
    {"ColumnNumber", 2, SQL_DIAG_COLUMN_NUMBER, false, false, SQL_SUCCESS, u"", 4, 2},
    {"DynamicFunctionOfRecord", 1, SQL_DIAG_DYNAMIC_FUNCTION, false, false, SQL_ERROR, u"", 0, 0},
    {"UnknownField", 1, 999, false, false, SQL_ERROR, u"", 0, 0},
    {"MissingRecord", 3, SQL_DIAG_SQLSTATE, false, false, SQL_NO_DATA, u"", 0, 0},
};
INSTANTIATE_TEST_SUITE_P(Cases, Field, ::testing::ValuesIn(fieldCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ListTest, ServerNameWithoutDataSourceIsDefault) {
    list.setConnection(&connection);
    postSqlStateError(ZuSqlStateIndex::SHY000);
    char16_t name[16];
    std::int16_t length = 0;
    EXPECT_EQ(list.getDiagField(1, SQL_DIAG_SERVER_NAME, name, sizeof name, &length), SQL_SUCCESS);
    EXPECT_EQ(u16(name), u"Default");
    // "Default" has 7 units, which are 14 bytes.
    EXPECT_EQ(length, 14);
}

struct TextCutCase {
    const char* name;
    std::int16_t bufferBytes;
    std::int16_t rc;
    std::u16string written; // what stands before the guard; "guard" when nothing is written
    bool nothing;
};

class TextCut : public ListTest, public ::testing::WithParamInterface<TextCutCase> {};

TEST_P(TextCut, TextFieldsFitOrAreCut) {
    const TextCutCase& c = GetParam();
    list.setConnection(&connection);
    postSqlStateError(ZuSqlStateIndex::SIM006);
    char16_t buffer[40];
    std::fill(std::begin(buffer), std::end(buffer), Guard);
    std::int16_t length = 0;
    EXPECT_EQ(list.getDiagField(1, SQL_DIAG_CLASS_ORIGIN, buffer + 1, c.bufferBytes, &length), c.rc);
    // The full 8 units are reported as 16 bytes even after a cut. A refused call leaves the 0 from
    // above.
    EXPECT_EQ(length, c.rc == SQL_ERROR ? 0 : 16); // "ODBC 3.0"
    EXPECT_EQ(buffer[0], Guard);
    if (c.nothing) {
        EXPECT_EQ(buffer[1], Guard);
    } else {
        EXPECT_EQ(u16(buffer + 1), c.written);
        // The text starts at index 1 and is followed by its terminator, so the unit after that is
        // the first one that must be untouched.
        EXPECT_EQ(buffer[1 + c.written.size() + 1], Guard);
    }
}

// "ODBC 3.0" needs 9 units with its terminator, which are 18 bytes. 17 bytes round down to 8
// units, so 7 characters and the terminator fit, just as with 16. 3 bytes are one unit, the
// terminator alone, and 1 byte is none.
const TextCutCase textCutCases[] = {
    {"ExactFit", 18, SQL_SUCCESS, u"ODBC 3.0", false},
    {"OddByteLengthRoundsDown", 17, SQL_SUCCESS_WITH_INFO, u"ODBC 3.", false},
    {"OneShort", 16, SQL_SUCCESS_WITH_INFO, u"ODBC 3.", false},
    {"OneUnit", 2, SQL_SUCCESS_WITH_INFO, u"", false},
    {"OneUnitAndAByte", 3, SQL_SUCCESS_WITH_INFO, u"", false},
    // No room for the terminator: nothing is written, and the return code alone tells the cut.
    {"OneByte", 1, SQL_SUCCESS_WITH_INFO, u"", true},
    {"ZeroLength", 0, SQL_SUCCESS_WITH_INFO, u"", true},
    {"NegativeLengthIsRefused", -2, SQL_ERROR, u"", true},
};
INSTANTIATE_TEST_SUITE_P(Cases, TextCut, ::testing::ValuesIn(textCutCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct HeaderTextCase {
    const char* name;
    bool insert; // the header names INSERT; else no dynamic function
    std::int16_t bufferBytes;
    std::int16_t rc;
    bool terminated; // only the terminator is written; else nothing
};

class HeaderText : public ListTest, public ::testing::WithParamInterface<HeaderTextCase> {};

TEST_P(HeaderText, DynamicFunctionInTooLittleRoom) {
    const HeaderTextCase& c = GetParam();
    if (c.insert) {
        list.setDynamicFunction(6, 0, false, false);
    }
    char16_t buffer[8];
    std::fill(std::begin(buffer), std::end(buffer), Guard);
    std::int16_t length = -1;
    EXPECT_EQ(list.getDiagField(0, SQL_DIAG_DYNAMIC_FUNCTION, buffer + 1, c.bufferBytes, &length), c.rc);
    // "INSERT" is reported as 6 * 2 = 12 bytes even when none of it fits; without a dynamic
    // function the length is 0.
    EXPECT_EQ(length, c.insert ? 12 : 0);
    EXPECT_EQ(buffer[0], Guard);
    EXPECT_EQ(buffer[1], c.terminated ? char16_t(0) : Guard);
    EXPECT_EQ(buffer[2], Guard);
}

// What counts as a cut is losing text, not losing the terminator. With 0 bytes "INSERT" gives
// SQL_SUCCESS_WITH_INFO, but an empty text gives SQL_SUCCESS although its terminator is not
// written. With 2 bytes both write just a terminator and keep those return codes.
const HeaderTextCase headerTextCases[] = {
    {"NoRoom", true, 0, SQL_SUCCESS_WITH_INFO, false},
    {"OneByte", true, 1, SQL_SUCCESS_WITH_INFO, false},
    {"RoomForTheTerminatorOnly", true, 2, SQL_SUCCESS_WITH_INFO, true},
    {"EmptyTextInNoRoomLosesNothing", false, 0, SQL_SUCCESS, false},
    {"EmptyTextInOneByteLosesNothing", false, 1, SQL_SUCCESS, false},
    {"EmptyTextFitsItsTerminator", false, 2, SQL_SUCCESS, true},
};
INSTANTIATE_TEST_SUITE_P(Cases, HeaderText, ::testing::ValuesIn(headerTextCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ListTest, NegativeBufferLengthsAreRefused) {
    postErrorMessage(ZuSqlStateIndex::SHY000, 20202);
    char16_t buffer[64];
    std::int16_t length = -1;
    EXPECT_EQ(list.getDiagRec(1, nullptr, nullptr, buffer, -1, &length), SQL_ERROR);
    EXPECT_EQ(list.getDiagField(1, SQL_DIAG_MESSAGE_TEXT, buffer, -2, &length), SQL_ERROR);
    EXPECT_EQ(list.getDiagField(1, SQL_DIAG_SQLSTATE, buffer, -2, &length), SQL_ERROR);
    // None of the three refused calls has written the length.
    EXPECT_EQ(length, -1);
    // A number ignores the length.
    std::int32_t native = 0;
    EXPECT_EQ(list.getDiagField(1, SQL_DIAG_NATIVE, &native, -2, &length), SQL_SUCCESS);
}

TEST_F(ListTest, MessageTextFieldCountsBytes) {
    postErrorMessage(ZuSqlStateIndex::SHY000, 20202);
    std::u16string full = NoOwner + u"Scripted notice.";
    char16_t buffer[64];
    std::fill(std::begin(buffer), std::end(buffer), Guard);
    std::int16_t length = 0;
    // 35 units of message and one terminator make 36 units, or 72 bytes.
    std::int16_t exact = std::int16_t((full.size() + 1) * 2);
    EXPECT_EQ(list.getDiagField(1, SQL_DIAG_MESSAGE_TEXT, buffer, exact, &length), SQL_SUCCESS);
    EXPECT_EQ(u16(buffer), full);
    EXPECT_EQ(length, std::int16_t(full.size() * 2));
    // One byte less, 71, rounds down to 35 units. That leaves room for 34 characters and the
    // terminator, so a whole character is lost and not half of one.
    EXPECT_EQ(list.getDiagField(1, SQL_DIAG_MESSAGE_TEXT, buffer, exact - 1, &length), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(u16(buffer), full.substr(0, full.size() - 1));
    EXPECT_EQ(length, std::int16_t(full.size() * 2));
    EXPECT_EQ(buffer[full.size() + 1], Guard);
    // Asking with no buffer for the length alone is no cut.
    EXPECT_EQ(list.getDiagField(1, SQL_DIAG_MESSAGE_TEXT, nullptr, 0, &length), SQL_SUCCESS);
    EXPECT_EQ(length, std::int16_t(full.size() * 2));
}

// ---------------------------------------------------------------- ODBC 2 states

struct Odbc2Case {
    const char* from;
    std::uint16_t api;
    const char* to;
};

// The state, the function when it matters, and what it becomes: "07009_Api72_S1093".
std::string odbc2Name(const Odbc2Case& c) {
    return std::string(c.from) + (c.api ? "_Api" + std::to_string(c.api) : std::string()) + "_" + c.to;
}

void PrintTo(const Odbc2Case& c, std::ostream* os) { *os << odbc2Name(c); }

class Odbc2 : public ListTest, public ::testing::WithParamInterface<Odbc2Case> {};

// The narrow and the wide rewriting are separate functions with the same rules, so each case goes
// through both.
TEST_P(Odbc2, StatesAreRewritten) {
    const Odbc2Case& c = GetParam();
    list.apiId = c.api;
    char16_t wide[6];
    char narrow[6];
    // Six characters: the five of the state and the terminator. Both functions rewrite the array
    // in place.
    for (int i = 0; i < 6; ++i) {
        wide[i] = static_cast<unsigned char>(c.from[i]);
        narrow[i] = c.from[i];
    }
    list.mapSqlStateToOdbc2W(wide);
    list.mapSqlStateToOdbc2(narrow);
    EXPECT_STREQ(narrow, c.to);
    std::u16string expected(c.to, c.to + 5);
    EXPECT_EQ(u16(wide), expected);
}

// 07009 is the one state listed here whose result depends on the function: it becomes S1093 for
// function 72, S1002 for function 4, and stays 07009 for function 12. States without a rewriting,
// such as 08S01, come back unchanged.
const Odbc2Case odbc2Cases[] = {
    {"01S07", 0, "01004"},  {"42000", 0, "37000"},  {"07002", 0, "S1002"},  {"07005", 0, "24000"},
    {"07008", 0, "S1000"},  {"07009", 72, "S1093"}, {"07009", 58, "S1093"}, {"07009", 4, "S1002"},
    {"07009", 6, "S1002"},  {"07009", 13, "S1002"}, {"07009", 43, "S1002"}, {"07009", 1021, "S1002"},
    {"07009", 12, "07009"}, {"22007", 0, "22008"},  {"22018", 0, "22005"},  {"HY007", 0, "S1010"},
    {"HY020", 0, "S1011"},  {"HY018", 0, "70100"},  {"HY024", 0, "S1009"},  {"HY000", 0, "S1000"},
    {"HYC00", 0, "S1C00"},  {"HYT00", 0, "S1T00"},  {"42S02", 0, "S0002"},  {"42S22", 0, "S0022"},
    {"01000", 0, "01000"},  {"08S01", 0, "08S01"},  {"IM006", 0, "IM006"},  {"HZ000", 0, "HZ000"},
};
INSTANTIATE_TEST_SUITE_P(Cases, Odbc2, ::testing::ValuesIn(odbc2Cases),
                         [](const auto& info) { return odbc2Name(info.param); });

// The rewriting rules and the ODBC 2 column of the SQLSTATE table must agree.
TEST_F(ListTest, RewritingAgreesWithTheSqlStateTable) {
    // The table has one ODBC 2 state per entry, while the rewriting of 07009 depends on the
    // function, so a function has to be set for the two to be comparable.
    list.apiId = BaseApi::BindParameter;
    for (std::uint16_t index = 1; index < ZuSqlStateTextOffset; ++index) {
        const char* odbc3 = zuSqlStateOdbc3(index);
        // Some indexes may have no state, and those are passed over.
        if (!odbc3) {
            continue;
        }
        char state[6];
        // A copy is needed because the rewriting changes its argument; 6 bytes take the terminator
        // along.
        std::memcpy(state, odbc3, 6);
        list.mapSqlStateToOdbc2(state);
        EXPECT_STREQ(state, zuSqlStateOdbc2(index)) << "index " << index;
    }
}

// ---------------------------------------------------------------- dynamic function

struct DynamicCase {
    const char* name;
    int statementKind, objectKind;
    bool positioned, call;
    const char16_t* text;
    std::int32_t code;
};

void PrintTo(const DynamicCase& c, std::ostream* os) { *os << c.name; }

class Dynamic : public ListTest, public ::testing::WithParamInterface<DynamicCase> {};

TEST_P(Dynamic, KindsGiveTheirFunction) {
    const DynamicCase& c = GetParam();
    list.setDynamicFunction(8, 0, false, false); // something to clear first
    list.setDynamicFunction(c.statementKind, c.objectKind, c.positioned, c.call);
    EXPECT_EQ(u16(list.dynamicFunction), u16(c.text));
    EXPECT_EQ(list.dynamicFunctionCode, c.code);
}

// The object kind decides for statement kinds 1, 2 and 4: kind 1 gives ALTER TABLE with object 1
// but an empty text and code 0 with object 2. The positioned flag changes kinds 3 and 9 and leaves
// an INSERT as it is. The call flag wins over the statement kind, so kind 8 gives CALL and not
// SELECT CURSOR.
const DynamicCase dynamicCases[] = {
    {"AlterTable", 1, 1, false, false, u"ALTER TABLE", 4},
    {"AlterOtherObject", 1, 2, false, false, u"", 0},
    {"CreateTable", 2, 1, false, false, u"CREATE TABLE", 77},
    {"CreateIndex", 2, 2, false, false, u"CREATE INDEX", -1},
    {"CreateView", 2, 3, false, false, u"CREATE VIEW", 84},
    {"DeleteWhere", 3, 0, false, false, u"DELETE WHERE", 19},
    {"DynamicDeleteCursor", 3, 0, true, false, u"DYNAMIC DELETE CURSOR", 38},
    {"DropTable", 4, 1, false, false, u"DROP TABLE", 32},
    {"DropIndex", 4, 2, false, false, u"DROP INDEX", -2},
    {"DropView", 4, 3, false, false, u"DROP VIEW", 36},
    {"Grant", 5, 7, false, false, u"GRANT", 48},
    {"PositionedInsert", 6, 0, true, false, u"INSERT", 50},
    {"Revoke", 7, 0, false, false, u"REVOKE", 59},
    {"SelectCursor", 8, 0, false, false, u"SELECT CURSOR", 85},
    {"UpdateWhere", 9, 0, false, false, u"UPDATE WHERE", 82},
    {"DynamicUpdateCursor", 9, 0, true, false, u"DYNAMIC UPDATE CURSOR", 81},
    {"Call", 8, 0, false, true, u"CALL", 7},
    {"UnknownStatementKind", 10, 0, false, false, u"", 0},
};
INSTANTIATE_TEST_SUITE_P(Cases, Dynamic, ::testing::ValuesIn(dynamicCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- all messages, message box

TEST_F(ListTest, FormatAllMessagesGivesOneLinePerRecordAndEmptiesTheList) {
    recordOutOfMemory();
    postSqlStateError(ZuSqlStateIndex::S08001);
    postErrorMessage(ZuSqlStateIndex::SHY000, 20202);
    // The text is allocated for the caller, who frees it with zuFree. Messages are separated by a
    // newline, with none after the last.
    char16_t* text = list.formatAllMessages();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(u16(text), NoOwner + u"Out Of Memory\n" + NoOwner + u"Client unable to establish connection\n" + NoOwner +
                             u"Scripted notice.");
    zuFree(text);
    EXPECT_EQ(list.recordCount(), 0u);
    EXPECT_EQ(list.errorCount, 0u);
    EXPECT_EQ(list.oomPending, 0);
}

TEST_F(ListTest, MessageBoxShowsTheListAsAWarning) {
    ZuScriptedHost host;
    // While the scope lives, message boxes go to the scripted host, which keeps their caption,
    // text and flags for the test to read.
    ZuHostScope scope(&host);
    postSqlStateError(ZuSqlStateIndex::S08001);
    postSqlStateWarning(ZuSqlStateIndex::S01000);
    // Works on the current list, here the fixture's, and empties it as formatAllMessages does.
    showThreadErrors(7);
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].caption, u"ODBC Driver Messages");
    EXPECT_EQ(host.boxes[0].text, NoOwner + u"Client unable to establish connection\n" + NoOwner + u"General warning");
    // The icon is the warning one even though the list holds an error.
    EXPECT_EQ(host.boxes[0].flags, std::uint32_t(ZU_MB_ICONWARNING | ZU_MB_TASKMODAL));
    EXPECT_EQ(list.recordCount(), 0u);
}

TEST_F(ListTest, MessageBoxCutsLongTexts) {
    ZuScriptedHost host;
    ZuHostScope scope(&host);
    // Each message is 19 + 400 = 419 units, so 100 of them with 99 newlines make 41999, well over
    // the 32767 units that are shown.
    std::u16string line(400, u'x');
    for (int i = 0; i < 100; ++i) {
        postErrorText(ZuSqlStateIndex::SHY000, 0, line.c_str());
    }
    list.showMessageBox(0);
    ASSERT_EQ(host.boxes.size(), 1u);
    const std::u16string& shown = host.boxes[0].text;
    ASSERT_EQ(shown.size(), 32767u);
    // The dots count towards the limit: 32764 units of text and 3 dots make 32767.
    EXPECT_EQ(shown.substr(32764), u"...");
    EXPECT_NE(shown[32763], u'.');
    EXPECT_EQ(shown.substr(0, NoOwner.size()), NoOwner);
}

TEST_F(ListTest, MessageBoxWithoutMemorySaysSo) {
    ZuScriptedHost host;
    ZuHostScope scope(&host);
    postSqlStateError(ZuSqlStateIndex::S08001);
    // Switched on after the post, so the list does hold a record and it is the making of the box's
    // text that fails.
    zutest::zuFailAllocationAfter(0, 1000);
    list.showMessageBox(0);
    zutest::zuStopFailingAllocations();
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].text, u"Out of memory");
}

} // namespace
