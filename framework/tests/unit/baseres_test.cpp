#include "unithelp.h"

#include "basedflt.h"

#include <sqlext.h>

#include <vector>

namespace {

// Sinks, sources and spools that count how many of them exist.
int liveObjects = 0;

class CountedSink : public ZuMemorySink {
public:
    explicit CountedSink(bool failClose = false) : ZuMemorySink(nullptr, 0, true), closeFails(failClose) {
        ++liveObjects;
    }
    ~CountedSink() override { --liveObjects; }
    int close() override { return closeFails ? 1 : 0; }
    bool closeFails;
};

class CountedSource : public ZuMemorySource {
public:
    explicit CountedSource(std::uint32_t kind = 1) : ZuMemorySource(nullptr, 0, false) {
        this->kind = kind;
        ++liveObjects;
    }
    ~CountedSource() override { --liveObjects; }
};

class CountedSpool : public BaseSpool {
public:
    explicit CountedSpool(std::uint32_t kind, bool failReset = false) : BaseSpool(kind), resetFails(failReset) {
        ++liveObjects;
    }
    ~CountedSpool() override { --liveObjects; }
    int reset() override { return resetFails ? 1 : 0; }
    bool resetFails;
};

class Resources : public ListTest {
protected:
    void SetUp() override {
        ListTest::SetUp();
        liveObjects = 0;
    }
};

// ---------------------------------------------------------------- caches

struct SinkCase {
    const char* name;
    std::uint32_t kind;
    int released;
    bool closeFails;
    std::uint32_t kept;
};

class SinkCache : public Resources, public ::testing::WithParamInterface<SinkCase> {};

TEST_P(SinkCache, KeepsAtMost256AndDeletesTheRest) {
    const SinkCase& c = GetParam();
    for (int i = 0; i < c.released; ++i) {
        connection.cacheSink(new CountedSink(c.closeFails), c.kind);
    }
    EXPECT_EQ(connection.sinkCache.count(c.kind), c.kept);
    EXPECT_EQ(liveObjects, int(c.kept));
    connection.freeBufferCaches();
    EXPECT_EQ(liveObjects, 0);
    EXPECT_EQ(connection.sinkCache.count(c.kind), 0u);
}

const SinkCase sinkCases[] = {
    {"ThreeHundredKeep256", 1, 300, false, 256}, {"DriverKindIsCachedToo", 4, 10, false, 10},
    {"FailedCloseIsDeleted", 2, 5, true, 0},     {"KindZeroIsNeverCached", 0, 3, false, 0},
    {"KindFiveIsNeverCached", 5, 3, false, 0},
};
INSTANTIATE_TEST_SUITE_P(Cases, SinkCache, ::testing::ValuesIn(sinkCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Resources, SourcesAreCachedPerKindLikeSinks) {
    for (int i = 0; i < 257; ++i) {
        connection.cacheSource(new CountedSource, 3);
    }
    EXPECT_EQ(connection.sourceCache.count(3), 256u);
    EXPECT_EQ(liveObjects, 256);
    connection.freeBufferCaches();
    EXPECT_EQ(liveObjects, 0);
}

TEST_F(Resources, AcquiringTakesTheLastCachedOrMakesTheKind) {
    auto* cached = new CountedSink;
    connection.cacheSink(cached, 1);
    EXPECT_EQ(connection.acquireSink(1), cached);
    delete cached;
    ZuDataSink* multi = connection.acquireSink(2);
    EXPECT_NE(dynamic_cast<ZuMultiMemorySink*>(multi), nullptr);
    delete multi;
    ZuDataSink* file = connection.acquireSink(3);
    ASSERT_NE(dynamic_cast<ZuTmpFileSink*>(file), nullptr);
    EXPECT_EQ(static_cast<ZuTmpFileSink*>(file)->bufferSize, 65536u);
    delete file;
    ZuDataSource* source = connection.acquireSource(3);
    EXPECT_NE(dynamic_cast<ZuTmpFileSource*>(source), nullptr);
    delete source;
    // A driver kind needs the driver.
    EXPECT_EQ(connection.acquireSink(4), nullptr);
    char16_t state[6];
    ASSERT_EQ(list.getDiagRec(1, state, nullptr, nullptr, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(u16(state), u"HY000");
}

TEST_F(Resources, MemorySinkFromTheCacheTakesTheNewBuffer) {
    auto* old = new ZuMemorySink(nullptr, 64, true);
    ASSERT_EQ(old->write("abc", 3, 0), 0);
    connection.cacheSink(old, 1);
    unsigned char buffer[8];
    ZuMemorySink* sink = connection.acquireMemorySink(buffer, sizeof buffer);
    ASSERT_EQ(sink, old);
    EXPECT_EQ(sink->buffer, buffer);
    EXPECT_EQ(sink->capacity, sizeof buffer);
    EXPECT_FALSE(sink->ownsBuffer);
    EXPECT_EQ(sink->position, 0u);
    ASSERT_EQ(sink->write("xy", 2, 0), 0);
    EXPECT_EQ(buffer[0], 'x');
    delete sink;
}

struct SpoolCase {
    const char* name;
    std::uint32_t kind;
    bool borrowed;
    bool sharedSink;
    bool kept;
    bool resetFails;
    std::uint32_t spools;
    std::uint32_t sources;
    std::uint32_t sinks;
    int alive;
};

class SpoolCache : public Resources, public ::testing::WithParamInterface<SpoolCase> {};

TEST_P(SpoolCache, PartsGoToTheirCaches) {
    const SpoolCase& c = GetParam();
    auto* spool = new CountedSpool(c.kind, c.resetFails);
    auto* source = new CountedSource(1);
    auto* sink = new CountedSink;
    sink->keep = c.sharedSink;
    spool->source = source;
    spool->sink = sink;
    spool->sourceBorrowed = c.borrowed;
    spool->keptByOwner = c.kept;
    connection.cacheSpool(spool, c.kind);
    if (c.spools || c.kept) {
        EXPECT_EQ(spool->source, nullptr);
        EXPECT_EQ(spool->sink, nullptr);
    }
    EXPECT_EQ(connection.spoolCache.count(c.kind), c.spools);
    EXPECT_EQ(connection.sourceCache.count(1), c.sources);
    EXPECT_EQ(connection.sinkCache.count(1), c.sinks);
    // What is neither cached nor deleted is still its owner's.
    EXPECT_EQ(liveObjects, c.alive);
    connection.freeBufferCaches();
    if (c.borrowed) {
        delete source;
    }
    if (c.sharedSink) {
        delete sink;
    }
    if (c.kept) {
        delete spool;
    }
    EXPECT_EQ(liveObjects, 0);
}

const SpoolCase spoolCases[] = {
    {"AllCached", 6, false, false, false, false, 1, 1, 1, 3},
    {"BorrowedSourceStaysOut", 1, true, false, false, false, 1, 0, 1, 3},
    {"SharedSinkStaysOut", 2, false, true, false, false, 1, 1, 0, 3},
    {"KeptSpoolIsLeftAlone", 3, false, false, true, false, 0, 1, 1, 3},
    {"FailedResetDeletes", 4, false, false, false, true, 0, 1, 1, 2},
    {"KindSevenDeletes", 7, false, false, false, false, 0, 1, 1, 2},
};
INSTANTIATE_TEST_SUITE_P(Cases, SpoolCache, ::testing::ValuesIn(spoolCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- buffered events and attributes

struct EventCase {
    const char* name;
    std::uint32_t failover;
    std::uint32_t events;
};

class Events : public Resources, public ::testing::WithParamInterface<EventCase> {};

TEST_P(Events, OnePerAttributeUnlessFailoverReplaysThemAll) {
    connection.activeFailoverMode = GetParam().failover;
    for (std::intptr_t value : {1, 2, 3}) {
        ASSERT_NE(connection.recordConnectAttrEvent(SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(value), 0, false),
                  nullptr);
    }
    ASSERT_NE(connection.recordConnectAttrEvent(SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(9), 0, false),
              nullptr);
    EXPECT_EQ(connection.bufferedEvents.count, GetParam().events + 1);
    auto* last = static_cast<BaseBufferedEvent*>(connection.bufferedEvents.tail->previous);
    EXPECT_EQ(last->attribute, SQL_ATTR_AUTOCOMMIT);
    EXPECT_EQ(last->value, reinterpret_cast<SQLPOINTER>(3));
    EXPECT_EQ(last->target, &connection);
}

INSTANTIATE_TEST_SUITE_P(Cases, Events,
                         ::testing::Values(EventCase{"WithoutFailover", 0, 1}, EventCase{"WithFailover", 1, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

char16_t* ownedText(const char16_t* text) {
    std::size_t bytes = (strLenW(text) + 1) * sizeof(char16_t);
    auto* copy = static_cast<char16_t*>(zuMalloc(bytes));
    copyBytes(copy, text, bytes);
    return copy;
}

TEST_F(Resources, DisconnectTurnsAttributeEventsIntoAttributesOfTheHandle) {
    BaseStubConnection stub(&env);
    auto* attached = new UnitConnection(&env);
    stub.attachConnection(attached);
    ASSERT_EQ(stub.recordBufferedAttr(SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(1), 0, false), 0);
    attached->recordConnectAttrEvent(SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(0), 0, false);
    attached->recordConnectAttrEvent(SQL_ATTR_CURRENT_CATALOG, ownedText(u"cat"), 6, true);
    attached->recordEvent(BaseBufferedEvent::StatementAttribute, 7, nullptr, 0, false, nullptr);
    ASSERT_EQ(attached->bufferEventsToHandle(), 0);
    EXPECT_EQ(stub.bufferedAttrs.count, 2u);
    EXPECT_EQ(stub.findBufferedAttr(SQL_ATTR_AUTOCOMMIT)->value, reinterpret_cast<SQLPOINTER>(0));
    BaseBufferedAttr* catalog = stub.findBufferedAttr(SQL_ATTR_CURRENT_CATALOG);
    ASSERT_NE(catalog, nullptr);
    EXPECT_TRUE(catalog->owned);
    EXPECT_EQ(std::u16string(static_cast<char16_t*>(catalog->value)), u"cat");
    // Buffering twice keeps the one owner of the value.
    ASSERT_EQ(attached->bufferEventsToHandle(), 0);
    EXPECT_TRUE(stub.findBufferedAttr(SQL_ATTR_CURRENT_CATALOG)->owned);
    attached->clearSessionState();
    EXPECT_EQ(std::u16string(static_cast<char16_t*>(stub.findBufferedAttr(SQL_ATTR_CURRENT_CATALOG)->value)), u"cat");
}

TEST_F(Resources, EventsOfAStatementGoWithIt) {
    ZuObject* statement = &list;
    connection.recordEvent(BaseBufferedEvent::StatementAttribute, 1, nullptr, 0, false, statement);
    connection.recordConnectAttrEvent(SQL_ATTR_AUTOCOMMIT, nullptr, 0, false);
    connection.recordEvent(BaseBufferedEvent::StatementState, 2, nullptr, 0, false, statement);
    connection.removeBufferedEvents(statement);
    ASSERT_EQ(connection.bufferedEvents.count, 1u);
    EXPECT_EQ(static_cast<BaseBufferedEvent*>(connection.bufferedEvents.head())->target, &connection);
}

// ---------------------------------------------------------------- catalog column tables

TEST_F(Resources, RemarksOptionsMakeAPrivateCopyForThatConnectionOnly) {
    UnitConnection other(&env);
    connection.catalogRemarksColumnSize = 1000;
    connection.catalogRemarksDataType = SQL_WLONGVARCHAR;
    ASSERT_EQ(connection.installCatalogTables(), 0);
    ASSERT_EQ(other.installCatalogTables(), 0);
    for (auto [table, remarks, count] :
         {std::tuple{connection.tablesColumns, 4, 5}, std::tuple{connection.columnsColumns, 11, 18},
          std::tuple{connection.proceduresColumns, 6, 8}, std::tuple{connection.procedureColumnsColumns, 12, 19}}) {
        EXPECT_EQ(std::u16string(table[remarks].name), u"REMARKS");
        EXPECT_EQ(table[remarks].columnSize, 1000);
        EXPECT_EQ(table[remarks].sqlType, SQL_WLONGVARCHAR);
        // The whole table was copied: the last column is intact.
        EXPECT_NE(table[count - 1].name, nullptr);
    }
    EXPECT_EQ(connection.columnsColumns[17].columnSize, 254);
    EXPECT_EQ(std::u16string(connection.columnsColumns[17].name), u"IS_NULLABLE");
    EXPECT_EQ(other.tablesColumns, BaseCatalogTables::tables);
    EXPECT_EQ(BaseCatalogTables::tables[4].columnSize, 254);
    connection.restoreRemarksColumns();
    EXPECT_EQ(connection.tablesColumns[4].columnSize, 254);
    EXPECT_EQ(connection.tablesColumns[4].sqlType, SQL_VARCHAR);
    EXPECT_NE(connection.tablesColumns, BaseCatalogTables::tables);
}

TEST(CatalogTables, CountsAndTheStandardOrder) {
    using namespace BaseCatalogTables;
    struct Table {
        const BaseCatalogColumn* columns;
        std::size_t count;
        const char16_t* first;
        const char16_t* last;
    } tablesOf[] = {
        {columnPrivileges, 8, u"TABLE_CAT", u"IS_GRANTABLE"},
        {columns, 18, u"TABLE_CAT", u"IS_NULLABLE"},
        {foreignKeys, 14, u"PKTABLE_CAT", u"DEFERRABILITY"},
        {typeInfo, 19, u"TYPE_NAME", u"INTERVAL_PRECISION"},
        {primaryKeys, 6, u"TABLE_CAT", u"PK_NAME"},
        {procedureColumns, 19, u"PROCEDURE_CAT", u"IS_NULLABLE"},
        {procedures, 8, u"PROCEDURE_CAT", u"PROCEDURE_TYPE"},
        {specialColumns, 8, u"SCOPE", u"PSEUDO_COLUMN"},
        {statistics, 13, u"TABLE_CAT", u"FILTER_CONDITION"},
        {tablePrivileges, 7, u"TABLE_CAT", u"IS_GRANTABLE"},
        {BaseCatalogTables::tables, 5, u"TABLE_CAT", u"REMARKS"},
    };
    for (const Table& t : tablesOf) {
        EXPECT_EQ(std::u16string(t.columns[0].name), t.first);
        EXPECT_EQ(std::u16string(t.columns[t.count - 1].name), t.last);
    }
    EXPECT_EQ(statistics[9].sqlType, SQL_CHAR);
    EXPECT_EQ(statistics[9].columnSize, 1);
    EXPECT_EQ(columns[12].columnSize, 2000);
    EXPECT_EQ(procedureColumns[13].columnSize, 254);
    EXPECT_EQ(columns[4].nullable, SQL_NO_NULLS);
    EXPECT_EQ(columns[4].columnSize, 0);
    EXPECT_EQ(BaseCatalogTables::tables[2].nullable, SQL_NULLABLE);
}

// ---------------------------------------------------------------- the row-identifier list

struct RowIdCase {
    const char* name;
    bool useFile;
};

class RowIds : public Resources, public ::testing::WithParamInterface<RowIdCase> {};

// The same appends and overwrites read back the same entries in memory and in a file.
TEST_P(RowIds, EntriesCountFromTheStartInBothForms) {
    BaseRowIdList ids;
    ids.useFile = GetParam().useFile;
    ids.capacity = 8;
    ASSERT_EQ(resetRowIdList(ids), 0);
    for (std::uint32_t id = 101; id <= 105; ++id) {
        ASSERT_EQ(appendRowId(ids, id, 0), 0);
    }
    EXPECT_EQ(ids.count, 5u);
    // Overwrites as the fetch code makes them while counting down.
    ASSERT_EQ(appendRowId(ids, 902, 2), 0);
    ASSERT_EQ(appendRowId(ids, 901, 1), 0);
    // Beyond the count nothing is written.
    ASSERT_EQ(appendRowId(ids, 999, 6), 0);
    std::vector<std::uint32_t> read;
    for (std::uint32_t p = 1; p <= ids.count; ++p) {
        std::uint32_t id = 0;
        ASSERT_EQ(rowIdAt(ids, p, &id), 0) << p;
        read.push_back(id);
    }
    EXPECT_EQ(read, (std::vector<std::uint32_t>{901, 902, 103, 104, 105}));
    std::uint32_t id = 0;
    EXPECT_EQ(rowIdAt(ids, 6, &id), 1);
    EXPECT_EQ(ids.overflow, 0u);
    ASSERT_EQ(resetRowIdList(ids), 0);
    EXPECT_EQ(ids.count, 0u);
    clearRowIdList(ids);
    EXPECT_EQ(ids.file, nullptr);
    EXPECT_EQ(ids.entries, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cases, RowIds, ::testing::Values(RowIdCase{"InMemory", false}, RowIdCase{"InFile", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Resources, AFullMemoryListCountsOnAndMarksTheOverflow) {
    BaseRowIdList ids;
    ids.capacity = 2;
    ASSERT_EQ(resetRowIdList(ids), 0);
    for (std::uint32_t id = 1; id <= 3; ++id) {
        ASSERT_EQ(appendRowId(ids, id, 0), 0);
    }
    EXPECT_EQ(ids.count, 3u);
    EXPECT_EQ(ids.overflow, 1u);
    std::uint32_t id = 0;
    EXPECT_EQ(rowIdAt(ids, 2, &id), 0);
    EXPECT_EQ(id, 2u);
    EXPECT_EQ(rowIdAt(ids, 3, &id), 1);
    clearRowIdList(ids);
    EXPECT_EQ(ids.overflow, 0u);
}

} // namespace
