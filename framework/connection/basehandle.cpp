#include "basedispatch.h"

#include "baseconn.h"
#include "baseenv.h"
#include "baselib.h"
#include "zuresour.h"

#include <sqlext.h>

ZU_IDENT("basehandle.cpp", "1.1", "2027-01-04");

namespace {

// The list and the environment the diagnostic functions read for a handle; null for the
// handle kinds that this library does not hand out yet.
BaseErrorList* diagnosticsOf(SQLSMALLINT handleType, SQLHANDLE handle, BaseEnv** env) {
    *env = nullptr;
    if (!handle) {
        return nullptr;
    }
    switch (handleType) {
    case SQL_HANDLE_ENV:
        *env = baseObjectOf<BaseEnv>(handle);
        return &(*env)->errorList;
    case SQL_HANDLE_DBC: {
        auto* stub = baseObjectOf<BaseStubConnection>(handle);
        *env = stub->environment;
        return &stub->errorList;
    }
    default:
        return nullptr;
    }
}

SQLRETURN allocEnvironment(const BaseDriverDescriptor& driver, SQLHANDLE* output) {
    if (!baseLibraryReady()) {
        return SQL_ERROR;
    }
    attachMessageLibrary();
    // Diagnostics of the construction need a home; nobody reads them.
    BaseErrorList scratch;
    scratch.pushCurrent();
    BaseEnv* env = driver.createEnvironment();
    SQLRETURN rc = SQL_ERROR;
    if (env && !env->constructed()) {
        // No lock table: connections of the driver would have no lock to take.
        recordOutOfMemory();
        delete env;
        env = nullptr;
    }
    if (env) {
        attachMessageLibrary();
        if (env->initialize() == 0) {
            *output = baseHandleOf(env);
            rc = SQL_SUCCESS;
        } else {
            delete env;
            detachMessageLibrary();
        }
    }
    if (rc != SQL_SUCCESS) {
        detachMessageLibrary();
    }
    scratch.popCurrent();
    return rc;
}

SQLRETURN allocConnectionHandle(SQLHANDLE input, SQLHANDLE* output) {
    auto* env = baseObjectOf<BaseEnv>(input);
    if (!env) {
        return SQL_ERROR;
    }
    env->errorList.clear();
    env->errorList.pushCurrent();
    auto* stub = new BaseStubConnection(env);
    env->errorList.popCurrent();
    if (!stub) {
        return SQL_ERROR;
    }
    *output = baseHandleOf(stub);
    return SQL_SUCCESS;
}

} // namespace

namespace basedetail {
void reportEscaped(BaseErrorList* list, bool outOfMemory) noexcept {
    // A bracket that the exception cut short leaves the handle's list current.
    if (list && list->installedSlot && *list->installedSlot == list) {
        list->popCurrent();
    }
    ZuErrorList* target = list ? list : currentErrorList();
    if (!target) {
        return;
    }
    if (outOfMemory) {
        target->pushCurrent();
        recordOutOfMemory();
        target->popCurrent();
    } else {
        postErrorMessageTo(target, ZuSqlStateIndex::SHY000, 0);
    }
}
} // namespace basedetail

BaseErrorList* baseErrorListOf(SQLSMALLINT handleType, SQLHANDLE handle) {
    BaseEnv* env;
    return diagnosticsOf(handleType, handle, &env);
}

SQLRETURN baseAllocHandle(const BaseDriverDescriptor& driver, SQLSMALLINT handleType, SQLHANDLE input,
                          SQLHANDLE* output) {
    if (!output) {
        return SQL_ERROR;
    }
    *output = nullptr;
    switch (handleType) {
    case SQL_HANDLE_ENV:
        return allocEnvironment(driver, output);
    case SQL_HANDLE_DBC:
        return allocConnectionHandle(input, output);
    default:
        // Statement and descriptor handles are not handed out by this build.
        return SQL_ERROR;
    }
}

SQLRETURN baseFreeHandle(SQLSMALLINT handleType, SQLHANDLE handle) {
    switch (handleType) {
    case SQL_HANDLE_ENV:
        if (handle) {
            delete baseObjectOf<BaseEnv>(handle);
            detachMessageLibrary();
            detachMessageLibrary();
        }
        return SQL_SUCCESS;
    case SQL_HANDLE_DBC:
        delete baseObjectOf<BaseStubConnection>(handle);
        return SQL_SUCCESS;
    default:
        return SQL_ERROR;
    }
}

SQLRETURN baseConnectW(SQLHDBC handle, SQLWCHAR* server, SQLSMALLINT serverLength, SQLWCHAR* user,
                       SQLSMALLINT userLength, SQLWCHAR* password, SQLSMALLINT passwordLength) {
    auto* stub = baseObjectOf<BaseStubConnection>(handle);
    if (!stub->attached) {
        // The records of making the driver's connection land on the handle; those of an
        // earlier attempt are gone, as after any call.
        stub->errorList.clear();
        stub->errorList.pushCurrent();
        BaseConnection* connection = nullptr;
        int made = stub->environment->createConnection(&connection, 0);
        int attachFailed = made == 0 && connection ? stub->attachConnection(connection) : 1;
        stub->errorList.popCurrent();
        if (made != 0 || !connection || attachFailed) {
            return SQL_ERROR;
        }
    }
    return stub->attached->connect(reinterpret_cast<const char16_t*>(server), serverLength,
                                   reinterpret_cast<const char16_t*>(user), userLength,
                                   reinterpret_cast<const char16_t*>(password), passwordLength);
}

SQLRETURN baseDisconnect(SQLHDBC handle) {
    auto* stub = baseObjectOf<BaseStubConnection>(handle);
    BaseConnection* attached = stub->attached;
    // Any other connection of the handle (a failover spare) is disconnected and goes first,
    // so that the handle's records are those of the attached connection's disconnect.
    for (ZuNode* node = stub->connections.head(); node;) {
        auto* connection = static_cast<BaseConnection*>(node);
        if (connection == attached) {
            node = node->next == stub->connections.head() ? nullptr : node->next;
            continue;
        }
        connection->disconnect();
        stub->detachConnection(connection);
        delete connection;
        node = stub->connections.head();
    }
    stub->spareReady = 0;
    stub->errorList.setConnection(attached);
    if (!attached) {
        return SQL_SUCCESS;
    }
    // The attributes of this connection are set again on the next connect.
    stub->errorList.pushCurrent();
    int buffered = attached->bufferEventsToHandle();
    stub->errorList.popCurrent();
    if (buffered) {
        return SQL_ERROR;
    }
    return attached->disconnect();
}

SQLRETURN baseGetFunctions(SQLHDBC handle, SQLUSMALLINT functionId, SQLUSMALLINT* supported) {
    auto* stub = baseObjectOf<BaseStubConnection>(handle);
    if (!stub->attached) {
        stub->enterFunction(BaseConnection::ApiGetFunctions);
        postSqlStateError(ZuSqlStateIndex::S08003);
        return stub->leaveFunction(SQL_ERROR);
    }
    return stub->attached->getFunctions(functionId, supported);
}

SQLRETURN baseNativeSqlW(SQLHDBC handle, SQLWCHAR* in, SQLINTEGER inLength, SQLWCHAR* out, SQLINTEGER outCapacity,
                         SQLINTEGER* outLength) {
    auto* stub = baseObjectOf<BaseStubConnection>(handle);
    if (!stub->attached) {
        stub->enterFunction(BaseConnection::ApiNativeSql);
        postSqlStateError(ZuSqlStateIndex::S08003);
        return stub->leaveFunction(SQL_ERROR);
    }
    return stub->attached->nativeSql(reinterpret_cast<const char16_t*>(in), inLength, reinterpret_cast<char16_t*>(out),
                                     outCapacity, outLength);
}

SQLRETURN baseGetDiagRecW(SQLSMALLINT handleType, SQLHANDLE handle, SQLSMALLINT recordNumber, SQLWCHAR* sqlState,
                          SQLINTEGER* nativeError, SQLWCHAR* message, SQLSMALLINT bufferLength,
                          SQLSMALLINT* textLength) {
    static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "SQLWCHAR holds UTF-16");
    BaseEnv* env;
    BaseErrorList* list = diagnosticsOf(handleType, handle, &env);
    if (!list) {
        return SQL_ERROR;
    }
    char16_t ownState[6];
    char16_t* state = sqlState ? reinterpret_cast<char16_t*>(sqlState) : ownState;
    SQLRETURN rc = list->getDiagRec(recordNumber, state, nativeError, reinterpret_cast<char16_t*>(message),
                                    bufferLength, textLength);
    if ((rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) && env && env->odbc2) {
        list->mapSqlStateToOdbc2W(state);
    }
    return rc;
}

SQLRETURN baseGetDiagFieldW(SQLSMALLINT handleType, SQLHANDLE handle, SQLSMALLINT recordNumber, SQLSMALLINT fieldId,
                            SQLPOINTER buffer, SQLSMALLINT bufferLength, SQLSMALLINT* stringLength) {
    BaseEnv* env;
    BaseErrorList* list = diagnosticsOf(handleType, handle, &env);
    if (!list) {
        return SQL_ERROR;
    }
    SQLRETURN rc = list->getDiagField(recordNumber, fieldId, buffer, bufferLength, stringLength);
    if ((rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) && env && env->odbc2 && fieldId == SQL_DIAG_SQLSTATE &&
        buffer && bufferLength >= SQLSMALLINT(6 * sizeof(char16_t))) {
        list->mapSqlStateToOdbc2W(static_cast<char16_t*>(buffer));
    }
    return rc;
}
