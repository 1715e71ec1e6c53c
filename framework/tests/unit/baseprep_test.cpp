// Preparation on the test driver's objects: the texts that reach the driver's SQL slot, the
// emulated positioned statements with their escaped LIKE values and guard text, the two
// quote workarounds, and the end of local transactions with each cursor behaviour.
#include "attrhelp.h"

#include "basedsc.h"
#include "basesql.h"
#include "basestmt.h"

#include <sqlext.h>
#include <sqlucode.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

struct Column {
    const char16_t* name;
    SQLSMALLINT type;
    SQLLEN size;
    SQLSMALLINT searchable;
};

// A connection with statements made through the driver's factory.
class Prepared : public OpenConnection {
public:
    explicit Prepared(const std::string& script) : OpenConnection(script) {}
    ~Prepared() {
        for (BaseStatement* s : made) {
            delete s;
        }
    }
    BaseStatement* statement() {
        BaseStatement* s = nullptr;
        EXPECT_EQ(connection->createStatement(&s), 0);
        EXPECT_EQ(s->initialize(), 0);
        made.push_back(s);
        return s;
    }
    // A statement with an open cursor over these columns, selected FOR UPDATE.
    BaseStatement* cursor(const std::vector<Column>& columns) {
        BaseStatement* s = statement();
        EXPECT_EQ(prepare(*s, u"SELECT x FROM t FOR UPDATE"), SQL_SUCCESS);
        EXPECT_EQ(s->ird->setRecordCount(std::uint32_t(columns.size())), 0);
        for (std::size_t i = 0; i < columns.size(); ++i) {
            auto* r = static_cast<BaseIRDRecord*>(s->ird->record(std::uint32_t(i + 1)));
            if (columns[i].name) {
                r->setName(columns[i].name, SQL_NTS);
            }
            r->setConciseType(columns[i].type);
            r->length = columns[i].size;
            r->octetLength = columns[i].size;
            r->precision = SQLSMALLINT(columns[i].size);
            r->searchable = columns[i].searchable;
        }
        s->resultColumnCount = std::uint16_t(columns.size());
        s->flagsA |= BaseStatement::ResultDescribed;
        s->setState(BaseStmtState::CursorOpen);
        return s;
    }
    SQLRETURN prepare(BaseStatement& s, const std::u16string& text) {
        return s.prepare(text.c_str(), SQLINTEGER(text.size()));
    }
    std::u16string stateOf(BaseStatement& s) {
        char16_t state[6] = {};
        s.errorList.getDiagRec(1, state, nullptr, nullptr, 0, nullptr);
        return state;
    }
    std::uint16_t messageOf(BaseStatement& s) {
        BaseError* record = s.errorList.getRecord(1);
        return record ? record->messageNumber : 0;
    }
    std::vector<std::string> sqlLines() {
        std::vector<std::string> out;
        for (const std::string& line : connection->lines()) {
            if (line.rfind("sql", 0) == 0) {
                out.push_back(line);
            }
        }
        return out;
    }
    std::vector<BaseStatement*> made;
};

std::string narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

// ---------------------------------------------------------------- positioned statements

struct PositionedCase {
    const char* name;
    const char* script;
    std::vector<Column> columns;
    const char16_t* text;
    SQLRETURN rc;
    const char16_t* state;
    std::uint16_t message;
    // What reaches the driver, the guard text and the markers of the analysed copy.
    const char* driverText;
    const char* guard;
    std::vector<std::size_t> markers;
};

class Positioned : public ::testing::TestWithParam<PositionedCase> {};

TEST_P(Positioned, TheCurrentRowIsMatchedByItsUsableColumns) {
    const PositionedCase& c = GetParam();
    // The driver is handed the emulated text too, so the log shows it.
    Prepared h(std::string("cursor-names c1 p\n") + c.script);
    h.connection->flagsD |= BaseStatement::HandOverPositionedText;
    h.cursor(c.columns);
    BaseStatement* p = h.statement();
    ASSERT_EQ(h.prepare(*p, c.text), c.rc);
    EXPECT_EQ(h.stateOf(*p), c.state);
    EXPECT_EQ(h.messageOf(*p), c.message);
    if (c.rc != SQL_SUCCESS) {
        EXPECT_EQ(p->state, BaseStmtState::Allocated);
        return;
    }
    std::vector<std::string> lines = h.sqlLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), std::string("sql ") + c.driverText);
    EXPECT_EQ(narrow(std::u16string(p->currentOfGuard.data ? p->currentOfGuard.data : u"", p->currentOfGuard.length)),
              c.guard);
    std::vector<std::size_t> markers;
    for (std::uint32_t i = 0; p->preparedText && i < p->preparedText->markerCount(); ++i) {
        markers.push_back(p->preparedText->markerAt(i));
        EXPECT_EQ(p->preparedText->data[markers.back()], u'?');
    }
    EXPECT_EQ(markers, c.markers);
}

const PositionedCase positionedCases[] = {
    {"DeleteWithAnEqualAndALikeColumn",
     "",
     {{u"a", SQL_INTEGER, 10, SQL_SEARCHABLE}, {u"b", SQL_LONGVARCHAR, 100, SQL_PRED_CHAR}},
     u"DELETE FROM t WHERE CURRENT OF c1",
     SQL_SUCCESS,
     u"",
     0,
     "DELETE FROM t WHERE (a =     ?) AND (b LIKE  ? ESCAPE '!')",
     "SELECT COUNT(*) FROM t WHERE (a =     ?) AND (b LIKE  ? ESCAPE '!')",
     {29, 45}},
    {"UpdateKeepsItsOwnMarkerFirst",
     "",
     {{u"a", SQL_INTEGER, 10, SQL_SEARCHABLE}},
     u"UPDATE t SET a = ? WHERE CURRENT OF C1",
     SQL_SUCCESS,
     u"",
     0,
     "UPDATE t SET a = ? WHERE (a =     ?)",
     "SELECT COUNT(*) FROM t WHERE (a =     ?)",
     {17, 34}},
    {"QuotedNamesDoubleTheQuote",
     "info 29 3 `\n",
     {{u"we`ird", SQL_VARCHAR, 20, SQL_SEARCHABLE}, {u"it's", SQL_VARCHAR, 20, SQL_PRED_CHAR}},
     u"DELETE FROM s.t x WHERE CURRENT OF c1",
     SQL_SUCCESS,
     u"",
     0,
     "DELETE FROM s.t x WHERE (`we``ird` =     ?) AND (`it's` LIKE  ? ESCAPE '!')",
     "SELECT COUNT(*) FROM s.t x WHERE (`we``ird` =     ?) AND (`it's` LIKE  ? ESCAPE '!')",
     {41, 62}},
    {"UnusableColumnsAreSkipped",
     "",
     {{nullptr, SQL_INTEGER, 10, SQL_SEARCHABLE},
      {u"n", SQL_INTEGER, 10, SQL_PRED_NONE},
      {u"big", SQL_LONGVARCHAR, 5000, SQL_PRED_CHAR},
      {u"k", SQL_INTEGER, 10, SQL_SEARCHABLE}},
     u"DELETE FROM t WHERE CURRENT OF c1",
     SQL_SUCCESS,
     u"",
     0,
     "DELETE FROM t WHERE (k =     ?)",
     "SELECT COUNT(*) FROM t WHERE (k =     ?)",
     {29}},
    {"NoUsableColumn",
     "",
     {{u"n", SQL_INTEGER, 10, SQL_PRED_NONE}},
     u"DELETE FROM t WHERE CURRENT OF c1",
     SQL_ERROR,
     u"34000",
     6039,
     "",
     "",
     {}},
    {"UnknownCursor",
     "",
     {{u"a", SQL_INTEGER, 10, SQL_SEARCHABLE}},
     u"DELETE FROM t WHERE CURRENT OF c9",
     SQL_ERROR,
     u"34000",
     6036,
     "",
     "",
     {}},
    {"NativePositionedDeleteOnlyRenamesTheCursor",
     "state-flags 0x100000\n",
     {{u"a", SQL_INTEGER, 10, SQL_SEARCHABLE}},
     u"DELETE FROM t WHERE CURRENT OF C1",
     SQL_SUCCESS,
     u"",
     0,
     "DELETE FROM t WHERE CURRENT OF c1",
     "",
     {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, Positioned, ::testing::ValuesIn(positionedCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PositionedStatements, AReadOnlyCursorCannotBeChanged) {
    Prepared h("cursor-names c1 p\n");
    BaseStatement* c = h.statement();
    ASSERT_EQ(h.prepare(*c, u"SELECT a FROM t"), SQL_SUCCESS);
    BaseStatement* p = h.statement();
    EXPECT_EQ(h.prepare(*p, u"DELETE FROM t WHERE CURRENT OF c1"), SQL_ERROR);
    EXPECT_EQ(h.stateOf(*p), u"34000");
    EXPECT_EQ(h.messageOf(*p), 6037);
}

// The emulated text stays with the framework unless the driver asks for it, and its current
// row values travel in the CofC records with the C types the columns need.
TEST(PositionedStatements, TheEmulatedTextIsKeptAndItsRecordsDescribeTheValues) {
    Prepared h("cursor-names c1 p\n");
    h.cursor({{u"a", SQL_INTEGER, 10, SQL_SEARCHABLE}, {u"b", SQL_VARCHAR, 30, SQL_PRED_CHAR}});
    BaseStatement* p = h.statement();
    ASSERT_EQ(h.prepare(*p, u"DELETE FROM t WHERE CURRENT OF c1"), SQL_SUCCESS);
    // The driver takes no FOR UPDATE: it went, and the cursor still counts as selected for update.
    EXPECT_EQ(h.sqlLines(), std::vector<std::string>{"sql SELECT x FROM t"});
    EXPECT_EQ(p->state, BaseStmtState::Prepared);
    EXPECT_NE(p->prepareFlags & BaseStatement::PositionedEmulated, 0u);
    ASSERT_NE(p->currentCofC, nullptr);
    ASSERT_EQ(p->currentCofC->records.count, 2u);
    auto* a = static_cast<BaseCofCRecord*>(p->currentCofC->record(0));
    auto* b = static_cast<BaseCofCRecord*>(p->currentCofC->record(1));
    EXPECT_EQ(a->word16, 1);
    EXPECT_EQ(a->cType, SQL_C_LONG);
    EXPECT_EQ(a->maxLength, 4);
    EXPECT_EQ(b->word16, 2);
    EXPECT_EQ(b->cType, SQL_C_WCHAR);
    // (30 + 1) x 4 bytes, doubled for the escapes.
    EXPECT_EQ(b->maxLength, 248);
    EXPECT_EQ(p->currentOfCursorName.length, 2u);
    // The operators switch to IS NULL and back in place.
    BaseSqlStringW& text = *p->preparedText;
    std::u16string before(text.data, text.length);
    ASSERT_EQ(p->writeCurrentOfOperator(text, *b, true), 0);
    EXPECT_EQ(std::u16string(text.data, text.length), u"DELETE FROM t WHERE (a =     ?) AND (b IS NULL           )");
    ASSERT_EQ(p->writeCurrentOfOperator(text, *a, true), 0);
    EXPECT_EQ(std::u16string(text.data, text.length), u"DELETE FROM t WHERE (a IS NULL) AND (b IS NULL           )");
    ASSERT_EQ(p->writeCurrentOfOperator(text, *a, false), 0);
    ASSERT_EQ(p->writeCurrentOfOperator(text, *b, false), 0);
    EXPECT_EQ(std::u16string(text.data, text.length), before);
}

struct EscapeCase {
    const char* name;
    bool wide;
    bool like;
    std::u16string value;
    std::u16string escaped;
};

class LikeValues : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(LikeValues, WildcardsMatchOnlyThemselves) {
    const EscapeCase& c = GetParam();
    Prepared h("");
    BaseStatement* s = h.statement();
    BaseCofC cofc(s);
    ASSERT_EQ(cofc.setParamCount(1), 0);
    auto* r = static_cast<BaseCofCRecord*>(cofc.record(0));
    r->bytes[0] = c.like ? 1 : 0;
    r->cType = c.wide ? SQL_C_WCHAR : SQL_C_CHAR;
    std::size_t width = c.wide ? 2 : 1;
    r->maxLength = SQLLEN((c.value.size() + 1) * width);
    r->value = zuMalloc(std::size_t(r->maxLength));
    for (std::size_t i = 0; i < c.value.size(); ++i) {
        if (c.wide) {
            static_cast<char16_t*>(r->value)[i] = c.value[i];
        } else {
            static_cast<char*>(r->value)[i] = char(c.value[i]);
        }
    }
    r->valueLength = SQLLEN(c.value.size() * width);
    ASSERT_EQ(s->escapeCurrentOfValue(*r), 0);
    ASSERT_EQ(std::size_t(r->valueLength), c.escaped.size() * width);
    std::u16string got;
    for (std::size_t i = 0; i < c.escaped.size(); ++i) {
        got.push_back(c.wide ? static_cast<char16_t*>(r->value)[i]
                             : char16_t(static_cast<unsigned char*>(r->value)[i]));
    }
    EXPECT_EQ(got, c.escaped);
    EXPECT_GE(r->maxLength, r->valueLength);
}

const EscapeCase escapeCases[] = {
    {"Percent", false, true, u"50%", u"50!%"},
    {"Underscore", false, true, u"a_b", u"a!_b"},
    {"EscapeCharacterItself", false, true, u"x!y", u"x!!y"},
    {"QuotesStayForTheLiteralWriter", false, true, u"O'Brien%", u"O'Brien!%"},
    {"NothingToEscape", false, true, u"plain", u"plain"},
    {"WideValue", true, true, u"\u00e9%_\u4e2d", u"\u00e9!%!_\u4e2d"},
    {"EqualComparisonsAreLeftAlone", false, false, u"50%", u"50%"},
};

INSTANTIATE_TEST_SUITE_P(Cases, LikeValues, ::testing::ValuesIn(escapeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PositionedStatements, AChangeThatWouldReachAnyRowButTheCurrentOneIsRefused) {
    Prepared h("");
    BaseStatement* s = h.statement();
    EXPECT_EQ(s->checkCurrentOfMatches(1), 0);
    EXPECT_EQ(s->errorList.recordCount(), 0u);
    for (std::uint64_t rows : {0ull, 2ull, 5000000000ull}) {
        s->errorList.clear();
        s->errorList.pushCurrent();
        EXPECT_EQ(s->checkCurrentOfMatches(rows), 1);
        s->errorList.popCurrent();
        // Nothing was changed: an error, with a state of the error class.
        EXPECT_EQ(h.stateOf(*s), u"HY000");
        EXPECT_EQ(h.messageOf(*s), 6043);
        char16_t text[256] = {};
        s->errorList.getDiagRec(1, nullptr, nullptr, text, 256, nullptr);
        std::u16string expected = rows == 2 ? u"2 rows" : rows == 0 ? u"0 rows" : u"2147483647 rows";
        EXPECT_NE(std::u16string(text).find(expected), std::u16string::npos) << narrow(text);
    }
}

// ---------------------------------------------------------------- preparing

struct TextCase {
    const char* name;
    const char* script;
    std::uint32_t workarounds2;
    SQLUINTEGER concurrency;
    const char16_t* text;
    SQLRETURN rc;
    std::vector<std::string> handed;
    std::uint32_t markers;
};

class Texts : public ::testing::TestWithParam<TextCase> {};

TEST_P(Texts, WhatReachesTheDriver) {
    const TextCase& c = GetParam();
    Prepared h(c.script);
    h.connection->workarounds2 = c.workarounds2;
    h.connection->statementDefaults.concurrency = c.concurrency;
    BaseStatement* s = h.statement();
    EXPECT_EQ(h.prepare(*s, c.text), c.rc);
    EXPECT_EQ(h.sqlLines(), c.handed);
    EXPECT_EQ(s->markerCount, c.markers);
}

const TextCase textCases[] = {
    {"Plain", "", 0, SQL_CONCUR_READ_ONLY, u"SELECT 1", SQL_SUCCESS, {"sql SELECT 1"}, 0},
    {"ReturnValueCountsAsAMarker", "", 0, SQL_CONCUR_READ_ONLY, u"{?= call p(?)}", SQL_SUCCESS, {"sql  p(?)"}, 2},
    {"DoubleQuotesOutsideLiteralsOnly",
     "workarounds 0x20000\n",
     0,
     SQL_CONCUR_READ_ONLY,
     u"SELECT \"a\" FROM t WHERE b = 'say \"hi\"'",
     SQL_SUCCESS,
     {"sql SELECT `a` FROM t WHERE b = 'say \"hi\"'"},
     0},
    {"BackQuotesOutsideLiteralsOnly",
     "",
     0x1,
     SQL_CONCUR_READ_ONLY,
     u"SELECT `a` FROM t WHERE b = 'x`y' AND c = ?",
     SQL_SUCCESS,
     {"sql SELECT a FROM t WHERE b = 'x`y' AND c = ?"},
     1},
    {"ForUpdateAddedForAnUpdatableCursor",
     "workarounds 0x80000000\nstate-flags 0x40000\n",
     0,
     SQL_CONCUR_LOCK,
     u"SELECT a FROM t",
     SQL_SUCCESS,
     {"sql SELECT a FROM t FOR UPDATE"},
     0},
    {"ForUpdateTakenBackWhenTheDriverRefusesIt",
     "workarounds 0x80000000\nstate-flags 0x40000\nrefuse-sql \"FOR UPDATE\"\n",
     0,
     SQL_CONCUR_LOCK,
     u"SELECT a FROM t",
     SQL_SUCCESS,
     {"sql SELECT a FROM t FOR UPDATE", "sql SELECT a FROM t"},
     0},
    {"ForUpdateNotAddedForReadOnly",
     "workarounds 0x80000000\nstate-flags 0x40000\n",
     0,
     SQL_CONCUR_READ_ONLY,
     u"SELECT a FROM t",
     SQL_SUCCESS,
     {"sql SELECT a FROM t"},
     0},
    {"ForUpdateStrippedForADriverWithout",
     "",
     0,
     SQL_CONCUR_READ_ONLY,
     u"SELECT a FROM t FOR UPDATE",
     SQL_SUCCESS,
     {"sql SELECT a FROM t"},
     0},
    {"RefusedText", "refuse-sql nope\n", 0, SQL_CONCUR_READ_ONLY, u"SELECT nope", SQL_ERROR, {"sql SELECT nope"}, 0},
};

INSTANTIATE_TEST_SUITE_P(Cases, Texts, ::testing::ValuesIn(textCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Preparing, TheSameTextIsPreparedOnceUnlessCommitsDeleteOrTheWorkaroundSaysNever) {
    struct Case {
        const char* script;
        std::uint32_t workarounds2;
        std::size_t handed;
    } cases[] = {{"", 0, 1}, {"info 23 0 0\n", 0, 2}, {"", 0x4000, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        Prepared h(c.script);
        h.connection->workarounds2 = c.workarounds2;
        BaseStatement* s = h.statement();
        ASSERT_EQ(h.prepare(*s, u"SELECT 1"), SQL_SUCCESS);
        ASSERT_EQ(h.prepare(*s, u"SELECT 1"), SQL_SUCCESS);
        EXPECT_EQ(h.sqlLines().size(), c.handed);
        EXPECT_EQ(s->origin, BaseStmtOrigin::Prepared);
        EXPECT_EQ(s->state, BaseStmtState::Prepared);
    }
}

TEST(Preparing, AnotherTextInBetweenIsNotMistakenForTheFirst) {
    Prepared h("");
    BaseStatement* s = h.statement();
    for (const char16_t* text : {u"SELECT 1", u"SELECT 2", u"SELECT 1"}) {
        ASSERT_EQ(h.prepare(*s, text), SQL_SUCCESS);
    }
    EXPECT_EQ(h.sqlLines(), (std::vector<std::string>{"sql SELECT 1", "sql SELECT 2", "sql SELECT 1"}));
}

TEST(Preparing, ADriverOfEightBitTextGetsItThroughItsOwnSlot) {
    Prepared h("");
    h.connection->flagsD &= ~std::uint32_t(BaseConnection::WideHooks);
    h.connection->encodingMode = BaseConnection::HookTextUtf8;
    BaseStatement* s = h.statement();
    ASSERT_EQ(h.prepare(*s, u"SELECT 'caf\u00e9'"), SQL_SUCCESS);
    EXPECT_EQ(h.sqlLines(), std::vector<std::string>{"sql8 SELECT 'caf\xc3\xa9'"});
}

TEST(Preparing, ManualCommitOpensTheTransactionOnce) {
    Prepared h("");
    h.connection->autocommit = 0;
    BaseStatement* s = h.statement();
    ASSERT_EQ(h.prepare(*s, u"SELECT 1"), SQL_SUCCESS);
    EXPECT_NE(h.connection->flagsA & BaseConnection::LocalTransactionOpen, 0u);
}

// ---------------------------------------------------------------- transactions

struct EndCase {
    const char* name;
    const char* script;
    std::int16_t completion;
    // The state a statement with an open cursor is left in.
    BaseStmtState after;
};

class EndTransaction : public ::testing::TestWithParam<EndCase> {};

TEST_P(EndTransaction, StatementsFollowTheCursorBehaviour) {
    const EndCase& c = GetParam();
    for (bool onEnvironment : {false, true}) {
        SCOPED_TRACE(onEnvironment ? "environment" : "connection");
        Prepared h(c.script);
        h.connection->autocommit = 0;
        BaseStatement* s = h.statement();
        BaseStatement* idle = h.statement();
        ASSERT_EQ(h.prepare(*s, u"SELECT 1"), SQL_SUCCESS);
        s->setState(BaseStmtState::CursorOpen);
        SQLRETURN rc = onEnvironment ? h.env.endTran(c.completion) : h.connection->endTran(c.completion);
        EXPECT_EQ(rc, SQL_SUCCESS);
        EXPECT_EQ(s->state, c.after);
        EXPECT_EQ(idle->state, BaseStmtState::Allocated);
        EXPECT_EQ(h.connection->flagsA & BaseConnection::LocalTransactionOpen, 0u);
        std::vector<std::string> lines = h.connection->lines();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "endtran " + std::to_string(c.completion)), 1);
    }
}

const EndCase endCases[] = {
    {"CommitPreserves", "info 23 0 2\n", SQL_COMMIT, BaseStmtState::CursorOpen},
    {"CommitCloses", "info 23 0 1\n", SQL_COMMIT, BaseStmtState::Prepared},
    {"CommitDeletes", "info 23 0 0\n", SQL_COMMIT, BaseStmtState::Allocated},
    {"CommitDeletesButTheWorkaroundKeepsThePreparation", "info 23 0 0\nworkarounds 1\n", SQL_COMMIT,
     BaseStmtState::Prepared},
    {"RollbackPreserves", "info 24 0 2\ninfo 23 0 0\n", SQL_ROLLBACK, BaseStmtState::CursorOpen},
    {"RollbackCloses", "info 24 0 1\n", SQL_ROLLBACK, BaseStmtState::Prepared},
    {"RollbackDeletes", "info 24 0 0\ninfo 23 0 2\n", SQL_ROLLBACK, BaseStmtState::Allocated},
    {"RollbackDeletesButTheWorkaroundKeepsThePreparation", "info 24 0 0\nworkarounds 1\n", SQL_ROLLBACK,
     BaseStmtState::Prepared},
};

INSTANTIATE_TEST_SUITE_P(Cases, EndTransaction, ::testing::ValuesIn(endCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Transactions, NothingOpenCallsNoDriver) {
    for (std::uint32_t autocommit : {1u, 0u}) {
        Prepared h("");
        h.connection->autocommit = autocommit;
        EXPECT_EQ(h.connection->endTran(SQL_COMMIT), SQL_SUCCESS);
        EXPECT_EQ(h.env.endTran(SQL_ROLLBACK), SQL_SUCCESS);
        std::vector<std::string> lines = h.connection->lines();
        EXPECT_EQ(
            std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("endtran", 0) == 0; }),
            0);
    }
}

TEST(Transactions, AFailedEndKeepsTheTransactionAndTheCursors) {
    Prepared h("endtran 1\ninfo 23 0 0\n");
    h.connection->autocommit = 0;
    BaseStatement* s = h.statement();
    ASSERT_EQ(h.prepare(*s, u"SELECT 1"), SQL_SUCCESS);
    s->setState(BaseStmtState::CursorOpen);
    EXPECT_EQ(h.connection->endTran(SQL_COMMIT), SQL_ERROR);
    EXPECT_EQ(h.firstState(), u"HY000");
    EXPECT_EQ(s->state, BaseStmtState::CursorOpen);
    EXPECT_NE(h.connection->flagsA & BaseConnection::LocalTransactionOpen, 0u);
}

// The environment goes on after a connection whose driver failed and reports the failure.
TEST(Transactions, TheEnvironmentEndsEveryConnectionAndReportsAFailure) {
    Prepared h("endtran 1\n");
    BaseStubConnection second(&h.env);
    Script other = attrScriptOf("");
    auto* connection = new TestDriverConnection(&h.env, other);
    ASSERT_EQ(connection->initialize(), 0);
    second.errorList.pushCurrent();
    second.attachConnection(connection);
    second.errorList.popCurrent();
    for (BaseConnection* c : {static_cast<BaseConnection*>(h.connection), static_cast<BaseConnection*>(connection)}) {
        c->flagsA |= BaseConnection::Connected | BaseConnection::LocalTransactionOpen;
        c->autocommit = 0;
    }
    EXPECT_EQ(h.env.endTran(SQL_COMMIT), SQL_ERROR);
    std::vector<std::string> lines = connection->lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "endtran 0"), lines.end());
    EXPECT_EQ(connection->flagsA & BaseConnection::LocalTransactionOpen, 0u);
    EXPECT_NE(h.connection->flagsA & BaseConnection::LocalTransactionOpen, 0u);
    char16_t state[6] = {};
    EXPECT_EQ(h.env.errorList.getDiagRec(1, state, nullptr, nullptr, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(std::u16string(state), u"HY000");
}

} // namespace
