/*
 * Runs the driver's dispatch template with scripted operations and checks the table that gives
 * exported ODBC functions their repeat rule. A scripted operation hands out its answers one by one
 * and counts its calls, so a test sees both the final return code and how often the call was made.
 * The retry suite adds a connection and a statement whose error list the operation fills, because
 * that retry depends on the posted SQLSTATE and not on the return code alone. The last test
 * expands the export list into rows and holds them against sets of names.
 */
#include "unithelp.h"

#include "basedispatch.h"
#include "basestmt.h"

#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

BaseEnv* noEnvironment() { return nullptr; }

// The answers must be at least as many as the calls. Cases such as SecondMinusFiveIsAnError carry
// a spare one, so an unwanted extra call shows as a wrong count and not as a read past the end.
struct RepeatCase {
    const char* name;
    bool ruleR;
    bool driverRepeats;
    std::vector<SQLRETURN> answers;
    SQLRETURN rc;
    std::size_t calls;
};

class Repeat : public ::testing::TestWithParam<RepeatCase> {};

TEST_P(Repeat, MinusFiveIsCalledAgainOnceAndNeverReturned) {
    const RepeatCase& c = GetParam();
    const BaseDriverDescriptor driver{&noEnvironment, c.driverRepeats};
    std::size_t calls = 0;
    auto operation = [&] { return c.answers[calls++]; };
    SQLRETURN rc = c.ruleR ? baseDispatch<BaseRepeat::R>(driver, nullptr, operation)
                           : baseDispatch<BaseRepeat::None>(driver, nullptr, operation);
    EXPECT_EQ(rc, c.rc);
    EXPECT_EQ(calls, c.calls);
}

// With rule R and a repeating driver, -5 and then SQL_SUCCESS_WITH_INFO gives the second answer
// after 2 calls, while -5 twice gives SQL_ERROR after 2 and leaves the third answer unread. If the
// rule or the driver's flag is lacking, the first -5 becomes SQL_ERROR after 1 call.
const RepeatCase repeatCases[] = {
    {"OnceIsEnough", true, true, {SQL_SUCCESS}, SQL_SUCCESS, 1},
    {"RepeatedOnce", true, true, {-5, SQL_SUCCESS_WITH_INFO}, SQL_SUCCESS_WITH_INFO, 2},
    {"RepeatedFailure", true, true, {-5, SQL_NO_DATA}, SQL_NO_DATA, 2},
    {"SecondMinusFiveIsAnError", true, true, {-5, -5, SQL_SUCCESS}, SQL_ERROR, 2},
    {"DriverWithoutRepetition", true, false, {-5, SQL_SUCCESS}, SQL_ERROR, 1},
    {"ExportWithoutRepetition", false, true, {-5, SQL_SUCCESS}, SQL_ERROR, 1},
    {"ErrorIsNotRepeated", true, true, {SQL_ERROR, SQL_SUCCESS}, SQL_ERROR, 1},
};
INSTANTIATE_TEST_SUITE_P(Cases, Repeat, ::testing::ValuesIn(repeatCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Dispatch, EscapedExceptionsBecomeRecords) {
    const BaseDriverDescriptor driver{&noEnvironment, true};
    BaseErrorList list;
    // The return type is written out because a body that only throws would be deduced as void.
    // Neither of the two calls empties the list, so both records are there to count.
    EXPECT_EQ(baseDispatch<BaseRepeat::R>(driver, &list, []() -> SQLRETURN { throw std::bad_alloc(); }), SQL_ERROR);
    EXPECT_EQ(baseDispatch<BaseRepeat::R>(driver, &list, []() -> SQLRETURN { throw std::runtime_error("x"); }),
              SQL_ERROR);
    char16_t state[6];
    ASSERT_EQ(list.recordCount(), 2u);
    list.getDiagRec(1, state, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(u16(state), u"HY001");
    list.getDiagRec(2, state, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(u16(state), u"HY000");
    EXPECT_EQ(currentErrorList(), nullptr);
}

// An exception out of an entered call must not leave the handle's list current.
TEST(Dispatch, EscapedExceptionLeavesNoListCurrent) {
    const BaseDriverDescriptor driver{&noEnvironment, true};
    UnitEnv env;
    EXPECT_EQ(baseDispatch<BaseRepeat::R>(driver, &env.errorList,
                                          [&]() -> SQLRETURN {
                                              // Entering makes the handle's list current, and the
                                              // throw skips the leaveFunction that would undo it,
                                              // so dispatch itself has to.
                                              env.enterFunction(BaseApi::SetEnvAttr);
                                              throw std::runtime_error("x");
                                          }),
              SQL_ERROR);
    EXPECT_EQ(currentErrorList(), nullptr);
    EXPECT_EQ(env.errorList.recordCount(), 1u);
}

TEST(Dispatch, TableRulesReachTheExports) {
    EXPECT_EQ(baseRepeatRuleOf(BaseExport::SQLAllocHandle), BaseRepeat::None);
    EXPECT_EQ(baseRepeatRuleOf(BaseExport::SQLConnectW), BaseRepeat::None);
    EXPECT_EQ(baseRepeatRuleOf(BaseExport::SQLGetEnvAttr), BaseRepeat::R);
    EXPECT_EQ(baseRepeatRuleOf(BaseExport::SQLGetDiagRecW), BaseRepeat::R);
}

// execution picks the PExecute rule over P, pooled sets the connection's retry flag to 1,
// reestablished picks the SQLSTATE posted with an SQL_ERROR, and statementAllows is the
// statement's answer when it is asked about repetition.
struct PoolRetryCase {
    const char* name;
    bool execution;
    bool driverRepeats;
    bool pooled;
    bool reestablished;
    bool statementAllows;
    std::vector<SQLRETURN> answers;
    SQLRETURN rc;
    std::size_t calls;
    // The connection's retry flag and active failover mode afterwards (configured mode 2,
    // active mode 1 before the call).
    std::uint32_t retryAfter;
    std::uint32_t modeAfter;
};

class RepeatableStatement : public BaseStatement {
public:
    RepeatableStatement(BaseConnection* connection, bool allows) : BaseStatement(connection), allows(allows) {}
    bool executionMayBeRepeated() override { return allows; }
    bool allows;
};

class PoolRetry : public ::testing::TestWithParam<PoolRetryCase> {};

TEST_P(PoolRetry, OneRetryOfAConnectionTakenFromThePool) {
    const PoolRetryCase& c = GetParam();
    const BaseDriverDescriptor driver{&noEnvironment, c.driverRepeats};
    UnitEnv env;
    UnitConnection connection(&env);
    connection.failoverRetry = c.pooled ? 1 : 0;
    // The two modes start out different so that a switch from the active 1 to the configured 2 can
    // be seen afterwards.
    connection.configuredFailoverMode = 2;
    connection.activeFailoverMode = 1;
    // On the heap so that the test can end its life before the connection's and then check that
    // the connection has no statement left.
    auto* statement = new RepeatableStatement(&connection, c.statementAllows);
    const BaseRetryTarget target{&connection, statement->currentList, statement};
    std::size_t calls = 0;
    auto operation = [&] {
        SQLRETURN rc = c.answers[calls++];
        // Each call starts from an empty list, so a record of the first failure cannot be taken
        // for one of the second.
        statement->errorList.clear();
        if (rc == SQL_ERROR) {
            // Posting goes to the current list, so the statement's list is made current just for
            // this record.
            statement->errorList.pushCurrent();
            // 40003 is the state that lets dispatch retry; 08S01 leaves the retry flag and the
            // mode alone, as OtherFailure shows.
            postSqlStateError(c.reestablished ? ZuSqlStateIndex::S40003 : ZuSqlStateIndex::S08S01);
            statement->errorList.popCurrent();
        }
        return rc;
    };
    SQLRETURN rc = c.execution ? baseDispatch<BaseRepeat::PExecute>(driver, nullptr, operation, target)
                               : baseDispatch<BaseRepeat::P>(driver, nullptr, operation, target);
    EXPECT_EQ(rc, c.rc);
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(connection.failoverRetry, c.retryAfter);
    EXPECT_EQ(connection.activeFailoverMode, c.modeAfter);
    delete statement;
    EXPECT_EQ(connection.statements.count, 0u);
}

// In Reestablished the first SQL_ERROR takes the flag from 1 to 0 and the mode from 1 to 2, and
// the second call succeeds. In ReestablishedTwice the flag is used up by then, so the second error
// is final. A -5 from the retry becomes SQL_ERROR without a third call, but a -5 as the first
// answer is repeated under rule R and leaves flag and mode at 1.
const PoolRetryCase poolRetryCases[] = {
    {"Reestablished", false, true, true, true, false, {SQL_ERROR, SQL_SUCCESS}, SQL_SUCCESS, 2, 0, 2},
    {"ReestablishedTwice", false, true, true, true, false, {SQL_ERROR, SQL_ERROR, SQL_SUCCESS}, SQL_ERROR, 2, 0, 2},
    {"RetryAnswersMinusFive", false, true, true, true, false, {SQL_ERROR, -5, SQL_SUCCESS}, SQL_ERROR, 2, 0, 2},
    {"OtherFailure", false, true, true, false, false, {SQL_ERROR, SQL_SUCCESS}, SQL_ERROR, 1, 1, 1},
    {"NotFromThePool", false, true, false, true, false, {SQL_ERROR, SQL_SUCCESS}, SQL_ERROR, 1, 0, 1},
    {"DriverWithoutRepetition", false, false, true, true, false, {SQL_ERROR, SQL_SUCCESS}, SQL_ERROR, 1, 1, 1},
    {"MinusFiveIsRuleR", false, true, true, true, false, {-5, SQL_SUCCESS}, SQL_SUCCESS, 2, 1, 1},
    // The execution may have reached the server: the flag is used up, the call is not made again.
    {"ExecutionNotRepeated", true, true, true, true, false, {SQL_ERROR, SQL_SUCCESS}, SQL_ERROR, 1, 0, 2},
    {"ExecutionTheStatementAllows", true, true, true, true, true, {SQL_ERROR, SQL_SUCCESS}, SQL_SUCCESS, 2, 0, 2},
};
INSTANTIATE_TEST_SUITE_P(Cases, PoolRetry, ::testing::ValuesIn(poolRetryCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Dispatch, EveryPooledRuleOfTheTable) {
    // Calls that read or prepare repeat after a pool reconnect; the two executions ask the
    // statement first; fetching and connecting never do.
    EXPECT_EQ(baseRepeatRuleOf(BaseExport::SQLTablesW), BaseRepeat::P);
    EXPECT_EQ(baseRepeatRuleOf(BaseExport::SQLPrepareW), BaseRepeat::P);
    EXPECT_EQ(baseRepeatRuleOf(BaseExport::SQLNativeSqlW), BaseRepeat::P);
    EXPECT_EQ(baseRepeatRuleOf(BaseExport::SQLExecDirectW), BaseRepeat::PExecute);
    EXPECT_EQ(baseRepeatRuleOf(BaseExport::SQLExecute), BaseRepeat::PExecute);
    EXPECT_EQ(baseRepeatRuleOf(BaseExport::SQLFetch), BaseRepeat::R);
    EXPECT_EQ(baseRepeatRuleOf(BaseExport::SQLBrowseConnectW), BaseRepeat::None);
    // And so over the whole table. The catalog functions read what a new connection reads the
    // same; only the two executions ask the statement; nothing is made again that opens or
    // ends a connection, works on a cursor or on data under way (a new connection has neither
    // of the failed one), or reads the diagnostics the failure left.
    const std::set<std::string> catalogs = {"SQLTablesW",          "SQLColumnsW",          "SQLStatisticsW",
                                            "SQLSpecialColumnsW",  "SQLPrimaryKeysW",      "SQLForeignKeysW",
                                            "SQLProceduresW",      "SQLProcedureColumnsW", "SQLTablePrivilegesW",
                                            "SQLColumnPrivilegesW", "SQLGetTypeInfoW"};
    const std::set<std::string> executions = {"SQLExecDirectW", "SQLExecute"};
    const std::set<std::string> neverAgain = {
        "SQLAllocHandle", "SQLFreeHandle",  "SQLConnectW",   "SQLDriverConnectW", "SQLBrowseConnectW",
        "SQLDisconnect",  "SQLEndTran",     "SQLCancel",     "SQLFetch",          "SQLFetchScroll",
        "SQLExtendedFetch", "SQLGetData",   "SQLSetPos",     "SQLBulkOperations", "SQLMoreResults",
        "SQLCloseCursor", "SQLFreeStmt",    "SQLParamData",  "SQLPutData",        "SQLGetDiagRecW",
        "SQLGetDiagFieldW"};
    struct Row {
        const char* name;
        BaseRepeat rule;
    };
    // BASE_EXPORT is defined to turn each entry of the included list into a name and rule pair, so
    // the rows follow the table when it grows. The libraries argument is dropped.
    const Row rows[] = {
#define BASE_EXPORT(name, rule, libraries) {#name, BaseRepeat::rule},
#include "baseexports.inc"
#undef BASE_EXPORT
    };
    std::set<std::string> names;
    for (const Row& r : rows) {
        names.insert(r.name);
        bool pooled = r.rule == BaseRepeat::P || r.rule == BaseRepeat::PExecute;
        // Compared in both directions: the two executions must have PExecute, and an export with
        // PExecute must be one of them.
        EXPECT_EQ(r.rule == BaseRepeat::PExecute, executions.count(r.name) == 1) << r.name;
        if (catalogs.count(r.name)) {
            EXPECT_EQ(r.rule, BaseRepeat::P) << r.name;
        }
        if (neverAgain.count(r.name)) {
            EXPECT_FALSE(pooled) << r.name;
        }
    }
    // Every name above is a row of the table.
    for (const std::set<std::string>* group : {&catalogs, &executions, &neverAgain}) {
        for (const std::string& name : *group) {
            // A misspelt catalog or neverAgain name would match no row in the loop above and so go
            // unchecked; the lookup here catches it.
            EXPECT_EQ(names.count(name), 1u) << name;
        }
    }
}

} // namespace
