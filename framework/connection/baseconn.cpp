/*
 * Implements the framework half of an ODBC driver's connection: the handle the application holds,
 * the driver connection attached to it, and default bodies for the hooks a driver may override. An
 * operation such as disconnect, getFunctions or nativeSql opens a call bracket, calls the hooks,
 * and closes the bracket with its result. enterFunction takes the lock picked by the threading
 * model and starts a fresh error list; leaveFunction settles the result and gives back that same
 * lock. The handle and its connection share the handle's error list, and hooks report failure as a
 * posted SQLSTATE plus a nonzero return. Secrets are kept protected under keys folded from random
 * letters.
 */
#include "baseconn.h"

#include "baseenv.h"
#include "basestr.h"
#include "zuansi.h"
#include "zuerror.h"
#include "zunumber.h"
#include "zutrace.h"
#include "zuvaluep.h"

#include <sqlext.h>
#include <sqlucode.h>
#include <unicode/ucnv.h>

#include <cerrno>
#include <cstring>
#include <sys/random.h>
#include <unistd.h>

ZU_IDENT("baseconn.cpp", "1.2", "2027-01-11");

namespace {

// The hooks' answer when the driver did not fill them.
int notCapable() {
    postSqlStateError(ZuSqlStateIndex::SHY000);
    return 1;
}

// Unlike notCapable, this posts SHYC00, the ODBC state for an optional feature that is not
// implemented. Both return 1 so that a hook can report and fail in one return statement.
int notImplemented() {
    postSqlStateError(ZuSqlStateIndex::SHYC00);
    return 1;
}

// The code page the connection starts with and returns to at disconnect.
std::uint32_t initialCodePage() {
    std::uint32_t mib = zuAnsiCodePageMib();
    return mib ? mib : 1252;
}

// Takes the pointer by reference and nulls it, because disconnectDriver and the destructor free
// many of the same fields. The second pass then finds null instead of a block already given back.
void freeText(char*& text) {
    zuFree(text);
    text = nullptr;
}

void freeText(char16_t*& text) {
    zuFree(text);
    text = nullptr;
}

// A secret's key lives only for the call that needs it.
class FoldedKey {
public:
    explicit FoldedKey(const char letters[BaseKeyLetters]) { baseFoldKey(letters, bytes); }
    // explicit_bzero is used because a plain memset of an object about to die may be dropped as a
    // dead store.
    ~FoldedKey() { explicit_bzero(bytes, sizeof bytes); }
    // Copying is barred so that the folded bytes exist in one object, whose destructor wipes them.
    FoldedKey(const FoldedKey&) = delete;
    FoldedKey& operator=(const FoldedKey&) = delete;
    unsigned char bytes[ZuMemoryBuffer::KeyBytes];
};

} // namespace

// ---------------------------------------------------------------- keys and helpers

int baseMakeKeyLetters(char letters[BaseKeyLetters]) {
    // Fills the array with random letters from A-Z and a-z, with no terminator. Returns 0 on
    // success; on failure it returns 1 with the array zeroed, so no half-made key is left behind.
    std::uint32_t made = 0;
    while (made < BaseKeyLetters) {
        unsigned char bytes[32];
        ssize_t got = getrandom(bytes, sizeof bytes, 0);
        if (got < 0) {
            // An interrupted or momentarily refused read is tried again, and the letters made so
            // far are kept. Other errors give up.
            if (errno == EINTR || errno == EAGAIN) {
                continue;
            }
            explicit_bzero(letters, BaseKeyLetters);
            return 1;
        }
        for (ssize_t i = 0; i < got && made < BaseKeyLetters; ++i) {
            // 208 is the largest multiple of 52 a byte reaches: below it every letter is
            // equally likely.
            if (bytes[i] >= 208) {
                continue;
            }
            // Indexes 0 to 25 give 'A' to 'Z' and 26 to 51 give 'a' to 'z'. Byte 25 gives 'Z',
            // byte 26 gives 'a', and byte 207 leaves 51, which gives 'z'.
            unsigned k = bytes[i] % 52;
            letters[made++] = char(k < 26 ? 'A' + k : 'a' + (k - 26));
        }
        // Wiped on each pass, since the raw bytes would reveal the letters made from them.
        explicit_bzero(bytes, sizeof bytes);
    }
    return 0;
}

void baseFoldKey(const char letters[BaseKeyLetters], unsigned char key[ZuMemoryBuffer::KeyBytes]) {
    // Two letters make one key byte from their low four bits, the first letter giving the high
    // half. The result depends on the letters alone, so the same letters must be kept for as long
    // as anything protected under them has to be read.
    for (std::uint32_t i = 0; i < ZuMemoryBuffer::KeyBytes; ++i) {
        unsigned byte = ((unsigned(letters[2 * i]) & 0x0F) << 4) | (unsigned(letters[2 * i + 1]) & 0x0F);
        // An even number of ones in the low seven bits flips the top bit. The letters "AB" (0x41,
        // 0x42) fold to 0x12, which has two ones, so the key byte becomes 0x92.
        if (__builtin_popcount(byte & 0x7F) % 2 == 0) {
            byte = (byte + 128) & 0xFF;
        }
        key[i] = static_cast<unsigned char>(byte);
    }
}

char* copyStringW(const char16_t* text) {
    // Narrows by keeping the low byte of each unit, so it is exact just for units up to 0xFF:
    // U+0141 comes out as 0x41, the letter A. Returns null both for null text and when memory runs
    // out; the caller frees the copy with zuFree.
    if (!text) {
        return nullptr;
    }
    std::size_t n = strLenW(text);
    auto* copy = static_cast<char*>(zuMalloc(n + 1));
    if (!copy) {
        return nullptr;
    }
    // Running to n inclusive copies the terminator along with the text.
    for (std::size_t i = 0; i <= n; ++i) {
        copy[i] = char(text[i] & 0xFF);
    }
    return copy;
}

char16_t* copyString(const char* text) {
    // The counterpart of copyStringW: each byte becomes one unit, with no code page involved. The
    // caller owns the result, and null again means either null text or no memory.
    if (!text) {
        return nullptr;
    }
    std::size_t n = strLen(text);
    auto* copy = static_cast<char16_t*>(zuMalloc((n + 1) * sizeof(char16_t)));
    if (!copy) {
        return nullptr;
    }
    for (std::size_t i = 0; i <= n; ++i) {
        // The cast to unsigned char prevents sign extension where char is signed: byte 0xE9 must
        // become 0x00E9, not 0xFFE9.
        copy[i] = char16_t(static_cast<unsigned char>(text[i]));
    }
    return copy;
}

// ---------------------------------------------------------------- BaseStubConnection

BaseStubConnection::BaseStubConnection(BaseEnv* env)
    : signature1(SignatureLetters), signature2(SignatureNumber), environment(env) {
    // Letters from the start, so that a secret set before the first connect is never
    // protected under a key every handle shares.
    handleKeyReady = baseMakeKeyLetters(handleKey) == 0;
    if (environment) {
        environment->addConnection(this);
    }
}

BaseStubConnection::~BaseStubConnection() {
    // Out of the environment's list first: SQLEndTran on the environment must not meet the
    // connections going away.
    if (environment) {
        environment->removeConnection(this);
    }
    // The loop ends because detachConnection takes the head off the list. Detaching before the
    // delete also clears the pointers in this handle that name the connection.
    while (ZuNode* node = connections.head()) {
        auto* connection = static_cast<BaseConnection*>(node);
        detachConnection(connection);
        delete connection;
    }
    while (bufferedAttrs.count) {
        delete bufferedAttrs.detachAt(bufferedAttrs.count - 1);
    }
    explicit_bzero(handleKey, sizeof handleKey);
}

int BaseStubConnection::attachConnection(BaseConnection* connection) {
    // The list is changed under the environment's lock when there is an environment. The lock is
    // given up before the attributes are replayed, so the replay does not run under it.
    if (environment) {
        ZuLock held(environment->lock);
        connections.append(connection);
    } else {
        connections.append(connection);
    }
    connection->handle = this;
    // The connection attached last becomes the current one; earlier ones stay in the list.
    attached = connection;
    if (ansiApplication) {
        connection->flagsA |= BaseConnection::AnsiApplication;
    } else {
        connection->flagsA &= ~std::uint32_t(BaseConnection::AnsiApplication);
    }
    connection->ansiApplication = ansiApplication ? 1 : 0;
    connection->environment = environment;
    // Attributes set before a connection existed are applied now. If that fails the caller gets
    // the error, but the connection is already in the list and stays attached.
    return replayBufferedAttrs(connection);
}

void BaseStubConnection::detachConnection(BaseConnection* connection) {
    if (environment) {
        ZuLock held(environment->lock);
        connections.remove(connection);
    } else {
        connections.remove(connection);
    }
    // No other connection from the list takes the place of the current one; the handle is left
    // without one until the next attach.
    if (attached == connection) {
        attached = nullptr;
    }
    // The records must not name a connection that may go away now.
    if (errorList.owner == connection) {
        // The attached pointer was updated just above, so the list gets either the connection that
        // remains current or null.
        errorList.setConnection(attached);
    }
}

// The flag is tested as well as the thread id, because a thread id left from an earlier owner
// means nothing once ownership has ended. modelLock and lockHandle use the answer to skip the
// handle's lock for the owning thread.
bool BaseStubConnection::callerIsOwner() const { return ownerActive && ownerThread == gettid(); }

int BaseStubConnection::enterFunction(std::uint16_t apiId) {
    // A handle without a connection has no threading model yet: the driver's lock.
    if (ZuCriticalSection* lock = environment ? BaseEnv::tableLock(environment->driverNumber) : nullptr) {
        lock->enter();
    }
    errorList.entered = 1;
    // Records of the previous call go before this call can post its own. The order matters:
    // clearing later would lose what the new call has reported.
    errorList.clear();
    errorList.pushCurrent();
    errorList.apiId = apiId;
    return 0;
}

std::int16_t BaseStubConnection::leaveFunction(std::int16_t result) {
    // The result is adjusted from the records while they are still this call's, then the call is
    // ended. The lock is left last, so another thread cannot start on the list in between.
    result = errorList.withInfo(result);
    errorList.endCall();
    // Found again by the same expression as in enterFunction, not remembered. The environment and
    // its driver number must therefore not change during the call.
    if (ZuCriticalSection* lock = environment ? BaseEnv::tableLock(environment->driverNumber) : nullptr) {
        lock->leave();
    }
    return result;
}

void BaseStubConnection::leaveFailoverLock() { failoverLock.leave(); }

int BaseStubConnection::storeConnectionString(const char16_t* text, std::int32_t length) {
    if (baseMakeKeyLetters(handleKey)) {
        // A failed attempt has zeroed the letters, so the flag must fall too. Otherwise
        // setAttributeSecret would protect a secret under a key made of zeros.
        handleKeyReady = false;
        postSqlStateError(ZuSqlStateIndex::SHY000);
        return 1;
    }
    handleKeyReady = true;
    FoldedKey key(handleKey);
    // Turns the buffer's outcome into this method's contract: 0 when stored, 1 when not. The
    // folded key is wiped when the function returns.
    return connectionString.setProtected(text, length, key.bytes) ? 1 : 0;
}

int BaseStubConnection::setAttributeSecret(const char16_t* value, std::int32_t length) {
    // Null, a length of zero and a terminated empty string all mean "no secret", and drop the one
    // stored. Failure is -1 here, where storeConnectionString uses 1.
    if (!value || length == 0 || (length == ZuMemoryBuffer::NullTerminated && value[0] == 0)) {
        attributeSecret.clear();
        return 0;
    }
    // Letters are made just when none are ready, which is the case after the constructor or
    // storeConnectionString failed to get random bytes.
    if (!handleKeyReady) {
        if (baseMakeKeyLetters(handleKey)) {
            return -1;
        }
        handleKeyReady = true;
    }
    FoldedKey key(handleKey);
    return attributeSecret.setProtected(value, length, key.bytes) ? -1 : 0;
}

BaseBufferedAttr* BaseStubConnection::findBufferedAttr(std::int32_t attribute) const {
    // A linear search is enough to find the record, as recordBufferedAttr replaces a record of the
    // same attribute instead of adding a second. The record returned still belongs to the list.
    for (std::uint32_t i = 0; i < bufferedAttrs.count; ++i) {
        auto* record = static_cast<BaseBufferedAttr*>(bufferedAttrs.at(i));
        if (record->attribute == attribute) {
            return record;
        }
    }
    return nullptr;
}

int BaseStubConnection::recordBufferedAttr(std::int32_t attribute, SQLPOINTER value, std::int32_t length, bool owned) {
    for (std::uint32_t i = 0; i < bufferedAttrs.count; ++i) {
        auto* old = static_cast<BaseBufferedAttr*>(bufferedAttrs.at(i));
        if (old->attribute != attribute) {
            continue;
        }
        // The same block recorded again stays with whoever owned it.
        if (old->value == value) {
            // Ownership is only ever added here. A block first recorded as owned stays owned even
            // if the caller now passes false, so it does not lose the one who frees it.
            old->owned = old->owned || owned;
            old->length = length;
            return 0;
        }
        auto* record = new BaseBufferedAttr(attribute, value, length, owned);
        if (!record) {
            if (owned) {
                // An owned value was handed over with the call, so it is released here when no
                // record could take it. The caller must not free it again. The old record is still
                // in the list, and the earlier setting still holds.
                zuFree(value);
            }
            return 1;
        }
        // The slot gets the new record before the old one is deleted, so the list does not point
        // at a deleted record at any moment.
        bufferedAttrs.setAt(i, record);
        delete old;
        return 0;
    }
    auto* record = new BaseBufferedAttr(attribute, value, length, owned);
    if (!record) {
        if (owned) {
            zuFree(value);
        }
        return 1;
    }
    if (bufferedAttrs.append(record)) {
        delete record;
        return 1;
    }
    return 0;
}

int BaseStubConnection::replayBufferedAttrs(BaseConnection* connection) { return connection->replayBufferedAttrs(); }

// ---------------------------------------------------------------- BaseConnection: life

BaseConnection::BaseConnection(BaseEnv* env)
    : environment(env), tablesColumns(BaseCatalogTables::tables), tablesColumnCount(5),
      proceduresColumns(BaseCatalogTables::procedures), proceduresColumnCount(8),
      columnsColumns(BaseCatalogTables::columns), columnsColumnCount(18),
      procedureColumnsColumns(BaseCatalogTables::procedureColumns), procedureColumnsColumnCount(19),
      codePage(initialCodePage()) {
    // Each connection starts with its own copy of the statement defaults, so changing them on one
    // connection leaves the initial table as it was.
    std::memcpy(statementAttrDefaults, InitialStatementAttrDefaults, sizeof statementAttrDefaults);
    capabilitiesC |= CapabilityC4;
    flagsD |= FlagD7;
    flagsA |= NoBrowseSession;
    // No wide character type is assumed at the start. noteWideTypes sets these bits from the
    // driver's type table, and supportsWideTypeOf reads them.
    flagsA &= ~std::uint32_t(HasWChar | HasWVarChar | HasWLongVarChar);
}

BaseConnection::~BaseConnection() {
    delete packetLog;
    delete transactionResource;
    // The catalog column tables start out pointing at shared static arrays, which must not be
    // freed. Only a pointer that no longer equals its shared array is freed. The two lists pair up
    // by position, so a new table must be added to both at the same index, and the loop bound
    // raised.
    const BaseCatalogColumn* shared[] = {BaseCatalogTables::tables, BaseCatalogTables::procedures,
                                         BaseCatalogTables::columns, BaseCatalogTables::procedureColumns};
    const BaseCatalogColumn** installed[] = {&tablesColumns, &proceduresColumns, &columnsColumns,
                                             &procedureColumnsColumns};
    for (int i = 0; i < 4; ++i) {
        if (*installed[i] != shared[i]) {
            zuFree(const_cast<BaseCatalogColumn*>(*installed[i]));
        }
    }
    freeBufferCaches();
    bufferedEvents.deleteAll();
    delete browseParser;
    delete charConverter;
    for (char** text : {&dataSourceNameA, &serverNameA, &cipherList, &proxyHost, &proxyUser, &trustStore, &keyStore,
                        &sslLibraryName, &cryptoLibraryName, &hostNameInCertificate}) {
        freeText(*text);
    }
    for (char16_t** text : {&driverSection, &browseParameters, &dbmsName, &translationLibrary}) {
        freeText(*text);
    }
    // The key letters are overwritten before the memory goes back to the allocator, as the handle
    // does with its own.
    explicit_bzero(connectionKey, sizeof connectionKey);
}

// ---------------------------------------------------------------- the call bracket

BaseErrorList* BaseConnection::callList() { return handle ? &handle->errorList : &environment->errorList; }

// Picks the lock a call must hold; null means there is nothing to take. That is the answer when
// the lock is switched off, when there is no handle or environment to supply one, or when the
// calling thread already owns the handle.
ZuCriticalSection* BaseConnection::modelLock() {
    switch (threadingModel) {
    case BaseConnectionThreadingModel::NoLock:
    // The two models share this branch, so NoLock does not by itself skip the handle's lock. What
    // skips it is the noLock mark, which disableModelLock sets.
    case BaseConnectionThreadingModel::PerHandle:
        if (!handle || handle->apiLock.noLock || handle->callerIsOwner()) {
            return nullptr;
        }
        return &handle->apiLock;
    case BaseConnectionThreadingModel::PerDriver: {
        // This lock is looked up by driver number and not held by the handle, so connections whose
        // environments carry the same number meet on one lock.
        ZuCriticalSection* lock = environment ? BaseEnv::tableLock(environment->driverNumber) : nullptr;
        return lock && !lock->noLock ? lock : nullptr;
    }
    }
    return nullptr;
}

int BaseConnection::enterFunction(std::uint16_t apiId) {
    ZuCriticalSection* lock = modelLock();
    if (lock) {
        lock->enter();
    }
    // Written only once the lock is held: calls on the connection are serialised from here.
    if (callDepth < MaxNestedCalls) {
        // The lock actually entered is remembered per depth, null included. What modelLock answers
        // can change during the call, and leaveFunction must release exactly what was taken here.
        callLocks[callDepth] = lock;
    } else if (lock) {
        // Too deep to remember: a nested call of the thread that holds the lock already.
        lock->leave();
    }
    // Counted even beyond the table, so that each leaveFunction matches its enterFunction.
    ++callDepth;
    BaseErrorList* list = callList();
    list->setConnection(this);
    list->entered = 1;
    // Records, counts and a pending out-of-memory note of the previous call go.
    list->clear();
    list->pushCurrent();
    list->apiId = apiId;
    // Calls out to the driver under the handle lock.
    if (onEnterFunction()) {
        // Returning 1 does not undo the entry: the lock is still held and the depth still counted.
        // The caller must go on to leaveFunction after a failure as well, as the operations do by
        // calling finish when ok is false.
        return 1;
    }
    // Taken after the call's lock; leaveFunction gives the two back in the reverse order.
    if (distributedState == EnlistedDtc || distributedState == EnlistedXa) {
        return lockForDtc();
    }
    return 0;
}

std::int16_t BaseConnection::leaveFunction(std::int16_t result) {
    BaseErrorList* list = callList();
    result = list->withInfo(result);
    // Recovery runs before endCall, while the error list still belongs to this call. A handle can
    // hold it off by raising failoverSuppressed.
    if (activeFailoverMode != 0 && handle && handle->failoverSuppressed == 0) {
        recoverLostConnection(result);
    }
    list->endCall();
    // The driver's hook and the distributed lock are left while the call's lock is held.
    if (onLeaveFunction()) {
        result = SQL_ERROR;
    }
    if ((distributedState == EnlistedDtc || distributedState == EnlistedXa) && unlockForDtc()) {
        result = SQL_ERROR;
    }
    ZuCriticalSection* lock = nullptr;
    if (callDepth > 0) {
        --callDepth;
        // A depth beyond the table had its lock released on entry, so there is nothing to give
        // back at this level.
        lock = callDepth < MaxNestedCalls ? callLocks[callDepth] : nullptr;
    }
    if (callDepth == 0 && modelLockToDisable) {
        // The lock is held no longer; no other thread calls on this connection.
        modelLockToDisable = false;
        if (lock) {
            lock->leave();
            lock = nullptr;
        }
        disableModelLock();
    }
    if (lock) {
        lock->leave();
    }
    return result;
}

void BaseConnection::linkStatement(ZuNode* statement) {
    // Lock order is the call's lock first, then the list's. unlinkStatement keeps the same order,
    // since two threads taking them in opposite orders could deadlock. disconnectDriver unlinks
    // inside a call, so the thread may already hold the first lock and enters it a second time.
    ZuLockIfAny call(modelLock());
    ZuLock list(statementsLock);
    statements.append(statement);
}

void BaseConnection::unlinkStatement(ZuNode* statement) {
    ZuLockIfAny call(modelLock());
    ZuLock list(statementsLock);
    statements.remove(statement);
}

void BaseConnection::disableModelLock() {
    ZuCriticalSection* lock = nullptr;
    switch (threadingModel) {
    case BaseConnectionThreadingModel::NoLock:
    case BaseConnectionThreadingModel::PerHandle:
        lock = handle ? &handle->apiLock : nullptr;
        break;
    case BaseConnectionThreadingModel::PerDriver:
        lock = environment ? BaseEnv::tableLock(environment->driverNumber) : nullptr;
        break;
    }
    // Nothing to do when no lock applies or it is already switched off, so repeated calls do no
    // harm.
    if (!lock || lock->noLock) {
        return;
    }
    // Marking the lock now would make modelLock answer null while a call still holds it. The
    // request is noted instead, and leaveFunction carries it out when the outermost call ends.
    if (callDepth > 0) {
        modelLockToDisable = true;
        return;
    }
    lock->noLock = 1;
}

void BaseConnection::lockHandle() {
    // Takes the handle's own lock whatever the threading model. unlockHandle repeats the same
    // three tests, so neither noLock nor the owning thread may change between the pair; otherwise
    // an enter would go unmatched.
    if (handle && !handle->apiLock.noLock && !handle->callerIsOwner()) {
        handle->apiLock.enter();
    }
}

void BaseConnection::unlockHandle() {
    if (handle && !handle->apiLock.noLock && !handle->callerIsOwner()) {
        handle->apiLock.leave();
    }
}

int BaseConnection::lockForDtc() {
    // Serialises calls on an enlisted connection, but only for drivers that ask for it with
    // SerialiseWhileEnlisted. The answer is 0 whether or not a lock was taken.
    if (distributedState != NotEnlisted && (capabilitiesB & SerialiseWhileEnlisted) && !ownLock.noLock) {
        ownLock.enter();
    }
    return 0;
}

int BaseConnection::unlockForDtc() {
    if (distributedState != NotEnlisted && (capabilitiesB & SerialiseWhileEnlisted) && !ownLock.noLock) {
        ownLock.leave();
    }
    return 0;
}

std::int16_t BaseConnection::entryNotBuilt(std::uint16_t apiId) {
    // The common answer for operations without a body: a full call bracket, an SHYC00 record and
    // SQL_ERROR. If entering failed, nothing is added to what the entry has posted.
    BaseConnectionCall call(*this, apiId);
    if (call.ok()) {
        notImplemented();
    }
    return call.finish(SQL_ERROR);
}

// ---------------------------------------------------------------- entry operations

std::int16_t BaseConnection::exportTableToFile(const char*, const char16_t*, const char*, const char16_t*,
                                               std::uint32_t, std::uint32_t, std::uint32_t, const char*,
                                               const char16_t*) {
    notCapable();
    return leaveFunction(SQL_ERROR);
}

std::int16_t BaseConnection::validateTableFromFile(const char*, const char16_t*, const char*, const char16_t*, char*,
                                                   char16_t*, std::int32_t, std::int32_t*) {
    BaseConnectionCall call(*this, ApiValidateTableFromFile);
    if (call.ok()) {
        notCapable();
    }
    return call.finish(SQL_ERROR);
}

std::int16_t BaseConnection::disconnect() {
    // A driver that must not really disconnect: no lock, no diagnostics, still connected.
    if (workarounds & NoConnectDisconnect) {
        return SQL_SUCCESS;
    }
    BaseConnectionCall call(*this, ApiDisconnect);
    if (!call.ok()) {
        return call.finish(SQL_ERROR);
    }
    // A DTC enlistment counts as open while its transaction is held.
    bool inTransaction = (flagsA & LocalTransactionOpen) || distributedState == EnlistedXa ||
                         (distributedState == EnlistedDtc && dtcTransaction);
    // With a transaction open the driver is asked whether the session is already dead. A live one
    // is refused with 25000, while a dead one may be disconnected, as its transaction can no
    // longer be ended. A driver that succeeds without filling the value is taken as alive, because
    // it starts at 0.
    if (inTransaction) {
        std::int32_t dead = 0;
        // Calls out to the driver under the handle lock.
        if (getDriverConnectAttr(ConnectionDeadAttribute, &dead, sizeof dead, nullptr)) {
            return call.finish(SQL_ERROR);
        }
        if (dead == 0) {
            postSqlStateError(ZuSqlStateIndex::S25000);
            return call.finish(SQL_ERROR);
        }
    }
    return call.finish(disconnectDriver() == 0 ? SQL_SUCCESS : SQL_ERROR);
}

int BaseConnection::disconnectDriver() {
    // The steps that can fail come first: results, enlistment, then the driver's close. An early
    // return leaves the Connected flag and the stored settings in place, so the application can
    // call disconnect again.
    if (closeStatementResults()) {
        return 1;
    }
    if (distributedState == EnlistedDtc || pendingEnlistment) {
        distributedPhase = 9;
        // Calls out to the driver (or the transaction coordinator) under the handle lock.
        int failed = (capabilitiesB & XaThroughFramework) ? leaveDistributedTransaction() : enlistInDtc(nullptr);
        if (failed) {
            return 1;
        }
        dtcTransaction = nullptr;
    }
    // pendingEnlistment leads into this block as well as the one above, so a pending enlistment
    // passes through both.
    if (distributedState == EnlistedXa || pendingEnlistment) {
        distributedPhase = 9;
        if ((capabilitiesB & XaThroughFramework) && unenlistFromXa()) {
            return 1;
        }
    }
    // A pooled connection keeps its driver session: it is reset for the next user, and the close
    // and the clean-up below are skipped. Connected is not cleared on this path.
    if (keptOpenInPool) {
        return resetToDefaults();
    }
    clearSessionState();
    // Calls out to the driver under the handle lock.
    if (closeDriverConnection()) {
        return 1;
    }
    // From here on nothing reports failure. The session is gone, and what remains is to drop what
    // belonged to it and put settings back to their starting values.
    flagsA &= ~std::uint32_t(Connected);
    delete packetLog;
    packetLog = nullptr;
    initializationString.reset();
    // Leftover statements are unlinked before they are deleted. The unlink is also what moves the
    // loop forward, since it asks for the head again each time.
    while (ZuNode* node = statements.head()) {
        unlinkStatement(node);
        delete node;
    }
    while (ZuNode* node = descriptors.head()) {
        descriptors.remove(node);
        delete node;
    }
    // Credentials and TLS settings go with the session, so that the next connect on this object
    // does not inherit them.
    passwordStore.clear();
    userIdStore.clear();
    freeText(proxyHost);
    freeText(proxyUser);
    proxyPassword.clear();
    proxyPort = 0;
    proxyMode = 0;
    dataSourceName.reset();
    freeText(dataSourceNameA);
    freeText(dbmsName);
    freeText(driverSection);
    for (char** text : {&trustStore, &keyStore, &sslLibraryName, &cryptoLibraryName, &hostNameInCertificate}) {
        freeText(*text);
    }
    for (ZuMemoryBuffer* secret : {&trustStorePassword, &keyStorePassword, &keyPassword}) {
        secret->clear();
    }
    restoreRemarksColumns();
    freeText(browseParameters);
    flagsA |= NoBrowseSession;
    delete browseParser;
    browseParser = nullptr;
    browseLevel = 0;
    flagsA &= ~std::uint32_t(AnsiApplication);
    capabilitiesB &= ~std::uint32_t(CapabilityB5);
    encodingMode = HookTextAnsi;
    ansiApplication = 0;
    // Text settings return to their starting values, because the next connect may come from an
    // application or to a server with another encoding. The converter below was made for the old
    // settings and is dropped with them.
    codePage = initialCodePage();
    utf16CodePage = 1014;
    maxBytesPerChar = 4;
    minBytesPerChar = 1;
    constant2 = 2;
    delete charConverter;
    charConverter = nullptr;
    opensslOptions = 0;
    opensslMode = 0;
    freeText(cipherList);
    tlsTunnel = 0;
    return 0;
}

int BaseConnection::askFunction(std::uint16_t functionId, std::uint16_t* value) {
    // The two workarounds answer "not supported" without asking the driver, which may well claim
    // the function. Being here, they apply to single questions and to both list forms of
    // getFunctions.
    if ((functionId == SQL_API_SQLEXTENDEDFETCH && (workarounds & HideExtendedFetch)) ||
        (functionId == SQL_API_SQLSETDESCFIELD && (workarounds & HideSetDescField))) {
        *value = 0;
        return 0;
    }
    *value = 0;
    // Calls out to the driver under the handle lock.
    return supportsFunction(functionId, value);
}

std::int16_t BaseConnection::getFunctions(std::uint16_t functionId, std::uint16_t* out) {
    BaseConnectionCall call(*this, ApiGetFunctions);
    if (!call.ok()) {
        return call.finish(SQL_ERROR);
    }
    // A null output is accepted: nothing is asked and the call succeeds.
    if (!out) {
        return call.finish(SQL_SUCCESS);
    }
    if (functionId == SQL_API_ALL_FUNCTIONS) {
        // The ODBC 2 form has 100 entries, one per function id. When the driver fails part way,
        // the entries already written stay in the caller's array.
        for (std::uint16_t id = 0; id < 100; ++id) {
            if (askFunction(id, &out[id])) {
                return call.finish(SQL_ERROR);
            }
        }
    } else if (functionId == SQL_API_ODBC3_ALL_FUNCTIONS) {
        // The ODBC 3 form is a bitmap with 16 ids per unit. The loop just sets bits and does not
        // clear any, so the array has to start at zero.
        zeroBytes(out, FunctionBitmapUnits * sizeof(std::uint16_t));
        for (std::uint16_t id = 0; id < FunctionBitmapUnits * 16; ++id) {
            std::uint16_t supported = 0;
            if (askFunction(id, &supported)) {
                return call.finish(SQL_ERROR);
            }
            if (supported) {
                // The high part of the id picks the unit and the low four bits pick the bit: id 59
                // is bit 11 of out[3], as 59 = 3 * 16 + 11.
                out[id >> 4] = std::uint16_t(out[id >> 4] | (1u << (id & 15)));
            }
        }
    } else if (askFunction(functionId, out)) {
        return call.finish(SQL_ERROR);
    }
    return call.finish(SQL_SUCCESS);
}

std::int16_t BaseConnection::nativeSql(const char16_t* in, std::int32_t inLength, char16_t* out,
                                       std::int32_t outCapacity, std::int32_t* outLength) {
    BaseConnectionCall call(*this, ApiNativeSql);
    if (!call.ok()) {
        return call.finish(SQL_ERROR);
    }
    // The room in bytes; a capacity past what 32 bits of bytes hold is that much room.
    std::int64_t room = std::int64_t(outCapacity) * 2;
    // The product is made in 64 bits because a capacity of 0x40000000 units is 0x80000000 bytes,
    // too large for a signed 32-bit count. The cap is even, so it still holds whole UTF-16 units.
    if (room > 0x7FFFFFFE) {
        room = 0x7FFFFFFE;
    }
    BaseOutString output(out, SQLINTEGER(room), reinterpret_cast<SQLINTEGER*>(outLength), nullptr, ZuCharSetUtf16);
    BaseSqlStringW input(in, inLength);
    // Calls out to the driver under the handle lock.
    if (preprocessSql(input)) {
        return call.finish(SQL_ERROR);
    }
    // The translation works on text of its own, never in the caller's buffer.
    if (input.callerText && input.data == input.callerText && !input.terminatedAt(0)) {
        return call.finish(SQL_ERROR);
    }
    int callKind = 0;
    // The second argument asks for native SQL translation. Marker positions are not wanted, hence
    // the nulls, and translateEscapes ignores the capacity.
    if (translateEscapes(input, 1, nullptr, nullptr, outCapacity, &callKind)) {
        return call.finish(SQL_ERROR);
    }
    if (postprocessNativeSql(input.data, input.length)) {
        return call.finish(SQL_ERROR);
    }
    // Empty input may leave no data pointer, so an empty literal stands in for it.
    output.setWide(input.data ? input.data : u"", input.length);
    return call.finish(SQL_SUCCESS);
}

// ---------------------------------------------------------------- hooks with framework bodies

int BaseConnection::readDriverOptions(ZuValueParser*) { return notCapable(); }
int BaseConnection::readDriverOptionsW(ZuValueParserW*) { return notCapable(); }
int BaseConnection::connectWithPrompt(ZuHwnd, std::uint16_t, ZuValueParser*) { return notCapable(); }
int BaseConnection::connectWithPromptW(ZuHwnd, std::uint16_t, ZuValueParserW*) { return notCapable(); }

void BaseConnection::getDriverResourceStr(std::uint16_t id, char* buffer) {
    // The id has 16 bits, so at most five digits (65535) are written and eight units are enough.
    // Digits are ASCII, which makes the narrowing cast exact.
    char16_t digits[8];
    std::uint32_t n = uint32ToStrW(id, digits);
    for (std::uint32_t i = 0; i < n; ++i) {
        buffer[i] = char(digits[i]);
    }
    copyStr(buffer + n, " Driver failed to override getDriverResourceStr");
}

void BaseConnection::getDriverResourceStrW(std::uint16_t id, char16_t* buffer) {
    std::uint32_t n = uint32ToStrW(id, buffer);
    const char16_t tail[] = u" Driver failed to override getDriverResourceStr";
    // The size is in bytes and includes the terminator: 48 units, 96 bytes. With five digits in
    // front the buffer needs room for 53 units.
    copyBytes(buffer + n, tail, sizeof tail);
}

namespace {
// The translator reaches the connection's driver hooks and settings through this.
class ConnectionEscapeHooks final : public BaseEscapeHooks {
public:
    // Both arguments are kept as references, so they must outlive this object. translateEscapes
    // creates it on its own stack, next to the settings, and uses it for one translation.
    ConnectionEscapeHooks(BaseConnection& connection, const BaseEscapeSettings& settings)
        : connection(connection), settings(settings) {}
    const BaseEscapeSettings& escapeSettings() const override { return settings; }
    int translateDriverEscapeW(ZuReplaceStringW& writer, std::uint32_t valueLength, BaseEscapeClause& clause) override {
        return connection.translateDriverEscapeW(writer, valueLength, clause);
    }
    int translateDriverEscape(ZuReplaceString& writer, std::uint32_t valueLength, BaseEscapeClause& clause) override {
        return connection.translateDriverEscape(writer, valueLength, clause);
    }

private:
    BaseConnection& connection;
    const BaseEscapeSettings& settings;
};
} // namespace

int BaseConnection::translateEscapes(BaseSqlStringW& sql, int nativeSql, std::uint16_t* markers, int* returnValueMarker,
                                     std::int32_t, int* callKind) {
    // A copy, so that the adjustments below hold for this translation and the connection's stored
    // options stay as they are.
    BaseEscapeSettings settings = escapeOptions;
    settings.wideHooks = (flagsD & WideHooks) != 0;
    settings.converterPool = &converterPool;
    // Decides how text from a narrow driver hook is to be read. The code page always goes with the
    // mode, and only the ANSI case follows the connection's own setting.
    switch (encodingMode) {
    case HookTextUtf16:
        settings.narrowMode = ZuCharSetUtf16;
        settings.codePage = 1014;
        break;
    case HookTextUtf8:
        settings.narrowMode = ZuCharSetUtf8;
        settings.codePage = 106;
        break;
    default:
        settings.narrowMode = ZuCharSetAnsi;
        settings.codePage = codePage;
        break;
    }
    ConnectionEscapeHooks hooks(*this, settings);
    std::uint32_t returnValue = 0;
    BaseProcedureCall call = BaseProcedureCall::None;
    int rc = baseTranslateEscapes(hooks, sql, nativeSql != 0, markers, &returnValue, &call);
    // Both outputs are optional. They are written even when the translation failed, so the return
    // code has to be looked at first.
    if (returnValueMarker) {
        *returnValueMarker = int(returnValue);
    }
    if (callKind) {
        *callKind = int(call);
    }
    return rc;
}

int BaseConnection::translateOuterJoin(const char16_t* text, std::uint32_t length, ZuStringW& out, int) {
    // The default leaves the join text as it is. Null text gives an empty result whatever the
    // length says, and 1 is returned if the copy cannot be made.
    return out.assign(text ? text : u"", text ? length : 0) ? 1 : 0;
}

int BaseConnection::translateDriverEscapeW(ZuReplaceStringW&, std::uint32_t, BaseEscapeClause&) { return notCapable(); }
int BaseConnection::translateDriverEscape(ZuReplaceString&, std::uint32_t, BaseEscapeClause&) { return notCapable(); }
// Beginning succeeds without work, for drivers that start transactions implicitly. Ending has no
// such default, so a driver that offers transactions must override endTransaction.
int BaseConnection::beginTransaction() { return 0; }
int BaseConnection::endTransaction(std::int16_t) { return notCapable(); }
int BaseConnection::getDriverInfo(std::uint16_t, std::uintptr_t*, std::uint32_t*) { return notCapable(); }
int BaseConnection::acceptsDriverSqlType(std::int16_t) { return 0; }

// Claims support for any function asked about. A driver that lacks some must override this, or
// getFunctions will report them as present.
int BaseConnection::supportsFunction(std::uint16_t, std::uint16_t* out) {
    *out = 1;
    return 0;
}

int BaseConnection::initialize() { return 0; }
int BaseConnection::modifyBrowse(const char16_t*, ZuStringW*) { return 0; }

int BaseConnection::processBrowseW(ZuValueParserW& options) {
    // A return of 1 means the options or the catalog tables failed, and no open was tried. A
    // return of 0 means that it was tried, not that it succeeded.
    if (readDriverOptionsW(&options)) {
        return 1;
    }
    if (installCatalogTables()) {
        return 1;
    }
    // Whether the driver is connected now is read from the Connected flag by the caller.
    openDriverConnection();
    return 0;
}

int BaseConnection::processBrowse(ZuValueParser& options) {
    if (readDriverOptions(&options)) {
        return 1;
    }
    if (installCatalogTables()) {
        return 1;
    }
    // Once: a second open would leave the first session behind.
    openDriverConnection();
    return 0;
}

int BaseConnection::preConnectPromptW(ZuHwnd, std::uint16_t, int* cancelled, ZuStringW&) {
    // The default shows no prompt and so reports that nothing was cancelled. The caller may pass
    // null if it does not care.
    if (cancelled) {
        *cancelled = 0;
    }
    return 0;
}

int BaseConnection::preConnectPrompt(ZuHwnd, std::uint16_t, int* cancelled, ZuString&) {
    if (cancelled) {
        *cancelled = 0;
    }
    return 0;
}

// A null parser with a 0 return means that there are no defaults, which is not an error.
int BaseConnection::getDriverOptionDefaultW(ZuValueParserW** out) {
    *out = nullptr;
    return 0;
}

int BaseConnection::getDriverOptionDefault(ZuValueParser** out) {
    *out = nullptr;
    return 0;
}

// Hooks that must do real work for distributed transactions fail with SHYC00 until a driver
// overrides them. The notification hooks among them return 0, so a driver can leave those alone.
int BaseConnection::getXaOpenInfo(ZuStringW*, ZuStringW*) { return notImplemented(); }
int BaseConnection::enlistInDtc(void*) { return notImplemented(); }
int BaseConnection::checkXaSwitch() { return 0; }
int BaseConnection::onDtcTransactionEnd() { return 0; }
int BaseConnection::onXaOpened(const char16_t*) { return 0; }
int BaseConnection::onXaBranchEnlisted() { return 0; }
int BaseConnection::beforeDtcUnenlist() { return 0; }
// A nonzero answer makes enterFunction fail the call before its body runs. From onLeaveFunction it
// turns a finished call's result into SQL_ERROR.
int BaseConnection::onEnterFunction() { return 0; }
int BaseConnection::onLeaveFunction() { return 0; }
int BaseConnection::startXaThread() { return 0; }
int BaseConnection::afterXaThreadCall() { return 0; }
int BaseConnection::onDtcAbort() { return 0; }
void* BaseConnection::getXaThread() { return nullptr; }
int BaseConnection::enlistInXa() { return notImplemented(); }
int BaseConnection::unenlistFromXa() { return notImplemented(); }
const char16_t* BaseConnection::getAlternateServerHostKey() { return u""; }
const char16_t* BaseConnection::getAlternateServerHostAlias() { return u""; }
const char16_t* BaseConnection::getAlternateServerPortKey() { return u""; }

ZuDataSink* BaseConnection::createDriverSink(std::uint32_t) {
    // The error is posted along with the null, so a caller that sees null can fail without adding
    // a record of its own.
    notCapable();
    return nullptr;
}

ZuDataSource* BaseConnection::createDriverSource(std::uint32_t) {
    notCapable();
    return nullptr;
}

void* BaseConnection::reservedNotCapableA(void*) {
    notCapable();
    return nullptr;
}

void* BaseConnection::reservedNotCapableB(void*) {
    notCapable();
    return nullptr;
}

int BaseConnection::resetForReuse() {
    clearSessionState();
    return 0;
}

int BaseConnection::onConnectionReset() { return 0; }
std::int32_t BaseConnection::getDefaultSendBufferSize() { return -1; }
std::int32_t BaseConnection::getDefaultReceiveBufferSize() { return -1; }
int BaseConnection::onFailoverFailure() { return 0; }

// Fails without posting anything, so the caller gets no record from this default.
int BaseConnection::loadTableFromFile(const char16_t*, const char16_t*, std::uint32_t, std::uint32_t, const char16_t*,
                                      const char16_t*, const char16_t*, std::uint32_t, std::uint32_t, std::uint32_t) {
    return 1;
}

// Both bulk option calls report under the id of the load function, having none of their own here.
std::int16_t BaseConnection::getBulkOperation(std::int32_t*) { return entryNotBuilt(ApiLoadTableFromFile); }

std::int16_t BaseConnection::setBulkOperation(std::int32_t) { return entryNotBuilt(ApiLoadTableFromFile); }

std::int32_t BaseConnection::getColumnSizeForType(std::int16_t sqlType, std::int32_t defaultSize, std::int32_t,
                                                  std::int32_t bigIntMode, int binaryPrecision) {
    switch (sqlType) {
    case -150:
        return 8000;
    case SQL_GUID:
        // The text form of a GUID: 32 hexadecimal digits and 4 hyphens.
        return 36;
    case SQL_BIT:
        return 1;
    case SQL_TINYINT:
        return 3;
    case SQL_BIGINT:
        // The largest signed 64-bit value has 19 digits and the largest unsigned one has 20. Mode
        // 2 leaves the choice to the caller's default.
        return bigIntMode == 2 ? defaultSize : bigIntMode == 0 ? 19 : 20;
    case SQL_INTEGER:
    case SQL_TYPE_DATE:
        // Ten fits both types: 2147483647 has ten digits, and a date in the form yyyy-mm-dd has
        // ten characters.
        return 10;
    case SQL_SMALLINT:
        return 5;
    case SQL_FLOAT:
    case SQL_DOUBLE:
        // Precision is counted either in bits of the mantissa or in decimal digits: 53 or 15 for a
        // double, and 24 or 7 for a real below.
        return binaryPrecision ? 53 : 15;
    case SQL_REAL:
        return binaryPrecision ? 24 : 7;
    default:
        return defaultSize;
    }
}

int BaseConnection::preprocessSql(BaseInStringW&) { return 0; }
int BaseConnection::postprocessNativeSql(const char16_t*, std::uint32_t) { return 0; }

ZuObject* BaseConnection::createTransactionResource() {
    notImplemented();
    return nullptr;
}

// ---------------------------------------------------------------- services

int BaseConnection::makeConnectionKey() { return baseMakeKeyLetters(connectionKey); }

void BaseConnection::foldConnectionKey(unsigned char key[ZuMemoryBuffer::KeyBytes]) const {
    baseFoldKey(connectionKey, key);
}

const char* BaseConnection::getDataSourceName() {
    // The narrow name is built on first use and kept. The pointer returned belongs to the
    // connection and is good until disconnectDriver or the destructor frees it, so callers must
    // neither free nor keep it.
    if (dataSourceNameA) {
        return dataSourceNameA;
    }
    if (!dataSourceName.length) {
        return "Default";
    }
    ZuStringW copy;
    const char* converted = nullptr;
    // In UTF-16 mode no narrow encoding is configured, so the conversion is skipped and the
    // low-byte copy below is used. A failed conversion ends there too.
    if (encodingMode != HookTextUtf16 && !copy.assign(dataSourceName.data, dataSourceName.length)) {
        converted = copy.toNarrow(encodingMode == HookTextUtf8 ? ZuCharSetUtf8 : ZuCharSetAnsi);
    }
    if (converted) {
        std::size_t n = strLen(converted);
        dataSourceNameA = static_cast<char*>(zuMalloc(n + 1));
        if (dataSourceNameA) {
            // The converted text was obtained from a local string, so it has to be copied before
            // that string goes away.
            copyBytes(dataSourceNameA, converted, n + 1);
        }
    } else {
        // copyStringW looks for a terminator, so the name is first assigned, with its length, to a
        // string that supplies one.
        ZuStringW terminated;
        if (!terminated.assign(dataSourceName.data, dataSourceName.length)) {
            dataSourceNameA = copyStringW(terminated.data);
        }
    }
    // When memory runs out the literal is returned but not stored, so a later call tries again.
    return dataSourceNameA ? dataSourceNameA : "Default";
}

void BaseConnection::getDriverMessage(std::uint16_t id, char16_t* buffer) {
    // The caller's buffer must hold ZuMessageBufferUnits units. Each path below leaves it
    // terminated, cutting a message that is too long.
    buffer[0] = 0;
    if (flagsD & WideHooks) {
        getDriverResourceStrW(id, buffer);
        buffer[ZuMessageBufferUnits - 1] = 0;
        return;
    }
    // Room for 512 units of UTF-16 held in bytes, the widest form the hook may write.
    char narrow[ZuMessageBufferUnits * 2 + 2] = {};
    getDriverResourceStr(id, narrow);
    // Two zero bytes at the end terminate the text whether it is read as bytes or as UTF-16 units,
    // even if the hook filled the buffer to the brim.
    narrow[sizeof narrow - 2] = narrow[sizeof narrow - 1] = 0;
    if (encodingMode == HookTextUtf16) {
        std::size_t i = 0;
        for (; i < ZuMessageBufferUnits - 1; ++i) {
            // Units are put together low byte first: the bytes 0x41 0x00 make the letter A. Going
            // through unsigned char keeps a byte above 0x7F from spreading its sign into the other
            // half.
            char16_t unit = char16_t(static_cast<unsigned char>(narrow[2 * i]) |
                                     (static_cast<unsigned char>(narrow[2 * i + 1]) << 8));
            if (!unit) {
                break;
            }
            buffer[i] = unit;
        }
        buffer[i] = 0;
        return;
    }
    std::uint32_t mib = encodingMode == HookTextUtf8 ? 106 : codePage;
    const char* name = ianaNameOf(mib);
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = name ? ucnv_open(name, &status) : nullptr;
    if (converter && U_SUCCESS(status)) {
        std::int32_t n =
            ucnv_toUChars(converter, reinterpret_cast<UChar*>(buffer), ZuMessageBufferUnits, narrow, -1, &status);
        ucnv_close(converter);
        if (U_SUCCESS(status) || status == U_STRING_NOT_TERMINATED_WARNING || status == U_BUFFER_OVERFLOW_ERROR) {
            // On overflow ICU returns the full length the text would need, which can lie beyond
            // the buffer, so the index is held to the last unit.
            buffer[n < std::int32_t(ZuMessageBufferUnits) ? n : ZuMessageBufferUnits - 1] = 0;
            return;
        }
    } else if (converter) {
        ucnv_close(converter);
    }
    // No converter for the code page: the ANSI one.
    std::int32_t n = zuMultiByteToWide(ZuCodePageAnsi, narrow, -1, buffer, ZuMessageBufferUnits);
    buffer[n > 0 ? (n < std::int32_t(ZuMessageBufferUnits) ? n : ZuMessageBufferUnits - 1) : 0] = 0;
}

void BaseConnection::noteWideTypes() {
    // A missing type table counts as empty. Bits are added and not cleared, so types noted earlier
    // stay noted.
    for (std::uint16_t i = 0; typeInfoTable && i < typeInfoCount; ++i) {
        switch (typeInfoTable[i].sqlType) {
        case SQL_WCHAR:
            flagsA |= HasWChar;
            break;
        case SQL_WVARCHAR:
            flagsA |= HasWVarChar;
            break;
        case SQL_WLONGVARCHAR:
            flagsA |= HasWLongVarChar;
            break;
        default:
            break;
        }
    }
}

// Given a narrow character type, tells whether the driver has its wide partner, such as
// SQL_WVARCHAR for SQL_VARCHAR. Types without such a pair answer 1, so the caller needs no test of
// its own. noteWideTypes must have run first, or all three character types answer 0.
int BaseConnection::supportsWideTypeOf(std::int16_t sqlType) const {
    switch (sqlType) {
    case SQL_LONGVARCHAR:
        return (flagsA & HasWLongVarChar) ? 1 : 0;
    case SQL_CHAR:
        return (flagsA & HasWChar) ? 1 : 0;
    case SQL_VARCHAR:
        return (flagsA & HasWVarChar) ? 1 : 0;
    default:
        return 1;
    }
}

// ---------------------------------------------------------------- hooks of later work

int BaseConnection::recoverLostConnection(std::int16_t) { return 0; }
// A nonzero answer stops disconnectDriver at its first step, with the connection left as it was.
int BaseConnection::closeStatementResults() { return 0; }
int BaseConnection::leaveDistributedTransaction() { return 0; }
