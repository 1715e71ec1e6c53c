#include "basestmt.h"

#include "baseconn.h"
#include "basedispatch.h"
#include "basedsc.h"
#include "baseenv.h"
#include "basesql.h"

ZU_IDENT("basestmt.cpp", "1.2", "2027-01-18");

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

namespace {
// The statement's locks exist only while the application says it calls from more than one
// thread.
bool noThreads(const BaseConnection* connection) {
    return !(connection->flagsA & BaseConnection::ApplicationUsingThreads);
}
} // namespace

BaseStatement::BaseStatement(BaseConnection* owner)
    : connection(owner), errorList(owner), currentList(&errorList), ownLock(noThreads(owner)),
      diagnosticsLock(noThreads(owner)) {
    connection->linkStatement(this);
}

BaseStatement::~BaseStatement() {
    // A disconnect takes its statements out of the list before it deletes them.
    connection->unlinkStatement(this);
    // An explicit descriptor outlives the statement; its list must not name a statement
    // that is gone.
    for (BaseAXD* descriptor : {currentAPD, currentARD}) {
        if (descriptor && !descriptor->implicit) {
            descriptor->removePreparedStatement(this);
        }
    }
    delete nestedStatement;
    if (currentCofC != positionedCofC) {
        delete currentCofC;
    }
    releasePositionedCofC();
    delete preparedText;
    delete driverRequest;
    delete resumeSql;
    deleteOwnDescriptors();
}

void BaseStatement::deleteOwnDescriptors() {
    // An explicit APD or ARD belongs to the connection.
    delete implicitARD;
    delete implicitAPD;
    delete ird;
    delete ipd;
    delete secondIPD;
    implicitARD = implicitAPD = currentARD = currentAPD = nullptr;
    ird = nullptr;
    ipd = secondIPD = nullptr;
}

int BaseStatement::initialize() {
    implicitARD = new BaseAXDWR(connection, true);
    implicitAPD = new BaseAXDWR(connection, true);
    if (!implicitARD || !implicitAPD || !implicitARD->holdsRecord0() || !implicitAPD->holdsRecord0()) {
        return 1;
    }
    implicitARD->ownerStatement = this;
    implicitAPD->ownerStatement = this;
    implicitAPD->parameterDescriptor = true;
    ipd = createIPD();
    if (!ipd || !ipd->holdsRecord0()) {
        return 1;
    }
    ird = createIRD();
    if (!ird || !ird->holdsRecord0()) {
        return 1;
    }
    currentAPD = implicitAPD;
    currentARD = implicitARD;
    secondIPD = createIPD();
    return secondIPD && secondIPD->holdsRecord0() ? 0 : 1;
}

BaseIRD* BaseStatement::createIRD() { return new BaseIRDWR(this); }
BaseIPD* BaseStatement::createIPD() { return new BaseIPDWR(this); }
BaseCofC* BaseStatement::createCofC() { return new BaseCofC(this); }

// ---------------------------------------------------------------- the call bracket

int BaseStatement::enterFunction(std::uint16_t apiId) {
    // Stored only once held: another thread's call may be waiting for the same lock.
    ZuCriticalSection* lock = baseStatementSideLock(*connection, ownLock);
    if (lock) {
        lock->enter();
    }
    heldLock = lock;
    diagnosticsLock.enter();
    // Only the holder of the lock may forget a cancel: one this call met while it waited
    // belongs to the call that held the lock, which has seen it by now. From here on a
    // cancel is this call's.
    cancelFlag = 0;
    currentApi = apiId;
    diagnosticsLock.leave();
    currentList = &errorList;
    errorList.entered = 1;
    errorList.apiId = apiId;
    // A resumed call goes on with what it posted before it returned SQL_STILL_EXECUTING.
    bool pending = (flagsB & Reentry) != 0;
    bool resumes = pending && apiId == pendingApi;
    refusedWhilePending = pending && !resumes;
    if (!resumes) {
        errorList.clear();
        pendingListCleared = pending;
    } else if (pendingListCleared) {
        // What is there is the refused call's record.
        errorList.clear();
        pendingListCleared = false;
    }
    // The framework's own nested calls keep the list of the call they serve.
    pushedList = !(connection->handle && connection->handle->callerIsOwner());
    if (pushedList) {
        errorList.pushCurrent();
    }
    // An SQLCancel that came since this call took the lock, before it reached the driver.
    if (cancelFlag) {
        postSqlStateError(ZuSqlStateIndex::SHY008);
        return 1;
    }
    // Only the pending entry may be called until it completes.
    if (refusedWhilePending) {
        postSqlStateError(ZuSqlStateIndex::SHY010);
        return 1;
    }
    // Calls out to the driver under the statement's lock.
    if (enterHook()) {
        return 1;
    }
    if (connection->distributedState == BaseConnection::EnlistedDtc) {
        beginCallHook();
    }
    return 0;
}

void BaseStatement::fillDiagnosticsHeader() {
    std::uint16_t api = currentApi;
    switch (api) {
    case ApiExecDirect:
    case ApiExecute:
        errorList.setDynamicFunction(int(statementKind), int(statementSubKind), positioned != 0,
                                     (prepareFlags & ProcedureCall) != 0);
        errorList.rowCount = affectedRowCount;
        break;
    case ApiBulkOperations:
    case ApiParamData:
    case ApiMoreResults:
    case ApiSetPos:
        errorList.clearDynamicFunction();
        errorList.rowCount = affectedRowCount;
        break;
    default:
        errorList.clearDynamicFunction();
        errorList.rowCount = 0;
        break;
    }
    std::uint32_t capabilities = 0;
    switch (connection->statementDefaults.cursorType) {
    case SQL_CURSOR_KEYSET_DRIVEN:
        capabilities = connection->keysetCursorCapabilities;
        break;
    case SQL_CURSOR_DYNAMIC:
        capabilities = connection->dynamicCursorCapabilities;
        break;
    case SQL_CURSOR_STATIC:
        capabilities = connection->staticCursorCapabilities;
        break;
    default:
        capabilities = connection->forwardOnlyCursorCapabilities;
        break;
    }
    bool keeps = api == ApiExecDirect || api == ApiExecute || api == ApiParamData || api == ApiMoreResults;
    if (!keeps || !(capabilities & CursorRowCountCapability)) {
        errorList.cursorRowCount = 0;
    }
}

SQLRETURN BaseStatement::leaveFunction(SQLRETURN result) {
    result = errorList.withInfo(result);
    diagnosticsLock.enter();
    // A cancel of this call has been seen.
    cancelFlag = 0;
    fillDiagnosticsHeader();
    std::uint16_t api = currentApi;
    bool changesRows = statementKind == KindDelete || statementKind == KindInsert || statementKind == KindUpdate;
    bool odbc2 = connection->environment && connection->environment->odbc2;
    if (!odbc2 && (api == ApiExecDirect || api == ApiExecute || api == ApiParamData) && resultColumnCount == 0 &&
        changesRows && errorList.rowCount == 0 && !(flagsB & SetFailedAfterSuccess) &&
        (result == SQL_SUCCESS || result == SQL_SUCCESS_WITH_INFO)) {
        result = SQL_NO_DATA;
    }
    lastApi = api;
    currentApi = NoCall;
    diagnosticsLock.leave();
    // A refused call leaves the pending one as it was; any other end of a call that does not
    // return SQL_STILL_EXECUTING leaves nothing to resume.
    bool stillPending = result == SQL_STILL_EXECUTING && (flagsB & Reentry);
    if (refusedWhilePending) {
        refusedWhilePending = false;
    } else if (stillPending) {
        pendingApi = api;
    } else {
        discardResumePoints();
    }
    // Calls out to the driver under the statement's lock.
    if (leaveHook()) {
        result = SQL_ERROR;
    } else if (connection->distributedState == BaseConnection::EnlistedDtc) {
        endCallHook();
    }
    if (pushedList) {
        errorList.popCurrent();
        pushedList = false;
    }
    // The positions a pending call keeps in its list stay where they are until it completes.
    if (!stillPending) {
        errorList.sortRecords();
    }
    if (ZuCriticalSection* lock = heldLock) {
        heldLock = nullptr;
        lock->leave();
    }
    return result;
}

// ---------------------------------------------------------------- asynchronous re-entry

int BaseStatement::pushResumePoint(std::size_t value) {
    if (valueStack.appendValue(value)) {
        recordOutOfMemory();
        return 1;
    }
    return 0;
}

std::size_t BaseStatement::popResumePoint() {
    if (valueStack.count == 0) {
        return 0;
    }
    std::size_t value = valueStack.valueAt(valueStack.count - 1);
    valueStack.detachAt(valueStack.count - 1);
    return value;
}

void BaseStatement::discardResumePoints() {
    // The slots are values: detaching never deletes anything.
    while (valueStack.count) {
        valueStack.detachAt(valueStack.count - 1);
    }
    delete resumeSql;
    resumeSql = nullptr;
    execDirectText.reset();
    flagsB &= ~std::uint32_t(Reentry);
    pendingApi = NoCall;
    pendingListCleared = false;
}

int BaseStatement::keepResumeSql(BaseSqlStringW* sql) {
    // The application's buffer need not outlive the call.
    if (sql->ownText()) {
        delete sql;
        return 1;
    }
    if (resumeSql != sql) {
        delete resumeSql;
    }
    resumeSql = sql;
    return pushResumePointer(sql);
}

BaseSqlStringW* BaseStatement::takeResumeSql(std::size_t word) {
    BaseSqlStringW* sql = resumeSql;
    if (!sql || reinterpret_cast<std::uintptr_t>(sql) != word) {
        return nullptr;
    }
    resumeSql = nullptr;
    return sql;
}

// ---------------------------------------------------------------- closing and resetting

int BaseStatement::closeResults(int drop, int parameters) {
    // Calls out to the driver under the statement's lock.
    if (onCursorClosed(parameters)) {
        return 1;
    }
    flagsA &= ~std::uint32_t(OpenResult);
    flagsB &= ~std::uint32_t(DataAtExecution);
    markerCount = 0;
    if (currentCofC != positionedCofC) {
        delete currentCofC;
    }
    currentCofC = nullptr;
    releasePositionedCofC();
    if (onDrop(drop)) {
        origin = BaseStmtOrigin::None;
        setState(BaseStmtState::Allocated);
        return 1;
    }
    if (ird) {
        ird->setRecordCount(0);
    }
    flagsA &= ~std::uint32_t(ResultDescribed | TextPrepared);
    resultColumnCount = 0;
    delete preparedText;
    preparedText = nullptr;
    delete driverRequest;
    driverRequest = nullptr;
    sqlText.reset();
    rowsetStart = rowInRowset = -1;
    origin = BaseStmtOrigin::None;
    setState(BaseStmtState::Allocated);
    errorList.cursorRowCount = 0;
    endRowChange();
    if (nestedStatement) {
        nestedStatement->closeResults(drop, 0);
        delete nestedStatement;
        nestedStatement = nullptr;
    }
    return 0;
}

int BaseStatement::resetStatement() {
    // Calls out to the driver under the statement's lock.
    if (onReset()) {
        return 1;
    }
    delete driverRequest;
    driverRequest = nullptr;
    sqlText.reset();
    setState(BaseStmtState::Prepared);
    flagsB &= ~std::uint32_t(DataAtExecution);
    rowsetStart = -1;
    endRowChange();
    if (nestedStatement) {
        nestedStatement->closeResults(0, 0);
        delete nestedStatement;
        nestedStatement = nullptr;
    }
    return 0;
}

// ---------------------------------------------------------------- descriptors

int BaseStatement::ensureDescriptorRecords(std::uint32_t n, std::uint32_t mask) {
    if (n == 0) {
        return 0;
    }
    BaseDescriptor* selected[] = {mask & 1 ? ird : nullptr, mask & 2 ? currentARD : nullptr,
                                  mask & 4 ? currentAPD : nullptr, mask & 4 ? ipd : nullptr};
    for (BaseDescriptor* descriptor : selected) {
        if (descriptor && descriptor->recordCount() < n && descriptor->setRecordCount(n)) {
            return 1;
        }
    }
    return 0;
}

int BaseStatement::ensureSecondIpdRecords(std::uint32_t n) {
    return n > 0 && secondIPD && secondIPD->recordCount() < n ? secondIPD->setRecordCount(n) : 0;
}

void BaseStatement::releasePositionedCofC() {
    if (currentCofC == positionedCofC) {
        currentCofC = nullptr;
    }
    delete positionedCofC;
    positionedCofC = nullptr;
}

void BaseStatement::forgetDescriptor(BaseDescriptor* descriptor) {
    if (currentAPD == descriptor) {
        currentAPD = implicitAPD;
    }
    if (currentARD == descriptor) {
        currentARD = implicitARD;
        // The implicit ARD's bindings are back in force.
        flagsB |= ColumnsBound;
    }
}

int BaseStatement::setApplicationDescriptor(SQLINTEGER attribute, SQLPOINTER value) {
    bool row = attribute == SQL_ATTR_APP_ROW_DESC;
    BaseAXD* own = row ? implicitARD : implicitAPD;
    BaseAXD*& current = row ? currentARD : currentAPD;
    BaseAXD* next = own;
    if (value) {
        auto* descriptor = baseObjectOf<BaseDescriptor>(value);
        if (descriptor->implicit) {
            // Another statement's descriptor, or an implementation one.
            if (descriptor != own) {
                postSqlStateError(ZuSqlStateIndex::SHY017);
                return 1;
            }
        } else if (descriptor->connection != connection) {
            // Only this connection's descriptors send their statements back to their own
            // when they are freed.
            postSqlStateError(ZuSqlStateIndex::SHY024);
            return 1;
        } else {
            next = static_cast<BaseAXD*>(descriptor);
        }
    }
    if (current != next && current && !current->implicit) {
        current->removePreparedStatement(this);
    }
    current = next;
    if (row) {
        flagsB |= ColumnsBound;
    }
    return 0;
}

SQLRETURN BaseStatement::entryNotBuilt(std::uint16_t apiId) {
    BaseStatementCall call(*this, apiId);
    if (call.ok()) {
        postSqlStateError(ZuSqlStateIndex::SHYC00);
    }
    return call.finish(SQL_ERROR);
}

// ---------------------------------------------------------------- entry operations

SQLRETURN BaseStatement::bulkOperations(SQLSMALLINT) { return entryNotBuilt(ApiBulkOperations); }

SQLRETURN BaseStatement::cancel() {
    bool odbc2 = connection->environment && connection->environment->odbc2;
    ZuCriticalSection* held = nullptr;
    bool lockTaken = false;
    auto takeLock = [&] {
        if (!lockTaken) {
            lockTaken = true;
            held = baseStatementSideLock(*connection, ownLock);
            if (held) {
                held->enter();
            }
        }
    };
    auto giveLock = [&] {
        if (held) {
            held->leave();
        }
    };
    if (odbc2 && !(connection->capabilitiesC & CancelWithoutConnectionLock) &&
        connection->threadingModel != BaseConnectionThreadingModel::NoLock) {
        takeLock();
    }
    diagnosticsLock.enter();
    std::uint16_t running = currentApi;
    // A call pending for asynchronous completion is under way as much as one running now:
    // the driver is told, and the repeated call answers what it made of that.
    bool pending = (flagsB & Reentry) != 0;
    if ((running != NoCall || pending) && !(flagsB & DataAtExecution)) {
        // The running call and its driver hooks read the flag until it leaves. Calls out to
        // the driver under the diagnostics lock.
        if (running != NoCall) {
            cancelFlag = 1;
        }
        cancelRunningCall();
        diagnosticsLock.leave();
        giveLock();
        return SQL_SUCCESS;
    }
    diagnosticsLock.leave();
    // Closing the statement must not meet another thread's call on it: the lock of the
    // threading model, the statement's own in model 0, keeps that call out until the close
    // is done.
    takeLock();
    diagnosticsLock.enter();
    currentApi = ApiCancel;
    diagnosticsLock.leave();
    // A call of the sequence that held the lock may have ended it meanwhile.
    bool dataAtExecution = (flagsB & DataAtExecution) != 0;
    bool closes = odbc2 || (connection->workarounds2 & CancelClosesAlways);
    // A cancel with nothing to end has no effect: the records of the statement's last call
    // stay for the thread that reads them after it.
    bool clears = running == NoCall && (dataAtExecution || closes);
    if (clears) {
        errorList.clear();
        errorList.pushCurrent();
    }
    SQLRETURN rc = SQL_SUCCESS;
    // Calls out to the driver under the statement's lock.
    if (dataAtExecution && !closes && cancelDataAtExecution()) {
        // The driver cannot let go of the values it has: the sequence goes on.
        if (!errorList.hasErrors()) {
            postSqlStateError(ZuSqlStateIndex::SHY018);
        }
        rc = SQL_ERROR;
    } else if (dataAtExecution || closes) {
        // Data at execution ends with the statement where the execution found it; an ODBC 2
        // application's cancel is SQLFreeStmt with SQL_CLOSE, and says so.
        int failed = dataAtExecution ? abandonParameterSets() : 0;
        if (ipd) {
            for (std::uint32_t i = 0; i < ipd->records.count; ++i) {
                static_cast<BaseIPDRecord*>(ipd->record(i))->freeConvertedValue();
            }
        }
        if (origin == BaseStmtOrigin::Prepared) {
            failed |= resetStatement();
        } else if (state != BaseStmtState::Prepared) {
            failed |= closeResults(0, 0);
        }
        if (failed) {
            rc = SQL_ERROR;
        } else if (closes) {
            postSqlStateWarning(ZuSqlStateIndex::S01S05);
            rc = SQL_SUCCESS_WITH_INFO;
        }
    }
    if (clears) {
        errorList.popCurrent();
        errorList.sortRecords();
    }
    diagnosticsLock.enter();
    if (dataAtExecution || closes) {
        lastApi = ApiCancel;
    }
    currentApi = NoCall;
    diagnosticsLock.leave();
    giveLock();
    return rc;
}

SQLRETURN BaseStatement::closeCursor() {
    BaseStatementCall call(*this, ApiCloseCursor);
    if (!call.ok()) {
        return call.finish(SQL_ERROR);
    }
    bool open = state == BaseStmtState::Executed || state == BaseStmtState::CursorOpen;
    if (cursorReopened) {
        cursorReopened = 0;
        if (!open) {
            return call.finish(SQL_SUCCESS);
        }
    }
    if (!open || !(flagsA & ResultDescribed) || resultColumnCount == 0) {
        postSqlStateError(ZuSqlStateIndex::S24000);
        return call.finish(SQL_ERROR);
    }
    int failed = origin == BaseStmtOrigin::Prepared ? resetStatement() : closeResults(0, 0);
    return call.finish(failed ? SQL_ERROR : SQL_SUCCESS);
}

SQLRETURN BaseStatement::columnPrivileges(const char16_t*, SQLSMALLINT, const char16_t*, SQLSMALLINT, const char16_t*,
                                          SQLSMALLINT, const char16_t*, SQLSMALLINT) {
    return entryNotBuilt(ApiColumnPrivileges);
}
SQLRETURN BaseStatement::columns(const char16_t*, SQLSMALLINT, const char16_t*, SQLSMALLINT, const char16_t*,
                                 SQLSMALLINT, const char16_t*, SQLSMALLINT) {
    return entryNotBuilt(ApiColumns);
}
SQLRETURN BaseStatement::foreignKeys(const char16_t*, SQLSMALLINT, const char16_t*, SQLSMALLINT, const char16_t*,
                                     SQLSMALLINT, const char16_t*, SQLSMALLINT, const char16_t*, SQLSMALLINT,
                                     const char16_t*, SQLSMALLINT) {
    return entryNotBuilt(ApiForeignKeys);
}

SQLRETURN BaseStatement::freeStmt(SQLUSMALLINT option) {
    BaseStatementCall call(*this, ApiFreeStmt);
    if (!call.ok()) {
        return call.finish(SQL_ERROR);
    }
    int failed = 0;
    switch (option) {
    case SQL_CLOSE:
        if (origin == BaseStmtOrigin::Prepared) {
            cursorReopened = 0;
            failed = resetStatement();
        } else {
            failed = closeResults(0, 0);
        }
        if (!failed && (connection->workarounds & UnbindOnClose)) {
            failed = unbindAllColumns();
        }
        break;
    case SQL_DROP: {
        if (closeResults(1, 0)) {
            return call.finish(SQL_ERROR);
        }
        SQLRETURN rc = call.finish(SQL_SUCCESS);
        delete this;
        return rc;
    }
    case SQL_UNBIND:
        failed = unbindAllColumns();
        break;
    case SQL_RESET_PARAMS:
        if (connection->workarounds2 & KeepParametersOnReset) {
            break;
        }
        // Calls out to the driver under the statement's lock.
        if (onCursorClosed(1)) {
            failed = 1;
            break;
        }
        if (currentAPD) {
            for (std::uint32_t i = 0; i < currentAPD->records.count; ++i) {
                BaseRecord* record = currentAPD->record(i);
                record->dataPtr = nullptr;
                record->octetLengthPtr = nullptr;
                record->indicatorPtr = nullptr;
            }
            currentAPD->setRecordCount(0);
        }
        if (ipd) {
            for (std::uint32_t i = 0; i < ipd->records.count; ++i) {
                auto* record = static_cast<BaseIPDRecord*>(ipd->record(i));
                record->dropName();
                record->effectiveParamType = 0;
            }
        }
        break;
    default:
        // The Driver Manager refuses other options itself; a direct caller changes nothing.
        break;
    }
    return call.finish(failed ? SQL_ERROR : SQL_SUCCESS);
}

SQLRETURN BaseStatement::getTypeInfo(SQLSMALLINT) { return entryNotBuilt(ApiGetTypeInfo); }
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
SQLRETURN BaseStatement::setPos(SQLSETPOSIROW, SQLUSMALLINT, SQLUSMALLINT) { return entryNotBuilt(ApiSetPos); }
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
int BaseStatement::onCursorClosed(int) { return 0; }
int BaseStatement::onDrop(int) { return 0; }
void BaseStatement::cancelRunningCall() {}
int BaseStatement::describeResult() { return 0; }
int BaseStatement::getDriverDescField(SQLSMALLINT, SQLSMALLINT, SQLPOINTER, SQLINTEGER, SQLINTEGER*) {
    postSqlStateError(ZuSqlStateIndex::SHY091);
    return 1;
}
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
