#include "teststmt.h"

#include "basedsc.h"

#include <chrono>
#include <string>
#include <thread>

TestStatement* TestStatement::create(TestDriverConnection* connection) {
    if (connection->script.appThreads == 1) {
        connection->flagsA |= BaseConnection::ApplicationUsingThreads;
    } else if (connection->script.appThreads == 0) {
        connection->flagsA &= ~std::uint32_t(BaseConnection::ApplicationUsingThreads);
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
    // ---- cursor names: an execution that gives a result names its cursor
    if (driver.script.resultColumns && !cursorName()) {
        makeDefaultCursorName();
    }
}

SQLRETURN TestStatement::execDirect(const char16_t* text, SQLINTEGER length) {
    SQLRETURN rc = TestDriverStatement::execDirect(text, length);
    if (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) {
        executed(BaseStmtOrigin::ExecDirect);
    }
    return rc;
}

SQLRETURN TestStatement::execute() {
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
            BaseTypeInfo& info = columnTypes[n];
            info = BaseTypeInfo{text("typename"), 0, record->conciseType, text("prefix"), text("suffix"), 0, 0, 0};
            record->dropTypeInfo();
            record->typeInfo = &info;
        }
    }
    resultColumnCount = std::uint16_t(columns);
    hiddenColumnCount = std::uint16_t(driver.script.hiddenColumns);
    return 0;
}
