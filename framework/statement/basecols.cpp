// The description of a result's columns: SQLNumResultCols, SQLDescribeColW and
// SQLColAttributeW. All three read the IRD, which the driver's describe hook fills on demand;
// the framework then gives each column its default precision and scale by type.
#include "basecols.h"

#include "baseconn.h"
#include "basedsc.h"
#include "baseenv.h"
#include "basestmt.h"
#include "basestr.h"
#include "basevalue.h"

#include <sqlucode.h>

ZU_IDENT("basecols.cpp", "1.0", "2027-01-18");

namespace {

// The driver-defined long types count as character data only where the driver says so; no
// driver of this build does (the descriptors read them the same way).
bool driverLongTypesAreCharacter(const BaseConnection&) { return false; }

bool isDriverLongType(int type) { return type >= BaseSqlLongChar1 && type <= BaseSqlLongChar3; }
bool isDateTimeType(int type) { return type >= SQL_TYPE_DATE && type <= SQL_TYPE_TIMESTAMP; }
bool isIntervalType(int type) { return type >= SQL_INTERVAL_YEAR && type <= SQL_INTERVAL_MINUTE_TO_SECOND; }
bool isCharacterOrBinary(int type) {
    switch (type) {
    case SQL_WLONGVARCHAR:
    case SQL_WVARCHAR:
    case SQL_WCHAR:
    case SQL_LONGVARBINARY:
    case SQL_VARBINARY:
    case SQL_BINARY:
    case SQL_LONGVARCHAR:
    case SQL_CHAR:
    case SQL_VARCHAR:
        return true;
    default:
        return false;
    }
}
// Whose column size is its length rather than its precision.
bool isVariableLength(int type) { return isPiecewiseSqlType(type); }
bool isUnsignedRecord(const BaseRecord& r) { return (r.flags & (BaseRecord::Unsigned | BaseRecord::UnsignedToo)) != 0; }

// The date and time types an ODBC 2 application knows.
SQLSMALLINT typeForApplication(const BaseConnection& connection, SQLSMALLINT type) {
    if (!(connection.environment && connection.environment->odbc2)) {
        return type;
    }
    switch (type) {
    case SQL_TYPE_DATE:
        return SQL_DATE;
    case SQL_TYPE_TIME:
        return SQL_TIME;
    case SQL_TYPE_TIMESTAMP:
        return SQL_TIMESTAMP;
    default:
        return type;
    }
}

SQLSMALLINT verboseType(SQLSMALLINT type) {
    if (isDateTimeType(type)) {
        return SQL_DATETIME;
    }
    return isIntervalType(type) ? SQLSMALLINT(SQL_INTERVAL) : type;
}

// "C" and the column number: the name of an unnamed column when the connection asks for one.
void madeColumnName(SQLUSMALLINT column, char16_t (&out)[8]) {
    char16_t reversed[6];
    std::uint32_t digits = 0;
    for (std::uint32_t v = column; v || digits == 0; v /= 10) {
        reversed[digits++] = char16_t(u'0' + v % 10);
    }
    out[0] = u'C';
    for (std::uint32_t i = 0; i < digits; ++i) {
        out[1 + i] = reversed[digits - 1 - i];
    }
    out[1 + digits] = 0;
}

const char16_t* nonEmptyText(const char16_t* text) { return text && *text ? text : nullptr; }

// LongDataDescriptorLimit on a size field of a long column. Some applications cannot take
// the sizes of long data; the limit replaces them. The value 0x80000000 leaves them alone.
SQLLEN limitLongData(const BaseConnection& connection, SQLUSMALLINT field, SQLSMALLINT type, SQLLEN value) {
    const auto limit = static_cast<std::int32_t>(connection.longDataDescriptorLimit);
    if (limit == INT32_MIN) {
        return value;
    }
    const SQLLEN magnitude = limit < 0 ? -SQLLEN(limit) : SQLLEN(limit);
    if (value <= magnitude) {
        return value;
    }
    const SQLLEN capped = limit < 1 ? 0 : limit;
    if ((field == SQL_DESC_DISPLAY_SIZE && type == SQL_LONGVARBINARY) ||
        (field == SQL_DESC_OCTET_LENGTH && type == SQL_WLONGVARCHAR)) {
        return value / 2 > magnitude ? SQLLEN(limit) + magnitude : value;
    }
    if ((field == SQL_DESC_LENGTH || field == SQL_DESC_OCTET_LENGTH) && type == SQL_LONGVARBINARY) {
        return capped;
    }
    if (type == SQL_LONGVARCHAR || type == SQL_WLONGVARCHAR) {
        return capped;
    }
    return value;
}

// A size option of the connection: an unsigned threshold whose all-ones value means none.
constexpr std::uint32_t NoThreshold = 0xFFFFFFFFu;

} // namespace

// ---------------------------------------------------------------- per-type helpers

SQLLEN sqlTypeOctetLength(SQLSMALLINT sqlType, SQLLEN columnSize, SQLSMALLINT scale, SQLLEN given) {
    switch (sqlType) {
    case BaseSqlDriverText:
    case BaseSqlLongChar1:
    case BaseSqlLongChar2:
    case BaseSqlLongChar3:
        return columnSize;
    case SQL_BIT:
    case SQL_TINYINT:
        return 1;
    case SQL_SMALLINT:
        return 2;
    case SQL_INTEGER:
    case SQL_REAL:
        return 4;
    case SQL_BIGINT:
    case SQL_FLOAT:
    case SQL_DOUBLE:
        return 8;
    case SQL_NUMERIC:
    case SQL_DECIMAL:
        if (given) {
            return given;
        }
        return scale < 1 ? columnSize + 1 - scale : columnSize + 2;
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
        return 6;
    case SQL_TYPE_TIMESTAMP:
        return 16;
    default:
        if (isCharacterOrBinary(sqlType)) {
            return columnSize;
        }
        return isIntervalType(sqlType) ? 28 : given;
    }
}

SQLSMALLINT sqlTypeScaleOrNull(SQLSMALLINT sqlType, SQLSMALLINT scale) {
    if (isDriverLongType(sqlType) || isCharacterOrBinary(sqlType)) {
        return SqlTypeNullScale;
    }
    switch (sqlType) {
    case SQL_GUID:
    case SQL_FLOAT:
    case SQL_REAL:
    case SQL_DOUBLE:
    case SQL_TYPE_DATE:
        return SqlTypeNullScale;
    case SQL_BIT:
    case SQL_TINYINT:
    case SQL_BIGINT:
    case SQL_INTEGER:
    case SQL_SMALLINT:
        return 0;
    default:
        return scale;
    }
}

SQLSMALLINT sqlTypeRadix(SQLSMALLINT sqlType, SQLSMALLINT defaultRadix, bool binaryPrecision) {
    if (isDriverLongType(sqlType) || isCharacterOrBinary(sqlType) || sqlType == SQL_GUID || isDateTimeType(sqlType)) {
        return SqlTypeNullScale;
    }
    switch (sqlType) {
    case SQL_BIT:
    case SQL_TINYINT:
    case SQL_BIGINT:
    case SQL_NUMERIC:
    case SQL_DECIMAL:
    case SQL_INTEGER:
    case SQL_SMALLINT:
        return 10;
    case SQL_FLOAT:
    case SQL_REAL:
    case SQL_DOUBLE:
        return binaryPrecision ? 2 : 10;
    default:
        return defaultRadix;
    }
}

// ---------------------------------------------------------------- describing on demand

int BaseStatement::numResultColumns() {
    if (flagsA & ResultDescribed) {
        return 0;
    }
    // Calls out to the driver under the statement's lock.
    if (describeResult()) {
        return 1;
    }
    flagsA |= ResultDescribed;
    setDefaultPrecisionScale();
    return 0;
}

int BaseStatement::visibleResultColumns(std::uint16_t* count) {
    *count = 0;
    if (numResultColumns()) {
        return 1;
    }
    *count = resultColumnCount > hiddenColumnCount ? std::uint16_t(resultColumnCount - hiddenColumnCount) : 0;
    return 0;
}

void BaseStatement::setDefaultPrecisionScale() {
    if (!ird) {
        return;
    }
    const bool binary = connection->reportBinaryPrecision != 0;
    for (std::uint32_t n = 1; n <= ird->recordCount(); ++n) {
        BaseRecord* r = ird->record(n);
        if (!r) {
            continue;
        }
        auto fixed = [r](SQLSMALLINT precision) {
            r->precision = precision;
            r->scale = 0;
        };
        const SQLSMALLINT type = r->conciseType;
        switch (type) {
        case SQL_GUID:
            fixed(36);
            break;
        case SQL_BIT:
            fixed(1);
            break;
        case SQL_TINYINT:
            fixed(3);
            break;
        case SQL_BIGINT:
            fixed(isUnsignedRecord(*r) ? 20 : 19);
            break;
        case SQL_INTEGER:
        case SQL_TYPE_DATE:
            fixed(10);
            break;
        case SQL_SMALLINT:
            fixed(5);
            break;
        case SQL_FLOAT:
        case SQL_DOUBLE:
            fixed(binary ? 53 : 15);
            break;
        case SQL_REAL:
            fixed(binary ? 24 : 7);
            break;
        default:
            if (isCharacterOrBinary(type)) {
                r->scale = 0;
            } else if (isDriverLongType(type) && driverLongTypesAreCharacter(*connection)) {
                r->scale = 0;
            }
            break;
        }
    }
}

SQLSMALLINT BaseStatement::defaultCTypeForColumn(SQLSMALLINT sqlType, int, const BaseIRDRecord*) {
    return defaultCTypeForSqlType(sqlType, false);
}

// ---------------------------------------------------------------- SQLNumResultCols

SQLRETURN BaseStatement::numResultCols(SQLSMALLINT* count) {
    BaseStatementCall call(*this, ApiNumResultCols);
    if (!call.ok()) {
        return call.finish(SQL_ERROR);
    }
    if (!count) {
        return call.finish(SQL_SUCCESS);
    }
    std::uint16_t visible = 0;
    if (visibleResultColumns(&visible)) {
        return call.finish(SQL_ERROR);
    }
    *count = SQLSMALLINT(visible);
    return call.finish(SQL_SUCCESS);
}

// ---------------------------------------------------------------- SQLDescribeColW

SQLRETURN BaseStatement::describeCol(SQLUSMALLINT column, char16_t* name, SQLSMALLINT bufferLength,
                                     SQLSMALLINT* nameLength, SQLSMALLINT* sqlType, SQLULEN* size, SQLSMALLINT* digits,
                                     SQLSMALLINT* nullable) {
    BaseStatementCall call(*this, ApiDescribeCol);
    if (!call.ok()) {
        return call.finish(SQL_ERROR);
    }
    if (bufferLength < 0) {
        postSqlStateError(ZuSqlStateIndex::SHY090);
        return call.finish(SQL_ERROR);
    }
    // The length counts characters; the writer counts bytes, beyond what SQLSMALLINT holds.
    BaseOutString out(name, SQLSMALLINT(0), nameLength);
    out.bufferLength = std::int32_t(bufferLength) * 2;
    std::uint16_t visible = 0;
    if (visibleResultColumns(&visible)) {
        return call.finish(SQL_ERROR);
    }
    if (visible == 0) {
        postSqlStateError(ZuSqlStateIndex::S07005);
        return call.finish(SQL_ERROR);
    }
    if (column > visible || (column == 0 && attributes.useBookmarks == SQL_UB_OFF)) {
        postSqlStateError(ZuSqlStateIndex::S07009);
        return call.finish(SQL_ERROR);
    }
    auto* r = static_cast<BaseIRDRecord*>(ird->record(column));
    if (!r) {
        postSqlStateError(ZuSqlStateIndex::S07009);
        return call.finish(SQL_ERROR);
    }
    const char16_t* text = nonEmptyText(r->name);
    char16_t made[8];
    if (!text && !r->effectiveName() && (connection->workarounds & NameUnnamedColumns)) {
        madeColumnName(column, made);
        text = made;
    }
    out.setWideNts(text ? text : u"");
    const SQLSMALLINT type = r->conciseType;
    if (sqlType) {
        *sqlType = typeForApplication(*connection, type);
    }
    SQLULEN columnSize = SQLULEN(r->precision < 0 ? 0 : r->precision);
    if (isVariableLength(type)) {
        columnSize = r->length > 0 ? SQLULEN(r->length) : columnSize;
    }
    SQLSMALLINT reported = type;
    auto atLeast = [&columnSize](std::uint32_t minimum) {
        // The all-ones minimum is the option's "none".
        if (minimum != NoThreshold && columnSize < minimum) {
            columnSize = minimum;
        }
    };
    const std::uint32_t varcharThreshold = connection->varcharThreshold;
    const std::uint32_t wideThreshold = connection->wvarcharThreshold;
    if (type == SQL_VARCHAR && varcharThreshold != NoThreshold && columnSize > varcharThreshold) {
        reported = SQL_LONGVARCHAR;
    } else if (type == SQL_WVARCHAR && wideThreshold != NoThreshold && columnSize > wideThreshold) {
        reported = SQL_WLONGVARCHAR;
    }
    if (reported == SQL_LONGVARCHAR) {
        atLeast(connection->minLongVarcharSize);
    } else if (reported == SQL_WLONGVARCHAR) {
        atLeast(connection->minWLongVarcharSize);
    }
    if (sqlType && reported != type) {
        *sqlType = reported;
    }
    if (size) {
        *size = columnSize;
    }
    if (digits) {
        *digits = r->intervalCode == SQL_CODE_TIMESTAMP && r->scale < 0 ? SQLSMALLINT(0) : r->scale;
    }
    if (nullable) {
        *nullable = r->nullable;
    }
    return call.finish(SQL_SUCCESS);
}

// ---------------------------------------------------------------- SQLColAttributeW

SQLRETURN BaseStatement::colAttribute(SQLUSMALLINT column, SQLUSMALLINT field, SQLPOINTER text,
                                      SQLSMALLINT bufferLength, SQLSMALLINT* textLength, SQLLEN* number) {
    BaseStatementCall call(*this, ApiColAttribute);
    if (!call.ok()) {
        return call.finish(SQL_ERROR);
    }
    BaseOutString out(text, bufferLength, textLength);
    auto numeric = [number](SQLLEN value) {
        if (number) {
            *number = value;
        }
        return SQL_SUCCESS;
    };
    auto textual = [&out](const char16_t* value) {
        out.setDataNts(value ? value : u"");
        return SQL_SUCCESS;
    };
    std::uint16_t visible = 0;
    if (visibleResultColumns(&visible)) {
        return call.finish(SQL_ERROR);
    }
    if (visible == 0) {
        postSqlStateError(ZuSqlStateIndex::S07005);
        return call.finish(SQL_ERROR);
    }
    if (field == SQL_DESC_COUNT) {
        return call.finish(numeric(visible));
    }
    const bool odbc2 = connection->environment && connection->environment->odbc2;
    if (odbc2 && field == SQL_DESC_TYPE) {
        field = BaseDescriptor::DriverColumnFlagField;
    }
    BaseIRDRecord* r = nullptr;
    if (column <= visible && (column > 0 || attributes.useBookmarks != SQL_UB_OFF)) {
        r = static_cast<BaseIRDRecord*>(ird->record(column));
    }
    if (!r) {
        postSqlStateError(ZuSqlStateIndex::S07009);
        return call.finish(SQL_ERROR);
    }
    const SQLSMALLINT type = r->conciseType;
    const bool variable = isVariableLength(type);
    auto limited = [&](SQLLEN value) { return numeric(limitLongData(*connection, field, type, value)); };
    const DriverTypeRow* info = r->typeInfo;
    switch (field) {
    case SQL_DESC_CONCISE_TYPE:
        return call.finish(numeric(typeForApplication(*connection, type)));
    case SQL_COLUMN_LENGTH: {
        if (variable) {
            return call.finish(numeric(r->octetLength));
        }
        SQLLEN n = sqlTypeOctetLength(type, r->precision, r->scale, 0);
        if ((type == SQL_NUMERIC || type == SQL_DECIMAL) && isUnsignedRecord(*r)) {
            --n;
        }
        return call.finish(numeric(n));
    }
    case SQL_COLUMN_PRECISION:
        return call.finish(numeric(variable ? r->length : r->precision));
    case SQL_COLUMN_SCALE:
    case SQL_DESC_SCALE:
        return call.finish(numeric(type == SQL_TYPE_TIMESTAMP && r->scale < 0 ? 0 : r->scale));
    case SQL_DESC_DISPLAY_SIZE:
        return call.finish(limited(r->displaySize()));
    case SQL_DESC_UNSIGNED: {
        switch (type) {
        case SQL_TINYINT:
        case SQL_BIGINT:
        case SQL_NUMERIC:
        case SQL_DECIMAL:
        case SQL_INTEGER:
        case SQL_SMALLINT:
        case SQL_FLOAT:
        case SQL_REAL:
        case SQL_DOUBLE:
            return call.finish(numeric((r->flags & BaseRecord::Unsigned) ? SQL_TRUE : SQL_FALSE));
        default:
            return call.finish(numeric(SQL_TRUE));
        }
    }
    case SQL_DESC_FIXED_PREC_SCALE:
        return call.finish(numeric((r->flags & BaseRecord::FixedPrecScale) ? SQL_TRUE : SQL_FALSE));
    case SQL_DESC_UPDATABLE:
        // A column that has no name cannot be written back to a table.
        if (!r->effectiveName()) {
            r->updatable = SQL_ATTR_READONLY;
        }
        return call.finish(numeric(r->updatable));
    case SQL_DESC_AUTO_UNIQUE_VALUE:
        return call.finish(numeric((r->flags & BaseRecord::AutoUnique) ? SQL_TRUE : SQL_FALSE));
    case SQL_DESC_CASE_SENSITIVE:
        return call.finish(numeric((r->flags & BaseRecord::CaseSensitive) ? SQL_TRUE : SQL_FALSE));
    case SQL_DESC_SEARCHABLE:
        return call.finish(numeric(r->searchable));
    case SQL_DESC_TYPE_NAME:
        return call.finish(textual(info ? info->typeName : nullptr));
    case SQL_DESC_TABLE_NAME:
    case SQL_DESC_BASE_TABLE_NAME:
        return call.finish(textual(r->tableName));
    case SQL_DESC_SCHEMA_NAME:
        return call.finish(textual(r->schemaName));
    case SQL_DESC_CATALOG_NAME:
        return call.finish(textual(r->catalogName));
    case SQL_DESC_LABEL:
        return call.finish(textual(nonEmptyText(r->label) ? r->label : r->name));
    case SQL_DESC_BASE_COLUMN_NAME:
        return call.finish(textual(r->baseColumnName));
    case SQL_DESC_LITERAL_PREFIX:
        return call.finish(textual(info ? info->literalPrefix : nullptr));
    case SQL_DESC_LITERAL_SUFFIX:
        return call.finish(textual(info ? info->literalSuffix : nullptr));
    case SQL_DESC_LOCAL_TYPE_NAME: {
        char16_t buffer[ZuMessageBufferUnits];
        r->localTypeName(*connection, buffer);
        buffer[ZuMessageBufferUnits - 1] = 0;
        return call.finish(textual(buffer));
    }
    case SQL_DESC_NUM_PREC_RADIX:
        return call.finish(numeric(r->numPrecRadix()));
    case SQL_DESC_TYPE:
        return call.finish(numeric(verboseType(type)));
    case SQL_DESC_LENGTH: {
        SQLLEN n = 0;
        if (isDriverLongType(type)) {
            n = driverLongTypesAreCharacter(*connection) ? r->displaySize() : SQLLEN(SQL_NO_TOTAL);
        } else if (type == SQL_GUID || type == SQL_WLONGVARCHAR || type == SQL_WVARCHAR || type == SQL_WCHAR ||
                   type == SQL_BIT || type == SQL_LONGVARCHAR || type == SQL_CHAR || type == SQL_VARCHAR ||
                   isDateTimeType(type) || isIntervalType(type)) {
            n = r->displaySize();
        } else if (type == SQL_LONGVARBINARY || type == SQL_VARBINARY || type == SQL_BINARY) {
            n = r->length;
        }
        return call.finish(limited(n));
    }
    case SQL_DESC_PRECISION:
        return call.finish(numeric(r->precision));
    case SQL_DESC_NULLABLE:
        return call.finish(numeric(r->nullable));
    case SQL_DESC_NAME: {
        const char16_t* name = nonEmptyText(r->name);
        if (!name) {
            name = nonEmptyText(r->baseColumnName);
        }
        char16_t made[8];
        if (!name && (connection->workarounds & NameUnnamedColumns)) {
            madeColumnName(column, made);
            name = made;
        }
        return call.finish(textual(name));
    }
    case SQL_DESC_UNNAMED:
        return call.finish(numeric(r->effectiveName() ? SQL_NAMED : SQL_UNNAMED));
    case SQL_DESC_OCTET_LENGTH:
        return call.finish(limited(r->octetLength));
    case BaseDescriptor::DriverColumnFlagField:
        return call.finish(numeric(r->driverFlag ? 1 : 0));
    case DriverColumnValueField:
        return call.finish(numeric(SQLLEN(r->word1)));
    default: {
        // The driver answers its own fields into whichever buffer the caller gave.
        SQLINTEGER length = 0;
        SQLPOINTER target = text ? text : static_cast<SQLPOINTER>(number);
        // Calls out to the driver under the statement's lock.
        if (getDriverDescField(SQLSMALLINT(column), SQLSMALLINT(field), target, bufferLength, &length)) {
            return call.finish(SQL_ERROR);
        }
        if (textLength) {
            *textLength = SQLSMALLINT(length);
        }
        return call.finish(SQL_SUCCESS);
    }
    }
}
