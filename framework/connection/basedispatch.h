// From an export to its handle object: what each driver library chooses, how a handle value
// becomes its object, and the one template every export calls its operation through.
#pragma once

#include "baseerr.h"

#include <sql.h>

#include <cstdint>
#include <new>

class BaseEnv;

// What a driver library chooses when it is built; each driver defines one.
struct BaseDriverDescriptor {
    // The driver's environment object; null after the out-of-memory handler.
    BaseEnv* (*createEnvironment)();
    // Repetition of calls that answer -5 (rule R).
    bool repeatCalls;
};

enum class BaseRepeat { None, R };

enum class BaseExport {
#define BASE_EXPORT(name, rule) name,
#include "baseexports.inc"
#undef BASE_EXPORT
};

constexpr BaseRepeat baseRepeatRuleOf(BaseExport which) {
    constexpr BaseRepeat rules[] = {
#define BASE_EXPORT(name, rule) BaseRepeat::rule,
#include "baseexports.inc"
#undef BASE_EXPORT
    };
    return rules[static_cast<int>(which)];
}

// An operation's answer that asks for the call to be made again.
constexpr SQLRETURN BaseRepeatCall = -5;

// Handles are the objects' addresses.
template <typename T> T* baseObjectOf(SQLHANDLE handle) {
    return static_cast<T*>(static_cast<ZuObject*>(handle));
}
inline SQLHANDLE baseHandleOf(ZuObject* object) { return static_cast<SQLHANDLE>(object); }

namespace basedetail {
// The safety net's record on the handle's list (or the current one): no exception leaves an
// export.
void reportEscaped(BaseErrorList* list, bool outOfMemory) noexcept;
} // namespace basedetail

// Calls the operation, once more when it answers -5 and the rule and the driver allow it;
// -5 never reaches the caller.
template <BaseRepeat Rule, typename Operation>
SQLRETURN baseDispatch(const BaseDriverDescriptor& driver, BaseErrorList* list, Operation&& operation) noexcept {
    try {
        SQLRETURN rc = operation();
        if constexpr (Rule == BaseRepeat::R) {
            if (rc == BaseRepeatCall && driver.repeatCalls) {
                rc = operation();
            }
        }
        return rc == BaseRepeatCall ? SQLRETURN(SQL_ERROR) : rc;
    } catch (const std::bad_alloc&) {
        basedetail::reportEscaped(list, true);
    } catch (...) {
        basedetail::reportEscaped(list, false);
    }
    return SQL_ERROR;
}

// The operations behind the handle and diagnostic exports.
SQLRETURN baseAllocHandle(const BaseDriverDescriptor& driver, SQLSMALLINT handleType, SQLHANDLE input,
                          SQLHANDLE* output);
SQLRETURN baseFreeHandle(SQLSMALLINT handleType, SQLHANDLE handle);
SQLRETURN baseConnectW(SQLHDBC handle, SQLWCHAR* server, SQLSMALLINT serverLength, SQLWCHAR* user,
                       SQLSMALLINT userLength, SQLWCHAR* password, SQLSMALLINT passwordLength);
SQLRETURN baseDisconnect(SQLHDBC handle);
SQLRETURN baseGetFunctions(SQLHDBC handle, SQLUSMALLINT functionId, SQLUSMALLINT* supported);
SQLRETURN baseNativeSqlW(SQLHDBC handle, SQLWCHAR* in, SQLINTEGER inLength, SQLWCHAR* out, SQLINTEGER outCapacity,
                         SQLINTEGER* outLength);
SQLRETURN baseGetDiagRecW(SQLSMALLINT handleType, SQLHANDLE handle, SQLSMALLINT recordNumber, SQLWCHAR* sqlState,
                          SQLINTEGER* nativeError, SQLWCHAR* message, SQLSMALLINT bufferLength,
                          SQLSMALLINT* textLength);
SQLRETURN baseGetDiagFieldW(SQLSMALLINT handleType, SQLHANDLE handle, SQLSMALLINT recordNumber,
                            SQLSMALLINT fieldId, SQLPOINTER buffer, SQLSMALLINT bufferLength,
                            SQLSMALLINT* stringLength);
// The list an export's safety net reports on.
BaseErrorList* baseErrorListOf(SQLSMALLINT handleType, SQLHANDLE handle);
