// Compiled into each driver library: the exported ODBC entry points. Each converts its handle,
// calls one operation through the dispatch template and returns; the list of exports and
// their repetition rules is baseexports.inc.
#include "basedispatch.h"
#include "baseenv.h"

#include <sqlext.h>
#include <sqlucode.h>

// Each driver library defines it.
extern const BaseDriverDescriptor baseDriverDescriptor;

#define BASE_API extern "C" __attribute__((visibility("default")))

namespace {
template <BaseExport Which, typename Operation> SQLRETURN call(BaseErrorList* list, Operation&& operation) {
    return baseDispatch<baseRepeatRuleOf(Which)>(baseDriverDescriptor, list, operation);
}
BaseEnv* env(SQLHENV handle) { return baseObjectOf<BaseEnv>(handle); }
} // namespace

BASE_API SQLRETURN SQL_API SQLAllocHandle(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE* output) {
    return call<BaseExport::SQLAllocHandle>(nullptr,
                                            [&] { return baseAllocHandle(baseDriverDescriptor, type, input, output); });
}

BASE_API SQLRETURN SQL_API SQLConnectW(SQLHDBC handle, SQLWCHAR* server, SQLSMALLINT serverLength, SQLWCHAR* user,
                                       SQLSMALLINT userLength, SQLWCHAR* password, SQLSMALLINT passwordLength) {
    return call<BaseExport::SQLConnectW>(baseErrorListOf(SQL_HANDLE_DBC, handle), [&] {
        return baseConnectW(handle, server, serverLength, user, userLength, password, passwordLength);
    });
}

BASE_API SQLRETURN SQL_API SQLDisconnect(SQLHDBC handle) {
    return call<BaseExport::SQLDisconnect>(baseErrorListOf(SQL_HANDLE_DBC, handle),
                                           [&] { return baseDisconnect(handle); });
}

BASE_API SQLRETURN SQL_API SQLFreeHandle(SQLSMALLINT type, SQLHANDLE handle) {
    return call<BaseExport::SQLFreeHandle>(nullptr, [&] { return baseFreeHandle(type, handle); });
}

BASE_API SQLRETURN SQL_API SQLGetDiagFieldW(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record, SQLSMALLINT field,
                                            SQLPOINTER buffer, SQLSMALLINT length, SQLSMALLINT* outLength) {
    return call<BaseExport::SQLGetDiagFieldW>(baseErrorListOf(type, handle), [&] {
        return baseGetDiagFieldW(type, handle, record, field, buffer, length, outLength);
    });
}

BASE_API SQLRETURN SQL_API SQLGetDiagRecW(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record, SQLWCHAR* state,
                                          SQLINTEGER* native, SQLWCHAR* message, SQLSMALLINT length,
                                          SQLSMALLINT* outLength) {
    return call<BaseExport::SQLGetDiagRecW>(baseErrorListOf(type, handle), [&] {
        return baseGetDiagRecW(type, handle, record, state, native, message, length, outLength);
    });
}

BASE_API SQLRETURN SQL_API SQLGetEnvAttr(SQLHENV handle, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length,
                                         SQLINTEGER* outLength) {
    return call<BaseExport::SQLGetEnvAttr>(
        &env(handle)->errorList, [&] { return env(handle)->getEnvAttr(attribute, value, length, outLength); });
}

BASE_API SQLRETURN SQL_API SQLGetFunctions(SQLHDBC handle, SQLUSMALLINT function, SQLUSMALLINT* supported) {
    return call<BaseExport::SQLGetFunctions>(baseErrorListOf(SQL_HANDLE_DBC, handle),
                                             [&] { return baseGetFunctions(handle, function, supported); });
}

BASE_API SQLRETURN SQL_API SQLNativeSqlW(SQLHDBC handle, SQLWCHAR* in, SQLINTEGER inLength, SQLWCHAR* out,
                                         SQLINTEGER outCapacity, SQLINTEGER* outLength) {
    return call<BaseExport::SQLNativeSqlW>(baseErrorListOf(SQL_HANDLE_DBC, handle), [&] {
        return baseNativeSqlW(handle, in, inLength, out, outCapacity, outLength);
    });
}

BASE_API SQLRETURN SQL_API SQLSetEnvAttr(SQLHENV handle, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length) {
    return call<BaseExport::SQLSetEnvAttr>(&env(handle)->errorList,
                                           [&] { return env(handle)->setEnvAttr(attribute, value, length); });
}
