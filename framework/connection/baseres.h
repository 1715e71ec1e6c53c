// What a connection owns for its statements and its failover: caches of idle stream
// objects, the buffered attributes of the handle and the buffered events of the
// connection, and the result-column tables of the catalog functions.
#pragma once

#include "basetyperow.h"
#include "zudatsrc.h"
#include "zulist.h"

#include <sql.h>

#include <cstdint>

// One result column of a catalog function.
struct BaseCatalogColumn {
    const char16_t* name;
    std::int16_t sqlType;
    // SQL_NULLABLE (1) or SQL_NO_NULLS (0).
    std::int16_t nullable;
    std::int32_t columnSize;
};

// The shared result-column tables, in the order of the standard's result sets.
namespace BaseCatalogTables {
extern const BaseCatalogColumn columnPrivileges[8];
extern const BaseCatalogColumn columns[18];
extern const BaseCatalogColumn foreignKeys[14];
extern const BaseCatalogColumn typeInfo[19];
extern const BaseCatalogColumn primaryKeys[6];
extern const BaseCatalogColumn procedureColumns[19];
extern const BaseCatalogColumn procedures[8];
extern const BaseCatalogColumn specialColumns[8];
extern const BaseCatalogColumn statistics[13];
extern const BaseCatalogColumn tablePrivileges[7];
extern const BaseCatalogColumn tables[5];
// Where the REMARKS column stands in the four tables a connection may override.
constexpr std::uint16_t TablesRemarks = 4;
constexpr std::uint16_t ProceduresRemarks = 6;
constexpr std::uint16_t ColumnsRemarks = 11;
constexpr std::uint16_t ProcedureColumnsRemarks = 12;
} // namespace BaseCatalogTables

// An attribute set on the connection handle, applied to a connection when it is attached.
class BaseBufferedAttr : public ZuObject {
public:
    BaseBufferedAttr(std::int32_t attributeId, SQLPOINTER attributeValue, std::int32_t valueLength, bool ownsValue)
        : attribute(attributeId), value(attributeValue), length(valueLength), owned(ownsValue) {}
    ~BaseBufferedAttr() override;

    std::int32_t attribute;
    // An integer or a pointer; an owned value is a zuMalloc block.
    SQLPOINTER value;
    std::int32_t length;
    bool owned;
};

// One recorded event of a connection, replayed onto a new connection by failover.
class BaseBufferedEvent : public ZuDNode {
public:
    enum : std::uint32_t {
        ConnectAttribute = 0,
        Connected = 1,
        StatementAttribute = 2,
        StatementState = 3,
    };

    BaseBufferedEvent(std::uint32_t eventKind, std::int32_t eventAttribute, SQLPOINTER eventValue,
                      ZuObject* eventTarget, std::int32_t valueLength, bool ownsValue)
        : kind(eventKind), attribute(eventAttribute), value(eventValue), target(eventTarget), length(valueLength),
          owned(ownsValue) {}
    ~BaseBufferedEvent() override;

    std::uint32_t kind;
    std::int32_t attribute;
    SQLPOINTER value;
    // The connection or a statement.
    ZuObject* target;
    std::int32_t length;
    bool owned;
};

// A data source and a data sink held together, as the statement side streams a column
// through them. The statement side derives its stream object from this; the connection
// caches idle ones.
class BaseSpool : public ZuObject {
public:
    explicit BaseSpool(std::uint32_t spoolKind) : kind(spoolKind) {}

    // Ready for a new value; 0 lets the owner cache the spool.
    virtual int reset() = 0;

    ZuDataSource* source = nullptr;
    ZuDataSink* sink = nullptr;
    // The source belongs to someone else: it is dropped, never cached.
    bool sourceBorrowed = false;
    // The spool itself stays with its owner.
    bool keptByOwner = false;
    std::uint32_t kind;
};

// Stacks of idle objects, one per kind First .. First + Kinds - 1, of at most Depth each.
// A push never fails: what does not fit is the caller's to delete.
template <typename T, std::uint32_t First, std::uint32_t Kinds, std::uint32_t Depth = 256> class BaseCache {
public:
    static constexpr std::uint32_t MaxDepth = Depth;

    BaseCache() = default;
    ~BaseCache() { deleteAll(); }
    BaseCache(const BaseCache&) = delete;
    BaseCache& operator=(const BaseCache&) = delete;

    static bool covers(std::uint32_t kind) { return kind >= First && kind < First + Kinds; }
    std::uint32_t count(std::uint32_t kind) const { return covers(kind) ? counts[kind - First] : 0; }
    bool hasRoom(std::uint32_t kind) const { return covers(kind) && counts[kind - First] < Depth; }
    // The caller checked hasRoom.
    void push(T* object, std::uint32_t kind) {
        std::uint32_t k = kind - First;
        slots[k][counts[k]++] = object;
    }
    // Keeps an idle object that closes cleanly while its kind has room; deletes it otherwise.
    void keepOrDelete(T* object, std::uint32_t kind) {
        if (!object) {
            return;
        }
        if (hasRoom(kind) && object->close() == 0) {
            push(object, kind);
            return;
        }
        delete object;
    }
    T* pop(std::uint32_t kind) {
        if (!covers(kind) || counts[kind - First] == 0) {
            return nullptr;
        }
        std::uint32_t k = kind - First;
        return slots[k][--counts[k]];
    }
    void deleteAll() {
        for (std::uint32_t k = 0; k < Kinds; ++k) {
            while (counts[k]) {
                delete slots[k][--counts[k]];
            }
        }
    }

private:
    T* slots[Kinds][Depth] = {};
    std::uint32_t counts[Kinds] = {};
};
