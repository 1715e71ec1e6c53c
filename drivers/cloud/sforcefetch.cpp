// Rows of a result from the statement's block, and the next block from the engine when
// this one is used up; column values handed to the framework's conversions as stored.
#include "sforcestatement.h"

#include "resultdata.h"
#include "resultmetadata.h"
#include "rowinputbinary.h"
#include "sforceconnection.h"
#include "sforcediag.h"

#include "basecvt.h"
#include "basedsc.h"
#include "basetoc.h"
#include "basevalue.h"
#include "zuerror.h"
#include "zuobject.h"

#include <cstddef>
#include <cstring>
#include <type_traits>

ZU_IDENT("sforcefetch.cpp", "1.1", "2027-02-02");

namespace {
constexpr std::uint32_t NoFetchLimit = 0xFFFFFFFFu;
} // namespace

int SforceStatement::fetchRow(bool* noRow) {
    *noRow = false;
    if (!rowBlock) {
        *noRow = true;
        return 0;
    }
    if (++currentRow <= rowBlock->rowCapacity) {
        return 0;
    }
    if (rowsToFetch == 0) {
        currentRow = rowBlock->rowCapacity + 1;
        *noRow = true;
        return 0;
    }
    SforceConnection& c = sforceConnection();
    std::uint32_t asked = rowsToFetch < c.fetchSize ? rowsToFetch : c.fetchSize;
    int rc;
    {
        ZuLock exchange(c.engineLock);
        Result& q = c.request;
        q.clear();
        q.mode = HsqlMode::Fetch;
        q.statementId = engineStatementId;
        q.fetchSize = asked;
        // The reply is read into the same block: its layout and value storage are reused.
        c.reply.clear();
        c.reply.rows = rowBlock;
        rowBlock = nullptr;
        rc = c.runRequest(&errorList, this);
        rowBlock = c.reply.rows;
        c.reply.rows = nullptr;
        if (!rc && c.reply.mode != HsqlMode::Data) {
            rc = 1;
        }
        if (!rc) {
            bool more = c.reply.fetchSize != 0;
            std::uint32_t received = rowBlock ? rowBlock->rowCapacity : 0;
            if (received == 0) {
                rowsToFetch = 0;
                currentRow = 0;
                *noRow = true;
                c.reply.clear();
                return 0;
            }
            if (more && received >= asked) {
                if (rowsToFetch != NoFetchLimit) {
                    rowsToFetch -= received;
                }
            } else {
                rowsToFetch = 0;
            }
            c.reply.clear();
        }
    }
    if (rc) {
        postSforceFailure(" fetchRow(): failed to execute the request");
        return 1;
    }
    currentRow = 1;
    return 0;
}

int SforceStatement::getData(SQLUSMALLINT column, const BaseCOutput& out, BasePieceState* piece) {
    if (!rowBlock || column < 1 || column > rowBlock->columnCount || currentRow < 1 ||
        currentRow > rowBlock->rowCapacity) {
        postSforceFailure(" getData");
        return 1;
    }
    const std::uint32_t row = currentRow - 1;
    const std::uint32_t c = column - 1u;
    const std::int32_t length = rowBlock->length(row, c);
    if (length == -1) {
        return deliverNull(out);
    }
    const std::int16_t type = rowBlock->columnTypes[c];
    unsigned char* place = rowBlock->slot(row, c);
    BaseColumnValue value;
    switch (type) {
    case SQL_BIT:
    case SQL_INTEGER:
        value = {ValueClass::Integer, place, 4};
        break;
    case SQL_SMALLINT:
        value = {ValueClass::SmallInt, place, 2};
        break;
    case SQL_BIGINT:
        value = {ValueClass::BigInt, place, 8};
        break;
    case SQL_FLOAT:
    case SQL_REAL:
    case SQL_DOUBLE:
        value = {ValueClass::Double, place, 8};
        break;
    case SQL_BINARY:
        value = {ValueClass::Binary, rowBlock->storedApart(c) ? rowBlock->indirect(row, c) : place,
                 std::size_t(length)};
        break;
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
        value = {ValueClass::Binary, rowBlock->indirect(row, c), std::size_t(length)};
        break;
    case SQL_CHAR:
        value = {ValueClass::Text, rowBlock->storedApart(c) ? rowBlock->indirect(row, c) : place,
                 std::size_t(length)};
        break;
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR:
        value = {ValueClass::Text, rowBlock->indirect(row, c), std::size_t(length)};
        break;
    case SQL_NUMERIC:
    case SQL_DECIMAL:
        return deliverNumeric(column, *reinterpret_cast<const HsqlNumeric*>(place), out, piece);
    case SQL_TYPE_DATE:
        value = {ValueClass::Date, place, sizeof(HsqlDate)};
        break;
    case SQL_TYPE_TIME:
        value = {ValueClass::Time, place, sizeof(HsqlTime)};
        break;
    case SQL_TYPE_TIMESTAMP: {
        HsqlTimestamp stamp;
        std::memcpy(&stamp, place, sizeof stamp);
        if (stamp.fraction != RowInputBinary::FractionCut) {
            value = {ValueClass::Timestamp, place, sizeof(HsqlTimestamp)};
            break;
        }
        // The reader dropped this value's fraction (TSTruncateFractionalSeconds): said once
        // for each fetch of the value, not for every piece SQLGetData hands out of it.
        stamp.fraction = 0;
        value = {ValueClass::Timestamp, &stamp, sizeof stamp};
        if (deliverColumnValue(column, value, out, piece)) {
            return 1;
        }
        if (!piece || piece->offset == 0) {
            postSqlStateWarning(ZuSqlStateIndex::S01S07);
        }
        return 0;
    }
    default:
        postSforceFailure(" getData");
        return 1;
    }
    return deliverColumnValue(column, value, out, piece);
}

int SforceStatement::deliverNumeric(SQLUSMALLINT column, const HsqlNumeric& stored, const BaseCOutput& out,
                                    BasePieceState* piece) {
    if (out.cType == SQL_C_NUMERIC) {
        // The stored structure is the ODBC one, except that its first byte counts the bytes
        // that came over the wire: the column's precision belongs there.
        SQL_NUMERIC_STRUCT numeric;
        static_assert(sizeof numeric == sizeof stored &&
                      offsetof(HsqlNumeric, scale) == offsetof(SQL_NUMERIC_STRUCT, scale) &&
                      std::is_signed_v<decltype(stored.scale)> == std::is_signed_v<decltype(numeric.scale)>);
        std::memcpy(&numeric, &stored, sizeof numeric);
        const BaseRecord* record = ird ? ird->record(column) : nullptr;
        numeric.precision = SQLCHAR(record && record->precision > 0 ? record->precision : 38);
        if (out.buffer) {
            std::memcpy(out.buffer, &numeric, sizeof numeric);
        }
        if (out.length) {
            *out.length = sizeof numeric;
        }
        if (out.indicator && out.indicator != out.length) {
            *out.indicator = sizeof numeric;
        }
        return 0;
    }
    DecimalDigitsScratch scratch;
    DecimalDigitsValue& digits = scratch.value();
    char text[48];
    std::size_t n = mantissaToDecimalText(stored.magnitude, sizeof stored.magnitude, text);
    digits.digitCount = std::uint16_t(n);
    digits.integerDigits = std::int16_t(std::int32_t(n) - stored.scale);
    digits.negative = stored.sign == 0 ? 1 : 0;
    digits.approximate = 0;
    std::memcpy(digits.digits(), text, n);
    normalizeDecimalDigits(digits);
    if (digits.isZero()) {
        digits.negative = 0;
    }
    BaseColumnValue value{ValueClass::DecimalDigits, &digits, digits.byteLength()};
    return deliverColumnValue(column, value, out, piece);
}

int SforceStatement::fetchRandomRow(SQLLEN) {
    postSforceFailure(" fetchRandomRow");
    return 1;
}

int SforceStatement::fetchRandomRowStatus(std::int64_t, SQLUSMALLINT*) {
    postSforceFailure(" fetchRandomRow");
    return 1;
}

int SforceStatement::getBinaryCharacterData(SQLUSMALLINT, SQLPOINTER, SQLLEN, SQLLEN* length) {
    if (length) {
        *length = 0;
    }
    postSforceFailure(" getBinaryCharacterData");
    return 1;
}
