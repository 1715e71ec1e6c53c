// The rows of an execute or batch request: each parameter set's values, converted from the
// application's C types by the framework's converters into the engine's wire encoding,
// chosen by the type the engine described the parameter with. Values that the converter
// would hand over unchanged (a plain integer, timestamp or numeric structure, text already
// in UTF-8) are written directly; the rest, and any that would draw a diagnostic, take it.
#include "sforcestatement.h"

#include "hsqlbytearrayoutputstream.h"
#include "resultmetadata.h"
#include "rowoutputbinary.h"
#include "sforceconnection.h"
#include "sforcediag.h"

#include "basedsc.h"
#include "basetosql.h"
#include "zuerror.h"
#include "zuobject.h"

#include <cstring>

ZU_IDENT("sforceparamenc.cpp", "1.1", "2027-01-24");

namespace {

constexpr std::size_t MinTextBuffer = 1024;
// A decimal's magnitude travels in 16 bytes: up to 38 digits, wherever the point stands.
constexpr int MaxMagnitudeDigits = 38;

// Room for n more bytes at the end of the stream, found without a call while the buffer has
// it; null after recording out of memory.
inline unsigned char* tail(HsqlByteArrayOutputStream& out, std::size_t n) {
    if ((!out.data || out.capacity - out.count < n) && out.ensureRoom(n)) {
        return nullptr;
    }
    return out.data + out.count;
}

inline unsigned char* put32(unsigned char* p, std::uint32_t v) {
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
    return p + 4;
}

// A byte array as the request lays it out: its length, then its bytes.
int putByteArray(HsqlByteArrayOutputStream& out, const void* bytes, std::uint32_t n) {
    unsigned char* p = tail(out, std::size_t(n) + 4);
    if (!p) {
        return 1;
    }
    p = put32(p, n);
    if (n) {
        std::memcpy(p, bytes, n);
    }
    out.count += n + 4;
    return 0;
}

// A buffer on the stack for the common sizes, on the heap beyond them.
class ScratchBuffer {
public:
    explicit ScratchBuffer(std::size_t n) : size(n) {
        if (n > sizeof local) {
            heap = static_cast<unsigned char*>(zuMalloc(n));
            if (!heap) {
                recordOutOfMemory();
            }
        }
    }
    ~ScratchBuffer() { zuFree(heap); }
    ScratchBuffer(const ScratchBuffer&) = delete;
    ScratchBuffer& operator=(const ScratchBuffer&) = delete;
    unsigned char* data() { return size > sizeof local ? heap : local; }
    std::size_t size;

private:
    unsigned char local[MinTextBuffer];
    unsigned char* heap = nullptr;
};

struct Input {
    SQLSMALLINT cType;
    const void* data;
    std::size_t length;
};

int convert(const BaseCvtContext& context, const Input& in, SQLSMALLINT sqlType, ValueClass valueClass, void* buffer,
            std::size_t capacity, std::size_t* length, SQLLEN precision = 0, SQLSMALLINT scale = 0) {
    BaseParamSource source;
    source.cType = in.cType;
    source.data = in.data;
    source.length = in.length;
    BaseParamTarget target;
    target.sqlType = sqlType;
    target.lengthOrPrecision = precision;
    target.scale = scale;
    target.valueClass = valueClass;
    target.encoding = BaseEncodingUtf8;
    target.buffer = buffer;
    target.length = length;
    target.capacity = capacity;
    return convertCToValue(context, source, target);
}

std::size_t utf8Characters(const unsigned char* text, std::size_t n) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < n; ++i) {
        count += (text[i] & 0xC0) != 0x80 ? 1 : 0;
    }
    return count;
}

// Bytes of the first `characters` whole characters.
std::size_t utf8Prefix(const unsigned char* text, std::size_t n, std::size_t characters) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if ((text[i] & 0xC0) != 0x80) {
            if (seen == characters) {
                return i;
            }
            ++seen;
        }
    }
    return n;
}

// Text of more characters than the parameter's length: 22001, or under ODBC 2 cut with
// 01004. 0, or 1 after posting the error.
int cutToLength(const BaseCvtContext& context, const unsigned char* text, std::size_t* n, std::size_t limit) {
    std::size_t characters = utf8Characters(text, *n);
    if (characters > limit) {
        if (!context.odbc2) {
            postSqlStateError(ZuSqlStateIndex::S22001);
            return 1;
        }
        postSqlStateWarning(ZuSqlStateIndex::S01004);
        *n = utf8Prefix(text, *n, limit);
    }
    return 0;
}

int writeCharacter(HsqlByteArrayOutputStream& out, const BaseCvtContext& context, const Input& in,
                   const BaseIPDRecord& record, std::uint32_t declaredSize) {
    bool wideUtf16 = in.cType == SQL_C_WCHAR && context.wideCodePage == BaseEncodingUtf16LE;
    if (in.cType == SQL_C_BINARY || (in.cType == SQL_C_WCHAR && !wideUtf16)) {
        return RowOutputBinary::writeByteArray(out, in.data, std::uint32_t(in.length));
    }
    SQLLEN limit = record.length;
    if (in.cType == SQL_C_CHAR && context.appCodePage == BaseEncodingUtf8) {
        // Text already in the engine's encoding travels as the application wrote it.
        const auto* text = static_cast<const unsigned char*>(in.data);
        std::size_t n = text ? in.length : 0;
        if (limit > 0 && n > std::size_t(limit) && cutToLength(context, text, &n, std::size_t(limit))) {
            return 1;
        }
        return putByteArray(out, text, std::uint32_t(n));
    }
    std::size_t room;
    if (in.cType == SQL_C_CHAR || wideUtf16) {
        std::size_t characters = wideUtf16 ? in.length / 2 : in.length;
        room = characters * 3 > MinTextBuffer ? characters * 3 : MinTextBuffer;
    } else {
        room = declaredSize >= 1 && declaredSize <= MinTextBuffer ? declaredSize : MinTextBuffer;
        if (record.length > 0 && std::size_t(record.length) < room) {
            room = std::size_t(record.length);
        }
    }
    ScratchBuffer buffer(room);
    if (!buffer.data()) {
        return 1;
    }
    std::size_t n = 0;
    if (convert(context, in, SQL_VARCHAR, ValueClass::Text, buffer.data(), room, &n)) {
        return 1;
    }
    if (limit > 0 && n > std::size_t(limit) && cutToLength(context, buffer.data(), &n, std::size_t(limit))) {
        return 1;
    }
    return RowOutputBinary::writeByteArray(out, buffer.data(), std::uint32_t(n));
}

int writeBinary(HsqlByteArrayOutputStream& out, const BaseCvtContext& context, const Input& in) {
    if (in.cType == SQL_C_BINARY) {
        return RowOutputBinary::writeByteArray(out, in.data, std::uint32_t(in.length));
    }
    std::size_t room = MinTextBuffer;
    if (in.cType == SQL_C_CHAR || in.cType == SQL_C_WCHAR) {
        // Two bytes a digit only in UTF-16; wide text in UTF-8 has one.
        bool wideUtf16 = in.cType == SQL_C_WCHAR && context.wideCodePage == BaseEncodingUtf16LE;
        std::size_t digits = wideUtf16 ? in.length / 2 : in.length;
        if ((digits + 1) / 2 > room) {
            room = (digits + 1) / 2;
        }
    }
    ScratchBuffer buffer(room);
    if (!buffer.data()) {
        return 1;
    }
    std::size_t n = 0;
    if (convert(context, in, SQL_VARBINARY, ValueClass::Binary, buffer.data(), room, &n)) {
        return 1;
    }
    return RowOutputBinary::writeByteArray(out, buffer.data(), std::uint32_t(n));
}

// The decimal form of the framework as a numeric structure; 1 after posting 22003.
int digitsToNumeric(const DecimalDigitsValue& value, SQL_NUMERIC_STRUCT& numeric, std::int32_t* scale) {
    std::int32_t digits = value.digitCount;
    std::int32_t fraction = digits - value.integerDigits;
    // Zeros the digits leave out before the point become part of the magnitude.
    std::int32_t padding = fraction < 0 ? -fraction : 0;
    if (digits + padding > MaxMagnitudeDigits) {
        postSqlStateError(ZuSqlStateIndex::S22003);
        return 1;
    }
    unsigned __int128 magnitude = 0;
    for (std::int32_t i = 0; i < digits; ++i) {
        magnitude = magnitude * 10 + unsigned(value.digits()[i] - '0');
    }
    for (std::int32_t i = 0; i < padding; ++i) {
        magnitude *= 10;
    }
    std::memset(&numeric, 0, sizeof numeric);
    numeric.sign = value.negative ? 0 : 1;
    for (int i = 0; i < 16; ++i) {
        numeric.val[i] = static_cast<SQLCHAR>(magnitude >> (8 * i));
    }
    *scale = fraction < 0 ? 0 : fraction;
    return 0;
}

int writeDecimal(HsqlByteArrayOutputStream& out, const BaseCvtContext& context, const Input& in,
                 const BaseAXDRecord* application, const ResultMetaData& parameters, std::uint32_t i) {
    SQL_NUMERIC_STRUCT numeric;
    std::int32_t scale = 0;
    if (in.cType == SQL_C_NUMERIC) {
        std::memcpy(&numeric, in.data, sizeof numeric);
        scale = application ? application->scale : 0;
    } else {
        DecimalDigitsScratch scratch;
        std::size_t n = 0;
        if (convert(context, in, parameters.types[i], ValueClass::DecimalDigits, scratch.bytes, sizeof scratch.bytes,
                    &n, SQLLEN(parameters.columnSizes[i]), SQLSMALLINT(parameters.scales[i]))) {
            return 1;
        }
        if (digitsToNumeric(scratch.value(), numeric, &scale)) {
            return 1;
        }
    }
    unsigned char bytes[17];
    std::uint32_t count = 0;
    if (numericToUnscaledBytes(numeric, bytes, &count)) {
        return 1;
    }
    unsigned char* p = tail(out, std::size_t(count) + 8);
    if (!p) {
        return 1;
    }
    p = put32(p, count);
    std::memcpy(p, bytes, count);
    put32(p + count, std::uint32_t(scale));
    out.count += count + 8;
    return 0;
}

} // namespace

int numericToUnscaledBytes(const SQL_NUMERIC_STRUCT& numeric, unsigned char out[17], std::uint32_t* count) {
    int top = 15;
    while (top > 0 && numeric.val[top] == 0) {
        --top;
    }
    if (numeric.sign != 0 || (top == 0 && numeric.val[0] == 0)) {
        // Not negative: the magnitude's bytes turned around, after a zero byte where the
        // top bit would read as a sign.
        std::uint32_t n = 0;
        if (numeric.val[top] & 0x80) {
            out[n++] = 0;
        }
        for (int i = top; i >= 0; --i) {
            out[n++] = numeric.val[i];
        }
        *count = n;
        return 0;
    }
    unsigned __int128 magnitude = 0;
    for (int i = 15; i >= 0; --i) {
        magnitude = (magnitude << 8) | numeric.val[i];
    }
    constexpr unsigned __int128 SignBit = static_cast<unsigned __int128>(1) << 127;
    bool negative = numeric.sign == 0 && magnitude != 0;
    if (negative && magnitude > SignBit) {
        postSqlStateError(ZuSqlStateIndex::S22003);
        return 1;
    }
    unsigned __int128 value = negative ? ~magnitude + 1 : magnitude;
    unsigned char full[16];
    for (int i = 0; i < 16; ++i) {
        full[i] = static_cast<unsigned char>(value >> (8 * (15 - i)));
    }
    int first = 0;
    if (negative) {
        while (first < 15 && full[first] == 0xFF && (full[first + 1] & 0x80)) {
            ++first;
        }
        *count = std::uint32_t(16 - first);
        std::memcpy(out, full + first, *count);
        return 0;
    }
    while (first < 15 && full[first] == 0) {
        ++first;
    }
    std::uint32_t n = 0;
    if (full[first] & 0x80) {
        out[n++] = 0;
    }
    std::memcpy(out + n, full + first, std::size_t(16 - first));
    *count = n + std::uint32_t(16 - first);
    return 0;
}

namespace {

// What stays the same from set to set of one execution, settled once per parameter: its
// descriptions, where the execute loop left its values, and the C type they are read with.
struct ParameterPlan {
    BaseIPDRecord* record = nullptr;
    const SforceParamValues* values = nullptr;
    const BaseAXDRecord* application = nullptr;
    SQLSMALLINT cType = SQL_C_DEFAULT;
};

// The plans of every parameter: on the stack for the common counts, on the heap beyond.
class ParameterPlans {
public:
    explicit ParameterPlans(std::uint32_t n) : count(n) {
        if (n > LocalCount) {
            heap = static_cast<ParameterPlan*>(zuMalloc(sizeof(ParameterPlan) * n));
            if (!heap) {
                recordOutOfMemory();
                return;
            }
            for (std::uint32_t i = 0; i < n; ++i) {
                new (heap + i) ParameterPlan();
            }
        }
    }
    ~ParameterPlans() { zuFree(heap); }
    ParameterPlans(const ParameterPlans&) = delete;
    ParameterPlans& operator=(const ParameterPlans&) = delete;
    ParameterPlan* data() { return count > LocalCount ? heap : local; }

private:
    static constexpr std::uint32_t LocalCount = 32;
    std::uint32_t count;
    ParameterPlan local[LocalCount];
    ParameterPlan* heap = nullptr;
};

void planParameters(SforceStatement& statement, const ResultMetaData& parameters, ParameterPlan* plans) {
    for (std::uint32_t i = 0; i < parameters.columnCount; ++i) {
        auto parameter = static_cast<std::uint16_t>(i + 1);
        ParameterPlan& plan = plans[i];
        plan.record = statement.paramRecord(parameter);
        if (!plan.record) {
            continue;
        }
        plan.values = statement.parameterValues(parameter);
        plan.cType = plan.record->valueCType();
        plan.application =
            statement.currentAPD ? static_cast<const BaseAXDRecord*>(statement.currentAPD->record(parameter)) : nullptr;
    }
}

// A timestamp every reading of the converter takes as it is: a plain date of years 1 to
// 9999 and a time before midnight without a leap second. Anything else goes the long way,
// which gives it its diagnostics.
bool plainTimestamp(const SQL_TIMESTAMP_STRUCT& t) {
    static constexpr unsigned char monthDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (t.year < 1 || t.year > 9999 || t.month < 1 || t.month > 12 || t.day < 1 || t.day > monthDays[t.month - 1] ||
        t.hour > 23 || t.minute > 59 || t.second > 59 || t.fraction > 999999999u) {
        return false;
    }
    if (t.month == 2 && t.day == 29) {
        bool leap = (t.year % 4 == 0 && t.year % 100 != 0) || t.year % 400 == 0;
        return leap;
    }
    return true;
}

// The fraction with the digits past the first `digits` dropped; nine or more keep it all.
std::uint32_t fractionToDigits(std::uint32_t fraction, std::uint32_t digits) {
    static constexpr std::uint32_t step[9] = {1000000000u, 100000000u, 10000000u, 1000000u, 100000u,
                                              10000u,      1000u,      100u,      10u};
    return digits >= 9 ? fraction : fraction - fraction % step[digits];
}

// One parameter set: every parameter's presence byte and value. column names the
// parameter that the diagnostics of a failing value belong to.
int writeSet(HsqlByteArrayOutputStream& out, const BaseCvtContext& context, const ParameterPlan* plans,
             std::uint32_t set, const ResultMetaData& parameters, std::int16_t& column) {
    for (std::uint32_t i = 0; i < parameters.columnCount; ++i) {
        column = std::int16_t(i + 1);
        const ParameterPlan& plan = plans[i];
        if (!plan.record) {
            postSqlStateError(ZuSqlStateIndex::S07002);
            return 1;
        }
        const SforceParamValues* values = plan.values;
        const SforceParamValues::Value* value = values && set < values->capacity ? &values->values[set] : nullptr;
        // A set the execute loop handed nothing for (an output parameter) travels as NULL.
        if (!value || value->length == SQL_NULL_DATA || (!value->data && value->length != 0)) {
            unsigned char* p = tail(out, 1);
            if (!p) {
                return 1;
            }
            *p = 0;
            ++out.count;
            continue;
        }
        unsigned char* present = tail(out, 1);
        if (!present) {
            return 1;
        }
        *present = 1;
        ++out.count;
        Input in{plan.cType, value->data, 0};
        if (value->length == SQL_NTS) {
            // Only text ends at a terminator; a number or a structure has the size of its type,
            // which the conversion knows without a length.
            if (!in.data) {
                in.length = 0;
            } else if (in.cType == SQL_C_WCHAR && context.wideCodePage == BaseEncodingUtf16LE) {
                in.length = strLenW(static_cast<const char16_t*>(in.data)) * 2;
            } else if (in.cType == SQL_C_CHAR || in.cType == SQL_C_WCHAR || in.cType == SQL_C_BINARY) {
                in.length = std::strlen(static_cast<const char*>(in.data));
            } else {
                in.length = 0;
            }
        } else {
            in.length = value->length > 0 ? std::size_t(value->length) : 0;
        }
        int rc = 0;
        switch (parameters.types[i]) {
        case SQL_BIT:
        case 16: {
            std::int32_t v = 0;
            std::size_t n = 0;
            rc = convert(context, in, SQL_INTEGER, ValueClass::Integer, &v, sizeof v, &n) ||
                 out.writeByte(v != 0 ? 1 : 0);
            break;
        }
        case SQL_TINYINT:
        case SQL_SMALLINT: {
            std::int16_t v = 0;
            std::size_t n = 0;
            rc = convert(context, in, SQL_SMALLINT, ValueClass::SmallInt, &v, sizeof v, &n) ||
                 out.writeShort(std::uint16_t(v));
            break;
        }
        case SQL_INTEGER: {
            std::int32_t v = 0;
            std::size_t n = 0;
            if ((in.cType == SQL_C_SLONG || in.cType == SQL_C_LONG) && in.data) {
                // The application's own integer is the value: nothing to range or parse.
                std::memcpy(&v, in.data, sizeof v);
            } else if (convert(context, in, SQL_INTEGER, ValueClass::Integer, &v, sizeof v, &n)) {
                return 1;
            }
            unsigned char* p = tail(out, 4);
            if (!p) {
                return 1;
            }
            put32(p, std::uint32_t(v));
            out.count += 4;
            break;
        }
        case SQL_BIGINT: {
            std::int64_t v = 0;
            std::size_t n = 0;
            if (in.cType == SQL_C_SBIGINT && in.data) {
                std::memcpy(&v, in.data, sizeof v);
            } else if (convert(context, in, SQL_BIGINT, ValueClass::BigInt, &v, sizeof v, &n)) {
                return 1;
            }
            rc = out.writeLong(std::uint64_t(v));
            break;
        }
        case SQL_FLOAT:
        case SQL_REAL:
        case SQL_DOUBLE: {
            double v = 0;
            std::size_t n = 0;
            rc = convert(context, in, SQL_DOUBLE, ValueClass::Double, &v, sizeof v, &n) || out.writeDouble(v);
            break;
        }
        case SQL_NUMERIC:
        case SQL_DECIMAL:
            rc = writeDecimal(out, context, in, plan.application, parameters, i);
            break;
        case SQL_LONGVARBINARY:
        case SQL_VARBINARY:
        case SQL_BINARY:
            rc = writeBinary(out, context, in);
            break;
        case SQL_TYPE_DATE: {
            SQL_DATE_STRUCT v{};
            std::size_t n = 0;
            rc = convert(context, in, SQL_TYPE_DATE, ValueClass::Date, &v, sizeof v, &n) ||
                 RowOutputBinary::writeDate(out, v.year, v.month, v.day);
            break;
        }
        case SQL_TYPE_TIME: {
            SQL_TIME_STRUCT v{};
            std::size_t n = 0;
            rc = convert(context, in, SQL_TYPE_TIME, ValueClass::Time, &v, sizeof v, &n) ||
                 RowOutputBinary::writeTime(out, v.hour, v.minute, v.second);
            break;
        }
        case SQL_TYPE_TIMESTAMP: {
            SQL_TIMESTAMP_STRUCT v{};
            std::size_t n = 0;
            bool plain = false;
            if (in.cType == SQL_C_TYPE_TIMESTAMP && in.data) {
                std::memcpy(&v, in.data, sizeof v);
                plain = plainTimestamp(v);
            }
            if (!plain && convert(context, in, SQL_TYPE_TIMESTAMP, ValueClass::Timestamp, &v, sizeof v, &n, 9, 9)) {
                return 1;
            }
            unsigned char* p = tail(out, 11);
            if (!p) {
                return 1;
            }
            p[0] = static_cast<unsigned char>(v.year / 100);
            p[1] = static_cast<unsigned char>(v.year % 100);
            p[2] = static_cast<unsigned char>(v.month);
            p[3] = static_cast<unsigned char>(v.day);
            p[4] = static_cast<unsigned char>(v.hour);
            p[5] = static_cast<unsigned char>(v.minute);
            p[6] = static_cast<unsigned char>(v.second);
            // The engine takes the digits of the scale it described the parameter with, whatever
            // decimal digits the application bound (pyodbc and others give a guess), and the
            // truncating option none. What that drops is said, and the row is stored without it.
            std::uint32_t fraction = fractionToDigits(v.fraction, out.truncateFractions ? 0 : parameters.scales[i]);
            if (fraction != v.fraction) {
                postSqlStateWarning(ZuSqlStateIndex::S01S07);
            }
            put32(p + 7, fraction);
            out.count += 11;
            break;
        }
        default:
            rc = writeCharacter(out, context, in, *plan.record, parameters.columnSizes[i]);
            break;
        }
        if (rc) {
            return 1;
        }
    }
    return 0;
}

// The diagnostics posted while a set is written name the parameter being written.
struct ColumnScope {
    BaseErrorList& list;
    const std::int16_t* saved;
    ColumnScope(BaseErrorList& list, const std::int16_t* column) : list(list), saved(list.currentColumn) {
        list.currentColumn = column;
    }
    ~ColumnScope() { list.currentColumn = saved; }
    ColumnScope(const ColumnScope&) = delete;
    ColumnScope& operator=(const ColumnScope&) = delete;
};

} // namespace

int SforceParameterRows::writeRows(HsqlByteArrayOutputStream& out, const ResultMetaData& parameters,
                                   std::uint32_t* rows) {
    *rows = 0;
    std::uint32_t sets = statement.parameterSetCount();
    const SQLUSMALLINT* operations = statement.currentAPD ? statement.currentAPD->arrayStatusPtr : nullptr;
    SQLULEN* processed = statement.ipd ? statement.ipd->rowsProcessedPtr : nullptr;
    std::int32_t row = 0;
    const std::int32_t* savedRow = statement.errorList.currentRow;
    statement.errorList.currentRow = &row;
    ParameterPlans plans(parameters.columnCount);
    if (!plans.data()) {
        statement.errorList.currentRow = savedRow;
        return 1;
    }
    planParameters(statement, parameters, plans.data());
    BaseCvtContext context;
    statement.conversionContext(context);
    int rc = 0;
    {
        std::int16_t column = 0;
        ColumnScope scope(statement.errorList, &column);
        for (std::uint32_t set = 0; set < sets; ++set) {
            if (operations && operations[set] == SQL_PARAM_IGNORE) {
                continue;
            }
            row = std::int32_t(set);
            if (writeSet(out, context, plans.data(), set, parameters, column)) {
                if (processed) {
                    *processed = set + 1;
                }
                rc = 1;
                break;
            }
            ++*rows;
        }
    }
    statement.errorList.currentRow = savedRow;
    return rc;
}

int SforceParameterRows::writeParameterValue(HsqlByteArrayOutputStream& out, std::uint32_t set,
                                             const ResultMetaData& parameters) {
    ParameterPlans plans(parameters.columnCount);
    if (!plans.data()) {
        return 1;
    }
    planParameters(statement, parameters, plans.data());
    BaseCvtContext context;
    statement.conversionContext(context);
    std::int16_t column = 0;
    ColumnScope scope(statement.errorList, &column);
    return writeSet(out, context, plans.data(), set, parameters, column);
}
