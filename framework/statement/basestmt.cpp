#include "basestmt.h"

#include "baseconn.h"
#include "baseenv.h"

ZuCriticalSection* baseStatementSideLock(BaseConnection& connection, ZuCriticalSection& own) {
    ZuCriticalSection* lock = nullptr;
    switch (connection.threadingModel) {
    case BaseConnectionThreadingModel::NoLock:
        lock = &own;
        break;
    case BaseConnectionThreadingModel::PerHandle:
        if (connection.handle && !connection.handle->callerIsOwner()) {
            lock = &connection.handle->apiLock;
        }
        break;
    case BaseConnectionThreadingModel::PerDriver:
        lock = connection.environment ? BaseEnv::tableLock(connection.environment->driverNumber) : nullptr;
        break;
    }
    return lock && !lock->noLock ? lock : nullptr;
}

BaseStatement::BaseStatement(BaseConnection* owner) : connection(owner), errorList(owner), currentList(&errorList) {
    connection->statements.append(this);
}

BaseStatement::~BaseStatement() {
    // A disconnect takes its statements out of the list before it deletes them.
    connection->statements.remove(this);
}

int BaseStatement::initialize() { return 0; }

// ---------------------------------------------------------------- the call bracket

int BaseStatement::enterFunction(std::uint16_t apiId) {
    // Stored only once held: another thread's call may be waiting for the same lock.
    ZuCriticalSection* lock = baseStatementSideLock(*connection, ownLock);
    if (lock) {
        lock->enter();
    }
    heldLock = lock;
    currentList = &errorList;
    errorList.entered = 1;
    errorList.clear();
    errorList.pushCurrent();
    errorList.apiId = apiId;
    currentApi = apiId;
    // Calls out to the driver under the statement's lock.
    return enterHook() ? 1 : 0;
}

SQLRETURN BaseStatement::leaveFunction(SQLRETURN result) {
    result = errorList.withInfo(result);
    // Calls out to the driver under the statement's lock.
    if (leaveHook()) {
        result = SQL_ERROR;
    }
    currentApi = NoCall;
    errorList.endCall();
    if (ZuCriticalSection* lock = heldLock) {
        heldLock = nullptr;
        lock->leave();
    }
    return result;
}

SQLRETURN BaseStatement::entryNotBuilt(std::uint16_t apiId) {
    BaseStatementCall call(*this, apiId);
    if (call.ok()) {
        postSqlStateError(ZuSqlStateIndex::SHYC00);
    }
    return call.finish(SQL_ERROR);
}

// ---------------------------------------------------------------- entry operations

SQLRETURN BaseStatement::bindCol(SQLUSMALLINT, SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN*) {
    return entryNotBuilt(ApiBindCol);
}
SQLRETURN BaseStatement::bindParameter(SQLUSMALLINT, SQLSMALLINT, SQLSMALLINT, SQLSMALLINT, SQLULEN, SQLSMALLINT,
                                       SQLPOINTER, SQLLEN, SQLLEN*) {
    return entryNotBuilt(ApiBindParameter);
}
SQLRETURN BaseStatement::bulkOperations(SQLSMALLINT) { return entryNotBuilt(ApiBulkOperations); }

// Nothing of this statement can be running or waiting for data: there is nothing to stop.
SQLRETURN BaseStatement::cancel() {
    BaseStatementCall call(*this, ApiCancel);
    return call.finish(SQL_SUCCESS);
}

// A statement without results has no cursor to close.
SQLRETURN BaseStatement::closeCursor() {
    BaseStatementCall call(*this, ApiCloseCursor);
    if (call.ok()) {
        postSqlStateError(ZuSqlStateIndex::S24000);
    }
    return call.finish(SQL_ERROR);
}

SQLRETURN BaseStatement::colAttribute(SQLUSMALLINT, SQLUSMALLINT, SQLPOINTER, SQLSMALLINT, SQLSMALLINT*, SQLLEN*) {
    return entryNotBuilt(ApiColAttribute);
}
SQLRETURN BaseStatement::columnPrivileges(const char16_t*, SQLSMALLINT, const char16_t*, SQLSMALLINT, const char16_t*,
                                          SQLSMALLINT, const char16_t*, SQLSMALLINT) {
    return entryNotBuilt(ApiColumnPrivileges);
}
SQLRETURN BaseStatement::columns(const char16_t*, SQLSMALLINT, const char16_t*, SQLSMALLINT, const char16_t*,
                                 SQLSMALLINT, const char16_t*, SQLSMALLINT) {
    return entryNotBuilt(ApiColumns);
}
SQLRETURN BaseStatement::describeCol(SQLUSMALLINT, char16_t*, SQLSMALLINT, SQLSMALLINT*, SQLSMALLINT*, SQLULEN*,
                                     SQLSMALLINT*, SQLSMALLINT*) {
    return entryNotBuilt(ApiDescribeCol);
}
SQLRETURN BaseStatement::describeParam(SQLUSMALLINT, SQLSMALLINT*, SQLULEN*, SQLSMALLINT*, SQLSMALLINT*) {
    return entryNotBuilt(ApiDescribeParam);
}
SQLRETURN BaseStatement::execDirect(const char16_t*, SQLINTEGER) { return entryNotBuilt(ApiExecDirect); }
SQLRETURN BaseStatement::execute() { return entryNotBuilt(ApiExecute); }
SQLRETURN BaseStatement::extendedFetch(SQLUSMALLINT, SQLLEN, SQLULEN*, SQLUSMALLINT*) {
    return entryNotBuilt(ApiExtendedFetch);
}
SQLRETURN BaseStatement::fetch() { return entryNotBuilt(ApiFetch); }
SQLRETURN BaseStatement::fetchScroll(SQLSMALLINT, SQLLEN) { return entryNotBuilt(ApiFetchScroll); }
SQLRETURN BaseStatement::foreignKeys(const char16_t*, SQLSMALLINT, const char16_t*, SQLSMALLINT, const char16_t*,
                                     SQLSMALLINT, const char16_t*, SQLSMALLINT, const char16_t*, SQLSMALLINT,
                                     const char16_t*, SQLSMALLINT) {
    return entryNotBuilt(ApiForeignKeys);
}

// Without results, bound columns or parameters, closing, unbinding and resetting find
// nothing to do.
SQLRETURN BaseStatement::freeStmt(SQLUSMALLINT option) {
    BaseStatementCall call(*this, ApiFreeStmt);
    if (!call.ok()) {
        return call.finish(SQL_ERROR);
    }
    if (option != SQL_DROP) {
        return call.finish(SQL_SUCCESS);
    }
    SQLRETURN rc = call.finish(SQL_SUCCESS);
    delete this;
    return rc;
}

SQLRETURN BaseStatement::getCursorName(char16_t*, SQLSMALLINT, SQLSMALLINT*) { return entryNotBuilt(ApiGetCursorName); }
SQLRETURN BaseStatement::sqlGetData(SQLUSMALLINT, SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN*) {
    return entryNotBuilt(ApiGetData);
}
SQLRETURN BaseStatement::getStmtAttr(SQLINTEGER, SQLPOINTER, SQLINTEGER, SQLINTEGER*) {
    return entryNotBuilt(ApiGetStmtAttr);
}
SQLRETURN BaseStatement::getTypeInfo(SQLSMALLINT) { return entryNotBuilt(ApiGetTypeInfo); }
SQLRETURN BaseStatement::moreResults() { return entryNotBuilt(ApiMoreResults); }
SQLRETURN BaseStatement::numParams(SQLSMALLINT*) { return entryNotBuilt(ApiNumParams); }
SQLRETURN BaseStatement::numResultCols(SQLSMALLINT*) { return entryNotBuilt(ApiNumResultCols); }
SQLRETURN BaseStatement::paramData(SQLPOINTER*) { return entryNotBuilt(ApiParamData); }
SQLRETURN BaseStatement::prepare(const char16_t*, SQLINTEGER) { return entryNotBuilt(ApiPrepare); }
SQLRETURN BaseStatement::primaryKeys(const char16_t*, SQLSMALLINT, const char16_t*, SQLSMALLINT, const char16_t*,
                                     SQLSMALLINT) {
    return entryNotBuilt(ApiPrimaryKeys);
}
SQLRETURN BaseStatement::procedureColumns(const char16_t*, SQLSMALLINT, const char16_t*, SQLSMALLINT, const char16_t*,
                                          SQLSMALLINT, const char16_t*, SQLSMALLINT) {
    return entryNotBuilt(ApiProcedureColumns);
}
SQLRETURN BaseStatement::procedures(const char16_t*, SQLSMALLINT, const char16_t*, SQLSMALLINT, const char16_t*,
                                    SQLSMALLINT) {
    return entryNotBuilt(ApiProcedures);
}
SQLRETURN BaseStatement::putData(SQLPOINTER, SQLLEN) { return entryNotBuilt(ApiPutData); }
SQLRETURN BaseStatement::rowCount(SQLLEN*) { return entryNotBuilt(ApiRowCount); }
SQLRETURN BaseStatement::setCursorName(const char16_t*, SQLSMALLINT) { return entryNotBuilt(ApiSetCursorName); }
SQLRETURN BaseStatement::setPos(SQLSETPOSIROW, SQLUSMALLINT, SQLUSMALLINT) { return entryNotBuilt(ApiSetPos); }
SQLRETURN BaseStatement::setScrollOptions(SQLUSMALLINT, SQLLEN, SQLUSMALLINT) {
    return entryNotBuilt(ApiSetScrollOptions);
}
SQLRETURN BaseStatement::setStmtAttr(SQLINTEGER, SQLPOINTER, SQLINTEGER) { return entryNotBuilt(ApiSetStmtAttr); }
SQLRETURN BaseStatement::specialColumns(SQLUSMALLINT, const char16_t*, SQLSMALLINT, const char16_t*, SQLSMALLINT,
                                        const char16_t*, SQLSMALLINT, SQLUSMALLINT, SQLUSMALLINT) {
    return entryNotBuilt(ApiSpecialColumns);
}
SQLRETURN BaseStatement::statistics(const char16_t*, SQLSMALLINT, const char16_t*, SQLSMALLINT, const char16_t*,
                                    SQLSMALLINT, SQLUSMALLINT, SQLUSMALLINT) {
    return entryNotBuilt(ApiStatistics);
}
SQLRETURN BaseStatement::tablePrivileges(const char16_t*, SQLSMALLINT, const char16_t*, SQLSMALLINT, const char16_t*,
                                         SQLSMALLINT) {
    return entryNotBuilt(ApiTablePrivileges);
}
SQLRETURN BaseStatement::tables(const char16_t*, SQLSMALLINT, const char16_t*, SQLSMALLINT, const char16_t*,
                                SQLSMALLINT, const char16_t*, SQLSMALLINT) {
    return entryNotBuilt(ApiTables);
}

// ---------------------------------------------------------------- hooks

bool BaseStatement::executionMayBeRepeated() { return false; }
int BaseStatement::onUnbindColumns() { return 0; }
int BaseStatement::onReset() { return 0; }
int BaseStatement::endRowChange() { return 0; }
int BaseStatement::executeCapabilities() { return 0; }
int BaseStatement::beginCallHook() { return 0; }
int BaseStatement::endCallHook() { return 0; }
int BaseStatement::enterHook() { return 0; }
int BaseStatement::leaveHook() { return 0; }
int BaseStatement::spareHook() { return 0; }
int BaseStatement::parseParamDescriptions() { return 0; }
int BaseStatement::positionForFetch(SQLSMALLINT, SQLLEN) { return 0; }
int BaseStatement::columnsHook(const char16_t*, const char16_t*, const char16_t*, const char16_t*) { return 1; }
int BaseStatement::columnPrivilegesHook(const char16_t*, const char16_t*, const char16_t*, const char16_t*) {
    return 1;
}
int BaseStatement::foreignKeysHook(const char16_t*, const char16_t*, const char16_t*, const char16_t*, const char16_t*,
                                   const char16_t*) {
    return 1;
}
int BaseStatement::primaryKeysHook(const char16_t*, const char16_t*, const char16_t*) { return 1; }
int BaseStatement::procedureColumnsHook(const char16_t*, const char16_t*, const char16_t*, const char16_t*) {
    return 1;
}
int BaseStatement::proceduresHook(const char16_t*, const char16_t*, const char16_t*) { return 1; }
int BaseStatement::tablePrivilegesHook(const char16_t*, const char16_t*, const char16_t*) { return 1; }
int BaseStatement::statisticsHook(const char16_t*, const char16_t*, const char16_t*, SQLUSMALLINT) { return 1; }
int BaseStatement::specialColumnsHook(int* done, SQLUSMALLINT, const char16_t*, const char16_t*, const char16_t*,
                                      SQLUSMALLINT, SQLUSMALLINT) {
    *done = 1;
    return 0;
}
int BaseStatement::typeInfoHook(SQLSMALLINT) { return 1; }
int BaseStatement::canStreamColumn(SQLUSMALLINT) { return 1; }
int BaseStatement::fetchRandomRow(SQLLEN) { return 1; }
int BaseStatement::cancelDataAtExecution() { return 1; }
int BaseStatement::nextResult(int* noMore) {
    *noMore = 1;
    return 0;
}
int BaseStatement::driverSetPos(SQLSETPOSIROW, SQLUSMALLINT, SQLUSMALLINT) { return 2; }

namespace {
int positionedChangeNotCapable() {
    postSqlStateError(ZuSqlStateIndex::SHYC00);
    return 1;
}
} // namespace

int BaseStatement::deleteCurrentRow() { return positionedChangeNotCapable(); }
int BaseStatement::insertRow() { return positionedChangeNotCapable(); }
int BaseStatement::beginRowUpdate() { return positionedChangeNotCapable(); }
int BaseStatement::beginRowInsert() { return positionedChangeNotCapable(); }
int BaseStatement::updateRow() { return positionedChangeNotCapable(); }
int BaseStatement::setRowColumnValue(SQLUSMALLINT) { return positionedChangeNotCapable(); }
int BaseStatement::getBinaryCharacterData(SQLUSMALLINT, SQLPOINTER, SQLLEN, SQLLEN* length) {
    *length = 0;
    return positionedChangeNotCapable();
}

// ---------------------------------------------------------------- row count

int BaseStatement::getResultRowCount(std::uint32_t* count) {
    if (!(flagsB & IgnoreCachedRowCount) && cachedRowCount != UnknownRowCount) {
        *count = cachedRowCount;
        return 0;
    }
    std::uint32_t counted = 0;
    int rc = countResultRows(&counted);
    if (rc) {
        return rc;
    }
    cachedRowCount = counted;
    *count = counted;
    return 0;
}

int BaseStatement::countResultRows(std::uint32_t*) {
    postSqlStateError(ZuSqlStateIndex::SHYC00);
    return 1;
}

// ---------------------------------------------------------------- idle sinks and sources

void BaseStatement::cacheSink(ZuDataSink* sink, std::uint32_t kind) { sinkCache.keepOrDelete(sink, kind); }

void BaseStatement::cacheSource(ZuDataSource* source, std::uint32_t kind) { sourceCache.keepOrDelete(source, kind); }

void BaseStatement::poolSinkAs(ZuDataSink* sink, std::uint32_t kind) {
    if (connection->threadingModel == BaseConnectionThreadingModel::NoLock) {
        cacheSink(sink, kind);
    } else {
        connection->cacheSink(sink, kind);
    }
}

void BaseStatement::poolSink(ZuDataSink* sink) {
    if (sink) {
        poolSinkAs(sink, sink->kind);
    }
}

void BaseStatement::poolSource(ZuDataSource* source) {
    if (!source) {
        return;
    }
    if (connection->threadingModel == BaseConnectionThreadingModel::NoLock) {
        cacheSource(source, source->kind);
    } else {
        connection->cacheSource(source, source->kind);
    }
}
