// Column values into the application's C types: the one converter behind a fetch into
// bound columns, SQLGetData, catalog results and cached static-cursor rows.
//
// A table keyed by (C type group, SQL type group) picks the converter; a pair the permitted
// conversions refuse, or one that has no converter, is 07006 and nothing is written. The
// common pairs (integers, doubles, character data, timestamps, numerics) run on the stack:
// the only block ever allocated is the piece state's converted copy, which a statement keeps
// across rows and columns and which is needed only when a value must be re-encoded and
// handed out in pieces. The one exception is a bound column under SQL_ATTR_MAX_LENGTH whose
// buffer is smaller than the cut of a value that must be re-encoded: the cut is converted
// into a block of the call's own, so that the length reported is the cut's.
//
// Failures post one record into the thread's current error list and return 1 (the buffer
// may hold part of the value); warnings return 0.
#pragma once

#include "basecvt.h"
#include "baseenc.h"
#include "basevalue.h"

#include <sql.h>
#include <sqlext.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

class ZuErrorList;
// How a column's values were settled to go (planColumnConversion): a number of the target's
// own class copied (directClass, directSize bytes), a timestamp copied, or character data
// already in the C type's encoding copied with its terminator; None for the general road.
enum class BaseDirectKind : std::uint8_t { None, Number, Timestamp, Text, WideText };

enum : std::uint16_t { BaseMsgColumnValue = 6072 };

// What the connection and the environment decide for every conversion, in both directions.
struct BaseCvtContext {
    std::int32_t appCodePage = BaseEncodingUtf8; // SQL_C_CHAR and 8001
    std::int32_t wideCodePage = BaseEncodingUtf16LE; // SQL_C_WCHAR and 8002
    ZuConverterPool* pool = nullptr;
    BaseCvtSettings settings; // also carries the leap-second, negative-year and hour-24 capabilities
    bool odbc2 = false; // the environment asked for ODBC 2 behaviour
    bool narrowApplication = false; // SQL_C_DEFAULT of a wide type is SQL_C_CHAR
    bool trimFractionZeros = false; // trailing fraction zeros of decimals and floats as text go
    int usePositiveScale = 1; // 0: SQL_C_NUMERIC keeps a negative scale
    // The driver's conversion capabilities.
    bool longCharacters = false; // -97 to -95 are character data
    bool timeFraction = false; // time parameters carry a fraction (class 25)
    bool blankPadding = false; // character parameters may carry blanks beyond the column size
    bool zeroPadding = false; // binary parameters may carry zero bytes beyond the column size
    // The connection's hook that lets SQL_C_BINARY carry a driver's own type unchanged.
    bool (*acceptsDriverSqlType)(const void* owner, int sqlType) = nullptr;
    const void* hookOwner = nullptr;

    bool acceptsRaw(int sqlType) const { return acceptsDriverSqlType && acceptsDriverSqlType(hookOwner, sqlType); }
    std::uint32_t columnFlags() const { return BaseCvtColumn | (odbc2 ? BaseCvtOdbc2 : BaseCvtOdbc3); }
    std::uint32_t parameterFlags() const { return BaseCvtParameter | (odbc2 ? BaseCvtOdbc2 : BaseCvtOdbc3); }
    // The encoding of a character C type's data.
    std::int32_t encodingOfCType(int cType) const {
        return cType == SQL_C_WCHAR || cType == BaseCTypeWCharNoNul ? wideCodePage : appCodePage;
    }
};

// What the implementation row descriptor says of a column.
struct BaseColumnInfo {
    SQLSMALLINT sqlType = SQL_VARCHAR;
    // The length for character and binary types, the precision for the others.
    SQLLEN lengthOrPrecision = 0;
    SQLSMALLINT scale = 0;
    bool isUnsigned = false;
    std::int32_t valueEncoding = BaseEncodingUtf8; // of the column's character data
    // The encoding in which the driver's bytes may go to the application unchanged; 0 for none.
    std::int32_t directCopyEncoding = 0;
};

// One column value as the driver's column-data hook delivered it.
struct BaseColumnValue {
    ValueClass valueClass = ValueClass::Text;
    const void* data = nullptr;
    std::size_t length = 0; // bytes
};

// The application's buffer, as the fetch code reads it from the ARD record.
struct BaseCOutput {
    SQLSMALLINT cType = SQL_C_CHAR;
    void* buffer = nullptr;
    SQLLEN bufferLength = 0; // bytes
    SQLLEN* length = nullptr; // the octet-length pointer
    // Set to 0 for a value when it is a variable of its own.
    SQLLEN* indicator = nullptr;
    // A bound SQL_C_NUMERIC column takes the ARD record's precision and scale.
    bool numericBound = false;
    SQLSMALLINT precision = 0;
    SQLSMALLINT scale = 0;
    // The statement's SQL_ATTR_MAX_LENGTH: the most bytes a character or binary column hands
    // out as character or binary data, without a word about what stays behind; 0 for all.
    std::size_t maxLength = 0;
    // A caller that has already found checkedCType convertible from checkedSqlType (a fetch
    // checks its bound columns once, SQLGetData its arguments) spares every value that check
    // again; 0 for none. Any other pair is checked as usual.
    SQLSMALLINT checkedCType = 0;
    SQLSMALLINT checkedSqlType = 0;
    // The thread's current error list when the caller already holds it; null has the
    // conversion look it up.
    ZuErrorList* errors = nullptr;
    // What the IRD says of column describedColumn, when the caller took it once for many
    // values (a block fetch's bound columns); null, or a value of another column, has the
    // IRD looked up.
    const BaseColumnInfo* described = nullptr;
    SQLUSMALLINT describedColumn = 0;
    // The conversion settled for that column and directCType (planColumnConversion); a copy
    // of the output given another C type leaves it unused.
    BaseDirectKind direct = BaseDirectKind::None;
    ValueClass directClass = ValueClass::Binary;
    std::uint8_t directSize = 0;
    SQLSMALLINT directCType = 0;
};

// Where SQLGetData stands in the value of the column it is reading. The fetch code keeps one
// per statement, resets it when another column is read, and calls advance() after a call
// that left data behind (more is set); a call that leaves more unset finished the column.
class BasePieceState {
public:
    BasePieceState() = default;
    ~BasePieceState();
    BasePieceState(const BasePieceState&) = delete;
    BasePieceState& operator=(const BasePieceState&) = delete;

    void reset() {
        offset = 0;
        consumed = 0;
        copyLength = -1;
        more = false;
        nextOffset = 0;
    }
    void advance() {
        offset = nextOffset;
        more = false;
    }

    // Bytes of the value (or of its converted copy, when there is one) already returned.
    std::size_t offset = 0;
    // Source bytes the last conversion took, when they differ from the bytes it wrote.
    std::size_t consumed = 0;
    // The whole value in the application's encoding; copyLength is -1 when the current
    // column has none. The block is reused across columns and rows.
    unsigned char* copy = nullptr;
    std::size_t copyCapacity = 0;
    std::ptrdiff_t copyLength = -1;
    // Set by a conversion that could not hand out the whole rest of the value.
    bool more = false;
    std::size_t nextOffset = 0;

    // Room for at least n bytes in the copy; 1 after the out-of-memory handler.
    int reserveCopy(std::size_t n);
};

// Bytes of a C type's buffer that can take text: one less for a terminated narrow type, two
// less for a UTF-16 wide one, the whole buffer for every other type; 0 for no room.
SQLLEN usableTextLength(const BaseCvtContext& context, int cType, SQLLEN bufferLength);
// Array step of the C types whose elements have a fixed size; 0 for the others.
int cTypeUnitSize(const BaseCvtContext& context, int cType);

// The general converter: a value of a column into out. piece is null for a bound column
// (the value is converted in one go) and the statement's piece state for SQLGetData.
int convertValueToC(const BaseCvtContext& context, const BaseColumnInfo& column, const BaseColumnValue& value,
                    const BaseCOutput& out, BasePieceState* piece);

// Settles out's direct conversion (and directCType) for values of a column described by
// column: what the general converter would copy unchanged for the pair. out's checked pair,
// when it is this one, spares the check of the permitted conversions.
void planColumnConversion(const BaseCvtContext& context, const BaseColumnInfo& column, BaseCOutput& out);

// A value by out's settled conversion. -1 for a value it was not settled for (another class
// or encoding, a buffer too small, a piece already handed out, anything that would post a
// record): the general converter then takes it. Otherwise the answer, bytes and lengths are
// the general converter's. Here rather than out of line: it runs for every value of a fetch.
[[gnu::always_inline]] inline int convertDirect(const BaseCvtContext& context, const BaseColumnValue& value,
                                                const BaseCOutput& out, BasePieceState* piece, std::int32_t encoding) {
    if (out.direct == BaseDirectKind::None || !out.buffer || (piece && piece->offset)) {
        return -1;
    }
    SQLLEN length = 0;
    switch (out.direct) {
    case BaseDirectKind::Number:
        if (value.valueClass != out.directClass || !value.data) {
            return -1;
        }
        switch (out.directSize) {
        case 1:
            std::memcpy(out.buffer, value.data, 1);
            break;
        case 2:
            std::memcpy(out.buffer, value.data, 2);
            break;
        case 4:
            std::memcpy(out.buffer, value.data, 4);
            break;
        default:
            std::memcpy(out.buffer, value.data, 8);
            break;
        }
        length = out.directSize;
        break;
    case BaseDirectKind::Timestamp: {
        SQL_TIMESTAMP_STRUCT t;
        if (value.valueClass != ValueClass::Timestamp || !value.data || value.length < sizeof t) {
            return -1;
        }
        std::memcpy(&t, value.data, sizeof t);
        // Hour 24 moves on to the next day unless the connection keeps it.
        if (t.hour == 24 && !context.settings.allowHH24) {
            return -1;
        }
        std::memcpy(out.buffer, &t, sizeof t);
        length = sizeof t;
        break;
    }
    default: {
        const bool wide = out.direct == BaseDirectKind::WideText;
        const std::int32_t own = wide ? context.wideCodePage : context.appCodePage;
        const std::size_t terminator = wide ? 2u : 1u;
        const std::size_t room = out.bufferLength > 0 ? static_cast<std::size_t>(out.bufferLength) : 0;
        if (value.valueClass != ValueClass::Text || encoding == 0 || (encoding != own && encoding != -own) ||
            (!value.data && value.length) || value.length + terminator > room ||
            (out.maxLength && value.length > out.maxLength)) {
            return -1;
        }
        auto* buffer = static_cast<unsigned char*>(out.buffer);
        if (value.length) {
            std::memcpy(buffer, value.data, value.length);
        }
        buffer[value.length] = 0;
        if (wide) {
            buffer[value.length + 1] = 0;
        }
        length = static_cast<SQLLEN>(value.length);
        break;
    }
    }
    if (piece) {
        piece->more = false;
        piece->consumed = 0;
    }
    if (out.length) {
        *out.length = length;
    }
    if (out.indicator && out.indicator != out.length) {
        *out.indicator = 0;
    }
    return 0;
}

// The entry for a result column: character data already in the application's encoding is
// handed out as it is; everything else goes through convertValueToC. Every record posted on
// the way gets message 6072 with the column number.
int convertColumnToC(const BaseCvtContext& context, int columnNumber, const BaseColumnInfo& column,
                     const BaseColumnValue& value, const BaseCOutput& out, BasePieceState* piece);
