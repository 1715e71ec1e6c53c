#include "unithelp.h"

#include "basestmt.h"

#include <sqlext.h>

#include <functional>

namespace {

class Statement : public ListTest {
protected:
    // The state of the first record of the test's list; empty when there is none.
    std::u16string firstState() {
        char16_t state[6] = {};
        if (list.getDiagRec(1, state, nullptr, nullptr, 0, nullptr) != SQL_SUCCESS) {
            return u"";
        }
        return u16(state);
    }
};

// ---------------------------------------------------------------- default hook bodies

constexpr SQLLEN Untouched = 77;

struct HookCase {
    const char* name;
    // Calls the hook; out is where the hook's out-argument is read from afterwards.
    std::function<int(BaseStatement&, SQLLEN* out)> call;
    int result;
    // Empty: the hook posts nothing.
    const char16_t* state;
    // Untouched: the hook has no out-argument or leaves it alone.
    SQLLEN out;
};

// Hooks that write an int flag: the flag starts at the sentinel so that a write shows.
int withFlag(SQLLEN* out, const std::function<int(int*)>& call) {
    int flag = int(Untouched);
    int rc = call(&flag);
    *out = flag;
    return rc;
}

const char16_t any[] = u"x";

const HookCase hookCases[] = {
    {"OnUnbindColumns", [](BaseStatement& s, SQLLEN*) { return s.onUnbindColumns(); }, 0, u"", Untouched},
    {"OnReset", [](BaseStatement& s, SQLLEN*) { return s.onReset(); }, 0, u"", Untouched},
    {"EndRowChange", [](BaseStatement& s, SQLLEN*) { return s.endRowChange(); }, 0, u"", Untouched},
    {"ExecuteCapabilities", [](BaseStatement& s, SQLLEN*) { return s.executeCapabilities(); }, 0, u"", Untouched},
    {"BeginCallHook", [](BaseStatement& s, SQLLEN*) { return s.beginCallHook(); }, 0, u"", Untouched},
    {"EndCallHook", [](BaseStatement& s, SQLLEN*) { return s.endCallHook(); }, 0, u"", Untouched},
    {"EnterHook", [](BaseStatement& s, SQLLEN*) { return s.enterHook(); }, 0, u"", Untouched},
    {"LeaveHook", [](BaseStatement& s, SQLLEN*) { return s.leaveHook(); }, 0, u"", Untouched},
    {"SpareHook", [](BaseStatement& s, SQLLEN*) { return s.spareHook(); }, 0, u"", Untouched},
    {"ParseParamDescriptions", [](BaseStatement& s, SQLLEN*) { return s.parseParamDescriptions(); }, 0, u"", Untouched},
    {"PositionForFetchIgnoresItsArguments",
     [](BaseStatement& s, SQLLEN*) { return s.positionForFetch(SQL_FETCH_ABSOLUTE, -5); }, 0, u"", Untouched},
    {"StatisticsHook", [](BaseStatement& s, SQLLEN*) { return s.statisticsHook(any, any, any, SQL_INDEX_ALL); }, 1, u"",
     Untouched},
    {"TypeInfoHook", [](BaseStatement& s, SQLLEN*) { return s.typeInfoHook(SQL_ALL_TYPES); }, 1, u"", Untouched},
    {"CanStreamColumn", [](BaseStatement& s, SQLLEN*) { return s.canStreamColumn(1); }, 1, u"", Untouched},
    {"FetchRandomRow", [](BaseStatement& s, SQLLEN*) { return s.fetchRandomRow(3); }, 1, u"", Untouched},
    {"ColumnsHook", [](BaseStatement& s, SQLLEN*) { return s.columnsHook(any, any, any, any); }, 1, u"", Untouched},
    {"ColumnPrivilegesHook", [](BaseStatement& s, SQLLEN*) { return s.columnPrivilegesHook(any, any, any, any); }, 1,
     u"", Untouched},
    {"ForeignKeysHook", [](BaseStatement& s, SQLLEN*) { return s.foreignKeysHook(any, any, any, any, any, any); }, 1,
     u"", Untouched},
    {"PrimaryKeysHook", [](BaseStatement& s, SQLLEN*) { return s.primaryKeysHook(any, any, any); }, 1, u"", Untouched},
    {"ProcedureColumnsHook", [](BaseStatement& s, SQLLEN*) { return s.procedureColumnsHook(any, any, any, any); }, 1,
     u"", Untouched},
    {"ProceduresHook", [](BaseStatement& s, SQLLEN*) { return s.proceduresHook(any, any, any); }, 1, u"", Untouched},
    {"TablePrivilegesHook", [](BaseStatement& s, SQLLEN*) { return s.tablePrivilegesHook(any, any, any); }, 1, u"",
     Untouched},
    {"CancelDataAtExecution", [](BaseStatement& s, SQLLEN*) { return s.cancelDataAtExecution(); }, 1, u"", Untouched},
    {"NextResultSaysNoMore",
     [](BaseStatement& s, SQLLEN* out) { return withFlag(out, [&](int* flag) { return s.nextResult(flag); }); }, 0, u"",
     1},
    {"SpecialColumnsHookIsDoneWithNoRows",
     [](BaseStatement& s, SQLLEN* out) {
         return withFlag(out, [&](int* flag) {
             return s.specialColumnsHook(flag, SQL_BEST_ROWID, any, any, any, SQL_SCOPE_SESSION, SQL_NULLABLE);
         });
     },
     0, u"", 1},
    {"DriverSetPosLeavesItToTheFramework",
     [](BaseStatement& s, SQLLEN*) { return s.driverSetPos(1, SQL_UPDATE, SQL_LOCK_NO_CHANGE); }, 2, u"", Untouched},
    {"DeleteCurrentRow", [](BaseStatement& s, SQLLEN*) { return s.deleteCurrentRow(); }, 1, u"HYC00", Untouched},
    {"InsertRow", [](BaseStatement& s, SQLLEN*) { return s.insertRow(); }, 1, u"HYC00", Untouched},
    {"BeginRowUpdate", [](BaseStatement& s, SQLLEN*) { return s.beginRowUpdate(); }, 1, u"HYC00", Untouched},
    {"BeginRowInsert", [](BaseStatement& s, SQLLEN*) { return s.beginRowInsert(); }, 1, u"HYC00", Untouched},
    {"UpdateRow", [](BaseStatement& s, SQLLEN*) { return s.updateRow(); }, 1, u"HYC00", Untouched},
    {"SetRowColumnValue", [](BaseStatement& s, SQLLEN*) { return s.setRowColumnValue(2); }, 1, u"HYC00", Untouched},
    {"GetBinaryCharacterDataHasLengthZero",
     [](BaseStatement& s, SQLLEN* out) {
         char buffer[4];
         return s.getBinaryCharacterData(1, buffer, sizeof buffer, out);
     },
     1, u"HYC00", 0},
};

class DefaultHooks : public Statement, public ::testing::WithParamInterface<HookCase> {};

TEST_P(DefaultHooks, AnswerAsTheFrameworkBodyDoes) {
    const HookCase& c = GetParam();
    BaseStatement statement(&connection);
    SQLLEN out = Untouched;
    EXPECT_EQ(c.call(statement, &out), c.result);
    EXPECT_EQ(firstState(), c.state);
    EXPECT_EQ(out, c.out);
}

INSTANTIATE_TEST_SUITE_P(Cases, DefaultHooks, ::testing::ValuesIn(hookCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- entries marked as not built

// SQLGetFunctions answers the rows of the export table marked as not built as unsupported;
// the mark must go when the framework's entry is built, or applications are told too little.
struct NotBuiltRow {
    const char* name;
    SQLUSMALLINT function;
};
const NotBuiltRow notBuiltRows[] = {
#define BASE_EXPORT(name, rule, libraries)
#define BASE_NOT_BUILT(function) {#function, function},
#include "baseexports.inc"
#undef BASE_NOT_BUILT
#undef BASE_EXPORT
};

// The framework's own entry of the function, past any driver's override; false when the test
// knows no entry for it.
bool callFrameworkEntry(BaseStatement& s, SQLUSMALLINT function) {
    switch (function) {
    case SQL_API_SQLBULKOPERATIONS:
        s.BaseStatement::bulkOperations(SQL_ADD);
        return true;
    case SQL_API_SQLCOLUMNPRIVILEGES:
        s.BaseStatement::columnPrivileges(any, 1, any, 1, any, 1, any, 1);
        return true;
    case SQL_API_SQLCOLUMNS:
        s.BaseStatement::columns(any, 1, any, 1, any, 1, any, 1);
        return true;
    case SQL_API_SQLFOREIGNKEYS:
        s.BaseStatement::foreignKeys(any, 1, any, 1, any, 1, any, 1, any, 1, any, 1);
        return true;
    case SQL_API_SQLGETTYPEINFO:
        s.BaseStatement::getTypeInfo(SQL_ALL_TYPES);
        return true;
    case SQL_API_SQLPRIMARYKEYS:
        s.BaseStatement::primaryKeys(any, 1, any, 1, any, 1);
        return true;
    case SQL_API_SQLPROCEDURECOLUMNS:
        s.BaseStatement::procedureColumns(any, 1, any, 1, any, 1, any, 1);
        return true;
    case SQL_API_SQLPROCEDURES:
        s.BaseStatement::procedures(any, 1, any, 1, any, 1);
        return true;
    case SQL_API_SQLSETPOS:
        s.BaseStatement::setPos(1, SQL_POSITION, SQL_LOCK_NO_CHANGE);
        return true;
    case SQL_API_SQLSPECIALCOLUMNS:
        s.BaseStatement::specialColumns(SQL_BEST_ROWID, any, 1, any, 1, any, 1, SQL_SCOPE_SESSION, SQL_NULLABLE);
        return true;
    case SQL_API_SQLSTATISTICS:
        s.BaseStatement::statistics(any, 1, any, 1, any, 1, SQL_INDEX_ALL, SQL_QUICK);
        return true;
    case SQL_API_SQLTABLEPRIVILEGES:
        s.BaseStatement::tablePrivileges(any, 1, any, 1, any, 1);
        return true;
    case SQL_API_SQLTABLES:
        s.BaseStatement::tables(any, 1, any, 1, any, 1, any, 1);
        return true;
    default:
        return false;
    }
}

class NotBuilt : public Statement, public ::testing::WithParamInterface<NotBuiltRow> {};

TEST_P(NotBuilt, TheFrameworksEntryStillAnswersHYC00) {
    BaseStatement statement(&connection);
    ASSERT_TRUE(callFrameworkEntry(statement, GetParam().function)) << GetParam().name;
    char16_t state[6] = {};
    ASSERT_EQ(statement.errorList.getDiagRec(1, state, nullptr, nullptr, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(u16(state), u"HYC00");
}

INSTANTIATE_TEST_SUITE_P(Rows, NotBuilt, ::testing::ValuesIn(notBuiltRows),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- row count

class CountingStatement : public BaseStatement {
public:
    using BaseStatement::BaseStatement;
    int countResultRows(std::uint32_t* count) override {
        ++calls;
        if (result == 0) {
            *count = answer;
        }
        return result;
    }
    int calls = 0;
    int result = 0;
    std::uint32_t answer = 42;
};

struct RowCountCase {
    const char* name;
    std::uint32_t cached;
    std::uint32_t flagsB;
    int counterResult;
    int result;
    std::uint32_t count;
    int calls;
    std::uint32_t cachedAfter;
};

constexpr std::uint32_t NotSet = 0xABCDu;

class RowCount : public Statement, public ::testing::WithParamInterface<RowCountCase> {};

TEST_P(RowCount, CachedUnlessUnknownOrToldToCountAgain) {
    const RowCountCase& c = GetParam();
    CountingStatement statement(&connection);
    statement.cachedRowCount = c.cached;
    statement.flagsB = c.flagsB;
    statement.result = c.counterResult;
    std::uint32_t count = NotSet;
    EXPECT_EQ(statement.getResultRowCount(&count), c.result);
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(statement.calls, c.calls);
    EXPECT_EQ(statement.cachedRowCount, c.cachedAfter);
}

constexpr std::uint32_t Unknown = BaseStatement::UnknownRowCount;
constexpr std::uint32_t Again = BaseStatement::IgnoreCachedRowCount;

const RowCountCase rowCountCases[] = {
    {"CachedCountIsTheAnswer", 7, 0, 0, 0, 7, 0, 7},
    {"CachedZeroIsACount", 0, 0, 0, 0, 0, 0, 0},
    {"UnknownIsCountedAndCached", Unknown, 0, 0, 0, 42, 1, 42},
    {"FlagCountsAgainOverTheCache", 7, Again, 0, 0, 42, 1, 42},
    {"OtherFlagsKeepTheCache", 7, ~Again, 0, 0, 7, 0, 7},
    {"FailureIsPassedOnAndNothingCached", Unknown, 0, 3, 3, NotSet, 1, Unknown},
    {"FailureKeepsTheOldCount", 7, Again, 1, 1, NotSet, 1, 7},
};
INSTANTIATE_TEST_SUITE_P(Cases, RowCount, ::testing::ValuesIn(rowCountCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Statement, ARowCountIsCountedOnceAndThenTakenFromTheCache) {
    CountingStatement statement(&connection);
    EXPECT_EQ(statement.cachedRowCount, Unknown);
    std::uint32_t count = 0;
    ASSERT_EQ(statement.getResultRowCount(&count), 0);
    ASSERT_EQ(statement.getResultRowCount(&count), 0);
    EXPECT_EQ(count, 42u);
    EXPECT_EQ(statement.calls, 1);
}

TEST_F(Statement, WithoutAResultTheCountFailsWithHYC00) {
    BaseStatement statement(&connection);
    std::uint32_t count = NotSet;
    EXPECT_EQ(statement.getResultRowCount(&count), 1);
    EXPECT_EQ(count, NotSet);
    EXPECT_EQ(statement.cachedRowCount, Unknown);
    EXPECT_EQ(firstState(), u"HYC00");
}

// ---------------------------------------------------------------- idle sinks and sources

int liveObjects = 0;

class CountedSink : public ZuMemorySink {
public:
    explicit CountedSink(std::uint32_t kind = 1, bool failClose = false)
        : ZuMemorySink(nullptr, 0, true), closeFails(failClose) {
        this->kind = kind;
        ++liveObjects;
    }
    ~CountedSink() override { --liveObjects; }
    int close() override { return closeFails ? 1 : 0; }
    bool closeFails;
};

class CountedSource : public ZuMemorySource {
public:
    explicit CountedSource(std::uint32_t kind = 1, bool failClose = false)
        : ZuMemorySource(nullptr, 0, false), closeFails(failClose) {
        this->kind = kind;
        ++liveObjects;
    }
    ~CountedSource() override { --liveObjects; }
    int close() override { return closeFails ? 1 : 0; }
    bool closeFails;
};

class Caches : public Statement {
protected:
    void SetUp() override {
        Statement::SetUp();
        liveObjects = 0;
    }
};

struct CacheCase {
    const char* name;
    std::uint32_t kind;
    int released;
    bool closeFails;
    std::uint32_t kept;
};

class StatementCache : public Caches, public ::testing::WithParamInterface<CacheCase> {};

TEST_P(StatementCache, SinksKeepAtMost256PerKindAndDeleteTheRest) {
    const CacheCase& c = GetParam();
    {
        BaseStatement statement(&connection);
        for (int i = 0; i < c.released; ++i) {
            statement.cacheSink(new CountedSink(c.kind, c.closeFails), c.kind);
        }
        EXPECT_EQ(statement.sinkCache.count(c.kind), c.kept);
        EXPECT_EQ(liveObjects, int(c.kept));
    }
    // The statement takes its idle objects with it.
    EXPECT_EQ(liveObjects, 0);
}

TEST_P(StatementCache, SourcesKeepAtMost256PerKindAndDeleteTheRest) {
    const CacheCase& c = GetParam();
    {
        BaseStatement statement(&connection);
        for (int i = 0; i < c.released; ++i) {
            statement.cacheSource(new CountedSource(c.kind, c.closeFails), c.kind);
        }
        EXPECT_EQ(statement.sourceCache.count(c.kind), c.kept);
        EXPECT_EQ(liveObjects, int(c.kept));
    }
    EXPECT_EQ(liveObjects, 0);
}

const CacheCase cacheCases[] = {
    {"The257thIsDeleted", 1, 257, false, 256},     {"ThreeHundredKeep256", 3, 300, false, 256},
    {"KindZeroIsCached", 0, 4, false, 4},          {"KindFourIsCached", 4, 10, false, 10},
    {"FailedCloseIsDeleted", 2, 5, true, 0},       {"KindFiveIsNeverCached", 5, 3, false, 0},
    {"LargeKindIsNeverCached", 1000, 3, false, 0},
};
INSTANTIATE_TEST_SUITE_P(Cases, StatementCache, ::testing::ValuesIn(cacheCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Caches, EachKindHasItsOwn256) {
    BaseStatement statement(&connection);
    for (std::uint32_t kind = 0; kind < 5; ++kind) {
        for (int i = 0; i < 257; ++i) {
            statement.cacheSink(new CountedSink(kind), kind);
        }
    }
    for (std::uint32_t kind = 0; kind < 5; ++kind) {
        EXPECT_EQ(statement.sinkCache.count(kind), 256u) << kind;
    }
    EXPECT_EQ(liveObjects, 5 * 256);
    EXPECT_EQ(connection.sinkCache.count(1), 0u);
}

struct PoolCase {
    const char* name;
    BaseConnectionThreadingModel model;
    bool toStatement;
};

class Pooling : public Caches, public ::testing::WithParamInterface<PoolCase> {};

// Without a connection lock the connection's caches are not shared safely, so the
// statement keeps its own; with one, every statement gives back to the connection.
TEST_P(Pooling, GivesBackToTheStatementOnlyWithoutAConnectionLock) {
    const PoolCase& c = GetParam();
    connection.threadingModel = c.model;
    {
        BaseStatement statement(&connection);
        statement.poolSink(new CountedSink(2));
        statement.poolSinkAs(new CountedSink(1), 3);
        statement.poolSource(new CountedSource(4));
        BaseCache<ZuDataSink, 0, 5>& statementSinks = statement.sinkCache;
        EXPECT_EQ(statementSinks.count(2), c.toStatement ? 1u : 0u);
        EXPECT_EQ(statementSinks.count(3), c.toStatement ? 1u : 0u);
        EXPECT_EQ(statement.sourceCache.count(4), c.toStatement ? 1u : 0u);
        EXPECT_EQ(connection.sinkCache.count(2), c.toStatement ? 0u : 1u);
        EXPECT_EQ(connection.sinkCache.count(3), c.toStatement ? 0u : 1u);
        EXPECT_EQ(connection.sourceCache.count(4), c.toStatement ? 0u : 1u);
        EXPECT_EQ(liveObjects, 3);
        // Null is nothing to give back.
        statement.poolSink(nullptr);
        statement.poolSource(nullptr);
        statement.poolSinkAs(nullptr, 1);
    }
    connection.freeBufferCaches();
    EXPECT_EQ(liveObjects, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, Pooling,
                         ::testing::Values(PoolCase{"NoLock", BaseConnectionThreadingModel::NoLock, true},
                                           PoolCase{"PerHandle", BaseConnectionThreadingModel::PerHandle, false},
                                           PoolCase{"PerDriver", BaseConnectionThreadingModel::PerDriver, false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
