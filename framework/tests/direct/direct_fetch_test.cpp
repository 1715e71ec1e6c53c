// Fetching from the test driver's scripted rows through its exports, without a Driver
// Manager: block fetches, the scroll rules, SQLGetData in pieces and its rules, row errors and
// the counting of a result's rows.
#include "directfixture.h"
#include "fetchcases.h"
#include "testdrv.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace fetchcases;

namespace {

// Fixture for tests that call the driver's exports directly. SetUp only fills the function table.
// The handles are made later, by open, because each test first has to say which rows the driver
// will serve. The parameterized fixtures below inherit this and hand api and stmt to the shared
// case runners of fetchcases.
class DirectFetch : public DirectFixture {
protected:
    static void SetUpTestSuite() { loadTestDriver(true); }

    // Each entry point is looked up by its exported name and given the pointer type of the table
    // member it is stored in, so a name and a member that don't belong together would be called
    // with the wrong signature.
    void SetUp() override {
        api.execDirectW = entry<decltype(api.execDirectW)>("SQLExecDirectW");
        api.fetch = entry<decltype(api.fetch)>("SQLFetch");
        api.fetchScroll = entry<decltype(api.fetchScroll)>("SQLFetchScroll");
        api.extendedFetch = entry<decltype(api.extendedFetch)>("SQLExtendedFetch");
        api.getData = entry<decltype(api.getData)>("SQLGetData");
        api.bindCol = entry<decltype(api.bindCol)>("SQLBindCol");
        api.getStmtAttrW = entry<decltype(api.getStmtAttrW)>("SQLGetStmtAttrW");
        api.setDescFieldW = entry<decltype(api.setDescFieldW)>("SQLSetDescFieldW");
        api.getDiagRecW = entry<decltype(api.getDiagRecW)>("SQLGetDiagRecW");
        api.getDiagFieldW = entry<decltype(api.getDiagFieldW)>("SQLGetDiagFieldW");
    }

    // Handles are given back from the inside out: the statement first, then the connection is
    // closed, then the base fixture does its part. Both are tested first because a test may stop
    // before open has made them.
    void TearDown() override {
        if (stmt) {
            EXPECT_EQ(freeHandle(SQL_HANDLE_STMT, stmt), SQL_SUCCESS);
        }
        if (dbc) {
            EXPECT_EQ(ODBC(SQLDisconnect, SQLHDBC)(dbc), SQL_SUCCESS);
        }
        DirectFixture::TearDown();
    }

    // The script is written before the statement is opened, so that it is in place when the driver
    // is connected. A test calls this once, before using stmt.
    void open(const std::string& script, SQLINTEGER version = SQL_OV_ODBC3) {
        writeScript("fetch", script, false);
        ASSERT_NO_FATAL_FAILURE(openStatement(version));
    }

    FetchApi api{};
};

class DirectBlocks : public DirectFetch, public ::testing::WithParamInterface<BlockCase> {};
TEST_P(DirectBlocks, EveryRowOfEveryRowsetLandsInItsBuffers) {
    open(blockScript);
    runBlockCase(api, stmt, GetParam());
}
INSTANTIATE_TEST_SUITE_P(Cases, DirectBlocks, ::testing::ValuesIn(blockCases),
                         [](const auto& info) { return std::string(info.param.name); });

class DirectScroll : public DirectFetch, public ::testing::WithParamInterface<ScrollCase> {};
TEST_P(DirectScroll, TheRowsetStartFollowsTheRules) {
    open(scrollScript(GetParam()));
    runScrollCase(api, stmt, GetParam());
}
INSTANTIATE_TEST_SUITE_P(Cases, DirectScroll, ::testing::ValuesIn(scrollCases()),
                         [](const auto& info) { return std::string(info.param.name); });

class DirectPieces : public DirectFetch, public ::testing::WithParamInterface<PieceCase> {};
TEST_P(DirectPieces, EachPieceGoesOnWhereTheLastStopped) {
    // The case supplies only the column's type, which completes the rows line of the script,
    // giving three rows of that one column.
    open(std::string("rows 3 ") + GetParam().column);
    runPieceCase(api, stmt, GetParam());
}
INSTANTIATE_TEST_SUITE_P(Cases, DirectPieces, ::testing::ValuesIn(pieceCases),
                         [](const auto& info) { return std::string(info.param.name); });

class DirectRowErrors : public DirectFetch, public ::testing::WithParamInterface<RowErrorCase> {};
TEST_P(DirectRowErrors, StatusesAndRecords) {
    open(rowErrorScript(GetParam()));
    runRowErrorCase(api, stmt, GetParam());
}
INSTANTIATE_TEST_SUITE_P(Cases, DirectRowErrors, ::testing::ValuesIn(rowErrorCases),
                         [](const auto& info) { return std::string(info.param.name); });

// SQL_FETCH_LAST with a rowset of one reads the last row, whose integer is its number: the
// row count found by probing. The largest row number ends the probe table.
class DirectRowCount : public DirectFetch, public ::testing::WithParamInterface<std::int64_t> {};
TEST_P(DirectRowCount, LastFindsTheCountedRow) {
    const std::int64_t n = GetParam();
    open("rows " + std::to_string(n) + " integer\ncursor-type 3");
    ASSERT_EQ(execDirect(api, stmt), SQL_SUCCESS);
    // Starts at a number no row has, so a fetch that reports success without filling the buffer is
    // noticed.
    SQLINTEGER id = -1;
    SQLLEN length = 0;
    ASSERT_EQ(api.bindCol(stmt, 1, SQL_C_SLONG, &id, 0, &length), SQL_SUCCESS);
    SQLRETURN rc = api.fetchScroll(stmt, SQL_FETCH_LAST, 0);
    // An empty result has no last row, so SQL_FETCH_LAST finds no data. The test ends here, as
    // there is no row for PRIOR to come back to either.
    if (n == 0) {
        EXPECT_EQ(rc, SQL_NO_DATA);
        return;
    }
    ASSERT_EQ(rc, SQL_SUCCESS) << firstState(api, stmt);
    EXPECT_EQ(id, n);
    // The count is kept: PRIOR from after the end reads the same row without counting again.
    EXPECT_EQ(api.fetchScroll(stmt, SQL_FETCH_NEXT, 0), SQL_NO_DATA);
    EXPECT_EQ(api.fetchScroll(stmt, SQL_FETCH_PRIOR, 0), SQL_SUCCESS);
    EXPECT_EQ(id, n);
}
// Counts from zero upward, with powers of two and their neighbours, such as 16 and 17, then 65536
// and 1073741824. 2147483647 is the largest value an SQLINTEGER holds, so the last row's number
// still fits the bound integer column.
INSTANTIATE_TEST_SUITE_P(Counts, DirectRowCount,
                         ::testing::Values(0, 1, 2, 3, 4, 5, 16, 17, 300, 65536, 1073741824, 2147483646, 2147483647),
                         [](const auto& info) { return "Rows" + std::to_string(info.param); });

// ---- SQLGetData's rules

TEST_F(DirectFetch, GetDataAfterTheWholeColumnIsNoData) {
    open("rows 2 integer varchar(4)");
    ASSERT_EQ(execDirect(api, stmt), SQL_SUCCESS);
    ASSERT_EQ(api.fetch(stmt), SQL_SUCCESS);
    SQLINTEGER id = 0;
    SQLLEN length = -1;
    ASSERT_EQ(api.getData(stmt, 1, SQL_C_SLONG, &id, 0, &length), SQL_SUCCESS);
    EXPECT_EQ(id, 1);
    EXPECT_EQ(length, 4);
    // Reset so that the zero checked below must have been written by the call that returns
    // SQL_NO_DATA. An integer is delivered whole by one call, which leaves nothing for a second.
    length = -1;
    EXPECT_EQ(api.getData(stmt, 1, SQL_C_SLONG, &id, 0, &length), SQL_NO_DATA);
    EXPECT_EQ(length, 0);
    // The next column, then the next row, start afresh.
    char text[8] = {};
    // Eight bytes hold the four letters and the terminator, so the text arrives in one piece and
    // the result is plain success, not success with a truncation warning.
    EXPECT_EQ(api.getData(stmt, 2, SQL_C_CHAR, text, sizeof text, &length), SQL_SUCCESS);
    EXPECT_EQ(std::string(text), textOf(1, 2, 4));
    ASSERT_EQ(api.fetch(stmt), SQL_SUCCESS);
    EXPECT_EQ(api.getData(stmt, 1, SQL_C_SLONG, &id, 0, &length), SQL_SUCCESS);
    EXPECT_EQ(id, 2);
}

// What one row's calls settled for a column does not decide another C type's in the next.
TEST_F(DirectFetch, GetDataChecksEachCTypeOfAColumnAcrossRows) {
    open("rows 3 integer varchar(4)");
    ASSERT_EQ(execDirect(api, stmt), SQL_SUCCESS);
    ASSERT_EQ(api.fetch(stmt), SQL_SUCCESS);
    SQLINTEGER id = 0;
    SQLLEN length = -1;
    ASSERT_EQ(api.getData(stmt, 1, SQL_C_SLONG, &id, 0, &length), SQL_SUCCESS);
    EXPECT_EQ(id, 1);
    ASSERT_EQ(api.fetch(stmt), SQL_SUCCESS);
    SQL_DATE_STRUCT day{};
    // No integer converts to a date, so the pair of types itself is refused with 07006, although
    // the same column was read successfully as SQL_C_SLONG in the row before.
    EXPECT_EQ(api.getData(stmt, 1, SQL_C_TYPE_DATE, &day, 0, &length), SQL_ERROR);
    EXPECT_EQ(firstState(api, stmt), "07006");
    char text[8] = {};
    // The refused call has not begun reading the column, so another C type may still be asked for
    // in the same row and gets the whole value.
    ASSERT_EQ(api.getData(stmt, 1, SQL_C_CHAR, text, sizeof text, &length), SQL_SUCCESS);
    EXPECT_EQ(std::string(text), "2");
    EXPECT_EQ(length, 1);
    ASSERT_EQ(api.fetch(stmt), SQL_SUCCESS);
    ASSERT_EQ(api.getData(stmt, 1, SQL_C_SLONG, &id, 0, &length), SQL_SUCCESS);
    EXPECT_EQ(id, 3);
    EXPECT_EQ(length, 4);
    // Text may be converted to a date, so here the types are accepted and the value is what fails:
    // the letters of this row are no date, which is 22018 rather than 07006.
    EXPECT_EQ(api.getData(stmt, 2, SQL_C_TYPE_DATE, &day, 0, &length), SQL_ERROR);
    EXPECT_EQ(firstState(api, stmt), "22018");
}

TEST_F(DirectFetch, GetDataNullNeedsAnIndicator) {
    open("rows 1 integer\nrow-null 1 1");
    ASSERT_EQ(execDirect(api, stmt), SQL_SUCCESS);
    ASSERT_EQ(api.fetch(stmt), SQL_SUCCESS);
    SQLINTEGER id = 5;
    // A null can be reported only through the length argument. Without one the call fails with
    // 22002, and the value is not used up: the next call, with an indicator, still gets
    // SQL_NULL_DATA.
    EXPECT_EQ(api.getData(stmt, 1, SQL_C_SLONG, &id, 0, nullptr), SQL_ERROR);
    EXPECT_EQ(firstState(api, stmt), "22002");
    SQLLEN length = 0;
    EXPECT_EQ(api.getData(stmt, 1, SQL_C_SLONG, &id, 0, &length), SQL_SUCCESS);
    EXPECT_EQ(length, SQL_NULL_DATA);
}

TEST_F(DirectFetch, AnotherCTypeAfterAPieceIsRefused) {
    open("rows 1 varchar(20)");
    ASSERT_EQ(execDirect(api, stmt), SQL_SUCCESS);
    ASSERT_EQ(api.fetch(stmt), SQL_SUCCESS);
    char text[5];
    SQLLEN length = 0;
    // Five bytes take four letters and the terminator, so part of the text is left and the column
    // is in the middle of being read. Only in that state is a change of C type refused with HY003.
    ASSERT_EQ(api.getData(stmt, 1, SQL_C_CHAR, text, sizeof text, &length), SQL_SUCCESS_WITH_INFO);
    SQLWCHAR wide[8];
    EXPECT_EQ(api.getData(stmt, 1, SQL_C_WCHAR, wide, sizeof wide, &length), SQL_ERROR);
    EXPECT_EQ(firstState(api, stmt), "HY003");
}

// One SQLGetData call and what it must return. The script lines are added to a result of three
// rows with three integer columns, except for the word "rows-end", which is no script line but
// tells the test to fetch until no row is left. An empty state means that no diagnostic record is
// expected.
struct GetDataRuleCase {
    const char* name;
    const char* script;
    bool fetchFirst;
    bool bindColumn1;
    SQLULEN rowset;
    std::vector<SQLUSMALLINT> columns; // read in order; the last one is checked
    SQLRETURN rc;
    const char* state;
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name in failures in
// place of the bytes of the struct.
void PrintTo(const GetDataRuleCase& c, std::ostream* os) { *os << c.name; }

// The last number on the "info 81" lines is a set of bits saying what SQLGetData may do. As the
// pairs of cases show, 2 allows going back to an earlier column, and 9, which is 1 plus 8, allows
// reading a bound column where 1 alone does not. With "hidden 1", two of the three columns are
// counted, so column 2 can be read and column 3 cannot.
const GetDataRuleCase getDataRuleCases[] = {
    {"BeforeTheFirstFetch", "", false, false, 1, {1}, SQL_ERROR, "24000"},
    {"AfterTheEnd", "rows-end", true, false, 1, {1}, SQL_ERROR, "24000"},
    {"ColumnBeyondTheResult", "", true, false, 1, {4}, SQL_ERROR, "07009"},
    // The columns SQLNumResultCols leaves out are out of reach, the last one it counts is not.
    {"HiddenColumn", "hidden 1", true, false, 1, {3}, SQL_ERROR, "07009"},
    {"LastVisibleColumn", "hidden 1", true, false, 1, {2}, SQL_SUCCESS, ""},
    {"BookmarkWithoutBookmarks", "", true, false, 1, {0}, SQL_ERROR, "07009"},
    {"EarlierColumnNeedsAnyOrder", "info 81 1 0", true, false, 1, {3, 2}, SQL_ERROR, "07009"},
    {"EarlierColumnWithAnyOrder", "info 81 1 2", true, false, 1, {3, 2}, SQL_SUCCESS, ""},
    {"BoundColumnNeedsBound", "info 81 1 1", true, true, 1, {1}, SQL_ERROR, "07009"},
    {"BoundColumnWithAnyColumnAndBound", "info 81 1 9", true, true, 1, {1}, SQL_SUCCESS, ""},
    {"ForwardOnlyBlockCursor", "", true, false, 3, {1}, SQL_ERROR, "HY109"},
    {"FailedRowIsNoPosition", "row-error 1 2 34\ninfo 81 1 1", true, false, 1, {1}, SQL_ERROR, "HY109"},
};

class DirectGetDataRules : public DirectFetch, public ::testing::WithParamInterface<GetDataRuleCase> {};
TEST_P(DirectGetDataRules, ReturnAndState) {
    const GetDataRuleCase& c = GetParam();
    std::string script = c.script;
    bool toTheEnd = script == "rows-end";
    open("rows 3 integer integer integer\n" + (toTheEnd ? std::string() : script));
    ASSERT_EQ(execDirect(api, stmt), SQL_SUCCESS);
    SQLINTEGER bound[3] = {};
    SQLLEN boundLength[3] = {};
    std::vector<SQLUSMALLINT> statuses(c.rowset);
    SQLULEN fetched = 0;
    if (c.rowset != 1) {
        setRowset(api, stmt, c.rowset, SQL_BIND_BY_COLUMN, nullptr, statuses.data(), &fetched);
    }
    // Cases that need a bound column but are not about reading one bind column 2, leaving column 1
    // unbound. Their SQLGetData on column 1 is then refused for the rowset or the failed row, and
    // not because the column is bound. The buffers have three elements to hold the largest rowset
    // in the table.
    if (c.bindColumn1 || c.rowset != 1 || std::string(c.name) == "FailedRowIsNoPosition") {
        ASSERT_EQ(api.bindCol(stmt, c.bindColumn1 ? 1 : 2, SQL_C_SLONG, bound, 0, boundLength), SQL_SUCCESS);
    }
    if (c.fetchFirst) {
        SQLRETURN rc = api.fetch(stmt);
        // SQL_ERROR is accepted because in the failed row case the only row of the rowset is the
        // one in error. The check that matters is the SQLGetData call after it.
        ASSERT_TRUE(SQL_SUCCEEDED(rc) || rc == SQL_ERROR) << rc;
        // Goes on past the third row until the cursor stands after the end, where no row is left
        // to read from.
        while (toTheEnd && api.fetch(stmt) != SQL_NO_DATA) {
        }
    }
    SQLRETURN rc = SQL_SUCCESS;
    // Only the last call's result is kept. The earlier ones set the scene: with columns 3 and 2,
    // reading 3 makes 2 an earlier column.
    for (SQLUSMALLINT column : c.columns) {
        SQLINTEGER value = 0;
        SQLLEN length = 0;
        rc = api.getData(stmt, column, SQL_C_SLONG, &value, 0, &length);
    }
    EXPECT_EQ(rc, c.rc);
    EXPECT_EQ(firstState(api, stmt), c.state);
}
INSTANTIATE_TEST_SUITE_P(Cases, DirectGetDataRules, ::testing::ValuesIn(getDataRuleCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The bookmark column of a framework-numbered cursor is the row number.
TEST_F(DirectFetch, BookmarksAreRowNumbers) {
    open("rows 10 integer\ncursor-type 3\ninfo 167 2 1\nuse-bookmarks\nrowset-size 2");
    ASSERT_EQ(execDirect(api, stmt), SQL_SUCCESS);
    SQLINTEGER marks[2] = {};
    SQLLEN lengths[2] = {};
    // Column 0 is the bookmark column. It is bound as an array of two integers, one for each row
    // of the rowset.
    ASSERT_EQ(api.bindCol(stmt, 0, SQL_C_SLONG, marks, 4, lengths), SQL_SUCCESS);
    SQLULEN fetched = 0;
    SQLUSMALLINT statuses[2] = {};
    // The bookmark is passed as the offset. Bookmark 6 with a rowset of two gives rows 6 and 7 out
    // of ten.
    ASSERT_EQ(api.extendedFetch(stmt, SQL_FETCH_BOOKMARK, 6, &fetched, statuses), SQL_SUCCESS) << firstState(api, stmt);
    EXPECT_EQ(fetched, 2u);
    EXPECT_EQ(marks[0], 6);
    EXPECT_EQ(marks[1], 7);
    SQLINTEGER mark = 0;
    SQLLEN length = 0;
    // SQLGetData reads from the first row of the rowset just fetched, hence 6 and not 7.
    EXPECT_EQ(api.getData(stmt, 0, SQL_C_SLONG, &mark, 0, &length), SQL_SUCCESS);
    EXPECT_EQ(mark, 6);
}

} // namespace

// The driver makes a text column's letters a whole column at a time; the tests read them one
// by one. Sizes across a word and across a run of alphabets, and rows whose unsigned sum with
// the column and index wraps round.
TEST(TestRows, LettersAtOnceAgreeWithLetterByLetter) {
    // The negative rows make the sum pass through zero within the first few letters: for row -5
    // and column 2 it does so at index 3, inside the first word. INT64_MAX with column 1 is a sum
    // that would overflow if it were signed.
    const struct {
        std::int64_t row;
        int column;
    } starts[] = {{1, 1}, {25, 2}, {1000000, 2}, {-5, 2}, {-2, 1}, {INT64_MAX, 1}, {INT64_MIN, 3}};
    for (const auto& s : starts) {
        // 7, 8 and 9 lie around a word of eight bytes. 78 is three alphabets of 26 letters, and 79
        // is one letter more. Zero must write nothing at all.
        for (std::size_t n : {0, 1, 7, 8, 9, 40, 78, 79, 200}) {
            // One byte more than asked for, filled with a value that is no letter. The extra byte
            // shows a write past the end, and a letter left unwritten shows up as a mismatch.
            std::vector<unsigned char> made(n + 1, 0xEE);
            testRowLetters(made.data(), s.row, s.column, n);
            for (std::size_t i = 0; i < n; ++i) {
                ASSERT_EQ(made[i], static_cast<unsigned char>(testRowLetter(s.row, s.column, i)))
                    << "row " << s.row << " column " << s.column << " size " << n << " at " << i;
            }
            EXPECT_EQ(made[n], 0xEE) << "row " << s.row << " size " << n;
        }
    }
}
