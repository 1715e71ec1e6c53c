#include "baseres.h"

#include "baseconn.h"

#include <sqlext.h>

ZU_IDENT("baseres.cpp", "1.1", "2027-01-11");

namespace {
constexpr std::int16_t Varchar = SQL_VARCHAR;
constexpr std::int16_t Smallint = SQL_SMALLINT;
constexpr std::int16_t Integer = SQL_INTEGER;
constexpr std::int16_t Char = SQL_CHAR;
constexpr std::int16_t Null = SQL_NULLABLE;
constexpr std::int16_t NotNull = SQL_NO_NULLS;
} // namespace

namespace BaseCatalogTables {
const BaseCatalogColumn columnPrivileges[8] = {
    {u"TABLE_CAT", Varchar, Null, 128},     {u"TABLE_SCHEM", Varchar, Null, 128},
    {u"TABLE_NAME", Varchar, NotNull, 128}, {u"COLUMN_NAME", Varchar, NotNull, 128},
    {u"GRANTOR", Varchar, Null, 128},       {u"GRANTEE", Varchar, NotNull, 128},
    {u"PRIVILEGE", Varchar, NotNull, 128},  {u"IS_GRANTABLE", Varchar, Null, 3},
};
const BaseCatalogColumn columns[18] = {
    {u"TABLE_CAT", Varchar, Null, 128},         {u"TABLE_SCHEM", Varchar, Null, 128},
    {u"TABLE_NAME", Varchar, NotNull, 128},     {u"COLUMN_NAME", Varchar, NotNull, 128},
    {u"DATA_TYPE", Smallint, NotNull, 0},       {u"TYPE_NAME", Varchar, NotNull, 128},
    {u"COLUMN_SIZE", Integer, Null, 0},         {u"BUFFER_LENGTH", Integer, Null, 0},
    {u"DECIMAL_DIGITS", Smallint, Null, 0},     {u"NUM_PREC_RADIX", Smallint, Null, 0},
    {u"NULLABLE", Smallint, NotNull, 0},        {u"REMARKS", Varchar, Null, 254},
    {u"COLUMN_DEF", Varchar, Null, 2000},       {u"SQL_DATA_TYPE", Smallint, NotNull, 0},
    {u"SQL_DATETIME_SUB", Smallint, Null, 0},   {u"CHAR_OCTET_LENGTH", Integer, Null, 0},
    {u"ORDINAL_POSITION", Integer, NotNull, 0}, {u"IS_NULLABLE", Varchar, Null, 254},
};
const BaseCatalogColumn foreignKeys[14] = {
    {u"PKTABLE_CAT", Varchar, Null, 128},     {u"PKTABLE_SCHEM", Varchar, Null, 128},
    {u"PKTABLE_NAME", Varchar, NotNull, 128}, {u"PKCOLUMN_NAME", Varchar, NotNull, 128},
    {u"FKTABLE_CAT", Varchar, Null, 128},     {u"FKTABLE_SCHEM", Varchar, Null, 128},
    {u"FKTABLE_NAME", Varchar, NotNull, 128}, {u"FKCOLUMN_NAME", Varchar, NotNull, 128},
    {u"KEY_SEQ", Smallint, NotNull, 0},       {u"UPDATE_RULE", Smallint, Null, 0},
    {u"DELETE_RULE", Smallint, Null, 0},      {u"FK_NAME", Varchar, Null, 128},
    {u"PK_NAME", Varchar, Null, 128},         {u"DEFERRABILITY", Smallint, Null, 0},
};
const BaseCatalogColumn typeInfo[19] = {
    {u"TYPE_NAME", Varchar, NotNull, 128},       {u"DATA_TYPE", Smallint, NotNull, 0},
    {u"COLUMN_SIZE", Integer, Null, 0},          {u"LITERAL_PREFIX", Varchar, Null, 128},
    {u"LITERAL_SUFFIX", Varchar, Null, 128},     {u"CREATE_PARAMS", Varchar, Null, 128},
    {u"NULLABLE", Smallint, NotNull, 0},         {u"CASE_SENSITIVE", Smallint, NotNull, 0},
    {u"SEARCHABLE", Smallint, NotNull, 0},       {u"UNSIGNED_ATTRIBUTE", Smallint, Null, 0},
    {u"FIXED_PREC_SCALE", Smallint, NotNull, 0}, {u"AUTO_UNIQUE", Smallint, Null, 0},
    {u"LOCAL_TYPE_NAME", Varchar, Null, 128},    {u"MINIMUM_SCALE", Smallint, Null, 0},
    {u"MAXIMUM_SCALE", Smallint, Null, 0},       {u"SQL_DATA_TYPE", Smallint, NotNull, 0},
    {u"SQL_DATETIME_SUB", Smallint, Null, 0},    {u"NUM_PREC_RADIX", Integer, Null, 0},
    {u"INTERVAL_PRECISION", Smallint, Null, 0},
};
const BaseCatalogColumn primaryKeys[6] = {
    {u"TABLE_CAT", Varchar, Null, 128},     {u"TABLE_SCHEM", Varchar, Null, 128},
    {u"TABLE_NAME", Varchar, NotNull, 128}, {u"COLUMN_NAME", Varchar, NotNull, 128},
    {u"KEY_SEQ", Smallint, NotNull, 0},     {u"PK_NAME", Varchar, Null, 128},
};
const BaseCatalogColumn procedureColumns[19] = {
    {u"PROCEDURE_CAT", Varchar, Null, 128},     {u"PROCEDURE_SCHEM", Varchar, Null, 128},
    {u"PROCEDURE_NAME", Varchar, NotNull, 128}, {u"COLUMN_NAME", Varchar, NotNull, 128},
    {u"COLUMN_TYPE", Smallint, NotNull, 0},     {u"DATA_TYPE", Smallint, NotNull, 0},
    {u"TYPE_NAME", Varchar, NotNull, 128},      {u"COLUMN_SIZE", Integer, Null, 0},
    {u"BUFFER_LENGTH", Integer, Null, 0},       {u"DECIMAL_DIGITS", Smallint, Null, 0},
    {u"NUM_PREC_RADIX", Smallint, Null, 0},     {u"NULLABLE", Smallint, NotNull, 0},
    {u"REMARKS", Varchar, Null, 254},           {u"COLUMN_DEF", Varchar, Null, 254},
    {u"SQL_DATA_TYPE", Smallint, NotNull, 0},   {u"SQL_DATETIME_SUB", Smallint, Null, 0},
    {u"CHAR_OCTET_LENGTH", Integer, Null, 0},   {u"ORDINAL_POSITION", Integer, NotNull, 0},
    {u"IS_NULLABLE", Varchar, Null, 254},
};
const BaseCatalogColumn procedures[8] = {
    {u"PROCEDURE_CAT", Varchar, Null, 128},     {u"PROCEDURE_SCHEM", Varchar, Null, 128},
    {u"PROCEDURE_NAME", Varchar, NotNull, 128}, {u"NUM_INPUT_PARAMS", Integer, Null, 0},
    {u"NUM_OUTPUT_PARAMS", Integer, Null, 0},   {u"NUM_RESULT_SETS", Integer, Null, 0},
    {u"REMARKS", Varchar, Null, 254},           {u"PROCEDURE_TYPE", Smallint, Null, 0},
};
const BaseCatalogColumn specialColumns[8] = {
    {u"SCOPE", Smallint, Null, 0},          {u"COLUMN_NAME", Varchar, NotNull, 128},
    {u"DATA_TYPE", Smallint, NotNull, 0},   {u"TYPE_NAME", Varchar, NotNull, 128},
    {u"COLUMN_SIZE", Integer, Null, 0},     {u"BUFFER_LENGTH", Integer, Null, 0},
    {u"DECIMAL_DIGITS", Smallint, Null, 0}, {u"PSEUDO_COLUMN", Smallint, Null, 0},
};
const BaseCatalogColumn statistics[13] = {
    {u"TABLE_CAT", Varchar, Null, 128},        {u"TABLE_SCHEM", Varchar, Null, 128},
    {u"TABLE_NAME", Varchar, NotNull, 128},    {u"NON_UNIQUE", Smallint, Null, 0},
    {u"INDEX_QUALIFIER", Varchar, Null, 128},  {u"INDEX_NAME", Varchar, Null, 128},
    {u"TYPE", Smallint, NotNull, 0},           {u"ORDINAL_POSITION", Smallint, Null, 0},
    {u"COLUMN_NAME", Varchar, Null, 128},      {u"ASC_OR_DESC", Char, Null, 1},
    {u"CARDINALITY", Integer, Null, 0},        {u"PAGES", Integer, Null, 0},
    {u"FILTER_CONDITION", Varchar, Null, 128},
};
const BaseCatalogColumn tablePrivileges[7] = {
    {u"TABLE_CAT", Varchar, Null, 128},  {u"TABLE_SCHEM", Varchar, Null, 128}, {u"TABLE_NAME", Varchar, NotNull, 128},
    {u"GRANTOR", Varchar, Null, 128},    {u"GRANTEE", Varchar, NotNull, 128},  {u"PRIVILEGE", Varchar, NotNull, 128},
    {u"IS_GRANTABLE", Varchar, Null, 3},
};
const BaseCatalogColumn tables[5] = {
    {u"TABLE_CAT", Varchar, Null, 128},  {u"TABLE_SCHEM", Varchar, Null, 128}, {u"TABLE_NAME", Varchar, Null, 128},
    {u"TABLE_TYPE", Varchar, Null, 128}, {u"REMARKS", Varchar, Null, 254},
};
} // namespace BaseCatalogTables

BaseBufferedAttr::~BaseBufferedAttr() {
    if (owned) {
        zuFree(value);
    }
}

BaseBufferedEvent::~BaseBufferedEvent() {
    if (owned) {
        zuFree(value);
    }
}

// ---------------------------------------------------------------- stream caches

ZuDataSink* BaseConnection::acquireSink(std::uint32_t kind) {
    if (ZuDataSink* cached = sinkCache.pop(kind)) {
        return cached;
    }
    ZuDataSink* sink;
    switch (kind) {
    case ZuDataKindMemory:
        sink = new ZuMemorySink(nullptr, 0, true);
        break;
    case ZuDataKindMultiMemory:
        sink = new ZuMultiMemorySink(ZuDefaultChunkSize);
        break;
    case ZuDataKindTmpFile:
        sink = new ZuTmpFileSink(tmpFileBlockSize);
        break;
    default:
        // Calls out to the driver.
        sink = createDriverSink(kind);
        break;
    }
    if (sink && sink->reset()) {
        delete sink;
        return nullptr;
    }
    return sink;
}

ZuDataSource* BaseConnection::acquireSource(std::uint32_t kind) {
    if (ZuDataSource* cached = sourceCache.pop(kind)) {
        return cached;
    }
    ZuDataSource* source;
    switch (kind) {
    case ZuDataKindMemory:
        source = new ZuMemorySource(nullptr, 0, false);
        break;
    case ZuDataKindMultiMemory:
        source = new ZuMultiMemorySource(ZuDefaultChunkSize);
        break;
    case ZuDataKindTmpFile:
        source = new ZuTmpFileSource(ZuDefaultFileBufferSize);
        break;
    default:
        // Calls out to the driver.
        source = createDriverSource(kind);
        break;
    }
    if (source && source->rewind()) {
        delete source;
        return nullptr;
    }
    return source;
}

ZuMemorySink* BaseConnection::acquireMemorySink(void* buffer, std::size_t capacity) {
    if (ZuDataSink* cached = sinkCache.pop(ZuDataKindMemory)) {
        auto* sink = dynamic_cast<ZuMemorySink*>(cached);
        if (sink) {
            // A block the sink allocated for an earlier value is not carried into this one.
            sink->release();
            sink->buffer = static_cast<unsigned char*>(buffer);
            sink->capacity = capacity;
            sink->ownsBuffer = buffer == nullptr;
            sink->position = 0;
            sink->full = false;
            sink->state = 1;
            return sink;
        }
        delete cached;
    }
    auto* sink = new ZuMemorySink(buffer, capacity, buffer == nullptr);
    if (sink && sink->reset()) {
        delete sink;
        return nullptr;
    }
    return sink;
}

void BaseConnection::cacheSink(ZuDataSink* sink, std::uint32_t kind) { sinkCache.keepOrDelete(sink, kind); }

void BaseConnection::cacheSource(ZuDataSource* source, std::uint32_t kind) { sourceCache.keepOrDelete(source, kind); }

void BaseConnection::cacheSpool(BaseSpool* spool, std::uint32_t kind) {
    if (!spool) {
        return;
    }
    ZuDataSource* source = spool->source;
    ZuDataSink* sink = spool->sink;
    spool->source = nullptr;
    spool->sink = nullptr;
    if (source && !spool->sourceBorrowed) {
        cacheSource(source, source->kind);
    }
    if (sink && !sink->keep) {
        cacheSink(sink, sink->kind);
    }
    if (spool->keptByOwner) {
        return;
    }
    if (spoolCache.hasRoom(kind) && spool->reset() == 0) {
        spoolCache.push(spool, kind);
        return;
    }
    delete spool;
}

void BaseConnection::freeBufferCaches() {
    sinkCache.deleteAll();
    sourceCache.deleteAll();
    spoolCache.deleteAll();
}

// ---------------------------------------------------------------- buffered events

BaseBufferedEvent* BaseConnection::recordEvent(std::uint32_t kind, std::int32_t attribute, SQLPOINTER value,
                                               std::int32_t length, bool owned, ZuObject* target) {
    auto* event = new BaseBufferedEvent(kind, attribute, value, target, length, owned);
    if (!event) {
        return nullptr;
    }
    bufferedEvents.append(event);
    return event;
}

BaseBufferedEvent* BaseConnection::recordConnectAttrEvent(std::int32_t attribute, SQLPOINTER value, std::int32_t length,
                                                          bool owned) {
    if (activeFailoverMode == 0) {
        ZuDNode* node = bufferedEvents.head();
        for (std::uint32_t n = bufferedEvents.count; n > 0; --n) {
            auto* event = static_cast<BaseBufferedEvent*>(node);
            node = node->next;
            if (event->kind == BaseBufferedEvent::ConnectAttribute && event->attribute == attribute) {
                bufferedEvents.remove(event);
                delete event;
            }
        }
    }
    BaseBufferedEvent* event = recordEvent(BaseBufferedEvent::ConnectAttribute, attribute, value, length, owned, this);
    if (!event && owned) {
        zuFree(value);
    }
    return event;
}

void BaseConnection::removeBufferedEvents(ZuObject* target) {
    ZuDNode* node = bufferedEvents.head();
    for (std::uint32_t n = bufferedEvents.count; n > 0; --n) {
        auto* event = static_cast<BaseBufferedEvent*>(node);
        node = node->next;
        if (event->target == target) {
            bufferedEvents.remove(event);
            delete event;
        }
    }
}

int BaseConnection::bufferEventsToHandle() {
    if (!handle) {
        return 0;
    }
    ZuDNode* node = bufferedEvents.head();
    for (std::uint32_t n = bufferedEvents.count; n > 0; --n, node = node->next) {
        auto* event = static_cast<BaseBufferedEvent*>(node);
        if (event->kind != BaseBufferedEvent::ConnectAttribute) {
            continue;
        }
        bool moveOwnership = event->owned && event->value;
        if (handle->recordBufferedAttr(event->attribute, event->value, event->length, moveOwnership)) {
            // The record failed and freed the value it was to own: the event must not free
            // it again.
            if (moveOwnership) {
                event->owned = false;
                event->value = nullptr;
            }
            return 1;
        }
        if (moveOwnership) {
            event->owned = false;
        }
    }
    return 0;
}

// ---------------------------------------------------------------- catalog column tables

int BaseConnection::overrideRemarksColumn(const BaseCatalogColumn* defaults, std::uint16_t count,
                                          const BaseCatalogColumn** installed, std::uint16_t* installedCount,
                                          std::uint16_t remarksIndex) {
    if (catalogRemarksColumnSize == 0 && catalogRemarksDataType == 0) {
        return 0;
    }
    BaseCatalogColumn* table;
    if (*installed == defaults) {
        // Sized by the element: a column holds a pointer.
        table = static_cast<BaseCatalogColumn*>(zuMalloc(std::size_t(count) * sizeof(BaseCatalogColumn)));
        if (!table) {
            return 1;
        }
        copyBytes(table, defaults, std::size_t(count) * sizeof(BaseCatalogColumn));
        *installed = table;
    } else {
        table = const_cast<BaseCatalogColumn*>(*installed);
    }
    if (catalogRemarksColumnSize > 0) {
        table[remarksIndex].columnSize = catalogRemarksColumnSize;
    }
    if (catalogRemarksDataType != 0) {
        table[remarksIndex].sqlType = static_cast<std::int16_t>(catalogRemarksDataType & 0xFFFF);
    }
    *installedCount = count;
    return 0;
}

int BaseConnection::installCatalogTables() {
    using namespace BaseCatalogTables;
    if (overrideRemarksColumn(tables, 5, &tablesColumns, &tablesColumnCount, TablesRemarks) ||
        overrideRemarksColumn(columns, 18, &columnsColumns, &columnsColumnCount, ColumnsRemarks) ||
        overrideRemarksColumn(procedures, 8, &proceduresColumns, &proceduresColumnCount, ProceduresRemarks) ||
        overrideRemarksColumn(procedureColumns, 19, &procedureColumnsColumns, &procedureColumnsColumnCount,
                              ProcedureColumnsRemarks)) {
        return 1;
    }
    return 0;
}

void BaseConnection::restoreRemarksColumns() {
    using namespace BaseCatalogTables;
    struct Installed {
        const BaseCatalogColumn* shared;
        const BaseCatalogColumn* table;
        std::uint16_t remarks;
    } installed[] = {{tables, tablesColumns, TablesRemarks},
                     {columns, columnsColumns, ColumnsRemarks},
                     {procedures, proceduresColumns, ProceduresRemarks},
                     {procedureColumns, procedureColumnsColumns, ProcedureColumnsRemarks}};
    for (const Installed& i : installed) {
        if (i.table != i.shared) {
            auto* table = const_cast<BaseCatalogColumn*>(i.table);
            table[i.remarks].sqlType = SQL_VARCHAR;
            table[i.remarks].columnSize = 254;
        }
    }
}
