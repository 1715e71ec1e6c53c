#include "basedsc.h"

#include "baseconn.h"
#include "basestmt.h"

#include <sqlext.h>

BaseDescriptor::BaseDescriptor(BaseConnection* owner, bool explicitly)
    : connection(owner), errorList(owner), explicitlyAllocated(explicitly) {
    if (explicitlyAllocated) {
        connection->descriptors.append(this);
    }
}

BaseDescriptor::~BaseDescriptor() {
    // A disconnect takes its descriptors out of the list before it deletes them.
    if (explicitlyAllocated) {
        connection->descriptors.remove(this);
    }
}

int BaseDescriptor::enterFunction(std::uint16_t apiId) {
    // Stored only once held: another thread's call may be waiting for the same lock.
    ZuCriticalSection* lock = baseStatementSideLock(*connection, ownLock);
    if (lock) {
        lock->enter();
    }
    heldLock = lock;
    errorList.entered = 1;
    errorList.clear();
    errorList.pushCurrent();
    errorList.apiId = apiId;
    return 0;
}

SQLRETURN BaseDescriptor::leaveFunction(SQLRETURN result) {
    result = errorList.withInfo(result);
    errorList.endCall();
    if (ZuCriticalSection* lock = heldLock) {
        heldLock = nullptr;
        lock->leave();
    }
    return result;
}

SQLRETURN BaseDescriptor::entryNotBuilt(std::uint16_t apiId) {
    enterFunction(apiId);
    postSqlStateError(ZuSqlStateIndex::SHYC00);
    return leaveFunction(SQL_ERROR);
}

SQLRETURN BaseDescriptor::copyDesc(BaseDescriptor*) { return entryNotBuilt(ApiCopyDesc); }
SQLRETURN BaseDescriptor::getDescField(SQLSMALLINT, SQLSMALLINT, SQLPOINTER, SQLINTEGER, SQLINTEGER*) {
    return entryNotBuilt(ApiGetDescField);
}
SQLRETURN BaseDescriptor::getDescRec(SQLSMALLINT, char16_t*, SQLSMALLINT, SQLSMALLINT*, SQLSMALLINT*, SQLSMALLINT*,
                                     SQLLEN*, SQLSMALLINT*, SQLSMALLINT*, SQLSMALLINT*) {
    return entryNotBuilt(ApiGetDescRec);
}
SQLRETURN BaseDescriptor::setDescField(SQLSMALLINT, SQLSMALLINT, SQLPOINTER, SQLINTEGER) {
    return entryNotBuilt(ApiSetDescField);
}
SQLRETURN BaseDescriptor::setDescRec(SQLSMALLINT, SQLSMALLINT, SQLSMALLINT, SQLLEN, SQLSMALLINT, SQLSMALLINT,
                                     SQLPOINTER, SQLLEN*, SQLLEN*) {
    return entryNotBuilt(ApiSetDescRec);
}

SQLRETURN BaseDescriptor::freeHandle() {
    enterFunction(ApiFreeHandle);
    if (!explicitlyAllocated) {
        postSqlStateError(ZuSqlStateIndex::SHY017);
        return leaveFunction(SQL_ERROR);
    }
    return leaveFunction(SQL_SUCCESS);
}

BaseAXDWR::BaseAXDWR(BaseConnection* connection) : BaseDescriptor(connection, true) {}
