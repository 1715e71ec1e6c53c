#include "teststmt.h"

#include "basedsc.h"
#include "basesql.h"

#include <chrono>
#include <string>
#include <thread>

TestStatement* TestStatement::create(TestDriverConnection* connection) {
    if (connection->script.appThreads == 1) {
        connection->flagsA |= BaseConnection::ApplicationUsingThreads;
    } else if (connection->script.appThreads == 0) {
        connection->flagsA &= ~std::uint32_t(BaseConnection::ApplicationUsingThreads);
    }
    auto* statement = new TestStatement(connection);
    if (statement) {
        statement->madeAs = connection->statements.count - 1;
    }
    return statement;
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

SQLRETURN TestStatement::numResultCols(SQLSMALLINT* count) {
    if (!driver.script.resultColumns) {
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

// ---- preparation

std::string narrowText(const std::u16string& text);

int TestStatement::takeSqlTextW(BaseSqlStringW& sql) {
    std::u16string text(sql.data ? sql.data : u"", sql.length);
    driver.note("sql " + narrowText(text));
    for (const std::u16string& words : driver.script.refusedSql) {
        if (text.find(words) != std::u16string::npos) {
            postSqlStateError(ZuSqlStateIndex::S42000);
            return 1;
        }
    }
    return 0;
}

int TestStatement::takeSqlText(BaseSqlString& sql) {
    std::string text(sql.data ? sql.data : "", sql.length);
    driver.note("sql8 " + text);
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
