// Fetching: the block cursor behind SQLFetch, SQLFetchScroll and SQLExtendedFetch, the
// transfer of bound columns, row statuses, framework bookmarks, SQLGetData in pieces and the
// counting of a result's rows by probing.
//
// The per-row road (row source, bound columns, conversion) allocates nothing: the bound
// pointers are moved in place and put back, the statuses live in the IRD's buffer, which
// grows only when a larger rowset is asked for, and the conversion context is made once per
// result.
#include "basedsc.h"
#include "basestmt.h"

#include "baseconn.h"
#include "baseenv.h"

#include <cstdint>
#include <limits>
#include <new>

// The three fetch entries differ in where they take the rowset size, row counter and status array
// from, and they meet in fetchRowset, which checks the bindings, finds the first row, plans the
// bound columns and then fetches and transfers row by row. Rows and values come from overridable
// hooks (fetchRow, fetchRandomRowStatus, getData). The position is shared state: rowsetStart is 0
// before the first row, -1 past the last and otherwise the 1-based number of the rowset's first
// row, while rowInRowset is a 0-based index into it. sqlGetData relies on the position and
// statuses a fetch has left, so a fetch has to come first. A pending driver call is marked by
// Reentry in flagsB, and fetchRowset then parks its progress as resume points.
ZU_IDENT("basefetch.cpp", "1.1", "2027-01-19");

namespace {

// Row numbers are held in 64 bits here but end at 2147483647: fetchRowAt reports any row beyond
// that as absent, and countResultRows returns it as the largest count.
constexpr std::int64_t LastRowNumber = std::numeric_limits<std::int32_t>::max();
// Messages of the fetch.
enum : std::uint16_t { MsgBoundBeyondColumns = 6033, MsgForwardOnly = 6064 };
// WORKAROUNDS bit: decimals and floats read as text lose the trailing zeros of their fraction.
constexpr std::uint32_t TrimFractionZeros = 0x10000u;

// The rows the counter probes first: powers of two, then the largest row number twice.
constexpr std::int64_t probeTable[33] = {1,
                                         2,
                                         4,
                                         8,
                                         16,
                                         32,
                                         64,
                                         128,
                                         256,
                                         512,
                                         1024,
                                         2048,
                                         4096,
                                         8192,
                                         16384,
                                         32768,
                                         65536,
                                         131072,
                                         262144,
                                         524288,
                                         1048576,
                                         2097152,
                                         4194304,
                                         8388608,
                                         16777216,
                                         33554432,
                                         67108864,
                                         134217728,
                                         268435456,
                                         536870912,
                                         1073741824,
                                         LastRowNumber,
                                         LastRowNumber};

bool isVariableLengthSqlType(SQLSMALLINT type) {
    switch (type) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR:
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR:
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
        return true;
    default:
        return false;
    }
}

// The order of the tests matters: an error outranks a pending call, and a pending call outranks
// the end of the data. fetchRowset returns 0 when it suspends, so only the pending bits tell that
// case from a finished rowset.
SQLRETURN fetchResult(int failed, bool noData, std::uint32_t pending) {
    if (failed) {
        return SQL_ERROR;
    }
    if (pending) {
        return SQL_STILL_EXECUTING;
    }
    return noData ? SQL_NO_DATA : SQL_SUCCESS;
}

} // namespace

// ---------------------------------------------------------------- entries

SQLRETURN BaseStatement::fetch() {
    BaseStatementCall call(*this, ApiFetch);
    if (!call.ok()) {
        return call.finish(SQL_ERROR);
    }
    bool noData = false;
    // An array size of 0 counts as a rowset of one row, so fetchRowset is not handed an empty
    // rowset from here.
    SQLULEN size = currentARD->arraySize ? currentARD->arraySize : 1;
    int failed = fetchRowset(SQL_FETCH_NEXT, 0, size, FetchCaller::Fetch, ird->rowsProcessedPtr, &noData);
    return call.finish(fetchResult(failed, noData, flagsB & Reentry));
}

SQLRETURN BaseStatement::fetchScroll(SQLSMALLINT orientation, SQLLEN offset) {
    BaseStatementCall call(*this, ApiFetchScroll);
    if (!call.ok()) {
        return call.finish(SQL_ERROR);
    }
    bool noData = false;
    SQLULEN size = currentARD->arraySize ? currentARD->arraySize : 1;
    int failed = fetchRowset(orientation, offset, size, FetchCaller::FetchScroll, ird->rowsProcessedPtr, &noData);
    return call.finish(fetchResult(failed, noData, flagsB & Reentry));
}

SQLRETURN BaseStatement::extendedFetch(SQLUSMALLINT orientation, SQLLEN offset, SQLULEN* rowCount,
                                       SQLUSMALLINT* rowStatus) {
    BaseStatementCall call(*this, ApiExtendedFetch);
    if (!call.ok()) {
        return call.finish(SQL_ERROR);
    }
    // While this flag is set, setRowStatus writes to the caller's array instead of the
    // descriptor's. It is set before the fetch because releasing a locked row inside fetchRowset
    // can already report a status, and it is cleared before the call finishes.
    flagsB |= ExtendedFetchRunning;
    extendedStatusArray = rowStatus;
    bool noData = false;
    // The rowset size comes from the statement attribute here, not from the array size of the ARD
    // that the other two entries use.
    SQLULEN size = attributes.rowsetSize ? attributes.rowsetSize : 1;
    int failed = fetchRowset(SQLSMALLINT(orientation), offset, size, FetchCaller::ExtendedFetch, rowCount, &noData);
    flagsB &= ~std::uint32_t(ExtendedFetchRunning);
    return call.finish(fetchResult(failed, noData, flagsB & Reentry));
}

// ---------------------------------------------------------------- the block fetch

std::uint32_t BaseStatement::cursorCapabilities() const {
    switch (attributes.cursorType) {
    case SQL_CURSOR_KEYSET_DRIVEN:
        return connection->keysetCursorCapabilities;
    case SQL_CURSOR_DYNAMIC:
        return connection->dynamicCursorCapabilities;
    case SQL_CURSOR_STATIC:
        return connection->staticCursorCapabilities;
    default:
        return connection->forwardOnlyCursorCapabilities;
    }
}

// Puts the cursor back before the first row. A row count, SQLGetData progress or conversion
// context left over from the previous result would otherwise be applied to the next one.
void BaseStatement::resetFetchPosition() {
    rowsetStart = 0;
    rowInRowset = 0;
    previousRowsetSize = 0;
    lastColumnRead = 0;
    lastCTypeRead = 0;
    lockedRow = 0;
    cachedRowCount = UnknownRowCount;
    flagsB &= ~(std::uint32_t(GetDataColumnDone) | std::uint32_t(ResultEnded));
    piece.reset();
    // The next call of conversionContext rebuilds the context and drops the settled SQLGetData
    // plans, which hold for one context only.
    cvtContextMade = false;
    if (ird) {
        ird->rowStatusCount = 0;
    }
}

// Builds the context on first use and hands out the same object afterwards. A connection setting
// changed in between is not picked up until cvtContextMade is cleared, as resetFetchPosition does.
const BaseCvtContext& BaseStatement::conversionContext() {
    if (!cvtContextMade) {
        // What SQLGetData settled holds for the context it was settled under only.
        getDataPlans.clear();
        BaseCvtContext& c = cvtContext;
        c = BaseCvtContext{};
        // A connection code page of 0 means none was set, and the text then counts as UTF-8; the
        // wide one on the next line falls back to little-endian UTF-16 in the same way.
        c.appCodePage = connection->codePage ? std::int32_t(connection->codePage) : BaseEncodingUtf8;
        c.wideCodePage = connection->utf16CodePage ? std::int32_t(connection->utf16CodePage) : BaseEncodingUtf16LE;
        c.pool = &connection->converterPool;
        c.odbc2 = connection->environment && connection->environment->odbc2;
        c.narrowApplication = connection->ansiApplication != 0;
        c.usePositiveScale = connection->usePositiveScale ? 1 : 0;
        c.settings.allowHH24 = connection->allowHH24 != 0;
        c.settings.roundingMode = connection->roundingMode;
        c.settings.doubleToStringPrecision = connection->doubleToStringPrecision;
        c.settings.timestampTruncationBehavior = int(connection->timestampTruncation);
        c.trimFractionZeros = (connection->workarounds & TrimFractionZeros) != 0;
        cvtContextMade = true;
    }
    return cvtContext;
}

// Turns an orientation into the 1-based number of the rowset's first row. It returns 1 after
// posting an error. When it sets noData it leaves start unwritten, so the caller has to test
// noData first. The row count is asked for only where the position is measured from the end of the
// result.
int BaseStatement::computeRowsetStart(SQLSMALLINT orientation, SQLLEN offset, SQLULEN rowsetSize, FetchCaller caller,
                                      std::int64_t* start, bool* noData) {
    const std::int64_t current = rowsetStart;
    const std::int64_t rows = std::int64_t(rowsetSize);
    std::int64_t o = offset;
    std::int64_t s = current;
    std::uint32_t count = 0;
    // Counting can be costly, since countResultRows probes the result row by row, so each
    // orientation calls this only when it needs the end.
    auto rowCount = [&](std::int64_t* n) {
        if (getResultRowCount(&count)) {
            return 1;
        }
        *n = std::int64_t(count);
        return 0;
    };
    // RELATIVE's rule; also the road of NEXT and PRIOR.
    auto relative = [&](std::int64_t by) {
        o = by;
        // From before the first row only a forward step reaches data: by = 3 gives row 3, while 0
        // or a negative step finds nothing.
        if (current == 0) {
            if (by < 1) {
                *noData = true;
            }
            s = by;
            return 0;
        }
        // From past the last row only a backward step reaches data. With 100 rows and by = -10 the
        // start is 100 - 10 + 1 = 91. A step of 0 or more leaves rowsetStart at -1.
        if (current == -1) {
            if (by >= 0) {
                *noData = true;
                return 0;
            }
            std::int64_t n = 0;
            if (rowCount(&n)) {
                return 1;
            }
            s = n + by + 1;
            return 0;
        }
        s = current + by;
        return 0;
    };
    // Tells whether a start of 0 or less is to be corrected by the block after the switch. The
    // cases that clear it pass their start on as it is, and fetchRowAt then finds no row for a
    // number below 1.
    bool ruled = true;
    switch (orientation) {
    case SQL_FETCH_NEXT:
        // The first NEXT starts at row 1. Later ones step by the size of the previous rowset, not
        // of the new one: after rows 11 to 20 the next start is 21 even if only 5 rows are now
        // asked for.
        if (current == 0) {
            s = 1;
        } else if (relative(std::int64_t(previousRowsetSize))) {
            return 1;
        }
        break;
    case SQL_FETCH_FIRST:
        s = 1;
        ruled = false;
        break;
    case SQL_FETCH_LAST: {
        std::int64_t n = 0;
        if (rowCount(&n)) {
            return 1;
        }
        // The last full rowset: 95 rows with a rowset of 10 start at 86. With fewer rows than the
        // rowset holds the result is 0 or negative and becomes 1 further down, without a warning
        // for this orientation.
        s = n - rows + 1;
        break;
    }
    case SQL_FETCH_PRIOR:
        // Going back from past the end gives the last rowset, not the one before it. From any
        // other position PRIOR steps back by the new rowset size.
        if (current == -1) {
            std::int64_t n = 0;
            if (rowCount(&n)) {
                return 1;
            }
            s = n - rows + 1;
        } else if (relative(-rows)) {
            return 1;
        }
        break;
    case SQL_FETCH_ABSOLUTE:
        // Absolute row 0 is the place before the first row: nothing is fetched, and rowsetStart
        // becomes 0 below, so that a following NEXT starts at row 1.
        if (o == 0) {
            s = 0;
            *noData = true;
        } else if (o > 0) {
            s = o;
            ruled = false;
        } else {
            std::int64_t n = 0;
            if (rowCount(&n)) {
                return 1;
            }
            // A negative offset counts from the end: with 20 rows, -1 is row 20 and -5 is row 16.
            s = n + o + 1;
        }
        break;
    case SQL_FETCH_RELATIVE:
        if (relative(o)) {
            return 1;
        }
        break;
    case SQL_FETCH_BOOKMARK: {
        ruled = false;
        if (attributes.useBookmarks == SQL_UB_OFF) {
            postSqlStateError(ZuSqlStateIndex::SHY106);
            return 1;
        }
        // Without framework bookmarks the start is left where it was; the orientation and offset
        // have already been handed to positionForFetch by then.
        if (!(cursorCapabilities() & FrameworkBookmarks)) {
            s = current;
            break;
        }
        std::int64_t bookmark = 0;
        // SQLFetchScroll passes the bookmark through the statement attribute and an extra offset
        // as its argument. SQLExtendedFetch passes the bookmark itself as the offset, so bookmark
        // stays 0 there and the sum is still right.
        if (caller == FetchCaller::FetchScroll) {
            if (!attributes.fetchBookmarkPtr) {
                postSqlStateError(ZuSqlStateIndex::SHY111);
                return 1;
            }
            SQLINTEGER value = 0;
            // A framework bookmark is a 32-bit row number, so exactly four bytes are read. The
            // copy avoids asking for any alignment of the application's buffer.
            copyBytes(&value, attributes.fetchBookmarkPtr, sizeof value);
            bookmark = value;
        }
        s = bookmark + o;
        if (s == 0) {
            *noData = true;
        }
        break;
    }
    default:
        s = current;
        ruled = false;
        break;
    }
    if (*noData) {
        // Only a start of 0 moves the cursor before the first row. In the other cases without data
        // the position stays, for instance past the end after another NEXT.
        if (s == 0) {
            rowsetStart = 0;
        }
        return 0;
    }
    if (ruled && s <= 0) {
        // A start before row 1 is either off the result or a rowset cut at its beginning. With a
        // rowset of 10 and the cursor at row 3, RELATIVE -12 goes back further than a whole rowset
        // and finds no data, while RELATIVE -5 is moved to row 1 with warning 01S06. PRIOR from
        // row 1 finds no data; PRIOR from row 5 gives row 1 with the warning.
        bool before = (orientation == SQL_FETCH_PRIOR && current == 1) ||
                      (orientation == SQL_FETCH_RELATIVE && -o > rows) || (orientation == SQL_FETCH_ABSOLUTE && o < 0);
        if (before) {
            rowsetStart = 0;
            *noData = true;
            return 0;
        }
        s = 1;
        if (orientation != SQL_FETCH_LAST) {
            postSqlStateWarning(ZuSqlStateIndex::S01S06);
        }
    }
    *start = s;
    return 0;
}

// Fetches one rowset and returns 0 or 1, with noData telling that no row was found. A return of 0
// with Reentry set means that a driver call is pending; the repeated call enters here again, skips
// the checks and the positioning, and goes on with the same row.
int BaseStatement::fetchRowset(SQLSMALLINT orientation, SQLLEN offset, SQLULEN rowsetSize, FetchCaller caller,
                               SQLULEN* rowsFetched, bool* noData) {
    *noData = false;
    // A resumed fetch goes on with the row whose fetch was pending, in the rowset it had.
    const bool resumed = (flagsB & Reentry) != 0;
    constexpr std::size_t NoPosition = ~std::size_t(0);
    std::size_t resumedBefore = NoPosition, resumedKept = 0, resumedAny = 0, resumedFirst = 0;
    if (resumed) {
        // The resume points come off in the reverse of the order in which the suspended call
        // pushed them. Whoever changes one side has to change the other. The row counter is taken
        // from there too, so the one passed with the repeated call is ignored.
        rowsFetched = reinterpret_cast<SQLULEN*>(popResumePoint());
        resumedBefore = popResumePoint();
        resumedKept = popResumePoint();
        resumedAny = popResumePoint();
        resumedFirst = popResumePoint();
        // Cleared before the driver is called again, so that finding it set later in this call
        // means that a call is pending anew.
        flagsB &= ~std::uint32_t(Reentry);
    }
    // A resumed fetch skips this, as its bindings were accepted when the rowset began.
    if (!resumed && checkBoundColumns(rowsetSize)) {
        return 1;
    }
    auto noRows = [&] {
        *noData = true;
        if (rowsFetched) {
            *rowsFetched = 0;
        }
        return 0;
    };
    // SQLFetch past the end answers at once, without touching statuses or driver. SQLFetchScroll
    // has to go on, because from there it can still move backwards.
    if (!resumed && caller == FetchCaller::Fetch && rowsetStart == -1) {
        return noRows();
    }
    const bool forwardOnly = attributes.cursorType == SQL_CURSOR_FORWARD_ONLY;
    // The statuses of a rowset are counted in 32 bits.
    if (rowsetSize > std::numeric_limits<std::uint32_t>::max() / 2 ||
        (attributes.cursorType == SQL_CURSOR_KEYSET_DRIVEN && attributes.keysetSize > 0 &&
         attributes.keysetSize < rowsetSize)) {
        postSqlStateError(ZuSqlStateIndex::SHY107);
        return 1;
    }
    // A forward-only cursor reads its rows in sequence through fetchNextRow, which takes no row
    // number, so nothing but NEXT can be served.
    if (orientation != SQL_FETCH_NEXT && forwardOnly) {
        postErrorMessage(ZuSqlStateIndex::SHY106, MsgForwardOnly);
        return 1;
    }
    const auto rows = std::uint32_t(rowsetSize);
    // The row locked by the previous fetch is flushed before the statuses are made ready for the
    // new rowset, because releasePendingRow decides by the old row's status whether there is
    // anything to flush.
    if (!resumed && lockedRow && ird->rowStatus && releasePendingRow()) {
        return 1;
    }
    if (!resumed && (ird->prepareRowStatus(rows, false) || positionForFetch(orientation, offset))) {
        return 1;
    }
    std::int64_t start = rowsetStart;
    if (!resumed && computeRowsetStart(orientation, offset, rowsetSize, caller, &start, noData)) {
        return 1;
    }
    if (*noData) {
        return noRows();
    }
    // From here on the new position counts. The returns above leave previousRowsetSize alone, so a
    // refused fetch does not change how far the next NEXT steps.
    previousRowsetSize = rowsetSize;
    rowsetStart = start;

    // A workaround lets columns be bound beyond those of the result; they are left out of the plan
    // here.
    const std::uint16_t n = highestBoundColumn < resultColumnCount ? highestBoundColumn : resultColumnCount;
    // With retrieval switched off the rows are still fetched and get their statuses, but no bound
    // buffer is written and the bind offset is not read.
    const bool retrieve = (attributes.flags & BaseStmtAttributes::RetrieveData);
    const SQLLEN bindOffset = retrieve && currentARD->bindOffsetPtr ? *currentARD->bindOffsetPtr : 0;
    // The bind type is 0 for column-wise binding and otherwise the size of the application's row
    // structure; the step functions receive it as it is.
    const SQLLEN rowSize = currentARD->bindType;
    const bool odbc2 = connection->environment && connection->environment->odbc2;
    // Only a single-row rowset is locked, as lockedRow can remember one row.
    const bool lock = rows == 1 && attributes.concurrency == SQL_CONCUR_LOCK;
    if (planBoundColumns(n)) {
        return 1;
    }
    // Works on the descriptor records themselves: a step moves the pointers that the application
    // bound. That is why each way out after a move has to restore them.
    auto eachBound = [&](auto&& f) {
        for (BoundColumn& b : boundPlan) {
            BaseBoundBuffer buffer(*b.record);
            f(buffer);
        }
    };
    if (bindOffset) {
        eachBound([&](BaseBoundBuffer& b) { b.applyOffset(bindOffset); });
    }
    // Tells whether the original pointers have been put aside. The first move has to save them,
    // through the offset or stepRowSaved; later moves use the plain stepRow, since saving again
    // would keep an already moved pointer as the original.
    bool moved = bindOffset != 0;

    ZuErrorList* list = currentErrorList();
    if (!list) {
        list = &errorList;
    }
    // Points at a member for as long as the row loop runs. Both the suspended and the finished way
    // out clear it, so that later records are not tied to a row of this rowset.
    errorList.currentRow = &currentRowIndex;
    ZuError* keptError = nullptr;
    std::uint32_t firstRecord = list->count;
    bool anySucceeded = false;
    std::uint32_t i = 0;
    if (resumed) {
        // Positions past the list's end: a refused call emptied it meanwhile.
        auto clamp = [list](std::size_t at) { return std::uint32_t(at < list->count ? at : list->count); };
        firstRecord = clamp(resumedFirst);
        resumedBefore = clamp(resumedBefore);
        // The kept error was parked as its position plus one, with 0 for none: 3 means the third
        // record of the list.
        keptError = resumedKept && resumedKept <= list->count ? list->at(std::uint32_t(resumedKept - 1)) : nullptr;
        anySucceeded = resumedAny != 0;
        i = rowInRowset > 0 && rowInRowset < SQLLEN(rows) ? std::uint32_t(rowInRowset) : 0;
        // Suspending put the bound pointers back to the first row, so they are stepped again once
        // for each row already done. Resuming at index 4 takes four steps, the first of which
        // saves the originals unless the offset already did.
        for (std::uint32_t k = 0; k < i; ++k) {
            if (moved) {
                eachBound([&](BaseBoundBuffer& b) { b.stepRow(rowSize); });
            } else {
                eachBound([&](BaseBoundBuffer& b) { b.stepRowSaved(rowSize); });
                moved = true;
            }
        }
    }
    for (; i < rows; ++i) {
        // Marks where this row's records begin in the list. A resumed row keeps its first mark, so
        // that what was posted before the suspension still counts as belonging to it.
        const std::uint32_t before = resumedBefore != NoPosition ? std::uint32_t(resumedBefore) : list->count;
        resumedBefore = NoPosition;
        rowInRowset = i;
        currentRowIndex = std::int32_t(i);
        SQLUSMALLINT status = SQL_ROW_SUCCESS;
        int failed = 0;
        if (forwardOnly) {
            bool noRow = false;
            failed = fetchNextRow(&noRow);
            // A missing row ends the rowset only when the driver has really answered; while its
            // call is pending, the output means nothing yet.
            if (!failed && noRow && !(flagsB & Reentry)) {
                break;
            }
        } else {
            failed = fetchRowAt(start + i, &status, lock);
            if (!failed && status == SQL_ROW_NOROW && !(flagsB & Reentry)) {
                break;
            }
        }
        if (!failed && (flagsB & Reentry)) {
            // The row's fetch is pending: the repeated call fetches it again.
            errorList.currentRow = nullptr;
            // The application regains control while the call is pending and must find its own
            // pointers in the descriptor, not those of a middle row.
            if (moved) {
                eachBound([&](BaseBoundBuffer& b) { b.restorePointers(); });
            }
            // The error is parked by position rather than by pointer, which lets the resumed call
            // check it against the length the list has by then.
            std::size_t kept = 0;
            for (std::uint32_t k = 0; keptError && k < list->count && !kept; ++k) {
                kept = list->at(k) == keptError ? k + 1 : 0;
            }
            return pushResumePoint(firstRecord) || pushResumePoint(anySucceeded ? 1 : 0) || pushResumePoint(kept) ||
                           pushResumePoint(before) || pushResumePointer(rowsFetched)
                       ? 1
                       : 0;
        }
        // A deleted row has a status but no values, so its buffers stay untouched.
        if (!failed && retrieve && status != SQL_ROW_DELETED) {
            failed = transferBoundColumns(i);
        }
        if (failed) {
            status = SQL_ROW_ERROR;
            bool onlyDataErrors = true;
            for (std::uint32_t k = before; k < list->count; ++k) {
                ZuError* record = list->at(k);
                if (!record || record->isWarning()) {
                    continue;
                }
                // SQLExtendedFetch treats data errors, recognised by their place in the state
                // index between 22002 and 22018, as warnings of the row. The test relies on the
                // order of that enumeration. Any other error marks the row as truly failed.
                if (caller == FetchCaller::ExtendedFetch) {
                    if (record->sqlStateIndex >= std::uint16_t(ZuSqlStateIndex::S22002) &&
                        record->sqlStateIndex <= std::uint16_t(ZuSqlStateIndex::S22018)) {
                        record->demoteToWarning();
                    } else {
                        onlyDataErrors = false;
                    }
                } else if (!keptError) {
                    keptError = record;
                } else {
                    record->demoteToWarning();
                }
            }
            if (caller == FetchCaller::ExtendedFetch) {
                postSqlStateWarning(ZuSqlStateIndex::S01S01);
                // The row's 01S01 can be posted only after its records have been looked at, and is
                // then moved in front of them: with before = 2 and two records for the row, it
                // goes from position 4 to position 2.
                list->moveLastTo(before);
                if (onlyDataErrors) {
                    anySucceeded = true;
                }
            }
        } else {
            anySucceeded = true;
            // The list having grown since the row began means that the row posted something, such
            // as a truncation. ODBC 2 applications keep the plain success status.
            if (status == SQL_ROW_SUCCESS && !odbc2 && list->count > before) {
                status = SQL_ROW_SUCCESS_WITH_INFO;
            }
        }
        ird->rowStatus[i] = status;
        // No step after the last row, as no buffer follows it.
        if (i + 1 < rows) {
            if (moved) {
                eachBound([&](BaseBoundBuffer& b) { b.stepRow(rowSize); });
            } else {
                eachBound([&](BaseBoundBuffer& b) { b.stepRowSaved(rowSize); });
                moved = true;
            }
        }
    }
    errorList.currentRow = nullptr;
    if (moved) {
        eachBound([&](BaseBoundBuffer& b) { b.restorePointers(); });
    }
    // If some row succeeded, the rowset as a whole succeeds and no record may stay an error. If
    // none did, the first error stays and the function returns 1.
    if (anySucceeded && keptError) {
        keptError->demoteToWarning();
    }
    // A rowset that fetched rows returns with information; a failed row's error left as an
    // error would turn that into a plain success that hides it.
    if (anySucceeded && caller == FetchCaller::ExtendedFetch) {
        for (std::uint32_t k = firstRecord; k < list->count; ++k) {
            if (ZuError* record = list->at(k)) {
                record->demoteToWarning();
            }
        }
    }
    // A rowset cut short by the end of the result: with 10 rows asked for and 7 found, indexes 7
    // to 9 are marked as holding no row.
    for (std::uint32_t k = i; k < rows; ++k) {
        ird->rowStatus[k] = SQL_ROW_NOROW;
    }
    if (rowsFetched) {
        *rowsFetched = i;
    }
    // Not one row was found, so the cursor now stands past the end. From here SQLFetch reports no
    // data again, and PRIOR gives the last rowset.
    if (i == 0) {
        rowsetStart = -1;
        *noData = true;
        return 0;
    }
    // The application's array is filled in one go at the end, from the framework's own copy, which
    // isCurrentRowPresent and sqlGetData use later.
    SQLUSMALLINT* statuses = caller == FetchCaller::ExtendedFetch ? extendedStatusArray : ird->arrayStatusPtr;
    if (statuses) {
        copyBytes(statuses, ird->rowStatus, rows * sizeof(SQLUSMALLINT));
    }
    rowInRowset = 0;
    // The loop left the driver on the last row it fetched, while the current row is the first of
    // the rowset. Fetching that one again makes SQLGetData read the right row; a rowset of one row
    // is already there.
    if (!forwardOnly && rows > 1) {
        SQLUSMALLINT status = 0;
        if (fetchRowAt(start, &status, lock)) {
            return 1;
        }
    }
    return anySucceeded ? 0 : 1;
}

// Checks the bindings before a fetch. The costly part runs only after a change of the bindings or
// for an ARD that does not list this statement yet; ColumnsBound carries that from one fetch to
// the next.
int BaseStatement::checkBoundColumns(SQLULEN rowsetSize) {
    if (state != BaseStmtState::CursorOpen || resultColumnCount == 0) {
        postSqlStateError(ZuSqlStateIndex::S24000);
        return 1;
    }
    const bool listed = currentARD->hasPreparedStatement(this);
    if (!listed) {
        flagsB |= ColumnsBound;
    }
    if (flagsB & ColumnsBound) {
        BaseRecord* bookmark = currentARD->record(0);
        if (bookmark && bookmark->dataPtr && attributes.useBookmarks == SQL_UB_OFF) {
            postSqlStateError(ZuSqlStateIndex::S07009);
            return 1;
        }
        highestBoundColumn = highestBoundRecord();
        std::uint32_t last =
            currentARD->recordCount() < ird->recordCount() ? currentARD->recordCount() : ird->recordCount();
        int failed = 0;
        const bool longCharacters = conversionContext().longCharacters;
        for (std::uint32_t c = 1; c <= last; ++c) {
            BaseRecord* record = currentARD->record(c);
            if (!record->dataPtr) {
                continue;
            }
            SQLSMALLINT sqlType = ird->record(c)->conciseType;
            // A default C type is skipped, since planBoundColumns picks a convertible type for it.
            // A refused column does not end the loop, so each bad binding posts its own record in
            // one call.
            if (record->conciseType != SQL_C_DEFAULT &&
                checkColumnConversion(int(c), sqlType, record->conciseType, longCharacters)) {
                failed = 1;
                continue;
            }
            // The driver hook for binding ahead is called for single-row fetches only.
            if (rowsetSize == 1 && prepareBoundColumn(SQLUSMALLINT(c))) {
                return 1;
            }
        }
        if (failed) {
            return 1;
        }
        // Reached only when all bindings passed, so a failed check is repeated by the next fetch.
        flagsB &= ~std::uint32_t(ColumnsBound);
        if (!listed && currentARD->addPreparedStatement(this)) {
            return 1;
        }
    }
    // Outside the block above, and so tested for each new fetch, even when the bindings have not
    // changed.
    if (highestBoundColumn > resultColumnCount && !(connection->workarounds2 & BoundBeyondVisibleColumns)) {
        postErrorMessage(ZuSqlStateIndex::S07009, MsgBoundBeyondColumns);
        return 1;
    }
    // A new rowset ends whatever SQLGetData was reading: a column half read on the old row must
    // not go on with a value of the new one.
    lastColumnRead = 0;
    piece.reset();
    flagsB &= ~std::uint32_t(GetDataColumnDone);
    return 0;
}

// What the conversions read of an IRD record; the defaults for a column without one.
static BaseColumnInfo describeColumn(const BaseRecord* record) {
    BaseColumnInfo info;
    if (record) {
        info.sqlType = record->conciseType;
        // Character and binary columns are measured by length, the others by precision: a
        // VARCHAR(50) gives 50, a DECIMAL(12,2) gives 12.
        info.lengthOrPrecision = isVariableLengthSqlType(record->conciseType) ? record->length : record->precision;
        info.scale = record->scale;
        info.isUnsigned = (record->flags & BaseRecord::Unsigned) != 0;
    }
    return info;
}

// Collects once per fetch what stays the same for all rows, so that the row loop only has to fill
// in the three pointers. Columns without a data pointer are left out.
int BaseStatement::planBoundColumns(std::uint16_t n) {
    boundPlan.clear();
    const BaseCvtContext& context = conversionContext();
    const bool frameworkBookmarks = (cursorCapabilities() & FrameworkBookmarks) != 0;
    // The list every conversion of this fetch posts into.
    ZuErrorList* errors = currentErrorList();
    // Starts at 0, the bookmark column, which is planned like the others if it is bound.
    for (std::uint16_t c = 0; c <= n; ++c) {
        auto* record = static_cast<BaseAXDRecord*>(currentARD->record(c));
        if (!record || !record->dataPtr) {
            continue;
        }
        BoundColumn b;
        b.record = record;
        b.column = c;
        BaseCOutput& out = b.out;
        out.cType = record->conciseType;
        out.bufferLength = record->octetLength;
        out.maxLength = attributes.maxLength;
        out.errors = errors;
        // Precision and scale of a numeric come from the application's record, as the C type alone
        // does not tell them.
        if (out.cType == SQL_C_NUMERIC) {
            out.numericBound = true;
            out.precision = record->precision;
            out.scale = record->scale;
        }
        b.info = describeColumn(ird->record(c));
        SQLSMALLINT sqlType = 0;
        if (c == 0) {
            // The framework makes this bookmark itself from the row number, so its type is known
            // to be an integer. For a bookmark of the driver sqlType stays 0, and the pair is not
            // marked as checked.
            if (frameworkBookmarks) {
                b.frameworkBookmark = true;
                if (out.cType == SQL_C_DEFAULT) {
                    out.cType = SQL_C_SLONG;
                }
                sqlType = SQL_INTEGER;
            }
        } else if (const BaseRecord* column = ird->record(c)) {
            sqlType = column->conciseType;
            if (out.cType == SQL_C_DEFAULT) {
                out.cType = defaultCTypeForSqlType(sqlType, context.narrowApplication);
            }
        }
        // Checked here once for all rows; a pair refused still goes to the conversion, which
        // posts the refusal for each value as it always has.
        if (sqlType && columnConversionAllowed(sqlType, out.cType, context.longCharacters)) {
            out.checkedCType = out.cType;
            out.checkedSqlType = sqlType;
        }
        // The entry is copied into the vector and the vector may move while it grows, so no
        // pointer into an entry can be set inside this loop.
        try {
            boundPlan.push_back(b);
        } catch (const std::bad_alloc&) {
            boundPlan.clear();
            recordOutOfMemory();
            return 1;
        }
    }
    // Only now that the plan no longer grows do its descriptions stay where they are.
    for (BoundColumn& b : boundPlan) {
        b.out.described = &b.info;
        b.out.describedColumn = b.column;
        if (!b.frameworkBookmark) {
            planColumnConversion(context, b.info, b.out);
        }
    }
    return 0;
}

// Delivers the current row into the bound buffers. A failing column does not stop the others: the
// results are combined, so the row counts as failed while its remaining columns still get their
// values and diagnostics.
int BaseStatement::transferBoundColumns(std::uint32_t) {
    errorList.currentColumn = &currentColumnIndex;
    int failed = 0;
    for (BoundColumn& b : boundPlan) {
        currentColumnIndex = std::int16_t(b.column);
        // The row loop moves the record's pointers; the rest of the output is the plan's.
        BaseCOutput& out = b.out;
        out.buffer = b.record->dataPtr;
        out.length = b.record->octetLengthPtr;
        out.indicator = b.record->indicatorPtr;
        if (b.frameworkBookmark) {
            // Bound values pass no piece state: each is delivered in one go.
            failed |= bookmarkToC(out, nullptr);
            continue;
        }
        failed |= fullReader ? getColumnData(b.column, out.cType, out, nullptr)
                             : readColumnStreamed(b.column, out.cType, out, nullptr);
    }
    errorList.currentColumn = nullptr;
    return failed;
}

// The bookmark is the row's own number: with rowsetStart 21 and rowInRowset 3 it is 24. That makes
// it usable as a start in computeRowsetStart.
int BaseStatement::bookmarkToC(const BaseCOutput& out, BasePieceState* pieces) {
    auto number = std::int32_t(currentRowNumber());
    BaseColumnInfo info;
    info.sqlType = SQL_INTEGER;
    // Ten digits hold the largest row number, 2147483647.
    info.lengthOrPrecision = 10;
    BaseColumnValue value{ValueClass::Integer, &number, sizeof number};
    return convertColumnToC(conversionContext(), 0, info, value, out, pieces);
}

// ---------------------------------------------------------------- row sources

int BaseStatement::fetchNextRow(bool* noRow) {
    *noRow = false;
    // Applies the row limit before the driver is asked. With a limit of 25 and a rowset starting
    // at 21, index 4 is row 25 and still allowed, while index 5 is row 26 and ends the rowset. A
    // limit of 0 means none.
    if (attributes.maxRows && rowsetStart != 0 &&
        std::uint64_t(rowsetStart + rowInRowset) > std::uint64_t(attributes.maxRows)) {
        *noRow = true;
        return 0;
    }
    // The end is remembered, so the driver is not asked again for a row after it has reported that
    // there are no more.
    if (flagsB & ResultEnded) {
        *noRow = true;
        return 0;
    }
    // Calls out to the driver under the statement's lock.
    if (fetchRow(noRow)) {
        return 1;
    }
    // While the call is pending noRow is no answer yet, and remembering it would end the result
    // too early.
    if (*noRow && !(flagsB & Reentry)) {
        flagsB |= ResultEnded;
    }
    return 0;
}

// Fetches one row by its number for scrollable cursors, and serves countResultRows as its probe.
// Numbers outside the row limit or the 32-bit range are answered as absent without calling the
// driver; that is a normal result, not an error.
int BaseStatement::fetchRowAt(std::int64_t row, SQLUSMALLINT* status, bool lock) {
    // Row numbers are 32-bit and compared unsigned: a negative one finds no row.
    if ((attributes.maxRows && std::uint64_t(row) > std::uint64_t(attributes.maxRows)) || row < 1 ||
        row > LastRowNumber) {
        *status = SQL_ROW_NOROW;
        return 0;
    }
    // Calls out to the driver under the statement's lock.
    if (fetchRandomRowStatus(row, status)) {
        return 1;
    }
    // Remembered so that the next fetch can flush the row through releasePendingRow. Rows in other
    // states are not remembered.
    if (lock && (*status == SQL_ROW_SUCCESS || *status == SQL_ROW_UPDATED)) {
        lockedRow = row;
    }
    return 0;
}

// Hands the locked row to the driver for flushing before the cursor leaves it. Returns 1 only if
// that flush failed.
int BaseStatement::releasePendingRow() {
    SQLUSMALLINT status = SQL_ROW_NOROW;
    if (ird->rowStatus && std::uint64_t(rowInRowset) < ird->rowStatusCount) {
        status = ird->rowStatus[rowInRowset];
    }
    std::int64_t row = lockedRow;
    // Cleared before the flush, so a failing flush is reported once and does not block each later
    // fetch.
    lockedRow = 0;
    // Rows that are deleted, missing, added or already failed have nothing to flush. A status that
    // cannot be found counts as missing.
    if (status == SQL_ROW_DELETED || status == SQL_ROW_NOROW || status == SQL_ROW_ADDED || status == SQL_ROW_ERROR) {
        return 0;
    }
    // Calls out to the driver under the statement's lock.
    if (flushPendingRow(row)) {
        setRowStatus(std::uint32_t(rowInRowset), SQL_ROW_ERROR);
        return 1;
    }
    return 0;
}

// Keeps the application's status array and the framework's copy alike. The application's array
// carries no length to check against, so the caller has to pass a row of the current rowset.
void BaseStatement::setRowStatus(std::uint32_t row, SQLUSMALLINT status) {
    SQLUSMALLINT* statuses = (flagsB & ExtendedFetchRunning) ? extendedStatusArray : ird->arrayStatusPtr;
    if (statuses) {
        statuses[row] = status;
    }
    if (ird->rowStatus && row < ird->rowStatusCount) {
        ird->rowStatus[row] = status;
    }
}

// Updated and added rows count as present here. Without statuses, or with an index outside them,
// there is no current row.
bool BaseStatement::isCurrentRowPresent() const {
    if (!ird->rowStatus || rowInRowset < 0 || std::uint64_t(rowInRowset) >= ird->rowStatusCount) {
        return false;
    }
    SQLUSMALLINT status = ird->rowStatus[rowInRowset];
    return status != SQL_ROW_DELETED && status != SQL_ROW_NOROW && status != SQL_ROW_ERROR;
}

std::int64_t BaseStatement::currentRowNumber() const {
    return (flagsA & Constructed) ? std::int64_t(rowsetStart + rowInRowset) : 0;
}

// ---------------------------------------------------------------- SQLGetData

SQLRETURN BaseStatement::sqlGetData(SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER value, SQLLEN bufferLength,
                                    SQLLEN* indicator) {
    BaseStatementCall call(*this, ApiGetData);
    if (!call.ok()) {
        return call.finish(SQL_ERROR);
    }
    auto fail = [&](ZuSqlStateIndex state) {
        postSqlStateError(state);
        return call.finish(SQL_ERROR);
    };
    // Row data exists only between a successful fetch and the end: 0 means that nothing was
    // fetched yet, -1 that the cursor ran past the last row.
    if (state != BaseStmtState::CursorOpen || rowsetStart == 0 || rowsetStart == -1) {
        return fail(ZuSqlStateIndex::S24000);
    }
    // A forward-only driver has already moved on to the last row of the block, and fetchRowset
    // cannot take it back to the first one.
    if (attributes.cursorType == SQL_CURSOR_FORWARD_ONLY && previousRowsetSize > 1) {
        return fail(ZuSqlStateIndex::SHY109);
    }
    // Called before getDataPlans is looked at, because rebuilding the context empties those plans.
    const BaseCvtContext& context = conversionContext();
    BaseCOutput out;
    out.cType = cType;
    out.buffer = value;
    out.bufferLength = bufferLength;
    // SQLGetData has a single pointer for both the length and the null indicator, so both outputs
    // share it.
    out.length = indicator;
    out.indicator = indicator;
    out.maxLength = attributes.maxLength;
    if (column == 0) {
        // The framework's bookmark is made from the row number and leaves the piece bookkeeping
        // alone, so reading it twice gives the value twice. A bookmark of the driver goes on below
        // like an ordinary column.
        if (attributes.useBookmarks != SQL_UB_OFF && (cursorCapabilities() & FrameworkBookmarks)) {
            if (out.cType == SQL_C_DEFAULT) {
                out.cType = SQL_C_SLONG;
            }
            if (checkColumnConversion(0, SQL_INTEGER, out.cType)) {
                return call.finish(SQL_ERROR);
            }
            return call.finish(bookmarkToC(out, nullptr) ? SQL_ERROR : SQL_SUCCESS);
        }
        if (!(cursorCapabilities() & DriverBookmarks)) {
            return fail(ZuSqlStateIndex::S07009);
        }
    }
    // The columns the driver or the positioned emulation keeps for itself are out of the
    // application's reach, as SQLNumResultCols does not count them.
    std::uint16_t visible = 0;
    if (visibleResultColumns(&visible)) {
        return call.finish(SQL_ERROR);
    }
    if (column > visible) {
        return fail(ZuSqlStateIndex::S07009);
    }
    // Reading a column at or before the last bound one, or going back to an earlier column, is
    // open only if the driver announces it in SQL_GETDATA_EXTENSIONS. The usual order from left to
    // right behind the bound columns skips the lookup.
    if (column != 0 && (column <= highestBoundColumn || column < lastColumnRead)) {
        std::uintptr_t extensions = 0;
        std::uint32_t kind = 0;
        int allocated = 0;
        if (connection->lookupInfo(SQL_GETDATA_EXTENSIONS, &extensions, &kind, &allocated)) {
            return call.finish(SQL_ERROR);
        }
        // The information is expected as a number. If it came as allocated memory, that is freed
        // and the driver counts as having no extensions.
        if (allocated) {
            zuFree(reinterpret_cast<void*>(extensions));
            extensions = 0;
        }
        bool allowed = true;
        if (column <= highestBoundColumn) {
            BaseRecord* bound = currentARD->record(column);
            // With columns 1 and 3 bound, reading column 2 needs SQL_GD_ANY_COLUMN only, while
            // reading column 3 needs SQL_GD_BOUND as well.
            allowed = (extensions & SQL_GD_ANY_COLUMN) && (!bound || !bound->dataPtr || (extensions & SQL_GD_BOUND));
        }
        if (column < lastColumnRead && !(extensions & SQL_GD_ANY_ORDER)) {
            allowed = false;
        }
        if (!allowed) {
            return fail(ZuSqlStateIndex::S07009);
        }
    }
    if (!isCurrentRowPresent()) {
        SQLUSMALLINT status = SQL_ROW_NOROW;
        if (ird->rowStatus && rowInRowset >= 0 && std::uint64_t(rowInRowset) < ird->rowStatusCount) {
            status = ird->rowStatus[rowInRowset];
        }
        // A missing row is reported as an invalid cursor state, while a deleted or failed row is
        // an invalid position.
        return fail(status == SQL_ROW_NOROW ? ZuSqlStateIndex::S24000 : ZuSqlStateIndex::SHY109);
    }
    // ODBC 2 applications use the old date and time codes 9 to 11, and adding 82 gives the codes
    // 91 to 93 that the conversions use: time goes from 10 to 92.
    if (context.odbc2 && out.cType >= SQL_C_DATE && out.cType <= SQL_C_TIMESTAMP) {
        out.cType = SQLSMALLINT(out.cType + (SQL_C_TYPE_DATE - SQL_C_DATE));
    }
    const BaseRecord* described = ird->record(column);
    const SQLSMALLINT sqlType = described->conciseType;
    if (out.cType == SQL_C_DEFAULT) {
        out.cType = defaultCTypeForSqlType(sqlType, context.narrowApplication);
    }
    // The same column as in the last call means going on with its value. Once the last piece was
    // delivered, the answer is SQL_NO_DATA until another column or row is read.
    if (column == lastColumnRead) {
        if (flagsB & GetDataColumnDone) {
            if (indicator) {
                *indicator = 0;
            }
            return call.finish(SQL_NO_DATA);
        }
        if (out.cType != lastCTypeRead) {
            // A value partly delivered as one C type cannot go on as another, since the offset is
            // counted in the old one. Before the first piece the type may still change.
            if (piece.offset > 0) {
                return fail(ZuSqlStateIndex::SHY003);
            }
            piece.reset();
        }
    } else {
        flagsB &= ~std::uint32_t(GetDataColumnDone);
        lastColumnRead = column;
        piece.reset();
    }
    lastCTypeRead = out.cType;
    // Used for the check and the plan only. out.cType keeps SQL_ARD_TYPE, by which the reader
    // below knows that it has to take the type, and a numeric's precision and scale, from the
    // descriptor.
    SQLSMALLINT effective = out.cType;
    if (effective == SQL_ARD_TYPE) {
        BaseRecord* record = currentARD->record(column);
        effective = record && record->conciseType != SQL_C_DEFAULT ? record->conciseType
                                                                   : defaultCTypeForSqlType(sqlType, false);
    }
    // The driver delivers this one value through the description and the conversion taken here.
    const BaseColumnInfo info = describeColumn(described);
    // Entries are indexed by column number, and a C type of 0 marks one not settled yet. It is
    // used again only if requested type, effective type, SQL type and sign all match, so reading a
    // column as another type checks it anew.
    GetDataPlan* settled = column < getDataPlans.size() ? &getDataPlans[column] : nullptr;
    const bool known = settled && settled->cType != 0 && settled->cType == out.cType &&
                       settled->effective == effective && settled->sqlType == sqlType &&
                       settled->isUnsigned == info.isUnsigned;
    if (!known && checkColumnConversion(column, sqlType, effective, context.longCharacters)) {
        return call.finish(SQL_ERROR);
    }
    out.checkedCType = effective;
    out.checkedSqlType = sqlType;
    // The call bracket made the statement's list current on this thread; only when it could
    // not is the thread's list looked up.
    out.errors = errorList.installedSlot && *errorList.installedSlot == &errorList ? &errorList : currentErrorList();
    out.described = &info;
    out.describedColumn = column;
    if (known) {
        out.direct = settled->direct;
        out.directClass = settled->directClass;
        out.directSize = settled->directSize;
        out.directCType = settled->directCType;
    } else {
        planColumnConversion(context, info, out);
        if (!settled) {
            try {
                // Sized for the whole result at once, with index 0 for the bookmark, so that
                // settling one column does not make the vector grow again for the next.
                getDataPlans.resize(std::size_t(resultColumnCount) + 1);
                settled = column < getDataPlans.size() ? &getDataPlans[column] : nullptr;
            } catch (const std::bad_alloc&) {
                // Without room the pair is only checked and planned again on the next call.
            }
        }
        if (settled) {
            *settled = {out.cType,  effective,       sqlType,        info.isUnsigned,
                        out.direct, out.directClass, out.directSize, out.directCType};
        }
    }
    // SQL_ARD_TYPE has to go through getColumnData, since readColumnStreamed passes the type on
    // without resolving it.
    int failed = out.cType == SQL_ARD_TYPE || fullReader ? getColumnData(column, out.cType, out, &piece)
                                                         : readColumnStreamed(column, out.cType, out, &piece);
    if (failed) {
        return call.finish(SQL_ERROR);
    }
    // More data left means that the next call for this column goes on from the advanced offset;
    // otherwise the column is done. A failed read returns before this, without advancing or
    // marking the column done.
    if (piece.more) {
        piece.advance();
    } else {
        flagsB |= GetDataColumnDone;
    }
    return call.finish(SQL_SUCCESS);
}

// A column read as another C type than its output's; out of line, so that the readers'
// common case stays short enough to be taken in where they are called.
[[gnu::noinline]] static int readColumnAs(BaseStatement& statement, SQLUSMALLINT column, SQLSMALLINT cType,
                                          const BaseCOutput& out, BasePieceState* pieces) {
    // The output is copied because the caller's is constant and has to keep the type it was
    // planned with.
    BaseCOutput typed = out;
    typed.cType = cType;
    // Calls out to the driver under the statement's lock.
    return statement.getData(column, typed, pieces);
}

// What an empty value reads as under the workarounds: NULL (WORKAROUNDS 0x80), or one zero
// byte of length 1 (WORKAROUNDS2 0x1000). Applied after whichever reader delivered it, so
// that bound columns and SQLGetData get it whatever C type they name.
static void readEmptyValue(const BaseConnection& connection, const BaseCOutput& out) {
    // If both workarounds are set, NULL wins.
    const bool asNull = (connection.workarounds & BaseStatement::EmptyValueIsNull) != 0;
    if (!asNull && !(connection.workarounds2 & BaseStatement::EmptyValueIsZeroByte)) {
        return;
    }
    // An empty value is recognised by its delivered length, so without a length or indicator
    // pointer nothing is changed. A value reported as NULL has a negative length and is not taken
    // for an empty one.
    SQLLEN* length = out.length ? out.length : out.indicator;
    if (!length || *length != 0) {
        return;
    }
    if (asNull) {
        *length = SQL_NULL_DATA;
        if (out.indicator) {
            *out.indicator = SQL_NULL_DATA;
        }
    } else if (out.buffer && out.bufferLength > 0) {
        *static_cast<unsigned char*>(out.buffer) = 0;
        *length = 1;
    }
}

// The usual case passes the caller's output straight through; only a differing type costs a copy.
int BaseStatement::readColumn(SQLUSMALLINT column, SQLSMALLINT cType, const BaseCOutput& out, BasePieceState* pieces) {
    if (cType == out.cType) {
        // Calls out to the driver under the statement's lock.
        return getData(column, out, pieces);
    }
    return readColumnAs(*this, column, cType, out, pieces);
}

// The reader that can resolve SQL_ARD_TYPE: the type comes from the application's record, or from
// the column's default if the record is missing or says default. It works on a copy, whose
// pointers still lead to the caller's buffers, so readEmptyValue can use the original.
int BaseStatement::getColumnData(SQLUSMALLINT column, SQLSMALLINT cType, const BaseCOutput& out,
                                 BasePieceState* pieces) {
    BaseCOutput typed = out;
    if (cType == SQL_ARD_TYPE) {
        auto* record = static_cast<BaseAXDRecord*>(currentARD->record(column));
        cType = record && record->conciseType != SQL_C_DEFAULT
                    ? record->conciseType
                    : defaultCTypeForSqlType(ird->record(column)->conciseType, false);
        if (record && cType == SQL_C_NUMERIC) {
            typed.numericBound = true;
            typed.precision = record->precision;
            typed.scale = record->scale;
        }
    }
    if (readColumn(column, cType, typed, pieces)) {
        return 1;
    }
    readEmptyValue(*connection, out);
    return 0;
}

// The shorter reader, without the copy and the lookup of the type: cType must already be a real C
// type.
int BaseStatement::readColumnStreamed(SQLUSMALLINT column, SQLSMALLINT cType, const BaseCOutput& out,
                                      BasePieceState* pieces) {
    if (readColumn(column, cType, out, pieces)) {
        return 1;
    }
    readEmptyValue(*connection, out);
    return 0;
}

// ---------------------------------------------------------------- values from the driver

// The general road of a delivered value; out of line, so that the settled one stays short.
[[gnu::noinline]] static int convertDelivered(BaseStatement& statement, SQLUSMALLINT column,
                                              const BaseColumnValue& value, const BaseCOutput& out,
                                              BasePieceState* pieces, std::int32_t encoding) {
    BaseColumnInfo info =
        out.described && out.describedColumn == column ? *out.described : describeColumn(statement.ird->record(column));
    // Set on a copy, so the description shared by the rows of this fetch is not changed by the
    // encoding of one value.
    info.valueEncoding = encoding;
    info.directCopyEncoding = encoding;
    return convertColumnToC(statement.conversionContext(), column, info, value, out, pieces);
}

// Converts a value handed over by the driver. The direct road is taken only if the output was
// planned for this very column and C type under the current context; a negative result means that
// it did not take the value, and the general conversion does the work.
int BaseStatement::deliverColumnValue(SQLUSMALLINT column, const BaseColumnValue& value, const BaseCOutput& out,
                                      BasePieceState* pieces, std::int32_t encoding) {
    if (out.described && out.describedColumn == column && out.cType == out.directCType && cvtContextMade) {
        const int rc = convertDirect(cvtContext, value, out, pieces, encoding);
        if (rc >= 0) {
            return rc;
        }
    }
    return convertDelivered(*this, column, value, out, pieces, encoding);
}

// A NULL can be reported only through the indicator, so without one it is an error of state 22002.
int BaseStatement::deliverNull(const BaseCOutput& out) {
    if (out.indicator) {
        *out.indicator = SQL_NULL_DATA;
        return 0;
    }
    postSqlStateError(ZuSqlStateIndex::S22002);
    return 1;
}

// ---------------------------------------------------------------- driver hooks

int BaseStatement::fetchRow(bool*) {
    // The default for a driver without sequential reading. A driver that offers forward-only
    // cursors has to override this, as fetchNextRow gets its rows from here.
    postSqlStateError(ZuSqlStateIndex::SHYC00);
    return 1;
}

// Scrollable cursors and the counting of rows get their rows through this hook, so a driver
// without it can offer neither.
int BaseStatement::fetchRandomRowStatus(std::int64_t, SQLUSMALLINT*) {
    postSqlStateError(ZuSqlStateIndex::SHYC00);
    return 1;
}

int BaseStatement::getData(SQLUSMALLINT, const BaseCOutput&, BasePieceState*) {
    postSqlStateError(ZuSqlStateIndex::SHYC00);
    return 1;
}

// Binding ahead is optional: with this default, bound columns are still delivered row by row
// through getData.
int BaseStatement::prepareBoundColumn(SQLUSMALLINT) { return 0; }
int BaseStatement::flushPendingRow(std::int64_t) { return 0; }

// ---------------------------------------------------------------- counting rows

int BaseStatement::countResultRows(std::uint32_t* count) {
    // Probes a row without locking it. Any status other than SQL_ROW_NOROW counts as present,
    // deleted and failed rows included. As fetchRowAt applies the row limit, the count does not
    // exceed it.
    auto present = [this](std::int64_t row, bool* found) {
        SQLUSMALLINT status = SQL_ROW_NOROW;
        if (fetchRowAt(row, &status, false)) {
            return 1;
        }
        *found = status != SQL_ROW_NOROW;
        return 0;
    };
    bool found = false;
    // lo is a row known to be present (0: none), hi the last row that may be.
    std::int64_t lo = 0;
    // If row 2 is absent, only 0 or 1 remain, and the closing search settles that by probing row
    // 1.
    std::int64_t hi = 1;
    if (present(2, &found)) {
        return 1;
    }
    if (found) {
        int lastPresent = 1;
        int firstAbsent = 33;
        // Doubles the exponent instead of the row number, so rows 4, 16, 256, 65536 and the last
        // one are probed: at most five calls, however large the result. With 100 rows, row 16 is
        // present and row 256 absent.
        for (int k = 2;; k *= 2) {
            if (present(probeTable[k], &found)) {
                return 1;
            }
            if (!found) {
                firstAbsent = k;
                break;
            }
            lastPresent = k;
            if (k == 32) {
                break;
            }
        }
        // The largest exponent whose row is present.
        while (firstAbsent - lastPresent > 1) {
            // Halves the gap between the exponents. For 100 rows it lies between 4 and 8: row 64
            // (6) is present and row 128 (7) absent, which leaves exponent 6.
            int mid = lastPresent + (firstAbsent - lastPresent) / 2;
            if (present(probeTable[mid], &found)) {
                return 1;
            }
            (found ? lastPresent : firstAbsent) = mid;
        }
        // The last row number is the end of the table: nothing lies beyond it.
        if (lastPresent >= 31) {
            *count = std::uint32_t(LastRowNumber);
            return 0;
        }
        // The count now lies from the present power of two up to just below the absent next one:
        // for 100 rows from 64 to 127.
        lo = probeTable[lastPresent];
        hi = probeTable[lastPresent + 1] - 1;
    }
    while (lo < hi) {
        // The middle is rounded up, so that with hi = lo + 1 the probe falls on hi and either
        // answer shrinks the range; rounded down, it would probe lo for ever. For 64 to 127 the
        // first probe is row 96.
        std::int64_t mid = lo + (hi - lo + 1) / 2;
        if (present(mid, &found)) {
            return 1;
        }
        if (found) {
            lo = mid;
        } else {
            hi = mid - 1;
        }
    }
    *count = std::uint32_t(hi);
    return 0;
}
