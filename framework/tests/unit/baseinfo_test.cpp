#include "attrhelp.h"

#include "basestr.h"

#include <sqlext.h>
#include <sqlucode.h>

#include <cstring>
#include <functional>
#include <map>

namespace {

constexpr unsigned char Guard = 0xEE;

struct Answer {
    SQLRETURN rc;
    std::int16_t length;
    unsigned char bytes[256];
};

Answer ask(BaseConnection& connection, std::uint16_t type, std::int16_t room = 250) {
    Answer a{};
    std::memset(a.bytes, Guard, sizeof a.bytes);
    a.length = -99;
    a.rc = connection.getInfo(type, a.bytes, room, &a.length);
    return a;
}

Answer askBeforeConnect(BaseStubConnection& stub, std::uint16_t type, std::int16_t room = 250) {
    Answer a{};
    std::memset(a.bytes, Guard, sizeof a.bytes);
    a.length = -99;
    a.rc = stub.getInfoBeforeConnect(type, a.bytes, room, &a.length);
    return a;
}

std::u16string wideOf(const Answer& a) {
    std::u16string out;
    for (std::size_t i = 0; i + 1 < sizeof a.bytes; i += 2) {
        char16_t unit = char16_t(a.bytes[i] | (a.bytes[i + 1] << 8));
        if (!unit) {
            break;
        }
        out.push_back(unit);
    }
    return out;
}

std::uint32_t numberOf(const Answer& a, std::uint32_t kind) {
    if (kind == BaseInfoSmallInt) {
        return std::uint32_t(a.bytes[0] | (a.bytes[1] << 8));
    }
    std::uint32_t n;
    std::memcpy(&n, a.bytes, sizeof n);
    return n;
}

std::u16string messageOf(BaseConnection& connection, std::uintptr_t id) {
    char16_t text[ZuMessageBufferUnits] = {};
    connection.getDriverMessage(std::uint16_t(id), text);
    return text;
}

// The computed answers of a connection without any capability or driver table of its own.
const std::map<std::uint16_t, std::uintptr_t> computedNumbers = {
    {SQL_SCHEMA_USAGE, 0}, {SQL_CATALOG_USAGE, 0}, {SQL_CATALOG_LOCATION, 0}, {SQL_QUOTED_IDENTIFIER_CASE, 0}};
const std::map<std::uint16_t, std::u16string> computedTexts = {{SQL_PROCEDURES, u"N"},
                                                               {SQL_PROCEDURE_TERM, u""},
                                                               {SQL_SCHEMA_TERM, u""},
                                                               {SQL_CATALOG_NAME_SEPARATOR, u""},
                                                               {SQL_CATALOG_TERM, u""}};

// ---------------------------------------------------------------- the static table

TEST(StaticInfo, HoldsEveryListedTypeOnceInOrder) {
    ASSERT_EQ(baseStaticInfoTable.count, 172u);
    for (std::uint16_t i = 1; i < baseStaticInfoTable.count; ++i) {
        EXPECT_LT(baseStaticInfoTable.entries[i - 1].infoType, baseStaticInfoTable.entries[i].infoType);
    }
}

TEST(StaticInfo, EveryTypeAnswersItsValueLengthAndTruncation) {
    OpenConnection h("");
    for (std::uint16_t i = 0; i < baseStaticInfoTable.count; ++i) {
        const BaseInfoEntry& e = baseStaticInfoTable.entries[i];
        SCOPED_TRACE("info type " + std::to_string(e.infoType));
        if (e.kind == BaseInfoText || e.kind == BaseInfoMessage) {
            std::u16string expected = e.kind == BaseInfoMessage
                                          ? messageOf(*h.connection, e.value)
                                          : std::u16string(reinterpret_cast<const char16_t*>(e.value));
            if (auto found = computedTexts.find(e.infoType); found != computedTexts.end()) {
                expected = found->second;
            }
            Answer a = ask(*h.connection, e.infoType);
            EXPECT_EQ(a.rc, SQL_SUCCESS);
            EXPECT_EQ(wideOf(a), expected);
            EXPECT_EQ(a.length, std::int16_t(expected.size() * 2));
            // No room for the terminator: cut by one character, the full length still told.
            Answer cut = ask(*h.connection, e.infoType, std::int16_t(expected.size() * 2));
            EXPECT_EQ(cut.rc, SQL_SUCCESS_WITH_INFO);
            EXPECT_EQ(h.firstState(), u"01004");
            EXPECT_EQ(cut.length, std::int16_t(expected.size() * 2));
            if (!expected.empty()) {
                EXPECT_EQ(wideOf(cut), expected.substr(0, expected.size() - 1));
                EXPECT_EQ(cut.bytes[expected.size() * 2], Guard);
            }
            continue;
        }
        std::uintptr_t expected = e.value;
        if (auto found = computedNumbers.find(e.infoType); found != computedNumbers.end()) {
            expected = found->second;
        }
        Answer a = ask(*h.connection, e.infoType);
        EXPECT_EQ(a.rc, SQL_SUCCESS);
        EXPECT_EQ(numberOf(a, e.kind), expected);
        std::int16_t width = e.kind == BaseInfoSmallInt ? 2 : 4;
        EXPECT_EQ(a.length, width);
        EXPECT_EQ(a.bytes[width], Guard);
    }
}

TEST(StaticInfo, AHandleWithoutAConnectionAnswersFromTheStaticTable) {
    TestDriverEnv env(attrScriptOf(""));
    BaseStubConnection stub(&env);
    for (std::uint16_t i = 0; i < baseStaticInfoTable.count; ++i) {
        const BaseInfoEntry& e = baseStaticInfoTable.entries[i];
        SCOPED_TRACE("info type " + std::to_string(e.infoType));
        Answer a = askBeforeConnect(stub, e.infoType);
        EXPECT_EQ(a.rc, SQL_SUCCESS);
        if (e.kind == BaseInfoText) {
            std::u16string expected = reinterpret_cast<const char16_t*>(e.value);
            EXPECT_EQ(wideOf(a), expected);
            EXPECT_EQ(a.length, std::int16_t(expected.size() * 2));
        } else if (e.kind == BaseInfoMessage) {
            char16_t text[ZuMessageBufferUnits] = {};
            loadMessageText(text, std::uint16_t(e.value));
            EXPECT_EQ(wideOf(a), std::u16string(text));
        } else {
            EXPECT_EQ(numberOf(a, e.kind), e.value);
            EXPECT_EQ(a.length, e.kind == BaseInfoSmallInt ? 2 : 4);
        }
    }
    Answer version = askBeforeConnect(stub, SQL_DRIVER_ODBC_VER);
    EXPECT_EQ(wideOf(version), u"03.52");
    EXPECT_EQ(version.length, 10);
    Answer cut = askBeforeConnect(stub, SQL_DRIVER_ODBC_VER, 4);
    EXPECT_EQ(cut.rc, SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(cut.length, 10);
    EXPECT_EQ(wideOf(cut), u"0");
    Answer unknown = askBeforeConnect(stub, 9999);
    EXPECT_EQ(unknown.rc, SQL_ERROR);
    char16_t state[6] = {};
    stub.errorList.getDiagRec(1, state, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(std::u16string(state), u"HYC00");
}

TEST(StaticInfo, SomeAnswersAsTheTableWasWritten) {
    OpenConnection h("");
    const std::pair<std::uint16_t, std::u16string> texts[] = {{SQL_SEARCH_PATTERN_ESCAPE, u"\\"},
                                                              {SQL_IDENTIFIER_QUOTE_CHAR, u" "},
                                                              {SQL_DRIVER_ODBC_VER, u"03.52"},
                                                              {SQL_DBMS_NAME, u"Scripted Test"},
                                                              {1023, u"FOR UPDATE OF"},
                                                              {SQL_XOPEN_CLI_YEAR, u"1995"},
                                                              {1016, u"_0123456789"},
                                                              {SQL_SPECIAL_CHARACTERS, u""},
                                                              {SQL_DRIVER_VER, u"01.00.0001"}};
    for (const auto& [type, text] : texts) {
        EXPECT_EQ(wideOf(ask(*h.connection, type)), text) << type;
    }
    const std::pair<std::uint16_t, std::uint32_t> numbers[] = {{SQL_MAX_IDENTIFIER_LEN, 0},
                                                               {SQL_CONCAT_NULL_BEHAVIOR, 1},
                                                               {SQL_TXN_CAPABLE, 1},
                                                               {31, 18},
                                                               {1021, 65535},
                                                               {SQL_SQL_CONFORMANCE, 1},
                                                               {SQL_SCROLL_CONCURRENCY, 9},
                                                               {SQL_OJ_CAPABILITIES, 0x29},
                                                               {147, 0x880},
                                                               {SQL_CURSOR_COMMIT_BEHAVIOR, 2}};
    for (const auto& [type, n] : numbers) {
        Answer a = ask(*h.connection, type);
        EXPECT_EQ(a.length == 2 ? numberOf(a, BaseInfoSmallInt) : numberOf(a, BaseInfoMask), n) << type;
    }
}

// ---------------------------------------------------------------- computed answers

struct ComputedCase {
    const char* name;
    const char* script;
    std::function<void(TestDriverConnection&)> setUp;
    std::uint16_t type;
    bool isText;
    std::uint32_t number;
    const char16_t* text;
};

class Computed : public ::testing::TestWithParam<ComputedCase> {};

TEST_P(Computed, AnswerOfTheConnectionsState) {
    const ComputedCase& c = GetParam();
    OpenConnection h(c.script);
    if (c.setUp) {
        c.setUp(*h.connection);
    }
    Answer a = ask(*h.connection, c.type);
    ASSERT_EQ(a.rc, SQL_SUCCESS) << std::string(h.firstState().begin(), h.firstState().end());
    if (c.isText) {
        EXPECT_EQ(wideOf(a), c.text);
        EXPECT_EQ(a.length, std::int16_t(std::u16string(c.text).size() * 2));
    } else {
        EXPECT_EQ(numberOf(a, a.length == 2 ? BaseInfoSmallInt : BaseInfoMask), c.number);
    }
}

auto set = [](auto field, auto value) { return [=](TestDriverConnection& c) { c.*field = value; }; };

const ComputedCase computedCases[] = {
    {"ThreadingModel", "threading 2\n", nullptr, 1028, false, 2, nullptr},
    {"DataSourceName", "", [](TestDriverConnection& c) { c.dataSourceName.assign(u"dsnX", 4); }, SQL_DATA_SOURCE_NAME,
     true, 0, u"dsnX"},
    {"ServerNameOfEightBitForm", "",
     [](TestDriverConnection& c) {
         c.serverNameBehavior = 1;
         c.serverNameA = static_cast<char*>(zuMalloc(4));
         std::memcpy(c.serverNameA, "srv", 4);
     },
     SQL_SERVER_NAME, true, 0, u"srv"},
    {"ServerNameOtherwiseFromTheTable", "", nullptr, SQL_SERVER_NAME, true, 0, u""},
    {"DatabaseOfADriverWithoutCatalogs", "driver-flags 0x800000\ninfo 16 3 db\n", nullptr, SQL_DATABASE_NAME, true, 0,
     u""},
    {"DatabaseFromTheConnection", "database sales\n", nullptr, SQL_DATABASE_NAME, true, 0, u"sales"},
    {"DatabaseUnknown", "", nullptr, SQL_DATABASE_NAME, true, 0, u""},
    {"ProceduresWithNames", "info 33 0 30\n", nullptr, SQL_PROCEDURES, true, 0, u"Y"},
    {"ProcedureTermWithNames", "info 33 0 30\ninfo 40 3 proc\n", nullptr, SQL_PROCEDURE_TERM, true, 0, u"proc"},
    {"AccessibleProceduresWithoutNames", "info 20 3 Y\n", nullptr, SQL_ACCESSIBLE_PROCEDURES, true, 0, u"N"},
    {"SchemaUsageWithNames", "info 32 0 30\n", nullptr, SQL_SCHEMA_USAGE, false, 0x1F, nullptr},
    {"CatalogNameWithout", "", nullptr, SQL_CATALOG_NAME, true, 0, u"N"},
    {"CatalogNameWith", "info 34 0 128\n", nullptr, SQL_CATALOG_NAME, true, 0, u"Y"},
    {"CatalogNameWithLongQualifiers", "state-flags 0x100\n", nullptr, SQL_CATALOG_NAME, true, 0, u"Y"},
    {"CatalogLengthWithLongQualifiers", "state-flags 0x100\n", nullptr, SQL_MAX_CATALOG_NAME_LEN, false, 254, nullptr},
    {"CatalogLengthOfADriverWithoutNames", "info 34 0 128\ndriver-flags 2\n", nullptr, SQL_MAX_CATALOG_NAME_LEN, false,
     0, nullptr},
    {"CatalogSeparatorWithNames", "info 34 0 128\n", nullptr, SQL_CATALOG_NAME_SEPARATOR, true, 0, u"."},
    {"CatalogLocationWithNames", "info 34 0 128\n", nullptr, SQL_CATALOG_LOCATION, false, 1, nullptr},
    {"QuotedIdentifierCaseWithAQuote", "info 29 3 \"\\\"\"\n", nullptr, SQL_QUOTED_IDENTIFIER_CASE, false, 3, nullptr},
    {"OuterJoinsRefused", "info 38 3 N\n", nullptr, SQL_OJ_CAPABILITIES, false, 0, nullptr},
    {"LockTypes", "cursors 0 0x20 0x100 0x80\n", nullptr, SQL_LOCK_TYPES, false, 7, nullptr},
    {"LockTypesEmulated", "cursors 0 0x200000 0 0\n", nullptr, SQL_LOCK_TYPES, false, 1, nullptr},
    {"PosOperations", "cursors 0x100000 0x2 0x80000 0x4\n", nullptr, SQL_POS_OPERATIONS, false, 8 | 1 | 2 | 16,
     nullptr},
    {"ScrollConcurrencyOfSimulatedCursors", "state-flags 0x100000\n", nullptr, SQL_SCROLL_CONCURRENCY, false, 3,
     nullptr},
    {"ScrollConcurrencyOfTheDriver", "info 43 1 5\n", nullptr, SQL_SCROLL_CONCURRENCY, false, 5, nullptr},
    {"UserNameMissing", "", nullptr, SQL_USER_NAME, true, 0, u""},
    {"UserNameFromTheStore", "",
     [](TestDriverConnection& c) {
         c.makeConnectionKey();
         unsigned char key[ZuMemoryBuffer::KeyBytes];
         c.foldConnectionKey(key);
         c.userIdStore.setProtected(u"scott", ZuMemoryBuffer::NullTerminated, key);
     },
     SQL_USER_NAME, true, 0, u"scott"},
    {"UserNameOfTheDriver", "info 47 5 0\ndriver-info 47 3 drv\n", nullptr, SQL_USER_NAME, true, 0, u"drv"},
    {"MaxUserNameAsSchemaName", "info 32 0 20\n", nullptr, SQL_MAX_USER_NAME_LEN, false, 20, nullptr},
    {"DriverName", "", nullptr, SQL_DRIVER_NAME, true, 0, u"libtestdrv.so"},
    {"BackQuote", "driver-flags 0 1\n", nullptr, SQL_IDENTIFIER_QUOTE_CHAR, true, 0, u"`"},
    {"KeywordsUnderTheirOtherNumber", "info 89 3 ALPHA,BETA\n", nullptr, 1011, true, 0, u"ALPHA,BETA"},
    {"FileUsageUnderItsOtherNumber", "info 84 0 2\n", nullptr, 65002, false, 2, nullptr},
    {"OneDriverConnectionMeansNoLimit", "info 0 0 1\ndriver-flags 4\n", nullptr, SQL_MAX_DRIVER_CONNECTIONS, false, 0,
     nullptr},
    {"MaxDriverConnectionsOfAPool", "", set(&TestDriverConnection::poolNumber, 0), SQL_MAX_DRIVER_CONNECTIONS, false, 0,
     nullptr},
    {"ActivitiesWithoutLimit", "info 1 0 5\ndriver-flags 0 0x80\n", nullptr, SQL_MAX_CONCURRENT_ACTIVITIES, false, 0,
     nullptr},
    {"FetchDirectionWithBookmarksAndScrolling", "cursors 0 0 0 0x400000\nscroll-flags 8\n", nullptr,
     SQL_FETCH_DIRECTION, false, 1 | 128 | 62, nullptr},
    {"CommitClosesCursors", "info 23 0 0\ndriver-flags 1\n", nullptr, SQL_CURSOR_COMMIT_BEHAVIOR, false, 1, nullptr},
    {"EnlistedDeletesCursors", "", set(&TestDriverConnection::distributedState, std::uint32_t(1)),
     SQL_CURSOR_ROLLBACK_BEHAVIOR, false, 0, nullptr},
    {"SingleResultSets", "info 36 3 Y\ndriver-flags 0 0x400\n", nullptr, SQL_MULT_RESULT_SETS, true, 0, u"N"},
    {"SingleResultSetsLeaveOtherYesAlone", "driver-flags 0 0x400\n", nullptr, SQL_MULTIPLE_ACTIVE_TXN, true, 0, u"Y"},
    {"ScrollOptionsWithStatic", "scroll-flags 8\n", nullptr, SQL_SCROLL_OPTIONS, false, 17, nullptr},
    {"BookmarkPersistence", "cursors 0 0x400000 0 0\n", nullptr, SQL_BOOKMARK_PERSISTENCE, false, 0x50, nullptr},
    {"DynamicAttributes", "cursors 0 0 0x610000 0\n", nullptr, SQL_DYNAMIC_CURSOR_ATTRIBUTES1, false,
     0x400 | 0x40 | 0x8, nullptr},
    {"KeysetAttributes", "cursors 0 0x1E0000 0 0\n", nullptr, SQL_KEYSET_CURSOR_ATTRIBUTES1, false,
     0x800 | 0x1000 | 0x200 | 0x10000, nullptr},
    {"StaticAttributesWithPositionedStatements", "cursors 0 0 0 0x800000\n",
     [](TestDriverConnection& c) { c.staticPositioned[0] = 0xFFFF; }, SQL_STATIC_CURSOR_ATTRIBUTES1, false, 0xE000 | 7,
     nullptr},
    {"StaticAttributes2WithPositionedStatements", "cursors 0 0 0 0x800000\n",
     [](TestDriverConnection& c) { c.staticPositioned[1] = 0xFFFF; }, SQL_STATIC_CURSOR_ATTRIBUTES2, false,
     0x8008 | 0x1001, nullptr},
    {"ForwardOnlyAttributes", "cursors 0x100000 0 0 0\n", nullptr, SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1, false,
     0x10000 | 1, nullptr},
    {"EverythingAskedOfTheDriver", "state-flags 0x20000000\ndriver-info 46 0 2\n", nullptr, SQL_TXN_CAPABLE, false, 2,
     nullptr},
    {"ListOfTextsJoined", "",
     [](TestDriverConnection& c) {
         static const char* const parts[] = {"AB", "", "CD", nullptr};
         static const BaseInfoEntry entry{SQL_KEYWORDS, reinterpret_cast<std::uintptr_t>(parts), BaseInfoTextList};
         static const BaseInfoTable table{1, nullptr, &entry};
         c.driverTable = &table;
     },
     SQL_KEYWORDS, true, 0, u"ABCD"},
};
INSTANTIATE_TEST_SUITE_P(Cases, Computed, ::testing::ValuesIn(computedCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Computed, UnknownTypesAndFailingDriversFail) {
    OpenConnection h("state-flags 0x20000000\n");
    EXPECT_EQ(ask(*h.connection, 9999).rc, SQL_ERROR);
    EXPECT_EQ(h.firstState(), u"HY000");
    OpenConnection plain("");
    EXPECT_EQ(ask(*plain.connection, 9999).rc, SQL_ERROR);
    EXPECT_EQ(plain.firstState(), u"HYC00");
}

TEST(Computed, TheChainEndsInTheStaticTable) {
    static const BaseInfoEntry second[] = {{SQL_DBMS_VER, reinterpret_cast<std::uintptr_t>(u"2.0"), BaseInfoText}};
    static const BaseInfoTable tail{1, nullptr, second};
    static const BaseInfoEntry first[] = {{SQL_DBMS_NAME, reinterpret_cast<std::uintptr_t>(u"Db"), BaseInfoText}};
    static const BaseInfoTable head{1, &tail, first};
    std::uintptr_t value = 0;
    std::uint32_t kind = 0;
    findInfoEntry(&head, SQL_DBMS_VER, &value, &kind);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(value)), u"2.0");
    findInfoEntry(&head, SQL_DRIVER_ODBC_VER, &value, &kind);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(value)), u"03.52");
    value = 5;
    findInfoEntry(&head, 9999, &value, &kind);
    EXPECT_EQ(kind, std::uint32_t(BaseInfoUnknown));
    EXPECT_EQ(value, 5u);
}

// ---------------------------------------------------------------- ANSI and Unicode texts

struct TextCase {
    const char* name;
    std::uint16_t type;
    std::uint32_t codePage;
    std::int16_t room;
    SQLRETURN rc;
    std::int16_t length;
    std::string narrow;
    std::u16string wide;
};

class AnsiText : public ::testing::TestWithParam<TextCase> {};

TEST_P(AnsiText, AnAnsiApplicationGetsItsEncodingFromTypeOnAndUtf16Below) {
    const TextCase& c = GetParam();
    OpenConnection h("info 1012 3 é\n");
    h.connection->flagsA |= BaseConnection::AnsiApplication;
    h.connection->codePage = c.codePage;
    Answer a = ask(*h.connection, c.type, c.room);
    EXPECT_EQ(a.rc, c.rc);
    EXPECT_EQ(a.length, c.length);
    EXPECT_EQ(h.firstState(), c.rc == SQL_SUCCESS_WITH_INFO ? u"01004" : u"");
    if (c.wide.empty()) {
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(a.bytes)), c.narrow);
    } else {
        EXPECT_EQ(wideOf(a), c.wide);
    }
}

const TextCase textCases[] = {
    {"SpecialCharacters", 1016, 2252, 60, SQL_SUCCESS, 11, "_0123456789", u""},
    {"SpecialCharactersCut", 1016, 2252, 5, SQL_SUCCESS_WITH_INFO, 11, "_012", u""},
    {"SingleByteCodePage", 1012, 2252, 60, SQL_SUCCESS, 1, "\xE9", u""},
    {"Utf8", 1012, 106, 60, SQL_SUCCESS, 2, "\xC3\xA9", u""},
    {"Utf8CutOnACharacter", 1012, 106, 2, SQL_SUCCESS_WITH_INFO, 2, "", u""},
    {"BelowTheAnsiRangeStaysUtf16", SQL_DRIVER_ODBC_VER, 2252, 60, SQL_SUCCESS, 10, "", u"03.52"},
    {"CliYearStaysUtf16", SQL_XOPEN_CLI_YEAR, 2252, 60, SQL_SUCCESS, 8, "", u"1995"},
    {"CatalogNameStaysUtf16", SQL_CATALOG_NAME, 2252, 60, SQL_SUCCESS, 2, "", u"N"},
};
INSTANTIATE_TEST_SUITE_P(Cases, AnsiText, ::testing::ValuesIn(textCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AnsiText, AUnicodeApplicationGetsUtf16Everywhere) {
    OpenConnection h("info 1012 3 é\n");
    Answer a = ask(*h.connection, 1012);
    EXPECT_EQ(wideOf(a), u"é");
    EXPECT_EQ(a.length, 2);
}

} // namespace
