// From an export to its handle object: what each driver library chooses, how a handle value
// becomes its object, and the one template every export calls its operation through.
#pragma once

#include "baseerr.h"

#include <sql.h>

#include <cstdint>
#include <new>

class BaseConnection;
class BaseEnv;
class BaseStatement;

// What a driver library chooses when it is built; each driver defines one.
struct BaseDriverDescriptor {
    // The driver's environment object; null after the out-of-memory handler.
    BaseEnv* (*createEnvironment)();
    // Repetition of calls: rules R and P.
    bool repeatCalls;
    // The texts of the version exports.
    const char* fileVersion = "";
    const char16_t* fileVersionW = u"";
    const char* companyName = "";
};

enum class BaseRepeat { None, R, P, PExecute };
// Which libraries export an entry point.
enum class BaseExportSet { All, Cloud };

enum class BaseExport {
#define BASE_EXPORT(name, rule, libraries) name,
#include "baseexports.inc"
#undef BASE_EXPORT
};

constexpr BaseRepeat baseRepeatRuleOf(BaseExport which) {
    constexpr BaseRepeat rules[] = {
#define BASE_EXPORT(name, rule, libraries) BaseRepeat::rule,
#include "baseexports.inc"
#undef BASE_EXPORT
    };
    return rules[static_cast<int>(which)];
}

// An operation's answer that asks for the call to be made again.
constexpr SQLRETURN BaseRepeatCall = -5;

// Handles are the objects' addresses.
template <typename T> T* baseObjectOf(SQLHANDLE handle) { return static_cast<T*>(static_cast<ZuObject*>(handle)); }
inline SQLHANDLE baseHandleOf(ZuObject* object) { return static_cast<SQLHANDLE>(object); }

// What a call of rule P concerns, noted before the call: the connection whose pool flag it
// reads, the list whose records show a re-established connection, and, for a statement
// call, the statement.
struct BaseRetryTarget {
    BaseConnection* connection = nullptr;
    BaseErrorList* diagnostics = nullptr;
    BaseStatement* statement = nullptr;
};
// The target of a statement call and of a call on a connection handle's attached connection.
BaseRetryTarget baseStatementTarget(SQLHSTMT handle);
BaseRetryTarget baseConnectionTarget(SQLHDBC handle);

namespace basedetail {
// The safety net's record on the handle's list (or the current one): no exception leaves an
// export.
void reportEscaped(BaseErrorList* list, bool outOfMemory) noexcept;
// After a failed call on a connection that the pool handed out again: true when the call's
// records show that the connection was re-established (SQLSTATE 40003), which uses up the
// connection's one retry; with execution set the statement must also allow the repeat.
bool takePoolRetry(const BaseRetryTarget& target, bool execution);
} // namespace basedetail

// Calls the operation and applies the export's repetition rule; -5 never reaches the caller.
template <BaseRepeat Rule, typename Operation>
SQLRETURN baseDispatch(const BaseDriverDescriptor& driver, BaseErrorList* list, Operation&& operation,
                       const BaseRetryTarget& target = {}) noexcept {
    try {
        SQLRETURN rc = operation();
        if constexpr (Rule == BaseRepeat::P || Rule == BaseRepeat::PExecute) {
            if (rc == SQL_ERROR && driver.repeatCalls &&
                basedetail::takePoolRetry(target, Rule == BaseRepeat::PExecute)) {
                rc = operation();
                return rc == BaseRepeatCall ? SQLRETURN(SQL_ERROR) : rc;
            }
        }
        if constexpr (Rule != BaseRepeat::None) {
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
SQLRETURN baseGetDiagFieldW(SQLSMALLINT handleType, SQLHANDLE handle, SQLSMALLINT recordNumber, SQLSMALLINT fieldId,
                            SQLPOINTER buffer, SQLSMALLINT bufferLength, SQLSMALLINT* stringLength);
SQLRETURN baseBrowseConnectW(SQLHDBC handle, SQLWCHAR* in, SQLSMALLINT inLength, SQLWCHAR* out, SQLSMALLINT outCapacity,
                             SQLSMALLINT* outLength);
SQLRETURN baseDriverConnectW(SQLHDBC handle, SQLHWND window, SQLWCHAR* in, SQLSMALLINT inLength, SQLWCHAR* out,
                             SQLSMALLINT outCapacity, SQLSMALLINT* outLength, SQLUSMALLINT completion);
SQLRETURN baseEndTran(SQLSMALLINT handleType, SQLHANDLE handle, SQLSMALLINT completion);
SQLRETURN baseGetConnectAttrW(SQLHDBC handle, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER bufferLength,
                              SQLINTEGER* outLength);
SQLRETURN baseSetConnectAttrW(SQLHDBC handle, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length);
SQLRETURN baseGetInfoW(SQLHDBC handle, SQLUSMALLINT infoType, SQLPOINTER value, SQLSMALLINT bufferLength,
                       SQLSMALLINT* outLength);

// The bulk exports: each answers SQL_INVALID_HANDLE for a handle that is not a connection
// handle of this library (they are called by applications, with no Driver Manager checking).
SQLRETURN baseGetBulkDiagRec(SQLSMALLINT handleType, SQLHANDLE handle, SQLSMALLINT recordNumber, char* sqlState,
                             SQLINTEGER* nativeError, char* message, SQLSMALLINT bufferLength, SQLSMALLINT* textLength);
SQLRETURN baseGetBulkDiagRecW(SQLSMALLINT handleType, SQLHANDLE handle, SQLSMALLINT recordNumber, SQLWCHAR* sqlState,
                              SQLINTEGER* nativeError, SQLWCHAR* message, SQLSMALLINT bufferLength,
                              SQLSMALLINT* textLength);
SQLRETURN baseExportTableToFile(SQLHDBC handle, const char* table, const char16_t* tableW, const char* file,
                                const char16_t* fileW, SQLINTEGER codePage, SQLINTEGER first, SQLINTEGER second,
                                const char* logFile, const char16_t* logFileW);
SQLRETURN baseValidateTableFromFile(SQLHDBC handle, const char* table, const char16_t* tableW, const char* config,
                                    const char16_t* configW, char* messages, char16_t* messagesW, SQLINTEGER bufferSize,
                                    SQLINTEGER* messageCount);
// Texts arrive either all 8-bit (wide null) or all wide.
struct BaseLoadTexts {
    const void* table;
    const void* file;
    const void* config;
    const void* logFile;
    const void* discardFile;
};
SQLRETURN baseLoadTableFromFile(SQLHDBC handle, bool wide, const BaseLoadTexts& texts, SQLINTEGER errorTolerance,
                                SQLINTEGER warningTolerance, SQLINTEGER start, SQLINTEGER count, SQLINTEGER bufferSize);
SQLRETURN baseGetBulkOperation(SQLHDBC handle, SQLINTEGER* mode);
SQLRETURN baseSetBulkOperation(SQLHDBC handle, SQLINTEGER mode);

// The list an export's safety net reports on.
BaseErrorList* baseErrorListOf(SQLSMALLINT handleType, SQLHANDLE handle);
