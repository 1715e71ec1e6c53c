// Parameters: SQLBindParameter, SQLNumParams, SQLDescribeParam, data at execution
// (SQLParamData and SQLPutData), the check of a binding against its SQL type, and the hooks
// that write parameter values as SQL literals.
#include "basedsc.h"
#include "basestmt.h"

#include "baseconn.h"
#include "baseenv.h"
#include "baseesca.h"
#include "basetoc.h"
#include "basevalue.h"

#include <cstring>

// Takes a statement's parameters from binding to value. bindParameter stores the application's
// pointers in an APD record and the SQL type in an IPD record, and validateParameterBinding then
// checks the pair and fills in sizes. When an execution stops for missing data, paramData and
// putData alternate: paramData names the value wanted, putData collects or sends it, and the next
// paramData completes it and calls executeWorker again. The state member enforces that order, and
// HiddenFirstMarker shifts marker numbers against the application's parameter numbers throughout.
// API entry methods open a BaseStatementCall and return through its finish.
ZU_IDENT("baseparam.cpp", "1.1", "2027-02-02");

namespace {

// The fixed 16-bit base matches the message argument of postParamError. Errors built with these
// messages get the parameter number as their first number, and the timestamp checks add more after
// it.
enum : std::uint16_t {
    MsgParameterLength = 6001,
    MsgDataAtExecution = 6044,
    MsgPrecisionZero = 6053,
    MsgTimestampPrecision = 6054,
    MsgTimestampScale = 6055,
    MsgNegativeScale = 6056,
    MsgLongSizeReduced = 6076,
};

// The WORKAROUNDS2 bit that makes an overlong piece an error also for ODBC 2 applications.
constexpr std::uint32_t OverlongPieceFails = 0x20u;

// A connection without an environment counts as not ODBC 2, so the null test has to come before
// the flag is read.
bool odbc2Of(const BaseConnection* connection) { return connection->environment && connection->environment->odbc2; }

// These are the C types whose data putData may receive over several calls. A value of another C
// type has to arrive whole in a single call.
bool isPieceCType(SQLSMALLINT cType) { return cType == SQL_C_CHAR || cType == SQL_C_WCHAR || cType == SQL_C_BINARY; }

// For these types a driver with StreamsLongValues gets each piece as it arrives. Without that
// capability the pieces are gathered in the record's convertedValue first.
bool isLongSqlType(SQLSMALLINT type) {
    return type == SQL_LONGVARCHAR || type == SQL_WLONGVARCHAR || type == SQL_LONGVARBINARY;
}

// These types need a size from the application: validateParameterBinding rejects a length of 0 for
// them unless the current value is NULL. The long types are left out on purpose of that test and
// have their own branch there.
bool isCharacterOrBinary(SQLSMALLINT type) {
    switch (type) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_BINARY:
    case SQL_VARBINARY:
        return true;
    default:
        return false;
    }
}

// Returns the posted error so that a caller can chain further numbers. The timestamp checks do
// this to add the precision and scale after the parameter number.
ZuError* postParamError(ZuSqlStateIndex state, std::uint16_t message, std::uint32_t parameter) {
    return postErrorMessage(state, message)->addNumberParam(parameter);
}

// The element size the C type fixes; the buffer length for the others.
SQLLEN elementSizeOf(SQLSMALLINT cType, SQLLEN bufferLength) {
    // The constants are the sizes of the ODBC C structures: a numeric is 3 single bytes plus a
    // 16-byte value, a date or time is three 16-bit fields, and a timestamp is six 16-bit fields
    // plus a 32-bit fraction.
    switch (cType) {
    case SQL_C_NUMERIC:
        return 19;
    case SQL_C_DATE:
    case SQL_C_TIME:
    case SQL_C_TYPE_DATE:
    case SQL_C_TYPE_TIME:
        return 6;
    case SQL_C_TIMESTAMP:
    case SQL_C_TYPE_TIMESTAMP:
        return 16;
    case SQL_C_UTINYINT:
    case SQL_C_STINYINT:
    case SQL_C_BIT:
    case SQL_C_TINYINT:
        return 1;
    case SQL_C_UBIGINT:
    case SQL_C_SBIGINT:
    case SQL_C_DOUBLE:
        return 8;
    case SQL_C_ULONG:
    case SQL_C_SLONG:
    case SQL_C_LONG:
    case SQL_C_FLOAT:
        return 4;
    case SQL_C_USHORT:
    case SQL_C_SSHORT:
    case SQL_C_SHORT:
        return 2;
    default:
        // Interval C codes are contiguous, so one range test covers them all. The structure takes
        // 4 bytes for the type, 4 for the sign with its padding, and 20 for up to five 32-bit
        // fields.
        if (cType >= SQL_C_INTERVAL_YEAR && cType <= SQL_C_INTERVAL_MINUTE_TO_SECOND) {
            return 28;
        }
        return bufferLength;
    }
}

// Reads a numeric info value and folds every other outcome into 0, so callers must take 0 as "no
// value known". The long-type check relies on this and applies no limit when it gets 0.
std::uintptr_t infoValue(BaseConnection& connection, std::uint16_t type) {
    std::uintptr_t value = 0;
    std::uint32_t kind = 0;
    int allocated = 0;
    if (connection.lookupInfo(type, &value, &kind, &allocated)) {
        return 0;
    }
    // An allocated result is a pointer and not a number. It is freed here because this function
    // owns it, and 0 is returned so that no caller can mistake a dangling address for a limit.
    if (allocated) {
        zuFree(reinterpret_cast<void*>(value));
        value = 0;
    }
    return value;
}

// Measures a terminated value: UTF-16 units for wide data, bytes otherwise; never past the
// buffer's end when its length is known (limit >= 0).
SQLLEN measureTerminated(SQLSMALLINT cType, const void* data, SQLLEN limit) {
    if (!data) {
        return 0;
    }
    if (cType == SQL_C_WCHAR) {
        const auto* text = static_cast<const char16_t*>(data);
        SQLLEN units = 0;
        // The limit is in bytes, so it is halved to units: a limit of 5 allows 2 units, and the
        // odd last byte is never read. The bound is tested before the unit, which keeps the loop
        // from reading one past the end.
        SQLLEN most = limit >= 0 ? limit / 2 : SQLLEN(0x7FFFFFFF);
        while (units < most && text[units]) {
            ++units;
        }
        // The result is in bytes for wide text too: three units before the terminator give 6.
        // Callers can therefore use it directly as an ODBC octet length.
        return units * 2;
    }
    const auto* bytes = static_cast<const char*>(data);
    SQLLEN n = 0;
    SQLLEN most = limit >= 0 ? limit : SQLLEN(0x7FFFFFFF);
    while (n < most && bytes[n]) {
        ++n;
    }
    return n;
}

} // namespace

// Gives other source files access to the measuring function, which has internal linkage here.
SQLLEN baseMeasureTerminated(SQLSMALLINT cType, const void* data, SQLLEN limit) {
    return measureTerminated(cType, data, limit);
}

// ---------------------------------------------------------------- numbering

BaseIPDRecord* BaseStatement::paramRecord(std::uint32_t parameter) {
    // The index counts markers from 0. Without a hidden marker, parameter 2 is index 1 and IPD
    // record 2. With one, the hidden marker has index 0, so parameter 2 is index 2 and IPD record
    // 3, the same record that bindParameter fills.
    std::uint32_t index = (flagsB & HiddenFirstMarker) ? parameter : parameter - 1;
    // Parameter 0 exists only as the hidden marker. Without one, the unsigned subtraction above
    // has wrapped to a huge index, so this return must come before the index is used.
    if (parameter == 0 && !(flagsB & HiddenFirstMarker)) {
        return nullptr;
    }
    // Indexes past the statement's markers continue in currentCofC, whose records count from 0
    // here. With 2 markers and none hidden, parameter 3 is its record 0 and parameter 4 its record
    // 1.
    if (index >= markerCount && currentCofC) {
        return static_cast<BaseIPDRecord*>(currentCofC->record(index - markerCount));
    }
    return ipd ? static_cast<BaseIPDRecord*>(ipd->record(index + 1)) : nullptr;
}

// Counts parameters as the application numbers them, so a hidden marker is taken off. The test for
// a non-zero count keeps the unsigned subtraction from wrapping.
std::uint32_t BaseStatement::paramRecordCount() const {
    std::uint32_t n = markerCount;
    if ((flagsB & HiddenFirstMarker) && n) {
        --n;
    }
    if (currentCofC) {
        // The extra one stands for record 0, which paramRecord also hands out as a parameter and
        // recordCount() does not include.
        n += currentCofC->recordCount() + 1;
    }
    return n;
}

void BaseStatement::conversionContext(BaseCvtContext& out) const {
    // Starting from a fresh context clears whatever the caller's object held before, so settings
    // not assigned below keep their defaults.
    out = BaseCvtContext{};
    // A code page of 0 means that none is set on the connection; narrow text is then taken as
    // UTF-8, and wide text, by the same rule below, as UTF-16LE.
    out.appCodePage = connection->codePage ? std::int32_t(connection->codePage) : std::int32_t(BaseEncodingUtf8);
    // Parameters read the application's wide text and the connection's conversion settings as
    // the fetch writes them.
    out.wideCodePage =
        connection->utf16CodePage ? std::int32_t(connection->utf16CodePage) : std::int32_t(BaseEncodingUtf16LE);
    // The context borrows the connection's pool by address, so it must not be used after the
    // connection is gone.
    out.pool = &connection->converterPool;
    out.odbc2 = odbc2Of(connection);
    out.narrowApplication = connection->ansiApplication != 0;
    out.usePositiveScale = connection->usePositiveScale;
    out.settings.allowHH24 = connection->allowHH24 != 0;
    out.settings.roundingMode = connection->roundingMode;
    out.settings.doubleToStringPrecision = connection->doubleToStringPrecision;
    out.settings.timestampTruncationBehavior = int(connection->timestampTruncation);
    out.settings.columnSizeAsCharacter = connection->columnSizeAsCharacter[0] != 0;
}

// ---------------------------------------------------------------- binding

namespace {

// Writes one binding into both descriptor records and resets everything derived from an earlier
// binding of the same parameter. It reports no errors; whether sizes and types make sense is left
// to validateParameterBinding.
void setParameterRecords(BaseConnection& c, bool asInput, SQLSMALLINT ioType, SQLSMALLINT cType, SQLSMALLINT sqlType,
                         SQLULEN columnSize, SQLSMALLINT digits, SQLPOINTER value, SQLLEN bufferLength,
                         SQLLEN* indicator, BaseAXDRecord& apd, BaseIPDRecord& ipd,
                         std::atomic<std::uint32_t>& statementFlags) {
    ipd.setConciseType(sqlType);
    // Both interval fields are cleared first because only the date and interval branches set them.
    // A record rebound from an interval to a character type would otherwise keep its old code.
    ipd.intervalCode = 0;
    ipd.intervalPrecision = 0;
    // The concise codes turn into subcodes by subtraction: SQL_TYPE_TIMESTAMP is 93 and gives 3,
    // and SQL_INTERVAL_DAY_TO_SECOND is 110 and gives 10.
    if (sqlType >= SQL_TYPE_DATE && sqlType <= SQL_TYPE_TIMESTAMP) {
        ipd.intervalCode = SQLSMALLINT(sqlType - 90);
    } else if (sqlType >= SQL_INTERVAL_YEAR && sqlType <= SQL_INTERVAL_MINUTE_TO_SECOND) {
        ipd.intervalCode = SQLSMALLINT(sqlType - 100);
        // The column size of an interval is its display width. Taking off the separators, the
        // trailing fields and any fraction leaves the digits of the leading field. The size
        // becomes signed here because a width that is too small goes below zero.
        SQLLEN size = SQLLEN(columnSize);
        switch (sqlType) {
        case SQL_INTERVAL_SECOND:
            size -= digits > 0 ? digits + 1 : 0;
            break;
        case SQL_INTERVAL_YEAR_TO_MONTH:
        case SQL_INTERVAL_DAY_TO_HOUR:
        case SQL_INTERVAL_HOUR_TO_MINUTE:
            size -= 3;
            break;
        case SQL_INTERVAL_DAY_TO_MINUTE:
            size -= 6;
            break;
        case SQL_INTERVAL_DAY_TO_SECOND:
            // Behind the days come a space and hh:mm:ss, 9 characters, plus a point and the
            // fraction digits if there are any. A size of 18 with 6 digits gives 18 - 16 = 2
            // digits for the days.
            size -= digits > 0 ? digits + 10 : 9;
            break;
        case SQL_INTERVAL_HOUR_TO_SECOND:
            size -= digits > 0 ? digits + 7 : 6;
            break;
        case SQL_INTERVAL_MINUTE_TO_SECOND:
            size -= digits > 0 ? digits + 4 : 3;
            break;
        default:
            break;
        }
        ipd.intervalPrecision = SQLINTEGER(size);
    }
    ipd.length = 0;
    ipd.precision = 0;
    ipd.scale = 0;
    ipd.columnSize = columnSize;
    switch (sqlType) {
    case SQL_NUMERIC:
    case SQL_DECIMAL:
        // Two connection switches replace the application's numbers. The first forces precision 40
        // and scale 20 whatever was given. The second only steps in for a column size of 0, which
        // validateParameterBinding would otherwise reject as a zero precision.
        if (c.workarounds & 0x80000u) {
            ipd.precision = 40;
            ipd.scale = 20;
        } else if (columnSize == 0 && (c.workarounds & 0x100000u)) {
            ipd.precision = 15;
        } else {
            ipd.precision = SQLSMALLINT(columnSize);
            ipd.scale = digits;
        }
        break;
    case SQL_TYPE_TIME:
    case SQL_TYPE_TIMESTAMP:
        ipd.precision = SQLSMALLINT(columnSize);
        ipd.scale = digits;
        break;
    default: {
        SQLULEN size = columnSize;
        // Only these types get a substitute size. A size of 0xFFFFFFFF becomes 2000 and a size of
        // 0 becomes 256, each under its own connection switch; other types keep what the
        // application passed.
        bool sized = sqlType == SQL_CHAR || sqlType == SQL_VARCHAR || sqlType == SQL_WCHAR || sqlType == SQL_WVARCHAR ||
                     sqlType == SQL_BINARY || sqlType == SQL_VARBINARY;
        if (sized && (c.workarounds & 0x200000u) && size == 0xFFFFFFFFu) {
            size = 2000;
        }
        if (sized && (c.workarounds & 0x100000u) && size == 0) {
            size = 256;
        }
        ipd.length = SQLLEN(size);
        // The precision field is a 16-bit signed number, so it is capped while length keeps the
        // full size: 100000 gives length 100000 and precision 32767. Code that needs the real size
        // of a character column has to read length.
        ipd.precision = SQLSMALLINT(size > 0x7FFF ? 0x7FFF : size);
        ipd.scale = digits;
        break;
    }
    }
    ipd.paramPrecision = ipd.precision;
    ipd.paramScale = ipd.scale;
    // paramType keeps the direction that was asked for, while effectiveParamType holds the one in
    // force. They differ when an input/output parameter is handled as input because the driver has
    // no output parameters.
    ipd.paramType = ioType;
    ipd.flagBytes[0] = asInput ? 1 : 0;
    ipd.effectiveParamType = asInput ? SQLSMALLINT(SQL_PARAM_INPUT) : ioType;
    // Marks the binding as unchecked. Every rebind must clear this, since the derived sizes above
    // have just been replaced by raw ones.
    ipd.flagBytes[1] = 0;
    if (asInput) {
        statementFlags |= BaseStatement::InputOutputAsInput;
    }
    apd.setConciseType(cType);
    apd.intervalCode = 0;
    // Dates and intervals share the small subcodes, so one branch serves a pair of types. From
    // SQL_C_INTERVAL_HOUR on, the code minus 100 is the subcode: 104 gives 4.
    if (cType == SQL_C_TYPE_DATE || cType == SQL_C_INTERVAL_YEAR) {
        apd.intervalCode = 1;
    } else if (cType == SQL_C_TYPE_TIME || cType == SQL_C_INTERVAL_MONTH) {
        apd.intervalCode = 2;
    } else if (cType == SQL_C_TYPE_TIMESTAMP || cType == SQL_C_INTERVAL_DAY) {
        apd.intervalCode = 3;
    } else if (cType >= SQL_C_INTERVAL_HOUR && cType <= SQL_C_INTERVAL_MINUTE_TO_SECOND) {
        apd.intervalCode = SQLSMALLINT(cType - 100);
    }
    apd.scale = digits;
    // Only the addresses are stored. The application's buffer and indicator have to stay valid
    // until the statement has executed, not just for this call.
    apd.dataPtr = value;
    // SQLBindParameter has a single pointer for both the length and the NULL indicator, so both
    // fields get the same address.
    apd.octetLengthPtr = indicator;
    apd.indicatorPtr = indicator;
    apd.octetLength = bufferLength;
    apd.precision = SQLSMALLINT(bufferLength > 0x7FFF ? 0x7FFF : bufferLength);
}

} // namespace

SQLRETURN BaseStatement::bindParameter(SQLUSMALLINT parameter, SQLSMALLINT ioType, SQLSMALLINT cType,
                                       SQLSMALLINT sqlType, SQLULEN columnSize, SQLSMALLINT digits, SQLPOINTER value,
                                       SQLLEN bufferLength, SQLLEN* indicator) {
    BaseStatementCall call(*this, ApiBindParameter);
    if (!call.ok()) {
        return call.finish(SQL_ERROR);
    }
    // Number 0 would name the bookmark record (or nothing); parameters count from 1.
    if (parameter == 0) {
        postSqlStateError(ZuSqlStateIndex::S07009);
        return call.finish(SQL_ERROR);
    }
    if (ioType != SQL_PARAM_INPUT && ioType != SQL_PARAM_INPUT_OUTPUT && ioType != SQL_PARAM_OUTPUT) {
        postSqlStateError(ZuSqlStateIndex::SHY105);
        return call.finish(SQL_ERROR);
    }
    bool output = ioType != SQL_PARAM_INPUT;
    // An output buffer with a length but no address is refused for character and binary data.
    // SQL_C_DEFAULT is resolved first, because it may stand for one of those types.
    if (output && bufferLength > 0 && !value) {
        SQLSMALLINT type =
            cType == SQL_C_DEFAULT ? defaultCTypeForSqlType(sqlType, connection->ansiApplication != 0) : cType;
        if (isPieceCType(type)) {
            postSqlStateError(ZuSqlStateIndex::SHY009);
            return call.finish(SQL_ERROR);
        }
    }
    bool asInput = false;
    // A buffer length of -1 turns the binding into plain input whatever direction was asked for.
    // Because of that it also passes by the output capability tests below.
    if (bufferLength == -1) {
        ioType = SQL_PARAM_INPUT;
        output = false;
    } else if (output && !(connection->driverCapabilities & OutputParameters)) {
        // Without general output parameters, a pure output is accepted only as parameter 1 of a
        // driver that supports return values. An input/output parameter still binds, but its value
        // travels in one direction only.
        if (ioType == SQL_PARAM_OUTPUT) {
            if (parameter != 1 || !(connection->driverCapabilities & ReturnValueParameter)) {
                postSqlStateError(ZuSqlStateIndex::SHY105);
                return call.finish(SQL_ERROR);
            }
        } else {
            asInput = true;
        }
    }
    // Descriptor records count from 1 and include the hidden marker: application parameter 1 is
    // record 2 when there is one. This must agree with the mapping in paramRecord.
    std::uint32_t number = parameter + ((flagsB & HiddenFirstMarker) ? 1u : 0u);
    // Both descriptors grow before any record is fetched, and only when they are too short, so
    // binding a low number after a high one leaves the later records alone.
    if ((currentAPD->recordCount() < number && currentAPD->setRecordCount(number)) ||
        (ipd->recordCount() < number && ipd->setRecordCount(number))) {
        return call.finish(SQL_ERROR);
    }
    if (odbc2Of(connection)) {
        // The ODBC 2 codes 9, 10 and 11 move to 91, 92 and 93. This happens before the hook and
        // the records see the types, so the code after it handles only the ODBC 3 codes for dates
        // and times.
        if (cType >= SQL_DATE && cType <= SQL_TIMESTAMP) {
            cType = SQLSMALLINT(cType + 82);
        }
        if (sqlType >= SQL_DATE && sqlType <= SQL_TIMESTAMP) {
            sqlType = SQLSMALLINT(sqlType + 82);
        }
    }
    // Calls out to the driver under the statement's lock.
    if (onBindParameter(parameter, ioType, cType, sqlType, columnSize, digits, bufferLength)) {
        return call.finish(SQL_ERROR);
    }
    auto* apdRecord = static_cast<BaseAXDRecord*>(currentAPD->record(number));
    auto* ipdRecord = static_cast<BaseIPDRecord*>(ipd->record(number));
    setParameterRecords(*connection, asInput, ioType, cType, sqlType, columnSize, digits, value, bufferLength,
                        indicator, *apdRecord, *ipdRecord, flagsB);
    currentAPD->clearPreparedStatements();
    // Only output bindings are checked at once. Input bindings leave here with flagBytes[1] still
    // 0. The check passes false for checkNull, so it does not look at the current value.
    if (output && !ipdRecord->flagBytes[1] &&
        validateParameterBinding(std::uint16_t(parameter), *apdRecord, *ipdRecord, false)) {
        return call.finish(SQL_ERROR);
    }
    if (!(flagsA & TextPrepared) && (connection->workarounds & NoParameterTypeCheck)) {
        onCursorClosed(0);
    }
    return call.finish(SQL_SUCCESS);
}

int BaseStatement::validateParameterBinding(std::uint16_t parameter, BaseAXDRecord& apd, BaseIPDRecord& ipdRecord,
                                            bool checkNull) {
    // Set before the first test, so a binding that fails carries the mark as well. Only a new
    // binding through setParameterRecords takes it away.
    ipdRecord.flagBytes[1] = 1;
    SQLSMALLINT sqlType = ipdRecord.conciseType;
    SQLSMALLINT cType = apd.conciseType;
    // A default C type is derived from the SQL type, so the pair needs no conversion check. An
    // explicit C type has to pass checkParameterConversion first.
    if (cType == SQL_C_DEFAULT) {
        cType = defaultCTypeForSqlType(sqlType, connection->ansiApplication != 0);
    } else if (checkParameterConversion(parameter, cType, sqlType)) {
        return 1;
    }
    // A NULL carries no value whose size could be wrong.
    auto nullNow = [&]() {
        ParamValue v;
        return checkNull && parameterValueAt(parameter, currentSet, &v) == 0 && v.length == SQL_NULL_DATA;
    };
    switch (sqlType) {
    case SQL_NUMERIC:
    case SQL_DECIMAL:
        if (ipdRecord.scale < 0 && !(connection->driverCapabilities & NegativeScale)) {
            postParamError(ZuSqlStateIndex::SHY021, MsgNegativeScale, parameter);
            return 1;
        }
        if (ipdRecord.precision == 0) {
            postParamError(ZuSqlStateIndex::SHY104, MsgPrecisionZero, parameter);
            return 1;
        }
        break;
    // From here on, types with a fixed size ignore what the application passed: an SQL_INTEGER
    // bound with column size 0 still ends up with length 4 and precision 10.
    case SQL_INTEGER:
        ipdRecord.length = 4;
        ipdRecord.precision = 10;
        break;
    case SQL_SMALLINT:
        ipdRecord.length = 2;
        ipdRecord.precision = 5;
        break;
    case SQL_TINYINT:
        ipdRecord.length = 1;
        ipdRecord.precision = 3;
        break;
    case SQL_BIGINT:
        ipdRecord.length = 8;
        ipdRecord.precision = 20;
        break;
    case SQL_BIT:
        ipdRecord.length = 1;
        ipdRecord.precision = 1;
        ipdRecord.scale = 0;
        break;
    case SQL_GUID:
        ipdRecord.length = 16;
        ipdRecord.precision = 36;
        break;
    case SQL_FLOAT:
    case SQL_DOUBLE:
        ipdRecord.length = 8;
        ipdRecord.scale = 0;
        // The same type is described in binary or decimal digits, depending on the connection: 53
        // bits or 15 digits for a double, 24 bits or 7 digits for a real.
        ipdRecord.precision = connection->reportBinaryPrecision ? 53 : 15;
        break;
    case SQL_REAL:
        ipdRecord.length = 4;
        ipdRecord.scale = 0;
        ipdRecord.precision = connection->reportBinaryPrecision ? 24 : 7;
        break;
    case SQL_TYPE_TIMESTAMP:
        // A negative scale is an error on entry but also a result of this case further down. A
        // record checked once must therefore not be checked again before it is rebound.
        if (ipdRecord.scale < 0) {
            postSqlStateError(ZuSqlStateIndex::SHY021);
            return 1;
        }
        if (ipdRecord.scale > 0) {
            // The decimal digits are the fraction's; the size that comes with them is the
            // application's own guess (DBD::ODBC gives 23 with 6), so any size of a timestamp
            // with its seconds goes with any of them.
            if (ipdRecord.scale > 9 || ipdRecord.precision < 19 || ipdRecord.precision > 29) {
                postParamError(ZuSqlStateIndex::SHY021, MsgTimestampScale, parameter)
                    ->addNumberParam(std::uint32_t(ipdRecord.precision))
                    ->addNumberParam(std::uint32_t(ipdRecord.scale));
                return 1;
            }
        } else if (ipdRecord.precision == 13) {
            ipdRecord.scale = -4;
        } else if (ipdRecord.precision == 16) {
            ipdRecord.scale = -2;
        } else if (ipdRecord.precision >= 21 && ipdRecord.precision <= 29) {
            ipdRecord.scale = SQLSMALLINT(ipdRecord.precision - 20);
        } else if (ipdRecord.precision != 19 && ipdRecord.precision != 20 && nullNow()) {
            // Applications that send NULL often give no size at all (pyodbc gives 1).
            ipdRecord.precision = 19;
        } else if (ipdRecord.precision != 19 && ipdRecord.precision != 20) {
            postParamError(ZuSqlStateIndex::SHY104, MsgTimestampPrecision, parameter)
                ->addNumberParam(std::uint32_t(ipdRecord.precision));
            return 1;
        }
        break;
    case SQL_LONGVARCHAR:
    case SQL_WLONGVARCHAR:
    case SQL_LONGVARBINARY:
        // A driver without long literals has a maximum literal length, asked for separately for
        // binary and character data. A longer declared size is cut to it with a warning, and the
        // binding still succeeds; a maximum of 0 means no limit.
        if (!(connection->driverCapabilities & LongLiterals)) {
            std::uintptr_t most = infoValue(*connection, sqlType == SQL_LONGVARBINARY ? SQL_MAX_BINARY_LITERAL_LEN
                                                                                      : SQL_MAX_CHAR_LITERAL_LEN);
            if (most && SQLLEN(most) < ipdRecord.length) {
                ipdRecord.length = SQLLEN(most);
                postWarningMessage(ZuSqlStateIndex::S01000, MsgLongSizeReduced)->addNumberParam(parameter);
            }
        }
        break;
    default:
        if (isCharacterOrBinary(sqlType) && ipdRecord.length == 0 && !nullNow()) {
            postParamError(ZuSqlStateIndex::SHY104, MsgPrecisionZero, parameter);
            return 1;
        }
        break;
    }
    // Uses the resolved C type, so SQL_C_DEFAULT gets its real element size. A buffer length given
    // for an SQL_C_SLONG is replaced by 4, while character and binary types keep theirs.
    apd.octetLength = elementSizeOf(cType, apd.octetLength);
    return 0;
}

// ---------------------------------------------------------------- counting and describing

SQLRETURN BaseStatement::numParams(SQLSMALLINT* count) {
    BaseStatementCall call(*this, ApiNumParams);
    if (!call.ok()) {
        return call.finish(SQL_ERROR);
    }
    if (count) {
        *count = SQLSMALLINT(markerCount);
    }
    return call.finish(SQL_SUCCESS);
}

SQLRETURN BaseStatement::describeParam(SQLUSMALLINT parameter, SQLSMALLINT* sqlType, SQLULEN* size, SQLSMALLINT* digits,
                                       SQLSMALLINT* nullable) {
    BaseStatementCall call(*this, ApiDescribeParam);
    if (!call.ok()) {
        return call.finish(SQL_ERROR);
    }
    // A statement that is merely allocated has no text whose markers could be described, so the
    // call is out of sequence.
    if (state == BaseStmtState::Allocated) {
        postSqlStateError(ZuSqlStateIndex::SHY010);
        return call.finish(SQL_ERROR);
    }
    std::uint32_t most = paramRecordCount() + ((flagsB & HiddenFirstMarker) ? 1u : 0u);
    if (parameter == 0 || parameter > most) {
        postSqlStateError(ZuSqlStateIndex::S07009);
        return call.finish(SQL_ERROR);
    }
    if (parseParamDescriptions() == 0) {
        // Calls out to the driver under the statement's lock.
        if (describeParameter(parameter, sqlType, size, digits, nullable)) {
            // describeParameter can fail without posting anything, for example for a record
            // without a type. The generic state is added only then, so that a more precise error
            // from an override stays the one reported.
            if (!errorList.hasErrors()) {
                postSqlStateError(ZuSqlStateIndex::S07009);
            }
            return call.finish(SQL_ERROR);
        }
        return call.finish(SQL_SUCCESS);
    }
    // Descriptions parsed from the procedure catalog are not part of this build.
    postSqlStateError(ZuSqlStateIndex::SHYC00);
    return call.finish(SQL_ERROR);
}

// Default description, read from secondIPD and not from the ipd that bindParameter fills, so it
// does not echo the application's own binding. It returns 1 without an error when the record is
// absent or has no type.
int BaseStatement::describeParameter(SQLUSMALLINT parameter, SQLSMALLINT* sqlType, SQLULEN* size, SQLSMALLINT* digits,
                                     SQLSMALLINT* nullable) {
    std::uint32_t index = (flagsB & HiddenFirstMarker) ? parameter : parameter - 1u;
    BaseRecord* record = secondIPD ? secondIPD->record(index + 1) : nullptr;
    if (!record || !record->hasType()) {
        return 1;
    }
    if (sqlType) {
        *sqlType = record->conciseType;
    }
    // Types sent in pieces report their length, since precision is only 16 bits wide. The others
    // report their precision as the size.
    if (size) {
        *size = SQLULEN(isPiecewiseSqlType(record->conciseType) ? record->length : record->precision);
    }
    if (digits) {
        *digits = record->scale;
    }
    if (nullable) {
        *nullable = record->nullable;
    }
    return 0;
}

// ---------------------------------------------------------------- data at execution

SQLRETURN BaseStatement::paramData(SQLPOINTER* value) {
    BaseStatementCall call(*this, ApiParamData);
    if (!call.ok()) {
        return call.finish(SQL_ERROR);
    }
    // A resumed call goes on with the execution that was pending (0); the positioned row
    // loop (1) has no resumption here.
    bool resumed = (flagsB & Reentry) != 0;
    if (resumed && popResumePoint() != 0) {
        postSqlStateError(ZuSqlStateIndex::SHY010);
        return call.finish(SQL_ERROR);
    }
    // A call in state NeedData fails here: once a value has been asked for, putData must run
    // before paramData may be called again.
    if (!resumed && state != BaseStmtState::Executing && state != BaseStmtState::PutData) {
        postSqlStateError(ZuSqlStateIndex::SHY010);
        return call.finish(SQL_ERROR);
    }
    std::int32_t row = std::int32_t(currentSet);
    // The error list holds the address of a local variable. The guard below clears it on each way
    // out, since the list would otherwise keep pointing into a stack frame that has ended.
    errorList.currentRow = &row;
    struct Unlink {
        BaseErrorList& list;
        ~Unlink() { list.currentRow = nullptr; }
    } unlink{errorList};
    // The pending parameter is a marker number; records and messages use the application's.
    std::uint16_t parameter = std::uint16_t(pendingParameter - ((flagsB & HiddenFirstMarker) ? 1 : 0));
    if (resumed || state == BaseStmtState::PutData) {
        BaseIPDRecord* record = paramRecord(parameter);
        ParamValue v;
        if (!record || parameterValueAt(parameter, currentSet, &v)) {
            return call.finish(SQL_ERROR);
        }
        bool streamed = isLongSqlType(record->conciseType) && (connection->driverCapabilities & StreamsLongValues);
        // Only piecewise values remain to be finished here, as putData has already sent the others
        // whole. A streamed value needs just its end mark, while a collected one is sent from the
        // record's buffer. On a resumed call this step was already done and must not be repeated.
        if (!resumed && isPieceCType(v.cType)) {
            int failed = streamed
                             ? sendParamData(parameter, nullptr, 0, PieceEnd)
                             : sendParamData(parameter, record->convertedValue, record->convertedLength, PieceWhole);
            if (failed) {
                appendMessageToCurrentError(MsgDataAtExecution);
                if (ZuError* e = currentError()) {
                    e->addNumberParam(parameter);
                }
                return call.finish(SQL_ERROR);
            }
        }
        if (!resumed && !(connection->workarounds & NoParameterTypeCheck) &&
            ((flagsA & TextPrepared) || !record->words[0])) {
            record->words[0] = std::uint16_t(record->effectiveParamType);
            record->words[1] = std::uint16_t(record->conciseType);
            record->words[2] = std::uint16_t(record->precision);
            record->words[3] = std::uint16_t(record->scale);
        }
        std::uint16_t needData = 0;
        // This is the marker number, with the hidden marker counted, unlike the local parameter.
        // It tells executeWorker which value has just been completed.
        std::uint16_t done = pendingParameter;
        // The value is complete: the execution goes on, and stops again for the next value
        // it needs.
        flagsB &= ~std::uint32_t(DataAtExecution);
        if (executeWorker(done, &needData, nullptr)) {
            return call.finish(SQL_ERROR);
        }
        // The execution is still running asynchronously. The 0 pushed here is the value that the
        // test at the top of this method expects when the application calls again.
        if (flagsB & Reentry) {
            return call.finish(pushResumePoint(0) ? SQL_ERROR : SQL_STILL_EXECUTING);
        }
        if (!needData) {
            if (fillOutputParameters()) {
                return call.finish(SQL_ERROR);
            }
            return call.finish(SQL_SUCCESS);
        }
    }
    // The next parameter that waits for its data.
    parameter = std::uint16_t(pendingParameter - ((flagsB & HiddenFirstMarker) ? 1 : 0));
    ParamValue v;
    BaseIPDRecord* record = paramRecord(parameter);
    if (!record || parameterValueAt(parameter, currentSet, &v)) {
        return call.finish(SQL_ERROR);
    }
    // putData appends behind the data the record already holds, so the buffer of an earlier value
    // has to go before the first piece of the new one arrives.
    record->freeConvertedValue();
    if (value) {
        *value = v.data;
    }
    // From this state putData is the call that follows, and it treats its data as the first piece.
    setState(BaseStmtState::NeedData);
    return call.finish(SQL_NEED_DATA);
}

// Takes one piece or one whole value for the pending parameter. Character and binary data may come
// in several calls and are either streamed to the driver or collected in convertedValue;
// everything else goes to the driver in a single call.
SQLRETURN BaseStatement::putData(SQLPOINTER data, SQLLEN length) {
    BaseStatementCall call(*this, ApiPutData);
    if (!call.ok()) {
        return call.finish(SQL_ERROR);
    }
    if (state != BaseStmtState::NeedData && state != BaseStmtState::PutData) {
        postSqlStateError(ZuSqlStateIndex::SHY010);
        return call.finish(SQL_ERROR);
    }
    std::int32_t row = std::int32_t(currentSet);
    errorList.currentRow = &row;
    struct Unlink {
        BaseErrorList& list;
        ~Unlink() { list.currentRow = nullptr; }
    } unlink{errorList};
    std::uint16_t parameter = std::uint16_t(pendingParameter - ((flagsB & HiddenFirstMarker) ? 1 : 0));
    BaseIPDRecord* record = paramRecord(parameter);
    ParamValue v;
    if (!record || parameterValueAt(parameter, currentSet, &v)) {
        return call.finish(SQL_ERROR);
    }
    // The state tells a first piece from a later one: the first successful putData sets PutData,
    // and paramData returns it to NeedData for the next value.
    bool more = state == BaseStmtState::PutData;
    // NULL is a complete value, so it can neither follow a piece nor be followed by one.
    if (more && (record->convertedLength == SQL_NULL_DATA || length == SQL_NULL_DATA)) {
        postSqlStateError(ZuSqlStateIndex::SHY020);
        return call.finish(SQL_ERROR);
    }
    bool pieces = isPieceCType(v.cType);
    // The length matters only for piecewise types. Of the negative ones, SQL_NULL_DATA passes and
    // SQL_NTS is replaced by the measured length in bytes; any other is an error.
    if (pieces && length < 0 && length != SQL_NULL_DATA) {
        if (length != SQL_NTS) {
            postParamError(ZuSqlStateIndex::SHY090, MsgParameterLength, parameter);
            return call.finish(SQL_ERROR);
        }
        // Wide text ends at its first zero unit, not at its first zero byte.
        length = measureTerminated(v.cType, data, -1);
    }
    if (!pieces) {
        if (more) {
            postSqlStateError(ZuSqlStateIndex::SHY019);
            return call.finish(SQL_ERROR);
        }
        if (sendParamData(parameter, data, length, PieceWhole)) {
            appendMessageToCurrentError(MsgDataAtExecution);
            if (ZuError* e = currentError()) {
                e->addNumberParam(parameter);
            }
            return call.finish(SQL_ERROR);
        }
        record->convertedLength = length;
        setState(BaseStmtState::PutData);
        return call.finish(SQL_SUCCESS);
    }
    SQLSMALLINT type = record->conciseType;
    // This default holds for SQL types without a case below, such as a number or a date sent as
    // text. It bounds the text in bytes.
    SQLLEN limit = 4096;
    bool asText = v.cType == SQL_C_CHAR || v.cType == SQL_C_WCHAR;
    switch (type) {
    case SQL_WLONGVARCHAR:
    case SQL_LONGVARCHAR:
        limit = record->longDataLimit;
        break;
    case SQL_WVARCHAR:
    case SQL_WCHAR:
    case SQL_CHAR:
    case SQL_VARCHAR:
        limit = record->length;
        // Wide text is counted in bytes here: a column of n characters holds 2n of them.
        if (v.cType == SQL_C_WCHAR) {
            limit *= 2;
        }
        break;
    // Character data for a binary column is hexadecimal text with two digits to a byte, so a
    // 10-byte column takes 20 characters of SQL_C_CHAR data.
    case SQL_LONGVARBINARY:
        limit = record->longDataLimit * (asText ? 2 : 1);
        break;
    case SQL_VARBINARY:
    case SQL_BINARY:
        limit = record->length * (asText ? 2 : 1);
        break;
    default:
        break;
    }
    // A negative convertedLength marks NULL and is no byte count, so it counts as nothing
    // received.
    SQLLEN have = record->convertedLength > 0 ? record->convertedLength : 0;
    SQLLEN piece = length == SQL_NULL_DATA ? 0 : length;
    if (length != SQL_NULL_DATA && have + piece > limit) {
        // ODBC 3 applications get an error and the piece is dropped. ODBC 2 applications get a
        // warning and the part that fits: with a limit of 10 and 8 bytes already there, a piece of
        // 5 is cut to 2. The WORKAROUNDS2 bit gives them the error as well.
        if (!odbc2Of(connection) || (connection->workarounds2 & OverlongPieceFails)) {
            postSqlStateError(ZuSqlStateIndex::S22001);
            return call.finish(SQL_ERROR);
        }
        postSqlStateWarning(ZuSqlStateIndex::S01004);
        piece = limit - have;
    }
    bool streamed = isLongSqlType(type) && (connection->driverCapabilities & StreamsLongValues);
    if (streamed && length != SQL_NULL_DATA) {
        if (sendParamData(parameter, data, piece, more ? PieceNext : PieceFirst)) {
            appendMessageToCurrentError(MsgDataAtExecution);
            if (ZuError* e = currentError()) {
                e->addNumberParam(parameter);
            }
            return call.finish(SQL_ERROR);
        }
    } else if (piece > 0) {
        // The result goes into a separate pointer first, so that a failed allocation does not
        // overwrite convertedValue while the record still owns the earlier pieces.
        auto* grown = static_cast<unsigned char*>(zuRealloc(record->convertedValue, std::size_t(have + piece)));
        if (!grown) {
            return call.finish(SQL_ERROR);
        }
        std::memcpy(grown + have, data, std::size_t(piece));
        record->convertedValue = grown;
    }
    // Streamed bytes are counted too although they are not kept, so the limit applies to the sum
    // of all pieces. A first piece of length 0 leaves 0 here, which is an empty value and not
    // NULL.
    record->convertedLength = length == SQL_NULL_DATA ? SQLLEN(SQL_NULL_DATA) : have + piece;
    setState(BaseStmtState::PutData);
    return call.finish(SQL_SUCCESS);
}

// ---------------------------------------------------------------- literals

const char16_t* BaseStatement::nullLiteral() { return u"NULL"; }

// Writes a character value as a quoted literal. The length is in bytes and is halved for the view,
// so 6 bytes are 3 units, and a null text gives an empty literal. The parameter number is not used
// here.
int BaseStatement::appendParamText(std::uint16_t, const char16_t* text, SQLLEN length) {
    if (length == SQL_NULL_DATA) {
        return paramText.appendText(nullLiteral()) ? 1 : 0;
    }
    // The connection's first quote character wins, and a zero there means none is set, which
    // selects the single quote.
    char16_t quote = connection->escapeOptions.quoteChars[0] ? connection->escapeOptions.quoteChars[0] : u'\'';
    ZuSubStringW view(text ? text : u"", text ? std::uint32_t(length / 2) : 0);
    return paramText.appendQuoted(view, quote) ? 1 : 0;
}

namespace {

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// An optional sign, digits with at most one point (at least one digit), and an optional
// exponent.
bool isCanonicalNumber(const char16_t* t, std::uint32_t n) {
    std::uint32_t i = 0;
    if (i < n && (t[i] == u'-' || t[i] == u'+')) {
        ++i;
    }
    std::uint32_t digits = 0;
    bool point = false;
    for (; i < n; ++i) {
        if (isDigit(t[i])) {
            ++digits;
        } else if (t[i] == u'.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (!digits) {
        return false;
    }
    if (i < n && (t[i] == u'E' || t[i] == u'e')) {
        ++i;
        if (i < n && (t[i] == u'-' || t[i] == u'+')) {
            ++i;
        }
        std::uint32_t exponent = 0;
        for (; i < n && isDigit(t[i]); ++i) {
            ++exponent;
        }
        if (!exponent) {
            return false;
        }
    }
    // Both loops stop at the first character that does not fit. Only reaching the end proves that
    // nothing follows the number.
    return i == n;
}

// Dates, times and timestamps are digits with their separators; binary values hex digits;
// bits one digit.
bool isCanonicalOf(SQLSMALLINT type, const char16_t* t, std::uint32_t n) {
    for (std::uint32_t i = 0; i < n; ++i) {
        char16_t c = t[i];
        bool ok = false;
        switch (type) {
        case SQL_BIT:
            // The length test sits inside the character test, so a bit of "01" already fails at
            // its first character.
            ok = (c == u'0' || c == u'1') && n == 1;
            break;
        case SQL_BINARY:
        case SQL_VARBINARY:
        case SQL_LONGVARBINARY:
            ok = isDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
            break;
        default:
            ok = isDigit(c) || c == u'-' || c == u':' || c == u' ' || c == u'.';
            break;
        }
        if (!ok) {
            return false;
        }
    }
    // An empty text never enters the loop. It is a valid value for the binary types, whose length
    // can be zero, but not for a bit, a date or a time.
    return n > 0 || type == SQL_BINARY || type == SQL_VARBINARY || type == SQL_LONGVARBINARY;
}

} // namespace

// Writes a value given as UTF-16 text in the literal form of its SQL type: quoted for characters,
// bare for numbers, and through the connection's escape translation for bits, binary data and
// dates. The length is in bytes, and a non-zero result means failure.
int BaseStatement::appendParamValueText(SQLSMALLINT sqlType, const char16_t* text, SQLLEN length) {
    if (length == SQL_NULL_DATA) {
        return paramText.appendText(nullLiteral()) ? 1 : 0;
    }
    std::uint32_t n = text ? std::uint32_t(length / 2) : 0;
    const char16_t* t = text ? text : u"";
    switch (sqlType) {
    case SQL_WLONGVARCHAR:
    case SQL_WVARCHAR:
    case SQL_WCHAR:
    case SQL_LONGVARCHAR:
    case SQL_CHAR:
    case SQL_VARCHAR:
        return appendParamText(0, t, length);
    case BaseSqlLongChar1:
    case BaseSqlLongChar2:
    case BaseSqlLongChar3:
        return appendParamText(0, t, length);
    case SQL_TINYINT:
    case SQL_BIGINT:
    case SQL_NUMERIC:
    case SQL_DECIMAL:
    case SQL_INTEGER:
    case SQL_SMALLINT:
    case SQL_FLOAT:
    case SQL_REAL:
    case SQL_DOUBLE: {
        // Numbers go in unquoted: anything but a number would become SQL of its own.
        if (!isCanonicalNumber(t, n)) {
            postSqlStateError(ZuSqlStateIndex::S22018);
            return 1;
        }
        // The spaces keep the number apart from its neighbours: a minus in the statement followed
        // directly by -1 would read as "--", which starts an SQL comment. A leading point gets a
        // zero in front, so ".5" is written as "0.5". The chain stops at the first append that
        // fails.
        if (paramText.appendChar(u' ') || (t[0] == u'.' && paramText.appendChar(u'0')) || paramText.append(t, n)) {
            return 1;
        }
        bool floating = sqlType == SQL_FLOAT || sqlType == SQL_REAL || sqlType == SQL_DOUBLE;
        if (floating && (connection->driverCapabilities & FloatLiteralSuffix)) {
            return paramText.appendText(u"E0 ") ? 1 : 0;
        }
        return paramText.appendChar(u' ') ? 1 : 0;
    }
    case SQL_BIT:
    case SQL_LONGVARBINARY:
    case SQL_VARBINARY:
    case SQL_BINARY:
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
    case SQL_TYPE_TIMESTAMP: {
        // The escape hook wraps the value as it stands: only a canonical value may reach it.
        if (!isCanonicalOf(sqlType, t, n)) {
            // The date and time codes start at 91, while the bit and binary codes are negative, so
            // one comparison picks the state that fits the type.
            postSqlStateError(sqlType >= SQL_TYPE_DATE ? ZuSqlStateIndex::S22007 : ZuSqlStateIndex::S22018);
            return 1;
        }
        // Remembers where the value begins. The writer later keeps the text before this point, so
        // only the n characters just appended are open to translation.
        std::uint32_t start = paramText.length;
        if (paramText.append(t, n)) {
            return 1;
        }
        BaseEscapeKind kind = BaseEscapeKind::Timestamp;
        switch (sqlType) {
        case SQL_BIT:
            kind = BaseEscapeKind::L;
            break;
        case SQL_TYPE_DATE:
            kind = BaseEscapeKind::Date;
            break;
        case SQL_TYPE_TIME:
            kind = BaseEscapeKind::Time;
            break;
        case SQL_TYPE_TIMESTAMP:
            break;
        default:
            kind = BaseEscapeKind::Binary;
            break;
        }
        BaseEscapeClause clause{kind, 0};
        ZuReplaceStringW writer(paramText);
        writer.keepChars(start);
        // Calls out to the driver under the statement's lock.
        int rc = connection->translateDriverEscapeW(writer, n, clause);
        // The commit comes before the result is looked at, so it also runs when the translation
        // has failed; the caller learns of that from the return value.
        writer.commit();
        return rc ? 1 : 0;
    }
    default:
        return 0;
    }
}

// ---------------------------------------------------------------- hook defaults

int BaseStatement::onBindParameter(SQLUSMALLINT, SQLSMALLINT, SQLSMALLINT, SQLSMALLINT, SQLULEN, SQLSMALLINT, SQLLEN) {
    return 0;
}
int BaseStatement::onParamsetSizeChange(SQLULEN) { return 0; }
