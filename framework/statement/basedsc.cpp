/*
 * Implements ODBC descriptors: numbered records whose fields are read, written and copied by the
 * SQLGetDescField, SQLSetDescField, SQLGetDescRec, SQLSetDescRec and SQLCopyDesc entries. An entry
 * opens a BaseDescriptorCall on its descriptor, refuses bad arguments with an SQLSTATE, and only
 * then touches the records. The field entries look the id up in a rule table that says which of
 * the four descriptor kinds may read or write it, and pass on to readField or writeField, whose
 * casts rely on that check. The record list holds record 0 as well, so it is one longer than the
 * highest record number. Copying runs record by record through the copyFrom overrides, where the
 * kind of the source decides which attributes come across.
 */
#include "basedsc.h"

#include "baseconn.h"
#include "basestmt.h"
#include "basevalue.h"

#include <sqlext.h>

#include <cstring>

ZU_IDENT("basedsc.cpp", "1.2", "2027-01-18");

namespace {

using V = BaseDescValue;

// The columns are the field id, whether it belongs to the descriptor header, the kinds that may
// read it, the kinds that may write it, the form of its value, and whether setting it runs the
// consistency check. A write mask of 0 makes a field read-only. readField and writeField
// dereference record pointers on the strength of these masks, so widening one can hand them a null
// pointer.
constexpr BaseDescFieldRule fieldRules[] = {
    {SQL_DESC_COUNT, true, BaseDescAll, BaseDescAll, V::Small, false},
    {SQL_DESC_CONCISE_TYPE, false, BaseDescAll, BaseDescAll, V::Small, false},
    {SQL_DESC_TYPE, false, BaseDescAll, BaseDescAll, V::Small, false},
    {SQL_DESC_DISPLAY_SIZE, false, BaseDescIrd, 0, V::Length, false},
    {SQL_DESC_UNSIGNED, false, BaseDescImpl, 0, V::Small, false},
    {SQL_DESC_FIXED_PREC_SCALE, false, BaseDescImpl, 0, V::Small, false},
    {SQL_DESC_UPDATABLE, false, BaseDescIrd, 0, V::Small, false},
    {SQL_DESC_AUTO_UNIQUE_VALUE, false, BaseDescIrd, 0, V::Integer, false},
    {SQL_DESC_CASE_SENSITIVE, false, BaseDescImpl, 0, V::Integer, false},
    {SQL_DESC_SEARCHABLE, false, BaseDescIrd, 0, V::Small, false},
    {SQL_DESC_TYPE_NAME, false, BaseDescImpl, 0, V::Text, false},
    {SQL_DESC_TABLE_NAME, false, BaseDescIrd, 0, V::Text, false},
    {SQL_DESC_SCHEMA_NAME, false, BaseDescIrd, 0, V::Text, false},
    {SQL_DESC_CATALOG_NAME, false, BaseDescIrd, 0, V::Text, false},
    {SQL_DESC_LABEL, false, BaseDescIrd, 0, V::Text, false},
    {SQL_DESC_ARRAY_SIZE, true, BaseDescApp, BaseDescApp, V::ULength, false},
    {SQL_DESC_ARRAY_STATUS_PTR, true, BaseDescAll, BaseDescAll, V::Pointer, false},
    {SQL_DESC_BASE_COLUMN_NAME, false, BaseDescIrd, 0, V::Text, false},
    {SQL_DESC_BASE_TABLE_NAME, false, BaseDescIrd, 0, V::Text, false},
    {SQL_DESC_BIND_OFFSET_PTR, true, BaseDescApp, BaseDescApp, V::Pointer, false},
    {SQL_DESC_BIND_TYPE, true, BaseDescApp, BaseDescApp, V::Integer, false},
    {SQL_DESC_DATETIME_INTERVAL_PRECISION, false, BaseDescAll, BaseDescAll, V::Integer, false},
    {SQL_DESC_LITERAL_PREFIX, false, BaseDescIrd, 0, V::Text, false},
    {SQL_DESC_LITERAL_SUFFIX, false, BaseDescIrd, 0, V::Text, false},
    {SQL_DESC_LOCAL_TYPE_NAME, false, BaseDescImpl, 0, V::Text, false},
    {SQL_DESC_MAXIMUM_SCALE, false, BaseDescIrd, 0, V::Small, false},
    {SQL_DESC_MINIMUM_SCALE, false, BaseDescIrd, 0, V::Small, false},
    {SQL_DESC_NUM_PREC_RADIX, false, BaseDescAll, 0, V::Integer, false},
    {SQL_DESC_PARAMETER_TYPE, false, BaseDescIpd, BaseDescImpl, V::Small, false},
    {SQL_DESC_ROWS_PROCESSED_PTR, true, BaseDescImpl, BaseDescImpl, V::Pointer, false},
    {SQL_DESC_ROWVER, false, BaseDescImpl, 0, V::Small, false},
    {SQL_DESC_LENGTH, false, BaseDescAll, BaseDescAll, V::ULength, false},
    {SQL_DESC_OCTET_LENGTH_PTR, false, BaseDescApp, BaseDescApp, V::Pointer, false},
    {SQL_DESC_PRECISION, false, BaseDescAll, BaseDescAll, V::Small, false},
    {SQL_DESC_SCALE, false, BaseDescAll, BaseDescAll, V::Small, false},
    {SQL_DESC_DATETIME_INTERVAL_CODE, false, BaseDescAll, BaseDescAll, V::Small, false},
    {SQL_DESC_NULLABLE, false, BaseDescAll, BaseDescAll, V::Small, false},
    {SQL_DESC_INDICATOR_PTR, false, BaseDescApp, BaseDescAll, V::Pointer, false},
    // On an implementation descriptor nothing is stored, but the record must have a type.
    {SQL_DESC_DATA_PTR, false, BaseDescApp, BaseDescAll, V::Pointer, true},
    {SQL_DESC_NAME, false, BaseDescAll, BaseDescImpl, V::Text, false},
    {SQL_DESC_UNNAMED, false, BaseDescImpl, BaseDescImpl, V::Small, false},
    {SQL_DESC_OCTET_LENGTH, false, BaseDescAll, BaseDescAll, V::Length, false},
    {SQL_DESC_ALLOC_TYPE, false, BaseDescAll, 0, V::Small, false},
    {BaseDescriptor::DriverColumnFlagField, false, BaseDescIrd, 0, V::Small, false},
};

// The concise datetime types are the consecutive numbers 91 to 93, so two comparisons cover them.
bool isDateTimeType(int type) { return type >= SQL_TYPE_DATE && type <= SQL_TYPE_TIMESTAMP; }
// The interval types run without a gap from 101 to 113.
bool isIntervalType(int type) { return type >= SQL_INTERVAL_YEAR && type <= SQL_INTERVAL_MINUTE_TO_SECOND; }
bool isDriverCharacterType(int type) { return type >= BaseSqlLongChar1 && type <= BaseSqlLongChar3; }

// The connection keeps no capability that makes the driver-defined long types character
// data: no driver of this build has them, so they count as other types.
bool driverTypesAreCharacter(const BaseConnection*) { return false; }

// The C types an application record may hold: the framework converts each of them.
bool isApplicationCType(SQLSMALLINT type) {
    switch (type) {
    case SQL_C_CHAR:
    case SQL_C_WCHAR:
    case SQL_C_SHORT:
    case SQL_C_SSHORT:
    case SQL_C_USHORT:
    case SQL_C_LONG:
    case SQL_C_SLONG:
    case SQL_C_ULONG:
    case SQL_C_FLOAT:
    case SQL_C_DOUBLE:
    case SQL_C_BIT:
    case SQL_C_TINYINT:
    case SQL_C_STINYINT:
    case SQL_C_UTINYINT:
    case SQL_C_SBIGINT:
    case SQL_C_UBIGINT:
    case SQL_C_BINARY:
    case SQL_C_NUMERIC:
    case SQL_C_GUID:
    case SQL_C_TYPE_DATE:
    case SQL_C_TYPE_TIME:
    case SQL_C_TYPE_TIMESTAMP:
    case SQL_C_DEFAULT:
    case BaseCTypeCharNoNul:
    case BaseCTypeWCharNoNul:
        return true;
    default:
        // The interval C types have the same numbers as the SQL interval types, so the SQL range
        // test serves here too.
        return isIntervalType(type);
    }
}

// Types whose precision field holds a seconds precision: time, timestamp, and the intervals
// with a time field.
bool hasSecondsPrecision(int type) {
    return type == SQL_TYPE_TIME || type == SQL_TYPE_TIMESTAMP ||
           (isIntervalType(type) && type != SQL_INTERVAL_YEAR && type != SQL_INTERVAL_MONTH &&
            type != SQL_INTERVAL_DAY && type != SQL_INTERVAL_YEAR_TO_MONTH);
}

// What the consistency check reads of a record. The precision and the scale of an
// application record count only when the application gave them: SQLBindCol and
// SQLBindParameter keep the buffer length in the precision.
struct CheckedFields {
    SQLSMALLINT type;
    SQLSMALLINT code;
    SQLSMALLINT precision;
    SQLSMALLINT scale;
    // Holds the record's intervalPrecision, the number of digits allowed in the first field of an
    // interval.
    SQLINTEGER leadingPrecision;
    // Both flags are false for an implementation record, whose check does not read them.
    // setDescRec sets both to true, because its caller passes both values in the same call.
    bool precisionGiven;
    bool scaleGiven;
};

// This is also the largest scale accepted when the application gave a scale but no precision.
constexpr int MaxNumericPrecision = 38;
// Nine digits reach down to nanoseconds, the unit of the fraction in an ODBC timestamp.
constexpr int MaxSecondsPrecision = 9;
// A leading field wider than nine digits does not always fit the 32 bits of a C interval.
constexpr int MaxLeadingPrecision = 9;

// A datetime or interval type carries the code of its own kind.
bool codeAgrees(const CheckedFields& f) {
    if (isDateTimeType(f.type)) {
        // SQL_TYPE_DATE is 91 with code 1, SQL_TYPE_TIME 92 with code 2 and SQL_TYPE_TIMESTAMP 93
        // with code 3.
        return f.code == f.type - 90;
    }
    if (isIntervalType(f.type)) {
        // For example SQL_INTERVAL_DAY is 103 with code 3, and SQL_INTERVAL_DAY_TO_SECOND is 110
        // with code 10.
        return f.code == f.type - 100;
    }
    // For the remaining types the code means nothing, so whatever value the record holds passes.
    return true;
}

bool consistentApplicationFields(const CheckedFields& f) {
    if (!isApplicationCType(f.type) || !codeAgrees(f)) {
        return false;
    }
    if (f.type == SQL_C_NUMERIC) {
        if (f.precisionGiven && (f.precision < 1 || f.precision > MaxNumericPrecision)) {
            return false;
        }
        // With a given precision of 10 a scale of 11 is refused, as there cannot be more decimals
        // than digits. Without a given precision the limit is 38.
        int maxScale = f.precisionGiven ? f.precision : MaxNumericPrecision;
        // A given precision is enough to have the scale checked too, even when the scale itself
        // was not set.
        if ((f.precisionGiven || f.scaleGiven) && (f.scale < 0 || f.scale > maxScale)) {
            return false;
        }
    }
    if (f.precisionGiven && hasSecondsPrecision(f.type) && (f.precision < 0 || f.precision > MaxSecondsPrecision)) {
        return false;
    }
    // The leading precision is checked even if the application did not set it, which works because
    // a new application record starts with 2.
    return !isIntervalType(f.type) || (f.leadingPrecision >= 1 && f.leadingPrecision <= MaxLeadingPrecision);
}

// An implementation record names an SQL type, which may be the driver's own; its precision
// and scale are the driver's to judge.
bool consistentImplementationFields(const CheckedFields& f) { return f.type != 0 && codeAgrees(f); }

// SQL_DATETIME and SQL_INTERVAL with an interval code give the concise type they stand for.
SQLSMALLINT verboseToConcise(SQLSMALLINT type, SQLSMALLINT code) {
    if (type == SQL_DATETIME) {
        // A code other than date or time, 0 included, gives the timestamp type. So SQL_DATETIME on
        // a record without a code becomes SQL_TYPE_TIMESTAMP.
        return code == SQL_CODE_DATE ? SQL_TYPE_DATE : code == SQL_CODE_TIME ? SQL_TYPE_TIME : SQL_TYPE_TIMESTAMP;
    }
    if (type == SQL_INTERVAL) {
        // Code 10 gives 110, SQL_INTERVAL_DAY_TO_SECOND. Code 1 takes the second branch and still
        // comes out right, since SQL_INTERVAL_YEAR is 101; a code outside 1 to 13 ends as a year
        // interval as well.
        return code >= 2 && code <= 13 ? SQLSMALLINT(100 + code) : SQLSMALLINT(SQL_INTERVAL_YEAR);
    }
    return type;
}

SQLSMALLINT conciseToVerbose(SQLSMALLINT type) {
    // The way back loses the kind: 91 to 93 all become SQL_DATETIME and 101 to 113 SQL_INTERVAL,
    // so a caller also needs the interval code. Other types are the same in both forms.
    return isDateTimeType(type) ? SQLSMALLINT(SQL_DATETIME) : isIntervalType(type) ? SQLSMALLINT(SQL_INTERVAL) : type;
}

// Returns a copy the caller must release with zuFree. A null text gives null and is no failure.
// The flag is set on a failed allocation but not cleared here, so a caller can make several copies
// and test it once at the end.
char16_t* duplicate(const char16_t* text, bool* failed) {
    if (!text) {
        return nullptr;
    }
    std::size_t n = strLenW(text);
    auto* copy = static_cast<char16_t*>(zuMalloc((n + 1) * sizeof(char16_t)));
    if (!copy) {
        *failed = true;
        return nullptr;
    }
    copyBytes(copy, text, (n + 1) * sizeof(char16_t));
    return copy;
}

// A borrowed text belongs to someone else and is only let go of. Both members are reset, so a copy
// stored in the pointer afterwards counts as owned.
void freeUnlessBorrowed(char16_t*& text, bool& borrowed) {
    if (!borrowed) {
        zuFree(text);
    }
    text = nullptr;
    borrowed = false;
}

// Whole UTF-16 units of text into capacity units, the NUL among them; never half a
// surrogate pair. True when the text was cut.
bool copyUnits(const char16_t* text, std::size_t n, char16_t* out, std::size_t capacity) {
    if (!out || capacity == 0) {
        // Without room for even the NUL nothing is written, and a text that is not empty counts as
        // cut.
        return n > 0;
    }
    std::size_t copied = n;
    // The NUL needs a unit of its own: five units into a capacity of five are cut to four.
    bool cut = n + 1 > capacity;
    if (cut) {
        copied = capacity - 1;
        // A high surrogate in the last place kept would lose its second half, so it is dropped as
        // well and the result is one unit shorter.
        if (copied && text[copied - 1] >= 0xD800 && text[copied - 1] <= 0xDBFF) {
            --copied;
        }
    }
    if (copied) {
        copyBytes(out, text, copied * sizeof(char16_t));
    }
    out[copied] = 0;
    return cut;
}

// Treats an empty text like a missing one, so that callers can fall back to another name with a
// single test.
const char16_t* nonEmpty(const char16_t* text) { return text && *text ? text : nullptr; }

// The type of v fixes how many bytes reach the application's buffer, so a caller must pass exactly
// the type ODBC defines for the field. Copying bytes spares the buffer any alignment demand, and a
// null buffer is skipped.
template <typename T> void putValue(SQLPOINTER value, T v) {
    if (value) {
        copyBytes(value, &v, sizeof v);
    }
}

} // namespace

// Returns null for an id the table does not list. getDescField then asks the driver if the
// descriptor is a statement's IRD, and setDescField refuses the call.
const BaseDescFieldRule* baseDescFieldRule(SQLSMALLINT id) {
    for (const BaseDescFieldRule& rule : fieldRules) {
        if (rule.id == id) {
            return &rule;
        }
    }
    return nullptr;
}

// ---------------------------------------------------------------- records

BaseRecord::~BaseRecord() { dropName(); }

void BaseRecord::dropName() { freeUnlessBorrowed(name, nameBorrowed); }

// The count n is in UTF-16 units, with SQL_NTS for a terminated text; another negative count is
// taken as an empty name. The stored copy is terminated in every case, so the source need not be.
int BaseRecord::setName(const char16_t* text, SQLINTEGER n) {
    std::size_t units = n == SQL_NTS ? strLenW(text) : n < 0 ? 0 : std::size_t(n);
    auto* copy = static_cast<char16_t*>(zuMalloc((units + 1) * sizeof(char16_t)));
    if (!copy) {
        return 1;
    }
    if (units) {
        copyBytes(copy, text, units * sizeof(char16_t));
    }
    copy[units] = 0;
    // The old name goes only after its replacement exists: a failed allocation leaves it in place,
    // and a source text lying inside the old name has been read by then.
    dropName();
    name = copy;
    return 0;
}

// Copies what the record kinds have in common; the overrides call it first and then add or correct
// their own fields. The source must be another record, because the old name is dropped before the
// new one is read.
int BaseRecord::copyFrom(const BaseRecord& source) {
    BaseDescriptor* from = source.owner;
    // Data and indicator addresses are meaningful only between application descriptors. In the
    // other combinations the target keeps the ones it had.
    if (owner->isApplication() && from->isApplication()) {
        dataPtr = source.dataPtr;
        indicatorPtr = source.indicatorPtr;
    }
    intervalCode = source.intervalCode;
    intervalPrecision = source.intervalPrecision;
    length = source.length;
    nullable = source.nullable;
    octetLength = source.octetLength;
    octetLengthPtr = source.octetLengthPtr;
    longDataLimit = source.longDataLimit;
    dropName();
    bool failed = false;
    if (from->rowDescriptor) {
        conciseType = source.conciseType;
        precision = source.precision;
        // A negative scale on a timestamp column is taken over as 0, since a timestamp cannot have
        // fewer than no fraction digits.
        scale = source.conciseType == SQL_TYPE_TIMESTAMP && source.scale < 0 ? SQLSMALLINT(0) : source.scale;
        if (owner->rowDescriptor) {
            name = duplicate(source.name, &failed);
        }
    } else if (from->implementation) {
        // The cast relies on an implementation source that is not a row descriptor holding
        // BaseIPDRecord objects. Their paramPrecision and paramScale are what the descriptor
        // reports to the application, so they are the values to copy.
        const auto& parameter = static_cast<const BaseIPDRecord&>(source);
        conciseType = source.conciseType;
        precision = parameter.paramPrecision;
        scale = parameter.paramScale;
        if (!owner->rowDescriptor) {
            name = duplicate(source.name, &failed);
        }
    } else {
        // Takes the type the application is shown, which may differ from the conciseType in use.
        // No name is copied from an application record, so the target ends without one.
        conciseType = static_cast<const BaseAXDRecord&>(source).reportedType;
        precision = source.precision;
        scale = source.scale;
    }
    return failed ? 1 : 0;
}

// Gives the number of characters needed to show a value of the column, built from the type and the
// record's precision, scale and length.
SQLLEN BaseRecord::displaySize() const {
    const SQLLEN ip = intervalPrecision, s = scale, p = precision, len = length;
    // Either flag removes the place for a sign here, while SQL_DESC_UNSIGNED is answered from
    // Unsigned alone.
    bool isUnsigned = flags & (Unsigned | UnsignedToo);
    switch (conciseType) {
    case SQL_INTERVAL_YEAR:
    case SQL_INTERVAL_MONTH:
    case SQL_INTERVAL_DAY:
    case SQL_INTERVAL_HOUR:
    case SQL_INTERVAL_MINUTE:
        return ip;
    case SQL_INTERVAL_SECOND:
        // The extra character is the decimal point: a leading precision of 2 and a scale of 6 give
        // 2 + 6 + 1 = 9.
        return s > 0 ? ip + s + 1 : ip;
    case SQL_INTERVAL_YEAR_TO_MONTH:
    case SQL_INTERVAL_DAY_TO_HOUR:
    case SQL_INTERVAL_HOUR_TO_MINUTE:
        // A separator and a two-digit field follow the leading field, so hours to minutes with
        // precision 2 takes 5 characters, as in 23:59.
        return ip + 3;
    case SQL_INTERVAL_DAY_TO_MINUTE:
        return ip + 6;
    case SQL_INTERVAL_DAY_TO_SECOND:
        // A space and hh:mm:ss add 9 characters; a fraction adds its digits and the point.
        // Precision 2 with scale 3 gives 2 + 3 + 10 = 15.
        return s > 0 ? ip + s + 10 : ip + 9;
    case SQL_INTERVAL_HOUR_TO_SECOND:
        return s > 0 ? ip + s + 7 : ip + 6;
    case SQL_INTERVAL_MINUTE_TO_SECOND:
        return s > 0 ? ip + s + 4 : ip + 3;
    case SQL_INTEGER:
        // Ten digits hold any 32-bit value, and a signed one needs a place for the minus.
        return isUnsigned ? 10 : 11;
    case SQL_SMALLINT:
        return isUnsigned ? 5 : 6;
    case SQL_FLOAT:
    case SQL_DOUBLE:
        return 22;
    case SQL_REAL:
        return 13;
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR:
    case SQL_CHAR:
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR:
        return len;
    case SQL_TYPE_DATE:
        return 10;
    case SQL_TYPE_TIME:
        return s > 0 ? s + 9 : 8;
    case SQL_TYPE_TIMESTAMP:
        // The form yyyy-mm-dd hh:mm:ss takes 19 characters. A scale of 6 adds the point and six
        // digits and gives 26.
        return s > 0 ? s + 20 : 19;
    case SQL_NUMERIC:
    case SQL_DECIMAL:
        // Counts the digits, a sign if signed, a point if there are decimals, and the trailing
        // zeros a negative scale stands for. Signed with precision 5 and scale -2 this is 5 + 1 +
        // 0 + 2 = 8, as in -1234500.
        return p + (isUnsigned ? 0 : 1) + (s > 0 ? 1 : 0) + (s < 0 ? -s : 0);
    case BaseSqlDriverText:
    case SQL_GUID:
        return p;
    case BaseSqlLongChar1:
    case BaseSqlLongChar2:
    case BaseSqlLongChar3:
        return driverTypesAreCharacter(owner->connection) ? len : SQL_NO_TOTAL;
    case SQL_BIT:
        return 1;
    case SQL_TINYINT:
        return isUnsigned ? 3 : 4;
    case SQL_BIGINT:
        // One width serves both cases: 20 digits unsigned, or 19 digits and a sign.
        return 20;
    case SQL_LONGVARBINARY:
    case SQL_VARBINARY:
    case SQL_BINARY:
        // Each byte is shown as two hexadecimal digits. A length above 1073741823 would double
        // past the largest 32-bit signed number, so the result stops at 2147483647.
        return len > 1073741823 ? 2147483647 : 2 * len;
    default:
        return SQL_NO_TOTAL;
    }
}

SQLINTEGER BaseRecord::numPrecRadix() const {
    // Exact numeric types count their precision in decimal digits. The bare 5 is SQL_SMALLINT, the
    // last of the run that starts with SQL_NUMERIC at 2.
    if ((conciseType >= SQL_BIT && conciseType <= SQL_BIGINT) || (conciseType >= SQL_NUMERIC && conciseType <= 5)) {
        return 10;
    }
    // Approximate numbers count in bits, hence 2; a type that is not numeric has no radix and
    // gives 0.
    return conciseType >= SQL_FLOAT && conciseType <= SQL_DOUBLE ? 2 : 0;
}

BaseAXDRecord::BaseAXDRecord(BaseDescriptor* owner) : BaseRecord(owner) {
    conciseType = SQL_C_DEFAULT;
    // setDescRec repeats this 2 when it checks a record it has yet to make, so the two values must
    // change together.
    intervalPrecision = 2;
}

int BaseAXDRecord::copyFrom(const BaseRecord& source) {
    int rc = BaseRecord::copyFrom(source);
    // The base copy has just set conciseType, from the reported type if the source is an
    // application record, so both types start out equal in the copy.
    reportedType = conciseType;
    // The flags of an implementation record describe a column or parameter and mean nothing here.
    // From an application record only the bits in KeptFromApplication are taken.
    flags = source.owner->implementation ? 0 : std::uint16_t(source.flags & KeptFromApplication);
    return rc;
}

BaseIXDRecord::~BaseIXDRecord() {
    freeConvertedValue();
    dropTypeInfo();
}

void BaseIXDRecord::freeConvertedValue() {
    zuFree(convertedValue);
    convertedValue = nullptr;
    convertedLength = 0;
}

void BaseIXDRecord::dropTypeInfo() {
    if (typeInfoOwned && typeInfo) {
        // A row this record owns has its own copies of these three texts, as copyFrom makes them,
        // so they are freed with it. A row that is not owned is shared, and only the pointer is
        // cleared.
        auto* owned = const_cast<DriverTypeRow*>(typeInfo);
        zuFree(const_cast<char16_t*>(owned->typeName));
        zuFree(const_cast<char16_t*>(owned->literalPrefix));
        zuFree(const_cast<char16_t*>(owned->literalSuffix));
        zuFree(owned);
    }
    typeInfo = nullptr;
    typeInfoOwned = false;
}

int BaseIXDRecord::copyFrom(const BaseRecord& source) {
    freeConvertedValue();
    dropTypeInfo();
    int rc = BaseRecord::copyFrom(source);
    // An application source has no type row to offer, so the record is left without one and with
    // its flags cleared.
    if (!source.owner->implementation) {
        flags = 0;
        return rc;
    }
    flags = source.flags;
    const auto& from = static_cast<const BaseIXDRecord&>(source);
    // A row the source does not own can be shared by pointer. One it does own is freed along with
    // the source, so it has to be copied in depth.
    if (!from.typeInfoOwned) {
        typeInfo = from.typeInfo;
        return rc;
    }
    auto* copy = static_cast<DriverTypeRow*>(zuCalloc(1, sizeof(DriverTypeRow)));
    if (!copy) {
        return 1;
    }
    *copy = *from.typeInfo;
    bool failed = false;
    // The assignment above left the source's pointers in the new row. Each is replaced even when
    // its copy fails, by null, so that dropTypeInfo cannot free a text of the source.
    copy->typeName = duplicate(from.typeInfo->typeName, &failed);
    copy->literalPrefix = duplicate(from.typeInfo->literalPrefix, &failed);
    copy->literalSuffix = duplicate(from.typeInfo->literalSuffix, &failed);
    // The row is attached before the failure is reported, so a partly copied one is still released
    // with this record.
    typeInfo = copy;
    typeInfoOwned = true;
    return failed ? 1 : rc;
}

// The buffer must have ZuMessageBufferUnits units. The localized text from the driver comes first,
// then the plain type name, and without type information the result is an empty text.
void BaseIXDRecord::localTypeName(BaseConnection& connection, char16_t* buffer) const {
    buffer[0] = 0;
    if (!typeInfo) {
        return;
    }
    if (typeInfo->localTypeName) {
        connection.getDriverMessage(typeInfo->localTypeName, buffer);
        return;
    }
    if (typeInfo->typeName) {
        copyUnits(typeInfo->typeName, strLenW(typeInfo->typeName), buffer, ZuMessageBufferUnits);
    }
}

const char16_t* BaseIXDRecord::effectiveName() const { return nonEmpty(name); }

BaseIRDRecord::~BaseIRDRecord() {
    freeUnlessBorrowed(baseColumnName, baseColumnBorrowed);
    freeUnlessBorrowed(catalogName, catalogBorrowed);
    freeUnlessBorrowed(label, labelBorrowed);
    freeUnlessBorrowed(schemaName, schemaBorrowed);
    freeUnlessBorrowed(tableName, tableBorrowed);
}

// Prefers the base column's name to the record's own. Reading SQL_DESC_NAME through readField
// tries them in the opposite order.
const char16_t* BaseIRDRecord::effectiveName() const {
    const char16_t* base = nonEmpty(baseColumnName);
    return base ? base : nonEmpty(name);
}

int BaseIRDRecord::copyFrom(const BaseRecord& source) {
    int rc = BaseIXDRecord::copyFrom(source);
    // Only another IRD record has the column origin and search attributes. From a different source
    // this record keeps those it has.
    if (!source.owner->rowDescriptor) {
        return rc;
    }
    const auto& from = static_cast<const BaseIRDRecord&>(source);
    driverFlag = from.driverFlag;
    flags = from.flags;
    searchable = from.searchable;
    updatable = from.updatable;
    word1 = from.word1;
    bool failed = false;
    // Ties each text to its borrowed flag by reference, so that one loop can release and replace
    // all five the same way.
    struct Text {
        char16_t*& target;
        bool& borrowed;
        const char16_t* source;
    } texts[] = {{baseColumnName, baseColumnBorrowed, from.baseColumnName},
                 {catalogName, catalogBorrowed, from.catalogName},
                 {label, labelBorrowed, from.label},
                 {schemaName, schemaBorrowed, from.schemaName},
                 {tableName, tableBorrowed, from.tableName}};
    for (Text& t : texts) {
        freeUnlessBorrowed(t.target, t.borrowed);
        // The release has just cleared the borrowed flag, so the copy belongs to this record.
        // After a failure the loop goes on, leaving a null text in that place and valid copies in
        // the rest.
        t.target = duplicate(t.source, &failed);
    }
    return failed ? 1 : rc;
}

BaseIPDRecord::BaseIPDRecord(BaseDescriptor* owner, SQLSMALLINT number) : BaseIXDRecord(owner), paramNumber(number) {}

int BaseIPDRecord::copyFrom(const BaseRecord& source) {
    int rc = BaseIXDRecord::copyFrom(source);
    // The base copy has already chosen the right precision and scale for the kind of source. They
    // are repeated here because an IPD reports its own pair.
    paramPrecision = precision;
    paramScale = scale;
    if (source.owner->implementation && !source.owner->rowDescriptor) {
        const auto& from = static_cast<const BaseIPDRecord&>(source);
        effectiveParamType = from.effectiveParamType;
        std::memcpy(words, from.words, sizeof words);
        paramNumber = from.paramNumber;
        std::memcpy(flagBytes, from.flagBytes, sizeof flagBytes);
        paramType = from.paramType;
    } else {
        // A source that is not an IPD says nothing about direction, so the parameter becomes an
        // input parameter, the ODBC default.
        paramType = SQL_PARAM_INPUT;
        effectiveParamType = SQL_PARAM_INPUT;
    }
    return rc;
}

// Finds the application's side of this parameter: the record with the same number in the
// statement's current APD. It is looked up on each call, so a switch to another APD takes effect
// at once. The value accessors below treat a null result as an unbound parameter.
const BaseAXDRecord* BaseIPDRecord::applicationRecord() const {
    BaseStatement* statement = owner->ownerStatement;
    if (!statement || !statement->currentAPD || paramNumber < 0) {
        return nullptr;
    }
    return static_cast<const BaseAXDRecord*>(statement->currentAPD->record(std::uint32_t(paramNumber)));
}

SQLSMALLINT BaseIPDRecord::valueCType() const {
    const BaseAXDRecord* bound = applicationRecord();
    if (!bound) {
        return SQL_C_DEFAULT;
    }
    if (bound->conciseType != SQL_C_DEFAULT) {
        return bound->conciseType;
    }
    // With SQL_C_DEFAULT bound, the C type follows from the parameter's SQL type, and an ANSI
    // application influences that choice.
    bool narrow = owner->connection && (owner->connection->flagsA & BaseConnection::AnsiApplication);
    return defaultCTypeForSqlType(conciseType, narrow);
}

SQLPOINTER BaseIPDRecord::valueDataPtr() const {
    const BaseAXDRecord* bound = applicationRecord();
    return bound ? bound->dataPtr : nullptr;
}

SQLLEN* BaseIPDRecord::valueIndicatorPtr() const {
    const BaseAXDRecord* bound = applicationRecord();
    return bound ? bound->indicatorPtr : nullptr;
}

SQLLEN* BaseIPDRecord::valueOctetLengthPtr() const {
    const BaseAXDRecord* bound = applicationRecord();
    return bound ? bound->octetLengthPtr : nullptr;
}

SQLLEN BaseIPDRecord::valueBufferLength() const {
    const BaseAXDRecord* bound = applicationRecord();
    // An unbound parameter has a buffer of length 0, to go with its null data pointer.
    return bound ? bound->octetLength : 0;
}

BaseCofCRecord::~BaseCofCRecord() { zuFree(value); }

int BaseCofCRecord::copyFrom(const BaseRecord& source) {
    int rc = BaseIPDRecord::copyFrom(source);
    // The source may be an ordinary IPD record, which holds no value of its own. In that case the
    // base copy is all there is, and the value already held here stays.
    const auto* from = dynamic_cast<const BaseCofCRecord*>(&source);
    if (!from) {
        return rc;
    }
    // The base copy took precision and scale from the parameter fields; a source of this class has
    // its own pair, which replaces them.
    precision = from->precision;
    scale = from->scale;
    effectiveParamType = from->effectiveParamType;
    maxLength = from->maxLength;
    cType = from->cType;
    word16 = from->word16;
    word32 = from->word32;
    valueLength = from->valueLength;
    zuFree(value);
    // Asks for at least one byte, so that a null result means failure and not merely a maxLength
    // of 0.
    value = zuMalloc(maxLength > 0 ? std::size_t(maxLength) : 1);
    if (!value) {
        return 1;
    }
    // Copies no more than the new buffer holds. A negative valueLength, such as SQL_NULL_DATA,
    // copies nothing.
    SQLLEN n = valueLength < maxLength ? valueLength : maxLength;
    if (n > 0 && from->value) {
        copyBytes(value, from->value, std::size_t(n));
    }
    // A value longer than its buffer makes the copy fail with HY021, although the bytes that fit
    // are already in place by then.
    if (valueLength > maxLength) {
        postErrorMessage(ZuSqlStateIndex::SHY021, 0)->addParam(u" CofCDataLen > ParamMaxLen");
        return 1;
    }
    return rc;
}

// ---------------------------------------------------------------- bound buffers

void BaseBoundBuffer::seekRow(SQLLEN rowSize, SQLLEN row) {
    // Moves the record's bound pointers to a row of the application's arrays. The offset read here
    // is remembered in the record, because the application may change its variable before
    // unseekRow undoes the move.
    SQLLEN* offsetPtr = record.owner->bindOffsetPtr;
    SQLLEN offset = offsetPtr ? *offsetPtr : 0;
    record.appliedOffset = offset;
    if (row == 0 && offset == 0) {
        record.appliedAdvance = 0;
        return;
    }
    // Row-wise binding puts data and length in one structure, so both move by whole rows. With
    // rowSize 40, row 3 and offset 16 each moves 3 * 40 + 16 = 136 bytes.
    if (rowSize) {
        record.appliedAdvance = rowSize * row;
        move(record.appliedAdvance + offset, record.appliedAdvance + offset);
        return;
    }
    // Column-wise binding uses separate arrays with different steps. With octetLength 20, row 3
    // and offset 16 the data moves 76 bytes, while the lengths move 3 * 8 + 16 = 40 where SQLLEN
    // has 8 bytes.
    record.appliedAdvance = record.octetLength * row;
    move(record.appliedAdvance + offset, SQLLEN(sizeof(SQLLEN)) * row + offset);
}

void BaseBoundBuffer::unseekRow(SQLLEN rowSize, SQLLEN row) {
    // Must be called with the rowSize and row that seekRow was given. At row 0 without an offset
    // seekRow moved nothing, so nothing is taken back.
    if (row == 0 && record.appliedOffset == 0) {
        return;
    }
    SQLLEN offset = record.appliedOffset;
    // The record remembers only how far the data advanced. For column-wise binding the step of the
    // lengths is worked out again from the row.
    SQLLEN lengths = rowSize ? record.appliedAdvance : SQLLEN(sizeof(SQLLEN)) * row;
    move(-(record.appliedAdvance + offset), -(lengths + offset));
    record.appliedOffset = 0;
    record.appliedAdvance = 0;
}

void BaseBoundBuffer::applyOffset(SQLLEN offset) {
    // The pointers are saved before the move, while they still hold what the application bound.
    savePointers();
    move(offset, offset);
}

// ---------------------------------------------------------------- descriptors

BaseDescriptor::BaseDescriptor(BaseConnection* owner, bool isImplicit, bool isImplementation)
    : connection(owner), errorList(owner), implicit(isImplicit), implementation(isImplementation) {
    records.growBy = RecordGrowth;
    // Only explicitly allocated descriptors join the connection's list, and the destructor takes
    // them out under the same condition.
    if (!implicit) {
        connection->descriptors.append(this);
    }
}

BaseDescriptor::~BaseDescriptor() {
    // A record held inside the subclass is already gone.
    if (heldRecord0 && records.count && records.at(0) == heldRecord0) {
        // Emptying the slot keeps the loop below from deleting a record that is part of a larger
        // object and was not allocated alone.
        records.setAt(0, nullptr);
    }
    for (std::uint32_t i = 0; i < records.count; ++i) {
        delete records.at(i);
        records.setAt(i, nullptr);
    }
    records.count = 0;
    if (!implicit) {
        // A disconnect takes its descriptors out of the list before it deletes them, and
        // takes the statements first.
        ZuLock held(connection->statementsLock);
        // The list is circular, so the walk ends when the next node is the head again. An explicit
        // descriptor can be in use by several statements, and each has to let go of it before it
        // disappears.
        for (ZuNode* node = connection->statements.head(); node;) {
            static_cast<BaseStatement*>(node)->forgetDescriptor(this);
            node = node->next == connection->statements.head() ? nullptr : node->next;
        }
        connection->descriptors.remove(this);
    }
}

// Puts a record that is a member of a subclass into slot 0 without giving up its ownership.
// heldRecord0 marks it, so that the deleting loops leave it alone.
void BaseDescriptor::holdRecord0(BaseRecord* record) {
    heldRecord0 = record;
    if (records.append(record)) {
        // After a failed append the descriptor has no records at all. setDescField and setDescRec
        // notice the empty list and make a record 0 on the heap, which must then count as an
        // ordinary one.
        heldRecord0 = nullptr;
    }
}

// Yields the single bit that is tested against the read and write masks of the rule table.
std::uint8_t BaseDescriptor::kind() const {
    if (implementation) {
        return rowDescriptor ? BaseDescIrd : BaseDescIpd;
    }
    return parameterDescriptor ? BaseDescApd : BaseDescArd;
}

SQLUSMALLINT* BaseDescriptor::effectiveStatusArray(BaseStatement&) const { return arrayStatusPtr; }

// A descriptor class must make the record type its methods expect: readField, writeField and
// copyFrom cast records without a check at run time.
int BaseDescriptor::newRecord(std::uint32_t, BaseRecord** out) {
    *out = new BaseRecord(this);
    return *out ? 0 : 1;
}

int BaseDescriptor::setRecordCount(std::uint32_t n) {
    // The argument is the highest record number, so the list needs one slot more for record 0. A
    // count of 0 therefore leaves one record.
    std::uint32_t wanted = n + 1;
    if (records.count > wanted) {
        // Works down from the end: with five slots and three wanted it deletes slots 4 and 3.
        for (std::uint32_t i = records.count; i-- > wanted;) {
            ZuObject* record = records.at(i);
            if (record != heldRecord0) {
                delete record;
            }
            records.setAt(i, nullptr);
        }
        records.count = wanted;
        return 0;
    }
    if (records.count == wanted) {
        return 0;
    }
    // Reserves all the missing slots at once, with RecordGrowth to spare, so adding further
    // columns one at a time does not enlarge the list each time.
    if (records.capacity < wanted && records.grow(wanted - records.count + RecordGrowth, true)) {
        return 1;
    }
    while (records.count < wanted) {
        BaseRecord* made = nullptr;
        if (newRecord(records.count, &made) || !made) {
            return 1;
        }
        // A record that did not get into the list has no owner yet and would leak. The records
        // added before it remain, so a failed call can leave the count partly grown.
        if (records.append(made)) {
            delete made;
            return 1;
        }
    }
    return 0;
}

int BaseDescriptor::copyRecordsFrom(BaseDescriptor& source) {
    arrayStatusPtr = source.arrayStatusPtr;
    if (source.records.count == 0) {
        return setRecordCount(0);
    }
    if (setRecordCount(source.recordCount())) {
        return 1;
    }
    // Record 0 is copied as well. A failure stops the loop, and the records before it already have
    // their new content.
    for (std::uint32_t i = 0; i < source.records.count && i < records.count; ++i) {
        if (record(i)->copyFrom(*source.record(i))) {
            return 1;
        }
    }
    return 0;
}

// ---- the bracket

int BaseDescriptor::enterFunction(std::uint16_t apiId) {
    // A call made from within another on this descriptor neither takes the lock nor clears the
    // errors gathered so far. The fact is kept in callNested, so that leaveFunction skips the
    // matching steps.
    callNested = nestedCall;
    if (callNested) {
        return 0;
    }
    // Stored only once held: another thread's call may be waiting for the same lock.
    ZuCriticalSection* lock = baseStatementSideLock(*connection, ownLock);
    if (lock) {
        lock->enter();
    }
    heldLock = lock;
    // The error list is reset only once the lock is held; done earlier, a waiting call would wipe
    // the diagnostics of the one still running.
    errorList.entered = 1;
    errorList.clear();
    errorList.pushCurrent();
    errorList.apiId = apiId;
    return 0;
}

SQLRETURN BaseDescriptor::leaveFunction(SQLRETURN result) {
    if (callNested) {
        callNested = false;
        return result;
    }
    result = errorList.withInfo(result);
    errorList.endCall();
    if (ZuCriticalSection* lock = heldLock) {
        // The member is cleared before the lock is released. Afterwards another thread may enter
        // and store its own lock there, which a later clearing would lose.
        heldLock = nullptr;
        lock->leave();
    }
    return result;
}

int BaseDescriptor::checkReadableIrd() {
    BaseStatement* statement = ownerStatement;
    if (!statement) {
        return 0;
    }
    // A statement that has only been allocated has no result to describe, hence HY007.
    if (statement->state == BaseStmtState::Allocated) {
        postSqlStateError(ZuSqlStateIndex::SHY007);
        return 1;
    }
    // The callers take a nonzero answer as a failure and end with an error.
    return statement->numResultColumns();
}

// ---- entries

SQLRETURN BaseDescriptor::freeHandle() {
    BaseDescriptorCall call(*this, ApiFreeHandle);
    // An implicit descriptor lives and dies with its statement, so the application may not free
    // it. Success only permits the release; nothing is deleted in this method.
    if (implicit) {
        postSqlStateError(ZuSqlStateIndex::SHY017);
        return call.fail();
    }
    return call.finish(SQL_SUCCESS);
}

SQLRETURN BaseDescriptor::copyDesc(BaseDescriptor* source) {
    BaseDescriptorCall call(*this, ApiCopyDesc);
    if (rowDescriptor) {
        postSqlStateError(ZuSqlStateIndex::SHY016);
        return call.fail();
    }
    if (!source) {
        postSqlStateError(ZuSqlStateIndex::SHY009);
        return call.fail();
    }
    // Copying a descriptor onto itself changes nothing; record by record it would free the
    // names it is about to copy.
    if (source == this) {
        return call.finish(SQL_SUCCESS);
    }
    // An IRD as source must first be filled by its statement, or there would be no columns to
    // copy.
    if (source->rowDescriptor && source->checkReadableIrd()) {
        return call.fail();
    }
    // The target's class decides which header fields follow the records: an application descriptor
    // takes array size, bind offset and bind type from another application descriptor, an
    // implementation one the rows-processed pointer from another implementation one.
    return call.finish(copyRecordsFrom(*source) ? SQL_ERROR : SQL_SUCCESS);
}

void BaseDescriptor::writeText(const char16_t* text, SQLPOINTER value, SQLINTEGER bufferLength,
                               SQLINTEGER* stringLength) {
    // The length reported is that of the whole text in bytes, without the NUL, even if the buffer
    // is missing or too small. The application can thus ask first and allocate afterwards.
    std::size_t n = text ? strLenW(text) : 0;
    if (stringLength) {
        *stringLength = SQLINTEGER(n * sizeof(char16_t));
    }
    if (!value || bufferLength <= 0) {
        return;
    }
    if (bufferLength < 2) {
        return;
    }
    // Half the byte length gives the units: a buffer of 7 bytes holds 3, so the text abc is cut to
    // ab and the warning 01004 is posted. A null text is written as an empty one.
    if (copyUnits(text ? text : u"", n, static_cast<char16_t*>(value), std::size_t(bufferLength) / 2)) {
        postSqlStateWarning(ZuSqlStateIndex::S01004);
    }
}

SQLRETURN BaseDescriptor::getDescField(SQLSMALLINT number, SQLSMALLINT field, SQLPOINTER value, SQLINTEGER bufferLength,
                                       SQLINTEGER* stringLength) {
    BaseDescriptorCall call(*this, ApiGetDescField);
    if (rowDescriptor && checkReadableIrd()) {
        return call.fail();
    }
    const BaseDescFieldRule* rule = baseDescFieldRule(field);
    // A header field is not a record's: asked with a record number it is a bad index, even
    // where that record does not exist.
    if (number < 0 || (rule && rule->header && number != 0)) {
        postSqlStateError(ZuSqlStateIndex::S07009);
        return call.fail();
    }
    // A record past the end is the normal end of a loop over the records, so it gives SQL_NO_DATA
    // and no error. The test comes before the field id is judged.
    if (std::uint32_t(number) > recordCount()) {
        return call.finish(SQL_NO_DATA);
    }
    BaseRecord* target = record(std::uint32_t(number));
    if (!rule) {
        // A field unknown to the framework may be the driver's own, but only an IRD that belongs
        // to a statement has a driver to ask.
        if (rowDescriptor && ownerStatement) {
            // Calls out to the driver under the statement side's lock.
            int failed = ownerStatement->getDriverDescField(number, field, value, bufferLength, stringLength);
            return call.finish(failed ? SQL_ERROR : SQL_SUCCESS);
        }
        postSqlStateError(ZuSqlStateIndex::SHY091);
        return call.fail();
    }
    if (!(rule->readKinds & kind())) {
        postSqlStateError(ZuSqlStateIndex::SHY091);
        return call.fail();
    }
    // Header fields are read from the descriptor itself and do not need a record.
    if (!target && !rule->header) {
        return call.finish(SQL_NO_DATA);
    }
    return call.finish(readField(rule, field, target, number, value, bufferLength, stringLength) ? SQL_ERROR
                                                                                                 : SQL_SUCCESS);
}

int BaseDescriptor::readField(const BaseDescFieldRule* rule, SQLSMALLINT field, BaseRecord* r, SQLSMALLINT number,
                              SQLPOINTER value, SQLINTEGER bufferLength, SQLINTEGER* stringLength) {
    // Each pointer is null unless the descriptor is of the matching kind. The cases below use them
    // without a test, because getDescField has already compared the kind with the field's read
    // mask. For a header field the record may be null too.
    auto* ird = rowDescriptor ? static_cast<BaseIRDRecord*>(r) : nullptr;
    auto* ixd = implementation ? static_cast<BaseIXDRecord*>(r) : nullptr;
    auto* ipd = implementation && !rowDescriptor ? static_cast<BaseIPDRecord*>(r) : nullptr;
    auto* axd = implementation ? nullptr : static_cast<BaseAXDRecord*>(r);
    const DriverTypeRow* type = ixd ? ixd->typeInfo : nullptr;
    // These helpers fix the width of the result: two bytes for small, four for integer. The wrong
    // one would overwrite the application's memory or leave part of its variable unset.
    auto small = [&](SQLSMALLINT v) { putValue(value, v); };
    auto integer = [&](SQLINTEGER v) { putValue(value, v); };
    auto pointer = [&](const void* v) { putValue(value, v); };
    auto text = [&](const char16_t* v) { writeText(v, value, bufferLength, stringLength); };
    // An application record shows the type in reportedType, which can differ from the conciseType
    // used for conversion.
    SQLSMALLINT concise = r ? (axd ? axd->reportedType : r->conciseType) : 0;
    switch (field) {
    case SQL_DESC_COUNT:
        small(SQLSMALLINT(recordCount()));
        return 0;
    case SQL_DESC_ARRAY_SIZE:
        putValue(value, arraySize);
        return 0;
    case SQL_DESC_ARRAY_STATUS_PTR:
        pointer(arrayStatusPtr);
        return 0;
    case SQL_DESC_BIND_OFFSET_PTR:
        pointer(bindOffsetPtr);
        return 0;
    case SQL_DESC_BIND_TYPE:
        integer(bindType);
        return 0;
    case SQL_DESC_ROWS_PROCESSED_PTR:
        pointer(rowsProcessedPtr);
        return 0;
    case SQL_DESC_CONCISE_TYPE:
        small(concise);
        return 0;
    case SQL_DESC_TYPE:
        small(conciseToVerbose(concise));
        return 0;
    case SQL_DESC_DISPLAY_SIZE:
        putValue(value, r->displaySize());
        return 0;
    case SQL_DESC_UNSIGNED: {
        int t = r->conciseType;
        bool numeric = t == SQL_TINYINT || t == SQL_BIGINT || (t >= SQL_NUMERIC && t <= SQL_DOUBLE);
        // ODBC defines a type that is not numeric as unsigned, so those report SQL_TRUE whatever
        // the flag says.
        small(numeric ? SQLSMALLINT(r->flags & BaseRecord::Unsigned ? 1 : 0) : SQLSMALLINT(SQL_TRUE));
        return 0;
    }
    case SQL_DESC_FIXED_PREC_SCALE:
        small(r->flags & BaseRecord::FixedPrecScale ? 1 : 0);
        return 0;
    case SQL_DESC_UPDATABLE:
        small(ird->updatable);
        return 0;
    case SQL_DESC_AUTO_UNIQUE_VALUE:
        integer(r->flags & BaseRecord::AutoUnique ? 1 : 0);
        return 0;
    case SQL_DESC_CASE_SENSITIVE:
        integer(r->flags & BaseRecord::CaseSensitive ? 1 : 0);
        return 0;
    case SQL_DESC_SEARCHABLE:
        small(ird->searchable);
        return 0;
    case SQL_DESC_TYPE_NAME:
        text(type ? type->typeName : nullptr);
        return 0;
    case SQL_DESC_TABLE_NAME:
    case SQL_DESC_BASE_TABLE_NAME:
        text(ird->tableName);
        return 0;
    case SQL_DESC_SCHEMA_NAME:
        text(ird->schemaName);
        return 0;
    case SQL_DESC_CATALOG_NAME:
        text(ird->catalogName);
        return 0;
    case SQL_DESC_LABEL:
        // A column without a label shows its name in that place.
        text(nonEmpty(ird->label) ? ird->label : ird->name);
        return 0;
    case SQL_DESC_BASE_COLUMN_NAME:
        text(ird->baseColumnName);
        return 0;
    case SQL_DESC_DATETIME_INTERVAL_PRECISION:
        integer(r->intervalPrecision);
        return 0;
    case SQL_DESC_LITERAL_PREFIX:
        text(type ? type->literalPrefix : nullptr);
        return 0;
    case SQL_DESC_LITERAL_SUFFIX:
        text(type ? type->literalSuffix : nullptr);
        return 0;
    case SQL_DESC_LOCAL_TYPE_NAME: {
        char16_t buffer[ZuMessageBufferUnits];
        ixd->localTypeName(*connection, buffer);
        text(buffer);
        return 0;
    }
    case SQL_DESC_MAXIMUM_SCALE:
        small(type ? type->maximumScale : 0);
        return 0;
    case SQL_DESC_MINIMUM_SCALE:
        small(type ? type->minimumScale : 0);
        return 0;
    case SQL_DESC_NUM_PREC_RADIX:
        integer(r->numPrecRadix());
        return 0;
    case SQL_DESC_PARAMETER_TYPE:
        small(ipd->paramType);
        return 0;
    case SQL_DESC_ROWVER:
        small(r->flags & BaseRecord::RowVersion ? 1 : 0);
        return 0;
    case SQL_DESC_LENGTH: {
        int t = r->conciseType;
        SQLLEN n = 0;
        // The range from SQL_GUID, -11, to SQL_BIT, -7, also takes in the three wide character
        // types between them. All the types tested here report their length in characters, which
        // is the display size.
        if ((t >= SQL_GUID && t <= SQL_BIT) || t == SQL_LONGVARCHAR || t == SQL_CHAR || t == SQL_VARCHAR ||
            isDateTimeType(t) || isIntervalType(t) ||
            (isDriverCharacterType(t) && driverTypesAreCharacter(connection))) {
            n = r->displaySize();
        } else if ((t >= SQL_LONGVARBINARY && t <= SQL_BINARY) || t == 0) {
            // Binary types, -4 to -2, report bytes, and a record without a type its raw length.
            // What remains, such as the integers, reports 0.
            n = r->length;
        }
        putValue(value, SQLULEN(n));
        return 0;
    }
    case SQL_DESC_OCTET_LENGTH_PTR:
        pointer(r->octetLengthPtr);
        return 0;
    case SQL_DESC_PRECISION:
        small(ipd ? ipd->paramPrecision : r->precision);
        return 0;
    case SQL_DESC_SCALE:
        small(ipd ? ipd->paramScale : r->scale);
        return 0;
    case SQL_DESC_DATETIME_INTERVAL_CODE:
        small(r->intervalCode);
        return 0;
    case SQL_DESC_NULLABLE:
        small(r->nullable);
        return 0;
    case SQL_DESC_INDICATOR_PTR:
        pointer(r->indicatorPtr);
        return 0;
    case SQL_DESC_DATA_PTR:
        pointer(r->dataPtr);
        return 0;
    case SQL_DESC_NAME: {
        const char16_t* name = nonEmpty(r->name);
        char16_t made[8] = {};
        if (ird && !name) {
            name = nonEmpty(ird->baseColumnName);
            // With the workaround on, a column without a name is called C and its number, so
            // column 12 becomes C12. The eight units are enough: the largest number, 32767, takes
            // the letter, five digits and the NUL.
            if (!name && (connection->workarounds & BaseStatement::NameUnnamedColumns)) {
                made[0] = u'C';
                std::uint32_t digits = 0;
                char16_t reversed[6];
                // Collects the digits from the last to the first, so 12 gives 2 and then 1, and
                // the loop below turns them round. The test on digits makes number 0 yield one
                // digit instead of none.
                for (std::uint32_t v = std::uint32_t(number); v || digits == 0; v /= 10) {
                    reversed[digits++] = char16_t(u'0' + v % 10);
                }
                for (std::uint32_t i = 0; i < digits; ++i) {
                    made[1 + i] = reversed[digits - 1 - i];
                }
                name = made;
            }
        }
        text(name);
        return 0;
    }
    case SQL_DESC_UNNAMED:
        if (ird) {
            small(ird->effectiveName() ? SQL_NAMED : SQL_UNNAMED);
        } else {
            small(r->flags & BaseRecord::Named ? SQL_NAMED : SQL_UNNAMED);
        }
        return 0;
    case SQL_DESC_OCTET_LENGTH:
        putValue(value, r->octetLength);
        return 0;
    case SQL_DESC_ALLOC_TYPE:
        small(implicit ? SQL_DESC_ALLOC_AUTO : SQL_DESC_ALLOC_USER);
        return 0;
    case DriverColumnFlagField:
        small(ird->driverFlag ? 1 : 0);
        return 0;
    default:
        (void)rule;
        // A field added to the rule table without a case in this switch ends here.
        postSqlStateError(ZuSqlStateIndex::SHY091);
        return 1;
    }
}

// Sets the type and brings the fields that depend on it into line, so that a later check finds
// type and code in agreement.
void BaseDescriptor::applyType(BaseRecord& r, SQLSMALLINT type) {
    // A verbose type needs the code already in the record: SQL_DATETIME with code 2 gives
    // SQL_TYPE_TIME. With code 0 it gives SQL_TYPE_TIMESTAMP, and the code is then corrected to 3.
    r.setConciseType(verboseToConcise(type, r.intervalCode));
    SQLSMALLINT t = r.conciseType;
    if (isDateTimeType(t)) {
        r.intervalCode = SQLSMALLINT(t - 90);
    } else if (isIntervalType(t)) {
        r.intervalCode = SQLSMALLINT(t - 100);
    } else if (t == SQL_WVARCHAR || t == SQL_WCHAR || t == SQL_CHAR || t == SQL_VARCHAR ||
               (isDriverCharacterType(t) && driverTypesAreCharacter(connection))) {
        // Setting a character type resets its length to 1 and its precision to 0, as ODBC
        // requires, so an application must set the length after the type.
        r.length = 1;
        r.precision = 0;
        // What an IPD reports as its precision goes with it.
        if (implementation && !rowDescriptor) {
            static_cast<BaseIPDRecord&>(r).paramPrecision = 0;
        }
    }
}

// Checks a record as it stands and posts HY021 if its fields contradict each other. Only an
// application record can say whether its precision and scale were given.
int BaseDescriptor::checkConsistency(const BaseRecord& r) {
    CheckedFields fields{r.conciseType, r.intervalCode, r.precision, r.scale, r.intervalPrecision, false, false};
    bool consistent;
    if (isApplication()) {
        const auto& axd = static_cast<const BaseAXDRecord&>(r);
        fields.precisionGiven = axd.precisionSet;
        fields.scaleGiven = axd.scaleSet;
        consistent = consistentApplicationFields(fields);
    } else {
        consistent = consistentImplementationFields(fields);
    }
    if (!consistent) {
        postSqlStateError(ZuSqlStateIndex::SHY021);
        return 1;
    }
    return 0;
}

SQLRETURN BaseDescriptor::setDescField(SQLSMALLINT number, SQLSMALLINT field, SQLPOINTER value, SQLINTEGER length) {
    BaseDescriptorCall call(*this, ApiSetDescField);
    const BaseDescFieldRule* rule = baseDescFieldRule(field);
    // Every refusal comes before the records grow: a refused call leaves the count as it was.
    if (number < 0) {
        postSqlStateError(ZuSqlStateIndex::S07009);
        return call.fail();
    }
    // An IRD describes the result and is read-only, except for the two addresses through which row
    // status and row count are returned.
    if (rowDescriptor && field != SQL_DESC_ARRAY_STATUS_PTR && field != SQL_DESC_ROWS_PROCESSED_PTR) {
        postSqlStateError(ZuSqlStateIndex::SHY016);
        return call.fail();
    }
    if (!rule || !(rule->writeKinds & kind())) {
        postSqlStateError(ZuSqlStateIndex::SHY091);
        return call.fail();
    }
    if (rule->header && number != 0) {
        postSqlStateError(ZuSqlStateIndex::S07009);
        return call.fail();
    }
    // An empty list counts as missing for record 0 as well, since even a header field goes through
    // the growth below.
    bool missing = std::uint32_t(number) > recordCount() || records.count == 0;
    if (field == SQL_DESC_NAME && !value) {
        postSqlStateError(ZuSqlStateIndex::S07009);
        return call.fail();
    }
    // Setting an application's data pointer binds the record, and null unbinds it: only a
    // binding is checked. An implementation record is checked whatever the value, which it
    // does not keep; one that does not exist yet has no type.
    bool check = rule->checked && (implementation || value);
    if (check && implementation && missing) {
        postSqlStateError(ZuSqlStateIndex::SHY021);
        return call.fail();
    }
    // Growing to the record asked for also makes those in between: record 5 on a descriptor of two
    // records adds 3, 4 and 5.
    if (missing && setRecordCount(std::uint32_t(number))) {
        postSqlStateError(ZuSqlStateIndex::SHY001);
        return call.fail();
    }
    BaseRecord* r = record(std::uint32_t(number));
    // An application record that was only just made passes this check, as its type is
    // SQL_C_DEFAULT and no range applies to it. The growth above is thus not left behind by a
    // refusal here.
    if (check && checkConsistency(*r)) {
        return call.fail();
    }
    if (writeField(field, r, value, length)) {
        return call.fail();
    }
    // The list kept by addPreparedStatement holds for one set of bindings, so a change to an
    // application record clears it. Header fields, SQL_DESC_NULLABLE and SQL_DESC_UNNAMED do not.
    if (isApplication() && !rule->header && field != SQL_DESC_NULLABLE && field != SQL_DESC_UNNAMED) {
        static_cast<BaseAXD*>(this)->clearPreparedStatements();
    }
    return call.finish(SQL_SUCCESS);
}

int BaseDescriptor::writeField(SQLSMALLINT field, BaseRecord* r, SQLPOINTER value, SQLINTEGER length) {
    // ODBC passes integer attributes in the pointer argument itself. Each case casts the number to
    // the width of its field, so higher bits are dropped.
    auto number = reinterpret_cast<std::intptr_t>(value);
    auto* ipd = implementation && !rowDescriptor ? static_cast<BaseIPDRecord*>(r) : nullptr;
    auto* axd = implementation ? nullptr : static_cast<BaseAXDRecord*>(r);
    switch (field) {
    case SQL_DESC_COUNT:
        // Only the low 16 bits count, read as a signed number: 65535 becomes -1 and is refused
        // with HY024.
        if (SQLSMALLINT(number) < 0) {
            postSqlStateError(ZuSqlStateIndex::SHY024);
            return 1;
        }
        return setRecordCount(std::uint32_t(SQLSMALLINT(number)));
    case SQL_DESC_ARRAY_SIZE:
        arraySize = SQLULEN(number);
        return 0;
    case SQL_DESC_ARRAY_STATUS_PTR:
        arrayStatusPtr = static_cast<SQLUSMALLINT*>(value);
        return 0;
    case SQL_DESC_BIND_OFFSET_PTR:
        bindOffsetPtr = static_cast<SQLLEN*>(value);
        return 0;
    case SQL_DESC_BIND_TYPE:
        bindType = SQLINTEGER(number);
        return 0;
    case SQL_DESC_ROWS_PROCESSED_PTR:
        rowsProcessedPtr = static_cast<SQLULEN*>(value);
        return 0;
    case SQL_DESC_DATETIME_INTERVAL_PRECISION:
        r->intervalPrecision = SQLINTEGER(number);
        return 0;
    case SQL_DESC_PARAMETER_TYPE:
        ipd->paramType = SQLSMALLINT(number);
        // The type in effect follows the one declared, so that the two do not drift apart when the
        // application changes the direction.
        ipd->effectiveParamType = SQLSMALLINT(number);
        return 0;
    case SQL_DESC_CONCISE_TYPE:
    case SQL_DESC_TYPE:
        applyType(*r, SQLSMALLINT(number));
        return 0;
    case SQL_DESC_LENGTH:
        r->length = SQLLEN(number);
        return 0;
    case SQL_DESC_OCTET_LENGTH_PTR:
        r->octetLengthPtr = static_cast<SQLLEN*>(value);
        return 0;
    case SQL_DESC_PRECISION:
        r->precision = SQLSMALLINT(number);
        if (axd) {
            // From here on checkConsistency takes the precision as the application's own and tests
            // its range.
            axd->precisionSet = true;
        } else if (ipd) {
            ipd->paramPrecision = SQLSMALLINT(number);
        }
        return 0;
    case SQL_DESC_SCALE:
        r->scale = SQLSMALLINT(number);
        if (axd) {
            axd->scaleSet = true;
        } else if (ipd) {
            ipd->paramScale = SQLSMALLINT(number);
        }
        return 0;
    case SQL_DESC_DATETIME_INTERVAL_CODE: {
        SQLSMALLINT code = SQLSMALLINT(number);
        r->intervalCode = code;
        // A new code moves the type within its family: SQL_TYPE_DATE with code 3 becomes
        // SQL_TYPE_TIMESTAMP. For another type the code is merely kept, ready for a later
        // SQL_DESC_TYPE. A code out of range is stored as given, so a later consistency check
        // refuses the record.
        if (isDateTimeType(r->conciseType)) {
            r->setConciseType(verboseToConcise(SQL_DATETIME, code));
        } else if (isIntervalType(r->conciseType)) {
            r->setConciseType(verboseToConcise(SQL_INTERVAL, code));
        }
        return 0;
    }
    case SQL_DESC_NULLABLE:
        r->nullable = SQLSMALLINT(number);
        return 0;
    case SQL_DESC_INDICATOR_PTR:
        r->indicatorPtr = static_cast<SQLLEN*>(value);
        return 0;
    case SQL_DESC_DATA_PTR:
        if (axd) {
            r->dataPtr = value;
        }
        return 0;
    case SQL_DESC_NAME: {
        if (!value) {
            postSqlStateError(ZuSqlStateIndex::S07009);
            return 1;
        }
        // The wide entry counts the text's length in bytes.
        SQLINTEGER units = length == SQL_NTS ? SQL_NTS : length < 0 ? 0 : length / SQLINTEGER(sizeof(char16_t));
        return r->setName(static_cast<const char16_t*>(value), units);
    }
    case SQL_DESC_UNNAMED:
        if (number == SQL_NAMED) {
            r->flags |= BaseRecord::Named;
        } else {
            r->flags &= std::uint16_t(~BaseRecord::Named);
        }
        return 0;
    case SQL_DESC_OCTET_LENGTH:
        r->octetLength = SQLLEN(number);
        return 0;
    default:
        postSqlStateError(ZuSqlStateIndex::SHY091);
        return 1;
    }
}

SQLRETURN BaseDescriptor::getDescRec(SQLSMALLINT number, char16_t* name, SQLSMALLINT bufferLength,
                                     SQLSMALLINT* nameLength, SQLSMALLINT* type, SQLSMALLINT* subType, SQLLEN* length,
                                     SQLSMALLINT* precision, SQLSMALLINT* scale, SQLSMALLINT* nullable) {
    BaseDescriptorCall call(*this, ApiGetDescRec);
    if (rowDescriptor && checkReadableIrd()) {
        return call.fail();
    }
    if (number < 0) {
        postSqlStateError(ZuSqlStateIndex::S07009);
        return call.fail();
    }
    BaseRecord* r = record(std::uint32_t(number));
    // A number past the end and an empty slot both mean that there is nothing to describe, which
    // is SQL_NO_DATA and no error.
    if (std::uint32_t(number) > recordCount() || !r) {
        return call.finish(SQL_NO_DATA);
    }
    const char16_t* text = rowDescriptor ? static_cast<BaseIRDRecord*>(r)->effectiveName() : nonEmpty(r->name);
    // In this call name and buffer length are counted in UTF-16 units, not in bytes as in
    // getDescField. The full length is returned even if the name is cut.
    std::size_t n = text ? strLenW(text) : 0;
    if (nameLength) {
        *nameLength = SQLSMALLINT(n);
    }
    if (name && bufferLength > 0 && copyUnits(text ? text : u"", n, name, std::size_t(bufferLength))) {
        postSqlStateWarning(ZuSqlStateIndex::S01004);
    }
    SQLSMALLINT concise = isApplication() ? static_cast<BaseAXDRecord*>(r)->reportedType : r->conciseType;
    if (length) {
        int t = r->conciseType;
        // Only character and binary types have an octet length to report; the others give 0.
        bool octets = t == BaseSqlDriverText || (t >= SQL_WLONGVARCHAR && t <= SQL_WCHAR) ||
                      (t >= SQL_LONGVARBINARY && t <= SQL_LONGVARCHAR) || t == SQL_CHAR || t == SQL_VARCHAR ||
                      (isDriverCharacterType(t) && driverTypesAreCharacter(connection));
        *length = octets ? r->octetLength : 0;
    }
    if (type) {
        *type = conciseToVerbose(concise);
    }
    if (subType) {
        *subType = r->intervalCode;
    }
    auto* ipd = implementation && !rowDescriptor ? static_cast<BaseIPDRecord*>(r) : nullptr;
    if (precision) {
        *precision = ipd ? ipd->paramPrecision : r->precision;
    }
    if (scale) {
        *scale = ipd ? ipd->paramScale : r->scale;
    }
    if (nullable) {
        *nullable = r->nullable;
    }
    return call.finish(SQL_SUCCESS);
}

SQLRETURN BaseDescriptor::setDescRec(SQLSMALLINT number, SQLSMALLINT type, SQLSMALLINT subType, SQLLEN length,
                                     SQLSMALLINT precision, SQLSMALLINT scale, SQLPOINTER data, SQLLEN* stringLength,
                                     SQLLEN* indicator) {
    BaseDescriptorCall call(*this, ApiSetDescRec);
    // Record 0 is the bookmark column of a row descriptor, so a parameter descriptor has none to
    // set.
    if (number < 0 || (parameterDescriptor && number == 0)) {
        postSqlStateError(ZuSqlStateIndex::S07009);
        return call.fail();
    }
    if (rowDescriptor) {
        postSqlStateError(ZuSqlStateIndex::SHY016);
        return call.fail();
    }
    // Every call is checked, on the fields it gives, before anything changes: a refused call
    // leaves the descriptor as it was. A datetime or interval type needs a code of its kind
    // to name its concise type.
    bool codeValid = (type != SQL_DATETIME || (subType >= SQL_CODE_DATE && subType <= SQL_CODE_TIMESTAMP)) &&
                     (type != SQL_INTERVAL || (subType >= SQL_CODE_YEAR && subType <= SQL_CODE_MINUTE_TO_SECOND));
    SQLSMALLINT concise = verboseToConcise(type, subType);
    // Derives the code the record will really hold, so a concise type passed with an unrelated
    // subType is not refused: SQL_TYPE_TIME with 0 is checked with code 2.
    SQLSMALLINT code = isDateTimeType(concise)   ? SQLSMALLINT(concise - 90)
                       : isIntervalType(concise) ? SQLSMALLINT(concise - 100)
                                                 : subType;
    BaseRecord* existing = std::uint32_t(number) <= recordCount() ? record(std::uint32_t(number)) : nullptr;
    // A record still to be made has the interval leading precision every new one starts with.
    SQLINTEGER leading = existing ? existing->intervalPrecision : isApplication() ? 2 : 0;
    // Both values count as given. SQL_NUMERIC on an application record with precision 0 is
    // therefore refused here, although setDescField would let it pass if no precision had been
    // set.
    CheckedFields given{concise, code, precision, scale, leading, true, true};
    if (!codeValid || !(isApplication() ? consistentApplicationFields(given) : consistentImplementationFields(given))) {
        postSqlStateError(ZuSqlStateIndex::SHY021);
        return call.fail();
    }
    if (std::uint32_t(number) > recordCount() || records.count == 0) {
        if (setRecordCount(std::uint32_t(number))) {
            postSqlStateError(ZuSqlStateIndex::SHY001);
            return call.fail();
        }
    }
    BaseRecord* r = record(std::uint32_t(number));
    // The type is then set from the arguments, and a datetime or interval type replaces this code
    // with its own. For other types subType stays as given.
    r->intervalCode = subType;
    r->setConciseType(verboseToConcise(type, subType));
    SQLSMALLINT t = r->conciseType;
    if (isDateTimeType(t)) {
        r->intervalCode = SQLSMALLINT(t - 90);
    } else if (isIntervalType(t)) {
        r->intervalCode = SQLSMALLINT(t - 100);
    }
    r->octetLength = length;
    r->precision = precision;
    r->scale = scale;
    if (auto* axd = isApplication() ? static_cast<BaseAXDRecord*>(r) : nullptr) {
        // Only for an exact numeric type do precision and scale count as given in later checks.
        // SQL_C_NUMERIC has the same number as SQL_NUMERIC, so the C type is covered.
        if (type == SQL_NUMERIC || type == SQL_DECIMAL) {
            axd->precisionSet = true;
            axd->scaleSet = true;
        }
        axd->reportedType = axd->conciseType;
        static_cast<BaseAXD*>(this)->clearPreparedStatements();
    } else if (!rowDescriptor) {
        // An IRD was refused above, so what is left is an IPD, whose reported precision and scale
        // must follow.
        auto* ipd = static_cast<BaseIPDRecord*>(r);
        ipd->paramPrecision = precision;
        ipd->paramScale = scale;
    }
    r->dataPtr = data;
    r->octetLengthPtr = stringLength;
    r->indicatorPtr = indicator;
    return call.finish(SQL_SUCCESS);
}

// ---------------------------------------------------------------- the descriptor classes

BaseAXD::~BaseAXD() { zuFree(preparedStatements); }

int BaseAXD::newRecord(std::uint32_t, BaseRecord** out) {
    *out = new BaseAXDRecord(this);
    return *out ? 0 : 1;
}

int BaseAXD::copyRecordsFrom(BaseDescriptor& source) {
    int rc = BaseDescriptor::copyRecordsFrom(source);
    // An implementation source has no array layout of the application's, so these header fields
    // keep their values then.
    if (source.isApplication()) {
        arraySize = source.arraySize;
        bindOffsetPtr = source.bindOffsetPtr;
        bindType = source.bindType;
    }
    // Done even after a failed copy, because some of the records may have changed already.
    clearPreparedStatements();
    return rc;
}

// Adding a statement twice changes nothing, so callers need not test first. A failed allocation
// returns 1 and leaves the list as it was.
int BaseAXD::addPreparedStatement(BaseStatement* statement) {
    if (hasPreparedStatement(statement)) {
        return 0;
    }
    // The list stays null-terminated.
    if (preparedCount + 1 >= preparedCapacity) {
        std::uint32_t capacity = preparedCapacity + 8;
        auto* grown = static_cast<BaseStatement**>(zuRealloc(preparedStatements, capacity * sizeof(BaseStatement*)));
        if (!grown) {
            return 1;
        }
        preparedStatements = grown;
        preparedCapacity = capacity;
    }
    // The test above kept two slots free, one for the statement and one for the null after it:
    // with capacity 8 the list grows to 16 when the eighth statement arrives.
    preparedStatements[preparedCount++] = statement;
    preparedStatements[preparedCount] = nullptr;
    return 0;
}

bool BaseAXD::hasPreparedStatement(const BaseStatement* statement) const {
    for (std::uint32_t i = 0; i < preparedCount; ++i) {
        if (preparedStatements[i] == statement) {
            return true;
        }
    }
    return false;
}

void BaseAXD::removePreparedStatement(const BaseStatement* statement) {
    for (std::uint32_t i = 0; i < preparedCount; ++i) {
        if (preparedStatements[i] == statement) {
            // The last entry fills the gap, so the order of the list is not kept. If the entry was
            // itself the last, it is copied onto itself and then cleared.
            preparedStatements[i] = preparedStatements[--preparedCount];
            preparedStatements[preparedCount] = nullptr;
            return;
        }
    }
}

BaseAXDWR::BaseAXDWR(BaseConnection* connection, bool isImplicit) : BaseAXD(connection, isImplicit), record0(this) {
    // The member record is fully constructed before its address goes into the list.
    holdRecord0(&record0);
}

BaseAXDWR::~BaseAXDWR() {
    // The member record is destroyed before the base destructor runs, so its slot is cleared now.
    // The comparison is needed because slot 0 may be absent or hold a record made on the heap.
    if (records.count && records.at(0) == &record0) {
        records.setAt(0, nullptr);
    }
}

// Implementation descriptors are implicit: they belong to their statement and stay out of the
// connection's list.
BaseIXD::BaseIXD(BaseStatement* statement) : BaseDescriptor(statement->connection, true, true) {
    ownerStatement = statement;
}

int BaseIXD::newRecord(std::uint32_t, BaseRecord** out) {
    *out = new BaseIXDRecord(this);
    return *out ? 0 : 1;
}

int BaseIXD::copyRecordsFrom(BaseDescriptor& source) {
    int rc = BaseDescriptor::copyRecordsFrom(source);
    if (source.implementation) {
        rowsProcessedPtr = source.rowsProcessedPtr;
    }
    return rc;
}

BaseIRD::~BaseIRD() { zuFree(rowStatus); }

int BaseIRD::newRecord(std::uint32_t, BaseRecord** out) {
    *out = new BaseIRDRecord(this);
    return *out ? 0 : 1;
}

// Makes room for n status values, set to SQL_ROW_NOROW. With keep, the values already present
// survive as far as they fit: 10 present and 15 wanted leaves the first 10 and resets 5.
int BaseIRD::prepareRowStatus(std::uint32_t n, bool keep) {
    std::uint32_t kept = keep ? (rowStatusCount < n ? rowStatusCount : n) : 0;
    if (!rowStatus || n > rowStatusCapacity) {
        auto* grown = static_cast<SQLUSMALLINT*>(zuMalloc((n ? n : 1) * sizeof(SQLUSMALLINT)));
        if (!grown) {
            // On failure the old array goes too and both counts become 0, so that pointer and
            // counts still agree.
            zuFree(rowStatus);
            rowStatus = nullptr;
            rowStatusCount = rowStatusCapacity = 0;
            return 1;
        }
        if (kept && rowStatus) {
            copyBytes(grown, rowStatus, kept * sizeof(SQLUSMALLINT));
        }
        zuFree(rowStatus);
        rowStatus = grown;
        rowStatusCapacity = n;
    }
    for (std::uint32_t i = kept; i < n; ++i) {
        // A row not fetched yet counts as absent until its status is written.
        rowStatus[i] = SQL_ROW_NOROW;
    }
    rowStatusCount = n;
    return 0;
}

BaseIRDWR::BaseIRDWR(BaseStatement* statement) : BaseIRD(statement), record0(this) { holdRecord0(&record0); }

BaseIRDWR::~BaseIRDWR() {
    if (records.count && records.at(0) == &record0) {
        records.setAt(0, nullptr);
    }
}

int BaseIPD::newRecord(std::uint32_t number, BaseRecord** out) {
    *out = new BaseIPDRecord(this, SQLSMALLINT(number));
    return *out ? 0 : 1;
}

BaseIPDWR::BaseIPDWR(BaseStatement* statement) : BaseIPD(statement), record0(this, 0) { holdRecord0(&record0); }

BaseIPDWR::~BaseIPDWR() {
    if (records.count && records.at(0) == &record0) {
        records.setAt(0, nullptr);
    }
}

BaseCofC::BaseCofC(BaseStatement* statement) : BaseDescriptor(statement->connection, true, true) {
    ownerStatement = statement;
}

BaseCofC::~BaseCofC() = default;

int BaseCofC::newRecord(std::uint32_t, BaseRecord** out) {
    *out = new BaseCofCRecord(this);
    return *out ? 0 : 1;
}

int BaseCofC::copyRecordsFrom(BaseDescriptor& source) {
    // An empty source leaves no record at all here, unlike the base method, which keeps record 0.
    // The status array pointer is not taken over either.
    if (source.records.count == 0) {
        return setParamCount(0);
    }
    if (setRecordCount(source.recordCount())) {
        return 1;
    }
    for (std::uint32_t i = 0; i < source.records.count && i < records.count; ++i) {
        if (record(i)->copyFrom(*source.record(i))) {
            return 1;
        }
    }
    return 0;
}

int BaseCofC::setParamCount(std::uint32_t n) {
    if (n > 0) {
        // The n parameters occupy the slots 0 to n - 1, with no slot set aside for a bookmark:
        // three parameters ask for a highest number of 2.
        return setRecordCount(n - 1);
    }
    // setRecordCount always leaves one slot, so emptying the list needs a loop of its own.
    for (std::uint32_t i = 0; i < records.count; ++i) {
        delete records.at(i);
        records.setAt(i, nullptr);
    }
    records.count = 0;
    return 0;
}
