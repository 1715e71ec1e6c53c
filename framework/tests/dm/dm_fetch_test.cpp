// Fetching from the test driver's scripted rows through the unixODBC Driver Manager: the same
// block, scroll, piece and row-error cases as through the exports.
#include "dmfixture.h"
#include "fetchcases.h"
#include "testdrv.h"

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace fetchcases;

namespace {

// Runs shared fetch cases against the Driver Manager's functions. SetUp fills a table of function
// pointers, open writes the script of a case and connects, and a shared runner then makes its
// calls through the table on stmt. Four parameterized classes cover blocks, scrolling, pieces and
// row errors, and the scroll test changes the expected result where the Driver Manager answers
// itself.
class DmFetch : public DmFixture {
protected:
    void SetUp() override {
        // The names resolve to the functions linked into this test program. Calls with text use
        // the wide forms, as the table asks for them.
        api.execDirectW = SQLExecDirectW;
        api.fetch = SQLFetch;
        api.fetchScroll = SQLFetchScroll;
        api.extendedFetch = SQLExtendedFetch;
        api.getData = SQLGetData;
        api.bindCol = SQLBindCol;
        api.getStmtAttrW = SQLGetStmtAttrW;
        api.setDescFieldW = SQLSetDescFieldW;
        api.getDiagRecW = SQLGetDiagRecW;
        api.getDiagFieldW = SQLGetDiagFieldW;
    }
    void open(const std::string& script) {
        writeScript("fetch", script);
        ASSERT_NO_FATAL_FAILURE(connect());
    }
    // The empty braces set the pointers to null until SetUp fills them.
    FetchApi api{};
};

class DmBlocks : public DmFetch, public ::testing::WithParamInterface<BlockCase> {};
TEST_P(DmBlocks, EveryRowOfEveryRowsetLandsInItsBuffers) {
    open(blockScript);
    runBlockCase(api, stmt, GetParam());
}
INSTANTIATE_TEST_SUITE_P(Cases, DmBlocks, ::testing::ValuesIn(blockCases),
                         [](const auto& info) { return std::string(info.param.name); });

class DmScroll : public DmFetch, public ::testing::WithParamInterface<ScrollCase> {};
TEST_P(DmScroll, TheRowsetStartFollowsTheRules) {
    const ScrollCase& c = GetParam();
    open(scrollScript(c));
    // The last step decides which way the case goes, so a case needs at least one step; back on an
    // empty list is undefined.
    if (c.steps.back().orientation != SQL_FETCH_BOOKMARK) {
        runScrollCase(api, stmt, c);
        return;
    }
    // The Driver Manager keeps its own SQL_ATTR_USE_BOOKMARKS, which the script cannot set,
    // and refuses a bookmark fetch itself while it is off.
    ScrollCase refused = c;
    refused.rc = SQL_ERROR;
    refused.state = "HY106";
    refused.next = 0;
    runScrollCase(api, stmt, refused);
}
INSTANTIATE_TEST_SUITE_P(Cases, DmScroll, ::testing::ValuesIn(scrollCases()),
                         [](const auto& info) { return std::string(info.param.name); });

class DmPieces : public DmFetch, public ::testing::WithParamInterface<PieceCase> {};
TEST_P(DmPieces, EachPieceGoesOnWhereTheLastStopped) {
    // The case supplies the column description, which completes a result of three rows.
    open(std::string("rows 3 ") + GetParam().column);
    runPieceCase(api, stmt, GetParam());
}
INSTANTIATE_TEST_SUITE_P(Cases, DmPieces, ::testing::ValuesIn(pieceCases),
                         [](const auto& info) { return std::string(info.param.name); });

class DmRowErrors : public DmFetch, public ::testing::WithParamInterface<RowErrorCase> {};
TEST_P(DmRowErrors, StatusesAndRecords) {
    // The script is derived from the same case that the runner checks, so the scripted errors and
    // the expected statuses stay together.
    open(rowErrorScript(GetParam()));
    runRowErrorCase(api, stmt, GetParam());
}
INSTANTIATE_TEST_SUITE_P(Cases, DmRowErrors, ::testing::ValuesIn(rowErrorCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
