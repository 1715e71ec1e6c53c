// The fetch cases run both through the test driver's exports and through the Driver Manager:
// block fetches by row and by column with a bind offset, the scroll orientations against
// their rules, SQLGetData in pieces and row errors. Each side fills a FetchApi with its
// functions and opens a statement of a script; the checks here are the same for both.
#pragma once

#include "testrows.h"

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cstring>
#include <string>
#include <vector>

namespace fetchcases {

// Checks the fetch functions of ODBC against rows whose contents follow from the row number, with
// the same code for two callers that differ in the function pointers they put in this table. A
// case names its script or column type, and the caller turns that into a statement and passes both
// to the matching run function. That function executes, binds its buffers, fetches, and compares
// data, lengths, statuses and diagnostics with the case. Buffers are filled with marker values
// first, so a write that is missing or lands outside its bounds shows up. The records are read
// right after the call they belong to, since the next call on the statement replaces them.
struct FetchApi {
    SQLRETURN (*execDirectW)(SQLHSTMT, SQLWCHAR*, SQLINTEGER);
    SQLRETURN (*fetch)(SQLHSTMT);
    SQLRETURN (*fetchScroll)(SQLHSTMT, SQLSMALLINT, SQLLEN);
    SQLRETURN (*extendedFetch)(SQLHSTMT, SQLUSMALLINT, SQLLEN, SQLULEN*, SQLUSMALLINT*);
    SQLRETURN (*getData)(SQLHSTMT, SQLUSMALLINT, SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN*);
    SQLRETURN (*bindCol)(SQLHSTMT, SQLUSMALLINT, SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN*);
    SQLRETURN (*getStmtAttrW)(SQLHSTMT, SQLINTEGER, SQLPOINTER, SQLINTEGER, SQLINTEGER*);
    SQLRETURN (*setDescFieldW)(SQLHDESC, SQLSMALLINT, SQLSMALLINT, SQLPOINTER, SQLINTEGER);
    SQLRETURN (*getDiagRecW)
    (SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLWCHAR*, SQLINTEGER*, SQLWCHAR*, SQLSMALLINT, SQLSMALLINT*);
    SQLRETURN (*getDiagFieldW)(SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLSMALLINT, SQLPOINTER, SQLSMALLINT, SQLSMALLINT*);
};

// One diagnostic record: its SQLSTATE and row number.
struct Diag {
    std::string state;
    SQLLEN row;
    bool operator==(const Diag& o) const { return state == o.state && row == o.row; }
};
// GoogleTest finds this by its name and prints a failed comparison of records as, for example,
// 22003@2.
inline void PrintTo(const Diag& d, std::ostream* os) { *os << d.state << "@" << d.row; }

// Asks for records 1, 2, 3 and so on until a call does not succeed. Reading does not remove
// records, so the list can be read again until another function is called on the statement.
inline std::vector<Diag> diagnostics(const FetchApi& api, SQLHSTMT stmt) {
    std::vector<Diag> out;
    for (SQLSMALLINT i = 1;; ++i) {
        SQLWCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLWCHAR text[512];
        SQLSMALLINT length = 0;
        if (!SQL_SUCCEEDED(api.getDiagRecW(SQL_HANDLE_STMT, stmt, i, state, &native, text, 512, &length))) {
            break;
        }
        Diag d;
        for (int k = 0; k < 5; ++k) {
            // SQLSTATE characters are ASCII, so narrowing the units loses nothing.
            d.state.push_back(char(state[k]));
        }
        // The result of the next call is not checked; if it writes nothing, -99 stays, which is
        // neither a row number nor one of ODBC's special values -1 and -2.
        d.row = -99;
        api.getDiagFieldW(SQL_HANDLE_STMT, stmt, i, SQL_DIAG_ROW_NUMBER, &d.row, 0, nullptr);
        out.push_back(d);
    }
    return out;
}

inline std::string firstState(const FetchApi& api, SQLHSTMT stmt) {
    std::vector<Diag> d = diagnostics(api, stmt);
    return d.empty() ? "" : d[0].state;
}

// The statement owns the descriptor it hands out, so callers use it and do not free it. If the
// call fails, the test is marked failed and the result is null.
inline SQLHDESC descriptorOf(const FetchApi& api, SQLHSTMT stmt, SQLINTEGER attribute) {
    SQLHDESC d = nullptr;
    EXPECT_EQ(api.getStmtAttrW(stmt, attribute, &d, 0, nullptr), SQL_SUCCESS);
    return d;
}

inline SQLRETURN execDirect(const FetchApi& api, SQLHSTMT stmt) {
    // A writable array, because the ODBC prototype takes a non-const pointer.
    SQLWCHAR text[] = {'X', 0};
    return api.execDirectW(stmt, text, SQL_NTS);
}

// The rowset size, the bind type and offset of the ARD, and the IRD's status array and
// rows-fetched pointer.
inline void setRowset(const FetchApi& api, SQLHSTMT stmt, SQLULEN size, SQLLEN bindType, SQLLEN* offset,
                      SQLUSMALLINT* statuses, SQLULEN* fetched) {
    // Everything set here is a header field, hence record number 0. Size and bind type travel as
    // integers inside the pointer argument. The other three are real addresses that the
    // descriptors keep and later fetches use, so the caller's variables must live until the last
    // fetch.
    SQLHDESC ard = descriptorOf(api, stmt, SQL_ATTR_APP_ROW_DESC);
    SQLHDESC ird = descriptorOf(api, stmt, SQL_ATTR_IMP_ROW_DESC);
    ASSERT_EQ(api.setDescFieldW(ard, 0, SQL_DESC_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(size), 0), SQL_SUCCESS);
    ASSERT_EQ(api.setDescFieldW(ard, 0, SQL_DESC_BIND_TYPE, reinterpret_cast<SQLPOINTER>(bindType), 0), SQL_SUCCESS);
    ASSERT_EQ(api.setDescFieldW(ard, 0, SQL_DESC_BIND_OFFSET_PTR, offset, 0), SQL_SUCCESS);
    ASSERT_EQ(api.setDescFieldW(ird, 0, SQL_DESC_ARRAY_STATUS_PTR, statuses, 0), SQL_SUCCESS);
    ASSERT_EQ(api.setDescFieldW(ird, 0, SQL_DESC_ROWS_PROCESSED_PTR, fetched, 0), SQL_SUCCESS);
}

// Builds the expected text of a cell from its row, column and character position, so no expected
// data has to be stored.
inline std::string textOf(std::int64_t row, int column, std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        s.push_back(testRowLetter(row, column, i));
    }
    return s;
}

// ---- block fetches

struct BlockCase {
    const char* name;
    SQLULEN rowset;
    bool byRow;
    // Bytes by which the bound addresses are lowered and which the fetch adds again. With 0 the
    // offset pointer is null.
    SQLLEN offset;
};

// Against 2013 rows, size 1 gives 2013 rowsets, size 7 gives 288 with 4 rows in the last, and size
// 1000 gives 3 with 13 rows in the last.
inline const BlockCase blockCases[] = {
    {"One_ByRow", 1, true, 0},
    {"One_ByColumn", 1, false, 0},
    {"Seven_ByRow", 7, true, 0},
    {"Seven_ByColumn", 7, false, 0},
    {"Thousand_ByRow", 1000, true, 0},
    {"Thousand_ByColumn", 1000, false, 0},
    {"One_ByRowOffset", 1, true, 96},
    {"Seven_ByColumnOffset", 7, false, 64},
    {"Seven_ByRowOffset", 7, true, 32},
    {"Thousand_ByColumnOffset", 1000, false, 128},
    {"Thousand_ByRowOffset", 1000, true, 48},
};

// The rows of the block script: more than two rowsets of the largest size, the last one cut.
constexpr std::int64_t BlockRows = 2013;
// The row count must equal BlockRows, and the column types must keep the order of BlockRow's
// members and of the bindCol calls.
inline const char* blockScript = "rows 2013 integer varchar(12) double timestamp wvarchar(5)";

// In row-wise binding the size of this struct is the step from one row to the next, and each value
// has its length beside it. The text arrays hold one unit more than their columns, for the
// terminator.
struct BlockRow {
    SQLINTEGER id;
    SQLLEN idLength;
    char text[13];
    SQLLEN textLength;
    double number;
    SQLLEN numberLength;
    SQL_TIMESTAMP_STRUCT stamp;
    SQLLEN stampLength;
    SQLWCHAR wide[6];
    SQLLEN wideLength;
};

// Fetches the whole result and checks every row of every rowset, the status array and the
// rows-fetched count; the bytes outside the rowset's rows must stay untouched.
inline void runBlockCase(const FetchApi& api, SQLHSTMT stmt, const BlockCase& c) {
    const std::size_t n = c.rowset;
    // Four spare rows behind the rowset catch a fetch that writes too far.
    const std::size_t slack = 4;
    std::vector<SQLUSMALLINT> statuses(n + slack, 0xEEEE);
    SQLULEN fetched = 12345;
    SQLLEN offset = c.offset;
    // Row-wise: an array of BlockRow; column-wise: one array per column and one of lengths.
    std::vector<unsigned char> memory((n + slack) * sizeof(BlockRow) * 2 + 4096, 0xCD);
    // The two layouts share this memory: rows is used when binding by row, the pointers after it
    // when binding by column.
    unsigned char* base = memory.data();
    BlockRow* rows = reinterpret_cast<BlockRow*>(base);
    SQLINTEGER* ids = reinterpret_cast<SQLINTEGER*>(base);
    char* texts = reinterpret_cast<char*>(ids + n + slack);
    // The text array has an odd step of 13 bytes, so its end is rounded up to a multiple of 8 for
    // the doubles. For a rowset of 1 there are 5 entries: ids end at 20, texts at 85, and the
    // numbers start at 88.
    double* numbers = reinterpret_cast<double*>(base + ((reinterpret_cast<std::uintptr_t>(texts + 13 * (n + slack)) -
                                                         reinterpret_cast<std::uintptr_t>(base) + 7) &
                                                        ~std::uintptr_t(7)));
    SQL_TIMESTAMP_STRUCT* stamps = reinterpret_cast<SQL_TIMESTAMP_STRUCT*>(numbers + n + slack);
    SQLWCHAR* wides = reinterpret_cast<SQLWCHAR*>(stamps + n + slack);
    // One array holds the lengths of the five columns, n + slack entries apiece, so row i of
    // column 5 is at 4 * (n + slack) + i. Its start is rounded up to 8 like that of the doubles.
    SQLLEN* lengths = reinterpret_cast<SQLLEN*>(base + ((reinterpret_cast<std::uintptr_t>(wides + 6 * (n + slack)) -
                                                         reinterpret_cast<std::uintptr_t>(base) + 7) &
                                                        ~std::uintptr_t(7)));
    ASSERT_EQ(execDirect(api, stmt), SQL_SUCCESS);
    // The bound addresses are the rowset's less the offset, which the fetch adds.
    auto at = [&](void* p) { return static_cast<unsigned char*>(p) - c.offset; };
    if (c.byRow) {
        // The bind type is the struct's size, so a fetch writes row i of a column at the bound
        // address plus offset plus i * sizeof(BlockRow). The offset applies to the length pointers
        // as well, so they are lowered in the same way.
        setRowset(api, stmt, c.rowset, SQLLEN(sizeof(BlockRow)), c.offset ? &offset : nullptr, statuses.data(),
                  &fetched);
        ASSERT_EQ(
            api.bindCol(stmt, 1, SQL_C_SLONG, at(&rows[0].id), 0, reinterpret_cast<SQLLEN*>(at(&rows[0].idLength))),
            SQL_SUCCESS);
        ASSERT_EQ(
            api.bindCol(stmt, 2, SQL_C_CHAR, at(rows[0].text), 13, reinterpret_cast<SQLLEN*>(at(&rows[0].textLength))),
            SQL_SUCCESS);
        ASSERT_EQ(api.bindCol(stmt, 3, SQL_C_DOUBLE, at(&rows[0].number), 0,
                              reinterpret_cast<SQLLEN*>(at(&rows[0].numberLength))),
                  SQL_SUCCESS);
        ASSERT_EQ(api.bindCol(stmt, 4, SQL_C_TYPE_TIMESTAMP, at(&rows[0].stamp), 0,
                              reinterpret_cast<SQLLEN*>(at(&rows[0].stampLength))),
                  SQL_SUCCESS);
        // The buffer length of a wide column counts bytes: six units make 12.
        ASSERT_EQ(api.bindCol(stmt, 5, SQL_C_WCHAR, at(rows[0].wide), sizeof rows[0].wide,
                              reinterpret_cast<SQLLEN*>(at(&rows[0].wideLength))),
                  SQL_SUCCESS);
    } else {
        // Here the step is the size of one element: the buffer length for the character columns,
        // 13 and 12 bytes, and the size of the C type for the others, whose buffer length of 0 is
        // ignored.
        setRowset(api, stmt, c.rowset, SQL_BIND_BY_COLUMN, c.offset ? &offset : nullptr, statuses.data(), &fetched);
        SQLLEN* l = lengths;
        const std::size_t m = n + slack;
        ASSERT_EQ(api.bindCol(stmt, 1, SQL_C_SLONG, at(ids), 0, reinterpret_cast<SQLLEN*>(at(l))), SQL_SUCCESS);
        ASSERT_EQ(api.bindCol(stmt, 2, SQL_C_CHAR, at(texts), 13, reinterpret_cast<SQLLEN*>(at(l + m))), SQL_SUCCESS);
        ASSERT_EQ(api.bindCol(stmt, 3, SQL_C_DOUBLE, at(numbers), 0, reinterpret_cast<SQLLEN*>(at(l + 2 * m))),
                  SQL_SUCCESS);
        ASSERT_EQ(api.bindCol(stmt, 4, SQL_C_TYPE_TIMESTAMP, at(stamps), 0, reinterpret_cast<SQLLEN*>(at(l + 3 * m))),
                  SQL_SUCCESS);
        ASSERT_EQ(api.bindCol(stmt, 5, SQL_C_WCHAR, at(wides), 12, reinterpret_cast<SQLLEN*>(at(l + 4 * m))),
                  SQL_SUCCESS);
    }
    std::int64_t first = 1;
    int rowsets = 0;
    for (;;) {
        // Filled again before each fetch, so values left from the previous rowset cannot pass for
        // new ones.
        std::fill(memory.begin(), memory.end(), 0xCD);
        std::fill(statuses.begin(), statuses.end(), 0xEEEE);
        SQLRETURN rc = api.fetch(stmt);
        if (rc == SQL_NO_DATA) {
            break;
        }
        ASSERT_EQ(rc, SQL_SUCCESS) << firstState(api, stmt) << " at rowset " << rowsets;
        ++rowsets;
        // The rowset size or the rows that are left, whichever is smaller: with size 1000 and
        // first at 2001, 2013 - 2001 + 1 = 13.
        std::size_t expected = std::size_t(std::min<std::int64_t>(std::int64_t(n), BlockRows - first + 1));
        ASSERT_EQ(fetched, expected);
        for (std::size_t i = 0; i < n + slack; ++i) {
            // Three zones: fetched rows, the rest of the rowset, and the slack, which keeps its
            // fill value. The last rowset of size 7 has 4 successes, 3 without a row and 4
            // untouched entries.
            SQLUSMALLINT want = i < expected ? SQLUSMALLINT(SQL_ROW_SUCCESS)
                                : i < n      ? SQLUSMALLINT(SQL_ROW_NOROW)
                                             : SQLUSMALLINT(0xEEEE);
            ASSERT_EQ(statuses[i], want) << "status " << i;
        }
        const std::size_t m = n + slack;
        for (std::size_t i = 0; i < m; ++i) {
            const std::int64_t row = first + std::int64_t(i);
            SQL_TIMESTAMP_STRUCT stamp = testRowTimestamp(row);
            std::string text = textOf(row, 2, 12);
            std::u16string wide;
            for (char ch : textOf(row, 5, 5)) {
                wide.push_back(char16_t(ch));
            }
            if (i >= expected) {
                // Beyond the fetched rows nothing is written.
                const SQLINTEGER untouched = SQLINTEGER(0xCDCDCDCD);
                // Four fill bytes of 0xCD read as this integer, so the id shows whether the row
                // was written.
                ASSERT_EQ(c.byRow ? rows[i].id : ids[i], untouched) << "row " << i;
                continue;
            }
            if (c.byRow) {
                const BlockRow& r = rows[i];
                ASSERT_EQ(r.id, testRowInteger(row));
                // Lengths are in bytes and leave out the terminator: 4 for the integer, 12 for the
                // text and 10 for five wide units.
                ASSERT_EQ(r.idLength, 4);
                // The string is built up to the first zero, so a missing terminator would make it
                // differ from the expected text.
                ASSERT_EQ(std::string(r.text), text);
                ASSERT_EQ(r.textLength, 12);
                ASSERT_EQ(r.number, testRowDouble(row));
                // The struct has no padding, six 16-bit fields followed by a 32-bit fraction, so
                // comparing its bytes compares its values.
                ASSERT_EQ(std::memcmp(&r.stamp, &stamp, sizeof stamp), 0) << "row " << row;
                ASSERT_EQ(std::u16string(reinterpret_cast<const char16_t*>(r.wide)), wide);
                ASSERT_EQ(r.wideLength, 10);
            } else {
                ASSERT_EQ(ids[i], testRowInteger(row));
                ASSERT_EQ(lengths[i], 4);
                ASSERT_EQ(std::string(texts + 13 * i), text);
                ASSERT_EQ(lengths[m + i], 12);
                ASSERT_EQ(numbers[i], testRowDouble(row));
                ASSERT_EQ(std::memcmp(&stamps[i], &stamp, sizeof stamp), 0) << "row " << row;
                ASSERT_EQ(std::u16string(reinterpret_cast<const char16_t*>(wides + 6 * i)), wide);
                ASSERT_EQ(lengths[4 * m + i], 10);
            }
        }
        // Moves by the full size even after a short rowset; that one is the last, so the next
        // fetch returns SQL_NO_DATA and first is not used again.
        first += std::int64_t(n);
    }
    // Division rounded up: (2013 + 7 - 1) / 7 is 288, and (2013 + 999) / 1000 is 3.
    EXPECT_EQ(rowsets, int((BlockRows + std::int64_t(n) - 1) / std::int64_t(n)));
    // The loop does not reset this variable, so the 0 was written by the fetch that returned
    // SQL_NO_DATA.
    EXPECT_EQ(fetched, 0u);
    // After the end the cursor stays there.
    EXPECT_EQ(api.fetch(stmt), SQL_NO_DATA);
}

// ---- scrolling

struct ScrollStep {
    SQLSMALLINT orientation;
    // Matters for ABSOLUTE, RELATIVE and BOOKMARK; ODBC ignores it for the other orientations, and
    // the table passes 0 there.
    SQLLEN offset;
};

struct ScrollCase {
    const char* name;
    const char* script; // added to the rows and the cursor type
    SQLULEN rowset;
    std::vector<ScrollStep> steps; // run in order; the last one is checked
    SQLRETURN rc;
    std::string state; // of the first record of the last step ("" none)
    // Rows delivered by the last step, which is less than the rowset size when the result ends
    // inside the rowset.
    SQLULEN fetched;
    std::int64_t start; // the row in the first row of the rowset (0: nothing checked)
    // Compared entry by entry as far as the list goes, so an empty list leaves the statuses
    // unchecked.
    std::vector<SQLUSMALLINT> statuses;
    // A plain SQLFetch afterwards starts at this row (0: not checked, -1: SQL_NO_DATA).
    std::int64_t next;
};

constexpr SQLSMALLINT NEXT = SQL_FETCH_NEXT, FIRST = SQL_FETCH_FIRST, LAST = SQL_FETCH_LAST, PRIOR = SQL_FETCH_PRIOR,
                      ABSOLUTE = SQL_FETCH_ABSOLUTE, RELATIVE = SQL_FETCH_RELATIVE, BOOKMARK = SQL_FETCH_BOOKMARK;
constexpr SQLUSMALLINT OK = SQL_ROW_SUCCESS, NOROW = SQL_ROW_NOROW;

// Unless max-rows cuts it, the result has ten rows, so starting rows can be worked out by hand.
// LAST with a rowset of 3 starts at 10 - 3 + 1 = 8, ABSOLUTE -4 at 10 - 4 + 1 = 7, and NEXT after
// a rowset at 1 starts at 4. The table is built on the first call and shared afterwards.
inline const std::vector<ScrollCase>& scrollCases() {
    // Moving back past row 1 has two outcomes. With a rowset of 5 at row 4, RELATIVE -4 would land
    // on row 0; the distance does not exceed the rowset size, so the rowset starts at row 1 with
    // warning 01S06. RELATIVE -6 goes further than a rowset, so the cursor ends before the start
    // with SQL_NO_DATA. PRIOR from row 3 aims at row -2 and is treated like the first of these.
    static const std::vector<ScrollCase> cases = {
        {"NextFromTheStartIsRowOne", "", 3, {{NEXT, 0}}, SQL_SUCCESS, "", 3, 1, {OK, OK, OK}, 4},
        {"NextStepsByThePreviousRowset", "", 3, {{NEXT, 0}, {NEXT, 0}}, SQL_SUCCESS, "", 3, 4, {OK, OK, OK}, 7},
        {"NextAtTheEndIsCut", "", 3, {{ABSOLUTE, 7}, {NEXT, 0}}, SQL_SUCCESS, "", 1, 10, {OK, NOROW, NOROW}, -1},
        {"NextAfterTheEndIsNoData", "", 3, {{ABSOLUTE, 11}, {NEXT, 0}}, SQL_NO_DATA, "", 0, 0, {}, -1},
        {"FirstAfterScrolling", "", 3, {{ABSOLUTE, 6}, {FIRST, 0}}, SQL_SUCCESS, "", 3, 1, {OK, OK, OK}, 4},
        {"LastIsTheLastRowset", "", 3, {{LAST, 0}}, SQL_SUCCESS, "", 3, 8, {OK, OK, OK}, -1},
        {"LastLargerThanTheResultStartsAtOneWithoutWarning", "", 20, {{LAST, 0}}, SQL_SUCCESS, "", 10, 1, {}, -1},
        {"PriorFromRowOneIsBeforeTheStart", "", 3, {{FIRST, 0}, {PRIOR, 0}}, SQL_NO_DATA, "", 0, 0, {}, 1},
        {"PriorFromRowThreeWarnsAndStartsAtOne",
         "",
         5,
         {{ABSOLUTE, 3}, {PRIOR, 0}},
         SQL_SUCCESS_WITH_INFO,
         "01S06",
         5,
         1,
         {OK, OK, OK, OK, OK},
         6},
        {"PriorFromTheMiddle", "", 3, {{ABSOLUTE, 7}, {PRIOR, 0}}, SQL_SUCCESS, "", 3, 4, {OK, OK, OK}, 7},
        {"PriorAfterTheEndIsTheLastRowset", "", 3, {{ABSOLUTE, 12}, {PRIOR, 0}}, SQL_SUCCESS, "", 3, 8, {}, -1},
        {"AbsoluteZeroIsBeforeTheStart", "", 3, {{ABSOLUTE, 5}, {ABSOLUTE, 0}}, SQL_NO_DATA, "", 0, 0, {}, 1},
        {"AbsolutePositive", "", 3, {{ABSOLUTE, 4}}, SQL_SUCCESS, "", 3, 4, {OK, OK, OK}, 7},
        {"AbsoluteMinusOneIsTheLastRow", "", 3, {{ABSOLUTE, -1}}, SQL_SUCCESS, "", 1, 10, {OK, NOROW, NOROW}, -1},
        {"AbsoluteNegativeFromTheEnd", "", 3, {{ABSOLUTE, -4}}, SQL_SUCCESS, "", 3, 7, {OK, OK, OK}, 10},
        {"AbsoluteBeyondTheStartIsBeforeIt", "", 3, {{ABSOLUTE, 5}, {ABSOLUTE, -11}}, SQL_NO_DATA, "", 0, 0, {}, 1},
        {"AbsoluteBeyondTheEndIsAfterIt", "", 3, {{ABSOLUTE, 11}}, SQL_NO_DATA, "", 0, 0, {}, -1},
        {"RelativeFromTheStart", "", 3, {{RELATIVE, 2}}, SQL_SUCCESS, "", 3, 2, {OK, OK, OK}, 5},
        {"RelativeZeroFromTheStartIsNoData", "", 3, {{RELATIVE, 0}}, SQL_NO_DATA, "", 0, 0, {}, 1},
        {"RelativeForward", "", 3, {{ABSOLUTE, 2}, {RELATIVE, 5}}, SQL_SUCCESS, "", 3, 7, {OK, OK, OK}, 10},
        {"RelativeZeroRefetches", "", 3, {{ABSOLUTE, 2}, {RELATIVE, 0}}, SQL_SUCCESS, "", 3, 2, {OK, OK, OK}, 5},
        {"RelativeBackWarnsAtTheStart",
         "",
         5,
         {{ABSOLUTE, 4}, {RELATIVE, -4}},
         SQL_SUCCESS_WITH_INFO,
         "01S06",
         5,
         1,
         {OK, OK, OK, OK, OK},
         6},
        {"RelativeBackBeyondTheRowsetIsBeforeTheStart",
         "",
         5,
         {{ABSOLUTE, 4}, {RELATIVE, -6}},
         SQL_NO_DATA,
         "",
         0,
         0,
         {},
         1},
        {"RelativeBackAfterTheEnd",
         "",
         3,
         {{ABSOLUTE, 11}, {RELATIVE, -2}},
         SQL_SUCCESS,
         "",
         2,
         9,
         {OK, OK, NOROW},
         -1},
        {"RelativeForwardAfterTheEndIsNoData", "", 3, {{ABSOLUTE, 11}, {RELATIVE, 1}}, SQL_NO_DATA, "", 0, 0, {}, -1},
        {"RelativePastTheEnd", "", 3, {{ABSOLUTE, 5}, {RELATIVE, 20}}, SQL_NO_DATA, "", 0, 0, {}, -1},
        {"BookmarkNeedsUseBookmarks", "", 3, {{BOOKMARK, 0}}, SQL_ERROR, "HY106", 0, 0, {}, 0},
        {"BookmarkNeedsItsPointer", "use-bookmarks", 3, {{BOOKMARK, 0}}, SQL_ERROR, "HY111", 0, 0, {}, 0},
        {"BookmarkWithoutFrameworkBookmarksStaysPut",
         "use-bookmarks\ninfo 167 2 9",
         3,
         {{ABSOLUTE, 4}, {BOOKMARK, 2}},
         SQL_SUCCESS,
         "",
         3,
         4,
         {OK, OK, OK},
         7},
        {"KeysetSmallerThanTheRowset", "cursor-type 1\nkeyset-size 2", 3, {{NEXT, 0}}, SQL_ERROR, "HY107", 0, 0, {}, 0},
        {"ForwardOnlyCannotScroll", "cursor-type 0", 3, {{FIRST, 0}}, SQL_ERROR, "HY106", 0, 0, {}, 0},
        {"MaxRowsEndsTheResult", "max-rows 5", 3, {{ABSOLUTE, 4}}, SQL_SUCCESS, "", 2, 4, {OK, OK, NOROW}, -1},
    };
    return cases;
}

// Ten rows, a static cursor with framework bookmarks (its cursor attributes lack the
// bookmark bit) unless the case says otherwise.
inline std::string scrollScript(const ScrollCase& c) {
    // The case's lines come after the defaults. ForwardOnlyCannotScroll names cursor-type a second
    // time and depends on the later line counting.
    return std::string("rows 10 integer\ncursor-type 3\ninfo 167 2 1\n") + c.script;
}

inline void runScrollCase(const FetchApi& api, SQLHSTMT stmt, const ScrollCase& c) {
    ASSERT_EQ(execDirect(api, stmt), SQL_SUCCESS);
    // One entry more than the rowset, all set to -7, which cannot be a row's value because the ids
    // run from 1 to 10.
    std::vector<SQLINTEGER> ids(c.rowset + 1, -7);
    std::vector<SQLLEN> lengths(c.rowset + 1, 0);
    std::vector<SQLUSMALLINT> statuses(c.rowset + 1, 0xEEEE);
    SQLULEN fetched = 999;
    setRowset(api, stmt, c.rowset, SQL_BIND_BY_COLUMN, nullptr, statuses.data(), &fetched);
    ASSERT_EQ(api.bindCol(stmt, 1, SQL_C_SLONG, ids.data(), 0, lengths.data()), SQL_SUCCESS);
    SQLRETURN rc = SQL_SUCCESS;
    // The earlier steps just place the cursor, and their results are not looked at: ABSOLUTE 11
    // returns SQL_NO_DATA on purpose, to stand after the end. Refilling at each step makes sure
    // that the values checked come from the last one.
    for (const ScrollStep& step : c.steps) {
        std::fill(ids.begin(), ids.end(), -7);
        std::fill(statuses.begin(), statuses.end(), 0xEEEE);
        rc = api.fetchScroll(stmt, step.orientation, step.offset);
    }
    ASSERT_EQ(rc, c.rc) << firstState(api, stmt);
    // Must come before the extra fetch below, which replaces the statement's records.
    EXPECT_EQ(firstState(api, stmt), c.state);
    if (SQL_SUCCEEDED(rc)) {
        EXPECT_EQ(fetched, c.fetched);
        EXPECT_EQ(ids[0], c.start);
        for (std::size_t i = 0; i < c.fetched; ++i) {
            EXPECT_EQ(ids[i], c.start + std::int64_t(i)) << "row " << i;
        }
        for (std::size_t i = 0; i < c.statuses.size(); ++i) {
            EXPECT_EQ(statuses[i], c.statuses[i]) << "status " << i;
        }
    } else if (rc == SQL_NO_DATA) {
        // A fetch without data still sets the count to 0 but leaves the bound buffers alone.
        EXPECT_EQ(fetched, 0u);
        EXPECT_EQ(ids[0], -7);
    }
    // One more step shows where the cursor really stands, which a return code of SQL_NO_DATA does
    // not tell: before the start the next row is 1, after the end there is none.
    if (c.next) {
        std::fill(ids.begin(), ids.end(), -7);
        SQLRETURN after = api.fetchScroll(stmt, SQL_FETCH_NEXT, 0);
        if (c.next < 0) {
            EXPECT_EQ(after, SQL_NO_DATA);
        } else {
            ASSERT_TRUE(SQL_SUCCEEDED(after)) << firstState(api, stmt);
            EXPECT_EQ(ids[0], c.next);
        }
    }
}

// ---- SQLGetData in pieces

struct PieceCase {
    const char* name;
    const char* column; // the type of the one column
    // May differ from the column's own type, so that conversions between narrow, wide and
    // hexadecimal text are also read in pieces.
    SQLSMALLINT cType;
    SQLLEN bufferLength;
};

// Pieces of 1, 2 and 99 bytes of data: the buffer adds the terminator of the character types.
inline const PieceCase pieceCases[] = {
    {"Char1", "varchar(250)", SQL_C_CHAR, 1 + 1},
    {"Char2", "varchar(250)", SQL_C_CHAR, 2 + 1},
    {"Char99", "varchar(250)", SQL_C_CHAR, 99 + 1},
    {"Wide2", "wvarchar(125)", SQL_C_WCHAR, 2 + 2},
    {"Wide99", "wvarchar(125)", SQL_C_WCHAR, 99 + 2},
    {"WideToNarrow2", "wvarchar(125)", SQL_C_CHAR, 2 + 1},
    {"NarrowToWide99", "varchar(250)", SQL_C_WCHAR, 99 + 2},
    {"Binary1", "varbinary(250)", SQL_C_BINARY, 1},
    {"Binary2", "varbinary(250)", SQL_C_BINARY, 2},
    {"Binary99", "varbinary(250)", SQL_C_BINARY, 99},
    {"BinaryAsHex2", "varbinary(250)", SQL_C_CHAR, 2 + 1},
    {"LongText99", "longvarchar(1000)", SQL_C_CHAR, 99 + 1},
};

// What the whole value reads as in the C type, in bytes without a terminator.
inline std::string wholeValue(const PieceCase& c, std::int64_t row) {
    std::string column = c.column;
    // stoul stops at the closing parenthesis, so "varchar(250)" gives 250. The column type must
    // carry a length.
    std::size_t size = std::stoul(column.substr(column.find('(') + 1));
    std::string out;
    if (column.rfind("varbinary", 0) == 0) {
        for (std::size_t i = 0; i < size; ++i) {
            unsigned char b = testRowByte(row, 1, i);
            if (c.cType == SQL_C_CHAR) {
                static const char hex[] = "0123456789ABCDEF";
                // As text, a byte becomes two digits with the high half first: 0x3F reads "3F",
                // and 250 bytes give 500 characters.
                out.push_back(hex[b >> 4]);
                out.push_back(hex[b & 15]);
            } else {
                out.push_back(char(b));
            }
        }
        return out;
    }
    for (std::size_t i = 0; i < size; ++i) {
        out.push_back(testRowLetter(row, 1, i));
        if (c.cType == SQL_C_WCHAR) {
            // The letter followed by a zero byte is one UTF-16 unit in little-endian order, so
            // wvarchar(125) gives 250 bytes.
            out.push_back('\0');
        }
    }
    return out;
}

inline void runPieceCase(const FetchApi& api, SQLHSTMT stmt, const PieceCase& c) {
    ASSERT_EQ(execDirect(api, stmt), SQL_SUCCESS);
    // Two fetches put the cursor on row 2, the row wholeValue is asked for below. No column is
    // bound, so the data comes through getData alone.
    ASSERT_EQ(api.fetch(stmt), SQL_SUCCESS);
    ASSERT_EQ(api.fetch(stmt), SQL_SUCCESS);
    const std::string whole = wholeValue(c, 2);
    const std::size_t terminator = c.cType == SQL_C_CHAR ? 1 : c.cType == SQL_C_WCHAR ? 2 : 0;
    // Wide text goes out in whole UTF-16 units.
    std::size_t room = std::size_t(c.bufferLength) - terminator;
    if (c.cType == SQL_C_WCHAR) {
        // Wide99 has 101 bytes of buffer; less the terminator that leaves 99, and 98 once the half
        // unit is dropped, which is 49 characters a call.
        room &= ~std::size_t(1);
    }
    std::string read;
    const std::size_t guard = 8;
    for (int call = 0;; ++call) {
        // Ends a loop in which the driver hands out nothing new. The smallest pieces need 250
        // calls for the data and one more for SQL_NO_DATA.
        ASSERT_LT(call, 1000) << "no progress";
        // The driver is told bufferLength, not the vector's full size, so the 8 extra bytes must
        // keep their fill value.
        std::vector<unsigned char> buffer(std::size_t(c.bufferLength) + guard, 0xCD);
        SQLLEN length = -77;
        SQLRETURN rc = api.getData(stmt, 1, c.cType, buffer.data(), c.bufferLength, &length);
        // Counts from what earlier calls delivered, since this call's piece has not been appended
        // yet.
        const std::size_t left = whole.size() - read.size();
        if (left == 0) {
            ASSERT_EQ(rc, SQL_NO_DATA);
            EXPECT_EQ(length, 0);
            break;
        }
        // Each call reports what is left, and hands out as much of it as fits.
        ASSERT_EQ(length, SQLLEN(left)) << "call " << call;
        // Char99 reads 250 bytes as 99, 99 and 52, with reported lengths 250, 151 and 52. A
        // remainder that fits exactly is a plain success without a warning, and the call after it
        // finds nothing left.
        const std::size_t piece = left > room ? room : left;
        ASSERT_EQ(rc, left > room ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS) << "call " << call;
        if (rc == SQL_SUCCESS_WITH_INFO) {
            EXPECT_EQ(firstState(api, stmt), "01004");
        }
        read.append(reinterpret_cast<const char*>(buffer.data()), piece);
        // The terminator directly follows the piece, not the end of the buffer: in the last call
        // of Char99 it is byte 52.
        for (std::size_t k = 0; k < terminator; ++k) {
            ASSERT_EQ(buffer[piece + k], 0) << "terminator, call " << call;
        }
        for (std::size_t k = std::size_t(c.bufferLength); k < buffer.size(); ++k) {
            ASSERT_EQ(buffer[k], 0xCD) << "guard, call " << call;
        }
    }
    EXPECT_EQ(read, whole);
}

// ---- row errors

struct RowErrorCase {
    const char* name;
    const char* script;
    // Chooses SQLExtendedFetch instead of SQLFetch; the two report row errors differently, as the
    // cases show.
    bool extended;
    SQLRETURN rc;
    std::vector<SQLUSMALLINT> statuses;
    std::vector<Diag> records; // in reporting order; empty: not checked
};

// In the status lists 0 is SQL_ROW_SUCCESS and 5 is SQL_ROW_ERROR. The first number after
// row-error is the failing row, as the records' row numbers show. SQLFetch fails as a whole when
// all three rows fail, while SQLExtendedFetch with the same kind of data error still returns
// SQL_SUCCESS_WITH_INFO and adds a 01S01 record per row, placed before the errors.
inline const RowErrorCase rowErrorCases[] = {
    // Only warnings remain when another row of the rowset succeeded.
    {"MiddleRowFails", "row-error 2 1 34", false, SQL_SUCCESS_WITH_INFO, {0, 5, 0}, {{"22003", 2}}},
    {"EveryRowFailsKeepsOneError",
     "row-error 1 1 34\nrow-error 2 1 41\nrow-error 3 1 34",
     false,
     SQL_ERROR,
     {5, 5, 5},
     {{"22003", 1}, {"22018", 2}, {"22003", 3}}},
    {"ExtendedFetchMarksTheRow",
     "row-error 2 1 60",
     true,
     SQL_SUCCESS_WITH_INFO,
     {0, 5, 0},
     {{"01S01", 2}, {"HY000", 2}}},
    // Data errors of SQLExtendedFetch are warnings, and a row that had only those counts.
    {"ExtendedFetchDataErrorsAreWarnings",
     "row-error 1 1 34\nrow-error 2 1 34\nrow-error 3 1 34",
     true,
     SQL_SUCCESS_WITH_INFO,
     {5, 5, 5},
     {{"01S01", 1}, {"01S01", 2}, {"01S01", 3}, {"22003", 1}, {"22003", 2}, {"22003", 3}}},
    {"ExtendedFetchOtherErrorsOfEveryRowFail",
     "row-error 1 1 60\nrow-error 2 1 60\nrow-error 3 1 60",
     true,
     SQL_ERROR,
     {5, 5, 5},
     {}},
};

inline std::string rowErrorScript(const RowErrorCase& c) {
    // The script sets the rowset size because SQLExtendedFetch takes it from its own statement
    // attribute and not from the descriptor field that setRowset writes.
    return std::string("rows 3 integer\ncursor-type 3\nrowset-size 3\n") + c.script;
}

inline void runRowErrorCase(const FetchApi& api, SQLHSTMT stmt, const RowErrorCase& c) {
    ASSERT_EQ(execDirect(api, stmt), SQL_SUCCESS);
    SQLINTEGER ids[3] = {};
    SQLLEN lengths[3] = {};
    std::vector<SQLUSMALLINT> statuses(3, 0xEEEE);
    SQLULEN fetched = 99;
    SQLRETURN rc;
    // SQLExtendedFetch receives its count and status array as arguments, so this branch does not
    // call setRowset.
    if (c.extended) {
        ASSERT_EQ(api.bindCol(stmt, 1, SQL_C_SLONG, ids, 0, lengths), SQL_SUCCESS);
        rc = api.extendedFetch(stmt, SQL_FETCH_NEXT, 0, &fetched, statuses.data());
    } else {
        setRowset(api, stmt, 3, SQL_BIND_BY_COLUMN, nullptr, statuses.data(), &fetched);
        ASSERT_EQ(api.bindCol(stmt, 1, SQL_C_SLONG, ids, 0, lengths), SQL_SUCCESS);
        rc = api.fetch(stmt);
    }
    ASSERT_EQ(rc, c.rc) << firstState(api, stmt);
    EXPECT_EQ(statuses, c.statuses);
    // A row that failed still counts as fetched, so the count is 3 in each case, even when the
    // call returns SQL_ERROR.
    EXPECT_EQ(fetched, 3u);
    std::vector<Diag> records = diagnostics(api, stmt);
    if (!c.records.empty()) {
        EXPECT_EQ(records, c.records);
    }
    // An error in another row must not keep the first row's value from being delivered.
    if (c.statuses[0] == SQL_ROW_SUCCESS) {
        EXPECT_EQ(ids[0], 1);
    }
}

} // namespace fetchcases
