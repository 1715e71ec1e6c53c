// Descriptors and their records.
//
// Every statement owns an implicit ARD and APD (application row and parameter descriptors),
// an IRD that the driver's describe fills, an IPD and a second IPD for parameter
// descriptions parsed from the SQL text; a positioned change adds a CofC descriptor whose
// records carry the current row's values. An application may allocate explicit application
// descriptors and make them a statement's ARD or APD; those belong to the connection and are
// linked into its descriptor list.
//
// Records are structs of typed fields. Who may read and write each field through
// SQLGetDescField / SQLSetDescField is one table (baseDescFieldRule): the descriptor kinds
// for each direction, whether the field is a header field, and whether setting it runs the
// consistency check. A field the table does not name is an error, never a silent success.
//
// Record 0 is the bookmark record and always exists; the ODBC record count is the array's
// count less one. Lengths and indicators are SQLLEN, so column-wise arrays of them step by
// sizeof(SQLLEN).
#pragma once

#include "baseerr.h"
#include "zuarray.h"
#include "zulist.h"
#include "zulock.h"

#include <sql.h>
#include <sqlext.h>

#include <cstdint>

class BaseConnection;
class BaseDescriptor;
class BaseStatement;
struct DriverTypeRow;

// The kinds a field rule names, as bits.
enum : std::uint8_t {
    BaseDescArd = 1,
    BaseDescApd = 2,
    BaseDescIrd = 4,
    BaseDescIpd = 8,
    BaseDescApp = BaseDescArd | BaseDescApd,
    BaseDescImpl = BaseDescIrd | BaseDescIpd,
    BaseDescAll = BaseDescApp | BaseDescImpl,
};

// How a field's value travels through the value pointer.
enum class BaseDescValue : std::uint8_t { Small, Integer, Length, ULength, Pointer, Text };

struct BaseDescFieldRule {
    SQLSMALLINT id;
    bool header;
    // Kinds that may read and write the field; 0: never.
    std::uint8_t readKinds;
    std::uint8_t writeKinds;
    BaseDescValue value;
    // Setting the field runs the consistency check.
    bool checked;
};
// The rule of a field id; null for an id the framework does not define (an IRD asks its
// statement's driver for those).
const BaseDescFieldRule* baseDescFieldRule(SQLSMALLINT id);

// ---------------------------------------------------------------- records

class BaseRecord : public ZuObject {
public:
    // Flag word.
    enum : std::uint16_t {
        Unsigned = 1u << 0,
        UnsignedToo = 1u << 1,
        CaseSensitive = 1u << 2,
        FixedPrecScale = 1u << 3,
        AutoUnique = 1u << 4,
        Named = 1u << 5,
        KeptFromApplication = 1u << 6,
        RowVersion = 1u << 7,
    };
    // The length of an IRD record that was not described yet.
    static constexpr SQLLEN NotDescribed = -11;

    explicit BaseRecord(BaseDescriptor* owner) : owner(owner) {}
    ~BaseRecord() override;

    // Takes the fields of a record of any descriptor; 0, or 1 after posting.
    virtual int copyFrom(const BaseRecord& source);
    virtual void setConciseType(SQLSMALLINT type) { conciseType = type; }

    // What SQL_DESC_DISPLAY_SIZE and SQL_DESC_NUM_PREC_RADIX report.
    SQLLEN displaySize() const;
    SQLINTEGER numPrecRadix() const;
    bool hasType() const { return conciseType != 0; }
    // A copy of n units (SQL_NTS measures) replacing the old name; 0, or 1 on out of memory.
    int setName(const char16_t* text, SQLINTEGER n);
    void dropName();

    std::uint16_t flags = 0;
    SQLPOINTER dataPtr = nullptr;
    SQLSMALLINT intervalCode = 0;
    SQLINTEGER intervalPrecision = 0;
    SQLLEN* indicatorPtr = nullptr;
    SQLLEN length = 0;
    // The column size a parameter was bound with.
    SQLULEN columnSize = 0;
    char16_t* name = nullptr;
    SQLSMALLINT nullable = 0;
    // Also the element size of column-wise binding.
    SQLLEN octetLength = 0;
    SQLLEN* octetLengthPtr = nullptr;
    // For long SQL types the most data an IPD record accepts in pieces.
    SQLLEN longDataLimit = 0;
    SQLSMALLINT precision = 0;
    SQLSMALLINT scale = 0;
    // For application records the C type.
    SQLSMALLINT conciseType = 0;
    BaseDescriptor* owner;
    bool nameBorrowed = false;
};

class BaseAXDRecord : public BaseRecord {
public:
    explicit BaseAXDRecord(BaseDescriptor* owner);
    int copyFrom(const BaseRecord& source) override;
    void setConciseType(SQLSMALLINT type) override {
        conciseType = type;
        reportedType = type;
    }

    // What SQL_DESC_CONCISE_TYPE and SQL_DESC_TYPE report; every setter keeps it equal to
    // the concise type.
    SQLSMALLINT reportedType = SQL_C_DEFAULT;
    // What a row seek applied, for its undo.
    SQLLEN appliedOffset = 0;
    SQLLEN appliedAdvance = 0;
    SQLPOINTER savedData = nullptr;
    SQLLEN* savedIndicator = nullptr;
    SQLLEN* savedOctetLength = nullptr;
    std::uint32_t bindWord1 = 0;
    std::uint32_t bindWord2 = 0;
    bool precisionSet = false;
    bool scaleSet = false;
    // Set by SQLBindCol.
    bool bound = false;
};

class BaseIXDRecord : public BaseRecord {
public:
    using BaseRecord::BaseRecord;
    ~BaseIXDRecord() override;
    int copyFrom(const BaseRecord& source) override;

    // SQL_DESC_LOCAL_TYPE_NAME into buffer (ZuMessageBufferUnits units).
    void localTypeName(BaseConnection& connection, char16_t* buffer) const;
    // The name a result column is known by: its base column name, else its name; null when
    // both are empty.
    virtual const char16_t* effectiveName() const;
    void freeConvertedValue();
    void dropTypeInfo();

    void* convertedValue = nullptr;
    SQLLEN convertedLength = 0;
    // An entry of the connection's type table (shared), or a copy of one (owned).
    const DriverTypeRow* typeInfo = nullptr;
    bool typeInfoOwned = false;
};

class BaseIRDRecord : public BaseIXDRecord {
public:
    explicit BaseIRDRecord(BaseDescriptor* owner) : BaseIXDRecord(owner) { length = NotDescribed; }
    ~BaseIRDRecord() override;
    int copyFrom(const BaseRecord& source) override;
    const char16_t* effectiveName() const override;

    char16_t* baseColumnName = nullptr;
    char16_t* catalogName = nullptr;
    char16_t* label = nullptr;
    char16_t* schemaName = nullptr;
    char16_t* tableName = nullptr;
    SQLSMALLINT searchable = 0;
    SQLSMALLINT updatable = 0;
    std::uint32_t word1 = 0;
    std::uint32_t word2 = 0;
    bool catalogBorrowed = false;
    bool schemaBorrowed = false;
    bool tableBorrowed = false;
    bool baseColumnBorrowed = false;
    bool labelBorrowed = false;
    // Set per column by the driver's describe; reported as field 1902.
    std::uint8_t driverFlag = 0;
};

class BaseIPDRecord : public BaseIXDRecord {
public:
    BaseIPDRecord(BaseDescriptor* owner, SQLSMALLINT number);
    int copyFrom(const BaseRecord& source) override;

    // The bound value of the parameter, read from the current APD's record of the same
    // number; the C type SQL_C_DEFAULT is resolved from the parameter's SQL type.
    virtual SQLSMALLINT valueCType() const;
    virtual SQLPOINTER valueDataPtr() const;
    virtual SQLLEN* valueIndicatorPtr() const;
    virtual SQLLEN* valueOctetLengthPtr() const;
    virtual SQLLEN valueBufferLength() const;
    // The driver's own area in the record; none in the framework.
    virtual void* driverValueArea() { return nullptr; }

    SQLSMALLINT effectiveParamType = SQL_PARAM_INPUT;
    std::uint16_t words[4] = {};
    SQLSMALLINT paramNumber;
    SQLSMALLINT paramType = SQL_PARAM_INPUT;
    // What the IPD reports as precision and scale.
    SQLSMALLINT paramPrecision = 0;
    SQLSMALLINT paramScale = 0;
    std::uint8_t flagBytes[2] = {};
    std::uint32_t word = 0;

private:
    const BaseAXDRecord* applicationRecord() const;
};

class BaseCofCRecord : public BaseIPDRecord {
public:
    explicit BaseCofCRecord(BaseDescriptor* owner) : BaseIPDRecord(owner, -1) {}
    ~BaseCofCRecord() override;
    int copyFrom(const BaseRecord& source) override;

    SQLSMALLINT valueCType() const override { return cType; }
    SQLPOINTER valueDataPtr() const override { return value; }
    SQLLEN* valueIndicatorPtr() const override { return nullptr; }
    SQLLEN* valueOctetLengthPtr() const override { return const_cast<SQLLEN*>(&valueLength); }
    SQLLEN valueBufferLength() const override { return maxLength; }

    void* value = nullptr;
    SQLLEN maxLength = 0;
    SQLSMALLINT cType = 0;
    std::uint16_t word16 = 0;
    std::uint32_t word32 = 0;
    SQLLEN valueLength = 0;
    std::uint8_t bytes[2] = {};
};

// The view of a bound application record that walks arrays of rows. A row-wise binding (row
// size not 0) moves all three pointers by row size x row; a column-wise one moves the data
// by the element size (the octet length) and the length and indicator pointers by
// sizeof(SQLLEN) per row. The bind offset of the owner is added to each pointer that is set.
class BaseBoundBuffer {
public:
    explicit BaseBoundBuffer(BaseAXDRecord& record) : record(record) {}

    void seekRow(SQLLEN rowSize, SQLLEN row);
    void unseekRow(SQLLEN rowSize, SQLLEN row);
    void applyOffset(SQLLEN offset);
    void stepRowSaved(SQLLEN rowSize) {
        savePointers();
        stepRow(rowSize);
    }
    // Here rather than out of line: the fetch calls it for every bound column of every row.
    void stepRow(SQLLEN rowSize) {
        if (rowSize) {
            move(rowSize, rowSize);
        } else {
            move(record.octetLength, SQLLEN(sizeof(SQLLEN)));
        }
    }
    void restorePointers() {
        record.dataPtr = record.savedData;
        record.indicatorPtr = record.savedIndicator;
        record.octetLengthPtr = record.savedOctetLength;
    }

private:
    void savePointers() {
        record.savedData = record.dataPtr;
        record.savedIndicator = record.indicatorPtr;
        record.savedOctetLength = record.octetLengthPtr;
    }
    void move(SQLLEN data, SQLLEN lengths) {
        if (record.dataPtr) {
            record.dataPtr = static_cast<char*>(record.dataPtr) + data;
        }
        if (record.indicatorPtr) {
            record.indicatorPtr = reinterpret_cast<SQLLEN*>(reinterpret_cast<char*>(record.indicatorPtr) + lengths);
        }
        if (record.octetLengthPtr) {
            record.octetLengthPtr = reinterpret_cast<SQLLEN*>(reinterpret_cast<char*>(record.octetLengthPtr) + lengths);
        }
    }
    BaseAXDRecord& record;
};

// ---------------------------------------------------------------- descriptors

class BaseDescriptor : public ZuNode {
public:
    enum : std::uint16_t {
        ApiCopyDesc = 1004,
        ApiFreeHandle = 1006,
        ApiGetDescField = 1008,
        ApiGetDescRec = 1009,
        ApiSetDescField = 1017,
        ApiSetDescRec = 1018,
    };
    // Growth step of the record array.
    static constexpr std::uint32_t RecordGrowth = 64;
    // SQL_DESC_ALLOC_TYPE.
    static constexpr SQLSMALLINT AllocAuto = SQL_DESC_ALLOC_AUTO;
    // The IRD field that reports the driver's per-column flag.
    static constexpr SQLSMALLINT DriverColumnFlagField = 1902;

    // An explicit descriptor (implicit false) joins the connection's descriptor list.
    BaseDescriptor(BaseConnection* connection, bool implicit, bool implementation);
    ~BaseDescriptor() override;

    // ---- entry operations
    // Copies source into this descriptor.
    virtual SQLRETURN copyDesc(BaseDescriptor* source);
    // SQL_SUCCESS when the caller may destroy the descriptor: an implicit descriptor belongs
    // to its statement and refuses.
    virtual SQLRETURN freeHandle();
    virtual SQLRETURN getDescField(SQLSMALLINT record, SQLSMALLINT field, SQLPOINTER value, SQLINTEGER bufferLength,
                                   SQLINTEGER* stringLength);
    virtual SQLRETURN getDescRec(SQLSMALLINT record, char16_t* name, SQLSMALLINT bufferLength, SQLSMALLINT* nameLength,
                                 SQLSMALLINT* type, SQLSMALLINT* subType, SQLLEN* length, SQLSMALLINT* precision,
                                 SQLSMALLINT* scale, SQLSMALLINT* nullable);
    virtual SQLRETURN setDescField(SQLSMALLINT record, SQLSMALLINT field, SQLPOINTER value, SQLINTEGER length);
    virtual SQLRETURN setDescRec(SQLSMALLINT record, SQLSMALLINT type, SQLSMALLINT subType, SQLLEN length,
                                 SQLSMALLINT precision, SQLSMALLINT scale, SQLPOINTER data, SQLLEN* stringLength,
                                 SQLLEN* indicator);
    // The record factory: a zero-filled record of this descriptor's class. 0, or 1 on out of
    // memory.
    virtual int newRecord(std::uint32_t number, BaseRecord** out);
    // Header fields and every record of source; 0, or 1 after posting.
    virtual int copyRecordsFrom(BaseDescriptor& source);

    // Makes record n the last one (record 0 always stays). 0, or 1 when a record could not
    // be made (the records made so far stay).
    int setRecordCount(std::uint32_t n);
    // Records less the bookmark record.
    std::uint32_t recordCount() const { return records.count ? records.count - 1 : 0; }
    BaseRecord* record(std::uint32_t n) const {
        return n < records.count ? static_cast<BaseRecord*>(records.at(n)) : nullptr;
    }
    std::uint8_t kind() const;
    bool isApplication() const { return !implementation; }
    // The array status pointer; a row descriptor of a statement inside SQLExtendedFetch
    // reports that call's row-status array once the fetch keeps one.
    SQLUSMALLINT* effectiveStatusArray(BaseStatement& statement) const;
    // The consistency check of a record about to take a data pointer: its type must be one
    // the descriptor kind holds, and the code, precision and scale must suit the type. 0, or
    // 1 after posting HY021.
    int checkConsistency(const BaseRecord& record);

    // ---- the call bracket: 0 to go on, or 1 when the call must fail (the caller still leaves).
    // With the nested-call flag set (a framework caller that holds the lock and has its own
    // diagnostics installed) neither the lock nor the diagnostics are touched.
    int enterFunction(std::uint16_t apiId);
    SQLRETURN leaveFunction(SQLRETURN result);

    BaseConnection* connection;
    BaseErrorList errorList;
    SQLUSMALLINT* arrayStatusPtr = nullptr;
    // BaseRecord objects owned, except a record 0 held inside the descriptor itself.
    ZuArray records;
    bool implicit;
    bool implementation;
    bool rowDescriptor = false;
    bool parameterDescriptor = false;
    bool nestedCall = false;
    // Implementation descriptors.
    SQLULEN* rowsProcessedPtr = nullptr;
    BaseStatement* ownerStatement = nullptr;
    // Application descriptors.
    SQLULEN arraySize = 1;
    SQLLEN* bindOffsetPtr = nullptr;
    SQLINTEGER bindType = SQL_BIND_BY_COLUMN;
    // Used in threading model 0 only.
    ZuCriticalSection ownLock;

    // False when the constructor could not place its record 0 (an allocation failed, and
    // the current list holds the out-of-memory record): the descriptor is unusable.
    bool holdsRecord0() const { return heldRecord0 != nullptr; }

protected:
    // Places a record held inside a subclass as record 0.
    void holdRecord0(BaseRecord* record);
    // The owner statement's checks before an IRD is read: it must be prepared, and its
    // result is described first. 0, or 1 after posting.
    int checkReadableIrd();
    // Warns (01004) when a text does not fit; the length is in bytes.
    void writeText(const char16_t* text, SQLPOINTER value, SQLINTEGER bufferLength, SQLINTEGER* stringLength);
    int readField(const BaseDescFieldRule* rule, SQLSMALLINT field, BaseRecord* record, SQLSMALLINT number,
                  SQLPOINTER value, SQLINTEGER bufferLength, SQLINTEGER* stringLength);
    int writeField(SQLSMALLINT field, BaseRecord* record, SQLPOINTER value, SQLINTEGER length);
    // The type consistency rules of SQL_DESC_TYPE and SQL_DESC_CONCISE_TYPE.
    void applyType(BaseRecord& record, SQLSMALLINT type);

    BaseRecord* heldRecord0 = nullptr;

private:
    ZuCriticalSection* heldLock = nullptr;
    bool callNested = false;
};

// Application descriptors: the implicit ARD and APD and every explicit descriptor.
class BaseAXD : public BaseDescriptor {
public:
    BaseAXD(BaseConnection* connection, bool implicit) : BaseDescriptor(connection, implicit, false) {}
    ~BaseAXD() override;
    int newRecord(std::uint32_t number, BaseRecord** out) override;
    int copyRecordsFrom(BaseDescriptor& source) override;

    // The statements that have checked their use of these bindings; a change empties it.
    int addPreparedStatement(BaseStatement* statement);
    bool hasPreparedStatement(const BaseStatement* statement) const;
    void removePreparedStatement(const BaseStatement* statement);
    void clearPreparedStatements() { preparedCount = 0; }

    BaseStatement** preparedStatements = nullptr;
    std::uint32_t preparedCount = 0;
    std::uint32_t preparedCapacity = 0;
};

class BaseAXDWR : public BaseAXD {
public:
    // An explicit descriptor of the connection.
    explicit BaseAXDWR(BaseConnection* connection) : BaseAXDWR(connection, false) {}
    BaseAXDWR(BaseConnection* connection, bool implicit);
    ~BaseAXDWR() override;

    BaseAXDRecord record0;
};

class BaseIXD : public BaseDescriptor {
public:
    explicit BaseIXD(BaseStatement* statement);
    int newRecord(std::uint32_t number, BaseRecord** out) override;
    int copyRecordsFrom(BaseDescriptor& source) override;
};

class BaseIRD : public BaseIXD {
public:
    explicit BaseIRD(BaseStatement* statement) : BaseIXD(statement) { rowDescriptor = true; }
    ~BaseIRD() override;
    int newRecord(std::uint32_t number, BaseRecord** out) override;

    // The IRD's own row-status buffer of n entries; entries not kept become SQL_ROW_NOROW.
    // 0, or 1 on out of memory (the old buffer is gone).
    int prepareRowStatus(std::uint32_t n, bool keep);

    SQLUSMALLINT* rowStatus = nullptr;
    std::uint32_t rowStatusCount = 0;
    std::uint32_t rowStatusCapacity = 0;
};

class BaseIRDWR : public BaseIRD {
public:
    explicit BaseIRDWR(BaseStatement* statement);
    ~BaseIRDWR() override;
    BaseIRDRecord record0;
};

// Its records are BaseIPDRecord objects (or a driver's subclass of them).
class BaseIPD : public BaseIXD {
public:
    using BaseIXD::BaseIXD;
    int newRecord(std::uint32_t number, BaseRecord** out) override;
};

class BaseIPDWR : public BaseIPD {
public:
    explicit BaseIPDWR(BaseStatement* statement);
    ~BaseIPDWR() override;
    BaseIPDRecord record0;
};

// The current-of-cursor descriptor of a positioned change: its records are the current
// row's values sent as extra parameters.
class BaseCofC : public BaseDescriptor {
public:
    explicit BaseCofC(BaseStatement* statement);
    ~BaseCofC() override;
    int newRecord(std::uint32_t number, BaseRecord** out) override;
    int copyRecordsFrom(BaseDescriptor& source) override;
    // n parameters: records 0 to n - 1; 0 removes every record.
    int setParamCount(std::uint32_t n);
};

// One descriptor entry call: enters in the constructor and leaves in finish() or, on any
// other way out, in the destructor with SQL_ERROR.
class BaseDescriptorCall {
public:
    BaseDescriptorCall(BaseDescriptor& descriptor, std::uint16_t apiId)
        : descriptor(descriptor), entered(descriptor.enterFunction(apiId) == 0) {}
    ~BaseDescriptorCall() {
        if (!finished) {
            descriptor.leaveFunction(SQL_ERROR);
        }
    }
    BaseDescriptorCall(const BaseDescriptorCall&) = delete;
    BaseDescriptorCall& operator=(const BaseDescriptorCall&) = delete;

    bool ok() const { return entered; }
    SQLRETURN finish(SQLRETURN result) {
        finished = true;
        return descriptor.leaveFunction(entered ? result : SQLRETURN(SQL_ERROR));
    }
    SQLRETURN fail() { return finish(SQL_ERROR); }

private:
    BaseDescriptor& descriptor;
    bool entered;
    bool finished = false;
};
