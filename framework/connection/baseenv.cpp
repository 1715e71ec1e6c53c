#include "baseenv.h"

#include "zuresour.h"
#include "zustate.h"

#include <sqlext.h>

ZU_IDENT("baseenv.cpp", "1.1", "2027-01-04");

namespace {
// Shared by every environment of the process, changed only under the module lock.
ZuCriticalSection* lockTable = nullptr;
std::uint32_t environments = 0;

// Environment attributes this layer answers besides the ODBC version.
constexpr std::int32_t AttrAnswersOne = 1065;
} // namespace

BaseEnv::BaseEnv(std::uint32_t number) : driverNumber(number) {
    ZuLock lock(zuEnvironmentLock());
    if (environments == 0) {
        lockTable = new ZuCriticalSection[LockTableSize];
        if (!lockTable) {
            return;
        }
        // Calls out (loads the resource library) while holding the module lock.
        attachMessageLibrary();
    }
    ++environments;
    tableHeld = true;
}

BaseEnv::~BaseEnv() {
    ZuLock lock(zuEnvironmentLock());
    if (!tableHeld) {
        return;
    }
    if (--environments == 0) {
        delete[] lockTable;
        lockTable = nullptr;
        // Calls out (unloads the resource library) while holding the module lock.
        detachMessageLibrary();
    }
}

ZuCriticalSection* BaseEnv::tableLock(std::uint32_t n) {
    ZuLock lock(zuEnvironmentLock());
    return lockTable && n < LockTableSize ? &lockTable[n] : nullptr;
}

std::uint32_t BaseEnv::environmentCount() {
    ZuLock lock(zuEnvironmentLock());
    return environments;
}

int BaseEnv::enterFunction(std::uint16_t apiId) {
    errorList.entered = 1;
    errorList.clear();
    errorList.rowCount = 0;
    errorList.cursorRowCount = 0;
    errorList.pushCurrent();
    errorList.apiId = apiId;
    return 0;
}

std::int16_t BaseEnv::leaveFunction(std::int16_t result) {
    result = errorList.withInfo(result);
    errorList.endCall();
    return result;
}

std::int16_t BaseEnv::getEnvAttr(std::int32_t attribute, void* value, std::int32_t /*bufferLength*/,
                                 std::int32_t* /*stringLength*/) {
    ZuLock held(lock);
    enterFunction(BaseApi::GetEnvAttr);
    std::int32_t answer;
    switch (attribute) {
    case SQL_ATTR_ODBC_VERSION:
        answer = odbc2 ? SQL_OV_ODBC2 : SQL_OV_ODBC3;
        break;
    case AttrAnswersOne:
    case SQL_ATTR_OUTPUT_NTS:
        answer = 1;
        break;
    default:
        postSqlStateError(ZuSqlStateIndex::SHYC00);
        return leaveFunction(SQL_ERROR);
    }
    if (value) {
        copyBytes(value, &answer, sizeof answer);
    }
    return leaveFunction(SQL_SUCCESS);
}

std::int16_t BaseEnv::setEnvAttr(std::int32_t attribute, void* value, std::int32_t /*stringLength*/) {
    ZuLock held(lock);
    enterFunction(BaseApi::SetEnvAttr);
    if (attribute == SQL_ATTR_ODBC_VERSION) {
        odbc2 = reinterpret_cast<std::intptr_t>(value) == SQL_OV_ODBC2 ? 1 : 0;
    }
    // Every other attribute (pooling, matching, NUL termination) is accepted and ignored.
    return leaveFunction(SQL_SUCCESS);
}

int BaseEnv::initialize() { return 0; }

void BaseEnv::addConnection(ZuNode* connectionHandle) {
    ZuLock held(lock);
    connections.append(connectionHandle);
    ++connectionCount;
}

void BaseEnv::removeConnection(ZuNode* connectionHandle) {
    ZuLock held(lock);
    connections.remove(connectionHandle);
    --connectionCount;
}
