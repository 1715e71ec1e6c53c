/*
 * Implements the handle-level entry points of the driver: allocating and freeing environments,
 * connections, statements and descriptors, connecting, reading diagnostics, and the bulk table
 * calls. A connection handle is a BaseStubConnection that exists before the driver's own
 * BaseConnection does; the connect calls create that connection and attach it, and later calls go
 * to stub->attached. Until then, calls are answered by the stub itself or fail with 08003 recorded
 * on it. Errors go to whichever list is current, so work that may post is bracketed by pushCurrent
 * and popCurrent, or by a function bracket on the stub or connection. Diagnostic reads take the
 * handle's lock before they look up its list.
 */
#include "basedispatch.h"

#include "baseconn.h"
#include "basedsc.h"
#include "baseenv.h"
#include "baselib.h"
#include "basestmt.h"
#include "zuresour.h"

#include "zucharcv.h"

#include <sqlext.h>
#include <sqlucode.h>
#include <unicode/ucnv.h>

#include <cstddef>
#include <cstring>
#include <memory>

ZU_IDENT("basehandle.cpp", "1.1", "2027-01-04");

namespace {

// The list and the environment the diagnostic functions read for a handle.
BaseErrorList* diagnosticsOf(SQLSMALLINT handleType, SQLHANDLE handle, BaseEnv** env) {
    *env = nullptr;
    // The environment is already nulled here, so a null handle or an unknown type leaves the
    // caller with a null list and a null environment, both of which callers test.
    if (!handle) {
        return nullptr;
    }
    switch (handleType) {
    case SQL_HANDLE_ENV:
        *env = baseObjectOf<BaseEnv>(handle);
        return &(*env)->errorList;
    // The stub's own list is used whether or not a connection is attached, so records posted
    // before connecting and after detaching are read from the same place.
    case SQL_HANDLE_DBC: {
        auto* stub = baseObjectOf<BaseStubConnection>(handle);
        *env = stub->environment;
        return &stub->errorList;
    }
    case SQL_HANDLE_STMT: {
        auto* statement = baseObjectOf<BaseStatement>(handle);
        *env = statement->connection->environment;
        // A statement is read through a pointer to its list, not a fixed member, so callers that
        // take the lock first also read this pointer under it.
        return statement->currentList;
    }
    case SQL_HANDLE_DESC: {
        auto* descriptor = baseObjectOf<BaseDescriptor>(handle);
        *env = descriptor->connection->environment;
        return &descriptor->errorList;
    }
    default:
        return nullptr;
    }
}

// The lock that calls on the handle take, held while its diagnostics are read: a reader on
// another thread then never meets records being cleared, added or sorted. Null for none.
ZuCriticalSection* diagnosticsLockOf(SQLSMALLINT handleType, SQLHANDLE handle) {
    if (!handle) {
        return nullptr;
    }
    switch (handleType) {
    case SQL_HANDLE_ENV:
        return &baseObjectOf<BaseEnv>(handle)->lock;
    case SQL_HANDLE_DBC: {
        auto* stub = baseObjectOf<BaseStubConnection>(handle);
        // Once a connection is attached its call lock guards the handle's records. Before that,
        // the lock is the one the environment class keeps for the driver number, since there is no
        // connection to ask.
        if (stub->attached) {
            return stub->attached->callLock();
        }
        ZuCriticalSection* lock = stub->environment ? BaseEnv::tableLock(stub->environment->driverNumber) : nullptr;
        // A table lock marked noLock counts as no lock, so ZuLockIfAny gets null and the
        // diagnostics are read without locking.
        return lock && !lock->noLock ? lock : nullptr;
    }
    case SQL_HANDLE_STMT: {
        auto* statement = baseObjectOf<BaseStatement>(handle);
        // The helper chooses from the connection and the statement's own lock; descriptors below
        // go through the same helper, so both kinds of handle follow one locking rule.
        return baseStatementSideLock(*statement->connection, statement->ownLock);
    }
    case SQL_HANDLE_DESC: {
        auto* descriptor = baseObjectOf<BaseDescriptor>(handle);
        return baseStatementSideLock(*descriptor->connection, descriptor->ownLock);
    }
    default:
        return nullptr;
    }
}

// Attaches the message library twice on success, and those two references stay with the
// environment until baseFreeHandle detaches twice. Each failure path gives back exactly what was
// taken: one detach when no usable environment was made, two when initialize fails.
SQLRETURN allocEnvironment(const BaseDriverDescriptor& driver, SQLHANDLE* output) {
    if (!baseLibraryReady()) {
        return SQL_ERROR;
    }
    attachMessageLibrary();
    // Diagnostics of the construction need a home; nobody reads them.
    BaseErrorList scratch;
    // Makes the local list current, so recordOutOfMemory and anything the constructor or
    // initialize posts has a place to go. It must be popped before returning, because the list
    // dies with this function.
    scratch.pushCurrent();
    BaseEnv* env = driver.createEnvironment();
    SQLRETURN rc = SQL_ERROR;
    if (env && !env->constructed()) {
        // No lock table: connections of the driver would have no lock to take.
        recordOutOfMemory();
        delete env;
        // Nulling the pointer skips the initialize step below, so this path releases only the
        // first library reference.
        env = nullptr;
    }
    if (env) {
        attachMessageLibrary();
        if (env->initialize() == 0) {
            *output = baseHandleOf(env);
            rc = SQL_SUCCESS;
        } else {
            // Drops the second reference here; the shared failure branch below drops the first.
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
    // The same lock that diagnosticsLockOf returns for an environment, so a reader of the
    // environment's records waits until the clear and any new records are complete.
    ZuLock held(env->lock);
    env->errorList.clear();
    // The new handle does not exist for the application yet, so anything its construction posts is
    // recorded on the environment, where the application can read it after the failure.
    env->errorList.pushCurrent();
    auto* stub = new BaseStubConnection(env);
    env->errorList.popCurrent();
    if (!stub) {
        return SQL_ERROR;
    }
    *output = baseHandleOf(stub);
    return SQL_SUCCESS;
}

// A statement or an explicit descriptor on the connection attached to the handle.
template <typename Make> SQLRETURN allocOnConnection(SQLHANDLE input, SQLHANDLE* output, Make&& make) {
    auto* stub = baseObjectOf<BaseStubConnection>(input);
    if (!stub) {
        return SQL_ERROR;
    }
    BaseConnection* connection = stub->attached;
    // Both conditions are needed: a connection may be attached to the handle without being
    // connected, for instance after a connect attempt that failed past the attach step. Either way
    // the application gets 08003 on the connection handle.
    if (!connection || !(connection->flagsA & BaseConnection::Connected)) {
        stub->enterFunction(BaseApi::AllocHandle);
        postSqlStateError(ZuSqlStateIndex::S08003);
        return stub->leaveFunction(SQL_ERROR);
    }
    // Brackets the work on the connection. From here on each return passes through finish, which
    // closes the bracket and yields the code to hand back.
    BaseConnectionCall call(*connection, BaseApi::AllocHandle);
    if (!call.ok()) {
        return call.finish(SQL_ERROR);
    }
    // The callback returns null on failure and has by then deleted whatever it had partly built,
    // so nothing needs releasing here.
    ZuObject* made = make(*connection);
    if (!made) {
        return call.finish(SQL_ERROR);
    }
    *output = baseHandleOf(made);
    SQLRETURN rc = call.finish(SQL_SUCCESS);
    // Allocation is not repeated: a re-established connection leaves the application to ask again.
    return rc == BaseRepeatCall ? SQLRETURN(SQL_ERROR) : rc;
}

// The handle may be anything an application passes, the Driver Manager's own handle among
// them: its signature words are read as plain memory before it is taken for an object.
BaseStubConnection* bulkHandle(SQLHANDLE handle) {
    if (!handle) {
        return nullptr;
    }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    // The offsets are computed at compile time, so the two words can be located without forming an
    // object pointer. The class is not standard-layout, hence the silenced warning around
    // offsetof.
    constexpr std::size_t first = offsetof(BaseStubConnection, signature1);
    constexpr std::size_t second = offsetof(BaseStubConnection, signature2);
#pragma GCC diagnostic pop
    std::uint32_t words[2];
    // memcpy reads the words without assuming that the handle is aligned for them or that a
    // BaseStubConnection lives there.
    std::memcpy(&words[0], static_cast<const char*>(handle) + first, sizeof words[0]);
    std::memcpy(&words[1], static_cast<const char*>(handle) + second, sizeof words[1]);
    // Both words must match before the handle is cast; one matching word is not enough. Bulk entry
    // points turn the null result into SQL_INVALID_HANDLE and post nothing, since there is no list
    // known to belong to the handle.
    if (words[0] != BaseStubConnection::SignatureLetters || words[1] != BaseStubConnection::SignatureNumber) {
        return nullptr;
    }
    return baseObjectOf<BaseStubConnection>(handle);
}

// The connection a bulk call works on: the attached one, else 08003 on the handle.
BaseConnection* bulkConnection(BaseStubConnection* stub, std::uint16_t apiId) {
    if (stub->attached) {
        return stub->attached;
    }
    // Null tells the caller that 08003 is already recorded and the function bracket closed, so it
    // only has to return SQL_ERROR.
    stub->enterFunction(apiId);
    postSqlStateError(ZuSqlStateIndex::S08003);
    stub->leaveFunction(SQL_ERROR);
    return nullptr;
}

// A call on a connection handle that has no connection yet.
SQLRETURN notConnected(BaseStubConnection* stub, std::uint16_t apiId, ZuSqlStateIndex state) {
    stub->enterFunction(apiId);
    postSqlStateError(state);
    return stub->leaveFunction(SQL_ERROR);
}

// Makes sure the handle has a connection, creating one through the environment when needed.
// Returns 0 when one is attached and 1 on failure. A handle that already has a connection keeps
// it, which lets a browse dialogue of several calls continue on the same connection.
int attachNewConnection(BaseStubConnection* stub) {
    if (stub->attached) {
        return 0;
    }
    // There is no connection yet to hold records, so those of creating and attaching it go to the
    // handle's list.
    stub->errorList.pushCurrent();
    BaseConnection* connection = nullptr;
    int made = stub->environment->createConnection(&connection, 0);
    // attachConnection runs only if creation reported 0 and also delivered a pointer; otherwise
    // the step counts as failed without being tried.
    int attachFailed = made == 0 && connection ? stub->attachConnection(connection) : 1;
    stub->errorList.popCurrent();
    return made != 0 || !connection || attachFailed ? 1 : 0;
}

// 8-bit text in the code page to a new UTF-16 text; null after posting.
std::unique_ptr<char16_t[]> widenText(const char* text, std::uint32_t codePage) {
    std::size_t length = std::strlen(text);
    UErrorCode status = U_ZERO_ERROR;
    const char* name = ianaNameOf(codePage);
    // A code page without a known converter name is read as UTF-8.
    UConverter* converter = ucnv_open(name ? name : "UTF-8", &status);
    if (U_FAILURE(status)) {
        postIcuStatus(status);
        return nullptr;
    }
    // One UTF-16 unit per input byte plus the terminator. In UTF-8 a text of 3 bytes, one two-byte
    // letter and one ASCII letter, gives 2 units and fits in the 4 allocated. A result that does
    // not fit is a failure status, not a shortened text.
    std::unique_ptr<char16_t[]> out(new char16_t[length + 1]);
    ucnv_toUChars(converter, reinterpret_cast<UChar*>(out.get()), std::int32_t(length + 1), text, std::int32_t(length),
                  &status);
    // Closed before the status is tested, so the converter is released on the failure path as
    // well.
    ucnv_close(converter);
    if (U_FAILURE(status)) {
        postIcuStatus(status);
        return nullptr;
    }
    return out;
}

// UTF-16 into a terminated text of the code page within capacity bytes; the length out is
// the converted length, cut whether the text did not fit. -1 after posting.
int narrowText(const char16_t* text, std::uint32_t codePage, char* out, std::int32_t capacity, std::int32_t* length,
               bool* cut) {
    UErrorCode status = U_ZERO_ERROR;
    const char* name = ianaNameOf(codePage);
    UConverter* converter = ucnv_open(name ? name : "UTF-8", &status);
    if (U_FAILURE(status)) {
        postIcuStatus(status);
        return -1;
    }
    std::int32_t units = std::int32_t(strLenW(text));
    // A conversion with no output buffer, made only to learn the full length in bytes. ICU reports
    // an overflow status for it as a matter of course, so the status is reset before the real
    // conversion.
    std::int32_t full = ucnv_fromUChars(converter, nullptr, 0, reinterpret_cast<const UChar*>(text), units, &status);
    status = U_ZERO_ERROR;
    *cut = capacity <= full;
    *length = full;
    // The terminator needs a byte of its own, which is why cut is set when capacity equals the
    // full length. With 5 converted bytes, a capacity of 6 holds the text, while a capacity of 5
    // stores at most 4 bytes and the NUL. At zero or less nothing is written, but length and cut
    // are still set.
    if (capacity > 0) {
        // Converts the longest leading run of whole characters that fits before the NUL.
        char* target = out;
        const UChar* source = reinterpret_cast<const UChar*>(text);
        // The length pass used the same converter, so its state is cleared before converting from
        // the start again.
        ucnv_reset(converter);
        ucnv_fromUnicode(converter, &target, out + capacity - 1, &source, source + units, nullptr, true, &status);
        // Running out of room is the expected end of a shortened text and is already told through
        // cut, so it is not treated as an error. Other failures remain in status and are posted
        // below.
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            status = U_ZERO_ERROR;
        }
        *target = 0;
    }
    ucnv_close(converter);
    if (U_FAILURE(status)) {
        postIcuStatus(status);
        return -1;
    }
    return 0;
}

} // namespace

// Collects what takePoolRetry needs to judge a failed statement call. A null statement gives an
// empty target, for which takePoolRetry answers false.
BaseRetryTarget baseStatementTarget(SQLHSTMT handle) {
    auto* statement = baseObjectOf<BaseStatement>(handle);
    return statement ? BaseRetryTarget{statement->connection, statement->currentList, statement} : BaseRetryTarget{};
}

// The statement stays null, so a connection call can be repeated only when it is not an execution.
// The connection part is null too while nothing is attached, and that rules out a retry.
BaseRetryTarget baseConnectionTarget(SQLHDBC handle) {
    auto* stub = baseObjectOf<BaseStubConnection>(handle);
    return stub ? BaseRetryTarget{stub->attached, &stub->errorList, nullptr} : BaseRetryTarget{};
}

namespace basedetail {
// Decides whether a failed call may be made once more on a connection from the pool. It needs
// failoverRetry at 1 and a record with SQLSTATE 40003 in the diagnostics, the sign that the
// connection was re-established. The records are therefore to be examined before anything clears
// them.
bool takePoolRetry(const BaseRetryTarget& target, bool execution) {
    if (!target.connection || target.connection->failoverRetry != 1 || !target.diagnostics) {
        return false;
    }
    BaseErrorList& list = *target.diagnostics;
    bool reestablished = false;
    // Records are numbered from 1, and the search stops at the first match: with 40003 as the
    // second of three records, the third is not looked at.
    for (std::uint32_t n = 1; n <= list.recordCount() && !reestablished; ++n) {
        BaseError* record = list.getRecord(std::int32_t(n));
        reestablished = record && record->sqlStateIndex == std::uint16_t(ZuSqlStateIndex::S40003);
    }
    if (!reestablished) {
        return false;
    }
    // The one retry of a connection taken from the pool is used up either way.
    target.connection->failoverRetry = 0;
    target.connection->activeFailoverMode = target.connection->configuredFailoverMode;
    // A call that executes nothing can simply be repeated. An execution also needs a statement
    // that says its execution may be repeated; without a statement the answer is no.
    return !execution || (target.statement && target.statement->executionMayBeRepeated());
}
} // namespace basedetail

namespace basedetail {
// Turns an exception that left an entry point into a diagnostic record. It is noexcept, so an
// exception thrown while recording would end the process. With no list given, the record goes to
// the current list, and with none current either it is dropped.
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
        // recordOutOfMemory takes no list and writes to the current one, so the target has to be
        // current around it. The general error below names its target and needs no such bracket.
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

// Sends the request to the allocator for the handle type. The output is nulled before anything
// else, so an early failure leaves the application with a null handle and not an old value. For a
// statement or descriptor the input is the connection handle, for a connection it is the
// environment.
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
    case SQL_HANDLE_STMT:
        return allocOnConnection(input, output, [](BaseConnection& connection) -> ZuObject* {
            BaseStatement* statement = nullptr;
            // Calls out to the driver under the handle lock.
            if (connection.createStatement(&statement) || !statement) {
                return nullptr;
            }
            // A nonzero result means the statement could not be set up; it is deleted here,
            // because the caller sees only null and could not free it.
            if (statement->initialize()) {
                delete statement;
                return nullptr;
            }
            return statement;
        });
    case SQL_HANDLE_DESC:
        return allocOnConnection(input, output, [](BaseConnection& connection) -> ZuObject* {
            auto* descriptor = new BaseAXDWR(&connection);
            // A descriptor must own its record 0 to be usable, so one built without it is deleted
            // and reported as a failed allocation.
            if (descriptor && !descriptor->holdsRecord0()) {
                delete descriptor;
                return nullptr;
            }
            return descriptor;
        });
    default:
        return SQL_ERROR;
    }
}

SQLRETURN baseFreeHandle(SQLSMALLINT handleType, SQLHANDLE handle) {
    switch (handleType) {
    case SQL_HANDLE_ENV:
        if (handle) {
            delete baseObjectOf<BaseEnv>(handle);
            // Two detaches answer the two attaches of a successful allocEnvironment. The
            // environment is deleted first, while the library is still attached.
            detachMessageLibrary();
            detachMessageLibrary();
        }
        return SQL_SUCCESS;
    case SQL_HANDLE_DBC:
        if (auto* stub = baseObjectOf<BaseStubConnection>(handle)) {
            // Statements and descriptors left behind go before the connections they point at.
            if (ZuNode* node = stub->connections.head()) {
                // The list of connections is circular, so the walk ends on coming back to the
                // head, not at null. The head is tested beforehand, since the loop body runs
                // before its condition.
                do {
                    auto* connection = static_cast<BaseConnection*>(node);
                    for (ZuList* owned : {&connection->statements, &connection->descriptors}) {
                        // The head is fetched afresh on each turn, and the object is unlinked
                        // before it is deleted, so the list never holds a pointer to a deleted
                        // object.
                        while (ZuNode* object = owned->head()) {
                            owned->remove(object);
                            delete object;
                        }
                    }
                    node = node->next;
                } while (node != stub->connections.head());
            }
            delete stub;
        }
        return SQL_SUCCESS;
    case SQL_HANDLE_STMT:
        return baseObjectOf<BaseStatement>(handle)->freeStmt(SQL_DROP);
    case SQL_HANDLE_DESC: {
        auto* descriptor = baseObjectOf<BaseDescriptor>(handle);
        SQLRETURN rc = descriptor->freeHandle();
        // The descriptor is deleted only after freeHandle has agreed. On any other result the
        // object lives on and the handle stays valid, so its diagnostics can still be read.
        if (rc == SQL_SUCCESS) {
            delete descriptor;
        }
        return rc;
    }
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
        // Current only while the connection is made and attached. Once attached, the connection's
        // own connect call does its own recording.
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
        // Detached before the delete, so that the handle's list no longer contains the connection
        // when it goes.
        stub->detachConnection(connection);
        delete connection;
        node = stub->connections.head();
    }
    stub->spareReady = 0;
    // Binds the handle's list to the one connection left, or to none, now that the others are
    // deleted.
    stub->errorList.setConnection(attached);
    if (!attached) {
        return SQL_SUCCESS;
    }
    // The attributes of this connection are set again on the next connect.
    stub->errorList.pushCurrent();
    // Must come before the disconnect, while the connection still has its settings. If they cannot
    // be saved on the handle, the call fails and the connection stays connected.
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
    // The W entry points cast between SQLWCHAR and char16_t pointers, which only works while both
    // have the same size.
    static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "SQLWCHAR holds UTF-16");
    // Taken before the list is looked up and held until return, so the record and the mapping of
    // its SQLSTATE belong together.
    ZuLockIfAny reading(diagnosticsLockOf(handleType, handle));
    BaseEnv* env;
    BaseErrorList* list = diagnosticsOf(handleType, handle, &env);
    if (!list) {
        return SQL_ERROR;
    }
    // Room for five characters and the terminator. It stands in when the application passes no
    // SQLSTATE buffer, so reading and mapping need no null case.
    char16_t ownState[6];
    char16_t* state = sqlState ? reinterpret_cast<char16_t*>(sqlState) : ownState;
    SQLRETURN rc = list->getDiagRec(recordNumber, state, nativeError, reinterpret_cast<char16_t*>(message),
                                    bufferLength, textLength);
    // An environment set to ODBC 2 behaviour gets the older SQLSTATE values. The mapping rewrites
    // the buffer in place, so it runs only after a record was actually delivered.
    if ((rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) && env && env->odbc2) {
        list->mapSqlStateToOdbc2W(state);
    }
    return rc;
}

SQLRETURN baseGetDiagFieldW(SQLSMALLINT handleType, SQLHANDLE handle, SQLSMALLINT recordNumber, SQLSMALLINT fieldId,
                            SQLPOINTER buffer, SQLSMALLINT bufferLength, SQLSMALLINT* stringLength) {
    ZuLockIfAny reading(diagnosticsLockOf(handleType, handle));
    BaseEnv* env;
    BaseErrorList* list = diagnosticsOf(handleType, handle, &env);
    if (!list) {
        return SQL_ERROR;
    }
    SQLRETURN rc = list->getDiagField(recordNumber, fieldId, buffer, bufferLength, stringLength);
    // Only the SQLSTATE field is mapped, and only in a buffer with room for all five characters
    // and the terminator. bufferLength counts bytes here, so the least is 6 * 2 = 12.
    if ((rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) && env && env->odbc2 && fieldId == SQL_DIAG_SQLSTATE &&
        buffer && bufferLength >= SQLSMALLINT(6 * sizeof(char16_t))) {
        list->mapSqlStateToOdbc2W(static_cast<char16_t*>(buffer));
    }
    return rc;
}

SQLRETURN baseBrowseConnectW(SQLHDBC handle, SQLWCHAR* in, SQLSMALLINT inLength, SQLWCHAR* out, SQLSMALLINT outCapacity,
                             SQLSMALLINT* outLength) {
    auto* stub = baseObjectOf<BaseStubConnection>(handle);
    if (attachNewConnection(stub)) {
        return SQL_ERROR;
    }
    SQLRETURN rc = stub->attached->browseConnect(reinterpret_cast<const char16_t*>(in), inLength,
                                                 reinterpret_cast<char16_t*>(out), outCapacity, outLength);
    // BaseRepeatCall is an internal code that asks for the call to be made again. Browsing is not
    // repeated, so the application sees an ordinary error.
    return rc == BaseRepeatCall ? SQLRETURN(SQL_ERROR) : rc;
}

SQLRETURN baseDriverConnectW(SQLHDBC handle, SQLHWND window, SQLWCHAR* in, SQLSMALLINT inLength, SQLWCHAR* out,
                             SQLSMALLINT outCapacity, SQLSMALLINT* outLength, SQLUSMALLINT completion) {
    auto* stub = baseObjectOf<BaseStubConnection>(handle);
    if (attachNewConnection(stub)) {
        return SQL_ERROR;
    }
    // The headless dialog layer names windows by number; applications here pass none or one
    // of its numbers.
    return stub->attached->driverConnect(ZuHwnd(reinterpret_cast<std::uintptr_t>(window)),
                                         reinterpret_cast<const char16_t*>(in), inLength,
                                         reinterpret_cast<char16_t*>(out), outCapacity, outLength, completion);
}

// On an environment the transaction end is left to BaseEnv, on a connection handle to the attached
// connection. Other handle types return success with nothing done.
SQLRETURN baseEndTran(SQLSMALLINT handleType, SQLHANDLE handle, SQLSMALLINT completion) {
    switch (handleType) {
    case SQL_HANDLE_ENV:
        return baseObjectOf<BaseEnv>(handle)->endTran(completion);
    case SQL_HANDLE_DBC: {
        auto* stub = baseObjectOf<BaseStubConnection>(handle);
        if (!stub->attached) {
            return notConnected(stub, BaseConnection::ApiEndTran, ZuSqlStateIndex::S08003);
        }
        return stub->attached->endTran(completion);
    }
    default:
        return SQL_SUCCESS;
    }
}

SQLRETURN baseGetConnectAttrW(SQLHDBC handle, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER bufferLength,
                              SQLINTEGER* outLength) {
    auto* stub = baseObjectOf<BaseStubConnection>(handle);
    // Without a connection there is no value to return; the answer is SQL_NO_DATA, and no record
    // is posted.
    if (!stub->attached) {
        return SQL_NO_DATA;
    }
    return stub->attached->getConnectAttr(attribute, value, bufferLength, outLength);
}

SQLRETURN baseSetConnectAttrW(SQLHDBC handle, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length) {
    auto* stub = baseObjectOf<BaseStubConnection>(handle);
    // Attributes may be set before connecting. The handle keeps them until there is a connection,
    // and baseDisconnect puts those of an ended connection back into the same kind of store.
    if (!stub->attached) {
        return stub->bufferConnectAttr(attribute, value, length);
    }
    return stub->attached->setConnectAttr(attribute, value, length);
}

SQLRETURN baseGetInfoW(SQLHDBC handle, SQLUSMALLINT infoType, SQLPOINTER value, SQLSMALLINT bufferLength,
                       SQLSMALLINT* outLength) {
    auto* stub = baseObjectOf<BaseStubConnection>(handle);
    // The handle itself answers what can be known without a connection.
    if (!stub->attached) {
        return stub->getInfoBeforeConnect(infoType, value, bufferLength, outLength);
    }
    return stub->attached->getInfo(infoType, value, bufferLength, outLength);
}

// ---------------------------------------------------------------- bulk exports

namespace {
// Reads one record of a connection handle and converts its text to an 8-bit code page. The record
// is fetched as UTF-16 into a local buffer first and only then narrowed, so the length reported to
// the caller is that of the converted text in bytes.
SQLRETURN readBulkRecord(BaseStubConnection* stub, std::uint32_t codePage, SQLSMALLINT recordNumber, char* sqlState,
                         SQLINTEGER* nativeError, char* message, SQLSMALLINT bufferLength, SQLSMALLINT* textLength) {
    ZuLockIfAny reading(diagnosticsLockOf(SQL_HANDLE_DBC, baseHandleOf(stub)));
    // Conversion records must not land on the handle whose records are being read.
    ZuErrorList scratch(nullptr, true);
    // Current from here to the single exit at the end, so a failed conversion posts here and
    // leaves the handle's records unchanged.
    scratch.pushCurrent();
    char16_t state[6] = {};
    auto text = std::make_unique<char16_t[]>(2048);
    SQLRETURN rc = stub->errorList.getDiagRec(recordNumber, state, nativeError, text.get(), 2048, nullptr);
    if (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) {
        std::int32_t length = 0;
        bool cut = false;
        char scratchText[8];
        // With only the length wanted, the text is converted into a small throwaway buffer; the
        // length is still the full one, because narrowText measures before it writes. Being cut
        // there does not matter and does not change the return code.
        if (message || textLength) {
            if (narrowText(text.get(), codePage, message ? message : scratchText,
                           message ? bufferLength : SQLSMALLINT(sizeof scratchText), &length, &cut)) {
                rc = SQL_ERROR;
            } else {
                if (textLength) {
                    *textLength = SQLSMALLINT(length);
                }
                if (message && cut) {
                    rc = SQL_SUCCESS_WITH_INFO;
                }
            }
        }
        // The SQLSTATE is written only if the text conversion did not fail. It consists of ASCII
        // characters, so taking each unit as one byte loses nothing. The caller's buffer must hold
        // 6 bytes, terminator included.
        if (rc != SQL_ERROR && sqlState) {
            for (int i = 0; i < 6; ++i) {
                sqlState[i] = char(state[i]);
            }
            if (stub->environment && stub->environment->odbc2) {
                stub->errorList.mapSqlStateToOdbc2(sqlState);
            }
        }
    }
    scratch.popCurrent();
    return rc;
}

// The connection's encodings; a handle that never connected has the defaults.
std::uint32_t wideCodePageOf(BaseStubConnection* stub) { return stub->attached ? stub->attached->utf16CodePage : 1014; }
std::uint32_t narrowCodePageOf(BaseStubConnection* stub) { return stub->attached ? stub->attached->codePage : 106; }
} // namespace

SQLRETURN baseGetBulkDiagRec(SQLSMALLINT handleType, SQLHANDLE handle, SQLSMALLINT recordNumber, char* sqlState,
                             SQLINTEGER* nativeError, char* message, SQLSMALLINT bufferLength,
                             SQLSMALLINT* textLength) {
    BaseStubConnection* stub = bulkHandle(handle);
    // Bulk diagnostics exist for connection handles only. The signature is tested first, so a
    // wrong handle and a wrong type give the same answer.
    if (!stub || handleType != SQL_HANDLE_DBC) {
        return SQL_INVALID_HANDLE;
    }
    return readBulkRecord(stub, narrowCodePageOf(stub), recordNumber, sqlState, nativeError, message, bufferLength,
                          textLength);
}

SQLRETURN baseGetBulkDiagRecW(SQLSMALLINT handleType, SQLHANDLE handle, SQLSMALLINT recordNumber, SQLWCHAR* sqlState,
                              SQLINTEGER* nativeError, SQLWCHAR* message, SQLSMALLINT bufferLength,
                              SQLSMALLINT* textLength) {
    BaseStubConnection* stub = bulkHandle(handle);
    if (!stub || handleType != SQL_HANDLE_DBC) {
        return SQL_INVALID_HANDLE;
    }
    // Text in this code page is handed out as the UTF-16 it is stored in, so the ordinary
    // diagnostic call serves and takes the lock itself. Other wide encodings go through the
    // converter below.
    if (wideCodePageOf(stub) == 1014) {
        return baseGetDiagRecW(SQL_HANDLE_DBC, handle, recordNumber, sqlState, nativeError, message, bufferLength,
                               textLength);
    }
    // The wide encoding's units are bytes to the converter; the SQLSTATE stays 8-bit.
    char state[6] = {};
    SQLRETURN rc =
        readBulkRecord(stub, wideCodePageOf(stub), recordNumber, state, nativeError, reinterpret_cast<char*>(message),
                       SQLSMALLINT(bufferLength * sizeof(SQLWCHAR)), textLength);
    // The converter counts bytes while this interface counts SQLWCHAR units. A bufferLength of 100
    // is passed on as 200 bytes, and a converted length of 60 bytes is reported as 30.
    if (textLength && (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO)) {
        *textLength = SQLSMALLINT(*textLength / SQLSMALLINT(sizeof(SQLWCHAR)));
    }
    if (sqlState && (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO)) {
        // Widened through unsigned char so that no byte is sign-extended; the sixth element
        // carries the terminator.
        for (int i = 0; i < 6; ++i) {
            sqlState[i] = SQLWCHAR(static_cast<unsigned char>(state[i]));
        }
    }
    return rc;
}

SQLRETURN baseExportTableToFile(SQLHDBC handle, const char* table, const char16_t* tableW, const char* file,
                                const char16_t* fileW, SQLINTEGER codePage, SQLINTEGER first, SQLINTEGER second,
                                const char* logFile, const char16_t* logFileW) {
    BaseStubConnection* stub = bulkHandle(handle);
    if (!stub) {
        return SQL_INVALID_HANDLE;
    }
    BaseConnection* connection = bulkConnection(stub, BaseConnection::ApiExportTableToFile);
    if (!connection) {
        return SQL_ERROR;
    }
    // The connection itself is entered here, not the stub, so a refused entry has to be closed
    // with leaveFunction on the same connection.
    if (connection->enterFunction(BaseConnection::ApiExportTableToFile)) {
        return connection->leaveFunction(SQL_ERROR);
    }
    // The operation leaves the call.
    return connection->exportTableToFile(table, tableW, file, fileW, std::uint32_t(codePage), std::uint32_t(first),
                                         std::uint32_t(second), logFile, logFileW);
}

SQLRETURN baseValidateTableFromFile(SQLHDBC handle, const char* table, const char16_t* tableW, const char* config,
                                    const char16_t* configW, char* messages, char16_t* messagesW, SQLINTEGER bufferSize,
                                    SQLINTEGER* messageCount) {
    BaseStubConnection* stub = bulkHandle(handle);
    if (!stub) {
        return SQL_INVALID_HANDLE;
    }
    BaseConnection* connection = bulkConnection(stub, BaseConnection::ApiValidateTableFromFile);
    if (!connection) {
        return SQL_ERROR;
    }
    // Called without a bracket here, unlike the export and load calls, which enter the connection
    // first.
    return connection->validateTableFromFile(table, tableW, config, configW, messages, messagesW, bufferSize,
                                             messageCount);
}

SQLRETURN baseLoadTableFromFile(SQLHDBC handle, bool wide, const BaseLoadTexts& texts, SQLINTEGER errorTolerance,
                                SQLINTEGER warningTolerance, SQLINTEGER start, SQLINTEGER count,
                                SQLINTEGER bufferSize) {
    BaseStubConnection* stub = bulkHandle(handle);
    if (!stub) {
        return SQL_INVALID_HANDLE;
    }
    BaseConnection* connection = bulkConnection(stub, BaseConnection::ApiLoadTableFromFile);
    if (!connection) {
        return SQL_ERROR;
    }
    // Opened before the texts are converted, so a conversion error is posted while the call is
    // open and is finished like any other failure.
    BaseConnectionCall call(*connection, BaseConnection::ApiLoadTableFromFile);
    if (!call.ok()) {
        return call.finish(SQL_ERROR);
    }
    // The order fixes the indexes used in the driver call below: 0 table, 1 file, 2 config, 3 log
    // file, 4 discard file.
    const void* in[] = {texts.table, texts.file, texts.config, texts.logFile, texts.discardFile};
    const char16_t* utf16[5] = {};
    // Owns the converted texts until the function returns. The utf16 array only borrows, either
    // from here or from the caller's own texts, so the copies must outlive the driver call.
    std::unique_ptr<char16_t[]> copies[5];
    bool passAsIs = wide && connection->utf16CodePage == 1014;
    std::uint32_t source = wide ? connection->utf16CodePage : connection->codePage;
    for (int i = 0; i < 5; ++i) {
        // An omitted text stays null and reaches the driver as null, not as an empty text.
        if (!in[i]) {
            continue;
        }
        if (passAsIs) {
            utf16[i] = static_cast<const char16_t*>(in[i]);
            continue;
        }
        // A wide text of another encoding is read as bytes up to its first zero byte.
        copies[i] = widenText(static_cast<const char*>(in[i]), source);
        // The first text that cannot be converted ends the call before the driver has been asked
        // for anything; copies made so far are released with the array.
        if (!copies[i]) {
            return call.finish(SQL_ERROR);
        }
        utf16[i] = copies[i].get();
    }
    // Calls out to the driver under the handle lock.
    int failed = connection->loadTableFromFile(utf16[0], utf16[1], std::uint32_t(errorTolerance),
                                               std::uint32_t(warningTolerance), utf16[2], utf16[3], utf16[4],
                                               std::uint32_t(start), std::uint32_t(count), std::uint32_t(bufferSize));
    return call.finish(failed ? SQL_ERROR : SQL_SUCCESS);
}

SQLRETURN baseGetBulkOperation(SQLHDBC handle, SQLINTEGER* mode) {
    BaseStubConnection* stub = bulkHandle(handle);
    if (!stub) {
        return SQL_INVALID_HANDLE;
    }
    // This call and the one that sets the mode have no id of their own here: without a connection,
    // 08003 is recorded under the id of the load call.
    BaseConnection* connection = bulkConnection(stub, BaseConnection::ApiLoadTableFromFile);
    return connection ? connection->getBulkOperation(mode) : SQLRETURN(SQL_ERROR);
}

SQLRETURN baseSetBulkOperation(SQLHDBC handle, SQLINTEGER mode) {
    BaseStubConnection* stub = bulkHandle(handle);
    if (!stub) {
        return SQL_INVALID_HANDLE;
    }
    BaseConnection* connection = bulkConnection(stub, BaseConnection::ApiLoadTableFromFile);
    // bulkConnection has already posted the error when it returns null, so only the return code is
    // left to supply.
    return connection ? connection->setBulkOperation(mode) : SQLRETURN(SQL_ERROR);
}
