// Compiled into each driver library: the exported entry points. Each converts its handle,
// calls one operation through the dispatch template and returns; the list of exports and
// their repetition rules is baseexports.inc.
#include "basedispatch.h"
#include "basedsc.h"
#include "baseenv.h"
#include "basestmt.h"

#include <sqlext.h>
#include <sqlucode.h>

// Each driver library defines it.
extern const BaseDriverDescriptor baseDriverDescriptor;

#define BASE_API extern "C" __attribute__((visibility("default")))

namespace {
template <BaseExport Which, typename Operation>
SQLRETURN call(BaseErrorList* list, Operation&& operation, const BaseRetryTarget& target = {}) {
    return baseDispatch<baseRepeatRuleOf(Which)>(baseDriverDescriptor, list, operation, target);
}
BaseEnv* env(SQLHENV handle) { return baseObjectOf<BaseEnv>(handle); }
BaseStatement* stmt(SQLHSTMT handle) { return baseObjectOf<BaseStatement>(handle); }
BaseDescriptor* desc(SQLHDESC handle) { return baseObjectOf<BaseDescriptor>(handle); }
BaseErrorList* stmtList(SQLHSTMT handle) { return baseErrorListOf(SQL_HANDLE_STMT, handle); }
BaseErrorList* descList(SQLHDESC handle) { return baseErrorListOf(SQL_HANDLE_DESC, handle); }
BaseErrorList* dbcList(SQLHDBC handle) { return baseErrorListOf(SQL_HANDLE_DBC, handle); }
const char16_t* in(const SQLWCHAR* text) { return reinterpret_cast<const char16_t*>(text); }
char16_t* out(SQLWCHAR* text) { return reinterpret_cast<char16_t*>(text); }

// The functions whose rows in the export table are marked as not built.
constexpr SQLUSMALLINT notBuilt[] = {
#define BASE_EXPORT(name, rule, libraries)
#define BASE_NOT_BUILT(function) function,
#include "baseexports.inc"
#undef BASE_NOT_BUILT
#undef BASE_EXPORT
};

// Takes back what the driver's answer claims for those functions, in each of the three forms
// of the answer.
void hideNotBuilt(SQLUSMALLINT function, SQLUSMALLINT* supported) {
    for (SQLUSMALLINT id : notBuilt) {
        if (function == SQL_API_ALL_FUNCTIONS) {
            if (id < 100) {
                supported[id] = SQL_FALSE;
            }
        } else if (function == SQL_API_ODBC3_ALL_FUNCTIONS) {
            supported[id >> 4] = SQLUSMALLINT(supported[id >> 4] & ~(1u << (id & 15)));
        } else if (function == id) {
            *supported = SQL_FALSE;
        }
    }
}
} // namespace

// ---------------------------------------------------------------- handles, environment, diagnostics

BASE_API SQLRETURN SQL_API SQLAllocHandle(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE* output) {
    return call<BaseExport::SQLAllocHandle>(nullptr,
                                            [&] { return baseAllocHandle(baseDriverDescriptor, type, input, output); });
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

BASE_API SQLRETURN SQL_API SQLSetEnvAttr(SQLHENV handle, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length) {
    return call<BaseExport::SQLSetEnvAttr>(&env(handle)->errorList,
                                           [&] { return env(handle)->setEnvAttr(attribute, value, length); });
}

BASE_API SQLRETURN SQL_API SQLEndTran(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT completion) {
    return call<BaseExport::SQLEndTran>(baseErrorListOf(type, handle),
                                        [&] { return baseEndTran(type, handle, completion); });
}

// ---------------------------------------------------------------- connections

BASE_API SQLRETURN SQL_API SQLBrowseConnectW(SQLHDBC handle, SQLWCHAR* inText, SQLSMALLINT inLength, SQLWCHAR* outText,
                                             SQLSMALLINT outCapacity, SQLSMALLINT* outLength) {
    return call<BaseExport::SQLBrowseConnectW>(
        dbcList(handle), [&] { return baseBrowseConnectW(handle, inText, inLength, outText, outCapacity, outLength); });
}

BASE_API SQLRETURN SQL_API SQLConnectW(SQLHDBC handle, SQLWCHAR* server, SQLSMALLINT serverLength, SQLWCHAR* user,
                                       SQLSMALLINT userLength, SQLWCHAR* password, SQLSMALLINT passwordLength) {
    return call<BaseExport::SQLConnectW>(dbcList(handle), [&] {
        return baseConnectW(handle, server, serverLength, user, userLength, password, passwordLength);
    });
}

BASE_API SQLRETURN SQL_API SQLDriverConnectW(SQLHDBC handle, SQLHWND window, SQLWCHAR* inText, SQLSMALLINT inLength,
                                             SQLWCHAR* outText, SQLSMALLINT outCapacity, SQLSMALLINT* outLength,
                                             SQLUSMALLINT completion) {
    return call<BaseExport::SQLDriverConnectW>(dbcList(handle), [&] {
        return baseDriverConnectW(handle, window, inText, inLength, outText, outCapacity, outLength, completion);
    });
}

BASE_API SQLRETURN SQL_API SQLDisconnect(SQLHDBC handle) {
    return call<BaseExport::SQLDisconnect>(dbcList(handle), [&] { return baseDisconnect(handle); });
}

BASE_API SQLRETURN SQL_API SQLGetConnectAttrW(SQLHDBC handle, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length,
                                              SQLINTEGER* outLength) {
    return call<BaseExport::SQLGetConnectAttrW>(
        dbcList(handle), [&] { return baseGetConnectAttrW(handle, attribute, value, length, outLength); },
        baseConnectionTarget(handle));
}

BASE_API SQLRETURN SQL_API SQLSetConnectAttrW(SQLHDBC handle, SQLINTEGER attribute, SQLPOINTER value,
                                              SQLINTEGER length) {
    return call<BaseExport::SQLSetConnectAttrW>(
        dbcList(handle), [&] { return baseSetConnectAttrW(handle, attribute, value, length); },
        baseConnectionTarget(handle));
}

BASE_API SQLRETURN SQL_API SQLGetFunctions(SQLHDBC handle, SQLUSMALLINT function, SQLUSMALLINT* supported) {
    return call<BaseExport::SQLGetFunctions>(dbcList(handle), [&] {
        SQLRETURN rc = baseGetFunctions(handle, function, supported);
        if (SQL_SUCCEEDED(rc) && supported) {
            hideNotBuilt(function, supported);
        }
        return rc;
    });
}

BASE_API SQLRETURN SQL_API SQLGetInfoW(SQLHDBC handle, SQLUSMALLINT infoType, SQLPOINTER value, SQLSMALLINT length,
                                       SQLSMALLINT* outLength) {
    return call<BaseExport::SQLGetInfoW>(dbcList(handle),
                                         [&] { return baseGetInfoW(handle, infoType, value, length, outLength); });
}

BASE_API SQLRETURN SQL_API SQLNativeSqlW(SQLHDBC handle, SQLWCHAR* inText, SQLINTEGER inLength, SQLWCHAR* outText,
                                         SQLINTEGER outCapacity, SQLINTEGER* outLength) {
    return call<BaseExport::SQLNativeSqlW>(
        dbcList(handle), [&] { return baseNativeSqlW(handle, inText, inLength, outText, outCapacity, outLength); },
        baseConnectionTarget(handle));
}

// ---------------------------------------------------------------- statements

#define BASE_STMT_EXPORT(name, params, operation)                                                                      \
    BASE_API SQLRETURN SQL_API name params {                                                                           \
        return call<BaseExport::name>(                                                                                 \
            stmtList(handle), [&] { return stmt(handle)->operation; }, baseStatementTarget(handle));                   \
    }

BASE_STMT_EXPORT(SQLBindCol,
                 (SQLHSTMT handle, SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER value, SQLLEN length,
                  SQLLEN* indicator),
                 bindCol(column, cType, value, length, indicator))
BASE_STMT_EXPORT(SQLBindParameter,
                 (SQLHSTMT handle, SQLUSMALLINT parameter, SQLSMALLINT ioType, SQLSMALLINT cType, SQLSMALLINT sqlType,
                  SQLULEN size, SQLSMALLINT digits, SQLPOINTER value, SQLLEN length, SQLLEN* indicator),
                 bindParameter(parameter, ioType, cType, sqlType, size, digits, value, length, indicator))
BASE_STMT_EXPORT(SQLBulkOperations, (SQLHSTMT handle, SQLSMALLINT operation), bulkOperations(operation))
BASE_STMT_EXPORT(SQLCancel, (SQLHSTMT handle), cancel())
BASE_STMT_EXPORT(SQLCloseCursor, (SQLHSTMT handle), closeCursor())
BASE_STMT_EXPORT(SQLColAttributeW,
                 (SQLHSTMT handle, SQLUSMALLINT column, SQLUSMALLINT field, SQLPOINTER text, SQLSMALLINT length,
                  SQLSMALLINT* textLength, SQLLEN* number),
                 colAttribute(column, field, text, length, textLength, number))
BASE_STMT_EXPORT(SQLColumnPrivilegesW,
                 (SQLHSTMT handle, SQLWCHAR* catalog, SQLSMALLINT catalogLength, SQLWCHAR* schema,
                  SQLSMALLINT schemaLength, SQLWCHAR* table, SQLSMALLINT tableLength, SQLWCHAR* column,
                  SQLSMALLINT columnLength),
                 columnPrivileges(in(catalog), catalogLength, in(schema), schemaLength, in(table), tableLength,
                                  in(column), columnLength))
BASE_STMT_EXPORT(SQLColumnsW,
                 (SQLHSTMT handle, SQLWCHAR* catalog, SQLSMALLINT catalogLength, SQLWCHAR* schema,
                  SQLSMALLINT schemaLength, SQLWCHAR* table, SQLSMALLINT tableLength, SQLWCHAR* column,
                  SQLSMALLINT columnLength),
                 columns(in(catalog), catalogLength, in(schema), schemaLength, in(table), tableLength, in(column),
                         columnLength))
BASE_STMT_EXPORT(SQLDescribeColW,
                 (SQLHSTMT handle, SQLUSMALLINT column, SQLWCHAR* name, SQLSMALLINT length, SQLSMALLINT* nameLength,
                  SQLSMALLINT* sqlType, SQLULEN* size, SQLSMALLINT* digits, SQLSMALLINT* nullable),
                 describeCol(column, out(name), length, nameLength, sqlType, size, digits, nullable))
BASE_STMT_EXPORT(SQLDescribeParam,
                 (SQLHSTMT handle, SQLUSMALLINT parameter, SQLSMALLINT* sqlType, SQLULEN* size, SQLSMALLINT* digits,
                  SQLSMALLINT* nullable),
                 describeParam(parameter, sqlType, size, digits, nullable))
BASE_STMT_EXPORT(SQLExecDirectW, (SQLHSTMT handle, SQLWCHAR* text, SQLINTEGER length), execDirect(in(text), length))
BASE_STMT_EXPORT(SQLExecute, (SQLHSTMT handle), execute())
BASE_STMT_EXPORT(SQLExtendedFetch,
                 (SQLHSTMT handle, SQLUSMALLINT orientation, SQLLEN offset, SQLULEN* rowCount, SQLUSMALLINT* rowStatus),
                 extendedFetch(orientation, offset, rowCount, rowStatus))
BASE_STMT_EXPORT(SQLFetch, (SQLHSTMT handle), fetch())
BASE_STMT_EXPORT(SQLFetchScroll, (SQLHSTMT handle, SQLSMALLINT orientation, SQLLEN offset),
                 fetchScroll(orientation, offset))
BASE_STMT_EXPORT(SQLForeignKeysW,
                 (SQLHSTMT handle, SQLWCHAR* pkCatalog, SQLSMALLINT pkCatalogLength, SQLWCHAR* pkSchema,
                  SQLSMALLINT pkSchemaLength, SQLWCHAR* pkTable, SQLSMALLINT pkTableLength, SQLWCHAR* fkCatalog,
                  SQLSMALLINT fkCatalogLength, SQLWCHAR* fkSchema, SQLSMALLINT fkSchemaLength, SQLWCHAR* fkTable,
                  SQLSMALLINT fkTableLength),
                 foreignKeys(in(pkCatalog), pkCatalogLength, in(pkSchema), pkSchemaLength, in(pkTable), pkTableLength,
                             in(fkCatalog), fkCatalogLength, in(fkSchema), fkSchemaLength, in(fkTable), fkTableLength))
BASE_STMT_EXPORT(SQLFreeStmt, (SQLHSTMT handle, SQLUSMALLINT option), freeStmt(option))
BASE_STMT_EXPORT(SQLGetCursorNameW, (SQLHSTMT handle, SQLWCHAR* name, SQLSMALLINT length, SQLSMALLINT* nameLength),
                 getCursorName(out(name), length, nameLength))
BASE_STMT_EXPORT(SQLGetData,
                 (SQLHSTMT handle, SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER value, SQLLEN length,
                  SQLLEN* indicator),
                 sqlGetData(column, cType, value, length, indicator))
BASE_STMT_EXPORT(SQLGetStmtAttrW,
                 (SQLHSTMT handle, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length, SQLINTEGER* outLength),
                 getStmtAttr(attribute, value, length, outLength))
BASE_STMT_EXPORT(SQLGetTypeInfoW, (SQLHSTMT handle, SQLSMALLINT sqlType), getTypeInfo(sqlType))
BASE_STMT_EXPORT(SQLMoreResults, (SQLHSTMT handle), moreResults())
BASE_STMT_EXPORT(SQLNumParams, (SQLHSTMT handle, SQLSMALLINT* count), numParams(count))
BASE_STMT_EXPORT(SQLNumResultCols, (SQLHSTMT handle, SQLSMALLINT* count), numResultCols(count))
BASE_STMT_EXPORT(SQLParamData, (SQLHSTMT handle, SQLPOINTER* value), paramData(value))
BASE_STMT_EXPORT(SQLPrepareW, (SQLHSTMT handle, SQLWCHAR* text, SQLINTEGER length), prepare(in(text), length))
BASE_STMT_EXPORT(SQLPrimaryKeysW,
                 (SQLHSTMT handle, SQLWCHAR* catalog, SQLSMALLINT catalogLength, SQLWCHAR* schema,
                  SQLSMALLINT schemaLength, SQLWCHAR* table, SQLSMALLINT tableLength),
                 primaryKeys(in(catalog), catalogLength, in(schema), schemaLength, in(table), tableLength))
BASE_STMT_EXPORT(SQLProcedureColumnsW,
                 (SQLHSTMT handle, SQLWCHAR* catalog, SQLSMALLINT catalogLength, SQLWCHAR* schema,
                  SQLSMALLINT schemaLength, SQLWCHAR* procedure, SQLSMALLINT procedureLength, SQLWCHAR* column,
                  SQLSMALLINT columnLength),
                 procedureColumns(in(catalog), catalogLength, in(schema), schemaLength, in(procedure), procedureLength,
                                  in(column), columnLength))
BASE_STMT_EXPORT(SQLProceduresW,
                 (SQLHSTMT handle, SQLWCHAR* catalog, SQLSMALLINT catalogLength, SQLWCHAR* schema,
                  SQLSMALLINT schemaLength, SQLWCHAR* procedure, SQLSMALLINT procedureLength),
                 procedures(in(catalog), catalogLength, in(schema), schemaLength, in(procedure), procedureLength))
BASE_STMT_EXPORT(SQLPutData, (SQLHSTMT handle, SQLPOINTER data, SQLLEN length), putData(data, length))
BASE_STMT_EXPORT(SQLRowCount, (SQLHSTMT handle, SQLLEN* count), rowCount(count))
BASE_STMT_EXPORT(SQLSetCursorNameW, (SQLHSTMT handle, SQLWCHAR* name, SQLSMALLINT length),
                 setCursorName(in(name), length))
BASE_STMT_EXPORT(SQLSetPos, (SQLHSTMT handle, SQLSETPOSIROW row, SQLUSMALLINT operation, SQLUSMALLINT lock),
                 setPos(row, operation, lock))
BASE_STMT_EXPORT(SQLSetScrollOptions, (SQLHSTMT handle, SQLUSMALLINT concurrency, SQLLEN keyset, SQLUSMALLINT rowset),
                 setScrollOptions(concurrency, keyset, rowset))
BASE_STMT_EXPORT(SQLSetStmtAttrW, (SQLHSTMT handle, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length),
                 setStmtAttr(attribute, value, length))
BASE_STMT_EXPORT(SQLSpecialColumnsW,
                 (SQLHSTMT handle, SQLUSMALLINT identifierType, SQLWCHAR* catalog, SQLSMALLINT catalogLength,
                  SQLWCHAR* schema, SQLSMALLINT schemaLength, SQLWCHAR* table, SQLSMALLINT tableLength,
                  SQLUSMALLINT scope, SQLUSMALLINT nullable),
                 specialColumns(identifierType, in(catalog), catalogLength, in(schema), schemaLength, in(table),
                                tableLength, scope, nullable))
BASE_STMT_EXPORT(SQLStatisticsW,
                 (SQLHSTMT handle, SQLWCHAR* catalog, SQLSMALLINT catalogLength, SQLWCHAR* schema,
                  SQLSMALLINT schemaLength, SQLWCHAR* table, SQLSMALLINT tableLength, SQLUSMALLINT unique,
                  SQLUSMALLINT reserved),
                 statistics(in(catalog), catalogLength, in(schema), schemaLength, in(table), tableLength, unique,
                            reserved))
BASE_STMT_EXPORT(SQLTablePrivilegesW,
                 (SQLHSTMT handle, SQLWCHAR* catalog, SQLSMALLINT catalogLength, SQLWCHAR* schema,
                  SQLSMALLINT schemaLength, SQLWCHAR* table, SQLSMALLINT tableLength),
                 tablePrivileges(in(catalog), catalogLength, in(schema), schemaLength, in(table), tableLength))
BASE_STMT_EXPORT(SQLTablesW,
                 (SQLHSTMT handle, SQLWCHAR* catalog, SQLSMALLINT catalogLength, SQLWCHAR* schema,
                  SQLSMALLINT schemaLength, SQLWCHAR* table, SQLSMALLINT tableLength, SQLWCHAR* type,
                  SQLSMALLINT typeLength),
                 tables(in(catalog), catalogLength, in(schema), schemaLength, in(table), tableLength, in(type),
                        typeLength))

// ---------------------------------------------------------------- descriptors

#define BASE_DESC_EXPORT(name, params, operation)                                                                      \
    BASE_API SQLRETURN SQL_API name params {                                                                           \
        return call<BaseExport::name>(descList(handle), [&] { return desc(handle)->operation; });                      \
    }

BASE_DESC_EXPORT(SQLCopyDesc, (SQLHDESC source, SQLHDESC handle), copyDesc(desc(source)))
BASE_DESC_EXPORT(SQLGetDescFieldW,
                 (SQLHDESC handle, SQLSMALLINT record, SQLSMALLINT field, SQLPOINTER value, SQLINTEGER length,
                  SQLINTEGER* outLength),
                 getDescField(record, field, value, length, outLength))
BASE_DESC_EXPORT(SQLGetDescRecW,
                 (SQLHDESC handle, SQLSMALLINT record, SQLWCHAR* name, SQLSMALLINT length, SQLSMALLINT* nameLength,
                  SQLSMALLINT* type, SQLSMALLINT* subType, SQLLEN* octetLength, SQLSMALLINT* precision,
                  SQLSMALLINT* scale, SQLSMALLINT* nullable),
                 getDescRec(record, out(name), length, nameLength, type, subType, octetLength, precision, scale,
                            nullable))
BASE_DESC_EXPORT(SQLSetDescFieldW,
                 (SQLHDESC handle, SQLSMALLINT record, SQLSMALLINT field, SQLPOINTER value, SQLINTEGER length),
                 setDescField(record, field, value, length))
BASE_DESC_EXPORT(SQLSetDescRec,
                 (SQLHDESC handle, SQLSMALLINT record, SQLSMALLINT type, SQLSMALLINT subType, SQLLEN length,
                  SQLSMALLINT precision, SQLSMALLINT scale, SQLPOINTER data, SQLLEN* stringLength, SQLLEN* indicator),
                 setDescRec(record, type, subType, length, precision, scale, data, stringLength, indicator))

// ---------------------------------------------------------------- bulk extension

BASE_API SQLRETURN SQL_API GetBulkDiagRec(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record, SQLCHAR* state,
                                          SQLINTEGER* native, SQLCHAR* message, SQLSMALLINT length,
                                          SQLSMALLINT* outLength) {
    return call<BaseExport::GetBulkDiagRec>(nullptr, [&] {
        return baseGetBulkDiagRec(type, handle, record, reinterpret_cast<char*>(state), native,
                                  reinterpret_cast<char*>(message), length, outLength);
    });
}

BASE_API SQLRETURN SQL_API GetBulkDiagRecW(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record, SQLWCHAR* state,
                                           SQLINTEGER* native, SQLWCHAR* message, SQLSMALLINT length,
                                           SQLSMALLINT* outLength) {
    return call<BaseExport::GetBulkDiagRecW>(
        nullptr, [&] { return baseGetBulkDiagRecW(type, handle, record, state, native, message, length, outLength); });
}

BASE_API SQLRETURN SQL_API ExportTableToFile(SQLHDBC handle, const char* table, const char* file, SQLINTEGER codePage,
                                             SQLINTEGER first, SQLINTEGER second, const char* logFile) {
    return call<BaseExport::ExportTableToFile>(nullptr, [&] {
        return baseExportTableToFile(handle, table, nullptr, file, nullptr, codePage, first, second, logFile, nullptr);
    });
}

BASE_API SQLRETURN SQL_API ExportTableToFileW(SQLHDBC handle, const SQLWCHAR* table, const SQLWCHAR* file,
                                              SQLINTEGER codePage, SQLINTEGER first, SQLINTEGER second,
                                              const SQLWCHAR* logFile) {
    return call<BaseExport::ExportTableToFileW>(nullptr, [&] {
        return baseExportTableToFile(handle, nullptr, in(table), nullptr, in(file), codePage, first, second, nullptr,
                                     in(logFile));
    });
}

BASE_API SQLRETURN SQL_API ValidateTableFromFile(SQLHDBC handle, const char* table, const char* config, char* messages,
                                                 SQLINTEGER size, SQLINTEGER* count) {
    return call<BaseExport::ValidateTableFromFile>(nullptr, [&] {
        return baseValidateTableFromFile(handle, table, nullptr, config, nullptr, messages, nullptr, size, count);
    });
}

BASE_API SQLRETURN SQL_API ValidateTableFromFileW(SQLHDBC handle, const SQLWCHAR* table, const SQLWCHAR* config,
                                                  SQLWCHAR* messages, SQLINTEGER size, SQLINTEGER* count) {
    return call<BaseExport::ValidateTableFromFileW>(nullptr, [&] {
        return baseValidateTableFromFile(handle, nullptr, in(table), nullptr, in(config), nullptr, out(messages), size,
                                         count);
    });
}

BASE_API SQLRETURN SQL_API LoadTableFromFile(SQLHDBC handle, const char* table, const char* file,
                                             SQLINTEGER errorTolerance, SQLINTEGER warningTolerance, const char* config,
                                             const char* logFile, const char* discardFile, SQLINTEGER start,
                                             SQLINTEGER count, SQLINTEGER bufferSize) {
    return call<BaseExport::LoadTableFromFile>(nullptr, [&] {
        return baseLoadTableFromFile(handle, false, {table, file, config, logFile, discardFile}, errorTolerance,
                                     warningTolerance, start, count, bufferSize);
    });
}

BASE_API SQLRETURN SQL_API LoadTableFromFileW(SQLHDBC handle, const SQLWCHAR* table, const SQLWCHAR* file,
                                              SQLINTEGER errorTolerance, SQLINTEGER warningTolerance,
                                              const SQLWCHAR* config, const SQLWCHAR* logFile,
                                              const SQLWCHAR* discardFile, SQLINTEGER start, SQLINTEGER count,
                                              SQLINTEGER bufferSize) {
    return call<BaseExport::LoadTableFromFileW>(nullptr, [&] {
        return baseLoadTableFromFile(handle, true, {table, file, config, logFile, discardFile}, errorTolerance,
                                     warningTolerance, start, count, bufferSize);
    });
}

BASE_API SQLRETURN SQL_API GetBulkOperation(SQLHDBC handle, SQLINTEGER* mode) {
    return call<BaseExport::GetBulkOperation>(nullptr, [&] { return baseGetBulkOperation(handle, mode); });
}

BASE_API SQLRETURN SQL_API SetBulkOperation(SQLHDBC handle, SQLINTEGER mode) {
    return call<BaseExport::SetBulkOperation>(nullptr, [&] { return baseSetBulkOperation(handle, mode); });
}

// ---------------------------------------------------------------- version texts

BASE_API const char* getFileVersionString() { return baseDriverDescriptor.fileVersion; }
BASE_API const char16_t* getFileVersionStringW() { return baseDriverDescriptor.fileVersionW; }
BASE_API const char* getCompanyNameString() { return baseDriverDescriptor.companyName; }
