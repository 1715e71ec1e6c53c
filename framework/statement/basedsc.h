// The descriptor handle's objects: what a descriptor needs before the descriptor records and
// their field table exist. A descriptor belongs to one connection and has its own
// diagnostics; an explicitly allocated one (BaseAXDWR) is linked into the connection's
// descriptor list. Entries whose bodies later work fills answer HYC00.
#pragma once

#include "baseerr.h"
#include "zulist.h"
#include "zulock.h"

#include <sql.h>
#include <sqlext.h>

#include <cstdint>

class BaseConnection;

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

    BaseDescriptor(BaseConnection* connection, bool explicitlyAllocated);
    ~BaseDescriptor() override;

    // ---- entry operations
    // Copies source into this descriptor.
    virtual SQLRETURN copyDesc(BaseDescriptor* source);
    virtual SQLRETURN getDescField(SQLSMALLINT record, SQLSMALLINT field, SQLPOINTER value, SQLINTEGER bufferLength,
                                   SQLINTEGER* stringLength);
    virtual SQLRETURN getDescRec(SQLSMALLINT record, char16_t* name, SQLSMALLINT bufferLength, SQLSMALLINT* nameLength,
                                 SQLSMALLINT* type, SQLSMALLINT* subType, SQLLEN* length, SQLSMALLINT* precision,
                                 SQLSMALLINT* scale, SQLSMALLINT* nullable);
    virtual SQLRETURN setDescField(SQLSMALLINT record, SQLSMALLINT field, SQLPOINTER value, SQLINTEGER length);
    virtual SQLRETURN setDescRec(SQLSMALLINT record, SQLSMALLINT type, SQLSMALLINT subType, SQLLEN length,
                                 SQLSMALLINT precision, SQLSMALLINT scale, SQLPOINTER data, SQLLEN* stringLength,
                                 SQLLEN* indicator);
    // SQL_SUCCESS when the caller may destroy the descriptor: an implicit descriptor belongs
    // to its statement and refuses (HY017).
    virtual SQLRETURN freeHandle();

    // ---- the call bracket: 0 to go on, or 1 when the call must fail (the caller still leaves).
    int enterFunction(std::uint16_t apiId);
    SQLRETURN leaveFunction(SQLRETURN result);

    BaseConnection* connection;
    BaseErrorList errorList;
    bool explicitlyAllocated;
    // Used in threading model 0 only.
    ZuCriticalSection ownLock;

protected:
    // An entry whose body later work fills: HYC00 through the bracket.
    SQLRETURN entryNotBuilt(std::uint16_t apiId);

private:
    ZuCriticalSection* heldLock = nullptr;
};

// The bookmark record (record 0) of an application descriptor: the fields it starts with.
struct BaseDescriptorRecord0 {
    SQLSMALLINT conciseType = SQL_C_DEFAULT;
    SQLSMALLINT type = SQL_C_DEFAULT;
    SQLINTEGER intervalPrecision = 2;
    // The row-stepping words.
    SQLLEN octetLengthStep = 0;
    SQLLEN indicatorStep = 0;
    SQLLEN dataStep = 0;
    SQLLEN bindOffset = 0;
};

// An application descriptor that the application allocated itself.
class BaseAXDWR : public BaseDescriptor {
public:
    explicit BaseAXDWR(BaseConnection* connection);

    BaseDescriptorRecord0 record0;
};
