// Statements and descriptors of the scripted test driver through the unixODBC Driver Manager,
// and the diagnostics of a failed statement as a narrow application reads them.
#include "dmfixture.h"
#include "testdrv.h"

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Checks statements, descriptors, diagnostics and execution results through the Driver Manager. A
// test calls open with a script, makes ODBC calls on stmt or on further statements of the same
// connection, and compares return codes, SQLSTATEs and descriptor counts. The helpers fetch a
// statement's descriptors and search the driver's log, which lets the cancel test wait until a
// call on another thread is under way. Tables of cases drive the descriptor field, diagnostic text
// and outcome tests.
class DmStatements : public DmFixture {
protected:
    void open(const std::string& script, SQLINTEGER version = SQL_OV_ODBC3) {
        writeScript("stmt", script, true);
        ASSERT_NO_FATAL_FAILURE(connect(version));
    }
    SQLHDESC descriptor(SQLHSTMT s, SQLINTEGER attribute) {
        // The handle starts as null, so a failed read marks the test as failed and returns null
        // rather than an undefined handle.
        SQLHDESC d = nullptr;
        EXPECT_EQ(SQLGetStmtAttr(s, attribute, &d, 0, nullptr), SQL_SUCCESS);
        return d;
    }
    SQLSMALLINT countOf(SQLHDESC d) {
        // No descriptor has a count of -1, so a failed read cannot pass for an empty descriptor.
        SQLSMALLINT n = -1;
        EXPECT_EQ(SQLGetDescField(d, 0, SQL_DESC_COUNT, &n, 0, nullptr), SQL_SUCCESS);
        return n;
    }
    bool logged(const std::string& wanted) {
        // The file is opened afresh on each call, so that lines written since the last look are
        // seen. The whole line must match, not just a part of it.
        std::ifstream in(logPath);
        for (std::string line; std::getline(in, line);) {
            if (line == wanted) {
                return true;
            }
        }
        return false;
    }
    // At most 30 s, for a line that is on its way however loaded the machine.
    bool waitFor(const std::string& line) {
        for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
             !logged(line) && std::chrono::steady_clock::now() < end;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // One more look after the loop catches a line that arrived between the last poll and the
        // deadline.
        return logged(line);
    }
};

TEST_F(DmStatements, StatementsAndTheirDescriptorsAreMadeAndFreed) {
    open("");
    SQLHSTMT second = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &second), SQL_SUCCESS);
    SQLHDESC ard = descriptor(stmt, SQL_ATTR_APP_ROW_DESC);
    ASSERT_NE(ard, nullptr);
    // Each statement has its own application row descriptor from the start; equal handles would
    // make the bindings of one statement appear on the other.
    EXPECT_NE(ard, descriptor(second, SQL_ATTR_APP_ROW_DESC));
    SQLSMALLINT allocType = 0;
    EXPECT_EQ(SQLGetDescField(ard, 0, SQL_DESC_ALLOC_TYPE, &allocType, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(allocType, SQL_DESC_ALLOC_AUTO);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, second), SQL_SUCCESS);
}

// One read or write of a descriptor field. The descriptor is named by the statement attribute that
// yields it, value is used for writes alone, and an empty state means that no diagnostic record is
// expected. What a read returns is not compared, just its return code, state and the count
// afterwards.
struct DmFieldCase {
    const char* name;
    SQLINTEGER descriptor;
    bool set;
    SQLSMALLINT record;
    SQLSMALLINT field;
    SQLLEN value;
    SQLRETURN rc;
    const char* state;
    SQLSMALLINT countAfter;
};

class DmFields : public DmStatements, public ::testing::WithParamInterface<DmFieldCase> {};

TEST_P(DmFields, ReadAndWriteRules) {
    const DmFieldCase& c = GetParam();
    open("result 3");
    ASSERT_EQ(execDirect(stmt), SQL_SUCCESS);
    SQLHDESC d = descriptor(stmt, c.descriptor);
    SQLLEN got = 0;
    // An integer to be set travels in the pointer argument itself, while a read gets the address
    // of a variable wide enough for the fields in the table.
    SQLRETURN rc = c.set ? SQLSetDescField(d, c.record, c.field, reinterpret_cast<SQLPOINTER>(c.value), 0)
                         : SQLGetDescField(d, c.record, c.field, &got, sizeof got, nullptr);
    EXPECT_EQ(rc, c.rc);
    // The state is read before countOf, because that makes another call on the same descriptor,
    // which replaces its diagnostics.
    EXPECT_EQ(stateOf(SQL_HANDLE_DESC, d), c.state);
    EXPECT_EQ(countOf(d), c.countAfter);
}

// The executed result has three columns, so the implementation row descriptor counts 3, and the
// refused write to record 5 must leave it there. Nothing is bound, so the application row
// descriptor counts 0 and reading its record 2 gives no data. Writing record 2 of the empty
// parameter descriptor raises its count to 2.
const DmFieldCase dmFieldCases[] = {
    {"ArdCount", SQL_ATTR_APP_ROW_DESC, false, 0, SQL_DESC_COUNT, 0, SQL_SUCCESS, "", 0},
    {"ArdRecordAboveTheCount", SQL_ATTR_APP_ROW_DESC, false, 2, SQL_DESC_TYPE, 0, SQL_NO_DATA, "", 0},
    {"DisplaySizeNotOnTheArd", SQL_ATTR_APP_ROW_DESC, false, 0, SQL_DESC_DISPLAY_SIZE, 0, SQL_ERROR, "HY091", 0},
    {"IrdDisplaySize", SQL_ATTR_IMP_ROW_DESC, false, 1, SQL_DESC_DISPLAY_SIZE, 0, SQL_SUCCESS, "", 3},
    {"IrdNameIsRefusedAndMakesNoRecord", SQL_ATTR_IMP_ROW_DESC, true, 5, SQL_DESC_CONCISE_TYPE, 4, SQL_ERROR, "HY016",
     3},
    {"IrdArrayStatusPointer", SQL_ATTR_IMP_ROW_DESC, true, 0, SQL_DESC_ARRAY_STATUS_PTR, 0x1000, SQL_SUCCESS, "", 3},
    {"IpdDataPointerOfAnUntypedRecord", SQL_ATTR_IMP_PARAM_DESC, true, 1, SQL_DESC_DATA_PTR, 0x1000, SQL_ERROR, "HY021",
     0},
    {"ApdOctetLengthMakesRecords", SQL_ATTR_APP_PARAM_DESC, true, 2, SQL_DESC_OCTET_LENGTH, 8, SQL_SUCCESS, "", 2},
};

INSTANTIATE_TEST_SUITE_P(Cases, DmFields, ::testing::ValuesIn(dmFieldCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct NarrowDiagCase {
    const char* name;
    SQLSMALLINT field;
    const char* text;
};

class NarrowDiagText : public DmStatements, public ::testing::WithParamInterface<NarrowDiagCase> {};

// A narrow application's SQLGetDiagField reaches the driver's SQLGetDiagFieldW through the
// Driver Manager, which hands on a buffer without room and the driver's return code: the
// code alone tells the application that the text did not come back.
TEST_P(NarrowDiagText, NoRoomTellsTheCutAndRoomGivesTheWholeText) {
    const NarrowDiagCase& c = GetParam();
    open("statement-fails 1\nerror at=statement state=60 message=20202");
    ASSERT_EQ(execDirect(stmt), SQL_ERROR);
    // The buffer is passed with a length of 0, so the filler in its first byte must survive the
    // call.
    SQLCHAR none[4];
    std::memset(none, 0xEE, sizeof none);
    // Starting at -1 makes the later check for a positive length prove that the length was written
    // even though no text was.
    SQLSMALLINT length = -1;
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, stmt, 1, c.field, none, 0, &length), SQL_SUCCESS_WITH_INFO);
    EXPECT_GT(length, 0);
    EXPECT_EQ(none[0], 0xEE);
    SQLCHAR whole[256] = {};
    // Reading a diagnostic field does not clear the record, so the same record can be read again
    // with enough room.
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, stmt, 1, c.field, whole, sizeof whole, &length), SQL_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char*>(whole), c.text);
    EXPECT_EQ(length, SQLSMALLINT(std::strlen(c.text)));
}

// The cases read different fields of the first record of the same scripted failure. The texts must
// match in full, and their lengths count characters without the terminating null.
const NarrowDiagCase narrowDiagCases[] = {
    {"SqlState", SQL_DIAG_SQLSTATE, "HY000"},
    {"MessageText", SQL_DIAG_MESSAGE_TEXT, "[Brightwell][ODBC Test driver]Scripted notice."},
    {"ClassOrigin", SQL_DIAG_CLASS_ORIGIN, "ISO 9075"},
    {"SubclassOrigin", SQL_DIAG_SUBCLASS_ORIGIN, "ISO 9075"},
    {"ConnectionName", SQL_DIAG_CONNECTION_NAME, "Korvane ODBC Test driver"},
    {"ServerName", SQL_DIAG_SERVER_NAME, "ZuTestDsn"},
};
INSTANTIATE_TEST_SUITE_P(Cases, NarrowDiagText, ::testing::ValuesIn(narrowDiagCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DmStatements, AnExplicitArdSharedByTwoStatementsIsFreedUnderThem) {
    open("");
    SQLHSTMT second = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &second), SQL_SUCCESS);
    // The automatic descriptor is remembered before the shared one replaces it, to be compared
    // once the shared one is gone.
    SQLHDESC own = descriptor(second, SQL_ATTR_APP_ROW_DESC);
    SQLHDESC shared = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, dbc, &shared), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_APP_ROW_DESC, shared, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(second, SQL_ATTR_APP_ROW_DESC, shared, 0), SQL_SUCCESS);
    SQLINTEGER value = 0;
    SQLLEN indicator = 0;
    ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_LONG, &value, 0, &indicator), SQL_SUCCESS);
    // Binding column 2 through one statement raises the count of the shared descriptor to 2, which
    // shows that the binding went there and not to the statement's own.
    EXPECT_EQ(countOf(shared), 2);
    // Freeing an explicit descriptor puts the statements that used it back on their automatic
    // ones. The second statement must therefore give its old handle again, and its next binding
    // must count there.
    ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, shared), SQL_SUCCESS);
    EXPECT_EQ(descriptor(second, SQL_ATTR_APP_ROW_DESC), own);
    ASSERT_EQ(SQLBindCol(second, 1, SQL_C_LONG, &value, 0, &indicator), SQL_SUCCESS);
    EXPECT_EQ(countOf(own), 1);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, second), SQL_SUCCESS);
}

TEST_F(DmStatements, BindingAndEachFreeStmtOption) {
    open("result 1");
    SQLHDESC ard = descriptor(stmt, SQL_ATTR_APP_ROW_DESC);
    SQLHDESC apd = descriptor(stmt, SQL_ATTR_APP_PARAM_DESC);
    char buffer[100];
    SQLLEN indicator = 0;
    // For a type of fixed size the given buffer length of 100 is ignored, so the octet length read
    // back is the 4 bytes of the C type.
    ASSERT_EQ(SQLBindCol(stmt, 3, SQL_C_LONG, buffer, 100, &indicator), SQL_SUCCESS);
    SQLLEN octets = 0;
    EXPECT_EQ(SQLGetDescField(ard, 3, SQL_DESC_OCTET_LENGTH, &octets, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(octets, 4);
    // Setting a field of record 2 makes the parameter descriptor count 2, which gives the later
    // reset something to clear.
    ASSERT_EQ(SQLSetDescField(apd, 2, SQL_DESC_DATA_PTR, buffer, 0), SQL_SUCCESS);
    ASSERT_EQ(execDirect(stmt), SQL_SUCCESS);
    ASSERT_EQ(SQLFreeStmt(stmt, SQL_UNBIND), SQL_SUCCESS);
    // The variable starts out not null, so finding null afterwards proves that the read wrote it
    // and that unbinding cleared the pointer.
    SQLPOINTER data = buffer;
    EXPECT_EQ(SQLGetDescField(ard, 3, SQL_DESC_DATA_PTR, &data, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(data, nullptr);
    ASSERT_EQ(SQLFreeStmt(stmt, SQL_RESET_PARAMS), SQL_SUCCESS);
    EXPECT_EQ(countOf(apd), 0);
    // The cursor is still open until SQL_CLOSE.
    ASSERT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
    // SQL_CLOSE has already closed the cursor. SQLCloseCursor reports the invalid cursor state
    // when none is open, which makes it a test of whether one still was.
    EXPECT_EQ(SQLCloseCursor(stmt), SQL_ERROR);
    EXPECT_EQ(stateOf(SQL_HANDLE_STMT, stmt), "24000");
}

TEST_F(DmStatements, CloseCursorClosesOnlyAnOpenCursor) {
    open("result 2");
    // The same call is tried before execution, with an open cursor, and again after closing; just
    // the middle one succeeds.
    EXPECT_EQ(SQLCloseCursor(stmt), SQL_ERROR);
    EXPECT_EQ(stateOf(SQL_HANDLE_STMT, stmt), "24000");
    ASSERT_EQ(execDirect(stmt), SQL_SUCCESS);
    EXPECT_EQ(SQLCloseCursor(stmt), SQL_SUCCESS);
    EXPECT_EQ(SQLCloseCursor(stmt), SQL_ERROR);
    EXPECT_EQ(stateOf(SQL_HANDLE_STMT, stmt), "24000");
}

// ---------------------------------------------------------------- what executions report

// A compact account of a call: its return code and the state of its first record.
std::string outcome(SQLHSTMT s, SQLRETURN rc) { return std::to_string(rc) + " " + stateOf(SQL_HANDLE_STMT, s); }

// One scripted run and the text it must report. The calls sit in a plain function pointer, so the
// lambdas of the table cannot capture anything and get their handles as arguments.
struct DmOutcomeCase {
    const char* name;
    const char* script;
    // Runs the calls on the statement (and on others of its connection) and gives what they
    // reported; the buffers it binds are gone once it returns, and no call reads them then.
    std::string (*run)(SQLHDBC dbc, SQLHSTMT stmt);
    std::string expected;
};

// GoogleTest finds this overload by argument lookup and prints the case name instead of the bytes
// of the structure.
void PrintTo(const DmOutcomeCase& c, std::ostream* os) { *os << c.name; }

class DmOutcomes : public DmStatements, public ::testing::WithParamInterface<DmOutcomeCase> {};

TEST_P(DmOutcomes, ReachTheApplication) {
    const DmOutcomeCase& c = GetParam();
    // The case's own directives come last and may be empty, which leaves the two common ones.
    open(std::string("framework-execution\nprepare\n") + c.script);
    EXPECT_EQ(c.run(dbc, stmt), c.expected);
}

// The array is not const because the ODBC functions take statement text through a pointer to
// non-const characters.
SQLCHAR insertText[] = "INSERT INTO t VALUES (?)";

const DmOutcomeCase dmOutcomeCases[] = {
    // One parameter set has its status and its count like each set of an array.
    {"ASingleSetHasItsStatus", "",
     [](SQLHDBC, SQLHSTMT s) {
         // 99 is none of the parameter status codes and not the expected count either, so a value
         // that was never written shows up in the text.
         SQLUSMALLINT status = 99;
         SQLULEN done = 99;
         char value[] = "a";
         SQLLEN nts = SQL_NTS;
         SQLSetStmtAttr(s, SQL_ATTR_PARAM_STATUS_PTR, &status, 0);
         SQLSetStmtAttr(s, SQL_ATTR_PARAMS_PROCESSED_PTR, &done, 0);
         SQLBindParameter(s, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, value, sizeof value, &nts);
         SQLRETURN rc = SQLExecDirect(s, insertText, SQL_NTS);
         return outcome(s, rc) + " status " + std::to_string(status) + " processed " + std::to_string(done);
     },
     "0  status 0 processed 1"},
    // Set 2 fails after set 1 ran without changing a row: set 1 still succeeded, and both
    // were processed.
    {"AFailingSetAfterOneWithoutRows", "exec-fails 2\naffected 0",
     [](SQLHDBC, SQLHSTMT s) {
         SQLUSMALLINT statuses[3] = {99, 99, 99};
         SQLULEN done = 99;
         // Each value takes 2 bytes, a letter and its null. The buffer length of 2 in the binding
         // is also the distance from one set to the next, so it must agree with this array.
         char values[3][2] = {"a", "b", "c"};
         SQLLEN lengths[3] = {SQL_NTS, SQL_NTS, SQL_NTS};
         SQLSetStmtAttr(s, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(3), 0);
         SQLSetStmtAttr(s, SQL_ATTR_PARAM_STATUS_PTR, statuses, 0);
         SQLSetStmtAttr(s, SQL_ATTR_PARAMS_PROCESSED_PTR, &done, 0);
         SQLBindParameter(s, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, values, 2, lengths);
         SQLRETURN rc = SQLExecDirect(s, insertText, SQL_NTS);
         // The three statuses are joined without spaces: 057 is success for set 1, an error for
         // set 2 and unused for set 3, which never ran. The processed count of 2 includes the
         // failing set, and the return code 1 is success with information.
         return outcome(s, rc) + " statuses " + std::to_string(statuses[0]) + std::to_string(statuses[1]) +
                std::to_string(statuses[2]) + " processed " + std::to_string(done);
     },
     "1 HY000 statuses 057 processed 2"},
    {"ADescribeThatFailsFailsTheExecution", "rows 2 integer\ndescribe-fails 60",
     [](SQLHDBC, SQLHSTMT s) {
         SQLCHAR text[] = "SELECT a FROM t";
         return outcome(s, SQLExecDirect(s, text, SQL_NTS));
     },
     "-1 HY000"},
    {"AHiddenColumnCannotBeRead", "rows 2 integer integer\nhidden 1",
     [](SQLHDBC, SQLHSTMT s) {
         SQLCHAR text[] = "SELECT a, b FROM t";
         SQLExecDirect(s, text, SQL_NTS);
         SQLSMALLINT columns = 0;
         // The script has two columns, one of them hidden, and the count reports 1. Column 1 reads
         // with return code 0, while column 2 gives -1 and 07009, just like a column past the end
         // of the result.
         SQLNumResultCols(s, &columns);
         SQLFetch(s);
         SQLINTEGER value = 0;
         SQLLEN length = 0;
         SQLRETURN visible = SQLGetData(s, 1, SQL_C_SLONG, &value, 0, &length);
         return std::to_string(columns) + " " + std::to_string(visible) + " " +
                outcome(s, SQLGetData(s, 2, SQL_C_SLONG, &value, 0, &length));
     },
     "1 0 -1 07009"},
    {"ARowCountBeyondThirtyOneBits", "affected 5000000000",
     [](SQLHDBC, SQLHSTMT s) {
         SQLCHAR text[] = "DELETE FROM t";
         SQLRETURN rc = SQLExecDirect(s, text, SQL_NTS);
         // 5000000000 exceeds the 2147483647 that a signed 32-bit number can hold; cut to 32 bits
         // it would come out as 705032704. The expected text therefore needs SQLLEN to have 64
         // bits.
         SQLLEN rows = 0;
         SQLRowCount(s, &rows);
         return outcome(s, rc) + " rows " + std::to_string(rows);
     },
     "0  rows 5000000000"},
    {"AProcedureCallIsCall", "",
     [](SQLHDBC, SQLHSTMT s) {
         SQLCHAR text[] = "{call p}";
         SQLRETURN rc = SQLExecDirect(s, text, SQL_NTS);
         SQLCHAR function[32] = {};
         SQLINTEGER code = 0;
         // Record number 0 addresses the header of the diagnostic area, where the function name
         // and its code belong. They can be read after a success too, when there are no status
         // records.
         SQLGetDiagField(SQL_HANDLE_STMT, s, 0, SQL_DIAG_DYNAMIC_FUNCTION, function, sizeof function, nullptr);
         SQLGetDiagField(SQL_HANDLE_STMT, s, 0, SQL_DIAG_DYNAMIC_FUNCTION_CODE, &code, 0, nullptr);
         return outcome(s, rc) + " " + reinterpret_cast<char*>(function) + " " + std::to_string(code);
     },
     "0  CALL 7"},
    // A positioned change the emulation refuses is an error with an error's state.
    {"ARefusedPositionedChangeIsAnError",
     "rows 3 varchar(20) varchar(20)\ncolumn 1 12 name=a searchable=3\ncolumn 2 12 name=b searchable=3\n"
     "cursor-names C1\nmatch-count 2",
     [](SQLHDBC dbc, SQLHSTMT cursor) {
         SQLCHAR select[] = "SELECT a, b FROM t FOR UPDATE";
         SQLExecDirect(cursor, select, SQL_NTS);
         // A positioned delete refers to the current row of the cursor, so a row is fetched first
         // and the cursor stays open.
         SQLFetch(cursor);
         // The delete needs a statement of its own, as the first one is occupied by the open
         // cursor. It is on the same connection, where the cursor name C1 in its text is known.
         SQLHSTMT change = nullptr;
         SQLAllocHandle(SQL_HANDLE_STMT, dbc, &change);
         SQLCHAR text[] = "DELETE FROM t WHERE CURRENT OF C1";
         // The outcome is turned into text before the handle is freed, because the diagnostic
         // records go with the handle.
         std::string seen = outcome(change, SQLExecDirect(change, text, SQL_NTS));
         SQLFreeHandle(SQL_HANDLE_STMT, change);
         return seen;
     },
     "-1 HY000"},
};

INSTANTIATE_TEST_SUITE_P(Cases, DmOutcomes, ::testing::ValuesIn(dmOutcomeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The delay would hold the call 16 s: ended within 8 s, it was the cancel that ended it.
TEST_F(DmStatements, CancelFromAnotherThreadEndsTheScriptedDelay) {
    open("app-threads 1\nstatement-delay 16000 11");
    // The other thread writes this variable, and it is read after the join, so the two accesses
    // cannot overlap.
    SQLRETURN running = 0;
    auto started = std::chrono::steady_clock::now();
    std::thread call([&] { running = execDirect(stmt); });
    // The call is cancelled and joined whatever the wait found.
    EXPECT_TRUE(waitFor("delay begin"));
    EXPECT_EQ(SQLCancel(stmt), SQL_SUCCESS);
    call.join();
    // The measured time includes starting the thread and waiting for the log line, so the limit of
    // 8 s covers these as well as the cancel.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(8));
    EXPECT_EQ(running, SQL_ERROR);
    // The cancelled call itself reports the cancellation: it returns an error with HY008, while
    // SQLCancel returned success on this thread.
    EXPECT_EQ(stateOf(SQL_HANDLE_STMT, stmt), "HY008");
    EXPECT_TRUE(logged("cancel running"));
}

} // namespace
