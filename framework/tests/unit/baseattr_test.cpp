/*
 * Sets connection attributes on the scripted test driver and checks the return code, the SQLSTATE
 * on the handle and what can be read back. A script text fixes what the driver offers.
 * OpenConnection builds the environment, handle and connection from it, the test calls the
 * connection directly, and the records arrive in the handle's error list, where firstState and
 * firstMessage find them. Statement attributes are checked through statementDefault, the value
 * that new statements would start from. The last two tests build the handle themselves, because
 * they look at attributes buffered before a connection is attached or open.
 */
#include "attrhelp.h"

#include "basestr.h"

#include <sqlext.h>
#include <sqlucode.h>

#include <algorithm>
#include <cstring>

namespace {

// Capability word C: login and connection time-outs, query time-out at connection level,
// attributes 1061 and 1062.
constexpr const char* AllCapabilities = "capabilities 0 0x80000860\n";

// ---------------------------------------------------------------- every attribute of the table

struct AttrCase {
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores, as GoogleTest demands.
    const char* name;
    // Directives for parseScript, one per line and ended by a newline. An empty text leaves the
    // driver at its defaults, which is how the "Unsupported" rows get their refusals.
    const char* script;
    std::int32_t attribute;
    // Integers only: asValue turns the number into the pointer argument. Text attributes need a
    // real buffer and have tests of their own below.
    std::uintptr_t value;
    SQLRETURN setRc;
    // First SQLSTATE after the set, or an empty text when the call must leave no record.
    const char16_t* setState;
    // What a get answers afterwards (SQL_SUCCESS), or its failure.
    SQLRETURN getRc;
    // Compared only when getRc is SQL_SUCCESS, so the 0 in a failing row is a filler. It may
    // differ from the value set: ModifySql sets 5 and reads 1, WideTextCodePage sets 7 and reads
    // 0, SelectorAboveFour sets 9 and reads 1.
    std::uint32_t got;
    // First SQLSTATE after the get. An empty text following a failed set also demands that the get
    // dropped the set's record.
    const char16_t* getState;
};

// Carries no state of its own: the test body builds a fresh OpenConnection from the row, so rows
// cannot influence one another.
class AttrTable : public ::testing::TestWithParam<AttrCase> {};

// The get runs even after a refused set, which shows that the refusal left the old value alone.
// LoginTimeoutOnAnOpenConnection sets 30, fails with HY011, and then reads 15 successfully with no
// record left.
TEST_P(AttrTable, SetThenGetOnAnOpenConnection) {
    const AttrCase& c = GetParam();
    OpenConnection h(c.script);
    EXPECT_EQ(h.connection->setConnectAttr(c.attribute, asValue(c.value), 0), c.setRc);
    // Must be read before the get below, which replaces the handle's records with its own.
    EXPECT_EQ(h.firstState(), c.setState);
    SQLRETURN rc = 0;
    std::uint64_t got = h.attr(c.attribute, &rc);
    EXPECT_EQ(rc, c.getRc);
    if (c.getRc == SQL_SUCCESS) {
        EXPECT_EQ(got, c.got);
    }
    EXPECT_EQ(h.firstState(), c.getState);
}

// Rows often come in pairs, the same attribute with and without the script line that enables it.
// Numbers stand where the attribute has no name in the ODBC headers. In IsolationTheDriverLacks
// the shift turns SQL_TXN_SERIALIZABLE, 8, into 16, a level beyond the four standard ones.
const AttrCase attrCases[] = {
    {"AccessMode", "", SQL_ATTR_ACCESS_MODE, SQL_MODE_READ_ONLY, SQL_SUCCESS, u"", SQL_SUCCESS, 1, u""},
    {"AutocommitOff", "", SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF, SQL_SUCCESS, u"", SQL_SUCCESS, 0, u""},
    {"AutocommitWithoutTransactions", "info 46 0 0\n", SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF, SQL_ERROR, u"HYC00",
     SQL_SUCCESS, 1, u""},
    {"Isolation", "", SQL_ATTR_TXN_ISOLATION, SQL_TXN_REPEATABLE_READ, SQL_SUCCESS, u"", SQL_SUCCESS, 4, u""},
    {"IsolationTheDriverLacks", "", SQL_ATTR_TXN_ISOLATION, SQL_TXN_SERIALIZABLE << 1, SQL_ERROR, u"HYC00", SQL_SUCCESS,
     0, u""},
    {"IsolationInATransaction", "state-flags 4\n", SQL_ATTR_TXN_ISOLATION, SQL_TXN_SERIALIZABLE, SQL_ERROR, u"HY011",
     SQL_SUCCESS, 0, u""},
    {"TranslateOption", "", SQL_ATTR_TRANSLATE_OPTION, 3, SQL_SUCCESS, u"", SQL_SUCCESS, 3, u""},
    {"QuietMode", "", SQL_ATTR_QUIET_MODE, 0, SQL_SUCCESS, u"", SQL_SUCCESS, 0, u""},
    {"ConnectionTimeout", AllCapabilities, SQL_ATTR_CONNECTION_TIMEOUT, 7, SQL_SUCCESS, u"", SQL_SUCCESS, 7, u""},
    {"ConnectionTimeoutUnsupported", "", SQL_ATTR_CONNECTION_TIMEOUT, 7, SQL_ERROR, u"HYC00", SQL_ERROR, 0, u"HYC00"},
    {"LoginTimeoutOnAnOpenConnection", AllCapabilities, SQL_ATTR_LOGIN_TIMEOUT, 30, SQL_ERROR, u"HY011", SQL_SUCCESS,
     15, u""},
    {"LoginTimeoutUnsupported", "", SQL_ATTR_LOGIN_TIMEOUT, 30, SQL_ERROR, u"HY011", SQL_ERROR, 0, u"HYC00"},
    {"PacketSizeOnAnOpenConnection", "", SQL_ATTR_PACKET_SIZE, 4096, SQL_ERROR, u"HY011", SQL_SUCCESS, 0, u""},
    {"QueryTimeout", AllCapabilities, SQL_QUERY_TIMEOUT, 12, SQL_SUCCESS, u"", SQL_SUCCESS, 12, u""},
    {"QueryTimeoutNotAtConnectionLevel", "", SQL_QUERY_TIMEOUT, 12, SQL_ERROR, u"HYC00", SQL_ERROR, 0, u"HYC00"},
    {"ModifySql", "", 1043, 5, SQL_SUCCESS, u"", SQL_SUCCESS, 1, u""},
    {"WideTextUtf8", AllCapabilities, 1061, 2, SQL_SUCCESS, u"", SQL_SUCCESS, 2, u""},
    {"WideTextUtf16", AllCapabilities, 1061, 1, SQL_SUCCESS, u"", SQL_SUCCESS, 1, u""},
    {"WideTextCodePage", AllCapabilities, 1061, 7, SQL_SUCCESS, u"", SQL_SUCCESS, 0, u""},
    {"WideTextUnsupported", "", 1061, 1, SQL_ERROR, u"HYC00", SQL_ERROR, 0, u"HYC00"},
    {"Selector", AllCapabilities, 1062, 3, SQL_SUCCESS, u"", SQL_SUCCESS, 3, u""},
    {"SelectorAboveFour", AllCapabilities, 1062, 9, SQL_SUCCESS, u"", SQL_SUCCESS, 1, u""},
    {"PoolStatisticsAreReadOnly", "", 1070, 1, SQL_ERROR, u"HY011", SQL_ERROR, 0, u"HY090"},
    {"PoolResetWithoutPools", "", 1068, 1, SQL_SUCCESS, u"", SQL_ERROR, 0, u"HYC00"},
    {"BindTypeIsAStatementAttribute", "", SQL_BIND_TYPE, 8, SQL_ERROR, u"HY092", SQL_ERROR, 0, u"HYC00"},
    {"ParamsetSizeIsAStatementAttribute", "", SQL_ATTR_PARAMSET_SIZE, 8, SQL_ERROR, u"HY092", SQL_ERROR, 0, u"HYC00"},
    {"AnsiAppAlwaysFails", "", SQL_ATTR_ANSI_APP, SQL_AA_TRUE, SQL_ERROR, u"HYC00", SQL_ERROR, 0, u"HYC00"},
    {"DtcWithoutEnlistment", "", SQL_ATTR_ENLIST_IN_DTC, 0, SQL_ERROR, u"HYC00", SQL_ERROR, 0, u"HYC00"},
    {"XaWithoutEnlistment", "", SQL_ATTR_ENLIST_IN_XA, 0, SQL_ERROR, u"HYC00", SQL_ERROR, 0, u"HYC00"},
    {"ConnectionIsAlive", "", SQL_ATTR_CONNECTION_DEAD, 1, SQL_ERROR, u"HYC00", SQL_SUCCESS, SQL_CD_FALSE, u""},
    {"UnknownAttribute", "", 9999, 1, SQL_ERROR, u"HYC00", SQL_ERROR, 0, u"HYC00"},
};
INSTANTIATE_TEST_SUITE_P(Cases, AttrTable, ::testing::ValuesIn(attrCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Lengths of text attributes count bytes, so the five char16_t of "nolib" are passed as 10.
// SQL_NTS is -3 and is accepted as a length; -5 stands for the other negative values, and HY090
// shows that the length is checked before the attribute itself is refused with HYC00.
TEST(Attributes, TextAttributesTakeBytesOrNtsAndRefuseOtherNegativeLengths) {
    OpenConnection h("");
    char16_t name[] = u"nolib";
    EXPECT_EQ(h.connection->setConnectAttr(SQL_ATTR_CURRENT_CATALOG, name, -5), SQL_ERROR);
    EXPECT_EQ(h.firstState(), u"HY090");
    // The current catalog is the driver's own attribute.
    EXPECT_EQ(h.connection->setConnectAttr(SQL_ATTR_CURRENT_CATALOG, name, SQL_NTS), SQL_ERROR);
    EXPECT_EQ(h.firstState(), u"HYC00");
    // A library that cannot be loaded.
    EXPECT_EQ(h.connection->setConnectAttr(SQL_ATTR_TRANSLATE_LIB, name, 10), SQL_ERROR);
    EXPECT_EQ(h.firstState(), u"IM009");
    char16_t text[8];
    // Starts at 9, and the buffer is filled with 0xEE, so that the zero length and the terminator
    // can only come from the call. The empty answer also shows that the library that failed to
    // load was not remembered.
    std::int32_t length = 9;
    std::memset(text, 0xEE, sizeof text);
    EXPECT_EQ(h.connection->getConnectAttr(SQL_ATTR_TRANSLATE_LIB, text, sizeof text, &length), SQL_SUCCESS);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(text[0], 0);
}

TEST(Attributes, BeforeTheConnectionIsOpenTranslationAttributesCannotBeSet) {
    // With false the connection is attached, but its Connected flag stays clear.
    OpenConnection h("", false);
    EXPECT_EQ(h.connection->setConnectAttr(SQL_ATTR_TRANSLATE_OPTION, asValue(1), 0), SQL_ERROR);
    EXPECT_EQ(h.firstState(), u"HY011");
    // Everything else is remembered for the connect; nothing can be read yet.
    EXPECT_EQ(h.connection->setConnectAttr(SQL_ATTR_AUTOCOMMIT, asValue(0), 0), SQL_SUCCESS);
    // One event, not two: the translation option refused above was not recorded.
    EXPECT_EQ(h.connection->bufferedEvents.count, 1u);
    std::uint32_t value = 0;
    EXPECT_EQ(h.connection->getConnectAttr(SQL_ATTR_AUTOCOMMIT, &value, 4, nullptr), SQL_NO_DATA);
    // The secret needs the re-authentication flag until the connection is open.
    EXPECT_EQ(h.connection->setConnectAttr(1069, const_cast<char16_t*>(u"s"), SQL_NTS), SQL_ERROR);
    EXPECT_EQ(h.firstState(), u"HY000");
    h.connection->flagsA |= BaseConnection::ReauthenticationEnabled;
    EXPECT_EQ(h.connection->setConnectAttr(1069, const_cast<char16_t*>(u"s"), SQL_NTS), SQL_SUCCESS);
    // Counted in characters without the terminator: u"s" gives 1, not its 2 bytes.
    EXPECT_EQ(h.stub.attributeSecret.length, 1u);
}

// The answer is six 32-bit words, 24 bytes. A buffer of 20 bytes is refused as a whole instead of
// being filled with five words.
TEST(Attributes, PoolStatisticsRespectTheBufferLength) {
    OpenConnection h("");
    std::uint32_t words[8];
    std::memset(words, 0xEE, sizeof words);
    std::int32_t length = 0;
    // One word short: nothing is written.
    EXPECT_EQ(h.connection->getConnectAttr(1070, words, 20, &length), SQL_ERROR);
    EXPECT_EQ(h.firstState(), u"HY090");
    EXPECT_EQ(words[0], 0xEEEEEEEEu);
    EXPECT_EQ(h.connection->getConnectAttr(1070, words, 24, &length), SQL_SUCCESS);
    EXPECT_EQ(length, 24);
    // Six words of answer, then two words still holding the fill pattern, which proves that
    // nothing is written past the 24 bytes.
    const std::uint32_t expected[] = {1, 0, 0, 0, 0, 0, 0xEEEEEEEEu, 0xEEEEEEEEu};
    EXPECT_EQ(std::memcmp(words, expected, sizeof expected), 0);
    // Without a buffer the answer goes to scratch room of its own.
    EXPECT_EQ(h.connection->getConnectAttr(1070, nullptr, 4, &length), SQL_ERROR);
    EXPECT_EQ(h.connection->getConnectAttr(1070, nullptr, 0, &length), SQL_SUCCESS);
}

// Two connections are needed because a script is fixed when its connection is built. The scripts
// differ only in the driver-info 16 line, so the change from SQL_ERROR to SQL_SUCCESS can only
// come from asking for that type.
TEST(Attributes, CurrentCatalogOfADatabaseDriverAsksForTheDatabaseName) {
    // Every type is asked of the driver. It knows the catalog-name length; whether the call
    // succeeds shows whether the database name was asked for too.
    const std::string asked = "state-flags 0x20000000\ndriver-flags 0x800000\ndriver-info 34 0 128\n";
    OpenConnection withoutName(asked);
    // Any value but 0 would do: it makes the 0 expected at the end a result the call must have
    // written.
    std::int32_t length = 7;
    EXPECT_EQ(withoutName.connection->getConnectAttr(SQL_ATTR_CURRENT_CATALOG, nullptr, 0, &length), SQL_ERROR);
    EXPECT_EQ(withoutName.firstState(), u"HY000");
    OpenConnection withName(asked + "driver-info 16 3 sales\n");
    EXPECT_EQ(withName.connection->getConnectAttr(SQL_ATTR_CURRENT_CATALOG, nullptr, 0, &length), SQL_SUCCESS);
    EXPECT_EQ(length, 0);
}

// ---------------------------------------------------------------- autocommit and transactions

TEST(Attributes, AutocommitSwitchedOnCommitsTheOpenTransaction) {
    // No statement runs in this test, so the open transaction is made by setting
    // LocalTransactionOpen by hand, after autocommit is off. Switching autocommit on must then end
    // it, which succeeds with a warning: SQLSTATE 01000 and message 6048.
    OpenConnection h("");
    ASSERT_EQ(h.connection->setConnectAttr(SQL_ATTR_AUTOCOMMIT, asValue(SQL_AUTOCOMMIT_OFF), 0), SQL_SUCCESS);
    h.connection->flagsA |= BaseConnection::LocalTransactionOpen;
    EXPECT_EQ(h.connection->setConnectAttr(SQL_ATTR_AUTOCOMMIT, asValue(SQL_AUTOCOMMIT_ON), 0), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(h.firstState(), u"01000");
    EXPECT_EQ(h.firstMessage(), 6048);
    EXPECT_EQ(h.connection->flagsA & BaseConnection::LocalTransactionOpen, 0u);
    std::vector<std::string> lines = h.connection->lines();
    // The driver's log proves that the transaction was really ended, not just its flag cleared.
    // The 0 is SQL_COMMIT; a rollback would be 1.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "endtran 0"), lines.end());
    EXPECT_EQ(h.attr(SQL_ATTR_AUTOCOMMIT), 1u);
}

// The order matters here: the commit comes first, and the attribute changes only if it succeeds.
// The script makes the commit fail, so the flag stays set and autocommit still reads 0, leaving
// the application able to end the transaction itself.
TEST(Attributes, AFailedCommitKeepsAutocommitOffAndTheTransactionOpen) {
    OpenConnection h("endtran 1\n");
    ASSERT_EQ(h.connection->setConnectAttr(SQL_ATTR_AUTOCOMMIT, asValue(SQL_AUTOCOMMIT_OFF), 0), SQL_SUCCESS);
    h.connection->flagsA |= BaseConnection::LocalTransactionOpen;
    EXPECT_EQ(h.connection->setConnectAttr(SQL_ATTR_AUTOCOMMIT, asValue(SQL_AUTOCOMMIT_ON), 0), SQL_ERROR);
    EXPECT_EQ(h.firstState(), u"HY000");
    EXPECT_NE(h.connection->flagsA & BaseConnection::LocalTransactionOpen, 0u);
    EXPECT_EQ(h.attr(SQL_ATTR_AUTOCOMMIT), 0u);
}

TEST(Attributes, AutocommitUnchangedDoesNotEndTheTransaction) {
    // The transaction comes from the script while autocommit is still at its default, on. A flag
    // that survives shows that no commit ran, since a successful one clears it, as the test above
    // checks.
    OpenConnection h("state-flags 4\n");
    EXPECT_EQ(h.connection->setConnectAttr(SQL_ATTR_AUTOCOMMIT, asValue(SQL_AUTOCOMMIT_ON), 0), SQL_SUCCESS);
    EXPECT_NE(h.connection->flagsA & BaseConnection::LocalTransactionOpen, 0u);
}

// ---------------------------------------------------------------- statement attributes and their ladders

struct LadderCase {
    // Test name suffix, under the same GoogleTest rules as in AttrCase.
    const char* name;
    const char* script;
    std::int32_t attribute;
    std::uintptr_t requested;
    // The default in force after the call, also when the call fails: a refused request must leave
    // this value behind.
    std::uintptr_t expected;
    // Also decides the SQLSTATE: 01S02 for SQL_SUCCESS_WITH_INFO, HYC00 for SQL_ERROR, none for
    // SQL_SUCCESS. A row needing another state does not fit this table.
    SQLRETURN rc;
    // Looked at only with SQL_SUCCESS_WITH_INFO. There 0 means that the 01S02 record carries no
    // message number; MaxRowsAboveTheMaximum expects 6067.
    std::uint16_t message;
};

class Ladder : public ::testing::TestWithParam<LadderCase> {};

// A value the driver lacks is replaced by the nearest one it offers, and the application is told
// by a warning. MaxRowsAboveTheMaximum asks for 500 with a maximum of 100, gets
// SQL_SUCCESS_WITH_INFO and a default of 100; asking for 50 passes unchanged and without a record.
TEST_P(Ladder, TheConnectionDefaultIsWhatTheDriverOffers) {
    const LadderCase& c = GetParam();
    OpenConnection h(c.script);
    EXPECT_EQ(h.connection->setConnectAttr(c.attribute, asValue(c.requested), 0), c.rc);
    EXPECT_EQ(h.firstState(), c.rc == SQL_SUCCESS_WITH_INFO ? u"01S02" : c.rc == SQL_ERROR ? u"HYC00" : u"");
    EXPECT_EQ(h.firstMessage(), c.rc == SQL_SUCCESS_WITH_INFO ? c.message : 0);
    EXPECT_EQ(h.connection->statementDefault(c.attribute), c.expected);
}

// Info 44 is SQL_SCROLL_OPTIONS and 43 is SQL_SCROLL_CONCURRENCY, both bit masks. 0x11 is
// forward-only and static, so a dynamic request becomes static; 0x13 adds keyset, which is then
// preferred. With 3, forward-only and keyset, a static request skips keyset and becomes
// forward-only. For concurrency, 5 is read-only and row versions, so a lock request becomes row
// versions; with 1, row versions fall to read-only.
const LadderCase ladderCases[] = {
    {"DynamicBecomesStatic", "info 44 1 0x11\n", SQL_CURSOR_TYPE, SQL_CURSOR_DYNAMIC, SQL_CURSOR_STATIC,
     SQL_SUCCESS_WITH_INFO, 0},
    {"DynamicBecomesKeyset", "info 44 1 0x13\n", SQL_CURSOR_TYPE, SQL_CURSOR_DYNAMIC, SQL_CURSOR_KEYSET_DRIVEN,
     SQL_SUCCESS_WITH_INFO, 0},
    {"MixedCountsAsDynamic", "info 44 1 0x9\n", SQL_CURSOR_TYPE, SQL_CURSOR_DYNAMIC, SQL_CURSOR_DYNAMIC, SQL_SUCCESS,
     0},
    {"KeysetBecomesForwardOnly", "", SQL_CURSOR_TYPE, SQL_CURSOR_KEYSET_DRIVEN, SQL_CURSOR_FORWARD_ONLY,
     SQL_SUCCESS_WITH_INFO, 0},
    // Only the STATICTOKEYSET option makes a static request keyset-driven (below).
    {"StaticStaysUnkeyedWithoutTheOption", "info 44 1 3\nscroll-flags 2\n", SQL_CURSOR_TYPE, SQL_CURSOR_STATIC,
     SQL_CURSOR_FORWARD_ONLY, SQL_SUCCESS_WITH_INFO, 0},
    {"StaticBecomesForwardOnlyOtherwise", "info 44 1 3\n", SQL_CURSOR_TYPE, SQL_CURSOR_STATIC, SQL_CURSOR_FORWARD_ONLY,
     SQL_SUCCESS_WITH_INFO, 0},
    {"StaticThroughTheScrollFlags", "scroll-flags 8\n", SQL_CURSOR_TYPE, SQL_CURSOR_STATIC, SQL_CURSOR_STATIC,
     SQL_SUCCESS, 0},
    {"LockBecomesValues", "", SQL_CONCURRENCY, SQL_CONCUR_LOCK, SQL_CONCUR_VALUES, SQL_SUCCESS_WITH_INFO, 0},
    {"LockBecomesRowVersions", "info 43 1 5\n", SQL_CONCURRENCY, SQL_CONCUR_LOCK, SQL_CONCUR_ROWVER,
     SQL_SUCCESS_WITH_INFO, 0},
    {"RowVersionsBecomeReadOnly", "info 43 1 1\n", SQL_CONCURRENCY, SQL_CONCUR_ROWVER, SQL_CONCUR_READ_ONLY,
     SQL_SUCCESS_WITH_INFO, 0},
    {"ValuesAreOffered", "", SQL_CONCURRENCY, SQL_CONCUR_VALUES, SQL_CONCUR_VALUES, SQL_SUCCESS, 0},
    {"SimulatedCursorsOfferLockAndReadOnly", "state-flags 0x80000\n", SQL_CONCURRENCY, SQL_CONCUR_VALUES,
     SQL_CONCUR_READ_ONLY, SQL_SUCCESS_WITH_INFO, 0},
    {"BookmarksOutOfRangeKeepTheDefault", "cursors 0 0x40 0 0\n", SQL_USE_BOOKMARKS, 5, SQL_UB_OFF,
     SQL_SUCCESS_WITH_INFO, 0},
    {"BookmarksWithoutCursorSupport", "cursors 0 0x40 0 0\n", SQL_USE_BOOKMARKS, SQL_UB_ON, SQL_UB_OFF,
     SQL_SUCCESS_WITH_INFO, 0},
    {"BookmarksOfTheDefaultCursor", "cursors 0x400000 0x40 0 0\n", SQL_USE_BOOKMARKS, SQL_UB_VARIABLE, SQL_UB_VARIABLE,
     SQL_SUCCESS, 0},
    {"BookmarksNeedAScrollingCursor", "", SQL_USE_BOOKMARKS, SQL_UB_ON, 0, SQL_ERROR, 0},
    {"MaxRowsAboveTheMaximum", "maxima 0 100\n", SQL_MAX_ROWS, 500, 100, SQL_SUCCESS_WITH_INFO, 6067},
    {"MaxRowsWithinTheMaximum", "maxima 0 100\n", SQL_MAX_ROWS, 50, 50, SQL_SUCCESS, 0},
    {"RowsetSizeWithoutAMaximum", "", SQL_ROWSET_SIZE, 5000, 5000, SQL_SUCCESS, 0},
    {"MetadataId", "", SQL_ATTR_METADATA_ID, 1, 1, SQL_SUCCESS, 0},
    {"AsyncNotAtConnectionLevel", "", SQL_ASYNC_ENABLE, 1, 0, SQL_ERROR, 0},
};
INSTANTIATE_TEST_SUITE_P(Cases, Ladder, ::testing::ValuesIn(ladderCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The connection default and a statement's own attribute follow the same option.
TEST(Attributes, StaticBecomesKeysetWithTheStaticToKeysetOption) {
    // The same script as StaticBecomesForwardOnlyOtherwise, so the flag set next is the one
    // difference that turns forward-only into keyset-driven.
    OpenConnection h("info 44 1 3\n");
    h.connection->flagsD |= BaseConnection::StaticToKeyset;
    EXPECT_EQ(h.connection->setConnectAttr(SQL_CURSOR_TYPE, asValue(SQL_CURSOR_STATIC), 0), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(h.connection->statementDefault(SQL_CURSOR_TYPE), std::uintptr_t(SQL_CURSOR_KEYSET_DRIVEN));
}

// A connection handed out again starts its statements as a new connection would.
struct SessionCase {
    const char* name;
    SQLINTEGER attribute;
    // Must differ from fresh, or clearing would prove nothing, and must be a value the driver
    // takes unchanged, since the test asserts that it became the default.
    std::uintptr_t set;
    // What a new connection's statements start with. It is not 0 throughout: a rowset has one row,
    // and SQL_RD_ON is 1.
    std::uintptr_t fresh;
};

class SessionDefaults : public ::testing::TestWithParam<SessionCase> {};

TEST_P(SessionDefaults, AreClearedForTheNextSession) {
    const SessionCase& c = GetParam();
    OpenConnection h(AllCapabilities);
    // The assertions stop the test if the value never took effect; the final check could otherwise
    // pass without anything having been cleared. AllCapabilities is there for the query time-out,
    // which is refused at connection level without it.
    ASSERT_TRUE(SQL_SUCCEEDED(h.connection->setConnectAttr(c.attribute, asValue(c.set), 0)));
    ASSERT_EQ(h.connection->statementDefault(c.attribute), c.set);
    h.connection->clearSessionState();
    EXPECT_EQ(h.connection->statementDefault(c.attribute), c.fresh);
}

const SessionCase sessionCases[] = {
    {"MaxLength", SQL_MAX_LENGTH, 100, 0},
    {"MaxRows", SQL_MAX_ROWS, 7, 0},
    {"NoScan", SQL_NOSCAN, SQL_NOSCAN_ON, SQL_NOSCAN_OFF},
    {"RowsetSize", SQL_ROWSET_SIZE, 5, 1},
    {"RetrieveData", SQL_RETRIEVE_DATA, SQL_RD_OFF, SQL_RD_ON},
    {"QueryTimeout", SQL_QUERY_TIMEOUT, 12, 0},
};
INSTANTIATE_TEST_SUITE_P(Cases, SessionDefaults, ::testing::ValuesIn(sessionCases),
                         [](const auto& info) { return std::string(info.param.name); });

// With queryTimeoutHandling set, the request for 40 succeeds but is not stored, so the get still
// answers 0. Without it, the QueryTimeout row of the attribute table reads back the 12 it set.
TEST(Attributes, QueryTimeoutIsAcceptedUnchangedWhenTheDriverHandlesIt) {
    OpenConnection h(AllCapabilities);
    h.connection->queryTimeoutHandling = 1;
    EXPECT_EQ(h.connection->setConnectAttr(SQL_QUERY_TIMEOUT, asValue(40), 0), SQL_SUCCESS);
    EXPECT_EQ(h.attr(SQL_QUERY_TIMEOUT), 0u);
}

// ---------------------------------------------------------------- before the connection, and the replay

TEST(Attributes, BufferedOnTheHandleOnceEachAndTextsCopied) {
    TestDriverEnv env(attrScriptOf(""));
    BaseStubConnection stub(&env);
    EXPECT_EQ(stub.bufferConnectAttr(SQL_ATTR_AUTOCOMMIT, asValue(0), 0), SQL_SUCCESS);
    EXPECT_EQ(stub.bufferConnectAttr(SQL_ATTR_AUTOCOMMIT, asValue(1), 0), SQL_SUCCESS);
    ASSERT_EQ(stub.bufferedAttrs.count, 1u);
    EXPECT_EQ(stub.findBufferedAttr(SQL_ATTR_AUTOCOMMIT)->value, asValue(1));
    char16_t catalog[] = u"sales";
    // The length is in bytes, so 4 keeps two characters, "sa". The copy gets a terminator of its
    // own, because the next check reads it as a terminated string, while its recorded length stays
    // 4.
    EXPECT_EQ(stub.bufferConnectAttr(SQL_ATTR_CURRENT_CATALOG, catalog, 4), SQL_SUCCESS);
    BaseBufferedAttr* copy = stub.findBufferedAttr(SQL_ATTR_CURRENT_CATALOG);
    ASSERT_NE(copy, nullptr);
    // The buffer must hold its own copy, as the caller's text may be gone by the time the
    // connection opens.
    EXPECT_NE(copy->value, catalog);
    EXPECT_EQ(std::u16string(static_cast<char16_t*>(copy->value)), u"sa");
    EXPECT_EQ(copy->length, 4);
    EXPECT_EQ(stub.bufferConnectAttr(SQL_ATTR_CURRENT_CATALOG, catalog, -5), SQL_ERROR);
    // The call fails and adds no entry, yet the handle still notes the kind of application in
    // ansiApplication.
    EXPECT_EQ(stub.bufferConnectAttr(SQL_ATTR_ANSI_APP, asValue(SQL_AA_TRUE), 0), SQL_ERROR);
    EXPECT_EQ(stub.ansiApplication, 1u);
    // Neither the secret nor a reset without a pool manager is buffered.
    EXPECT_EQ(stub.bufferConnectAttr(1069, catalog, SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(stub.attributeSecret.length, 5u);
    EXPECT_EQ(stub.bufferConnectAttr(1068, asValue(0), 0), SQL_SUCCESS);
    // Autocommit and the catalog. The refused length, the ANSI flag, the secret and the pool reset
    // added nothing.
    EXPECT_EQ(stub.bufferedAttrs.count, 2u);
}

// Follows buffered attributes through both stages, attaching and opening. The script has one bit
// of the AllCapabilities word, enough for the login time-out but not for the connection time-out,
// so one entry is bound to fail.
TEST(Attributes, ReplayAppliesWhatTheStateAllowsAndForgetsWhatFails) {
    TestDriverEnv env(attrScriptOf("capabilities 0 0x20\n"));
    BaseStubConnection stub(&env);
    stub.bufferConnectAttr(SQL_ATTR_LOGIN_TIMEOUT, asValue(30), 0);
    stub.bufferConnectAttr(SQL_ATTR_AUTOCOMMIT, asValue(0), 0);
    // Not supported by this driver: it fails on the replay.
    stub.bufferConnectAttr(SQL_ATTR_CONNECTION_TIMEOUT, asValue(9), 0);
    auto* connection = new TestDriverConnection(&env, env.script);
    ASSERT_EQ(connection->initialize(), 0);
    // Makes the handle's list current, so that the records of attaching and replaying land there.
    // Up to the matching popCurrent the test uses EXPECT and not ASSERT, which would return early
    // and leave the list pushed.
    stub.errorList.pushCurrent();
    // Attached before it is open: only the login time-out may be applied.
    EXPECT_EQ(stub.attachConnection(connection), 0);
    EXPECT_EQ(connection->loginTimeout, 30u);
    EXPECT_EQ(connection->autocommit, 1u);
    // The login time-out stays buffered although it has been applied, and the two entries still
    // waiting raise no record yet.
    EXPECT_EQ(stub.bufferedAttrs.count, 3u);
    EXPECT_EQ(stub.errorList.count, 0u);
    // Opened: the rest; the failure stays a warning and its record goes.
    connection->flagsA |= BaseConnection::Connected;
    // Recorded on the connection itself, a second source beside the handle's buffer. One can be
    // applied; the other, the read-only statistics, must fail.
    connection->recordConnectAttrEvent(SQL_ATTR_ACCESS_MODE, asValue(1), 0, false);
    connection->recordConnectAttrEvent(1070, asValue(1), 0, false);
    // Returns 0 despite two failures: an attribute that cannot be applied does not make the replay
    // fail.
    EXPECT_EQ(connection->replayBufferedEvents(), 0);
    stub.errorList.popCurrent();
    EXPECT_EQ(connection->autocommit, 0u);
    EXPECT_EQ(connection->accessMode, 1u);
    // Login time-out and autocommit remain; the failed connection time-out is dropped. The
    // connection's own events shrink the same way, from two to one.
    EXPECT_EQ(stub.bufferedAttrs.count, 2u);
    EXPECT_EQ(stub.findBufferedAttr(SQL_ATTR_CONNECTION_TIMEOUT), nullptr);
    EXPECT_EQ(connection->bufferedEvents.count, 1u);
    EXPECT_EQ(stub.errorList.errorCount, 0u);
    // The unsupported time-out and its IM006, the read-only statistics and their IM006.
    EXPECT_EQ(stub.errorList.warningCount, 4u);
    std::vector<std::u16string> states;
    for (std::uint32_t i = 0; i < stub.errorList.count; ++i) {
        // Five characters and the terminator.
        char16_t state[6];
        stub.errorList.at(i)->effectiveSqlState(state);
        states.emplace_back(state);
    }
    // In list order, with at() counting from 0. The two pairs are not stored alike: IM006 follows
    // HYC00 but comes before HY011.
    EXPECT_EQ(states, (std::vector<std::u16string>{u"HYC00", u"IM006", u"IM006", u"HY011"}));
}

} // namespace
