// Local transactions: opened lazily before the first statement work in manual-commit mode,
// ended by SQLEndTran on a connection or on an environment, after which the driver's
// declared cursor behaviour (SQL_CURSOR_COMMIT_BEHAVIOR / SQL_CURSOR_ROLLBACK_BEHAVIOR)
// is applied to every statement of the connection: cursors deleted with their preparation,
// cursors closed with the preparation kept, or everything preserved.
#include "baseconn.h"

#include "baseenv.h"
#include "basestmt.h"

#include <sqlext.h>

#include <vector>

ZU_IDENT("basetran.cpp", "1.0", "2027-01-25");

int BaseConnection::ensureTransaction() {
    if (autocommit || (flagsA & LocalTransactionOpen) || distributedState == EnlistedDtc ||
        distributedState == EnlistedXa) {
        return 0;
    }
    // Calls out to the driver under the caller's lock.
    if (beginTransaction()) {
        return 1;
    }
    flagsA |= LocalTransactionOpen;
    return 0;
}

int BaseConnection::finishTransaction(std::int16_t completion) {
    if (autocommit || !(flagsA & LocalTransactionOpen)) {
        return 0;
    }
    std::uintptr_t behaviour = SQL_CB_PRESERVE;
    std::uint32_t kind = 0;
    int allocated = 0;
    if (lookupInfo(completion == SQL_ROLLBACK ? SQL_CURSOR_ROLLBACK_BEHAVIOR : SQL_CURSOR_COMMIT_BEHAVIOR, &behaviour,
                   &kind, &allocated)) {
        return 1;
    }
    if (allocated) {
        zuFree(reinterpret_cast<void*>(behaviour));
        behaviour = SQL_CB_PRESERVE;
    }
    // Calls out to the driver under the handle lock.
    if (endTransaction(completion)) {
        return 1;
    }
    flagsA &= ~std::uint32_t(LocalTransactionOpen);
    std::uint16_t rule = std::uint16_t(behaviour);
    if (rule != SQL_CB_DELETE && rule != SQL_CB_CLOSE) {
        return 0;
    }
    int result = 0;
    for (std::uint32_t i = 0; i < statements.count; ++i) {
        auto* statement = static_cast<BaseStatement*>(statements.nodeAt(i));
        // Without a connection lock (threading model 0) only the statement's own lock keeps
        // a call on it out while it is closed.
        ZuCriticalSection* lock = baseStatementSideLock(*this, statement->ownLock);
        if (lock) {
            lock->enter();
        }
        int failed = 0;
        if (statement->state != BaseStmtState::Allocated) {
            if (rule == SQL_CB_CLOSE) {
                failed = statement->resetStatement();
            } else if (workarounds & KeepPreparedAtTransactionEnd) {
                failed = statement->resetStatement();
                if (!failed) {
                    statement->flagsA |= BaseStatement::TextPrepared;
                    statement->changeState(BaseStmtState::Prepared);
                }
            } else {
                failed = statement->closeResults(0, 0);
            }
        }
        if (lock) {
            lock->leave();
        }
        result |= failed;
    }
    return result;
}

std::int16_t BaseConnection::endTran(std::int16_t completion) {
    BaseConnectionCall call(*this, ApiEndTran);
    if (!call.ok()) {
        return call.finish(SQL_ERROR);
    }
    return call.finish(finishTransaction(completion) ? SQL_ERROR : SQL_SUCCESS);
}

std::int16_t BaseEnv::endTran(std::int16_t completion) {
    ZuLock held(lock);
    enterFunction(BaseConnection::ApiEndTran);
    std::vector<BaseConnection*> targets;
    for (std::uint32_t i = 0; i < connections.count; ++i) {
        auto* handle = static_cast<BaseStubConnection*>(connections.nodeAt(i));
        for (std::uint32_t j = 0; j < handle->connections.count; ++j) {
            targets.push_back(static_cast<BaseConnection*>(handle->connections.nodeAt(j)));
        }
    }
    bool failed = false;
    for (BaseConnection* connection : targets) {
        // Each connection under the lock its own calls take, so that no call of another
        // thread meets its statements while they are closed.
        ZuCriticalSection* lock = connection->callLock();
        if (lock) {
            lock->enter();
        }
        if (connection->finishTransaction(completion)) {
            failed = true;
        }
        if (lock) {
            lock->leave();
        }
    }
    return leaveFunction(failed ? SQL_ERROR : SQL_SUCCESS);
}
