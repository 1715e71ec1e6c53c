// Application values into the value classes a driver asks for: the one converter behind
// every input parameter, SQLPutData pieces, and the rows SQLSetPos and SQLBulkOperations
// send.
//
// The source is read by its C type (structures validated, SQL_C_NUMERIC unpacked, the
// bytes of SQL_C_BINARY taken as the binary form of the SQL type), then a table keyed by the
// parameter's SQL type group picks the converter into the target class. Under ODBC 2 most
// truncations are a warning (01004) and the value is cut; under ODBC 3 they are 22001.
//
// Nothing here allocates: every intermediate value lives on the stack.
#pragma once

#include "basetoc.h"

#include <sql.h>
#include <sqlext.h>

#include <cstddef>
#include <cstdint>

// The application's value, as the execute code reads it from the APD record.
struct BaseParamSource {
    SQLSMALLINT cType = SQL_C_CHAR; // SQL_C_DEFAULT already resolved
    const void* data = nullptr;
    std::size_t length = 0; // bytes, SQL_NTS already measured
    // When set, the scale of an SQL_C_NUMERIC value comes from the APD record, not the structure.
    bool useApdScale = false;
    SQLSMALLINT apdScale = 0;
};

// The parameter as the IPD record describes it, and where the driver wants the value.
struct BaseParamTarget {
    SQLSMALLINT sqlType = SQL_VARCHAR;
    // The length for character and binary types, the precision for the others: the column size.
    SQLLEN lengthOrPrecision = 0;
    SQLSMALLINT scale = 0;
    bool isUnsigned = false;
    ValueClass valueClass = ValueClass::Text; // what the driver asks for
    std::int32_t encoding = BaseEncodingUtf8; // of a text target
    void* buffer = nullptr;
    // The length of the result; without it a text result is terminated instead.
    std::size_t* length = nullptr;
    std::size_t capacity = 0; // bytes
};

// The value class a parameter of the SQL type travels as.
ValueClass targetClassOfParameter(int sqlType, bool isUnsigned);

// 0, or 1 after posting one record.
int convertCToValue(const BaseCvtContext& context, const BaseParamSource& source, const BaseParamTarget& target);
