// Column binding: SQLBindCol fills the record of the column number in the statement's
// current ARD; unbinding clears the data pointers.
#include "basedsc.h"
#include "basestmt.h"

#include "baseconn.h"
#include "baseenv.h"

ZU_IDENT("basebind.cpp", "1.1", "2027-01-18");

namespace {

// The element size a C type fixes, with the interval code it implies; false (size
// untouched) when the buffer length is the element size.
bool fixedElement(SQLSMALLINT cType, SQLLEN* size, SQLSMALLINT* code) {
    *code = 0;
    switch (cType) {
    case SQL_C_UTINYINT:
    case SQL_C_STINYINT:
    case SQL_C_BIT:
    case SQL_C_TINYINT:
        *size = 1;
        return true;
    case SQL_C_UBIGINT:
    case SQL_C_SBIGINT:
    case SQL_C_DOUBLE:
        *size = 8;
        return true;
    case SQL_C_ULONG:
    case SQL_C_SLONG:
    case SQL_C_LONG:
    case SQL_C_FLOAT:
        *size = 4;
        return true;
    case SQL_C_USHORT:
    case SQL_C_SSHORT:
    case SQL_C_SHORT:
        *size = 2;
        return true;
    case SQL_C_GUID:
        *size = 16;
        return true;
    case SQL_C_TYPE_DATE:
        *size = SQLLEN(sizeof(SQL_DATE_STRUCT));
        *code = SQL_CODE_DATE;
        return true;
    case SQL_C_TYPE_TIME:
        *size = SQLLEN(sizeof(SQL_TIME_STRUCT));
        *code = SQL_CODE_TIME;
        return true;
    case SQL_C_TYPE_TIMESTAMP:
        *size = SQLLEN(sizeof(SQL_TIMESTAMP_STRUCT));
        *code = SQL_CODE_TIMESTAMP;
        return true;
    default:
        if (cType >= SQL_C_INTERVAL_YEAR && cType <= SQL_C_INTERVAL_MINUTE_TO_SECOND) {
            *size = SQLLEN(sizeof(SQL_INTERVAL_STRUCT));
            *code = SQLSMALLINT(cType - 100);
            return true;
        }
        return false;
    }
}

} // namespace

std::uint16_t BaseStatement::highestBoundRecord() const {
    if (!currentARD) {
        return 0;
    }
    for (std::uint32_t n = currentARD->recordCount(); n > 0; --n) {
        if (currentARD->record(n)->dataPtr) {
            return std::uint16_t(n);
        }
    }
    return 0;
}

SQLRETURN BaseStatement::bindCol(SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER value, SQLLEN bufferLength,
                                 SQLLEN* indicator) {
    BaseStatementCall call(*this, ApiBindCol);
    if (!call.ok()) {
        return call.finish(SQL_ERROR);
    }
    // The bookmark column needs a cursor that can scroll.
    if (column == 0 && !connection->keysetCursorCapabilities && !connection->dynamicCursorCapabilities &&
        !connection->staticCursorCapabilities) {
        postSqlStateError(ZuSqlStateIndex::SHYC00);
        return call.finish(SQL_ERROR);
    }
    if (currentARD->recordCount() < column && currentARD->setRecordCount(column)) {
        return call.finish(SQL_ERROR);
    }
    flagsB |= ColumnsBound;
    auto* record = static_cast<BaseAXDRecord*>(currentARD->record(column));
    if (!value) {
        // Calls out to the driver under the statement's lock.
        if (onUnbindColumns()) {
            return call.finish(SQL_ERROR);
        }
        record->dataPtr = nullptr;
        highestBoundColumn = highestBoundRecord();
        return call.finish(SQL_SUCCESS);
    }
    bool odbc2 = connection->environment && connection->environment->odbc2;
    if ((odbc2 || (connection->workarounds2 & Odbc2DateTypesAlways)) && cType >= SQL_C_DATE &&
        cType <= SQL_C_TIMESTAMP) {
        cType = SQLSMALLINT(cType + (SQL_C_TYPE_DATE - SQL_C_DATE));
    }
    SQLLEN element = bufferLength;
    SQLSMALLINT code = 0;
    fixedElement(cType, &element, &code);
    record->intervalCode = code;
    record->setConciseType(cType);
    record->octetLengthPtr = indicator;
    record->indicatorPtr = indicator;
    record->dataPtr = value;
    record->bound = true;
    record->octetLength = element;
    record->precision = SQLSMALLINT(element);
    if (column > highestBoundColumn) {
        highestBoundColumn = column;
    }
    return call.finish(SQL_SUCCESS);
}

int BaseStatement::unbindAllColumns() {
    releasePositionedCofC();
    // Calls out to the driver under the statement's lock.
    if (onUnbindColumns()) {
        return 1;
    }
    for (std::uint32_t n = 0; currentARD && n < currentARD->records.count; ++n) {
        auto* record = static_cast<BaseAXDRecord*>(currentARD->record(n));
        record->dataPtr = nullptr;
        record->precisionSet = false;
        record->scaleSet = false;
        record->bindWord1 = 0;
        record->bindWord2 = 0;
    }
    flagsB &= ~std::uint32_t(ColumnsBound);
    highestBoundColumn = 0;
    return 0;
}
