// Statement preparation: SQLPrepareW and the road every SQL text takes to the driver
// (prepareSql), with the emulation of positioned UPDATE and DELETE statements whose driver
// does not know WHERE CURRENT OF.
//
// An emulated positioned statement compares every usable column of the cursor's row with
// the value the cursor holds. A LIKE comparison (a column searchable only with LIKE) gets
// its value with the wildcards escaped and an ESCAPE clause, so that "%" or "_" in the value
// matches only itself; and a count over the same conditions (the guard text) lets the
// execution refuse a change that would reach more than the cursor's row, which equal
// values in other rows would otherwise allow.
#include "basestmt.h"

#include "baseconn.h"
#include "basedsc.h"
#include "basesql.h"

#include <sqlext.h>
#include <sqlucode.h>

#include <cstring>
#include <memory>
#include <vector>

ZU_IDENT("baseprep.cpp", "1.0", "2027-01-25");

namespace {

constexpr std::uint16_t MessageNoCursorStatement = 6036;
constexpr std::uint16_t MessageCursorReadOnly = 6037;
constexpr std::uint16_t MessageNoUsableColumn = 6039;
constexpr std::uint16_t MessagePositionedRowCount = 6043;

// The operator forms of a condition: each as long as the other forms of its kind, so that
// the execution can switch them in place.
constexpr char16_t EqualOperator[] = u" =     ?";
constexpr char16_t LikeOperator[] = u" LIKE  ? ESCAPE '!'";
constexpr std::uint32_t EqualOperatorLength = 7;
constexpr std::uint32_t LikeOperatorLength = 18;
constexpr std::uint32_t CurrentOfColumnLimit = 4096;

// Byte 0 of a CofC record: its condition compares with LIKE.
constexpr std::uint8_t ConditionIsLike = 1;

bool isCharacterType(SQLSMALLINT type) {
    return type == SQL_CHAR || type == SQL_VARCHAR || type == SQL_LONGVARCHAR || type == -95 || type == -96 ||
           type == -97;
}

bool isWideType(SQLSMALLINT type) { return type == SQL_WCHAR || type == SQL_WVARCHAR || type == SQL_WLONGVARCHAR; }

bool equalsNoCase(const char16_t* a, std::uint32_t n, const char* b) {
    std::uint32_t i = 0;
    for (; i < n && b[i]; ++i) {
        char16_t c = a[i];
        if (c >= u'a' && c <= u'z') {
            c = char16_t(c - 32);
        }
        if (c != char16_t(b[i])) {
            return false;
        }
    }
    return i == n && !b[i];
}

bool isWordUnit(char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_' || c >= 0x80;
}

// The position of the first bare word (outside literals and quoted identifiers) equal to
// keyword at or after start; length when there is none.
std::uint32_t findKeyword(const BaseSqlStringW& sql, std::uint32_t start, const char* keyword) {
    const char16_t* t = sql.data;
    std::uint32_t n = sql.length;
    char16_t quote = 0;
    for (std::uint32_t i = start; i < n; ++i) {
        char16_t c = t[i];
        if (quote) {
            if (c == quote) {
                quote = 0;
            }
            continue;
        }
        if (c == u'\'' || c == u'"' || c == u'`') {
            quote = c;
            continue;
        }
        if (!isWordUnit(c) || (i > 0 && isWordUnit(t[i - 1]))) {
            continue;
        }
        std::uint32_t end = i;
        while (end < n && isWordUnit(t[end])) {
            ++end;
        }
        if (equalsNoCase(t + i, end - i, keyword)) {
            return i;
        }
        i = end - 1;
    }
    return n;
}

std::uint32_t skipBlanks(const char16_t* t, std::uint32_t i, std::uint32_t n) {
    while (i < n && (t[i] == u' ' || t[i] == u'\t' || t[i] == u'\r' || t[i] == u'\n')) {
        ++i;
    }
    return i;
}

std::uint32_t trimEnd(const char16_t* t, std::uint32_t start, std::uint32_t end) {
    while (end > start && (t[end - 1] == u' ' || t[end - 1] == u'\t' || t[end - 1] == u'\r' || t[end - 1] == u'\n')) {
        --end;
    }
    return end;
}

// The table reference a positioned statement changes: what stands between UPDATE and SET,
// or between DELETE [FROM] and WHERE. Empty when the text has another shape.
ZuSubStringW changedTable(const BaseSqlStringW& sql) {
    const char16_t* t = sql.data;
    std::uint32_t n = sql.length;
    std::uint32_t verb = sql.verb.data ? std::uint32_t(sql.verb.data - t) : skipBlanks(t, 0, n);
    std::uint32_t from = skipBlanks(t, verb + sql.verb.length, n);
    std::uint32_t end = n;
    if (sql.kind == BaseSqlStatementKind::Update) {
        end = findKeyword(sql, from, "SET");
    } else {
        std::uint32_t word = from;
        while (word < n && isWordUnit(t[word])) {
            ++word;
        }
        if (equalsNoCase(t + from, word - from, "FROM")) {
            from = skipBlanks(t, word, n);
        }
        end = findKeyword(sql, from, "WHERE");
    }
    if (end >= n || end <= from) {
        return ZuSubStringW();
    }
    return ZuSubStringW(t + from, trimEnd(t, from, end) - from);
}

// Replaces every unit `from` by `to` outside apostrophe-quoted literals (a doubled
// apostrophe inside one closes and reopens it, which keeps the walk right); a unit of 0 for
// `to` removes it. Literal contents are data and stay as they are.
int rewriteOutsideLiterals(BaseSqlStringW& sql, char16_t from, char16_t to) {
    bool any = false;
    bool inLiteral = false;
    for (std::uint32_t i = 0; i < sql.length; ++i) {
        char16_t c = sql.data[i];
        if (c == u'\'') {
            inLiteral = !inLiteral;
        } else if (c == from && !inLiteral) {
            any = true;
            break;
        }
    }
    if (!any) {
        return 0;
    }
    if (sql.ownText()) {
        return 1;
    }
    char16_t* t = sql.buffer();
    std::uint32_t out = 0;
    inLiteral = false;
    std::uint32_t removed = 0;
    for (std::uint32_t i = 0; i < sql.length; ++i) {
        char16_t c = t[i];
        if (c == u'\'') {
            inLiteral = !inLiteral;
        } else if (c == from && !inLiteral) {
            if (!to) {
                ++removed;
                // Markers and clause positions after a removed unit move with the text.
                for (std::uint32_t m = 0; m < sql.markerPositions.count; ++m) {
                    if (sql.markerPositions.valueAt(m) > out) {
                        sql.markerPositions.data[m] =
                            reinterpret_cast<void*>(std::uintptr_t(sql.markerPositions.valueAt(m) - 1));
                    }
                }
                if (sql.forUpdatePos > out) {
                    --sql.forUpdatePos;
                }
                if (sql.currentOfPos > out) {
                    --sql.currentOfPos;
                }
                continue;
            }
            c = to;
        }
        t[out++] = c;
    }
    if (removed) {
        sql.length = out;
        t[out] = 0;
        // The views pointed into the text as it was.
        sql.verb.set(nullptr, 0);
        sql.objectWord.set(nullptr, 0);
    }
    return 0;
}

} // namespace

// ---------------------------------------------------------------- hooks with framework bodies

int BaseStatement::takeSqlTextW(BaseSqlStringW&) {
    postSqlStateError(ZuSqlStateIndex::SHY000);
    return 1;
}

int BaseStatement::takeSqlText(BaseSqlString&) {
    postSqlStateError(ZuSqlStateIndex::SHY000);
    return 1;
}

int BaseStatement::cursorName(ZuStringW& out) {
    // A statement without a name of its own gets the generated one now, as SQLGetCursorName
    // would give it.
    if (!cursorName() && makeDefaultCursorName()) {
        return 1;
    }
    return out.assign(cursorName(), cursorNameLength());
}

std::uintptr_t BaseStatement::preparationAttribute(std::int32_t attribute) {
    switch (attribute) {
    case SQL_CONCURRENCY:
        return attributes.concurrency;
    case SQL_CURSOR_TYPE:
        return attributes.cursorType;
    case SQL_NOSCAN:
        return (attributes.flags & BaseStmtAttributes::NoScan) ? SQL_NOSCAN_ON : SQL_NOSCAN_OFF;
    default:
        return connection->statementDefault(attribute);
    }
}

void BaseStatement::changeState(BaseStmtState next) { setState(next); }

// ---------------------------------------------------------------- SQLPrepareW

SQLRETURN BaseStatement::prepare(const char16_t* text, SQLINTEGER length) {
    BaseStatementCall call(*this, ApiPrepare);
    if (!call.ok()) {
        return call.finish(SQL_ERROR);
    }
    if (flagsB & Reentry) {
        std::unique_ptr<BaseSqlStringW> kept(takeResumeSql(popResumePoint()));
        if (!kept) {
            postSqlStateError(ZuSqlStateIndex::SHY010);
            return call.finish(SQL_ERROR);
        }
        return call.finish(prepareText(std::move(kept)));
    }
    if (state == BaseStmtState::CursorOpen) {
        if (!(connection->workarounds2 & PrepareClosesOpenCursor)) {
            postSqlStateError(ZuSqlStateIndex::S24000);
            return call.finish(SQL_ERROR);
        }
        int failed = origin == BaseStmtOrigin::Prepared ? resetStatement() : closeResults(0, 0);
        if (failed) {
            return call.finish(SQL_ERROR);
        }
    }
    if (connection->workarounds2 & NeverReusePreparedText) {
        sqlText.reset();
    }
    BaseInStringW given(text, length);
    if (sqlText.data && (prepareFlags & StatementPrepared)) {
        std::uintptr_t behaviour = 0;
        std::uint32_t kind = 0;
        int allocated = 0;
        if (connection->lookupInfo(SQL_CURSOR_COMMIT_BEHAVIOR, &behaviour, &kind, &allocated)) {
            return call.finish(SQL_ERROR);
        }
        if (allocated) {
            zuFree(reinterpret_cast<void*>(behaviour));
            behaviour = SQL_CB_PRESERVE;
        }
        bool same = given.length == sqlText.length &&
                    (given.length == 0 || std::memcmp(given.data, sqlText.data, given.length * sizeof(char16_t)) == 0);
        if (std::uint16_t(behaviour) != SQL_CB_DELETE && same) {
            origin = BaseStmtOrigin::Prepared;
            return call.finish(SQL_SUCCESS);
        }
    }
    if (state != BaseStmtState::Allocated) {
        if (closeResults(0, 0)) {
            return call.finish(SQL_ERROR);
        }
    } else {
        // The kept text names what this statement was last prepared with.
        sqlText.reset();
    }
    origin = BaseStmtOrigin::Prepared;
    prepareFlags &= ~std::uint32_t(StatementPrepared);
    auto sql = std::make_unique<BaseSqlStringW>(text, length);
    if (!sql) {
        return call.finish(SQL_ERROR);
    }
    return call.finish(prepareText(std::move(sql)));
}

SQLRETURN BaseStatement::prepareText(std::unique_ptr<BaseSqlStringW> sql) {
    if (prepareSql(*sql)) {
        sqlText.reset();
        return SQL_ERROR;
    }
    if (flagsB & Reentry) {
        // The analysed text waits for the repeated call.
        return keepResumeSql(sql.release()) ? SQL_ERROR : SQL_STILL_EXECUTING;
    }
    return SQL_SUCCESS;
}

// ---------------------------------------------------------------- prepareSql

int BaseStatement::prepareSql(BaseSqlStringW& sql) {
    // A resumed preparation redoes the step that was pending: 0 the positioned step, 1 the
    // hand-over. The text has been through everything before it.
    if (flagsB & Reentry) {
        std::size_t step = popResumePoint();
        if (step == 0) {
            return preparePositionedStep(sql);
        }
        return handOverSql(sql);
    }
    // Calls out to the driver under the statement's lock.
    if (connection->preprocessSql(sql)) {
        return 1;
    }
    if (!sqlText.data && sqlText.assign(sql.data ? sql.data : u"", sql.length)) {
        return 1;
    }
    // Double quotes of identifiers become back quotes; a double quote inside a literal is
    // data and stays.
    if ((connection->workarounds & DoubleQuotesToBackQuotes) && rewriteOutsideLiterals(sql, u'"', u'`')) {
        return 1;
    }
    bool noScan = preparationAttribute(SQL_NOSCAN) == SQL_NOSCAN_ON;
    std::uint16_t markers = 0;
    int returnValue = 0;
    prepareFlags &= ~std::uint32_t(ReturnValueMarker | PositionedEmulated | ForUpdatePresent | KeepAnalysedCopy |
                                   ForUpdateAdded | ProcedureCall);
    if (!noScan) {
        int callKind = 0;
        // The translation works on text of its own, never in the caller's buffer.
        if (sql.callerText && sql.data == sql.callerText && !sql.terminatedAt(0)) {
            return 1;
        }
        if (connection->translateEscapes(sql, 0, &markers, &returnValue, 0, &callKind)) {
            closeResults(0, 0);
            return 1;
        }
        if (returnValue) {
            prepareFlags |= ReturnValueMarker;
        }
        if (callKind) {
            prepareFlags |= ProcedureCall;
        }
    }
    // The execution numbers the application's parameters after a return-value marker.
    flagsB &= ~(std::uint32_t(HiddenFirstMarker) | PositionedStatement);
    if (returnValue) {
        flagsB |= HiddenFirstMarker;
    }
    BaseSqlStatementKind kind = sql.classifyStatement();
    std::uint32_t flags = 0;
    if (kind == BaseSqlStatementKind::Select || kind == BaseSqlStatementKind::Update ||
        kind == BaseSqlStatementKind::Delete) {
        flags |= BaseSqlScan::FindClauses;
    }
    if (markers || noScan || returnValue) {
        flags |= BaseSqlScan::CollectMarkers;
    }
    hiddenColumnCount = 0;
    if (flags) {
        for (int i = 0; i < 3; ++i) {
            sql.quoteChars[i] = connection->escapeOptions.quoteChars[i];
        }
        if ((connection->workarounds & RewriteOrderBy) && origin != BaseStmtOrigin::Catalog &&
            kind == BaseSqlStatementKind::Select) {
            std::uint32_t from = findKeyword(sql, 0, "FROM");
            bool star = false;
            for (std::uint32_t i = 0; i < from && i < sql.length; ++i) {
                star = star || sql.data[i] == u'*';
            }
            if (!star) {
                flags |= BaseSqlScan::RewriteOrderBy;
            }
        }
        if (sql.analyzeClauses(flags, &hiddenColumnCount)) {
            return 1;
        }
    }
    markerCount = sql.markerCount() + (returnValue ? 1 : 0);
    statementKind = static_cast<std::uint32_t>(kind);
    statementSubKind = static_cast<std::uint32_t>(sql.objectKind);
    positioned = sql.currentOfPos ? 1 : 0;
    hasGroupBy = sql.hasGroupBy;
    hasUnion = sql.hasUnion;
    hasHaving = sql.hasHaving;
    hasIntersect = sql.hasIntersect;
    hasMultipleTables = sql.hasMultipleTables;
    if (connection->ensureTransaction()) {
        return 1;
    }
    bool autocommitRefuses = connection->autocommit && (connection->flagsA & NoForUpdateInAutocommit);
    bool acceptsForUpdate = (connection->flagsA & AcceptsForUpdate) != 0;
    if (sql.forUpdatePos) {
        prepareFlags |= ForUpdatePresent;
        if (!acceptsForUpdate || autocommitRefuses) {
            sql.stripForUpdate();
        }
    } else if ((connection->workarounds & AddForUpdate) && kind == BaseSqlStatementKind::Select && !sql.hasGroupBy &&
               !sql.hasUnion && !sql.hasIntersect && !sql.hasHaving && !autocommitRefuses && acceptsForUpdate &&
               preparationAttribute(SQL_CONCURRENCY) != SQL_CONCUR_READ_ONLY) {
        if (sql.appendForUpdate()) {
            return 1;
        }
        prepareFlags |= ForUpdatePresent | ForUpdateAdded;
    }
    // Back quotes of identifiers go; one inside a literal is data and stays.
    if ((connection->workarounds2 & RemoveBackQuotes) && rewriteOutsideLiterals(sql, u'`', 0)) {
        return 1;
    }
    currentOfGuard.reset();
    currentOfCursorName.reset();
    return preparePositionedStep(sql);
}

int BaseStatement::preparePositionedStep(BaseSqlStringW& sql) {
    flagsB &= ~std::uint32_t(Reentry);
    if (sql.currentOfPos && preparePositioned(sql)) {
        closeResults(0, 0);
        return 1;
    }
    if (flagsB & Reentry) {
        return pushResumePoint(0);
    }
    bool emulated = (prepareFlags & PositionedEmulated) != 0;
    currentOfTextHanded = false;
    if (emulated) {
        flagsB |= PositionedStatement;
        currentOfTextHanded = (connection->flagsD & HandOverPositionedText) != 0;
    }
    // What an earlier text described is no longer the result.
    flagsA &= ~std::uint32_t(ResultDescribed);
    return handOverSql(sql);
}

int BaseStatement::handOverSql(BaseSqlStringW& sql) {
    flagsB &= ~std::uint32_t(Reentry);
    bool emulated = (prepareFlags & PositionedEmulated) != 0;
    if (!emulated || (connection->flagsD & HandOverPositionedText)) {
        if (setDriverSql(sql)) {
            if (!(prepareFlags & ForUpdateAdded)) {
                closeResults(0, 0);
                return 1;
            }
            // The driver refused the clause the framework added: without it, once more.
            errorList.clear();
            // Calls out to the driver under the statement's lock.
            onDrop(0);
            sql.stripForUpdate();
            sql.forUpdatePos = 0;
            prepareFlags &= ~std::uint32_t(ForUpdatePresent | ForUpdateAdded);
            if (setDriverSql(sql)) {
                closeResults(0, 0);
                return 1;
            }
        }
        if (flagsB & Reentry) {
            return pushResumePoint(1);
        }
    }
    if ((prepareFlags & KeepAnalysedCopy) || (!(connection->flagsA & NativeParameters) && sql.markerCount())) {
        if (preparedText != &sql && (!preparedText || preparedText->data != sql.data)) {
            if (!preparedText) {
                preparedText = new BaseSqlStringW();
            }
            if (!preparedText || preparedText->copyFrom(sql)) {
                closeResults(0, 0);
                return 1;
            }
        }
    }
    changeState(BaseStmtState::Prepared);
    flagsA |= TextPrepared;
    prepareFlags |= StatementPrepared;
    return 0;
}

int BaseStatement::setDriverSql(BaseSqlStringW& sql) {
    if (connection->flagsD & BaseConnection::WideHooks) {
        // Calls out to the driver under the statement's lock.
        return takeSqlTextW(sql);
    }
    return setDriverSqlNarrow(sql);
}

int BaseStatement::setDriverSqlNarrow(BaseSqlStringW& sql) {
    auto mode = static_cast<ZuCharSetMode>(connection->encodingMode);
    std::uint32_t codePage = connection->encodingMode == BaseConnection::HookTextUtf16  ? 1014
                             : connection->encodingMode == BaseConnection::HookTextUtf8 ? 106
                                                                                        : connection->codePage;
    BaseSqlString narrow;
    if (narrow.fromWide(sql, mode, codePage, &connection->converterPool)) {
        return 1;
    }
    // Calls out to the driver under the statement's lock.
    if (takeSqlText(narrow)) {
        return 1;
    }
    return sql.updateFromNarrow(narrow, mode, codePage, &connection->converterPool);
}

// ---------------------------------------------------------------- positioned statements

int BaseStatement::preparePositioned(BaseSqlStringW& sql) {
    BaseStatement* cursor = connection->findStatementByCursorName(sql.cursorName);
    if (!cursor || cursor == this) {
        postErrorMessage(ZuSqlStateIndex::S34000, MessageNoCursorStatement)->setSqlState(ZuSqlStateIndex::S34000);
        return 1;
    }
    if (!(cursor->prepareFlags & ForUpdatePresent) &&
        cursor->preparationAttribute(SQL_CONCURRENCY) == SQL_CONCUR_READ_ONLY) {
        postErrorMessage(ZuSqlStateIndex::S34000, MessageCursorReadOnly)->setSqlState(ZuSqlStateIndex::S34000);
        return 1;
    }
    if (currentOfCursorName.assign(sql.cursorName.data, sql.cursorName.length) || sql.ownText()) {
        return 1;
    }
    bool autocommitRefuses = connection->autocommit && (connection->flagsA & NoForUpdateInAutocommit);
    bool native = (sql.kind == BaseSqlStatementKind::Update && (connection->flagsA & NativePositionedUpdate)) ||
                  (sql.kind == BaseSqlStatementKind::Delete && (connection->flagsA & NativePositionedDelete));
    bool cached = cursor->preparationAttribute(SQL_CURSOR_TYPE) == SQL_CURSOR_STATIC &&
                  (connection->staticCursorCapabilities & FrameworkStaticCursor);
    if (!autocommitRefuses && native && !cached) {
        ZuStringW name;
        if (cursor->cursorName(name)) {
            return 1;
        }
        return sql.replaceKeepingClauses(sql.cursorName, name.data ? name.data : u"", name.length);
    }
    return buildCurrentOfCondition(*cursor, sql);
}

int BaseStatement::buildCurrentOfCondition(BaseStatement& cursor, BaseSqlStringW& sql) {
    // The cursor's own call is pending: its columns are not known yet, so this preparation
    // waits with it.
    if (cursor.flagsB & Reentry) {
        flagsB |= Reentry;
        return 0;
    }
    if (cursor.numResultColumns()) {
        return 1;
    }
    std::uint16_t columns = cursor.resultColumnCount;
    BaseCofC* cofc = createCofC();
    if (!cofc) {
        return 1;
    }
    std::unique_ptr<BaseCofC> owned(cofc);
    if (columns && cofc->setParamCount(columns)) {
        return 1;
    }
    std::uintptr_t quoteValue = 0;
    std::uint32_t quoteKind = 0;
    int allocated = 0;
    if (connection->lookupInfo(SQL_IDENTIFIER_QUOTE_CHAR, &quoteValue, &quoteKind, &allocated)) {
        return 1;
    }
    char16_t quote = u' ';
    if (quoteKind == BaseInfoText && quoteValue) {
        quote = reinterpret_cast<const char16_t*>(quoteValue)[0];
        if (!quote) {
            quote = u' ';
        }
    }
    if (allocated) {
        zuFree(reinterpret_cast<void*>(quoteValue));
    }
    // The conditions are written apart first: the positioned text and the guard both take
    // them.
    ZuStringW conditions;
    std::uint32_t used = 0;
    // Offsets into the conditions of each operator and its marker.
    std::vector<std::uint32_t> operatorAt, markerAt;
    for (std::uint16_t column = 1; column <= columns; ++column) {
        auto* source = static_cast<BaseIRDRecord*>(cursor.ird->record(column));
        const char16_t* name = source ? source->effectiveName() : nullptr;
        // A column that cannot be searched, was not described or is too long to compare
        // does not single out the row.
        if (!source || !name || !source->hasType() || source->searchable == SQL_PRED_NONE ||
            source->octetLength > SQLLEN(CurrentOfColumnLimit)) {
            continue;
        }
        auto* record = static_cast<BaseCofCRecord*>(cofc->record(used));
        record->word16 = column;
        record->setConciseType(source->conciseType);
        SQLLEN size = source->length > 0 ? source->length : source->octetLength;
        switch (source->conciseType) {
        case SQL_WCHAR:
        case SQL_WVARCHAR:
        case SQL_WLONGVARCHAR:
            record->cType = SQL_C_WCHAR;
            record->maxLength = size + 1;
            break;
        case SQL_BIT:
        case SQL_TINYINT:
            record->cType = SQL_C_TINYINT;
            record->maxLength = 1;
            break;
        case SQL_BIGINT:
            record->cType = (source->flags & BaseRecord::Unsigned) ? SQL_C_UBIGINT : SQL_C_SBIGINT;
            record->maxLength = 8;
            break;
        case SQL_LONGVARBINARY:
        case SQL_VARBINARY:
        case SQL_BINARY:
            record->cType = SQL_C_BINARY;
            record->maxLength = size + 1;
            break;
        case SQL_NUMERIC:
        case SQL_DECIMAL:
            record->cType = SQL_C_CHAR;
            record->maxLength = source->precision + 3;
            break;
        case SQL_INTEGER:
            record->cType = SQL_C_LONG;
            record->maxLength = 4;
            break;
        case SQL_SMALLINT:
            record->cType = SQL_C_SHORT;
            record->maxLength = 2;
            break;
        case SQL_FLOAT:
        case SQL_DOUBLE:
            record->cType = SQL_C_DOUBLE;
            record->maxLength = 8;
            break;
        case SQL_REAL:
            record->cType = SQL_C_FLOAT;
            record->maxLength = 4;
            break;
        case SQL_TYPE_DATE:
        case SQL_TYPE_TIME:
            record->cType = source->conciseType;
            record->maxLength = 6;
            break;
        case SQL_TYPE_TIMESTAMP:
            record->cType = source->conciseType;
            record->maxLength = 16;
            break;
        default:
            if (isCharacterType(source->conciseType)) {
                std::uint32_t bytes = connection->maxBytesPerChar ? connection->maxBytesPerChar : 1;
                if (bytes > 1) {
                    std::int64_t room = (std::int64_t(size) + 1) * bytes;
                    record->cType = SQL_C_WCHAR;
                    record->maxLength = SQLLEN(room > 2147483647 ? 2147483647 : room);
                } else {
                    record->cType = SQL_C_CHAR;
                    record->maxLength = size + 1;
                }
            } else {
                record->cType = SQL_C_CHAR;
                record->maxLength = size + 1;
            }
            break;
        }
        record->length = source->length;
        record->octetLength = source->octetLength;
        record->precision = source->precision;
        record->scale = source->scale;
        bool like = source->searchable == SQL_PRED_CHAR;
        record->bytes[0] = like ? ConditionIsLike : 0;
        if (like && (isCharacterType(source->conciseType) || isWideType(source->conciseType))) {
            // Escaping may double every character of the value.
            record->maxLength = record->maxLength > 1073741823 ? 2147483647 : record->maxLength * 2;
        }
        if (used && conditions.appendText(u" AND ")) {
            return 1;
        }
        if (conditions.appendChar(u'(')) {
            return 1;
        }
        ZuSubStringW view(name);
        if (quote == u' ' ? conditions.append(name, view.length) : conditions.appendQuoted(view, quote)) {
            return 1;
        }
        operatorAt.push_back(conditions.length + 1);
        markerAt.push_back(conditions.length + 7);
        if (conditions.appendText(like ? LikeOperator : EqualOperator) || conditions.appendChar(u')')) {
            return 1;
        }
        ++used;
    }
    if (!used) {
        postErrorMessage(ZuSqlStateIndex::S34000, MessageNoUsableColumn)->setSqlState(ZuSqlStateIndex::S34000);
        return 1;
    }
    if (cofc->setParamCount(used)) {
        return 1;
    }
    // The guard: the rows the same conditions select.
    ZuSubStringW table = changedTable(sql);
    currentOfGuard.reset();
    if (table.length) {
        if (currentOfGuard.assign(u"SELECT COUNT(*) FROM ") || currentOfGuard.append(table.data, table.length) ||
            currentOfGuard.appendText(u" WHERE ") || currentOfGuard.append(conditions.data, conditions.length) ||
            currentOfGuard.appendChar(0)) {
            return 1;
        }
        --currentOfGuard.length;
        currentOfGuardPrefix = currentOfGuard.length - conditions.length;
    }
    // The positioned text: WHERE stays, "CURRENT OF <cursor>" gives way to the conditions.
    std::uint32_t at = sql.currentOfPos;
    std::uint32_t cut = sql.currentOfLength;
    ZuSubStringW span(sql.data + at, cut);
    sql.cursorName.set(nullptr, 0);
    std::uint32_t positionedAt = sql.currentOfPos;
    if (sql.replaceKeepingClauses(span, conditions.data, conditions.length)) {
        return 1;
    }
    for (std::uint32_t i = 0; i < used; ++i) {
        auto* record = static_cast<BaseCofCRecord*>(cofc->record(i));
        record->word32 = positionedAt + operatorAt[i];
        if (sql.markerPositions.appendValue(positionedAt + markerAt[i])) {
            return 1;
        }
    }
    sql.currentOfPos = 0;
    sql.currentOfLength = 0;
    currentOfConditionsAt = positionedAt;
    currentOfConditionsLength = conditions.length;
    currentOfReadRoom.clear();
    if (currentCofC != positionedCofC) {
        delete currentCofC;
    }
    currentCofC = nullptr;
    releasePositionedCofC();
    currentCofC = owned.release();
    prepareFlags |= PositionedEmulated | KeepAnalysedCopy;
    return 0;
}

// ---------------------------------------------------------------- execution helpers

int BaseStatement::writeCurrentOfOperator(BaseSqlStringW& sql, BaseCofCRecord& record, bool null) {
    bool like = record.bytes[0] & ConditionIsLike;
    std::uint32_t span = like ? LikeOperatorLength : EqualOperatorLength;
    std::uint32_t at = record.word32;
    if (at + span > sql.length || sql.ownText()) {
        postSqlStateError(ZuSqlStateIndex::SHY000);
        return 1;
    }
    char16_t* t = sql.buffer() + at;
    const char16_t* form = null ? u"IS NULL" : (like ? LikeOperator + 1 : EqualOperator + 1);
    std::uint32_t n = 0;
    for (; form[n] && n < span; ++n) {
        t[n] = form[n];
    }
    for (; n < span; ++n) {
        t[n] = u' ';
    }
    return 0;
}

int BaseStatement::escapeCurrentOfValue(BaseCofCRecord& record) {
    if (!(record.bytes[0] & ConditionIsLike) || !record.value || record.valueLength <= 0) {
        return 0;
    }
    bool wide = record.cType == SQL_C_WCHAR;
    std::size_t width = wide ? 2 : 1;
    std::size_t units = std::size_t(record.valueLength) / width;
    auto special = [](char16_t c) { return c == u'%' || c == u'_' || c == CurrentOfLikeEscape; };
    std::size_t extra = 0;
    for (std::size_t i = 0; i < units; ++i) {
        char16_t c = wide ? static_cast<const char16_t*>(record.value)[i]
                          : char16_t(static_cast<const unsigned char*>(record.value)[i]);
        extra += special(c) ? 1 : 0;
    }
    if (!extra) {
        return 0;
    }
    // A new block with room for the escapes and a terminator; the record owns it.
    std::size_t bytes = (units + extra + 1) * width;
    void* escaped = zuMalloc(bytes);
    if (!escaped) {
        return 1;
    }
    std::size_t out = 0;
    for (std::size_t i = 0; i < units; ++i) {
        char16_t c = wide ? static_cast<const char16_t*>(record.value)[i]
                          : char16_t(static_cast<const unsigned char*>(record.value)[i]);
        if (special(c)) {
            if (wide) {
                static_cast<char16_t*>(escaped)[out++] = CurrentOfLikeEscape;
            } else {
                static_cast<char*>(escaped)[out++] = char(CurrentOfLikeEscape);
            }
        }
        if (wide) {
            static_cast<char16_t*>(escaped)[out++] = c;
        } else {
            static_cast<char*>(escaped)[out++] = static_cast<const char*>(record.value)[i];
        }
    }
    if (wide) {
        static_cast<char16_t*>(escaped)[out] = 0;
    } else {
        static_cast<char*>(escaped)[out] = 0;
    }
    zuFree(record.value);
    record.value = escaped;
    record.valueLength = SQLLEN(out * width);
    if (record.maxLength < SQLLEN(bytes)) {
        record.maxLength = SQLLEN(bytes);
    }
    return 0;
}

int BaseStatement::checkCurrentOfMatches(std::uint64_t rows) {
    if (rows == 1) {
        return 0;
    }
    // Nothing was changed: an error, whose state must be of the error class. 01001 stays the
    // warning of a change that ran and met no row or several.
    postErrorMessage(ZuSqlStateIndex::SHY000, MessagePositionedRowCount)
        ->addSignedParam(std::int32_t(rows > 0x7FFFFFFF ? 0x7FFFFFFF : rows));
    return 1;
}
