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
    return new TestStatement(connection);
}

TestStatement::TestStatement(TestDriverConnection* connection) : TestDriverStatement(connection), driver(*connection) {}

void TestStatement::executed(BaseStmtOrigin how) {
    if (how != BaseStmtOrigin::None) {
        origin = how;
    }
    flagsA &= ~std::uint32_t(ResultDescribed);
    setState(driver.script.resultColumns ? BaseStmtState::CursorOpen : BaseStmtState::Executed);
    numResultColumns();
}

SQLRETURN TestStatement::execDirect(const char16_t* text, SQLINTEGER length) {
    if (driver.script.execution.framework) {
        return BaseStatement::execDirect(text, length);
    }
    SQLRETURN rc = TestDriverStatement::execDirect(text, length);
    if (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) {
        executed(BaseStmtOrigin::ExecDirect);
    }
    return rc;
}

SQLRETURN TestStatement::execute() {
    if (driver.script.execution.framework) {
        return BaseStatement::execute();
    }
    SQLRETURN rc = TestDriverStatement::execute();
    if (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) {
        executed(origin == BaseStmtOrigin::Prepared ? BaseStmtOrigin::Prepared : BaseStmtOrigin::ExecDirect);
    }
    return rc;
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
        if (prepareExecutionText(sql)) {
            return call.finish(SQL_ERROR);
        }
    }
    origin = BaseStmtOrigin::Prepared;
    setState(BaseStmtState::Prepared);
    return call.finish(SQL_SUCCESS);
}

SQLRETURN TestStatement::numResultCols(SQLSMALLINT* count) {
    if (!driver.script.resultColumns && !driver.script.execution.framework) {
        return TestDriverStatement::numResultCols(count);
    }
    BaseStatementCall call(*this, ApiNumResultCols);
    if (!call.ok()) {
        return call.finish(SQL_ERROR);
    }
    if (count) {
        *count = SQLSMALLINT(resultColumnCount);
    }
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
    std::unique_lock<std::mutex> hold(waitLock);
    bool cancelled = woken.wait_for(hold, std::chrono::milliseconds(script.statementDelayMs),
                                    [this] { return cancelFlag.load() != 0; });
    hold.unlock();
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

int TestStatement::describeResult() {
    if (driver.script.execution.framework) {
        return describeExecutedResult();
    }
    int columns = driver.script.resultColumns;
    if (state != BaseStmtState::CursorOpen || columns <= 0) {
        resultColumnCount = 0;
        return 0;
    }
    if (ird->setRecordCount(std::uint32_t(columns))) {
        return 1;
    }
    for (int n = 1; n <= columns; ++n) {
        BaseRecord* record = ird->record(std::uint32_t(n));
        record->conciseType = SQL_INTEGER;
        record->length = 10;
        record->octetLength = 4;
        record->precision = 10;
        record->nullable = SQL_NULLABLE;
    }
    resultColumnCount = std::uint16_t(columns);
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
    if (!description || parameterValueAt(parameter, currentSet, &v)) {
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
    } else if (preparedText && preparedText->data) {
        text = narrowText(std::u16string(preparedText->data, preparedText->length));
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
    return 0;
}

int TestStatement::affectedRows(SQLLEN* count) {
    *count = lastRows;
    return 0;
}

int TestStatement::executeCapabilities() { return driver.script.execution.capabilities; }

int TestStatement::nextResult(int* noMore) {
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

SQLRETURN TestStatement::setStmtAttr(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length) {
    switch (attribute) {
    case SQL_ATTR_PARAMSET_SIZE:
    case SQL_ATTR_PARAM_STATUS_PTR:
    case SQL_ATTR_PARAMS_PROCESSED_PTR:
    case SQL_ATTR_PARAM_OPERATION_PTR:
    case SQL_ATTR_PARAM_BIND_TYPE:
    case SQL_ATTR_PARAM_BIND_OFFSET_PTR:
        break;
    default:
        return TestDriverStatement::setStmtAttr(attribute, value, length);
    }
    BaseStatementCall call(*this, ApiSetStmtAttr);
    if (!call.ok()) {
        return call.finish(SQL_ERROR);
    }
    auto number = reinterpret_cast<std::uintptr_t>(value);
    switch (attribute) {
    case SQL_ATTR_PARAMSET_SIZE:
        currentAPD->arraySize = SQLULEN(number);
        break;
    case SQL_ATTR_PARAM_STATUS_PTR:
        ipd->arrayStatusPtr = static_cast<SQLUSMALLINT*>(value);
        break;
    case SQL_ATTR_PARAMS_PROCESSED_PTR:
        ipd->rowsProcessedPtr = static_cast<SQLULEN*>(value);
        break;
    case SQL_ATTR_PARAM_OPERATION_PTR:
        currentAPD->arrayStatusPtr = static_cast<SQLUSMALLINT*>(value);
        break;
    case SQL_ATTR_PARAM_BIND_TYPE:
        currentAPD->bindType = SQLINTEGER(number);
        break;
    default:
        currentAPD->bindOffsetPtr = static_cast<SQLLEN*>(value);
        break;
    }
    return call.finish(SQL_SUCCESS);
}
