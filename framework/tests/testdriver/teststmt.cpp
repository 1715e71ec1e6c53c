#include "teststmt.h"

#include "basedsc.h"
#include "basesql.h"
#include "basetosql.h"

#include <chrono>
#include <string>
#include <thread>

TestStatement* TestStatement::create(TestDriverConnection* connection) {
    if (connection->script.appThreads == 1) {
        connection->flagsA |= BaseConnection::ApplicationUsingThreads;
    } else if (connection->script.appThreads == 0) {
        connection->flagsA &= ~std::uint32_t(BaseConnection::ApplicationUsingThreads);
    }
    const Script::Execution& x = connection->script.execution;
    connection->driverCapabilities = std::uint32_t(x.driverCapabilities);
    connection->executionOptions = std::uint32_t(x.options);
    if (x.longBuffer) {
        connection->defaultLongDataBufferLength = std::uint32_t(x.longBuffer);
    }
    auto* statement = new TestStatement(connection);
    if (statement) {
        statement->madeAs = connection->statements.count - 1;
        // The script's name is the statement's own, as if the application had set it.
        const std::vector<std::u16string>& names = connection->script.cursorNames;
        if (statement->madeAs < names.size() && !names[statement->madeAs].empty()) {
            const std::u16string& name = names[statement->madeAs];
            statement->setCursorName(name.data(), SQLSMALLINT(name.size()));
        }
    }
    return statement;
}

TestStatement::TestStatement(TestDriverConnection* connection) : TestDriverStatement(connection), driver(*connection) {}

int TestStatement::executed(BaseStmtOrigin how) {
    if (how != BaseStmtOrigin::None) {
        origin = how;
    }
    flagsA &= ~std::uint32_t(ResultDescribed);
    setState(driver.script.resultColumns ? BaseStmtState::CursorOpen : BaseStmtState::Executed);
    // A describe the script makes fail leaves the result undescribed; running out of memory
    // fails the execution.
    const bool pendingBefore = outOfMemoryPending();
    numResultColumns();
    openRows();
    // ---- cursor names: an execution that gives a result names its cursor
    if (driver.script.resultColumns && !cursorName()) {
        makeDefaultCursorName();
    }
    if (!pendingBefore && outOfMemoryPending()) {
        flagsA &= ~std::uint32_t(ResultDescribed);
        setState(origin == BaseStmtOrigin::Prepared ? BaseStmtState::Prepared : BaseStmtState::Allocated);
        return 1;
    }
    return 0;
}

int TestStatement::scriptedSucceeded(std::uint16_t apiId) {
    if (apiId == ApiExecDirect) {
        return executed(BaseStmtOrigin::ExecDirect);
    }
    if (apiId == ApiExecute) {
        return executed(origin == BaseStmtOrigin::Prepared ? BaseStmtOrigin::Prepared : BaseStmtOrigin::ExecDirect);
    }
    return 0;
}

SQLRETURN TestStatement::execDirect(const char16_t* text, SQLINTEGER length) {
    if (driver.script.execution.framework) {
        return BaseStatement::execDirect(text, length);
    }
    // The statement's call lock across the scripted call and the state it leaves, so that
    // no other thread's call sees the one without the other.
    ZuLockIfAny whole(baseStatementSideLock(*connection, ownLock));
    return TestDriverStatement::execDirect(text, length);
}

SQLRETURN TestStatement::execute() {
    if (driver.script.execution.framework) {
        return BaseStatement::execute();
    }
    // The statement's call lock across the scripted call and the state it leaves, so that
    // no other thread's call sees the one without the other.
    ZuLockIfAny whole(baseStatementSideLock(*connection, ownLock));
    return TestDriverStatement::execute();
}

SQLRETURN TestStatement::prepare(const char16_t* text, SQLINTEGER length) {
    if (!driver.script.scriptedPrepare) {
        return TestDriverStatement::prepare(text, length);
    }
    BaseStatementCall call(*this, ApiPrepare);
    if (!call.ok()) {
        return call.finish(SQL_ERROR);
    }
    driver.note("statement " + std::to_string(ApiPrepare));
    if (closeResults(0, 0)) {
        return call.finish(SQL_ERROR);
    }
    if (driver.script.execution.framework) {
        BaseSqlStringW sql(text, length);
        origin = BaseStmtOrigin::Prepared;
        prepareFlags &= ~std::uint32_t(StatementPrepared);
        if (prepareSql(sql)) {
            return call.finish(SQL_ERROR);
        }
    }
    origin = BaseStmtOrigin::Prepared;
    setState(BaseStmtState::Prepared);
    return call.finish(SQL_SUCCESS);
}

int TestStatement::enterHook() {
    std::uint16_t api = currentApi;
    const Script& script = driver.script;
    if (script.statementTrace) {
        driver.note("call " + std::to_string(api));
    }
    if (!script.statementDelayMs || (script.statementDelayApi && script.statementDelayApi != api)) {
        return 0;
    }
    driver.note("delay begin");
    bool cancelled = false;
    if (script.delayUninterrupted) {
        std::this_thread::sleep_for(std::chrono::milliseconds(script.statementDelayMs));
        cancelled = cancelFlag.load() != 0;
    } else {
        std::unique_lock<std::mutex> hold(waitLock);
        cancelled = woken.wait_for(hold, std::chrono::milliseconds(script.statementDelayMs),
                                   [this] { return cancelFlag.load() != 0; });
    }
    if (cancelled) {
        driver.note("delay cancelled");
        postSqlStateError(ZuSqlStateIndex::SHY008);
        return 1;
    }
    driver.note("delay end");
    return 0;
}

void TestStatement::cancelRunningCall() {
    driver.note("cancel running");
    std::lock_guard<std::mutex> hold(waitLock);
    woken.notify_all();
}

void TestStatement::trace(const std::string& line) {
    if (driver.script.statementTrace) {
        driver.note(line);
    }
}

int TestStatement::onCursorClosed(int parameters) {
    trace("closed " + std::to_string(parameters));
    if (driver.script.closeDelayMs) {
        std::this_thread::sleep_for(std::chrono::milliseconds(driver.script.closeDelayMs));
        trace("closed end");
    }
    return 0;
}

int TestStatement::onDrop(int drop) {
    trace("drop " + std::to_string(drop));
    return 0;
}

int TestStatement::onReset() {
    trace("reset");
    return 0;
}

int TestStatement::cancelDataAtExecution() {
    int answer = driver.script.execution.dataCancel;
    if (answer < 0) {
        return BaseStatement::cancelDataAtExecution();
    }
    driver.note("data cancelled");
    return answer;
}

int TestStatement::describeResult() {
    const Script::Execution& x = driver.script.execution;
    ++describes;
    if (x.describeFailState && (x.describeFailCall == 0 || x.describeFailCall == describes)) {
        postErrorText(static_cast<ZuSqlStateIndex>(x.describeFailState), 0, u"Scripted describe failure");
        return 1;
    }
    if (counting) {
        if (ird->setRecordCount(1)) {
            return 1;
        }
        BaseRecord* record = ird->record(1);
        record->conciseType = SQL_INTEGER;
        record->length = 10;
        record->octetLength = 4;
        record->precision = 10;
        record->nullable = SQL_NO_NULLS;
        resultColumnCount = 1;
        return 0;
    }
    if (driver.script.rows.on && (!driver.script.execution.framework || statementKind == KindSelect)) {
        return describeRows();
    }
    if (driver.script.execution.framework) {
        return describeExecutedResult();
    }
    int columns = driver.script.resultColumns;
    hiddenColumnCount = 0;
    if (state != BaseStmtState::CursorOpen || columns <= 0) {
        resultColumnCount = 0;
        return 0;
    }
    if (ird->setRecordCount(std::uint32_t(columns))) {
        return 1;
    }
    for (int n = 1; n <= columns; ++n) {
        auto* record = static_cast<BaseIRDRecord*>(ird->record(std::uint32_t(n)));
        auto scripted = driver.script.columns.find(n);
        if (scripted == driver.script.columns.end()) {
            record->conciseType = SQL_INTEGER;
            record->length = 10;
            record->octetLength = 4;
            record->precision = 10;
            record->nullable = SQL_NULLABLE;
            continue;
        }
        // ---- result description: a column the script describes
        const Script::Column& c = scripted->second;
        auto number = [&c](const char* key) {
            auto found = c.numbers.find(key);
            return found == c.numbers.end() ? 0L : found->second;
        };
        auto text = [&c](const char* key) -> const char16_t* {
            auto found = c.texts.find(key);
            return found == c.texts.end() ? nullptr : found->second.c_str();
        };
        record->conciseType = SQLSMALLINT(c.type);
        record->length = SQLLEN(number("length"));
        record->octetLength = SQLLEN(number("octet"));
        record->precision = SQLSMALLINT(number("precision"));
        record->scale = SQLSMALLINT(number("scale"));
        record->nullable = SQLSMALLINT(number("nullable"));
        record->intervalCode = SQLSMALLINT(number("interval"));
        record->intervalPrecision = SQLINTEGER(number("iprecision"));
        record->searchable = SQLSMALLINT(number("searchable"));
        record->updatable = SQLSMALLINT(number("updatable"));
        record->flags = std::uint16_t(number("flags"));
        record->driverFlag = std::uint8_t(number("mark"));
        record->word1 = std::uint32_t(number("value"));
        if (const char16_t* name = text("name"); name && record->setName(name, SQL_NTS)) {
            return 1;
        }
        // The script outlives the statement: its texts are lent to the record.
        struct {
            char16_t*& field;
            bool& borrowed;
            const char* key;
        } lent[] = {{record->baseColumnName, record->baseColumnBorrowed, "base"},
                    {record->label, record->labelBorrowed, "label"},
                    {record->tableName, record->tableBorrowed, "table"},
                    {record->schemaName, record->schemaBorrowed, "schema"},
                    {record->catalogName, record->catalogBorrowed, "catalog"}};
        for (auto& l : lent) {
            if (const char16_t* t = text(l.key)) {
                l.field = const_cast<char16_t*>(t);
                l.borrowed = true;
            }
        }
        if (text("typename") || text("prefix") || text("suffix")) {
            DriverTypeRow& info = columnTypes[n];
            info = DriverTypeRow{
                text("typename"), 0, record->conciseType, 0, text("prefix"), text("suffix"), 0, 0, 0, 0, 0, 0, 0, 0};
            record->dropTypeInfo();
            record->typeInfo = &info;
        }
    }
    resultColumnCount = std::uint16_t(columns);
    hiddenColumnCount = std::uint16_t(driver.script.hiddenColumns);
    return 0;
}

// ---- scripted rows

SQLRETURN TestStatement::fetch() {
    return driver.script.rows.on ? BaseStatement::fetch() : TestDriverStatement::fetch();
}

void TestStatement::openRows() {
    const Script::Rows& rows = driver.script.rows;
    if (!rows.on) {
        return;
    }
    resetFetchPosition();
    currentRow = 0;
    // What the script gives stands in for the application's SQLSetStmtAttr; what it does not
    // give stays as the application set it.
    if (rows.cursorType != SQL_CURSOR_FORWARD_ONLY) {
        attributes.cursorType = rows.cursorType;
    }
    if (rows.rowsetSize != 1) {
        attributes.rowsetSize = rows.rowsetSize;
    }
    if (rows.maxRows != 0) {
        attributes.maxRows = rows.maxRows;
    }
    if (rows.concurrency != SQL_CONCUR_READ_ONLY) {
        attributes.concurrency = rows.concurrency;
    }
    if (rows.keysetSize != 0) {
        attributes.keysetSize = rows.keysetSize;
    }
    if (rows.useBookmarks) {
        attributes.useBookmarks = SQL_UB_VARIABLE;
    }
    fullReader = rows.fullReader;
}

int TestStatement::describeRows() {
    const Script::Rows& rows = driver.script.rows;
    // The framework's execution describes before it opens the cursor.
    if (state != BaseStmtState::CursorOpen && !driver.script.execution.framework) {
        resultColumnCount = 0;
        return 0;
    }
    auto columns = std::uint32_t(rows.columns.size());
    if (ird->setRecordCount(columns)) {
        return 1;
    }
    std::size_t widest = 16;
    for (std::uint32_t n = 1; n <= columns; ++n) {
        const TestRowColumn& c = rows.columns[n - 1];
        BaseRecord* record = ird->record(n);
        record->conciseType = c.sqlType;
        record->nullable = SQL_NULLABLE;
        record->scale = 0;
        switch (c.sqlType) {
        case SQL_INTEGER:
            record->length = 10;
            record->octetLength = 4;
            record->precision = 10;
            break;
        case SQL_DOUBLE:
            record->length = 15;
            record->octetLength = 8;
            record->precision = 15;
            break;
        case SQL_TYPE_TIMESTAMP:
            record->length = 23;
            record->octetLength = 16;
            record->precision = 23;
            record->scale = 3;
            break;
        default:
            record->length = SQLLEN(c.size);
            record->octetLength = SQLLEN(testRowIsWide(c.sqlType) ? 2 * c.size : c.size);
            record->precision = SQLSMALLINT(c.size);
            if (std::size_t(record->octetLength) > widest) {
                widest = std::size_t(record->octetLength);
            }
            break;
        }
        // What a column line adds: names, and how the column can be searched and changed.
        auto scripted = driver.script.columns.find(int(n));
        if (scripted != driver.script.columns.end()) {
            const Script::Column& given = scripted->second;
            auto name = given.texts.find("name");
            if (name != given.texts.end() && record->setName(name->second.c_str(), SQL_NTS)) {
                return 1;
            }
            auto* described = static_cast<BaseIRDRecord*>(record);
            auto base = given.texts.find("base");
            if (base != given.texts.end()) {
                described->baseColumnName = const_cast<char16_t*>(base->second.c_str());
                described->baseColumnBorrowed = true;
            }
            auto searchable = given.numbers.find("searchable");
            if (searchable != given.numbers.end()) {
                described->searchable = SQLSMALLINT(searchable->second);
            }
            auto updatable = given.numbers.find("updatable");
            if (updatable != given.numbers.end()) {
                described->updatable = SQLSMALLINT(updatable->second);
            }
        }
    }
    scratch.assign(widest, 0);
    resultColumnCount = std::uint16_t(columns);
    if (driver.script.hiddenColumns) {
        hiddenColumnCount = std::uint16_t(driver.script.hiddenColumns);
    }
    return 0;
}

int TestStatement::fetchRow(bool* noRow) {
    if (stillExecuting("fetch")) {
        return 0;
    }
    if (counting) {
        *noRow = currentRow > 0;
        currentRow = 1;
        return 0;
    }
    if (currentRow >= driver.script.rows.count) {
        *noRow = true;
        return 0;
    }
    ++currentRow;
    *noRow = false;
    return 0;
}

int TestStatement::fetchRandomRowStatus(std::int64_t row, SQLUSMALLINT* status) {
    if (row < 1 || row > driver.script.rows.count) {
        *status = SQL_ROW_NOROW;
        return 0;
    }
    currentRow = row;
    *status = SQL_ROW_SUCCESS;
    return 0;
}

int TestStatement::getData(SQLUSMALLINT column, const BaseCOutput& out, BasePieceState* piece) {
    if (counting) {
        std::int32_t v = std::int32_t(counted);
        return deliverColumnValue(column, {ValueClass::Integer, &v, sizeof v}, out, piece);
    }
    const Script::Rows& rows = driver.script.rows;
    if (column == 0 || column > rows.columns.size()) {
        postSqlStateError(ZuSqlStateIndex::S07009);
        return 1;
    }
    for (const Script::Rows::Cell& cell : rows.failures) {
        if (cell.row == currentRow && cell.column == column) {
            postSqlStateError(static_cast<ZuSqlStateIndex>(cell.state));
            return 1;
        }
    }
    for (const Script::Rows::Cell& cell : rows.nulls) {
        if (cell.row == currentRow && cell.column == column) {
            return deliverNull(out);
        }
    }
    const TestRowColumn& c = rows.columns[column - 1];
    const std::int64_t row = currentRow;
    // Most scripts give no values of their own; the lookup is spared them.
    auto given = rows.values.empty() ? rows.values.end() : rows.values.find({row, int(column)});
    if (given != rows.values.end() && !testRowIsBinary(c.sqlType)) {
        const std::string& text = given->second;
        if (testRowIsWide(c.sqlType)) {
            std::vector<unsigned char> wide;
            for (char ch : text) {
                wide.push_back(static_cast<unsigned char>(ch));
                wide.push_back(0);
            }
            return deliverColumnValue(column, {ValueClass::Text, wide.data(), wide.size()}, out, piece,
                                      BaseEncodingUtf16LE);
        }
        return deliverColumnValue(column, {ValueClass::Text, text.data(), text.size()}, out, piece);
    }
    switch (c.sqlType) {
    case SQL_INTEGER: {
        std::int32_t v = testRowInteger(row);
        return deliverColumnValue(column, {ValueClass::Integer, &v, sizeof v}, out, piece);
    }
    case SQL_DOUBLE: {
        double v = testRowDouble(row);
        return deliverColumnValue(column, {ValueClass::Double, &v, sizeof v}, out, piece);
    }
    case SQL_TYPE_TIMESTAMP: {
        SQL_TIMESTAMP_STRUCT v = testRowTimestamp(row);
        return deliverColumnValue(column, {ValueClass::Timestamp, &v, sizeof v}, out, piece);
    }
    default:
        break;
    }
    // Stores through the byte pointer may alias the column's size: it is read once.
    unsigned char* bytes = scratch.data();
    const std::size_t size = c.size;
    if (testRowIsWide(c.sqlType)) {
        for (std::size_t i = 0; i < size; ++i) {
            bytes[2 * i] = static_cast<unsigned char>(testRowLetter(row, column, i));
            bytes[2 * i + 1] = 0;
        }
        return deliverColumnValue(column, {ValueClass::Text, bytes, 2 * size}, out, piece, BaseEncodingUtf16LE);
    }
    if (testRowIsBinary(c.sqlType)) {
        for (std::size_t i = 0; i < size; ++i) {
            bytes[i] = testRowByte(row, column, i);
        }
        return deliverColumnValue(column, {ValueClass::Binary, bytes, size}, out, piece, 0);
    }
    testRowLetters(bytes, row, column, size);
    return deliverColumnValue(column, {ValueClass::Text, bytes, size}, out, piece);
}

// ---- preparation

std::string narrowText(const std::u16string& text);

int TestStatement::takeSqlTextW(BaseSqlStringW& sql) {
    if (stillExecuting("handover")) {
        return 0;
    }
    std::u16string text(sql.data ? sql.data : u"", sql.length);
    driver.note("sql " + narrowText(text));
    handedText = text;
    for (const std::u16string& words : driver.script.refusedSql) {
        if (text.find(words) != std::u16string::npos) {
            postSqlStateError(ZuSqlStateIndex::S42000);
            return 1;
        }
    }
    return 0;
}

// ---------------------------------------------------------------- execution

std::string narrowText(const std::u16string& text);

std::string TestStatement::valueText(std::uint16_t parameter, const void* data, SQLLEN length) {
    if (length == SQL_NULL_DATA) {
        return "NULL";
    }
    ParamValue v;
    BaseIPDRecord* description = paramRecord(parameter);
    // A current-of-cursor value has its C type in its own record.
    if (auto* cofc = dynamic_cast<BaseCofCRecord*>(description)) {
        v.cType = cofc->cType;
    } else if (!description || parameterValueAt(parameter, currentSet, &v)) {
        return "?";
    }
    BaseCvtContext context;
    conversionContext(context);
    BaseParamSource source;
    source.cType = v.cType;
    source.data = data;
    source.length = std::size_t(length < 0 ? 0 : length);
    char out[4096] = {};
    std::size_t outLength = 0;
    BaseParamTarget target;
    target.sqlType = description->conciseType;
    target.lengthOrPrecision =
        isPiecewiseSqlType(description->conciseType) ? description->length : SQLLEN(description->precision);
    target.scale = description->scale;
    target.valueClass = ValueClass::Text;
    target.encoding = BaseEncodingUtf8;
    target.buffer = out;
    target.length = &outLength;
    target.capacity = sizeof out - 1;
    if (convertCToValue(context, source, target)) {
        return "?";
    }
    return "'" + std::string(out, outLength) + "'";
}

int TestStatement::spliceUpTo(std::uint32_t marker) {
    if (!preparedText) {
        return 0;
    }
    std::uint32_t from = splicedMarkers ? preparedText->markerAt(splicedMarkers - 1) + 1 : 0;
    std::uint32_t to = marker ? preparedText->markerAt(marker - 1) : preparedText->length;
    splicedMarkers = marker;
    return to > from ? paramText.append(preparedText->data + from, to - from) : 0;
}

int TestStatement::sendParamData(std::uint16_t parameter, const void* data, SQLLEN length, int mode) {
    const Script::Execution& x = driver.script.execution;
    if (x.failingParameters.count(parameter)) {
        postErrorText(ZuSqlStateIndex::SHY000, 0, u"Scripted parameter failure");
        return 1;
    }
    std::string line = "param " + std::to_string(parameter);
    if (mode == PieceBoundArray) {
        driver.note(line + " array");
        SQLULEN sets = currentAPD->arraySize ? currentAPD->arraySize : 1;
        for (SQLULEN r = 0; r < sets; ++r) {
            if (currentAPD->arrayStatusPtr && currentAPD->arrayStatusPtr[r] == SQL_PARAM_IGNORE) {
                continue;
            }
            ParamValue v;
            if (parameterValueAt(parameter, r, &v)) {
                return 1;
            }
            SQLULEN keep = currentSet;
            currentSet = std::uint32_t(r);
            driver.note(line + " set " + std::to_string(r) + " " + valueText(parameter, v.data, v.length));
            // A driver that takes the whole array reports each set's outcome itself.
            if (ipd->arrayStatusPtr) {
                ipd->arrayStatusPtr[r] = SQL_PARAM_SUCCESS;
            }
            currentSet = std::uint32_t(keep);
        }
        return 0;
    }
    if (mode != PieceWhole) {
        driver.note(line + " piece " + std::to_string(mode) + " " + std::to_string(length));
        return 0;
    }
    driver.note(line + " " + valueText(parameter, data, length));
    if (!x.splice) {
        return 0;
    }
    std::uint32_t marker = parameter + ((flagsB & HiddenFirstMarker) ? 1u : 0u);
    if (marker == 1) {
        paramText.reset();
        splicedMarkers = 0;
    }
    if (spliceUpTo(marker)) {
        return 1;
    }
    if (length == SQL_NULL_DATA) {
        return appendParamValueText(paramRecord(parameter)->conciseType, nullptr, SQL_NULL_DATA);
    }
    std::string text = valueText(parameter, data, length);
    std::u16string wide;
    for (std::size_t i = 1; i + 1 < text.size(); ++i) {
        wide.push_back(char16_t(static_cast<unsigned char>(text[i])));
    }
    return appendParamValueText(paramRecord(parameter)->conciseType, wide.data(), SQLLEN(wide.size() * 2));
}

int TestStatement::executePreparedStmt() {
    if (stillExecuting("execute")) {
        return 0;
    }
    const Script::Execution& x = driver.script.execution;
    int n = ++executions;
    std::string text;
    if (x.splice && markerCount) {
        if (spliceUpTo(0)) {
            return 1;
        }
        text = narrowText(std::u16string(paramText.data ? paramText.data : u"", paramText.length));
        paramText.reset();
        splicedMarkers = 0;
    } else {
        text = narrowText(handedText);
    }
    driver.note("execute " + text);
    auto failing = x.failingExecutions.find(n);
    if (failing != x.failingExecutions.end()) {
        postErrorText(static_cast<ZuSqlStateIndex>(failing->second), 0, u"Scripted execution failure");
        return 1;
    }
    std::size_t k = std::size_t(n - 1);
    lastRows = x.rows.empty() ? 1 : x.rows[k < x.rows.size() ? k : x.rows.size() - 1];
    resultsLeft = x.moreResults;
    counting = handedText.rfind(u"SELECT COUNT(*)", 0) == 0;
    if (counting) {
        std::size_t c = driver.countsGiven++;
        counted = x.counts.empty() ? 1 : x.counts[c < x.counts.size() ? c : x.counts.size() - 1];
        currentRow = 0;
    } else if (driver.script.rows.on && statementKind == KindSelect) {
        openRows();
    }
    return 0;
}

int TestStatement::affectedRows(SQLLEN* count) {
    *count = lastRows;
    return 0;
}

int TestStatement::executeCapabilities() { return driver.script.execution.capabilities; }

int TestStatement::nextResult(int* noMore) {
    if (stillExecuting("next-result")) {
        return 0;
    }
    if (resultsLeft > 0) {
        --resultsLeft;
        driver.note("next result");
        *noMore = 0;
        return 0;
    }
    *noMore = 1;
    return 0;
}

int TestStatement::describeParameter(SQLUSMALLINT parameter, SQLSMALLINT* sqlType, SQLULEN* size, SQLSMALLINT* digits,
                                     SQLSMALLINT* nullable) {
    const auto& d = driver.script.execution.descriptions;
    auto found = d.find(parameter);
    if (found == d.end()) {
        return BaseStatement::describeParameter(parameter, sqlType, size, digits, nullable);
    }
    if (sqlType) {
        *sqlType = SQLSMALLINT(found->second.type);
    }
    if (size) {
        *size = found->second.size;
    }
    if (digits) {
        *digits = SQLSMALLINT(found->second.digits);
    }
    if (nullable) {
        *nullable = SQLSMALLINT(found->second.nullable);
    }
    return 0;
}

int TestStatement::takeSqlText(BaseSqlString& sql) {
    if (stillExecuting("handover")) {
        return 0;
    }
    std::string text(sql.data ? sql.data : "", sql.length);
    driver.note("sql8 " + text);
    handedText = scriptText(text);
    for (const std::u16string& words : driver.script.refusedSql) {
        if (scriptText(text).find(words) != std::u16string::npos) {
            postSqlStateError(ZuSqlStateIndex::S42000);
            return 1;
        }
    }
    return 0;
}

int TestStatement::cursorName(ZuStringW& out) {
    const std::vector<std::u16string>& names = driver.script.cursorNames;
    if (madeAs < names.size() && !names[madeAs].empty()) {
        return out.assign(names[madeAs].data(), std::uint32_t(names[madeAs].size()));
    }
    return BaseStatement::cursorName(out);
}

int TestStatement::describeExecutedResult() {
    const Script& script = driver.script;
    bool select = statementKind == KindSelect;
    int columns = !select                                ? 0
                  : script.execution.charColumns.empty() ? script.resultColumns
                                                         : int(script.execution.charColumns.size());
    if (columns <= 0) {
        resultColumnCount = 0;
        return 0;
    }
    if (ird->setRecordCount(std::uint32_t(columns))) {
        return 1;
    }
    for (int n = 1; n <= columns; ++n) {
        BaseRecord* record = ird->record(std::uint32_t(n));
        if (script.execution.charColumns.empty()) {
            record->conciseType = SQL_INTEGER;
            record->length = 10;
            record->octetLength = 4;
            record->precision = 10;
        } else {
            SQLLEN size = script.execution.charColumns[std::size_t(n - 1)];
            record->conciseType = SQL_CHAR;
            record->length = size;
            record->octetLength = size;
            record->precision = SQLSMALLINT(size);
        }
        record->nullable = SQL_NULLABLE;
    }
    resultColumnCount = std::uint16_t(columns);
    return 0;
}

// ---------------------------------------------------------------- asynchronous re-entry

bool TestStatement::stillExecuting(const std::string& hook) {
    auto scripted = driver.script.async.find(hook);
    if (scripted == driver.script.async.end() || !(attributes.flags & BaseStmtAttributes::AsyncEnable)) {
        return false;
    }
    AsyncState& a = asyncStates[hook];
    // A call resumed after "still executing" is the same call of the hook.
    if (!a.pending) {
        ++a.calls;
        if (scripted->second.call == 0 || scripted->second.call == a.calls) {
            a.left = scripted->second.times;
        }
    }
    if (a.left > 0) {
        --a.left;
        a.pending = true;
        flagsB |= Reentry;
        driver.note("still " + hook);
        return true;
    }
    a.pending = false;
    return false;
}
